/*
 * Tests of the text log against a fake clock with a fixed starting moment and a fresh temporary
 * folder per test. The fixture constructs the log before SetUp names its folder and prefix, which
 * works because the constructor only reads the clock and nothing touches the disk before the first
 * WriteLine. Cases cover the name and stamp layout, day and size rollover, appending to an
 * existing file, recovery from a deleted file or folder, a missing parent, unwritable targets and
 * non-ASCII paths. One test forks a child to show that written lines survive an abrupt exit.
 */
#include "common/core/txtlog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using lark::LocalTime;

struct FakeClock : lark::IClock {
  LocalTime now{2014, 5, 6, 9, 30, 15, 42};
  LocalTime Now() override { return now; }
};

class TempDir {
 public:
  TempDir() {
    std::random_device rd;
    // A random number in the name keeps concurrent runs and leftover folders apart.
    path_ = fs::temp_directory_path() / ("txtlog_test_" + std::to_string(rd()));
    fs::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    // The error_code overload keeps a failing cleanup from throwing out of the destructor.
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }
  std::string str() const { return path_.u8string(); }

 private:
  fs::path path_;
};

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

size_t FileCount(const fs::path& dir) {
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return 0;
  // Counts every entry, files and folders alike; a folder that does not exist counts as zero.
  return size_t(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

struct LogFixture : ::testing::Test {
  TempDir dir;
  FakeClock clock;
  // Members are built in declaration order, so dir and clock exist before log takes the path and
  // the clock; its start time is the clock's value at that moment.
  lark::TTxtLog log{dir.str(), clock};
  fs::path folder = dir.path() / "LarkdialLog";

  void SetUp() override {
    log.LogName = "Larkdial";
    log.LogDir = "LarkdialLog";
  }
  fs::path File(const char* name) const { return folder / name; }
};

TEST(LogNames, FileNameAndTimestampLayout) {
  struct Case {
    LocalTime t;
    int index;
    const char* file;
    const char* stamp;
  };
  const Case cases[] = {
      {{2014, 5, 6, 9, 30, 15, 42}, 0, "Larkdial140506093015_0.txt", "05-06 09:30:15:042"},
      {{2014, 5, 6, 9, 30, 15, 42}, 1, "Larkdial140506093015_1.txt", "05-06 09:30:15:042"},
      {{2000, 1, 2, 0, 0, 0, 0}, 12, "Larkdial000102000000_12.txt", "01-02 00:00:00:000"},
      {{2099, 12, 31, 23, 59, 59, 999}, 0, "Larkdial991231235959_0.txt", "12-31 23:59:59:999"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lark::FormatLogFileName("Larkdial", c.t, c.index), c.file);
    EXPECT_EQ(lark::FormatLogTimestamp(c.t), c.stamp);
  }
}

TEST_F(LogFixture, FirstLineCreatesFolderAndFileNamedAfterCreation) {
  // The file name keeps the construction stamp while each line carries the moment it was written.
  clock.now = {2014, 5, 6, 9, 31, 0, 7};  // later than the creation moment
  log.WriteLine("hello");
  // An empty line still gets its stamp, the space and CR LF.
  log.WriteLine("");
  EXPECT_EQ(FileCount(folder), 1u);
  EXPECT_EQ(ReadAll(File("Larkdial140506093015_0.txt")),
            "05-06 09:31:00:007 hello\r\n"
            "05-06 09:31:00:007 \r\n");
  EXPECT_EQ(log.CurrentFileName(), File("Larkdial140506093015_0.txt").u8string());
}

TEST_F(LogFixture, BytesAreWrittenAsGiven) {
  const std::string gbk = "------ \xD4\xCB\xD0\xD0 ------";  // GBK "运行"
  log.WriteLine(gbk);
  log.WriteLine(std::string_view("a\0b", 3));
  EXPECT_EQ(ReadAll(File("Larkdial140506093015_0.txt")),
            "05-06 09:30:15:042 " + gbk + "\r\n05-06 09:30:15:042 " + std::string("a\0b", 3) +
                "\r\n");
}

TEST_F(LogFixture, ExistingFileIsAppended) {
  fs::create_directory(folder);
  // A file that already has the start-time name is taken over and appended to, not truncated.
  std::ofstream(File("Larkdial140506093015_0.txt"), std::ios::binary) << "old\r\n";
  log.WriteLine("new");
  EXPECT_EQ(ReadAll(File("Larkdial140506093015_0.txt")), "old\r\n05-06 09:30:15:042 new\r\n");
}

TEST_F(LogFixture, FirstLineAfterMidnightStartsNewFileWithItsOwnStamp) {
  clock.now = {2014, 5, 6, 23, 59, 59, 999};
  log.WriteLine("late");
  clock.now = {2014, 5, 7, 0, 0, 1, 5};
  // The first line of the new day resets the start time to now, so its file carries this moment's
  // stamp and index 0, and the following line joins it.
  log.WriteLine("early");
  log.WriteLine("again");
  EXPECT_EQ(ReadAll(File("Larkdial140506093015_0.txt")), "05-06 23:59:59:999 late\r\n");
  EXPECT_EQ(ReadAll(File("Larkdial140507000001_0.txt")),
            "05-07 00:00:01:005 early\r\n05-07 00:00:01:005 again\r\n");
  EXPECT_EQ(FileCount(folder), 2u);
}

TEST_F(LogFixture, DayChangeCanBeAMonthOrYearChange) {
  clock.now = {2014, 12, 31, 23, 0, 0, 0};
  log.WriteLine("a");
  clock.now = {2015, 12, 31, 23, 0, 0, 0};  // same month/day, other year
  // Month and day match but SameDay also compares the year, so this is a new day with its own
  // file.
  log.WriteLine("b");
  EXPECT_TRUE(fs::exists(File("Larkdial141231230000_0.txt")));
  EXPECT_TRUE(fs::exists(File("Larkdial151231230000_0.txt")));
}

// A line is 19 bytes of stamp and space, the text, and CR LF.
std::string TextForLineOf(size_t lineBytes) { return std::string(lineBytes - 21, 'x'); }

TEST_F(LogFixture, LineReachingTheLimitStaysAndNextLineGoesToNextIndex) {
  // Each half is a 524,288-byte line: 19 bytes of stamp and space, 524,267 of text and 2 of CR LF;
  // two of them make exactly the limit.
  const std::string half = TextForLineOf(lark::kLogFileLimit / 2);
  log.WriteLine(half);
  log.WriteLine(half);  // exactly 1,048,576 bytes now
  log.WriteLine("next");
  EXPECT_EQ(fs::file_size(File("Larkdial140506093015_0.txt")), lark::kLogFileLimit);
  EXPECT_EQ(ReadAll(File("Larkdial140506093015_1.txt")), "05-06 09:30:15:042 next\r\n");
}

TEST_F(LogFixture, OneByteBelowTheLimitKeepsTheFile) {
  log.WriteLine(TextForLineOf(lark::kLogFileLimit / 2));
  // Together 524,288 + 524,287 = 1,048,575 bytes, one short of the limit; the 22-byte line for y
  // brings the file to 1,048,597 and stays in it, and z opens index 1.
  log.WriteLine(TextForLineOf(lark::kLogFileLimit / 2 - 1));
  log.WriteLine("y");  // crosses the limit by a few bytes and stays
  log.WriteLine("z");
  EXPECT_EQ(fs::file_size(File("Larkdial140506093015_0.txt")), lark::kLogFileLimit - 1 + 22);
  EXPECT_EQ(ReadAll(File("Larkdial140506093015_1.txt")), "05-06 09:30:15:042 z\r\n");
}

TEST_F(LogFixture, DayChangeAfterOverflowResetsIndex) {
  // One line of the full limit fills the first file by itself, so the next line goes to index 1.
  log.WriteLine(TextForLineOf(lark::kLogFileLimit));
  log.WriteLine("second file");
  clock.now = {2014, 5, 7, 8, 0, 0, 0};
  log.WriteLine("new day");
  EXPECT_TRUE(fs::exists(File("Larkdial140506093015_1.txt")));
  EXPECT_EQ(ReadAll(File("Larkdial140507080000_0.txt")), "05-07 08:00:00:000 new day\r\n");
  // Three files: indices 0 and 1 of the first day and index 0 of the next.
  EXPECT_EQ(FileCount(folder), 3u);
}

// The file stays open between lines, but each line reaches the system at
// once: a process killed right after writing loses none of them.
TEST_F(LogFixture, KilledProcessLosesNoLineItHadWritten) {
  // fork copies the log with its open stream; the child's _exit skips destructors and stream
  // flushing, so only bytes already handed to the system can reach the file.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    log.WriteLine("one");
    log.WriteLine("two");
    _exit(0);  // no destructor, no stream flush: as good as killed
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(ReadAll(File("Larkdial140506093015_0.txt")),
            "05-06 09:30:15:042 one\r\n05-06 09:30:15:042 two\r\n");
}

TEST_F(LogFixture, VanishedFileIsStartedAgainWithinASecond) {
  log.WriteLine("first");
  fs::remove(File("Larkdial140506093015_0.txt"));
  // The second changes, so the next WriteLine looks the file up by name, finds it gone, closes and
  // reopens under the same start-time name.
  clock.now.second += 1;
  log.WriteLine("second");
  EXPECT_EQ(ReadAll(File("Larkdial140506093015_0.txt")), "05-06 09:30:16:042 second\r\n");

  // The whole folder too.
  fs::remove_all(folder);
  // The one-level folder creation brings the removed log folder back, since its parent still
  // exists.
  clock.now.second += 1;
  log.WriteLine("third");
  EXPECT_EQ(ReadAll(File("Larkdial140506093015_0.txt")), "05-06 09:30:17:042 third\r\n");
}

// The size that moves to the next file counts what the file held when the
// log took it over.
TEST_F(LogFixture, FileFoundNearlyFullMovesOnAfterOneLine) {
  fs::create_directory(folder);
  // Open counts this file's 1,048,566 bytes, so the 29-byte line for "fills it" (19 + 8 + 2)
  // crosses the limit and the next line opens index 1.
  std::ofstream(File("Larkdial140506093015_0.txt"), std::ios::binary)
      << std::string(lark::kLogFileLimit - 10, 'o');
  log.WriteLine("fills it");
  log.WriteLine("next");
  EXPECT_EQ(fs::file_size(File("Larkdial140506093015_0.txt")), lark::kLogFileLimit - 10 + 29);
  EXPECT_EQ(ReadAll(File("Larkdial140506093015_1.txt")), "05-06 09:30:15:042 next\r\n");
}

TEST(TxtLog, MissingParentFolderDropsLinesUntilItAppears) {
  TempDir dir;
  FakeClock clock;
  const fs::path base = dir.path() / "gone";
  lark::TTxtLog log(base.u8string() + "/", clock);  // trailing separator allowed
  log.LogName = "Larkdial";
  log.LogDir = "LarkdialLog";
  log.WriteLine("lost");  // only one level is ever created
  // create_directory fails without its parent, so Open returns false and the line is dropped.
  EXPECT_FALSE(fs::exists(base));

  // Once the parent exists, the next line creates the log folder and the file.
  fs::create_directory(base);
  log.WriteLine("kept");
  EXPECT_EQ(ReadAll(base / "LarkdialLog" / "Larkdial140506093015_0.txt"),
            "05-06 09:30:15:042 kept\r\n");
}

TEST(TxtLog, UnwritableTargetsAreSwallowed) {
  TempDir dir;
  FakeClock clock;
  // The log folder name is taken by a file, then the log file name by a folder.
  std::ofstream(dir.path() / "LarkdialLog") << "not a folder";
  lark::TTxtLog log(dir.str(), clock);
  log.LogName = "Larkdial";
  log.LogDir = "LarkdialLog";
  // create_directory fails because a file holds the folder name; the line is dropped without an
  // exception.
  EXPECT_NO_THROW(log.WriteLine("lost"));

  fs::remove(dir.path() / "LarkdialLog");
  // Now the folder exists but the file name belongs to a directory, so opening the stream fails
  // and Open closes again.
  fs::create_directories(dir.path() / "LarkdialLog" / "Larkdial140506093015_0.txt");
  EXPECT_NO_THROW(log.WriteLine("lost too"));
  // The log leaves whatever blocks its file name in place.
  EXPECT_TRUE(fs::is_directory(dir.path() / "LarkdialLog" / "Larkdial140506093015_0.txt"));
}

TEST(TxtLog, NonAsciiFolderNames) {
  TempDir dir;
  FakeClock clock;
  const std::string base = dir.str() + "/\xE5\xBA\xA7\xE5\xB8\xAD";  // "座席"
  fs::create_directory(fs::u8path(base));
  lark::TTxtLog log(base, clock);
  log.LogName = "Larkdial";
  log.LogDir = "\xE6\x97\xA5\xE5\xBF\x97";  // "日志"
  log.WriteLine("x");
  // CurrentFileName returns the UTF-8 path of the file just written, and u8path turns it back into
  // a path for reading.
  EXPECT_EQ(ReadAll(fs::u8path(log.CurrentFileName())), "05-06 09:30:15:042 x\r\n");
}

}  // namespace

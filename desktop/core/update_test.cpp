/*
 * Tests the update check against a FakeInstall that maps full paths to versions and records every
 * path asked for. Each case can therefore show both the outcome and how far the walk over the list
 * went. Answer wraps an entry list in an answer the updater accepts, and Entry makes an entry with
 * all four strings, so only the piece a case varies can make it fail.
 */
#include "desktop/core/update.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace lark::desktop {
namespace {

using updating::TVersion;

// The installation: path -> version; anything else is missing (0.0.0.0).
struct FakeInstall {
  std::map<std::string, TVersion> files;
  std::vector<std::string> asked;
  // The lambda captures this, so the FakeInstall must outlive every call through the returned
  // function. A path that is not in files gives TVersion{}.
  FileVersionFn fn() {
    return [this](const std::string& path) {
      asked.push_back(path);
      const auto it = files.find(path);
      return it == files.end() ? TVersion{} : it->second;
    };
  }
};

const std::string kDir = "C:\\Lark\\";

// State is pasted into the JSON as given, so a quoted state must carry its own quotation marks.
std::string Answer(const std::string& list, const std::string& state = "1000") {
  return R"({"State":)" + state + R"(,"urlRealHostIP":"10.1.2.3","urlRealHostPort":8090,)"
         R"("urlUpgradeHost":"10.1.2.4","urlUpgradePort":80,"LarkdialUpgradeInfo":[)" + list + "]}";
}

std::string Entry(const std::string& path, const std::string& ver) {
  // Path and Ver go into the JSON unescaped, so callers double their backslashes once more. The
  // C++ literal yields JSON text with two backslashes, which parses to one.
  return R"({"File":"x","Path":")" + path + R"(","url":"x","Ver":")" + ver + R"("})";
}

TEST(HasNewerFile, ComparesEachFileInOrderAndStopsAtTheFirstNewer) {
  struct Case {
    const char* name;
    std::string list;
    bool newer;
    size_t asked;
  } cases[] = {
      {"all equal", Entry("Pellmark.exe", "1.2.0.0") + "," + Entry("Larkdial.ocx", "3.0.1.7"), false, 2},
      {"older on the server", Entry("Pellmark.exe", "1.1.9.9"), false, 1},
      {"second newer", Entry("Pellmark.exe", "1.2.0.0") + "," + Entry("Larkdial.ocx", "3.0.1.8"), true, 2},
      {"first newer stops", Entry("Pellmark.exe", "1.2.0.1") + "," + Entry("Larkdial.ocx", "9.0.0.0"), true, 1},
      {"missing file, version above zero", Entry("skin\\\\new.skn", "0.0.0.1"), true, 1},
      {"missing file, version zero", Entry("skin\\\\new.skn", "0.0.0.0"), false, 1},
      {"three parts read as 1.2.0.0", Entry("Pellmark.exe", "1.2.3"), false, 1},
      {"empty list", "", false, 0},
  };
  for (const Case& c : cases) {
    FakeInstall inst;
    inst.files[kDir + "Pellmark.exe"] = {1, 2, 0, 0};
    inst.files[kDir + "Larkdial.ocx"] = {3, 0, 1, 7};
    const TNewerFile r = HasNewerFile(Answer(c.list), kDir, inst.fn());
    EXPECT_EQ(r.newer, c.newer) << c.name;
    EXPECT_EQ(r.error, "") << c.name;
    EXPECT_EQ(inst.asked.size(), c.asked) << c.name;
  }
  FakeInstall inst;
  // A file missing locally is still asked for once, under kDir joined to the Path as parsed.
  HasNewerFile(Answer(Entry("skin\\\\new.skn", "1.0.0.0")), kDir, inst.fn());
  ASSERT_EQ(inst.asked.size(), 1u);
  EXPECT_EQ(inst.asked[0], "C:\\Lark\\skin\\new.skn") << "program directory followed by Path";
}

TEST(HasNewerFile, AnAnswerTheUpdaterRefusesComparesNothing) {
  const std::string head = R"({"State":1000,"urlUpgradeHost":"h","urlUpgradePort":80,)";
  const std::string newer = R"({"File":"a","Path":"a.exe","url":"a.exe","Ver":"9.0.0.0"})";
  // Each answer lacks or breaks one thing the updater needs: the upgrade host or port, the list or
  // an entry in it, one of an entry's four strings, or a string Ver. The last two are plain text
  // and the empty answer.
  const std::string answers[] = {
      R"({"State":1000,"urlUpgradePort":80,"LarkdialUpgradeInfo":[)" + newer + "]}",
      R"({"State":1000,"urlUpgradeHost":"","urlUpgradePort":80,"LarkdialUpgradeInfo":[)" + newer + "]}",
      R"({"State":1000,"urlUpgradeHost":"h","LarkdialUpgradeInfo":[)" + newer + "]}",
      R"({"State":1000,"urlUpgradeHost":"h","urlUpgradePort":0,"LarkdialUpgradeInfo":[)" + newer + "]}",
      R"({"State":1000,"urlUpgradeHost":"h","urlUpgradePort":"x","LarkdialUpgradeInfo":[)" + newer + "]}",
      head + R"("x":1})",
      head + R"("LarkdialUpgradeInfo":{}})",
      head + R"("LarkdialUpgradeInfo":[7]})",
      // Each entry needs all four strings, also behind a newer one.
      head + R"("LarkdialUpgradeInfo":[)" + newer + R"(,{"Path":"b.exe","url":"b","Ver":"1.0.0.0"}]})",
      head + R"("LarkdialUpgradeInfo":[{"File":"a","url":"a","Ver":"9.0.0.0"}]})",
      head + R"("LarkdialUpgradeInfo":[{"File":"a","Path":"a.exe","Ver":"9.0.0.0"}]})",
      head + R"("LarkdialUpgradeInfo":[{"File":"a","Path":"a.exe","url":"a"}]})",
      head + R"("LarkdialUpgradeInfo":[{"File":"a","Path":"a.exe","url":"a","Ver":9}]})",
      "not json",
      "",
  };
  for (const std::string& a : answers) {
    FakeInstall inst;
    const TNewerFile r = HasNewerFile(a, kDir, inst.fn());
    EXPECT_FALSE(r.newer) << a;
    EXPECT_NE(r.error, "") << a;
    EXPECT_TRUE(inst.asked.empty()) << a;
  }
}

TEST(HasNewerFile, PathsOutsideTheProgramDirectoryAreNoReasonToHandOver) {
  // The updater never fetches them; a hand-over for them alone would end
  // the program at every start.
  struct Case {
    std::string list;
    bool newer;
    std::vector<std::string> ignored;
  } cases[] = {
      {Entry("..\\\\evil.dll", "9.0.0.0"), false, {"..\\evil.dll"}},
      {Entry("C:\\\\Windows\\\\x.dll", "9.0.0.0") + "," + Entry("\\\\x.dll", "9.0.0.0"), false,
       {"C:\\Windows\\x.dll", "\\x.dll"}},
      {Entry("", "9.0.0.0"), false, {""}},
      {Entry("skin\\\\..\\\\..\\\\x.dll", "9.0.0.0") + "," + Entry("new.dll", "1.0.0.0"), true,
       {"skin\\..\\..\\x.dll"}},
  };
  // Paths with parent steps, drive-qualified, rooted and empty paths are listed in ignored as
  // parsed and in list order. In the last case the escaping path is skipped, and the later
  // new.dll, missing locally, is newer.
  for (const Case& c : cases) {
    FakeInstall inst;
    const TNewerFile r = HasNewerFile(Answer(c.list), kDir, inst.fn());
    EXPECT_EQ(r.newer, c.newer) << c.list;
    EXPECT_EQ(r.error, "") << c.list;
    EXPECT_EQ(r.ignored, c.ignored) << c.list;
  }
}

TEST(HandOverCommandLine, QuotedPathAndEscapedAnswerEndingInABlank) {
  // The expected text shows each quotation mark of the answer replaced by the byte the literal
  // writes as \x05. The blank inside "b c" stays because the whole argument is quoted.
  EXPECT_EQ(HandOverCommandLine("C:\\Program Files\\Lark\\Pellmark.exe", R"({"State":1000,"a":"b c"})"),
            "\"C:\\Program Files\\Lark\\Pellmark.exe\" \"{\x05State\x05:1000,\x05"
            "a\x05:\x05"
            "b c\x05}\" ");
  const std::string line = HandOverCommandLine("C:\\L\\Pellmark.exe", Answer(Entry("a\\\\b.exe", "1.0.0.0")));
  // Only the four quotes that delimit the two arguments remain.
  EXPECT_EQ(std::count(line.begin(), line.end(), '"'), 4);
  // Splitting the line behind a program name gives that name plus the two arguments, and
  // unescaping the second gives back the exact answer.
  const auto args = updating::SplitCommandLine("LDUpgrade.exe " + line);
  ASSERT_EQ(args.size(), 3u);
  EXPECT_EQ(args[1], "C:\\L\\Pellmark.exe");
  EXPECT_EQ(updating::UnescapeQuotes(args[2]), Answer(Entry("a\\\\b.exe", "1.0.0.0")));
  EXPECT_EQ(HandOverCommandLine("P.exe", ""), "\"P.exe\" \"\" ");
}

TEST(DecideUpdate, AUsableAnswerGoesOnOrHandsOverWithItsServer) {
  FakeInstall inst;
  inst.files[kDir + "Pellmark.exe"] = {1, 2, 0, 0};

  TUpdateOutcome o = DecideUpdate(Answer(Entry("Pellmark.exe", "1.2.0.0")), kDir, inst.fn());
  EXPECT_EQ(o.action, TUpdateOutcome::GoOn);
  EXPECT_EQ(o.notice, "");
  EXPECT_TRUE(o.hasServer);
  EXPECT_EQ(o.host, "10.1.2.3");
  EXPECT_EQ(o.port, 8090);

  o = DecideUpdate(Answer(Entry("Pellmark.exe", "1.3.0.0")), kDir, inst.fn());
  EXPECT_EQ(o.action, TUpdateOutcome::HandOver);
  EXPECT_EQ(o.notice, "");
  EXPECT_EQ(o.host, "10.1.2.3");

  // An empty list, with the state given as the JSON string "1000", which IntValue accepts.
  o = DecideUpdate(Answer("", "\"1000\""), kDir, inst.fn());
  EXPECT_EQ(o.action, TUpdateOutcome::GoOn) << "a quoted state is read as well";
  EXPECT_EQ(o.notice, "");
}

TEST(DecideUpdate, AnythingElseIsNoUpdateWithANoteAndTheLoginGoesOn) {
  // None of these may end the program: each would do so at every start.
  FakeInstall inst;
  inst.files[kDir + "Pellmark.exe"] = {1, 2, 0, 0};
  const std::string newerList = Entry("Pellmark.exe", "1.3.0.0");
  struct Case {
    std::string answer;
    int32_t state;
    bool hasServer;
  } cases[] = {
      {"", 0, false},
      {"<html><body>Service Unavailable</body></html>", 0, false},
      {"[1000]", 0, false},
      {R"({"a":1})", 0, false},
      {R"({"State":"x"})", 0, false},
      {R"({"State":1.5})", 0, false},
      {R"({"State":4001,"urlRealHostIP":"10.1.2.3","urlRealHostPort":8090})", 4001, false},
      {Answer(newerList, "4001"), 4001, false},
      // State 1000, but the updater would refuse the list: no hand-over,
      // the API server of the answer is still taken.
      {R"({"State":1000,"urlRealHostIP":"10.1.2.3","urlRealHostPort":8090,"LarkdialUpgradeInfo":[)" + newerList +
           "]}",
       1000, true},
      {R"({"State":1000,"urlRealHostIP":"10.1.2.3","urlRealHostPort":8090,"urlUpgradeHost":"h",)"
       R"("urlUpgradePort":80,"LarkdialUpgradeInfo":[{"Path":"Pellmark.exe","Ver":"1.3.0.0"}]})",
       1000, true},
      {R"({"State":1000,"urlRealHostIP":"","urlRealHostPort":"x"})", 1000, false},
  };
  // Answers that fail before State is read as an integer leave state at 0. State 4001 stops before
  // the server is read, so hasServer is false even with a valid host and port. The State 1000
  // answers with a refused list keep their server, except the last, which has neither a usable
  // host nor a usable port.
  for (const Case& c : cases) {
    const TUpdateOutcome o = DecideUpdate(c.answer, kDir, inst.fn());
    EXPECT_EQ(o.action, TUpdateOutcome::GoOn) << c.answer;
    EXPECT_NE(o.notice, "") << c.answer;
    EXPECT_EQ(o.state, c.state) << c.answer;
    EXPECT_EQ(o.hasServer, c.hasServer) << c.answer;
  }
  EXPECT_EQ(DecideUpdate(Answer(newerList, "4001"), kDir, inst.fn()).notice, "更新应答: 错误(4001)");
}

TEST(DecideUpdate, AnUnusableServerIsNotTaken) {
  FakeInstall inst;
  // A port of 0 or 70000 lies outside 1..65535. A missing port or host, or a host that is a
  // number, each leave hasServer false, and the empty list keeps the action GoOn.
  for (const char* server : {R"("urlRealHostIP":"h","urlRealHostPort":0)", R"("urlRealHostIP":"h","urlRealHostPort":70000)",
                             R"("urlRealHostIP":"h")", R"("urlRealHostIP":5,"urlRealHostPort":80)",
                             R"("urlRealHostPort":80)"}) {
    const std::string answer = std::string(R"({"State":1000,)") + server +
                               R"(,"urlUpgradeHost":"h","urlUpgradePort":80,"LarkdialUpgradeInfo":[]})";
    const TUpdateOutcome o = DecideUpdate(answer, kDir, inst.fn());
    EXPECT_EQ(o.action, TUpdateOutcome::GoOn) << answer;
    EXPECT_FALSE(o.hasServer) << answer;
  }
  const TUpdateOutcome o = DecideUpdate(
      R"({"State":1000,"urlRealHostIP":"h","urlRealHostPort":"8090","urlUpgradeHost":"h","urlUpgradePort":80,)"
      R"("LarkdialUpgradeInfo":[]})",
      kDir, inst.fn());
  // A quoted port string is read through IntValue, just as State is.
  EXPECT_TRUE(o.hasServer);
  EXPECT_EQ(o.port, 8090);
}

}  // namespace
}  // namespace lark::desktop

/*
 * Checks the XML backlog writers and readers for call logs and recording entries. It covers the
 * exact text written for given queues, round trips through FakeDateText and FakeParseDate, and
 * errors that stay with one entry while the others are kept. It also covers a wrong root name,
 * text cut short, and AddToSideFile adding entries to a side file with a reason and a time.
 * FakeDateText writes dates as day/month/year, so a start of 2024-01-02 03:04:05 appears as
 * "2/1/2024 3:04:05".
 */
#include "cloud/core/backlog.h"
#include "cloud/core/regional_date_fake.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

using namespace lark::cloud;
using lark::LocalTime;
using lark::call::TTalkInfo;
using lark::call::TVocFileInfo;

using fakes::FakeDateText;
using fakes::FakeParseDate;

// Builds an entry whose company name holds &, quotation marks and angle brackets, so every test
// that writes it exercises XML escaping. tmEnd adds one to the second without carrying into the
// minute; the starts used here have seconds of 58 or less.
TTalkInfo Talk(int32_t id, const char* caller, int type, LocalTime start, const char* file = "") {
  TTalkInfo i;
  i.UserID = id;
  i.CallerID = caller;
  i.CompanyName = "岚拓 & \"科技\" <深圳>";
  i.ClientName = "张三";
  i.Corp = "";
  i.Province = "广东";
  i.City = "深圳";
  i.TalkType = type;
  i.tmStart = start;
  i.tmEnd = {start.year, start.month, start.day, start.hour, start.minute, start.second + 1, 0};
  i.guidVocID = "{0A1B2C3D-0000-1111-2222-333344445555}";
  i.locFile = file;
  return i;
}

TEST(CallLogBacklog, ExactText) {
  // Attributes appear in the struct's field order, each special character becomes an entity, and
  // the text ends with CRLF; the doubled backslashes are C++ escapes, so the file holds single
  // ones.
  std::vector<TTalkInfo> q = {Talk(1000001, "13800138000", 1, {2024, 1, 2, 3, 4, 5, 0}, "C:\\V\\a.wav")};
  EXPECT_EQ(WriteCallLogBacklog(q, FakeDateText),
            "<CallLogs Ver=\"1\"><Field UserID=\"1000001\" CallerID=\"13800138000\" "
            "CompanyName=\"岚拓 &amp; &quot;科技&quot; &lt;深圳&gt;\" ClientName=\"张三\" Corp=\"\" "
            "Province=\"广东\" City=\"深圳\" TalkType=\"1\" tmStart=\"2/1/2024 3:04:05\" "
            "tmEnd=\"2/1/2024 3:04:06\" guidVocID=\"{0A1B2C3D-0000-1111-2222-333344445555}\" "
            "locFile=\"C:\\V\\a.wav\"/></CallLogs>\r\n");
  // An empty queue still gives a root, closed in place, with the version attribute.
  EXPECT_EQ(WriteCallLogBacklog({}, FakeDateText), "<CallLogs Ver=\"1\"/>\r\n");
}

TEST(CallLogBacklog, RoundTripKeepsOrderAndMidnight) {
  std::vector<TTalkInfo> q = {Talk(1, "1", 1, {2024, 1, 2, 3, 4, 5, 0}, "C:\\V\\a.wav"),
                              Talk(2, "2", 11, {2024, 3, 4, 0, 0, 0, 0}),
                              Talk(12345678, "3", 2, {1999, 12, 31, 23, 59, 58, 0})};
  // The second entry starts and ends at midnight, so both dates are written without a time; March
  // 4 becomes "4/3/2024".
  q[1].tmEnd = q[1].tmStart;
  std::string text = WriteCallLogBacklog(q, FakeDateText);
  EXPECT_NE(text.find("tmStart=\"4/3/2024\""), std::string::npos);
  // FakeParseDate takes a date alone as midnight, so the midnight entry reads back equal.
  auto r = ReadCallLogBacklog(text, FakeParseDate);
  ASSERT_EQ(r.status, TBacklogStatus::Ok) << r.error;
  EXPECT_TRUE(r.Complete());
  ASSERT_EQ(r.items.size(), 3u);
  for (size_t k = 0; k < q.size(); ++k) {
    const auto& a = q[k];
    const auto& b = r.items[k].value;
    EXPECT_EQ(b.UserID, a.UserID);
    EXPECT_EQ(b.CallerID, a.CallerID);
    EXPECT_EQ(b.CompanyName, a.CompanyName);
    EXPECT_EQ(b.ClientName, a.ClientName);
    EXPECT_EQ(b.Province, a.Province);
    EXPECT_EQ(b.City, a.City);
    EXPECT_EQ(b.TalkType, a.TalkType);
    // Dates are compared through their text, so the milliseconds, which FakeDateText never writes,
    // play no part.
    EXPECT_EQ(FakeDateText(b.tmStart), FakeDateText(a.tmStart));
    EXPECT_EQ(FakeDateText(b.tmEnd), FakeDateText(a.tmEnd));
    EXPECT_EQ(b.guidVocID, a.guidVocID);
    EXPECT_EQ(b.locFile, a.locFile);
  }
}

// Five children: one good; one missing tmEnd; one whose UserID is not an integer and that lacks
// every later attribute; one named Record with an unparsable tmStart; and one with TalkType "$B".
TEST(CallLogBacklog, BadEntriesAreReportedAndTheOthersKept) {
  auto r = ReadCallLogBacklog(
      "<CallLogs Ver=\"1\">"
      "<Field UserID=\"1\" CallerID=\"a\" CompanyName=\"\" ClientName=\"\" Corp=\"\" Province=\"\" City=\"\" "
      "TalkType=\"1\" tmStart=\"2/1/2024 3:04:05\" tmEnd=\"2/1/2024 3:04:06\" guidVocID=\"g\" locFile=\"\"/>"
      "<Field UserID=\"2\" CallerID=\"b\" CompanyName=\"\" ClientName=\"\" Corp=\"\" Province=\"\" City=\"\" "
      "TalkType=\"2\" tmStart=\"2/1/2024 3:04:05\" guidVocID=\"g\" locFile=\"\"/>"
      "<Field UserID=\"x3\" CallerID=\"c\"/>"
      "<Record UserID=\"4\" CallerID=\"d\" CompanyName=\"\" ClientName=\"\" Corp=\"\" Province=\"\" City=\"\" "
      "TalkType=\"11\" tmStart=\"bad\" tmEnd=\"2/1/2024\" guidVocID=\"g\" locFile=\"\"/>"
      "<Field UserID=\"5\" CallerID=\"e\" CompanyName=\"\" ClientName=\"\" Corp=\"\" Province=\"\" City=\"\" "
      "TalkType=\"$B\" tmStart=\"2/1/2024\" tmEnd=\"2/1/2024\" guidVocID=\"g\" locFile=\"\"/>"
      "</CallLogs>",
      FakeParseDate);
  // Entries that fail leave the status Ok; Complete turns false because at least one item carries
  // an error.
  ASSERT_EQ(r.status, TBacklogStatus::Ok);
  EXPECT_FALSE(r.Complete());
  // childCount counts every child element, the bad ones included, and each child gives one item.
  EXPECT_EQ(r.childCount, 5u);
  ASSERT_EQ(r.items.size(), 5u);
  EXPECT_EQ(r.items[0].error, "");
  EXPECT_NE(r.items[1].error.find("tmEnd"), std::string::npos);  // missing attribute
  // A failing entry keeps the fields read before the failure, so they can go into the log line.
  EXPECT_EQ(r.items[1].value.CallerID, "b");                     // read so far, for the log line
  EXPECT_EQ(r.items[1].value.TalkType, 2);
  EXPECT_NE(r.items[2].error.find("x3"), std::string::npos);     // not an integer
  EXPECT_NE(r.items[3].error.find("bad"), std::string::npos);    // not a date; name not checked
  EXPECT_EQ(r.items[3].value.TalkType, 11);
  EXPECT_EQ(r.items[4].error, "");                               // hex as the integer reader takes it
  EXPECT_EQ(r.items[4].value.TalkType, 11);
}

// A root other than CallLogs gives WrongRoot with no items and names the root it found; text cut
// inside a tag gives Unreadable with a message.
TEST(CallLogBacklog, WrongRootAndUnreadable) {
  auto wrong = ReadCallLogBacklog("<VocRecords Ver=\"1\"><Field UserID=\"1\"/></VocRecords>", FakeParseDate);
  EXPECT_EQ(wrong.status, TBacklogStatus::WrongRoot);
  EXPECT_TRUE(wrong.items.empty());
  EXPECT_NE(wrong.error.find("VocRecords"), std::string::npos);
  auto bad = ReadCallLogBacklog("<CallLogs Ver=\"1\"><Field UserID=\"1\"", FakeParseDate);
  EXPECT_EQ(bad.status, TBacklogStatus::Unreadable);
  EXPECT_FALSE(bad.error.empty());
}

// A recording backlog has three attributes per Field, with & in the path escaped. A Field without
// UserID gets an error of its own, and the next Field still reads cleanly.
TEST(VocBacklog, ExactTextRoundTripAndMissingUserId) {
  std::vector<TVocFileInfo> q = {{1000001, "{G1}", "C:\\VocFile\\张三 & 1.wav"}, {123, "{G2}", ""}};
  std::string text = WriteVocBacklog(q);
  EXPECT_EQ(text,
            "<VocRecords Ver=\"1\"><Field UserID=\"1000001\" guidVocID=\"{G1}\" locFile=\"C:\\VocFile\\张三 &amp; "
            "1.wav\"/><Field UserID=\"123\" guidVocID=\"{G2}\" locFile=\"\"/></VocRecords>\r\n");
  auto r = ReadVocBacklog(text);
  ASSERT_TRUE(r.Complete());
  ASSERT_EQ(r.items.size(), 2u);
  EXPECT_EQ(r.items[0].value.UserID, 1000001);
  EXPECT_EQ(r.items[0].value.locFile, q[0].locFile);
  EXPECT_EQ(r.items[1].value.guidVocID, "{G2}");

  auto missing = ReadVocBacklog(
      "<VocRecords Ver=\"1\"><Field guidVocID=\"{G1}\" locFile=\"a.wav\"/><Field UserID=\"7\" guidVocID=\"g\" "
      "locFile=\"b.wav\"/></VocRecords>");
  ASSERT_EQ(missing.items.size(), 2u);
  EXPECT_NE(missing.items[0].error.find("UserID"), std::string::npos);
  EXPECT_EQ(missing.items[1].error, "");
  EXPECT_EQ(missing.items[1].value.locFile, "b.wav");
}

}  // namespace

namespace {

// AddToSideFile takes the side file's current text (empty for none), a backlog of one entry, a
// reason and a time, and returns the new text or nothing. Reason and FailedAt follow the entry's
// own attributes, and the readers still read the result as a complete backlog.
TEST(SideFile, EntriesGivenUpAreAddedWithTheirReasonAndReadBackAsABacklog) {
  const std::vector<TVocFileInfo> entries = {{1000001, "{A}", "C:\\V\\a.wav"}, {1000002, "{B}", "C:\\V\\b & c.wav"}};
  auto first = AddToSideFile("", WriteVocBacklog({entries[0]}), "文件不存在", "2024-03-05 09:10:11");
  ASSERT_TRUE(first);
  EXPECT_EQ(*first,
            "<VocRecords Ver=\"1\"><Field UserID=\"1000001\" guidVocID=\"{A}\" locFile=\"C:\\V\\a.wav\" "
            "Reason=\"文件不存在\" FailedAt=\"2024-03-05 09:10:11\"/></VocRecords>\r\n");
  auto both = AddToSideFile(*first, WriteVocBacklog({entries[1]}), "云端拒绝: \"State\" 1005", "t");
  ASSERT_TRUE(both);
  const auto back = ReadVocBacklog(*both);
  ASSERT_TRUE(back.Complete());
  ASSERT_EQ(back.items.size(), 2u);
  EXPECT_EQ(back.items[1].value.locFile, entries[1].locFile);

  const TTalkInfo talk = Talk(1000001, "13800138000", 11, {2024, 1, 2, 3, 4, 5, 0});
  auto calls = AddToSideFile("", WriteCallLogBacklog({talk}, FakeDateText), "r", "t");
  ASSERT_TRUE(calls);
  const auto callsBack = ReadCallLogBacklog(*calls, FakeParseDate);
  ASSERT_TRUE(callsBack.Complete());
  EXPECT_EQ(callsBack.items[0].value.CompanyName, talk.CompanyName);

  // Something else under the side file's name is not extended.
  for (const char* other : {"<VocRecords Ver=\"1\"><Field", "garbage", "<CallLogs Ver=\"1\"></CallLogs>\r\n"})
    EXPECT_FALSE(AddToSideFile(other, WriteVocBacklog({entries[0]}), "r", "t")) << other;
}

}  // namespace

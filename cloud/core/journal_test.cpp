/*
 * Tests the journal: entry payloads round-trip, and replay follows Adds and Removes in order. A
 * torn or damaged tail is ignored at every byte position, compaction keeps the live entries and
 * their ids, and the start is taken from the XML or from the journal as the cases show.
 */
#include "cloud/core/journal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lark::cloud {
namespace {

using call::TTalkInfo;
using call::TVocFileInfo;

// The number, talk type, seconds, GUID and path vary with n. ClientName holds an embedded NUL
// byte, to show that length-prefixed text keeps any bytes.
TTalkInfo Talk(int n) {
  TTalkInfo i;
  i.UserID = 1000001;
  i.CallerID = "1380013800" + std::to_string(n);
  i.CompanyName = "深圳华南五金 & 贸易";
  i.ClientName = std::string("王\0五", 4);  // any bytes survive
  i.Province = "广东";
  i.City = "深圳";
  i.TalkType = n % 2 ? 1 : 11;
  i.tmStart = {2024, 3, 5, 9, 10, n % 60, 7};
  i.tmEnd = {2024, 3, 5, 9, 12, n % 60, 0};
  i.guidVocID = "{G-" + std::to_string(n) + "}";
  i.locFile = "C:\\VocFile\\" + std::to_string(n) + ".wav";
  return i;
}

// Equal payloads mean every encoded field matches; CallerID and the start's milliseconds are also
// compared directly.
bool Same(const TTalkInfo& a, const TTalkInfo& b) {
  return EncodeEntry(a) == EncodeEntry(b) && a.CallerID == b.CallerID && a.tmStart.ms == b.tmStart.ms;
}

// Puts a CallLogs Begin record with id 0 in front of the given records, as every journal must
// start.
std::string Journal(const std::vector<std::string>& records) {
  std::string s = JournalRecord(TJournalOp::Begin, 0, kCallLogKind);
  for (const auto& r : records) s += r;
  return s;
}

TEST(Journal, EntriesRoundTripThroughTheirPayload) {
  const TTalkInfo t = Talk(3);
  TTalkInfo back;
  ASSERT_TRUE(DecodeEntry(EncodeEntry(t), back));
  EXPECT_TRUE(Same(back, t));
  EXPECT_EQ(back.ClientName, t.ClientName);
  const TVocFileInfo v{1000001, "{G}", "C:\\录音\\a.wav"};
  TVocFileInfo vb;
  ASSERT_TRUE(DecodeEntry(EncodeEntry(v), vb));
  EXPECT_EQ(vb.locFile, v.locFile);
  // Cut short, padded, or of the other kind: refused.
  const std::string p = EncodeEntry(t);
  EXPECT_FALSE(DecodeEntry(p.substr(0, p.size() - 1), back));
  EXPECT_FALSE(DecodeEntry(p + "x", back));
  EXPECT_FALSE(DecodeEntry(EncodeEntry(v), back));
  EXPECT_FALSE(DecodeEntry("", vb));
}

TEST(Journal, ReplayFollowsAddsAndRemovesInOrder) {
  const std::string j = Journal({
      JournalRecord(TJournalOp::Add, 1, EncodeEntry(Talk(1))),
      JournalRecord(TJournalOp::Add, 2, EncodeEntry(Talk(2))),
      JournalRecord(TJournalOp::Remove, 1),
      JournalRecord(TJournalOp::Add, 3, EncodeEntry(Talk(3))),
      JournalRecord(TJournalOp::Remove, 7),                      // unknown: nothing happens
      JournalRecord(TJournalOp::Add, 2, EncodeEntry(Talk(9))),  // a repeated id is not a new entry
  });
  // Seven records, Begin included. Id 1 is removed, so ids 2 and 3 stay live; the Remove of 7 does
  // nothing, and the repeated Add 2 is skipped because nextId is already 4. The map is ordered, so
  // the first live entry is id 2.
  const TJournalReplay r = ReplayJournal(j, kCallLogKind);
  ASSERT_TRUE(r.valid);
  EXPECT_FALSE(r.tornTail);
  EXPECT_FALSE(r.saved);
  EXPECT_EQ(r.records, 7u);
  EXPECT_EQ(r.goodBytes, j.size());
  EXPECT_EQ(r.nextId, 4u);
  ASSERT_EQ(r.live.size(), 2u);
  TTalkInfo first;
  ASSERT_TRUE(DecodeEntry(r.live.begin()->second, first));
  EXPECT_EQ(first.guidVocID, "{G-2}");
  EXPECT_EQ(r.live.rbegin()->first, 3u);
}

// A kill can tear the last record at any byte; damage stops the replay at
// the last whole record before it.
TEST(Journal, ATornOrDamagedTailIsIgnored) {
  const std::string whole = Journal({JournalRecord(TJournalOp::Add, 1, EncodeEntry(Talk(1))),
                                     JournalRecord(TJournalOp::Add, 2, EncodeEntry(Talk(2)))});
  // secondAt is the offset where the second Add begins. A cut exactly there leaves no tail, and
  // every longer cut leaves part of the second record.
  const size_t secondAt = Journal({JournalRecord(TJournalOp::Add, 1, EncodeEntry(Talk(1)))}).size();
  for (size_t cut = secondAt; cut < whole.size(); ++cut) {
    const TJournalReplay r = ReplayJournal(std::string_view(whole).substr(0, cut), kCallLogKind);
    ASSERT_TRUE(r.valid) << cut;
    EXPECT_EQ(r.live.size(), 1u) << cut;
    EXPECT_EQ(r.goodBytes, secondAt) << cut;
    EXPECT_EQ(r.tornTail, cut > secondAt) << cut;
  }
  // Flipping bit 0x20 in any byte of the second record, whether magic, length, CRC or body, must
  // stop the replay before that record.
  for (size_t at = secondAt; at < whole.size(); ++at) {
    std::string bad = whole;
    bad[at] = char(bad[at] ^ 0x20);
    const TJournalReplay r = ReplayJournal(bad, kCallLogKind);
    EXPECT_EQ(r.live.size(), 1u) << at;
    EXPECT_TRUE(r.tornTail) << at;
  }
  // Not a journal of this queue, or not a journal at all.
  EXPECT_FALSE(ReplayJournal(whole, kVocKind).valid);
  EXPECT_FALSE(ReplayJournal("<CallLogs Ver=\"1\"/>", kCallLogKind).valid);
  EXPECT_FALSE(ReplayJournal("", kCallLogKind).valid);
}

TEST(Journal, CompactionKeepsTheLiveEntriesAndTheirIds) {
  std::vector<std::string> records;
  // Ids 1 to 200, each removed unless divisible by 4: 150 Removes and 50 live entries, 351 records
  // with the Begin.
  for (uint64_t id = 1; id <= 200; ++id) {
    records.push_back(JournalRecord(TJournalOp::Add, id, EncodeEntry(Talk(int(id)))));
    if (id % 4) records.push_back(JournalRecord(TJournalOp::Remove, id));
  }
  const TJournalReplay before = ReplayJournal(Journal(records), kCallLogKind);
  EXPECT_EQ(before.live.size(), 50u);
  EXPECT_TRUE(JournalNeedsCompaction(before.records, before.live.size()));
  const std::string compact = CompactJournal(kCallLogKind, before.live);
  const TJournalReplay after = ReplayJournal(compact, kCallLogKind);
  EXPECT_EQ(after.live, before.live);
  EXPECT_EQ(after.nextId, before.nextId);
  EXPECT_FALSE(JournalNeedsCompaction(after.records, after.live.size()));
  EXPECT_FALSE(JournalNeedsCompaction(64, 0));
}

TEST(Journal, StartComesFromTheJournalUnlessACleanExitClosedIt) {
  // open ends in an Add, closed ends in a Saved, and reopened has an Add after the Saved, so its
  // saved flag is false.
  const std::string open = Journal({JournalRecord(TJournalOp::Add, 1, EncodeEntry(Talk(1)))});
  const std::string closed = open + JournalRecord(TJournalOp::Saved, 0);
  const std::string reopened = closed + JournalRecord(TJournalOp::Add, 2, EncodeEntry(Talk(2)));
  struct {
    const std::string* journal;
    bool xml;
    TStartFrom from;
  } cases[] = {
      {nullptr, true, TStartFrom::Xml},            // an older installation's backlog
      {nullptr, false, TStartFrom::Xml},           // nothing at all
      {&open, false, TStartFrom::Journal},         // killed
      {&open, true, TStartFrom::Journal},          // killed after the XML was folded in, before it was deleted
      {&closed, true, TStartFrom::Xml},            // clean exit killed before the journal was deleted
      {&closed, false, TStartFrom::Journal},       // (its live entries are what the XML would hold)
      {&reopened, true, TStartFrom::Journal},
  };
  for (const auto& c : cases) {
    // A case without a journal replays empty text, which gives a replay that is not valid.
    const TJournalReplay r = ReplayJournal(c.journal ? *c.journal : std::string(), kCallLogKind);
    EXPECT_EQ(ChooseStart(r, c.xml), c.from) << (c.journal ? c.journal->size() : 0) << " " << c.xml;
  }
}

}  // namespace
}  // namespace lark::cloud

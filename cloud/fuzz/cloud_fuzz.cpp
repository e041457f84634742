// libFuzzer target for what the cloud client reads from outside: answers
// from the network and backlog files from the disk.
//
// Checked on every input, besides what the sanitizers see:
//  * answer fields: a field that reads as text also reads raw, and State
//    is -1 or the integer that the field's text holds;
//  * a backlog read whole, written again and read back gives the same
//    entries (so nothing a reader accepts is changed by the next save);
//  * a queue journal: the replay stops inside the input, a compaction of
//    what it read replays to the same entries, and every payload that
//    decodes encodes back to the same bytes.
// The first input byte picks the reader; the rest is the text.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "cloud/core/answer.h"
#include "cloud/core/backlog.h"
#include "cloud/core/journal.h"
#include "cloud/core/regional_date_fake.h"
#include "cloud/core/xmlread.h"

using namespace lark;
using namespace lark::cloud;

namespace {

void Require(bool ok) {
  if (!ok) __builtin_trap();
}

using fakes::FakeDateText;
using fakes::FakeParseDate;

bool SameTime(const LocalTime& a, const LocalTime& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour && a.minute == b.minute &&
         a.second == b.second;
}

bool Same(const call::TTalkInfo& a, const call::TTalkInfo& b) {
  return a.UserID == b.UserID && a.CallerID == b.CallerID && a.CompanyName == b.CompanyName &&
         a.ClientName == b.ClientName && a.Corp == b.Corp && a.Province == b.Province && a.City == b.City &&
         a.TalkType == b.TalkType && SameTime(a.tmStart, b.tmStart) && SameTime(a.tmEnd, b.tmEnd) &&
         a.guidVocID == b.guidVocID && a.locFile == b.locFile;
}

bool Same(const call::TVocFileInfo& a, const call::TVocFileInfo& b) {
  return a.UserID == b.UserID && a.guidVocID == b.guidVocID && a.locFile == b.locFile;
}

template <class T, class Write, class Read>
void RoundTrip(const TBacklogRead<T>& first, Write write, Read read) {
  if (!first.Complete()) return;
  std::vector<T> queue;
  for (const auto& i : first.items) queue.push_back(i.value);
  const auto again = read(write(queue));
  Require(again.Complete());
  Require(again.items.size() == queue.size());
  for (size_t k = 0; k < queue.size(); ++k) Require(Same(again.items[k].value, queue[k]));
}

void Answer(std::string_view text) {
  for (std::string_view name : {"State", "GUID", "CompanyName"}) {
    const auto field = GetJsonField(text, name);
    if (field) Require(!GetJsonRawField(text, name).empty());
  }
  const int state = GetJsonState(text);
  if (state != -1) {
    const auto field = GetJsonField(text, "State");
    Require(field && std::strtoll(field->c_str(), nullptr, 10) == state);
  }
}

template <class T>
void Journal(std::string_view bytes, std::string_view kind) {
  const TJournalReplay r = ReplayJournal(bytes, kind);
  Require(r.goodBytes <= bytes.size());
  Require(r.tornTail == (r.goodBytes < bytes.size()));
  if (!r.valid) return;
  const TJournalReplay again = ReplayJournal(CompactJournal(kind, r.live), kind);
  Require(again.valid && !again.tornTail && again.live == r.live);
  for (const auto& [id, payload] : r.live) {
    Require(id < r.nextId);
    T entry;
    if (DecodeEntry(payload, entry)) Require(EncodeEntry(entry) == payload);
  }
}

// Whole records from the input (operation, id, payload length, payload,
// ...), so that the replay's logic is reached past the checksums; the
// journal is then cut where the first byte says, as a kill would.
std::string ComposeJournal(std::string_view in, std::string_view kind) {
  if (in.empty()) return {};
  const size_t cutAt = uint8_t(in[0]);
  in.remove_prefix(1);
  std::string j = JournalRecord(TJournalOp::Begin, 0, kind);
  while (in.size() >= 3) {
    const auto op = TJournalOp(uint8_t(in[0]) % 6);
    const uint64_t id = uint8_t(in[1]);
    const size_t n = std::min<size_t>(uint8_t(in[2]), in.size() - 3);
    j += JournalRecord(op, id, in.substr(3, n));
    in.remove_prefix(3 + n);
  }
  if (cutAt < 200 && !j.empty()) j.resize(j.size() - std::min(j.size(), cutAt % 16));
  return j;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 7) {
    case 0:
      Answer(text);
      break;
    case 1:
      RoundTrip(ReadCallLogBacklog(text, FakeParseDate),
                [](const std::vector<call::TTalkInfo>& q) { return WriteCallLogBacklog(q, FakeDateText); },
                [](const std::string& s) { return ReadCallLogBacklog(s, FakeParseDate); });
      break;
    case 3:
      Journal<call::TTalkInfo>(text, kCallLogKind);
      break;
    case 4:
      Journal<call::TVocFileInfo>(text, kVocKind);
      break;
    case 5:
      Journal<call::TTalkInfo>(ComposeJournal(text, kCallLogKind), kCallLogKind);
      break;
    case 6:
      Journal<call::TVocFileInfo>(ComposeJournal(text, kVocKind), kVocKind);
      break;
    default:
      RoundTrip(ReadVocBacklog(text), [](const std::vector<call::TVocFileInfo>& q) { return WriteVocBacklog(q); },
                [](const std::string& s) { return ReadVocBacklog(s); });
      XmlEncodingOf(text);
      break;
  }
  return 0;
}

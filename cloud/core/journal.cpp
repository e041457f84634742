/*
 * Writes and replays the append-only journal of an upload queue. JournalRecord frames one
 * operation with a magic, a length and a CRC-32. ReplayJournal walks those frames in order to
 * rebuild the live map of id to payload, and CompactJournal writes a map back as one Begin
 * followed by Adds. EncodeEntry and DecodeEntry turn queue entries into payloads that start with a
 * version byte. All integers are little-endian, and TWriter and TReader share one field order, so
 * an entry's encoder and decoder must change together.
 */
#include "cloud/core/journal.h"

namespace lark::cloud {
namespace {

// A header is "LJ", the 4-byte body length and the 4-byte CRC, 10 bytes in all; a body holds at
// least the operation byte and the 8-byte id.
constexpr size_t kHeadBytes = 2 + 4 + 4;
constexpr size_t kBodyMin = 1 + 8;
// No entry comes near this; a longer length is damage.
constexpr uint32_t kBodyMax = 1u << 20;

// Writes the least significant byte first, so 0x01020304 becomes the bytes 04 03 02 01.
void PutU32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out += char((v >> (8 * i)) & 0xFF);
}
void PutU64(std::string& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out += char((v >> (8 * i)) & 0xFF);
}
// Reads from the highest byte down, undoing PutU32; the caller must make sure four bytes exist at
// at.
uint32_t GetU32(std::string_view s, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | uint8_t(s[at + size_t(i)]);
  return v;
}
uint64_t GetU64(std::string_view s, size_t at) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | uint8_t(s[at + size_t(i)]);
  return v;
}

// Entry fields, one after another.
struct TWriter {
  std::string out;
  void Int(int32_t v) { PutU32(out, uint32_t(v)); }
  // A text is its byte count followed by its bytes, so any byte, NUL included, survives a round
  // trip.
  void Text(const std::string& s) {
    PutU32(out, uint32_t(s.size()));
    out += s;
  }
  void Time(const LocalTime& t) {
    for (int v : {t.year, t.month, t.day, t.hour, t.minute, t.second, t.ms}) Int(v);
  }
};

// Once a read runs short, ok stays false and every later read returns zero or empty. A decoder can
// therefore read all fields and check once at the end. The subtraction in.size() - at cannot wrap,
// because at never passes in.size().
struct TReader {
  std::string_view in;
  size_t at = 0;
  bool ok = true;
  int32_t Int() {
    if (!ok || in.size() - at < 4) {
      ok = false;
      return 0;
    }
    int32_t v = int32_t(GetU32(in, at));
    at += 4;
    return v;
  }
  std::string Text() {
    uint32_t n = uint32_t(Int());
    if (!ok || in.size() - at < n) {
      ok = false;
      return {};
    }
    std::string s(in.substr(at, n));
    at += n;
    return s;
  }
  LocalTime Time() {
    LocalTime t{};
    t.year = Int();
    t.month = Int();
    t.day = Int();
    t.hour = Int();
    t.minute = Int();
    t.second = Int();
    t.ms = Int();
    return t;
  }
  // Also requires every byte to be used, so a payload with extra bytes at the end is refused.
  bool Done() const { return ok && at == in.size(); }
};

constexpr char kTalkVersion = 1;
constexpr char kVocVersion = 1;

}  // namespace

// The common reflected CRC-32, with polynomial 0xEDB88320 and all-ones start and final xor. The
// table is built once, on the first call.
uint32_t Crc32(std::string_view bytes) {
  static const auto table = [] {
    struct T {
      uint32_t v[256];
    } t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t.v[i] = c;
    }
    return t;
  }();
  uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : bytes) c = table.v[(c ^ b) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

// The length and the CRC cover only the body (operation, id, payload), not the "LJ" magic.
std::string JournalRecord(TJournalOp op, uint64_t id, std::string_view payload) {
  std::string body;
  body += char(op);
  PutU64(body, id);
  body += payload;
  std::string out = "LJ";
  PutU32(out, uint32_t(body.size()));
  PutU32(out, Crc32(body));
  return out + body;
}

TJournalReplay ReplayJournal(std::string_view bytes, std::string_view kind) {
  TJournalReplay r;
  size_t at = 0;
  // Each pass takes one whole record; any failed check breaks out, leaving at, and so goodBytes,
  // at the start of the bad record.
  while (bytes.size() - at >= kHeadBytes) {
    if (bytes[at] != 'L' || bytes[at + 1] != 'J') break;
    const uint32_t length = GetU32(bytes, at + 2);
    // A length under 9 cannot hold the operation and id, a length over 1 MiB counts as damage, and
    // one longer than the bytes left means the record was cut short.
    if (length < kBodyMin || length > kBodyMax || bytes.size() - at - kHeadBytes < length) break;
    const std::string_view body = bytes.substr(at + kHeadBytes, length);
    if (Crc32(body) != GetU32(bytes, at + 6)) break;
    const auto op = TJournalOp(uint8_t(body[0]));
    const uint64_t id = GetU64(body, 1);
    const std::string_view payload = body.substr(kBodyMin);
    // The first record decides whose journal this is. Any other operation or kind returns a
    // default replay: valid false, no live entries, goodBytes 0.
    if (r.records == 0) {
      // Anything but our own Begin: not a journal of this queue.
      if (op != TJournalOp::Begin || payload != kind) return TJournalReplay{};
      r.valid = true;
    } else {
      switch (op) {
        case TJournalOp::Add:
          // nextId moves to id + 1, so a later Add with the same or a smaller id is skipped; in
          // the tests, Add 2 after Add 3 changes nothing.
          if (id >= r.nextId) {  // ids only grow; an older one is a repeat
            r.live.emplace(id, std::string(payload));
            r.nextId = id + 1;
          }
          break;
        case TJournalOp::Remove:
          // Removing an id that is not live erases nothing.
          r.live.erase(id);
          break;
        case TJournalOp::Begin:
        case TJournalOp::Saved:
          break;
        default:
          // An operation of a later version: the rest is not ours to read.
          r.tornTail = true;
          r.goodBytes = at;
          return r;
      }
    }
    // saved reflects only the last whole record, so any record after a Saved clears it again.
    r.saved = op == TJournalOp::Saved;
    ++r.records;
    at += kHeadBytes + length;
  }
  r.goodBytes = at;
  // tornTail is set whenever bytes remain after the last whole record, whatever check stopped the
  // loop.
  r.tornTail = at < bytes.size();
  return r;
}

// Ids are kept, so replaying the result gives the same live map and a nextId one above the highest
// live id.
std::string CompactJournal(std::string_view kind, const std::map<uint64_t, std::string>& live) {
  std::string out = JournalRecord(TJournalOp::Begin, 0, kind);
  for (const auto& [id, payload] : live) out += JournalRecord(TJournalOp::Add, id, payload);
  return out;
}

// With 351 records and 50 live entries, 351 > 164, so it compacts; the 51 records that compaction
// leaves do not. The 64 keeps small queues from compacting, so 64 records with none live gives
// false.
bool JournalNeedsCompaction(size_t records, size_t live) { return records > 2 * live + 64; }

// With no valid journal the XML is used, as it also is after a Saved when the XML exists.
// Otherwise the journal is used, even after a Saved without XML, since its live entries are what
// the XML would hold.
TStartFrom ChooseStart(const TJournalReplay& journal, bool xmlExists) {
  if (!journal.valid) return TStartFrom::Xml;
  if (journal.saved && xmlExists) return TStartFrom::Xml;
  return TStartFrom::Journal;
}

// The version byte comes first, then the fields in the order DecodeEntry reads them.
std::string EncodeEntry(const call::TTalkInfo& e) {
  TWriter w;
  w.out += kTalkVersion;
  w.Int(e.UserID);
  w.Text(e.CallerID);
  w.Text(e.CompanyName);
  w.Text(e.ClientName);
  w.Text(e.Corp);
  w.Text(e.Province);
  w.Text(e.City);
  w.Int(e.TalkType);
  w.Time(e.tmStart);
  w.Time(e.tmEnd);
  w.Text(e.guidVocID);
  w.Text(e.locFile);
  return w.out;
}

std::string EncodeEntry(const call::TVocFileInfo& e) {
  TWriter w;
  w.out += kVocVersion;
  w.Int(e.UserID);
  w.Text(e.guidVocID);
  w.Text(e.locFile);
  return w.out;
}

// Both kinds use version 1, so a payload is told apart only by whether its bytes fit this layout
// exactly.
bool DecodeEntry(std::string_view payload, call::TTalkInfo& e) {
  if (payload.empty() || payload[0] != kTalkVersion) return false;
  TReader r{payload, 1};
  e.UserID = r.Int();
  e.CallerID = r.Text();
  e.CompanyName = r.Text();
  e.ClientName = r.Text();
  e.Corp = r.Text();
  e.Province = r.Text();
  e.City = r.Text();
  e.TalkType = r.Int();
  e.tmStart = r.Time();
  e.tmEnd = r.Time();
  e.guidVocID = r.Text();
  e.locFile = r.Text();
  return r.Done();
}

bool DecodeEntry(std::string_view payload, call::TVocFileInfo& e) {
  if (payload.empty() || payload[0] != kVocVersion) return false;
  TReader r{payload, 1};
  e.UserID = r.Int();
  e.guidVocID = r.Text();
  e.locFile = r.Text();
  return r.Done();
}

}  // namespace lark::cloud

// The journal of an upload queue: an append-only file beside the XML
// backlog, so that each change of the queue costs one small record instead
// of a rewrite of the whole backlog, and a process killed at any moment
// finds its queue again.
//
// Contract
// - Pure: no Windows header, no file access; the caller reads and writes
//   the bytes. Entries are opaque payloads here (EncodeEntry/DecodeEntry).
// - A journal is a sequence of records: "LJ", the body's length (4 bytes,
//   little-endian), the CRC-32 of the body (4 bytes), the body: the
//   operation (1 byte), the entry id (8 bytes), the payload. The first
//   record is Begin with the queue's kind as payload ("CallLogs" or
//   "VocRecords").
// - Add puts an entry at the end of the queue, Remove takes it out
//   (accepted by the cloud, or set aside); Saved says that the XML backlog
//   now holds exactly the live entries (written at a clean exit, just
//   before the journal is deleted). Ids grow in queue order.
// - Replay reads whole records up to the first one that is cut short or
//   damaged (a kill during a write tears at most the last one) and ignores
//   everything from there; it never throws (except std::bad_alloc).
// - The journal is rewritten with only the live entries (CompactJournal)
//   when its records outnumber them (JournalNeedsCompaction), so its size
//   stays proportional to the queue and each change costs O(1) amortised.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "common/core/callrecord.h"

namespace lark::cloud {

inline constexpr char kCallLogJournalName[] = "LDCallLogs.journal";
inline constexpr char kVocJournalName[] = "LDVocRecords.journal";
inline constexpr char kCallLogKind[] = "CallLogs";
inline constexpr char kVocKind[] = "VocRecords";

enum class TJournalOp : uint8_t { Begin = 1, Add = 2, Remove = 3, Saved = 4 };

std::string JournalRecord(TJournalOp op, uint64_t id, std::string_view payload = {});

struct TJournalReplay {
  bool valid = false;                    // begins with a Begin record of the kind asked for
  std::map<uint64_t, std::string> live;  // id -> payload; in queue order
  uint64_t nextId = 1;                   // above every id seen
  size_t records = 0;                    // whole records read
  size_t goodBytes = 0;                  // the prefix made of whole records
  bool tornTail = false;                 // bytes after that prefix were ignored
  bool saved = false;                    // the last record is Saved
};
TJournalReplay ReplayJournal(std::string_view bytes, std::string_view kind);

// A journal holding just these entries (ids kept).
std::string CompactJournal(std::string_view kind, const std::map<uint64_t, std::string>& live);
bool JournalNeedsCompaction(size_t records, size_t live);

// Where the queue comes from at start: the journal, unless there is none
// (or it was closed by a clean exit that wrote the XML backlog).
enum class TStartFrom { Xml, Journal };
TStartFrom ChooseStart(const TJournalReplay& journal, bool xmlExists);

std::string EncodeEntry(const call::TTalkInfo& e);
std::string EncodeEntry(const call::TVocFileInfo& e);
// False (and e unspecified) when the payload is not a whole entry.
bool DecodeEntry(std::string_view payload, call::TTalkInfo& e);
bool DecodeEntry(std::string_view payload, call::TVocFileInfo& e);

uint32_t Crc32(std::string_view bytes);

}  // namespace lark::cloud

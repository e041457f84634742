// The two backlog files: LDCallLogs.xml (unsent call logs) and
// LDVocRecords.xml (unsent recordings), as text.
//
// Contract
// - Pure: no Windows header. Text is UTF-8, and the files are UTF-8 with
//   no XML declaration: a root `CallLogs` / `VocRecords` with Ver="1",
//   holding one empty `Field` per entry in queue order, attributes in a
//   fixed order, no indentation, a CR LF after the root.
// - Date-times are written and read through the caller's functions: on
//   Windows the OLE variant conversion under the user's regional settings,
//   so that files written by earlier installations still read.
// - Reading never throws (except std::bad_alloc): a file that is not
//   well-formed XML is Unreadable, a root of another name is WrongRoot
//   (nothing read), and otherwise every child element gives one item, in
//   order, either whole or with the error that stopped it and the fields
//   read before that error (for the log line). The child's element name is
//   not checked.
#pragma once
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/core/callrecord.h"

namespace lark::cloud {

inline constexpr char kCallLogBacklogName[] = "LDCallLogs.xml";
inline constexpr char kVocBacklogName[] = "LDVocRecords.xml";

using TDateToText = std::function<std::string(const LocalTime&)>;
using TTextToDate = std::function<std::optional<LocalTime>(std::string_view)>;

std::string WriteCallLogBacklog(const std::vector<call::TTalkInfo>& queue, const TDateToText& toText);
std::string WriteVocBacklog(const std::vector<call::TVocFileInfo>& queue);

// Side files beside the backlogs: entries given up (a recording that is
// gone or too large, an entry the cloud refused the same way many times).
// The backlog's own format, each Field with two more attributes, Reason
// and FailedAt, so a side file renamed to the backlog's name is read back
// (and sent) like a backlog.
inline constexpr char kCallLogSideName[] = "LDCallLogs.failed.xml";
inline constexpr char kVocSideName[] = "LDVocRecords.failed.xml";

// existing: the side file's text (empty when there is none); oneEntry: a
// backlog document of the one entry (WriteCallLogBacklog/WriteVocBacklog).
// The new side file text, or nothing when existing is not a document
// these functions wrote (the caller then moves it aside and starts anew).
std::optional<std::string> AddToSideFile(std::string_view existing, std::string_view oneEntry,
                                         std::string_view reason, std::string_view failedAt);

enum class TBacklogStatus { Ok, Unreadable, WrongRoot };

template <class T>
struct TBacklogItem {
  T value;            // whole, or the fields read before the error
  std::string error;  // empty when the entry was read whole
};

template <class T>
struct TBacklogRead {
  TBacklogStatus status = TBacklogStatus::Unreadable;
  std::string error;          // why Unreadable / WrongRoot
  size_t childCount = 0;      // child elements of the root
  std::vector<TBacklogItem<T>> items;
  // True when the file was read and every entry in it was whole.
  bool Complete() const {
    if (status != TBacklogStatus::Ok) return false;
    for (const auto& i : items)
      if (!i.error.empty()) return false;
    return true;
  }
};

TBacklogRead<call::TTalkInfo> ReadCallLogBacklog(std::string_view utf8, const TTextToDate& toDate);
TBacklogRead<call::TVocFileInfo> ReadVocBacklog(std::string_view utf8);

}  // namespace lark::cloud

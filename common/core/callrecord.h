// The records of finished calls that the call machine queues and the
// upload queues keep, send and store in their backlog and journal files:
// one call log and one recording, plus the call types and their names.
//
// Pure: no Windows header; text is UTF-8. The attribute names are those of
// the backlog files, which earlier versions wrote and later ones read, so
// they do not change.
#pragma once
#include <cstdint>
#include <string>

#include "common/core/txtlog.h"  // LocalTime

namespace lark::call {

// Call types (the machine's FCallType and the type of a queued call log).
enum TCallType : int32_t {
  ctIdle = 0,
  ctIncoming = 1,
  ctOutgoing = 2,
  ctMissed = 11,
};

// "空闲", "接听", "呼出", "未接来电", else "未定义的类型:<n>".
std::string CallTypeName(int32_t type);

// One queued call log.
struct TTalkInfo {
  int32_t UserID = 0;
  std::string CallerID;
  std::string CompanyName;
  std::string ClientName;
  std::string Corp;
  std::string Province;
  std::string City;
  int32_t TalkType = 0;  // TCallType: answered, outgoing or missed
  LocalTime tmStart{};
  LocalTime tmEnd{};
  std::string guidVocID;
  std::string locFile;   // full path of the recording, or empty
};

// One queued recording.
struct TVocFileInfo {
  int32_t UserID = 0;
  std::string guidVocID;
  std::string locFile;
};

}  // namespace lark::call

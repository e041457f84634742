// Building the cloud's requests: the request key, the api.aspx addresses of
// every request code, the call log's parameter list, and the recording
// upload's address and multipart body.
//
// Contract
// - Pure: no Windows header. Input text is UTF-8. The cloud reads request
//   bytes in the ANSI code page (GBK), so every value goes through a
//   TWireEncoder (on Windows: UTF-8 -> ACP) and is then percent-encoded
//   byte by byte: A-Z a-z 0-9 - _ . ~ stay, every other byte becomes %XX
//   (upper-case hex). A value containing "&", "=", blanks or Chinese text
//   therefore arrives whole.
// - The key is the upper-case hex MD5 of the UNESCAPED wire bytes of
//   "M=<code>&<idName>=<id>", exactly the two parameters that follow it.
// - Query order is KEY, M, the id, then the request's parameters in the
//   order given. Nothing here throws except std::bad_alloc (and whatever
//   the encoder throws).
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/core/callrecord.h"
#include "common/core/txtlog.h"

namespace lark::cloud {

// The cloud server when the settings name none (the control and the
// desktop program alike).
inline constexpr char kDefaultCloudHost[] = "127.0.0.1";
inline constexpr int32_t kDefaultCloudPort = 8081;

// UTF-8 text -> the bytes the cloud reads.
using TWireEncoder = std::function<std::string(std::string_view utf8)>;
// Leaves the bytes as they are (tests, ASCII-only values).
std::string IdentityWire(std::string_view utf8);

std::string PercentEncode(std::string_view bytes);
// Md5Hex of the bytes.
std::string RequestKey(std::string_view leading);

struct TQueryParam {
  std::string name;
  std::string value;  // UTF-8
};

// "http://" host ":" port.
std::string ServerBase(std::string_view host, int32_t port);

// Any api.aspx request: idName is "AgentID" (control) or "EnterpriseID"
// (desktop program).
std::string BuildApiUrl(std::string_view host, int32_t port, int32_t code, std::string_view idName,
                        std::string_view id, const std::vector<TQueryParam>& params,
                        const TWireEncoder& wire);

// MD5 of the password's wire bytes, 32 upper-case hex digits.
std::string PasswordDigest(std::string_view passwordUtf8, const TWireEncoder& wire);

// 1000 agent login: AgentID, PWD, AppId, r.
std::string BuildLoginUrl(std::string_view host, int32_t port, int32_t agentId,
                          std::string_view pwdDigest, int32_t appId, int32_t millisecond,
                          const TWireEncoder& wire);
// 1001 caller information: AgentID, TeleNumber, Guid.
std::string BuildCallerInfoUrl(std::string_view host, int32_t port, int32_t agentId,
                               std::string_view number, std::string_view loginGuid,
                               const TWireEncoder& wire);
// 1004 agent logout: AgentID, AppId (always 100), r, Guid.
std::string BuildLogoutUrl(std::string_view host, int32_t port, int32_t agentId,
                           int32_t millisecond, std::string_view loginGuid,
                           const TWireEncoder& wire);

// "yyyy-MM-dd HH:mm:ss".
std::string FormatCloudTime(const LocalTime& t);
// The business id: the first five characters of the id's decimal text, read
// as an integer (the whole id when shorter), in decimal.
std::string BusinessId(int32_t userId);
// The file name part of a path (after the last "\", "/" or ":").
std::string ExtractFileName(std::string_view path);

// 1002 call log: the parameters after AgentID, in order: Guid, TeleNumber,
// TalkType, StartTime, StopTime, BusId, VoiceUri, VocID, CompanyName,
// ClientName, Corp, Province, City.
std::vector<TQueryParam> CallLogParams(const call::TTalkInfo& info, std::string_view loginGuid);
std::string BuildCallLogUrl(std::string_view host, int32_t port, const call::TTalkInfo& info,
                            std::string_view loginGuid, const TWireEncoder& wire);

// Recording upload: "/UploadFiles/demo.asp?buid=" + BusinessId.
std::string BuildUploadUrl(std::string_view host, int32_t port, int32_t userId);
// Sent exactly so: the cloud finds the boundary in the body's first line.
inline constexpr char kUploadContentType[] = "multipart/form-data";
inline constexpr char kUploadAccept[] = "text/html, */*";
inline constexpr char kUploadBoundary[] = "-----------------------------7cf1d6c47c";
// The bytes before the file (the part header naming fileNameWire, the local
// path in the wire encoding) and after it; the body is head + file + tail.
std::string RecordingBodyHead(std::string_view fileNameWire);
std::string RecordingBodyTail();
std::string BuildRecordingBody(std::string_view fileNameWire, std::string_view fileBytes);

// The charset named by a Content-Type value, lower-cased without quotes;
// empty when none is named.
std::string CharsetOf(std::string_view contentType);

}  // namespace lark::cloud

/*
 * Builds the cloud API's request URLs and upload bodies. Every API call goes through BuildApiUrl,
 * which puts an MD5 key of the method code and id first. It then adds the id and each parameter,
 * converted by the caller's wire encoder and percent-encoded. Call-log uploads turn a TTalkInfo
 * into parameters, and a recording is posted as a multipart body of head, file bytes and tail.
 * CharsetOf reads the charset from a Content-Type value.
 */
#include "cloud/core/request.h"

#include <cctype>
#include <cstdio>

#include "cloud/core/md5.h"

namespace lark::cloud {

// A wire encoder that passes UTF-8 text unchanged.
std::string IdentityWire(std::string_view utf8) { return std::string(utf8); }

// Keeps only letters, digits and "-_.~" and turns every other byte into %XX with upper-case hex,
// one escape per byte: "a b" becomes "a%20b", and a three-byte UTF-8 character becomes three
// escapes.
std::string PercentEncode(std::string_view bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size());
  for (unsigned char c : bytes) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '_' || c == '.' || c == '~') {
      out += char(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string RequestKey(std::string_view leading) { return Md5Hex(leading); }

std::string ServerBase(std::string_view host, int32_t port) {
  return "http://" + std::string(host) + ":" + std::to_string(port);
}

std::string BuildApiUrl(std::string_view host, int32_t port, int32_t code, std::string_view idName,
                        std::string_view id, const std::vector<TQueryParam>& params,
                        const TWireEncoder& wire) {
  const std::string codeText = std::to_string(code);
  const std::string idWire = wire(id);
  // The key covers only the method code and the wire form of the id, before percent-encoding; with
  // code 1000 and id "123" it is the MD5 hex of "M=1000&AgentID=123".
  const std::string leading = "M=" + codeText + "&" + std::string(idName) + "=" + idWire;
  std::string url = ServerBase(host, port) + "/api.aspx?KEY=" + RequestKey(leading) + "&M=" + codeText +
                    "&" + std::string(idName) + "=" + PercentEncode(idWire);
  // Parameter names go in as given; only their values are converted and escaped.
  for (const auto& p : params) url += "&" + p.name + "=" + PercentEncode(wire(p.value));
  return url;
}

// The digest is taken over the wire form, so it depends on the encoder passed in.
std::string PasswordDigest(std::string_view passwordUtf8, const TWireEncoder& wire) {
  return Md5Hex(wire(passwordUtf8));
}

std::string BuildLoginUrl(std::string_view host, int32_t port, int32_t agentId,
                          std::string_view pwdDigest, int32_t appId, int32_t millisecond,
                          const TWireEncoder& wire) {
  return BuildApiUrl(host, port, 1000, "AgentID", std::to_string(agentId),
                     {{"PWD", std::string(pwdDigest)},
                      {"AppId", std::to_string(appId)},
                      {"r", std::to_string(millisecond)}},
                     wire);
}

std::string BuildCallerInfoUrl(std::string_view host, int32_t port, int32_t agentId,
                               std::string_view number, std::string_view loginGuid,
                               const TWireEncoder& wire) {
  return BuildApiUrl(host, port, 1001, "AgentID", std::to_string(agentId),
                     {{"TeleNumber", std::string(number)}, {"Guid", std::string(loginGuid)}}, wire);
}

std::string BuildLogoutUrl(std::string_view host, int32_t port, int32_t agentId,
                           int32_t millisecond, std::string_view loginGuid,
                           const TWireEncoder& wire) {
  // Logout sends a fixed AppId of 100, while login takes the AppId from its caller.
  return BuildApiUrl(host, port, 1004, "AgentID", std::to_string(agentId),
                     {{"AppId", "100"},
                      {"r", std::to_string(millisecond)},
                      {"Guid", std::string(loginGuid)}},
                     wire);
}

// Fields are zero-padded, as in "2024-03-05 09:10:11"; milliseconds are dropped.
std::string FormatCloudTime(const LocalTime& t) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                t.minute, t.second);
  return buf;
}

// Keeps the first five characters of the decimal user id and parses them again: 1000001 gives
// "10000", and 123 gives "123".
std::string BusinessId(int32_t userId) {
  std::string text = std::to_string(userId).substr(0, 5);
  return std::to_string(std::stol(text));
}

// Keeps what follows the last "\", "/" or ":", so "C:\V\a.wav" and "C:a.wav" both give "a.wav",
// and a path without these is returned whole.
std::string ExtractFileName(std::string_view path) {
  size_t cut = path.find_last_of("\\/:");
  return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

// VoiceUri carries only the recording's file name, and BusId is derived from UserID;
// BuildCallLogUrl puts the user id itself in AgentID.
std::vector<TQueryParam> CallLogParams(const call::TTalkInfo& i, std::string_view loginGuid) {
  return {{"Guid", std::string(loginGuid)},
          {"TeleNumber", i.CallerID},
          {"TalkType", std::to_string(i.TalkType)},
          {"StartTime", FormatCloudTime(i.tmStart)},
          {"StopTime", FormatCloudTime(i.tmEnd)},
          {"BusId", BusinessId(i.UserID)},
          {"VoiceUri", ExtractFileName(i.locFile)},
          {"VocID", i.guidVocID},
          {"CompanyName", i.CompanyName},
          {"ClientName", i.ClientName},
          {"Corp", i.Corp},
          {"Province", i.Province},
          {"City", i.City}};
}

std::string BuildCallLogUrl(std::string_view host, int32_t port, const call::TTalkInfo& info,
                            std::string_view loginGuid, const TWireEncoder& wire) {
  return BuildApiUrl(host, port, 1002, "AgentID", std::to_string(info.UserID),
                     CallLogParams(info, loginGuid), wire);
}

std::string BuildUploadUrl(std::string_view host, int32_t port, int32_t userId) {
  return ServerBase(host, port) + "/UploadFiles/demo.asp?buid=" + BusinessId(userId);
}

// The part header for the form field file1. The file name is inserted as given, without escaping,
// so the caller passes its wire form.
std::string RecordingBodyHead(std::string_view fileNameWire) {
  std::string s;
  s += kUploadBoundary;
  s += "\r\nContent-Disposition: form-data; name=\"file1\"; filename=\"";
  s += fileNameWire;
  s += "\"\r\nContent-Type: application/octet-stream\r\n\r\n";
  return s;
}

// Closes the file part, adds an empty text1 field, and ends with the boundary followed by "--".
std::string RecordingBodyTail() {
  return std::string("\r\n") + kUploadBoundary +
         "\r\nContent-Disposition: form-data; name=\"text1\"\r\n\r\n\r\n" + kUploadBoundary + "--";
}

// Reserves the full size once, so appending large file bytes does not reallocate.
std::string BuildRecordingBody(std::string_view fileNameWire, std::string_view fileBytes) {
  std::string head = RecordingBodyHead(fileNameWire), tail = RecordingBodyTail();
  std::string body;
  body.reserve(head.size() + fileBytes.size() + tail.size());
  body += head;
  body += fileBytes;
  body += tail;
  return body;
}

// The whole value is lower-cased first, so the result is lower-case: "text/html; Charset=\"GBK\""
// gives "gbk".
std::string CharsetOf(std::string_view contentType) {
  std::string lower;
  for (char c : contentType) lower += char(std::tolower(static_cast<unsigned char>(c)));
  // Parameters follow the media type, separated by ";".
  size_t pos = 0;
  while ((pos = lower.find(';', pos)) != std::string::npos) {
    ++pos;
    size_t end = lower.find(';', pos);
    std::string param = lower.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    size_t eq = param.find('=');
    // A parameter without "=" is skipped.
    if (eq == std::string::npos) continue;
    auto trim = [](std::string s) {
      size_t a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t");
      return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
    };
    if (trim(param.substr(0, eq)) != "charset") continue;
    std::string value = trim(param.substr(eq + 1));
    // Only one pair of surrounding quotation marks is removed.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    return value;
  }
  // Empty when no charset parameter is found.
  return {};
}

}  // namespace lark::cloud

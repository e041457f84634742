// HTTP for the cloud client, through WinHTTP.
//
// Contract
// - Blocking calls for worker threads. Underneath, WinHTTP runs in its
//   asynchronous mode and the calling thread waits on its own events, so
//   that every wait is bounded (THttpOptions) and a cancel ends it at once,
//   even against a server that accepted the connection and never answers.
//   (Closing a request handle does not reliably end a synchronous WinHTTP
//   call, and Wine ignores the receive time-out of a synchronous one.)
//   An abandoned request's handle is closed and its small state block stays
//   alive until WinHTTP reports the handle closed.
// - Cancelling: a THttpCancel given in the options, and the process-wide
//   token ProcessHttpCancel(), both end every exchange that waits on them
//   and make new ones fail at once until Reset().
// - URLs are UTF-8. Bytes the address may not carry raw (non-ASCII, blanks,
//   control characters, quotes, angle brackets) are sent percent-encoded in
//   the ANSI code page; everything else is sent exactly as given.
// - Answer bodies are decoded by the charset of their Content-Type (UTF-8,
//   GBK/GB2312, GB18030, Big5, Latin-1), UTF-8 when none is named; the
//   result is always valid UTF-8 (undecodable bytes become U+FFFD).
// - Nothing here throws.
#pragma once
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace lark::cloud {

class THttpCancel {
 public:
  THttpCancel();
  ~THttpCancel();
  THttpCancel(const THttpCancel&) = delete;
  THttpCancel& operator=(const THttpCancel&) = delete;

  void Cancel() noexcept;
  void Reset() noexcept;
  bool Cancelled() const noexcept;
  HANDLE Event() const noexcept { return event_; }

 private:
  HANDLE event_;
};

// Ends every exchange of the process (for library shutdown).
THttpCancel& ProcessHttpCancel();

struct THttpOptions {
  DWORD resolveMs = 10000;
  DWORD connectMs = 10000;
  DWORD sendMs = 30000;     // each piece of the request body
  DWORD receiveMs = 30000;  // the answer's headers, then each piece of its body
  // When set: every wait ends only after this long with nothing moving
  // (no piece of the request sent, no answer byte received, no progress
  // notice of WinHTTP) in place of the fixed waits above; for uploads whose
  // length, and a slow server's answer, have no fixed bound.
  DWORD stallMs = 0;
  size_t maxBody = 16u << 20;
  bool useProxy = true;     // the system's WinHTTP proxy setting, else direct
  const THttpCancel* cancel = nullptr;
  // Optional, on the calling thread: once the answer's headers are in
  // (received 0, total = its Content-Length, 0 when not announced), then
  // after each piece of the body. Must not throw.
  std::function<void(uint64_t received, uint64_t total)> onProgress;
};

struct THttpResponse {
  bool ok = false;          // the exchange completed (any status)
  DWORD status = 0;
  std::string contentType;
  std::string body;         // raw bytes
  std::string error;        // when !ok
};

// One request. extraHeaders: "Name: value\r\n" lines, or empty.
THttpResponse HttpExchange(std::string_view method, std::string_view urlUtf8, std::string_view extraHeaders,
                           std::string body, const THttpOptions& options) noexcept;

// The body as UTF-8 text by the Content-Type's charset.
std::string DecodeBody(std::string_view bytes, std::string_view contentType);

struct THttpText {
  int code = 0;      // 1: exchange completed; -1: failed
  std::string text;  // body (status 200), empty (other status), or the error
};

// A POST with an empty body. code 1 and the decoded body on status 200;
// code 1 and empty text on any other status; code -1 and the error message
// on failure (including a cancel or a time-out).
THttpText HttpPostText(std::string_view urlUtf8, const THttpCancel* cancel = nullptr) noexcept;
THttpText HttpPostText(std::string_view urlUtf8, const THttpOptions& options) noexcept;

// Requests whose state block is still held by WinHTTP (abandoned against a
// server that never answered); while non-zero the library must stay loaded.
long HttpRequestsInFlight() noexcept;

}  // namespace lark::cloud

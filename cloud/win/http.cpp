/*
 * Runs HTTP requests over asynchronous WinHTTP while the calling thread blocks on events.
 * TExchange opens the session, connection and request, then sends the body, receives the headers
 * and reads the body. Each step that WinHTTP completes asynchronously is followed by an Await on
 * an auto-reset event, which OnStatus sets after it records the notice in a shared TRequestState.
 * That state is reference-counted between the caller and the request handle, so notices that
 * arrive after a cancel or time-out still land in live memory. THttpCancel events, one for the
 * whole process and an optional one per request, can interrupt any wait, and HttpExchange turns
 * exceptions into an error response.
 */
#include "cloud/win/http.h"

#include <winhttp.h>

#include <algorithm>
#include <atomic>
#include <new>
#include <vector>

#include "cloud/core/request.h"
#include "common/core/strformat.h"
#include "common/win/encoding.h"

namespace lark::cloud {

// The event is manual-reset (TRUE), so once Cancel has been called every wait sees it until Reset
// clears it.
THttpCancel::THttpCancel() : event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
  if (!event_) throw std::bad_alloc();
}
THttpCancel::~THttpCancel() { CloseHandle(event_); }
void THttpCancel::Cancel() noexcept { SetEvent(event_); }
void THttpCancel::Reset() noexcept { ResetEvent(event_); }
// Polls the event without blocking.
bool THttpCancel::Cancelled() const noexcept { return WaitForSingleObject(event_, 0) == WAIT_OBJECT_0; }

THttpCancel& ProcessHttpCancel() {
  // A function-local static, created on first use and shared by every request in the process.
  static THttpCancel token;
  return token;
}

namespace {

// Counts the TRequestState objects that are alive, including abandoned ones that WinHTTP still
// holds.
std::atomic<long> g_inFlight{0};

// State of one request that WinHTTP's callback reaches. Held by the waiting
// caller and, from the moment the callback is installed, by the request
// handle until WinHTTP reports it closing; so a request abandoned on a
// cancel may still complete into it safely.
struct TRequestState {
  // The count starts at 1 for the waiting caller, and the request handle adds its own reference
  // once the callback is installed.
  std::atomic<long> refs{1};
  // The event is auto-reset, so each successful wait consumes exactly one completion notice.
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  std::atomic<DWORD> status{0};
  std::atomic<DWORD> error{0};
  std::atomic<DWORD> bytes{0};
  std::atomic<ULONGLONG> lastActivity{GetTickCount64()};  // any notice of WinHTTP
  std::string body;         // the request body, alive while WinHTTP may read it
  std::vector<char> chunk;  // the read buffer, alive while WinHTTP may write it

  TRequestState() { ++g_inFlight; }
  ~TRequestState() {
    if (event) CloseHandle(event);
    --g_inFlight;
  }
  void AddRef() { ++refs; }
  void Release() {
    if (--refs == 0) delete this;
  }
};

void CALLBACK OnStatus(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD length) {
  auto* s = reinterpret_cast<TRequestState*>(context);
  if (!s) return;
  // Every notice, including the unlisted ones that return early below, refreshes lastActivity,
  // which keeps the stall timer in Await alive.
  if (status != WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING) s->lastActivity = GetTickCount64();
  switch (status) {
    case WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING:
      // Drops the handle's reference. If the caller has already released its own, the state is
      // deleted here.
      s->Release();
      return;
    case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
      s->error = info ? static_cast<WINHTTP_ASYNC_RESULT*>(info)->dwError : DWORD(ERROR_WINHTTP_INTERNAL_ERROR);
      break;
    case WINHTTP_CALLBACK_STATUS_WRITE_COMPLETE:
      s->bytes = info ? *static_cast<DWORD*>(info) : 0;
      break;
    case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
      // For a read completion the byte count is the length argument, and zero means the end of the
      // body.
      s->bytes = length;
      break;
    case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
    case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
      break;
    default:
      // Other notices are not completions the caller waits for, so they neither overwrite status
      // nor set the event.
      return;
  }
  // The status is stored before the event is set, so the woken waiter reads the notice that woke
  // it.
  s->status = status;
  SetEvent(s->event);
}

std::string WinHttpErrorText(DWORD e) {
  std::string text;
  wchar_t* msg = nullptr;
  // The message is looked up in winhttp.dll's message table first and in the system table second,
  // because the WinHTTP codes live in that module.
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_FROM_SYSTEM |
                               FORMAT_MESSAGE_IGNORE_INSERTS,
                           GetModuleHandleW(L"winhttp.dll"), e, 0, reinterpret_cast<LPWSTR>(&msg), 0, nullptr);
  if (n && msg) {
    text = WideToUtf8(std::wstring_view(msg, n));
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ')) text.pop_back();
  }
  if (msg) LocalFree(msg);
  // When neither table has the code, a built-in text is used, and unknown codes fall back to a
  // generic network error.
  if (text.empty()) {
    switch (e) {
      case ERROR_WINHTTP_CANNOT_CONNECT: text = "无法连接服务器"; break;
      case ERROR_WINHTTP_CONNECTION_ERROR: text = "连接被中断"; break;
      case ERROR_WINHTTP_TIMEOUT: text = "操作超时"; break;
      case ERROR_WINHTTP_NAME_NOT_RESOLVED: text = "无法解析服务器名称"; break;
      case ERROR_WINHTTP_INVALID_SERVER_RESPONSE: text = "服务器的回答无效"; break;
      case ERROR_WINHTTP_INVALID_URL: text = "地址无效"; break;
      case ERROR_WINHTTP_UNRECOGNIZED_SCHEME: text = "不支持的地址协议"; break;
      case ERROR_WINHTTP_OPERATION_CANCELLED: text = "操作已取消"; break;
      default: text = "网络错误"; break;
    }
  }
  return Format("WinHTTP %lu: %s", static_cast<unsigned long>(e), text.c_str());
}

// Percent-encodes the bytes a request line may not carry raw.
std::string WireAddress(std::string_view urlUtf8) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  // The URL is converted to the ANSI code page before encoding, so non-ASCII characters are
  // encoded as their ANSI bytes. A space becomes "%20", and '%' is left as it is.
  for (unsigned char c : Utf8ToAcp(urlUtf8)) {
    if (c <= 0x20 || c >= 0x7F || c == '"' || c == '<' || c == '>') {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += char(c);
    }
  }
  return out;
}

struct THandle {
  HINTERNET h = nullptr;
  ~THandle() {
    if (h) WinHttpCloseHandle(h);
  }
};

class TExchange {
 public:
  TExchange(const THttpOptions& o) : o_(o) {}
  ~TExchange() {
    if (state_) state_->Release();
  }

  // Each failing step returns through Fail. The open handles are then closed by THandle
  // destructors as TExchange is destroyed.
  THttpResponse Run(std::string_view method, std::string_view url, std::string_view headers, std::string body) {
    if (Cancelled()) return Fail("请求已取消");
    std::wstring wurl = Utf8ToWide(WireAddress(url));
    URL_COMPONENTS uc{};
    uc.dwStructSize = sizeof uc;
    // The lengths of -1 make WinHttpCrackUrl return pointers into wurl rather than copies, so wurl
    // must outlive host and object.
    uc.dwSchemeLength = uc.dwHostNameLength = uc.dwUrlPathLength = uc.dwExtraInfoLength = DWORD(-1);
    if (!WinHttpCrackUrl(wurl.c_str(), DWORD(wurl.size()), 0, &uc)) return Fail(WinHttpErrorText(GetLastError()));
    if (uc.nScheme != INTERNET_SCHEME_HTTP && uc.nScheme != INTERNET_SCHEME_HTTPS)
      return Fail("不支持的地址协议");
    std::wstring host(uc.lpszHostName, uc.dwHostNameLength);
    std::wstring object(uc.lpszUrlPath, uc.dwUrlPathLength);
    // The query string stays part of the object name, and an empty path becomes "/".
    object.append(uc.lpszExtraInfo, uc.dwExtraInfoLength);
    if (object.empty()) object = L"/";

    session_.h = WinHttpOpen(L"Larkdial", o_.useProxy ? WINHTTP_ACCESS_TYPE_DEFAULT_PROXY : WINHTTP_ACCESS_TYPE_NO_PROXY,
                             WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
    if (!session_.h) return Fail(WinHttpErrorText(GetLastError()));
    // A non-zero stallMs replaces both the send and the receive timeouts. Await then measures
    // idleness itself.
    if (o_.stallMs)
      WinHttpSetTimeouts(session_.h, int(o_.resolveMs), int(o_.connectMs), int(o_.stallMs), int(o_.stallMs));
    else
      WinHttpSetTimeouts(session_.h, int(o_.resolveMs), int(o_.connectMs), int(o_.sendMs), int(o_.receiveMs));
    connect_.h = WinHttpConnect(session_.h, host.c_str(), uc.nPort, 0);
    if (!connect_.h) return Fail(WinHttpErrorText(GetLastError()));
    std::wstring wmethod = Utf8ToWide(method);
    // Escaping is disabled because WireAddress has already percent-encoded the address.
    DWORD flags = WINHTTP_FLAG_ESCAPE_DISABLE | WINHTTP_FLAG_ESCAPE_DISABLE_QUERY;
    if (uc.nScheme == INTERNET_SCHEME_HTTPS) flags |= WINHTTP_FLAG_SECURE;
    request_.h = WinHttpOpenRequest(connect_.h, wmethod.c_str(), object.c_str(), nullptr, WINHTTP_NO_REFERER,
                                    WINHTTP_DEFAULT_ACCEPT_TYPES, flags);
    if (!request_.h) return Fail(WinHttpErrorText(GetLastError()));

    state_ = new TRequestState;
    if (!state_->event) return Fail("无法创建事件");
    // The body is moved into the shared state so it outlives this call if WinHTTP is still sending
    // it after an abandonment.
    state_->body = std::move(body);
    DWORD_PTR ctx = reinterpret_cast<DWORD_PTR>(state_);
    if (!WinHttpSetOption(request_.h, WINHTTP_OPTION_CONTEXT_VALUE, &ctx, sizeof ctx))
      return Fail(WinHttpErrorText(GetLastError()));
    if (WinHttpSetStatusCallback(request_.h, OnStatus,
                                 WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES |
                                     WINHTTP_CALLBACK_FLAG_SEND_REQUEST | WINHTTP_CALLBACK_FLAG_RECEIVE_RESPONSE,
                                 0) == WINHTTP_INVALID_STATUS_CALLBACK)
      return Fail(WinHttpErrorText(GetLastError()));
    // The handle's reference is taken only after the callback is installed, because only then will
    // HANDLE_CLOSING arrive to drop it.
    state_->AddRef();  // the handle's reference, dropped at HANDLE_CLOSING

    if (!headers.empty()) {
      std::wstring wh = Utf8ToWide(headers);
      if (!WinHttpAddRequestHeaders(request_.h, wh.c_str(), DWORD(wh.size()),
                                    WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE))
        return Fail(WinHttpErrorText(GetLastError()));
    }
    const DWORD total = DWORD(state_->body.size());
    if (!WinHttpSendRequest(request_.h, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, total, ctx))
      return Fail(WinHttpErrorText(GetLastError()));
    // Some WinHTTP versions complete the send only once the answer's
    // headers arrive, so this wait allows for both.
    if (!Await(WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE, std::max(o_.sendMs, o_.receiveMs))) return r_;

    // The body goes out in pieces of at most 64 KiB. A completion that reports zero bytes counts
    // the whole piece as sent.
    for (DWORD sent = 0; sent < total;) {
      DWORD piece = std::min<DWORD>(total - sent, 64 * 1024);
      if (!WinHttpWriteData(request_.h, state_->body.data() + sent, piece, nullptr))
        return Fail(WinHttpErrorText(GetLastError()));
      if (!Await(WINHTTP_CALLBACK_STATUS_WRITE_COMPLETE, o_.sendMs)) return r_;
      DWORD n = state_->bytes;
      sent += n ? n : piece;
    }

    if (!WinHttpReceiveResponse(request_.h, nullptr)) return Fail(WinHttpErrorText(GetLastError()));
    if (!Await(WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE, o_.receiveMs)) return r_;
    DWORD status = 0, size = sizeof status;
    if (!WinHttpQueryHeaders(request_.h, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
      return Fail(WinHttpErrorText(GetLastError()));
    r_.status = status;
    // announced stays 0 when there is no Content-Length header or onProgress is not set.
    r_.contentType = Header(WINHTTP_QUERY_CONTENT_TYPE);
    uint64_t announced = 0;
    if (o_.onProgress) {
      DWORD length = 0, lsize = sizeof length;
      if (WinHttpQueryHeaders(request_.h, WINHTTP_QUERY_CONTENT_LENGTH | WINHTTP_QUERY_FLAG_NUMBER,
                              WINHTTP_HEADER_NAME_BY_INDEX, &length, &lsize, WINHTTP_NO_HEADER_INDEX))
        announced = length;
      o_.onProgress(0, announced);
    }

    // The buffer is resized once and lives in the shared state, so a read that completes late
    // writes into valid memory.
    state_->chunk.resize(64 * 1024);
    for (;;) {
      if (!WinHttpReadData(request_.h, state_->chunk.data(), DWORD(state_->chunk.size()), nullptr))
        return Fail(WinHttpErrorText(GetLastError()));
      if (!Await(WINHTTP_CALLBACK_STATUS_READ_COMPLETE, o_.receiveMs)) return r_;
      DWORD n = state_->bytes;
      if (n == 0) break;
      // The limit is checked before appending. With a maxBody of 4 MiB and a body 10 bytes short
      // of it, a 64 KiB chunk fails the request.
      if (r_.body.size() + n > o_.maxBody)
        return Fail(Format("回答太长 (超过 %lu 字节)", static_cast<unsigned long>(o_.maxBody)));
      r_.body.append(state_->chunk.data(), n);
      if (o_.onProgress) o_.onProgress(r_.body.size(), announced);
    }
    r_.ok = true;
    return r_;
  }

 private:
  const THttpOptions& o_;
  // Members are destroyed in reverse order, so request_ closes first, then connect_, then
  // session_.
  THandle session_, connect_, request_;  // closed in reverse order
  TRequestState* state_ = nullptr;
  THttpResponse r_;

  THttpResponse& Fail(std::string message) {
    r_.ok = false;
    r_.error = std::move(message);
    return r_;
  }

  bool Cancelled() const {
    return ProcessHttpCancel().Cancelled() || (o_.cancel && o_.cancel->Cancelled());
  }

  // Waits for the completion `expected`; false (with the error set) on a
  // request error, a time-out or a cancel.
  bool Await(DWORD expected, DWORD ms) {
    // Index 0 is the request's event, so only WAIT_OBJECT_0 means a WinHTTP notice. The third
    // handle is passed only when a request-specific cancel exists.
    HANDLE waits[3] = {state_->event, ProcessHttpCancel().Event(), o_.cancel ? o_.cancel->Event() : nullptr};
    DWORD w;
    if (o_.stallMs) {
      // Measured from the last sign of life, not from the start of the wait.
      state_->lastActivity = GetTickCount64();
      for (;;) {
        // Callbacks refresh lastActivity without setting the event, so after each timeout the
        // remaining idle time is measured again before the wait gives up.
        const ULONGLONG idle = GetTickCount64() - state_->lastActivity;
        if (idle >= o_.stallMs) {
          w = WAIT_TIMEOUT;
          break;
        }
        w = WaitForMultipleObjects(o_.cancel ? 3 : 2, waits, FALSE, DWORD(o_.stallMs - idle));
        if (w != WAIT_TIMEOUT) break;
      }
      // ms is reset so the timeout message reports the stall limit rather than the step's own
      // timeout.
      ms = o_.stallMs;
    } else {
      w = WaitForMultipleObjects(o_.cancel ? 3 : 2, waits, FALSE, ms);
    }
    if (w == WAIT_TIMEOUT) {
      Fail(Format(o_.stallMs ? "服务器 %lu 毫秒没有动静" : "等待服务器超时 (%lu 毫秒)", static_cast<unsigned long>(ms)));
      return false;
    }
    // Any other wait result, whether one of the cancel events or a failed wait, is reported as a
    // cancel.
    if (w != WAIT_OBJECT_0) {
      Fail("请求已取消");
      return false;
    }
    DWORD got = state_->status;
    if (got == WINHTTP_CALLBACK_STATUS_REQUEST_ERROR) {
      Fail(WinHttpErrorText(state_->error));
      return false;
    }
    // A completion of the wrong kind fails the step and shows its code in hexadecimal.
    if (got != expected) {
      Fail(Format("WinHTTP 意外的通知 0x%lX", static_cast<unsigned long>(got)));
      return false;
    }
    return true;
  }

  std::string Header(DWORD which) {
    DWORD size = 0;
    // The first query only measures the header. ERROR_INSUFFICIENT_BUFFER together with a size in
    // bytes means the header exists.
    WinHttpQueryHeaders(request_.h, which, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &size,
                        WINHTTP_NO_HEADER_INDEX);
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return {};
    std::wstring w(size / sizeof(wchar_t) + 1, L'\0');
    if (!WinHttpQueryHeaders(request_.h, which, WINHTTP_HEADER_NAME_BY_INDEX, w.data(), &size,
                             WINHTTP_NO_HEADER_INDEX))
      return {};
    // The second query returns the size in bytes without the terminator, so dividing by
    // sizeof(wchar_t) gives the character count.
    w.resize(size / sizeof(wchar_t));
    return WideToUtf8(w);
  }
};

// Names are compared as exact lower-case strings. An empty name or an unknown one falls back to
// UTF-8.
UINT CodePageOf(const std::string& charset) {
  if (charset.empty() || charset == "utf-8" || charset == "utf8") return CP_UTF8;
  if (charset == "gbk" || charset == "gb2312" || charset == "x-gbk" || charset == "cp936" || charset == "ms936" ||
      charset == "windows-936" || charset == "euc-cn")
    return 936;
  if (charset == "gb18030") return 54936;
  if (charset == "big5") return 950;
  if (charset == "iso-8859-1" || charset == "latin1" || charset == "windows-1252") return 1252;
  return CP_UTF8;
}

}  // namespace

std::string DecodeBody(std::string_view bytes, std::string_view contentType) {
  UINT cp = CodePageOf(CharsetOf(contentType));
  // The byte order mark is stripped only when the body is decoded as UTF-8.
  if (cp == CP_UTF8 && bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  if (bytes.empty()) return {};
  // Bodies longer than an int can count are refused, because the conversion API takes int lengths.
  if (bytes.size() > 0x7FFFFFFF) return {};
  int n = MultiByteToWideChar(cp, 0, bytes.data(), int(bytes.size()), nullptr, 0);
  // If GB18030 conversion fails, the body is retried as code page 936.
  if (n <= 0 && cp == 54936) {
    cp = 936;
    n = MultiByteToWideChar(cp, 0, bytes.data(), int(bytes.size()), nullptr, 0);
  }
  // Bytes that cannot be converted give an empty string, and so does an empty body.
  if (n <= 0) return {};
  std::wstring w(size_t(n), L'\0');
  MultiByteToWideChar(cp, 0, bytes.data(), int(bytes.size()), w.data(), n);
  return WideToUtf8(w);
}

THttpResponse HttpExchange(std::string_view method, std::string_view urlUtf8, std::string_view extraHeaders,
                           std::string body, const THttpOptions& options) noexcept {
  // Exceptions from any step are caught and turned into an error response, so noexcept holds.
  try {
    TExchange x(options);
    return x.Run(method, urlUtf8, extraHeaders, std::move(body));
  } catch (const std::exception& e) {
    THttpResponse r;
    r.error = std::string("HTTP 内部错误: ") + e.what();
    return r;
  } catch (...) {
    THttpResponse r;
    r.error = "HTTP 内部错误";
    return r;
  }
}

THttpText HttpPostText(std::string_view urlUtf8, const THttpOptions& options) noexcept {
  THttpText t;
  try {
    THttpResponse r = HttpExchange("POST", urlUtf8, {}, {}, options);
    // A transport failure returns code -1 with the error text.
    if (!r.ok) {
      t.code = -1;
      t.text = std::move(r.error);
      return t;
    }
    // Any HTTP answer returns code 1, but the text is filled only for status 200, so other
    // statuses leave it as constructed.
    t.code = 1;
    if (r.status == 200) t.text = DecodeBody(r.body, r.contentType);
  } catch (...) {
    t.code = -1;
    t.text = "HTTP 内部错误";
  }
  return t;
}

THttpText HttpPostText(std::string_view urlUtf8, const THttpCancel* cancel) noexcept {
  THttpOptions o;
  // The cap is 4u << 20 bytes (4 MiB). All other options keep their defaults.
  o.maxBody = 4u << 20;
  o.cancel = cancel;
  return HttpPostText(urlUtf8, o);
}

// Abandoned requests count until WinHTTP closes their handles.
long HttpRequestsInFlight() noexcept { return g_inFlight.load(); }

}  // namespace lark::cloud

/*
 * Fills the thread's COM error information with a message and the source set once per server, and
 * turns HRESULTs into readable UTF-8 text.
 */
#include "common/win/com.h"

namespace lark {
namespace {

const wchar_t* g_errorSource = L"";

}  // namespace

void SetComErrorSource(const wchar_t* progId) noexcept { g_errorSource = progId ? progId : L""; }

void SetComErrorInfo(REFIID iid, const std::wstring& message) noexcept {
  ComPtr<ICreateErrorInfo> cei;
  // When no error object can be created, the error information is left untouched.
  if (FAILED(CreateErrorInfo(cei.Put()))) return;
  cei->SetGUID(iid);
  cei->SetSource(const_cast<LPOLESTR>(g_errorSource));
  cei->SetDescription(const_cast<LPOLESTR>(message.c_str()));
  ComPtr<IErrorInfo> ei = cei.As<IErrorInfo>(IID_IErrorInfo);
  if (ei) ::SetErrorInfo(0, ei.Get());
}

std::string HResultMessage(HRESULT hr) {
  wchar_t* buf = nullptr;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, DWORD(hr), 0, reinterpret_cast<LPWSTR>(&buf), 0, nullptr);
  // The buffer is allocated by FormatMessageW and must be returned with LocalFree. Trailing line
  // breaks and spaces are trimmed.
  std::wstring w = n && buf ? std::wstring(buf, n) : L"";
  if (buf) LocalFree(buf);
  while (!w.empty() && (w.back() == L'\n' || w.back() == L'\r' || w.back() == L' ')) w.pop_back();
  // Codes the system has no text for come out as eight hex digits, for example "OLE error
  // 80070005".
  if (w.empty()) {
    wchar_t t[32];
    wsprintfW(t, L"OLE error %08X", unsigned(hr));
    w = t;
  }
  return WideToUtf8(w);
}

}  // namespace lark

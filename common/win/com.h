// The one COM module: the owning interface pointer used everywhere (servers,
// hosts, tools, tests), error information, and the noexcept boundary every
// COM method of ours goes through. BSTRs are owned by UniqueBstr
// (win/encoding.h), next to their conversions.
//
// Contract
// - ComPtr(p) takes a new reference; ComPtr(p, false) adopts one the caller
//   already holds. Put() frees the old pointer first, for [out] parameters.
// - Nothing in the boundary lets an exception out: a COM method, a window
//   procedure or a thread entry must never unwind into the caller.
#pragma once
#include <windows.h>
#include <oaidl.h>
#include <ole2.h>

#include <exception>
#include <stdexcept>
#include <string>
#include <utility>

#include "common/win/encoding.h"

namespace lark {

template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {}
  explicit ComPtr(T* p, bool addRef = true) : p_(p) {
    if (p_ && addRef) p_->AddRef();
  }
  ComPtr(const ComPtr& o) : p_(o.p_) {
    if (p_) p_->AddRef();
  }
  ComPtr(ComPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  ~ComPtr() { Reset(); }
  ComPtr& operator=(ComPtr o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  void Reset() noexcept {
    if (T* p = std::exchange(p_, nullptr)) p->Release();
  }
  T* Get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  T** Put() {
    Reset();
    return &p_;
  }
  T* Detach() { return std::exchange(p_, nullptr); }
  template <class U>
  ComPtr<U> As(REFIID iid) const {
    ComPtr<U> r;
    if (p_) p_->QueryInterface(iid, reinterpret_cast<void**>(r.Put()));
    return r;
  }

 private:
  T* p_ = nullptr;
};

// An error raised inside a COM method; the boundary turns it into a failure
// result with its message as error information.
class ComError : public std::runtime_error {
 public:
  explicit ComError(const std::string& utf8) : std::runtime_error(utf8) {}
};

// Records the message as the thread's error information, with the source
// named by SetComErrorSource.
void SetComErrorInfo(REFIID iid, const std::wstring& message) noexcept;

// The ProgID the error information names as its source; a server sets it
// once while it loads, before any of its objects exists. Empty by default.
void SetComErrorSource(const wchar_t* progId) noexcept;

// Runs body; exceptions become E_UNEXPECTED with error information (the
// message of the exception, UTF-8 converted to UTF-16).
template <class F>
HRESULT ComBoundary(REFIID iid, F&& body) noexcept {
  try {
    SetErrorInfo(0, nullptr);
    body();
    return S_OK;
  } catch (const std::exception& e) {
    SetComErrorInfo(iid, Utf8ToWide(e.what()));
  } catch (...) {
    SetComErrorInfo(iid, L"Unknown error");
  }
  return E_UNEXPECTED;
}

// An EXCEPINFO filled by IDispatch::Invoke, its three strings freed when it
// goes (callers that read the description still see it until then).
struct ExcepInfo : EXCEPINFO {
  ExcepInfo() noexcept : EXCEPINFO{} {}
  ExcepInfo(const ExcepInfo&) = delete;
  ExcepInfo& operator=(const ExcepInfo&) = delete;
  ~ExcepInfo() {
    SysFreeString(bstrSource);
    SysFreeString(bstrDescription);
    SysFreeString(bstrHelpFile);
  }
};

// Text of an HRESULT as the system words it, UTF-8.
std::string HResultMessage(HRESULT hr);

}  // namespace lark

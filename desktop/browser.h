// TWebBrowser: the system's WebBrowser control, in place on a window of
// ours, as the main window's WebBrowser1. The one place of the program that
// knows the browser's COM surface: navigation, stop, bounds, and the three
// DWebBrowserEvents2 notifications the program cares about.
//
// Contract
// - Single-threaded apartment, on the window thread (see olehost.h).
// - Addresses in and out are UTF-8; the browser gets them as UTF-16.
// - The control's window is a child of the parent given to Create: to hide
//   the browser, hide that parent (the control's own Visible property does
//   not hide its window everywhere).
// - Callbacks run inside the browser's event; they may navigate again.
#pragma once
#include <windows.h>
#include <exdisp.h>

#include <functional>
#include <string>

#include "desktop/olehost.h"


namespace lark::desktop {

class TWebBrowser {
 public:
  TWebBrowser() = default;
  ~TWebBrowser();
  TWebBrowser(const TWebBrowser&) = delete;
  TWebBrowser& operator=(const TWebBrowser&) = delete;

  // Creates the control and activates it filling `parent`'s client area.
  HRESULT Create(HWND parent);
  void Destroy();
  explicit operator bool() const { return bool(web_); }

  HRESULT Navigate(const std::string& address);
  void Stop();
  // Fits the control to its parent's client area again.
  void Fit();
  HWND Window() const { return host_.Window(); }

  // The address of every navigation as it starts (BeforeNavigate2).
  std::function<void(const std::string& address)> onBeforeNavigate;
  // A navigation that failed (NavigateError): address and status code.
  std::function<void(const std::string& address, long status)> onNavigateError;
  // A page loaded (DocumentComplete).
  std::function<void(const std::string& address)> onDocumentComplete;

 private:
  HRESULT OnEvent(DISPID id, DISPPARAMS* p);

  HWND parent_ = nullptr;
  ComPtr<IWebBrowser2> web_;
  TOleHost host_;
};

}  // namespace lark::desktop

/*
 * Provides the window layer's base: error reporting for exceptions caught at its boundaries,
 * window class registration per module, and a single procedure that finds the Window object for a
 * handle and forwards each message to HandleMessage. Create passes `this` to the window at
 * creation. Procedure stores it at WM_NCCREATE and removes it at WM_NCDESTROY, and both steps also
 * update hwnd_.
 */
#include "common/ui/window.h"

#include <exception>
#include <mutex>
#include <utility>
#include <vector>

#include "common/win/encoding.h"

namespace lark::ui {
namespace {

std::mutex g_classLock;
// Only classes registered here are recorded, so UnregisterClasses leaves all other classes alone.
std::vector<std::pair<HINSTANCE, std::wstring>> g_classes;  // what we registered

// A function-local static, so it exists on first use whatever the order of static initialisation.
ErrorReporter& Reporter() {
  static ErrorReporter r;
  return r;
}

}  // namespace

void SetErrorReporter(ErrorReporter reporter) { Reporter() = std::move(reporter); }

void ReportError(std::string_view where, std::string_view what) noexcept {
  try {
    if (Reporter()) {
      Reporter()(where, what);
      return;
    }
    // The fallback when no reporter is set is debug output. A reporter that throws is caught
    // below.
    std::wstring line = L"larkdial ui: " + Utf8ToWide(where) + L": " + Utf8ToWide(what) + L"\n";
    OutputDebugStringW(line.c_str());
  } catch (...) {
    // Nothing more can be done from inside a window procedure.
  }
}

bool Guarded(std::string_view where, const std::function<void()>& fn) noexcept {
  try {
    fn();
    return true;
  } catch (const std::exception& e) {
    ReportError(where, e.what());
  } catch (...) {
    ReportError(where, "unknown exception");
  }
  return false;
}

Window::~Window() { Destroy(); }

void Window::Destroy() {
  // Clearing hwnd_ here covers a DestroyWindow that fails.
  if (hwnd_) DestroyWindow(hwnd_);  // WM_NCDESTROY clears hwnd_
  hwnd_ = nullptr;
}

bool Window::Create(const WindowArgs& a) {
  if (hwnd_) return false;
  HINSTANCE inst = a.instance ? a.instance : GetModuleHandleW(nullptr);
  {
    std::lock_guard<std::mutex> lock(g_classLock);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    // An unregister can fail while windows of the class still exist. The check after
    // CreateWindowExW catches that case.
    if (GetClassInfoExW(inst, a.className, &wc) && wc.lpfnWndProc != &Window::Procedure) {
      // Left behind by an earlier copy of this module at another address.
      UnregisterClassW(a.className, inst);
    }
    wc = WNDCLASSEXW{};
    wc.cbSize = sizeof wc;
    // Registers only when no class of the name exists. The class style, cursor and icon of later
    // calls are then ignored.
    if (!GetClassInfoExW(inst, a.className, &wc)) {
      wc = WNDCLASSEXW{};
      wc.cbSize = sizeof wc;
      wc.style = a.classStyle;
      wc.lpfnWndProc = &Window::Procedure;
      wc.hInstance = inst;
      wc.hCursor = a.cursor ? a.cursor : LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
      wc.hIcon = a.icon;
      wc.lpszClassName = a.className;
      if (!RegisterClassExW(&wc)) return false;
      g_classes.emplace_back(inst, a.className);
    }
  }
  std::wstring title = Utf8ToWide(a.title);
  // A child window carries its control id in the menu parameter.
  HMENU menuOrId = (a.style & WS_CHILD) ? reinterpret_cast<HMENU>(static_cast<UINT_PTR>(a.id))
                                        : nullptr;
  HWND h = CreateWindowExW(a.exStyle, a.className, title.c_str(), a.style, a.x, a.y, a.width,
                           a.height, a.parent, menuOrId, inst, this);
  // hwnd_ is set only by our WM_NCCREATE handling, so a mismatch means another procedure received
  // the window.
  if (h && hwnd_ != h) {
    // A class of this name that is not ours and could not be replaced
    // (windows of it still exist): the window would never reach us.
    ReportError("window", "class of another procedure: " + WideToUtf8(a.className));
    DestroyWindow(h);
    return false;
  }
  return h != nullptr;
}

Window* Window::FromHandle(HWND hwnd) {
  if (!hwnd) return nullptr;
  // The class procedure, not the window's: tooltips and others may
  // subclass our windows.
  auto proc = reinterpret_cast<WNDPROC>(GetClassLongPtrW(hwnd, GCLP_WNDPROC));
  // For a foreign window GWLP_USERDATA could hold anything, so it is read only for our own class.
  if (proc != &Window::Procedure) return nullptr;
  return reinterpret_cast<Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

void Window::UnregisterClasses(HINSTANCE instance) {
  std::lock_guard<std::mutex> lock(g_classLock);
  for (auto it = g_classes.begin(); it != g_classes.end();) {
    if (it->first == instance) {
      UnregisterClassW(it->second.c_str(), instance);
      it = g_classes.erase(it);
    } else {
      ++it;
    }
  }
}

LRESULT Window::HandleMessage(UINT msg, WPARAM wp, LPARAM lp) { return Default(msg, wp, lp); }

LRESULT CALLBACK Window::Procedure(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) noexcept {
  Window* self = nullptr;
  if (msg == WM_NCCREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
    self = static_cast<Window*>(cs->lpCreateParams);
    if (self) {
      self->hwnd_ = hwnd;
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
  } else {
    // Messages sent before WM_NCCREATE find a zero here and go to DefWindowProc.
    self = reinterpret_cast<Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  }
  if (!self) return DefWindowProcW(hwnd, msg, wp, lp);

  LRESULT result = 0;
  bool ok = false;
  try {
    result = self->HandleMessage(msg, wp, lp);
    ok = true;
  } catch (const std::exception& e) {
    ReportError("window procedure", e.what());
  } catch (...) {
    ReportError("window procedure", "unknown exception");
  }
  if (!ok) {
    // FALSE from WM_NCCREATE and -1 from WM_CREATE make CreateWindowExW fail.
    if (msg == WM_NCCREATE) result = FALSE;
    else if (msg == WM_CREATE) result = -1;
    else result = 0;
  }
  // Done after HandleMessage, so the derived class still sees WM_NCDESTROY. After this, later
  // messages and calls through the object no longer reach the dead handle.
  if (msg == WM_NCDESTROY) {
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    self->hwnd_ = nullptr;
  }
  return result;
}

}  // namespace lark::ui

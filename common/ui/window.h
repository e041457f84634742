// Base of every window of ours: one registered class per name and module,
// `this` stored at WM_NCCREATE, messages forwarded to a virtual member.
//
// Contract:
//  * Single thread: a Window is created, used and destroyed on one thread,
//    the thread that runs its message loop.
//  * No exception leaves the window procedure: HandleMessage may throw; the
//    procedure catches, reports through the error reporter and answers the
//    message as failed (creation fails, anything else returns 0).
//  * Destroying the C++ object destroys the window. A derived class whose
//    HandleMessage must still see WM_DESTROY calls Destroy() in its own
//    destructor (by the time ~Window runs, the derived part is gone and
//    only DefWindowProc answers). The window may also be destroyed first
//    (by its parent, or DestroyWindow): the object then simply holds no
//    window any more.
//  * The module handle is the caller's: an executable passes its own, a DLL
//    (the ActiveX control) passes the DLL's, so that its classes belong to
//    it and can go when it is unloaded (see UnregisterClasses).
#pragma once
#include <windows.h>

#include <functional>
#include <string>
#include <string_view>

namespace lark::ui {

struct WindowArgs {
  HINSTANCE instance = nullptr;
  const wchar_t* className = L"LarkdialWindow";
  std::string_view title;  // UTF-8
  DWORD style = WS_OVERLAPPEDWINDOW;
  DWORD exStyle = 0;
  int x = CW_USEDEFAULT, y = CW_USEDEFAULT, width = CW_USEDEFAULT, height = CW_USEDEFAULT;
  HWND parent = nullptr;  // parent of a child window, owner of a top-level one
  UINT id = 0;            // child windows: control id
  // Used only when this call registers the class.
  UINT classStyle = CS_DBLCLKS;
  HCURSOR cursor = nullptr;  // nullptr: the arrow
  HICON icon = nullptr;

  // A visible child window of `className` in `box` (parent's client pixels).
  static WindowArgs Child(HINSTANCE instance, const wchar_t* className, HWND parent, UINT id, const RECT& box,
                          DWORD style) {
    WindowArgs a;
    a.instance = instance;
    a.className = className;
    a.style = WS_CHILD | WS_VISIBLE | style;
    a.x = box.left;
    a.y = box.top;
    a.width = box.right - box.left;
    a.height = box.bottom - box.top;
    a.parent = parent;
    a.id = id;
    return a;
  }
};

class Window {
 public:
  Window() = default;
  virtual ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // False when the class cannot be registered or the window not created
  // (also when this object already holds a window).
  bool Create(const WindowArgs& args);
  void Destroy();

  HWND hwnd() const { return hwnd_; }
  explicit operator bool() const { return hwnd_ != nullptr; }

  // The Window whose procedure is ours and that holds `hwnd`, or nullptr.
  static Window* FromHandle(HWND hwnd);

  // Removes every class this layer registered for `instance`. A DLL calls
  // it when it is about to be unloaded: a class left registered would
  // point at code that is gone when the DLL is loaded again.
  static void UnregisterClasses(HINSTANCE instance);

 protected:
  virtual LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp);
  LRESULT Default(UINT msg, WPARAM wp, LPARAM lp) {
    return DefWindowProcW(hwnd_, msg, wp, lp);
  }

 private:
  static LRESULT CALLBACK Procedure(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) noexcept;
  HWND hwnd_ = nullptr;
};

// Where exceptions caught at our boundaries (window procedures, timer
// callbacks) are reported; by default OutputDebugString. The control passes
// its text log here.
using ErrorReporter = std::function<void(std::string_view where, std::string_view what)>;
void SetErrorReporter(ErrorReporter reporter);
void ReportError(std::string_view where, std::string_view what) noexcept;
// Runs `fn`, reporting any exception under `where`; true when nothing was thrown.
bool Guarded(std::string_view where, const std::function<void()>& fn) noexcept;

}  // namespace lark::ui

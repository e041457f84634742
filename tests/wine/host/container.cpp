// A minimal ActiveX container: the products' in-place site on a plain
// top-level window. Enough for a control to activate in place, take its
// rectangle and show its window as a child.
#include "tests/wine/host/testhost.h"

namespace testhost {

Container::Container() {
  static bool reg = false;
  if (!reg) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = L"LarkdialTestContainer";
    RegisterClassW(&wc);
    reg = true;
  }
  hwnd_ = CreateWindowExW(0, L"LarkdialTestContainer", L"Container", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40, 400,
                          300, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  site_ = lark::NewInPlaceSite(hwnd_, RECT{});
}

Container::~Container() {
  Unembed();
  lark::ReleaseSite(site_);
  if (hwnd_) DestroyWindow(hwnd_);
}

HRESULT Container::Embed(IUnknown* control, RECT pos) {
  HRESULT hr = control->QueryInterface(IID_IOleObject, reinterpret_cast<void**>(obj_.Put()));
  if (FAILED(hr)) return hr;
  return lark::ActivateInPlace(obj_.Get(), site_, hwnd_, pos);
}

void Container::Unembed() {
  if (!obj_) return;
  lark::DeactivateOleObject(obj_.Get());
  obj_.Reset();
}

HWND Container::controlWindow() const { return GetWindow(hwnd_, GW_CHILD); }

}  // namespace testhost

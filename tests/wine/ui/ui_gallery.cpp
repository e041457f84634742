// Shows the sample form under one skin for a while, for screenshots:
//   ui_gallery.exe "<skin name>" [milliseconds]
// The form sits at the top-left corner of the screen.
#include <windows.h>

#include <cstdio>
#include <string>

#include "common/ui/lamp.h"
#include "common/ui/skin.h"
#include "common/ui/timer.h"
#include "common/win/encoding.h"
#include "tests/wine/ui/sample_form.h"

int wmain(int argc, wchar_t** argv) {
  using namespace lark::ui;
  const std::string skin = argc > 1 ? lark::WideToUtf8(argv[1]) : "Android OS (internal)";
  const UINT ms = argc > 2 ? UINT(_wtoi(argv[2])) : 3000;

  SkinManager skins;
  if (!skins.SetSkin(skin)) {
    std::fprintf(stderr, "unknown skin: %s\n", skin.c_str());
    return 2;
  }
  Form form;
  FormDef def = sample::kForm;
  def.center = false;
  def.x = 0;
  def.y = 0;
  def.style = WS_POPUP;  // no frame: the screenshot shows the client area only
  if (!form.Create(GetModuleHandleW(nullptr), nullptr, def, sample::kControls, &skins)) return 1;
  form.SetText("lbSkin", skin);
  form.SetChecked("sRBExtLine", true);
  form.SetChecked("cbEnableLog", true);
  form.SetText("ePSW", "secret");
  form.SetProgress("prgFile", 60, 100);
  if (Lamp* lamp = form.LampOf("ledAgent")) lamp->SetColors(RGB(255, 0, 0));
  form.onClose = [] {
    PostQuitMessage(0);
    return true;
  };
  form.Show();

  Timer quit;
  quit.Start(form.hwnd(), ms, [] { PostQuitMessage(0); });
  MSG m;
  while (GetMessageW(&m, nullptr, 0, 0) > 0) {
    if (Form::RouteDialogMessage(m)) continue;
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
  return 0;
}

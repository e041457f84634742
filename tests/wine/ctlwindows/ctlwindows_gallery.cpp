// Shows the control's windows in one state for a while, for screenshots:
//   ctlwindows_gallery.exe <call|answered|slide|settings|debug> [milliseconds]
// The alert window sits at the bottom-right corner of the work area, the
// settings dialog at (20, 20).
#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>

#include "common/ui/skin.h"
#include "common/ui/timer.h"
#include "common/win/encoding.h"
#include "control/uSysParam.h"
#include "control/uWarn.h"

namespace {

using namespace lark;

// The dialog's host in this program: it hands back fixed line settings, keeps whatever the dialog
// saves, always offers the debug box and supplies the dial-rule table set in wmain.
struct GalleryHost : ISysParamHost {
  TLineSettings settings{"cloud.example.cn", 8081, {"0755", "广东", "深圳", 8}, 1, "9", "9", 3};
  dial::TTelRule rules;
  TLineSettings LineSettings() const override { return settings; }
  void SetLineSettings(const TLineSettings& s) override { settings = s; }
  bool ShowDebugDialRule() const override { return true; }
  const dial::TTelRule* DialRule() const override { return &rules; }
};

// The second-to-last field becomes the link label and the one before it the link address.
const call::TCallerInfoText kCaller{"075583451234", "广东深圳", "张三 (采购经理)",
                                    "深圳岚拓科技有限公司", "岚拓", "crm.example.cn/c?id=7",
                                    "查看客户资料", "VIP 客户, 上次来电 3 天前"};

}  // namespace

int wmain(int argc, wchar_t** argv) {
  // With no arguments the ringing view is shown for 5000 ms; _wtoi yields 0 for text that is not a
  // number.
  const std::string mode = argc > 1 ? WideToUtf8(argv[1]) : "call";
  const UINT ms = argc > 2 ? UINT(_wtoi(argv[2])) : 5000;
  HINSTANCE inst = GetModuleHandleW(nullptr);
  ui::SkinManager skins;
  skins.SetSkin("Android OS (internal)");

  std::unique_ptr<TfmWarn> warn;
  std::unique_ptr<TfmSysParam> dlg;
  GalleryHost host;
  host.rules.AreaCodes = {{"0755", 8, "广东", "深圳"}, {"010", 8, "北京", "北京"}};
  host.rules.UpdateMaxLengths();
  HWND anchor = nullptr;

  if (mode == "call" || mode == "answered" || mode == "slide") {
    warn = std::make_unique<TfmWarn>(inst, &skins);
    warn->openUrl = [](const std::string&) {};
    // Parked first; each Show call below brings the window back to the corner with its labels set.
    warn->MoveOffScreen();
    warn->ShowRinging("");
    warn->ShowRingCount(2);
    warn->ShowIncoming(kCaller.number);
    warn->ShowCallerInfo(kCaller);
    if (mode == "answered") {
      // A talk of a minute and a quarter, still running.
      warn->now = [] { return TfmWarn::LocalNow() - 75.0 / 86400.0; };
      // ShowAnswered takes its start from now, and the clock counts in days, so the count starts
      // 75 seconds back; with the real clock restored it keeps running from 00:01:15.
      warn->ShowAnswered();
      warn->now = &TfmWarn::LocalNow;
    }
    if (mode == "slide") {
      warn->ShowAnswered();
      // As if the hang-up had been three seconds ago: the slide begins now.
      warn->now = [] { return TfmWarn::LocalNow() - 3.0 / 86400.0; };
      // ShowHungUp takes the hang-up time from this clock. The slide waits three seconds after the
      // hang-up, so it starts at once.
      warn->ShowHungUp();
      warn->now = &TfmWarn::LocalNow;
    }
    anchor = warn->hwnd();
  } else {
    dlg = std::make_unique<TfmSysParam>(inst, &skins);
    // Saves from the dialog go to this temporary file.
    dlg->iniPath = "C:\\windows\\temp\\ctlwindows_gallery.ini";
    dlg->Bind(&host);
    dlg->Fill();
    SetWindowPos(dlg->hwnd(), nullptr, 20, 20, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    if (mode == "debug") {
      // Ticking cbDebug opens the test bench. The three test presses, the reset and the last press
      // leave their records in Memo1.
      dlg->form().Click("cbDebug");
      for (const char* n : {"0755834", "075583451234", "075583451234"}) {
        dlg->form().SetText("seTelNo", n);
        dlg->form().Click("sButton1");
      }
      dlg->form().Click("sBitBtn1");
      dlg->form().SetText("seTelNo", "01088886666");
      dlg->form().Click("sButton1");
    }
    dlg->form().Show();
    anchor = dlg->hwnd();
  }
  // No window was made, so there is nothing to show and no window for the quit timer.
  if (!anchor) return 1;

  ui::Timer quit;
  // When the time is up the timer posts WM_QUIT, which ends the loop below with exit code 0.
  quit.Start(anchor, ms, [] { PostQuitMessage(0); });
  MSG m;
  while (GetMessageW(&m, nullptr, 0, 0) > 0) {
    // A message the dialog routing takes is neither translated nor dispatched again.
    if (ui::Form::RouteDialogMessage(m)) continue;
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
  return 0;
}

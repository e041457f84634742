// TfmContainer: the main window of Pellmark.exe. It embeds the telephony
// control as FormLarkdial1 (out of sight), shows what the control reports
// (number display, caller's area, state lamp, elapsed-time clock, unanswered
// calls, device status, log view) and carries the system, skin and tray
// menus. The embedded business browser is WebBrowser1.
//
// Contract
// - Single thread: created, used and destroyed on the program's window
//   thread, which runs the message loop; the control's events arrive there.
// - What the window shows of the line is kept in a TCallView (core/
//   callview.h); the window copies it to its controls after each event.
// - The other windows of the program (login, web shell, simulator, setup,
//   about) are wired to it by the application object through the hooks
//   below and the two narrow views it offers (ports.h); each hook is empty
//   until the application sets it.
#pragma once
#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/ui/form.h"
#include "common/ui/skin.h"
#include "common/ui/timer.h"
#include "desktop/axhost.h"
#include "desktop/core/callview.h"
#include "desktop/core/login.h"
#include "desktop/ports.h"

namespace lark::desktop {

class TfmContainer : public IControlHost, public ILogSink {
 public:
  TfmContainer(HINSTANCE instance, TLoginSession& session);
  ~TfmContainer();
  TfmContainer(const TfmContainer&) = delete;
  TfmContainer& operator=(const TfmContainer&) = delete;

  // FormCreate: the window (hidden), its controls and the embedded control.
  // False when the window itself cannot be made; a control that cannot be
  // created is reported in the log view and the status text instead.
  bool Create();

  HWND hwnd() const;
  ui::Form& form();
  IFormLarkdial* FormLarkdial1() const { return ctl_.get(); }
  IFormLarkdial* Control() const override { return ctl_.get(); }
  // The log view.
  void Log(const std::string& line) override { AppendLog(line); }
  // The log view (true) or the browser (false), one replacing the other;
  // the "日志" item shows which.
  void ShowLogView(bool logView);
  const TCallView& View() const { return view_; }

  // The control's OnLDEvent.
  void FormLarkdial1LDEvent(long event, long iParam, const std::string& sParam);
  void SetLedState(int state);
  // The tray menu's "显示": shows the window when it is not showing.
  void muShowClick();
  // "退出" of the system or tray menu: sets the exit flag and closes.
  void muExitClick();
  bool Exiting() const { return view_.Exiting(); }
  bool TrayIconShown() const { return trayShown_; }

  // Menu commands by their captions' ids, as a click on them does.
  void Command(int id);
  HMENU SystemMenu() const { return muSystem_; }
  HMENU SkinMenu() const { return muSkin_; }
  HMENU TrayMenu() const { return muTray_; }

  // Settings read at creation, handed to the web shell, which fills an
  // empty page from the login answer.
  int PopupMode() const { return popupMode_; }
  const std::string& PopupPage() const { return popupPage_; }

  // The control login with the user account and password of the login
  // window (after its application login): session values, the company and
  // agent labels, SetLogin, and the notice for the out value through
  // OnLoginResult with code 0. An error is shown in a message box as
  // "[step] message".
  void LoginAgent(const std::string& userAccount, const std::string& password) override;

  // ---- hooks for the other windows of the program ----
  // Login window: the result of the control's login (event 11).
  std::function<void(int code, const std::string& text)> OnLoginResult;
  // Web shell: the business-page rule for event 3 or 4 (opens the popup
  // page with the current call according to the popup mode).
  std::function<void(int event, const TCallRecord& call)> onPopupRule;
  // Web shell: the title bar's "帐户中心", "话务查询", "未接来电" pages, the
  // company label and the header menu labels.
  std::function<void()> onAccountCentre, onCallRecords, onUnansweredPage, onCompanyClick;
  // Web shell: every tick of Timer1 (it tracks the open header menu).
  std::function<void()> onTimerTick;
  // Web shell: stops the browser when the program ends.
  std::function<void()> onStopBrowser;
  // Web shell: the window has a new size (header labels, browser).
  std::function<void()> onResize;
  // Setup window, shown modally; LoadSetup on the control follows it.
  std::function<void()> onSetup;
  // About window; phone simulator window.
  std::function<void()> onAbout, onSimulator;
  // Login window: closing it ends the program (it is the main window).
  std::function<void()> onCloseLoginWindow;

  // Command ids of the menus.
  enum : int {
    kCmdAccountCentre = 40001,
    kCmdCallRecords,
    kCmdUnanswered,
    kCmdSetup,
    kCmdRingAlert,
    kCmdAbout,
    kCmdSimulator,
    kCmdLog,
    kCmdExit,
    kCmdShow,
    kCmdSkinFirst = 41000,  // one per built-in skin, in the engine's order
  };

 private:

  void BuildMenus();
  void SkinMenuClick(size_t index);
  void ApplySkin(const std::string& name);
  void SyncView();
  void ApplyLamp();
  void Timer1Timer();
  void FormResize();
  bool FormClose();
  void FormShow();
  void ShowWindowIfHidden();
  void SetTrayIcon(bool shown);
  void OnTrayMessage(LPARAM lp);
  void AppendLog(const std::string& line);

  HINSTANCE instance_;
  TLoginSession& session_;
  ui::SkinManager skins_;
  std::unique_ptr<ui::Form> form_;
  TLarkdialHost ctl_;
  TCallView view_;
  ui::Timer timer1_;
  HMENU menuBar_ = nullptr, muSystem_ = nullptr, muSkin_ = nullptr, muTray_ = nullptr;
  std::vector<std::string> skinNames_;  // full names, by menu position
  size_t shownUnanswered_ = 0;
  int shownLamp_ = kLampNone;
  int popupMode_ = 0;
  std::string popupPage_;
  bool showLog_ = false;
  bool trayShown_ = false;
};

}  // namespace lark::desktop

// TWebShell: the company's web application inside the main window. It owns
// the embedded browser WebBrowser1, dresses the main window for the
// application after login (caption, header menu labels from the login
// answer), opens the business page with the current call attached, tracks
// the open header menu, and serves the fixed pages of the title bar and the
// company label.
//
// Contract
// - Single thread: the program's window thread.
// - It knows the main window only as a form with these controls: "pnlHead"
//   (the header panel, at the client area's top-left corner),
//   "WebBrowser1" (the area the browser fills), "btnDemo", and the ports
//   below for the log view and the current call. It never reaches into
//   another window.
// - Header menus run modally (the system's popup menu loop); the main
//   window's 100 ms timer keeps ticking inside it and drives Timer1Tick,
//   which closes or switches the menu by the pointer's position.
#pragma once
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "common/ui/form.h"
#include "desktop/browser.h"
#include "desktop/core/login.h"
#include "desktop/core/webshell.h"

namespace lark::desktop {

class TWebShell {
 public:
  TWebShell(ui::Form& main, TLoginSession& session);
  ~TWebShell();
  TWebShell(const TWebShell&) = delete;
  TWebShell& operator=(const TWebShell&) = delete;

  // The browser in the main window's "WebBrowser1" area. A system without
  // the WebBrowser control keeps the empty area and says so in the log.
  bool Create();
  void SetPopup(int mode, std::string page);
  int PopupMode() const { return popupMode_; }
  const std::string& PopupPage() const { return popupPage_; }

  // After the control login: caption, header, skin, simulator button.
  void PrepareAfterLogin();
  // The business page with the current call (or the one given).
  void OpenBusinessPage();
  void OpenBusinessPage(const TCallRecord& call);
  // The business page rule for event 3 or 4.
  void ApplyPopupRule(int event, const TCallRecord& call);

  // Title bar pages and the company label.
  void sTitleBar1Items0Click();  // 帐户中心: system browser
  void sTitleBar1Items1Click();  // 话务查询
  void sTitleBar1Items5Click();  // 未接来电
  void lbCompanyClick();         // LoginUrl: system browser

  // Header menus.
  void OpenHeaderMenu(size_t index);
  void ChooseMenuEntry(size_t menu, size_t entry);
  void Timer1Tick();
  int MenuExtent(HMENU menu) const;

  // The main window changed size: labels keep their distance from the
  // right edge, the browser fills its area.
  void FormResize();
  // At the program's end.
  void StopBrowser();
  void Destroy();

  // ---- ports ----
  std::function<void(const std::string& line)> log;
  // Shows the log view (true) or the browser (false), one replacing the other.
  std::function<void(bool logView)> showLogView;
  // The main window's current-call record.
  std::function<TCallRecord()> currentCall;
  // Opens an address in the system browser.
  std::function<void(const std::string& address)> openExternal;
  // The pointer on the screen.
  std::function<POINT()> cursorPos;
  // Every header menu step: "open <i>", "close", "choose <i>.<j>".
  std::function<void(const std::string& step)> onMenuStep;

  // ---- what it shows ----
  TWebBrowser& Browser() { return browser_; }
  const std::vector<TLabelBox>& HeaderBoxes() const { return boxes_; }
  std::string HeaderLabelName(size_t index) const;  // menus, in order
  std::string BusinessLabelName() const { return "lbBusinessPage"; }
  HMENU HeaderMenu(size_t index) const { return index < menus_.size() ? menus_[index].menu : nullptr; }
  bool MenuOpen() const { return menuOpen_; }
  size_t CurrentMenu() const { return current_; }
  POINT PopupPoint() const { return popup_; }

 private:
  struct HeaderMenuDef {
    HMENU menu = nullptr;
    std::vector<std::string> urls;
  };

  void BuildHeader();
  void ClearHeader();
  void CloseMenu();
  void Navigate(const std::string& address);
  void Step(const std::string& s);
  void Log(const std::string& line);

  ui::Form& main_;
  TLoginSession& session_;
  TWebBrowser browser_;
  int popupMode_ = 0;
  std::string popupPage_;
  std::vector<HeaderMenuDef> menus_;
  std::vector<TLabelBox> boxes_;  // menus first, then the business label
  int panelWidth_ = 0;
  bool menuOpen_ = false;
  bool inMenuLoop_ = false;
  size_t current_ = 0;
  size_t pending_ = SIZE_MAX;  // a menu to open once the running loop has ended
  POINT popup_{0, 0};
};

}  // namespace lark::desktop

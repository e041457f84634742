// TfmAbout: who is logged in and to which application, the service
// provider, and three links (the application, the provider, the account
// centre of the server the login used). Opened modally from the main
// window's "关于"; the main window is hidden while it is open.
//
// Contract
// - Window thread only. Created on first use (acAboutExecute) and kept.
// - The values come from the session and the server (host, port) that the
//   application object sets before every opening.
// - Links go to openUrl: the Windows shell's default verb unless replaced.
#pragma once
#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "common/ui/form.h"
#include "desktop/core/login.h"
#include "desktop/core/setup.h"

namespace lark::desktop {

class TfmAbout {
 public:
  TfmAbout(HINSTANCE instance, ui::Form& main, const TLoginSession& session);
  ~TfmAbout();
  TfmAbout(const TfmAbout&) = delete;
  TfmAbout& operator=(const TfmAbout&) = delete;

  bool EnsureCreated();
  HWND hwnd() const;
  ui::Form& form();

  // Hides the main window, fills the values, shows this one modally and
  // shows the main window again when it closes, however it was closed.
  void acAboutExecute();
  // The values of the session and the login window's server.
  void Fill();

  void lbAppNameClick();
  void lbSalesClick();
  void sWebLabel1Click();

  std::function<void(const std::string& url)> openUrl;
  // The server the login used.
  std::string host;
  int port = 0;

 private:
  HINSTANCE instance_;
  ui::Form& main_;
  const TLoginSession& session_;
  std::unique_ptr<ui::Form> form_;
  TAboutTexts texts_;
};

}  // namespace lark::desktop

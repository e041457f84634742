// TfmSetup: the desktop program's setup window for the agent's area and
// telephone line (the six line keys of section OstrevoCloud that the
// control reads). Opened modally at the first start, when Larkdial.ini is
// missing, without border icons (saving creates the file), and from the
// main window's "系统配置", after which the main window has the control
// reload its settings (LoadSetup).
//
// Contract
// - Window thread only. The window is created on first use (Load or Open)
//   and kept until the object goes.
// - Load fills the fields from the file at every opening; unsaved edits are
//   lost when the window closes.
// - btnSaveIniClick writes one key at a time in the order of
//   core/lineplan.h PlanLineSave. A conversion error or a write the system
//   refuses is shown through showError and the window stays open; the keys
//   written before it stay written. Nothing throws out of a handler.
#pragma once
#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "common/ui/form.h"
#include "desktop/core/setup.h"

namespace lark::ui {
class SkinManager;
}

namespace lark::desktop {


class TfmSetup {
 public:
  // owner: the window the modal dialog sits over (the main window).
  TfmSetup(HINSTANCE instance, HWND owner, ui::SkinManager* skins);
  ~TfmSetup();
  TfmSetup(const TfmSetup&) = delete;
  TfmSetup& operator=(const TfmSetup&) = delete;

  // Creates the window when it does not exist yet; false when it cannot be.
  bool EnsureCreated();
  HWND hwnd() const;
  ui::Form& form();

  // The fields from Larkdial.ini.
  void Load();
  // Load, then modal. borderIcons false: no system menu and so no close
  // button (the first start, where only saving leaves the window).
  int Open(bool borderIcons);

  // The fields as they stand.
  TSetupFields Fields() const;

  void btnSaveIniClick();
  void sRBDirLineClick();
  void sRBExtLineClick();

  // How an error reaches the agent: a message box over the window unless
  // replaced.
  std::function<void(const std::string&)> showError;

 private:
  void SetExtensionFieldsEnabled(bool enabled);
  void Close();

  HINSTANCE instance_;
  HWND owner_;
  ui::SkinManager* skins_;
  std::unique_ptr<ui::Form> form_;
};

}  // namespace lark::desktop

// TfmSysParam: the control's line settings dialog. It shows the control's
// in-memory server and line settings, saves them to the control and to
// Larkdial.ini, switches the detailed log, and, when ShowDebugDialRule is
// set by hand, offers a test bench for the dial rules.
//
// Contract
//  * Window thread only; modal. One instance per process, created on first
//    use by a control and bound to it (Bind); the owner frees it when that
//    control goes.
//  * The dialog reads and writes the control only through ISysParamHost.
//    It never caches the settings: Fill takes them from the host at every
//    opening, so unsaved edits are lost on closing.
//  * Save writes in a fixed order and hands the host the settings as they
//    stand after each value, so that a save stopped half-way (a local
//    length that is not a number, a write the system refuses) leaves the
//    control and the file agreeing on what was saved. The error is shown
//    through showError; nothing throws out of a handler.
//  * The detailed-log switch is the library's (win/txtlog_win.h).
//  * The test bench's TTelAttr is one per process (TestBenchAttr).
//  * Text is UTF-8.
#pragma once
#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "common/ui/form.h"
#include "dialrules/core/telrule.h"

namespace lark {

namespace ui {
class SkinManager;
}

// The control's line settings held in memory (the "OstrevoCloud" keys).
// Province and city of LocalInfo are not settings: the dial rules fill them.
struct TLineSettings {
  std::string Host;
  int32_t Port = 8081;
  dial::TLocalInfo LocalInfo;  // area code, province, city, local length
  int32_t LineType = 0;        // 0 direct line, 1 extension
  std::string PrefixDTMF;
  std::string PrefixCID;
  int32_t ExtNoLen = 0;
};

// What the dialog needs of the control that opened it.
struct ISysParamHost {
  virtual ~ISysParamHost() = default;
  virtual TLineSettings LineSettings() const = 0;
  // Takes the settings as they stand after each saved value.
  virtual void SetLineSettings(const TLineSettings& settings) = 0;
  // The dial-rule-debug switch: the test bench's check box shows only then.
  virtual bool ShowDebugDialRule() const = 0;
  // The current dial rules; null before the first load (the save then keeps
  // province and city, and the test bench does nothing).
  virtual const dial::TTelRule* DialRule() const = 0;
};

class TfmSysParam {
 public:
  // `owner`: the window the modal dialog disables while it runs; may be
  // null.
  TfmSysParam(HINSTANCE instance, ui::SkinManager* skins, HWND owner = nullptr);
  ~TfmSysParam();
  TfmSysParam(const TfmSysParam&) = delete;
  TfmSysParam& operator=(const TfmSysParam&) = delete;

  void Bind(ISysParamHost* host) { host_ = host; }
  ISysParamHost* Host() const { return host_; }

  // muSetupClick: Fill, then ShowModal.
  int Open();
  // The fields from the host's in-memory settings and the log switch;
  // cbDebug shown only with ShowDebugDialRule.
  void Fill();
  // Returns when the dialog is closed.
  int ShowModal();
  // "保存设置".
  void Save();

  // Where errors go; by default a message box over the dialog.
  std::function<void(const std::string& message)> showError;
  // The settings file; empty means Larkdial.ini beside this module.
  std::string iniPath;

  HWND hwnd() const { return form_->hwnd(); }
  ui::Form& form() { return *form_; }

  // The test bench's classification record, one for the whole process.
  static dial::TTelAttr& TestBenchAttr();

 private:
  void SaveSteps();
  void Write(const char* key, const std::string& value);
  void WriteInt(const char* key, int32_t value);
  void Publish(const TLineSettings& s);
  void SetLineFieldsEnabled(bool enabled);
  void EnableLogClick();
  void DebugClick();
  void TestClick();
  void ResetClick();
  void Report(const std::string& message);

  std::unique_ptr<ui::Form> form_;
  ISysParamHost* host_ = nullptr;
};

}  // namespace lark

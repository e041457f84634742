// Values shared by every control object in the process: one set per loaded
// Larkdial.ocx. The first control to be created makes them, each control
// holds a reference, and the last control to go releases them. All of them
// are used on the controls' window thread, except where noted.
#pragma once
#include <windows.h>

#include <atomic>
#include <memory>
#include <string>

#include "control/core/callports.h"
#include "common/ui/skin.h"
#include "cloud/win/upload_workers.h"
#include "control/uSysParam.h"
#include "control/uWarn.h"
#include "dialrules/core/telrule.h"

namespace lark {

class TFormLarkdial;

struct LibShared {
  bool showDebugDialRule = false;
  bool testMode = false;
  bool ringAlert = true;            // the alert window is enabled
  // The skins of the control's own windows; "Android OS (internal)" until
  // the host names another.
  std::unique_ptr<ui::SkinManager> skins;
  // The control that receives device notifications (the last to start the
  // device or run in test mode); null when none is bound.
  TFormLarkdial* deviceHandler = nullptr;
  // The incoming call alert window and the line settings dialog, created on
  // first use; alertView is the alert window while it exists.
  std::unique_ptr<TfmWarn> alert;
  std::unique_ptr<TfmSysParam> sysParam;
  call::IAlertView* alertView = nullptr;
  // The dial rules, read at device start (or test run).
  std::shared_ptr<dial::TTelRule> telRule;
  // The two upload workers, created at the first device start or test run.
  std::unique_ptr<cloud::TTrdUploadTalkLog> talkLogWorker;
  std::unique_ptr<cloud::TTrdUploadVocFile> vocFileWorker;
};

// Takes a reference, creating the values (and the text log) on the first.
LibShared& AcquireShared();
// Drops a reference; the last one frees the values.
void ReleaseShared() noexcept;
// The current values; only valid while a reference is held.
LibShared& Shared();
// The values, or null when no control holds them.
LibShared* SharedOrNull();

// Holds the alert window's updates for a scope: the control's handling of
// one notification, whose event is raised before any window work. The host
// may release the control inside its handler, taking the window with it;
// the release then finds nothing to release.
class TAlertHold {
 public:
  TAlertHold() {
    if (LibShared* s = SharedOrNull(); s && s->alert) {
      held_ = s->alert.get();
      held_->HoldUpdates();
    }
  }
  ~TAlertHold() {
    LibShared* s = SharedOrNull();
    if (held_ && s && s->alert.get() == held_) held_->ReleaseUpdates();
  }
  TAlertHold(const TAlertHold&) = delete;
  TAlertHold& operator=(const TAlertHold&) = delete;

 private:
  TfmWarn* held_ = nullptr;
};

}  // namespace lark

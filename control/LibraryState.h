// TLibraryState: what every control object in the process shares, one set
// per loaded Larkdial.ocx.
//
// Ownership
//  * Each control's core holds a std::shared_ptr to it from its creation
//    to its destruction: the first control makes the state (Acquire finds
//    none alive), the last one to go frees it. Nothing else holds a strong
//    reference; TAlertHold keeps a weak one.
//  * The state owns the alert window, the line settings dialog, the dial
//    rules and the two upload workers; the skins of the control's own
//    windows; and the library-wide switches. The controls create the
//    windows and workers on first use; the last control's teardown lets
//    them go in a fixed order (CloseForLastControl).
//  * Window thread only, like the controls.
#pragma once
#include <windows.h>

#include <memory>
#include <string>

#include "cloud/win/upload_workers.h"
#include "common/ui/skin.h"
#include "control/core/callports.h"
#include "control/uSysParam.h"
#include "control/uWarn.h"
#include "dialrules/core/telrule.h"

namespace lark {

class TLibraryState {
 public:
  // The state the live controls share; made when no control holds one.
  static std::shared_ptr<TLibraryState> Acquire();
  ~TLibraryState();
  TLibraryState(const TLibraryState&) = delete;
  TLibraryState& operator=(const TLibraryState&) = delete;

  // The alert window, made (parked off screen, with the ring alert switch)
  // when there is none.
  TfmWarn& EnsureAlert(HINSTANCE instance);
  // The window the call machine tells about a call; null while there is
  // none (not made yet, or destroyed while the control goes).
  call::IAlertView* AlertView() const { return alertView_; }
  TfmWarn* Alert() const { return alert_.get(); }
  // SetRingAlert: kept for an alert window made later.
  void SetRingAlert(bool on);

  // The line settings dialog, made when there is none.
  TfmSysParam& EnsureSettingsDialog(HINSTANCE instance);

  // The upload workers, once the first device start or test run made them.
  cloud::TTrdUploadTalkLog* TalkLogWorker() const { return talkLogWorker_.get(); }
  cloud::TTrdUploadVocFile* VocFileWorker() const { return vocFileWorker_.get(); }
  void EnsureTalkLogWorker(const std::string& host, int port);
  void EnsureVocFileWorker(const std::string& host, int port);

  // The last control is going: the workers send nothing new, then the
  // dialog, the alert window and the workers (each writing its backlog)
  // go, and no other request may keep the library waiting on a server.
  // Each step on its own: a failure in one does not stop the next.
  void CloseForLastControl() noexcept;

  // The skins of the control's own windows; "Android OS (internal)" until
  // the host names another.
  ui::SkinManager& Skins() { return *skins_; }

  // The dial rules, read at device start (or test run); null before.
  std::shared_ptr<dial::TTelRule> telRule;
  bool showDebugDialRule = false;
  bool testMode = false;

 private:
  TLibraryState();

  std::unique_ptr<ui::SkinManager> skins_;
  bool ringAlert_ = true;  // the alert window is enabled
  std::unique_ptr<TfmWarn> alert_;
  call::IAlertView* alertView_ = nullptr;
  std::unique_ptr<TfmSysParam> sysParam_;
  std::unique_ptr<cloud::TTrdUploadTalkLog> talkLogWorker_;
  std::unique_ptr<cloud::TTrdUploadVocFile> vocFileWorker_;
};

// Holds the alert window's updates for a scope: the control's handling of
// one notification, whose event is raised before any window work. The host
// may release the control inside its handler, taking the library state and
// the window with it; the release then finds nothing to release.
class TAlertHold {
 public:
  explicit TAlertHold(const std::shared_ptr<TLibraryState>& state) : state_(state) {
    if (state && state->Alert()) {
      held_ = state->Alert();
      held_->HoldUpdates();
    }
  }
  ~TAlertHold() {
    const std::shared_ptr<TLibraryState> state = state_.lock();
    if (held_ && state && state->Alert() == held_) held_->ReleaseUpdates();
  }
  TAlertHold(const TAlertHold&) = delete;
  TAlertHold& operator=(const TAlertHold&) = delete;

 private:
  std::weak_ptr<TLibraryState> state_;
  TfmWarn* held_ = nullptr;
};

}  // namespace lark

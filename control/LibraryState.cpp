#include "control/LibraryState.h"

#include "cloud/win/http.h"
#include "cloud/win/request_workers.h"

namespace lark {

std::shared_ptr<TLibraryState> TLibraryState::Acquire() {
  // Only the controls own the state; this only finds it for the next one.
  static std::weak_ptr<TLibraryState> live;
  std::shared_ptr<TLibraryState> state = live.lock();
  if (!state) {
    // Requests cancelled when the last control went may run again.
    cloud::ProcessHttpCancel().Reset();
    state.reset(new TLibraryState());
    live = state;
  }
  return state;
}

TLibraryState::TLibraryState() : skins_(std::make_unique<ui::SkinManager>()) {
  skins_->SetSkin("Android OS (internal)");
}

TLibraryState::~TLibraryState() {
  // The alert window's gone-callback writes into this object: it must run
  // while the object is whole.
  alertView_ = nullptr;
  alert_.reset();
}

TfmWarn& TLibraryState::EnsureAlert(HINSTANCE instance) {
  if (alert_) return *alert_;
  alert_ = std::make_unique<TfmWarn>(instance, skins_.get());
  alert_->SetAlertEnabled(ringAlert_);
  // Closing it while the control goes destroys the window; forget it then.
  alert_->onWindowGone = [this] { alertView_ = nullptr; };
  alertView_ = alert_.get();
  alert_->MoveOffScreen();
  return *alert_;
}

void TLibraryState::SetRingAlert(bool on) {
  ringAlert_ = on;
  if (alert_) alert_->SetAlertEnabled(on);
}

TfmSysParam& TLibraryState::EnsureSettingsDialog(HINSTANCE instance) {
  if (!sysParam_) sysParam_ = std::make_unique<TfmSysParam>(instance, skins_.get());
  return *sysParam_;
}

void TLibraryState::EnsureTalkLogWorker(const std::string& host, int port) {
  if (!talkLogWorker_)
    talkLogWorker_ = std::make_unique<cloud::TTrdUploadTalkLog>(host, port, [] { return cloud::LoginGuid(); });
}

void TLibraryState::EnsureVocFileWorker(const std::string& host, int port) {
  if (!vocFileWorker_) vocFileWorker_ = std::make_unique<cloud::TTrdUploadVocFile>(host, port);
}

void TLibraryState::CloseForLastControl() noexcept {
  // The upload workers send nothing new; their exchanges in flight end (or
  // are cut off) while the windows go.
  try {
    if (talkLogWorker_) talkLogWorker_->AskToStop();
    if (vocFileWorker_) vocFileWorker_->AskToStop();
  } catch (...) {
  }
  // The dialog, then the alert window: one each for the library.
  try {
    sysParam_.reset();
  } catch (...) {
  }
  try {
    alertView_ = nullptr;
    alert_.reset();
  } catch (...) {
  }
  // Then the upload workers: each stops and writes its backlog.
  try {
    talkLogWorker_.reset();
  } catch (...) {
  }
  try {
    vocFileWorker_.reset();
  } catch (...) {
  }
  // No other request (login, logout, lookup) may keep this library
  // waiting on a server.
  cloud::ProcessHttpCancel().Cancel();
}

}  // namespace lark

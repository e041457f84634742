// TLarkdialCore: the control's behaviour, without its COM surface. One core
// per control object; the COM shell (TFormLarkdial) owns it, converts the
// automation calls' BSTRs and VARIANTs and forwards them here, and raises
// on its connection point what the core hands it through ILarkdialHost.
//
// The core owns the hidden message window (worker answers, the 100 ms
// tick, the tray icon's callbacks), the call machine and its ports, the
// line settings, the login, logout and caller lookup plumbing and the
// device start. It holds a reference to the library's shared state (the
// alert window, the settings dialog, the dial rules, the upload workers:
// LibraryState.h), made by the first control and freed by the last.
//
// Contract
//  * Window thread only (apartment model): automation calls, events, the
//    timer and the worker messages all arrive on the thread that created
//    the control, so no field takes a lock.
//  * Creation runs the control's creation steps in their fixed order and
//    throws when a window cannot be made. Destruction is two-stage: the
//    shell calls BeginClose (the log is let go, the alert window learns
//    that closing now destroys it), raises its OnDestroy, then destroys the
//    core, which tears down step by step without letting anything out.
//  * The host may release the control from inside any event it receives.
//    Every entry from outside a COM call (the message window's messages,
//    the driver's notifications) holds the control object for its own
//    length, so the object, and the core with it, goes only once the entry
//    has finished, never under the machine's feet.
#pragma once
#include <windows.h>
#include <unknwn.h>

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>

#include "common/ui/window.h"
#include "control/callports_win.h"
#include "control/core/callmachine.h"
#include "control/core/loginseq.h"
#include "control/driver.h"
#include "control/uSysParam.h"
#include "dialrules/core/telrule.h"

namespace lark {

class TLibraryState;

// What the core needs of the COM shell around it: OnLDEvent through the
// connection point (text UTF-8; failures are reported by the shell,
// "FireEvt err:", and never reach the core), and the control object's
// identity, which the core holds while it handles an entry of its own.
class ILarkdialHost {
 public:
  virtual void RaiseLDEvent(int event, int iParam, const std::string& sParam) noexcept = 0;
  virtual IUnknown* Identity() noexcept = 0;

 protected:
  ~ILarkdialHost() = default;
};

class TLarkdialCore final : public IDeviceHandler, public ISysParamHost {
 public:
  explicit TLarkdialCore(ILarkdialHost& host);
  ~TLarkdialCore() override;
  TLarkdialCore(const TLarkdialCore&) = delete;
  TLarkdialCore& operator=(const TLarkdialCore&) = delete;

  // The first stage of destruction, before the shell's OnDestroy.
  void BeginClose() noexcept;

  // ---- automation, converted by the shell ----
  // SetLogin / PartnerLogin: 1 when the request went out, -1 when its
  // worker could not start, 0 when refused (logged in, bad input).
  int32_t Login(int32_t appId, int32_t agentId, const std::string& password);
  int32_t PartnerLogin(const std::string& partnerId, const std::string& partnerPassword, int32_t agentId);
  // SetLogout: 1 sent, -1 its worker could not start, 0 not logged in as
  // that agent.
  int32_t Logout(int32_t agentId);
  void SetRingAlert(bool on);
  void SetClientInfo(const std::string& companyName, const std::string& clientName);
  void TestRun();
  void TestEvent(int32_t teleAction, const std::string& sParam);
  void SetShowTrayIcon(bool show);
  // ShowForm(1) and the tray menu's "设置".
  void ShowSetup();
  void SetSkinName(const std::string& name);
  // LoadSetup, and creation step 6: reads the "OstrevoCloud" keys.
  void LoadLineSettings();

  // Raises OnLDEvent, then lets the alert window show what the
  // notification noted. Text is UTF-8.
  void FireEvt(int event, int iParam, const std::string& sParam) noexcept;

  // IDeviceHandler: the call machine's input from the driver, TestEvent
  // and the control's own notices.
  void OnDeviceEvent(int event, int param, const std::string& text) override;

  // ISysParamHost: the line settings dialog reads and updates these.
  TLineSettings LineSettings() const override;
  void SetLineSettings(const TLineSettings& settings) override;
  bool ShowDebugDialRule() const override;
  const dial::TTelRule* DialRule() const override;

  HWND MessageWindow() const { return msgWindow_.hwnd(); }

 private:
  friend class TControlPorts;

  // Hidden top-level tool window rather than a message-only one: it also
  // hears the taskbar's restart broadcast, so the tray icon can come back.
  class TMessageWindow final : public ui::Window {
   public:
    explicit TMessageWindow(TLarkdialCore& core) : core_(core) {}

   protected:
    LRESULT HandleMessage(UINT msg, WPARAM w, LPARAM l) override;

   private:
    TLarkdialCore& core_;
  };

  void Teardown() noexcept;
  LRESULT OnMessage(UINT msg, WPARAM w, LPARAM l);
  void FinishCreation();
  void OnStateTick();
  void ShowTrayIcon(bool show);
  void ShowTrayMenu();

  // login.cpp
  // Tags and starts a login request: 1 started, -1 its worker could not.
  int32_t SendLogin(const std::string& url);
  void OnLoginResult(WPARAM seq, const std::string& answer);
  void OnLogoutResult(WPARAM seq, const std::string& answer);
  void OnCallerInfo(WPARAM seq, const std::string& answer);
  void SuperviseLogin();
  void StartCallerLookup(const std::string& number, int32_t callSeq);

  // device.cpp
  void StartDevice();
  void PrepareDialRules();
  int LoadDevice();
  void EnsureAlertWindow();
  void ParkAlertWindow();

  ILarkdialHost& host_;
  // Shared with the other controls; the last of them frees it.
  const std::shared_ptr<TLibraryState> lib_;
  TMessageWindow msgWindow_{*this};

  // Tray icon.
  bool trayShown_ = false;
  bool trayWanted_ = false;        // what the host asked for (or creation)
  bool creationFinished_ = false;  // the deferred creation steps have run
  struct IconDeleter {
    void operator()(HICON icon) const noexcept { DestroyIcon(icon); }
  };
  std::unique_ptr<std::remove_pointer_t<HICON>, IconDeleter> trayIcon_;  // loaded at the first showing

  // Line settings.
  std::string FHost;
  int FPort = 8081;
  dial::TLocalInfo FLocalInfo{"0755", "", "", 8};
  int FLineType = 0;
  std::string FPrefixDTMF, FPrefixCID;
  int FExtNoLen = 0;

  // Device.
  bool FDeviceInitialised = false;
  uint32_t FChannel = 0;  // words 1 and 0 once the device is started

  // The call state machine and its ports; the ports outlive the machine.
  std::unique_ptr<TControlPorts> ports_;
  std::unique_ptr<call::TCallMachine> machine_;
  // Login and logout sequencing; logs through the ports.
  call::TLoginSequence login_{*ports_};
};

}  // namespace lark

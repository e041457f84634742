// Device start after login: the dial rules, the driver library and the
// first call state.
#include <windows.h>

#include "common/core/strformat.h"
#include "common/win/com.h"
#include "common/win/encoding.h"
#include "common/win/ini.h"
#include "common/win/txtlog_win.h"
#include "control/LarkdialCore.h"
#include "control/LibraryState.h"
#include "control/module.h"
#include "dialrules/core/dialrule_loader.h"
#include "dialrules/win/dialrule_xml.h"

namespace lark {

void TLarkdialCore::PrepareDialRules() {
  // A new rule object each time: a changed file is read again. It is the
  // rule set from now on, also when the file fails part-way: the tables
  // read before the error still classify (the error still reaches the
  // caller), and a later TestRun does not stumble over the same file.
  auto rules = std::make_shared<dial::TTelRule>();
  lib_->telRule = rules;
  dial::LoadDialRuleFile(ModuleDir() + "DialRule.xml", *rules);
  rules->LookupLocalArea(FLocalInfo);
}

void TLarkdialCore::StartDevice() {
  login_.LoggedIn();
  if (FDeviceInitialised) {
    WriteLog("设备已经初始化，不需要重新初始化");
    return;
  }
  BindDeviceHandler(this);
  PrepareDialRules();
  if (LoadDevice() < 0) return;
  FChannel = MAKELONG(1, 0);
  lib_->EnsureTalkLogWorker(FHost, FPort);
  lib_->EnsureVocFileWorker(FHost, FPort);
  machine_->EnterState(machine_->DeviceReady() ? call::TCallState::ST_IDLE : call::TCallState::ST_WAITDEVICE);
}

int TLarkdialCore::LoadDevice() {
  int step = 1;
  machine_->DeviceLoadStarted();
  FireEvt(call::ev::kDeviceNotice, call::notice::kPrepare, "准备初始化设备");
  WriteDetailLog(Format("Path %s", ModuleFilePath().c_str()));
  DriverLibrary& d = Driver();
  try {
    step = 10;
    HMODULE lib = LoadLibraryW(Utf8ToWide(ModuleDir() + "QlinkUsb.dll").c_str());
    if (!lib) {
      FireEvt(call::ev::kDeviceNotice, call::notice::kLoadDll, "装载虚设备Dll失败");
      return -2;
    }
    // A library left loaded by an earlier attempt is released once.
    if (d.lib) d.Unload();
    d.lib = lib;
    step = 11;
    auto resolve = [&](auto& fn, const char* name) {
      fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(
          reinterpret_cast<void*>(GetProcAddress(lib, name)));
      ++step;
    };
    resolve(d.VD_DevOpen, "VD_DevOpen");
    if (!d.VD_DevOpen) throw std::runtime_error("Dll_DevOpen 函数不存在.");
    resolve(d.VD_DevClose, "VD_DevClose");
    resolve(d.VD_GetDevInfo, "VD_GetDevInfo");
    resolve(d.VD_GetChannel, "VD_GetChannel");
    resolve(d.VD_RecordFile, "VD_RecordFile");
    resolve(d.VD_StopRecord, "VD_StopRecord");
    resolve(d.VD_Show, "VD_Show");
    int16_t status = d.VD_DevOpen(&DeviceCallback);
    step = 19;
    if (status < 0) {
      d.Unload();
      FireEvt(call::ev::kDeviceNotice, call::notice::kInit, "初始化设备失败");
      return -1;
    }
    if (!d.VD_GetDevInfo) throw std::runtime_error("VD_GetDevInfo 函数不存在.");
    d.VD_GetDevInfo(d.devInfo);
    step = 20;
    uint16_t channels = d.ChannelCount();
    step = 21;
    if (channels == 0) {
      FireEvt(call::ev::kDeviceNotice, call::notice::kInit, "通道总数为0错误");
      return -1;
    }
    FDeviceInitialised = true;
    step = 22;
    return 1;
  } catch (const std::exception& e) {
    d.Unload();
    std::string text = Format("Step:%d.%s", step, e.what());
    WriteLog(text);
    FireEvt(call::ev::kDeviceNotice, call::notice::kStep, text);
    return -3;
  }
}

void TLarkdialCore::OnDeviceEvent(int event, int param, const std::string& text) {
  // The control outlives the notification even if the host lets it go in
  // its handler; the alert window catches up once the host has heard
  // (FireEvt).
  const ComPtr<IUnknown> control(host_.Identity());
  TAlertHold hold(lib_);
  machine_->OnDeviceEvent(event, param, text);
}

void TLarkdialCore::EnsureAlertWindow() { lib_->EnsureAlert(ModuleInstance()); }

void TLarkdialCore::ParkAlertWindow() {
  if (TfmWarn* alert = lib_->Alert()) alert->MoveOffScreen();
}

}  // namespace lark

/*
 * Gives the call state machine its ports on Windows by forwarding each one to the owning control,
 * its library and the loaded driver. Ports() hands out this one object as every interface, so all
 * the machine's events, alert calls, recording, lookups, uploads and context reads land on the
 * same TLarkdialCore. Alert calls are dropped whenever the library has no alert window. Paths come
 * in as UTF-8 and are converted to the ANSI code page for the driver and to UTF-16 for the file
 * system.
 */
#include "control/callports_win.h"

#include <windows.h>
#include <objbase.h>
#include <oleauto.h>

#include <cstring>

#include "common/core/strformat.h"
#include "common/win/encoding.h"
#include "common/win/ini.h"
#include "common/win/regional_date.h"
#include "common/win/txtlog_win.h"
#include "control/LarkdialCore.h"
#include "control/LibraryState.h"
#include "control/driver.h"

namespace lark {

TControlPorts::TControlPorts(TLarkdialCore& control) : c_(control), moduleDir_(lark::ModuleDir()) {}

call::TCallPorts TControlPorts::Ports() {
  // The same object fills every slot; each *this binds as the interface that slot needs, so all
  // ports share c_ and moduleDir_.
  return call::TCallPorts{*this, *this, *this, *this, *this, *this, *this, *this, *this};
}

LocalTime TControlPorts::Now() { return WinClock().Now(); }

// GetTickCount64 counts milliseconds since boot and does not wrap like GetTickCount, so the
// machine's TickMs differences stay valid on long-running systems.
int64_t TControlPorts::TickMs() { return int64_t(GetTickCount64()); }

std::string TControlPorts::RegionalDateTime(const LocalTime& t) {
  // For log lines only: a time the system cannot convert shows as nothing.
  try {
    return RegionalDateText(t);
  } catch (const std::exception&) {
    return {};
  }
}

void TControlPorts::FireEvt(int32_t event, int32_t iParam, const std::string& sParam) {
  c_.FireEvt(event, iParam, sParam);
}

call::IAlertView* TControlPorts::Alert() const { return c_.lib_->AlertView(); }

void TControlPorts::ShowRinging(const std::string& n) {
  if (auto* a = Alert()) a->ShowRinging(n);
}
void TControlPorts::ShowRingCount(int32_t count) {
  if (auto* a = Alert()) a->ShowRingCount(count);
}
void TControlPorts::ShowIncoming(const std::string& n) {
  if (auto* a = Alert()) a->ShowIncoming(n);
}
void TControlPorts::ShowCallerInfo(const call::TCallerInfoText& info) {
  if (auto* a = Alert()) a->ShowCallerInfo(info);
}
void TControlPorts::ShowMissed() {
  if (auto* a = Alert()) a->ShowMissed();
}
void TControlPorts::ShowAnswered() {
  if (auto* a = Alert()) a->ShowAnswered();
}
void TControlPorts::ShowOutgoing(const std::string& n) {
  if (auto* a = Alert()) a->ShowOutgoing(n);
}
void TControlPorts::ShowHungUp() {
  if (auto* a = Alert()) a->ShowHungUp();
}

int16_t TControlPorts::RecordFile(const std::string& path) {
  DriverLibrary& d = Driver();
  // A driver without the record entry point yields -1 as the result, and the driver is not called.
  if (!d.VD_RecordFile) return -1;
  return d.VD_RecordFile(c_.FChannel, Utf8ToAcp(path).c_str());
}

void TControlPorts::StopRecord() {
  DriverLibrary& d = Driver();
  if (d.VD_StopRecord) d.VD_StopRecord(c_.FChannel);
}

bool TControlPorts::FolderExists(const std::string& path) {
  DWORD a = GetFileAttributesW(Utf8ToWide(path).c_str());
  // A path that exists as a regular file gives false, as does one that does not exist.
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool TControlPorts::MakeFolder(const std::string& path) {
  // CreateDirectoryW makes one level only, so it fails when the parent is missing or the folder
  // already exists.
  return CreateDirectoryW(Utf8ToWide(path).c_str(), nullptr) != FALSE;
}

void TControlPorts::StartLookup(const std::string& number, int32_t callSeq) {
  c_.StartCallerLookup(number, callSeq);
}

void TControlPorts::AddTalkLog(const call::TTalkInfo& i) {
  // Without a worker the talk log is not queued; only its GUID reaches the text log.
  if (auto* w = c_.lib_->TalkLogWorker()) w->AddTalkLog(i);
  else lark::WriteLog(Format("添加上传话单请求异常:no call-log worker (%s)", i.guidVocID.c_str()));
}

void TControlPorts::AddVocFile(const call::TVocFileInfo& i) {
  if (auto* w = c_.lib_->VocFileWorker()) w->AddVocFile(i);
}

call::TGuid TControlPorts::NewGuid() {
  GUID g{};
  CoCreateGuid(&g);
  // Copies the Windows GUID field by field into the portable TGuid, with Data4's bytes copied
  // whole.
  call::TGuid r;
  r.Data1 = g.Data1;
  r.Data2 = g.Data2;
  r.Data3 = g.Data3;
  std::memcpy(r.Data4, g.Data4, sizeof r.Data4);
  return r;
}

void TControlPorts::WriteLog(const std::string& line) { lark::WriteLog(line); }
void TControlPorts::WriteDetailLog(const std::string& line) { lark::WriteDetailLog(line); }

int32_t TControlPorts::LoginState() const { return c_.login_.State(); }
int32_t TControlPorts::AgentID() const { return c_.login_.AgentId(); }
const dial::TLocalInfo& TControlPorts::LocalInfo() const { return c_.FLocalInfo; }
int32_t TControlPorts::LineType() const { return c_.FLineType; }
const std::string& TControlPorts::PrefixDTMF() const { return c_.FPrefixDTMF; }
const std::string& TControlPorts::PrefixCID() const { return c_.FPrefixCID; }
int32_t TControlPorts::ExtNoLen() const { return c_.FExtNoLen; }
bool TControlPorts::TestMode() const { return c_.lib_->testMode; }
const dial::TTelRule* TControlPorts::DialRule() const { return c_.lib_->telRule.get(); }
// Read once at construction.
const std::string& TControlPorts::ModuleDir() const { return moduleDir_; }

}  // namespace lark

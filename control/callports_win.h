// The call state machine's ports as the control provides them on Windows:
// clock, events, alert window, driver recording calls, caller lookup,
// upload queues, GUIDs, the text log and the read-only context. One object
// per control; window thread only.
#pragma once
#include <memory>
#include <string>

#include "control/core/callmachine.h"
#include "control/core/callports.h"

namespace lark {

class TLarkdialCore;

class TControlPorts final : public call::ICallClock,
                            public call::IEventSink,
                            public call::IAlertView,
                            public call::IRecorder,
                            public call::ICallerLookup,
                            public call::IUploadQueues,
                            public call::IGuidMaker,
                            public call::ICallLog,
                            public call::ICallContext {
 public:
  explicit TControlPorts(TLarkdialCore& control);

  call::TCallPorts Ports();

  // ICallClock
  LocalTime Now() override;
  int64_t TickMs() override;
  std::string RegionalDateTime(const LocalTime& t) override;
  // IEventSink
  void FireEvt(int32_t event, int32_t iParam, const std::string& sParam) override;
  // IAlertView: forwarded to the alert window when there is one.
  void ShowRinging(const std::string& number) override;
  void ShowRingCount(int32_t count) override;
  void ShowIncoming(const std::string& number) override;
  void ShowCallerInfo(const call::TCallerInfoText& info) override;
  void ShowMissed() override;
  void ShowAnswered() override;
  void ShowOutgoing(const std::string& number) override;
  void ShowHungUp() override;
  // IRecorder
  int16_t RecordFile(const std::string& path) override;
  void StopRecord() override;
  bool FolderExists(const std::string& path) override;
  bool MakeFolder(const std::string& path) override;
  // ICallerLookup
  void StartLookup(const std::string& number, int32_t callSeq) override;
  // IUploadQueues
  void AddTalkLog(const call::TTalkInfo& info) override;
  void AddVocFile(const call::TVocFileInfo& info) override;
  // IGuidMaker
  call::TGuid NewGuid() override;
  // ICallLog
  void WriteLog(const std::string& line) override;
  void WriteDetailLog(const std::string& line) override;
  // ICallContext
  int32_t LoginState() const override;
  int32_t AgentID() const override;
  const dial::TLocalInfo& LocalInfo() const override;
  int32_t LineType() const override;
  const std::string& PrefixDTMF() const override;
  const std::string& PrefixCID() const override;
  int32_t ExtNoLen() const override;
  bool TestMode() const override;
  const dial::TTelRule* DialRule() const override;
  const std::string& ModuleDir() const override;

 private:
  // The library's alert window while it exists.
  call::IAlertView* Alert() const;

  TLarkdialCore& c_;
  std::string moduleDir_;
};

}  // namespace lark

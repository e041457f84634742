// Recording of a conversation and the hand-over of a finished call to the
// upload queues. The driver writes the audio; the machine only names the
// file, starts and stops the driver and tells the host and the queues.
#include "common/core/strformat.h"
#include "control/core/callmachine.h"

namespace lark::call {

std::string TCallMachine::MakeVocFileName() {
  std::string folder;
  try {
    folder = VocDayFolder(p_.context.ModuleDir(), FTalkStart);
    // Only the day level is made: a missing "VocFile" means the
    // installation does not want recordings kept here.
    if (!p_.recorder.FolderExists(folder) && !p_.recorder.MakeFolder(folder)) {
      p_.log.WriteLog("创建目录失败:" + folder);
      return {};
    }
    return folder + "\\" +
           VocFileName(p_.context.AgentID(), FTalkStart, FCallType, p_.context.TestMode());
  } catch (...) {
    return {};
  }
}

bool TCallMachine::StartRecording() {
  if (!LoggedIn()) return true;
  FVocFile = MakeVocFileName();
  if (FVocFile.empty()) {
    p_.log.WriteLog("新建录音文件失败:" + FVocFile);
    return Fire(ev::kDeviceNotice, notice::kNoVocFileName, kNoVocFileNameText);
  }
  if (p_.context.TestMode()) return true;  // simulated calls have no driver
  if (p_.recorder.RecordFile(FVocFile) == 0) {
    // Set before the event: a host that hangs up from inside its handler
    // (TestEvent) must find the recording to stop.
    FRecording = true;
    return Fire(ev::kRecording, 0, FCallGuid + "|" + FVocFile);
  }
  p_.log.WriteLog("启动录音失败:" + FVocFile);
  return Fire(ev::kDeviceNotice, notice::kRecordFailed, kRecordFailedText);
}

void TCallMachine::StopRecording() {
  if (FRecording) p_.recorder.StopRecord();
  FRecording = false;
}

void TCallMachine::SubmitFinishedCall() {
  FTalkEnd = p_.clock.Now();
  StopRecording();
  p_.alert.ShowHungUp();
  if (!LoggedIn()) return;
  const int32_t agent = p_.context.AgentID();
  p_.log.WriteDetailLog(Format(
      "提交上传话单请求 UserID:%d CallerID:%s CallType:%s StartTalk:%s EndTalk:%s GuidCall:%s "
      "VocFile:%s Company:%s Name:%s ",
      agent, FNumber.c_str(), CallTypeName(FCallType).c_str(),
      p_.clock.RegionalDateTime(FTalkStart).c_str(), p_.clock.RegionalDateTime(FTalkEnd).c_str(),
      FCallGuid.c_str(), FVocFile.c_str(), FCompanyName.c_str(), FClientName.c_str()));
  TTalkInfo t = CallRecord(FNumber);
  t.TalkType = FCallType;
  t.tmStart = FTalkStart;
  t.tmEnd = FTalkEnd;
  t.locFile = FVocFile;
  p_.uploads.AddTalkLog(t);
  if (p_.context.TestMode()) return;  // the test file is never sent
  try {
    p_.uploads.AddVocFile(TVocFileInfo{agent, FCallGuid, FVocFile});
    p_.log.WriteDetailLog("提交上传录音请求:" + FVocFile);
  } catch (...) {
    // The call log is queued; a recording that cannot be queued is lost.
  }
}

}  // namespace lark::call

#include "updating/uMain.h"

#include <commctrl.h>
#include <shellapi.h>

#include <algorithm>
#include <climits>

#include "common/core/strformat.h"
#include "common/ui/form.h"
#include "common/win/encoding.h"
#include "common/win/ini.h"
#include "common/win/posted_text.h"
#include "updating/core/manifest.h"
#include "updating/messages.h"
#include "updating/win/fileversion.h"
#include "updating/win/uTrdUpd.h"

namespace lark::updating {
namespace {

using namespace ui::table;

constexpr const char* kCaption = "岚拓云版本升级";
constexpr ui::Color kTitleBlue = 8740410;

const ControlDef kControls[] = {
    {"lbTitle", Kind::Label, 0, {16, 14, 160, 32}, "版本升级", kTitleBlue, kTransparent, nullptr, 18, true},
    {"lbBrand", Kind::Label, 0, {200, 8, 179, 26}, "岚拓云", kTitleBlue, kTransparent, nullptr, 15, true,
     Align::Right},
    {"lbSlogan", Kind::Label, 0, {150, 36, 229, 18}, "企业云通讯SAAS应用平台", kTitleBlue, kTransparent, nullptr, 9,
     false, Align::Right},
    {"Bevel1", Kind::Line, 0, {8, 64, 379, 2}},
    {"Label1", Kind::Label, 0, {16, 80, 80, 18}, "当前进度"},
    {"lbFileName", Kind::Label, 0, {100, 80, 279, 18}, "正在更新", kSkin, kSkin, nullptr, 0, false, Align::Right},
    {"pbFile", Kind::Progress, 0, {16, 102, 363, 18}},
    {"pbTotal", Kind::Progress, 0, {16, 140, 363, 18}},
    {"Label2", Kind::Label, 0, {16, 164, 200, 18}, "总进度"},
    // The download's steps, for whoever inspects the window; never shown.
    {"lstLog", Kind::ListBox, 0, {8, 204, 379, 100}, "", kSkin, kSkin, nullptr, 0, false, Align::Left,
     ui::kHidden | ui::kNoTabStop},
};

int ClampInt(uint64_t v) { return int(std::min<uint64_t>(v, INT_MAX)); }

}  // namespace

TForm1::TForm1(HINSTANCE instance) : form_(std::make_unique<ui::Form>()) {
  form_->onMessage = [this](UINT msg, WPARAM wp, LPARAM lp) -> std::optional<LRESULT> {
    if (msg >= WM_DOWNLOAD_DONE && msg <= WM_DOWNLOAD_PROGRESS) {
      OnMessage(msg, wp, lp);
      return 0;
    }
    if (msg == WM_DESTROY) {
      RetireTextWindow(form_->hwnd(), WM_DOWNLOAD_DONE, WM_DOWNLOAD_PROGRESS);
      PostQuitMessage(0);
    }
    return std::nullopt;
  };
  ui::FormDef def{kCaption, 395, 204};
  def.style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
  def.exStyle = WS_EX_DLGMODALFRAME;
  def.className = L"LarkdialUpgrade";
  if (!form_->Create(instance, nullptr, def, kControls, &skins_)) {
    ui::ReportError("TForm1", "the updater window could not be created");
    return;
  }
  RegisterTextWindow(form_->hwnd());
  form_->onClose = [this] { return CanClose(); };
}

TForm1::~TForm1() {
  form_->Destroy();
  // After a stop the cancelled transfer normally ends at once, but an HTTP
  // layer may hold the closing of a stalled request until its read gives
  // up (Wine's WinHTTP does). The program is ending: rather than wait for
  // that, the thread, which writes nothing any more, ends with the process.
  if (stopped_ && thread_ && !thread_->Wait(5000)) {
    (void)thread_.release();
    return;
  }
  thread_.reset();  // waits for the thread, which has posted its end by now
}

HWND TForm1::hwnd() const { return form_->hwnd(); }

void TForm1::AddLog(std::string_view line) { form_->AddItem("lstLog", line); }

bool TForm1::Start(const std::vector<std::string>& args) {
  if (!hwnd()) return false;
  const std::string program = args.size() > 1 ? args[1] : std::string();
  const std::string escaped = args.size() > 2 ? args[2] : std::string();

  // The desktop program's files are in use while it runs.
  KillProcessesByName(FileNamePart(program));

  const std::string skin = ReadIniString("SKIN", "SkinName", "WEB (internal)");
  if (!skin.empty() && !skins_.SetSkin(skin)) AddLog("没有这个皮肤: " + skin);

  const std::string answer = UnescapeQuotes(escaped);
  if (answer.empty()) return false;

  TManifestResult parsed = ParseManifest(answer);
  if (!parsed.manifest) {
    // Nothing is fetched from an answer that cannot be read; the agent is
    // told, since the desktop program ended for this update.
    const std::string text = "升级信息无效，无法升级: " + parsed.error;
    AddLog(text);
    MessageBoxW(hwnd(), Utf8ToWide(text).c_str(), Utf8ToWide(kCaption).c_str(), MB_OK | MB_ICONERROR);
    return false;
  }
  const std::string programDir = ModuleDir();
  PlanDownloads(*parsed.manifest, programDir, [](const std::string& path) { return GetFileVersion(path); });

  const HWND window = hwnd();
  thread_ = std::make_unique<TTrdDownLoadFile>(window, std::move(*parsed.manifest), programDir);
  thread_->OnIniDownLoad = [window](int count) { PostMessageW(window, WM_DOWNLOAD_INI, WPARAM(count), 0); };
  thread_->OnStartDownLoad = [window](int index, const std::string& path) {
    PostText(window, WM_DOWNLOAD_START, WPARAM(index), path);
  };
  thread_->OnDownLoadError = [window](const std::string& text) { PostText(window, WM_DOWNLOAD_ERROR, 0, text); };
  thread_->OnWork = [window](uint64_t received, uint64_t total) {
    PostMessageW(window, WM_DOWNLOAD_PROGRESS, WPARAM(ClampInt(received)), LPARAM(ClampInt(total)));
  };
  form_->Show();
  if (!thread_->Start()) {
    AddLog("无法启动下载线程");
    PostMessageW(window, WM_DOWNLOAD_DONE, 0, 0);
  }
  return true;
}

bool TForm1::OnMessage(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_DOWNLOAD_INI:
      total_ = int(wp);
      // The range is set directly: with nothing to fetch the bar's maximum
      // is 0, which the form's helper would lift to 1.
      SendMessageW(form_->Handle("pbTotal"), PBM_SETRANGE32, 0, LPARAM(total_));
      SendMessageW(form_->Handle("pbTotal"), PBM_SETPOS, 0, 0);
      AddLog(Format("OnIniDownLoad %d", total_));
      return true;
    case WM_DOWNLOAD_START: {
      const std::unique_ptr<char[]> path = TakePostedText(lp);
      const int index = int(wp);
      form_->SetProgress("pbTotal", index, total_);
      form_->SetText("lbFileName", path.get());
      form_->SetText("Label2", Format("正在下载:%d/%d", index, total_));
      AddLog(Format("StartDownLoad %d,%s", index, path.get()));
      return true;
    }
    case WM_DOWNLOAD_ERROR: {
      const std::unique_ptr<char[]> text = TakePostedText(lp);
      AddLog(text.get());
      return true;
    }
    case WM_DOWNLOAD_PROGRESS:
      form_->SetProgress("pbFile", int(wp), int(lp));
      return true;
    case WM_DOWNLOAD_DONE:
      DownLoadDone();
      return true;
  }
  return false;
}

// Closing while files are being fetched asks first. Stopping cancels the
// transfer under way, which leaves its file as it was (files fetched before
// stay replaced), and the program ends without starting anything.
bool TForm1::CanClose() {
  if (done_ || stopped_ || !thread_) return true;
  if (asking_) return false;
  asking_ = true;
  const int answer =
      MessageBoxW(hwnd(), Utf8ToWide("升级尚未完成，确定要中止升级吗？\n正在下载的文件将保持原样。").c_str(),
                  Utf8ToWide(kCaption).c_str(), MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
  asking_ = false;
  if (answer == IDYES) {
    stopped_ = true;
    AddLog("升级已中止");
    thread_->Cancel();
    return true;  // the destructor waits for the thread, which ends at once
  }
  if (pendingDone_) PostMessageW(hwnd(), WM_DOWNLOAD_DONE, 0, 0);
  return false;
}

void TForm1::DownLoadDone() {
  if (done_ || stopped_) return;
  if (asking_) {
    pendingDone_ = true;
    return;
  }
  done_ = true;
  form_->Hide();
  const int answer = MessageBoxW(hwnd(), Utf8ToWide("升级完成，立即启动新程序？").c_str(), Utf8ToWide("提示").c_str(),
                                 MB_YESNO | MB_ICONQUESTION);
  if (answer == IDYES) ShellExecuteW(nullptr, nullptr, L"Pellmark.exe", nullptr, nullptr, SW_SHOWNORMAL);
  PostMessageW(hwnd(), WM_CLOSE, 0, 0);
}

}  // namespace lark::updating

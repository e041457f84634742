/*
 * A modal line-settings dialog built from the kControls table, with a test bench for dial rules
 * below the normal client area. Open fills the fields from the host's settings and shows the
 * dialog. Saving reads the fields and passes them to PlanLineSave. Each planned write is applied
 * to a copy of the host's settings, published to the host and written to the ini section one at a
 * time, and a plan error is reported only after that. The bench feeds typed numbers to the host's
 * dial rule, using one TTelAttr shared by all instances and kept from click to click.
 */
#include "control/uSysParam.h"

#include <exception>
#include <string_view>

#include "common/core/lineplan.h"
#include "common/core/strformat.h"
#include "common/ui/skin.h"
#include "common/win/encoding.h"
#include "common/win/ini.h"
#include "common/win/txtlog_win.h"

namespace lark {
namespace {

using namespace ui::table;

// Caption of the dialog and of its error boxes.
constexpr const char* kTitle = "岚拓云-线路设置";
// Section of every ini key this dialog writes.
constexpr const char* kSection = "OstrevoCloud";
constexpr int kWidth = 395;
constexpr int kHeight = 253;       // everything above the test bench
constexpr int kDebugHeight = 400;  // with the test bench
// DebugClick switches the client height between kDebugHeight and this value.
constexpr int kNoDebugHeight = 252;

// Row of a label and its field inside a group: labels left, fields after.
#define LABEL(name, caption, x, y, w, parent)                                              \
  {name, Kind::Label, 0, {x, y + 3, w, 18}, caption, kSkin, kSkin, nullptr, 0, false,    \
   Align::Left, 0, parent}
// Field of a row: 22 pixels high, so LABEL's 3-pixel drop and 18-pixel height line its caption up
// with the field.
#define EDIT(name, x, y, w, parent)                                                        \
  {name, Kind::Edit, 0, {x, y, w, 22}, "", kSkin, kSkin, nullptr, 0, false, Align::Left, \
   0, parent}

// Controls that name a parent group are placed relative to that group; for example, grpArea's
// children use y 20 although the group starts at 60.
const ControlDef kControls[] = {
    {"grpServer", Kind::Group, 0, {8, 4, 379, 52}, "服务器设置"},
    LABEL("lbHost", "服务器地址", 12, 20, 80, "grpServer"),
    EDIT("sEserviceHost", 96, 20, 150, "grpServer"),
    LABEL("lbPort", "端口", 258, 20, 36, "grpServer"),
    EDIT("sEservicePort", 296, 20, 70, "grpServer"),

    {"grpArea", Kind::Group, 0, {8, 60, 379, 52}, "区域设置"},
    LABEL("lbCityCode", "我的城市区号", 12, 20, 80, "grpArea"),
    EDIT("sEMyCityCode", 96, 20, 80, "grpArea"),
    LABEL("lbLocTelLength", "本地固话长度", 198, 20, 94, "grpArea"),
    EDIT("sELocTelLength", 296, 20, 70, "grpArea"),

    {"grpLine", Kind::Group, 0, {8, 116, 379, 96}, "线路设置"},
    LABEL("lbLineType", "我的电话线路是", 12, 18, 94, "grpLine"),
    {"sRBDirLine", Kind::Radio, 0, {110, 19, 60, 20}, "直线", kSkin, kSkin, nullptr, 0, false,
     Align::Left, ui::kGroupStart, "grpLine"},
    {"sRBExtLine", Kind::Radio, 0, {180, 19, 60, 20}, "分机", kSkin, kSkin, nullptr, 0, false,
     Align::Left, 0, "grpLine"},
    LABEL("lbPrefix", "拨外线先拨", 12, 44, 94, "grpLine"),
    {"sCombPrefix", Kind::Combo, 0, {110, 44, 70, 22}, "", kSkin, kSkin, nullptr, 0, false,
     Align::Left, ui::kEditable, "grpLine", "0\n1\n2\n3\n4\n5\n6\n7\n8\n9"},
    LABEL("lbExtLength", "分机号码长度", 198, 44, 94, "grpLine"),
    EDIT("sEExtLength", 296, 44, 70, "grpLine"),
    LABEL("lbCIDPrefix", "来电号码前置码", 12, 69, 94, "grpLine"),
    {"sCombCIDPrefix", Kind::Combo, 0, {110, 69, 70, 22}, "", kSkin, kSkin, nullptr, 0, false,
     Align::Left, ui::kEditable, "grpLine", " \n0\n1\n2\n3\n4\n5\n6\n7\n8\n9"},

    {"cbEnableLog", Kind::Check, 0, {14, 221, 84, 22}, "记录日志"},
    {"cbDebug", Kind::Check, 0, {104, 221, 120, 22}, "外呼规则调试"},
    {"btnSaveIni", Kind::Button, 0, {287, 219, 100, 27}, "保存设置", kSkin, kSkin, nullptr, 0,
     false, Align::Center},

    // The test bench, below the normal client area.
    {"seTelNo", Kind::Edit, 0, {14, 262, 170, 22}},
    {"sButton1", Kind::Button, 0, {190, 260, 94, 26}, " 拨号判断", kSkin, kSkin, nullptr, 0,
     false, Align::Center},
    {"sBitBtn1", Kind::Button, 0, {293, 260, 94, 26}, "复位", kSkin, kSkin, nullptr, 0, false,
     Align::Center},
    {"Memo1", Kind::Memo, 0, {14, 292, 373, 100}, "", kSkin, kSkin, nullptr, 0, false,
     Align::Left, ui::kReadOnly},
};

#undef LABEL
#undef EDIT

// A single bench state. Successive test clicks continue from the stage it holds, and ResetClick
// returns it to the start.
dial::TTelAttr g_testAttr;

}  // namespace

TfmSysParam::TfmSysParam(HINSTANCE instance, ui::SkinManager* skins, HWND owner)
    : form_(std::make_unique<ui::Form>()) {
  // Set before Create, so Report has a handler even when the form could not be created.
  showError = [this](const std::string& message) {
    MessageBoxW(hwnd(), Utf8ToWide(message).c_str(), Utf8ToWide(kTitle).c_str(),
                MB_OK | MB_ICONERROR);
  };
  ui::FormDef def{kTitle, kWidth, kHeight};
  def.style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
  def.exStyle = WS_EX_DLGMODALFRAME;
  def.className = L"LarkdialSysParam";
  // On failure no handlers are wired, and Fill, ShowModal and SaveSteps return early when there is
  // no window.
  if (!form_->Create(instance, owner, def, kControls, skins)) {
    ui::ReportError("TfmSysParam", "the line settings dialog could not be created");
    return;
  }
  // A direct line disables the extension length and both prefix fields; an extension line enables
  // them.
  form_->OnClick("sRBDirLine", [this] { SetLineFieldsEnabled(false); });
  form_->OnClick("sRBExtLine", [this] { SetLineFieldsEnabled(true); });
  form_->OnClick("btnSaveIni", [this] { Save(); });
  form_->OnClick("cbEnableLog", [this] { EnableLogClick(); });
  form_->OnClick("cbDebug", [this] { DebugClick(); });
  form_->OnClick("sButton1", [this] { TestClick(); });
  form_->OnClick("sBitBtn1", [this] { ResetClick(); });
}

TfmSysParam::~TfmSysParam() = default;

dial::TTelAttr& TfmSysParam::TestBenchAttr() { return g_testAttr; }

int TfmSysParam::Open() {
  Fill();
  return ShowModal();
}

void TfmSysParam::Fill() {
  if (!hwnd()) return;
  // Without a host the fields show default-constructed settings.
  const TLineSettings s = host_ ? host_->LineSettings() : TLineSettings{};
  ui::Form& f = *form_;
  f.SetText("sEserviceHost", s.Host);
  f.SetText("sEservicePort", std::to_string(s.Port));
  f.SetText("sEMyCityCode", s.LocalInfo.AreaCode);
  f.SetText("sELocTelLength", std::to_string(s.LocalInfo.TelLength));
  // Checking by program runs no handler: the fields keep their enabling.
  if (s.LineType == 0) f.SetChecked("sRBDirLine", true);
  else f.SetChecked("sRBExtLine", true);
  f.SetText("sCombPrefix", s.PrefixDTMF);
  f.SetText("sCombCIDPrefix", s.PrefixCID);
  f.SetText("sEExtLength", std::to_string(s.ExtNoLen));
  f.SetChecked("cbEnableLog", DetailLog());
  // The bench switch is shown only when a host asks for it.
  f.SetVisible("cbDebug", host_ && host_->ShowDebugDialRule());
}

// Without a window the dialog reports IDCANCEL and shows nothing.
int TfmSysParam::ShowModal() { return hwnd() ? form_->ShowModal() : IDCANCEL; }

void TfmSysParam::SetLineFieldsEnabled(bool enabled) {
  for (const char* name : {"sEExtLength", "sCombPrefix", "sCombCIDPrefix"})
    form_->SetEnabled(name, enabled);
}

// --- save -------------------------------------------------------------------

void TfmSysParam::Report(const std::string& message) {
  if (showError) showError(message);
}

// An exception from a write ends the save. Writes made before it stay published and stored, and
// later writes and the plan's error are skipped.
void TfmSysParam::Save() {
  try {
    SaveSteps();
  } catch (const std::exception& e) {
    Report(e.what());
  }
}

void TfmSysParam::Write(const char* key, const std::string& value) {
  // An empty iniPath selects the overload that takes no path.
  if (iniPath.empty()) WriteIniString(kSection, key, value);
  else WriteIniString(iniPath, kSection, key, value);
}

void TfmSysParam::WriteInt(const char* key, int32_t value) {
  if (iniPath.empty()) WriteIniInteger(kSection, key, value);
  else WriteIniInteger(iniPath, kSection, key, value);
}

void TfmSysParam::Publish(const TLineSettings& s) {
  if (host_) host_->SetLineSettings(s);
}

void TfmSysParam::SaveSteps() {
  if (!hwnd()) return;
  ui::Form& f = *form_;
  TLineFields fields;
  fields.Host = f.Text("sEserviceHost");
  fields.Port = f.Text("sEservicePort");
  fields.AreaCode = f.Text("sEMyCityCode");
  fields.LocalTelLength = f.Text("sELocTelLength");
  fields.DirectLine = f.Checked("sRBDirLine");
  fields.PrefixDTMF = f.Text("sCombPrefix");
  fields.PrefixCID = f.Text("sCombCIDPrefix");
  fields.ExtNoLen = f.Text("sEExtLength");
  const TLineSavePlan plan = PlanLineSave(fields, TLineSaveRules{true});

  // Starting from the host's current settings keeps every key the plan does not write.
  TLineSettings s = host_ ? host_->LineSettings() : TLineSettings{};
  for (const TLineWrite& w : plan.writes) {
    // Text writes have no number; 0 stands in only so the numeric branches can share n.
    const int32_t n = w.number.value_or(0);
    if (w.key == "Host") s.Host = w.text;
    else if (w.key == "Port") s.Port = n;
    else if (w.key == "AreaCode") s.LocalInfo.AreaCode = w.text;
    else if (w.key == "LocalTelLength") {
      s.LocalInfo.TelLength = n;
      // A new local length makes the host's dial rule look up the local area again, which updates
      // the rest of LocalInfo.
      if (const dial::TTelRule* rules = host_ ? host_->DialRule() : nullptr)
        rules->LookupLocalArea(s.LocalInfo);
    } else if (w.key == "PrefixDTMF") s.PrefixDTMF = w.text;
    else if (w.key == "LineType") s.LineType = n;
    else if (w.key == "PrefixCID") s.PrefixCID = w.text;
    else if (w.key == "ExtNoLen") s.ExtNoLen = n;
    // The host takes each value as it is saved (see the header's contract).
    Publish(s);
    // Numeric writes are stored as ini integers and all other writes as strings, under the key the
    // plan gave.
    if (w.number) WriteInt(w.key.c_str(), n);
    else Write(w.key.c_str(), w.text);
  }
  // Writes the plan accepted are already saved when its error is shown.
  if (!plan.error.empty()) Report(plan.error);
}

// --- log switch, test bench ---------------------------------------------------

void TfmSysParam::EnableLogClick() {
  const bool on = form_->Checked("cbEnableLog");
  // The log switch takes effect even when storing it fails; a failure is only reported.
  SetDetailLog(on);
  try {
    WriteInt("EnableLog", on ? 1 : 0);
  } catch (const std::exception& e) {
    Report(e.what());
  }
}

void TfmSysParam::DebugClick() {
  form_->SetClientSize(kWidth, form_->Checked("cbDebug") ? kDebugHeight : kNoDebugHeight);
}

void TfmSysParam::TestClick() {
  // Without a host or a dial rule, the click does nothing.
  const dial::TTelRule* rules = host_ ? host_->DialRule() : nullptr;
  if (!rules) return;
  dial::TTelAttr& a = g_testAttr;
  rules->FeedDialledNumber(form_->Text("seTelNo"), a);
  // Each line shows the stage and both lengths after the number is fed in.
  form_->AppendLine("Memo1", Format("[%d] LeftLen:%d RightLen:%d", int(a.Stage), int(a.LeftLen),
                                    int(a.RightLen)));
}

void TfmSysParam::ResetClick() {
  // The test marks, prefix and area code lengths and the service name stay:
  // the bench exercises the trunk zero, IP prefix, area code and fixed-line
  // steps only.
  dial::TTelAttr& a = g_testAttr;
  a.Stage = dial::tsStart;
  a.Kind = dial::tkNone;
  a.LeftLen = 0;
  a.RightLen = 0;
  a.Province.clear();
  a.City.clear();
  a.LocalTelLen = 8;
}

}  // namespace lark

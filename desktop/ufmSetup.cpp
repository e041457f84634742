/*
 * Edits the area and phone-line settings kept in the settings file's kSetupSection. The window is
 * created on first Load or Open and reused. Load fills the controls from LoadSetupFields, and the
 * two radio buttons enable or disable the extension fields. Saving reads the controls back through
 * Fields, and PlanLineSave turns them into key writes plus an error text. A successful save ends
 * the modal run with IDOK.
 */
#include "desktop/ufmSetup.h"

#include <exception>

#include "common/win/encoding.h"
#include "common/win/ini.h"
#include "desktop/resource.h"

namespace lark::desktop {
namespace {

using namespace ui::table;

constexpr ui::Color kTitleBlue = 8740410;
constexpr const char* kMessageCaption = "Pellmark";

#define LABEL(name, caption, x, y, w, parent) \
  {name, Kind::Label, 0, {x, y + 3, w, 18}, caption, kSkin, kTransparent, nullptr, 0, false, Align::Left, 0, parent}
#define EDIT(name, x, y, w, parent) \
  {name, Kind::Edit, 0, {x, y, w, 22}, "", kSkin, kSkin, nullptr, 0, false, Align::Left, 0, parent}

// Creation order is the focus order: area, then line, then the button.
const ControlDef kControls[] = {
    {"lbTitle", Kind::Label, 0, {16, 12, 200, 32}, "云座席设置", kTitleBlue, kTransparent, nullptr, 18, true},
    {"lbProduct", Kind::Label, 0, {300, 8, 140, 24}, "岚拓云", kTitleBlue, kTransparent, nullptr, 14, true,
     Align::Right},
    {"lbPlatform", Kind::Label, 0, {220, 34, 220, 18}, "企业云通讯SAAS应用平台", kTitleBlue, kTransparent, nullptr,
     9, false, Align::Right},
    {"Bevel1", Kind::Line, 0, {8, 58, 440, 2}},
    {"Image1", Kind::Image, 0, {16, 66, 40, 40}},
    {"lbPrompt", Kind::Label, 0, {66, 77, 370, 20}, "请设置您的区域和电话线路属性。", kSkin, kTransparent},

    {"grpArea", Kind::Group, 0, {8, 110, 440, 52}, "区域设置"},
    LABEL("lbCityCode", "我的城市区号", 14, 20, 90, "grpArea"),
    EDIT("sEMyCityCode", 108, 20, 90, "grpArea"),
    LABEL("lbLocTelLength", "本地固话长度", 226, 20, 90, "grpArea"),
    EDIT("sELocTelLength", 320, 20, 90, "grpArea"),

    {"grpLine", Kind::Group, 0, {8, 168, 440, 80}, "电话线路设置"},
    LABEL("lbLineType", "我的电话线路是", 14, 20, 94, "grpLine"),
    {"sRBDirLine", Kind::Radio, 0, {112, 21, 54, 20}, "直线", kSkin, kTransparent, nullptr, 0, false, Align::Left,
     ui::kGroupStart, "grpLine"},
    {"sRBExtLine", Kind::Radio, 0, {168, 21, 54, 20}, "分机", kSkin, kTransparent, nullptr, 0, false, Align::Left, 0,
     "grpLine"},
    LABEL("lbExtLength", "分机号码长度", 226, 20, 90, "grpLine"),
    EDIT("sEExtLength", 320, 20, 90, "grpLine"),
    LABEL("lbPrefix", "拨外线先拨", 14, 48, 94, "grpLine"),
    {"sCombPrefix", Kind::Combo, 0, {112, 48, 90, 22}, "", kSkin, kSkin, nullptr, 0, false, Align::Left,
     ui::kEditable, "grpLine", "0\n1\n2\n3\n4\n5\n6\n7\n8\n9"},
    LABEL("lbCIDPrefix", "来电号码前置码", 226, 48, 94, "grpLine"),
    {"sCombCIDPrefix", Kind::Combo, 0, {320, 48, 90, 22}, "", kSkin, kSkin, nullptr, 0, false, Align::Left,
     ui::kEditable, "grpLine", " \n0\n1\n2\n3\n4\n5\n6\n7\n8\n9"},

    {"btnSaveIni", Kind::Button, 0, {346, 254, 100, 28}, "保存设置", kSkin, kSkin, nullptr, 0, false,
     Align::Center, ui::kDefault},
    // Shown for the agent to look up elsewhere; it has no action here.
    {"sWebLabel1", Kind::Link, 0, {16, 260, 220, 18}, "如何设置区域和电话线路?", kSkin, kTransparent, nullptr, 0,
     false, Align::Left, ui::kAutoSize},
};

#undef LABEL
#undef EDIT

}  // namespace

// Only the form object is made here; its window waits for EnsureCreated. The default showError is
// an error message box captioned "Pellmark".
TfmSetup::TfmSetup(HINSTANCE instance, HWND owner, ui::SkinManager* skins)
    : instance_(instance), owner_(owner), skins_(skins), form_(std::make_unique<ui::Form>()) {
  showError = [this](const std::string& message) {
    MessageBoxW(hwnd(), Utf8ToWide(message).c_str(), Utf8ToWide(kMessageCaption).c_str(), MB_OK | MB_ICONERROR);
  };
}

TfmSetup::~TfmSetup() { form_->Destroy(); }

HWND TfmSetup::hwnd() const { return form_->hwnd(); }
ui::Form& TfmSetup::form() { return *form_; }

bool TfmSetup::EnsureCreated() {
  // Creation happens once, so the click handlers below are also attached once.
  if (hwnd()) return true;
  const auto def = ui::FormDef::Dialog("", 456, 288, L"LarkdialSetup");
  if (!form_->Create(instance_, owner_, def, kControls, skins_)) {
    ui::ReportError("TfmSetup", "the setup window could not be created");
    return false;
  }
  // A missing image is reported, but the window is still used.
  if (!form_->SetImageResource("Image1", instance_, IDB_SETUP))
    ui::ReportError("TfmSetup", "the program carries no setup image");
  form_->OnClick("btnSaveIni", [this] { btnSaveIniClick(); });
  form_->OnClick("sRBDirLine", [this] { sRBDirLineClick(); });
  form_->OnClick("sRBExtLine", [this] { sRBExtLineClick(); });
  return true;
}

void TfmSetup::Load() {
  if (!EnsureCreated()) return;
  TSetupReader read;
  // The reader callbacks keep file access here, out of LoadSetupFields.
  read.text = [](std::string_view key, std::string_view def) { return ReadIniString(kSetupSection, key, def); };
  read.integer = [](std::string_view key, int32_t def) { return ReadIniInteger(kSetupSection, key, def); };
  const TSetupFields f = LoadSetupFields(read);
  ui::Form& w = *form_;
  w.SetText("sEMyCityCode", f.AreaCode);
  w.SetText("sELocTelLength", f.LocalTelLength);
  // Checking by program does not uncheck the other button of the group.
  w.SetChecked("sRBDirLine", f.DirectLine);
  w.SetChecked("sRBExtLine", !f.DirectLine);
  w.SetText("sEExtLength", f.ExtNoLen);
  w.SetText("sCombPrefix", f.PrefixDTMF);
  w.SetText("sCombCIDPrefix", f.PrefixCID);
  SetExtensionFieldsEnabled(ExtensionFieldsEnabled(f));
}

int TfmSetup::Open(bool borderIcons) {
  // Each opening reloads from the file, discarding edits left unsaved in an earlier opening. If
  // the window cannot be created, Open returns IDCANCEL.
  Load();
  if (!hwnd()) return IDCANCEL;
  // One window serves both openings; only the system menu differs.
  LONG_PTR style = GetWindowLongPtrW(hwnd(), GWL_STYLE);
  // Without WS_SYSMENU the window has no border icons, including the close box.
  style = borderIcons ? (style | WS_SYSMENU) : (style & ~LONG_PTR(WS_SYSMENU));
  SetWindowLongPtrW(hwnd(), GWL_STYLE, style);
  // SWP_FRAMECHANGED makes the changed style take effect on the frame.
  SetWindowPos(hwnd(), nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  return form_->ShowModal();
}

TSetupFields TfmSetup::Fields() const {
  TSetupFields f;
  const ui::Form& w = *form_;
  f.AreaCode = w.Text("sEMyCityCode");
  f.LocalTelLength = w.Text("sELocTelLength");
  // Only the direct-line button is read; the extension line is taken as its opposite.
  f.DirectLine = w.Checked("sRBDirLine");
  f.ExtNoLen = w.Text("sEExtLength");
  f.PrefixDTMF = w.Text("sCombPrefix");
  f.PrefixCID = w.Text("sCombCIDPrefix");
  return f;
}

void TfmSetup::btnSaveIniClick() {
  if (!hwnd()) return;
  const TLineSavePlan plan = PlanLineSave(Fields());
  try {
    for (const TLineWrite& w : plan.writes) {
      // Writes with a number go in as integers, the rest as text.
      if (w.number) WriteIniInteger(kSetupSection, w.key, *w.number);
      else WriteIniString(kSetupSection, w.key, w.text);
    }
  } catch (const std::exception& e) {
    // A refused write: later keys are not written and the window stays.
    if (showError) showError(e.what());
    return;
  }
  // Plan writes are made before the plan's error is checked. An error is then shown and the window
  // stays open.
  if (!plan.error.empty()) {
    if (showError) showError(plan.error);
    return;
  }
  Close();
}

void TfmSetup::sRBDirLineClick() { SetExtensionFieldsEnabled(false); }
void TfmSetup::sRBExtLineClick() { SetExtensionFieldsEnabled(true); }

void TfmSetup::SetExtensionFieldsEnabled(bool enabled) {
  // These three fields are toggled together; the direct-line radio button turns them off.
  for (const char* name : {"sEExtLength", "sCombPrefix", "sCombCIDPrefix"}) form_->SetEnabled(name, enabled);
}

void TfmSetup::Close() {
  // A modal run ends with IDOK, which Open returns; a modeless window is only hidden.
  if (form_->InModal()) form_->EndModal(IDOK);
  else form_->Hide();
}

}  // namespace lark::desktop

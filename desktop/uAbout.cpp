/*
 * The about window is built once from a control table and filled from AboutTexts each time it
 * opens. Its three link clicks go to openUrl with addresses taken from the last fill.
 */
#include "desktop/uAbout.h"

#include <shellapi.h>

#include "common/win/encoding.h"
#include "desktop/foreground.h"
#include "desktop/resource.h"

namespace lark::desktop {
namespace {

using namespace ui::table;

constexpr ui::Color kTitleBlue = 8740410;

// A 60-pixel right-aligned caption at x 130; its value starts at 198, 8 pixels to the right of its
// end.
#define ROW(name, caption, y) \
  {name, Kind::Label, 0, {130, y, 60, 20}, caption, kSkin, kTransparent, nullptr, 0, false, Align::Right}

const ControlDef kControls[] = {
    {"Image1", Kind::Image, 0, {12, 14, 100, 130}},
    ROW("lbUser", "用户", 20),
    // The values fit their texts: a long name is shown whole, and a link
    // is hot only over its text.
    {"lbEnterpriseName", Kind::Label, 0, {198, 20, 212, 20}, "", kSkin, kTransparent, nullptr, 0, false, Align::Left,
     ui::kAutoSize},
    ROW("lbApp", "应用", 52),
    {"lbAppName", Kind::Link, 0, {198, 52, 212, 20}, "", kSkin, kTransparent, nullptr, 0, false, Align::Left,
     ui::kAutoSize},
    ROW("lbSalesCaption", "服务商", 84),
    {"lbSales", Kind::Link, 0, {198, 84, 212, 20}, "", kSkin, kTransparent, nullptr, 0, false, Align::Left,
     ui::kAutoSize},
    {"sWebLabel1", Kind::Link, 0, {198, 120, 150, 20}, "进入帐户中心", kSkin, kTransparent, nullptr, 0, false,
     Align::Left, ui::kAutoSize},
    {"Bevel1", Kind::Line, 0, {8, 160, 406, 2}},
    {"lbPlatform", Kind::Label, 0, {12, 176, 250, 20}, "企业云通讯SAAS应用平台", kTitleBlue, kTransparent, nullptr, 10},
    {"lbProduct", Kind::Label, 0, {280, 172, 130, 26}, "岚拓云", kTitleBlue, kTransparent, nullptr, 14, true,
     Align::Right},
};

#undef ROW

}  // namespace

TfmAbout::TfmAbout(HINSTANCE instance, ui::Form& main, const TLoginSession& session)
    : instance_(instance), main_(main), session_(session), form_(std::make_unique<ui::Form>()) {
  // The default opener ignores whether the shell accepted the address.
  openUrl = [](const std::string& url) { OpenInSystemBrowser(url); };
}

TfmAbout::~TfmAbout() { form_->Destroy(); }

HWND TfmAbout::hwnd() const { return form_->hwnd(); }
ui::Form& TfmAbout::form() { return *form_; }

bool TfmAbout::EnsureCreated() {
  // Created once; later calls return true at once.
  if (hwnd()) return true;
  const auto def = ui::FormDef::Dialog("关于", 422, 227, L"LarkdialAbout");
  // Owned by the main window and drawn with its skins.
  if (!form_->Create(instance_, main_.hwnd(), def, kControls, main_.Skins())) {
    ui::ReportError("TfmAbout", "the about window could not be created");
    return false;
  }
  // A missing image is reported, but the window still works without it.
  if (!form_->SetImageResource("Image1", instance_, IDB_ABOUT))
    ui::ReportError("TfmAbout", "the program carries no about image");
  form_->OnClick("lbAppName", [this] { lbAppNameClick(); });
  form_->OnClick("lbSales", [this] { lbSalesClick(); });
  form_->OnClick("sWebLabel1", [this] { sWebLabel1Click(); });
  return true;
}

void TfmAbout::Fill() {
  if (!EnsureCreated()) return;
  // texts_ is kept so the click handlers use the addresses of the last fill. host and port must be
  // set before this call.
  texts_ = AboutTexts(session_, host, port);
  form_->SetText("lbEnterpriseName", texts_.EnterpriseName);
  form_->SetText("lbAppName", texts_.AppName);
  form_->SetText("lbSales", texts_.SalesName);
  form_->SetHint("lbSales", texts_.SalesUrl);
}

void TfmAbout::acAboutExecute() {
  if (!EnsureCreated()) return;
  // The main window stays hidden for the whole modal loop and comes back when ShowModal returns.
  main_.Hide();
  Fill();
  form_->ShowModal();
  main_.Show();
}

void TfmAbout::lbAppNameClick() {
  // Each link opens the address stored by the last Fill, not a fresh one.
  if (openUrl) openUrl(texts_.AppUrl);
}

void TfmAbout::lbSalesClick() {
  if (openUrl) openUrl(texts_.SalesUrl);
}

void TfmAbout::sWebLabel1Click() {
  if (openUrl) openUrl(texts_.AccountCentreUrl);
}

}  // namespace lark::desktop

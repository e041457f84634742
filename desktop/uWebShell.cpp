/*
 * Hosts the company's web application in the main window: a browser in the "WebBrowser1" area,
 * header labels with popup menus built from the session's first application, and the business
 * page. PrepareAfterLogin builds the header; FormResize re-anchors its labels; OpenBusinessPage
 * and the title bar handlers navigate. Header menus run in TrackPopupMenu's modal loop, during
 * which Timer1Tick feeds the pointer position to TrackHeaderMenu. A switch to another menu ends
 * the running loop through pending_, and OpenHeaderMenu's own loop then opens the next one.
 */
#include "desktop/uWebShell.h"

#include <cmath>

#include "cloud/core/request.h"
#include "common/core/strformat.h"
#include "common/ui/skin.h"
#include "common/win/encoding.h"
#include "desktop/foreground.h"

namespace lark::desktop {
namespace {

// Command ids of the header menus' entries: menu * kMenuStride + entry + 1,
// so that 0 stays "nothing chosen".
constexpr UINT kMenuStride = 1000;

std::wstring MenuCaption(const std::string& utf8) {
  // Captions are shown as the cloud sends them: no "&" becomes an
  // accelerator (the menus have no automatic hot keys).
  std::wstring w = Utf8ToWide(utf8), out;
  for (wchar_t ch : w) {
    out += ch;
    // Each '&' is doubled so the menu shows it literally, e.g. "R&D" is appended as "R&&D".
    if (ch == L'&') out += L'&';
  }
  return out;
}

}  // namespace

TWebShell::TWebShell(ui::Form& main, TLoginSession& session) : main_(main), session_(session) {
  // Default ports; callers may replace them. If GetCursorPos fails, the pointer reads as (0,0)
  // because p starts there.
  openExternal = [](const std::string& a) { OpenInSystemBrowser(a); };
  cursorPos = [] {
    POINT p{0, 0};
    GetCursorPos(&p);
    return p;
  };
}

TWebShell::~TWebShell() { Destroy(); }

// Unlike ClearHeader, this leaves the header labels on the form. menus_ is emptied, so a second
// call finds no menus to destroy.
void TWebShell::Destroy() {
  browser_.Destroy();
  for (HeaderMenuDef& m : menus_)
    if (m.menu) DestroyMenu(m.menu);
  menus_.clear();
}

bool TWebShell::Create() {
  const HWND area = main_.Handle("WebBrowser1");
  if (!area) return false;
  // The area hosts a child window of another module: keep our own drawing
  // off it.
  SetWindowLongPtrW(area, GWL_STYLE, GetWindowLongPtrW(area, GWL_STYLE) | WS_CLIPCHILDREN);
  // Creation fails with the HRESULT logged in hex; the area then stays empty and Navigate only
  // logs.
  const HRESULT hr = browser_.Create(area);
  if (FAILED(hr)) {
    Log(Format("网页浏览器控件无法创建 (0x%08lX)", static_cast<unsigned long>(hr)));
    return false;
  }
  browser_.Fit();
  return true;
}

void TWebShell::SetPopup(int mode, std::string page) {
  popupMode_ = mode;
  popupPage_ = std::move(page);
}

std::string TWebShell::HeaderLabelName(size_t index) const { return "lbMenu" + std::to_string(index); }

void TWebShell::PrepareAfterLogin() {
  main_.SetTitle(ShellCaption(session_));
  // The header is built after the title and before the skin step. The skin manager refreshes when
  // present; otherwise the form applies its own skin.
  BuildHeader();
  if (ui::SkinManager* skins = main_.Skins()) {
    skins->Refresh();
  } else {
    main_.ApplySkin();
  }
  main_.SetVisible("btnDemo", false);
}

void TWebShell::ClearHeader() {
  for (size_t i = 0; i < menus_.size(); ++i) {
    // Labels are removed by name lbMenu0..n-1, matching how BuildHeader names them. The business
    // label is removed only if it exists, so a first build finds nothing to remove.
    main_.RemoveControl(HeaderLabelName(i));
    if (menus_[i].menu) DestroyMenu(menus_[i].menu);
  }
  menus_.clear();
  boxes_.clear();
  if (main_.Has(BusinessLabelName())) main_.RemoveControl(BusinessLabelName());
}

void TWebShell::BuildHeader() {
  ClearHeader();
  // Only the first application of the login answer supplies menus and the business caption. With
  // none, the header has just the business label.
  const TAppInfo* app = session_.apps.empty() ? nullptr : &session_.apps.front();
  std::vector<std::string> names;
  std::vector<TLabelSize> sizes;
  // names and sizes grow only for labels actually added, so they stay in step. Each measured size
  // gets 2 px extra.
  auto addLabel = [&](const std::string& name, const std::string& caption) {
    ui::ControlDef def{};
    def.name = name.c_str();
    def.kind = ui::Kind::Link;
    def.box = {0, 0, 10, 10};
    def.caption = caption.c_str();
    def.text = ui::kSkin;
    def.back = ui::kTransparent;
    def.align = ui::Align::Center;
    def.parent = "pnlHead";
    if (!main_.AddControl(def)) return false;
    const SIZE sz = main_.MeasureText(name);
    names.push_back(name);
    sizes.push_back({int(sz.cx) + 2, int(sz.cy) + 2});
    return true;
  };
  if (app) {
    for (size_t i = 0; i < app->Menus.size(); ++i) {
      const TAPPMenu& m = app->Menus[i];
      HeaderMenuDef def;
      def.menu = CreatePopupMenu();
      for (size_t j = 0; j < m.entries.size(); ++j) {
        AppendMenuW(def.menu, MF_STRING, UINT_PTR(i * kMenuStride + j + 1), MenuCaption(m.entries[j].caption).c_str());
        // urls are stored in entry order, so entry j's command id leads back to urls[j].
        def.urls.push_back(m.entries[j].url);
      }
      const std::string name = HeaderLabelName(i);
      if (!addLabel(name, m.caption)) {
        // A menu whose label could not be added is destroyed and left out of menus_.
        DestroyMenu(def.menu);
        continue;
      }
      menus_.push_back(std::move(def));
      main_.OnEnter(name, [this, i] { OpenHeaderMenu(i); });
    }
  }
  const std::string business = app && !app->caption.empty() ? app->caption : std::string(kBusinessCaption);
  const bool hasBusiness = addLabel(BusinessLabelName(), business);
  if (hasBusiness) main_.OnClick(BusinessLabelName(), [this] { OpenBusinessPage(); });

  const ui::Box panel = main_.GetBox("pnlHead");
  // The width is remembered so FormResize can skip sizes where the panel width is unchanged.
  panelWidth_ = panel.w;
  boxes_ = LayoutHeader(panel.w, panel.h, sizes);
  for (size_t i = 0; i < boxes_.size(); ++i)
    main_.SetBox(names[i], {boxes_[i].left, boxes_[i].top, boxes_[i].width, boxes_[i].height});

  // A page set through SetPopup takes precedence; the application's RingUrl fills in only when
  // none was set.
  if (popupPage_.empty() && app) popupPage_ = app->RingUrl;
  for (size_t i = 0; i < menus_.size() && i < boxes_.size(); ++i) Log(HeaderLabelLogLine(i, boxes_[i]));
}

void TWebShell::FormResize() {
  browser_.Fit();
  // The browser refits on every resize; labels move only when a header exists and the panel width
  // changed.
  if (boxes_.empty() || !main_.Has("pnlHead")) return;
  const int width = main_.GetBox("pnlHead").w;
  if (width == panelWidth_) return;
  panelWidth_ = width;
  for (size_t i = 0; i < boxes_.size(); ++i) {
    boxes_[i].left = AnchoredLeft(boxes_[i], width);
    // Indices past the menus belong to the business label, which comes last in boxes_.
    const std::string name = i < menus_.size() ? HeaderLabelName(i) : BusinessLabelName();
    main_.SetBox(name, {boxes_[i].left, boxes_[i].top, boxes_[i].width, boxes_[i].height});
  }
}

// Without a currentCall port, the page is opened with an empty call record.
void TWebShell::OpenBusinessPage() { OpenBusinessPage(currentCall ? currentCall() : TCallRecord{}); }

void TWebShell::OpenBusinessPage(const TCallRecord& call) {
  BringToFront(main_.hwnd());
  if (showLogView) showLogView(false);
  // The password goes in as a digest, computed by cloud::PasswordDigest with Utf8ToAcp passed in.
  const TPageQuery q = BuildPageQuery(session_, cloud::PasswordDigest(session_.Password, Utf8ToAcp), popupMode_, call);
  Log(q.query);
  if (popupPage_.empty()) {
    Log("业务页面地址为空, 不打开业务页面");
    return;
  }
  // The query's address part is appended directly to the page address.
  const std::string address = popupPage_ + q.address;
  Log(address);
  Navigate(address);
}

void TWebShell::ApplyPopupRule(int event, const TCallRecord& call) {
  // PopupRule decides from the popup mode, the event and the call. It may also supply the call to
  // open the page with.
  const TPopupDecision d = PopupRule(popupMode_, event, call);
  if (d.open) OpenBusinessPage(d.call);
}

void TWebShell::sTitleBar1Items0Click() {
  if (openExternal) openExternal(AccountCentreUrl());
}

void TWebShell::sTitleBar1Items1Click() {
  if (showLogView) showLogView(false);
  Navigate(CallRecordsUrl(session_));
}

void TWebShell::sTitleBar1Items5Click() {
  if (showLogView) showLogView(false);
  Navigate(UnansweredCallsUrl(session_));
}

void TWebShell::lbCompanyClick() {
  // Opens only when the first application has a non-empty LoginUrl.
  if (session_.apps.empty() || session_.apps.front().LoginUrl.empty()) return;
  if (openExternal) openExternal(session_.apps.front().LoginUrl);
}

void TWebShell::Navigate(const std::string& address) {
  if (!browser_) {
    Log("网页浏览器不可用: " + address);
    return;
  }
  const HRESULT hr = browser_.Navigate(address);
  if (FAILED(hr)) Log(Format("打开网页失败 (0x%08lX): %s", static_cast<unsigned long>(hr), address.c_str()));
}

void TWebShell::StopBrowser() { browser_.Stop(); }

// ---- header menus ----

void TWebShell::OpenHeaderMenu(size_t index) {
  if (index >= menus_.size()) return;
  if (inMenuLoop_) {
    // One popup loop at a time: the running one ends, then this one opens.
    pending_ = index;
    EndMenu();
    return;
  }
  size_t next = index;
  while (next < menus_.size()) {
    // pending_ is cleared before each loop, so the chain stops unless a switch is requested during
    // it.
    pending_ = SIZE_MAX;
    RECT r{};
    GetWindowRect(main_.Handle(HeaderLabelName(next)), &r);
    // The menu drops from the label's bottom-left corner, in screen coordinates.
    popup_ = {r.left, r.bottom};
    menuOpen_ = true;
    current_ = next;
    Step("open " + std::to_string(next));
    inMenuLoop_ = true;
    // TPM_RETURNCMD with TPM_NONOTIFY returns the chosen id instead of posting WM_COMMAND. A
    // dismissal returns 0.
    const UINT cmd = UINT(TrackPopupMenu(menus_[next].menu, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RETURNCMD | TPM_NONOTIFY,
                                         popup_.x, popup_.y, 0, main_.hwnd(), nullptr));
    inMenuLoop_ = false;
    // Decoding the id, e.g. 2005 gives menu 2005/1000 = 2 and entry 2005%1000-1 = 4.
    if (cmd != 0) ChooseMenuEntry(cmd / kMenuStride, cmd % kMenuStride - 1);
    next = pending_;
  }
  pending_ = SIZE_MAX;
}

void TWebShell::ChooseMenuEntry(size_t menu, size_t entry) {
  // Ids from a header that was rebuilt meanwhile are ignored when they are out of range.
  if (menu >= menus_.size() || entry >= menus_[menu].urls.size()) return;
  menuOpen_ = false;
  Step("choose " + std::to_string(menu) + "." + std::to_string(entry));
  if (showLogView) showLogView(false);
  Navigate(menus_[menu].urls[entry]);
}

void TWebShell::CloseMenu() {
  // menuOpen_ false stops Timer1Tick from tracking until the next open.
  menuOpen_ = false;
  Step("close");
  // A direct end of the menu loop rather than a synthesised Escape key: it
  // cannot land in another program when the menu is already gone.
  if (inMenuLoop_) EndMenu();
}

int TWebShell::MenuExtent(HMENU menu) const {
  MENUINFO mi{};
  mi.cbSize = sizeof mi;
  mi.fMask = MIM_MAXHEIGHT;
  // A menu's configured maximum height wins. Otherwise a fallback is estimated from the check-mark
  // height and the item count.
  if (GetMenuInfo(menu, &mi) && mi.cyMax != 0) return int(mi.cyMax);
  return MenuExtentFallback(GetSystemMetrics(SM_CYMENUCHECK), GetMenuItemCount(menu));
}

void TWebShell::Timer1Tick() {
  // Nothing to track unless a menu is open and its index is still valid.
  if (!menuOpen_ || current_ >= menus_.size()) return;
  TMenuTrackInput in;
  in.extent = MenuExtent(menus_[current_].menu);
  in.bandWidth = in.extent;
  RECT item{};
  // The band width is the first item's on-screen width while the loop runs, otherwise the menu
  // extent.
  if (inMenuLoop_ && GetMenuItemRect(main_.hwnd(), menus_[current_].menu, 0, &item)) in.bandWidth = item.right - item.left;
  in.popupX = popup_.x;
  in.popupY = popup_.y;
  const POINT cursor = cursorPos ? cursorPos() : POINT{0, 0};
  in.cursorX = cursor.x;
  in.cursorY = cursor.y;
  POINT client = cursor;
  ScreenToClient(main_.hwnd(), &client);
  const int dpi = main_.Scale(96);
  // The pointer is converted to 96-dpi units, e.g. at 144 dpi a client x of 300 becomes 300*96/144
  // = 200.
  in.clientX = MulDiv(client.x, 96, dpi);
  in.clientY = MulDiv(client.y, 96, dpi);
  in.current = current_;
  // Only the menu labels' boxes are passed; the business label's box is left out.
  in.labels.assign(boxes_.begin(), boxes_.begin() + std::min(boxes_.size(), menus_.size()));
  const TMenuTrackStep step = TrackHeaderMenu(in);
  switch (step.action) {
    case TMenuTrackStep::Stay:
      break;
    case TMenuTrackStep::Close:
      CloseMenu();
      break;
    case TMenuTrackStep::Switch:
      CloseMenu();
      // CloseMenu ends the running loop first, so this call only sets pending_, and the next menu
      // opens after the loop has returned.
      OpenHeaderMenu(step.next);
      break;
  }
}

void TWebShell::Step(const std::string& s) {
  // Step and Log do nothing when their port is unset.
  if (onMenuStep) onMenuStep(s);
}

void TWebShell::Log(const std::string& line) {
  if (log) log(line);
}

}  // namespace lark::desktop

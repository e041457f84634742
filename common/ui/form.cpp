/*
 * Builds a window and its child controls from static tables and keeps them addressable by name.
 * Create makes the window, reads the screen dpi, attaches the skin manager and calls CreateControl
 * for each table entry; each control becomes a Control record owned by the form, holding either a
 * system control window or an OwnCtl drawn here. Colours and fonts are resolved on demand from the
 * control's own values, its containers and the current skin, with fonts and brushes cached until
 * ApplySkin swaps the caches. Child notifications return through HandleMessage and FormMessage to
 * OnCommand, OnCtlColor and OnDrawItem, which call the stored handlers through Fire.
 */
#include "common/ui/form.h"

#include <commctrl.h>
#include <uxtheme.h>

#include <algorithm>
#include <map>
#include <tuple>

#include "common/ui/lamp.h"
#include "common/ui/led.h"
#include "common/ui/paint.h"
#include "common/ui/skin.h"
#include "common/win/encoding.h"

namespace lark::ui {
// What a memo keeps of appended lines (characters); see AppendLine.
constexpr int kMemoKeep = 256 * 1024;

namespace {

// A system colour is looked up at the moment of the call, so a system colour change shows at the
// next paint; other special values such as kSkin give black.
COLORREF ToColorRef(Color c) {
  if (IsSysColor(c)) return GetSysColor(SysColorIndex(c));
  if (IsPlainColor(c)) return c;
  return RGB(0, 0, 0);
}

// Fixed means a concrete colour, plain or system, as opposed to kSkin and kTransparent, which
// still need the skin or the container.
bool IsFixed(Color c) { return IsPlainColor(c) || IsSysColor(c); }

std::wstring WindowText(HWND h) {
  int n = GetWindowTextLengthW(h);
  std::wstring w(size_t(n) + 1, L'\0');
  // The buffer holds the terminator too; the string is then cut to the count actually copied,
  // which may be shorter than the length first reported.
  w.resize(size_t(GetWindowTextW(h, w.data(), n + 1)));
  return w;
}

// Splits at each newline and keeps empty pieces: "a\n\nb" gives three items and a trailing newline
// an empty last one; null or empty input gives none.
std::vector<std::string> SplitItems(const char* items) {
  std::vector<std::string> out;
  if (!items || !*items) return out;
  std::string_view s(items);
  size_t start = 0;
  for (;;) {
    size_t nl = s.find('\n', start);
    out.emplace_back(s.substr(start, nl == std::string_view::npos ? nl : nl - start));
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return out;
}

// Whether a font face is installed. A face that is missing (a skin's face
// on an older system, or under Wine) falls back to whatever GDI picks for
// Chinese text, so captions never turn into boxes.
int CALLBACK NoteFace(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) {
  *reinterpret_cast<bool*>(found) = true;
  // Returning zero stops the enumeration at the first match, which is all the flag needs.
  return 0;
}

bool FaceInstalled(const std::wstring& face) {
  // Answers are kept per face name for the life of the process, so each face is enumerated at most
  // once.
  static std::map<std::wstring, bool> known;
  auto it = known.find(face);
  if (it != known.end()) return it->second;
  LOGFONTW lf{};
  lf.lfCharSet = DEFAULT_CHARSET;
  // LF_FACESIZE - 1 leaves the last element of the zeroed struct untouched, so a long face is cut
  // but stays terminated.
  wcsncpy(lf.lfFaceName, face.c_str(), LF_FACESIZE - 1);
  bool found = false;
  HDC dc = GetDC(nullptr);
  EnumFontFamiliesExW(dc, &lf, &NoteFace, reinterpret_cast<LPARAM>(&found), 0);
  ReleaseDC(nullptr, dc);
  known[face] = found;
  return found;
}

void InitControlsOnce() {
  static bool done = false;
  // The first call registers the classes of every control CreateControl makes, tabs and progress
  // bars included; later calls return at once.
  if (done) return;
  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_WIN95_CLASSES | ICC_TAB_CLASSES | ICC_PROGRESS_CLASS |
                                           ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&icc);
  done = true;
}

// Panels and groups are the only containers: controls may name them as parent, and their windows
// pass child notifications up to the form.
bool IsContainer(Kind k) { return k == Kind::Panel || k == Kind::Group; }
// These kinds get an OwnCtl window and no WM_SETFONT; their font is selected at paint time.
bool IsOwnDrawn(Kind k) {
  return k == Kind::Label || k == Kind::Link || k == Kind::Line || k == Kind::Image ||
         IsContainer(k);
}

// The program file's icon in its drawing for the system's large or small
// size, loaded once and kept for the process (a shared load could hand out
// the large drawing for the small size).
HICON ProgramIcon(bool smallSize) {
  // Both sizes are loaded on the first call at the system metrics of that moment; a failed load
  // gives a null handle, which Create checks before WM_SETICON.
  static const HICON icons[2] = {
      static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kProgramIconId), IMAGE_ICON,
                                    GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), 0)),
      static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kProgramIconId), IMAGE_ICON,
                                    GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0)),
  };
  return icons[smallSize ? 1 : 0];
}

}  // namespace

// LR_CREATEDIBSECTION keeps the resource's own pixel format, so a 32-bit bitmap keeps its alpha
// for DrawImage; the caller owns the handle.
HBITMAP LoadBitmapResource(HINSTANCE instance, int id) {
  return static_cast<HBITMAP>(
      LoadImageW(instance, MAKEINTRESOURCEW(id), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
}

// One record per control, owned by controls_; box is in 96-dpi units, colours may still be kSkin
// or kTransparent, and container points at the enclosing panel or group record, or is null for the
// form itself.
struct Form::Control {
  std::string name;
  Kind kind = Kind::Label;
  int id = 0;
  Box box;
  // kSkin by default: the look follows the skin until the table or a setter fixes a colour.
  Color text = kSkin, back = kSkin, hot = kSkin;
  std::string font;
  int points = 0;
  bool bold = false;
  Align align = Align::Left;
  uint32_t flags = 0;
  Control* container = nullptr;
  // Radio buttons with the same number form one exclusive set for SetChecked; zero for other
  // kinds.
  int radioGroup = 0;

  HWND hwnd = nullptr;
  std::unique_ptr<Window> own;  // our own drawn controls
  // Borrowed: the cache deletes the font, the control never does.
  HFONT fontHandle = nullptr;   // from the form's cache
  // Owned: the destructor deletes it, and SetImage deletes the previous one before storing a new
  // one.
  HBITMAP image = nullptr;
  std::string hint;
  // True while the pointer is over an own-drawn control, from its first WM_MOUSEMOVE until
  // WM_MOUSELEAVE.
  bool hotNow = false;
  std::function<void()> onClick, onChange, onEnter, onLeave;

  ~Control() {
    // Only the image is freed here; the font belongs to the cache and own takes care of its
    // window.
    if (image) DeleteObject(image);
  }
};

// Fonts keyed by face, points and style bits, brushes by colour; every handle is deleted when its
// map is dropped or the cache destroyed.
struct Form::Caches {
  std::map<std::tuple<std::wstring, int, int>, HFONT> fonts;
  std::map<COLORREF, HBRUSH> brushes;
  void DropFonts() {
    for (auto& f : fonts) DeleteObject(f.second);
    fonts.clear();
  }
  void DropBrushes() {
    for (auto& b : brushes) DeleteObject(b.second);
    brushes.clear();
  }
  ~Caches() {
    DropFonts();
    DropBrushes();
  }
};

// Labels, links, lines, images, panels and groups: drawn here with the
// form's colours and fonts. Labels without handlers or hint let the mouse
// through to the form (so a borderless form can be dragged by them).
class Form::OwnCtl : public Window {
 public:
  // The Control record owns this object through own, so c_ stays valid for its whole life.
  OwnCtl(Form* form, Control* c) : form_(form), c_(c) {}
  // Destroying the window here stops messages from reaching an object that is gone.
  ~OwnCtl() override { Destroy(); }

 protected:
  LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp) override {
    // A message that ServePaint answers ends here; everything else goes through the switch.
    if (auto r = detail::ServePaint(hwnd(), msg, wp, lp, [this](HDC dc) { Paint(dc); })) return *r;
    switch (msg) {
      case WM_ENABLE:
        // The enabled state changes the text colour, so the control repaints.
        InvalidateRect(hwnd(), nullptr, FALSE);
        return 0;
      case WM_NCHITTEST:
        // HTTRANSPARENT hands the mouse to the window beneath, so a plain label neither takes
        // clicks nor blocks dragging the form.
        return Interactive() ? HTCLIENT : HTTRANSPARENT;
      case WM_SETCURSOR:
        if (c_->kind == Kind::Link) {
          SetCursor(LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_HAND)));
          return TRUE;
        }
        break;
      case WM_MOUSEMOVE:
        // Only the first move after entering starts leave tracking and fires onEnter; hotNow keeps
        // later moves quiet until WM_MOUSELEAVE.
        if (!c_->hotNow) {
          c_->hotNow = true;
          TRACKMOUSEEVENT t{sizeof t, TME_LEAVE, hwnd(), 0};
          TrackMouseEvent(&t);
          InvalidateRect(hwnd(), nullptr, FALSE);
          form_->Fire(c_->onEnter, "enter handler");
        }
        return 0;
      case WM_MOUSELEAVE:
        c_->hotNow = false;
        InvalidateRect(hwnd(), nullptr, FALSE);
        form_->Fire(c_->onLeave, "leave handler");
        return 0;
      case WM_LBUTTONDOWN:
        pressed_ = true;
        // Capture keeps the button-up coming here even when the mouse is released outside.
        SetCapture(hwnd());
        return 0;
      case WM_LBUTTONUP:
        if (pressed_) {
          pressed_ = false;
          ReleaseCapture();
          RECT rc;
          GetClientRect(hwnd(), &rc);
          POINT pt{short(LOWORD(lp)), short(HIWORD(lp))};
          // A click counts only if the button is released inside the client area, as with a push
          // button.
          if (PtInRect(&rc, pt)) Notify();
        }
        return 0;
      case WM_CAPTURECHANGED:
        // Losing the capture any other way cancels the press, so a later button-up does not click.
        pressed_ = false;
        break;
      // Containers pass their children's notifications to the form, which
      // owns all handlers and colours.
      case WM_COMMAND:
      case WM_NOTIFY:
      case WM_DRAWITEM:
      case WM_CTLCOLORSTATIC:
      case WM_CTLCOLOREDIT:
      case WM_CTLCOLORLISTBOX:
      case WM_CTLCOLORBTN:
        // Forwarding needs the form's window; without it the message goes to Default like any
        // other.
        if (IsContainer(c_->kind) && form_->hwnd()) return SendMessageW(form_->hwnd(), msg, wp, lp);
        break;
    }
    return Default(msg, wp, lp);
  }

 private:
  bool Interactive() const {
    // A link is always interactive; other kinds only with a handler or a hint, since the tooltip
    // needs the mouse messages.
    return c_->kind == Kind::Link || c_->onClick || c_->onEnter || c_->onLeave ||
           !c_->hint.empty();
  }
  void Notify() {
    // STN_CLICKED goes to the parent, the form or a container that forwards it, and ends in
    // OnCommand's default case.
    HWND parent = GetParent(hwnd());
    SendMessageW(parent, WM_COMMAND, MAKEWPARAM(c_->id, STN_CLICKED),
                 reinterpret_cast<LPARAM>(hwnd()));
  }

  void Paint(HDC dc) {
    RECT rc;
    GetClientRect(hwnd(), &rc);
    // Colours are resolved at every paint, so skin and enabled-state changes show at the next
    // redraw.
    const COLORREF back = ToColorRef(form_->ResolveBack(*c_));
    const COLORREF text = ToColorRef(form_->ResolveText(*c_));
    const COLORREF border = ToColorRef(form_->CurrentSkin().palette.border);
    detail::Fill(dc, rc, back);
    SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, text);
    // Without a cached font the stock GUI font is used; the previous font is selected back at the
    // end.
    HGDIOBJ oldFont = SelectObject(dc, c_->fontHandle ? c_->fontHandle : GetStockObject(DEFAULT_GUI_FONT));
    std::wstring caption = WindowText(hwnd());

    switch (c_->kind) {
      case Kind::Line: {
        // A line with a fixed colour of its own uses it; otherwise the skin's border colour.
        HPEN pen = CreatePen(PS_SOLID, 1, IsFixed(c_->text) ? text : border);
        HGDIOBJ op = SelectObject(dc, pen);
        // Wider than tall draws horizontally through the middle (a 200 by 2 box at y = 1),
        // otherwise vertically.
        if (rc.right >= rc.bottom) {
          MoveToEx(dc, 0, rc.bottom / 2, nullptr);
          LineTo(dc, rc.right, rc.bottom / 2);
        } else {
          MoveToEx(dc, rc.right / 2, 0, nullptr);
          LineTo(dc, rc.right / 2, rc.bottom);
        }
        SelectObject(dc, op);
        DeleteObject(pen);
        break;
      }
      case Kind::Image:
        if (c_->image) DrawImage(dc, rc);
        break;
      case Kind::Group: {
        TEXTMETRICW tm;
        GetTextMetricsW(dc, &tm);
        RECT frame = rc;
        // The frame starts half a text line down so that the caption sits across its top edge.
        frame.top = tm.tmHeight / 2;
        HBRUSH b = CreateSolidBrush(border);
        FrameRect(dc, &frame, b);
        DeleteObject(b);
        if (!caption.empty()) {
          RECT tr{8, 0, rc.right - 8, tm.tmHeight};
          // DT_CALCRECT only measures, setting tr.right to the caption's end; the padding and fill
          // below blank the frame line under the text.
          DrawTextW(dc, caption.c_str(), -1, &tr, DT_SINGLELINE | DT_NOPREFIX | DT_CALCRECT);
          tr.left -= 2;
          tr.right += 2;
          detail::Fill(dc, tr, back);
          // The left padding is given back, so the text starts at x = 8 while the filled gap stays
          // 2 pixels wider on each side.
          tr.left += 2;
          DrawTextW(dc, caption.c_str(), -1, &tr, DT_SINGLELINE | DT_NOPREFIX);
        }
        break;
      }
      case Kind::Panel:
        if (c_->flags & kBorder) {
          HBRUSH b = CreateSolidBrush(border);
          FrameRect(dc, &rc, b);
          DeleteObject(b);
        }
        break;
      default:
        DrawLabelText(dc, rc, caption);
        if (c_->flags & kBorder) {
          HBRUSH b = CreateSolidBrush(border);
          FrameRect(dc, &rc, b);
          DeleteObject(b);
        }
        break;
    }
    SelectObject(dc, oldFont);
  }

  void DrawLabelText(HDC dc, RECT rc, const std::wstring& caption) {
    if (caption.empty()) return;
    UINT fmt = DT_NOPREFIX | DT_EXPANDTABS;
    if (c_->align == Align::Center) fmt |= DT_CENTER;
    else if (c_->align == Align::Right) fmt |= DT_RIGHT;
    // Wrapping or an embedded newline needs multi-line drawing, since DT_SINGLELINE would show the
    // newline as nothing.
    const bool multi = (c_->flags & kWrap) || caption.find(L'\n') != std::wstring::npos;
    if (c_->flags & kWrap) fmt |= DT_WORDBREAK;
    if (!multi) {
      fmt |= DT_SINGLELINE;
      // DT_VCENTER works only with DT_SINGLELINE; multi-line text is centred by hand below.
      if (c_->flags & kVCenter) fmt |= DT_VCENTER;
    } else if (c_->flags & kVCenter) {
      RECT calc = rc;
      // Measures the wrapped height: 30 pixels of text in a 100-pixel box move the top to 35; text
      // taller than the box starts at the top.
      int h = DrawTextW(dc, caption.c_str(), -1, &calc, fmt | DT_CALCRECT);
      if (h < rc.bottom) rc.top = (rc.bottom - h) / 2;
    }
    DrawTextW(dc, caption.c_str(), -1, &rc, fmt);
  }

  void DrawImage(HDC dc, const RECT& rc) {
    BITMAP bm{};
    // An invalid bitmap handle draws nothing.
    if (!GetObjectW(c_->image, sizeof bm, &bm)) return;
    HDC src = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(src, c_->image);
    // A 32-bit bitmap is blended by its per-pixel alpha, which AlphaBlend expects premultiplied,
    // over the filled background; others are stretched with halftone smoothing; both fill the
    // client area.
    if (bm.bmBitsPixel == 32) {
      BLENDFUNCTION bf{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
      AlphaBlend(dc, 0, 0, rc.right, rc.bottom, src, 0, 0, bm.bmWidth, bm.bmHeight, bf);
    } else {
      SetStretchBltMode(dc, HALFTONE);
      StretchBlt(dc, 0, 0, rc.right, rc.bottom, src, 0, 0, bm.bmWidth, bm.bmHeight, SRCCOPY);
    }
    SelectObject(src, old);
    DeleteDC(src);
  }

  Form* form_;
  Control* c_;
  bool pressed_ = false;
};

// ---------------------------------------------------------------------------

Form::Form() : caches_(std::make_unique<Caches>()) {}

Form::~Form() {
  // Children first (their WM_DESTROY still sees this form whole), then the
  // fonts and brushes they were drawn with.
  Destroy();
  controls_.clear();
  // Detaching last records the manager's skin in lastSkin_, so CurrentSkin still answers after the
  // manager is gone.
  DetachSkins();
}

// The attached manager's skin comes first, then the skin in use when it was detached, then the
// built-in classic skin, then the first table entry.
const SkinDef& Form::CurrentSkin() const {
  if (skins_) return skins_->Skin();
  if (lastSkin_) return *lastSkin_;
  static const SkinDef* classic = FindSkin("Classic (internal)");
  return classic ? *classic : *BuiltinSkins().data;
}

// Turns 96-dpi layout units into device pixels: at 144 dpi a 100-unit box becomes 150 pixels.
int Form::Scale(int v) const { return MulDiv(v, dpi_, 96); }

void Form::DetachSkins() {
  if (skins_) {
    // lastSkin_ keeps the skin in use at the moment of detaching for later paints.
    lastSkin_ = &skins_->Skin();
    skins_->Detach(this);
    skins_ = nullptr;
  }
}

bool Form::Create(HINSTANCE instance, HWND owner, const FormDef& def, ControlTable controls,
                  SkinManager* skins) {
  // A form is created once; a second call fails.
  if (hwnd()) return false;
  InitControlsOnce();
  instance_ = instance ? instance : GetModuleHandleW(nullptr);
  {
    HDC dc = GetDC(nullptr);
    // The screen's vertical dpi is read once and used for all scaling; a failed query or
    // non-positive value means 96.
    dpi_ = dc ? GetDeviceCaps(dc, LOGPIXELSY) : 96;
    if (dpi_ <= 0) dpi_ = 96;
    ReleaseDC(nullptr, dc);
  }
  back_ = def.back;
  // WS_VISIBLE is held back so the controls exist and the window is centred before it first
  // appears.
  const bool visible = (def.style & WS_VISIBLE) != 0;
  // WS_CLIPCHILDREN keeps the form's background fill off its children; WS_EX_CONTROLPARENT lets
  // dialog keyboard navigation reach into it.
  const DWORD style = (def.style & ~WS_VISIBLE) | WS_CLIPCHILDREN;
  const DWORD exStyle = def.exStyle | WS_EX_CONTROLPARENT;

  RECT r{0, 0, Scale(def.width), Scale(def.height)};
  // Table sizes are client sizes: a top-level form grows by its frame and caption, a child form
  // takes them as they stand.
  if (!(style & WS_CHILD)) AdjustWindowRectEx(&r, style, FALSE, exStyle);
  WindowArgs a;
  a.instance = instance_;
  a.className = def.className;
  a.title = def.title;
  a.style = style;
  a.exStyle = exStyle;
  a.width = r.right - r.left;
  a.height = r.bottom - r.top;
  a.x = def.x;
  a.y = def.y;
  if (style & WS_CHILD) {
    // CW_USEDEFAULT has no meaning for a child window, so it becomes 0.
    if (a.x == CW_USEDEFAULT) a.x = 0;
    if (a.y == CW_USEDEFAULT) a.y = 0;
  }
  a.parent = owner;
  a.icon = def.icon;
  if (!Window::Create(a)) return false;

  // Without an icon of its own, a top-level form shows the program's icon in both sizes.
  if (!(style & WS_CHILD) && !def.icon) {
    if (HICON icon = ProgramIcon(false)) SendMessageW(hwnd(), WM_SETICON, ICON_BIG, LPARAM(icon));
    if (HICON icon = ProgramIcon(true)) SendMessageW(hwnd(), WM_SETICON, ICON_SMALL, LPARAM(icon));
  }
  if (skins) {
    skins_ = skins;
    // Attaching before the controls exist lets their first look already use the manager's skin.
    skins_->Attach(this);
  }
  for (size_t i = 0; i < controls.size; ++i) CreateControl(controls.data[i]);
  // Centring uses the full window size, so it comes after creation and before showing.
  if (def.center && !(style & WS_CHILD)) CenterOnScreen();
  if (visible) Show();
  return true;
}

bool Form::AddControl(const ControlDef& def) {
  // Controls can be added only once the form's window exists.
  if (!hwnd()) return false;
  return CreateControl(def);
}

bool Form::CreateControl(const ControlDef& def) {
  // Names are the keys of every lookup, so an empty or repeated name is reported and refused.
  if (!def.name || !*def.name || FindQuiet(def.name)) {
    ReportError("form", std::string("control without a name or twice: ") + (def.name ? def.name : ""));
    return false;
  }
  auto c = std::make_unique<Control>();
  c->name = def.name;
  c->kind = def.kind;
  // A table id of zero takes the next generated one.
  c->id = def.id ? def.id : nextId_++;
  c->box = def.box;
  c->text = def.text;
  c->back = def.back;
  c->hot = def.hot;
  c->font = def.font ? def.font : "";
  c->points = def.points;
  c->bold = def.bold;
  c->align = def.align;
  c->flags = def.flags;
  if (def.parent && *def.parent) {
    c->container = FindQuiet(def.parent);
    // A parent that is missing or not a panel or group is reported, and the control goes on the
    // form itself.
    if (!c->container || !IsContainer(c->container->kind)) {
      ReportError("form", std::string("no container ") + def.parent + " for " + def.name);
      c->container = nullptr;
    }
  }
  if (c->kind == Kind::Radio) {
    const Control* prev = nullptr;
    // Finds the most recently created control in the same container, whatever its kind.
    for (auto& o : controls_)
      if (o->container == c->container) prev = o.get();
    static int groups = 0;
    // Consecutive radios in one container share a group number until another kind comes between or
    // kGroupStart is set; the counter is static, so numbers stay distinct across all forms.
    c->radioGroup = (prev && prev->kind == Kind::Radio && !(c->flags & kGroupStart))
                        ? prev->radioGroup
                        : ++groups;
  }

  // Controls inside a container are children of its window, so their boxes are relative to it.
  const HWND parent = c->container ? c->container->hwnd : hwnd();
  const int x = Scale(def.box.x), y = Scale(def.box.y), w = Scale(def.box.w), h = Scale(def.box.h);
  DWORD style = WS_CHILD;
  if (!(def.flags & kHidden)) style |= WS_VISIBLE;
  if (def.flags & kDisabled) style |= WS_DISABLED;
  // A tab stop unless kNoTabStop; own-drawn controls drop it again below.
  const DWORD tab = (def.flags & kNoTabStop) ? 0 : WS_TABSTOP;
  // Every control but a radio button starts a group, so that automatic
  // radio buttons only ever switch their own siblings.
  if (c->kind != Kind::Radio || (def.flags & kGroupStart)) style |= WS_GROUP;
  const std::wstring caption = Utf8ToWide(def.caption ? def.caption : "");

  auto cannotCreate = [&c] {
    ReportError("form", "cannot create " + c->name);
    return false;
  };
  // Our own controls: the form keeps the object, the control its window.
  auto keep = [&c](std::unique_ptr<Window> own) {
    c->hwnd = own->hwnd();
    c->own = std::move(own);
  };
  const RECT box{x, y, x + w, y + h};
  // LED and lamp windows take only visibility and the enabled state from the table.
  const DWORD ownStyle = style & (WS_VISIBLE | WS_DISABLED);

  const wchar_t* cls = nullptr;
  DWORD exStyle = 0;
  switch (c->kind) {
    case Kind::Label:
    case Kind::Link:
    case Kind::Line:
    case Kind::Image:
    case Kind::Panel:
    case Kind::Group: {
      auto own = std::make_unique<OwnCtl>(this, c.get());
      WindowArgs a;
      a.instance = instance_;
      a.className = L"LarkdialStatic";
      a.title = def.caption ? def.caption : "";
      // Own-drawn controls never receive the focus by Tab.
      a.style = style & ~WS_TABSTOP;
      if (IsContainer(c->kind)) {
        a.style |= WS_CLIPCHILDREN;
        a.exStyle = WS_EX_CONTROLPARENT;
      }
      a.x = x;
      a.y = y;
      a.width = w;
      a.height = h;
      a.parent = parent;
      a.id = UINT(c->id);
      if (!own->Create(a)) return cannotCreate();
      keep(std::move(own));
      break;
    }
    case Kind::Led: {
      auto led = std::make_unique<LedDisplay>();
      if (!led->Create(instance_, parent, UINT(c->id), box, ownStyle)) return cannotCreate();
      // Any alignment other than Left or Right centres the digits.
      led->SetAlign(def.align == Align::Left    ? LedDisplay::Align::Left
                    : def.align == Align::Right ? LedDisplay::Align::Right
                                                : LedDisplay::Align::Center);
      led->SetText(def.caption ? def.caption : "");
      keep(std::move(led));
      break;
    }
    case Kind::Lamp: {
      auto lamp = std::make_unique<Lamp>();
      if (!lamp->Create(instance_, parent, UINT(c->id), box, ownStyle)) return cannotCreate();
      // A lamp with a fixed text colour uses it; kSkin or kTransparent gives grey.
      lamp->SetColors(IsFixed(def.text) ? ToColorRef(def.text) : RGB(128, 128, 128));
      keep(std::move(lamp));
      break;
    }
    case Kind::Edit:
    case Kind::Memo:
      cls = L"EDIT";
      exStyle = WS_EX_CLIENTEDGE;
      style |= tab;
      if (c->kind == Kind::Memo) {
        style |= ES_MULTILINE | ES_WANTRETURN | ES_AUTOVSCROLL | ES_AUTOHSCROLL | WS_VSCROLL |
                 WS_HSCROLL;
      } else {
        style |= ES_AUTOHSCROLL;
        if (def.align == Align::Center) style |= ES_CENTER;
        if (def.align == Align::Right) style |= ES_RIGHT;
        if (def.flags & kPassword) style |= ES_PASSWORD;
        if (def.flags & kNumber) style |= ES_NUMBER;
      }
      if (def.flags & kReadOnly) style |= ES_READONLY;
      break;
    case Kind::Button:
      cls = L"BUTTON";
      style |= BS_OWNERDRAW | tab;
      break;
    case Kind::Check:
      cls = L"BUTTON";
      style |= BS_AUTOCHECKBOX | tab;
      break;
    case Kind::Radio:
      cls = L"BUTTON";
      style |= BS_AUTORADIOBUTTON | tab;
      break;
    case Kind::Combo:
      cls = WC_COMBOBOXW;
      // kEditable gives a drop-down with an edit field; otherwise a list whose text comes only
      // from its items.
      style |= tab | WS_VSCROLL | CBS_AUTOHSCROLL |
               ((def.flags & kEditable) ? CBS_DROPDOWN : CBS_DROPDOWNLIST);
      if (def.flags & kSorted) style |= CBS_SORT;
      break;
    case Kind::ListBox:
      cls = WC_LISTBOXW;
      exStyle = WS_EX_CLIENTEDGE;
      // LBS_NOTIFY makes selection changes reach OnCommand; LBS_NOINTEGRALHEIGHT keeps the exact
      // box height.
      style |= tab | WS_VSCROLL | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT;
      if (def.flags & kSorted) style |= LBS_SORT;
      break;
    case Kind::Progress:
      cls = PROGRESS_CLASSW;
      break;
    case Kind::Tabs:
      cls = WC_TABCONTROLW;
      style |= tab | WS_CLIPSIBLINGS;
      break;
  }

  if (cls) {
    // A drop-down's height includes its open list.
    const int height = c->kind == Kind::Combo ? h + Scale(200) : h;
    // A child window's id travels in the menu argument.
    HWND ctl = CreateWindowExW(exStyle, cls, caption.c_str(), style, x, y, w, height, parent,
                               reinterpret_cast<HMENU>(static_cast<INT_PTR>(c->id)), instance_,
                               nullptr);
    if (!ctl) return cannotCreate();
    c->hwnd = ctl;
    // Themed check boxes and radio buttons ignore the text colour; without
    // the theme they take the skin's colours like everything else.
    if (c->kind == Kind::Check || c->kind == Kind::Radio) SetWindowTheme(ctl, L"", L"");
    // The mask character is set to '*' explicitly.
    if (c->kind == Kind::Edit && (def.flags & kPassword))
      SendMessageW(ctl, EM_SETPASSWORDCHAR, L'*', 0);
    // Room for the text AppendLine keeps (see there), once.
    if (c->kind == Kind::Memo) SendMessageW(ctl, EM_SETLIMITTEXT, WPARAM(2 * kMemoKeep), 0);
  }

  Control* raw = c.get();
  // The record joins controls_ before items, text and look are applied, because those calls find
  // the control by name.
  controls_.push_back(std::move(c));
  if (def.items) SetItems(raw->name, SplitItems(def.items));
  // A drop-down's caption is set through SetText, which for a plain list selects the item with
  // that text.
  if ((raw->kind == Kind::Combo) && def.caption && *def.caption) SetText(raw->name, def.caption);
  // ApplyLook comes last, once the window and its items exist, so fonts, colours and auto size see
  // the final content.
  ApplyLook(*raw);
  return true;
}

bool Form::RemoveControl(std::string_view name) {
  Control* c = Find(name);
  if (!c) return false;
  if (c->hwnd) DestroyWindow(c->hwnd);  // and the children of a container
  auto inside = [c](const Control* o) {
    for (const Control* p = o; p; p = p->container)
      if (p == c) return true;
    return false;
  };
  // Every record whose container chain reaches the removed control goes, with its OwnCtl object
  // and image; the removed control itself matches at the start of its chain.
  controls_.erase(std::remove_if(controls_.begin(), controls_.end(),
                                 [&](const std::unique_ptr<Control>& o) { return inside(o.get()); }),
                  controls_.end());
  return true;
}

// --- lookup ----------------------------------------------------------------

Form::Control* Form::FindQuiet(std::string_view name) const {
  // Exact, case-sensitive match; nothing is reported, unlike Find.
  for (auto& c : controls_)
    if (c->name == name) return c.get();
  return nullptr;
}

Form::Control* Form::Find(std::string_view name) const {
  Control* c = FindQuiet(name);
  // Every public accessor goes through Find, so a misspelt name is reported at each call.
  if (!c) ReportError("form", "no control named " + std::string(name));
  return c;
}

Form::Control* Form::FindById(int id) const {
  // The first control with this id is returned.
  for (auto& c : controls_)
    if (c->id == id) return c.get();
  return nullptr;
}

Form::Control* Form::FindByHandle(HWND h) const {
  if (!h) return nullptr;
  // A null handle never matches, not even a control whose window is null.
  for (auto& c : controls_)
    if (c->hwnd == h) return c.get();
  return nullptr;
}

bool Form::Has(std::string_view name) const { return FindQuiet(name) != nullptr; }

HWND Form::Handle(std::string_view name) const {
  Control* c = Find(name);
  return c ? c->hwnd : nullptr;
}

int Form::IdOf(std::string_view name) const {
  Control* c = Find(name);
  return c ? c->id : 0;
}

std::string Form::NameOf(int id) const {
  Control* c = FindById(id);
  return c ? c->name : std::string();
}

std::string Form::NameOf(HWND control) const {
  Control* c = FindByHandle(control);
  return c ? c->name : std::string();
}

std::vector<std::string> Form::Names() const {
  std::vector<std::string> out;
  for (auto& c : controls_) out.push_back(c->name);
  return out;
}

LedDisplay* Form::Led(std::string_view name) const {
  Control* c = Find(name);
  // The cast holds because CreateControl stores a LedDisplay in own for every Led control; the
  // check on kind keeps other controls out.
  return c && c->kind == Kind::Led ? static_cast<LedDisplay*>(c->own.get()) : nullptr;
}

Lamp* Form::LampOf(std::string_view name) const {
  Control* c = Find(name);
  return c && c->kind == Kind::Lamp ? static_cast<Lamp*>(c->own.get()) : nullptr;
}

// --- state -----------------------------------------------------------------

std::string Form::Text(std::string_view name) const {
  Control* c = Find(name);
  // The window text is read as UTF-16 and returned as UTF-8.
  return c ? WideToUtf8(WindowText(c->hwnd)) : std::string();
}

bool Form::SetText(std::string_view name, std::string_view text) {
  Control* c = Find(name);
  if (!c) return false;
  std::wstring w = Utf8ToWide(text);
  if (c->kind == Kind::Combo && !(c->flags & kEditable)) {
    // A drop-down list shows only its items: select the one with this text.
    LRESULT i = SendMessageW(c->hwnd, CB_FINDSTRINGEXACT, WPARAM(-1), LPARAM(w.c_str()));
    SendMessageW(c->hwnd, CB_SETCURSEL, i == CB_ERR ? WPARAM(-1) : WPARAM(i), 0);
    // Empty text clears the selection and counts as success; other text fails when no item matches
    // it exactly.
    return i != CB_ERR || w.empty();
  }
  const bool done = SetWindowTextW(c->hwnd, w.c_str()) != FALSE;
  // An auto-sized label or link then resizes to the new text.
  if (done) FitToText(*c);
  return done;
}

bool Form::Modified(std::string_view name) const {
  Control* c = Find(name);
  // Only edits and memos have a modified flag; other kinds give false.
  return c && (c->kind == Kind::Edit || c->kind == Kind::Memo) && SendMessageW(c->hwnd, EM_GETMODIFY, 0, 0) != 0;
}

void Form::AppendLine(std::string_view name, std::string_view line) {
  Control* c = Find(name);
  if (!c) return;
  std::wstring w = Utf8ToWide(line);
  if (c->kind == Kind::ListBox) {
    LRESULT i = SendMessageW(c->hwnd, LB_ADDSTRING, 0, LPARAM(w.c_str()));
    // Scrolling to the new item keeps the newest line in view; a negative result (an error) skips
    // it.
    if (i >= 0) SendMessageW(c->hwnd, LB_SETTOPINDEX, WPARAM(i), 0);
    return;
  }
  w += L"\r\n";
  // An edit control refuses text past its limit (about 30,000 characters
  // by default) without a word, so a log view would stop showing new lines
  // after a busy hour. The limit is lifted to twice the kept size when the
  // memo is made, and the oldest lines go, a quarter of the kept size at a time, so the view
  // stays bounded and appending stays cheap.
  int end = GetWindowTextLengthW(c->hwnd);
  if (end + int(w.size()) > kMemoKeep) {
    // With 262,140 characters shown and a 10-character line, the overflow is 6 and target is 6 +
    // 65,536 = 65,542; text is cut up to the start of the line after that character.
    const int target = end + int(w.size()) - kMemoKeep + kMemoKeep / 4;
    // target is clamped to end, so the character asked about lies inside the text.
    const LRESULT line = SendMessageW(c->hwnd, EM_LINEFROMCHAR, WPARAM(target < end ? target : end), 0);
    LRESULT cut = SendMessageW(c->hwnd, EM_LINEINDEX, WPARAM(line + 1), 0);
    // EM_LINEINDEX gives -1 for a line past the last one; then the whole text is cut.
    if (cut < 0 || cut > end) cut = end;
    SendMessageW(c->hwnd, EM_SETSEL, 0, LPARAM(cut));
    SendMessageW(c->hwnd, EM_REPLACESEL, FALSE, LPARAM(L""));
    end = GetWindowTextLengthW(c->hwnd);
  }
  // The caret is moved to the end and the empty selection replaced, which appends without reading
  // the text back.
  SendMessageW(c->hwnd, EM_SETSEL, WPARAM(end), LPARAM(end));
  SendMessageW(c->hwnd, EM_REPLACESEL, FALSE, LPARAM(w.c_str()));
}

bool Form::Checked(std::string_view name) const {
  Control* c = Find(name);
  return c && SendMessageW(c->hwnd, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void Form::SetChecked(std::string_view name, bool checked) {
  Control* c = Find(name);
  if (!c) return;
  // BM_SETCHECK does not uncheck the other buttons, so the rest of the group is cleared here
  // first.
  if (checked && c->kind == Kind::Radio) {
    for (auto& o : controls_)
      if (o.get() != c && o->kind == Kind::Radio && o->radioGroup == c->radioGroup)
        SendMessageW(o->hwnd, BM_SETCHECK, BST_UNCHECKED, 0);
  }
  SendMessageW(c->hwnd, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

bool Form::Enabled(std::string_view name) const {
  Control* c = Find(name);
  return c && IsWindowEnabled(c->hwnd);
}

void Form::SetEnabled(std::string_view name, bool enabled) {
  Control* c = Find(name);
  if (!c) return;
  EnableWindow(c->hwnd, enabled);
  // Repainting with erase makes own-drawn controls show the disabled colour at once.
  InvalidateRect(c->hwnd, nullptr, TRUE);
}

bool Form::Visible(std::string_view name) const {
  Control* c = Find(name);
  // The style bit is read, not IsWindowVisible, so a control counts as visible even while the form
  // is hidden.
  return c && (GetWindowLongW(c->hwnd, GWL_STYLE) & WS_VISIBLE);
}

void Form::SetVisible(std::string_view name, bool visible) {
  Control* c = Find(name);
  // SW_SHOWNA shows the control without activating it.
  if (c) ShowWindow(c->hwnd, visible ? SW_SHOWNA : SW_HIDE);
}

void Form::Focus(std::string_view name) {
  Control* c = Find(name);
  if (c) SetFocus(c->hwnd);
}

// --- items -----------------------------------------------------------------

void Form::SetItems(std::string_view name, const std::vector<std::string>& items) {
  Control* c = Find(name);
  if (!c) return;
  switch (c->kind) {
    case Kind::Combo: SendMessageW(c->hwnd, CB_RESETCONTENT, 0, 0); break;
    case Kind::ListBox: SendMessageW(c->hwnd, LB_RESETCONTENT, 0, 0); break;
    case Kind::Tabs: SendMessageW(c->hwnd, TCM_DELETEALLITEMS, 0, 0); break;
    // Other kinds have no items: the call is reported and nothing is cleared.
    default: ReportError("form", c->name + " has no items"); return;
  }
  // Each item goes through AddItem, which finds the control again by name.
  for (const auto& i : items) AddItem(name, i);
}

void Form::AddItem(std::string_view name, std::string_view item) {
  Control* c = Find(name);
  if (!c) return;
  std::wstring w = Utf8ToWide(item);
  switch (c->kind) {
    case Kind::Combo: SendMessageW(c->hwnd, CB_ADDSTRING, 0, LPARAM(w.c_str())); break;
    case Kind::ListBox: SendMessageW(c->hwnd, LB_ADDSTRING, 0, LPARAM(w.c_str())); break;
    case Kind::Tabs: {
      TCITEMW ti{};
      ti.mask = TCIF_TEXT;
      ti.pszText = w.data();
      int n = int(SendMessageW(c->hwnd, TCM_GETITEMCOUNT, 0, 0));
      // Inserting at the current count appends, so tabs keep the order given.
      SendMessageW(c->hwnd, TCM_INSERTITEMW, WPARAM(n), LPARAM(&ti));
      break;
    }
    default: ReportError("form", c->name + " has no items"); break;
  }
}

int Form::ItemCount(std::string_view name) const {
  Control* c = Find(name);
  if (!c) return 0;
  switch (c->kind) {
    case Kind::Combo: return int(SendMessageW(c->hwnd, CB_GETCOUNT, 0, 0));
    case Kind::ListBox: return int(SendMessageW(c->hwnd, LB_GETCOUNT, 0, 0));
    case Kind::Tabs: return int(SendMessageW(c->hwnd, TCM_GETITEMCOUNT, 0, 0));
    default: return 0;
  }
}

std::string Form::Item(std::string_view name, int index) const {
  Control* c = Find(name);
  if (!c || index < 0) return {};
  std::wstring w;
  switch (c->kind) {
    case Kind::Combo:
    case Kind::ListBox: {
      // Both are asked alike and fail alike.
      static_assert(CB_ERR == LB_ERR);
      const bool combo = c->kind == Kind::Combo;
      LRESULT n = SendMessageW(c->hwnd, combo ? CB_GETLBTEXTLEN : LB_GETTEXTLEN, WPARAM(index), 0);
      // An index out of range gives LB_ERR and an empty result.
      if (n == LB_ERR) return {};
      // One more element for the terminator that the text query writes.
      w.resize(size_t(n) + 1);
      n = SendMessageW(c->hwnd, combo ? CB_GETLBTEXT : LB_GETTEXT, WPARAM(index),
                       LPARAM(w.data()));
      w.resize(n == LB_ERR ? 0 : size_t(n));
      break;
    }
    case Kind::Tabs: {
      wchar_t buf[256] = {};
      TCITEMW ti{};
      ti.mask = TCIF_TEXT;
      ti.pszText = buf;
      // Tab captions are read into a 256-character buffer: 255 usable characters and the
      // terminator.
      ti.cchTextMax = 255;
      if (!SendMessageW(c->hwnd, TCM_GETITEMW, WPARAM(index), LPARAM(&ti))) return {};
      w = buf;
      break;
    }
    default: break;
  }
  return WideToUtf8(w);
}

int Form::Selected(std::string_view name) const {
  Control* c = Find(name);
  if (!c) return -1;
  LRESULT r = -1;
  switch (c->kind) {
    case Kind::Combo: r = SendMessageW(c->hwnd, CB_GETCURSEL, 0, 0); break;
    case Kind::ListBox: r = SendMessageW(c->hwnd, LB_GETCURSEL, 0, 0); break;
    case Kind::Tabs: r = SendMessageW(c->hwnd, TCM_GETCURSEL, 0, 0); break;
    default: break;
  }
  // Every error and every other kind becomes -1.
  return r < 0 ? -1 : int(r);
}

void Form::Select(std::string_view name, int index) {
  Control* c = Find(name);
  if (!c) return;
  switch (c->kind) {
    // An index of -1 clears the selection of a drop-down or list.
    case Kind::Combo: SendMessageW(c->hwnd, CB_SETCURSEL, WPARAM(index), 0); break;
    case Kind::ListBox: SendMessageW(c->hwnd, LB_SETCURSEL, WPARAM(index), 0); break;
    case Kind::Tabs: SendMessageW(c->hwnd, TCM_SETCURSEL, WPARAM(index), 0); break;
    default: break;
  }
}

void Form::SetProgress(std::string_view name, int position, int maximum) {
  Control* c = Find(name);
  if (!c) return;
  // The range always starts at 0, and a non-positive maximum becomes 1 so it is never empty.
  SendMessageW(c->hwnd, PBM_SETRANGE32, 0, LPARAM(maximum > 0 ? maximum : 1));
  SendMessageW(c->hwnd, PBM_SETPOS, WPARAM(position), 0);
}

bool Form::SetImageResource(std::string_view name, HINSTANCE instance, int id) {
  // Ownership of the loaded bitmap passes to SetImage.
  HBITMAP image = LoadBitmapResource(instance, id);
  if (!image) return false;
  SetImage(name, image);
  return true;
}

void Form::SetImage(std::string_view name, HBITMAP bitmap) {
  Control* c = Find(name);
  if (!c) {
    // The form owns the bitmap from the call on, so one for an unknown name is deleted here.
    if (bitmap) DeleteObject(bitmap);
    return;
  }
  if (c->image) DeleteObject(c->image);
  c->image = bitmap;
  InvalidateRect(c->hwnd, nullptr, FALSE);
}

void Form::EnsureTooltip() {
  // Created on first need, and again only after its window has been destroyed.
  if (tooltip_ && IsWindow(tooltip_)) return;
  tooltip_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                             WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT,
                             CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, hwnd(), nullptr,
                             instance_, nullptr);
}

void Form::SetHint(std::string_view name, std::string_view hint) {
  Control* c = Find(name);
  if (!c) return;
  const bool had = !c->hint.empty();
  c->hint = std::string(hint);
  EnsureTooltip();
  if (!tooltip_) return;
  std::wstring w = Utf8ToWide(hint);
  TOOLINFOW ti{};
  ti.cbSize = TTTOOLINFOW_V1_SIZE;  // accepted by every comctl32 version
  // TTF_IDISHWND names the tool by the control's handle, and TTF_SUBCLASS lets the tooltip watch
  // that control's mouse messages itself.
  ti.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  ti.hwnd = hwnd();
  ti.uId = reinterpret_cast<UINT_PTR>(c->hwnd);
  ti.lpszText = w.data();
  // An empty hint removes the tool; a control that had a hint gets new text, otherwise a new tool.
  // A hint also makes an own-drawn label take the mouse, through Interactive.
  if (c->hint.empty()) SendMessageW(tooltip_, TTM_DELTOOLW, 0, LPARAM(&ti));
  else SendMessageW(tooltip_, had ? TTM_UPDATETIPTEXTW : TTM_ADDTOOLW, 0, LPARAM(&ti));
}

std::string Form::Hint(std::string_view name) const {
  Control* c = Find(name);
  return c ? c->hint : std::string();
}

Box Form::GetBox(std::string_view name) const {
  Control* c = Find(name);
  return c ? c->box : Box{};
}

void Form::SetBox(std::string_view name, const Box& box) {
  Control* c = Find(name);
  if (!c) return;
  c->box = box;
  // A drop-down keeps the extra height for its list, as at creation.
  const int h = c->kind == Kind::Combo ? Scale(box.h) + Scale(200) : Scale(box.h);
  MoveWindow(c->hwnd, Scale(box.x), Scale(box.y), Scale(box.w), h, TRUE);
  // Auto-sized labels then correct their width to the text.
  FitToText(*c);
}

SIZE Form::TextExtent(const Control& c) const {
  std::wstring w = WindowText(c.hwnd);
  HDC dc = GetDC(c.hwnd);
  HGDIOBJ old = SelectObject(dc, c.fontHandle ? c.fontHandle : GetStockObject(DEFAULT_GUI_FONT));
  RECT r{0, 0, 0, 0};
  // DT_CALCRECT on an empty rectangle measures the natural size of the text, every line included.
  DrawTextW(dc, w.c_str(), int(w.size()), &r, DT_CALCRECT | DT_NOPREFIX | DT_EXPANDTABS);
  SelectObject(dc, old);
  ReleaseDC(c.hwnd, dc);
  return SIZE{r.right - r.left, r.bottom - r.top};
}

SIZE Form::MeasureText(std::string_view name) const {
  Control* c = Find(name);
  if (!c) return SIZE{0, 0};
  const SIZE px = TextExtent(*c);
  // Converted back to 96-dpi units: at 120 dpi, 150 pixels give 120.
  return SIZE{MulDiv(px.cx, 96, dpi_), MulDiv(px.cy, 96, dpi_)};
}

void Form::FitToText(Control& c) {
  // Only auto-sized labels and links with a window are fitted.
  if (!(c.flags & kAutoSize) || (c.kind != Kind::Label && c.kind != Kind::Link) || !c.hwnd) return;
  // In device pixels, so that no rounding through 96 dpi cuts a pixel off
  // the text; the box in 96-dpi pixels follows, rounded up.
  const int width = TextExtent(c).cx;
  RECT now{};
  GetWindowRect(c.hwnd, &now);
  // The window rectangle is turned from screen coordinates into the parent's client coordinates.
  MapWindowPoints(nullptr, GetParent(c.hwnd), reinterpret_cast<POINT*>(&now), 2);
  const int right = now.right;
  // A right-aligned label keeps its right edge and grows or shrinks to the left; any other keeps
  // its left edge.
  const int left = c.align == Align::Right ? right - width : now.left;
  // Rounded up: 151 pixels at 144 dpi give (14,496 + 143) / 144 = 101 units.
  const int boxW = (width * 96 + dpi_ - 1) / dpi_;
  if (c.align == Align::Right) c.box.x += c.box.w - boxW;
  c.box.w = boxW;
  // Nothing moves when width and left edge already match, so repeated calls cause no repaint.
  if (now.right - now.left == width && now.left == left) return;
  SetWindowPos(c.hwnd, nullptr, left, now.top, width, now.bottom - now.top, SWP_NOZORDER | SWP_NOACTIVATE);
  InvalidateRect(c.hwnd, nullptr, TRUE);
}

// --- colours and fonts -----------------------------------------------------

bool Form::InAccent(const Control* container) const {
  // Walks outward: an accent panel counts even with its own background, while any other container
  // with a fixed background ends the walk.
  for (const Control* p = container; p; p = p->container) {
    if (p->kind == Kind::Panel && (p->flags & kAccent)) return true;
    if (IsFixed(p->back)) return false;
  }
  return false;
}

Color Form::ContainerBack(const Control* container) const {
  // A container's background is its own resolved one, which may itself come from further out.
  if (container) return ResolveBack(*container);
  // The form's own background when fixed, else the skin's window colour.
  return IsFixed(back_) ? back_ : CurrentSkin().palette.window;
}

Color Form::ResolveBack(const Control& c) const {
  if (IsFixed(c.back)) return c.back;
  const Palette& p = CurrentSkin().palette;
  switch (c.kind) {
    case Kind::Panel:
      // The accent applies only to kSkin; a transparent accent panel shows its container.
      if (c.back == kSkin && (c.flags & kAccent)) return p.title;
      return ContainerBack(c.container);
    case Kind::Edit:
    case Kind::Memo:
    case Kind::Combo:
    case Kind::ListBox:
      // kSkin takes the palette's edit colour, kTransparent the container's.
      return c.back == kSkin ? p.editBack : ContainerBack(c.container);
    case Kind::Button:
      return c.back == kSkin ? p.buttonFace : ContainerBack(c.container);
    case Kind::Led:
      // LED cells are black unless given another background.
      return c.back == kSkin ? Rgb(0, 0, 0) : ContainerBack(c.container);
    default:
      return ContainerBack(c.container);
  }
}

Color Form::ResolveText(const Control& c) const {
  const Palette& p = CurrentSkin().palette;
  // A control without a window counts as enabled.
  const bool enabled = !c.hwnd || IsWindowEnabled(c.hwnd);
  // While a link is hot, a fixed hot colour wins even over a fixed text colour.
  if (c.kind == Kind::Link && c.hotNow && IsFixed(c.hot)) return c.hot;
  if (IsFixed(c.text)) return c.text;
  switch (c.kind) {
    case Kind::Link:
      if (!enabled) return p.disabledText;
      if (c.hotNow) return p.linkHot;
      // The link colour is meant for the window colour, not the accent.
      return InAccent(c.container) ? p.titleText : p.link;
    case Kind::Edit:
    case Kind::Memo:
    case Kind::Combo:
    case Kind::ListBox:
      return p.editText;
    case Kind::Button:
      return enabled ? p.buttonText : p.disabledText;
    case Kind::Line:
      return p.border;
    case Kind::Led:
      return Rgb(0, 255, 0);
    case Kind::Lamp:
      return Rgb(128, 128, 128);
    default:
      if (!enabled) return p.disabledText;
      return InAccent(c.container) ? p.titleText : p.text;
  }
}

HFONT Form::FontFor(const Control& c) {
  const SkinDef& skin = CurrentSkin();
  // The control's own face and size take precedence over the skin's.
  std::wstring face = Utf8ToWide(c.font.empty() ? std::string(skin.fontFace) : c.font);
  const int points = c.points > 0 ? c.points : skin.fontPoints;
  const bool underline = (c.flags & kUnderline) || c.kind == Kind::Link;
  // Style bits: 1 bold, 2 italic, 4 underline; a bold link gets 5.
  const int style = (c.bold ? 1 : 0) | ((c.flags & kItalic) ? 2 : 0) | (underline ? 4 : 0);
  auto key = std::make_tuple(face, points, style);
  auto it = caches_->fonts.find(key);
  if (it != caches_->fonts.end()) return it->second;

  LOGFONTW lf{};
  // A negative height asks for the character height: 9 points at 96 dpi give -12 pixels.
  lf.lfHeight = -MulDiv(points, dpi_, 72);
  lf.lfWeight = c.bold ? FW_BOLD : FW_NORMAL;
  lf.lfItalic = (style & 2) ? TRUE : FALSE;
  lf.lfUnderline = underline ? TRUE : FALSE;
  lf.lfCharSet = DEFAULT_CHARSET;
  lf.lfQuality = DEFAULT_QUALITY;
  if (FaceInstalled(face)) {
    wcsncpy(lf.lfFaceName, face.c_str(), LF_FACESIZE - 1);
  } else {
    // Leaving the face empty with the Chinese character set lets GDI choose an installed font that
    // covers it.
    lf.lfCharSet = GB2312_CHARSET;
  }
  HFONT f = CreateFontIndirectW(&lf);
  caches_->fonts[key] = f;
  return f;
}

HBRUSH Form::BrushFor(COLORREF c) {
  auto it = caches_->brushes.find(c);
  if (it != caches_->brushes.end()) return it->second;
  HBRUSH b = CreateSolidBrush(c);
  caches_->brushes[c] = b;
  return b;
}

void Form::ApplyLook(Control& c) {
  HFONT f = FontFor(c);
  c.fontHandle = f;
  // Only system controls take WM_SETFONT; own-drawn ones select fontHandle at paint time, and LED
  // and lamp take none.
  if (!IsOwnDrawn(c.kind) && c.kind != Kind::Led && c.kind != Kind::Lamp)
    SendMessageW(c.hwnd, WM_SETFONT, WPARAM(f), FALSE);
  const COLORREF back = ToColorRef(ResolveBack(c));
  if (c.kind == Kind::Led) {
    const COLORREF lit = ToColorRef(ResolveText(c));
    // The LED gets its lit, unlit and background colours explicitly, the unlit one derived from
    // the other two.
    static_cast<LedDisplay*>(c.own.get())->SetColors(lit, detail::Mix(lit, back, 40), back);
  } else if (c.kind == Kind::Lamp) {
    static_cast<Lamp*>(c.own.get())->SetBackColor(back);
  }
  FitToText(c);  // a skin's font may be wider or narrower
  InvalidateRect(c.hwnd, nullptr, TRUE);
}

void Form::ApplySkin() {
  if (!hwnd()) return;
  // New fonts first, the old ones go once no control uses them.
  auto old = std::make_unique<Caches>();
  // The old handles live until this function returns, when old's destructor deletes them after
  // every control has its new font.
  std::swap(old->fonts, caches_->fonts);
  std::swap(old->brushes, caches_->brushes);
  // ApplyLook refills the emptied caches through FontFor, one font per face, size and style in
  // use.
  for (auto& c : controls_) ApplyLook(*c);
  RedrawWindow(hwnd(), nullptr, nullptr,
               RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_FRAME);
}

void Form::SetTextColor(std::string_view name, Color color) {
  Control* c = Find(name);
  if (!c) return;
  // Setting kSkin again returns the control to the skin's colour.
  c->text = color;
  ApplyLook(*c);
}

void Form::SetBackColor(std::string_view name, Color color) {
  Control* c = Find(name);
  if (!c) return;
  c->back = color;
  // Children that show through take the new colour too.
  for (auto& o : controls_) {
    // Walks each control's container chain; the changed control matches at the start of its own,
    // so it is restyled too.
    for (const Control* p = o.get(); p; p = p->container)
      if (p == c) {
        ApplyLook(*o);
        break;
      }
  }
}

COLORREF Form::TextColorOf(std::string_view name) const {
  Control* c = Find(name);
  // CLR_INVALID for an unknown name.
  return c ? ToColorRef(ResolveText(*c)) : CLR_INVALID;
}

COLORREF Form::BackColorOf(std::string_view name) const {
  Control* c = Find(name);
  return c ? ToColorRef(ResolveBack(*c)) : CLR_INVALID;
}

COLORREF Form::FormBackColor() const { return ToColorRef(ContainerBack(nullptr)); }

LRESULT Form::OnCtlColor(UINT msg, HDC dc, HWND control) {
  Control* c = FindByHandle(control);
  if (!c) c = FindByHandle(GetParent(control));  // the edit inside a drop-down
  if (!c) return Default(msg, WPARAM(dc), LPARAM(control));
  const COLORREF text = ToColorRef(ResolveText(*c));
  const COLORREF back = ToColorRef(ResolveBack(*c));
  ::SetTextColor(dc, text);
  SetBkColor(dc, back);
  // The brush comes from the cache and stays owned by it, since the returned brush must outlive
  // this message.
  return reinterpret_cast<LRESULT>(BrushFor(back));
}

bool Form::OnDrawItem(DRAWITEMSTRUCT& d) {
  // Only owner-drawn buttons are painted here; anything else goes on to the default handling.
  if (d.CtlType != ODT_BUTTON) return false;
  Control* c = FindByHandle(d.hwndItem);
  if (!c) return false;
  const bool pressed = d.itemState & ODS_SELECTED;
  const bool focused = d.itemState & ODS_FOCUS;
  COLORREF face = ToColorRef(ResolveBack(*c));
  // Frame and pressed face both derive from the resolved face, so they follow any skin.
  if (pressed) face = detail::Mix(face, RGB(0, 0, 0), 210);
  const COLORREF text = ToColorRef(ResolveText(*c));
  RECT rc = d.rcItem;
  detail::Fill(d.hDC, rc, face);
  HBRUSH frame = CreateSolidBrush(detail::Mix(face, RGB(0, 0, 0), 170));
  FrameRect(d.hDC, &rc, frame);
  // The default button gets a second, inner frame.
  if (c->flags & kDefault) {
    RECT inner{rc.left + 1, rc.top + 1, rc.right - 1, rc.bottom - 1};
    FrameRect(d.hDC, &inner, frame);
  }
  DeleteObject(frame);
  std::wstring caption = WindowText(d.hwndItem);
  HGDIOBJ old = SelectObject(d.hDC, c->fontHandle);
  SetBkMode(d.hDC, TRANSPARENT);
  ::SetTextColor(d.hDC, text);
  RECT tr = rc;
  // Pressed text shifts one pixel down and to the right.
  if (pressed) OffsetRect(&tr, 1, 1);
  DrawTextW(d.hDC, caption.c_str(), -1, &tr, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  SelectObject(d.hDC, old);
  // ODS_NOFOCUSRECT hides the focus frame until the keyboard is used.
  if (focused && !(d.itemState & ODS_NOFOCUSRECT)) {
    RECT fr{rc.left + 3, rc.top + 3, rc.right - 3, rc.bottom - 3};
    ::SetTextColor(d.hDC, text);
    DrawFocusRect(d.hDC, &fr);
  }
  return true;
}

// --- events ----------------------------------------------------------------

void Form::Fire(const std::function<void()>& fn, const char* what) {
  if (!fn) return;
  std::function<void()> copy = fn;  // the handler may replace itself
  Guarded(what, copy);
}

void Form::OnClick(std::string_view name, std::function<void()> fn) {
  // Each setter replaces any earlier handler; an empty function clears it.
  if (Control* c = Find(name)) c->onClick = std::move(fn);
}
void Form::OnChange(std::string_view name, std::function<void()> fn) {
  if (Control* c = Find(name)) c->onChange = std::move(fn);
}
void Form::OnEnter(std::string_view name, std::function<void()> fn) {
  if (Control* c = Find(name)) c->onEnter = std::move(fn);
}
void Form::OnLeave(std::string_view name, std::function<void()> fn) {
  if (Control* c = Find(name)) c->onLeave = std::move(fn);
}

void Form::Click(std::string_view name) {
  Control* c = Find(name);
  // Unknown and disabled controls ignore programmatic clicks.
  if (!c || !IsWindowEnabled(c->hwnd)) return;
  if (c->kind == Kind::Button || c->kind == Kind::Check || c->kind == Kind::Radio) {
    // BM_CLICK acts as a mouse click, including the check state change and BN_CLICKED.
    SendMessageW(c->hwnd, BM_CLICK, 0, 0);
  } else {
    // Other kinds get the same STN_CLICKED their window sends on a real click.
    SendMessageW(GetParent(c->hwnd), WM_COMMAND, MAKEWPARAM(c->id, STN_CLICKED),
                 reinterpret_cast<LPARAM>(c->hwnd));
  }
}

void Form::OnCommand(int id, int code, HWND control) {
  // The handle is tried first; the id only when the handle is null or unknown.
  Control* c = control ? FindByHandle(control) : nullptr;
  if (!c) c = FindById(id);
  if (!c) {
    // Enter and Escape from the dialog keyboard interface.
    if (id == IDOK || id == IDCANCEL) {
      // IDOK fires the first visible, enabled kDefault control's click handler and IDCANCEL the
      // first kCancel one; with no such control, Escape ends a modal form.
      const uint32_t flag = id == IDOK ? kDefault : kCancel;
      for (auto& o : controls_) {
        if ((o->flags & flag) && IsWindowEnabled(o->hwnd) &&
            (GetWindowLongW(o->hwnd, GWL_STYLE) & WS_VISIBLE)) {
          Fire(o->onClick, "click handler");
          return;
        }
      }
      if (id == IDCANCEL && modal_) EndModal(IDCANCEL);
    }
    return;
  }
  switch (c->kind) {
    case Kind::Button:
    case Kind::Check:
    case Kind::Radio:
      // Buttons, check boxes and radios all fire onClick, never onChange.
      if (code == BN_CLICKED) Fire(c->onClick, "click handler");
      break;
    case Kind::Edit:
    case Kind::Memo:
      if (code == EN_CHANGE) Fire(c->onChange, "change handler");
      break;
    case Kind::Combo:
      // A drop-down list fires on selection, an editable drop-down also on typing.
      if (code == CBN_SELCHANGE || code == CBN_EDITCHANGE) Fire(c->onChange, "change handler");
      break;
    case Kind::ListBox:
      if (code == LBN_SELCHANGE) Fire(c->onChange, "change handler");
      break;
    default:
      // Own-drawn and any other kinds fire onClick on STN_CLICKED.
      if (code == STN_CLICKED) Fire(c->onClick, "click handler");
      break;
  }
}

// --- window ----------------------------------------------------------------

void Form::SetTitle(std::string_view title) { SetWindowTextW(hwnd(), Utf8ToWide(title).c_str()); }
std::string Form::Title() const { return WideToUtf8(WindowText(hwnd())); }

void Form::SetClientSize(int width, int height) {
  RECT r{0, 0, Scale(width), Scale(height)};
  const DWORD style = DWORD(GetWindowLongW(hwnd(), GWL_STYLE));
  const DWORD ex = DWORD(GetWindowLongW(hwnd(), GWL_EXSTYLE));
  // A client size in 96-dpi units becomes a window size, menu bar included.
  if (!(style & WS_CHILD)) AdjustWindowRectEx(&r, style, GetMenu(hwnd()) != nullptr, ex);
  SetWindowPos(hwnd(), nullptr, 0, 0, r.right - r.left, r.bottom - r.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

SIZE Form::ClientSize() const {
  RECT r{};
  GetClientRect(hwnd(), &r);
  // Reported in 96-dpi units, the inverse of Scale.
  return SIZE{MulDiv(r.right, 96, dpi_), MulDiv(r.bottom, 96, dpi_)};
}

void Form::CenterOnScreen() {
  RECT work{}, wr{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  GetWindowRect(hwnd(), &wr);
  const int w = wr.right - wr.left, h = wr.bottom - wr.top;
  // Centred in the work area, so the taskbar is left out: a 400-pixel window in a 1,920-pixel area
  // starts at 760.
  SetWindowPos(hwnd(), nullptr, work.left + (work.right - work.left - w) / 2,
               work.top + (work.bottom - work.top - h) / 2, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Form::Show(bool activate) {
  if (!activate) {
    // Shown without activation and without moving the focus.
    ShowWindow(hwnd(), SW_SHOWNOACTIVATE);
    return;
  }
  ShowWindow(hwnd(), SW_SHOW);
  HWND focus = GetFocus();
  // The focus moves to the first tab stop only when it lies outside this form.
  if (!focus || (focus != hwnd() && !IsChild(hwnd(), focus))) {
    if (HWND first = GetNextDlgTabItem(hwnd(), nullptr, FALSE)) SetFocus(first);
  }
}

void Form::Hide() { ShowWindow(hwnd(), SW_HIDE); }

int Form::ShowModal() {
  // A form without a window, or already in its loop, returns IDCANCEL at once.
  if (!hwnd() || modal_) return IDCANCEL;
  HWND owner = GetWindow(hwnd(), GW_OWNER);
  // Only an owner that was enabled is disabled, so one already disabled stays so afterwards.
  const bool disableOwner = owner && IsWindowEnabled(owner);
  if (disableOwner) EnableWindow(owner, FALSE);
  modal_ = true;
  // IDCANCEL stands unless EndModal sets another result before the loop ends.
  modalResult_ = IDCANCEL;
  Show();
  MSG msg;
  while (modal_) {
    BOOL r = GetMessageW(&msg, nullptr, 0, 0);
    if (r == 0) {
      // GetMessage has taken WM_QUIT off the queue, so it is posted again for the outer loop.
      PostQuitMessage(int(msg.wParam));
      break;
    }
    // -1 is GetMessage's error result; the loop ends rather than spin.
    if (r == -1) break;
    // Dialog keys go to IsDialogMessage first; what it handles is not dispatched again.
    if (!PreTranslate(msg)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  modal_ = false;
  // The owner first, so that activation returns to it and not elsewhere.
  if (disableOwner) EnableWindow(owner, TRUE);
  if (hwnd()) ShowWindow(hwnd(), SW_HIDE);
  if (owner && IsWindowVisible(owner)) SetActiveWindow(owner);
  return modalResult_;
}

void Form::EndModal(int result) {
  // Outside the loop only the stored result changes, and ShowModal resets it to IDCANCEL on entry.
  modalResult_ = result;
  if (modal_) {
    modal_ = false;
    PostMessageW(hwnd(), WM_NULL, 0, 0);  // wakes the modal loop
  }
}

bool Form::PreTranslate(MSG& msg) {
  if (!hwnd() || !msg.hwnd) return false;
  // Messages for other windows are left alone, so several forms can share one message loop.
  if (msg.hwnd != hwnd() && !IsChild(hwnd(), msg.hwnd)) return false;
  // IsDialogMessage handles Tab, arrows, Enter and Escape, the last two arriving at OnCommand as
  // IDOK and IDCANCEL.
  return IsDialogMessageW(hwnd(), &msg) != FALSE;
}

bool Form::RouteDialogMessage(MSG& msg) {
  if (!msg.hwnd) return false;
  HWND root = GetAncestor(msg.hwnd, GA_ROOT);
  // A message loop can pass every message here; the top-level window of its target decides which
  // form, if any, handles the dialog keys.
  auto* form = dynamic_cast<Form*>(Window::FromHandle(root));
  return form && form->PreTranslate(msg);
}

LRESULT Form::HandleMessage(UINT msg, WPARAM wp, LPARAM lp) {
  if (onMessage) {
    // onMessage sees every message before the form; returning a value ends the handling there.
    if (const std::optional<LRESULT> r = onMessage(msg, wp, lp)) return *r;
  }
  if (msg == WM_DESTROY && onDestroyed) {
    // onDestroyed runs after the form's own WM_DESTROY handling.
    const LRESULT r = FormMessage(msg, wp, lp);
    if (const auto fn = onDestroyed) fn();  // a copy: it may clear itself
    return r;
  }
  return FormMessage(msg, wp, lp);
}

LRESULT Form::FormMessage(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_ERASEBKGND: {
      RECT rc;
      GetClientRect(hwnd(), &rc);
      detail::Fill(reinterpret_cast<HDC>(wp), rc, FormBackColor());
      // Returning 1 tells the system the background is erased.
      return 1;
    }
    case WM_PRINTCLIENT: {
      RECT rc;
      GetClientRect(hwnd(), &rc);
      // A context asking for the client area gets the same background.
      detail::Fill(reinterpret_cast<HDC>(wp), rc, FormBackColor());
      return 0;
    }
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
      return OnCtlColor(msg, reinterpret_cast<HDC>(wp), reinterpret_cast<HWND>(lp));
    case WM_DRAWITEM:
      if (OnDrawItem(*reinterpret_cast<DRAWITEMSTRUCT*>(lp))) return TRUE;
      break;
    case WM_COMMAND:
      OnCommand(LOWORD(wp), HIWORD(wp), reinterpret_cast<HWND>(lp));
      return 0;
    case WM_NOTIFY: {
      auto* n = reinterpret_cast<NMHDR*>(lp);
      // Only tab selection changes are handled; other notifications go to the default.
      if (n->code == TCN_SELCHANGE) {
        if (Control* c = FindByHandle(n->hwndFrom)) Fire(c->onChange, "change handler");
        return 0;
      }
      break;
    }
    case DM_GETDEFID:
      // The first kDefault push button is reported as the dialog's default for IsDialogMessage's
      // Enter handling.
      for (auto& c : controls_)
        if ((c->flags & kDefault) && c->kind == Kind::Button)
          return MAKELRESULT(c->id, DC_HASDEFID);
      return 0;
    case WM_LBUTTONDOWN:
      // With dragByClient, a press on the form's background, or on a label that lets the mouse
      // through, moves the window as its caption would.
      if (dragByClient) {
        ReleaseCapture();
        SendMessageW(hwnd(), WM_SYSCOMMAND, 0xF012, 0);  // SC_MOVE by the caption
        return 0;
      }
      break;
    case WM_CLOSE: {
      // Closing a modal form only ends its loop; ShowModal then hides it.
      if (modal_) {
        EndModal(IDCANCEL);
        return 0;
      }
      bool allowed = true;
      if (onClose) {
        // onClose returns false to keep the form open; the copy stays callable even if the handler
        // replaces itself.
        auto fn = onClose;
        Guarded("close handler", [&] { allowed = fn(); });
      }
      if (!allowed) return 0;
      // hideOnClose keeps the window and its controls for the next Show.
      if (hideOnClose) {
        Hide();
        return 0;
      }
      break;
    }
    case WM_ACTIVATE:
      // As a dialog does: the control that had the focus gets it back.
      if (LOWORD(wp) == WA_INACTIVE) {
        HWND f = GetFocus();
        // The focused child is remembered on deactivation and given the focus again on activation,
        // unless the form is minimised.
        if (f && IsChild(hwnd(), f)) lastFocus_ = f;
      } else if (lastFocus_ && IsChild(hwnd(), lastFocus_) && !IsIconic(hwnd())) {
        SetFocus(lastFocus_);
        return 0;
      }
      break;
    case WM_DESTROY:
      // A form destroyed while modal ends its loop with IDCANCEL.
      if (modal_) EndModal(IDCANCEL);
      break;
  }
  return Default(msg, wp, lp);
}

}  // namespace lark::ui

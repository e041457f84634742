// Forms declared as a table of their controls.
//
//   const lark::ui::ControlDef kControls[] = {
//     // name        kind         id  box                 caption     text colour      back
//     {"lbCallerID", Kind::Label, 0, {10, 2, 212, 21},   "",         Rgb(255, 0, 0),  kTransparent,
//      "Arial", 14, false, Align::Center},
//     {"btnSaveIni", Kind::Button, 0, {150, 220, 90, 25}, "保存设置"},
//   };
//   form.Create(instance, owner, formDef, kControls, &skins);
//   form.OnClick("btnSaveIni", [&] { Save(); });
//
// Boxes are client pixels at 96 dpi (scaled with the system dpi), relative
// to the control's container: the form, or the Panel or Group named in
// `parent` (declared earlier in the table). Captions and every text at this
// API are UTF-8.
//
// Colours (see skin_catalog.h): kSkin takes the colour from the current
// skin; any other value is fixed and stays under every skin. A background
// of kSkin or kTransparent on a label shows the colour of its container.
//
// Lookups by a name that is not in the form report an error (ReportError)
// and do nothing, so a misspelt name shows up in the log.
//
// Single thread, like every window. Handlers run inside the window
// procedure; an exception from one is reported and swallowed. A handler may
// change the form, including the handlers and the controls' texts.
#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/ui/core/skin_catalog.h"
#include "common/ui/window.h"

namespace lark::ui {

class SkinManager;
class LedDisplay;
class Lamp;

enum class Kind : uint8_t {
  Label,     // text; own drawing, fixed or skin colours
  Link,      // web-style label: underlined, link colour, hot colour under the pointer, hand cursor
  Edit,      // single-line text field
  Memo,      // multi-line text, both scroll bars
  Button,    // push button (own drawing, skin colours)
  Check,     // check box
  Radio,     // radio button (automatic within its group)
  Combo,     // drop-down list; with kEditable a drop-down with editable text
  ListBox,
  Group,     // container: frame with caption
  Panel,     // container: filled area
  Line,      // separator line, horizontal or vertical by the box's shape
  Image,     // bitmap given with SetImage, stretched to the box
  Progress,  // progress bar
  Tabs,      // tab strip; pages are the user's panels
  Led,       // LED-style number display (led.h)
  Lamp,      // round state lamp (lamp.h)
};

enum class Align : uint8_t { Left, Center, Right };

enum ControlFlags : uint32_t {
  kHidden = 1u << 0,
  kDisabled = 1u << 1,
  kWrap = 1u << 2,        // Label: word wrap
  kVCenter = 1u << 3,     // Label: centred vertically
  kUnderline = 1u << 4,   // Label
  kItalic = 1u << 5,
  kPassword = 1u << 6,    // Edit: shown as "*"
  kReadOnly = 1u << 7,    // Edit, Memo
  kNumber = 1u << 8,      // Edit: digits only
  kEditable = 1u << 9,    // Combo: editable text
  kDefault = 1u << 10,    // Button: pressed by Enter
  kCancel = 1u << 11,     // Button: pressed by Escape
  kGroupStart = 1u << 12, // Radio: first of a new group
  kBorder = 1u << 13,     // Label, Panel: thin frame
  kAccent = 1u << 14,     // Panel: the skin's accent (title) colours
  kNoTabStop = 1u << 15,
  kSorted = 1u << 16,     // Combo, ListBox
  // Label, Link: the width follows the text (at creation, on SetText, on a
  // new font or box), so that a label sized to its design text shows any
  // text whole. A right-aligned one keeps its right edge, others their
  // left edge; the height stays as designed.
  kAutoSize = 1u << 17,
};

struct Box {
  int x = 0, y = 0, w = 0, h = 0;
};

struct ControlDef {
  const char* name;
  Kind kind;
  int id = 0;                  // 0: assigned from 1000 on
  Box box{};
  const char* caption = "";    // UTF-8
  Color text = kSkin;          // text; Led: lit segments; Lamp: its colour
  Color back = kSkin;
  const char* font = nullptr;  // face; nullptr: the skin's
  int points = 0;              // 0: the skin's size
  bool bold = false;
  Align align = Align::Left;
  uint32_t flags = 0;
  const char* parent = nullptr;  // name of an earlier Panel or Group
  const char* items = nullptr;   // Combo, ListBox, Tabs: entries separated by '\n'
  Color hot = kSkin;             // Link: colour under the pointer
};

// A view of a table of controls (a C array, std::array or std::vector).
struct ControlTable {
  const ControlDef* data = nullptr;
  size_t size = 0;
  ControlTable() = default;
  ControlTable(const ControlDef* d, size_t n) : data(d), size(n) {}
  template <size_t N>
  ControlTable(const ControlDef (&a)[N]) : data(a), size(N) {}
  template <class C, class = std::enable_if_t<std::is_convertible_v<
                         decltype(std::declval<const C&>().data()), const ControlDef*>>>
  ControlTable(const C& c) : data(c.data()), size(c.size()) {}
};

// The resource id of a program's own icon in its file: Explorer shows it,
// and every top-level form without an icon of its own (FormDef::icon) shows
// it in its caption and task bar button.
inline constexpr int kProgramIconId = 1;

// A bitmap resource of `instance` as a DIB section, for Form::SetImage;
// 32-bit ones keep their alpha (stored premultiplied, as AlphaBlend draws
// it). nullptr when there is none.
HBITMAP LoadBitmapResource(HINSTANCE instance, int id);

struct FormDef {
  std::string_view title;  // UTF-8
  int width = 0, height = 0;  // client size at 96 dpi
  DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
  DWORD exStyle = 0;
  Color back = kSkin;
  bool center = true;       // on the screen's work area; else CW_USEDEFAULT or (x, y)
  int x = CW_USEDEFAULT, y = CW_USEDEFAULT;
  const wchar_t* className = L"LarkdialForm";
  HICON icon = nullptr;  // nullptr: the program's icon (kProgramIconId), when it has one

  // A dialog's frame: caption and close box, a fixed border, no resizing.
  static FormDef Dialog(std::string_view title, int width, int height, const wchar_t* className) {
    FormDef d{title, width, height};
    d.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    d.exStyle = WS_EX_DLGMODALFRAME;
    d.className = className;
    return d;
  }
};

class Form : public Window {
 public:
  Form();
  ~Form() override;

  // Creates the window and all its controls. Table entries that cannot be
  // created are reported and skipped; false only when the window itself
  // fails. `owner`: the owner of a top-level form, the parent of a WS_CHILD
  // one. `skins` may be nullptr: the form then keeps the classic system
  // look.
  bool Create(HINSTANCE instance, HWND owner, const FormDef& def, ControlTable controls,
              SkinManager* skins = nullptr);
  // Adds a control at run time (e.g. header labels built after a login).
  bool AddControl(const ControlDef& def);
  bool RemoveControl(std::string_view name);

  // Lookup.
  bool Has(std::string_view name) const;
  HWND Handle(std::string_view name) const;
  int IdOf(std::string_view name) const;            // 0 when unknown
  std::string NameOf(int id) const;                 // empty when unknown
  std::string NameOf(HWND control) const;
  std::vector<std::string> Names() const;           // in creation order

  // Text (UTF-8). Label, Link, Edit, Memo, Button, Check, Radio, Group,
  // Combo (its text), Led.
  std::string Text(std::string_view name) const;
  bool SetText(std::string_view name, std::string_view text);
  // Edit, Memo: the text has been edited (typed by the user, or appended
  // by AppendLine) since SetText last set it; SetText clears the mark.
  bool Modified(std::string_view name) const;
  void AppendLine(std::string_view memo, std::string_view line);  // Memo, ListBox
  bool Checked(std::string_view name) const;
  void SetChecked(std::string_view name, bool checked);
  bool Enabled(std::string_view name) const;
  void SetEnabled(std::string_view name, bool enabled);
  bool Visible(std::string_view name) const;  // its own visible flag
  void SetVisible(std::string_view name, bool visible);
  void Focus(std::string_view name);

  // Combo, ListBox, Tabs.
  void SetItems(std::string_view name, const std::vector<std::string>& items);
  void AddItem(std::string_view name, std::string_view item);
  int ItemCount(std::string_view name) const;
  std::string Item(std::string_view name, int index) const;
  int Selected(std::string_view name) const;  // -1: none
  void Select(std::string_view name, int index);

  void SetProgress(std::string_view name, int position, int maximum);
  void SetImage(std::string_view name, HBITMAP bitmap);  // takes ownership
  // The picture of the program file's bitmap resource `id`; false (and the
  // image left as it was) when the program carries none.
  bool SetImageResource(std::string_view name, HINSTANCE instance, int id);
  // The hint shows as a tool tip; it is also kept as data (a link's address).
  void SetHint(std::string_view name, std::string_view hint);
  std::string Hint(std::string_view name) const;

  Box GetBox(std::string_view name) const;  // 96-dpi pixels in its container
  // With kAutoSize the width is then fitted to the text again.
  void SetBox(std::string_view name, const Box& box);
  // The size of the control's text in its font, 96-dpi pixels.
  SIZE MeasureText(std::string_view name) const;

  // Colours: a fixed one, or kSkin to follow the skin again.
  void SetTextColor(std::string_view name, Color color);
  void SetBackColor(std::string_view name, Color color);
  // What the control is drawn with now: fixed colours as given, skin
  // colours resolved under the current skin, the container's colour for
  // a transparent background; CLR_INVALID for an unknown name.
  COLORREF TextColorOf(std::string_view name) const;
  COLORREF BackColorOf(std::string_view name) const;
  COLORREF FormBackColor() const;

  LedDisplay* Led(std::string_view name) const;
  Lamp* LampOf(std::string_view name) const;

  // Handlers. Click: Button, Check, Radio, Label, Link, Panel.
  // Change: Edit, Memo (text edited), Combo (selection or text), ListBox,
  // Tabs (selection). Enter/Leave: the pointer enters or leaves a Label,
  // Link or Panel.
  void OnClick(std::string_view name, std::function<void()> fn);
  void OnChange(std::string_view name, std::function<void()> fn);
  void OnEnter(std::string_view name, std::function<void()> fn);
  void OnLeave(std::string_view name, std::function<void()> fn);
  // Clicks the control as the user would (Button, Check, Radio get
  // BM_CLICK; others report a click to the form); nothing when disabled.
  void Click(std::string_view name);

  // The owner's part in the window's own messages. onMessage is asked
  // first: a value answers the message, nothing passes it on to the form.
  // onDestroyed runs once the form has handled WM_DESTROY (its controls
  // are gone, the window itself not yet).
  std::function<std::optional<LRESULT>(UINT msg, WPARAM wp, LPARAM lp)> onMessage;
  std::function<void()> onDestroyed;

  // Closing by the close button, Alt+F4 or WM_CLOSE. The handler returns
  // whether the window may be destroyed; without one, the form is
  // destroyed, or hidden when `hideOnClose` is set. A modal form always
  // just ends its modal loop and hides.
  std::function<bool()> onClose;
  bool hideOnClose = false;
  // Pressing the mouse on a free spot drags the window (borderless forms).
  bool dragByClient = false;

  void SetTitle(std::string_view title);
  std::string Title() const;
  void SetClientSize(int width, int height);  // 96-dpi pixels
  SIZE ClientSize() const;                    // 96-dpi pixels
  void CenterOnScreen();
  // Shows the form; with `activate`, also activates it and puts the focus
  // on the first tab stop (unless the focus is already inside). Without,
  // the form comes up without taking the focus from the window in use (an
  // alert popping up while the agent types).
  void Show(bool activate = true);
  void Hide();
  // Shows the form modally over its owner and runs a message loop until
  // EndModal or closing; returns the EndModal value (IDCANCEL for closing).
  // A WM_QUIT ends the loop and is posted again for the outer loop.
  int ShowModal();
  void EndModal(int result);
  bool InModal() const { return modal_; }

  // Keyboard navigation (Tab, Enter, Escape) for a modeless form: call from
  // the message loop before TranslateMessage; true when handled.
  bool PreTranslate(MSG& msg);
  // The same for whatever form of ours holds msg.hwnd.
  static bool RouteDialogMessage(MSG& msg);

  // Re-reads the skin, fonts and colours and repaints; called by the
  // SkinManager.
  void ApplySkin();
  SkinManager* Skins() const { return skins_; }
  const SkinDef& CurrentSkin() const;

  // The 96-dpi value in device pixels.
  int Scale(int v) const;

 protected:
  LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp) override;

 private:
  LRESULT FormMessage(UINT msg, WPARAM wp, LPARAM lp);

  struct Control;
  class OwnCtl;
  friend class SkinManager;
  friend class OwnCtl;

  Control* Find(std::string_view name) const;
  Control* FindQuiet(std::string_view name) const;
  Control* FindById(int id) const;
  Control* FindByHandle(HWND h) const;
  bool CreateControl(const ControlDef& def);
  void ApplyLook(Control& c);
  void FitToText(Control& c);
  SIZE TextExtent(const Control& c) const;  // device pixels
  HFONT FontFor(const Control& c);
  Color ContainerBack(const Control* container) const;
  Color ResolveBack(const Control& c) const;
  Color ResolveText(const Control& c) const;
  bool InAccent(const Control* container) const;
  HBRUSH BrushFor(COLORREF c);
  LRESULT OnCtlColor(UINT msg, HDC dc, HWND control);
  bool OnDrawItem(DRAWITEMSTRUCT& d);
  void OnCommand(int id, int code, HWND control);
  void Fire(const std::function<void()>& fn, const char* what);
  void DetachSkins();
  void EnsureTooltip();

  HINSTANCE instance_ = nullptr;
  SkinManager* skins_ = nullptr;
  const SkinDef* lastSkin_ = nullptr;  // the look kept without a manager
  Color back_ = kSkin;
  int dpi_ = 96;
  int nextId_ = 1000;
  bool modal_ = false;
  int modalResult_ = IDCANCEL;
  HWND tooltip_ = nullptr;
  HWND lastFocus_ = nullptr;  // given back when the form is activated again
  std::vector<std::unique_ptr<Control>> controls_;
  struct Caches;
  std::unique_ptr<Caches> caches_;
};

// The words of a control table, for `using namespace ui::table;` in the
// file that holds one.
namespace table {
using ui::Align;
using ui::ControlDef;
using ui::Kind;
using ui::kSkin;
using ui::kTransparent;
}  // namespace table

}  // namespace lark::ui

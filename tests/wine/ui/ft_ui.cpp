// Functional tests of the window layer on the virtual display.
#include <gtest/gtest.h>

#include "tests/wine/host/testhost.h"
#include <windows.h>
#include <commctrl.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/ui/form.h"
#include "common/ui/lamp.h"
#include "common/ui/led.h"
#include "common/ui/skin.h"
#include "common/ui/timer.h"
#include "common/ui/window.h"
#include "tests/wine/ui/sample_form.h"

namespace {

using namespace lark::ui;

// Message pumping with deadlines comes from the shared test host.
void Pump(DWORD ms) { testhost::PumpFor(ms); }
using testhost::PumpUntil;

// Reads the caption as UTF-16, exactly as Windows stores it, without going through the form's
// UTF-8 conversion. Text longer than 511 characters is cut off.
std::wstring RawText(HWND h) {
  wchar_t buf[512] = {};
  GetWindowTextW(h, buf, 511);
  return buf;
}

// Reports which window class backs a control, so tests can check that a system class such as Edit
// or Button was used.
std::wstring ClassOf(HWND h) {
  wchar_t buf[64] = {};
  GetClassNameW(h, buf, 63);
  return buf;
}

// A palette Color can name a system colour rather than hold RGB. IsSysColor tells the two apart,
// and GetSysColor resolves the index to the current COLORREF, so palette entries compare against
// what the form reports.
COLORREF ToColor(Color c) {
  return IsSysColor(c) ? GetSysColor(SysColorIndex(c)) : COLORREF(c);
}

// Reads back what a control shows; the window must be painted.
COLORREF PixelOf(HWND h, int x, int y) {
  // Each call takes and releases its own device context, so loops that read every pixel pay that
  // cost once per pixel.
  HDC dc = GetDC(h);
  COLORREF c = GetPixel(dc, x, y);
  ReleaseDC(h, dc);
  return c;
}

void PaintNow(HWND h) {
  // Invalidate, erase and paint now, including child windows, so every control is drawn before the
  // call returns. GdiFlush then sends batched GDI work to the surface before GetPixel reads it.
  RedrawWindow(h, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  GdiFlush();
}

// Each test gets a freshly built form from the sample table, plus an error reporter that records
// every report the layer makes.
class UiTest : public testing::Test {
 protected:
  void SetUp() override {
    // Clears errors_ so that tests asserting no errors see only their own reports.
    errors_.clear();
    // Stores reports as "where: what", and tests search these strings with find. The lambda
    // captures this, which is why TearDown removes it.
    SetErrorReporter([this](std::string_view where, std::string_view what) {
      errors_.push_back(std::string(where) + ": " + std::string(what));
    });
    // Works on a copy so the shared sample definition stays untouched. Turning off centring and
    // fixing the origin at 20,20 puts the form in the same place on every run.
    FormDef def = sample::kForm;
    def.center = false;
    def.x = 20;
    def.y = 20;
    // A failed ASSERT here ends the test before its body runs. skins_ is declared before form_, so
    // it is constructed first and destroyed last and outlives the form that holds its address.
    ASSERT_TRUE(form_.Create(GetModuleHandleW(nullptr), nullptr, def, sample::kControls, &skins_));
  }
  // Without this, the reporter would keep a pointer to a fixture that no longer exists.
  void TearDown() override { SetErrorReporter(nullptr); }

  // Only the tests that read pixels show the form: under Wine on a display
  // without a window manager, every shown window costs two seconds when it
  // goes away.
  void ShowOnScreen() {
    form_.Show();
    SetForegroundWindow(form_.hwnd());
    PaintNow(form_.hwnd());
    Pump(50);
  }

  // Filled by the reporter installed in SetUp, one entry per report.
  std::vector<std::string> errors_;
  SkinManager skins_;
  Form form_;
};

// Walks the whole control table and checks that each entry has a live window, an id that matches
// Win32's, a unique id, and two-way lookups by id and by handle.
TEST_F(UiTest, EveryTableEntryIsCreatedAndFoundByNameAndId) {
  std::set<int> ids;
  for (const ControlDef& d : sample::kControls) {
    HWND h = form_.Handle(d.name);
    ASSERT_TRUE(IsWindow(h)) << d.name;
    const int id = form_.IdOf(d.name);
    EXPECT_EQ(GetDlgCtrlID(h), id) << d.name;
    // insert returns false in .second when the id is already in the set, which exposes two
    // controls sharing an id.
    EXPECT_TRUE(ids.insert(id).second) << "id used twice: " << d.name;
    EXPECT_EQ(form_.NameOf(id), d.name);
    EXPECT_EQ(form_.NameOf(h), d.name);
    // GA_ROOT climbs past any container, so children nested in group boxes or panels must still
    // resolve to this form.
    EXPECT_EQ(Window::FromHandle(GetAncestor(h, GA_ROOT)), &form_) << d.name;
  }
  // Equal counts mean the form holds no names beyond the table's.
  EXPECT_EQ(form_.Names().size(), std::size(sample::kControls));

  // Standard controls where the system's keyboard and text handling matter.
  EXPECT_EQ(ClassOf(form_.Handle("ePSW")), L"Edit");
  EXPECT_EQ(ClassOf(form_.Handle("btnSaveIni")), L"Button");
  EXPECT_EQ(ClassOf(form_.Handle("sCombPrefix")), L"ComboBox");
  // The drop-down holds ten entries; the last, at index 9, is "9", and it is also the one shown as
  // the box's text.
  EXPECT_EQ(form_.ItemCount("sCombPrefix"), 10);
  EXPECT_EQ(form_.Item("sCombPrefix", 9), "9");
  EXPECT_EQ(form_.Text("sCombPrefix"), "9");
  EXPECT_EQ(SendMessageW(form_.Handle("ePSW"), EM_GETPASSWORDCHAR, 0, 0), L'*');

  // Children of containers sit inside them, at their own coordinates.
  HWND radio = form_.Handle("sRBExtLine");
  EXPECT_EQ(GetParent(radio), form_.Handle("grpLine"));
  RECT r;
  GetWindowRect(radio, &r);
  // A RECT is two POINTs in a row, so one call converts both corners from screen coordinates into
  // the group box's client coordinates. The expected values are the table's 80,20 passed through
  // the form's Scale.
  MapWindowPoints(nullptr, form_.Handle("grpLine"), reinterpret_cast<POINT*>(&r), 2);
  EXPECT_EQ(r.left, form_.Scale(80));
  EXPECT_EQ(r.top, form_.Scale(20));
  EXPECT_TRUE(errors_.empty());
}

// Four calls name unknown controls, and each one adds exactly one report. Handle also returns
// nullptr, SetText returns false and TextColorOf returns CLR_INVALID.
TEST_F(UiTest, UnknownNamesAreReportedAndChangeNothing) {
  EXPECT_EQ(form_.Handle("lbNoSuch"), nullptr);
  EXPECT_FALSE(form_.SetText("lbNoSuch", "x"));
  form_.OnClick("btnNoSuch", [] {});
  EXPECT_EQ(form_.TextColorOf("lbNoSuch"), CLR_INVALID);
  ASSERT_EQ(errors_.size(), 4u);
  EXPECT_NE(errors_[0].find("lbNoSuch"), std::string::npos);
  EXPECT_FALSE(form_.Has("btnNoSuch"));

  // A second control of the same name is refused, the first stays.
  EXPECT_FALSE(form_.AddControl({"lbArea", Kind::Edit, 0, {0, 0, 10, 10}}));
  EXPECT_EQ(ClassOf(form_.Handle("lbArea")), L"LarkdialStatic");
}

TEST_F(UiTest, ChineseTextRoundTripsThroughEveryKindOfControl) {
  // Each case pairs the UTF-8 the program passes with the UTF-16 written as escapes. This covers
  // the empty string, CRLF line breaks, an ampersand, ASCII-only digits and symbols, and an emoji
  // outside the BMP that needs a surrogate pair.
  struct Case {
    const char* control;
    const char* utf8;
    const wchar_t* utf16;  // what Windows holds
  };
  const Case cases[] = {
      {"lbState", "振铃4", L"\u632F\u94C3" L"4"},
      {"lbCompanyNote", "深圳岚拓\r\n备注", L"\u6DF1\u5733\u5C9A\u62D3\r\n\u5907\u6CE8"},
      {"lbWeb", "张三 & Co.", L"\u5F20\u4E09 & Co."},
      {"sEExtLength", "", L""},
      {"ePSW", "密码123", L"\u5BC6\u7801" L"123"},
      {"Memo1", "第一行\r\n第二行", L"\u7B2C\u4E00\u884C\r\n\u7B2C\u4E8C\u884C"},
      {"btnSaveIni", "保存设置", L"\u4FDD\u5B58\u8BBE\u7F6E"},
      {"cbEnableLog", "记录日志", L"\u8BB0\u5F55\u65E5\u5FD7"},
      {"grpLine", "线路设置", L"\u7EBF\u8DEF\u8BBE\u7F6E"},
      {"sCombPrefix", "岚", L"\u5C9A"},
      {"lbTelNo", "0755-8345*#", L"0755-8345*#"},
      {"lbTeleInfo", "😀 emoji", L"\U0001F600 emoji"},
  };
  // Checks both directions for every case: what Windows holds after SetText, and that Text
  // converts it back to the same bytes.
  for (const auto& c : cases) {
    ASSERT_TRUE(form_.SetText(c.control, c.utf8)) << c.control;
    EXPECT_EQ(RawText(form_.Handle(c.control)), c.utf16) << c.control;
    EXPECT_EQ(form_.Text(c.control), c.utf8) << c.control;
  }
  // Captions from the table arrive as UTF-8 as well.
  EXPECT_EQ(RawText(form_.Handle("lbName")), L"\u6DF1\u5733\u5C9A\u62D3\u5546\u52A1\u52A9\u7406");
  // SetTitle and Title act on the top-level window's own caption, not on a child control.
  form_.SetTitle("岚拓电话助理");
  EXPECT_EQ(RawText(form_.hwnd()), L"\u5C9A\u62D3\u7535\u8BDD\u52A9\u7406");
  EXPECT_EQ(form_.Title(), "岚拓电话助理");
}

TEST_F(UiTest, HandlersFireOnSimulatedClicksAndChanges) {
  // One counter per handler, so a notification routed to the wrong control shows up as a wrong
  // count.
  int save = 0, log = 0, dir = 0, ext = 0, web = 0, prefix = 0, ext_len = 0;
  form_.OnClick("btnSaveIni", [&] { ++save; });
  form_.OnClick("cbEnableLog", [&] { ++log; });
  form_.OnClick("sRBDirLine", [&] { ++dir; });
  form_.OnClick("sRBExtLine", [&] { ++ext; });
  form_.OnClick("lbWeb", [&] { ++web; });
  form_.OnChange("sCombPrefix", [&] { ++prefix; });
  form_.OnChange("sEExtLength", [&] { ++ext_len; });

  // Straight Win32 clicks, as a user's would arrive.
  SendMessageW(form_.Handle("btnSaveIni"), BM_CLICK, 0, 0);
  EXPECT_EQ(save, 1);
  SendMessageW(form_.Handle("cbEnableLog"), BM_CLICK, 0, 0);
  EXPECT_EQ(log, 1);
  EXPECT_TRUE(form_.Checked("cbEnableLog"));

  // Radio buttons inside a group box: the click goes to the group box,
  // which passes it on; the automatic radio switches its sibling off.
  SendMessageW(form_.Handle("sRBDirLine"), BM_CLICK, 0, 0);
  SendMessageW(form_.Handle("sRBExtLine"), BM_CLICK, 0, 0);
  EXPECT_EQ(dir, 1);
  EXPECT_EQ(ext, 1);
  EXPECT_FALSE(form_.Checked("sRBDirLine"));
  EXPECT_TRUE(form_.Checked("sRBExtLine"));
  // SetChecked by program still clears the other radio in the group but does not call the click
  // handler, so dir stays 1.
  form_.SetChecked("sRBDirLine", true);  // by program: no handler, sibling off
  EXPECT_FALSE(form_.Checked("sRBExtLine"));
  EXPECT_EQ(dir, 1);

  // A label click as the label itself reports it.
  HWND link = form_.Handle("lbWeb");
  // Sends the notification to the form in the form a static control uses: the id in the low word,
  // STN_CLICKED in the high word, and the control's handle in lParam.
  SendMessageW(form_.hwnd(), WM_COMMAND, MAKEWPARAM(form_.IdOf("lbWeb"), STN_CLICKED),
               reinterpret_cast<LPARAM>(link));
  EXPECT_EQ(web, 1);
  // And by mouse: down and up inside the label.
  SendMessageW(link, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
  // A button release inside the client area after a press there counts as one click.
  SendMessageW(link, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
  EXPECT_EQ(web, 2);
  // Released outside: no click.
  SendMessageW(link, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
  // The release point 5,500 lies below the label, so the press is dropped.
  SendMessageW(link, WM_LBUTTONUP, 0, MAKELPARAM(5, 500));
  EXPECT_EQ(web, 2);

  // Changes: a selection in the drop-down, typing in an edit.
  SendMessageW(form_.Handle("grpLine"), WM_COMMAND,
               MAKEWPARAM(form_.IdOf("sCombPrefix"), CBN_SELCHANGE),
               reinterpret_cast<LPARAM>(form_.Handle("sCombPrefix")));
  EXPECT_EQ(prefix, 1);
  // With the caret placed after the first character, typing 4 turns the edit's text into "34".
  // Both the change handler and Text see the typed result.
  SendMessageW(form_.Handle("sEExtLength"), EM_SETSEL, 1, 1);
  SendMessageW(form_.Handle("sEExtLength"), WM_CHAR, L'4', 0);
  EXPECT_EQ(ext_len, 1);
  EXPECT_EQ(form_.Text("sEExtLength"), "34");

  // A disabled button cannot be clicked by program either.
  form_.SetEnabled("btnSaveIni", false);
  form_.Click("btnSaveIni");
  EXPECT_EQ(save, 1);
  form_.SetEnabled("btnSaveIni", true);
  form_.Click("btnSaveIni");
  EXPECT_EQ(save, 2);
  EXPECT_TRUE(errors_.empty());
}

TEST_F(UiTest, EnterAndEscapePressTheDefaultAndCancelButtons) {
  int save = 0, cancel = 0;
  form_.OnClick("btnSaveIni", [&] { ++save; });
  form_.OnClick("btnCancel", [&] { ++cancel; });
  // Focus is on an edit, so Enter and Escape must be handled by the form rather than by the edit.
  form_.Focus("sEExtLength");
  for (UINT key : {UINT(VK_RETURN), UINT(VK_ESCAPE)}) {
    // PreTranslate must claim the key-down. The WM_CHAR that TranslateMessage would produce is
    // then routed as a message loop would route it.
    MSG m{form_.Handle("sEExtLength"), WM_KEYDOWN, key, 0};
    EXPECT_TRUE(form_.PreTranslate(m));
    MSG c{form_.Handle("sEExtLength"), WM_CHAR, key, 0};
    Form::RouteDialogMessage(c);
  }
  // Enter presses the default button and Escape presses the cancel button, each exactly once.
  EXPECT_EQ(save, 1);
  EXPECT_EQ(cancel, 1);
}

// An exception from a handler stops at the window procedure. It turns into one report that carries
// what(), and later clicks still reach their handlers.
TEST_F(UiTest, AThrowingHandlerIsReportedAndTheFormGoesOn) {
  int after = 0;
  form_.OnClick("btnSaveIni", [] { throw std::runtime_error("save failed"); });
  form_.OnClick("btnCancel", [&] { ++after; });
  SendMessageW(form_.Handle("btnSaveIni"), BM_CLICK, 0, 0);
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_NE(errors_[0].find("save failed"), std::string::npos);
  SendMessageW(form_.Handle("btnCancel"), BM_CLICK, 0, 0);
  EXPECT_EQ(after, 1);
  EXPECT_TRUE(IsWindow(form_.hwnd()));
}

TEST_F(UiTest, SkinsSwitchByNameAndUnknownNamesAreRefused) {
  // For each built-in skin, the colours the form reports must equal the palette entries of the
  // skin that FindSkin returns for that name.
  for (const char* name : {"Android OS (internal)", "iOS dark (internal)", "WEB (internal)"}) {
    ASSERT_TRUE(skins_.SetSkin(name)) << name;
    EXPECT_STREQ(skins_.SkinName(), name);
    const Palette& p = FindSkin(name)->palette;
    EXPECT_EQ(form_.FormBackColor(), p.window) << name;
    EXPECT_EQ(form_.BackColorOf("btnSaveIni"), p.buttonFace) << name;
    EXPECT_EQ(form_.TextColorOf("btnSaveIni"), p.buttonText) << name;
    EXPECT_EQ(form_.BackColorOf("sEExtLength"), p.editBack) << name;
    EXPECT_EQ(form_.TextColorOf("lbPrefix"), p.text) << name;
    // A link on the accent header reads in the accent's text colour.
    EXPECT_EQ(form_.TextColorOf("lbCompany"), p.titleText) << name;
    // Labels on the accent header take the accent's text colour.
    EXPECT_EQ(form_.BackColorOf("pnlHead"), p.title) << name;
    EXPECT_EQ(form_.BackColorOf("lbTeleInfo"), p.title) << name;
    EXPECT_EQ(form_.TextColorOf("lbTeleInfo"), p.titleText) << name;
  }
  // Records the state before trying bad names, so each refusal can be shown to change nothing.
  const std::string before = skins_.SkinName();
  const COLORREF back = form_.FormBackColor();
  // Refused names: one that is not built in, a prefix without its suffix, and the empty string.
  for (const char* bad : {"Metro (internal)", "WEB", ""}) {
    EXPECT_FALSE(skins_.SetSkin(bad)) << bad;
    EXPECT_EQ(skins_.SkinName(), before);
    EXPECT_EQ(form_.FormBackColor(), back);
  }
  // Names match regardless of case, and SkinName then returns the skin's own spelling.
  EXPECT_TRUE(skins_.SetSkin("android os (INTERNAL)"));
  EXPECT_STREQ(skins_.SkinName(), "Android OS (internal)");
}

TEST_F(UiTest, FixedColourLabelsKeepTheirColoursUnderEverySkin) {
  // Reading pixels needs the form shown and painted.
  ShowOnScreen();
  // Goes through every registered skin rather than a fixed list, so each skin in
  // SkinManager::Skins is covered.
  for (const SkinDef& s : SkinManager::Skins()) {
    ASSERT_TRUE(skins_.SetSkin(s.name));
    PaintNow(form_.hwnd());
    // Read again on each pass, because the alert panel shows the system window colour whatever
    // skin is active.
    const COLORREF window = GetSysColor(COLOR_WINDOW);
    // What the layer reports...
    EXPECT_EQ(form_.TextColorOf("lbCallerID"), sample::kRed) << s.name;
    EXPECT_EQ(form_.TextColorOf("lbArea"), sample::kNavy) << s.name;
    EXPECT_EQ(form_.TextColorOf("lbTimer"), sample::kLime) << s.name;
    EXPECT_EQ(form_.BackColorOf("lbTimer"), sample::kBlack) << s.name;
    // ...and what is on the screen: the black box of the timer label stays
    // black, a transparent label shows its container's colour: the fixed
    // window colour of the alert panel, the skin's form or accent colour.
    EXPECT_EQ(PixelOf(form_.Handle("lbTimer"), 1, 1), sample::kBlack) << s.name;
    EXPECT_EQ(PixelOf(form_.Handle("lbCallerID"), 1, 1), window) << s.name;
    EXPECT_EQ(PixelOf(form_.Handle("lbSkin"), 1, 1), form_.FormBackColor()) << s.name;
    EXPECT_EQ(form_.FormBackColor(), ToColor(s.palette.window)) << s.name;
    EXPECT_EQ(PixelOf(form_.Handle("lbTeleInfo"), 158, 1), form_.BackColorOf("pnlHead"))
        << s.name;
  }
}

TEST_F(UiTest, TheRedCallerNumberIsDrawnRed) {
  ShowOnScreen();
  // Pixels of the text itself are the fixed red under a dark and a light
  // skin.
  form_.SetText("lbCallerID", "88888888");
  for (const char* skin : {"iOS dark (internal)", "WEB (internal)"}) {
    ASSERT_TRUE(skins_.SetSkin(skin));
    PaintNow(form_.hwnd());
    HWND h = form_.Handle("lbCallerID");
    RECT rc;
    GetClientRect(h, &rc);
    // Counts pixels that exactly match the fixed red. More than 20 means the glyphs themselves
    // carry the colour, not just a few stray pixels.
    int red = 0;
    for (int y = 0; y < rc.bottom; ++y)
      for (int x = 0; x < rc.right; ++x)
        if (PixelOf(h, x, y) == sample::kRed) ++red;
    EXPECT_GT(red, 20) << skin;
  }
}

TEST_F(UiTest, ImagesBlendTheirAlphaWithTheWindowColour) {
  // A 2 x 2 picture, premultiplied as the programs' images are stored:
  // opaque red, clear, half-transparent white, opaque blue.
  BITMAPINFO bi{};
  // A negative height makes the DIB top-down, so the array runs left to right and top to bottom.
  // 32 bits per pixel holds the alpha byte.
  bi.bmiHeader = {sizeof(BITMAPINFOHEADER), 2, -2, 1, 32, BI_RGB};
  void* bits = nullptr;
  HBITMAP bmp = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_NE(bmp, nullptr);
  // Stored as 32-bit words on a little-endian machine, these read as AARRGGBB. The third entry is
  // half alpha with colour channels already scaled by that alpha.
  const uint32_t pixels[4] = {0xFFFF0000u, 0x00000000u, 0x80808080u, 0xFF0000FFu};  // AARRGGBB
  memcpy(bits, pixels, sizeof pixels);
  ASSERT_TRUE(form_.AddControl({"imgSample", Kind::Image, 0, {300, 230, 40, 40}}));
  form_.SetImage("imgSample", bmp);
  ShowOnScreen();
  const HWND h = form_.Handle("imgSample");
  const COLORREF back = form_.FormBackColor();
  auto alike = [](COLORREF a, COLORREF b) {
    return std::abs(GetRValue(a) - GetRValue(b)) <= 8 && std::abs(GetGValue(a) - GetGValue(b)) <= 8 &&
           std::abs(GetBValue(a) - GetBValue(b)) <= 8;
  };
  // The 2 x 2 image fills the 40 x 40 box, so each source pixel covers a 20 x 20 quadrant. The
  // points 10 and 30, scaled, are the quadrant centres, away from edges where neighbours could
  // blend.
  const int q = form_.Scale(10), f = form_.Scale(30);
  EXPECT_EQ(PixelOf(h, q, q), RGB(255, 0, 0));
  EXPECT_EQ(PixelOf(h, f, q), back) << "a clear pixel shows the window";
  // Premultiplied blending gives src + back * (1 - 128/255), about 128 + back/2. The expected
  // value (back + 255) / 2 is close to that; the tolerance of 8 in alike covers the rounding. For
  // a white background both give 255.
  const COLORREF half = RGB((GetRValue(back) + 255) / 2, (GetGValue(back) + 255) / 2, (GetBValue(back) + 255) / 2);
  EXPECT_TRUE(alike(PixelOf(h, q, f), half)) << std::hex << PixelOf(h, q, f) << " " << half;
  EXPECT_EQ(PixelOf(h, f, f), RGB(0, 0, 255));
  // Asking for a bitmap resource id that the module does not hold yields nullptr.
  EXPECT_EQ(LoadBitmapResource(GetModuleHandleW(nullptr), 4711), nullptr);
}

TEST_F(UiTest, FormsShowTheProgramsIcon) {
  // This test program carries the desktop program's icon as resource 1.
  const auto smallIcon = reinterpret_cast<HICON>(SendMessageW(form_.hwnd(), WM_GETICON, ICON_SMALL, 0));
  ASSERT_NE(smallIcon, nullptr);
  EXPECT_NE(SendMessageW(form_.hwnd(), WM_GETICON, ICON_BIG, 0), 0);
  ICONINFO ii{};
  // GetIconInfo hands out new bitmaps that the caller must delete, which the end of the test does.
  ASSERT_TRUE(GetIconInfo(smallIcon, &ii));
  BITMAP bm{};
  // Monochrome icons have no colour bitmap, so the mask gives the width instead.
  GetObjectW(ii.hbmColor ? ii.hbmColor : ii.hbmMask, sizeof bm, &bm);
  EXPECT_EQ(bm.bmWidth, GetSystemMetrics(SM_CXSMICON)) << "the small drawing, not a shrunk large one";
  if (ii.hbmColor) DeleteObject(ii.hbmColor);
  if (ii.hbmMask) DeleteObject(ii.hbmMask);
}

TEST_F(UiTest, LedDisplayLightsSegmentsForItsText) {
  ShowOnScreen();
  LedDisplay* led = form_.Led("lbTelNo");
  ASSERT_NE(led, nullptr);
  led->SetColors(RGB(255, 0, 0), CLR_INVALID, RGB(0, 0, 0));
  // Sets the text, repaints, and counts pixels of exactly the lit colour.
  auto litPixels = [&](const char* text) {
    led->SetText(text);
    PaintNow(led->hwnd());
    RECT rc;
    GetClientRect(led->hwnd(), &rc);
    HDC dc = GetDC(led->hwnd());
    int n = 0;
    for (int y = 0; y < rc.bottom; ++y)
      for (int x = 0; x < rc.right; ++x)
        if (GetPixel(dc, x, y) == RGB(255, 0, 0)) ++n;
    ReleaseDC(led->hwnd(), dc);
    return n;
  };
  const int none = litPixels("");
  const int one = litPixels("1");
  const int eight = litPixels("8");
  const int two = litPixels("88");
  EXPECT_EQ(none, 0);
  EXPECT_GT(one, 0);
  // An 8 lights seven segments and a 1 lights two, so 8 must light more than twice as many pixels.
  EXPECT_GT(eight, one * 2);  // seven segments against two
  // Two digits light about twice the pixels of one, within a tenth of a single 8.
  EXPECT_NEAR(two, eight * 2, eight / 10);
  // More characters than fit: the last ones are shown, never more cells.
  const int cap = led->Capacity();
  ASSERT_GT(cap, 5);
  // Ten more digits than cells still light only Capacity cells, within half a digit's pixels. Text
  // keeps the full string even though only part of it is drawn.
  EXPECT_NEAR(litPixels(std::string(cap + 10, '8').c_str()), eight * cap, eight / 2);
  EXPECT_EQ(led->Text(), std::string(cap + 10, '8'));
  EXPECT_EQ(form_.Text("lbTelNo"), std::string(cap + 10, '8'));
}

TEST_F(UiTest, LampBlinksBetweenItsTwoColours) {
  ShowOnScreen();
  Lamp* lamp = form_.LampOf("ledAgent");
  ASSERT_NE(lamp, nullptr);
  const COLORREF red = RGB(255, 0, 0), other = 0x30C4CF;
  lamp->SetColors(red, other);
  lamp->SetBlink(true, 60);
  // SetBlink shows the first colour immediately, before any timer tick.
  EXPECT_EQ(lamp->ShownColor(), red);  // a new state shows at once
  std::set<COLORREF> seen;
  // Samples the shown colour on each pass until both colours have appeared, or for at most two
  // seconds.
  PumpUntil([&] {
    seen.insert(lamp->ShownColor());
    return seen.size() >= 2;
  }, 2000);
  EXPECT_EQ(seen, (std::set<COLORREF>{red, other}));

  // The centre pixel follows.
  lamp->SetBlink(false);
  lamp->SetColors(RGB(0, 255, 0));
  PaintNow(lamp->hwnd());
  RECT rc;
  GetClientRect(lamp->hwnd(), &rc);
  EXPECT_EQ(PixelOf(lamp->hwnd(), rc.right * 2 / 3, rc.bottom * 2 / 3), RGB(0, 255, 0));
  Pump(200);
  EXPECT_EQ(lamp->ShownColor(), RGB(0, 255, 0));  // steady
  lamp->SetOn(false);
  EXPECT_NE(lamp->ShownColor(), RGB(0, 255, 0));
}

TEST_F(UiTest, RuntimeControlsAndContainersComeAndGo) {
  ASSERT_TRUE(form_.AddControl({"pnlMenus", Kind::Panel, 0, {300, 200, 100, 40}}));
  // The last field names the container, so the link becomes a child of the panel and its box is
  // relative to the panel.
  ASSERT_TRUE(form_.AddControl({"lbMenu1", Kind::Link, 0, {4, 4, 60, 16}, "业务受理", kSkin, kSkin,
                                nullptr, 0, false, Align::Center, 0, "pnlMenus"}));
  const SIZE s = form_.MeasureText("lbMenu1");
  EXPECT_GT(s.cx, 20);
  EXPECT_GT(s.cy, 8);
  int entered = 0;
  form_.OnEnter("lbMenu1", [&] { ++entered; });
  // A mouse move over a link triggers OnEnter and switches the text to the palette's hot link
  // colour. WM_MOUSELEAVE switches it back.
  SendMessageW(form_.Handle("lbMenu1"), WM_MOUSEMOVE, 0, MAKELPARAM(2, 2));
  EXPECT_EQ(entered, 1);
  EXPECT_EQ(form_.TextColorOf("lbMenu1"), skins_.Skin().palette.linkHot);
  SendMessageW(form_.Handle("lbMenu1"), WM_MOUSELEAVE, 0, 0);
  EXPECT_EQ(form_.TextColorOf("lbMenu1"), skins_.Skin().palette.link);

  form_.SetBox("lbMenu1", {10, 12, 70, 18});
  EXPECT_EQ(form_.GetBox("lbMenu1").x, 10);

  HWND label = form_.Handle("lbMenu1");
  // Removing a container destroys its child windows and drops their names from the form.
  EXPECT_TRUE(form_.RemoveControl("pnlMenus"));
  EXPECT_FALSE(IsWindow(label));
  EXPECT_FALSE(form_.Has("lbMenu1"));
  EXPECT_FALSE(form_.Has("pnlMenus"));
}

TEST_F(UiTest, AutoSizedLabelsShowTheirWholeTextAndKeepTheirAnchor) {
  // Like the main window's agent label: laid out for a short design text,
  // then given a longer name.
  struct Case {
    const char* name;
    Kind kind;
    Align align;
  } cases[] = {
      {"lbAutoLeft", Kind::Label, Align::Left},
      {"lbAutoCenter", Kind::Label, Align::Center},
      {"lbAutoRight", Kind::Label, Align::Right},
      {"lbAutoLink", Kind::Link, Align::Left},
  };
  // Design units, before Scale. The anchored right edge of a right-aligned box is 100 + 63 = 163.
  const Box design{100, 200, 63, 17};
  for (const Case& c : cases) {
    ASSERT_TRUE(form_.AddControl(
        {c.name, c.kind, 0, design, "张三[01]", kSkin, kTransparent, nullptr, 0, false, c.align, kAutoSize}));
    // The window shows the whole text; the anchored edge stays put.
    auto check = [&](const char* text) {
      EXPECT_TRUE(form_.SetText(c.name, text));
      RECT r;
      GetWindowRect(form_.Handle(c.name), &r);
      MapWindowPoints(nullptr, form_.hwnd(), reinterpret_cast<POINT*>(&r), 2);
      // MeasureText returns unscaled units. Scaled to screen pixels, it sets the width the window
      // must reach, with one pixel allowed for rounding.
      const int need = form_.Scale(form_.MeasureText(c.name).cx);
      EXPECT_GE(r.right - r.left, need) << c.name << " " << text;
      EXPECT_LE(r.right - r.left, need + 1) << c.name << " " << text;
      // Right-aligned labels keep their right edge; all others keep their left edge, including
      // centred ones.
      if (c.align == Align::Right) EXPECT_EQ(r.right, form_.Scale(design.x + design.w)) << c.name << " " << text;
      else EXPECT_EQ(r.left, form_.Scale(design.x)) << c.name << " " << text;
      EXPECT_EQ(r.bottom - r.top, form_.Scale(design.h)) << "the height stays";
      // The stored Box stays in design units and keeps the same anchor as the window.
      const Box b = form_.GetBox(c.name);
      if (c.align == Align::Right) EXPECT_EQ(b.x + b.w, design.x + design.w) << c.name;
      else EXPECT_EQ(b.x, design.x) << c.name;
      return r.right - r.left;
    };
    // Checks in turn a wider text, a narrower text and a much longer one, so the label must both
    // grow and shrink.
    const int longer = check("周晓明[0042]");
    EXPECT_GT(longer, form_.Scale(design.w)) << c.name << ": the sample text must be wider than the design box";
    const int shorter = check("李");
    EXPECT_LT(shorter, longer) << c.name;
    check("周晓明[0042] 岚拓科技演示企业");
  }
  // Moving the box keeps the label fitted to its text.
  form_.SetBox("lbAutoRight", {50, 220, 10, 17});
  EXPECT_EQ(form_.GetBox("lbAutoRight").w, form_.MeasureText("lbAutoRight").cx);
  EXPECT_EQ(form_.GetBox("lbAutoRight").x + form_.GetBox("lbAutoRight").w, 60);
  // Without the flag the box stays as designed.
  form_.SetText("lbUser", "周晓明[0042] 岚拓科技演示企业");
  EXPECT_EQ(form_.GetBox("lbUser").w, 63);
  RECT r;
  GetClientRect(form_.Handle("lbUser"), &r);
  EXPECT_EQ(r.right, form_.Scale(63));
  EXPECT_TRUE(errors_.empty());
}

TEST_F(UiTest, ListsTabsAndMemoLines) {
  ASSERT_TRUE(form_.AddControl({"pages", Kind::Tabs, 0, {10, 10, 221, 100}, "", kSkin, kSkin,
                                nullptr, 0, false, Align::Left, 0, nullptr,
                                "模拟来电接听\n模拟呼出"}));
  ASSERT_TRUE(form_.AddControl({"combUnansweredCalls", Kind::ListBox, 0, {10, 120, 190, 60}}));
  EXPECT_EQ(form_.ItemCount("pages"), 2);
  EXPECT_EQ(form_.Item("pages", 1), "模拟呼出");
  EXPECT_EQ(form_.Selected("pages"), 0);

  // A click on the second tab, as the mouse delivers it.
  int changed = 0;
  form_.OnChange("pages", [&] { ++changed; });
  HWND tabs = form_.Handle("pages");
  RECT r{};
  // Asks the tab control where the second tab is, then presses and releases at that tab's centre,
  // as a mouse would.
  ASSERT_TRUE(SendMessageW(tabs, TCM_GETITEMRECT, 1, LPARAM(&r)));
  const LPARAM at = MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  SendMessageW(tabs, WM_LBUTTONDOWN, MK_LBUTTON, at);
  SendMessageW(tabs, WM_LBUTTONUP, 0, at);
  EXPECT_EQ(form_.Selected("pages"), 1);
  EXPECT_EQ(changed, 1);

  // Lines only ever appended.
  form_.AppendLine("combUnansweredCalls", "10:01:02<3> 13800138000");
  form_.AppendLine("combUnansweredCalls", "10:05:00<1> 075583451234");
  EXPECT_EQ(form_.ItemCount("combUnansweredCalls"), 2);
  EXPECT_EQ(form_.Item("combUnansweredCalls", 1), "10:05:00<1> 075583451234");
  form_.SetText("Memo1", "");
  form_.AppendLine("Memo1", "<Evt:2> 振铃<1> 13800138000");
  form_.AppendLine("Memo1", "<Evt:7> 挂机");
  // In a memo, each appended line ends with CRLF, including the last.
  EXPECT_EQ(form_.Text("Memo1"), "<Evt:2> 振铃<1> 13800138000\r\n<Evt:7> 挂机\r\n");
  // Asking for an index beyond the items returns an empty string.
  EXPECT_EQ(form_.Item("combUnansweredCalls", 5), "");
  EXPECT_TRUE(errors_.empty());
}

TEST_F(UiTest, HintsAreKeptAsData) {
  form_.SetHint("lbWeb", "www.example.com/客户");
  EXPECT_EQ(form_.Hint("lbWeb"), "www.example.com/客户");
  // Setting an empty hint clears it. Hints work on lamps as well as on labels.
  form_.SetHint("lbWeb", "");
  EXPECT_EQ(form_.Hint("lbWeb"), "");
  form_.SetHint("ledAgent", "震铃");
  EXPECT_EQ(form_.Hint("ledAgent"), "震铃");
}

TEST_F(UiTest, ClientSizeFollowsTheTableAndCanChange) {
  SIZE s = form_.ClientSize();
  // The table's client size is read back in the same units it was given.
  EXPECT_EQ(s.cx, 480);
  EXPECT_EQ(s.cy, 320);
  form_.SetClientSize(480, 400);
  EXPECT_EQ(form_.ClientSize().cy, 400);
}

TEST_F(UiTest, ClosingObeysTheHandlerAndHideOnClose) {
  form_.Show();
  bool allow = false;
  // While onClose returns false, WM_CLOSE leaves the window shown.
  form_.onClose = [&] { return allow; };
  SendMessageW(form_.hwnd(), WM_CLOSE, 0, 0);
  EXPECT_TRUE(IsWindowVisible(form_.hwnd()));
  allow = true;
  // With hideOnClose set, an allowed close only hides the window. With it cleared, the window is
  // destroyed and hwnd() becomes nullptr.
  form_.hideOnClose = true;
  SendMessageW(form_.hwnd(), WM_CLOSE, 0, 0);
  EXPECT_TRUE(IsWindow(form_.hwnd()));
  EXPECT_FALSE(IsWindowVisible(form_.hwnd()));
  form_.hideOnClose = false;
  SendMessageW(form_.hwnd(), WM_CLOSE, 0, 0);
  EXPECT_EQ(form_.hwnd(), nullptr);
}

TEST_F(UiTest, ModalFormReturnsItsResultAndFreesItsOwner) {
  Form dialog;
  const ControlDef controls[] = {{"btnOk", Kind::Button, 0, {10, 10, 80, 26}, "确定"}};
  // The main form is the owner, so ShowModal must disable it for the duration and enable it again
  // afterwards.
  ASSERT_TRUE(dialog.Create(GetModuleHandleW(nullptr), form_.hwnd(), {"对话框", 200, 60},
                            controls, &skins_));
  bool ownerDisabled = false;
  dialog.OnClick("btnOk", [&] {
    ownerDisabled = !IsWindowEnabled(form_.hwnd());
    // The handler samples the owner's state while the modal loop runs, then ends the loop with 7,
    // which ShowModal returns.
    dialog.EndModal(7);
  });
  Timer press;
  // The timer fires inside ShowModal's own loop. It stops itself first so the click happens only
  // once.
  press.Start(dialog.hwnd(), 50, [&] {
    press.Stop();
    SendMessageW(dialog.Handle("btnOk"), BM_CLICK, 0, 0);
  });
  EXPECT_EQ(dialog.ShowModal(), 7);
  EXPECT_TRUE(ownerDisabled);
  EXPECT_TRUE(IsWindowEnabled(form_.hwnd()));
  EXPECT_FALSE(IsWindowVisible(dialog.hwnd()));

  // Closing a modal form ends it with IDCANCEL and keeps it for reuse.
  press.Start(dialog.hwnd(), 50, [&] {
    press.Stop();
    // Posted rather than sent, so the close arrives through the modal loop, which ends with
    // IDCANCEL and keeps the window.
    PostMessageW(dialog.hwnd(), WM_CLOSE, 0, 0);
  });
  EXPECT_EQ(dialog.ShowModal(), IDCANCEL);
  EXPECT_TRUE(IsWindow(dialog.hwnd()));
}

// --- Timer -----------------------------------------------------------------

TEST_F(UiTest, TimerTicksUntilStoppedAndSurvivesItsCallback) {
  int ticks = 0;
  Timer t;
  ASSERT_TRUE(t.Start(form_.hwnd(), 20, [&] { ++ticks; }));
  EXPECT_TRUE(PumpUntil([&] { return ticks >= 3; }, 3000));
  // After Stop, a further 150 ms of pumping must not add ticks.
  t.Stop();
  const int stopped = ticks;
  Pump(150);
  EXPECT_EQ(ticks, stopped);

  // A callback that destroys its own timer.
  auto own = std::make_unique<Timer>();
  int once = 0;
  own->Start(form_.hwnd(), 10, [&] {
    ++once;
    // Destroying the timer from inside its own callback must neither crash nor fire again, which
    // is why once stays 1.
    own.reset();
  });
  EXPECT_TRUE(PumpUntil([&] { return own == nullptr; }, 3000));
  Pump(100);
  EXPECT_EQ(once, 1);

  // An exception is reported; the timer keeps going.
  int thrown = 0;
  Timer bad;
  // The callback throws on every tick. Each exception is reported and the timer goes on, so ticks
  // reach at least 2.
  bad.Start(form_.hwnd(), 10, [&] {
    ++thrown;
    throw std::runtime_error("tick failed");
  });
  EXPECT_TRUE(PumpUntil([&] { return thrown >= 2; }, 3000));
  bad.Stop();
  ASSERT_FALSE(errors_.empty());
  EXPECT_NE(errors_[0].find("tick failed"), std::string::npos);

  // No window, no timer.
  Timer none;
  // A timer needs a window, so Start with nullptr fails and leaves the timer not running.
  EXPECT_FALSE(none.Start(nullptr, 10, [] {}));
  EXPECT_FALSE(none.Running());
}

// --- Window ----------------------------------------------------------------

class Probe : public Window {
 public:
  // Destroy runs here, while the object is still a Probe, so WM_DESTROY reaches the override
  // below. Virtual calls made from the base destructor would reach only Window's version.
  ~Probe() override { Destroy(); }
  bool failCreate = false;
  int destroyed = 0;

 protected:
  // Exceptions on WM_CREATE and on WM_USER+1 exercise the procedure's catch. WM_USER+2 returns a
  // marker value that shows this override is installed. WM_DESTROY is counted, and everything else
  // goes to the base class.
  LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp) override {
    if (msg == WM_CREATE && failCreate) throw std::runtime_error("create failed");
    if (msg == WM_USER + 1) throw std::logic_error("bad message");
    if (msg == WM_USER + 2) return 42;
    if (msg == WM_DESTROY) ++destroyed;
    return Window::HandleMessage(msg, wp, lp);
  }
};

TEST(Window, ForwardsMessagesAndStopsExceptionsAtTheProcedure) {
  std::vector<std::string> errors;
  // Captures only what(), so reports can be compared whole.
  SetErrorReporter([&](std::string_view, std::string_view what) { errors.emplace_back(what); });
  WindowArgs a;
  a.className = L"LarkdialProbe";
  a.style = WS_OVERLAPPEDWINDOW;
  {
    Probe p;
    ASSERT_TRUE(p.Create(a));
    // A second Create on an object that already holds a live window fails.
    EXPECT_FALSE(p.Create(a));  // one window per object
    EXPECT_EQ(Window::FromHandle(p.hwnd()), &p);
    EXPECT_EQ(SendMessageW(p.hwnd(), WM_USER + 2, 0, 0), 42);
    // A thrown exception makes the procedure return 0 and send one report.
    EXPECT_EQ(SendMessageW(p.hwnd(), WM_USER + 1, 0, 0), 0);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "bad message");
    EXPECT_TRUE(IsWindow(p.hwnd()));

    // Destroyed from outside: the object lets go.
    HWND h = p.hwnd();
    // A window destroyed outside the object still clears hwnd(), and the object can then create a
    // new one.
    DestroyWindow(h);
    EXPECT_EQ(p.hwnd(), nullptr);
    EXPECT_EQ(p.destroyed, 1);
    // And it can make a new one.
    ASSERT_TRUE(p.Create(a));
  }
  HWND left = nullptr;
  {
    Probe p;
    ASSERT_TRUE(p.Create(a));
    left = p.hwnd();
  }
  // The handle was saved before the scope ended; the destructor destroyed that window.
  EXPECT_FALSE(IsWindow(left));  // RAII

  Probe failing;
  failing.failCreate = true;
  // An exception on WM_CREATE makes Create fail and leaves no handle behind.
  EXPECT_FALSE(failing.Create(a));
  EXPECT_EQ(failing.hwnd(), nullptr);
  EXPECT_EQ(errors.back(), "create failed");

  // Unregistering (a DLL about to unload) and registering again.
  Window::UnregisterClasses(GetModuleHandleW(nullptr));
  WNDCLASSEXW wc{sizeof wc};
  EXPECT_FALSE(GetClassInfoExW(GetModuleHandleW(nullptr), L"LarkdialProbe", &wc));
  Probe again;
  EXPECT_TRUE(again.Create(a));
  SetErrorReporter(nullptr);
}

TEST(Window, AClassLeftByAnEarlierModuleCopyIsReplaced) {
  // A class of our name whose procedure is not ours, as after a DLL was
  // unloaded and loaded again elsewhere.
  WNDCLASSEXW wc{sizeof wc};
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"LarkdialStale";
  // Registered with DefWindowProcW, so this class name's procedure is not the layer's.
  ASSERT_TRUE(RegisterClassExW(&wc));
  WindowArgs a;
  a.className = L"LarkdialStale";
  Probe p;
  ASSERT_TRUE(p.Create(a));
  // DefWindowProcW would return 0 here. 42 shows that Create replaced the class with one that
  // reaches Probe.
  EXPECT_EQ(SendMessageW(p.hwnd(), WM_USER + 2, 0, 0), 42);
}

}  // namespace

// A sample form with one of each kind of control, laid out like the
// product's windows: a header with the LED number display and the lamp,
// the alert window's fixed-colour labels, a group of line settings.
// Shared by the functional test and the screenshot gallery.
#pragma once
#include "common/ui/form.h"

namespace sample {

using namespace lark::ui;

// Skin-independent colours for the alert panel's labels. kRed is also the caller number's text
// colour, the lamp's colour and the last field of lbWeb.
constexpr Color kRed = Rgb(255, 0, 0);
constexpr Color kNavy = Rgb(0, 0, 128);
constexpr Color kGrey = Rgb(128, 128, 128);
constexpr Color kBlue = Rgb(0, 0, 255);
constexpr Color kLime = Rgb(0, 255, 0);
constexpr Color kBlack = Rgb(0, 0, 0);

// Title, then width 480 and height 320. The gallery copies this definition and overrides its
// position and style on the copy, so this shared value keeps its default placement.
inline const FormDef kForm{"岚拓云座席-界面样例", 480, 320};

// Each entry gives a name, a kind, a rectangle {x, y, width, height}, text, colours, font,
// alignment, flags, the name of the parent, and for the combo a newline-separated item list. Every
// parent ("pnlHead", "pnlAlert", "grpLine") is listed before the controls that name it. A child's
// rectangle fits inside its parent's size: pnlAlert is 232 wide and lbCallerID spans 10 to 222.
// The gallery finds lbSkin, sRBExtLine, cbEnableLog, ePSW, prgFile and ledAgent by name, so
// renaming them breaks it. Only sRBDirLine carries kGroupStart; the second radio has 0.
inline const ControlDef kControls[] = {
    {"pnlHead", Kind::Panel, 0, {0, 0, 480, 60}, "", kSkin, kSkin, nullptr, 0, false,
     Align::Left, kAccent},
    {"lbTelNo", Kind::Led, 0, {72, 4, 249, 32}, "13800138000", kSkin, kSkin, nullptr, 0, false,
     Align::Center, 0, "pnlHead"},
    {"lbTimer", Kind::Label, 0, {73, 39, 60, 17}, "00 : 00", kLime, kBlack, "Arial", 8, false,
     Align::Center, kVCenter, "pnlHead"},
    {"ledAgent", Kind::Lamp, 0, {139, 39, 16, 16}, "", kRed, kSkin, nullptr, 0, false,
     Align::Left, 0, "pnlHead"},
    {"lbTeleInfo", Kind::Label, 0, {162, 41, 160, 17}, "广东省-深圳市-移动", kSkin, kSkin,
     nullptr, 0, false, Align::Left, 0, "pnlHead"},
    {"lbUser", Kind::Label, 0, {3, 43, 63, 15}, "张三[01]", kSkin, kSkin, nullptr, 0, false,
     Align::Center, 0, "pnlHead"},
    {"lbCompany", Kind::Link, 0, {330, 10, 140, 18}, "[ 岚拓科技 ]", kSkin, kSkin, nullptr, 0,
     false, Align::Right, 0, "pnlHead"},

    // The alert window's labels: fixed colours on a fixed window colour.
    {"pnlAlert", Kind::Panel, 0, {0, 60, 232, 130}, "", kSkin, SysColor(kSysWindow)},
    {"lbCallerID", Kind::Label, 0, {10, 6, 212, 24}, "075583451234", kRed, kTransparent,
     "Arial", 14, false, Align::Center, 0, "pnlAlert"},
    {"lbArea", Kind::Label, 0, {11, 34, 83, 14}, "广东深圳", kNavy, kTransparent, nullptr, 8,
     false, Align::Left, 0, "pnlAlert"},
    {"lbState", Kind::Label, 0, {112, 34, 37, 14}, "振铃", kNavy, kTransparent, nullptr, 8,
     false, Align::Left, 0, "pnlAlert"},
    {"lbName", Kind::Label, 0, {10, 52, 211, 16}, "深圳岚拓商务助理", kNavy, kTransparent,
     nullptr, 8, false, Align::Center, 0, "pnlAlert"},
    {"lbCompanyNote", Kind::Label, 0, {8, 70, 216, 37},
     "企业云通讯SAAS应用平台\r\n备注: VIP 客户", kGrey, kTransparent, nullptr, 8, false,
     Align::Center, kWrap | kVCenter, "pnlAlert"},
    {"lbWeb", Kind::Link, 0, {8, 110, 216, 16}, "访问客户主页", kBlue, kTransparent, nullptr, 8,
     false, Align::Center, 0, "pnlAlert", nullptr, kRed},

    {"grpLine", Kind::Group, 0, {240, 66, 230, 120}, "线路设置"},
    {"sRBDirLine", Kind::Radio, 0, {10, 20, 60, 20}, "直线", kSkin, kSkin, nullptr, 0, false,
     Align::Left, kGroupStart, "grpLine"},
    {"sRBExtLine", Kind::Radio, 0, {80, 20, 60, 20}, "分机", kSkin, kSkin, nullptr, 0, false,
     Align::Left, 0, "grpLine"},
    {"lbPrefix", Kind::Label, 0, {10, 50, 85, 22}, "拨外线先拨", kSkin, kSkin, nullptr, 0,
     false, Align::Left, kVCenter, "grpLine"},
    {"sCombPrefix", Kind::Combo, 0, {100, 50, 60, 22}, "9", kSkin, kSkin, nullptr, 0, false,
     Align::Left, kEditable, "grpLine", "0\n1\n2\n3\n4\n5\n6\n7\n8\n9"},
    {"lbExtLength", Kind::Label, 0, {10, 82, 85, 22}, "分机号码长度", kSkin, kSkin, nullptr, 0,
     false, Align::Left, kVCenter, "grpLine"},
    {"sEExtLength", Kind::Edit, 0, {100, 82, 60, 22}, "3", kSkin, kSkin, nullptr, 0, false,
     Align::Left, kNumber, "grpLine"},

    {"ePSW", Kind::Edit, 0, {10, 194, 150, 24}, "", kSkin, kSkin, nullptr, 0, false,
     Align::Left, kPassword},
    {"cbEnableLog", Kind::Check, 0, {170, 194, 100, 24}, "记录日志"},
    {"btnSaveIni", Kind::Button, 0, {280, 193, 90, 26}, "保存设置", kSkin, kSkin, nullptr, 0,
     false, Align::Center, kDefault},
    {"btnCancel", Kind::Button, 0, {380, 193, 90, 26}, "取  消", kSkin, kSkin, nullptr, 0,
     false, Align::Center, kCancel},
    {"sepLine", Kind::Line, 0, {10, 224, 460, 4}},
    {"Memo1", Kind::Memo, 0, {10, 232, 460, 56},
     "<Evt:2> 振铃<1> 13800138000\r\n<Evt:3> 外线来电 13800138000|3|广东深圳"},
    {"prgFile", Kind::Progress, 0, {10, 294, 250, 16}},
    {"lbSkin", Kind::Label, 0, {270, 294, 200, 18}, "", kSkin, kSkin, nullptr, 0, false,
     Align::Right},
};

}  // namespace sample

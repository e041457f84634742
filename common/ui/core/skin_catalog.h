// The built-in skins of our window layer: named palettes and fonts.
// Pure: no Windows header, so the catalogue is tested natively.
//
// Colours are Windows colour values (0x00BBGGRR). Two kinds of special
// values live in the high byte, as the original form designer's colours did:
//  * SysColor(i): the Windows system colour i (COLOR_WINDOW, COLOR_INFOBK...),
//    resolved when drawn;
//  * kSkin and kTransparent: "take it from the skin" and "show the colour of
//    whatever the control sits on". Only form tables use these two.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace lark::ui {

using Color = uint32_t;

constexpr Color Rgb(uint8_t r, uint8_t g, uint8_t b) {
  return Color(r) | (Color(g) << 8) | (Color(b) << 16);
}
constexpr Color SysColor(int index) { return 0x80000000u | Color(index & 0xFF); }
constexpr bool IsSysColor(Color c) { return (c & 0xFF000000u) == 0x80000000u; }
constexpr int SysColorIndex(Color c) { return int(c & 0xFF); }

constexpr Color kSkin = 0xFF000001u;
constexpr Color kTransparent = 0xFF000002u;
constexpr bool IsPlainColor(Color c) { return (c & 0xFF000000u) == 0; }

// Indices of the Windows system colours that the catalogue uses, so that
// this header needs no Windows header (values as in winuser.h).
enum SysColorIndexes : int {
  kSysWindow = 5,
  kSysWindowText = 8,
  kSysHighlight = 13,
  kSysBtnFace = 15,
  kSysBtnShadow = 16,
  kSysGrayText = 17,
  kSysBtnText = 18,
  kSysHotLight = 26,
  kSysInfoBk = 24,
};

struct Palette {
  Color window;        // form and panel background
  Color text;          // labels, check boxes, group captions
  Color title;         // accent: header panels, title strips
  Color titleText;     // text on the accent colour
  Color buttonFace;
  Color buttonText;
  Color editBack;      // edits, drop-downs, lists
  Color editText;
  Color link;          // web-style labels
  Color linkHot;       // web-style label under the pointer
  Color border;        // separator lines, frames
  Color disabledText;
};

struct SkinDef {
  const char* name;      // exact, as stored in the settings file
  Palette palette;
  const char* fontFace;  // the default font of controls without their own
  int fontPoints;
};

// In menu order. The first entry is the layer's default skin.
struct SkinList {
  const SkinDef* data;
  size_t size;
  const SkinDef* begin() const { return data; }
  const SkinDef* end() const { return data + size; }
};
SkinList BuiltinSkins();

// Match on the full name, ignoring ASCII case (a hand-edited settings file
// may differ in case); nullptr when unknown.
const SkinDef* FindSkin(std::string_view name);

}  // namespace lark::ui

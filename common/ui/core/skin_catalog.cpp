/*
 * Holds the fixed table of built-in skins and finds skins by name. BuiltinSkins hands out a
 * pointer and count over the table in its declaration order, and FindSkin walks the same table,
 * comparing names with only the letters A to Z folded, so other bytes must match exactly. Every
 * pointer handed out points into the static table and stays valid for the whole program.
 */
#include "common/ui/core/skin_catalog.h"

namespace lark::ui {
namespace {

// Fonts: faces every Chinese Windows 7-11 has; a face that is missing is
// replaced at draw time by any font that covers Chinese (see form.cpp).
const SkinDef kSkins[] = {
    {"Android OS (internal)",
     {Rgb(236, 239, 241), Rgb(33, 33, 33), Rgb(0, 137, 123), Rgb(255, 255, 255),
      Rgb(0, 150, 136), Rgb(255, 255, 255), Rgb(255, 255, 255), Rgb(33, 33, 33),
      Rgb(0, 121, 107), Rgb(255, 87, 34), Rgb(176, 190, 197), Rgb(158, 158, 158)},
     "Microsoft YaHei", 9},
    {"iOS dark (internal)",
     {Rgb(28, 28, 30), Rgb(235, 235, 245), Rgb(44, 44, 46), Rgb(255, 255, 255),
      Rgb(10, 132, 255), Rgb(255, 255, 255), Rgb(58, 58, 60), Rgb(255, 255, 255),
      Rgb(100, 210, 255), Rgb(255, 159, 10), Rgb(84, 84, 88), Rgb(142, 142, 147)},
     "Microsoft YaHei", 9},
    {"WEB (internal)",
     {Rgb(245, 247, 250), Rgb(51, 51, 51), Rgb(51, 122, 183), Rgb(255, 255, 255),
      Rgb(51, 122, 183), Rgb(255, 255, 255), Rgb(255, 255, 255), Rgb(51, 51, 51),
      Rgb(35, 82, 124), Rgb(217, 83, 79), Rgb(204, 204, 204), Rgb(153, 153, 153)},
     "SimSun", 9},
    {"Office blue (internal)",
     {Rgb(214, 228, 245), Rgb(21, 66, 139), Rgb(43, 87, 154), Rgb(255, 255, 255),
      Rgb(232, 240, 250), Rgb(21, 66, 139), Rgb(255, 255, 255), Rgb(0, 0, 0),
      Rgb(0, 102, 204), Rgb(204, 0, 0), Rgb(141, 178, 227), Rgb(128, 128, 128)},
     "Tahoma", 9},
    {"Classic (internal)",
     {SysColor(kSysBtnFace), SysColor(kSysWindowText), SysColor(kSysHighlight),
      Rgb(255, 255, 255), SysColor(kSysBtnFace), SysColor(kSysBtnText),
      SysColor(kSysWindow), SysColor(kSysWindowText), SysColor(kSysHotLight),
      Rgb(255, 0, 0), SysColor(kSysBtnShadow), SysColor(kSysGrayText)},
     "SimSun", 9},
};

// Lengths are compared first, so a trailing blank or a short menu caption never matches; letters
// are folded one byte at a time.
bool SameIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

// The count comes from the array size, so an entry added to the table shows up without any other
// change.
SkinList BuiltinSkins() { return {kSkins, sizeof kSkins / sizeof kSkins[0]}; }

const SkinDef* FindSkin(std::string_view name) {
  for (const SkinDef& s : kSkins) {
    // The first match wins, and the result is the table entry itself.
    if (SameIgnoringAsciiCase(s.name, name)) return &s;
  }
  return nullptr;
}

}  // namespace lark::ui

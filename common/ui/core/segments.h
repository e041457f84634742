// Seven-segment glyphs of the LED-style number display. Pure: no Windows
// header.
//
//    aaa
//   f   b
//    ggg
//   e   c
//    ddd
#pragma once
#include <cstdint>

namespace lark::ui {

enum Segment : uint8_t {
  kSegA = 1, kSegB = 2, kSegC = 4, kSegD = 8, kSegE = 16, kSegF = 32, kSegG = 64,
};

enum class GlyphShape : uint8_t {
  Cell,   // a full-width cell of seven segments (also blank)
  Colon,  // a narrow cell with two dots (clocks: "12:30")
  Dot,    // a narrow cell with one dot at the bottom
};

struct LedGlyph {
  GlyphShape shape;
  uint8_t segments;  // for Cell: the lit segments
};

// Digits, '-', ' ', the telephone keys '*' and '#', hexadecimal letters
// and a few letters that read well on seven segments; anything else is a
// blank cell, so an unexpected character never shifts the digits.
LedGlyph LedGlyphOf(char c);

}  // namespace lark::ui

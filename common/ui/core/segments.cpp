/*
 * Maps one character to a seven-segment glyph for the LED display. A cell's mask is an OR of the
 * kSeg bits, ':' and '.' get their own narrow shapes, and every other character, including the
 * blank and any byte of a multibyte sequence, gives an empty cell, so a string keeps one glyph per
 * byte.
 */
#include "common/ui/core/segments.h"

namespace lark::ui {

LedGlyph LedGlyphOf(char c) {
  // The ORs are computed in int and narrowed to uint8_t; all seven bits fit, and '8' lights every
  // one, 0x7F.
  auto cell = [](int s) { return LedGlyph{GlyphShape::Cell, uint8_t(s)}; };
  switch (c) {
    case '0': return cell(kSegA | kSegB | kSegC | kSegD | kSegE | kSegF);
    case '1': return cell(kSegB | kSegC);
    case '2': return cell(kSegA | kSegB | kSegG | kSegE | kSegD);
    case '3': return cell(kSegA | kSegB | kSegG | kSegC | kSegD);
    case '4': return cell(kSegF | kSegG | kSegB | kSegC);
    case '5': return cell(kSegA | kSegF | kSegG | kSegC | kSegD);
    case '6': return cell(kSegA | kSegF | kSegG | kSegE | kSegC | kSegD);
    case '7': return cell(kSegA | kSegB | kSegC);
    case '8': return cell(kSegA | kSegB | kSegC | kSegD | kSegE | kSegF | kSegG);
    case '9': return cell(kSegA | kSegB | kSegC | kSegD | kSegF | kSegG);
    case '-': return cell(kSegG);
    case '_': return cell(kSegD);
    // The keypad's star and hash: an upper ring and an "H", distinct from
    // every digit.
    case '*': return cell(kSegA | kSegB | kSegF | kSegG);
    case '#': return cell(kSegB | kSegC | kSegE | kSegF | kSegG);
    case 'A': case 'a': return cell(kSegA | kSegB | kSegC | kSegE | kSegF | kSegG);
    case 'B': case 'b': return cell(kSegC | kSegD | kSegE | kSegF | kSegG);
    case 'C': case 'c': return cell(kSegA | kSegD | kSegE | kSegF);
    case 'D': case 'd': return cell(kSegB | kSegC | kSegD | kSegE | kSegG);
    case 'E': case 'e': return cell(kSegA | kSegD | kSegE | kSegF | kSegG);
    case 'F': case 'f': return cell(kSegA | kSegE | kSegF | kSegG);
    // 'H' lights the same segments as '#'; only the digits and the two keypad symbols are required
    // to differ from each other.
    case 'H': case 'h': return cell(kSegB | kSegC | kSegE | kSegF | kSegG);
    case 'L': case 'l': return cell(kSegD | kSegE | kSegF);
    case 'P': case 'p': return cell(kSegA | kSegB | kSegE | kSegF | kSegG);
    case ':': return {GlyphShape::Colon, 0};
    case '.': return {GlyphShape::Dot, 0};
    default: return cell(0);
  }
}

}  // namespace lark::ui

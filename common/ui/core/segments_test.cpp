#include "common/ui/core/segments.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

using lark::ui::GlyphShape;
using lark::ui::LedGlyphOf;

TEST(LedGlyph, EveryKeypadCharacterHasItsOwnLitPattern) {
  // A number on the display must read back unambiguously: each key of the
  // telephone pad lights a distinct, non-empty set of segments.
  const std::string keys = "0123456789*#";
  std::set<int> seen;
  for (char c : keys) {
    auto g = LedGlyphOf(c);
    EXPECT_EQ(g.shape, GlyphShape::Cell) << c;
    EXPECT_NE(g.segments, 0) << c;
    EXPECT_TRUE(seen.insert(g.segments).second) << "duplicate pattern for " << c;
  }
}

TEST(LedGlyph, KnownPatternsAndOddCharacters) {
  struct Case { char c; GlyphShape shape; int segments; };
  using namespace lark::ui;
  const Case cases[] = {
      {'8', GlyphShape::Cell, 0x7F},
      {'1', GlyphShape::Cell, kSegB | kSegC},
      {'-', GlyphShape::Cell, kSegG},
      {' ', GlyphShape::Cell, 0},
      {'x', GlyphShape::Cell, 0},       // unknown: blank cell, keeps alignment
      {'\xE5', GlyphShape::Cell, 0},    // a byte of a UTF-8 sequence
      {':', GlyphShape::Colon, 0},
      {'.', GlyphShape::Dot, 0},
  };
  for (const auto& k : cases) {
    auto g = LedGlyphOf(k.c);
    EXPECT_EQ(g.shape, k.shape) << int(k.c);
    EXPECT_EQ(g.segments, k.segments) << int(k.c);
  }
}

}  // namespace

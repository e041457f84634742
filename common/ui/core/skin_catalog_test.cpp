/*
 * Checks name lookup, the shape of every built-in entry and the colour encodings of the skin
 * catalogue.
 */
#include "common/ui/core/skin_catalog.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

using namespace lark::ui;

TEST(SkinCatalog, FindsByFullNameIgnoringAsciiCase) {
  struct Case { const char* asked; const char* found; };  // found nullptr: refused
  const Case cases[] = {
      {"Android OS (internal)", "Android OS (internal)"},
      {"iOS dark (internal)", "iOS dark (internal)"},
      {"WEB (internal)", "WEB (internal)"},
      {"ios DARK (INTERNAL)", "iOS dark (internal)"},
      {"web (internal)", "WEB (internal)"},
      {"WEB", nullptr},                     // menu caption, not the name
      {"WEB (internal) ", nullptr},
      {"", nullptr},
      {"Metro (internal)", nullptr},
  };
  for (const auto& c : cases) {
    const SkinDef* s = FindSkin(c.asked);
    if (c.found) {
      ASSERT_NE(s, nullptr) << c.asked;
      EXPECT_STREQ(s->name, c.found);
    } else {
      EXPECT_EQ(s, nullptr) << c.asked;
    }
  }
}

TEST(SkinCatalog, EntriesAreUsableAsTheyStand) {
  std::set<std::string> names;
  for (const SkinDef& s : BuiltinSkins()) {
    EXPECT_TRUE(names.insert(s.name).second) << "duplicate " << s.name;
    // FindSkin must return this very entry, which also shows that no two names differ only in
    // ASCII case: otherwise the earlier one would be returned.
    EXPECT_EQ(FindSkin(s.name), &s);
    EXPECT_NE(std::string(s.fontFace), "");
    EXPECT_GT(s.fontPoints, 0);
    // A palette is what kSkin resolves to: it may not point back at the
    // skin or at a transparent colour.
    const Color* c = &s.palette.window;
    // Reads the palette as an array of Color, which relies on Palette holding only Color fields in
    // a row; twelve of them.
    for (size_t i = 0; i < sizeof(Palette) / sizeof(Color); ++i) {
      EXPECT_TRUE(IsPlainColor(c[i]) || IsSysColor(c[i])) << s.name << " field " << i;
    }
  }
  EXPECT_GE(names.size(), 3u);
}

TEST(SkinCatalog, ColourEncodings) {
  EXPECT_EQ(Rgb(0xFF, 0, 0), 0x0000FFu);  // Windows order: 0x00BBGGRR
  // Red 0x30, green 0xC4 and blue 0xCF land in the low, middle and high bytes: 0xCFC430.
  EXPECT_EQ(Rgb(0x30, 0xC4, 0xCF), 0xCFC430u);
  EXPECT_TRUE(IsSysColor(SysColor(kSysInfoBk)));
  EXPECT_EQ(SysColorIndex(SysColor(kSysInfoBk)), 24);
  EXPECT_FALSE(IsPlainColor(kSkin));
  EXPECT_FALSE(IsPlainColor(kTransparent));
  // kSkin has 0xFF in the high byte, not 0x80, so it is neither a system colour nor a plain one.
  EXPECT_FALSE(IsSysColor(kSkin));
  EXPECT_TRUE(IsPlainColor(Rgb(255, 255, 255)));
}

}  // namespace

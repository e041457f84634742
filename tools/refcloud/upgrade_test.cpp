/*
 * Tests the upgrade helpers against a real temporary folder holding a versioned program, a non-PE
 * library in a sub-folder, the hand-written answer file, and a symbolic link inside root that
 * points to a file beside root. Each test gets a fresh folder from SetUp, and TearDown removes it
 * again.
 */
#include "tools/refcloud/upgrade.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace refcloud {
namespace {
namespace fs = std::filesystem;

class UpgradeFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so the array must be writable.
    char tmpl[] = "/tmp/refcloud-upgrade-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    base_ = tmpl;
    root_ = base_ / "up";
    fs::create_directories(root_ / "sub");
    write(root_ / "Pellmark.exe", peWithVersion(2, 1, 0, 37));
    write(root_ / "sub" / "b.dll", "not a PE file");
    write(root_ / kUpgradeAnswerFile, "{}");
    write(base_ / "secret.txt", "outside");
    // The link lives inside root but its target does not, which is what the canonical-prefix check
    // must catch.
    fs::create_symlink(base_ / "secret.txt", root_ / "link.txt");
  }
  void TearDown() override { fs::remove_all(base_); }

  static void write(const fs::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
  }

  // An "MZ" file holding a version resource's fixed block.
  static std::string peWithVersion(uint16_t a, uint16_t b, uint16_t c, uint16_t d) {
    // After "MZ" and 100 zero bytes come four little-endian words: the signature, the structure
    // version, then two version words each packing two parts, high part first; 16 zero bytes pad
    // the end.
    std::string s = "MZ" + std::string(100, '\0');
    const uint32_t words[] = {0xFEEF04BD, 0x00010000, uint32_t(a) << 16 | b, uint32_t(c) << 16 | d};
    for (uint32_t w : words)
      for (int i = 0; i < 4; ++i) s += static_cast<char>((w >> (8 * i)) & 0xFF);
    return s + std::string(16, '\0');
  }

  fs::path base_, root_;
};

TEST_F(UpgradeFolder, ResolvesOnlyFilesInsideTheFolder) {
  EXPECT_TRUE(resolveUpgradeFile(root_, "Pellmark.exe"));
  EXPECT_TRUE(resolveUpgradeFile(root_, "sub/b.dll"));
  EXPECT_TRUE(resolveUpgradeFile(root_, "sub\\b.dll"));
  EXPECT_TRUE(resolveUpgradeFile(root_, "./sub//b.dll"));
  // Covers the empty name, ".." in either separator style, an absolute path, the outward link, a
  // directory and a missing file.
  for (const char* bad : {"", "../secret.txt", "sub/../../secret.txt", "/etc/passwd",
                          "link.txt", "sub", "missing.dll", "..\\secret.txt"})
    EXPECT_FALSE(resolveUpgradeFile(root_, bad)) << bad;
  EXPECT_FALSE(resolveUpgradeFile(fs::path(), "Pellmark.exe"));
}

TEST_F(UpgradeFolder, ReadsVersionResource) {
  const auto v = peFileVersion(root_ / "Pellmark.exe");
  ASSERT_TRUE(v);
  EXPECT_EQ(*v, (std::array<uint32_t, 4>{2, 1, 0, 37}));
  EXPECT_FALSE(peFileVersion(root_ / "sub" / "b.dll"));
  EXPECT_FALSE(peFileVersion(root_ / "missing"));
}

TEST_F(UpgradeFolder, AnswerListsEveryFileWithWindowsPaths) {
  const auto a = buildUpgradeAnswer(root_, "127.0.0.1", 8081);
  EXPECT_EQ(a["State"], 1000);
  EXPECT_EQ(a["urlRealHostIP"], "127.0.0.1");
  EXPECT_EQ(a["urlRealHostPort"], 8081);
  EXPECT_EQ(a["urlUpgradeHost"], "127.0.0.1");
  EXPECT_EQ(a["urlUpgradePort"], 8081);
  const auto& files = a["LarkdialUpgradeInfo"];
  ASSERT_EQ(files.size(), 2u);  // neither the hand-written answer nor the link
  EXPECT_EQ(files[0]["File"], "Pellmark.exe");
  EXPECT_EQ(files[0]["Ver"], "2.1.0.37");
  EXPECT_EQ(files[1]["Path"], "sub\\b.dll");
  EXPECT_EQ(files[1]["url"], "sub/b.dll");
  EXPECT_EQ(files[1]["Ver"], "0.0.0.0");
}

}  // namespace
}  // namespace refcloud

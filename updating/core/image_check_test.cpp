#include "updating/core/image_check.h"

#include <gtest/gtest.h>

#include <string>

namespace lark::updating {
namespace {

// A minimal image: DOS header pointing at "PE\0\0" at 0x40, a COFF header
// with two sections and no optional header, and the sections' raw data
// (0x100 bytes at 0x200, 0x80 bytes at 0x300).
std::string Image() {
  std::string b(0x380, '\0');
  auto put16 = [&](size_t at, uint32_t v) {
    b[at] = char(v & 0xFF);
    b[at + 1] = char(v >> 8 & 0xFF);
  };
  auto put32 = [&](size_t at, uint32_t v) {
    put16(at, v & 0xFFFF);
    put16(at + 2, v >> 16);
  };
  b[0] = 'M';
  b[1] = 'Z';
  put32(0x3C, 0x40);
  b.replace(0x40, 4, std::string("PE\0\0", 4));
  put16(0x40 + 6, 2);   // sections
  put16(0x40 + 20, 0);  // optional header size
  const size_t table = 0x40 + 24;
  put32(table + 16, 0x100);
  put32(table + 20, 0x200);
  put32(table + 40 + 16, 0x80);
  put32(table + 40 + 20, 0x300);
  return b;
}

TEST(ProgramImage, CutImagesAreRecognised) {
  const std::string whole = Image();
  struct Case {
    std::string bytes;
    bool complete;
    const char* what;
  };
  const Case cases[] = {
      {whole, true, "whole image"},
      {whole + "trailing data", true, "overlay after the sections"},
      {whole.substr(0, whole.size() - 1), false, "last section one byte short"},
      {whole.substr(0, 0x250), false, "cut inside the first section"},
      {whole.substr(0, 0x60), false, "cut inside the section table"},
      {whole.substr(0, 0x30), false, "cut before the PE offset"},
      {whole.substr(0, 2), false, "only MZ"},
      {"<?xml version=\"1.0\"?><rules/>", true, "no program: nothing to check"},
      {"", true, "empty file"},
  };
  for (const Case& c : cases) EXPECT_EQ(ProgramImageComplete(c.bytes), c.complete) << c.what;

  std::string badSignature = whole;
  badSignature[0x41] = 'X';
  EXPECT_FALSE(ProgramImageComplete(badSignature));
  std::string farOffset = whole;
  farOffset[0x3F] = char(0x7F);  // e_lfanew far beyond the end
  EXPECT_FALSE(ProgramImageComplete(farOffset));
}

}  // namespace
}  // namespace lark::updating

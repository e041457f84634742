/*
 * Walks a program image's headers with bounds-checked little-endian reads to confirm that the
 * headers, the section table and each section's raw data fit inside the bytes.
 */
#include "updating/core/image_check.h"

#include <cstdint>

namespace lark::updating {
namespace {

bool Read16(std::string_view b, uint64_t at, uint32_t* out) {
  if (at + 2 > b.size()) return false;
  *out = uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8;
  return true;
}

bool Read32(std::string_view b, uint64_t at, uint32_t* out) {
  if (at + 4 > b.size()) return false;
  *out = uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
         uint32_t(uint8_t(b[at + 3])) << 24;
  return true;
}

}  // namespace

bool ProgramImageComplete(std::string_view b) {
  if (b.size() < 2 || b[0] != 'M' || b[1] != 'Z') return true;
  uint32_t pe = 0, sections = 0, optional = 0;
  if (!Read32(b, 0x3C, &pe)) return false;
  if (uint64_t(pe) + 24 > b.size() || b.substr(pe, 4) != std::string_view("PE\0\0", 4)) return false;
  if (!Read16(b, uint64_t(pe) + 6, &sections) || !Read16(b, uint64_t(pe) + 20, &optional)) return false;
  // The section table follows the 4-byte signature, the 20-byte COFF header and the optional
  // header; each entry is 40 bytes, with the raw size at 16 and the raw offset at 20.
  const uint64_t table = uint64_t(pe) + 24 + optional;
  if (table + uint64_t(sections) * 40 > b.size()) return false;
  for (uint32_t i = 0; i < sections; ++i) {
    uint32_t size = 0, offset = 0;
    Read32(b, table + i * 40 + 16, &size);
    Read32(b, table + i * 40 + 20, &offset);
    // Sections with no raw data are not checked.
    if (size != 0 && uint64_t(offset) + size > b.size()) return false;
  }
  return true;
}

}  // namespace lark::updating

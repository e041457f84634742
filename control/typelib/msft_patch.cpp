/*
 * Patches a saved MSFT type library held in a byte vector. Image checks the magic, the type count
 * and the segment directory when built, and gives bounds-checked little-endian reads and writes
 * over the caller's vector. RedirectNullGuidImports turns import records that name an all-zero
 * GUID into imports by type index. FixPureDispinterfaces sets the implemented-type count and
 * virtual table size of non-dual dispinterface records. Both functions collect every change before
 * writing any, so an MsftFormatError thrown part-way leaves the vector as it was, and each returns
 * the number of records it changed.
 */
#include "control/typelib/msft_patch.h"

#include <cstring>
#include <string>

namespace larkdial::tlb {
namespace {

// File layout (all little-endian): a 0x54-byte header, an optional help DLL
// name offset, one 32-bit offset per type, then a directory of 15 segments
// of 16 bytes each {offset, length, -1, 0x0f}.
constexpr std::uint32_t kMagic = 0x5446534D;  // "MSFT"
constexpr std::size_t kHeaderSize = 0x54;
constexpr std::size_t kVarFlagsAt = 0x14;
constexpr std::size_t kTypeCountAt = 0x20;
constexpr std::uint32_t kHelpDllFlag = 0x100;
constexpr int kSegmentCount = 15;
constexpr int kSegTypeInfo = 0;
constexpr int kSegImpInfo = 1;
constexpr int kSegGuid = 5;

// Type record (0x64 bytes).
constexpr std::size_t kTypeRecordSize = 0x64;
constexpr std::size_t kTypeKindAt = 0x00;
constexpr std::size_t kElementCountAt = 0x18;  // low word: functions
constexpr std::size_t kTypeFlagsAt = 0x30;
constexpr std::size_t kImplCountAt = 0x4c;     // 16 bits
constexpr std::size_t kVftSizeAt = 0x4e;       // 16 bits
constexpr std::size_t kFirstImplAt = 0x54;     // reference record, or -1
constexpr int kPointerSize = 4;

// Import record (12 bytes) {flags, import file offset, GUID offset or type
// index}; bit 16 of flags says which of the two the last field holds.
constexpr std::size_t kImpInfoSize = 12;
constexpr std::uint32_t kImpByGuid = 0x00010000;
constexpr std::size_t kGuidEntrySize = 24;  // GUID, hreftype, next in hash

struct Segment {
  std::size_t offset = 0;
  std::size_t length = 0;
};

class Image {
 public:
  explicit Image(std::vector<std::uint8_t>& bytes) : b_(bytes) {
    if (U32(0) != kMagic) throw MsftFormatError("not an MSFT type library");
    std::size_t at = kHeaderSize;
    // When the help DLL flag is set, a 4-byte help DLL name offset follows the header, so the type
    // offset table starts at 0x58 instead of 0x54.
    if (U32(kVarFlagsAt) & kHelpDllFlag) at += 4;
    const std::int32_t types = I32(kTypeCountAt);
    // The count is read as signed, so a negative or oversized value is rejected before it sizes
    // the offset table.
    if (types < 0 || types > 0xFFFF) throw MsftFormatError("bad type count");
    typeCount_ = static_cast<std::size_t>(types);
    typeOffsetsAt_ = at;
    at += 4 * typeCount_;
    // The directory follows the type offset table. An absent segment (offset -1 or length 0) keeps
    // its {0, 0} default, so scans over it run zero times.
    for (int i = 0; i < kSegmentCount; ++i) {
      const std::int32_t off = I32(at + 16 * i);
      const std::int32_t len = I32(at + 16 * i + 4);
      if (off == -1 || len == 0) continue;  // absent segment
      if (off < 0 || len < 0 || static_cast<std::size_t>(off) + static_cast<std::size_t>(len) > b_.size())
        throw MsftFormatError("segment " + std::to_string(i) + " lies outside the file");
      seg_[i] = {static_cast<std::size_t>(off), static_cast<std::size_t>(len)};
    }
  }

  std::size_t TypeCount() const { return typeCount_; }
  const Segment& Seg(int i) const { return seg_[i]; }

  // Absolute offset of type record `i`, checked against its segment.
  std::size_t TypeRecord(std::size_t i) const {
    // Table offsets are relative to the type info segment. For example, rel 0x64 in a segment at
    // 0x400 gives 0x464, and the whole 0x64-byte record must end inside the segment's length.
    const std::int32_t rel = I32(typeOffsetsAt_ + 4 * i);
    const Segment& s = seg_[kSegTypeInfo];
    if (rel < 0 || static_cast<std::size_t>(rel) + kTypeRecordSize > s.length)
      throw MsftFormatError("type record " + std::to_string(i) + " lies outside its segment");
    return s.offset + static_cast<std::size_t>(rel);
  }

  std::uint32_t U32(std::size_t at) const {
    Need(at, 4);
    // Bytes are assembled little-endian, whatever the host order. For example, 4D 53 46 54 reads
    // as 0x5446534D, the magic.
    return static_cast<std::uint32_t>(b_[at]) | static_cast<std::uint32_t>(b_[at + 1]) << 8 |
           static_cast<std::uint32_t>(b_[at + 2]) << 16 | static_cast<std::uint32_t>(b_[at + 3]) << 24;
  }
  std::int32_t I32(std::size_t at) const { return static_cast<std::int32_t>(U32(at)); }
  std::uint16_t U16(std::size_t at) const {
    Need(at, 2);
    return static_cast<std::uint16_t>(b_[at] | b_[at + 1] << 8);
  }
  const std::uint8_t* Bytes(std::size_t at, std::size_t n) const {
    Need(at, n);
    return b_.data() + at;
  }

  void Put32(std::size_t at, std::uint32_t v) {
    Need(at, 4);
    for (int k = 0; k < 4; ++k) b_[at + k] = static_cast<std::uint8_t>(v >> (8 * k));
  }
  void Put16(std::size_t at, std::uint16_t v) {
    Need(at, 2);
    b_[at] = static_cast<std::uint8_t>(v);
    b_[at + 1] = static_cast<std::uint8_t>(v >> 8);
  }

 private:
  void Need(std::size_t at, std::size_t n) const {
    // Testing at > size first and then n > size - at avoids the overflow that at + n could cause.
    if (at > b_.size() || n > b_.size() - at) throw MsftFormatError("truncated type library");
  }

  std::vector<std::uint8_t>& b_;
  std::size_t typeCount_ = 0;
  std::size_t typeOffsetsAt_ = 0;
  Segment seg_[kSegmentCount];
};

}  // namespace

int RedirectNullGuidImports(std::vector<std::uint8_t>& image, std::int32_t typeIndex) {
  Image img(image);
  const Segment& imp = img.Seg(kSegImpInfo);
  const Segment& guids = img.Seg(kSegGuid);
  static const std::uint8_t kNull[16] = {};
  // Collect first, write after: a fault found half-way leaves the image as it was.
  std::vector<std::size_t> changes;
  // The scan steps through the import segment 12 bytes at a time; a trailing partial record is not
  // read.
  for (std::size_t rec = imp.offset; rec + kImpInfoSize <= imp.offset + imp.length; rec += kImpInfoSize) {
    const std::uint32_t flags = img.U32(rec);
    if (!(flags & kImpByGuid)) continue;
    const std::int32_t guidAt = img.I32(rec + 8);
    // The last field is an offset into the GUID segment, and the whole 24-byte entry there must
    // fit inside it.
    if (guidAt < 0 || static_cast<std::size_t>(guidAt) + kGuidEntrySize > guids.length)
      throw MsftFormatError("import record names a GUID outside the GUID table");
    if (std::memcmp(img.Bytes(guids.offset + static_cast<std::size_t>(guidAt), 16), kNull, 16) == 0)
      changes.push_back(rec);
  }
  for (std::size_t rec : changes) {
    // Clearing bit 16 makes the last field read as a type index in the imported file, which is
    // then set to typeIndex.
    img.Put32(rec, img.U32(rec) & ~kImpByGuid);
    img.Put32(rec + 8, static_cast<std::uint32_t>(typeIndex));
  }
  return static_cast<int>(changes.size());
}

int FixPureDispinterfaces(std::vector<std::uint8_t>& image) {
  Image img(image);
  struct Change {
    std::size_t record;
    std::uint16_t impls, vft;
  };
  std::vector<Change> changes;
  for (std::size_t i = 0; i < img.TypeCount(); ++i) {
    const std::size_t rec = img.TypeRecord(i);
    // The low four bits of the kind word hold the TYPEKIND; dual interfaces are skipped.
    if ((img.U32(rec + kTypeKindAt) & 0xF) != static_cast<std::uint32_t>(kTkindDispatch)) continue;
    if (img.U32(rec + kTypeFlagsAt) & kTypeflagDual) continue;
    const std::uint32_t funcs = img.U32(rec + kElementCountAt) & 0xFFFF;
    // The size must fit 16 bits, so at most 16383 functions are allowed.
    if (funcs > 0xFFFF / kPointerSize) throw MsftFormatError("dispinterface too large");
    // One 4-byte slot per function; for example, 9 functions give a size of 36 (0x24).
    const auto vft = static_cast<std::uint16_t>(funcs * kPointerSize);
    std::uint16_t impls = img.U16(rec + kImplCountAt);
    // With no implemented types recorded (count 0 and first reference -1), the count becomes 1; a
    // nonzero count is kept as it is.
    if (impls == 0 && img.I32(rec + kFirstImplAt) == -1) impls = 1;
    // Only records whose stored count or size differs are queued, so the return value counts real
    // changes.
    if (img.U16(rec + kVftSizeAt) != vft || img.U16(rec + kImplCountAt) != impls)
      changes.push_back({rec, impls, vft});
  }
  for (const Change& c : changes) {
    img.Put16(c.record + kImplCountAt, c.impls);
    img.Put16(c.record + kVftSizeAt, c.vft);
  }
  return static_cast<int>(changes.size());
}

}  // namespace larkdial::tlb

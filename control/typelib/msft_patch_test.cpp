/*
 * Tests build small MSFT images with Build: a header, a table of type offsets, a 15-entry segment
 * directory and only the types, imports and GUID segments. Each test runs a patch on the bytes and
 * reads the result back through Image's little-endian readers, which use the offsets Build
 * recorded. The tests check three things: only the faulty records change, a second run changes
 * nothing, and a damaged image is refused with every byte left as it was.
 */
#include "control/typelib/msft_patch.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace {

using larkdial::tlb::FixPureDispinterfaces;
using larkdial::tlb::MsftFormatError;
using larkdial::tlb::RedirectNullGuidImports;

using Guid = std::array<std::uint8_t, 16>;
constexpr Guid kNullGuid{};
// A GUID that is not null; the tests only need it to differ from kNullGuid.
constexpr Guid kSomeGuid{0x00, 0x04, 0x02, 0x00, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46};

// Values Build writes into one 0x64-byte type record: vft and impls share the 32-bit word at 0x4c
// (impls low, vft high), funcs goes at 0x18 and flags at 0x30.
struct TypeRec {
  std::uint32_t kind, flags, funcs;
  std::uint16_t vft, impls = 0;
  std::int32_t firstImpl = -1;  // reference record offset, -1 for none
};
// One 12-byte import record: flags at +0 and target at +8. With kByGuid set, target is a byte
// offset into the GUID segment; without it, target is a type index.
struct Import {
  std::uint32_t flags;
  std::int32_t target;  // GUID table offset or type index
};

// A minimal MSFT image: header, type offsets, segment directory, and the
// three segments the patches read (types, imports, GUIDs).
struct Image {
  std::vector<std::uint8_t> b;
  // Segment and directory offsets recorded by Build, so tests can read fields and aim damage
  // without knowing the layout.
  std::size_t typesAt = 0, importsAt = 0, guidsAt = 0, segDirAt = 0;

  // Little-endian write that grows the buffer first, so Build can set header words past the
  // current end in any order.
  void Put32(std::size_t at, std::uint32_t v) {
    if (b.size() < at + 4) b.resize(at + 4);
    for (int k = 0; k < 4; ++k) b[at + k] = static_cast<std::uint8_t>(v >> (8 * k));
  }
  std::uint32_t U32(std::size_t at) const {
    // The top byte is cast before shifting because b[at + 3] << 24 is done in int and would
    // overflow for bytes of 0x80 and above.
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
  }
  std::uint16_t U16(std::size_t at) const { return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8); }

  // cbSizeVft is the high half of the word at 0x4c, so it is read 2 bytes further on.
  std::uint16_t Vft(int type) const { return U16(typesAt + 0x64 * type + 0x4e); }
  std::uint16_t Impls(int type) const { return U16(typesAt + 0x64 * type + 0x4c); }
  Import ImportAt(int i) const {
    return {U32(importsAt + 12 * i), static_cast<std::int32_t>(U32(importsAt + 12 * i + 8))};
  }
};

Image Build(const std::vector<TypeRec>& types, const std::vector<Import>& imports, const std::vector<Guid>& guids,
            bool helpDll = false) {
  Image img;
  // The magic value; the "wrong magic" case below changes its first byte.
  img.Put32(0x00, 0x5446534D);
  img.Put32(0x04, 0x00010002);
  // The help-DLL variant sets one more header bit, and the type offset table then starts 4 bytes
  // later, at 0x58.
  img.Put32(0x14, helpDll ? 0x141 : 0x41);
  img.Put32(0x20, static_cast<std::uint32_t>(types.size()));
  img.Put32(0x50, static_cast<std::uint32_t>(imports.size()));
  std::size_t at = 0x54 + (helpDll ? 4 : 0);
  // Each type offset is relative to the start of the types segment, so type i lies at typesAt +
  // 0x64 * i.
  for (std::size_t i = 0; i < types.size(); ++i) img.Put32(at + 4 * i, static_cast<std::uint32_t>(0x64 * i));
  img.segDirAt = at + 4 * types.size();
  // All 15 directory entries start out as absent (offset -1, length 0); segment() fills in the
  // three this image has.
  for (int s = 0; s < 15; ++s) {
    img.Put32(img.segDirAt + 16 * s, 0xFFFFFFFF);
    img.Put32(img.segDirAt + 16 * s + 4, 0);
    img.Put32(img.segDirAt + 16 * s + 8, 0xFFFFFFFF);
    img.Put32(img.segDirAt + 16 * s + 12, 0x0F);
  }
  // Appends a zeroed segment at the current end of the image and records its offset and length in
  // directory entry s.
  auto segment = [&](int s, std::size_t length) {
    const std::size_t off = img.b.size();
    img.Put32(img.segDirAt + 16 * s, static_cast<std::uint32_t>(off));
    img.Put32(img.segDirAt + 16 * s + 4, static_cast<std::uint32_t>(length));
    img.b.resize(off + length);
    return off;
  };
  img.typesAt = segment(0, 0x64 * types.size());
  for (std::size_t i = 0; i < types.size(); ++i) {
    const std::size_t r = img.typesAt + 0x64 * i;
    img.Put32(r + 0x00, types[i].kind | 0x2120);
    img.Put32(r + 0x18, types[i].funcs);
    img.Put32(r + 0x30, types[i].flags);
    img.Put32(r + 0x4c, types[i].impls | static_cast<std::uint32_t>(types[i].vft) << 16);
    img.Put32(r + 0x54, static_cast<std::uint32_t>(types[i].firstImpl));
  }
  img.importsAt = segment(1, 12 * imports.size());
  for (std::size_t i = 0; i < imports.size(); ++i) {
    img.Put32(img.importsAt + 12 * i, imports[i].flags);
    img.Put32(img.importsAt + 12 * i + 8, static_cast<std::uint32_t>(imports[i].target));
  }
  // GUID entries are 24 bytes with the GUID in the first 16, so GUID offset 24 names the second
  // entry.
  img.guidsAt = segment(5, 24 * guids.size());
  for (std::size_t i = 0; i < guids.size(); ++i)
    std::memcpy(img.b.data() + img.guidsAt + 24 * i, guids[i].data(), 16);
  return img;
}

constexpr std::uint32_t kByGuid = 0x00010000;
constexpr std::uint32_t kAliasImport = 0x06000000;
constexpr std::uint32_t kDispatchImport = 0x03000000;

TEST(RedirectNullGuidImports, OnlyRecordsNamingTheNullGuidChange) {
  for (bool helpDll : {false, true}) {
    SCOPED_TRACE(helpDll ? "with help DLL" : "without help DLL");
    // Import 0 names kSomeGuid at offset 0 and import 2 is already by index, so only import 1,
    // which names kNullGuid at offset 24, has to change.
    Image img = Build({}, {{kDispatchImport | kByGuid, 0}, {kAliasImport | kByGuid | 1, 24}, {kAliasImport | 2, 7}},
                      {kSomeGuid, kNullGuid}, helpDll);
    EXPECT_EQ(RedirectNullGuidImports(img.b, 32), 1);
    EXPECT_EQ(img.ImportAt(0).flags, kDispatchImport | kByGuid);
    EXPECT_EQ(img.ImportAt(0).target, 0);
    EXPECT_EQ(img.ImportAt(1).flags, kAliasImport | 1u);  // kind and count kept
    // The redirected record loses kByGuid and takes the given type index as its target.
    EXPECT_EQ(img.ImportAt(1).target, 32);
    EXPECT_EQ(img.ImportAt(2).flags, kAliasImport | 2u);
    EXPECT_EQ(img.ImportAt(2).target, 7);
    // A second run finds nothing left to do.
    EXPECT_EQ(RedirectNullGuidImports(img.b, 32), 0);
  }
}

TEST(FixPureDispinterfaces, OnlyPureDispinterfacesChange) {
  constexpr std::uint32_t kInterface = 3, kDispatch = 4, kEnum = 0, kDual = 0x40, kDispatchable = 0x1000;
  struct Case {
    const char* name;
    TypeRec before;
    std::uint16_t vft, impls;  // expected after
  };
  // Expected values follow funcs * 4, for example 9 methods: 64 = (7 + 9) * 4 becomes 36, and
  // impls becomes 1. Only the first three cases need a change, which gives the count of 3 below.
  const Case cases[] = {
      {"as Wine writes it", {kDispatch, kDispatchable, 9, 64, 0, -1}, 36, 1},
      {"no methods", {kDispatch, kDispatchable, 0, 28, 0, -1}, 0, 1},
      {"explicit IDispatch record", {kDispatch, kDispatchable, 9, 64, 1, 0}, 36, 1},
      {"already right", {kDispatch, kDispatchable, 9, 36, 1, -1}, 36, 1},
      {"dispatch view of a dual interface", {kDispatch, kDual | kDispatchable, 49, 224, 1, 0}, 224, 1},
      {"dual interface", {kInterface, kDual, 49, 224, 1, 0}, 224, 1},
      {"enumeration", {kEnum, 0, 4u << 16, 0, 0, -1}, 0, 0},
  };
  std::vector<TypeRec> types;
  for (const Case& c : cases) types.push_back(c.before);
  Image img = Build(types, {}, {});
  EXPECT_EQ(FixPureDispinterfaces(img.b), 3);
  for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(img.Vft(i), cases[i].vft);
    EXPECT_EQ(img.Impls(i), cases[i].impls);
  }
  EXPECT_EQ(FixPureDispinterfaces(img.b), 0);
}

// Each damage is refused by the patch that reads the damaged part, and a
// refusing patch leaves every byte as it was.
TEST(MsftPatch, MalformedImagesAreRefusedUnchanged) {
  // One type that needs the dispinterface change and one null-GUID import, so each patch would
  // change bytes if it did not refuse.
  const Image good = Build({{4, 0x1000, 9, 64}}, {{kDispatchImport | kByGuid, 0}, {kAliasImport | kByGuid, 24}},
                           {kSomeGuid, kNullGuid});
  struct Case {
    const char* name;
    void (*damage)(Image&);
  };
  // "type record outside its segment" points the only type at offset 0x64, exactly the segment's
  // length. "past the table" uses 48, which is the size of the two-entry GUID table, and
  // 0xFFFFFFE8 is -24.
  const Case cases[] = {
      {"empty", [](Image& i) { i.b.clear(); }},
      {"wrong magic", [](Image& i) { i.b[0] = 'X'; }},
      {"cut inside the header", [](Image& i) { i.b.resize(0x30); }},
      {"cut inside the segment directory", [](Image& i) { i.b.resize(i.segDirAt + 40); }},
      {"cut inside the GUID table", [](Image& i) { i.b.resize(i.b.size() - 10); }},
      {"negative type count", [](Image& i) { i.Put32(0x20, 0xFFFFFFFF); }},
      {"segment past the end", [](Image& i) { i.Put32(i.segDirAt + 4, 0x7FFFFFF0); }},
      {"type record outside its segment", [](Image& i) { i.Put32(0x54, 0x64); }},
      {"import names a GUID past the table",
       [](Image& i) { i.Put32(i.importsAt + 12 + 8, 48); }},
      {"import names a negative GUID offset",
       [](Image& i) { i.Put32(i.importsAt + 12 + 8, 0xFFFFFFE8); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Image img = good;
    c.damage(img);
    const std::vector<std::uint8_t> before = img.b;
    bool refused = false;
    // The unary + turns each captureless lambda into a plain function pointer, so both elements
    // have one type.
    for (auto patch : {+[](std::vector<std::uint8_t>& b) { RedirectNullGuidImports(b, 32); },
                       +[](std::vector<std::uint8_t>& b) { FixPureDispinterfaces(b); }}) {
      // Each patch starts from the same damaged bytes. A patch that does not throw may still
      // change them, so the check applies only to patches that refuse.
      img.b = before;
      try {
        patch(img.b);
      } catch (const MsftFormatError&) {
        refused = true;
        EXPECT_EQ(img.b, before);
      }
    }
    // At least one of the two patches must refuse each kind of damage.
    EXPECT_TRUE(refused);
  }
}

}  // namespace

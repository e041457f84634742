// The installed files: each carries the common version resource (the
// updater compares file versions) and needs nothing beside it.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "tests/wine/host/testhost.h"

namespace {

TEST(Deliverables, CarryTheCommonFileVersion) {
  for (const wchar_t* name : {L"Larkdial.ocx", L"Pellmark.exe", L"LDUpgrade.exe"}) {
    std::wstring path = testhost::BinDirW() + name;
    DWORD handle = 0;
    // A size of zero means the file has no version resource or could not be read.
    DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
    ASSERT_GT(size, 0u) << testhost::Utf8(name);
    std::vector<char> data(size);
    ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, data.data()));
    VS_FIXEDFILEINFO* fi = nullptr;
    UINT len = 0;
    // The root block "\\" yields the fixed-size VS_FIXEDFILEINFO.
    ASSERT_TRUE(VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fi), &len));
    EXPECT_EQ(fi->dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(HIWORD(fi->dwFileVersionMS), 1u) << testhost::Utf8(name);
    EXPECT_GE(fi->dwFileVersionLS, 1u);
  }
}

TEST(Deliverables, ImportOnlySystemLibraries) {
  // Static runtimes: no libstdc++, libgcc or winpthread DLL may be needed.
  for (const wchar_t* name : {L"Larkdial.ocx", L"Pellmark.exe", L"LDUpgrade.exe"}) {
    // DONT_RESOLVE_DLL_REFERENCES maps the image without loading its imports, so the headers can
    // be read even when a needed DLL is absent.
    HMODULE m = LoadLibraryExW((testhost::BinDirW() + name).c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
    ASSERT_NE(m, nullptr) << testhost::Utf8(name);
    auto* base = reinterpret_cast<BYTE*>(m);
    auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
    auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    auto& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    // The descriptor array ends with one whose Name is zero; each Name is an RVA to a DLL file
    // name.
    for (auto* imp = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); imp->Name; ++imp) {
      std::string dll = reinterpret_cast<char*>(base + imp->Name);
      for (auto& ch : dll) ch = char(tolower(ch));
      EXPECT_EQ(dll.find("libstdc++"), std::string::npos) << testhost::Utf8(name);
      EXPECT_EQ(dll.find("libgcc"), std::string::npos) << testhost::Utf8(name);
      EXPECT_EQ(dll.find("winpthread"), std::string::npos) << testhost::Utf8(name);
    }
    FreeLibrary(m);
  }
}

}  // namespace

/*
 * Locates the settings file beside the module this code is linked into, and reads and writes it
 * through the ANSI private-profile calls. ThisModule finds the image, ModuleFilePath and ModuleDir
 * turn it into a UTF-8 directory, and IniFilePath appends the file name. The overloads without a
 * path rebuild that path on every call and forward to the explicit-path versions. Those convert
 * every string to the ANSI code page on the way in and the result back to UTF-8.
 */
#include "common/win/ini.h"

#include <stdexcept>

#include "common/core/intparse.h"
#include "common/win/encoding.h"

namespace lark {

namespace {
// Used only for its address, which lies inside this image; its body never runs.
void AnchorInThisModule() {}
}  // namespace

HMODULE ThisModule() noexcept {
  // The address of a function of ours lies inside the image we are linked
  // into; GetModuleHandle(nullptr) would give the host program instead.
  HMODULE m = nullptr;
  // UNCHANGED_REFCOUNT means the handle needs no FreeLibrary. On failure nullptr comes back, and
  // GetModuleFileNameW(nullptr) then names the host exe.
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                              GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCWSTR>(&AnchorInThisModule), &m))
    return nullptr;
  return m;
}

std::string ModuleFilePath(HMODULE module) {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(module, buf.data(), DWORD(buf.size()));
    if (n == 0) return {};
    // n equal to the buffer size means the name was truncated. A 300-character path in the
    // 260-character buffer gives n = 260, so the buffer doubles to 520 and the next pass gets n =
    // 300.
    if (n < buf.size()) {
      buf.resize(n);
      return WideToUtf8(buf);
    }
    buf.resize(buf.size() * 2);  // truncated: long path
  }
}

std::string ModuleDir(HMODULE module) {
  std::string path = ModuleFilePath(module);
  // The cut keeps the separator, so "C:\App\Larkdial.ocx" gives "C:\App\". With no separator the
  // result is empty, and IniFilePath becomes the bare file name.
  const auto cut = path.find_last_of("\\/:");
  return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

std::string IniFilePath() { return ModuleDir() + "Larkdial.ini"; }

std::string ReadIniString(const std::string& iniPath, std::string_view section,
                          std::string_view key, std::string_view def) {
  const std::string file = Utf8ToAcp(iniPath);
  const std::string s = Utf8ToAcp(section), k = Utf8ToAcp(key), d = Utf8ToAcp(def);
  char buf[kIniValueBuffer];
  const DWORD n =
      GetPrivateProfileStringA(s.c_str(), k.c_str(), d.c_str(), buf, DWORD(sizeof buf), file.c_str());
  // n counts the bytes copied without the terminating zero, so the view holds exactly the value.
  return AcpToUtf8(std::string_view(buf, n));
}

int32_t ReadIniInteger(const std::string& iniPath, std::string_view section, std::string_view key,
                       int32_t def) {
  // Passing "" as the default makes a missing key look like an empty value, so both end in def.
  return ParseInt32Def(ReadIniString(iniPath, section, key, ""), def);
}

void WriteIniString(const std::string& iniPath, std::string_view section, std::string_view key,
                    std::string_view value) {
  const std::string file = Utf8ToAcp(iniPath);
  const std::string s = Utf8ToAcp(section), k = Utf8ToAcp(key), v = Utf8ToAcp(value);
  if (!WritePrivateProfileStringA(s.c_str(), k.c_str(), v.c_str(), file.c_str()))
    throw std::runtime_error("Unable to write to " + iniPath);
}

void WriteIniInteger(const std::string& iniPath, std::string_view section, std::string_view key,
                     int32_t value) {
  WriteIniString(iniPath, section, key, std::to_string(value));
}

std::string ReadIniString(std::string_view section, std::string_view key, std::string_view def) {
  return ReadIniString(IniFilePath(), section, key, def);
}
int32_t ReadIniInteger(std::string_view section, std::string_view key, int32_t def) {
  return ReadIniInteger(IniFilePath(), section, key, def);
}
void WriteIniString(std::string_view section, std::string_view key, std::string_view value) {
  WriteIniString(IniFilePath(), section, key, value);
}
void WriteIniInteger(std::string_view section, std::string_view key, int32_t value) {
  WriteIniString(IniFilePath(), section, key, std::to_string(value));
}

}  // namespace lark

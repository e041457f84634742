// The settings file Larkdial.ini, through the system's private-profile
// service, as all three deliverables use it.
//
// Contract
// - Each call opens the file, does one read or one write and closes it, so
//   every read sees the file as it is on disk now; nothing is cached here.
//   Calls go through GetPrivateProfileStringA / WritePrivateProfileStringA:
//   section, key, value and the file name are converted UTF-8 -> ANSI code
//   page on the way in, and results back to UTF-8. The file therefore holds
//   GBK on a Chinese system, as the other programs reading it expect.
// - ReadIniString: the value (the service drops blanks around it, at most
//   2047 bytes are seen), or `def` when the file, section or key is
//   missing. A key present with an empty value gives "", not `def`.
// - ReadIniInteger: the value converted by lark::ParseInt32 (decimal, or
//   hex with 0x/0X/$); missing, empty or anything that does not convert
//   gives `def`.
// - WriteIniString creates the file and the section when needed. A write
//   the system refuses (read-only file or folder) throws std::runtime_error
//   whose message names the file. WriteIniInteger writes decimal text.
// - No lock: the service serialises single reads and writes. Call from a
//   window thread; workers never touch the file.
// - The overloads without a path use IniFilePath(): the directory of the
//   module this code is linked into (the .ocx in the control, the .exe in
//   the programs) plus "Larkdial.ini".
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace lark {

// The module (exe or dll) that this library is linked into.
HMODULE ThisModule() noexcept;

// Full UTF-8 file name of `module`; for the control this is the .ocx even
// though the host program's exe is the process image.
std::string ModuleFilePath(HMODULE module = ThisModule());
// Directory of ModuleFilePath(), with its trailing backslash.
std::string ModuleDir(HMODULE module = ThisModule());
// ModuleDir() + "Larkdial.ini".
std::string IniFilePath();

inline constexpr size_t kIniValueBuffer = 2048;

std::string ReadIniString(std::string_view section, std::string_view key, std::string_view def);
int32_t ReadIniInteger(std::string_view section, std::string_view key, int32_t def);
void WriteIniString(std::string_view section, std::string_view key, std::string_view value);
void WriteIniInteger(std::string_view section, std::string_view key, int32_t value);

// The same against an explicit file (UTF-8 path).
std::string ReadIniString(const std::string& iniPath, std::string_view section,
                          std::string_view key, std::string_view def);
int32_t ReadIniInteger(const std::string& iniPath, std::string_view section, std::string_view key,
                       int32_t def);
void WriteIniString(const std::string& iniPath, std::string_view section, std::string_view key,
                    std::string_view value);
void WriteIniInteger(const std::string& iniPath, std::string_view section, std::string_view key,
                     int32_t value);

}  // namespace lark

// The installer package end to end, in a Wine prefix of its own (fresh for
// every run, see run_ft_installer.sh): a silent per-user install, what it
// put where, the control created by its ProgID from a script host, the
// desktop program started from the installed folder against the reference
// cloud on port 18121, an upgrade to a later package that keeps the
// settings and the data, and an uninstall that removes the programs and
// the registration and keeps the company's data.
#include <gtest/gtest.h>
#include <windows.h>
#include <msi.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <tlhelp32.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cloud/win/http.h"
#include "common/win/com.h"
#include "common/win/encoding.h"
#include "tests/wine/host/refcloud_client.h"
#include "updating/win/fileversion.h"

namespace fs = std::filesystem;
using lark::updating::GetFileVersion;
using lark::updating::VersionText;
using nlohmann::json;

namespace {

// The reference cloud's port: given as CLOUDPORT, expected in the written INI and in the control's
// log line, and used by Cloud.
constexpr int kPort = 18121;
// MsiEnumRelatedProducts finds every installed version of the package by this code, which is how
// the test counts installs and sees upgrades.
constexpr const wchar_t* kUpgradeCode = L"{6C2E1E4B-8A47-4C3B-9D0E-4F1B7A2C9D31}";
// The keys the control's registration owns, below a classes root.
const wchar_t* const kClassKeys[] = {
    L"CLSID\\{B0C8DCB8-D6B7-4ABE-B410-3460509D424B}",
    L"Larkdial.FormLarkdial",
    L"TypeLib\\{DFE10E95-5C26-4350-A9C0-56F738470650}",
    L"Interface\\{F8FC2528-69D1-4381-AD34-5B32370C8139}",
    L"Interface\\{5A013593-41DE-4C17-9517-CFE890A589D9}",
};
// Checked after the install for their presence, their version and their bytes against the build,
// and after the upgrade for the new version.
const char* const kPrograms[] = {"Pellmark.exe", "Larkdial.ocx", "LDUpgrade.exe"};

// The folder of the running test executable; the built programs beside it are the reference for
// the installed bytes, and SetUp finds the packages two levels above it.
fs::path BinDir() {
  wchar_t exe[MAX_PATH];
  GetModuleFileNameW(nullptr, exe, MAX_PATH);
  return fs::path(exe).parent_path();
}

std::string Utf8(const fs::path& p) { return lark::WideToUtf8(p.wstring()); }

// A file that cannot be opened reads as an empty string, so comparisons fail by inequality instead
// of throwing.
std::string ReadBytes(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

void WriteBytes(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

fs::path KnownFolder(int csidl) {
  wchar_t buf[MAX_PATH] = {};
  // The buffer starts zeroed, so a failed lookup gives an empty path.
  SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, buf);
  return fs::path(buf);
}

// Runs a command line; its exit code, or -1 when it did not start or end.
// Output goes to `output` when given.
int RunCommand(std::wstring line, const fs::path& output = {}, DWORD timeoutMs = 180000) {
  // The output handle is created inheritable, and handles are inherited only when output is
  // redirected, so the child can write into the file.
  STARTUPINFOW si{};
  si.cb = sizeof si;
  HANDLE out = INVALID_HANDLE_VALUE;
  if (!output.empty()) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    out = CreateFileW(output.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &sa, CREATE_ALWAYS, 0, nullptr);
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = si.hStdError = out;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  }
  PROCESS_INFORMATION pi{};
  // CreateProcessW may write into the command-line buffer, which is why `line` is taken by value
  // and passed through data().
  const BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, out != INVALID_HANDLE_VALUE, 0,
                                      nullptr, nullptr, &si, &pi);
  // The child holds its own copy of the inherited handle, so the parent's copy can be closed once
  // the process has started.
  if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
  if (!started) return -1;
  CloseHandle(pi.hThread);
  DWORD code = DWORD(-1);
  // After the 180-second default wait with no exit, `code` stays DWORD(-1) and the function
  // returns -1.
  if (WaitForSingleObject(pi.hProcess, timeoutMs) == WAIT_OBJECT_0) GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hProcess);
  return int(code);
}

// Quoted so that paths with spaces stay one argument for msiexec, regsvr32 and cscript.
std::wstring Quoted(const fs::path& p) { return L"\"" + p.wstring() + L"\""; }

// A registry subtree as text: key path (relative) -> value name -> value.
using Tree = std::map<std::wstring, std::map<std::wstring, std::wstring>>;

void Collect(HKEY key, const std::wstring& path, Tree& tree) {
  // The key gets an entry even when it has no values, so an added or missing empty subkey also
  // makes two trees differ.
  auto& values = tree[path];
  for (DWORD i = 0;; ++i) {
    wchar_t name[256];
    DWORD nameLen = 256, type = 0, size = 0;
    // First call with no data buffer: only the value's size in bytes comes back.
    if (RegEnumValueW(key, i, name, &nameLen, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) break;
    // Bytes divided by 2 gives wchar_t units, plus one for a terminator the stored data may lack.
    std::wstring data(size / sizeof(wchar_t) + 1, L'\0');
    // The first call overwrote nameLen with the name's length, so it must be reset to the buffer
    // size.
    nameLen = 256;
    DWORD dataSize = DWORD(data.size() * sizeof(wchar_t));
    RegEnumValueW(key, i, name, &nameLen, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &dataSize);
    data.resize(wcsnlen(data.c_str(), data.size()));
    // Values that are not REG_SZ carry their type number, e.g. "(type 2) " for REG_EXPAND_SZ, so a
    // change of type also shows as a difference.
    values[std::wstring(name, nameLen)] = (type == REG_SZ ? L"" : L"(type " + std::to_wstring(type) + L") ") + data;
  }
  for (DWORD i = 0;; ++i) {
    wchar_t name[256];
    DWORD nameLen = 256;
    if (RegEnumKeyExW(key, i, name, &nameLen, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    HKEY sub;
    if (RegOpenKeyExW(key, name, 0, KEY_READ, &sub) == ERROR_SUCCESS) {
      // Subkey paths stay relative to the class key, e.g. "<key>\InprocServer32", so trees read
      // from different roots compare.
      Collect(sub, path + L"\\" + name, tree);
      RegCloseKey(sub);
    }
  }
}

std::wstring Lower(std::wstring s) {
  // Paths are folded to lower case because Windows treats them case-insensitively; only the prefix
  // and folder tests below use the folded text.
  std::transform(s.begin(), s.end(), s.begin(), ::towlower);
  return s;
}

// The control's keys below `classes`, with the control's file path and
// folder replaced by placeholders so that two registrations compare.
Tree Registration(HKEY root, const std::wstring& classes, const fs::path& ocx) {
  Tree tree;
  const std::wstring file = Lower(ocx.wstring()), folder = Lower(ocx.parent_path().wstring());
  for (const wchar_t* k : kClassKeys) {
    HKEY key;
    if (RegOpenKeyExW(root, (classes + k).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) continue;
    Collect(key, k, tree);
    RegCloseKey(key);
  }
  for (auto& [path, values] : tree)
    for (auto& [name, value] : values) {
      const std::wstring low = Lower(value);
      // A value that starts with the control's path becomes "<ocx>" followed by the rest of the
      // original value, and a value equal to its folder becomes "<folder>", so a registration from
      // the scratch copy and one from the installed copy become equal text.
      if (low.rfind(file, 0) == 0) value = L"<ocx>" + value.substr(file.size());
      else if (low == folder) value = L"<folder>";
    }
  return tree;
}

// Prints a tree for failure messages, one key per line and its values indented below it.
std::string Describe(const Tree& t) {
  std::string s;
  for (const auto& [path, values] : t) {
    s += lark::WideToUtf8(path) + "\n";
    for (const auto& [name, value] : values)
      s += "  " + lark::WideToUtf8(name.empty() ? L"(default)" : name) + " = " + lark::WideToUtf8(value) + "\n";
  }
  return s;
}

// Wine 8 does not merge HKCU\Software\Classes into HKEY_CLASSES_ROOT as
// Windows does, so COM would not see a per-user registration there. For the
// checks that create the control, the package's own keys are copied to the
// machine's classes (then removed again): what COM finds is exactly what the
// package wrote.
void MirrorToMachine(bool on) {
  // The machine copy is deleted first in both modes, so keys left from an earlier mirror never
  // stay behind.
  for (const wchar_t* k : kClassKeys) {
    const std::wstring machine = std::wstring(L"Software\\Classes\\") + k;
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, machine.c_str());
    if (!on) continue;
    HKEY from, to;
    // ASSERT here only returns from this function, so a missing per-user key stops the copy
    // without ending the test.
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, (L"Software\\Classes\\" + std::wstring(k)).c_str(), 0, KEY_READ,
                            &from),
              ERROR_SUCCESS);
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, machine.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &to,
                              nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(RegCopyTreeW(from, nullptr, to), ERROR_SUCCESS);
    RegCloseKey(from);
    RegCloseKey(to);
  }
}

// A product code is 38 characters plus the terminator; enumeration stops at the first index that
// fails.
std::vector<std::wstring> InstalledProducts() {
  std::vector<std::wstring> out;
  wchar_t code[39];
  for (DWORD i = 0; MsiEnumRelatedProductsW(kUpgradeCode, 0, i, code) == ERROR_SUCCESS; ++i) out.push_back(code);
  return out;
}

std::wstring ProductInfo(const std::wstring& code, const wchar_t* property) {
  wchar_t buf[512] = {};
  DWORD size = 512;
  // A failed query reads as "(none)", so it compares as text with no separate error path.
  if (MsiGetProductInfoW(code.c_str(), property, buf, &size) != ERROR_SUCCESS) return L"(none)";
  return buf;
}

// The uninstall entry Windows shows under "Programs and Features".
std::wstring UninstallValue(const std::wstring& code, const wchar_t* name) {
  const std::wstring key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + code;
  for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    wchar_t buf[512] = {};
    DWORD size = sizeof buf;
    if (RegGetValueW(root, key.c_str(), name, RRF_RT_REG_SZ, nullptr, buf, &size) == ERROR_SUCCESS) return buf;
  }
  return L"(none)";
}

// Needs COM on the thread, which SetUp initialises; a link that cannot be loaded gives an empty
// path.
fs::path ShortcutTarget(const fs::path& link) {
  lark::ComPtr<IShellLinkW> shell;
  wchar_t target[MAX_PATH] = {};
  if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                 reinterpret_cast<void**>(shell.Put())))) {
    auto file = shell.As<IPersistFile>(IID_IPersistFile);
    if (file && SUCCEEDED(file->Load(link.c_str(), STGM_READ))) shell->GetPath(target, MAX_PATH, nullptr, 0);
  }
  return fs::path(target);
}

std::string Cloud(const char* method, const std::string& path, const std::string& body = "") {
  return testhost::CloudAt(kPort, method, path, body);
}

// Polls every 100 ms, so 60 seconds is 600 tries, and checks once more after the last sleep.
bool WaitFor(const std::function<bool()>& done, int seconds) {
  for (int i = 0; i < seconds * 10; ++i) {
    if (done()) return true;
    Sleep(100);
  }
  return done();
}

// Matches the image name case-insensitively and waits up to 5 seconds for each matching process to
// end.
void KillByName(const wchar_t* image) {
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  PROCESSENTRY32W e{};
  e.dwSize = sizeof e;
  for (BOOL more = Process32FirstW(snap, &e); more; more = Process32NextW(snap, &e)) {
    if (_wcsicmp(fs::path(e.szExeFile).filename().c_str(), image) != 0) continue;
    HANDLE p = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, e.th32ProcessID);
    if (p) {
      TerminateProcess(p, 0);
      WaitForSingleObject(p, 5000);
      CloseHandle(p);
    }
  }
  CloseHandle(snap);
}

std::string ReadIni(const fs::path& ini, const wchar_t* section, const wchar_t* key) {
  wchar_t buf[256] = {};
  // The "(missing)" default tells an absent key apart from an empty value.
  GetPrivateProfileStringW(section, key, L"(missing)", buf, 256, ini.c_str());
  return lark::WideToUtf8(buf);
}

// Every file below `folder`, as relative path -> bytes.
std::map<std::string, std::string> Files(const fs::path& folder) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    if (it->is_regular_file()) out[Utf8(fs::relative(it->path(), folder))] = ReadBytes(it->path());
  return out;
}

class Installer : public ::testing::Test {
 protected:
  void SetUp() override {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // The first package is named after the version of the built Pellmark.exe.
    const std::string version = VersionText(GetFileVersion(Utf8(BinDir() / "Pellmark.exe")));
    const fs::path build = BinDir().parent_path().parent_path();
    v1_ = build / "installer" / ("Larkdial-" + version + ".msi");
    for (const auto& e : fs::directory_iterator(build / "installer" / "test"))
      if (e.path().extension() == ".msi") v2_ = e.path();
    dir_ = KnownFolder(CSIDL_LOCAL_APPDATA) / "Programs" / "Larkdial";
    link_ = KnownFolder(CSIDL_PROGRAMS) / L"岚拓云坐席" / L"岚拓云坐席.lnk";
    // Logs are kept outside the installation folder, because the test checks that a plain
    // uninstall leaves no folder and compares the folder's files.
    logs_ = fs::path(KnownFolder(CSIDL_LOCAL_APPDATA)) / "larkdial-msi-logs";
    fs::create_directories(logs_);
  }
  // Runs even after a failed assertion, so the desktop program is stopped and the mirrored keys
  // are removed in every case.
  void TearDown() override {
    KillByName(L"Pellmark.exe");
    MirrorToMachine(false);
    CoUninitialize();
  }

  int Msi(const std::wstring& args, const char* log) {
    // /qn runs with no interface and /l*v writes a verbose log that is shown when a step fails.
    return RunCommand(L"msiexec.exe " + args + L" /qn /l*v " + Quoted(logs_ / log));
  }
  std::string Log(const char* log) { return ReadBytes(logs_ / log); }

  fs::path v1_, v2_, dir_, link_, logs_;
};

// The steps run in order and each one builds on the state the previous one left: reference
// registration, refused install, plain install and removal, install with a cloud, run, data,
// upgrade, uninstall.
TEST_F(Installer, InstallsUpgradesAndUninstallsForOneUser) {
  ASSERT_TRUE(fs::exists(v1_)) << Utf8(v1_);
  ASSERT_FALSE(v2_.empty()) << "no later package in installer/test";
  // An empty answer means the reference cloud could not be reached.
  ASSERT_NE(Cloud("POST", "/_test/reset", "{}"), "") << "the reference cloud on port 18121 does not answer";
  // Any related product already installed would turn the first install into an upgrade.
  ASSERT_TRUE(InstalledProducts().empty()) << "the prefix is not fresh";

  // What the control's own DllRegisterServer writes, from a scratch copy.
  const fs::path scratch = KnownFolder(CSIDL_LOCAL_APPDATA) / "regref" / "Larkdial.ocx";
  fs::create_directories(scratch.parent_path());
  fs::copy_file(BinDir() / "Larkdial.ocx", scratch, fs::copy_options::overwrite_existing);
  // The control registers itself from a copy outside the installation folder, and the result
  // becomes the reference the package's registry entries must match once paths are replaced.
  ASSERT_EQ(RunCommand(L"regsvr32.exe /s " + Quoted(scratch)), 0);
  const Tree reference = Registration(HKEY_CLASSES_ROOT, L"", scratch);
  ASSERT_TRUE(reference.count(std::wstring(kClassKeys[0]) + L"\\InprocServer32")) << Describe(reference);
  ASSERT_EQ(RunCommand(L"regsvr32.exe /u /s " + Quoted(scratch)), 0);
  // The copy is unregistered again, so the install starts with none of the control's keys present.
  ASSERT_TRUE(Registration(HKEY_CLASSES_ROOT, L"", scratch).empty());

  {
    SCOPED_TRACE("a port that is no port stops the install before anything is changed");
    // PrepareSettings refuses the port, so no files and no product may be left behind.
    EXPECT_NE(Msi(L"/i " + Quoted(v1_) + L" CLOUDHOST=127.0.0.1 CLOUDPORT=80x", "bad.log"), 0);
    EXPECT_FALSE(fs::exists(dir_ / "Pellmark.exe"));
    EXPECT_TRUE(InstalledProducts().empty());
  }

  {
    SCOPED_TRACE("a first install without a cloud writes no settings file: the first start asks");
    ASSERT_EQ(Msi(L"/i " + Quoted(v1_), "plain.log"), 0) << Log("plain.log");
    EXPECT_TRUE(fs::exists(dir_ / "Pellmark.exe"));
    // An empty CLOUDHOST makes WriteSettings skip the INI.
    EXPECT_FALSE(fs::exists(dir_ / "Larkdial.ini"));
    const auto products = InstalledProducts();
    ASSERT_EQ(products.size(), 1u);
    ASSERT_EQ(Msi(L"/x " + products[0], "plain-remove.log"), 0) << Log("plain-remove.log");
    EXPECT_FALSE(fs::exists(dir_ / "Pellmark.exe"));
    EXPECT_FALSE(fs::exists(dir_)) << "an uninstall that keeps no data leaves no folder";
  }

  const std::string v1 = VersionText(GetFileVersion(Utf8(BinDir() / "Pellmark.exe")));
  {
    SCOPED_TRACE("silent first install with the cloud on the command line");
    ASSERT_EQ(Msi(L"/i " + Quoted(v1_) + L" CLOUDHOST=127.0.0.1 CLOUDPORT=" + std::to_wstring(kPort), "v1.log"),
              0)
        << Log("v1.log");
    for (const char* f : kPrograms) {
      ASSERT_TRUE(fs::exists(dir_ / f)) << f;
      EXPECT_EQ(VersionText(GetFileVersion(Utf8(dir_ / f))), v1) << f;
      EXPECT_EQ(ReadBytes(dir_ / f), ReadBytes(BinDir() / f)) << f;
    }
    EXPECT_EQ(ReadBytes(dir_ / "DialRule.xml"), ReadBytes(BinDir() / "DialRule.xml"));
    EXPECT_FALSE(fs::exists(dir_ / "QlinkUsb.dll")) << "the simulated driver is an option, off by default";
    EXPECT_EQ(ReadIni(dir_ / "Larkdial.ini", L"OstrevoCloud", L"Host"), "127.0.0.1");
    EXPECT_EQ(ReadIni(dir_ / "Larkdial.ini", L"OstrevoCloud", L"Port"), std::to_string(kPort));

    // The package's per-user classes must equal what the control's own registration writes,
    // placeholders included.
    const Tree installed = Registration(HKEY_CURRENT_USER, L"Software\\Classes\\", dir_ / "Larkdial.ocx");
    EXPECT_TRUE(installed == reference) << "package:\n"
                                        << Describe(installed) << "registration:\n"
                                        << Describe(reference);
    EXPECT_TRUE(Registration(HKEY_LOCAL_MACHINE, L"Software\\Classes\\", dir_ / "Larkdial.ocx").empty())
        << "a per-user install writes nothing for the machine";

    EXPECT_EQ(Lower(ShortcutTarget(link_).wstring()), Lower((dir_ / "Pellmark.exe").wstring()));

    const auto products = InstalledProducts();
    ASSERT_EQ(products.size(), 1u);
    EXPECT_EQ(lark::WideToUtf8(ProductInfo(products[0], INSTALLPROPERTY_VERSIONSTRING)), v1);
    EXPECT_EQ(lark::WideToUtf8(ProductInfo(products[0], INSTALLPROPERTY_INSTALLEDPRODUCTNAME)), "岚拓云坐席 Larkdial");
    EXPECT_EQ(lark::WideToUtf8(UninstallValue(products[0], L"DisplayVersion")), v1);
  }

  {
    SCOPED_TRACE("the installed control and desktop program");
    // Copies the per-user keys to the machine's classes so that COM under Wine can find the
    // control.
    MirrorToMachine(true);
    const fs::path script = logs_ / "create.vbs", out = logs_ / "create.txt";
    WriteBytes(script,
               "On Error Resume Next\r\n"
               "Set o = CreateObject(\"Larkdial.FormLarkdial\")\r\n"
               "If Err.Number <> 0 Then WScript.Echo \"error \" & Hex(Err.Number) : WScript.Quit 3\r\n"
               "WScript.Echo \"created \" & TypeName(o)\r\n"
               "Set o = Nothing\r\n");
    EXPECT_EQ(RunCommand(L"cscript.exe //nologo " + Quoted(script), out), 0) << ReadBytes(out);
    // A prefix test: the output must begin with "created ".
    EXPECT_EQ(ReadBytes(out).rfind("created ", 0), 0u) << ReadBytes(out);

    // Started from the start-menu entry's target: the control's text log
    // beside the installed control gets one more start with the settings
    // the package wrote, and the update check reached the cloud they name.
    const std::string settingsLine = "Host:127.0.0.1 Port:" + std::to_string(kPort);
    // Counts, over every log file, each line naming the cloud settings the package wrote.
    auto starts = [&] {
      size_t n = 0;
      for (const auto& [name, bytes] : Files(dir_ / "LarkdialLog"))
        for (size_t at = bytes.find(settingsLine); at != std::string::npos; at = bytes.find(settingsLine, at + 1)) ++n;
      return n;
    };
    const size_t before = starts();
    // The control created by the script host has already logged one start, so at least one such
    // line is expected.
    EXPECT_GE(before, 1u) << "the script host's control wrote no log beside the installed control";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    std::wstring line = Quoted(dir_ / "Pellmark.exe");
    // Started in the installation folder, as the shortcut would start it.
    ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, dir_.c_str(), &si, &pi));
    CloseHandle(pi.hThread);
    const bool asked = WaitFor(
        [] {
          // Parsing without exceptions gives a discarded value for text that is not JSON, which
          // counts as "not yet".
          json j = json::parse(Cloud("GET", "/_test/received"), nullptr, false);
          if (j.is_discarded() || !j.contains("requests")) return false;
          for (const auto& r : j["requests"])
            if (r.value("op", "") == "upgradeinfo") return true;
          return false;
        },
        60);
    EXPECT_TRUE(asked) << "the installed desktop program did not reach the cloud of its settings";
    // Success only when the count grows past `before`, meaning this start wrote a new log line.
    const bool logged = WaitFor([&] { return starts() > before; }, 60);
    EXPECT_TRUE(logged) << "the embedded control did not start from the installed folder";
    TerminateProcess(pi.hProcess, 0);
    WaitForSingleObject(pi.hProcess, 10000);
    CloseHandle(pi.hProcess);
    // The update check may have started LDUpgrade.exe; it is stopped so that no process from the
    // folder keeps running into the upgrade.
    KillByName(L"LDUpgrade.exe");
    MirrorToMachine(false);
  }

  // The company's data and the agent's settings, as a working seat has them.
  WritePrivateProfileStringW(L"Pellmark", L"Company", L"10000", (dir_ / "Larkdial.ini").c_str());
  WriteBytes(dir_ / "LDCallLogs.xml",
             "<?xml version=\"1.0\" encoding=\"GBK\"?>\r\n<TalkLogs><Item VocID=\"{A}\" TeleNumber=\"13800138000\"/>"
             "</TalkLogs>\r\n");
  WriteBytes(dir_ / "VocFile" / "20261213" / "13800138000_101010.wav", std::string(4096, '\x01'));
  // A snapshot of every file before the upgrade, compared after the upgrade and after the
  // uninstall.
  const auto data = Files(dir_);
  ASSERT_TRUE(data.count("Larkdial.ini"));

  {
    SCOPED_TRACE("upgrade in place, with the simulated driver chosen");
    // A different cloud is given on purpose: since Larkdial.ini already exists, WriteSettings must
    // leave it unchanged.
    ASSERT_EQ(Msi(L"/i " + Quoted(v2_) + L" CLOUDHOST=10.9.9.9 CLOUDPORT=9 SIMDRIVER=1", "v2.log"), 0)
        << Log("v2.log");
    const auto products = InstalledProducts();
    // One product left means the newer package replaced the older one instead of installing beside
    // it.
    ASSERT_EQ(products.size(), 1u) << "the older package is still installed beside the newer";
    const std::string newVersion = lark::WideToUtf8(ProductInfo(products[0], INSTALLPROPERTY_VERSIONSTRING));
    EXPECT_NE(newVersion, v1);
    for (const char* f : kPrograms) EXPECT_EQ(VersionText(GetFileVersion(Utf8(dir_ / f))), newVersion) << f;
    EXPECT_TRUE(fs::exists(dir_ / "QlinkUsb.dll"));
    const auto after = Files(dir_);
    // Only the data files are compared; the programs are expected to change.
    for (const auto& [name, bytes] : data) {
      if (name.rfind("LarkdialLog", 0) == 0 || name == "LDCallLogs.xml" || name == "Larkdial.ini" ||
          name.rfind("VocFile", 0) == 0) {
        ASSERT_TRUE(after.count(name)) << name << " was lost by the upgrade";
        EXPECT_EQ(after.at(name), bytes) << name << " changed in the upgrade";
      }
    }
    EXPECT_TRUE(Registration(HKEY_CURRENT_USER, L"Software\\Classes\\", dir_ / "Larkdial.ocx") == reference);

    // The older package does not go back over the newer one.
    EXPECT_NE(Msi(L"/i " + Quoted(v1_), "downgrade.log"), 0);
    EXPECT_EQ(InstalledProducts(), products);
    EXPECT_EQ(VersionText(GetFileVersion(Utf8(dir_ / "Pellmark.exe"))), newVersion);
  }

  {
    SCOPED_TRACE("uninstall");
    const auto products = InstalledProducts();
    ASSERT_EQ(products.size(), 1u);
    ASSERT_EQ(Msi(L"/x " + products[0], "remove.log"), 0) << Log("remove.log");
    // Includes the simulated driver's files that SIMDRIVER=1 added during the upgrade.
    for (const char* f : {"Pellmark.exe", "Larkdial.ocx", "LDUpgrade.exe", "DialRule.xml", "QlinkUsb.dll",
                          "qlinkctl.exe"})
      EXPECT_FALSE(fs::exists(dir_ / f)) << f;
    EXPECT_TRUE(Registration(HKEY_CURRENT_USER, L"Software\\Classes\\", dir_ / "Larkdial.ocx").empty())
        << Describe(Registration(HKEY_CURRENT_USER, L"Software\\Classes\\", dir_ / "Larkdial.ocx"));
    EXPECT_FALSE(fs::exists(link_));
    // The start-menu folder must go along with the shortcut.
    EXPECT_FALSE(fs::exists(link_.parent_path()));
    EXPECT_TRUE(InstalledProducts().empty());
    EXPECT_EQ(UninstallValue(products[0], L"DisplayVersion"), L"(none)");

    const auto left = Files(dir_);
    // Keys use backslashes because Files builds them from Windows relative paths.
    for (const char* kept : {"Larkdial.ini", "LDCallLogs.xml", "VocFile\\20261213\\13800138000_101010.wav"}) {
      ASSERT_TRUE(left.count(kept)) << kept << " was removed";
      EXPECT_EQ(left.at(kept), data.at(kept)) << kept;
    }
    // The notice about the kept data is in the uninstall's log.
    const std::string log = Log("remove.log");
    // The log's bytes are also read as UTF-16 text, so the notice is found whether the log was
    // written narrow or wide.
    std::wstring wide(reinterpret_cast<const wchar_t*>(log.data()), log.size() / 2);
    EXPECT_TRUE(log.find("LDCallLogs.xml, VocFile") != std::string::npos ||
                wide.find(L"LDCallLogs.xml, VocFile") != std::wstring::npos);
  }
}

}  // namespace

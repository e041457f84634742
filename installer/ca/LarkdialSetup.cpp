// The package's custom actions (LarkdialSetup.dll, carried in the package's
// Binary table and run by Windows Installer, never installed):
//
// - PrepareSettings (immediate, after CostFinalize): checks CLOUDHOST and
//   CLOUDPORT before anything is changed, hands them to WriteSettings, and
//   sets LARKDIALDIR (the folder without its trailing backslash, as the
//   type library's HELPDIR is registered).
// - WriteSettings (deferred, after InstallFiles): writes Larkdial.ini with
//   the cloud given on the command line, only when the folder holds no
//   settings file yet: an existing one is the agent's and is never touched.
// - NoteKeptData (after InstallFinalize, on a real uninstall): tells which
//   of the company's data stayed in the folder.
//
// Windows Installer calls these on one of its threads; nothing may throw
// across the boundary, so each entry catches everything.
#include <windows.h>
#include <msi.h>
#include <msiquery.h>

#include <string>
#include <vector>

#include "common/win/encoding.h"
#include "installer/core/setup_settings.h"

namespace {

using namespace lark::installer;

std::wstring Property(MSIHANDLE install, const wchar_t* name) {
  DWORD size = 0;
  wchar_t empty[1] = L"";
  UINT rc = MsiGetPropertyW(install, name, empty, &size);
  if (rc != ERROR_MORE_DATA && rc != ERROR_SUCCESS) return {};
  std::wstring value(size + 1, L'\0');
  size = DWORD(value.size());
  if (MsiGetPropertyW(install, name, value.data(), &size) != ERROR_SUCCESS) return {};
  value.resize(size);
  return value;
}

// kind: INSTALLMESSAGE_ERROR, _INFO or _USER (with MB_ flags added).
void Say(MSIHANDLE install, INSTALLMESSAGE kind, const std::string& text) {
  const MSIHANDLE record = MsiCreateRecord(1);
  if (!record) return;
  MsiRecordSetStringW(record, 0, L"[1]");
  MsiRecordSetStringW(record, 1, lark::Utf8ToWide(text).c_str());
  MsiProcessMessage(install, kind, record);
  MsiCloseHandle(record);
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

UINT PrepareSettingsImpl(MSIHANDLE install) {
  const std::wstring folder = Property(install, L"INSTALLDIR");
  const std::string folderUtf8 = lark::WideToUtf8(folder);
  MsiSetPropertyW(install, L"LARKDIALDIR", lark::Utf8ToWide(WithoutTrailingBackslash(folderUtf8)).c_str());

  const TCloudSettingResult cloud = ParseCloudSetting(lark::WideToUtf8(Property(install, L"CLOUDHOST")),
                                                      lark::WideToUtf8(Property(install, L"CLOUDPORT")));
  if (!cloud.setting) {
    Say(install, INSTALLMESSAGE(INSTALLMESSAGE_ERROR | MB_OK | MB_ICONERROR), "无法安装: " + cloud.error);
    return ERROR_INSTALL_FAILURE;
  }
  const std::string data =
      cloud.setting->host.empty() ? std::string() : PackWriteSettings({folderUtf8, *cloud.setting});
  MsiSetPropertyW(install, L"WriteSettings", lark::Utf8ToWide(data).c_str());
  return ERROR_SUCCESS;
}

UINT WriteSettingsImpl(MSIHANDLE install) {
  const std::string text = lark::WideToUtf8(Property(install, L"CustomActionData"));
  if (text.empty()) return ERROR_SUCCESS;  // no cloud given: the first start asks
  const auto data = UnpackWriteSettings(text);
  if (!data) {
    Say(install, INSTALLMESSAGE_ERROR, "设置数据无效: " + text);
    return ERROR_INSTALL_FAILURE;
  }
  const std::wstring ini = lark::Utf8ToWide(data->folder) + L"Larkdial.ini";
  if (Exists(ini)) {
    Say(install, INSTALLMESSAGE_INFO, "Larkdial.ini 已存在，保留原有设置");
    return ERROR_SUCCESS;
  }
  // Through the private-profile service, as the programs themselves write
  // it: a new file comes out in the ANSI code page they read.
  const std::wstring host = lark::Utf8ToWide(data->cloud.host);
  const std::wstring port = std::to_wstring(data->cloud.port);
  if (!WritePrivateProfileStringW(L"OstrevoCloud", L"Host", host.c_str(), ini.c_str()) ||
      !WritePrivateProfileStringW(L"OstrevoCloud", L"Port", port.c_str(), ini.c_str())) {
    const DWORD e = GetLastError();
    DeleteFileW(ini.c_str());
    Say(install, INSTALLMESSAGE_ERROR,
        "无法写入 " + lark::WideToUtf8(ini) + " (错误 " + std::to_string(e) + ")");
    return ERROR_INSTALL_FAILURE;
  }
  return ERROR_SUCCESS;
}

UINT NoteKeptDataImpl(MSIHANDLE install) {
  const std::wstring folder = Property(install, L"INSTALLDIR");
  if (folder.empty()) return ERROR_SUCCESS;
  std::vector<std::string> present;
  for (const std::string& name : KeptDataNames())
    if (Exists(folder + lark::Utf8ToWide(name))) present.push_back(name);
  const std::string notice = KeptDataNotice(lark::WideToUtf8(folder), present);
  if (notice.empty()) return ERROR_SUCCESS;
  Say(install, INSTALLMESSAGE_INFO, notice);
  Say(install, INSTALLMESSAGE(INSTALLMESSAGE_USER | MB_OK | MB_ICONINFORMATION), notice);
  return ERROR_SUCCESS;
}

template <typename Fn>
UINT Guarded(MSIHANDLE install, Fn fn) noexcept {
  try {
    return fn(install);
  } catch (...) {
    try {
      Say(install, INSTALLMESSAGE_ERROR, "安装程序内部错误");
    } catch (...) {
    }
    return ERROR_INSTALL_FAILURE;
  }
}

}  // namespace

extern "C" UINT __stdcall PrepareSettings(MSIHANDLE install) { return Guarded(install, PrepareSettingsImpl); }
extern "C" UINT __stdcall WriteSettings(MSIHANDLE install) { return Guarded(install, WriteSettingsImpl); }
extern "C" UINT __stdcall NoteKeptData(MSIHANDLE install) { return Guarded(install, NoteKeptDataImpl); }

// What the package's custom actions decide, without Windows: the cloud
// named on the msiexec command line (CLOUDHOST, CLOUDPORT), the data handed
// to the deferred step that writes Larkdial.ini, and the notice about the
// data an uninstall leaves behind. Text is UTF-8.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lark::installer {

struct TCloudSetting {
  std::string host;  // empty: no cloud given, no settings file is written
  int port = 8081;
};

struct TCloudSettingResult {
  std::optional<TCloudSetting> setting;
  std::string error;  // when !setting: what is wrong, for the installer's message
};

// CLOUDHOST and CLOUDPORT as given (either may be empty). The host is a
// name or address without blanks or characters that would break the INI
// line; the port, when given, a decimal 1..65535 (default 8081). A port
// without a host is refused: it would silently write nothing.
TCloudSettingResult ParseCloudSetting(std::string_view host, std::string_view port);

// The deferred step's CustomActionData: the installation folder and the
// setting, in one text; Unpack gives nullopt for anything else.
struct TWriteSettingsData {
  std::string folder;  // with its trailing backslash
  TCloudSetting cloud;
};
std::string PackWriteSettings(const TWriteSettingsData& data);
std::optional<TWriteSettingsData> UnpackWriteSettings(std::string_view text);

// The names, relative to the installation folder, that an uninstall keeps:
// settings, unsent backlogs, recordings and text logs.
const std::vector<std::string>& KeptDataNames();

// The message after an uninstall that left `present` (a subset of
// KeptDataNames()) in `folder`; empty when nothing was left.
std::string KeptDataNotice(std::string_view folder, const std::vector<std::string>& present);

// "C:\a\b\" -> "C:\a\b" (a folder as RegisterTypeLib writes HELPDIR).
std::string WithoutTrailingBackslash(std::string_view folder);

}  // namespace lark::installer

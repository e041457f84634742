/*
 * Validates the cloud host and port given to the installer, packs them with the installation
 * folder into one separator-joined text for the deferred step and unpacks them there, lists the
 * data an uninstall keeps, words the notice about it, and strips trailing backslashes from
 * folders. Unpack feeds the host and port back through ParseCloudSetting, so the deferred side
 * applies the same rules as the immediate side.
 */
#include "installer/core/setup_settings.h"

namespace lark::installer {
namespace {

constexpr char kSeparator = '|';  // in neither a Windows path nor a host name

// Only spaces and tabs are cut; any other blank stays in the text, and in a host it makes the host
// invalid.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::optional<int> ParsePort(std::string_view text) {
  // At most five digits, so the largest text, "99999", cannot overflow int before the range check
  // below.
  if (text.empty() || text.size() > 5) return std::nullopt;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  // Texts such as "0" and "65536" parse as digits but are refused here.
  if (value < 1 || value > 65535) return std::nullopt;
  return value;
}

}  // namespace

TCloudSettingResult ParseCloudSetting(std::string_view hostText, std::string_view portText) {
  TCloudSettingResult r;
  const std::string_view host = Trim(hostText);
  const std::string_view port = Trim(portText);
  // Both empty gives a setting with an empty host and port 8081, which the caller turns into no
  // settings file at all.
  if (host.empty()) {
    if (!port.empty()) {
      r.error = "CLOUDPORT=" + std::string(port) + " 需要同时给出 CLOUDHOST";
      return r;
    }
    r.setting = TCloudSetting{};
    return r;
  }
  if (host.size() > 255) {
    r.error = "CLOUDHOST 太长 (最多 255 个字符)";
    return r;
  }
  for (unsigned char c : host) {
    if (c <= ' ' || c == 0x7F || c == kSeparator || c == '[' || c == ']' || c == '=' || c == ';' || c == '"' ||
        c == '/' || c == '\\') {
      r.error = "CLOUDHOST=" + std::string(host) + " 不是有效的服务器地址";
      return r;
    }
  }
  TCloudSetting s;
  s.host = std::string(host);
  if (!port.empty()) {
    const auto p = ParsePort(port);
    if (!p) {
      r.error = "CLOUDPORT=" + std::string(port) + " 不是有效的端口 (1-65535)";
      return r;
    }
    s.port = *p;
  }
  r.setting = s;
  return r;
}

std::string PackWriteSettings(const TWriteSettingsData& data) {
  // For example, folder "C:\L\", host "h" and port 80 give "C:\L\|h|80".
  return data.folder + kSeparator + data.cloud.host + kSeparator + std::to_string(data.cloud.port);
}

std::optional<TWriteSettingsData> UnpackWriteSettings(std::string_view text) {
  const size_t a = text.find(kSeparator);
  if (a == std::string_view::npos) return std::nullopt;
  const size_t b = text.find(kSeparator, a + 1);
  // Exactly two separators are needed: a third, as in "C:\L\|h|80|x", is refused.
  if (b == std::string_view::npos || text.find(kSeparator, b + 1) != std::string_view::npos) return std::nullopt;
  TWriteSettingsData d;
  d.folder = std::string(text.substr(0, a));
  if (d.folder.empty()) return std::nullopt;
  // The port text is checked again, so "C:\L\|h|port" fails here.
  const TCloudSettingResult parsed = ParseCloudSetting(text.substr(a + 1, b - a - 1), text.substr(b + 1));
  if (!parsed.setting) return std::nullopt;
  d.cloud = *parsed.setting;
  return d;
}

const std::vector<std::string>& KeptDataNames() {
  static const std::vector<std::string> names = {"Larkdial.ini", "LDCallLogs.xml", "LDVocRecords.xml", "VocFile",
                                                 "LarkdialLog"};
  return names;
}

std::string KeptDataNotice(std::string_view folder, const std::vector<std::string>& present) {
  // An empty list gives an empty text, which the caller takes as "say nothing".
  if (present.empty()) return {};
  std::string list;
  for (const std::string& name : present) {
    // Names are joined with ", ": {"LDCallLogs.xml", "VocFile"} gives "LDCallLogs.xml, VocFile".
    if (!list.empty()) list += ", ";
    list += name;
  }
  return "岚拓云坐席已卸载。以下文件是公司的数据 (录音、未上传的通话记录、设置和日志)，已保留在 " +
         std::string(folder) + " 中: " + list + "。";
}

std::string WithoutTrailingBackslash(std::string_view folder) {
  while (folder.size() > 3 && folder.back() == '\\') folder.remove_suffix(1);
  return std::string(folder);
}

}  // namespace lark::installer

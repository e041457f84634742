/*
 * Parses the update server's JSON answer into a TManifest, marks which files need downloading and
 * builds their addresses. Inside ParseManifest, missing or mistyped members are thrown as
 * ManifestError and become its error text, naming a failing file by its 1-based position;
 * PlanDownloads and DownloadUrl then work on the parsed manifest.
 */
#include "updating/core/manifest.h"

#include <nlohmann/json.hpp>

namespace lark::updating {
namespace {

using nlohmann::json;

class ManifestError : public std::exception {
 public:
  explicit ManifestError(std::string m) : message(std::move(m)) {}
  const char* what() const noexcept override { return message.c_str(); }
  std::string message;
};

const json& Member(const json& object, const char* key, const std::string& where) {
  auto it = object.find(key);
  if (it == object.end()) throw ManifestError(where + "缺少 \"" + key + "\"");
  return *it;
}

std::string StringMember(const json& object, const char* key, const std::string& where) {
  const json& v = Member(object, key, where);
  if (!v.is_string()) throw ManifestError(where + "\"" + key + "\" 不是文本");
  return v.get<std::string>();
}

int PortMember(const json& object, const char* key) {
  const json& v = Member(object, key, "升级信息");
  int64_t port = -1;
  if (v.is_number_integer()) {
    port = v.get<int64_t>();
  } else if (v.is_string()) {
    // A port sent as text is taken too: some servers quote every value.
    const std::string s = v.get<std::string>();
    // Only digits and at most five of them, so stoll cannot throw; "99999" still fails the range
    // check below.
    if (!s.empty() && s.size() <= 5 && s.find_first_not_of("0123456789") == std::string::npos) port = std::stoll(s);
  }
  // Zero, negatives, non-integer numbers and other types all end here.
  if (port < 1 || port > 65535) throw ManifestError(std::string("升级信息的 \"") + key + "\" 不是有效的端口");
  return int(port);
}

}  // namespace

TManifestResult ParseManifest(std::string_view answer) {
  TManifestResult result;
  // Parsing without exceptions returns a discarded value on bad JSON, checked next.
  json root = json::parse(answer.begin(), answer.end(), nullptr, false);
  if (root.is_discarded()) {
    result.error = "升级信息不是有效的 JSON";
    return result;
  }
  if (!root.is_object()) {
    result.error = "升级信息不是 JSON 对象";
    return result;
  }
  try {
    TManifest m;
    m.upgradeHost = StringMember(root, "urlUpgradeHost", "升级信息");
    if (m.upgradeHost.empty()) throw ManifestError("升级信息的 \"urlUpgradeHost\" 为空");
    m.upgradePort = PortMember(root, "urlUpgradePort");
    const json& list = Member(root, "LarkdialUpgradeInfo", "升级信息");
    if (!list.is_array()) throw ManifestError("升级信息的 \"LarkdialUpgradeInfo\" 不是数组");
    for (size_t i = 0; i < list.size(); ++i) {
      const std::string where = "升级文件 " + std::to_string(i + 1) + " ";
      const json& item = list[i];
      if (!item.is_object()) throw ManifestError(where + "不是 JSON 对象");
      TUpdateInfo info;
      info.File = StringMember(item, "File", where);
      info.Path = StringMember(item, "Path", where);
      info.url = StringMember(item, "url", where);
      info.Ver = StringMember(item, "Ver", where);
      m.files.push_back(std::move(info));
    }
    result.manifest = std::move(m);
  } catch (const ManifestError& e) {
    // Any error leaves the manifest unset, so a partly read list is never returned.
    result.error = e.message;
  }
  return result;
}

int PlanDownloads(TManifest& manifest, const std::string& programDir, const LocalVersionFn& localVersion) {
  int count = 0;
  for (TUpdateInfo& f : manifest.files) {
    f.serverVersion = ParseVersion(f.Ver);
    // programDir is joined to Path by plain concatenation, so it must end with a separator.
    f.localVersion = localVersion(programDir + f.Path);
    // An entry is counted only when CompareVersion gives a positive result for the server version
    // against the local one.
    f.NeedUpdate = CompareVersion(f.serverVersion, f.localVersion) > 0;
    if (f.NeedUpdate) ++count;
  }
  return count;
}

bool IsInsideProgramDir(std::string_view path) {
  // Absolute paths, drive letters and anything else with a colon are refused outright; empty and
  // "." segments pass, so "a//b" is accepted and "sub\..\x" is not.
  if (path.empty() || path[0] == '\\' || path[0] == '/' || path.find(':') != std::string_view::npos) return false;
  size_t start = 0;
  for (;;) {
    size_t end = path.find_first_of("\\/", start);
    std::string_view part = path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (part == "..") return false;
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

std::string DownloadUrl(const TManifest& manifest, const TUpdateInfo& entry) {
  // url is appended as received, with no encoding.
  return "Http://" + manifest.upgradeHost + ":" + std::to_string(manifest.upgradePort) + "/Upgrade/" + entry.url;
}

}  // namespace lark::updating

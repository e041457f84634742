// The update answer (manifest) as the updater reads it, and which of its
// files need fetching. Pure: no Windows header.
//
// The answer is a JSON object; the updater needs "urlUpgradeHost" (string),
// "urlUpgradePort" (number, or a text of digits) and "LarkdialUpgradeInfo"
// (array of objects, each with the strings "File", "Path", "url", "Ver").
// An answer that is no JSON or lacks any of them is refused as a whole with
// a message saying what is wrong, so that no download starts from it.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "updating/core/uNewChkUpgrade.h"

namespace lark::updating {

struct TUpdateInfo {
  std::string File;  // the file's name; carried, not used
  std::string Path;  // relative to the program directory; where the download goes
  std::string url;   // below "/Upgrade/" on the update server
  std::string Ver;
  TVersion serverVersion;
  TVersion localVersion;
  bool NeedUpdate = false;
};

struct TManifest {
  std::string upgradeHost;
  int upgradePort = 0;
  std::vector<TUpdateInfo> files;  // in answer order
};

struct TManifestResult {
  std::optional<TManifest> manifest;
  std::string error;  // when !manifest: what is wrong, in Chinese for the user
};

TManifestResult ParseManifest(std::string_view answer);

// Fills the versions and NeedUpdate of every entry: server version from
// "Ver", local version from `localVersion(programDir + Path)`; a file is
// fetched when the server's is newer. Returns how many are to be fetched.
using LocalVersionFn = std::function<TVersion(const std::string& localPath)>;
int PlanDownloads(TManifest& manifest, const std::string& programDir, const LocalVersionFn& localVersion);

// Whether a "Path" stays inside the program directory: not empty, no drive
// or leading slash, no ".." part. A hostile answer must not place files
// elsewhere; the updater fails such an entry instead of fetching it.
bool IsInsideProgramDir(std::string_view path);

// "Http://host:port/Upgrade/url", url as given (no escaping here).
std::string DownloadUrl(const TManifest& manifest, const TUpdateInfo& entry);

}  // namespace lark::updating

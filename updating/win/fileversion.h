// File versions from version resources, and the process list, for the
// updater and the desktop program's update check. Paths are UTF-8.
#pragma once
#include <string>
#include <string_view>

#include "updating/core/uNewChkUpgrade.h"

namespace lark::updating {

// Longest path the version routines take (in UTF-16 units); a longer one
// reads as a missing file.
inline constexpr size_t kMaxVersionPath = 255;

// The fixed file version (VS_FIXEDFILEINFO) of the file's version
// resource: major.minor from the high half, release.build from the low
// half. A missing file, one without a version resource, or a path that is
// too long gives 0.0.0.0.
TVersion GetFileVersion(const std::string& path);

// Terminates (exit code 0) every process whose image name equals `name`,
// letter case ignored, either as reported or by its file-name part (some
// systems report the full path). Never this process itself. Returns how
// many were terminated; an empty name matches nothing.
int KillProcessesByName(std::string_view name);

}  // namespace lark::updating

// Update files below "/Upgrade/" and the update answer that lists them.
#pragma once

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace refcloud {

// The file that "/Upgrade/<relative>" names inside root, or nullopt when
// the name leaves root (".." segments, absolute paths) or is no regular file.
std::optional<std::filesystem::path> resolveUpgradeFile(const std::filesystem::path& root,
                                                        std::string_view relative);

// The file version of a Windows executable's version resource (the fixed
// file information block), or nullopt when the file carries none.
std::optional<std::array<uint32_t, 4>> peFileVersion(const std::filesystem::path& file);

// Name of a hand-written answer in the upgrade folder that replaces the
// generated one; "{host}" and "{port}" in it are filled in.
inline constexpr const char* kUpgradeAnswerFile = "UpgradeInfo.json";

// The update answer: State 1000, this server as API and update server,
// and one entry per file of root (sub-folders included), "Ver" from the
// version resource or "0.0.0.0".
nlohmann::ordered_json buildUpgradeAnswer(const std::filesystem::path& root,
                                          const std::string& host, int port);

}  // namespace refcloud

/*
 * Lists the upgrade folder's files as the update answer and resolves requested names back into
 * that folder. buildUpgradeAnswer walks the regular files under root and reads each one's version
 * with peFileVersion, while resolveUpgradeFile turns a relative name into a file and refuses any
 * that canonicalise outside root.
 */
#include "tools/refcloud/upgrade.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <vector>

namespace refcloud {
namespace fs = std::filesystem;

std::optional<fs::path> resolveUpgradeFile(const fs::path& root, std::string_view relative) {
  if (root.empty() || relative.empty()) return std::nullopt;
  std::string rel(relative);
  // Backslashes become separators first, so "..\secret.txt" is split and refused like
  // "../secret.txt".
  std::replace(rel.begin(), rel.end(), '\\', '/');
  if (rel.front() == '/' || rel.find('\0') != std::string::npos) return std::nullopt;
  fs::path joined = root;
  size_t start = 0;
  // The bound includes rel.size() so the last segment is taken; empty and "." segments are
  // skipped, so "./sub//b.dll" joins to root/sub/b.dll.
  while (start <= rel.size()) {
    size_t end = rel.find('/', start);
    if (end == std::string::npos) end = rel.size();
    const std::string seg = rel.substr(start, end - start);
    if (seg == "..") return std::nullopt;
    if (!seg.empty() && seg != ".") joined /= seg;
    start = end + 1;
  }
  std::error_code ec;
  const fs::path canonicalRoot = fs::weakly_canonical(root, ec);
  if (ec) return std::nullopt;
  const fs::path canonical = fs::weakly_canonical(joined, ec);
  if (ec) return std::nullopt;
  // Symbolic links inside the folder must not lead out of it either.
  const auto mismatch = std::mismatch(canonicalRoot.begin(), canonicalRoot.end(),
                                      canonical.begin(), canonical.end());
  // mismatch compares path elements, not characters, so a sibling named like root plus "2" does
  // not pass as inside root.
  if (mismatch.first != canonicalRoot.end()) return std::nullopt;
  // Directories and missing names fail here.
  if (!fs::is_regular_file(canonical, ec)) return std::nullopt;
  return canonical;
}

std::optional<std::array<uint32_t, 4>> peFileVersion(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                         std::istreambuf_iterator<char>());
  if (bytes.size() < 2 || bytes[0] != 'M' || bytes[1] != 'Z') return std::nullopt;
  // VS_FIXEDFILEINFO: signature 0xFEEF04BD, structure version, then the
  // file version as two DWORDs (most significant first).
  static const unsigned char sig[] = {0xBD, 0x04, 0xEF, 0xFE};
  // The first occurrence of the signature anywhere in the file is taken, and 16 bytes from it must
  // be present to read both version words.
  const auto it = std::search(bytes.begin(), bytes.end(), std::begin(sig), std::end(sig));
  if (it == bytes.end() || bytes.end() - it < 16) return std::nullopt;
  const auto dword = [&](std::ptrdiff_t off) {
    const auto p = it + off;
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
  };
  const uint32_t ms = dword(8);
  const uint32_t ls = dword(12);
  // Each DWORD holds two 16-bit parts, high half first: ms 0x00020001 and ls 0x00000025 give
  // 2.1.0.37.
  return std::array<uint32_t, 4>{ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF};
}

nlohmann::ordered_json buildUpgradeAnswer(const fs::path& root, const std::string& host,
                                          int port) {
  nlohmann::ordered_json answer;
  answer["State"] = 1000;
  answer["urlRealHostIP"] = host;
  answer["urlRealHostPort"] = port;
  answer["urlUpgradeHost"] = host;
  answer["urlUpgradePort"] = port;
  auto files = nlohmann::ordered_json::array();
  std::error_code ec;
  std::vector<fs::path> found;
  if (!root.empty() && fs::is_directory(root, ec)) {
    // On an iteration error the loop stops, and the files found so far are still listed.
    for (auto it = fs::recursive_directory_iterator(root, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      // Links are left out: the file route refuses what leads outside.
      if (!it->is_symlink(ec) && it->is_regular_file(ec) &&
          it->path().filename() != kUpgradeAnswerFile)
        found.push_back(it->path());
    }
  }
  // Sorting gives an entry order that does not depend on the order in which the directory is
  // walked.
  std::sort(found.begin(), found.end());
  for (const auto& p : found) {
    const std::string url = fs::relative(p, root, ec).generic_string();
    std::string local = url;
    // Path carries Windows separators while url keeps forward slashes: sub/b.dll gives the Path
    // sub\b.dll.
    std::replace(local.begin(), local.end(), '/', '\\');
    std::string ver = "0.0.0.0";
    if (const auto v = peFileVersion(p))
      ver = std::to_string((*v)[0]) + "." + std::to_string((*v)[1]) + "." +
            std::to_string((*v)[2]) + "." + std::to_string((*v)[3]);
    nlohmann::ordered_json entry;
    entry["File"] = p.filename().string();
    entry["Path"] = local;
    entry["url"] = url;
    entry["Ver"] = ver;
    files.push_back(std::move(entry));
  }
  answer["LarkdialUpgradeInfo"] = std::move(files);
  return answer;
}

}  // namespace refcloud

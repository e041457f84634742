/*
 * Reads the cloud's update answer for the login window. DecideUpdate checks that the answer is
 * non-empty, is a JSON object and has an integer State. For State 1000 it takes the API server
 * when the host and port are usable, then asks HasNewerFile. HasNewerFile lets
 * updating::ParseManifest accept or refuse the whole answer before NewerIn compares any version,
 * so a refused answer never leads to a hand-over. Versions come from the caller's FileVersionFn,
 * called with the program directory joined directly to each entry's Path.
 */
#include "desktop/core/update.h"

#include <cctype>
#include <nlohmann/json.hpp>
#include <optional>

#include "common/core/strformat.h"
#include "updating/core/manifest.h"

namespace lark::desktop {
namespace {

using json = nlohmann::json;
using updating::CompareVersion;
using updating::ParseVersion;

std::optional<json> ParseObject(std::string_view text) {
  // With exceptions switched off, bad text yields a discarded value instead of throwing.
  json j = json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  return j;
}

// A JSON integer, or a string of decimal digits (older clouds quote their
// numbers); nullopt for anything else.
std::optional<int32_t> IntValue(const json& v) {
  if (v.is_number_integer()) {
    const int64_t n = v.get<int64_t>();
    if (n < INT32_MIN || n > INT32_MAX) return std::nullopt;
    return int32_t(n);
  }
  if (v.is_string()) {
    const std::string& s = v.get_ref<const std::string&>();
    size_t i = (!s.empty() && (s[0] == '-' || s[0] == '+')) ? 1 : 0;
    // Eleven characters fit a sign and ten digits, so stoll cannot overflow. "+" alone and "" fail
    // here; "99999999999" passes this check but is rejected by the range check below.
    if (i == s.size() || s.size() > 11) return std::nullopt;
    for (size_t k = i; k < s.size(); ++k)
      if (!std::isdigit(static_cast<unsigned char>(s[k]))) return std::nullopt;
    const long long n = std::stoll(s);
    if (n < INT32_MIN || n > INT32_MAX) return std::nullopt;
    return int32_t(n);
  }
  return std::nullopt;
}

TNewerFile NewerIn(const updating::TManifest& manifest, const std::string& programDir,
                   const FileVersionFn& version) {
  TNewerFile r;
  for (const updating::TUpdateInfo& e : manifest.files) {
    if (!updating::IsInsideProgramDir(e.Path)) {
      // The updater fails such an entry instead of fetching it; handing
      // over for it would end this program at every start for nothing.
      r.ignored.push_back(e.Path);
      continue;
    }
    const updating::TVersion server = ParseVersion(e.Ver);
    const updating::TVersion local = version(programDir + e.Path);
    // A positive comparison counts as newer on the server. Entries after the first such one are
    // neither compared nor added to ignored.
    if (CompareVersion(server, local) > 0) {
      r.newer = true;
      break;
    }
  }
  return r;
}

}  // namespace

TNewerFile HasNewerFile(std::string_view answer, const std::string& programDir, const FileVersionFn& version) {
  // The updater's own reader decides: an answer it would refuse must not
  // end this program for an update that cannot happen.
  const updating::TManifestResult parsed = updating::ParseManifest(answer);
  if (!parsed.manifest) {
    TNewerFile r;
    r.error = parsed.error;
    return r;
  }
  return NewerIn(*parsed.manifest, programDir, version);
}

std::string HandOverCommandLine(std::string_view exePath, std::string_view answer) {
  std::string line = "\"";
  line += exePath;
  line += "\" \"";
  // Only the answer is escaped; the executable path is quoted as it is.
  line += updating::EscapeQuotes(answer);
  line += "\" ";
  return line;
}

TUpdateOutcome DecideUpdate(std::string_view answer, const std::string& programDir, const FileVersionFn& version) {
  TUpdateOutcome o;
  if (answer.empty()) {
    o.notice = "更新应答为空";
    return o;
  }
  const std::optional<json> j = ParseObject(answer);
  if (!j) {
    o.notice = "更新应答不是 JSON 对象";
    return o;
  }
  const auto state = j->find("State");
  if (state == j->end()) {
    o.notice = "更新应答缺少 State";
    return o;
  }
  const std::optional<int32_t> s = IntValue(*state);
  if (!s) {
    // A compact, ASCII-escaped dump of the bad value, cut to 40 characters plus "..." for the log.
    std::string shown = state->dump(-1, ' ', /*ensure_ascii=*/true);
    if (shown.size() > 40) shown = shown.substr(0, 40) + "...";
    o.notice = "更新应答的 State 不是整数: " + shown;
    return o;
  }
  o.state = *s;
  if (o.state != 1000) {
    o.notice = Format("更新应答: 错误(%d)", int(o.state));
    return o;
  }

  const auto host = j->find("urlRealHostIP");
  const auto port = j->find("urlRealHostPort");
  std::optional<int32_t> portValue;
  // Read through IntValue, so a quoted "8090" counts as 8090.
  if (port != j->end()) portValue = IntValue(*port);
  if (host != j->end() && host->is_string() && !host->get_ref<const std::string&>().empty() && portValue &&
      *portValue >= 1 && *portValue <= 65535) {
    o.hasServer = true;
    o.host = host->get<std::string>();
    o.port = *portValue;
  }
  // A refused manifest still keeps the server taken above, and the outcome is GoOn because `newer`
  // stays false.
  const TNewerFile newer = HasNewerFile(answer, programDir, version);
  if (!newer.error.empty()) o.notice = "更新应答无法用于升级: " + newer.error;
  o.ignored = newer.ignored;
  o.action = newer.newer ? TUpdateOutcome::HandOver : TUpdateOutcome::GoOn;
  return o;
}

}  // namespace lark::desktop

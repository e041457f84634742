#include "core/update.h"

#include <cctype>
#include <nlohmann/json.hpp>
#include <optional>

#include "core/strformat.h"

namespace lark::desktop {
namespace {

using json = nlohmann::json;
using updating::CompareVersion;
using updating::ParseVersion;

std::optional<json> ParseObject(std::string_view text) {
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
    if (i == s.size() || s.size() > 11) return std::nullopt;
    for (size_t k = i; k < s.size(); ++k)
      if (!std::isdigit(static_cast<unsigned char>(s[k]))) return std::nullopt;
    const long long n = std::stoll(s);
    if (n < INT32_MIN || n > INT32_MAX) return std::nullopt;
    return int32_t(n);
  }
  return std::nullopt;
}

TNewerFile NewerIn(const json& answer, const std::string& programDir, const FileVersionFn& version) {
  TNewerFile r;
  const auto list = answer.find("LarkdialUpgradeInfo");
  if (list == answer.end() || !list->is_array()) {
    r.error = "更新应答没有文件列表(LarkdialUpgradeInfo)";
    return r;
  }
  // Checked as a whole first: a half-readable list must not start an update.
  size_t index = 0;
  for (const json& e : *list) {
    ++index;
    const bool ok = e.is_object() && e.contains("Ver") && e["Ver"].is_string() && e.contains("Path") &&
                    e["Path"].is_string();
    if (!ok) {
      r.error = Format("更新应答的第%u个文件缺少 Ver 或 Path", unsigned(index));
      return r;
    }
  }
  for (const json& e : *list) {
    const updating::TVersion server = ParseVersion(e["Ver"].get<std::string>());
    const updating::TVersion local = version(programDir + e["Path"].get<std::string>());
    if (CompareVersion(server, local) > 0) {
      r.newer = true;
      break;
    }
  }
  return r;
}

}  // namespace

TNewerFile HasNewerFile(std::string_view answer, const std::string& programDir, const FileVersionFn& version) {
  const std::optional<json> j = ParseObject(answer);
  if (!j) return {false, "更新应答不是 JSON 对象"};
  return NewerIn(*j, programDir, version);
}

std::string HandOverCommandLine(std::string_view exePath, std::string_view answer) {
  std::string line = "\"";
  line += exePath;
  line += "\" \"";
  line += updating::EscapeQuotes(answer);
  line += "\" ";
  return line;
}

TUpdateOutcome DecideUpdate(std::string_view answer, const std::string& programDir, const FileVersionFn& version) {
  TUpdateOutcome o;
  if (answer.empty()) {
    o.action = TUpdateOutcome::ShowSystemError;
    o.errorText = "系统错误(5002)";
    return o;
  }
  const std::optional<json> j = ParseObject(answer);
  if (!j) {
    o.stateError = "更新应答不是 JSON 对象";
  } else if (const auto it = j->find("State"); it == j->end()) {
    o.stateError = "更新应答缺少 State";
  } else if (const std::optional<int32_t> s = IntValue(*it)) {
    o.state = *s;
  } else {
    o.stateError = "更新应答的 State 不是整数: " + it->dump();
  }
  if (o.state != 1000) {
    o.action = TUpdateOutcome::CloseWithError;
    o.errorText = Format("错误(%d)", int(o.state));
    return o;
  }

  const auto host = j->find("urlRealHostIP");
  const auto port = j->find("urlRealHostPort");
  std::optional<int32_t> portValue;
  if (port != j->end()) portValue = IntValue(*port);
  if (host != j->end() && host->is_string() && !host->get_ref<const std::string&>().empty() && portValue) {
    o.hasServer = true;
    o.host = host->get<std::string>();
    o.port = *portValue;
  }
  const TNewerFile newer = NewerIn(*j, programDir, version);
  o.listError = newer.error;
  o.action = newer.newer ? TUpdateOutcome::HandOver : TUpdateOutcome::GoOn;
  return o;
}

}  // namespace lark::desktop

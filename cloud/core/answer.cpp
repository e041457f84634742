/*
 * Reads fields of the cloud's answers. TJsonAnswer parses a text once into a JSON object, and its
 * Field, Raw and State methods each read one top-level member. The free Get* functions build a
 * fresh TJsonAnswer on every call. ScanAnswerField finds a field by a plain text search, for
 * answers that begin with "{" but are not strict JSON. ReadAnswerState tries the JSON reader
 * first, falls back to the scan with its own decimal conversion, and reports which path gave the
 * result.
 */
#include "cloud/core/answer.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>

namespace lark {
namespace {

using json = nlohmann::json;

// Parses without exceptions; depth is bounded so hostile nesting cannot
// exhaust the stack of a worker thread.
std::optional<json> ParseObject(std::string_view text) {
  // A pre-pass before parsing: depth counts open brackets outside strings, and maxDepth keeps its
  // peak. For example, {"a":[1]} peaks at 2, while brackets inside "[[[" count nothing.
  int depth = 0, maxDepth = 0;
  bool inString = false, escape = false;
  for (char c : text) {
    if (inString) {
      if (escape) escape = false;
      else if (c == '\\') escape = true;
      else if (c == '"') inString = false;
      continue;
    }
    if (c == '"') inString = true;
    else if (c == '{' || c == '[') maxDepth = std::max(maxDepth, ++depth);
    else if (c == '}' || c == ']') --depth;
  }
  // Refused before json::parse runs, so a text of 100000 '[' never reaches the parser's recursion.
  if (maxDepth > 64) return std::nullopt;
  // With exceptions off, bad syntax, truncation or invalid UTF-8 inside a string give a discarded
  // value instead of a throw.
  json j = json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  // Top-level arrays and scalars are refused, so [{"State":1000}] reads as not JSON.
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  return j;
}

}  // namespace

struct TJsonAnswer::Impl {
  json j;
};

TJsonAnswer::TJsonAnswer(std::string_view answer) {
  // On failure impl_ stays null; IsJson then reports false and every reader answers as if the
  // field were absent.
  if (auto j = ParseObject(answer)) impl_ = std::make_unique<Impl>(Impl{std::move(*j)});
}

TJsonAnswer::~TJsonAnswer() = default;

std::optional<std::string> TJsonAnswer::Field(std::string_view name) const {
  if (!impl_) return std::nullopt;
  // Only top-level members match, case-sensitively: "state" does not find "State".
  auto it = impl_->j.find(std::string(name));
  if (it == impl_->j.end()) return std::nullopt;
  if (it->is_string()) return it->get<std::string>();
  // dump gives the JSON text, so 42 becomes "42" and true becomes "true"; null, objects and arrays
  // give nothing.
  if (it->is_number() || it->is_boolean()) return it->dump();
  return std::nullopt;
}

std::string TJsonAnswer::Raw(std::string_view name) const {
  if (!impl_) return {};
  auto it = impl_->j.find(std::string(name));
  if (it == impl_->j.end()) return {};
  // The output is compact and keeps non-ASCII as UTF-8, with invalid bytes replaced rather than
  // thrown on. A string keeps its quotes, so {AB-12} comes back as "{AB-12}" with its quotation
  // marks.
  return it->dump(-1, ' ', false, json::error_handler_t::replace);
}

int TJsonAnswer::State() const {
  if (!impl_) return -1;
  auto it = impl_->j.find("State");
  if (it == impl_->j.end()) return -1;
  // Unsigned first: is_number_integer() also holds for values above
  // INT64_MAX, which get<int64_t>() would wrap into range.
  if (it->is_number_unsigned()) {
    auto v = it->get<uint64_t>();
    // For example, 18446744073709550616 gives -1 here instead of wrapping to a small negative
    // value.
    return v <= uint64_t(std::numeric_limits<int32_t>::max()) ? int(v) : -1;
  }
  // Floating values such as 1000.5 fail both checks and end at -1.
  if (it->is_number_integer()) {
    auto v = it->get<int64_t>();
    if (v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max()) return int(v);
    return -1;
  }
  // A quoted number is text, not an integer: the request counts as failed.
  return -1;
}

// Each of these three calls parses the whole text again.
std::optional<std::string> GetJsonField(std::string_view answer, std::string_view name) {
  return TJsonAnswer(answer).Field(name);
}

std::string GetJsonRawField(std::string_view answer, std::string_view name) {
  return TJsonAnswer(answer).Raw(name);
}

int GetJsonState(std::string_view answer) { return TJsonAnswer(answer).State(); }

std::optional<std::string> ScanAnswerField(std::string_view s, std::string_view name) {
  size_t start = 0;
  // Skips a UTF-8 byte order mark, then any blanks and line breaks before the required "{".
  if (s.substr(0, 3) == "\xEF\xBB\xBF") start = 3;
  while (start < s.size() && (s[start] == ' ' || s[start] == '\t' || s[start] == '\r' || s[start] == '\n')) ++start;
  if (start >= s.size() || s[start] != '{') return std::nullopt;
  // The key includes the quotes and a colon directly after them, so "State" with a blank before
  // its colon is not found.
  const std::string key = "\"" + std::string(name) + "\":";
  const size_t at = s.find(key, start + 1);
  if (at == std::string_view::npos) return std::nullopt;
  size_t i = at + key.size();
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  if (i < s.size() && s[i] == '"') {
    size_t j = i + 1;
    for (bool escape = false; j < s.size(); ++j) {
      if (escape) escape = false;
      else if (s[j] == '\\') escape = true;
      else if (s[j] == '"') break;
    }
    // For example, "{unterminated comes back from its opening quote to the end of the text.
    if (j >= s.size()) return std::string(s.substr(i));  // unterminated: the rest, as found
    return std::string(s.substr(i, j + 1 - i));
  }
  size_t j = i;
  while (j < s.size() && s[j] != ',' && s[j] != '}' && s[j] != '\r' && s[j] != '\n') ++j;
  while (j > i && (s[j - 1] == ' ' || s[j - 1] == '\t')) --j;
  return std::string(s.substr(i, j - i));
}

TAnswerState ReadAnswerState(std::string_view answer) {
  TAnswerState r;
  // When the text is JSON the scan is never tried, even if State is a quoted string.
  const TJsonAnswer parsed(answer);
  if (parsed.IsJson()) {
    r.json = true;
    r.state = parsed.State();
    return r;
  }
  const auto raw = ScanAnswerField(answer, "State");
  if (!raw) return r;
  size_t i = 0;
  while (i < raw->size() && (*raw)[i] == ' ') ++i;
  bool negative = false;
  if (i < raw->size() && ((*raw)[i] == '+' || (*raw)[i] == '-')) negative = (*raw)[i++] == '-';
  if (i >= raw->size()) return r;
  int64_t v = 0;
  for (; i < raw->size(); ++i) {
    const char c = (*raw)[i];
    // Any non-digit, including a quotation mark, rejects the value: "1000" in quotes or 10x0 both
    // give -1.
    if (c < '0' || c > '9') return r;
    v = v * 10 + (c - '0');
    if (v > int64_t(std::numeric_limits<int32_t>::max()) + 1) return r;
  }
  if (negative) v = -v;
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) return r;
  r.state = int(v);
  return r;
}

}  // namespace lark

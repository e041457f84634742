#include "core/answer.h"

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
  if (maxDepth > 64) return std::nullopt;
  json j = json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  return j;
}

}  // namespace

struct TJsonAnswer::Impl {
  json j;
};

TJsonAnswer::TJsonAnswer(std::string_view answer) {
  if (auto j = ParseObject(answer)) impl_ = std::make_unique<Impl>(Impl{std::move(*j)});
}

TJsonAnswer::~TJsonAnswer() = default;

std::optional<std::string> TJsonAnswer::Field(std::string_view name) const {
  if (!impl_) return std::nullopt;
  auto it = impl_->j.find(std::string(name));
  if (it == impl_->j.end()) return std::nullopt;
  if (it->is_string()) return it->get<std::string>();
  if (it->is_number() || it->is_boolean()) return it->dump();
  return std::nullopt;
}

std::string TJsonAnswer::Raw(std::string_view name) const {
  if (!impl_) return {};
  auto it = impl_->j.find(std::string(name));
  if (it == impl_->j.end()) return {};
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
    return v <= uint64_t(std::numeric_limits<int32_t>::max()) ? int(v) : -1;
  }
  if (it->is_number_integer()) {
    auto v = it->get<int64_t>();
    if (v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max()) return int(v);
    return -1;
  }
  // A quoted number is text, not an integer: the request counts as failed.
  return -1;
}

std::optional<std::string> GetJsonField(std::string_view answer, std::string_view name) {
  return TJsonAnswer(answer).Field(name);
}

std::string GetJsonRawField(std::string_view answer, std::string_view name) {
  return TJsonAnswer(answer).Raw(name);
}

int GetJsonState(std::string_view answer) { return TJsonAnswer(answer).State(); }

}  // namespace lark

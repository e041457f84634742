// Reading fields of the cloud's answers. Answers are flat JSON objects; they
// are read with a real JSON parser so that commas inside strings, names
// inside other values or a trailing line break change nothing.
// Pure: no Windows header. Text is UTF-8.
#pragma once
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace lark {

// One answer, parsed once, for callers that read several of its fields.
class TJsonAnswer {
 public:
  explicit TJsonAnswer(std::string_view answer);
  ~TJsonAnswer();
  TJsonAnswer(const TJsonAnswer&) = delete;
  TJsonAnswer& operator=(const TJsonAnswer&) = delete;

  // As GetJsonField, GetJsonRawField and GetJsonState below.
  std::optional<std::string> Field(std::string_view name) const;
  std::string Raw(std::string_view name) const;
  int State() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;  // null when the text is not a JSON object
};

// A string field gives its text, a number its decimal text, true/false
// their words; absent fields, other kinds and text that is not a JSON object
// give nothing.
std::optional<std::string> GetJsonField(std::string_view answer, std::string_view name);

// The field exactly as it stands in JSON (a string keeps its quotation
// marks); empty when absent or the text is not a JSON object.
std::string GetJsonRawField(std::string_view answer, std::string_view name);

// `State` as an integer, or -1 when absent or not an integer.
int GetJsonState(std::string_view answer);

}  // namespace lark

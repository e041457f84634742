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
  // False when the text is not one strict JSON object.
  bool IsJson() const { return impl_ != nullptr; }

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

// For answers that are meant as an object (the text begins with "{") but
// are not strict JSON: a raw line break inside a text, a trailing comma,
// text after the closing brace. The field is found as the first
// occurrence of "name": (case-sensitive, as the older flat field reader
// did); a string value runs to its closing quotation mark and keeps its
// quotation marks, any other value ends at a comma, a closing brace or a
// line break, without the blanks around it. Nothing when the text does
// not begin with "{" or the name is not there.
std::optional<std::string> ScanAnswerField(std::string_view answer, std::string_view name);

// `State` of an answer: by the JSON reader when the text is JSON, else by
// ScanAnswerField with the decimal conversion of the older reader
// (leading blanks and a sign accepted, anything else -1).
struct TAnswerState {
  int state = -1;
  bool json = false;  // read as JSON; false: scanned (or nothing usable)
};
TAnswerState ReadAnswerState(std::string_view answer);

}  // namespace lark

// Reading fields of the cloud's answers. Answers are flat JSON objects; they
// are read with a real JSON parser so that commas inside strings, names
// inside other values or a trailing line break change nothing.
// Pure: no Windows header. Text is UTF-8.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace lark {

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

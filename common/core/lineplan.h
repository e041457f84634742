// One save plan for the line settings (the "OstrevoCloud" keys of
// Larkdial.ini), shared by the control's line settings dialog and the
// desktop program's setup window: which keys a save writes, in which order,
// with which checks, and the text of the one error that stops it.
//
// Contract
// - Pure: no Windows header; text is UTF-8.
// - The caller writes the keys one at a time in the plan's order and shows
//   `error` after the last write; a write the system refuses ends the save
//   there, so the file holds a prefix of the plan.
// - PlanLineSave never throws for bad input: a local length that is not an
//   integer ends the plan after AreaCode with the conversion error; a port or
//   an extension length that is not an integer is left out silently, so the
//   file keeps its old value.
// - The two windows differ in two places, chosen by the caller: only the
//   control's dialog edits the server (Host, Port, written first), and only
//   it saves an extension line without an outside-line digit as a direct
//   line (such a line could not dial out). The desktop's window saves what
//   the agent ticked.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lark {

// What the window's fields hold, as text.
struct TLineFields {
  std::string AreaCode;
  std::string LocalTelLength;
  bool DirectLine = true;  // "直线" checked, else "分机"
  std::string ExtNoLen;
  std::string PrefixDTMF;
  std::string PrefixCID;
  // The server fields; absent in a window that does not show them.
  std::optional<std::string> Host;
  std::optional<std::string> Port;
};

struct TLineSaveRules {
  // An extension line with an empty outside-line prefix is saved as direct.
  bool extensionNeedsPrefix = false;
};

struct TLineWrite {
  std::string key;
  std::string text;               // for a string key
  std::optional<int32_t> number;  // for an integer key
  bool operator==(const TLineWrite& o) const {
    return key == o.key && text == o.text && number == o.number;
  }
};

struct TLineSavePlan {
  std::vector<TLineWrite> writes;  // in this order, one key at a time
  std::string error;               // not empty: show it; the window stays open
};

// [Host, Port,] AreaCode as typed, LocalTelLength, PrefixDTMF trimmed,
// LineType, PrefixCID trimmed, ExtNoLen. The extension fields count also
// while they are disabled.
TLineSavePlan PlanLineSave(const TLineFields& f, const TLineSaveRules& rules = {});

// The conversion error for a text that is not an integer.
std::string InvalidIntegerMessage(std::string_view text);

}  // namespace lark

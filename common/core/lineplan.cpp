/*
 * Builds the ordered list of settings writes for a line settings save from the window's text
 * fields, converting the integer fields with ParseInt32. Only a failed local length produces an
 * error.
 */
#include "common/core/lineplan.h"

#include "common/core/intparse.h"
#include "common/core/strformat.h"

namespace lark {

std::string InvalidIntegerMessage(std::string_view text) {
  return "'" + std::string(text) + "' is not a valid integer value";
}

TLineSavePlan PlanLineSave(const TLineFields& f, const TLineSaveRules& rules) {
  TLineSavePlan plan;
  auto& w = plan.writes;
  // Host and Port come first, and only when the caller supplies them. A Port text that does not
  // convert adds no Port write at all.
  if (f.Host) w.push_back({"Host", *f.Host, std::nullopt});
  if (f.Port) {
    if (const std::optional<int32_t> port = ParseInt32(*f.Port)) w.push_back({"Port", "", port});
  }
  w.push_back({"AreaCode", f.AreaCode, std::nullopt});
  // A wrong local length would break the classification of every local
  // number, so the save stops here and says why.
  const std::optional<int32_t> length = ParseInt32(f.LocalTelLength);
  if (!length) {
    plan.error = InvalidIntegerMessage(f.LocalTelLength);
    return plan;
  }
  w.push_back({"LocalTelLength", "", length});
  // The trimmed prefix is both the value written and the one tested below, so a prefix of blanks
  // counts as empty.
  const std::string prefix(Trim(f.PrefixDTMF));
  w.push_back({"PrefixDTMF", prefix, std::nullopt});
  // Example: an extension with prefix "  " gives LineType 0 when extensionNeedsPrefix is set, and
  // 1 without it.
  const bool direct = f.DirectLine || (rules.extensionNeedsPrefix && prefix.empty());
  w.push_back({"LineType", "", direct ? 0 : 1});
  w.push_back({"PrefixCID", std::string(Trim(f.PrefixCID)), std::nullopt});
  if (const std::optional<int32_t> ext = ParseInt32(f.ExtNoLen)) w.push_back({"ExtNoLen", "", ext});
  return plan;
}

}  // namespace lark

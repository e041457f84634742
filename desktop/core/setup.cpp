#include "core/setup.h"

#include "core/intparse.h"

namespace lark::desktop {

TSetupFields LoadSetupFields(const TSetupReader& read) {
  TSetupFields f;
  f.AreaCode = read.text("AreaCode", "");
  f.LocalTelLength = std::to_string(read.integer("LocalTelLength", kSetupDefaultLocalTelLength));
  f.DirectLine = read.integer("LineType", kSetupDefaultLineType) == 0;
  f.ExtNoLen = std::to_string(read.integer("ExtNoLen", kSetupDefaultExtNoLen));
  f.PrefixDTMF = read.text("PrefixDTMF", kSetupDefaultPrefix);
  f.PrefixCID = read.text("PrefixCID", kSetupDefaultPrefix);
  return f;
}

std::string TrimBlanks(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return std::string(s.substr(b, e - b));
}

std::string InvalidIntegerMessage(std::string_view text) {
  return "'" + std::string(text) + "' is not a valid integer value";
}

TSetupSavePlan PlanSetupSave(const TSetupFields& f) {
  TSetupSavePlan plan;
  auto& w = plan.writes;
  w.push_back({"AreaCode", f.AreaCode, std::nullopt});
  // A wrong local length would break the classification of every local
  // number, so the save stops here and says why.
  const std::optional<int32_t> length = ParseInt32(f.LocalTelLength);
  if (!length) {
    plan.error = InvalidIntegerMessage(f.LocalTelLength);
    return plan;
  }
  w.push_back({"LocalTelLength", "", length});
  w.push_back({"PrefixDTMF", TrimBlanks(f.PrefixDTMF), std::nullopt});
  w.push_back({"LineType", "", f.DirectLine ? 0 : 1});
  w.push_back({"PrefixCID", TrimBlanks(f.PrefixCID), std::nullopt});
  if (const std::optional<int32_t> ext = ParseInt32(f.ExtNoLen)) w.push_back({"ExtNoLen", "", ext});
  return plan;
}

TAboutTexts AboutTexts(const TLoginSession& s, std::string_view host, int32_t port) {
  TAboutTexts t;
  t.EnterpriseName = s.EnterpriseName;
  if (!s.apps.empty()) {
    t.AppName = s.apps.front().AppName;
    t.AppUrl = s.apps.front().LoginUrl;
  }
  t.SalesName = s.sales.name;
  t.SalesUrl = s.sales.url;
  t.AccountCentreUrl = "Http://" + std::string(host) + ":" + std::to_string(port) + "/";
  return t;
}

}  // namespace lark::desktop

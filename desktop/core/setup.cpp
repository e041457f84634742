/*
 * Turns the stored line settings into the setup window's text fields, and gathers the about
 * window's texts from a sign-in session.
 */
#include "desktop/core/setup.h"

namespace lark::desktop {

TSetupFields LoadSetupFields(const TSetupReader& read) {
  TSetupFields f;
  f.AreaCode = read.text("AreaCode", "");
  // Integers are read as numbers and shown again as decimal text, so a value stored in another
  // base shows in decimal.
  f.LocalTelLength = std::to_string(read.integer("LocalTelLength", kSetupDefaultLocalTelLength));
  // Only LineType 0 is a direct line; any other value is an extension.
  f.DirectLine = read.integer("LineType", kSetupDefaultLineType) == 0;
  f.ExtNoLen = std::to_string(read.integer("ExtNoLen", kSetupDefaultExtNoLen));
  f.PrefixDTMF = read.text("PrefixDTMF", kSetupDefaultPrefix);
  f.PrefixCID = read.text("PrefixCID", kSetupDefaultPrefix);
  return f;
}

TAboutTexts AboutTexts(const TLoginSession& s, std::string_view host, int32_t port) {
  TAboutTexts t;
  t.EnterpriseName = s.EnterpriseName;
  // Without an application both application texts stay empty. The address shown is the LoginUrl
  // from the control login answer, not urlLogin.
  if (!s.apps.empty()) {
    t.AppName = s.apps.front().AppName;
    t.AppUrl = s.apps.front().LoginUrl;
  }
  t.SalesName = s.sales.name;
  t.SalesUrl = s.sales.url;
  // Built from the given host and port, behind a scheme written with a capital H.
  t.AccountCentreUrl = "Http://" + std::string(host) + ":" + std::to_string(port) + "/";
  return t;
}

}  // namespace lark::desktop

/*
 * Checks the setup window's fields for keys that are present, missing, empty or not convertible,
 * and checks the about window's texts against a session, including one from before any login.
 * ReaderOf answers the reader's calls from a map of keys, following the same rules for missing and
 * bad values.
 */
#include "desktop/core/setup.h"

#include <gtest/gtest.h>

#include <map>

#include "common/core/intparse.h"

namespace lark::desktop {
namespace {

// A settings section as the INI helpers see it: a missing key gives the
// default, an integer key that does not convert gives the default too.
TSetupReader ReaderOf(const std::map<std::string, std::string>& keys) {
  // Both lambdas hold the map by reference, so the map must outlive the reader; each test uses the
  // reader within the same statement.
  TSetupReader r;
  r.text = [&keys](std::string_view key, std::string_view def) {
    auto it = keys.find(std::string(key));
    return it == keys.end() ? std::string(def) : it->second;
  };
  r.integer = [&keys](std::string_view key, int32_t def) {
    auto it = keys.find(std::string(key));
    // A key that is present but does not convert gives the default, just as a missing key does.
    return it == keys.end() ? def : ParseInt32Def(it->second, def);
  };
  return r;
}

// Each want lists AreaCode, LocalTelLength, DirectLine, ExtNoLen, PrefixDTMF and PrefixCID, in the
// order the checks below read them. A prefix that is present but empty stays empty rather than
// becoming 9, while integers that fail to convert show the window's defaults. Hexadecimal 0x8 and
// $A show as 8 and 10.
TEST(DesktopSetupLoad, FieldsFromTheSettings) {
  struct Case {
    const char* what;
    std::map<std::string, std::string> keys;
    TSetupFields want;
  } cases[] = {
      {"no file: the window's own defaults, not the control's", {}, {"", "8", true, "3", "9", "9"}},
      {"all keys",
       {{"AreaCode", "0571"}, {"LocalTelLength", "7"}, {"LineType", "1"}, {"ExtNoLen", "4"},
        {"PrefixDTMF", "0"}, {"PrefixCID", "8"}},
       {"0571", "7", false, "4", "0", "8"}},
      {"present but empty prefixes stay empty", {{"PrefixDTMF", ""}, {"PrefixCID", ""}}, {"", "8", true, "3", "", ""}},
      {"any line type but 0 is an extension", {{"LineType", "2"}}, {"", "8", false, "3", "9", "9"}},
      {"integers that do not convert show the defaults",
       {{"LocalTelLength", "x"}, {"LineType", "abc"}, {"ExtNoLen", ""}},
       {"", "8", true, "3", "9", "9"}},
      {"hexadecimal integers show in decimal", {{"LocalTelLength", "0x8"}, {"ExtNoLen", "$A"}},
       {"", "8", true, "10", "9", "9"}},
  };
  for (const Case& c : cases) {
    const TSetupFields f = LoadSetupFields(ReaderOf(c.keys));
    EXPECT_EQ(f.AreaCode, c.want.AreaCode) << c.what;
    EXPECT_EQ(f.LocalTelLength, c.want.LocalTelLength) << c.what;
    EXPECT_EQ(f.DirectLine, c.want.DirectLine) << c.what;
    EXPECT_EQ(f.ExtNoLen, c.want.ExtNoLen) << c.what;
    EXPECT_EQ(f.PrefixDTMF, c.want.PrefixDTMF) << c.what;
    EXPECT_EQ(f.PrefixCID, c.want.PrefixCID) << c.what;
    // The extension fields are enabled exactly when the line is not direct.
    EXPECT_EQ(ExtensionFieldsEnabled(f), !c.want.DirectLine) << c.what;
  }
}

// The about texts copy the session and build the account centre address from the given server.
// Before any login they give empty application texts and the built-in provider.
TEST(DesktopAbout, TextsFromTheSession) {
  TLoginSession s;
  s.EnterpriseName = "岚拓物业";
  s.apps.push_back({});
  s.apps.front().AppName = "物业管理系统";
  s.apps.front().LoginUrl = "http://app.example/login";
  s.sales = {"某服务商", "http://sales.example/"};
  const TAboutTexts t = AboutTexts(s, "cloud.example", 9090);
  EXPECT_EQ(t.EnterpriseName, "岚拓物业");
  EXPECT_EQ(t.AppName, "物业管理系统");
  EXPECT_EQ(t.AppUrl, "http://app.example/login");
  EXPECT_EQ(t.SalesName, "某服务商");
  EXPECT_EQ(t.SalesUrl, "http://sales.example/");
  EXPECT_EQ(t.AccountCentreUrl, "Http://cloud.example:9090/");

  // Before any login: no application, the built-in provider.
  const TAboutTexts none = AboutTexts(TLoginSession{}, "127.0.0.1", 8081);
  EXPECT_EQ(none.AppName, "");
  EXPECT_EQ(none.AppUrl, "");
  EXPECT_EQ(none.SalesName, kDefaultSalesName);
  EXPECT_EQ(none.SalesUrl, kDefaultSalesUrl);
  EXPECT_EQ(none.AccountCentreUrl, "Http://127.0.0.1:8081/");
}

}  // namespace
}  // namespace lark::desktop

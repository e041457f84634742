/*
 * Checks the installer's decisions without Windows Installer: a table of command-line host and
 * port values with the setting each one gives or its refusal, a round trip of the deferred data
 * along with texts that must be refused, the contents of the kept-data notice, and the rule for
 * trailing backslashes on folders.
 */
#include "installer/core/setup_settings.h"

#include <gtest/gtest.h>

namespace lark::installer {
namespace {

TEST(CloudSetting, CommandLineValues) {
  struct Case {
    const char* host;
    const char* port;
    bool ok;
    const char* wantHost;
    int wantPort;
  };
  // 256 characters, one more than the 255 that ParseCloudSetting allows.
  const std::string longHost(256, 'a');
  const Case cases[] = {
      {"", "", true, "", 8081},                      // nothing given: no settings file
      {"127.0.0.1", "", true, "127.0.0.1", 8081},    // default port
      {" cloud.example.cn ", "18121", true, "cloud.example.cn", 18121},
      {"10.1.2.3", " 80 ", true, "10.1.2.3", 80},
      {"云.example", "8081", true, "云.example", 8081},
      {"", "8081", false, "", 0},                    // a port alone would write nothing
      {"a b", "8081", false, "", 0},
      {"host]x", "", false, "", 0},
      {"h=1", "", false, "", 0},
      {"a|b", "", false, "", 0},
      {"http://h", "", false, "", 0},
      {"h", "0", false, "", 0},
      {"h", "65536", false, "", 0},
      {"h", "80a", false, "", 0},
      {"h", "-1", false, "", 0},
      {"h", "0x50", false, "", 0},
      {longHost.c_str(), "", false, "", 0},
  };
  for (const Case& c : cases) {
    const TCloudSettingResult r = ParseCloudSetting(c.host, c.port);
    // ASSERT ends the test at the first mismatched case, so the accepted branch never reads an
    // empty optional, and the message shows the inputs and the error text.
    ASSERT_EQ(r.setting.has_value(), c.ok) << c.host << " " << c.port << ": " << r.error;
    if (c.ok) {
      EXPECT_EQ(r.setting->host, c.wantHost);
      EXPECT_EQ(r.setting->port, c.wantPort);
    } else {
      // Every refusal must carry a message, because the installer shows it to the user.
      EXPECT_FALSE(r.error.empty());
    }
  }
}

TEST(CloudSetting, DeferredDataRoundTripsAndRefusesOtherText) {
  // A non-ASCII folder with its trailing backslash shows that the UTF-8 bytes and the backslash
  // come back unchanged.
  const TWriteSettingsData d{"C:\\Users\\张\\AppData\\Local\\Programs\\Larkdial\\", {"127.0.0.1", 18121}};
  const auto back = UnpackWriteSettings(PackWriteSettings(d));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->folder, d.folder);
  EXPECT_EQ(back->cloud.host, "127.0.0.1");
  EXPECT_EQ(back->cloud.port, 18121);

  // In order: no separator, again none, only one separator, an empty folder, a third separator,
  // and a port that is not a number.
  for (const char* bad : {"", "C:\\L\\", "C:\\L\\|h", "|h|80", "C:\\L\\|h|80|x", "C:\\L\\|h|port"})
    EXPECT_FALSE(UnpackWriteSettings(bad)) << bad;
}

TEST(KeptData, NoticeNamesWhatStayedAndWhere) {
  EXPECT_EQ(KeptDataNotice("C:\\L\\", {}), "");
  const std::string text = KeptDataNotice("C:\\L\\", {"LDCallLogs.xml", "VocFile"});
  EXPECT_NE(text.find("C:\\L\\"), std::string::npos);
  // The names must appear in the order given and be joined with a comma.
  EXPECT_NE(text.find("LDCallLogs.xml, VocFile"), std::string::npos);
}

TEST(KeptData, HelpFolderAsTheTypeLibraryRegistrationWritesIt) {
  EXPECT_EQ(WithoutTrailingBackslash("C:\\a\\b\\"), "C:\\a\\b");
  EXPECT_EQ(WithoutTrailingBackslash("C:\\a\\b"), "C:\\a\\b");
  // A drive root keeps its backslash.
  EXPECT_EQ(WithoutTrailingBackslash("C:\\"), "C:\\");
}

}  // namespace
}  // namespace lark::installer

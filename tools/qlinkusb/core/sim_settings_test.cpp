/*
 * Tests the settings parser. It checks the defaults, and that items apply case-insensitively while
 * leaving other fields alone. It checks that one bad item rejects the whole text and is named in
 * the error. It checks the INI form, with its skipped lines and its errors that carry a line
 * number, and the status texts.
 */
#include "tools/qlinkusb/core/sim_settings.h"

#include <gtest/gtest.h>

namespace qlinksim {
namespace {

TEST(SimSettings, DefaultsAreAWorkingBox) {
  Settings s;
  EXPECT_EQ(s.openStatus, 0);
  EXPECT_EQ(s.channels, 1);
  EXPECT_EQ(s.ready, ReadyMode::Async);
  EXPECT_EQ(s.recordStatus, 0);
  EXPECT_EQ(s.pipeName, "QlinkUsbSim");
}

TEST(SimSettings, ItemsApply) {
  Settings s;
  std::string err;
  // Keys and words in mixed case, blanks around items and a trailing ';' all parse. late:12000
  // sets both the mode and the delay, and fail maps to -1.
  ASSERT_TRUE(ApplySettingsText(" Open=FAIL; channels=0 ;ready=late:12000;record=-3;pipe=My.Pipe-1;tone=0;", s, err)) << err;
  EXPECT_EQ(s.openStatus, -1);
  EXPECT_EQ(s.channels, 0);
  EXPECT_EQ(s.ready, ReadyMode::Late);
  EXPECT_EQ(s.readyDelayMs, 12000u);
  EXPECT_EQ(s.recordStatus, -3);
  EXPECT_EQ(s.pipeName, "My.Pipe-1");  // the name keeps its case
  EXPECT_EQ(s.toneHz, 0u);

  ASSERT_TRUE(ApplySettingsText("open=ok\nready=inside\r\nrecord=ok;pipe=off", s, err)) << err;
  EXPECT_EQ(s.openStatus, 0);
  EXPECT_EQ(s.ready, ReadyMode::Inside);
  EXPECT_EQ(s.recordStatus, 0);
  EXPECT_EQ(s.pipeName, "");
  EXPECT_EQ(s.channels, 0);  // untouched items keep their earlier value

  // The edges of the ranges: the lowest int16 status and the highest channel count.
  ASSERT_TRUE(ApplySettingsText("ready=never;open=-32768;channels=65535", s, err)) << err;
  EXPECT_EQ(s.ready, ReadyMode::Never);
  EXPECT_EQ(s.openStatus, -32768);
  EXPECT_EQ(s.channels, 65535);
  ASSERT_TRUE(ApplySettingsText("", s, err));
  ASSERT_TRUE(ApplySettingsText(" ; ;", s, err));
}

TEST(SimSettings, BadItemChangesNothing) {
  const char* bad[] = {
      "open=maybe",   "open=32768",  "open=0x10",   "channels=-1",     "channels=65536",
      "channels=",    "ready=soon",  "ready=late:", "ready=late:-5",   "ready=late:1.5",
      "record=",      "pipe=a b",    "pipe=a\\b",   "pipe=",           "tone=4000",
      "colour=red",   "open",        "=1",
  };
  for (const char* text : bad) {
    Settings s;
    std::string err;
    std::string full = std::string("channels=7;") + text;
    EXPECT_FALSE(ApplySettingsText(full, s, err)) << text;
    EXPECT_EQ(s.channels, 1) << text;  // the good item before it is not applied either
    EXPECT_NE(err.find(text), std::string::npos) << "error names the item: " << err;
  }
}

TEST(SimSettings, IniFile) {
  Settings s;
  std::string err;
  // A byte order mark, a section header, ';' and '#' comment lines, CRLF endings, a blank line and
  // two items on one line all pass.
  ASSERT_TRUE(ApplyIniText("\xEF\xBB\xBF[QlinkUsbSim]\r\n; comment=1\r\n# another\r\nchannels=4\r\n"
                           "ready=late:500;record=fail\r\n\r\n",
                           s, err))
      << err;
  EXPECT_EQ(s.channels, 4);
  EXPECT_EQ(s.ready, ReadyMode::Late);
  EXPECT_EQ(s.readyDelayMs, 500u);
  EXPECT_EQ(s.recordStatus, -1);

  Settings t;
  EXPECT_FALSE(ApplyIniText("[QlinkUsbSim]\nchannels=2\nopen=nope\n", t, err));
  EXPECT_EQ(t.channels, 1);
  EXPECT_NE(err.find("line 3"), std::string::npos) << err;
}

TEST(SimSettings, StatusTexts) {
  EXPECT_STREQ(StatusText(1), "电话助理盒已就绪");
  EXPECT_STREQ(StatusText(0), "电话助理盒已拔出");
  // An unknown state still gets a non-empty text.
  EXPECT_STRNE(StatusText(9), "");
}

}  // namespace
}  // namespace qlinksim

/*
 * Checks PlanLineSave through Describe, which flattens a plan into one string. Each case then
 * compares the order, kind and value of every write, plus the error, in a single expectation.
 */
#include "common/core/lineplan.h"

#include <gtest/gtest.h>

namespace lark {
namespace {

// Integer writes get a trailing "#", so a number 8 and a text "8" differ. The error follows "!"
// after the last write, which shows that the writes before it still happen.
std::string Describe(const TLineSavePlan& p) {
  std::string s;
  for (const TLineWrite& w : p.writes)
    s += w.key + "=" + (w.number ? std::to_string(*w.number) + "#" : w.text) + ";";
  if (!p.error.empty()) s += "!" + p.error;
  return s;
}

// The desktop's setup window: no server fields, the line type as ticked.
TEST(LineSavePlan, WindowWithoutServerFields) {
  struct Case {
    const char* what;
    // The braced fields follow TLineFields order: AreaCode, LocalTelLength, DirectLine, ExtNoLen,
    // PrefixDTMF, PrefixCID, then Host and Port. These cases omit the last two, so both stay
    // absent and no server write appears.
    TLineFields fields;
    const char* want;  // key=value; in order, "#" marks an integer write, "!" the error
  } cases[] = {
      {"direct line", {"0755", "8", true, "3", "9", "9"},
       "AreaCode=0755;LocalTelLength=8#;PrefixDTMF=9;LineType=0#;PrefixCID=9;ExtNoLen=3#;"},
      {"extension line", {"010", "8", false, "4", "0", "1"},
       "AreaCode=010;LocalTelLength=8#;PrefixDTMF=0;LineType=1#;PrefixCID=1;ExtNoLen=4#;"},
      {"area code as typed, prefixes trimmed; the blank item saves an empty prefix",
       {" 0571 ", "7", false, "3", "  9 ", " "},
       "AreaCode= 0571 ;LocalTelLength=7#;PrefixDTMF=9;LineType=1#;PrefixCID=;ExtNoLen=3#;"},
      {"local length not a number: only the area code, then the error", {"0755", "eight", false, "3", "9", "9"},
       "AreaCode=0755;!'eight' is not a valid integer value"},
      {"empty local length stops as well", {"0755", "", true, "3", "9", "9"},
       "AreaCode=0755;!'' is not a valid integer value"},
      {"extension length not a number is skipped silently", {"0755", "8", true, "", "9", "9"},
       "AreaCode=0755;LocalTelLength=8#;PrefixDTMF=9;LineType=0#;PrefixCID=9;"},
      {"extension length with letters is skipped too", {"0755", "8", false, "3a", "9", "9"},
       "AreaCode=0755;LocalTelLength=8#;PrefixDTMF=9;LineType=1#;PrefixCID=9;"},
      {"an extension line with no outside prefix stays an extension here",
       {"0755", "8", false, "3", "", "9"},
       "AreaCode=0755;LocalTelLength=8#;PrefixDTMF=;LineType=1#;PrefixCID=9;ExtNoLen=3#;"},
      {"integers as the settings read them: sign and hexadecimal", {"", "-1", true, "0x10", "9", "9"},
       "AreaCode=;LocalTelLength=-1#;PrefixDTMF=9;LineType=0#;PrefixCID=9;ExtNoLen=16#;"},
      {"out of 32-bit range does not convert", {"", "99999999999", true, "3", "9", "9"},
       "AreaCode=;!'99999999999' is not a valid integer value"},
  };
  // Default rules are used here, so an extension with an empty prefix keeps LineType 1. A local
  // length of "-1" passes because only conversion is checked, and "0x10" becomes 16.
  for (const Case& c : cases) EXPECT_EQ(Describe(PlanLineSave(c.fields)), c.want) << c.what;
}

// The control's line settings dialog: the server first, and an extension
// line that cannot dial out saved as direct.
TEST(LineSavePlan, DialogWithServerFields) {
  // With extensionNeedsPrefix set, the third case's "  " prefix trims to empty and turns the
  // extension into LineType 0.
  const TLineSaveRules rules{true};
  struct Case {
    const char* what;
    TLineFields fields;
    const char* want;
  } cases[] = {
      {"server first, then the line", {"0755", "8", false, "3", "9", "", "cloud.example", "9090"},
       "Host=cloud.example;Port=9090#;AreaCode=0755;LocalTelLength=8#;PrefixDTMF=9;LineType=1#;"
       "PrefixCID=;ExtNoLen=3#;"},
      {"a port that is not a number keeps the old one", {"0755", "8", true, "3", "9", "9", "h", "80a"},
       "Host=h;AreaCode=0755;LocalTelLength=8#;PrefixDTMF=9;LineType=0#;PrefixCID=9;ExtNoLen=3#;"},
      {"an extension with no outside prefix is saved as direct", {"0755", "8", false, "3", "  ", "9", "h", "1"},
       "Host=h;Port=1#;AreaCode=0755;LocalTelLength=8#;PrefixDTMF=;LineType=0#;PrefixCID=9;ExtNoLen=3#;"},
      {"the host and area code as typed; a bad length stops after both",
       {" 0571", "x", false, "3", "9", "9", " h ", "8081"},
       "Host= h ;Port=8081#;AreaCode= 0571;!'x' is not a valid integer value"},
  };
  // A mismatch prints the case's description next to both strings.
  for (const Case& c : cases) EXPECT_EQ(Describe(PlanLineSave(c.fields, rules)), c.want) << c.what;
}

}  // namespace
}  // namespace lark

#include "dialrules/core/telrule.h"

#include <gtest/gtest.h>

#include <string>

namespace lark::dial {
namespace {

// Rules of the tests' own: production data may change freely.
TTelRule SmallRules() {
  TTelRule r;
  r.IPPrefixs = {{"17951", "移动IP"}, {"12593", "移动IP二"}};
  r.ShortTelNos = {{"110", "报警"}, {"10086", "移动客服"}, {"95555", "招行"}};
  r.AreaCodes = {{"010", 8, "北京", "北京"}, {"0755", 8, "广东", "深圳"}, {"0592", 7, "福建", "厦门"}};
  r.MobilCodeSegs = {{"139", "移动"}, {"186", "联通"}};
  r.MobilTelLength = 11;
  r.INets = {{"400", 10, "四百热线"}};
  r.UpdateMaxLengths();
  return r;
}

TLocalInfo Shenzhen() { return TLocalInfo{"0755", "广东", "深圳", 8}; }

// ---- Matchers -------------------------------------------------------------

TEST(TelRuleMatchers, AnswerMatchUndecidedOrNoMatchByTableLongestCode) {
  const TTelRule r = SmallRules();
  TTelAttr a;
  struct Case {
    const char* what;
    int32_t got;
    int32_t want;
  } cases[] = {
      {"ip match", r.MatchIPPrefix("1795113912345678"), 5},
      {"ip second entry", r.MatchIPPrefix("12593"), 5},
      {"ip shorter than a code never matches", r.MatchIPPrefix("1795"), 0},
      {"ip no match at longest length", r.MatchIPPrefix("17952"), -1},
      {"ip empty string is undecided", r.MatchIPPrefix(""), 0},
      {"short match", r.MatchShortTelNo("1101", a), 3},
      {"short undecided", r.MatchShortTelNo("1008", a), 0},
      {"short no match", r.MatchShortTelNo("10087", a), -1},
      {"area match", r.MatchAreaCode("0755123", a), 4},
      {"area 3-digit", r.MatchAreaCode("010", a), 3},
      {"area undecided", r.MatchAreaCode("075", a), 0},
      {"area no match", r.MatchAreaCode("0311", a), -1},
      {"mobile index from 1", r.MatchMobilSeg("186"), 2},
      {"mobile undecided below 3", r.MatchMobilSeg("18"), 0},
      {"mobile no match at 3", r.MatchMobilSeg("187"), -1},
      {"inet answers its length", r.MatchINet("4001", a), 10},
      {"inet no match", r.MatchINet("401", a), -1},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

TEST(TelRuleMatchers, FirstEntryWinsNotTheLongest) {
  TTelRule r;
  r.IPPrefixs = {{"179", "短"}, {"17951", "长"}};
  r.UpdateMaxLengths();
  EXPECT_EQ(r.MatchIPPrefix("17951"), 3);
}

// The matchers find the first matching entry through an index; it must
// answer what walking the table in file order answers, for codes that
// overlap, repeat, are empty or hold letters, and for every string up to a
// length past the longest code.
TEST(TelRuleMatchers, IndexAnswersAsTheTableInFileOrder) {
  TTelRule r;
  r.AreaCodes = {{"0755", 8, "a", ""}, {"07", 7, "b", ""}, {"0755", 6, "c", ""},
                 {"075", 5, "d", ""}, {"0A1", 4, "e", ""}, {"010", 8, "f", ""}};
  r.IPPrefixs = {{"", "every number"}, {"17951", "x"}};
  r.UpdateMaxLengths();
  auto walk = [&](std::string_view s) {
    for (size_t i = 0; i < r.AreaCodes.size(); ++i)
      if (s.substr(0, r.AreaCodes[i].AreaCode.size()) == r.AreaCodes[i].AreaCode) return int(i);
    return -1;
  };
  const std::string alphabet = "0175A5";
  std::vector<std::string> strings{""};
  for (size_t len = 0; len < 5; ++len)
    for (size_t i = 0, n = strings.size(); i < n; ++i)
      if (strings[i].size() == len)
        for (char c : alphabet) strings.push_back(strings[i] + c);
  for (const std::string& s : strings) {
    TTelAttr a;
    const int want = walk(s);
    const int32_t got = r.MatchAreaCode(s, a);
    if (want < 0) {
      EXPECT_LE(got, 0) << s;
    } else {
      EXPECT_EQ(got, int32_t(r.AreaCodes[size_t(want)].AreaCode.size())) << s;
      EXPECT_EQ(a.Province, r.AreaCodes[size_t(want)].Province) << s;
    }
    EXPECT_EQ(r.MatchIPPrefix(s), 0) << "the empty code comes first and matches: " << s;
  }
}

// A table changed without UpdateMaxLengths is searched entry by entry until
// the index is rebuilt: never an answer from the old table.
TEST(TelRuleMatchers, TableChangedAfterIndexingStillAnswersFromTheTable) {
  TTelRule r = SmallRules();
  r.AreaCodes.insert(r.AreaCodes.begin(), TAreaCode{"07", 9, "前", "置"});
  TTelAttr a;
  EXPECT_EQ(r.MatchAreaCode("0755", a), 2);
  EXPECT_EQ(a.Province, "前");
  TTelRule copy = r;  // a copy carries a working index of its own
  copy.UpdateMaxLengths();
  r = TTelRule();
  EXPECT_EQ(copy.MatchAreaCode("0755", a), 2);
  EXPECT_EQ(copy.MatchAreaCode("0592", a), 4);
}

TEST(TelRuleMatchers, SetTheRecordFieldsOfTheirEntry) {
  const TTelRule r = SmallRules();
  TTelAttr a;
  r.MatchAreaCode("0592", a);
  EXPECT_EQ(a.LocalTelLen, 7);
  EXPECT_EQ(a.Province, "福建");
  EXPECT_EQ(a.City, "厦门");
  r.MatchINet("400", a);
  EXPECT_EQ(a.LocalTelLen, 10);
  EXPECT_EQ(a.ServiceName, "四百热线");
  r.MatchShortTelNo("95555", a);
  EXPECT_EQ(a.ServiceName, "招行");
}

TEST(TelRuleMatchers, EmptyTablesAnswerNoMatchExceptMobileBelowThree) {
  const TTelRule r;
  TTelAttr a;
  EXPECT_EQ(r.MatchIPPrefix(""), -1);
  EXPECT_EQ(r.MatchShortTelNo("", a), -1);
  EXPECT_EQ(r.MatchAreaCode("", a), -1);
  EXPECT_EQ(r.MatchINet("", a), -1);
  EXPECT_EQ(r.MatchMobilSeg("13"), 0);
  EXPECT_EQ(r.MatchMobilSeg("139"), -1);
}

// ---- Dialled numbers, key by key ------------------------------------------

struct DialCase {
  const char* digits;
  const char* stages;  // Stage after each key
  int kind;
  int ipPrefixLen, areaCodeLen, leftLen, rightLen;
  const char* lookup;  // as asked of the cloud
  const char* info;
};

void PrintTo(const DialCase& c, std::ostream* os) { *os << c.digits; }

class DialKeyByKey : public testing::TestWithParam<DialCase> {};

TEST_P(DialKeyByKey, StagesAndResult) {
  const DialCase& c = GetParam();
  const TTelRule r = SmallRules();
  const TLocalInfo local = Shenzhen();
  TTelAttr a;
  TTelRule::ResetTelAttr(a, local);
  std::string digits, stages;
  for (const char* p = c.digits; *p; ++p) {
    digits += *p;
    r.FeedDialledNumber(digits, a);
    stages += char('0' + a.Stage);
  }
  EXPECT_EQ(stages, c.stages);
  EXPECT_EQ(a.Kind, c.kind);
  EXPECT_EQ(a.IPPrefixLen, c.ipPrefixLen);
  EXPECT_EQ(a.AreaCodeLen, c.areaCodeLen);
  EXPECT_EQ(a.LeftLen, c.leftLen);
  EXPECT_EQ(a.RightLen, c.rightLen);
  EXPECT_EQ(WithLocalAreaCode(DialledLookupNumber(digits, a), a.Kind, local), c.lookup);
  EXPECT_EQ(DialledInfoText(a), c.info);
}

INSTANTIATE_TEST_SUITE_P(
    TelRule, DialKeyByKey,
    testing::Values(
        // Local number: the own area code goes in front for the lookup.
        DialCase{"26881234", "00002224", 2, 0, 0, 0, 8, "075526881234", "广东深圳"},
        // Area code known at its fourth digit, complete at the twelfth.
        DialCase{"075526881234", "111222222224", 2, 0, 4, 4, 8, "075526881234", "广东深圳"},
        DialCase{"01062345678", "11222222224", 2, 0, 3, 3, 8, "01062345678", "北京北京"},
        DialCase{"05925123456", "11122222224", 2, 0, 4, 4, 7, "05925123456", "福建厦门"},
        // Unlisted area: the zero alone is the trunk zero.
        DialCase{"031112345", "111222224", 2, 0, 1, 1, 8, "031112345", "广东深圳"},
        DialCase{"13912345678", "00003333334", 3, 0, 0, 0, 11, "13912345678", "广东深圳"},
        DialCase{"013912345678", "111333333334", 3, 0, 1, 1, 11, "13912345678", "广东深圳"},
        DialCase{"110", "004", 1, 0, 0, 0, 3, "110", "报警"},
        DialCase{"10086", "00004", 1, 0, 0, 0, 5, "10086", "移动客服"},
        DialCase{"4008123456", "0000333334", 4, 0, 0, 0, 10, "4008123456", "四百热线"},
        // IP access prefix, then area code and number: looked up without the prefix.
        DialCase{"1795101062345678", "0000111222222224", 2, 5, 3, 8, 8, "01062345678",
                 "北京北京"},
        DialCase{"1795126881234", "0000122222224", 2, 5, 0, 5, 8, "075526881234", "广东深圳"},
        // IP access prefix straight before a mobile number: no digit of it
        // is taken as a trunk zero, and it completes at its full length.
        DialCase{"1795113912345678", "0000122333333334", 3, 5, 0, 5, 11, "13912345678",
                 "广东深圳"},
        DialCase{"12593013912345678", "00001111333333334", 3, 5, 1, 6, 11, "13912345678",
                 "广东深圳"}));

TEST(TelRuleDial, IpPrefixedMobileIsNotCutShortAsFixedLine) {
  // Taking the "1" after the prefix as a trunk zero would end this number
  // as a fixed line at LeftLen 6 + 8 digits, before its last two digits.
  const TTelRule r = SmallRules();
  TTelAttr a;
  TTelRule::ResetTelAttr(a, Shenzhen());
  const std::string number = "1795113912345678";
  for (size_t n = 1; n < number.size(); ++n) {
    r.FeedDialledNumber(number.substr(0, n), a);
    ASSERT_NE(a.Stage, tsComplete) << "complete after " << n << " digits";
  }
  r.FeedDialledNumber(number, a);
  EXPECT_EQ(a.Stage, tsComplete);
  EXPECT_EQ(a.Kind, tkMobile);
  EXPECT_EQ(a.AreaCodeLen, 0);
}

TEST(TelRuleDial, NothingHappensForAnEmptyString) {
  const TTelRule r = SmallRules();
  TTelAttr a;
  TTelRule::ResetTelAttr(a, Shenzhen());
  const TTelAttr before = a;
  r.FeedDialledNumber("", a);
  EXPECT_EQ(a.Stage, before.Stage);
  EXPECT_EQ(a.LeftLen, before.LeftLen);
}

TEST(TelRuleDial, WithEmptyTablesOnlyTheLocalLengthDecides) {
  const TTelRule r;
  const TLocalInfo local{"0755", "", "", 8};
  struct {
    const char* digits;
    const char* stages;
    int areaCodeLen, leftLen;
  } cases[] = {
      {"26881234", "22222224", 0, 0},
      {"026881234", "222222224", 1, 1},
  };
  for (const auto& c : cases) {
    TTelAttr a;
    TTelRule::ResetTelAttr(a, local);
    std::string digits, stages;
    for (const char* p = c.digits; *p; ++p) {
      digits += *p;
      r.FeedDialledNumber(digits, a);
      stages += char('0' + a.Stage);
    }
    EXPECT_EQ(stages, c.stages) << c.digits;
    EXPECT_EQ(a.Kind, tkFixed) << c.digits;
    EXPECT_EQ(a.AreaCodeLen, c.areaCodeLen) << c.digits;
    EXPECT_EQ(a.LeftLen, c.leftLen) << c.digits;
  }
}

TEST(TelRuleDial, FixedLineRuleCompletesWhileALongerTestIsUndecided) {
  TTelRule r = SmallRules();
  r.ShortTelNos.push_back({"1234567890", "很长的特服号"});
  r.UpdateMaxLengths();
  TTelAttr a;
  TTelRule::ResetTelAttr(a, TLocalInfo{"0755", "", "", 5});
  r.FeedDialledNumber("12345", a);
  EXPECT_TRUE(a.ShortPossible);  // "12345" may still become the long short number
  EXPECT_EQ(a.Stage, tsComplete);
  EXPECT_EQ(a.Kind, tkFixed);
  EXPECT_EQ(a.RightLen, 5);
}

// The line settings test bench: one record, marks never set, whole strings
// typed in, the record not reset between presses.
TEST(TelRuleDial, TestBenchRecordWithClearedMarks) {
  const TTelRule r = SmallRules();
  TTelAttr bench;  // all zero: local length 0 completes at stage 2 at once
  r.FeedDialledNumber("13912345678", bench);
  EXPECT_EQ(bench.Stage, tsComplete);
  EXPECT_EQ(bench.Kind, tkFixed);
  EXPECT_EQ(bench.RightLen, 0);
  r.FeedDialledNumber("13912345678", bench);
  EXPECT_EQ(bench.Stage, tsComplete);

  // "复位": stage, kind and lengths back to 0, local length 8.
  bench.Stage = tsStart;
  bench.Kind = tkNone;
  bench.LeftLen = bench.RightLen = 0;
  bench.LocalTelLen = 8;
  r.FeedDialledNumber("075526881234", bench);
  EXPECT_EQ(bench.Stage, tsComplete);
  EXPECT_EQ(bench.LeftLen, 4);
  EXPECT_EQ(bench.RightLen, 8);
}

TEST(TelRuleDial, ShorterStringThanTheRecordConsumedIsSafe) {
  const TTelRule r = SmallRules();
  TTelAttr a;
  TTelRule::ResetTelAttr(a, Shenzhen());
  a.Stage = tsRest;
  a.LeftLen = 8;
  r.FeedDialledNumber("12", a);  // the rest is empty, nothing read past the end
  EXPECT_EQ(a.Stage, tsRest);
}

// ---- Received numbers -----------------------------------------------------

struct CallerCase {
  const char* number;
  const char* after;  // number after classification
  int kind;
  int areaCodeLen, leftLen;
  const char* info;
};

void PrintTo(const CallerCase& c, std::ostream* os) { *os << '"' << c.number << '"'; }

class CallerNumbers : public testing::TestWithParam<CallerCase> {};

TEST_P(CallerNumbers, Classify) {
  const CallerCase& c = GetParam();
  const TTelRule r = SmallRules();
  const TLocalInfo local = Shenzhen();
  TTelAttr a;
  TTelRule::ResetTelAttr(a, local);
  a.IPPrefixLen = a.RightLen = 9;  // left over from an earlier number
  a.Kind = tkFixed;                // what the control does before the call
  a.Province = local.Province;
  a.City = local.City;
  std::string number = c.number;
  r.ClassifyCallerNumber(number, a);
  EXPECT_EQ(number, c.after);
  EXPECT_EQ(a.Kind, c.kind);
  EXPECT_EQ(a.AreaCodeLen, c.areaCodeLen);
  EXPECT_EQ(a.LeftLen, c.leftLen);
  EXPECT_EQ(a.IPPrefixLen, 0);
  EXPECT_EQ(a.RightLen, 0);
  EXPECT_EQ(CallerInfoText(a), c.info);
}

INSTANTIATE_TEST_SUITE_P(
    TelRule, CallerNumbers,
    testing::Values(
        CallerCase{"13912345678", "13912345678", 3, 0, 0, "移动"},
        // A trunk zero before a mobile number goes.
        CallerCase{"018612345678", "18612345678", 3, 0, 0, "联通"},
        CallerCase{"075526881234", "075526881234", 2, 4, 4, "广东深圳"},
        CallerCase{"05925123456", "05925123456", 2, 4, 4, "福建厦门"},
        // A local number keeps the own area and is not given its code.
        CallerCase{"26881234", "26881234", 2, 0, 0, "广东深圳"},
        CallerCase{"110", "110", 1, 0, 3, "报警"},
        // Short service numbers reached through an area code.
        CallerCase{"075595555", "075595555", 1, 4, 4, "招行"},
        CallerCase{"010110", "010110", 1, 3, 3, "报警"},
        // Too long to be area code + short number.
        CallerCase{"0755955551", "0755955551", 2, 4, 4, "广东深圳"},
        // Unknown area, not a mobile either: stays fixed line.
        CallerCase{"031112345678", "031112345678", 2, 0, 0, "广东深圳"},
        CallerCase{"4008123456", "4008123456", 2, 0, 0, "广东深圳"},
        CallerCase{"0", "0", 2, 0, 0, "广东深圳"},
        CallerCase{"", "", 2, 0, 0, "广东深圳"}));

// ---- Own area and reset ---------------------------------------------------

TEST(TelRuleLocalArea, CopiesProvinceAndCityOfTheExactCodeOnly) {
  const TTelRule r = SmallRules();
  struct {
    const char* code;
    const char* province;
    const char* city;
  } cases[] = {
      {"0592", "福建", "厦门"},
      {"059", "旧省", "旧市"},    // a prefix of a code is no match
      {"05921", "旧省", "旧市"},  // nor is a longer string
      {"", "旧省", "旧市"},
  };
  for (const auto& c : cases) {
    TLocalInfo info{c.code, "旧省", "旧市", 8};
    r.LookupLocalArea(info);
    EXPECT_EQ(info.Province, c.province) << c.code;
    EXPECT_EQ(info.City, c.city) << c.code;
    EXPECT_EQ(info.TelLength, 8) << c.code;  // the entry's length is not taken
  }
}

TEST(TelRuleReset, PreparesForANewNumber) {
  TTelAttr a;
  a.Stage = tsComplete;
  a.Kind = tkMobile;
  a.IPPrefixLen = a.AreaCodeLen = a.LeftLen = a.RightLen = 5;
  a.ServiceName = "联通";
  TTelRule::ResetTelAttr(a, TLocalInfo{"0592", "福建", "厦门", 7});
  EXPECT_EQ(a.Stage, tsStart);
  EXPECT_EQ(a.Kind, tkNone);
  EXPECT_TRUE(a.ShortPossible && a.MobilePossible && a.INetPossible);
  EXPECT_EQ(a.IPPrefixLen + a.AreaCodeLen + a.LeftLen + a.RightLen, 0);
  EXPECT_EQ(a.Province, "福建");
  EXPECT_EQ(a.City, "厦门");
  EXPECT_EQ(a.LocalTelLen, 7);
  EXPECT_EQ(a.ServiceName, "");
}

}  // namespace
}  // namespace lark::dial

/*
 * Checks LoadDialRules against element trees built in memory with El, with no XML parsing
 * involved. The cases cover a full document read table by table with its trimming, optional fields
 * and longest-code values; the first of repeated table elements; the integer forms of TelLength;
 * and faults. Each fault case takes FullDocument, breaks one attribute of one table, then checks
 * the message and which tables stay filled, counting tablesKept as the leading tables, in load
 * order, expected to be non-empty.
 */
#include "dialrules/core/dialrule_loader.h"

#include <gtest/gtest.h>

namespace lark::dial {
namespace {

using Attrs = std::vector<std::pair<std::string, std::string>>;

XmlElement El(std::string name, Attrs attrs = {}, std::vector<XmlElement> children = {}) {
  return XmlElement{std::move(name), std::move(attrs), std::move(children)};
}

// Every table has at least one entry, which the fault test needs to tell filled tables from empty
// ones; the second IPPrefixs entry has a different element name and its attributes in the other
// order.
XmlElement FullDocument() {
  return El("AnyRootName", {},
            {
                El("IPPrefixs", {},
                   {El("Item", {{"IPPrefix", "17951"}, {"ServiceName", "移动IP"}}),
                    El("Other", {{"ServiceName", "联通IP"}, {"IPPrefix", "179110"}})}),
                El("ShortTelNos", {}, {El("Item", {{"ShortTelNo", "110"}, {"ServiceName", "报警"}})}),
                El("AreaCodes", {},
                   {El("Item", {{"AreaCode", " 0755\t"},
                                {"TelLength", "8"},
                                {"Province", " 广东 "},
                                {"City", "深圳  "}}),
                    El("Item", {{"AreaCode", "010"}, {"TelLength", "8"}})}),
                El("MobilCodeSegs", {{"TelLength", "11"}},
                   {El("Item", {{"CodeSeg", "1390"}, {"ServiceName", "移动"}})}),
                El("iNets", {}, {El("Item", {{"CodeSeg", "400"}, {"TelLength", "10"}})}),
            });
}

TEST(DialRuleLoader, ReadsEveryTableWithItsFileRules) {
  TTelRule r;
  LoadDialRules(FullDocument(), r);

  ASSERT_EQ(r.IPPrefixs.size(), 2u);  // entries whatever their element name
  EXPECT_EQ(r.IPPrefixs[1].IPPrefix, "179110");
  EXPECT_EQ(r.IPPrefixs[1].ServiceName, "联通IP");
  // From "179110", six characters, the longer of the two prefixes.
  EXPECT_EQ(r.MaxIPPrefixLen, 6);

  ASSERT_EQ(r.ShortTelNos.size(), 1u);
  EXPECT_EQ(r.ShortTelNos[0].ServiceName, "报警");
  // From "110", the only short number.
  EXPECT_EQ(r.MaxShortTelNoLen, 3);

  ASSERT_EQ(r.AreaCodes.size(), 2u);
  EXPECT_EQ(r.AreaCodes[0].AreaCode, "0755");  // trimmed, and measured trimmed
  EXPECT_EQ(r.AreaCodes[0].Province, "广东");
  EXPECT_EQ(r.AreaCodes[0].City, "深圳");
  EXPECT_EQ(r.AreaCodes[0].TelLength, 8);
  EXPECT_EQ(r.AreaCodes[1].Province, "");  // optional, missing
  // Measured on "0755" after trimming " 0755\t", so 4 rather than 6.
  EXPECT_EQ(r.MaxAreaCodeLen, 4);

  EXPECT_EQ(r.MobilTelLength, 11);
  ASSERT_EQ(r.MobilCodeSegs.size(), 1u);
  EXPECT_EQ(r.MobilCodeSegs[0].ServiceName, "移动");
  // No longest-code value for segments: decided at three digits even
  // though the only segment has four.
  EXPECT_EQ(r.MatchMobilSeg("139"), -1);

  ASSERT_EQ(r.INets.size(), 1u);
  EXPECT_EQ(r.INets[0].TelLength, 10);
  EXPECT_EQ(r.INets[0].ServiceName, "");
  // From "400"; the entry has no ServiceName, so that field reads empty.
  EXPECT_EQ(r.MaxINetCodeLen, 3);
}

TEST(DialRuleLoader, FirstTableElementOfANameCountsAndMissingTablesAreEmpty) {
  XmlElement root = El("r", {},
                       {El("AreaCodes", {}, {El("a", {{"AreaCode", "010"}, {"TelLength", "8"}})}),
                        El("AreaCodes", {}, {El("a", {{"AreaCode", "021"}, {"TelLength", "8"}})})});
  TTelRule r;
  LoadDialRules(FullDocument(), r);  // a reused object keeps nothing of before
  LoadDialRules(root, r);
  // Only the first AreaCodes element is read, so "021" in the second one never appears.
  ASSERT_EQ(r.AreaCodes.size(), 1u);
  EXPECT_EQ(r.AreaCodes[0].AreaCode, "010");
  EXPECT_TRUE(r.IPPrefixs.empty());
  EXPECT_TRUE(r.MobilCodeSegs.empty());
  EXPECT_EQ(r.MaxIPPrefixLen, 0);
  EXPECT_EQ(r.MobilTelLength, 0);
  // With no IP prefixes the longest length is 0, so even an empty string has reached it and
  // NoMatch answers -1 rather than 0.
  EXPECT_EQ(r.MatchIPPrefix(""), -1);
}

TEST(DialRuleLoader, TelLengthIntegerForms) {
  struct {
    const char* text;
    int32_t value;
  } cases[] = {{"8", 8}, {"-1", -1}, {"+7", 7}, {"$A", 10}, {"0x0B", 11}};
  for (const auto& c : cases) {
    // A fresh TTelRule for each case, so no value carries over between texts.
    TTelRule r;
    LoadDialRules(El("r", {}, {El("AreaCodes", {}, {El("a", {{"AreaCode", "0"}, {"TelLength", c.text}})})}),
                  r);
    EXPECT_EQ(r.AreaCodes.at(0).TelLength, c.value) << c.text;
  }
}

// One broken attribute: the test finds the table element by name, then changes or removes the
// attribute on its last entry, or on the table element itself for the MobilCodeSegs length.
struct FaultCase {
  const char* what;
  const char* table;      // element whose child gets the fault
  const char* attribute;  // removed, or set to value
  const char* value;      // nullptr: removed
  size_t tablesKept;      // tables before the faulty one stay filled
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.what; }

class DialRuleLoaderFaults : public testing::TestWithParam<FaultCase> {};

TEST_P(DialRuleLoaderFaults, ThrowNamingTheFaultAndKeepEarlierTables) {
  const FaultCase& c = GetParam();
  XmlElement root = FullDocument();
  for (auto& table : root.Children) {
    if (table.Name != c.table) continue;
    // MobilCodeSegs' length sits on the table element, the rest on entries.
    XmlElement& el = (std::string(c.attribute) == "TelLength" && table.Name == "MobilCodeSegs")
                         ? table
                         : table.Children.back();
    // Only the first attribute with that name is touched; the loop breaks straight after erase
    // because the iterator is no longer valid.
    for (auto it = el.Attributes.begin(); it != el.Attributes.end(); ++it)
      if (it->first == c.attribute) {
        if (c.value) it->second = c.value;
        else el.Attributes.erase(it);
        break;
      }
  }
  TTelRule r;
  try {
    LoadDialRules(root, r);
    // FAIL returns from the test function, so the table checks below run only when the load threw.
    FAIL() << "no error for " << c.what;
  } catch (const DialRuleError& e) {
    std::string msg = e.what();
    // The message must name the table and quote the attribute, and must also quote the bad text
    // when one was set.
    EXPECT_NE(msg.find(c.table), std::string::npos) << msg;
    EXPECT_NE(msg.find(std::string("\"") + c.attribute + "\""), std::string::npos) << msg;
    if (c.value) {
      EXPECT_NE(msg.find(std::string("\"") + c.value + "\""), std::string::npos) << msg;
    }
  }
  // Listed in the order LoadDialRules reads the tables, so index i is filled exactly when i <
  // tablesKept: "short number missing" has 1, so only IPPrefixs holds entries.
  const size_t filled[] = {r.IPPrefixs.size(), r.ShortTelNos.size(), r.AreaCodes.size(),
                           r.MobilCodeSegs.size(), r.INets.size()};
  for (size_t i = 0; i < 5; ++i)
    EXPECT_EQ(filled[i] != 0, i < c.tablesKept) << c.what << ": table " << i;
}

INSTANTIATE_TEST_SUITE_P(
    DialRuleLoader, DialRuleLoaderFaults,
    testing::Values(FaultCase{"ip prefix missing", "IPPrefixs", "IPPrefix", nullptr, 0},
                    FaultCase{"ip service missing", "IPPrefixs", "ServiceName", nullptr, 0},
                    FaultCase{"short number missing", "ShortTelNos", "ShortTelNo", nullptr, 1},
                    FaultCase{"area code missing", "AreaCodes", "AreaCode", nullptr, 2},
                    FaultCase{"area length missing", "AreaCodes", "TelLength", nullptr, 2},
                    FaultCase{"area length not a number", "AreaCodes", "TelLength", "8a", 2},
                    FaultCase{"area length empty", "AreaCodes", "TelLength", "", 2},
                    FaultCase{"mobile length missing", "MobilCodeSegs", "TelLength", nullptr, 3},
                    FaultCase{"mobile length not a number", "MobilCodeSegs", "TelLength", "十一", 3},
                    FaultCase{"segment missing", "MobilCodeSegs", "CodeSeg", nullptr, 3},
                    FaultCase{"network length not a number", "iNets", "TelLength", "10.5", 4},
                    FaultCase{"network code missing", "iNets", "CodeSeg", nullptr, 4}));

// The second entry has no ServiceName, so the message must carry its one-based position and
// element name.
TEST(DialRuleLoader, ErrorNamesTheEntry) {
  XmlElement root = El("r", {},
                       {El("ShortTelNos", {},
                           {El("Item", {{"ShortTelNo", "110"}, {"ServiceName", "报警"}}),
                            El("Bad", {{"ShortTelNo", "119"}})})});
  TTelRule r;
  try {
    LoadDialRules(root, r);
    FAIL();
  } catch (const DialRuleError& e) {
    EXPECT_NE(std::string(e.what()).find("第 2 项 <Bad>"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace lark::dial

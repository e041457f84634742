// A dial rule set of installation size for the benchmarks: 400 area codes
// (the 3-digit ones and then 4-digit ones, as a national table has them),
// the IP prefixes, service numbers, mobile segments and network segments of
// a real file, and a mix of numbers as a call centre receives and dials
// them. Generated, so that the shipped DialRule.xml may change freely.
// Pure: no Windows header; text is UTF-8.
#pragma once
#include <string>
#include <vector>

#include "dialrules/core/xmltree.h"

namespace lark::bench {

inline constexpr int kBenchAreaCodes = 400;

// The rule document's root element with its five tables.
dial::XmlElement BenchRuleTree(int areaCodes = kBenchAreaCodes);
// The same document as the text of a DialRule.xml file.
std::string BenchRuleXml(int areaCodes = kBenchAreaCodes);

// Received numbers: mobile, mobile with a trunk zero, long distance with
// area codes from the whole table, local, service and network numbers.
std::vector<std::string> ReceivedNumbers(int areaCodes = kBenchAreaCodes);
// Dialled numbers: the same kinds, some behind an IP prefix.
std::vector<std::string> DialledNumbers(int areaCodes = kBenchAreaCodes);

}  // namespace lark::bench

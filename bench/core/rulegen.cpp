/*
 * Builds a synthetic dial rule document for benchmarks as an XmlElement tree of five tables, and
 * can write it out as XML text with CRLF line ends and two-space indentation. ReceivedNumbers and
 * DialledNumbers each return 64 numbers whose area codes come from the same AreaCode sequence as
 * the table, so numbers and rules agree for equal areaCodes. Digits is a fixed pseudo-random
 * generator, so every call with the same arguments yields the same output.
 */
#include "bench/core/rulegen.h"

#include <cstdio>

namespace lark::bench {
namespace {

using dial::XmlElement;

// The element gets no children, so Write emits it in self-closing form.
XmlElement Item(std::vector<std::pair<std::string, std::string>> attrs) {
  XmlElement e;
  e.Name = "Item";
  e.Attributes = std::move(attrs);
  return e;
}

// Cycled by area index modulo its 14 entries, so index 14 is 广东 again.
const char* const kProvinces[] = {"广东", "福建", "浙江", "江苏", "湖南", "湖北", "四川",
                                  "河南", "河北", "山东", "黑龙江", "内蒙古", "新疆", "云南"};

// The n-th area code: 010 and 020-029 first, then 0310, 0311, ... 0999.
std::string AreaCode(int n) {
  if (n == 0) return "010";
  // Indices 1 to 10 give 020 to 029; for example, n=3 gives "022".
  if (n <= 10) return "02" + std::to_string(n - 1);
  char buf[8];
  // From index 11 on, the codes count up from 0310; with the default of 400 codes, the last one
  // (n=399) is 310+388, giving "0698".
  std::snprintf(buf, sizeof buf, "0%03d", 310 + (n - 11));
  return buf;
}

// Each step advances a linear congruential state (unsigned wraparound is well defined) and takes
// bits 16 and up modulo 10 as one digit.
std::string Digits(unsigned seed, int count) {
  std::string s;
  for (int i = 0; i < count; ++i) {
    seed = seed * 1103515245u + 12345u;
    s += char('0' + (seed >> 16) % 10);
  }
  return s;
}

}  // namespace

XmlElement BenchRuleTree(int areaCodes) {
  XmlElement root;
  root.Name = "DialRule";

  XmlElement ip;
  ip.Name = "IPPrefixs";
  for (const char* p : {"17951", "12593", "17950", "17911", "10193", "17910", "17909", "17908",
                        "17900", "17901", "96688"})
    ip.Children.push_back(Item({{"IPPrefix", p}, {"ServiceName", "IP长途"}}));
  root.Children.push_back(std::move(ip));

  XmlElement shortNos;
  shortNos.Name = "ShortTelNos";
  for (const char* p : {"110", "119", "120", "122", "999", "114", "12121", "12315", "12345",
                        "12306", "12395", "11185", "10086", "10010", "10000", "10050", "95555",
                        "95588", "95533", "95599", "95566", "95559", "95558", "95595", "95508",
                        "95561", "95568", "95577", "95528", "95501"})
    shortNos.Children.push_back(Item({{"ShortTelNo", p}, {"ServiceName", "特服号码"}}));
  root.Children.push_back(std::move(shortNos));

  XmlElement areas;
  areas.Name = "AreaCodes";
  // The first 11 codes have three digits and a local length of 8; the later four-digit codes have
  // 7. The number generators below use the same `area <= 10` split.
  for (int n = 0; n < areaCodes; ++n) {
    const std::string province = kProvinces[n % (sizeof kProvinces / sizeof *kProvinces)];
    areas.Children.push_back(Item({{"AreaCode", AreaCode(n)},
                                   {"TelLength", n <= 10 ? "8" : "7"},
                                   {"Province", province},
                                   {"City", "城市" + std::to_string(n)}}));
  }
  root.Children.push_back(std::move(areas));

  XmlElement mobile;
  mobile.Name = "MobilCodeSegs";
  mobile.Attributes = {{"TelLength", "11"}};
  for (int seg : {130, 131, 132, 133, 134, 135, 136, 137, 138, 139, 145, 147, 150, 151, 152, 153,
                  155, 156, 157, 158, 159, 166, 170, 171, 173, 175, 176, 177, 178, 180, 181, 182,
                  183, 184, 185, 186, 187, 188, 189, 191, 198, 199})
    mobile.Children.push_back(Item({{"CodeSeg", std::to_string(seg)}, {"ServiceName", "移动通信"}}));
  root.Children.push_back(std::move(mobile));

  XmlElement inets;
  inets.Name = "iNets";
  inets.Children.push_back(Item({{"CodeSeg", "400"}, {"TelLength", "10"}, {"ServiceName", "400热线"}}));
  inets.Children.push_back(Item({{"CodeSeg", "800"}, {"TelLength", "10"}, {"ServiceName", "800热线"}}));
  root.Children.push_back(std::move(inets));
  return root;
}

namespace {

// Recursive: an element without children closes itself, and any other element gets separate open
// and close lines at the same indent.
void Write(const XmlElement& e, int depth, std::string& out) {
  out.append(size_t(depth) * 2, ' ');
  out += "<" + e.Name;
  for (const auto& a : e.Attributes) out += " " + a.first + "=\"" + a.second + "\"";
  if (e.Children.empty()) {
    out += "/>\r\n";
    return;
  }
  out += ">\r\n";
  for (const auto& c : e.Children) Write(c, depth + 1, out);
  out.append(size_t(depth) * 2, ' ');
  out += "</" + e.Name + ">\r\n";
}

}  // namespace

std::string BenchRuleXml(int areaCodes) {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";
  Write(BenchRuleTree(areaCodes), 0, out);
  return out;
}

std::vector<std::string> ReceivedNumbers(int areaCodes) {
  std::vector<std::string> v;
  for (unsigned i = 0; i < 64; ++i) {
    // areaCodes is the modulus, so it must be at least 1. For example, i=3 gives 111, which is
    // code "0410".
    const int area = int((i * 37) % unsigned(areaCodes));
    const std::string code = AreaCode(area);
    // The case determines the kind of number: mobile, mobile with a trunk zero, long distance,
    // local, service, code plus service, 400 line, and a second long-distance number.
    switch (i % 8) {
      case 0: v.push_back("139" + Digits(i, 8)); break;
      case 1: v.push_back("0186" + Digits(i, 8)); break;
      case 2: v.push_back(code + Digits(i, area <= 10 ? 8 : 7)); break;
      case 3: v.push_back("8" + Digits(i + 7, 7)); break;
      case 4: v.push_back("95555"); break;
      case 5: v.push_back(code + "12345"); break;
      case 6: v.push_back("400" + Digits(i, 7)); break;
      default: v.push_back(code + Digits(i * 3, area <= 10 ? 8 : 7)); break;
    }
  }
  return v;
}

std::vector<std::string> DialledNumbers(int areaCodes) {
  std::vector<std::string> v;
  for (unsigned i = 0; i < 64; ++i) {
    // A different multiplier reaches other codes. For example, i=1 gives area 53, "0352", which
    // case 1 places behind the IP prefix 17951.
    const int area = int((i * 53) % unsigned(areaCodes));
    const std::string code = AreaCode(area);
    switch (i % 6) {
      case 0: v.push_back("138" + Digits(i, 8)); break;
      case 1: v.push_back("17951" + code + Digits(i, area <= 10 ? 8 : 7)); break;
      case 2: v.push_back(code + Digits(i, area <= 10 ? 8 : 7)); break;
      case 3: v.push_back("8" + Digits(i, 7)); break;
      case 4: v.push_back("10086"); break;
      // "4008" plus 6 digits gives 10 digits, the TelLength of the 400 segment.
      default: v.push_back("4008" + Digits(i, 6)); break;
    }
  }
  return v;
}

}  // namespace lark::bench

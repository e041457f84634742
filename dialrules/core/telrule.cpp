/*
 * Finds, for each rule table, the earliest entry whose code begins a digit string, using a flat
 * prefix tree rebuilt by UpdateMaxLengths or, when that tree does not fit the table, a scan in
 * table order. The Match functions turn this into a three-way answer: positive on a match, 0 while
 * too few digits are in to decide, and -1 once no entry can match. FeedDialledNumber uses them to
 * classify a number as it is dialled, keeping its progress in TTelAttr, and ClassifyCallerNumber
 * classifies a complete incoming number. The text helpers at the end read the filled attributes.
 */
#include "dialrules/core/telrule.h"

#include <algorithm>
#include <map>

namespace lark::dial {
namespace {

bool StartsWith(std::string_view s, std::string_view code) {
  return s.size() >= code.size() && s.compare(0, code.size(), code) == 0;
}

// What a matcher answers when no entry matched.
int32_t NoMatch(std::string_view s, int32_t longest) {
  // Undecided (0) while s is shorter than the longest code, -1 from then on: with a longest code
  // of 5, "13" gives 0 and "13912" gives -1, even though no code could ever begin with "13".
  return int64_t(s.size()) >= int64_t(longest) ? -1 : 0;
}

// The digits after the first n. n never exceeds the string in incremental
// use, but the test bench feeds whatever was typed into a record that
// already has a LeftLen, so clamp rather than trust it.
std::string_view After(std::string_view s, int32_t n) {
  if (n <= 0) return s;
  if (size_t(n) >= s.size()) return {};
  return s.substr(size_t(n));
}

// Clamped so that sizes beyond int32_t cannot wrap to a negative length.
int32_t Len(const std::string& s) { return int32_t(std::min<size_t>(s.size(), INT32_MAX)); }

// The first entry whose code begins s: through the index when it was built
// for this table, otherwise entry by entry.
template <class Entry, class CodeOf>
int32_t FirstOf(const TPrefixIndex& index, const std::vector<Entry>& table, CodeOf code, std::string_view s) {
  // The index is used only when its entry count equals the table's size; otherwise the table is
  // scanned, which also covers a table assigned after the last rebuild.
  if (index.Entries() == table.size() && table.size() <= size_t(INT32_MAX)) return index.FirstPrefixOf(s);
  for (size_t i = 0; i < table.size() && i < size_t(INT32_MAX); ++i)
    if (StartsWith(s, code(table[i]))) return int32_t(i);
  return -1;
}

template <class Entry, class CodeOf>
void BuildIndex(TPrefixIndex& index, const std::vector<Entry>& table, CodeOf code) {
  std::vector<std::string_view> codes;
  codes.reserve(table.size());
  for (const auto& e : table) codes.push_back(code(e));
  index.Build(codes);
}

const std::string& IPCode(const TIPPrefix& e) { return e.IPPrefix; }
const std::string& ShortCode(const TShortTelNo& e) { return e.ShortTelNo; }
const std::string& AreaCodeOf(const TAreaCode& e) { return e.AreaCode; }
const std::string& MobilCode(const TMobilTelSeg& e) { return e.CodeSeg; }
const std::string& INetCode(const TINet& e) { return e.CodeSeg; }

}  // namespace

// Builds a byte-wise trie over the codes: the root stands for the empty code, and each node's
// first is the lowest entry index whose code ends at that node.
void TPrefixIndex::Build(const std::vector<std::string_view>& codes) {
  // Built as a tree of maps, then laid out flat for the lookups.
  struct Tmp {
    int32_t first = -1;
    std::map<unsigned char, int32_t> next;
  };
  std::vector<Tmp> tmp(1);
  for (size_t i = 0; i < codes.size() && i < size_t(INT32_MAX); ++i) {
    int32_t node = 0;
    for (char ch : codes[i]) {
      const unsigned char c = static_cast<unsigned char>(ch);
      auto it = tmp[size_t(node)].next.find(c);
      if (it == tmp[size_t(node)].next.end()) {
        tmp.emplace_back();
        const int32_t child = int32_t(tmp.size() - 1);
        tmp[size_t(node)].next.emplace(c, child);
        node = child;
      } else {
        node = it->second;
      }
    }
    // Entries come in table order: an earlier one with the same code wins.
    if (tmp[size_t(node)].first < 0) tmp[size_t(node)].first = int32_t(i);
  }
  // Node n of nodes_ is node n of tmp, so child numbers stay valid. Digit children go into the
  // fixed array and any other byte into others_, where each node's run is contiguous because its
  // whole map is copied in one pass.
  nodes_.assign(tmp.size(), Node{});
  others_.clear();
  for (size_t n = 0; n < tmp.size(); ++n) {
    Node& out = nodes_[n];
    out.first = tmp[n].first;
    out.otherBegin = int32_t(others_.size());
    for (const auto& [c, child] : tmp[n].next) {
      if (c >= '0' && c <= '9') out.digit[c - '0'] = child;
      else others_.emplace_back(c, child);
    }
    out.otherCount = int32_t(others_.size()) - out.otherBegin;
  }
  // Remembered so FirstOf can tell whether the index still fits its table.
  entries_ = codes.size();
}

// Digits index straight into the array; other bytes are searched only within the node's own run of
// others_.
int32_t TPrefixIndex::Child(const Node& n, unsigned char c) const {
  if (c >= '0' && c <= '9') return n.digit[c - '0'];
  for (int32_t k = 0; k < n.otherCount; ++k)
    if (others_[size_t(n.otherBegin + k)].first == c) return others_[size_t(n.otherBegin + k)].second;
  return -1;
}

int32_t TPrefixIndex::FirstPrefixOf(std::string_view s) const {
  if (nodes_.empty()) return -1;
  int32_t best = nodes_[0].first;
  int32_t node = 0;
  for (char ch : s) {
    node = Child(nodes_[size_t(node)], static_cast<unsigned char>(ch));
    // A negative child means no code continues along s, so the walk stops with the best found so
    // far.
    if (node < 0) break;
    const int32_t here = nodes_[size_t(node)].first;
    // Keeps the lowest index among all codes that begin s, which matches the table-order scan:
    // with codes {"0755", "07"} and s "07551", "07" gives 1, then "0755" gives 0, so 0 wins.
    if (here >= 0 && (best < 0 || here < best)) best = here;
  }
  return best;
}

int32_t TTelRule::FirstIPPrefix(std::string_view s) const { return FirstOf(ipIndex_, IPPrefixs, IPCode, s); }
int32_t TTelRule::FirstShortTelNo(std::string_view s) const {
  return FirstOf(shortIndex_, ShortTelNos, ShortCode, s);
}
int32_t TTelRule::FirstAreaCode(std::string_view s) const { return FirstOf(areaIndex_, AreaCodes, AreaCodeOf, s); }
int32_t TTelRule::FirstMobilSeg(std::string_view s) const {
  return FirstOf(mobilIndex_, MobilCodeSegs, MobilCode, s);
}
int32_t TTelRule::FirstINet(std::string_view s) const { return FirstOf(inetIndex_, INets, INetCode, s); }

// Rebuilds all five indexes, MobilCodeSegs included, although segments get no longest-code value;
// their decision length is the fixed kMobilSegDecideLen.
void TTelRule::UpdateMaxLengths() {
  MaxIPPrefixLen = 0;
  for (const auto& e : IPPrefixs) MaxIPPrefixLen = std::max(MaxIPPrefixLen, Len(e.IPPrefix));
  MaxShortTelNoLen = 0;
  for (const auto& e : ShortTelNos) MaxShortTelNoLen = std::max(MaxShortTelNoLen, Len(e.ShortTelNo));
  MaxAreaCodeLen = 0;
  for (const auto& e : AreaCodes) MaxAreaCodeLen = std::max(MaxAreaCodeLen, Len(e.AreaCode));
  MaxINetCodeLen = 0;
  for (const auto& e : INets) MaxINetCodeLen = std::max(MaxINetCodeLen, Len(e.CodeSeg));
  BuildIndex(ipIndex_, IPPrefixs, IPCode);
  BuildIndex(shortIndex_, ShortTelNos, ShortCode);
  BuildIndex(areaIndex_, AreaCodes, AreaCodeOf);
  BuildIndex(mobilIndex_, MobilCodeSegs, MobilCode);
  BuildIndex(inetIndex_, INets, INetCode);
}

int32_t TTelRule::MatchIPPrefix(std::string_view s) const {
  const int32_t i = FirstIPPrefix(s);
  // Answers the matched prefix's length, which FeedDialledNumber then skips as LeftLen.
  if (i >= 0) return Len(IPPrefixs[size_t(i)].IPPrefix);
  return NoMatch(s, MaxIPPrefixLen);
}

int32_t TTelRule::MatchShortTelNo(std::string_view s, TTelAttr& attr) const {
  const int32_t i = FirstShortTelNo(s);
  if (i >= 0) {
    const auto& e = ShortTelNos[size_t(i)];
    // Writes into attr only on a match; a miss leaves the caller's values as they were.
    attr.ServiceName = e.ServiceName;
    return Len(e.ShortTelNo);
  }
  return NoMatch(s, MaxShortTelNoLen);
}

int32_t TTelRule::MatchAreaCode(std::string_view s, TTelAttr& attr) const {
  const int32_t i = FirstAreaCode(s);
  if (i >= 0) {
    const auto& e = AreaCodes[size_t(i)];
    // Overrides the local number length that ResetTelAttr seeded, so the fixed-line test
    // afterwards uses the called area's length.
    attr.LocalTelLen = e.TelLength;
    attr.Province = e.Province;
    attr.City = e.City;
    return Len(e.AreaCode);
  }
  return NoMatch(s, MaxAreaCodeLen);
}

int32_t TTelRule::MatchMobilSeg(std::string_view s) const {
  const int32_t i = FirstMobilSeg(s);
  // Answers the segment's one-based position, not its length, so ClassifyCallerNumber can take the
  // service name from MobilCodeSegs[b - 1] while 0 still means undecided.
  if (i >= 0 && i < INT32_MAX) return i + 1;
  // Decided at a fixed length rather than the longest segment: the test expects "139" to give -1
  // against the only segment, "1390".
  return NoMatch(s, kMobilSegDecideLen);
}

int32_t TTelRule::MatchINet(std::string_view s, TTelAttr& attr) const {
  const int32_t i = FirstINet(s);
  if (i >= 0) {
    const auto& e = INets[size_t(i)];
    attr.LocalTelLen = e.TelLength;
    attr.ServiceName = e.ServiceName;
    // The entry's TelLength becomes both the answer and the number of digits expected after
    // LeftLen.
    return e.TelLength;
  }
  return NoMatch(s, MaxINetCodeLen);
}

// Called again after each digit with the whole string dialled so far; attr must come from
// ResetTelAttr for a new number and carries the stage, lengths and still-possible kinds between
// calls. With IP prefix "17951" and area "0755" (length 8): at "17951" the prefix is taken
// (LeftLen 5) and the area stage waits; at "179510755" the area is taken (LeftLen 9) and
// completion needs 17 digits.
void TTelRule::FeedDialledNumber(std::string_view digits, TTelAttr& attr) const {
  if (digits.empty()) return;
  const int64_t len = int64_t(digits.size());
  // Each step either waits (returns) or moves the stage forward and runs
  // the next one on the same string, so the loop ends within four turns.
  for (;;) {
    switch (attr.Stage) {
      case tsStart: {
        // A leading 0 skips the IP prefix test and starts an area code at once.
        if (digits[0] == '0') {
          attr.Stage = tsAreaCode;
          continue;
        }
        // r < 0 means no IP prefix can begin this number, so the rest stage starts with LeftLen 0.
        int32_t r = MatchIPPrefix(digits);
        if (r > 0) {
          attr.IPPrefixLen = r;
          attr.LeftLen = r;
          attr.Stage = tsAreaCode;
          continue;
        }
        if (r < 0) {
          attr.Stage = tsRest;
          continue;
        }
        // Reached only while the IP prefix is still undecided: a short number such as "110"
        // completes here; otherwise the call returns and the next digit tries both tests again.
        int32_t c = MatchShortTelNo(digits, attr);
        if (c > 0) {
          attr.Kind = tkShortNo;
          attr.RightLen = c;
          attr.Stage = tsComplete;
        }
        return;
      }
      case tsAreaCode: {
        // The digits after the IP prefix, or the whole string when there was none.
        std::string_view rest = After(digits, attr.LeftLen);
        // Behind an IP access prefix the number may go on without a trunk
        // zero (17951 + a mobile number, or a local number): only a "0"
        // there starts an area code. Until the first digit after the
        // prefix comes there is nothing to decide.
        if (attr.IPPrefixLen > 0) {
          if (rest.empty()) return;
          if (rest[0] != '0') {
            attr.Stage = tsRest;
            continue;
          }
        }
        int32_t r = MatchAreaCode(rest, attr);
        if (r > 0) {
          attr.AreaCodeLen = r;
          attr.LeftLen += r;
          attr.Stage = tsRest;
          continue;
        }
        if (r < 0) {
          // No listed area: the zero alone is the trunk zero.
          attr.AreaCodeLen = 1;
          attr.LeftLen += 1;
          attr.Stage = tsRest;
          continue;
        }
        return;
      }
      case tsRest: {
        std::string_view rest = After(digits, attr.LeftLen);
        // Each kind is tested only until it answers -1, after which its flag stays cleared for the
        // rest of this number; an answer of 0 keeps the flag for the next call.
        if (attr.MobilePossible) {
          int32_t r = MatchMobilSeg(rest);
          if (r > 0) {
            attr.Stage = tsLength;
            attr.Kind = tkMobile;
            // Counted from LeftLen, so the IP prefix and any trunk zero or area code before the
            // segment are not part of the mobile length.
            attr.RightLen = MobilTelLength;
            return;
          }
          attr.MobilePossible = r == 0;
        }
        if (attr.INetPossible) {
          int32_t r = MatchINet(rest, attr);
          if (r > 0) {
            attr.Stage = tsLength;
            attr.Kind = tkINet;
            attr.RightLen = r;
            return;
          }
          attr.INetPossible = r == 0;
        }
        if (attr.ShortPossible) {
          int32_t r = MatchShortTelNo(rest, attr);
          if (r > 0) {
            attr.Stage = tsComplete;
            attr.Kind = tkShortNo;
            attr.RightLen = r;
            return;
          }
          attr.ShortPossible = r == 0;
        }
        // A longer test still undecided does not hold back a fixed-line
        // number that is already long enough.
        if (len >= int64_t(attr.LeftLen) + attr.LocalTelLen) {
          attr.RightLen = attr.LocalTelLen;
          attr.Kind = tkFixed;
          attr.Stage = tsComplete;
        }
        return;
      }
      case tsLength:
        // Waits until LeftLen + RightLen digits are in; digits beyond that are never checked.
        if (len >= int64_t(attr.LeftLen) + attr.RightLen) attr.Stage = tsComplete;
        return;
      default:  // complete
        return;
    }
  }
}

// Classifies a complete incoming number in one call. Only the lengths are cleared here, so Kind,
// Province, City and ServiceName keep what attr held, such as ResetTelAttr's local area. A number
// starting with 0 that has no listed area code but a mobile segment after the zero loses that zero
// in number itself.
void TTelRule::ClassifyCallerNumber(std::string& number, TTelAttr& attr) const {
  attr.IPPrefixLen = 0;
  attr.AreaCodeLen = 0;
  attr.LeftLen = 0;
  attr.RightLen = 0;
  if (number.empty()) return;

  auto mobile = [&](std::string_view s) {
    int32_t b = MatchMobilSeg(s);
    if (b <= 0) return false;
    attr.Kind = tkMobile;
    attr.Province.clear();
    attr.City.clear();
    attr.ServiceName = MobilCodeSegs[size_t(b) - 1].ServiceName;
    return true;
  };

  // Without a leading 0, a short number is tried first, then a mobile segment; a number matching
  // neither keeps whatever attr held.
  if (number[0] != '0') {
    int32_t a = MatchShortTelNo(number, attr);
    if (a > 0) {
      attr.Kind = tkShortNo;
      attr.LeftLen = a;
    } else {
      mobile(number);
    }
    return;
  }

  int32_t a = MatchAreaCode(number, attr);
  if (a > 0) {
    attr.AreaCodeLen = a;
    attr.LeftLen += a;
    // A short service number reached through an area code ("0755" + "95555").
    if (int64_t(number.size()) <= int64_t(MaxShortTelNoLen) + attr.LeftLen) {
      const int32_t i = FirstShortTelNo(After(number, attr.LeftLen));
      if (i >= 0) {
        attr.ServiceName = ShortTelNos[size_t(i)].ServiceName;
        attr.Kind = tkShortNo;
      }
    }
    return;
  }
  // No listed area code, or still undecided: try a mobile segment after the zero, so
  // "013912345678" becomes "13912345678" when a segment code begins "13912345678".
  if (mobile(std::string_view(number).substr(1))) number.erase(0, 1);
}

void TTelRule::LookupLocalArea(TLocalInfo& info) const {
  // Exact match on the whole area code, and the first matching entry wins; no match leaves info
  // unchanged.
  for (const auto& e : AreaCodes)
    if (e.AreaCode == info.AreaCode) {
      info.Province = e.Province;
      info.City = e.City;
      return;
    }
}

// Seeds the local area's Province, City and number length, so a number dialled without an area
// code reports the local area.
void TTelRule::ResetTelAttr(TTelAttr& attr, const TLocalInfo& info) {
  attr.Stage = tsStart;
  attr.Kind = tkNone;
  attr.ShortPossible = 1;
  attr.MobilePossible = 1;
  attr.INetPossible = 1;
  attr.IPPrefixLen = 0;
  attr.AreaCodeLen = 0;
  attr.LeftLen = 0;
  attr.RightLen = 0;
  attr.Province = info.Province;
  attr.City = info.City;
  attr.ServiceName.clear();
  attr.LocalTelLen = info.TelLength;
}

std::string DialledLookupNumber(std::string_view digits, const TTelAttr& attr) {
  // A mobile number drops everything before its segment, the IP prefix and any trunk zero or area
  // code alike; every other kind drops only the IP prefix and keeps its area code, so
  // "17951013912345678" with LeftLen 6 gives "13912345678".
  int32_t n = attr.Kind == tkMobile ? attr.LeftLen : attr.IPPrefixLen;
  return std::string(After(digits, n));
}

std::string WithLocalAreaCode(std::string_view lookup, uint8_t kind, const TLocalInfo& info) {
  // A fixed number dialled without a trunk zero gets the local area code in front: "88889999" with
  // area "0755" gives "075588889999".
  if (kind == tkFixed && !lookup.empty() && lookup[0] != '0')
    return info.AreaCode + std::string(lookup);
  return std::string(lookup);
}

std::string DialledInfoText(const TTelAttr& attr) {
  // A service name takes precedence over the place.
  if (!attr.ServiceName.empty()) return attr.ServiceName;
  return attr.Province + attr.City;
}

std::string CallerInfoText(const TTelAttr& attr) {
  // A short number shows only its service name, without the area it may have been reached through.
  if (attr.Kind == tkShortNo) return attr.ServiceName;
  return attr.Province + attr.City + attr.ServiceName;
}

}  // namespace lark::dial

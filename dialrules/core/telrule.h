// Number classification by the dial rule tables (DialRule.xml).
//
// Contract
//  * Pure: no Windows header. Text is UTF-8; codes and digit strings are
//    compared byte by byte as written (letter case matters), and every
//    length below (prefix, area code, LeftLen, RightLen) counts bytes, which
//    for the digit strings a telephone produces are the digits themselves.
//  * A TTelRule is filled once (by the loader in dialrule_loader.h, or by a
//    test) and then only read: every classification method is const, keeps
//    no state of its own and never fails, so one rule object may serve any
//    number of threads at once. Replacing the tables while another thread
//    classifies is the owner's business; the control does both on its
//    window thread.
//  * A TTelAttr belongs to its caller: one per number being classified
//    (the control keeps one for the current call, the line settings test
//    bench its own). Nothing here keeps a pointer or reference to it.
//  * Incremental use, as the telephone delivers digits: ResetTelAttr when
//    the line goes idle, then FeedDialledNumber with the whole string
//    dialled so far after every key; the number is complete once Stage is
//    tsComplete. Each call leaves the whole current result in the record.
//    Stage never goes back except through ResetTelAttr.
//  * Whoever fills or changes the tables calls UpdateMaxLengths afterwards:
//    it recomputes the longest codes and the index by which the matchers
//    find the first matching entry in time proportional to the number's
//    length, whatever the table's size. A table whose length no longer
//    agrees with its index is searched entry by entry (same answers,
//    slower) until the next UpdateMaxLengths.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lark::dial {

// Number kinds; the value travels to the host in the call event.
enum TTelKind : uint8_t {
  tkNone = 0,     // not classified
  tkShortNo = 1,  // short service number
  tkFixed = 2,    // fixed-line number
  tkMobile = 3,   // mobile number
  tkINet = 4,     // number of a network number segment (400, 800...)
};

// Steps of the incremental classification.
enum TTelStage : uint8_t {
  tsStart = 0,     // nothing decided
  tsAreaCode = 1,  // trunk zero or IP prefix seen, area code expected
  tsRest = 2,      // area code done, the rest is being classified
  tsLength = 3,    // mobile or network number recognised, waiting for its length
  tsComplete = 4,
};

struct TIPPrefix {
  std::string IPPrefix;
  std::string ServiceName;
};

struct TShortTelNo {
  std::string ShortTelNo;
  std::string ServiceName;
};

struct TAreaCode {
  std::string AreaCode;  // with its leading zero, blanks trimmed
  int32_t TelLength = 0; // digits of a subscriber number in that area
  std::string Province;
  std::string City;
};

struct TMobilTelSeg {
  std::string CodeSeg;
  std::string ServiceName;  // the carrier
};

struct TINet {
  std::string CodeSeg;
  int32_t TelLength = 0;  // whole length, counted from the segment's first digit
  std::string ServiceName;
};

// The agent's own area: code and length from the settings, province and
// city from the area code table (LookupLocalArea).
struct TLocalInfo {
  std::string AreaCode;
  std::string Province;
  std::string City;
  int32_t TelLength = 0;
};

// Classification state and result of one number.
struct TTelAttr {
  uint8_t Stage = tsStart;
  uint8_t ShortPossible = 0;   // the short number test is still armed
  uint8_t MobilePossible = 0;  // the mobile segment test is still armed
  uint8_t INetPossible = 0;    // the network number test is still armed
  uint8_t Kind = tkNone;
  int32_t IPPrefixLen = 0;  // 0 when no IP access prefix
  int32_t AreaCodeLen = 0;  // 1 when only the trunk zero was taken
  int32_t LeftLen = 0;      // leading bytes consumed: IP prefix plus area code
  int32_t RightLen = 0;     // expected length of what follows LeftLen
  std::string Province;
  std::string City;
  int32_t LocalTelLen = 0;  // subscriber number length that applies
  std::string ServiceName;  // short service, network number or carrier
};

// The first entry, in table order, whose code begins a string: a trie of
// the codes in which each node keeps the lowest entry index ending there.
// Holds indices only, so it stays valid when the rule object is copied.
class TPrefixIndex {
 public:
  // codes[i] is the code of entry i.
  void Build(const std::vector<std::string_view>& codes);
  // Entry index, or -1 when no code begins s.
  int32_t FirstPrefixOf(std::string_view s) const;
  // How many entries the index was built for.
  size_t Entries() const { return entries_; }

 private:
  struct Node {
    int32_t first = -1;                   // lowest entry whose code ends here
    int32_t digit[10] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    int32_t otherBegin = 0, otherCount = 0;  // other bytes, in others_
  };
  int32_t Child(const Node& n, unsigned char c) const;
  std::vector<Node> nodes_;
  std::vector<std::pair<unsigned char, int32_t>> others_;  // sorted per node
  size_t entries_ = 0;
};

class TTelRule {
 public:
  // Tables in file order. The first matching entry wins, not the longest.
  std::vector<TIPPrefix> IPPrefixs;
  std::vector<TShortTelNo> ShortTelNos;
  std::vector<TAreaCode> AreaCodes;
  std::vector<TMobilTelSeg> MobilCodeSegs;
  std::vector<TINet> INets;

  // Longest code of each table, 0 for an empty one (kept by whoever fills
  // the tables; UpdateMaxLengths recomputes them, and the matchers' index,
  // from the tables).
  int32_t MaxIPPrefixLen = 0;
  int32_t MaxShortTelNoLen = 0;
  int32_t MaxAreaCodeLen = 0;
  int32_t MaxINetCodeLen = 0;
  // Full length of a mobile number.
  int32_t MobilTelLength = 0;
  // Mobile segments have no longest-code value: their matcher decides at
  // this length.
  static constexpr int32_t kMobilSegDecideLen = 3;

  void UpdateMaxLengths();

  // Matchers: > 0 on a match (see each), -1 when no entry can match any
  // more (s at least as long as the table's longest code), 0 when more
  // digits are needed.
  int32_t MatchIPPrefix(std::string_view s) const;  // prefix length
  // Short number length; sets attr.ServiceName.
  int32_t MatchShortTelNo(std::string_view s, TTelAttr& attr) const;
  // Area code length; sets attr.LocalTelLen, Province, City.
  int32_t MatchAreaCode(std::string_view s, TTelAttr& attr) const;
  int32_t MatchMobilSeg(std::string_view s) const;  // entry index from 1
  // The entry's TelLength; sets attr.LocalTelLen and ServiceName.
  int32_t MatchINet(std::string_view s, TTelAttr& attr) const;

  // Advances attr as far as the digits dialled so far allow. Nothing
  // happens for an empty string.
  void FeedDialledNumber(std::string_view digits, TTelAttr& attr) const;

  // One-shot classification of a received number. The caller sets
  // attr.Kind to tkFixed and Province/City to the local area's first. A
  // trunk zero in front of a mobile number is removed from number.
  void ClassifyCallerNumber(std::string& number, TTelAttr& attr) const;

  // Province and city of the first area code equal to info.AreaCode;
  // unchanged without a match. TelLength is not copied.
  void LookupLocalArea(TLocalInfo& info) const;

  // Prepares attr for a new number when the line goes idle.
  static void ResetTelAttr(TTelAttr& attr, const TLocalInfo& info);

 private:
  int32_t FirstIPPrefix(std::string_view s) const;
  int32_t FirstShortTelNo(std::string_view s) const;
  int32_t FirstAreaCode(std::string_view s) const;
  int32_t FirstMobilSeg(std::string_view s) const;
  int32_t FirstINet(std::string_view s) const;

  TPrefixIndex ipIndex_, shortIndex_, areaIndex_, mobilIndex_, inetIndex_;
};

// Numbers and texts the call derives from a classification.

// Lookup number of a complete dialled number: without the trunk zero or
// area code in front of a mobile number, without the IP prefix otherwise.
std::string DialledLookupNumber(std::string_view digits, const TTelAttr& attr);
// The number asked of the cloud for a dialled fixed-line number: a local
// number (not beginning with "0") gets the agent's own area code in front.
std::string WithLocalAreaCode(std::string_view lookup, uint8_t kind, const TLocalInfo& info);
// Info text of a dialled number: the service name, else province + city.
std::string DialledInfoText(const TTelAttr& attr);
// Info text of a received number: the service name for a short number,
// else province + city + service name.
std::string CallerInfoText(const TTelAttr& attr);

}  // namespace lark::dial

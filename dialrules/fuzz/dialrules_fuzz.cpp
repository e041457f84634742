// libFuzzer target: arbitrary rule tables (through the loader, so broken
// attributes are part of it) and arbitrary digit strings.
//
// Checked on every input, besides what the sanitizers see:
//  * a number fed key by key only moves its Stage forward, never past
//    complete, and never consumes more than has been dialled;
//  * a record fed unrelated strings (the settings test bench) stays sound;
//  * a received number loses at most its leading trunk zero.
// Each string handed over lives in a heap block of exactly its size, so a
// read one past the end is an AddressSanitizer report, not a silent read
// of std::string's spare capacity.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "dialrules/core/dialrule_loader.h"
#include "dialrules/core/telrule.h"

using namespace lark::dial;

namespace {

void Require(bool ok) {
  if (!ok) __builtin_trap();
}

// Mostly digits and short, so that codes and numbers meet often.
std::string Code(FuzzedDataProvider& in, size_t maxLen) {
  static const char kAlphabet[] = "0123456789 0123456789*#a\t";
  std::string s;
  size_t n = in.ConsumeIntegralInRange<size_t>(0, maxLen);
  for (size_t i = 0; i < n; ++i)
    s += kAlphabet[in.ConsumeIntegralInRange<size_t>(0, sizeof kAlphabet - 2)];
  return s;
}

std::string Length(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange<int>(0, 5)) {
    case 0: return Code(in, 4);
    case 1: return std::to_string(in.ConsumeIntegral<int32_t>());
    default: return std::to_string(in.ConsumeIntegralInRange<int32_t>(-2, 14));
  }
}

void MaybeAttr(FuzzedDataProvider& in, XmlElement& el, const char* name, std::string value) {
  if (in.ConsumeIntegralInRange<int>(0, 15) != 0) el.Attributes.emplace_back(name, std::move(value));
}

XmlElement Table(FuzzedDataProvider& in, const char* name, const char* code, bool hasLength,
                 bool hasService) {
  XmlElement t{name, {}, {}};
  size_t n = in.ConsumeIntegralInRange<size_t>(0, 8);
  for (size_t i = 0; i < n; ++i) {
    XmlElement e{"Item", {}, {}};
    MaybeAttr(in, e, code, Code(in, 6));
    if (hasLength) MaybeAttr(in, e, "TelLength", Length(in));
    if (hasService) MaybeAttr(in, e, "ServiceName", Code(in, 3));
    if (std::string(name) == "AreaCodes") {
      MaybeAttr(in, e, "Province", Code(in, 2));
      MaybeAttr(in, e, "City", Code(in, 2));
    }
    t.Children.push_back(std::move(e));
  }
  return t;
}

TTelRule Rules(FuzzedDataProvider& in) {
  XmlElement root{"DialRule", {}, {}};
  if (in.ConsumeBool()) root.Children.push_back(Table(in, "IPPrefixs", "IPPrefix", false, true));
  if (in.ConsumeBool())
    root.Children.push_back(Table(in, "ShortTelNos", "ShortTelNo", false, true));
  if (in.ConsumeBool()) root.Children.push_back(Table(in, "AreaCodes", "AreaCode", true, false));
  if (in.ConsumeBool()) {
    XmlElement t = Table(in, "MobilCodeSegs", "CodeSeg", false, true);
    MaybeAttr(in, t, "TelLength", Length(in));
    root.Children.push_back(std::move(t));
  }
  if (in.ConsumeBool()) root.Children.push_back(Table(in, "iNets", "CodeSeg", true, true));
  TTelRule rules;
  try {
    LoadDialRules(root, rules);
  } catch (const DialRuleError&) {
    // The control goes on with whatever tables were read; so do we.
  }
  return rules;
}

// An exactly sized copy on the heap.
struct Exact {
  explicit Exact(std::string_view s) : buf(new char[s.size() ? s.size() : 1]), len(s.size()) {
    if (len) std::memcpy(buf.get(), s.data(), len);
  }
  std::string_view view() const { return {buf.get(), len}; }
  std::unique_ptr<char[]> buf;
  size_t len;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const TTelRule rules = Rules(in);
  const TLocalInfo local{Code(in, 4), "p", "c", in.ConsumeIntegralInRange<int32_t>(-1, 12)};
  const std::string number = Code(in, 24);

  // Key by key, as the telephone delivers them.
  TTelAttr a;
  TTelRule::ResetTelAttr(a, local);
  for (size_t n = 1; n <= number.size(); ++n) {
    Exact digits(std::string_view(number).substr(0, n));
    const uint8_t before = a.Stage;
    rules.FeedDialledNumber(digits.view(), a);
    Require(a.Stage >= before && a.Stage <= tsComplete);
    Require(a.LeftLen >= 0 && size_t(a.LeftLen) <= n);
    Require(a.IPPrefixLen >= 0 && a.IPPrefixLen <= a.LeftLen);
    Require(a.Kind <= tkINet);
    Exact lookup(DialledLookupNumber(digits.view(), a));
    (void)WithLocalAreaCode(lookup.view(), a.Kind, local);
  }

  // The test bench: one record, whatever strings are typed into it.
  TTelAttr bench;
  while (in.remaining_bytes() > 0) {
    Exact typed(Code(in, 20));
    const uint8_t before = bench.Stage;
    rules.FeedDialledNumber(typed.view(), bench);
    Require(bench.Stage >= before && bench.Stage <= tsComplete);
    Exact lookup(DialledLookupNumber(typed.view(), bench));
    if (in.ConsumeIntegralInRange<int>(0, 7) == 0) TTelRule::ResetTelAttr(bench, local);
  }

  // Received number.
  TTelAttr caller;
  TTelRule::ResetTelAttr(caller, local);
  caller.Kind = tkFixed;
  std::string received = number;
  rules.ClassifyCallerNumber(received, caller);
  Require(received == number || (number[0] == '0' && received == number.substr(1)));
  Require(caller.LeftLen >= 0 && size_t(caller.LeftLen) <= number.size());
  Require(caller.Kind == tkFixed || caller.Kind == tkShortNo || caller.Kind == tkMobile);

  TLocalInfo info = local;
  rules.LookupLocalArea(info);
  return 0;
}

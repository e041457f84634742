/*
 * Turns a parsed DialRule.xml element tree into a TTelRule, reading each table's entries through
 * Reader, which fetches attributes and throws DialRuleError with a place such as "AreaCodes 第 3 项
 * <Item>". ReadTable collects one table into a local vector and hands it over only when the whole
 * table has been read. LoadDialRules resets the rules first, then assigns the tables one after
 * another, recomputing longest-code values and prefix indexes after each one so the tables already
 * filled stay usable if a later one throws.
 */
#include "dialrules/core/dialrule_loader.h"

#include "common/core/intparse.h"
#include "common/core/strformat.h"

namespace lark::dial {
namespace {

// Reads the attributes of one element and says where a fault lies.
class Reader {
 public:
  // Holds a reference to the element, so the element must outlive the reader; in ReadTable the
  // reader lives only through the one read call.
  Reader(const XmlElement& el, std::string where) : el_(el), where_(std::move(where)) {}

  std::string Required(std::string_view name) const {
    const std::string* v = el_.Attribute(name);
    if (!v) throw DialRuleError(where_ + " 缺少属性 \"" + std::string(name) + "\"");
    return *v;
  }
  std::string Optional(std::string_view name) const {
    const std::string* v = el_.Attribute(name);
    return v ? *v : std::string();
  }
  // An absent attribute is reported by Required as missing; a present one that ParseInt32 rejects,
  // empty text included, is reported with its text quoted.
  int32_t RequiredInt(std::string_view name) const {
    std::string text = Required(name);
    auto v = ParseInt32(text);
    if (!v)
      throw DialRuleError(where_ + " 的属性 \"" + std::string(name) + "\" 不是整数：\"" + text +
                          "\"");
    return *v;
  }

 private:
  const XmlElement& el_;
  std::string where_;
};

// The position is one-based: index 1 of ShortTelNos on an element named Bad reads "ShortTelNos 第 2
// 项 <Bad>".
std::string EntryPlace(std::string_view table, size_t index, const XmlElement& entry) {
  return std::string(table) + " 第 " + std::to_string(index + 1) + " 项 <" + entry.Name + ">";
}

// Reads every child of the table element with read(reader) into a fresh
// vector; the rule object sees the table only once all of it is good.
template <class Record, class ReadFn>
std::vector<Record> ReadTable(const XmlElement* table, std::string_view name, ReadFn read) {
  std::vector<Record> out;
  // A missing table element gives an empty table, not an error.
  if (!table) return out;
  out.reserve(table->Children.size());
  for (size_t i = 0; i < table->Children.size(); ++i) {
    const XmlElement& entry = table->Children[i];
    out.push_back(read(Reader(entry, EntryPlace(name, i, entry))));
  }
  return out;
}

}  // namespace

void LoadDialRules(const XmlElement& root, TTelRule& rules) {
  // Reset first, so a reused object keeps nothing from an earlier load, MobilTelLength included,
  // and a throw leaves the later tables empty.
  rules = TTelRule();

  rules.IPPrefixs = ReadTable<TIPPrefix>(root.FirstChild("IPPrefixs"), "IPPrefixs",
                                         [](const Reader& r) {
                                           return TIPPrefix{r.Required("IPPrefix"),
                                                            r.Required("ServiceName")};
                                         });
  // Rebuilt after each table so that, should a later table throw, the tables already assigned have
  // matching longest lengths and indexes.
  rules.UpdateMaxLengths();

  rules.ShortTelNos = ReadTable<TShortTelNo>(root.FirstChild("ShortTelNos"), "ShortTelNos",
                                             [](const Reader& r) {
                                               return TShortTelNo{r.Required("ShortTelNo"),
                                                                  r.Required("ServiceName")};
                                             });
  rules.UpdateMaxLengths();

  rules.AreaCodes = ReadTable<TAreaCode>(root.FirstChild("AreaCodes"), "AreaCodes",
                                         [](const Reader& r) {
                                           TAreaCode a;
                                           a.AreaCode = Trim(r.Required("AreaCode"));
                                           a.TelLength = r.RequiredInt("TelLength");
                                           a.Province = Trim(r.Optional("Province"));
                                           a.City = Trim(r.Optional("City"));
                                           return a;
                                         });
  rules.UpdateMaxLengths();

  if (const XmlElement* mobil = root.FirstChild("MobilCodeSegs")) {
    // The length is read before the entries, so a bad TelLength leaves the segments empty, while a
    // bad entry after a good length leaves MobilTelLength set with no segments.
    rules.MobilTelLength = Reader(*mobil, "MobilCodeSegs").RequiredInt("TelLength");
    // No rebuild follows this assignment: until the one after iNets, the segment index still
    // counts the empty table, so lookups fall back to walking the segments, which is also what
    // remains if iNets throws.
    rules.MobilCodeSegs = ReadTable<TMobilTelSeg>(mobil, "MobilCodeSegs", [](const Reader& r) {
      return TMobilTelSeg{r.Required("CodeSeg"), r.Required("ServiceName")};
    });
  }

  rules.INets = ReadTable<TINet>(root.FirstChild("iNets"), "iNets", [](const Reader& r) {
    TINet n;
    n.CodeSeg = r.Required("CodeSeg");
    n.TelLength = r.RequiredInt("TelLength");
    n.ServiceName = r.Optional("ServiceName");
    return n;
  });
  rules.UpdateMaxLengths();
}

}  // namespace lark::dial

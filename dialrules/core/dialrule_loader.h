// Filling the rule tables from the root element of a DialRule.xml document.
//
// The root's name is not checked. Among its children the first element
// named "IPPrefixs", "ShortTelNos", "AreaCodes", "MobilCodeSegs" and
// "iNets" holds each table (a missing one leaves its table empty); every
// child element of a table element is an entry, whatever its name, with
// its data in attributes:
//
//   IPPrefixs      IPPrefix*, ServiceName*
//   ShortTelNos    ShortTelNo*, ServiceName*
//   AreaCodes      AreaCode* (trimmed), TelLength* (integer),
//                  Province, City (trimmed)
//   MobilCodeSegs  TelLength* (integer) on the table element itself;
//                  entries CodeSeg*, ServiceName*
//   iNets          CodeSeg*, TelLength* (integer), ServiceName
//
// (* required; a missing optional attribute reads as empty.) Integers are
// decimal with an optional sign, or hexadecimal with "$" or "0x".
//
// The tables are read in the order above. A missing required attribute or
// a TelLength that is not an integer throws DialRuleError naming the table,
// the entry and the attribute; the tables completed before it stay filled,
// the failing one and those after it are left empty.
// Pure: no Windows header.
#pragma once
#include <stdexcept>
#include <string>

#include "dialrules/core/telrule.h"
#include "dialrules/core/xmltree.h"

namespace lark::dial {

// A dial rule file that cannot be used. The message is UTF-8 and meant
// for the agent's eyes: it says which file, table, entry and attribute.
class DialRuleError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

void LoadDialRules(const XmlElement& root, TTelRule& rules);

}  // namespace lark::dial

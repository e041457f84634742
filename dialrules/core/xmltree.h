// The little of an XML document that the rule loader reads: element names,
// attributes and element children. The Windows side fills it from the
// MSXML DOM (win/dialrule_xml.h); tests build it in code. Comments,
// processing instructions and text between elements are not kept.
// Pure: no Windows header; text is UTF-8.
#pragma once
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lark::dial {

struct XmlElement {
  std::string Name;
  std::vector<std::pair<std::string, std::string>> Attributes;  // document order
  std::vector<XmlElement> Children;                             // elements only

  // The attribute's value, or nullptr when the element has none of that name.
  const std::string* Attribute(std::string_view name) const {
    for (const auto& a : Attributes)
      if (a.first == name) return &a.second;
    return nullptr;
  }
  // The first child element of that name, or nullptr.
  const XmlElement* FirstChild(std::string_view name) const {
    for (const auto& c : Children)
      if (c.Name == name) return &c;
    return nullptr;
  }
};

}  // namespace lark::dial

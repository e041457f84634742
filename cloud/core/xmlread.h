// A small, strict XML reader for the backlog files: the root element and
// its child elements with their attributes, which is all a backlog holds.
//
// Contract
// - Pure: no Windows header. Input is UTF-8 (a UTF-8 byte order mark is
//   skipped); attribute values come back UTF-8 with the five predefined
//   entities and character references resolved and attribute whitespace
//   normalised as XML 1.0 says (so "&#xD;&#xA;" survive, raw line breaks
//   become blanks).
// - Well-formedness is checked throughout (matching tags, quoting, one
//   root, nothing but comments and processing instructions after it).
//   A document type declaration is refused: no entity expansion ever.
// - Hostile input (truncated, binary, deeply nested, huge) gives ok=false
//   and a message naming the line; it never crashes, never recurses, and
//   nesting deeper than kMaxXmlDepth is refused.
// - Text, comments, CDATA and elements below the root's children are
//   checked and dropped.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace lark::cloud {

inline constexpr int kMaxXmlDepth = 256;

struct TXmlAttr {
  std::string name;
  std::string value;
};

struct TXmlElement {
  std::string name;
  std::vector<TXmlAttr> attrs;
  // The attribute's value, or null when absent.
  const std::string* Attr(std::string_view name) const;
};

struct TXmlDoc {
  TXmlElement root;
  std::vector<TXmlElement> children;  // the root's child elements, in order
};

struct TXmlResult {
  bool ok = false;
  std::string error;  // when !ok
  TXmlDoc doc;
};

TXmlResult ReadXml(std::string_view utf8);

// How the file's bytes are written: "utf-16le"/"utf-16be" by byte order
// mark, else the encoding named in the XML declaration (lower case), else
// "utf-8".
std::string XmlEncodingOf(std::string_view bytes);

// Attribute value text as an XML writer escapes it (the five markup
// characters, and tab, line feed, carriage return and other control
// characters as character references so that they read back unchanged).
std::string XmlEscapeAttr(std::string_view utf8);

}  // namespace lark::cloud

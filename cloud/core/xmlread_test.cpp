/*
 * Checks ReadXml, XmlEscapeAttr and XmlEncodingOf against a fixed set of inputs. A parse returns a
 * result with ok, error and doc, where doc holds the root element and the root's direct children.
 * Together the tests cover decoding of entity and character references, whitespace handling in
 * attribute values, an escape-then-read round trip, refusal of malformed input with an error that
 * names the line, a depth limit, and detection of the byte encoding.
 */
#include "cloud/core/xmlread.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace lark::cloud;

TEST(XmlRead, RootChildrenAndAttributes) {
  // The input carries a UTF-8 byte order mark, an XML declaration, CRLF line ends, a comment,
  // CDATA inside a nested element and a processing instruction after the root, all of which must
  // be accepted.
  auto r = ReadXml(
      "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<!-- backlog -->\n"
      "<CallLogs Ver=\"1\">\n  <Field a=\"1\" b='x &amp; &lt;y&gt; &quot;z&quot; &apos;' c=\"\"/>\n"
      "  <Other x=\"&#x5F20;&#19977;\"><Deep q=\"1\">text<![CDATA[<raw>]]></Deep></Other>\n"
      "</CallLogs>\r\n<?pi after?>\n");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.doc.root.name, "CallLogs");
  ASSERT_NE(r.doc.root.Attr("Ver"), nullptr);
  EXPECT_EQ(*r.doc.root.Attr("Ver"), "1");
  // Deep sits inside Other, so only Field and Other count as children of the root.
  ASSERT_EQ(r.doc.children.size(), 2u);  // grandchildren are not children
  EXPECT_EQ(*r.doc.children[0].Attr("b"), "x & <y> \"z\" '");
  EXPECT_EQ(*r.doc.children[0].Attr("c"), "");
  EXPECT_EQ(r.doc.children[0].Attr("d"), nullptr);
  EXPECT_EQ(r.doc.children[1].name, "Other");
  // A hexadecimal reference and a decimal reference each decode to UTF-8 text.
  EXPECT_EQ(*r.doc.children[1].Attr("x"), "张三");
}

TEST(XmlRead, AttributeWhitespaceNormalisation) {
  auto r = ReadXml("<R a=\"1\r\n2\t3\n4\" b=\"&#xD;&#xA;&#x9;\"/>");
  ASSERT_TRUE(r.ok) << r.error;
  // Raw CR, LF and tab each become a space, and a CRLF pair becomes a single space: "1\r\n2" reads
  // as "1 2".
  EXPECT_EQ(*r.doc.root.Attr("a"), "1 2 3 4");
  // Characters given as references are kept as they are, not normalised.
  EXPECT_EQ(*r.doc.root.Attr("b"), "\r\n\t");
}

TEST(XmlRead, EscapeRoundTrip) {
  std::string v = "a&b<c>d\"e'f\r\n\tg\x01 张";
  // The value mixes markup characters, quotes, CR, LF, tab, a control byte and non-ASCII text, and
  // all of them must read back unchanged.
  auto r = ReadXml("<R v=\"" + XmlEscapeAttr(v) + "\"/>");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(*r.doc.root.Attr("v"), v);
}

TEST(XmlRead, MalformedInputGivesAnErrorWithTheLine) {
  const char* bad[] = {
      "",
      "   \r\n",
      "not xml",
      "<CallLogs Ver=\"1\">",                                // truncated
      "<CallLogs Ver=\"1\"><Field a=\"1\"/>",               // truncated after a child
      "<CallLogs Ver=\"1\"><Field a=\"1/></CallLogs>",      // unterminated value
      "<CallLogs Ver=1/>",                                  // unquoted
      "<A><B></A></B>",                                     // crossed
      "<A/><B/>",                                           // two roots
      "<A/>trailing",
      "<A a=\"1\" a=\"2\"/>",                               // duplicate attribute
      "<A a=\"&bogus;\"/>",
      "<A a=\"&#0;\"/>",
      "<A a=\"&#xD800;\"/>",
      "<A a=\"&#x110000;\"/>",
      "<A a=\"x<y\"/>",
      "<A a=\"1\"b=\"2\"/>",                                // no blank between attributes
      "<!DOCTYPE A [<!ENTITY e \"boom\">]><A a=\"&e;\"/>",  // no entity expansion
      "<A><!-- open </A>",
      "<A><![CDATA[ open </A>",
      "<A>& </A>",
      "<1A/>",
      "\x00\x01\x02",
      "<A>]]></A>",
  };
  for (const char* b : bad) {
    auto r = ReadXml(b);
    EXPECT_FALSE(r.ok) << b;
    // Every refusal must name where it happened, so the error text has to contain the line marker.
    EXPECT_NE(r.error.find("行"), std::string::npos) << b;
  }
  // Raw control characters (NUL included) are refused; as references the
  // writer's own output reads back (EscapeRoundTrip).
  for (const std::string b : {std::string("<A a=\"x\x01y\"/>"), std::string("<A a=\"x\0y\"/>", 11),
                              std::string("<A>\x1f</A>")}) {
    auto r = ReadXml(b);
    EXPECT_FALSE(r.ok) << b;
    EXPECT_NE(r.error.find("控制字符"), std::string::npos) << r.error;
  }
  auto r = ReadXml("<A>\n\n<B></C></A>");
  EXPECT_NE(r.error.find("第 3 行"), std::string::npos) << r.error;
}

TEST(XmlRead, DeepNestingIsRefusedWithoutRecursion) {
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += "<a>";
  // 100000 unclosed opens must fail with the nesting message rather than exhaust the stack.
  auto r = ReadXml(deep);
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.find("嵌套"), std::string::npos) << r.error;
  std::string ok;
  // One level below kMaxXmlDepth must still parse.
  for (int i = 0; i < kMaxXmlDepth - 1; ++i) ok += "<a>";
  for (int i = 0; i < kMaxXmlDepth - 1; ++i) ok += "</a>";
  EXPECT_TRUE(ReadXml(ok).ok);
}

TEST(XmlRead, EncodingOfTheBytes) {
  struct {
    std::string bytes;
    const char* enc;
  } cases[] = {
      {"<A/>", "utf-8"},
      {"\xEF\xBB\xBF<A/>", "utf-8"},
      {"<?xml version=\"1.0\"?><A/>", "utf-8"},
      {"<?xml version=\"1.0\" encoding=\"GB2312\"?><A/>", "gb2312"},
      {"\xEF\xBB\xBF<?xml version='1.0' encoding='utf-8'?><A/>", "utf-8"},
      {std::string("\xFF\xFE<\0", 4), "utf-16le"},
      {std::string("\xFE\xFF\0<", 4), "utf-16be"},
      {"<?xml encoding=\"broken", "utf-8"},
  };
  // The result is lower case even for an upper-case declared name, a UTF-16 byte order mark
  // decides the encoding, and a missing or broken declaration gives utf-8.
  for (const auto& c : cases) EXPECT_EQ(XmlEncodingOf(c.bytes), c.enc) << c.bytes;
}

}  // namespace

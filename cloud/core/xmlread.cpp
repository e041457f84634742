/*
 * Parses a backlog XML document in one forward pass of TReader over a string_view, keeping only
 * the root element and its direct children with their attributes. ReadXml runs Prolog, Elements
 * and Epilog in that order. Each step advances the shared position pos_ and returns false at the
 * first error, which Fail records together with a line number. Nesting is tracked with an explicit
 * stack of open element names rather than recursion. XmlEncodingOf and XmlEscapeAttr are separate
 * helpers: one detects the file's byte encoding, the other escapes attribute values for writing.
 */
#include "cloud/core/xmlread.h"

#include <cstdint>
#include <cstdio>

namespace lark::cloud {

// Linear search that returns the first match; the pointer points into attrs, so it lasts only
// while attrs is not modified.
const std::string* TXmlElement::Attr(std::string_view n) const {
  for (const auto& a : attrs)
    if (a.name == n) return &a.value;
  return nullptr;
}

namespace {

class TReader {
 public:
  explicit TReader(std::string_view s) : s_(s) {}

  TXmlResult Run() {
    TXmlResult r;
    if (s_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
    // The steps short-circuit, so error_ holds the first failure; doc may already be partly
    // filled, but ok stays false.
    if (!Prolog() || !Elements(r.doc) || !Epilog()) {
      r.error = error_;
      return r;
    }
    r.ok = true;
    return r;
  }

 private:
  std::string_view s_;
  size_t pos_ = 0;
  std::string error_;

  bool Fail(const std::string& what) {
    // The line is 1-based and counts the '\n' bytes before pos_; the bound on s_.size() matters
    // because the skipping steps set pos_ to the end when they fail.
    int line = 1;
    for (size_t i = 0; i < pos_ && i < s_.size(); ++i)
      if (s_[i] == '\n') ++line;
    char buf[32];
    std::snprintf(buf, sizeof buf, "第 %d 行: ", line);
    error_ = "XML 格式错误, " + std::string(buf) + what;
    return false;
  }
  bool AtEnd() const { return pos_ >= s_.size(); }
  bool StartsWith(std::string_view t) const { return s_.substr(pos_, t.size()) == t; }
  static bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
  void SkipSpace() {
    while (!AtEnd() && IsSpace(s_[pos_])) ++pos_;
  }
  // Control characters other than tab and line breaks are not XML text even
  // raw; the writer writes them as references, so a file holding them raw
  // was not written by us and would not survive the next save.
  static bool IsForbiddenControl(char c) { return static_cast<unsigned char>(c) < 0x20 && !IsSpace(c); }
  // Any byte that is not a delimiter, a blank or a control byte counts, so UTF-8 multibyte names
  // are accepted as they are.
  static bool IsNameChar(char c) {
    return !(IsSpace(c) || c == '<' || c == '>' || c == '/' || c == '=' || c == '"' || c == '\'' ||
             c == '&' || c == '?' || c == '!' || static_cast<unsigned char>(c) < 0x20);
  }

  bool Name(std::string& out) {
    size_t start = pos_;
    while (!AtEnd() && IsNameChar(s_[pos_])) ++pos_;
    if (pos_ == start) return Fail("缺少名称");
    char first = s_[start];
    if ((first >= '0' && first <= '9') || first == '-' || first == '.') return Fail("名称不能以数字、-或.开头");
    out.assign(s_.substr(start, pos_ - start));
    return true;
  }

  // Skips up to and over `end`; fails when the text ends first.
  bool SkipPast(std::string_view end, const char* what) {
    // On failure pos_ moves to the end, so the reported line is the text's last line.
    size_t at = s_.find(end, pos_);
    if (at == std::string_view::npos) {
      pos_ = s_.size();
      return Fail(std::string(what) + "没有结束");
    }
    pos_ = at + end.size();
    return true;
  }

  bool Comment() {
    pos_ += 4;  // "<!--"
    // The first "--" after the opener must begin "-->", so a comment such as "<!-- a--b -->"
    // fails.
    size_t at = s_.find("--", pos_);
    if (at == std::string_view::npos) {
      pos_ = s_.size();
      return Fail("注释没有结束");
    }
    pos_ = at;
    if (!StartsWith("-->")) return Fail("注释中不能有 --");
    pos_ += 3;
    return true;
  }

  // Comments, processing instructions and blanks; false on a malformed one
  // or a document type declaration. Stops before anything else.
  bool Misc() {
    // Loops until something that is not a comment, a processing instruction or a blank; any other
    // "<!" is left to the caller, where StartTag fails because '!' is not a name character.
    for (;;) {
      SkipSpace();
      if (StartsWith("<!--")) {
        if (!Comment()) return false;
      } else if (StartsWith("<?")) {
        if (!SkipPast("?>", "处理指令")) return false;
      } else if (StartsWith("<!DOCTYPE") || StartsWith("<!doctype")) {
        return Fail("不接受文档类型声明 (DOCTYPE)");
      } else {
        return true;
      }
    }
  }

  bool Prolog() {
    if (!Misc()) return false;
    if (AtEnd()) return Fail("文件是空的, 没有根元素");
    if (s_[pos_] != '<') return Fail("根元素之前有文字");
    return true;
  }

  bool Epilog() {
    if (!Misc()) return false;
    if (!AtEnd()) return Fail("根元素之后还有内容");
    return true;
  }

  // Code points are written in one to four bytes by range, e.g. 0xE9 gives C3 A9.
  static void PutUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
      out += char(cp);
    } else if (cp < 0x800) {
      out += char(0xC0 | (cp >> 6));
      out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += char(0xE0 | (cp >> 12));
      out += char(0x80 | ((cp >> 6) & 0x3F));
      out += char(0x80 | (cp & 0x3F));
    } else {
      out += char(0xF0 | (cp >> 18));
      out += char(0x80 | ((cp >> 12) & 0x3F));
      out += char(0x80 | ((cp >> 6) & 0x3F));
      out += char(0x80 | (cp & 0x3F));
    }
  }

  // At "&": appends the referenced text.
  bool Reference(std::string& out) {
    // A bare '&' fails: the ';' must exist and lie at most 12 bytes on, which every accepted
    // reference fits, e.g. "&#1114111;" spans 10.
    size_t semi = s_.find(';', pos_);
    if (semi == std::string_view::npos || semi - pos_ > 12) return Fail("& 后面不是实体引用");
    std::string_view ref = s_.substr(pos_ + 1, semi - pos_ - 1);
    pos_ = semi + 1;
    if (ref == "lt") out += '<';
    else if (ref == "gt") out += '>';
    else if (ref == "amp") out += '&';
    else if (ref == "quot") out += '"';
    else if (ref == "apos") out += '\'';
    else if (ref.size() >= 2 && ref[0] == '#') {
      bool hex = ref[1] == 'x';
      std::string_view digits = ref.substr(hex ? 2 : 1);
      if (digits.empty()) return Fail("字符引用没有数字");
      uint32_t cp = 0;
      for (char c : digits) {
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return Fail("字符引用中有非数字");
        cp = cp * (hex ? 16 : 10) + uint32_t(d);
        // Checking after each digit keeps cp from overflowing, since 0x10FFFF * 16 + 15 still fits
        // in 32 bits.
        if (cp > 0x10FFFF) return Fail("字符引用超出范围");
      }
      // NUL and UTF-16 surrogate code points are refused, so "&#0;" fails.
      if (cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF)) return Fail("字符引用无效");
      PutUtf8(out, cp);
    } else {
      return Fail("未知的实体 &" + std::string(ref) + ";");
    }
    return true;
  }

  bool AttrValue(std::string& out) {
    if (AtEnd() || (s_[pos_] != '"' && s_[pos_] != '\'')) return Fail("属性值缺少引号");
    char quote = s_[pos_++];
    for (;;) {
      if (AtEnd()) return Fail("属性值没有结束");
      char c = s_[pos_];
      if (c == quote) {
        ++pos_;
        return true;
      }
      if (c == '<') return Fail("属性值中不能有 <");
      if (IsForbiddenControl(c)) return Fail("属性值中有控制字符");
      if (c == '&') {
        if (!Reference(out)) return false;
        continue;
      }
      // References were resolved before this branch, so "&#xD;" appends a real CR while a raw CR
      // becomes a blank.
      if (c == '\r') {
        // A line break (CR LF, CR or LF) reads as one blank.
        out += ' ';
        ++pos_;
        if (!AtEnd() && s_[pos_] == '\n') ++pos_;
        continue;
      }
      out += (c == '\t' || c == '\n') ? ' ' : c;
      ++pos_;
    }
  }

  // At "<" of a start tag: reads name and attributes; `empty` tells "/>".
  bool StartTag(TXmlElement& e, bool& empty) {
    ++pos_;
    if (!Name(e.name)) return false;
    for (;;) {
      // before is taken ahead of SkipSpace so that an attribute glued to the previous one, as in
      // <a x="1"y="2">, fails.
      size_t before = pos_;
      SkipSpace();
      if (AtEnd()) return Fail("标记 <" + e.name + " 没有结束");
      if (StartsWith("/>")) {
        pos_ += 2;
        empty = true;
        return true;
      }
      if (s_[pos_] == '>') {
        ++pos_;
        empty = false;
        return true;
      }
      if (pos_ == before) return Fail("属性之间缺少空白");
      TXmlAttr a;
      if (!Name(a.name)) return false;
      SkipSpace();
      if (AtEnd() || s_[pos_] != '=') return Fail("属性 " + a.name + " 缺少 =");
      ++pos_;
      SkipSpace();
      if (!AttrValue(a.value)) return false;
      // The duplicate check runs after the value has been read, so an error in the value is
      // reported first.
      if (e.Attr(a.name)) return Fail("属性 " + a.name + " 重复");
      e.attrs.push_back(std::move(a));
    }
  }

  bool Elements(TXmlDoc& doc) {
    // Holds the names of open elements; the root is pushed unless it is self-closing, and the loop
    // ends when the root is closed, leaving the rest to Epilog.
    std::vector<std::string> open;
    bool empty = false;
    if (!StartTag(doc.root, empty)) return false;
    if (empty) return true;
    open.push_back(doc.root.name);
    std::string scratch;
    while (!open.empty()) {
      if (AtEnd()) return Fail("元素 <" + open.back() + "> 没有结束");
      char c = s_[pos_];
      if (c == '&') {
        scratch.clear();
        // References in text are checked, and what they produce is thrown away.
        if (!Reference(scratch)) return false;
      } else if (c != '<') {
        if (StartsWith("]]>")) return Fail("文字中不能有 ]]>");
        if (IsForbiddenControl(c)) return Fail("文字中有控制字符");
        ++pos_;
      } else if (StartsWith("<!--")) {
        if (!Comment()) return false;
      } else if (StartsWith("<![CDATA[")) {
        if (!SkipPast("]]>", "CDATA 段")) return false;
      } else if (StartsWith("<?")) {
        if (!SkipPast("?>", "处理指令")) return false;
      } else if (StartsWith("<!")) {
        return Fail("不接受的声明");
      } else if (StartsWith("</")) {
        pos_ += 2;
        std::string name;
        if (!Name(name)) return false;
        SkipSpace();
        if (AtEnd() || s_[pos_] != '>') return Fail("结束标记 </" + name + " 没有结束");
        ++pos_;
        if (name != open.back()) return Fail("结束标记 </" + name + "> 与 <" + open.back() + "> 不配对");
        open.pop_back();
      } else {
        TXmlElement e;
        if (!StartTag(e, empty)) return false;
        // Only elements opened while the root alone is open are kept; deeper ones are parsed and
        // dropped.
        bool child = open.size() == 1;
        if (!empty) {
          // Refused before the push, so at most kMaxXmlDepth elements are ever open.
          if (int(open.size()) >= kMaxXmlDepth) return Fail("元素嵌套太深");
          open.push_back(e.name);
        }
        if (child) doc.children.push_back(std::move(e));
      }
    }
    return true;
  }
};

}  // namespace

TXmlResult ReadXml(std::string_view utf8) { return TReader(utf8).Run(); }

std::string XmlEncodingOf(std::string_view b) {
  if (b.size() >= 2 && uint8_t(b[0]) == 0xFF && uint8_t(b[1]) == 0xFE) return "utf-16le";
  if (b.size() >= 2 && uint8_t(b[0]) == 0xFE && uint8_t(b[1]) == 0xFF) return "utf-16be";
  if (b.substr(0, 3) == "\xEF\xBB\xBF") b.remove_prefix(3);
  if (b.substr(0, 5) != "<?xml") return "utf-8";
  // Without "?>" the rest of the text is searched.
  std::string_view decl = b.substr(0, b.find("?>"));
  size_t at = decl.find("encoding");
  if (at == std::string_view::npos) return "utf-8";
  // The value runs from the first quote after "encoding" to the next quote of the same kind, and
  // only ASCII letters are lower-cased.
  at = decl.find_first_of("\"'", at);
  if (at == std::string_view::npos) return "utf-8";
  size_t end = decl.find(decl[at], at + 1);
  if (end == std::string_view::npos) return "utf-8";
  std::string enc;
  for (char c : decl.substr(at + 1, end - at - 1))
    enc += (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
  return enc;
}

std::string XmlEscapeAttr(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default:
        // Control bytes become hex references, e.g. a tab becomes "&#x9;"; NUL bytes are dropped.
        if (static_cast<unsigned char>(c) < 0x20 && c != 0) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "&#x%X;", unsigned(static_cast<unsigned char>(c)));
          out += buf;
        } else if (c != 0) {
          out += c;
        }
    }
  }
  return out;
}

}  // namespace lark::cloud

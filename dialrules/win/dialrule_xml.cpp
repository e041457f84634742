/*
 * Reads a dial rule XML file through the MSXML 6.0 DOM into an XmlElement tree and hands it to
 * LoadDialRules. ParseXmlFile refuses paths that are not exact UTF-8 and anything that is not an
 * existing file. It then loads the document synchronously and copies the root's name, attributes
 * and element children down to maxDepth levels. Every failed step, whether a COM call, a parse
 * error or a loader error, ends as a DialRuleError that names the file.
 */
#include "dialrules/win/dialrule_xml.h"

#include <windows.h>
#include <msxml2.h>
#include <oleauto.h>

#include <cstdio>
#include <utility>

#include "common/win/com.h"
#include "common/win/encoding.h"

namespace lark::dial {
namespace {

// Msxml2.DOMDocument.6.0; MinGW's libuuid does not carry this class id.
const CLSID kClsidDomDocument60 = {
    0x88d96a05, 0xf192, 0x11d4, {0xa6, 0x5f, 0x00, 0x40, 0x96, 0x32, 0x51, 0xe5}};

// Owns one VARIANT and clears it on destruction, which frees the path BSTR placed in it. Copying
// is deleted so that the clear happens exactly once.
class Variant {
 public:
  Variant() { VariantInit(&v_); }
  Variant(const Variant&) = delete;
  Variant& operator=(const Variant&) = delete;
  ~Variant() { VariantClear(&v_); }
  VARIANT* operator&() { return &v_; }
  VARIANT& get() { return v_; }

 private:
  VARIANT v_;
};

// A path with bytes that do not decode would name another file once they
// became U+FFFD, so it is refused; only exact UTF-8 survives the round trip.
std::wstring Wide(const std::string& utf8) {
  std::wstring w = Utf8ToWide(utf8);
  if (WideToUtf8(w) != utf8) throw DialRuleError("拨号规则文件的路径不是正确的 UTF-8 文本：" + utf8);
  return w;
}

// The 16-byte buffer holds "0x", eight hex digits and the terminator.
std::string Hex(HRESULT hr) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08lX", static_cast<unsigned long>(hr));
  return buf;
}

[[noreturn]] void Fail(const std::string& path, const std::string& what) {
  throw DialRuleError("拨号规则文件 " + path + " " + what);
}

// Only failure codes throw, so success codes such as S_FALSE pass with a null out pointer; hence
// the null checks on attrs, attr and child.
void Check(HRESULT hr, const std::string& path, const char* step) {
  if (FAILED(hr)) Fail(path, std::string("读取失败（") + step + "，" + Hex(hr) + "）");
}

// Recursion is bounded by depthLeft: at 0 the element's attributes are still read, but its
// children are not.
void ReadElement(IXMLDOMNode* node, XmlElement& out, int depthLeft, const std::string& path) {
  UniqueBstr name;
  Check(node->get_nodeName(name.put()), path, "nodeName");
  out.Name = BstrToUtf8(name.get());

  ComPtr<IXMLDOMNamedNodeMap> attrs;
  Check(node->get_attributes(attrs.Put()), path, "attributes");
  if (attrs) {
    long count = 0;
    Check(attrs->get_length(&count), path, "attributes.length");
    // A negative count from the DOM is clamped to 0, because as a size_t it would ask for a huge
    // reservation.
    out.Attributes.reserve(size_t(count > 0 ? count : 0));
    for (long i = 0; i < count; ++i) {
      ComPtr<IXMLDOMNode> attr;
      Check(attrs->get_item(i, attr.Put()), path, "attributes.item");
      if (!attr) continue;
      UniqueBstr attrName;
      Check(attr->get_nodeName(attrName.put()), path, "attribute name");
      // The attribute's text with entities resolved; an empty value comes
      // back as an empty string, not as a missing one.
      UniqueBstr value;
      Check(attr->get_text(value.put()), path, "attribute text");
      out.Attributes.emplace_back(BstrToUtf8(attrName.get()), BstrToUtf8(value.get()));
    }
  }

  if (depthLeft <= 0) return;
  ComPtr<IXMLDOMNode> child;
  Check(node->get_firstChild(child.Put()), path, "firstChild");
  while (child) {
    DOMNodeType type = NODE_INVALID;
    Check(child->get_nodeType(&type), path, "nodeType");
    // Comments, text and processing instructions carry no rules.
    if (type == NODE_ELEMENT) {
      out.Children.emplace_back();
      ReadElement(child.Get(), out.Children.back(), depthLeft - 1, path);
    }
    ComPtr<IXMLDOMNode> next;
    Check(child->get_nextSibling(next.Put()), path, "nextSibling");
    // Moving next into child releases the previous sibling; a null next ends the loop.
    child = std::move(next);
  }
}

}  // namespace

XmlElement ParseXmlFile(const std::string& utf8Path, int maxDepth) {
  const std::wstring wpath = Wide(utf8Path);
  // Checked first so a missing file or a directory gets its own message rather than a parse error.
  DWORD attrs = GetFileAttributesW(wpath.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES || (attrs & FILE_ATTRIBUTE_DIRECTORY))
    Fail(utf8Path, "不存在或无法访问");

  ComPtr<IXMLDOMDocument> doc;
  HRESULT hr = CoCreateInstance(kClsidDomDocument60, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IXMLDOMDocument, reinterpret_cast<void**>(doc.Put()));
  if (FAILED(hr))
    Fail(utf8Path, "无法读取：不能创建 XML 解析器 Msxml2.DOMDocument.6.0（" + Hex(hr) + "）");
  // Synchronous loading makes load return only after parsing is finished; the next two calls turn
  // off DTD validation and the fetching of external resources.
  doc->put_async(VARIANT_FALSE);
  doc->put_validateOnParse(VARIANT_FALSE);
  doc->put_resolveExternals(VARIANT_FALSE);

  Variant source;
  source.get().vt = VT_BSTR;
  source.get().bstrVal = SysAllocStringLen(wpath.data(), UINT(wpath.size()));
  VARIANT_BOOL ok = VARIANT_FALSE;
  hr = doc->load(source.get(), &ok);
  // A parse failure can come back as a success HRESULT with ok set to false, so both are tested.
  if (FAILED(hr) || ok != VARIANT_TRUE) {
    std::string detail;
    ComPtr<IXMLDOMParseError> err;
    if (SUCCEEDED(doc->get_parseError(err.Put())) && err) {
      UniqueBstr reason;
      long line = 0, pos = 0, code = 0;
      err->get_reason(reason.put());
      err->get_line(&line);
      err->get_linepos(&pos);
      err->get_errorCode(&code);
      std::string text = BstrToUtf8(reason.get());
      // Trailing line breaks and blanks are trimmed so that the position text follows the reason
      // directly.
      while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
      // Wine's reason is a bare "error"; the code still tells MSXML's cause.
      detail = text.empty() ? Hex(code) : text + "（" + Hex(code) + "）";
      if (line > 0)
        detail += "（第 " + std::to_string(line) + " 行，第 " + std::to_string(pos) + " 列）";
    } else {
      detail = Hex(hr);
    }
    Fail(utf8Path, "不是正确的 XML 文件：" + detail);
  }

  ComPtr<IXMLDOMElement> root;
  if (FAILED(doc->get_documentElement(root.Put())) || !root) Fail(utf8Path, "没有根元素");
  ComPtr<IXMLDOMNode> rootNode;
  Check(root->QueryInterface(IID_IXMLDOMNode, reinterpret_cast<void**>(rootNode.Put())), utf8Path,
        "documentElement");
  XmlElement tree;
  ReadElement(rootNode.Get(), tree, maxDepth, utf8Path);
  return tree;
}

void LoadDialRuleFile(const std::string& utf8Path, TTelRule& rules) {
  // Depth 2 reads the root, its tables and their items, but nothing below the items.
  XmlElement root = ParseXmlFile(utf8Path, 2);
  try {
    LoadDialRules(root, rules);
  } catch (const DialRuleError& e) {
    // The loader's message is rethrown with the file path in front.
    Fail(utf8Path, std::string("有误：") + e.what());
  }
}

}  // namespace lark::dial

/*
 * Turns a loaded type library into text through ITypeLib and ITypeInfo queries. Describe writes
 * the library's attributes, then one block per type, keyed by the type's quoted name. DescribeType
 * covers the type's attributes, alias target and implemented types, then its functions and
 * variables. For a dual dispinterface it also describes the vtable view once. Type references go
 * through RefName, which writes names rather than handles. Differences compares two such
 * descriptions block by block, using LineDiff for each block that differs. Every failing HRESULT
 * passes through Check and ends the description with std::runtime_error.
 */
#include "control/typelib/tlb_describe.h"

#include <windows.h>
#include <oleauto.h>

#include <cstdio>
#include <sstream>
#include <stdexcept>

#include "common/win/com.h"
#include "common/win/encoding.h"

namespace larkdial::tlb {
namespace {

// The message gives the query and its HRESULT in hex, for example "GetTypeAttr failed:
// 0x80004005"; snprintf cuts it off to fit 160 bytes.
void Check(HRESULT hr, const char* what) {
  if (FAILED(hr)) {
    char buf[160];
    std::snprintf(buf, sizeof buf, "%s failed: 0x%08lx", what, static_cast<unsigned long>(hr));
    throw std::runtime_error(buf);
  }
}

// Strings are quoted, so a null BSTR ((null)) and an empty one ("") give different text.
std::string Utf8(const wchar_t* s) {
  if (!s) return "(null)";
  return "\"" + lark::WideToUtf8(s) + "\"";
}

std::string Guid(const GUID& g) {
  // 40 characters hold the braced 38-character GUID form and its terminator.
  wchar_t buf[40];
  StringFromGUID2(g, buf, 40);
  return Utf8(buf);
}

std::string Hex(unsigned long v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%lx", v);
  return buf;
}

using lark::ComPtr;
using lark::UniqueBstr;

// Name of a referenced type, qualified by its library's name when it lives
// in another library than `home`.
std::string RefName(ITypeInfo* from, HREFTYPE href, ITypeLib* home) {
  // Resolves the handle within `from`; the handle's numeric value never reaches the output.
  ComPtr<ITypeInfo> ref;
  Check(from->GetRefTypeInfo(href, ref.Put()), "GetRefTypeInfo");
  UniqueBstr name;
  Check(ref->GetDocumentation(MEMBERID_NIL, name.put(), nullptr, nullptr, nullptr), "GetDocumentation(ref)");
  ComPtr<ITypeLib> lib;
  UINT index = 0;
  Check(ref->GetContainingTypeLib(lib.Put(), &index), "GetContainingTypeLib");
  std::string out = Utf8(name.get());
  // Libraries are compared by interface pointer. An imported type is written as library name,
  // library GUID, #index and a colon before its own name.
  if (lib.Get() != home) {
    UniqueBstr libName;
    Check(lib->GetDocumentation(-1, libName.put(), nullptr, nullptr, nullptr), "GetDocumentation(ref lib)");
    TLIBATTR* la = nullptr;
    Check(lib->GetLibAttr(&la), "GetLibAttr(ref lib)");
    out = Utf8(libName.get()) + Guid(la->guid) + "#" + std::to_string(index) + ":" + out;
    lib->ReleaseTLibAttr(la);
  }
  TYPEATTR* ta = nullptr;
  Check(ref->GetTypeAttr(&ta), "GetTypeAttr(ref)");
  // Kind and GUID are added, so two same-named types that differ in either still compare unequal.
  out += " kind " + std::to_string(ta->typekind) + " " + Guid(ta->guid);
  ref->ReleaseTypeAttr(ta);
  return out;
}

// Recurses through the element types. VT_PTR and VT_SAFEARRAY share the lptdesc member and differ
// only in the word written. A C array writes one [lower bound,count] pair per dimension, for
// example carray[0,4](vt3).
std::string TypeDesc(ITypeInfo* ti, const TYPEDESC& td, ITypeLib* home) {
  switch (td.vt) {
    case VT_PTR:
    case VT_SAFEARRAY:
      return (td.vt == VT_PTR ? "ptr(" : "safearray(") + TypeDesc(ti, *td.lptdesc, home) + ")";
    case VT_CARRAY: {
      std::string dims;
      for (USHORT i = 0; i < td.lpadesc->cDims; ++i)
        dims += "[" + std::to_string(td.lpadesc->rgbounds[i].lLbound) + "," +
                std::to_string(td.lpadesc->rgbounds[i].cElements) + "]";
      return "carray" + dims + "(" + TypeDesc(ti, td.lpadesc->tdescElem, home) + ")";
    }
    case VT_USERDEFINED:
      return "udt(" + RefName(ti, td.hreftype, home) + ")";
    default:
      return "vt" + std::to_string(td.vt);
  }
}

// A default value appears only when the flag is set and the extended description exists. If it
// cannot be converted to a string, it is left out without an error.
std::string Elem(ITypeInfo* ti, const ELEMDESC& e, ITypeLib* home) {
  std::string out = TypeDesc(ti, e.tdesc, home) + " pflags " + Hex(e.paramdesc.wParamFlags);
  if ((e.paramdesc.wParamFlags & PARAMFLAG_FHASDEFAULT) && e.paramdesc.pparamdescex) {
    VARIANT v;
    VariantInit(&v);
    if (SUCCEEDED(VariantChangeType(&v, &e.paramdesc.pparamdescex->varDefaultValue, 0, VT_BSTR)))
      out += " default " + Utf8(V_BSTR(&v));
    // Frees the BSTR made by the conversion; clearing a variant that was only initialized is also
    // allowed.
    VariantClear(&v);
  }
  return out;
}

std::string Doc(ITypeInfo* ti, MEMBERID id) {
  UniqueBstr name, doc, file;
  DWORD ctx = 0;
  Check(ti->GetDocumentation(id, name.put(), doc.put(), &ctx, file.put()), "GetDocumentation");
  return "name " + Utf8(name.get()) + " doc " + Utf8(doc.get()) + " helpctx " + std::to_string(ctx) + " helpfile " +
         Utf8(file.get());
}

std::string DescribeType(ITypeInfo* ti, ITypeLib* home, bool followDual);

// For each function, writes a summary line, a names line, one line per parameter, then its
// documentation. The FUNCDESC is released only after all of these lines are written, because they
// read from it.
std::string DescribeFuncs(ITypeInfo* ti, const TYPEATTR& ta, ITypeLib* home) {
  std::ostringstream out;
  for (UINT i = 0; i < ta.cFuncs; ++i) {
    FUNCDESC* fd = nullptr;
    Check(ti->GetFuncDesc(i, &fd), "GetFuncDesc");
    out << "  func " << i << " memid " << fd->memid << " funckind " << fd->funckind << " invkind "
        << fd->invkind << " callconv " << fd->callconv << " params " << fd->cParams << " opt "
        << fd->cParamsOpt << " oVft " << fd->oVft << " scodes " << fd->cScodes << " flags "
        << Hex(fd->wFuncFlags) << " returns " << Elem(ti, fd->elemdescFunc, home) << "\n";
    // At most 64 names are asked for, which is the function name and up to 63 parameter names.
    BSTR names[64] = {};
    UINT got = 0;
    Check(ti->GetNames(fd->memid, names, 64, &got), "GetNames");
    // Answered by member id: for a property, always the names of its first
    // accessor.
    out << "   names";
    for (UINT k = 0; k < got; ++k) {
      // Taking ownership frees each BSTR that GetNames allocated once it has been written.
      const lark::UniqueBstr owned(names[k]);
      out << " " << Utf8(owned.get());
    }
    out << "\n";
    for (SHORT p = 0; p < fd->cParams; ++p)
      out << "   param " << p << " " << Elem(ti, fd->lprgelemdescParam[p], home) << "\n";
    out << "   " << Doc(ti, fd->memid) << "\n";
    ti->ReleaseFuncDesc(fd);
  }
  return out.str();
}

// A constant shows its stored variant type and its value as a string. Other variables show their
// instance offset. Here a value that cannot be converted throws, unlike the parameter defaults.
std::string DescribeVars(ITypeInfo* ti, const TYPEATTR& ta, ITypeLib* home) {
  std::ostringstream out;
  for (UINT i = 0; i < ta.cVars; ++i) {
    VARDESC* vd = nullptr;
    Check(ti->GetVarDesc(i, &vd), "GetVarDesc");
    out << "  var " << i << " memid " << Hex(static_cast<unsigned long>(vd->memid)) << " varkind "
        << vd->varkind << " flags " << Hex(vd->wVarFlags) << " type " << Elem(ti, vd->elemdescVar, home);
    if (vd->varkind == VAR_CONST) {
      VARIANT v;
      VariantInit(&v);
      Check(VariantChangeType(&v, vd->lpvarValue, 0, VT_BSTR), "VariantChangeType");
      out << " value vt" << V_VT(vd->lpvarValue) << " " << Utf8(V_BSTR(&v));
      VariantClear(&v);
    } else {
      out << " oInst " << vd->oInst;
    }
    out << "\n   " << Doc(ti, vd->memid) << "\n";
    ti->ReleaseVarDesc(vd);
  }
  return out.str();
}

std::string DescribeType(ITypeInfo* ti, ITypeLib* home, bool followDual) {
  TYPEATTR* ta = nullptr;
  Check(ti->GetTypeAttr(&ta), "GetTypeAttr");
  std::ostringstream out;
  out << " " << Doc(ti, MEMBERID_NIL) << "\n"
      << " guid " << Guid(ta->guid) << " lcid " << ta->lcid << " kind " << ta->typekind << " funcs "
      << ta->cFuncs << " vars " << ta->cVars << " impls " << ta->cImplTypes << " cbSizeVft "
      << ta->cbSizeVft << " cbSizeInstance " << ta->cbSizeInstance << " align " << ta->cbAlignment
      << " flags " << Hex(ta->wTypeFlags) << " version " << ta->wMajorVerNum << "." << ta->wMinorVerNum
      << " ctor " << ta->memidConstructor << " dtor " << ta->memidDestructor << " idlflags "
      << ta->idldescType.wIDLFlags << "\n";
  if (ta->typekind == TKIND_ALIAS) out << " alias " << TypeDesc(ti, ta->tdescAlias, home) << "\n";
  for (UINT j = 0; j < ta->cImplTypes; ++j) {
    HREFTYPE href = 0;
    INT flags = 0;
    Check(ti->GetRefTypeOfImplType(j, &href), "GetRefTypeOfImplType");
    Check(ti->GetImplTypeFlags(j, &flags), "GetImplTypeFlags");
    out << " impl " << j << " " << RefName(ti, href, home) << " flags " << Hex(flags) << "\n";
  }
  out << DescribeFuncs(ti, *ta, home) << DescribeVars(ti, *ta, home);
  // Computed before the TYPEATTR is released, because ta must not be read after that.
  const bool dual = ta->typekind == TKIND_DISPATCH && (ta->wTypeFlags & TYPEFLAG_FDUAL);
  ti->ReleaseTypeAttr(ta);
  if (dual && followDual) {
    HREFTYPE href = 0;
    // Index -1 asks a dual dispinterface for its vtable interface. followDual is false there, so
    // that view does not lead back to the dispatch view.
    Check(ti->GetRefTypeOfImplType(-1, &href), "GetRefTypeOfImplType(-1)");
    ComPtr<ITypeInfo> vt;
    Check(ti->GetRefTypeInfo(href, vt.Put()), "GetRefTypeInfo(-1)");
    out << " vtable view:\n" << DescribeType(vt.Get(), home, false);
  }
  return out.str();
}

}  // namespace

LibraryDescription Describe(ITypeLib* lib) {
  LibraryDescription d;
  TLIBATTR* la = nullptr;
  Check(lib->GetLibAttr(&la), "GetLibAttr");
  UniqueBstr name, doc, file;
  DWORD ctx = 0;
  Check(lib->GetDocumentation(-1, name.put(), doc.put(), &ctx, file.put()), "GetDocumentation(-1)");
  std::ostringstream out;
  out << "library " << Utf8(name.get()) << " doc " << Utf8(doc.get()) << " helpctx " << ctx << " helpfile "
      << Utf8(file.get()) << "\n guid " << Guid(la->guid) << " lcid " << Hex(la->lcid) << " syskind "
      << la->syskind << " version " << la->wMajorVerNum << "." << la->wMinorVerNum << " flags "
      << Hex(la->wLibFlags) << " types " << lib->GetTypeInfoCount() << "\n";
  lib->ReleaseTLibAttr(la);
  d.library = out.str();
  // order keeps library order while the map sorts by name. Two types with the same name overwrite
  // one entry in the map but both appear in order.
  for (UINT i = 0; i < lib->GetTypeInfoCount(); ++i) {
    ComPtr<ITypeInfo> ti;
    Check(lib->GetTypeInfo(i, ti.Put()), "GetTypeInfo");
    UniqueBstr tname;
    Check(ti->GetDocumentation(MEMBERID_NIL, tname.put(), nullptr, nullptr, nullptr), "GetDocumentation(type)");
    const std::string key = Utf8(tname.get());
    d.order.push_back(key);
    d.types[key] = DescribeType(ti.Get(), lib, true);
  }
  return d;
}

namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Line by line, in place: both sides come from the same describer, so a
// difference rarely shifts the lines after it.
void LineDiff(std::ostringstream& out, const std::string& what, const std::string& a, const std::string& b) {
  out << "--- " << what << "\n";
  const auto la = Lines(a), lb = Lines(b);
  for (size_t i = 0; i < la.size() || i < lb.size(); ++i) {
    const std::string* x = i < la.size() ? &la[i] : nullptr;
    const std::string* y = i < lb.size() ? &lb[i] : nullptr;
    if (x && y && *x == *y) continue;
    if (x) out << "- " << *x << "\n";
    if (y) out << "+ " << *y << "\n";
  }
}

}  // namespace

// The order vectors are not consulted, so only content counts. The heading line is discarded when
// nothing differs.
std::string Differences(const LibraryDescription& a, const char* aName, const LibraryDescription& b,
                        const char* bName) {
  std::ostringstream out;
  out << "(- " << aName << ", + " << bName << ")\n";
  bool any = false;
  if (a.library != b.library) {
    LineDiff(out, "library", a.library, b.library);
    any = true;
  }
  for (const auto& [name, text] : a.types) {
    auto it = b.types.find(name);
    if (it == b.types.end()) {
      out << "--- type " << name << " only in " << aName << "\n";
      any = true;
    } else if (it->second != text) {
      LineDiff(out, "type " + name, text, it->second);
      any = true;
    }
  }
  // Types present in both were handled above; this pass only reports names missing from a.
  for (const auto& [name, text] : b.types)
    if (!a.types.count(name)) {
      out << "--- type " << name << " only in " << bName << "\n";
      any = true;
    }
  return any ? out.str() : std::string();
}

}  // namespace larkdial::tlb

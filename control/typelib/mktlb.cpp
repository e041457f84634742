// mktlb: writes the control's type library with ICreateTypeLib2.
//
//   mktlb <reference.tlb> <out.tlb>
//
// widl builds a correct library from Larkdial.idl but puts each enumeration
// right after the first interface that uses it. Hosts and tools list the
// types in library order, and ours must be: IFormLarkdial,
// IFormLarkdialEvents, FormLarkdial, then the three enumerations. So the
// library is written here from the tables below, in that order, and then
// checked against widl's library (`reference.tlb`): apart from the order of
// the types, everything a client can read must agree. The IDL stays the one
// source: the LIBID, IIDs and CLSID come from widl's Larkdial_i.c, the
// enumeration GUIDs from widl's library, and any other drift between the
// tables and the IDL fails the build.
//
// Wine 8's writer has two faults that are corrected in the saved bytes
// (msft_patch.h): an import of stdole2's IFontDisp that reads back as the
// wrong type, and the record of a pure dispinterface.

#include <windows.h>
#include <oleauto.h>
#include <olectl.h>

#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Larkdial_h.h"
#include "common/win/com.h"
#include "control/typelib/msft_patch.h"
#include "control/typelib/tlb_describe.h"

namespace {

using larkdial::tlb::Describe;
using larkdial::tlb::Differences;

// ---------------------------------------------------------------------------
// The library's content.

// Value types of the interface. Everything but the first five refers to a
// type description (HREFTYPE) of this or the imported library.
enum class Base { Bool, Bstr, I4, I2, Variant, OleColor, FontDisp, BorderStyle, PrintScale };

struct Type {
  Base base;
  int pointers = 0;
  Type Ptr() const { return {base, pointers + 1}; }
};

constexpr Type kBool{Base::Bool};
constexpr Type kBstr{Base::Bstr};
constexpr Type kI4{Base::I4};
constexpr Type kVariant{Base::Variant};
constexpr Type kOleColor{Base::OleColor};
constexpr Type kFont{Base::FontDisp, 1};  // IFontDisp*
constexpr Type kBorderStyle{Base::BorderStyle};
constexpr Type kPrintScale{Base::PrintScale};

constexpr unsigned kGet = 1, kPut = 2, kPutRef = 4;

struct Property {
  const wchar_t* name;
  DISPID id;
  unsigned access;
  Type type;
  bool hidden;
};

// Virtual table order: each property's accessors in the order get, put,
// put by reference, properties in this order, then the methods.
const Property kProperties[] = {
    {L"Visible", 201, kGet | kPut, kBool, true},
    {L"AutoScroll", 202, kGet | kPut, kBool, false},
    {L"AutoSize", 203, kGet | kPut, kBool, false},
    {L"AxBorderStyle", 204, kGet | kPut, kBorderStyle, false},
    {L"Caption", DISPID_CAPTION, kGet | kPut, kBstr, false},
    {L"Color", DISPID_BACKCOLOR, kGet | kPut, kOleColor, false},
    {L"Font", DISPID_FONT, kGet | kPut | kPutRef, kFont, false},
    {L"KeyPreview", 205, kGet | kPut, kBool, false},
    {L"PixelsPerInch", 206, kGet | kPut, kI4, false},
    {L"PrintScale", 207, kGet | kPut, kPrintScale, false},
    {L"Scaled", 208, kGet | kPut, kBool, false},
    {L"Active", 209, kGet, kBool, true},
    {L"DropTarget", 210, kGet | kPut, kBool, true},
    {L"HelpFile", 211, kGet | kPut, kBstr, true},
    {L"ScreenSnap", 212, kGet | kPut, kBool, true},
    {L"SnapBuffer", 213, kGet | kPut, kI4, true},
    {L"DoubleBuffered", 214, kGet | kPut, kBool, true},
    {L"AlignDisabled", 215, kGet, kBool, true},
    {L"VisibleDockClientCount", 216, kGet, kI4, true},
    {L"Enabled", DISPID_ENABLED, kGet | kPut, kBool, true},
};

struct Param {
  const wchar_t* name;
  Type type;
  USHORT flags = PARAMFLAG_FIN;
};

struct Method {
  const wchar_t* name;
  DISPID id;
  std::vector<Param> params;
  std::optional<Type> result;  // [out, retval] Value
};

const Method kMethods[] = {
    {L"SetLogin", 217, {{L"AppID", kI4}, {L"AgentID", kI4}, {L"PWD", kBstr}}, kI4},
    {L"SetLogout", 218, {{L"AgentID", kI4}}, kI4},
    {L"SetRingAlert", 219, {{L"RingAlert", kVariant}}, {}},
    {L"SetClientInfo", 220, {{L"CompanyName", kBstr}, {L"ClientName", kBstr}}, {}},
    {L"TestRun", 221, {{L"AgentID", kI4}}, {}},
    {L"TestEvent", 222, {{L"TeleAction", kI4}, {L"sParam", kBstr}}, {}},
    {L"SetShowTrayicon", 223, {{L"ShowTrayicon", kBool}}, {}},
    {L"ShowForm", 224, {{L"FormID", kI4}}, {}},
    {L"PartnerLogin", 225, {{L"PartnerID", kBstr}, {L"PartnerPSW", kBstr}, {L"AgentID", kI4}}, kI4},
    {L"SetSkinName", 226, {{L"SkinName", kBstr}}, {}},
    {L"LoadSetup", 227, {}, {}},
};

const Method kEvents[] = {
    {L"OnActivate", 201, {}, {}},
    {L"OnClick", 202, {}, {}},
    {L"OnCreate", 203, {}, {}},
    {L"OnDblClick", 204, {}, {}},
    {L"OnDestroy", 205, {}, {}},
    {L"OnDeactivate", 206, {}, {}},
    {L"OnKeyPress", 207, {{L"Key", Type{Base::I2, 1}, PARAMFLAG_FIN | PARAMFLAG_FOUT}}, {}},
    {L"OnPaint", 208, {}, {}},
    {L"OnLDEvent", 209, {{L"Event", kI4}, {L"iParam", kI4}, {L"sParam", kBstr}}, {}},
};

struct Enumeration {
  const wchar_t* name;
  std::vector<std::pair<const wchar_t*, LONG>> members;
};

const Enumeration kEnums[] = {
    {L"TxActiveFormBorderStyle", {{L"afbNone", 0}, {L"afbSingle", 1}, {L"afbSunken", 2}, {L"afbRaised", 3}}},
    {L"TxPrintScale", {{L"poNone", 0}, {L"poProportional", 1}, {L"poPrintToFit", 2}}},
    {L"TxMouseButton", {{L"mbLeft", 0}, {L"mbRight", 1}, {L"mbMiddle", 2}}},
};

const wchar_t kLibName[] = L"Larkdial";
const wchar_t kLibDoc[] = L"Larkdial Library";
const wchar_t kInterfaceDoc[] = L"Dispatch interface for FormLarkdial Control";
const wchar_t kEventsDoc[] = L"Events interface for FormLarkdial Control";
const wchar_t kClassDoc[] = L"FormLarkdial Control";
constexpr LCID kLcid = 0x0409;

// IDispatch's seven entries come first in the virtual table.
constexpr int kDispatchEntries = 7;

// ---------------------------------------------------------------------------
// Writing.

struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

void Check(HRESULT hr, const char* what) {
  if (FAILED(hr)) {
    char buf[200];
    std::snprintf(buf, sizeof buf, "%s failed: 0x%08lx", what, static_cast<unsigned long>(hr));
    throw Failure(buf);
  }
}

using lark::ComPtr;

// One accessor or method of the interface, as it goes into the library.
struct Entry {
  const wchar_t* name;
  DISPID id;
  INVOKEKIND kind;
  bool hidden;
  std::vector<Param> params;
};

std::vector<Entry> InterfaceEntries() {
  std::vector<Entry> out;
  for (const Property& p : kProperties) {
    if (p.access & kGet)
      out.push_back({p.name, p.id, INVOKE_PROPERTYGET, p.hidden,
                     {{L"Value", p.type.Ptr(), PARAMFLAG_FOUT | PARAMFLAG_FRETVAL}}});
    if (p.access & kPut) out.push_back({p.name, p.id, INVOKE_PROPERTYPUT, p.hidden, {{L"Value", p.type}}});
    if (p.access & kPutRef)
      out.push_back({p.name, p.id, INVOKE_PROPERTYPUTREF, p.hidden, {{L"Value", p.type.Ptr()}}});
  }
  for (const Method& m : kMethods) {
    Entry e{m.name, m.id, INVOKE_FUNC, false, m.params};
    if (m.result) e.params.push_back({L"Value", m.result->Ptr(), PARAMFLAG_FOUT | PARAMFLAG_FRETVAL});
    out.push_back(e);
  }
  return out;
}

class Writer {
 public:
  Writer(const std::wstring& path, ITypeLib* reference) : reference_(reference) {
    Check(LoadTypeLibEx(L"stdole2.tlb", REGKIND_NONE, stdole_.Put()), "LoadTypeLibEx(stdole2.tlb)");
    Check(stdole_->GetTypeInfoOfGuid(IID_IDispatch, dispatch_.Put()), "stdole2 IDispatch");
    Check(stdole_->GetTypeInfoOfGuid(GUID{0x66504301, 0xBE0F, 0x101A, {0x8B, 0xBB, 0x00, 0xAA, 0x00, 0x30, 0x0C, 0xAB}},
                                     oleColor_.Put()),
          "stdole2 OLE_COLOR");
    *fontDisp_.Put() = FindByName(stdole_.Get(), L"IFontDisp");
    Check(CreateTypeLib2(SYS_WIN32, path.c_str(), lib_.Put()), "CreateTypeLib2");
  }

  // Index of IFontDisp in stdole2, for the import fix.
  UINT FontDispIndex() const {
    ComPtr<ITypeLib> lib;
    UINT index = 0;
    Check(fontDisp_->GetContainingTypeLib(lib.Put(), &index), "GetContainingTypeLib(IFontDisp)");
    return index;
  }

  void Write() {
    Check(lib_->SetGuid(LIBID_Larkdial), "SetGuid(library)");
    Check(lib_->SetName(const_cast<LPOLESTR>(kLibName)), "SetName(library)");
    Check(lib_->SetDocString(const_cast<LPOLESTR>(kLibDoc)), "SetDocString(library)");
    Check(lib_->SetVersion(1, 0), "SetVersion(library)");
    Check(lib_->SetLcid(kLcid), "SetLcid");
    Check(lib_->SetLibFlags(LIBFLAG_FCONTROL), "SetLibFlags");

    // Creation order is library order; all types exist before any refers to
    // another.
    Create(L"IFormLarkdial", TKIND_INTERFACE, iface_);
    Create(L"IFormLarkdialEvents", TKIND_DISPATCH, events_);
    Create(L"FormLarkdial", TKIND_COCLASS, coclass_);
    for (const Enumeration& e : kEnums) Create(e.name, TKIND_ENUM, enums_[e.name]);

    WriteInterface();
    WriteEvents();
    WriteClass();
    for (const Enumeration& e : kEnums) WriteEnum(e, *enums_.at(e.name));

    for (ComPtr<ICreateTypeInfo>* t : {&iface_, &events_, &coclass_}) Check((*t)->LayOut(), "LayOut");
    for (auto& [name, t] : enums_) Check((*t)->LayOut(), "LayOut(enum)");
    Check(lib_->SaveAllChanges(), "SaveAllChanges");
  }

 private:
  static ITypeInfo* FindByName(ITypeLib* lib, const wchar_t* name) {
    for (UINT i = 0; i < lib->GetTypeInfoCount(); ++i) {
      lark::UniqueBstr n;
      if (SUCCEEDED(lib->GetDocumentation(i, n.put(), nullptr, nullptr, nullptr)) && n.get() &&
          wcscmp(n.get(), name) == 0) {
        ITypeInfo* ti = nullptr;
        Check(lib->GetTypeInfo(i, &ti), "GetTypeInfo");
        return ti;
      }
    }
    std::string msg = "type not found: ";
    for (const wchar_t* c = name; *c; ++c) msg += static_cast<char>(*c);
    throw Failure(msg);
  }

  static const wchar_t* Name(Base b) {
    return b == Base::BorderStyle ? L"TxActiveFormBorderStyle" : L"TxPrintScale";
  }

  void Create(const wchar_t* name, TYPEKIND kind, ComPtr<ICreateTypeInfo>& out) {
    Check(lib_->CreateTypeInfo(const_cast<LPOLESTR>(name), kind, out.Put()), "CreateTypeInfo");
  }
  void Create(const wchar_t* name, TYPEKIND kind, std::unique_ptr<ComPtr<ICreateTypeInfo>>& out) {
    out = std::make_unique<ComPtr<ICreateTypeInfo>>();
    Create(name, kind, *out);
  }

  // GUID of a type as widl wrote it; the enumerations have no other source.
  GUID ReferenceGuid(const wchar_t* name) {
    ComPtr<ITypeInfo> ti;
    *ti.Put() = FindByName(reference_, name);
    TYPEATTR* ta = nullptr;
    Check(ti->GetTypeAttr(&ta), "GetTypeAttr(reference)");
    const GUID g = ta->guid;
    ti->ReleaseTypeAttr(ta);
    return g;
  }

  static HREFTYPE AddRef(ICreateTypeInfo* to, ITypeInfo* target) {
    HREFTYPE href = 0;
    Check(to->AddRefTypeInfo(target, &href), "AddRefTypeInfo");
    return href;
  }

  static HREFTYPE AddRef(ICreateTypeInfo* to, ICreateTypeInfo* target) {
    ComPtr<ITypeInfo> ti;
    Check(target->QueryInterface(IID_ITypeInfo, reinterpret_cast<void**>(ti.Put())), "QueryInterface(ITypeInfo)");
    return AddRef(to, ti.Get());
  }

  // Type descriptions live in `nodes_` so that nested pointers stay valid
  // until the entry has been added.
  TYPEDESC TypeDescOf(ICreateTypeInfo* owner, Type t) {
    TYPEDESC td{};
    switch (t.base) {
      case Base::Bool: td.vt = VT_BOOL; break;
      case Base::Bstr: td.vt = VT_BSTR; break;
      case Base::I4: td.vt = VT_I4; break;
      case Base::I2: td.vt = VT_I2; break;
      case Base::Variant: td.vt = VT_VARIANT; break;
      case Base::OleColor: td.vt = VT_USERDEFINED; td.hreftype = AddRef(owner, oleColor_.Get()); break;
      case Base::FontDisp: td.vt = VT_USERDEFINED; td.hreftype = AddRef(owner, fontDisp_.Get()); break;
      case Base::BorderStyle:
      case Base::PrintScale:
        td.vt = VT_USERDEFINED;
        td.hreftype = AddRef(owner, enums_.at(Name(t.base))->Get());
        break;
    }
    for (int i = 0; i < t.pointers; ++i) {
      nodes_.push_back(td);
      td = TYPEDESC{};
      td.vt = VT_PTR;
      td.lptdesc = &nodes_.back();
    }
    return td;
  }

  void AddFunctions(ICreateTypeInfo* ti, const std::vector<Entry>& entries, FUNCKIND funckind, VARTYPE returns,
                    int firstSlot) {
    for (size_t i = 0; i < entries.size(); ++i) {
      const Entry& e = entries[i];
      std::vector<ELEMDESC> params(e.params.size());
      for (size_t p = 0; p < e.params.size(); ++p) {
        params[p].tdesc = TypeDescOf(ti, e.params[p].type);
        params[p].paramdesc.wParamFlags = e.params[p].flags;
      }
      FUNCDESC fd{};
      fd.memid = e.id;
      fd.lprgelemdescParam = params.empty() ? nullptr : params.data();
      fd.funckind = funckind;
      fd.invkind = e.kind;
      fd.callconv = CC_STDCALL;
      fd.cParams = static_cast<SHORT>(params.size());
      fd.oVft = static_cast<SHORT>((firstSlot + i) * sizeof(void*));
      fd.elemdescFunc.tdesc.vt = returns;
      fd.wFuncFlags = e.hidden ? FUNCFLAG_FHIDDEN : 0;
      Check(ti->AddFuncDesc(static_cast<UINT>(i), &fd), "AddFuncDesc");

      // Property puts get the property's name alone: the value parameter of
      // a put is unnamed in a type library (GetNames never reports it).
      std::vector<LPOLESTR> names{const_cast<LPOLESTR>(e.name)};
      if (e.kind != INVOKE_PROPERTYPUT && e.kind != INVOKE_PROPERTYPUTREF)
        for (const Param& p : e.params) names.push_back(const_cast<LPOLESTR>(p.name));
      Check(ti->SetFuncAndParamNames(static_cast<UINT>(i), names.data(), static_cast<UINT>(names.size())),
            "SetFuncAndParamNames");
    }
  }

  void WriteInterface() {
    ICreateTypeInfo* ti = iface_.Get();
    Check(ti->SetGuid(IID_IFormLarkdial), "SetGuid(IFormLarkdial)");
    Check(ti->SetVersion(1, 0), "SetVersion(IFormLarkdial)");
    Check(ti->SetDocString(const_cast<LPOLESTR>(kInterfaceDoc)), "SetDocString(IFormLarkdial)");
    Check(ti->AddImplType(0, AddRef(ti, dispatch_.Get())), "AddImplType(IDispatch)");
    Check(ti->SetTypeFlags(TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FDISPATCHABLE), "SetTypeFlags(IFormLarkdial)");
    AddFunctions(ti, InterfaceEntries(), FUNC_PUREVIRTUAL, VT_HRESULT, kDispatchEntries);
  }

  void WriteEvents() {
    ICreateTypeInfo* ti = events_.Get();
    Check(ti->SetGuid(DIID_IFormLarkdialEvents), "SetGuid(IFormLarkdialEvents)");
    Check(ti->SetDocString(const_cast<LPOLESTR>(kEventsDoc)), "SetDocString(IFormLarkdialEvents)");
    // No AddImplType: IDispatch is implied (see FixPureDispinterfaces).
    Check(ti->SetTypeFlags(TYPEFLAG_FDISPATCHABLE), "SetTypeFlags(IFormLarkdialEvents)");
    std::vector<Entry> entries;
    for (const Method& m : kEvents) entries.push_back({m.name, m.id, INVOKE_FUNC, false, m.params});
    AddFunctions(ti, entries, FUNC_DISPATCH, VT_VOID, 0);
  }

  void WriteClass() {
    ICreateTypeInfo* ti = coclass_.Get();
    Check(ti->SetGuid(CLSID_FormLarkdial), "SetGuid(FormLarkdial)");
    Check(ti->SetVersion(1, 0), "SetVersion(FormLarkdial)");
    Check(ti->SetDocString(const_cast<LPOLESTR>(kClassDoc)), "SetDocString(FormLarkdial)");
    Check(ti->AddImplType(0, AddRef(ti, iface_.Get())), "AddImplType(IFormLarkdial)");
    Check(ti->SetImplTypeFlags(0, IMPLTYPEFLAG_FDEFAULT), "SetImplTypeFlags(0)");
    Check(ti->AddImplType(1, AddRef(ti, events_.Get())), "AddImplType(IFormLarkdialEvents)");
    Check(ti->SetImplTypeFlags(1, IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE), "SetImplTypeFlags(1)");
    // After AddImplType, which adds TYPEFLAG_FDISPATCHABLE on its own.
    Check(ti->SetTypeFlags(TYPEFLAG_FCANCREATE | TYPEFLAG_FCONTROL), "SetTypeFlags(FormLarkdial)");
  }

  void WriteEnum(const Enumeration& e, ComPtr<ICreateTypeInfo>& t) {
    ICreateTypeInfo* ti = t.Get();
    Check(ti->SetGuid(ReferenceGuid(e.name)), "SetGuid(enum)");
    Check(ti->SetVersion(1, 0), "SetVersion(enum)");
    for (size_t i = 0; i < e.members.size(); ++i) {
      VARIANT value;
      VariantInit(&value);
      V_VT(&value) = VT_I4;
      V_I4(&value) = e.members[i].second;
      VARDESC vd{};
      vd.memid = MEMBERID_NIL;
      vd.lpvarValue = &value;
      vd.elemdescVar.tdesc.vt = VT_INT;  // as MIDL and widl declare enumeration members
      vd.varkind = VAR_CONST;
      Check(ti->AddVarDesc(static_cast<UINT>(i), &vd), "AddVarDesc");
      Check(ti->SetVarName(static_cast<UINT>(i), const_cast<LPOLESTR>(e.members[i].first)), "SetVarName");
    }
  }

  ITypeLib* reference_;
  ComPtr<ITypeLib> stdole_;
  ComPtr<ITypeInfo> dispatch_;
  ComPtr<ITypeInfo> oleColor_;
  ComPtr<ITypeInfo> fontDisp_;
  ComPtr<ICreateTypeLib2> lib_;
  ComPtr<ICreateTypeInfo> iface_, events_, coclass_;
  std::map<std::wstring, std::unique_ptr<ComPtr<ICreateTypeInfo>>> enums_;
  std::deque<TYPEDESC> nodes_;
};

std::vector<std::uint8_t> ReadFile(const std::wstring& path) {
  FILE* f = _wfopen(path.c_str(), L"rb");
  if (!f) throw Failure("cannot open the saved library");
  std::vector<std::uint8_t> bytes;
  std::uint8_t buf[65536];
  for (size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;) bytes.insert(bytes.end(), buf, buf + n);
  const bool bad = ferror(f);
  fclose(f);
  if (bad) throw Failure("cannot read the saved library");
  return bytes;
}

void WriteFile(const std::wstring& path, const std::vector<std::uint8_t>& bytes) {
  FILE* f = _wfopen(path.c_str(), L"wb");
  if (!f) throw Failure("cannot rewrite the saved library");
  const bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  if (fclose(f) != 0 || !ok) throw Failure("cannot rewrite the saved library");
}

int Run(const std::wstring& referencePath, const std::wstring& outPath) {
  ComPtr<ITypeLib> reference;
  Check(LoadTypeLibEx(referencePath.c_str(), REGKIND_NONE, reference.Put()), "LoadTypeLibEx(reference)");

  // Written to a temporary name and renamed at the end: a failed run must
  // not leave a library that the build would take as up to date.
  const std::wstring tmp = outPath + L".tmp";
  DeleteFileW(tmp.c_str());
  UINT fontIndex = 0;
  {
    Writer w(tmp, reference.Get());
    w.Write();
    fontIndex = w.FontDispIndex();
  }

  std::vector<std::uint8_t> bytes = ReadFile(tmp);
  const int imports = larkdial::tlb::RedirectNullGuidImports(bytes, static_cast<std::int32_t>(fontIndex));
  const int dispinterfaces = larkdial::tlb::FixPureDispinterfaces(bytes);
  WriteFile(tmp, bytes);
  std::printf("mktlb: %d import record(s) redirected to stdole2 type %u, %d dispinterface record(s) corrected\n",
              imports, fontIndex, dispinterfaces);

  {
    ComPtr<ITypeLib> built;
    Check(LoadTypeLibEx(tmp.c_str(), REGKIND_NONE, built.Put()), "LoadTypeLibEx(built)");
    const auto want = Describe(reference.Get());
    const auto got = Describe(built.Get());
    const std::string diff = Differences(want, "widl's library", got, "the written library");
    if (!diff.empty()) {
      std::fputs(diff.c_str(), stderr);
      throw Failure("the written library differs from widl's");
    }
  }
  if (!MoveFileExW(tmp.c_str(), outPath.c_str(), MOVEFILE_REPLACE_EXISTING)) throw Failure("cannot rename the library");
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) {
    std::fputs("usage: mktlb <reference.tlb> <out.tlb>\n", stderr);
    return 2;
  }
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {
    std::fputs("mktlb: CoInitializeEx failed\n", stderr);
    return 1;
  }
  int rc = 1;
  try {
    rc = Run(argv[1], argv[2]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "mktlb: %s\n", e.what());
  }
  CoUninitialize();
  return rc;
}

// The control's type library, read back from the TYPELIB resource of
// Larkdial.ocx exactly as a host or a type library browser reads it.
#include <gtest/gtest.h>
#include <windows.h>
#include <oleauto.h>
#include <olectl.h>

#include <string>
#include <vector>

#include "Larkdial_h.h"
#include "common/win/com.h"
#include "common/win/encoding.h"

namespace {

// ---------------------------------------------------------------------------
// Small helpers.

using lark::ComPtr;

// Converts a wide string to UTF-8; a null pointer gives an empty string instead of a conversion,
// which lets it take the null BSTRs the type library hands back for absent help strings.
std::string Utf8(const wchar_t* s) {
  return s ? lark::WideToUtf8(s) : std::string();
}

// For the tables: a malformed text gives GUID_NULL, which no check accepts.
GUID ParseGuid(const wchar_t* text) {
  // Starts zeroed, and any text IIDFromString refuses maps to GUID_NULL rather than a half-filled
  // value, so a typo in a table GUID shows up as a mismatch in the first comparison.
  GUID g{};
  if (IIDFromString(text, &g) != S_OK) return GUID_NULL;
  return g;
}

std::string GuidText(const GUID& g) {
  // StringFromGUID2 writes the braced form, 38 characters plus the terminator, so 40 wide
  // characters always suffice; the result is compared as text so failure messages print readable
  // GUIDs.
  wchar_t buf[40];
  StringFromGUID2(g, buf, 40);
  return Utf8(buf);
}

// Name and help string of a type (id = MEMBERID_NIL) or member.
std::pair<std::string, std::string> Doc(ITypeInfo* ti, MEMBERID id) {
  // GetDocumentation fills owned BSTRs; a failure is only a non-fatal expectation, so the caller
  // still gets a pair and the test goes on reporting later mismatches.
  lark::UniqueBstr name, doc;
  EXPECT_EQ(ti->GetDocumentation(id, name.put(), doc.put(), nullptr, nullptr), S_OK);
  return {name.utf8(), doc.utf8()};
}

// Qualifies a type by its library: empty for types of the Larkdial library itself, so its own
// types print bare; "?" when the containing library or its attributes cannot be read; otherwise
// the other library's own name, such as the "stdole" seen in the tables.
std::string LibName(ITypeInfo* ti) {
  ComPtr<ITypeLib> lib;
  UINT index = 0;
  if (ti->GetContainingTypeLib(lib.Put(), &index) != S_OK) return "?";
  TLIBATTR* la = nullptr;
  if (lib->GetLibAttr(&la) != S_OK) return "?";
  // The GUID is compared before ReleaseTLibAttr, since the attribute block is not valid after the
  // release.
  const bool ours = IsEqualGUID(la->guid, LIBID_Larkdial);
  lib->ReleaseTLibAttr(la);
  if (ours) return {};
  lark::UniqueBstr name;
  lib->GetDocumentation(-1, name.put(), nullptr, nullptr, nullptr);
  return name.utf8();
}

// "bool", "bstr", "i4", "TxPrintScale", "stdole.OLE_COLOR", with one "*"
// per pointer level.
std::string TypeName(ITypeInfo* ti, const TYPEDESC& td) {
  // Pointer levels recurse and append one "*" each: a put-ref Font parameter is VT_PTR to VT_PTR
  // to a user-defined type, giving "stdole.IFontDisp**".
  switch (td.vt) {
    case VT_PTR: return TypeName(ti, *td.lptdesc) + "*";
    case VT_BOOL: return "bool";
    case VT_BSTR: return "bstr";
    case VT_I2: return "i2";
    case VT_I4: return "i4";
    case VT_INT: return "int";
    case VT_VARIANT: return "variant";
    case VT_HRESULT: return "hresult";
    case VT_VOID: return "void";
    case VT_USERDEFINED: {
      ComPtr<ITypeInfo> ref;
      // The hreftype only means something inside `ti`, so the referenced type is resolved through
      // it; a failure prints "unresolved" so the signature comparison fails with a readable text.
      if (ti->GetRefTypeInfo(td.hreftype, ref.Put()) != S_OK) return "unresolved";
      const std::string lib = LibName(ref.Get());
      return (lib.empty() ? "" : lib + ".") + Doc(ref.Get(), MEMBERID_NIL).first;
    }
    // Any variant type without a short name prints as its number, e.g. "vt19", so an unexpected
    // type still appears in the failure message.
    default: return "vt" + std::to_string(td.vt);
  }
}

// Joins the set flags with commas in this fixed order, whatever order the bits have: out plus
// retval gives "out,retval"; no flags give an empty string.
std::string ParamFlags(USHORT f) {
  std::string out;
  auto add = [&](USHORT bit, const char* name) {
    if (f & bit) out += (out.empty() ? "" : ",") + std::string(name);
  };
  add(PARAMFLAG_FIN, "in");
  add(PARAMFLAG_FOUT, "out");
  add(PARAMFLAG_FRETVAL, "retval");
  add(PARAMFLAG_FOPT, "opt");
  add(PARAMFLAG_FLCID, "lcid");
  add(PARAMFLAG_FHASDEFAULT, "default");
  return out;
}

// "in i4, out,retval i4*"
std::string Signature(ITypeInfo* ti, const FUNCDESC& fd) {
  // Each parameter is its flags, a space, then its type, separated by ", "; a function with no
  // parameters gives "", which is what the LoadSetup and event rows expect.
  std::string out;
  for (SHORT i = 0; i < fd.cParams; ++i) {
    const ELEMDESC& e = fd.lprgelemdescParam[i];
    out += (i ? ", " : "") + ParamFlags(e.paramdesc.wParamFlags) + " " + TypeName(ti, e.tdesc);
  }
  return out;
}

std::string Names(ITypeInfo* ti, MEMBERID id) {
  // GetNames returns the member name followed by its parameter names; 16 slots cover the widest
  // member here, and each returned BSTR is handed to a UniqueBstr so it is freed after conversion.
  BSTR names[16] = {};
  UINT n = 0;
  EXPECT_EQ(ti->GetNames(id, names, 16, &n), S_OK);
  std::string out;
  for (UINT i = 0; i < n; ++i) out += (i ? " " : "") + lark::UniqueBstr(names[i]).utf8();
  return out;
}

// Type attributes copied out, so no release is forgotten on a failed check.
TYPEATTR Attr(ITypeInfo* ti) {
  // Only the value fields of the copy (GUID, kind, flags, counts, versions, sizes) are read by
  // callers; the alias check below calls GetTypeAttr itself because it needs tdescAlias, which
  // points into the released block.
  TYPEATTR* ta = nullptr;
  EXPECT_EQ(ti->GetTypeAttr(&ta), S_OK);
  // On failure the zeroed attributes make every following comparison fail instead of dereferencing
  // null.
  if (!ta) return TYPEATTR{};
  TYPEATTR copy = *ta;
  ti->ReleaseTypeAttr(ta);
  return copy;
}

// ---------------------------------------------------------------------------
// What the library must hold.

constexpr INVOKEKIND G = INVOKE_PROPERTYGET, P = INVOKE_PROPERTYPUT, R = INVOKE_PROPERTYPUTREF, F = INVOKE_FUNC;

// One row per FUNCDESC: a property's get and put share the member id, so GetNames is compared only
// on the row that lists names, normally the first of the id; the signature is written in the
// vtable form, results as a trailing "out,retval" parameter.
struct Entry {
  const char* name;
  MEMBERID id;
  INVOKEKIND kind;
  bool hidden;
  const char* signature;  // vtable view
  const char* names;      // GetNames of the member id; checked on its first entry
};

// IFormLarkdial after IDispatch's seven entries, in virtual table order.
const Entry kInterface[] = {
    {"Visible", 201, G, true, "out,retval bool*", "Visible Value"},
    {"Visible", 201, P, true, "in bool", nullptr},
    {"AutoScroll", 202, G, false, "out,retval bool*", "AutoScroll Value"},
    {"AutoScroll", 202, P, false, "in bool", nullptr},
    {"AutoSize", 203, G, false, "out,retval bool*", "AutoSize Value"},
    {"AutoSize", 203, P, false, "in bool", nullptr},
    {"AxBorderStyle", 204, G, false, "out,retval TxActiveFormBorderStyle*", "AxBorderStyle Value"},
    {"AxBorderStyle", 204, P, false, "in TxActiveFormBorderStyle", nullptr},
    {"Caption", DISPID_CAPTION, G, false, "out,retval bstr*", "Caption Value"},
    {"Caption", DISPID_CAPTION, P, false, "in bstr", nullptr},
    {"Color", DISPID_BACKCOLOR, G, false, "out,retval stdole.OLE_COLOR*", "Color Value"},
    {"Color", DISPID_BACKCOLOR, P, false, "in stdole.OLE_COLOR", nullptr},
    {"Font", DISPID_FONT, G, false, "out,retval stdole.IFontDisp**", "Font Value"},
    {"Font", DISPID_FONT, P, false, "in stdole.IFontDisp*", nullptr},
    {"Font", DISPID_FONT, R, false, "in stdole.IFontDisp**", nullptr},
    {"KeyPreview", 205, G, false, "out,retval bool*", "KeyPreview Value"},
    {"KeyPreview", 205, P, false, "in bool", nullptr},
    {"PixelsPerInch", 206, G, false, "out,retval i4*", "PixelsPerInch Value"},
    {"PixelsPerInch", 206, P, false, "in i4", nullptr},
    {"PrintScale", 207, G, false, "out,retval TxPrintScale*", "PrintScale Value"},
    {"PrintScale", 207, P, false, "in TxPrintScale", nullptr},
    {"Scaled", 208, G, false, "out,retval bool*", "Scaled Value"},
    {"Scaled", 208, P, false, "in bool", nullptr},
    {"Active", 209, G, true, "out,retval bool*", "Active Value"},
    {"DropTarget", 210, G, true, "out,retval bool*", "DropTarget Value"},
    {"DropTarget", 210, P, true, "in bool", nullptr},
    {"HelpFile", 211, G, true, "out,retval bstr*", "HelpFile Value"},
    {"HelpFile", 211, P, true, "in bstr", nullptr},
    {"ScreenSnap", 212, G, true, "out,retval bool*", "ScreenSnap Value"},
    {"ScreenSnap", 212, P, true, "in bool", nullptr},
    {"SnapBuffer", 213, G, true, "out,retval i4*", "SnapBuffer Value"},
    {"SnapBuffer", 213, P, true, "in i4", nullptr},
    {"DoubleBuffered", 214, G, true, "out,retval bool*", "DoubleBuffered Value"},
    {"DoubleBuffered", 214, P, true, "in bool", nullptr},
    {"AlignDisabled", 215, G, true, "out,retval bool*", "AlignDisabled Value"},
    {"VisibleDockClientCount", 216, G, true, "out,retval i4*", "VisibleDockClientCount Value"},
    {"Enabled", DISPID_ENABLED, G, true, "out,retval bool*", "Enabled Value"},
    {"Enabled", DISPID_ENABLED, P, true, "in bool", nullptr},
    {"SetLogin", 217, F, false, "in i4, in i4, in bstr, out,retval i4*", "SetLogin AppID AgentID PWD Value"},
    {"SetLogout", 218, F, false, "in i4, out,retval i4*", "SetLogout AgentID Value"},
    {"SetRingAlert", 219, F, false, "in variant", "SetRingAlert RingAlert"},
    {"SetClientInfo", 220, F, false, "in bstr, in bstr", "SetClientInfo CompanyName ClientName"},
    {"TestRun", 221, F, false, "in i4", "TestRun AgentID"},
    {"TestEvent", 222, F, false, "in i4, in bstr", "TestEvent TeleAction sParam"},
    {"SetShowTrayicon", 223, F, false, "in bool", "SetShowTrayicon ShowTrayicon"},
    {"ShowForm", 224, F, false, "in i4", "ShowForm FormID"},
    {"PartnerLogin", 225, F, false, "in bstr, in bstr, in i4, out,retval i4*",
     "PartnerLogin PartnerID PartnerPSW AgentID Value"},
    {"SetSkinName", 226, F, false, "in bstr", "SetSkinName SkinName"},
    {"LoadSetup", 227, F, false, "", "LoadSetup"},
};

// The source dispinterface in its member order; OnLDEvent carries the event code, its number and
// its text, which is the order GetNames must report.
const Entry kEvents[] = {
    {"OnActivate", 201, F, false, "", "OnActivate"},
    {"OnClick", 202, F, false, "", "OnClick"},
    {"OnCreate", 203, F, false, "", "OnCreate"},
    {"OnDblClick", 204, F, false, "", "OnDblClick"},
    {"OnDestroy", 205, F, false, "", "OnDestroy"},
    {"OnDeactivate", 206, F, false, "", "OnDeactivate"},
    {"OnKeyPress", 207, F, false, "in,out i2*", "OnKeyPress Key"},
    {"OnPaint", 208, F, false, "", "OnPaint"},
    {"OnLDEvent", 209, F, false, "in i4, in i4, in bstr", "OnLDEvent Event iParam sParam"},
};

// Expected name, kind, GUID, version and help string of one top-level type; rows are compared by
// position against the library's own order.
struct TypeRow {
  const char* name;
  TYPEKIND kind;
  GUID guid;
  WORD major, minor;
  const char* doc;
};

// The standard OLE library's identifier, used to prove that the colour and font aliases come from
// it rather than from a copy inside Larkdial.
const GUID kStdOleLib = ParseGuid(L"{00020430-0000-0000-C000-000000000046}");

// Library order.
const TypeRow kTypes[] = {
    {"IFormLarkdial", TKIND_DISPATCH, IID_IFormLarkdial, 1, 0, "Dispatch interface for FormLarkdial Control"},
    {"IFormLarkdialEvents", TKIND_DISPATCH, DIID_IFormLarkdialEvents, 0, 0,
     "Events interface for FormLarkdial Control"},
    {"FormLarkdial", TKIND_COCLASS, CLSID_FormLarkdial, 1, 0, "FormLarkdial Control"},
    {"TxActiveFormBorderStyle", TKIND_ENUM, ParseGuid(L"{E2DAA9E6-0D53-48B5-AD4C-994D7F5E5C65}"), 1, 0, ""},
    {"TxPrintScale", TKIND_ENUM, ParseGuid(L"{5F651DE0-0551-4D34-A4B0-04774BFDD07C}"), 1, 0, ""},
    {"TxMouseButton", TKIND_ENUM, ParseGuid(L"{119D70EA-6CB8-4CDD-95DF-29088E6D82EF}"), 1, 0, ""},
};

// Enumerators in declaration order with their values; CheckMembers is not used for these, the
// Enumerations test walks the VARDESCs against this list.
struct EnumRow {
  const char* name;
  std::vector<std::pair<const char*, LONG>> members;
};

const EnumRow kEnums[] = {
    {"TxActiveFormBorderStyle", {{"afbNone", 0}, {"afbSingle", 1}, {"afbSunken", 2}, {"afbRaised", 3}}},
    {"TxPrintScale", {{"poNone", 0}, {"poProportional", 1}, {"poPrintToFit", 2}}},
    {"TxMouseButton", {{"mbLeft", 0}, {"mbRight", 1}, {"mbMiddle", 2}}},
};

// Three IUnknown entries and four IDispatch entries; with 4-byte slots of a Win32 library the
// first custom entry sits at offset 28.
constexpr UINT kDispatchEntries = 7;  // IUnknown and IDispatch

// How one kind of client sees an interface's members: where the listed
// entries start, how they are called, and which further facts it reports.
enum ViewCheck : unsigned {
  // These bits are combined in View::checks; each one switches on one block of CheckMembers.
  kSlots = 1,     // vtable offsets after IDispatch, no optional parameters, HRESULT results
  kStdcall = 2,   // calling convention
  kDocName = 4,   // the member's name by its documentation
  kNames = 8,     // GetNames of the member, on entries that list them
  kByName = 16,   // found again by GetIDsOfNames, as late binding finds it
};

// `first` is the FUNCDESC index where the table's first row must sit, `funckind` is required of
// every row, and `checks` selects the further comparisons.
struct View {
  UINT first;
  FUNCKIND funckind;
  unsigned checks;
};

// C++ and other early-binding clients of the dual interface.
constexpr View kVtableView{0, FUNC_PUREVIRTUAL, kSlots | kStdcall | kDocName | kNames};
// Script and other IDispatch::Invoke clients: IDispatch's entries first.
constexpr View kDispatchView{kDispatchEntries, FUNC_DISPATCH, kByName};
// A source interface as the control calls it.
constexpr View kEventsView{0, FUNC_DISPATCH, kStdcall | kNames};

// The entries of `ti` from view.first on must be `entries`, in order.
template <size_t N>
void CheckMembers(ITypeInfo* ti, const Entry (&entries)[N], const View& view) {
  // Rows and descriptors advance together, so one inserted or missing member shifts and fails
  // every later row, which is how order is enforced.
  for (UINT i = 0; i < N; ++i) {
    const Entry& e = entries[i];
    SCOPED_TRACE(testing::Message() << "entry " << i + 1 << " " << e.name << " invkind " << e.kind);
    FUNCDESC* fd = nullptr;
    // In the dispatch view `first` is 7, so the inherited IDispatch entries are skipped and row 0
    // is descriptor 7.
    ASSERT_EQ(ti->GetFuncDesc(view.first + i, &fd), S_OK);
    EXPECT_EQ(fd->memid, e.id);
    EXPECT_EQ(fd->invkind, e.kind);
    EXPECT_EQ(fd->funckind, view.funckind);
    if (view.checks & kStdcall) {
      EXPECT_EQ(fd->callconv, CC_STDCALL);
    }
    // The function flags must be exactly hidden or exactly none; any other flag the compiler set
    // fails the row.
    EXPECT_EQ(fd->wFuncFlags, e.hidden ? FUNCFLAG_FHIDDEN : 0);
    std::string sig = e.signature, result = "hresult";
    if (view.checks & kSlots) {
      // Offsets count from the IDispatch slots: row 0 (Visible get) is at 28, row 38 (SetLogin) at
      // (7+38)*4 = 180.
      EXPECT_EQ(fd->oVft, static_cast<SHORT>((kDispatchEntries + i) * 4));
      EXPECT_EQ(fd->cParamsOpt, 0);
    } else {
      // Without the HRESULT, "..., out,retval T*" becomes a result of type T.
      result = "void";
      // Worked example: for "in i4, in i4, in bstr, out,retval i4*" the result becomes "i4" (the
      // prefix and trailing "*" dropped) and the signature "in i4, in i4, in bstr" (the ", "
      // before at dropped); for "out,retval bool*" alone at is 0, leaving "" and "bool". Without a
      // retval the result stays "void", as for every put and every event.
      if (const auto at = sig.find("out,retval "); at != std::string::npos) {
        result = sig.substr(at + 11, sig.size() - at - 12);
        sig = sig.substr(0, at >= 2 ? at - 2 : 0);
      }
    }
    EXPECT_EQ(Signature(ti, *fd), sig);
    // The return type of the descriptor, which is "hresult" only in the vtable view.
    EXPECT_EQ(TypeName(ti, fd->elemdescFunc.tdesc), result);
    // Every check above is non-fatal, so this release is reached for each descriptor that was
    // obtained.
    ti->ReleaseFuncDesc(fd);

    if (view.checks & kDocName) {
      // Asked by member id, the documentation gives the member's name, as a browser lists it.
      EXPECT_EQ(Doc(ti, e.id).first, e.name);
    }
    if ((view.checks & kNames) && e.names) {
      EXPECT_EQ(Names(ti, e.id), e.names);
    }
    if (view.checks & kByName) {
      // Widening char by char holds because every table name is plain ASCII.
      std::wstring wname(e.name, e.name + strlen(e.name));
      LPOLESTR names[] = {wname.data()};
      MEMBERID id = 0;
      // Late binding resolves the name to an id; it must be the same id the row states, for get
      // and put rows alike.
      EXPECT_EQ(ti->GetIDsOfNames(names, 1, &id), S_OK);
      EXPECT_EQ(id, e.id);
    }
  }
}

// ---------------------------------------------------------------------------

class TypeLibrary : public testing::Test {
 protected:
  // The apartment is set up once per suite because the library is loaded once and shared by all
  // tests.
  static void SetUpTestSuite() {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    wchar_t path[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    // A length equal to MAX_PATH means the path was cut off, so it is rejected along with a failed
    // call.
    ASSERT_TRUE(n > 0 && n < MAX_PATH);
    std::wstring file(path, n);
    // Both slash kinds are searched so Wine-style paths work too; with no separator npos + 1 is 0
    // and just the file name is used.
    file = file.substr(0, file.find_last_of(L"\\/") + 1) + L"Larkdial.ocx";
    // REGKIND_NONE: reading must not depend on, or leave anything in, the
    // registry.
    ASSERT_EQ(LoadTypeLibEx(file.c_str(), REGKIND_NONE, lib_.Put()), S_OK) << Utf8(file.c_str());
  }
  // The library is released before CoUninitialize, while COM can still run its release.
  static void TearDownTestSuite() {
    lib_.Reset();
    CoUninitialize();
  }
  // A failed load in the suite setup stops each test here instead of dereferencing a null library.
  void SetUp() override { ASSERT_NE(lib_.Get(), nullptr); }

  // Linear search by documented name, returning the first match; a missing type is a non-fatal
  // failure with an empty pointer, which is why every caller asserts it is non-null.
  static ComPtr<ITypeInfo> Type(const char* name) {
    for (UINT i = 0; i < lib_->GetTypeInfoCount(); ++i) {
      ComPtr<ITypeInfo> ti;
      if (lib_->GetTypeInfo(i, ti.Put()) != S_OK) continue;
      if (Doc(ti.Get(), MEMBERID_NIL).first == name) return ti;
    }
    ADD_FAILURE() << "no type " << name;
    return {};
  }

  // The vtable half of the dual interface `name`.
  static void DualVtable(const char* name, ComPtr<ITypeInfo>& out) {
    // For a dual interface, implementation index -1 of the dispinterface yields its vtable
    // interface, the half that early-binding clients call.
    ComPtr<ITypeInfo> disp = Type(name);
    ASSERT_NE(disp.Get(), nullptr);
    HREFTYPE href = 0;
    ASSERT_EQ(disp->GetRefTypeOfImplType(static_cast<UINT>(-1), &href), S_OK);
    ASSERT_EQ(disp->GetRefTypeInfo(href, out.Put()), S_OK);
  }

  // The referenced type of implementation `index`, with its flags.
  static std::string Impl(ITypeInfo* ti, UINT index, INT* flags) {
    HREFTYPE href = 0;
    if (ti->GetRefTypeOfImplType(index, &href) != S_OK) return "none";
    if (flags) {
      EXPECT_EQ(ti->GetImplTypeFlags(index, flags), S_OK);
    }
    ComPtr<ITypeInfo> ref;
    if (ti->GetRefTypeInfo(href, ref.Put()) != S_OK) return "unresolved";
    const std::string lib = LibName(ref.Get());
    return (lib.empty() ? "" : lib + ".") + Doc(ref.Get(), MEMBERID_NIL).first + " " + GuidText(Attr(ref.Get()).guid);
  }

  // Released before the suite ends COM (TearDownTestSuite).
  static ComPtr<ITypeLib> lib_;
};

// Definition of the suite's shared library pointer.
ComPtr<ITypeLib> TypeLibrary::lib_;

TEST_F(TypeLibrary, LibraryAttributes) {
  TLIBATTR* la = nullptr;
  ASSERT_EQ(lib_->GetLibAttr(&la), S_OK);
  EXPECT_EQ(GuidText(la->guid), GuidText(LIBID_Larkdial));
  // The library is language-neutral US English (0x0409) and built for Win32, which is also why
  // slots are 4 bytes.
  EXPECT_EQ(la->lcid, 0x0409u);
  EXPECT_EQ(la->syskind, SYS_WIN32);
  EXPECT_EQ(la->wMajorVerNum, 1);
  EXPECT_EQ(la->wMinorVerNum, 0);
  // The loader adds LIBFLAG_FHASDISKIMAGE to any library read from a file.
  EXPECT_EQ(la->wLibFlags & ~LIBFLAG_FHASDISKIMAGE, LIBFLAG_FCONTROL);
  lib_->ReleaseTLibAttr(la);

  lark::UniqueBstr name, doc, file;
  ASSERT_EQ(lib_->GetDocumentation(-1, name.put(), doc.put(), nullptr, file.put()), S_OK);
  EXPECT_EQ(name.utf8(), "Larkdial");
  EXPECT_EQ(doc.utf8(), "Larkdial Library");
  // No help file is named, so the third BSTR stays null.
  EXPECT_EQ(file.get(), nullptr);
}

TEST_F(TypeLibrary, TypesInLibraryOrder) {
  // Exactly the six table rows, no more: an added type fails here before any row is compared.
  ASSERT_EQ(lib_->GetTypeInfoCount(), std::size(kTypes));
  for (UINT i = 0; i < std::size(kTypes); ++i) {
    const TypeRow& row = kTypes[i];
    SCOPED_TRACE(row.name);
    ComPtr<ITypeInfo> ti;
    ASSERT_EQ(lib_->GetTypeInfo(i, ti.Put()), S_OK);
    const auto [name, doc] = Doc(ti.Get(), MEMBERID_NIL);
    EXPECT_EQ(name, row.name);
    EXPECT_EQ(doc, row.doc);
    TYPEKIND kind{};
    EXPECT_EQ(lib_->GetTypeInfoType(i, &kind), S_OK);
    EXPECT_EQ(kind, row.kind);
    const TYPEATTR ta = Attr(ti.Get());
    EXPECT_EQ(GuidText(ta.guid), GuidText(row.guid));
    EXPECT_EQ(ta.typekind, row.kind);
    EXPECT_EQ(ta.wMajorVerNum, row.major);
    EXPECT_EQ(ta.wMinorVerNum, row.minor);
    // Found by GUID too, as hosts find the class and its interfaces.
    ComPtr<ITypeInfo> byGuid;
    // Each GUID must also resolve through GetTypeInfoOfGuid, not only by index.
    EXPECT_EQ(lib_->GetTypeInfoOfGuid(row.guid, byGuid.Put()), S_OK);
  }
}

// The dual interface as a vtable client (C++, early binding) sees it.
TEST_F(TypeLibrary, InterfaceVtableView) {
  ComPtr<ITypeInfo> ti;
  ASSERT_NO_FATAL_FAILURE(DualVtable("IFormLarkdial", ti));

  const TYPEATTR ta = Attr(ti.Get());
  EXPECT_EQ(ta.typekind, TKIND_INTERFACE);
  EXPECT_EQ(GuidText(ta.guid), GuidText(IID_IFormLarkdial));
  // Exact flags: dual, automation-compatible and dispatchable, nothing else.
  EXPECT_EQ(ta.wTypeFlags, TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FDISPATCHABLE);
  // IDispatch's 7 slots plus the table's 49 rows, 4 bytes each: 224 bytes.
  EXPECT_EQ(ta.cbSizeVft, (kDispatchEntries + std::size(kInterface)) * 4);
  ASSERT_EQ(ta.cFuncs, std::size(kInterface));
  // Its single base must be IDispatch, checked on the next line.
  ASSERT_EQ(ta.cImplTypes, 1);
  EXPECT_EQ(Impl(ti.Get(), 0, nullptr), "stdole.IDispatch " + GuidText(IID_IDispatch));
  CheckMembers(ti.Get(), kInterface, kVtableView);
}

// The same interface as a late-binding client (script, IDispatch::Invoke)
// sees it: IDispatch's entries first, retval parameters turned into results.
TEST_F(TypeLibrary, InterfaceDispatchView) {
  ComPtr<ITypeInfo> ti = Type("IFormLarkdial");
  ASSERT_NE(ti.Get(), nullptr);
  const TYPEATTR ta = Attr(ti.Get());
  EXPECT_EQ(ta.typekind, TKIND_DISPATCH);
  EXPECT_EQ(ta.wTypeFlags & (TYPEFLAG_FDUAL | TYPEFLAG_FDISPATCHABLE), TYPEFLAG_FDUAL | TYPEFLAG_FDISPATCHABLE);
  // A dispinterface's vtable is only IDispatch's 7 slots, 28 bytes, while its function list holds
  // those 7 plus all 49 members.
  EXPECT_EQ(ta.cbSizeVft, kDispatchEntries * 4);
  ASSERT_EQ(ta.cFuncs, kDispatchEntries + std::size(kInterface));
  EXPECT_EQ(Impl(ti.Get(), 0, nullptr), "stdole.IDispatch " + GuidText(IID_IDispatch));
  CheckMembers(ti.Get(), kInterface, kDispatchView);
}

TEST_F(TypeLibrary, EventsInterface) {
  ComPtr<ITypeInfo> ti = Type("IFormLarkdialEvents");
  ASSERT_NE(ti.Get(), nullptr);
  const TYPEATTR ta = Attr(ti.Get());
  EXPECT_EQ(ta.typekind, TKIND_DISPATCH);
  EXPECT_EQ(ta.wTypeFlags, TYPEFLAG_FDISPATCHABLE);
  ASSERT_EQ(ta.cFuncs, std::size(kEvents));
  EXPECT_EQ(ta.cImplTypes, 1);
  EXPECT_EQ(Impl(ti.Get(), 0, nullptr), "stdole.IDispatch " + GuidText(IID_IDispatch));
  // A pure dispinterface has no vtable view.
  HREFTYPE href = 0;
  // A pure dispinterface has no vtable half, so asking for implementation -1 must fail.
  EXPECT_NE(ti->GetRefTypeOfImplType(static_cast<UINT>(-1), &href), S_OK);
  CheckMembers(ti.Get(), kEvents, kEventsView);
}

TEST_F(TypeLibrary, ControlClass) {
  ComPtr<ITypeInfo> ti = Type("FormLarkdial");
  ASSERT_NE(ti.Get(), nullptr);
  const TYPEATTR ta = Attr(ti.Get());
  EXPECT_EQ(ta.typekind, TKIND_COCLASS);
  // Exactly creatable and a control; any other class flag fails.
  EXPECT_EQ(ta.wTypeFlags, TYPEFLAG_FCANCREATE | TYPEFLAG_FCONTROL);
  ASSERT_EQ(ta.cImplTypes, 2);
  struct {
    std::string type;
    INT flags;
  } const want[] = {
      {"IFormLarkdial " + GuidText(IID_IFormLarkdial), IMPLTYPEFLAG_FDEFAULT},
      {"IFormLarkdialEvents " + GuidText(DIID_IFormLarkdialEvents), IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE},
  };
  // Index 0 must be the default incoming interface and index 1 the default source of events.
  for (UINT i = 0; i < 2; ++i) {
    // Starting at -1 means flags that are never written fail the comparison.
    INT flags = -1;
    EXPECT_EQ(Impl(ti.Get(), i, &flags), want[i].type);
    EXPECT_EQ(flags, want[i].flags);
  }
}

TEST_F(TypeLibrary, Enumerations) {
  for (const EnumRow& row : kEnums) {
    SCOPED_TRACE(row.name);
    ComPtr<ITypeInfo> ti = Type(row.name);
    ASSERT_NE(ti.Get(), nullptr);
    const TYPEATTR ta = Attr(ti.Get());
    EXPECT_EQ(ta.typekind, TKIND_ENUM);
    // Enums are 4 bytes wide, like i4.
    EXPECT_EQ(ta.cbSizeInstance, 4u);
    ASSERT_EQ(ta.cVars, row.members.size());
    for (UINT i = 0; i < ta.cVars; ++i) {
      VARDESC* vd = nullptr;
      ASSERT_EQ(ti->GetVarDesc(i, &vd), S_OK);
      EXPECT_EQ(vd->varkind, VAR_CONST);
      const std::string type = TypeName(ti.Get(), vd->elemdescVar.tdesc);
      // Both spellings of a 32-bit integer are accepted for the constant's type.
      EXPECT_TRUE(type == "int" || type == "i4") << type;
      EXPECT_EQ(Names(ti.Get(), vd->memid), row.members[i].first);
      // Each enumerator must be a VT_I4 constant whose value matches its row.
      ASSERT_EQ(V_VT(vd->lpvarValue), VT_I4);
      EXPECT_EQ(V_I4(vd->lpvarValue), row.members[i].second);
      ti->ReleaseVarDesc(vd);
    }
  }
}

// OLE_COLOR and IFontDisp must be stdole2's own types: hosts recognise the
// colour and font properties by them (colour pickers, font dialogs).
TEST_F(TypeLibrary, StandardTypesResolveIntoStdole) {
  ComPtr<ITypeInfo> ti;
  ASSERT_NO_FATAL_FAILURE(DualVtable("IFormLarkdial", ti));

  struct Case {
    MEMBERID id;
    const char* alias;
    GUID aliasGuid;
    std::string target;  // what the alias stands for
  };
  // OLE_COLOR must be stdole's alias for an unsigned 32-bit value; IFontDisp must be stdole's
  // alias for the Font dispinterface, and that alias has no GUID of its own.
  const Case cases[] = {
      {DISPID_BACKCOLOR, "OLE_COLOR", ParseGuid(L"{66504301-BE0F-101A-8BBB-00AA00300CAB}"), "u4"},
      {DISPID_FONT, "IFontDisp", GUID_NULL, "stdole.Font {BEF6E003-A874-101A-8BBA-00AA00300CAB}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.alias);
    // The put entry takes the value itself: strip the pointer levels.
    FUNCDESC* fd = nullptr;
    // Finds the first put descriptor of the member id; non-matching descriptors are released at
    // once and the loop stops as soon as one is kept.
    for (UINT i = 0; i < std::size(kInterface) && !fd; ++i) {
      ASSERT_EQ(ti->GetFuncDesc(i, &fd), S_OK);
      if (fd->memid != c.id || fd->invkind != INVOKE_PROPERTYPUT) {
        ti->ReleaseFuncDesc(fd);
        fd = nullptr;
      }
    }
    ASSERT_NE(fd, nullptr);
    // Color's put takes OLE_COLOR directly while Font's takes one pointer level; the loop removes
    // however many there are.
    const TYPEDESC* td = &fd->lprgelemdescParam[0].tdesc;
    while (td->vt == VT_PTR) td = td->lptdesc;
    ASSERT_EQ(td->vt, VT_USERDEFINED);
    ComPtr<ITypeInfo> alias;
    ASSERT_EQ(ti->GetRefTypeInfo(td->hreftype, alias.Put()), S_OK);
    // The hreftype is read before this release because td points into the descriptor; the alias
    // type info itself stays valid.
    ti->ReleaseFuncDesc(fd);

    EXPECT_EQ(Doc(alias.Get(), MEMBERID_NIL).first, c.alias);
    ComPtr<ITypeLib> lib;
    UINT index = 0;
    ASSERT_EQ(alias->GetContainingTypeLib(lib.Put(), &index), S_OK);
    TLIBATTR* la = nullptr;
    ASSERT_EQ(lib->GetLibAttr(&la), S_OK);
    EXPECT_EQ(GuidText(la->guid), GuidText(kStdOleLib));
    // Major version 2 is the stdole2 library hosts expect.
    EXPECT_EQ(la->wMajorVerNum, 2);
    lib->ReleaseTLibAttr(la);

    TYPEATTR* ta = nullptr;
    ASSERT_EQ(alias->GetTypeAttr(&ta), S_OK);
    EXPECT_EQ(ta->typekind, TKIND_ALIAS);
    EXPECT_EQ(GuidText(ta->guid), GuidText(c.aliasGuid));
    std::string target;
    // A user-defined target prints as qualified name and GUID, e.g. "stdole.Font" and its GUID; a
    // plain target prints "u4" for an unsigned 32-bit value, otherwise its variant-type number.
    if (ta->tdescAlias.vt == VT_USERDEFINED) {
      ComPtr<ITypeInfo> to;
      ASSERT_EQ(alias->GetRefTypeInfo(ta->tdescAlias.hreftype, to.Put()), S_OK);
      target = LibName(to.Get()) + "." + Doc(to.Get(), MEMBERID_NIL).first + " " + GuidText(Attr(to.Get()).guid);
    } else {
      target = ta->tdescAlias.vt == VT_UI4 ? "u4" : "vt" + std::to_string(ta->tdescAlias.vt);
    }
    alias->ReleaseTypeAttr(ta);
    EXPECT_EQ(target, c.target);
  }
}

}  // namespace

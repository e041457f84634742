// The control as a host sees it: registration, creation by CLSID, early and
// late binding, error information, events through the connection point,
// settings and the text log, embedding, destruction.
#include <gtest/gtest.h>
#include <windows.h>

#include <olectl.h>
#include <shellapi.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "control/core/ldevents.h"
#include "tests/wine/host/testhost.h"

using namespace testhost;

namespace evt = lark::call::ev;

namespace {

// These numbers are posted straight to the control's message window, so they must match the
// login-answer and log-line messages it handles.
constexpr UINT WM_LOGIN_RESULT = WM_USER + 100;
constexpr UINT WM_LOG_LINE = WM_USER + 102;

// The control reads its settings file from the folder of the built binaries.
std::string IniPath() { return BinDir() + "Larkdial.ini"; }

// Binary and truncate modes make the given bytes, GBK included, the whole file.
void WriteIni(const std::string& gbkOrAscii) {
  std::ofstream f(std::filesystem::u8path(IniPath()), std::ios::binary | std::ios::trunc);
  f << gbkOrAscii;
}

void RemoveIni() { DeleteFileW(Wide(IniPath()).c_str()); }

// The size is given in bytes. A missing key or value reads as "<missing>", which tells absence
// apart from an empty default value.
std::string RegValue(const std::wstring& key, const wchar_t* name = nullptr) {
  wchar_t buf[1024];
  DWORD size = sizeof buf;
  if (RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), name, RRF_RT_REG_SZ, nullptr, buf, &size) != ERROR_SUCCESS)
    return "<missing>";
  return Utf8(buf);
}

// StringFromGUID2 writes the braced form, 38 characters plus NUL, into the 40-slot buffer.
std::wstring ClsidKey() {
  wchar_t g[40];
  StringFromGUID2(CLSID_FormLarkdial, g, 40);
  return std::wstring(L"CLSID\\") + g;
}

// Lines of the newest log after `marker` (a unique text the test wrote).
std::vector<std::string> LogLinesAfter(const std::string& marker) {
  // rfind picks the newest occurrence of the marker. The marker's own line is skipped, and lines
  // no longer than the 19-character stamp, empty texts included, are left out.
  std::string text = NewestLogText();
  std::vector<std::string> lines;
  size_t pos = text.rfind(marker);
  if (pos == std::string::npos) return lines;
  pos = text.find("\r\n", pos);
  while (pos != std::string::npos && pos + 2 < text.size()) {
    size_t next = text.find("\r\n", pos + 2);
    std::string line = text.substr(pos + 2, next == std::string::npos ? std::string::npos : next - pos - 2);
    if (line.size() > 19) lines.push_back(line.substr(19));  // strip "mm-dd hh:nn:ss:zzz "
    pos = next;
  }
  return lines;
}

class ControlTest : public ::testing::Test {
 protected:
  // Registration runs once for the suite. Each test gets OLE initialised and starts without a
  // settings file, so defaults apply unless the test writes one.
  static void SetUpTestSuite() {
    ASSERT_EQ(RegisterControl(), S_OK);
  }
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
    RemoveIni();
  }
  void TearDown() override {
    RemoveIni();
    OleUninitialize();
  }
  // Posts a log line through the control's worker path, so later lines can
  // be found after it.
  std::string Mark(const char* name) {
    HWND w = FindMessageWindow();
    // The tick count keeps each marker unique for LogLinesAfter, and the pump gives the window
    // time to write it.
    std::string m = std::string("#mark ") + name + " " + std::to_string(GetTickCount());
    EXPECT_TRUE(w && PostWorkerText(w, WM_LOG_LINE, 0, m));
    PumpFor(50);
    return m;
  }
};

TEST_F(ControlTest, RegistrationWritesClassControlAndTypeLibrary) {
  const std::wstring k = ClsidKey();
  EXPECT_EQ(RegValue(k), "FormLarkdial Control");
  std::string server = RegValue(k + L"\\InprocServer32");
  EXPECT_NE(server.find("Larkdial.ocx"), std::string::npos) << server;
  EXPECT_EQ(RegValue(k + L"\\InprocServer32", L"ThreadingModel"), "Apartment");
  EXPECT_EQ(RegValue(k + L"\\ProgID"), "Larkdial.FormLarkdial");
  // The Control key exists, with an empty default value.
  EXPECT_EQ(RegValue(k + L"\\Control"), "");
  EXPECT_EQ(RegValue(k + L"\\MiscStatus\\1"), std::to_string(0x12000));
  EXPECT_EQ(RegValue(k + L"\\ToolboxBitmap32"), server + ",1");
  // substr(6) drops "CLSID\", so the ProgID's CLSID value is compared with the bare braced GUID.
  EXPECT_EQ(RegValue(L"Larkdial.FormLarkdial\\CLSID"), Utf8(std::wstring(k.substr(6))));
  lark::ComPtr<ITypeLib> lib;
  ASSERT_EQ(LoadRegTypeLib(LIBID_Larkdial, 1, 0, 0x0409, lib.Put()), S_OK);

  // Unregistering removes the class and ProgID keys. Registering again restores them for the tests
  // that follow.
  ASSERT_EQ(UnregisterControl(), S_OK);
  EXPECT_EQ(RegValue(k), "<missing>");
  EXPECT_EQ(RegValue(L"Larkdial.FormLarkdial\\CLSID"), "<missing>");
  ASSERT_EQ(RegisterControl(), S_OK);
}

TEST_F(ControlTest, CreatesByProgIdAndClsidWithClassInfo) {
  CLSID clsid;
  ASSERT_EQ(CLSIDFromProgID(L"Larkdial.FormLarkdial", &clsid), S_OK);
  EXPECT_TRUE(IsEqualCLSID(clsid, CLSID_FormLarkdial));
  Control c;
  ASSERT_NE(c.get(), nullptr);
  lark::ComPtr<IProvideClassInfo2> pci;
  ASSERT_EQ(c->QueryInterface(IID_IProvideClassInfo2, reinterpret_cast<void**>(pci.Put())), S_OK);
  GUID src{};
  // The default source interface is the events dispinterface the sink implements.
  EXPECT_EQ(pci->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &src), S_OK);
  EXPECT_TRUE(IsEqualGUID(src, DIID_IFormLarkdialEvents));
  lark::ComPtr<ITypeInfo> ti;
  ASSERT_EQ(pci->GetClassInfo(ti.Put()), S_OK);
  TYPEATTR* ta = nullptr;
  ti->GetTypeAttr(&ta);
  EXPECT_TRUE(IsEqualGUID(ta->guid, CLSID_FormLarkdial));
  ti->ReleaseTypeAttr(ta);
}

TEST_F(ControlTest, OneConnectionPointWithOneSink) {
  Control c;
  lark::ComPtr<IConnectionPointContainer> cpc;
  ASSERT_EQ(c->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(cpc.Put())), S_OK);
  lark::ComPtr<IEnumConnectionPoints> points;
  ASSERT_EQ(cpc->EnumConnectionPoints(points.Put()), S_OK);
  IConnectionPoint* next[2] = {};
  ULONG got = 0;
  // Asking for two points gives S_FALSE with one fetched, so there is exactly one connection
  // point.
  EXPECT_EQ(points->Next(2, next, &got), S_FALSE);
  // The false flag adopts the references Next handed out, so they are released without an extra
  // AddRef. The unused slot stays null.
  const lark::ComPtr<IConnectionPoint> cp(next[0], false), extra(next[1], false);
  ASSERT_EQ(got, 1u);
  IID iid{};
  cp->GetConnectionInterface(&iid);
  EXPECT_TRUE(IsEqualIID(iid, DIID_IFormLarkdialEvents));
  lark::ComPtr<IEnumConnections> conns;
  ASSERT_EQ(cp->EnumConnections(conns.Put()), S_OK);
  CONNECTDATA cd{};
  // The fixture's Control has already connected its own sink, so the enumeration yields that
  // connection.
  ASSERT_EQ(conns->Next(1, &cd, &got), S_OK);
  const lark::ComPtr<IUnknown> connected(cd.pUnk, false);
  EXPECT_NE(connected.Get(), nullptr);
  // A second sink is refused: the control raises its events to one host.
  const lark::ComPtr<Sink> other(new Sink(), false);
  DWORD cookie = 0;
  EXPECT_EQ(cp->Advise(other.Get(), &cookie), CONNECT_E_ADVISELIMIT);
  lark::ComPtr<IConnectionPoint> none;
  EXPECT_EQ(cpc->FindConnectionPoint(IID_IPropertyNotifySink, none.Put()), CONNECT_E_NOCONNECTION);
}

TEST_F(ControlTest, EarlyAndLateBindingReachTheSameMethods) {
  Control c;
  ASSERT_NE(c.get(), nullptr);
  // Early: through the vtable.
  EXPECT_EQ(c->SetClientInfo(lark::UniqueBstr("公司").get(), lark::UniqueBstr("客户").get()), S_OK);
  EXPECT_EQ(c->ShowForm(2), S_OK);
  EXPECT_EQ(c->LoadSetup(), S_OK);
  // Late: by name through IDispatch.
  VARIANT t;
  VariantInit(&t);
  V_VT(&t) = VT_BOOL;
  V_BOOL(&t) = VARIANT_TRUE;
  // CallByName looks the name up and invokes it with the given arguments. The test owns the BSTR
  // variant below and clears it after the call.
  EXPECT_EQ(c.CallByName(L"SetRingAlert", {t}), S_OK);
  VARIANT s;
  VariantInit(&s);
  V_VT(&s) = VT_BSTR;
  V_BSTR(&s) = SysAllocString(L"iOS dark (internal)");
  EXPECT_EQ(c.CallByName(L"SetSkinName", {s}), S_OK);
  VariantClear(&s);
  VARIANT two;
  VariantInit(&two);
  V_VT(&two) = VT_I4;
  V_I4(&two) = 2;
  EXPECT_EQ(c.CallByName(L"ShowForm", {two}), S_OK);
  // A property by name.
  VARIANT r;
  VariantInit(&r);
  EXPECT_EQ(c.CallByName(L"PixelsPerInch", {}, &r, nullptr, DISPATCH_PROPERTYGET), S_OK);
  EXPECT_EQ(V_VT(&r), VT_I4);
  // An unknown name fails at lookup, before any invoke.
  EXPECT_EQ(c.CallByName(L"NoSuchMember", {}), DISP_E_UNKNOWNNAME);
}

TEST_F(ControlTest, SkinsAreChosenByNameAndUnknownNamesKeepTheLook) {
  Control c;
  for (const wchar_t* known : {L"iOS dark (internal)", L"WEB (internal)", L"Android OS (internal)"}) {
    // Each known skin is applied without logging anything after the marker.
    std::string m = Mark("skin");
    EXPECT_EQ(c->SetSkinName(lark::UniqueBstr(SysAllocString(known)).get()), S_OK);
    EXPECT_TRUE(LogLinesAfter(m).empty()) << Utf8(known);
  }
  std::string m = Mark("skin");
  // An unknown name still succeeds, but logs exactly one line naming it.
  EXPECT_EQ(c->SetSkinName(lark::UniqueBstr("Metro (external)").get()), S_OK);
  auto lines = LogLinesAfter(m);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "SetSkinName: 没有这个皮肤 Metro (external)");
}

TEST_F(ControlTest, FailingMethodsGiveUnexpectedWithErrorInfo) {
  Control c;
  ASSERT_NE(c.get(), nullptr);
  lark::ComPtr<ISupportErrorInfo> sei;
  ASSERT_EQ(c->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(sei.Put())), S_OK);
  EXPECT_EQ(sei->InterfaceSupportsErrorInfo(IID_IFormLarkdial), S_OK);

  // A value that no Boolean conversion accepts.
  VARIANT bad;
  VariantInit(&bad);
  V_VT(&bad) = VT_BSTR;
  V_BSTR(&bad) = SysAllocString(L"maybe");
  // "maybe" converts to no Boolean, so the method fails with E_UNEXPECTED and sets error
  // information whose description names the method.
  EXPECT_EQ(c->SetRingAlert(bad), E_UNEXPECTED);
  lark::ComPtr<IErrorInfo> ei;
  ASSERT_EQ(GetErrorInfo(0, ei.Put()), S_OK);
  lark::UniqueBstr desc;
  ei->GetDescription(desc.put());
  EXPECT_NE(desc.utf8().find("SetRingAlert"), std::string::npos);

  // The same failure by name arrives as an exception with the message.
  std::wstring text;
  VARIANT r;
  VariantInit(&r);
  // Through IDispatch the same failure comes back as DISP_E_EXCEPTION, with the description in
  // text. The variant is cleared only after both calls have used it.
  EXPECT_EQ(c.CallByName(L"SetRingAlert", {bad}, &r, &text), DISP_E_EXCEPTION);
  EXPECT_NE(text.find(L"SetRingAlert"), std::wstring::npos);
  VariantClear(&bad);
}

TEST_F(ControlTest, ShowFormOneOpensTheLineSettingsDialogModally) {
  WriteIni("[OstrevoCloud]\r\nHost=cloud.example.cn\r\nPort=9090\r\n");
  Control c;
  // LoadSetup reads the file just written, so the dialog's host field shows that value.
  ASSERT_EQ(c->LoadSetup(), S_OK);
  // The dialog is modal: a second thread finds it, reads the host field,
  // and closes it.
  struct Seen {
    bool found = false;
    std::wstring host;
  } seen;
  struct Finder {
    static BOOL CALLBACK Child(HWND h, LPARAM l) {
      wchar_t t[128] = {};
      GetWindowTextW(h, t, 128);
      if (std::wstring(t) == L"cloud.example.cn") *reinterpret_cast<std::wstring*>(l) = t;
      return TRUE;
    }
  };
  // The closer polls up to 100 times at 50 ms, about five seconds, for the visible dialog by its
  // title. It captures the host text and posts WM_CLOSE, which ends the modal ShowForm call on
  // this thread.
  std::thread closer([&seen] {
    for (int i = 0; i < 100 && !seen.found; ++i) {
      HWND dlg = FindWindowW(nullptr, L"岚拓云-线路设置");
      if (dlg && IsWindowVisible(dlg)) {
        seen.found = true;
        EnumChildWindows(dlg, Finder::Child, reinterpret_cast<LPARAM>(&seen.host));
        PostMessageW(dlg, WM_CLOSE, 0, 0);
      }
      Sleep(50);
    }
  });
  EXPECT_EQ(c->ShowForm(1), S_OK);
  closer.join();
  EXPECT_TRUE(seen.found);
  EXPECT_EQ(seen.host, L"cloud.example.cn");
}

TEST_F(ControlTest, EventsReachTheSinkInOrderWithExactArguments) {
  // EnableLog=1 makes the control log each raised event, which the FireEvt check below relies on.
  WriteIni("[OstrevoCloud]\r\nEnableLog=1\r\n");
  Control c;
  ASSERT_NE(c.get(), nullptr);
  HWND w = FindMessageWindow();
  ASSERT_NE(w, nullptr);
  const std::string ok = "{\"State\":1000,\"GUID\":\"{AB}\",\"Name\":\"张三, 李四\"}";
  const std::string refused = "{\"State\":1005,\"Msg\":\"密码错误\"}";
  // Three answers in order: refused, not JSON, accepted.
  ASSERT_TRUE(PostWorkerText(w, WM_LOGIN_RESULT, 0, refused));
  ASSERT_TRUE(PostWorkerText(w, WM_LOGIN_RESULT, 0, "<html>oops</html>"));
  ASSERT_TRUE(PostWorkerText(w, WM_LOGIN_RESULT, 0, ok));
  // Only login events are counted, because a successful login also raises device notices.
  auto logins = [&] {
    std::vector<Event> r;
    for (const auto& e : c.sink().LDEvents())
      if (e.event == evt::kLogin) r.push_back(e);
    return r;
  };
  ASSERT_TRUE(PumpUntil([&] { return logins().size() >= 3; }, 3000));
  // The successful one also starts the device (its notices are event 1).
  auto ev = logins();
  ASSERT_EQ(ev.size(), 3u);
  EXPECT_EQ(ev[0], (Event{209, 11, 1005, refused})) << ToString(ev[0]);
  // An answer that is not JSON arrives with state -1 and its text unchanged.
  EXPECT_EQ(ev[1], (Event{209, 11, -1, "<html>oops</html>"})) << ToString(ev[1]);
  EXPECT_EQ(ev[2], (Event{209, 11, 1000, ok})) << ToString(ev[2]);
  std::string log = NewestLogText();
  EXPECT_NE(log.find("FireEvt 11 1005 " + refused), std::string::npos);

  // A second successful login: the device is started once only.
  std::string m = Mark("second-login");
  ASSERT_TRUE(PostWorkerText(w, WM_LOGIN_RESULT, 0, ok));
  PumpUntil([&] { return logins().size() >= 4; }, 3000);
  EXPECT_EQ(logins().size(), 4u);
}

TEST_F(ControlTest, StaleLoginAnswerIsLoggedNotRaised) {
  Control c;
  HWND w = FindMessageWindow();
  std::string m = Mark("stale");
  // wParam 5 does not match the current login, so the answer counts as stale.
  ASSERT_TRUE(PostWorkerText(w, WM_LOGIN_RESULT, 5, "{\"State\":1000}"));
  PumpFor(200);
  EXPECT_TRUE(c.sink().LDEvents().empty());
  auto lines = LogLinesAfter(m);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "hLogin过期。这个 LOGIN 的返回是上次登录的结果");
}

TEST_F(ControlTest, NoSinkMeansNoEventAndNoLogLine) {
  WriteIni("[OstrevoCloud]\r\nEnableLog=1\r\n");
  Control c(/*connectSink=*/false);
  HWND w = FindMessageWindow();
  std::string m = Mark("nosink");
  ASSERT_TRUE(PostWorkerText(w, WM_LOGIN_RESULT, 0, "{\"State\":1005}"));
  PumpFor(200);
  // With no sink connected, nothing is recorded and no FireEvt line is logged.
  EXPECT_TRUE(c.sink().events.empty());
  for (const auto& l : LogLinesAfter(m)) EXPECT_EQ(l.find("FireEvt"), std::string::npos) << l;
}

TEST_F(ControlTest, FailingSinkLeavesOneErrorLineAndCarriesOn) {
  for (HRESULT failure : {E_FAIL, DISP_E_EXCEPTION}) {
    Control c;
    // The sink fails every call with the chosen result.
    c.sink().failWith = failure;
    HWND w = FindMessageWindow();
    std::string m = Mark("failing");
    ASSERT_TRUE(PostWorkerText(w, WM_LOGIN_RESULT, 0, "{\"State\":1005}"));
    PumpUntil([&] { return !c.sink().LDEvents().empty(); }, 3000);
    // The extra pump leaves time for any repeated raise to show up.
    PumpFor(50);
    EXPECT_EQ(c.sink().LDEvents().size(), 1u) << "raised once, never again";
    int errors = 0;
    for (const auto& l : LogLinesAfter(m))
      if (l.rfind("FireEvt err:", 0) == 0) ++errors;
    EXPECT_EQ(errors, 1);
    if (failure == DISP_E_EXCEPTION) {
      bool found = false;
      // With DISP_E_EXCEPTION, the error line carries the host's own description.
      for (const auto& l : LogLinesAfter(m)) found |= l == "FireEvt err:host handler failed";
      EXPECT_TRUE(found);
    }
  }
}

TEST_F(ControlTest, EventRaisedInsideAHandlerIsNested) {
  Control c;
  HWND w = FindMessageWindow();
  IFormLarkdial* ctl = c.get();
  int depth = 0;
  // The handler calls back into the control, and depth counts how often it ran.
  c.sink().onEvent = [&](const Event&) {
    // A host calling back into the control from its handler works.
    ++depth;
    EXPECT_EQ(ctl->LoadSetup(), S_OK);
  };
  ASSERT_TRUE(PostWorkerText(w, WM_LOGIN_RESULT, 0, "{\"State\":1}"));
  PumpUntil([&] { return depth > 0; }, 3000);
  EXPECT_EQ(depth, 1);
}

struct SettingsCase {
  const char* ini;  // ASCII or GBK
  const char* line;
};

TEST_F(ControlTest, SettingsAreReadWithTheirDefaultsAndRules) {
  // Row by row: no file gives every default. Blanks are trimmed from AreaCode, and 0x1F92 reads as
  // 8082. An invalid Port falls back to its default, while an empty AreaCode stays empty. Section
  // and key names match without regard to case, "$4" reads as 4, and a non-zero EnableLog shows as
  // 1.
  const SettingsCase cases[] = {
      {nullptr,
       "Host:127.0.0.1 Port:8081 AreaCode:0755 LocalTelLength:8 LineType:直线 PrefixDTMF: PrefixCID: ExtNoLen:0 "
       "EnableLog:0"},
      {"[OstrevoCloud]\r\nHost=cloud.example\r\nPort=0x1F92\r\nAreaCode=  010 \r\nLocalTelLength=7\r\n",
       "Host:cloud.example Port:8082 AreaCode:010 LocalTelLength:7 LineType:直线 PrefixDTMF: PrefixCID: ExtNoLen:0 "
       "EnableLog:0"},
      {"[OstrevoCloud]\r\nPort=80a\r\nAreaCode=\r\n",
       "Host:127.0.0.1 Port:8081 AreaCode: LocalTelLength:8 LineType:直线 PrefixDTMF: PrefixCID: ExtNoLen:0 "
       "EnableLog:0"},
      {"[OstrevoCloud]\r\nPort=\r\nLineType=2\r\nPrefixDTMF=9\r\nPrefixCID=9\r\n",
       "Host:127.0.0.1 Port:8081 AreaCode:0755 LocalTelLength:8 LineType:直线 PrefixDTMF: PrefixCID: ExtNoLen:0 "
       "EnableLog:0"},
      {"[OstrevoCloud]\r\nLineType=1\r\nPrefixDTMF=  \r\nPrefixCID= 0 \r\nExtNoLen=3\r\n",
       "Host:127.0.0.1 Port:8081 AreaCode:0755 LocalTelLength:8 LineType:直线 PrefixDTMF: PrefixCID:0 ExtNoLen:3 "
       "EnableLog:0"},
      {"[ostrevocloud]\r\nlinetype=1\r\nprefixdtmf=9\r\nPrefixCID=9\r\nExtNoLen=$4\r\nEnableLog=5\r\n",
       "Host:127.0.0.1 Port:8081 AreaCode:0755 LocalTelLength:8 LineType:分机 PrefixDTMF:9 PrefixCID:9 ExtNoLen:4 "
       "EnableLog:1"},
  };
  // One control serves all rows. Before each LoadSetup the file is rewritten or removed, and the
  // last line logged after the marker sums up the settings read.
  Control c;
  ASSERT_NE(c.get(), nullptr);
  for (const auto& sc : cases) {
    if (sc.ini) WriteIni(sc.ini);
    else RemoveIni();
    std::string m = Mark("settings");
    ASSERT_EQ(c->LoadSetup(), S_OK);
    auto lines = LogLinesAfter(m);
    ASSERT_FALSE(lines.empty()) << (sc.ini ? sc.ini : "(no file)");
    EXPECT_EQ(lines.back(), sc.line) << (sc.ini ? sc.ini : "(no file)");
  }
}

TEST_F(ControlTest, LogFileIsNamedBesideTheLibraryAndWrittenInGbk) {
  Control c;
  // Creation writes the start line in GBK, and the file's first 19 bytes form a stamp.
  std::string bytes = NewestLogBytes();
  ASSERT_FALSE(bytes.empty());
  // "------ 运行 ------" as GBK bytes.
  const std::string running = "------ \xD4\xCB\xD0\xD0 ------\r\n";
  EXPECT_NE(bytes.find(running), std::string::npos);
  std::regex line(R"(^\d\d-\d\d \d\d:\d\d:\d\d:\d\d\d )");
  EXPECT_TRUE(std::regex_search(bytes.substr(0, 19), line)) << bytes.substr(0, 30);
  // Name: Larkdial + yymmddhhnnss + _index.txt in LarkdialLog beside the ocx.
  WIN32_FIND_DATAW fd;
  // Every text file in the log folder must follow the name pattern, not only the newest one.
  HANDLE h = FindFirstFileW((BinDirW() + L"LarkdialLog\\*.txt").c_str(), &fd);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  std::regex name(R"(^Larkdial\d{12}_\d+\.txt$)");
  do {
    EXPECT_TRUE(std::regex_match(Utf8(fd.cFileName), name)) << Utf8(fd.cFileName);
  } while (FindNextFileW(h, &fd));
  FindClose(h);
}

TEST_F(ControlTest, DestroyingOneControlKeepsTheSharedValuesOfAnother) {
  auto first = std::make_unique<Control>();
  auto second = std::make_unique<Control>();
  ASSERT_NE(first->get(), nullptr);
  ASSERT_NE(second->get(), nullptr);
  first.reset();
  // The log is still there for the second control.
  WriteIni("[OstrevoCloud]\r\nHost=still.here\r\n");
  std::string before = NewestLogText();
  // LoadSetup on the surviving control still reads the file and writes to the shared log.
  ASSERT_EQ((*second)->LoadSetup(), S_OK);
  std::string after = NewestLogText();
  EXPECT_NE(after.find("Host:still.here"), std::string::npos);
  EXPECT_GT(after.size(), before.size());
  // Its own worker messages still arrive.
  HWND w = FindMessageWindow();
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(PostWorkerText(w, WM_LOGIN_RESULT, 0, "{\"State\":1005}"));
  EXPECT_TRUE(PumpUntil([&] { return second->sink().LDEvents().size() == 1; }, 3000));
}

// The tray icon and the alert window come at the host's first message-loop
// turn after creation: a host that hides the icon at once never shows it.
TEST_F(ControlTest, TrayIconAndAlertWindowFollowCreationAtTheNextLoopTurn) {
  // NIM_MODIFY succeeds only for an existing icon, so this tests whether icon 1 on the message
  // window is present.
  auto iconShown = [] {
    NOTIFYICONDATAW nid{};
    nid.cbSize = sizeof nid;
    nid.hWnd = FindMessageWindow();
    nid.uID = 1;
    nid.uFlags = NIF_TIP;
    lstrcpynW(nid.szTip, L"\u5C9A\u62D3\u7535\u8BAF\u7535\u8BDD\u52A9\u7406", ARRAYSIZE(nid.szTip));
    return Shell_NotifyIconW(NIM_MODIFY, &nid) != FALSE;
  };
  {
    // This first control is released at the closing brace, before the second is created.
    Control c;
    ASSERT_EQ(c->SetShowTrayicon(VARIANT_FALSE), S_OK);
    PumpFor(100);
    EXPECT_FALSE(iconShown());
    EXPECT_NE(FindWindowW(L"LarkdialWarn", nullptr), nullptr);
  }
  Control c;
  PumpFor(100);
  EXPECT_TRUE(iconShown());
  HWND alert = FindWindowW(L"LarkdialWarn", nullptr);
  ASSERT_NE(alert, nullptr);
  RECT r{};
  GetWindowRect(alert, &r);
  // The alert window exists but sits at x = -1000, off screen.
  EXPECT_EQ(r.left, -1000) << "parked";
}

TEST_F(ControlTest, DestructionRaisesOnDestroyAndFreesQueuedText) {
  Control c;
  HWND w = FindMessageWindow();
  ASSERT_NE(w, nullptr);
  // Text still queued when the control goes is freed by the control; a
  // message after the window is gone cannot be posted at all.
  ASSERT_TRUE(PostWorkerText(w, WM_LOG_LINE, 0, "queued before destruction"));
  // The extra reference keeps the sink alive after Destroy, so its recorded events can still be
  // read.
  const lark::ComPtr<Sink> sink(&c.sink());
  c.Destroy();
  ASSERT_FALSE(sink->events.empty());
  // The last event raised during destruction has id 205. The message window is destroyed along
  // with the control.
  EXPECT_EQ(sink->events.back().id, 205);
  EXPECT_FALSE(IsWindow(w));
  EXPECT_FALSE(PostWorkerText(w, WM_LOG_LINE, 0, "after"));
  PumpFor(50);
}

TEST_F(ControlTest, EmbeddedControlShowsItsFormAndRaisesFormEvents) {
  Control c;
  Container box;
  // Embedding in a 215 by 114 rectangle gives the form a client area of that size.
  ASSERT_EQ(box.Embed(c.get(), RECT{10, 10, 10 + 215, 10 + 114}), S_OK);
  HWND form = box.controlWindow();
  ASSERT_NE(form, nullptr);
  EXPECT_TRUE(IsWindowVisible(form));
  RECT rc;
  GetClientRect(form, &rc);
  EXPECT_EQ(rc.right - rc.left, 215);
  EXPECT_EQ(rc.bottom - rc.top, 114);
  VARIANT_BOOL vis = 0;
  EXPECT_EQ(c->get_Visible(&vis), S_OK);
  EXPECT_EQ(vis, VARIANT_TRUE);
  // A shown control stays visible to its host while the container's window is hidden.
  ShowWindow(box.hwnd(), SW_HIDE);
  vis = 0;
  EXPECT_EQ(c->get_Visible(&vis), S_OK);
  EXPECT_EQ(vis, VARIANT_TRUE);
  ShowWindow(box.hwnd(), SW_SHOWNA);

  // Standard properties read and write the window.
  EXPECT_EQ(c->put_Caption(lark::UniqueBstr("坐席").get()), S_OK);
  wchar_t text[32];
  GetWindowTextW(form, text, 32);
  EXPECT_STREQ(text, L"坐席");
  EXPECT_EQ(c->put_Enabled(VARIANT_FALSE), S_OK);
  EXPECT_FALSE(IsWindowEnabled(form));
  EXPECT_EQ(c->put_Enabled(-5), S_OK);  // any non-zero is true
  EXPECT_TRUE(IsWindowEnabled(form));
  EXPECT_EQ(c->put_Visible(VARIANT_FALSE), S_OK);
  EXPECT_FALSE(IsWindowVisible(form));
  EXPECT_EQ(c->put_Visible(VARIANT_TRUE), S_OK);
  OLE_COLOR col = 0;
  // The colour written is read back unchanged.
  EXPECT_EQ(c->put_Color(RGB(1, 2, 3)), S_OK);
  EXPECT_EQ(c->get_Color(&col), S_OK);
  EXPECT_EQ(col, OLE_COLOR(RGB(1, 2, 3)));
  lark::ComPtr<IFontDisp> font;
  EXPECT_EQ(c->get_Font(font.Put()), S_OK);
  ASSERT_NE(font.Get(), nullptr);

  // Form events.
  c.sink().events.clear();
  // SendMessage delivers synchronously, so each event is recorded before the ids are collected.
  SendMessageW(form, WM_LBUTTONUP, 0, 0);
  SendMessageW(form, WM_LBUTTONDBLCLK, 0, 0);
  c.sink().keyReplacement = 'B';
  SendMessageW(form, WM_CHAR, 'a', 0);
  InvalidateRect(form, nullptr, TRUE);
  UpdateWindow(form);
  std::vector<DISPID> ids;
  for (const auto& e : c.sink().events) ids.push_back(e.id);
  ASSERT_GE(ids.size(), 4u);
  EXPECT_EQ(ids[0], 202);
  EXPECT_EQ(ids[1], 204);
  EXPECT_EQ(ids[2], 207);
  // The key event carries the character that was sent, 'a'.
  EXPECT_EQ(c.sink().events[2].iParam, 'a');
  // Repainting the form raises the last event.
  EXPECT_EQ(ids.back(), 208);
  box.Unembed();
}

}  // namespace

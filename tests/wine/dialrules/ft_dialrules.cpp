/*
 * Checks that dial rule XML files load into a TTelRule through LoadDialRuleFile. The fixture gives
 * each test a temporary folder with a Chinese-named subfolder, writes files into it and deletes
 * them afterwards. One test loads the DialRule.xml beside the program and classifies dialled and
 * received numbers with it. The other two check which XML node kinds the loader keeps, and that
 * bad or absent files raise a DialRuleError naming the file and the fault.
 */
#include <gtest/gtest.h>
#include <windows.h>
#include <objbase.h>

#include <string>
#include <vector>

#include "common/win/encoding.h"
#include "dialrules/win/dialrule_xml.h"

namespace lark::dial {
namespace {

// Returns the program's folder with its trailing separator, e.g. "C:\bin\t.exe" gives "C:\bin\";
// either slash counts as a separator.
std::wstring ExeDir() {
  wchar_t buf[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, buf, MAX_PATH);
  std::wstring p(buf, n);
  return p.substr(0, p.find_last_of(L"\\/") + 1);
}

class DialRuleFile : public testing::Test {
 protected:
  void SetUp() override {
    // Initialized per test and balanced by CoUninitialize in TearDown, because the loader parses
    // through MSXML.
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    wchar_t tmp[MAX_PATH];
    GetTempPathW(MAX_PATH, tmp);
    // A Chinese folder name: the UTF-8 path must reach MSXML intact.
    dir_ = std::wstring(tmp) + L"ft_dialrules_" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(dir_.c_str(), nullptr);
    // The outer folder is kept so TearDown can remove both levels; the process id keeps concurrent
    // runs apart.
    parent_ = dir_;
    dir_ += L"\\拨号规则";
    CreateDirectoryW(dir_.c_str(), nullptr);
  }
  void TearDown() override {
    // Files go first, then the inner folder, then the outer one, because RemoveDirectoryW fails on
    // a folder that is not empty.
    for (const auto& f : written_) DeleteFileW(f.c_str());
    RemoveDirectoryW(dir_.c_str());
    RemoveDirectoryW(parent_.c_str());
    CoUninitialize();
  }

  // The path is recorded before the file is created, so TearDown tries to delete it even if
  // creation failed; the UTF-8 path is what LoadDialRuleFile takes.
  std::string Write(const wchar_t* name, const std::string& bytes) {
    std::wstring path = dir_ + L"\\" + name;
    written_.push_back(path);
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(h, bytes.data(), DWORD(bytes.size()), &written, nullptr);
    CloseHandle(h);
    return lark::WideToUtf8(path);
  }

  std::wstring parent_, dir_;
  std::vector<std::wstring> written_;
};

TEST_F(DialRuleFile, ShippedFileLoadsAndClassifiesRealNumbers) {
  TTelRule r;
  ASSERT_NO_THROW(LoadDialRuleFile(lark::WideToUtf8(ExeDir() + L"DialRule.xml"), r));
  EXPECT_EQ(r.MobilTelLength, 11);
  EXPECT_EQ(r.MaxIPPrefixLen, 5);
  EXPECT_EQ(r.MaxAreaCodeLen, 4);

  // LookupLocalArea fills the empty Province and City fields from the area code "0571".
  TLocalInfo local{"0571", "", "", 8};
  r.LookupLocalArea(local);
  EXPECT_EQ(local.Province, "浙江");
  EXPECT_EQ(local.City, "杭州");

  struct {
    const char* digits;
    int kind;
    const char* lookup;
    const char* info;
  } dialled[] = {
      {"1795113912345678", tkMobile, "13912345678", "浙江杭州"},
      {"075526881234", tkFixed, "075526881234", "广东深圳"},
      {"87654321", tkFixed, "057187654321", "浙江杭州"},
      {"10086", tkShortNo, "10086", "中国移动客服"},
      {"4008123456", tkINet, "4008123456", "企业服务热线"},
  };
  for (const auto& c : dialled) {
    TTelAttr a;
    TTelRule::ResetTelAttr(a, local);
    std::string digits;
    // Digits are fed one at a time with the growing prefix, as a phone dials them; a local number
    // such as "87654321" then gets the local code prepended, giving "057187654321".
    for (const char* p = c.digits; *p; ++p) {
      digits += *p;
      r.FeedDialledNumber(digits, a);
    }
    EXPECT_EQ(a.Stage, tsComplete) << c.digits;
    EXPECT_EQ(a.Kind, c.kind) << c.digits;
    EXPECT_EQ(WithLocalAreaCode(DialledLookupNumber(digits, a), a.Kind, local), c.lookup)
        << c.digits;
    EXPECT_EQ(DialledInfoText(a), c.info) << c.digits;
  }

  struct {
    const char* number;
    int kind;
    const char* after;
    const char* info;
  } received[] = {
      {"018612345678", tkMobile, "18612345678", "中国联通"},
      {"02162345678", tkFixed, "02162345678", "上海上海"},
      {"95555", tkShortNo, "95555", "招商银行"},
  };
  for (const auto& c : received) {
    TTelAttr a;
    TTelRule::ResetTelAttr(a, local);
    // Kind is preset to tkFixed before classifying; the call may rewrite the number, e.g.
    // "018612345678" becomes "18612345678" as a mobile.
    a.Kind = tkFixed;
    std::string number = c.number;
    r.ClassifyCallerNumber(number, a);
    EXPECT_EQ(a.Kind, c.kind) << c.number;
    EXPECT_EQ(number, c.after) << c.number;
    EXPECT_EQ(CallerInfoText(a), c.info) << c.number;
  }
}

TEST_F(DialRuleFile, AdapterKeepsElementsAndAttributesOnly) {
  std::string path = Write(L"small.xml",
                           "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                           "<Rules>\r\n"
                           "  <ShortTelNos>\r\n"
                           "    <!-- 注释不是条目 -->\r\n"
                           "    text between entries\r\n"
                           "    <Entry ShortTelNo=\"95588\" ServiceName=\"工行 &amp; 客服\"/>\r\n"
                           "  </ShortTelNos>\r\n"
                           "  <AreaCodes><A AreaCode=\" 010 \" TelLength=\"8\" Province=\"\"/></AreaCodes>\r\n"
                           "</Rules>\r\n");
  TTelRule r;
  ASSERT_NO_THROW(LoadDialRuleFile(path, r));
  // The comment and the loose text are not counted as entries, so exactly one entry remains; its
  // "&amp;" arrives decoded.
  ASSERT_EQ(r.ShortTelNos.size(), 1u);
  EXPECT_EQ(r.ShortTelNos[0].ServiceName, "工行 & 客服");
  ASSERT_EQ(r.AreaCodes.size(), 1u);
  // The attribute value " 010 " arrives trimmed of its spaces.
  EXPECT_EQ(r.AreaCodes[0].AreaCode, "010");
}

TEST_F(DialRuleFile, MalformedFilesGiveAClearError) {
  struct {
    const wchar_t* name;
    const char* content;  // nullptr: the file is not there
    const char* says;
  } cases[] = {
      {L"broken.xml", "<DialRule><AreaCodes></DialRule>", "不是正确的 XML 文件"},
      {L"empty.xml", "", "不是正确的 XML 文件"},
      {L"noattr.xml",
       "<DialRule><AreaCodes><Item AreaCode=\"010\" Province=\"北京\"/></AreaCodes></DialRule>",
       "AreaCodes 第 1 项 <Item> 缺少属性 \"TelLength\""},
      {L"notint.xml",
       "<DialRule><AreaCodes><Item AreaCode=\"010\" TelLength=\"八\"/></AreaCodes></DialRule>",
       "的属性 \"TelLength\" 不是整数：\"八\""},
      {L"mobile.xml",
       "<DialRule><MobilCodeSegs><Item CodeSeg=\"139\" ServiceName=\"移动\"/></MobilCodeSegs>"
       "</DialRule>",
       "MobilCodeSegs 缺少属性 \"TelLength\""},
      {L"missing.xml", nullptr, "不存在或无法访问"},
  };
  for (const auto& c : cases) {
    // For the missing case the path is built but nothing is written, so the file does not exist.
    std::string path = c.content ? Write(c.name, c.content) : lark::WideToUtf8(dir_ + L"\\" + c.name);
    TTelRule r;
    try {
      LoadDialRuleFile(path, r);
      // Reached only if loading did not throw; any exception other than DialRuleError escapes and
      // fails the test.
      ADD_FAILURE() << "no error for " << path;
    } catch (const DialRuleError& e) {
      std::string msg = e.what();
      EXPECT_NE(msg.find(c.says), std::string::npos) << msg;
      // Every message must also contain the path it was given, including the Chinese folder name.
      EXPECT_NE(msg.find(path), std::string::npos) << msg;
    }
  }
}

}  // namespace
}  // namespace lark::dial

/*
 * Drives a RefCloud end to end over real HTTP on a loopback port, checking its answers, what it
 * stores and how its test-control API behaves. Each test starts from a fresh temporary directory
 * whose upgrade tree holds one small file, then starts a server on an OS-chosen port. Most
 * requests go through an httplib client that sends targets byte for byte; raw sockets are used
 * where a test must see the head, the exact stream or how the connection ends. The helpers sign
 * API targets the way the clients do. Tests read results back through the /_test/ endpoints, which
 * list received requests, call logs and recordings, install faults, and reset state.
 */
#include "tools/refcloud/digest.h"
#include "tools/refcloud/service.h"
#include "tools/refcloud/textcode.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace refcloud {
namespace {
namespace fs = std::filesystem;
using json = nlohmann::json;

const std::string kPwdUpper = "E10ADC3949BA59ABBE56E057F20F883E";  // MD5 of "123456"
const std::string kPwdLower = "e10adc3949ba59abbe56e057f20f883e";
// Every delimiter line in the hand-built multipart bodies is this exact text, and the closing line
// is this text followed by "--".
const std::string kDelim = "-----------------------------7cf1d6c47c";

// GBK bytes of a UTF-8 text, percent-encoded as our control sends them.
std::string gbkParam(const std::string& utf8) { return urlEncode(utf8ToGbk(utf8).value()); }

// Builds a multipart body with one file part named file1, carrying the raw filename bytes and the
// content, and one empty text1 part. Callers send it with a bare "multipart/form-data" type that
// names no boundary, so the server has to take the delimiter from the body's first line.
std::string uploadBody(const std::string& pathBytes, const std::string& wav) {
  return kDelim + "\r\nContent-Disposition: form-data; name=\"file1\"; filename=\"" + pathBytes +
         "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + wav + "\r\n" + kDelim +
         "\r\nContent-Disposition: form-data; name=\"text1\"\r\n\r\n\r\n" + kDelim + "--";
}

class Cloud : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the XXXXXX in place, so the template has to be a writable array and not a
    // string literal.
    char tmpl[] = "/tmp/refcloud-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    tmp_ = tmpl;
    // The eight-byte "<rules/>" file is what the upgrade tests fetch; its size is why the cut
    // answers announce Content-Length: 8.
    fs::create_directories(tmp_ / "up" / "sub");
    std::ofstream(tmp_ / "up" / "sub" / "DialRule.xml", std::ios::binary) << "<rules/>";
    start();
  }
  // The server is destroyed before the directory is removed, so it has stopped using its data
  // files and log by the time they are deleted.
  void TearDown() override {
    cloud_.reset();
    fs::remove_all(tmp_);
  }

  // Can be called again after cloud_.reset(): the data directory stays the same, so stored data
  // carries over, while port 0 gives a new port that forces a new client.
  void start() {
    Options o;
    o.port = 0;
    o.dataDir = tmp_ / "data";
    o.upgradeDir = tmp_ / "up";
    o.logFile = tmp_ / "refcloud.log";
    cloud_ = std::make_unique<RefCloud>(o);
    std::string error;
    ASSERT_TRUE(cloud_->start(&error)) << error;
    cli_ = client();
  }

  // Each call makes a separate connection object. This lets a test hold one request open, or use a
  // shorter timeout, without disturbing cli_.
  std::unique_ptr<httplib::Client> client() const {
    auto c = std::make_unique<httplib::Client>("127.0.0.1", cloud_->port());
    c->set_url_encode(false);  // targets are sent byte for byte as built
    c->set_read_timeout(10, 0);
    return c;
  }

  // "/api.aspx?KEY=..&M=code&<idName>=id" + rest, as the clients build it.
  static std::string target(const std::string& code, const std::string& idName,
                            const std::string& id, const std::string& rest,
                            const std::string& path = "/api.aspx") {
    // Only "M=code&idName=id" is signed; rest follows unsigned. Example:
    // target("1021","EnterpriseID","10000","&R=7") gives "/api.aspx?KEY=" +
    // md5HexUpper("M=1021&EnterpriseID=10000") + "&M=1021&EnterpriseID=10000&R=7".
    const std::string text = "M=" + code + "&" + idName + "=" + id;
    return path + "?KEY=" + md5HexUpper(text) + "&" + text + rest;
  }
  static std::string agentTarget(const std::string& code, const std::string& rest,
                                 const std::string& agent = "1000001") {
    return target(code, "AgentID", agent, rest);
  }

  // API refusals still come back as HTTP 200 with a JSON body; the outcome is in State. The parse
  // does not throw, so a bad body fails the expectations instead of aborting the test.
  json post(const std::string& t) {
    auto res = cli_->Post(t.c_str());
    if (!res) {
      ADD_FAILURE() << "no answer for " << t;
      return json();
    }
    EXPECT_EQ(res->status, 200) << t;
    EXPECT_EQ(res->get_header_value("Content-Type"), "application/json; charset=utf-8");
    return json::parse(res->body, nullptr, false);
  }

  // Checks no status, because it is also used to read the test-control lists and UpgradeInfo. If
  // there is no answer, the result is null.
  json get(const std::string& t) {
    auto res = cli_->Get(t.c_str());
    if (!res) return json();
    return json::parse(res->body, nullptr, false);
  }

  // The answer's State tells whether the fault was accepted (1000) or refused (1005), as the fault
  // tests assert.
  json fault(const json& f) {
    auto res = cli_->Post("/_test/fault", f.dump(), "application/json");
    return res ? json::parse(res->body, nullptr, false) : json();
  }

  // vocId and voice are inserted as given, so callers pass already-escaped ids such as "%7BA%7D",
  // which is stored as "{A}". BusId 10000 is the first five digits of the default agent 1000001,
  // which the call-log check requires.
  std::string callLogTarget(const std::string& vocId, int talkType = 1,
                            const std::string& voice = "") {
    return agentTarget("1002", "&Guid=%22%7BG%7D%22&TeleNumber=13800138000&TalkType=" +
                                   std::to_string(talkType) +
                                   "&StartTime=2024-03-05%2009:10:11&StopTime=2024-03-05%2009:12:00"
                                   "&BusId=10000&VoiceUri=" + voice + "&VocID=" + vocId +
                                   "&CompanyName=" + gbkParam("深圳华南五金贸易有限公司") +
                                   "&ClientName=" + gbkParam("王建国") + "&Corp=" +
                                   gbkParam("中国移动") + "&Province=" + gbkParam("广东") +
                                   "&City=" + gbkParam("深圳"));
  }

  // Returns the newest entry of the received-request log, or null when the log is empty, so that
  // field lookups on it simply fail to match.
  json lastReceived() {
    const json r = get("/_test/received");
    if (!r.contains("requests") || r["requests"].empty()) return json();
    return r["requests"].back();
  }

  fs::path tmp_;
  std::unique_ptr<RefCloud> cloud_;
  std::unique_ptr<httplib::Client> cli_;
};

// The enterprise answer must point urlLogin at this server's own port, because the login test is
// only served at that address.
TEST_F(Cloud, EnterpriseRequest) {
  const json a = post(target("1021", "EnterpriseID", "10000", "&R=7"));
  EXPECT_EQ(a["State"], 1000);
  EXPECT_EQ(a["EnterpriseName"], "岚拓科技演示企业");
  EXPECT_EQ(a["EnterpriseNickName"], "岚拓演示");
  EXPECT_EQ(a["EnterpriseID"], "10000");
  ASSERT_EQ(a["AppInfo"].size(), 1u);
  EXPECT_EQ(a["AppInfo"][0]["AppId"], 100);
  EXPECT_EQ(a["AppInfo"][0]["AppName"], "岚拓云客服");
  EXPECT_EQ(a["AppInfo"][0]["urlLogin"],
            "http://127.0.0.1:" + std::to_string(cloud_->port()) + "/App/Login.aspx");
  EXPECT_EQ(a["AgentCompanyInfo"][0]["CompanyName"], "岚拓云服务中心");
  EXPECT_TRUE(a["AgentCompanyInfo"][0]["Website"].is_string());

  // Expected State per case: 4007 for a numeric id that is not listed, 4001 for a non-numeric or
  // empty id, 4002 for a missing or non-matching KEY, and 4003 for an unknown or absent M.
  struct Case {
    std::string target;
    int state;
  } cases[] = {
      {target("1021", "EnterpriseID", "99999", "&R=7"), 4007},
      {target("1021", "EnterpriseID", "abc", "&R=7"), 4001},
      {target("1021", "EnterpriseID", "", "&R=7"), 4001},
      {"/api.aspx?KEY=0123&M=1021&EnterpriseID=10000&R=7", 4002},
      // The key covers the text without "&R=".
      {"/api.aspx?KEY=" + md5HexUpper("M=1021&EnterpriseID=10000&R=7") +
           "&M=1021&EnterpriseID=10000&R=7", 4002},
      {"/api.aspx?KEY=" + toLowerAscii(md5HexUpper("M=1021&EnterpriseID=10000")) +
           "&M=1021&EnterpriseID=10000&R=7", 4002},
      {"/api.aspx?M=1021&EnterpriseID=10000", 4002},
      {target("1099", "EnterpriseID", "10000", ""), 4003},
      {"/api.aspx?KEY=X&EnterpriseID=10000", 4003},
  };
  for (const auto& c : cases) EXPECT_EQ(post(c.target)["State"], c.state) << c.target;
}

TEST_F(Cloud, ApplicationLoginAtItsOwnAddress) {
  const auto login = [&](const std::string& account, const std::string& pwd) {
    return post(target("2001", "EnterpriseID", "10000",
                       "&R=3&UserAccount=" + account + "&PWD=" + pwd, "/App/Login.aspx"));
  };
  json a = login("1001", kPwdLower);  // application 100 gets lower-case hex
  EXPECT_EQ(a["State"], 1000);
  EXPECT_EQ(a["UserName"], "张晓明");
  EXPECT_EQ(a["AgentID"], "1000001");
  // The PWD digest is accepted in both hex cases at this address.
  EXPECT_EQ(login("1001", kPwdUpper)["State"], 1000);
  // Blank as '+', Chinese as UTF-8 escapes: "客服 小王".
  a = login("%E5%AE%A2%E6%9C%8D+%E5%B0%8F%E7%8E%8B", kPwdLower);
  EXPECT_EQ(a["State"], 1000);
  EXPECT_EQ(a["AgentID"], "1000003");
  // A wrong password and an unknown account give the same State, 1004.
  EXPECT_EQ(login("1001", md5HexUpper("wrong"))["State"], 1004);
  EXPECT_EQ(login("nobody", kPwdLower)["State"], 1004);
  EXPECT_EQ(post(target("2001", "EnterpriseID", "99999", "&R=3&UserAccount=1001&PWD=" + kPwdLower,
                        "/App/Login.aspx"))["State"],
            4007);
  // Only the address handed out in the enterprise answer serves it.
  EXPECT_EQ(post(target("2001", "EnterpriseID", "10000",
                        "&R=3&UserAccount=1001&PWD=" + kPwdLower))["State"],
            4003);
}

TEST_F(Cloud, AgentLoginAnswerSuitsTheFlatFieldReader) {
  auto res = cli_->Post(agentTarget("1000", "&PWD=" + kPwdUpper + "&AppId=100&r=42").c_str());
  ASSERT_TRUE(res);
  const std::string& body = res->body;
  // The control strips the first and last character and cuts values at
  // the first comma: State and GUID lead, no trailing line break, no comma
  // inside the GUID.
  EXPECT_EQ(body.rfind("{\"State\":1000,\"GUID\":\"{", 0), 0u) << body;
  EXPECT_EQ(body.back(), '}');
  const json a = json::parse(body);
  const std::string guid = a["GUID"];
  // 38 characters means a 36-character GUID enclosed in braces.
  EXPECT_EQ(guid.size(), 38u);
  EXPECT_EQ(guid.find(','), std::string::npos);
  const std::string base = "http://127.0.0.1:" + std::to_string(cloud_->port());
  EXPECT_EQ(a["RingUrl"], base + "/Modules/Crm/Ring.aspx");
  EXPECT_EQ(a["LoginUrl"], base + "/");
  ASSERT_EQ(a["UserMenu"].size(), 2u);
  EXPECT_EQ(a["UserMenu"][0]["MenuName"], "客户管理");
  EXPECT_EQ(a["UserMenu"][1]["Menus"][0]["SubMenuName"], "通话记录");
  // The menu links carry buid, which is the first five digits of the agent id, along with the full
  // agent id.
  EXPECT_EQ(a["UserMenu"][1]["Menus"][0]["SubMenuUrl"],
            base + "/Modules/Dvs/TalkList.aspx?buid=10000&agentid=1000001");
  // Chinese goes out as UTF-8 text, not as \u escapes.
  EXPECT_NE(body.find("张晓明"), std::string::npos);

  struct Case {
    std::string target;
    int state;
  } cases[] = {
      {agentTarget("1000", "&PWD=" + md5HexUpper("654321") + "&AppId=100&r=1"), 1005},
      {agentTarget("1000", "&PWD=" + kPwdUpper + "&AppId=100&r=1", "1999999"), 1005},
      {agentTarget("1000", "&PWD=" + kPwdUpper + "&AppId=100&r=1", "0"), 1005},
      {agentTarget("1000", "&PWD=" + kPwdUpper + "&AppId=x&r=1"), 1005},
      {"/api.aspx?KEY=" + md5HexUpper("M=1000&AgentID=1000002") +
           "&M=1000&AgentID=1000001&PWD=" + kPwdUpper + "&AppId=100&r=1",
       4002},
  };
  for (const auto& c : cases) EXPECT_EQ(post(c.target)["State"], c.state) << c.target;
}

TEST_F(Cloud, LogoutTakesTheQuotedGuidOfTheLogin) {
  const auto logout = [&](const std::string& guid) {
    return post(agentTarget("1004", "&AppId=100&r=5&Guid=" + guid))["State"];
  };
  // The quoted, braced id is percent-encoded the way the control sends it.
  EXPECT_EQ(logout("%22%7BX%7D%22"), 1005);  // not logged in
  const std::string guid = post(agentTarget("1000", "&PWD=" + kPwdUpper + "&AppId=100&r=1"))["GUID"];
  EXPECT_EQ(logout(urlEncode("\"{00000000-0000-0000-0000-000000000000}\"")), 1005);
  EXPECT_EQ(logout(urlEncode("\"" + guid + "\"")), 1000);
  // A second logout with the same GUID is refused, so a login session ends once it has been used
  // for a logout.
  EXPECT_EQ(logout(urlEncode("\"" + guid + "\"")), 1005);
  // Unescaped, as older clients send it.
  const std::string again = post(agentTarget("1000", "&PWD=" + kPwdUpper + "&AppId=100&r=1"))["GUID"];
  EXPECT_EQ(logout("\"" + again + "\""), 1000);
}

TEST_F(Cloud, CallerLookup) {
  json a = post(agentTarget("1001", "&TeleNumber=13800138000&Guid=%22%7BG%7D%22"));
  EXPECT_EQ(a["State"], 1000);
  EXPECT_EQ(a["Province"], "广东");
  EXPECT_EQ(a["City"], "深圳");
  EXPECT_EQ(a["ClientName"], "王建国");
  EXPECT_EQ(a["CompanyName"], "深圳华南五金贸易有限公司");
  EXPECT_EQ(a["Corp"], "中国移动");
  EXPECT_EQ(a["Tag"], "VIP");
  EXPECT_EQ(a["sNote"], "老客户，月结");
  EXPECT_EQ(a["urlCaption"], "查看客户资料");
  // The alert window puts "http://" in front itself.
  EXPECT_EQ(a["urlHost"], "127.0.0.1:" + std::to_string(cloud_->port()) +
                              "/Modules/Crm/Client.aspx?buid=10000&tel=13800138000");
  // Each field must be present by name, even when empty, because the caller reads them by key.
  const std::vector<std::string> fields = {"State",   "Province", "City",       "ClientName",
                                           "CompanyName", "Corp", "Tag",        "urlHost",
                                           "urlCaption",  "sNote"};
  std::vector<std::string> keys;
  for (const auto& [k, v] : a.items()) keys.push_back(k);
  for (const auto& f : fields) EXPECT_NE(std::find(keys.begin(), keys.end(), f), keys.end()) << f;

  // For a number with no stored client, ClientName is empty but City is still filled, and the
  // caption switches to the new-client text.
  a = post(agentTarget("1001", "&TeleNumber=075512345678&Guid="));
  EXPECT_EQ(a["State"], 1000);
  EXPECT_EQ(a["ClientName"], "");
  EXPECT_EQ(a["City"], "深圳");
  EXPECT_EQ(a["urlCaption"], "新建客户资料");
  // An empty TeleNumber is refused.
  EXPECT_EQ(post(agentTarget("1001", "&TeleNumber=&Guid="))["State"], 1005);
}

TEST_F(Cloud, CallLogsAreStoredOncePerVocId) {
  // The repeated VocID is not stored twice. It raises receive_count on the first row, as the
  // checks below assert.
  EXPECT_EQ(post(callLogTarget("%7BA%7D"))["State"], 1000);
  EXPECT_EQ(post(callLogTarget("%7BA%7D"))["State"], 1000);  // resent after a lost answer
  EXPECT_EQ(post(callLogTarget("%7BB%7D", 11))["State"], 1000);
  const json logs = get("/_test/calllogs")["calllogs"];
  ASSERT_EQ(logs.size(), 2u);
  EXPECT_EQ(logs[0]["VocID"], "{A}");
  EXPECT_EQ(logs[0]["receive_count"], 2);
  // Guid is stored exactly as decoded, including its double quotes. In StartTime, %20 has become a
  // blank.
  EXPECT_EQ(logs[0]["Guid"], "\"{G}\"");
  EXPECT_EQ(logs[0]["StartTime"], "2024-03-05 09:10:11");
  EXPECT_EQ(logs[0]["CompanyName"], "深圳华南五金贸易有限公司");
  EXPECT_EQ(logs[0]["ClientName"], "王建国");
  EXPECT_EQ(logs[0]["Province"], "广东");
  EXPECT_EQ(logs[1]["TalkType"], 11);
  EXPECT_EQ(logs[1]["receive_count"], 1);
}

TEST_F(Cloud, CallLogValuesDecodeFromGbkEscapedOrRaw) {
  struct Case {
    std::string value;  // ClientName as it travels
    std::string stored;
  } cases[] = {
      {gbkParam("陈美玲"), "陈美玲"},
      {utf8ToGbk("陈美玲").value(), "陈美玲"},  // unescaped GBK bytes
      {"A+B", "A+B"},                           // '+' is not a blank here
      {"%41%2B%42", "A+B"},
      {"%E9%99%88", "陈"},  // UTF-8 escapes that are no GBK text are taken as UTF-8
  };
  // A distinct VocID for each case keeps every case as its own stored row instead of merging it
  // into the previous one.
  int n = 0;
  for (const auto& c : cases) {
    const std::string voc = "V" + std::to_string(n++);
    const std::string t = agentTarget(
        "1002", "&Guid=&TeleNumber=1&TalkType=2&StartTime=2024-01-01%2000:00:00"
                "&StopTime=2024-01-01%2000:00:01&BusId=10000&VoiceUri=&VocID=" + voc +
                    "&CompanyName=&ClientName=" + c.value + "&Corp=&Province=&City=");
    EXPECT_EQ(post(t)["State"], 1000);
    // The received log and the stored row must both hold the decoded text, in the same order as
    // the cases.
    EXPECT_EQ(lastReceived()["params"]["ClientName"], c.stored);
  }
  const json logs = get("/_test/calllogs")["calllogs"];
  ASSERT_EQ(logs.size(), std::size(cases));
  for (size_t i = 0; i < logs.size(); ++i) EXPECT_EQ(logs[i]["ClientName"], cases[i].stored);
}

TEST_F(Cloud, CallLogSentWithoutAnyEscaping) {
  // As an older client sends it: blanks, quotes, braces, '?' and GBK bytes raw.
  const std::string t = agentTarget(
      "1002", "&Guid=\"{G}\"&TeleNumber=13800138000&TalkType=1&StartTime=2024-03-05 09:10:11"
              "&StopTime=2024-03-05 09:12:00&BusId=10000&VoiceUri=a b.wav&VocID={R}&CompanyName=" +
                  utf8ToGbk("深圳 五金?").value() + "&ClientName=??&Corp=&Province=&City=");
  EXPECT_EQ(post(t)["State"], 1000);
  const json logs = get("/_test/calllogs")["calllogs"];
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0]["StartTime"], "2024-03-05 09:10:11");
  EXPECT_EQ(logs[0]["VoiceUri"], "a b.wav");
  EXPECT_EQ(logs[0]["CompanyName"], "深圳 五金?");
  EXPECT_EQ(logs[0]["ClientName"], "??");
  // The logged target is the raw target turned into UTF-8 with GBK preferred, so the log stays
  // valid UTF-8 even for unescaped GBK bytes.
  EXPECT_EQ(lastReceived()["target"], bytesToUtf8(t, Prefer::Gbk));
}

TEST_F(Cloud, CallLogRefusals) {
  const std::string good = "&Guid=&TeleNumber=1&TalkType=1&StartTime=2024-01-01%2000:00:00"
                           "&StopTime=2024-01-01%2000:00:01&BusId=10000&VoiceUri=&VocID=X";
  // Replaces the first occurrence of from in the good query, so each case breaks exactly one
  // field.
  const auto replace = [&](const std::string& from, const std::string& to) {
    std::string s = good;
    s.replace(s.find(from), from.size(), to);
    return s;
  };
  const std::string cases[] = {
      replace("VocID=X", "VocID="),
      replace("TalkType=1", "TalkType=a"),
      replace("StartTime=2024-01-01%2000:00:00", "StartTime=2024/01/01%2000:00:00"),
      replace("StopTime=2024-01-01%2000:00:01", "StopTime=2024-01-01"),
      replace("BusId=10000", "BusId=1000"),
  };
  // An empty VocID, a non-numeric TalkType, a wrong date separator, a date with no time and a
  // BusId that does not match the agent all give 1005, and none of them is stored.
  for (const auto& rest : cases) EXPECT_EQ(post(agentTarget("1002", rest))["State"], 1005) << rest;
  EXPECT_TRUE(get("/_test/calllogs")["calllogs"].empty());
  // BusId is the first five digits of the agent id, or all of a shorter one.
  EXPECT_EQ(post(agentTarget("1002", replace("BusId=10000", "BusId=123"), "123"))["State"], 1000);
}

TEST_F(Cloud, RecordingUploadWithBoundaryFromTheBody) {
  // The explicit length keeps the embedded NUL bytes, which a plain C-string constructor would
  // stop at. The content is 16 header bytes plus 300 filler bytes, 316 in all.
  const std::string wav = std::string("RIFF\x24\0\0\0WAVEfmt ", 16) + std::string(300, '\x7F');
  // "乗" is 0x81 0x5C in GBK: its trail byte is a backslash.
  const std::string path = utf8ToGbk("C:\\Rec\\20240305\\乗.wav").value();
  auto res = cli_->Post("/UploadFiles/demo.asp?buid=10000", uploadBody(path, wav),
                        "multipart/form-data");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(json::parse(res->body)["State"], 1000);
  // An identical second upload leaves one recording and raises its receive_count to 2.
  res = cli_->Post("/UploadFiles/demo.asp?buid=10000", uploadBody(path, wav), "multipart/form-data");
  ASSERT_TRUE(res);

  const json recs = get("/_test/recordings")["recordings"];
  ASSERT_EQ(recs.size(), 1u);
  // file_name is the part after the last path separator of the decoded text. With the raw GBK
  // bytes, the trail byte of the last character would look like a separator.
  EXPECT_EQ(recs[0]["file_name"], "乗.wav");
  EXPECT_EQ(recs[0]["original_name"], "C:\\Rec\\20240305\\乗.wav");
  EXPECT_EQ(recs[0]["size"], wav.size());
  EXPECT_EQ(recs[0]["receive_count"], 2);
  EXPECT_EQ(recs[0]["sha256"], sha256Hex(wav));
  const json r = lastReceived();
  EXPECT_EQ(r["op"], "upload");
  EXPECT_EQ(r["headers"]["Content-Type"], "multipart/form-data");
  EXPECT_EQ(r["body_sha256"], sha256Hex(uploadBody(path, wav)));
  // The delimiter the server recorded is the one on the body's first line, because the
  // Content-Type gave none.
  EXPECT_EQ(r["multipart"]["delimiter"], kDelim);
  EXPECT_EQ(r["multipart"]["parts"][0]["filename"], "C:\\Rec\\20240305\\乗.wav");

  // The stored recording can be downloaded from its listed url and comes back byte-identical as
  // audio/wav.
  auto file = cli_->Get(recs[0]["url"].get<std::string>().c_str());
  ASSERT_TRUE(file);
  EXPECT_EQ(file->status, 200);
  EXPECT_EQ(file->body, wav);
  EXPECT_EQ(file->get_header_value("Content-Type"), "audio/wav");

  // Zero-byte recording.
  res = cli_->Post("/UploadFiles/demo.asp?buid=123", uploadBody("C:\\Rec\\z.wav", ""),
                   "multipart/form-data");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
}

// Each case must be answered with HTTP 400 and a JSON State of 1005 with a Msg text.
TEST_F(Cloud, MalformedUploadsGetErrorAnswers) {
  const std::string good = uploadBody("C:\\a.wav", "data");
  struct Case {
    std::string target;
    std::string body;
    std::string contentType;
  } cases[] = {
      {"/UploadFiles/demo.asp?buid=10000", "garbage without structure", "multipart/form-data"},
      {"/UploadFiles/demo.asp?buid=10000", good.substr(0, good.size() / 2), "multipart/form-data"},
      {"/UploadFiles/demo.asp?buid=10000", good, "multipart/form-data; boundary=wrong"},
      {"/UploadFiles/demo.asp?buid=10000", good, "application/octet-stream"},
      {"/UploadFiles/demo.asp?buid=10000",
       kDelim + "\r\nContent-Disposition: form-data; name=\"text1\"\r\n\r\n\r\n" + kDelim + "--",
       "multipart/form-data"},
      {"/UploadFiles/demo.asp?buid=10000", uploadBody("C:\\Rec\\", "x"), "multipart/form-data"},
      {"/UploadFiles/demo.asp?buid=", good, "multipart/form-data"},
      {"/UploadFiles/demo.asp?buid=123456", good, "multipart/form-data"},
      {"/UploadFiles/demo.asp?buid=..%2F..", good, "multipart/form-data"},
      {"/UploadFiles/demo.asp", good, "multipart/form-data"},
  };
  for (const auto& c : cases) {
    auto res = cli_->Post(c.target.c_str(), c.body, c.contentType.c_str());
    ASSERT_TRUE(res) << c.target;
    EXPECT_EQ(res->status, 400) << c.body;
    const json a = json::parse(res->body, nullptr, false);
    EXPECT_EQ(a["State"], 1005);
    EXPECT_TRUE(a["Msg"].is_string());
  }
  // No refused upload leaves a recording behind, and the server still answers ordinary API calls
  // afterwards.
  EXPECT_TRUE(get("/_test/recordings")["recordings"].empty());
  EXPECT_EQ(post(agentTarget("1001", "&TeleNumber=1&Guid="))["State"], 1000);
}

TEST_F(Cloud, FaultsOverrideAnswers) {
  // op may be given as a number or as a string. With count 2, the next two matching requests get
  // the forced State, and the third is handled normally.
  ASSERT_EQ(fault({{"op", 1002}, {"state", 1005}, {"count", 2}})["State"], 1000);
  EXPECT_EQ(post(callLogTarget("F1"))["State"], 1005);
  EXPECT_EQ(post(callLogTarget("F1"))["State"], 1005);
  EXPECT_EQ(post(callLogTarget("F1"))["State"], 1000);
  const json logs = get("/_test/calllogs")["calllogs"];
  ASSERT_EQ(logs.size(), 1u);  // refused attempts store nothing
  EXPECT_EQ(logs[0]["receive_count"], 1);

  // Only requests whose query holds the match text.
  fault({{"op", "1002"}, {"http_status", 500}, {"match", "VocID=F3"}});
  EXPECT_EQ(post(callLogTarget("F2"))["State"], 1000);
  auto res = cli_->Post(callLogTarget("F3").c_str());
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 500);

  // An upload answered by a fault stores nothing.
  fault({{"op", "upload"}, {"http_status", 503}});
  res = cli_->Post("/UploadFiles/demo.asp?buid=10000", uploadBody("C:\\a.wav", "x"),
                   "multipart/form-data");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 503);
  EXPECT_TRUE(get("/_test/recordings")["recordings"].empty());

  // drop closes the connection without an answer. The request is still logged, with outcome
  // "dropped".
  fault({{"op", 1001}, {"drop", true}});
  res = cli_->Post(agentTarget("1001", "&TeleNumber=1&Guid=").c_str());
  EXPECT_FALSE(res);
  EXPECT_EQ(lastReceived()["outcome"], "dropped");

  fault({{"op", 1001}, {"delay_ms", 300}});
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(post(agentTarget("1001", "&TeleNumber=1&Guid="))["State"], 1000);
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(300));

  // body replaces the whole answer with that text, sent as text/html, while the status stays 200.
  fault({{"op", 1000}, {"body", "<html>维护中</html>"}});
  res = cli_->Post(agentTarget("1000", "&PWD=" + kPwdUpper + "&AppId=100&r=1").c_str());
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, "<html>维护中</html>");
  EXPECT_EQ(res->get_header_value("Content-Type").rfind("text/html", 0), 0u);

  // count -1 keeps the fault in place after any number of uses, until reset. The list still shows
  // one fault after three matches.
  fault({{"op", 1000}, {"state", 1005}, {"count", -1}});
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(post(agentTarget("1000", "&PWD=" + kPwdUpper + "&AppId=100&r=1"))["State"], 1005);
  EXPECT_EQ(get("/_test/faults")["faults"].size(), 1u);
  // keep_data clears the faults but keeps stored data: the F1 and F2 call logs remain, while F3,
  // which was answered by the 500 fault, was not stored.
  cli_->Post("/_test/reset", "{\"keep_data\":true}", "application/json");
  EXPECT_EQ(post(agentTarget("1000", "&PWD=" + kPwdUpper + "&AppId=100&r=1"))["State"], 1000);
  EXPECT_EQ(get("/_test/calllogs")["calllogs"].size(), 2u);  // kept

  // Refused faults: no op, an op with no effect, a non-numeric state, an out-of-range http_status,
  // count 0, and a body that is not a string. A body that is not JSON at all gets HTTP 400.
  for (const json bad : {json{{"state", 1}}, json{{"op", 1002}}, json{{"op", 1002}, {"state", "x"}},
                         json{{"op", 1002}, {"http_status", 42}}, json{{"op", 1002}, {"state", 1}, {"count", 0}},
                         json{{"op", 1002}, {"body", 5}}})
    EXPECT_EQ(fault(bad)["State"], 1005) << bad.dump();
  auto bad = cli_->Post("/_test/fault", "not json", "application/json");
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->status, 400);
}

TEST_F(Cloud, HangingRequestsEndAtResetAndAtStop) {
  fault({{"op", 1001}, {"hang", true}, {"count", 2}});
  auto c = client();
  // The one-second timeout lets this client give up while the server keeps holding the request.
  c->set_read_timeout(1, 0);
  EXPECT_FALSE(c->Post(agentTarget("1001", "&TeleNumber=1&Guid=").c_str()));
  auto r = cli_->Post("/_test/reset", "", "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  // Reset also dropped the second hang, so this one is answered.
  EXPECT_EQ(post(agentTarget("1001", "&TeleNumber=1&Guid="))["State"], 1000);

  fault({{"op", 1001}, {"hang", true}});
  std::thread waiting([&] {
    auto w = client();
    EXPECT_FALSE(w->Post(agentTarget("1001", "&TeleNumber=1&Guid=").c_str()));
  });
  // Polls for up to 200 × 10 ms = 2 s until the request is listed as hanging, so that stop() runs
  // while it is actually held.
  for (int i = 0; i < 200 && lastReceived()["outcome"] != "hanging"; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  cloud_->stop();  // must not wait for the hanging request
  waiting.join();
}

// What a client reads from one GET on a raw connection: everything until the
// server closes, or until `waitMs` pass without a byte (then `closed` is
// false).
struct RawAnswer {
  // head is everything before the first blank line; body is everything after it.
  std::string head, body;
  bool closed = false;
};

// A raw socket is used because an HTTP client would reject a short or unterminated body instead of
// returning the bytes that actually arrived.
RawAnswer rawGet(int port, const std::string& target, int waitMs) {
  RawAnswer a;
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(s);
    return a;
  }
  // Example: waitMs 800 gives {0 s, 800000 µs}. A read that sees no byte for that long ends the
  // loop with closed left false.
  timeval tv{waitMs / 1000, (waitMs % 1000) * 1000};
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  const std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  // MSG_NOSIGNAL keeps a peer that has already closed from raising SIGPIPE in the test process.
  send(s, request.data(), request.size(), MSG_NOSIGNAL);
  std::string all;
  char buf[4096];
  for (;;) {
    const ssize_t n = recv(s, buf, sizeof buf, 0);
    if (n <= 0) {
      // closed is true only for an orderly end (0) or a reset. A receive timeout also returns -1,
      // but with another errno, so closed stays false.
      a.closed = n == 0 || errno == ECONNRESET;
      break;
    }
    all.append(buf, static_cast<size_t>(n));
  }
  close(s);
  // If no blank line arrives, head holds all received bytes and body stays empty.
  const size_t end = all.find("\r\n\r\n");
  a.head = all.substr(0, end);
  if (end != std::string::npos) a.body = all.substr(end + 4);
  return a;
}

TEST_F(Cloud, CutAnswersAnnounceMoreThanTheySend) {
  struct Case {
    json fault;
    const char* header;  // announced in the head
    const char* body;    // what arrives
    const char* outcome;
  };
  // cut_at 3 sends 3 of the 8 announced bytes and closes. With chunked, one 3-byte chunk is sent
  // with no terminating chunk. cut_at 0 sends only the head.
  const Case cases[] = {
      {{{"cut_at", 3}}, "Content-Length: 8", "<ru", "cut"},
      {{{"cut_at", 3}, {"chunked", true}}, "Transfer-Encoding: chunked", "3\r\n<ru\r\n", "cut"},
      {{{"cut_at", 0}}, "Content-Length: 8", "", "cut"},
  };
  for (const Case& c : cases) {
    json f = c.fault;
    f["op"] = "upgrade";
    ASSERT_EQ(fault(f)["State"], 1000) << f.dump();
    const RawAnswer a = rawGet(cloud_->port(), "/Upgrade/sub/DialRule.xml", 5000);
    EXPECT_NE(a.head.find("HTTP/1.1 200"), std::string::npos) << a.head;
    EXPECT_NE(a.head.find(c.header), std::string::npos) << a.head;
    // There must be exactly one Content-Type header in the head, and it must be the octet-stream
    // one.
    EXPECT_EQ(a.head.find("Content-Type: application/octet-stream"), a.head.rfind("Content-Type"));
    EXPECT_EQ(a.body, c.body) << f.dump();
    EXPECT_TRUE(a.closed) << f.dump();
    EXPECT_EQ(lastReceived()["outcome"], c.outcome);
  }
  // Only the faulted request is cut.
  auto res = cli_->Get("/Upgrade/sub/DialRule.xml");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, "<rules/>");

  // Refused: a negative cut_at, chunked without cut_at, and a chunked value that is not a boolean.
  for (const json bad : {json{{"op", "upgrade"}, {"cut_at", -1}}, json{{"op", "upgrade"}, {"chunked", true}},
                         json{{"op", "upgrade"}, {"cut_at", 2}, {"chunked", 1}}})
    EXPECT_EQ(fault(bad)["State"], 1005) << bad.dump();
}

TEST_F(Cloud, StalledAnswerHoldsTheConnectionUntilReset) {
  // cut_at 4 with hang sends four bytes and then holds the connection open instead of closing it.
  ASSERT_EQ(fault({{"op", "upgrade"}, {"cut_at", 4}, {"hang", true}})["State"], 1000);
  RawAnswer stalled;
  std::thread reader([&] { stalled = rawGet(cloud_->port(), "/Upgrade/sub/DialRule.xml", 800); });
  reader.join();
  EXPECT_EQ(stalled.body, "<rul");
  EXPECT_FALSE(stalled.closed);  // no byte and no end for 800 ms
  EXPECT_EQ(lastReceived()["outcome"], "stalled");

  ASSERT_EQ(fault({{"op", "upgrade"}, {"cut_at", 4}, {"hang", true}})["State"], 1000);
  RawAnswer released;
  std::thread waiting([&] { released = rawGet(cloud_->port(), "/Upgrade/sub/DialRule.xml", 10000); });
  // A fixed pause, not a poll, gives the request time to reach its held state before reset
  // releases it.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  cli_->Post("/_test/reset", "{\"keep_data\":true}", "application/json");
  waiting.join();
  EXPECT_EQ(released.body, "<rul");
  EXPECT_TRUE(released.closed);
}

TEST_F(Cloud, ReceivedListsRequestsInOrder) {
  post(target("1021", "EnterpriseID", "10000", "&R=1"));
  post(callLogTarget("R1"));
  const json list = get("/_test/received")["requests"];
  ASSERT_EQ(list.size(), 2u);
  // seq increases from one request to the next. param_order keeps the query's own order, starting
  // with KEY, M and the id name.
  EXPECT_LT(list[0]["seq"], list[1]["seq"]);
  EXPECT_EQ(list[0]["op"], "1021");
  EXPECT_EQ(list[0]["method"], "POST");
  EXPECT_EQ(list[0]["path"], "/api.aspx");
  EXPECT_EQ(list[0]["state"], 1000);
  EXPECT_EQ(list[1]["params"]["City"], "深圳");
  EXPECT_EQ(list[1]["params"]["StartTime"], "2024-03-05 09:10:11");
  const json order = list[1]["param_order"];
  ASSERT_GE(order.size(), 3u);
  EXPECT_EQ(order[0], "KEY");
  EXPECT_EQ(order[1], "M");
  EXPECT_EQ(order[2], "AgentID");
  EXPECT_EQ(list[1]["body_size"], 0);
  // since is exclusive: passing the first entry's seq returns only the later one.
  EXPECT_EQ(get("/_test/received?since=" + std::to_string(list[0]["seq"].get<long long>()))
                ["requests"].size(), 1u);
}

TEST_F(Cloud, HostileInputsDoNotStopTheServer) {
  // A 100000-character KEY may get a status of 400 or higher or just a closed connection; either
  // way, it is logged with op "rejected".
  auto res = cli_->Post(("/api.aspx?KEY=" + std::string(100000, 'A')).c_str());
  if (res) EXPECT_GE(res->status, 400);
  // The client may see the connection end before the server has listed
  // the refusal: wait for the entry rather than read it at once.
  json last;
  for (int i = 0; i < 200 && (last = lastReceived())["op"] != "rejected"; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(last["op"], "rejected");

  // Invalid bytes, malformed escapes, an empty key list, escaped ".." segments and an oversized
  // numeric file name. Each must still get some answer, for both GET and POST.
  const std::string targets[] = {
      agentTarget("1002", "&VocID=\xFF\xFE&ClientName=\x81&City=%FF%00%C0"),
      "/api.aspx?KEY=\xFF&M=\xFF\xFE&AgentID=%00",
      "/api.aspx?&&&==&=&KEY",
      "/Modules/Crm/Ring.aspx?EnterpriseID=\xFF&CallInfo=%FF%FE{",
      "/Upgrade/%2E%2E/%2E%2E/etc/passwd",
      "/VocFiles/99999999999999999999999.wav",
  };
  for (const auto& t : targets) {
    auto r = cli_->Get(t.c_str());
    EXPECT_TRUE(r) << t;
    auto p = cli_->Post(t.c_str(), std::string("\x00\xFF\x01", 3), "application/octet-stream");
    EXPECT_TRUE(p) << t;
  }
  // Not HTTP at all.
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(cloud_->port()));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  const char junk[] = "\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03 GET\r\n\r\n";
  EXPECT_GT(send(s, junk, sizeof junk - 1, 0), 0);
  char buf[256];
  recv(s, buf, sizeof buf, 0);
  close(s);

  const json list = get("/_test/received");
  // The received log must still parse as a JSON object after all the invalid input above.
  ASSERT_TRUE(list.is_object());  // every listed text is valid UTF-8 JSON
  EXPECT_EQ(post(agentTarget("1001", "&TeleNumber=1&Guid="))["State"], 1000);
}

TEST_F(Cloud, UpdateFilesAndAnswer) {
  auto res = cli_->Get("/Upgrade/sub/DialRule.xml");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, "<rules/>");
  // Escaping the upgrade directory, a missing file and a directory all give 404.
  for (const char* t : {"/Upgrade/../data/refcloud.db", "/Upgrade/missing.dll", "/Upgrade/sub"}) {
    res = cli_->Get(t);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 404) << t;
  }
  const json a = get("/UpgradeInfo.aspx");
  EXPECT_EQ(a["State"], 1000);
  // The generated answer lists every file under upgradeDir by its relative path, using a backslash
  // separator.
  EXPECT_EQ(a["urlUpgradePort"], cloud_->port());
  ASSERT_EQ(a["LarkdialUpgradeInfo"].size(), 1u);
  EXPECT_EQ(a["LarkdialUpgradeInfo"][0]["Path"], "sub\\DialRule.xml");

  // An UpgradeInfo.json in upgradeDir replaces the generated answer once {host} and {port} have
  // been substituted. The unquoted {port} makes the file valid JSON only after substitution.
  std::ofstream(tmp_ / "up" / "UpgradeInfo.json")
      << R"({"State":1000,"urlRealHostIP":"{host}","urlRealHostPort":{port},"LarkdialUpgradeInfo":[]})";
  const json custom = get("/UpgradeInfo.aspx");
  EXPECT_EQ(custom["urlRealHostIP"], "127.0.0.1");
  EXPECT_EQ(custom["urlRealHostPort"], cloud_->port());
}

TEST_F(Cloud, PagesShowCallsAndSaveCallers) {
  auto res = cli_->Get("/");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->get_header_value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_NE(res->body.find("帐户中心"), std::string::npos);
  EXPECT_NE(res->body.find("张晓明"), std::string::npos);

  const std::string info =
      R"({"CALLTYPE":1,"TELENOTYPE":3,"ORITELENO":"13800138000","TELENO":"13800138000",)"
      R"("INFO":"广东深圳 移动","CLIENTNAME":"王建国","COMPANYNAME":"A&B","PROVINCE":"广东",)"
      R"("CITY":"深圳","CORP":"中国移动"})";
  const std::string ring =
      "/Modules/Crm/Ring.aspx?EnterpriseID=10000&UserAccount=1001&PWD=" + kPwdUpper + "&CallInfo=";
  // A browser escapes blanks; the raw variant keeps GBK bytes unescaped.
  std::string rawGbk = utf8ToGbk(info).value();
  // Only the first blank is escaped; every other byte, including the GBK text, stays raw.
  rawGbk.replace(rawGbk.find(' '), 1, "%20");
  // UTF-8 escaped, raw GBK, and GBK escaped must all render the same page. "A&B" must appear
  // HTML-escaped.
  for (const std::string& callInfo :
       {urlEncode(info), rawGbk, urlEncode(utf8ToGbk(info).value())}) {
    res = cli_->Get((ring + callInfo).c_str());
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    for (const char* text : {"业务受理", "接听", "广东深圳 移动", "A&amp;B", "老客户，月结",
                             "保存到电话簿"})
      EXPECT_NE(res->body.find(text), std::string::npos) << text;
  }
  // A wrong PWD digest on the ring page gives 403.
  res = cli_->Get(("/Modules/Crm/Ring.aspx?EnterpriseID=10000&UserAccount=1001&PWD=" +
                   md5HexUpper("x") + "&CallInfo=" + urlEncode(info))
                      .c_str());
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 403);

  // In this form body, '+' is a blank, unlike in the call-log query, and the saved client is then
  // found by the caller lookup.
  res = cli_->Post("/Modules/Crm/SaveClient.aspx",
                   "buid=10000&number=13912345678&clientname=%E5%AD%99+%E4%BC%9F"
                   "&companyname=%E6%9D%AD%E5%B7%9E%E8%8C%B6%E5%8F%B6&province=&city=&corp="
                   "&tag=&note=",
                   "application/x-www-form-urlencoded");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  const json a = post(agentTarget("1001", "&TeleNumber=13912345678&Guid="));
  EXPECT_EQ(a["ClientName"], "孙 伟");
  EXPECT_EQ(a["CompanyName"], "杭州茶叶");

  // The call log names T1.wav, and the upload below stores a file with that name, so the talk list
  // shows an audio player for it.
  post(callLogTarget("{T1}", 1, "T1.wav"));
  post(callLogTarget("{M1}", 11));
  cli_->Post("/UploadFiles/demo.asp?buid=10000", uploadBody("C:\\Rec\\T1.wav", "RIFF"),
             "multipart/form-data");
  res = cli_->Get("/Modules/Dvs/TalkList.aspx?buid=10000&agentid=1000001");
  ASSERT_TRUE(res);
  EXPECT_NE(res->body.find("<audio controls preload=\"none\" src=\"/VocFiles/1.wav\">"),
            std::string::npos);
  EXPECT_NE(res->body.find("深圳华南五金贸易有限公司"), std::string::npos);
  // The TalkType 11 log appears only on the MissCall page, with no audio player, and an agent with
  // no logs gets the empty-list text.
  EXPECT_EQ(res->body.find("未接来电</td>"), std::string::npos);
  res = cli_->Get("/Modules/Dvs/MissCall.aspx?buid=10000&agentid=1000001");
  ASSERT_TRUE(res);
  EXPECT_NE(res->body.find("未接来电</td>"), std::string::npos);
  EXPECT_EQ(res->body.find("<audio"), std::string::npos);
  res = cli_->Get("/Modules/Dvs/TalkList.aspx?buid=10000&agentid=1000002");
  ASSERT_TRUE(res);
  EXPECT_NE(res->body.find("没有记录"), std::string::npos);
}

TEST_F(Cloud, DataSurvivesARestart) {
  post(callLogTarget("{P}"));
  // The new server opens the same data directory, so the call log and the seed accounts are still
  // there.
  cloud_.reset();
  start();
  EXPECT_EQ(get("/_test/calllogs")["calllogs"].size(), 1u);
  EXPECT_EQ(post(target("2001", "EnterpriseID", "10000", "&R=3&UserAccount=1001&PWD=" + kPwdLower,
                        "/App/Login.aspx"))["State"],
            1000);
  // A reset without keep_data clears the stored call logs.
  cli_->Post("/_test/reset", "", "application/json");
  EXPECT_TRUE(get("/_test/calllogs")["calllogs"].empty());
}

}  // namespace
}  // namespace refcloud

// The cloud client end to end: HttpPostText, the call-log and recording
// workers, their backlog files, against the reference cloud on
// 127.0.0.1:18081 (checked through its /_test/ API) and a canned server.
#include <gtest/gtest.h>
#include <winsock2.h>
#include <windows.h>
#include <bcrypt.h>

#include <chrono>
#include <algorithm>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "cloud/core/answer.h"
#include "cloud/core/backlog.h"
#include "cloud/core/journal.h"
#include "cloud/core/request.h"
#include "cloud/win/backlog_file.h"
#include "cloud/win/http.h"
#include "cloud/win/upload_workers.h"
#include "common/win/encoding.h"
#include "tests/wine/cloud/canned_server.h"

namespace lark::cloud {
namespace {

using json = nlohmann::json;
using call::TTalkInfo;
using call::TVocFileInfo;

constexpr char kHost[] = "127.0.0.1";
constexpr int kPort = 18081;
const std::string kBase = "http://127.0.0.1:18081";
// The quotes belong to the value: the Guid parameter check expects the cloud to receive them as
// part of it.
constexpr char kLoginGuid[] = "\"{5A1F0C2E-1111-2222-3333-444455556666}\"";

// Passed to the URL and body builders as their text encoder, so expected targets and bodies are
// built from the same bytes.
std::string Wire(std::string_view s) { return Utf8ToAcp(s); }

// ---- the reference cloud's test API ----

json Cloud(const char* method, const std::string& path, const std::string& body = {}) {
  // Sends one exchange without a proxy, adding a JSON content type only when there is a body. The
  // answer is parsed without exceptions: a failed exchange or an unparsable body records a
  // non-fatal failure and returns the discarded value.
  THttpOptions o;
  o.useProxy = false;
  THttpResponse r = HttpExchange(method, kBase + path, body.empty() ? "" : "Content-Type: application/json\r\n",
                                 body, o);
  EXPECT_TRUE(r.ok) << path << ": " << r.error;
  json j = json::parse(r.body, nullptr, false);
  EXPECT_FALSE(j.is_discarded()) << path;
  return j;
}
// Runs in SetUp and TearDown, so no Fault or stored data carries from one test to the next. The
// keep_data form used in some tests lifts Fault rules while keeping what was stored.
void Reset() { Cloud("POST", "/_test/reset", "{}"); }
void Fault(const json& f) {
  json r = Cloud("POST", "/_test/fault", f.dump());
  // An ASSERT inside a void helper ends only the helper, not the calling test.
  ASSERT_EQ(r["State"], 1000) << f.dump();
}
// Keeps the cloud's order of receipt, so tests index [0] as the first request of that op.
json Requests(const std::string& op) {
  json out = json::array();
  json all = Cloud("GET", "/_test/received");
  for (auto& e : all["requests"])
    if (e["op"] == op) out.push_back(e);
  return out;
}

// Polls every 20 ms, then checks once more after the deadline, so a condition that turned true
// during the last sleep still counts. The default 15000 ms allows 750 polls plus that final check.
bool WaitFor(const std::function<bool()>& done, int ms = 15000) {
  for (int waited = 0; waited < ms; waited += 20) {
    if (done()) return true;
    Sleep(20);
  }
  return done();
}

// ---- log lines, files, folders ----

class TLines final : public IUploadLog {
 public:
  // The letter prefix records which channel a line came through, so tests that match "P ..." or "D
  // ..." check the channel as well as the text.
  void Post(const std::string& l) override { Add("P " + l); }
  void PostDetail(const std::string& l) override { Add("D " + l); }
  void Write(const std::string& l) override { Add("W " + l); }
  // Counts lines that contain part, not occurrences: a line holding it twice counts once.
  size_t Count(const std::string& part) {
    std::lock_guard<std::mutex> g(m_);
    size_t n = 0;
    for (const auto& l : lines_) n += l.find(part) != std::string::npos;
    return n;
  }
  bool Has(const std::string& part) { return Count(part) > 0; }
  std::string Dump() {
    std::lock_guard<std::mutex> g(m_);
    std::string s;
    for (const auto& l : lines_) s += l + "\n";
    return s;
  }

 private:
  // Workers log from their own threads while the test reads, so every access takes m_.
  void Add(std::string l) {
    std::lock_guard<std::mutex> g(m_);
    lines_.push_back(std::move(l));
  }
  std::mutex m_;
  std::vector<std::string> lines_;
};

std::string ReadFileText(const std::string& path) {
  try {
    // Any failure, a missing file included, yields an empty string; 1u << 30 caps the read at 1
    // GiB.
    return ReadWholeFile(path, 1u << 30);
  } catch (...) {
    return {};
  }
}

void WriteFileText(const std::string& path, const std::string& bytes) { WriteFileReplacing(path, bytes); }

// Returns bare names, not paths, so callers join them with dir again.
std::vector<std::string> FilesIn(const std::string& dir, const std::string& pattern) {
  std::vector<std::string> out;
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW(Utf8ToWide(dir + "\\" + pattern).c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return out;
  do out.push_back(WideToUtf8(fd.cFileName));
  while (FindNextFileW(h, &fd));
  FindClose(h);
  return out;
}

// Hashes with CNG, then writes lowercase hex two characters per byte, high nibble first (byte 0xA5
// gives "a5"). This matches the body_sha256 the cloud reports.
std::string Sha256Hex(const std::string& data) {
  BCRYPT_ALG_HANDLE alg = nullptr;
  unsigned char digest[32] = {};
  BCryptOpenAlgorithmProvider(&alg, BCRYPT_SHA256_ALGORITHM, nullptr, 0);
  BCRYPT_HASH_HANDLE hash = nullptr;
  BCryptCreateHash(alg, &hash, nullptr, 0, nullptr, 0, 0);
  BCryptHashData(hash, (PUCHAR)data.data(), ULONG(data.size()), 0);
  BCryptFinishHash(hash, digest, 32, 0);
  BCryptDestroyHash(hash);
  BCryptCloseAlgorithmProvider(alg, 0);
  std::string hex;
  for (unsigned char c : digest) {
    static const char d[] = "0123456789abcdef";
    hex += d[c >> 4];
    hex += d[c & 15];
  }
  return hex;
}

// The same hex form without hashing, compared with the cloud's body_hex.
std::string Hex(const std::string& data) {
  std::string hex;
  for (unsigned char c : data) {
    static const char d[] = "0123456789abcdef";
    hex += d[c >> 4];
    hex += d[c & 15];
  }
  return hex;
}

class CloudTest : public testing::Test {
 protected:
  void SetUp() override {
    // The counter together with the process id keeps folders apart between tests in one run and
    // between this process and its child processes.
    static int counter = 0;
    wchar_t tmp[MAX_PATH];
    GetTempPathW(MAX_PATH, tmp);
    // The non-ASCII suffix makes every backlog and journal path a non-ASCII one.
    dir_ = WideToUtf8(tmp) + "ft_cloud_" + std::to_string(GetCurrentProcessId()) + "_" + std::to_string(++counter) +
           "_云端";
    CreateDirectoryW(Utf8ToWide(dir_).c_str(), nullptr);
    Reset();
  }
  void TearDown() override {
    // With "*" the listing also yields "." and "..", which DeleteFileW does not remove; the loop
    // simply goes on.
    for (const auto& f : FilesIn(dir_, "*")) DeleteFileW(Utf8ToWide(dir_ + "\\" + f).c_str());
    RemoveDirectoryW(Utf8ToWide(dir_).c_str());
    Reset();
  }
  std::string Path(const std::string& name) const { return dir_ + "\\" + name; }

  // n marks each entry: CallerID ends in n, the seconds are n % 60, and the guid ends in n padded
  // to twelve digits. For n = 2 the guid ends in 000000000002, which the Fault "match" values
  // select.
  static TTalkInfo Talk(int n, int type = 1) {
    TTalkInfo i;
    i.UserID = 1000001;
    i.CallerID = "1380013800" + std::to_string(n);
    i.CompanyName = "深圳华南五金 & 贸易=有限公司";
    i.ClientName = "王建国";
    i.Corp = "x y";
    i.Province = "广东";
    i.City = "深圳";
    i.TalkType = type;
    i.tmStart = {2024, 3, 5, 9, 10, n % 60, 0};
    i.tmEnd = {2024, 3, 5, 9, 12, n % 60, 0};
    char guid[64];
    snprintf(guid, sizeof guid, "{0A1B2C3D-0000-1111-2222-%012d}", n);
    i.guidVocID = guid;
    i.locFile = "C:\\VocFile\\20240305\\1380013800" + std::to_string(n) + "_091005.wav";
    return i;
  }

  // The log is passed by pointer, so it must outlive the worker. Tests declare the TLines before
  // the worker, so lines logged during destruction are still collected.
  std::unique_ptr<TTrdUploadTalkLog> TalkWorker(const std::string& dir, TLines& log) {
    return std::make_unique<TTrdUploadTalkLog>(kHost, kPort, [] { return std::string(kLoginGuid); }, dir, &log);
  }

  std::string dir_;
};

// ---- HttpPostText ----

TEST_F(CloudTest, HttpPostTextOutcomes) {
  // Success: the seeded agent logs in with an escaped, keyed address.
  std::string url = BuildLoginUrl(kHost, kPort, 1000001, PasswordDigest("123456", Wire), 100, 5, Wire);
  THttpText ok = HttpPostText(url);
  // Code 1 means the exchange completed; State 1000 is the acceptance these tests check for.
  EXPECT_EQ(ok.code, 1);
  EXPECT_EQ(GetJsonState(ok.text), 1000) << ok.text;
  EXPECT_FALSE(GetJsonRawField(ok.text, "GUID").empty());

  // Any other status: the exchange completed, with no text.
  Fault({{"op", 1000}, {"http_status", 404}});
  THttpText notFound = HttpPostText(url);
  EXPECT_EQ(notFound.code, 1);
  EXPECT_EQ(notFound.text, "");

  // Dropped connection and a closed port: -1 with a message.
  Fault({{"op", 1000}, {"drop", true}});
  THttpText dropped = HttpPostText(url);
  EXPECT_EQ(dropped.code, -1);
  EXPECT_FALSE(dropped.text.empty());
  // Nothing is expected to listen on loopback port 1, so the connection is refused.
  THttpText refused = HttpPostText("http://127.0.0.1:1/api.aspx?M=1000");
  EXPECT_EQ(refused.code, -1);
  EXPECT_FALSE(refused.text.empty());
  THttpText malformed = HttpPostText("not an address");
  // Only the code is checked here; the text of a malformed address is left open.
  EXPECT_EQ(malformed.code, -1);
}

TEST_F(CloudTest, ChineseValuesArriveWholeAndTheKeyIsAccepted) {
  // The & and = inside the value would split the query if sent unescaped, so the cloud reading it
  // back whole shows the escaping held.
  std::string url = BuildCallerInfoUrl(kHost, kPort, 1000001, "王 & 李=张", kLoginGuid, Wire);
  THttpText r = HttpPostText(url);
  ASSERT_EQ(r.code, 1);
  EXPECT_NE(GetJsonState(r.text), 4002) << r.text;
  json got = Requests("1001");
  ASSERT_EQ(got.size(), 1u);
  // Stripping kBase leaves the path and query exactly as the cloud received them.
  EXPECT_EQ(got[0]["target"], url.substr(kBase.size()));
  EXPECT_EQ(got[0]["params"]["TeleNumber"], "王 & 李=张");
  EXPECT_EQ(got[0]["params"]["Guid"], kLoginGuid);
  EXPECT_EQ(got[0]["param_order"], json({"KEY", "M", "AgentID", "TeleNumber", "Guid"}));
}

TEST_F(CloudTest, CancelEndsAHungRequestAtOnce) {
  // op "*" with count -1 applies the hang to every request until the next reset.
  Fault({{"op", "*"}, {"hang", true}, {"count", -1}});
  for (bool processWide : {false, true}) {
    THttpCancel mine;
    std::thread canceller([&] {
      // The pause lets the request reach the hanging cloud first, so the under-2000 ms check
      // measures a cancel, not a refused connection.
      Sleep(300);
      if (processWide) ProcessHttpCancel().Cancel();
      else mine.Cancel();
    });
    auto t0 = std::chrono::steady_clock::now();
    THttpText r = HttpPostText(kBase + "/api.aspx?M=1000", &mine);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    canceller.join();
    EXPECT_EQ(r.code, -1);
    EXPECT_NE(r.text.find("取消"), std::string::npos) << r.text;
    EXPECT_LT(ms, 2000) << (processWide ? "process-wide" : "own token");
    // Without this reset the process-wide token would fail every later request in the process.
    ProcessHttpCancel().Reset();
  }
  // A cancelled token fails new requests at once until reset.
  THttpCancel done;
  done.Cancel();
  EXPECT_EQ(HttpPostText(kBase + "/_test/ping", &done).code, -1);
  done.Reset();
  // Lifts the hang so the ping, now under the reset token, is answered.
  Reset();
  EXPECT_EQ(HttpPostText(kBase + "/_test/ping", &done).code, 1);
}

TEST_F(CloudTest, TimeOutOnASilentServer) {
  TCannedServer server;
  // The single empty answer makes every connection held open unanswered, so only the 500 ms limits
  // can end the exchange.
  server.SetAnswers({""});
  THttpOptions o;
  o.receiveMs = 500;
  o.sendMs = 500;
  auto t0 = std::chrono::steady_clock::now();
  THttpText r = HttpPostText("http://127.0.0.1:" + std::to_string(server.Port()) + "/api.aspx", o);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_EQ(r.code, -1);
  EXPECT_NE(r.text.find("超时"), std::string::npos) << r.text;
  EXPECT_LT(ms, 5000);
}

// With a stall bound, an exchange lasts as long as bytes keep moving, and
// ends once nothing has moved for that long.
TEST_F(CloudTest, StallBoundEndsOnlyASilentExchange) {
  TCannedServer server;
  const std::string url = "http://127.0.0.1:" + std::to_string(server.Port()) + "/UploadFiles/demo.asp?buid=1";
  THttpOptions o;
  o.stallMs = 800;
  o.sendMs = o.receiveMs = 100;  // not used once a stall bound is set
  // A 200 KiB upload makes the send phase long enough to count.
  std::string body(200 * 1024, 'w');
  // A slow link: the answer trickles in for about 3 s, far beyond the bound.
  server.SetAnswers({HttpAnswer(200, "text/html", std::string(40, 'a'))});
  // Each 8-byte piece of the body follows a 300 ms pause, so no silence reaches the 800 ms bound
  // even though the whole answer takes longer.
  server.SetPace(8, 300);
  auto t0 = std::chrono::steady_clock::now();
  THttpResponse slow = HttpExchange("POST", url, "Content-Type: multipart/form-data\r\n", body, o);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_TRUE(slow.ok) << slow.error;
  EXPECT_EQ(slow.body, std::string(40, 'a'));
  EXPECT_GT(ms, 1500);
  // A server that takes the upload and never answers: ended by the bound.
  server.SetPace(0, 0);
  // The first exchange used connection 0, so this exchange is connection 1 and gets the empty,
  // held answer; the "x" answer at index 0 only keeps it at index 1.
  server.SetAnswers({HttpAnswer(200, "text/html", "x"), ""});
  t0 = std::chrono::steady_clock::now();
  THttpResponse silent = HttpExchange("POST", url, "Content-Type: multipart/form-data\r\n", body, o);
  ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_FALSE(silent.ok);
  EXPECT_NE(silent.error.find("没有动静"), std::string::npos) << silent.error;
  EXPECT_LT(ms, 5000);
}

TEST_F(CloudTest, BodiesAreDecodedByTheirCharset) {
  TCannedServer server;
  const std::string url = "http://127.0.0.1:" + std::to_string(server.Port()) + "/api.aspx";
  const std::string gbk = "{\"State\":1000,\"City\":\"\xC9\xEE\xDB\xDA\"}";  // 深圳 in GBK
  // In "a\xFF" "b" the literal is split because a hex escape would swallow the following b. The
  // last case expects the invalid byte replaced by U+FFFD, whose UTF-8 bytes are EF BF BD.
  struct {
    std::string answer;
    std::string text;
  } cases[] = {
      {HttpAnswer(200, "application/json; charset=gbk", gbk), "{\"State\":1000,\"City\":\"深圳\"}"},
      {HttpAnswer(200, "text/html; charset=GB2312", gbk), "{\"State\":1000,\"City\":\"深圳\"}"},
      {HttpAnswer(200, "application/json; charset=utf-8", "{\"City\":\"深圳\"}"), "{\"City\":\"深圳\"}"},
      {HttpAnswer(200, "application/json", "\xEF\xBB\xBF{\"City\":\"深圳\"}"), "{\"City\":\"深圳\"}"},
      {HttpAnswer(200, "", "a\xFF" "b"), "a\xEF\xBF\xBD" "b"},  // not UTF-8: a replacement character
  };
  for (const auto& c : cases) {
    server.SetAnswers({c.answer});
    THttpText r = HttpPostText(url);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.text, c.text) << c.answer;
  }
}

// Each answer must be refused: an HTML page, a 6 MiB body, an answer cut to 60 bytes with a CRLF
// added, a Content-Length of 400 over a short body, bytes that are not UTF-8, 100000 levels of
// nesting, no HTTP at all, and status 500 over an accepting body. HostileAnswersNeverStopTheWorker
// serves the same list in turn.
std::vector<std::string> HostileAnswers() {
  std::string nested(100000, '[');
  return {
      HttpAnswer(200, "text/html", "<html><body>Server Error, State:1000</body></html>"),
      HttpAnswer(200, "application/json", std::string(6u << 20, 'x')),                  // huge
      HttpAnswer(200, "application/json", "{\"State\":1000").substr(0, 60) + "\r\n",     // short of its length
      "HTTP/1.1 200 OK\r\nContent-Length: 400\r\n\r\n{\"State\":10",                   // cut off
      HttpAnswer(200, "application/json; charset=utf-8", "{\"State\":\"\xC0\xAF\xFF\"}"),  // invalid bytes
      HttpAnswer(200, "application/json", nested + "{\"State\":1000}"),                  // deeply nested
      "garbage that is no HTTP at all\r\n\r\n",
      HttpAnswer(500, "application/json", "{\"State\":1000}"),
  };
}

TEST_F(CloudTest, HostileAnswersNeverCountAsSuccess) {
  TCannedServer server;
  const std::string url = "http://127.0.0.1:" + std::to_string(server.Port()) + "/api.aspx";
  for (const auto& a : HostileAnswers()) {
    server.SetAnswers({a});
    THttpText r = HttpPostText(url);
    // Either outcome is allowed. An answer with code 1 must simply not read as State 1000, and one
    // with code -1 must carry a message.
    EXPECT_NE(GetJsonState(r.text), 1000) << a.substr(0, 80);
    if (r.code == -1) {
      EXPECT_FALSE(r.text.empty());
    }
  }
}

// Defined under the recording tests; declared here because the side-file test uses it first.
std::string WavBytes(size_t n);

// ---- call-log worker ----

TEST_F(CloudTest, CallLogIsSentWithTheExactQuery) {
  // Declared outside the worker's scope so the lines written while the worker is destroyed can be
  // checked afterwards.
  TLines log;
  {
    auto w = TalkWorker(dir_, log);
    TTalkInfo i = Talk(1);
    w->AddTalkLog(i);
    // A missed call carries no company or recording. The checks expect it sent as TalkType "11",
    // with equal start and stop times and an empty VoiceUri.
    TTalkInfo missed;  // as the call machine queues a missed call
    missed.UserID = 1000001;
    missed.CallerID = "02087654321";
    missed.ClientName = "陈美玲";
    missed.Province = "广东";
    missed.City = "广州";
    missed.TalkType = lark::call::ctMissed;
    missed.tmStart = missed.tmEnd = {2024, 3, 5, 10, 0, 0, 0};
    missed.guidVocID = "{MISSED-0001}";
    w->AddTalkLog(missed);
    ASSERT_TRUE(WaitFor([&] { return w->Pending() == 0 && !FileExists(w->BacklogFile()); })) << log.Dump();
    json got = Requests("1002");
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0]["target"], BuildCallLogUrl(kHost, kPort, i, kLoginGuid, Wire).substr(kBase.size()));
    EXPECT_EQ(got[0]["params"]["CompanyName"], i.CompanyName);
    EXPECT_EQ(got[0]["params"]["StartTime"], "2024-03-05 09:10:01");
    // Only the file name of locFile is sent, not its folder.
    EXPECT_EQ(got[0]["params"]["VoiceUri"], "13800138001_091005.wav");
    EXPECT_EQ(got[0]["state"], 1000);
    EXPECT_EQ(got[1]["params"]["TalkType"], "11");
    EXPECT_EQ(got[1]["params"]["StartTime"], got[1]["params"]["StopTime"]);
    EXPECT_EQ(got[1]["params"]["VoiceUri"], "");
    EXPECT_EQ(got[1]["params"]["ClientName"], "陈美玲");
    EXPECT_TRUE(log.Has("D 话单上传成功:话单 TelNo:13800138001 VocID:" + i.guidVocID + " Time:2024-03-05 09:10:01"))
        << log.Dump();
  }
  EXPECT_TRUE(log.Has("D 无历史话单"));
  EXPECT_FALSE(log.Has("保存"));  // nothing was left to save
}

TEST_F(CloudTest, CloudDownEntriesAreRetriedInOrderAndNoneLost) {
  // The three rules give seven failing attempts before the first acceptance. The checks below show
  // that all of them went to entry 1.
  Fault({{"op", 1002}, {"state", 1005}, {"count", 3}});
  Fault({{"op", 1002}, {"http_status", 500}, {"count", 2}});
  Fault({{"op", 1002}, {"drop", true}, {"count", 2}});
  TLines log;
  auto w = TalkWorker(dir_, log);
  for (int n = 1; n <= 4; ++n) w->AddTalkLog(Talk(n));
  // 30 s rather than the default, since retries slow down while the cloud keeps failing.
  ASSERT_TRUE(WaitFor([&] { return w->Pending() == 0; }, 30000)) << log.Dump();
  // Every attempt went to the first entry until it was taken; then in order.
  std::vector<std::string> sentOrder;
  for (auto& e : Requests("1002")) {
    std::string voc = e["params"]["VocID"];
    if (e["outcome"] == "answered" && e["state"] == 1000) sentOrder.push_back(voc);
    else EXPECT_EQ(voc, Talk(1).guidVocID);
  }
  EXPECT_EQ(sentOrder, (std::vector<std::string>{Talk(1).guidVocID, Talk(2).guidVocID, Talk(3).guidVocID,
                                                 Talk(4).guidVocID}));
  json logs = Cloud("GET", "/_test/calllogs")["calllogs"];
  ASSERT_EQ(logs.size(), 4u);
  // receive_count 1 for each entry shows that no retry stored anything twice.
  for (auto& l : logs) EXPECT_EQ(l["receive_count"], 1);
  // State 1005 completes the exchange (detail line); 500 and a drop fail it.
  EXPECT_GE(log.Count("D 话单上传成功"), 4u + 3u + 2u) << log.Dump();
  EXPECT_GE(log.Count("P 上传话单POST失败 <-1>"), 2u) << log.Dump();
}

// The journal's live entries, decoded.
template <class T>
std::vector<T> JournalEntries(const std::string& path, std::string_view kind) {
  // Replays the whole journal text and decodes each live payload, skipping any that fail to
  // decode. A missing file reads as empty text.
  std::vector<T> out;
  for (const auto& [id, payload] : ReplayJournal(ReadFileText(path), kind).live) {
    T v;
    if (DecodeEntry(payload, v)) out.push_back(v);
  }
  return out;
}

std::vector<std::string> Guids(const std::vector<TTalkInfo>& v) {
  std::vector<std::string> out;
  for (const auto& i : v) out.push_back(i.guidVocID);
  return out;
}

TEST_F(CloudTest, JournalFollowsEveryChangeAndAKilledRunResumesFromIt) {
  // Every send is refused with State 1005, so all three entries stay queued while the journal is
  // checked.
  Fault({{"op", 1002}, {"state", 1005}, {"count", -1}});
  TLines log;
  const std::string copy = Path("copy");
  CreateDirectoryW(Utf8ToWide(copy).c_str(), nullptr);
  std::vector<TTalkInfo> queued;
  {
    auto w = TalkWorker(dir_, log);
    ASSERT_TRUE(WaitFor([&] { return w->BacklogLoaded(); }));
    EXPECT_EQ(w->JournalFile(), Path("LDCallLogs.journal"));
    for (int n = 1; n <= 3; ++n) {
      // Entry 2 gets TalkType 11, so the final check shows the type surviving the journal and the
      // restart.
      queued.push_back(Talk(n, n == 2 ? 11 : 1));
      w->AddTalkLog(queued.back());
      // In the journal as soon as it is queued; the XML backlog waits for the end.
      EXPECT_EQ(Guids(JournalEntries<TTalkInfo>(w->JournalFile(), kCallLogKind)), Guids(queued)) << n;
    }
    EXPECT_FALSE(FileExists(w->BacklogFile()));
    // A kill now: the process would leave exactly this journal behind, and
    // maybe half a record being written.
    WriteFileText(copy + "\\LDCallLogs.journal",
                  ReadFileText(w->JournalFile()) + JournalRecord(TJournalOp::Add, 9, "cut").substr(0, 7));
  }
  // A clean end: the XML backlog holds the queue, the journal is gone.
  EXPECT_TRUE(log.Has("P 保存 3 条话单到本地 ")) << log.Dump();
  EXPECT_FALSE(FileExists(Path("LDCallLogs.journal")));
  auto saved = ReadCallLogBacklog(ReadFileText(Path(kCallLogBacklogName)), ParseRegionalDate);
  ASSERT_EQ(saved.items.size(), 3u);

  // The next start sends them in order; each one sent leaves the journal.
  Reset();
  // Only Talk(2)'s guid is refused, so entry 1 is sent, and entry 3 waits behind entry 2. That is
  // why the journal settles on entries 2 and 3 with Pending at 2.
  Fault({{"op", 1002}, {"state", 1005}, {"count", -1}, {"match", "000000000002"}});
  TLines log2;
  {
    auto w = TalkWorker(copy, log2);
    const std::vector<std::string> rest = {queued[1].guidVocID, queued[2].guidVocID};
    ASSERT_TRUE(WaitFor([&] { return Guids(JournalEntries<TTalkInfo>(w->JournalFile(), kCallLogKind)) == rest; }))
        << log2.Dump();
    EXPECT_EQ(w->Pending(), 2u);
    // Lifts the refusal but keeps entry 1 stored, so all three end up in the cloud.
    Cloud("POST", "/_test/reset", "{\"keep_data\":true}");
    ASSERT_TRUE(WaitFor([&] { return w->Pending() == 0; })) << log2.Dump();
  }
  EXPECT_TRUE(log2.Has("P 从上传日志恢复 3 条未上传的记录")) << log2.Dump();
  EXPECT_TRUE(log2.Has("P 上传日志 LDCallLogs.journal 末尾有不完整的记录 (7 字节), 已忽略")) << log2.Dump();
  json stored = Cloud("GET", "/_test/calllogs")["calllogs"];
  ASSERT_EQ(stored.size(), 3u);
  for (int n = 0; n < 3; ++n) {
    EXPECT_EQ(stored[n]["VocID"], queued[n].guidVocID);
    EXPECT_EQ(stored[n]["TalkType"], queued[n].TalkType);
    EXPECT_EQ(stored[n]["receive_count"], 1);
  }
  EXPECT_FALSE(FileExists(copy + "\\" + kCallLogBacklogName));
  EXPECT_FALSE(FileExists(copy + "\\LDCallLogs.journal"));
  for (const auto& f : FilesIn(copy, "*")) DeleteFileW(Utf8ToWide(copy + "\\" + f).c_str());
  RemoveDirectoryW(Utf8ToWide(copy).c_str());
}

// A journal that was killed after the XML backlog was written, or before
// the backlog read at start was deleted: neither entry is queued twice.
TEST_F(CloudTest, BacklogAndJournalTogetherQueueEachEntryOnce) {
  Fault({{"op", 1002}, {"state", 1005}, {"count", -1}});
  const std::vector<TTalkInfo> q = {Talk(1), Talk(2)};
  // Ids 1 and 2 hold the same two entries that the XML backlog written in the loop holds.
  std::map<uint64_t, std::string> live = {{1, EncodeEntry(q[0])}, {2, EncodeEntry(q[1])}};
  const std::string open = CompactJournal(kCallLogKind, live);
  // The Saved record follows the compacted entries; the loop checks the journal both without it
  // and with it.
  const std::string closed = open + JournalRecord(TJournalOp::Saved, 0);
  for (const std::string* journal : {&open, &closed}) {
    WriteFileText(Path(kCallLogBacklogName), WriteCallLogBacklog(q, RegionalDateText));
    WriteFileText(Path("LDCallLogs.journal"), *journal);
    TLines log;
    // A refusing rule keeps both entries queued, so Pending counts what was loaded. Two, not four,
    // shows that the XML backlog and the journal were merged.
    auto w = TalkWorker(dir_, log);
    ASSERT_TRUE(WaitFor([&] { return w->BacklogLoaded(); }));
    EXPECT_EQ(w->Pending(), 2u) << log.Dump();
    EXPECT_EQ(Guids(JournalEntries<TTalkInfo>(w->JournalFile(), kCallLogKind)), Guids(q));
    EXPECT_FALSE(FileExists(Path(kCallLogBacklogName)));
  }
}

// Many changes keep the journal near the size of the queue.
TEST_F(CloudTest, JournalIsCompactedAsTheQueueDrains) {
  TLines log;
  auto w = TalkWorker(dir_, log);
  ASSERT_TRUE(WaitFor([&] { return w->BacklogLoaded(); }));
  // One Add record's size is the unit. 80 adds and 80 removes would be 160 records, so staying
  // under 40 records' worth shows compaction.
  const size_t one = JournalRecord(TJournalOp::Add, 1, EncodeEntry(Talk(1))).size();
  for (int n = 1; n <= 80; ++n) w->AddTalkLog(Talk(n));
  ASSERT_TRUE(WaitFor([&] { return w->Pending() == 0; }, 60000)) << log.Dump();
  // Gives the worker time after the queue empties before the file size is read.
  Sleep(300);
  EXPECT_LT(FileSize(w->JournalFile()), 40 * one);  // 80 adds and 80 removes would be 160 records
  EXPECT_EQ(Cloud("GET", "/_test/calllogs")["calllogs"].size(), 80u);
}

// ---- two processes on one backlog folder ----

// The child side of the test below: a second process queuing call logs in
// the same folder. FT_CLOUD_CHILD = "<folder>|<first>|<count>|<wait>": wait
// "kill" stays until killed, "sent" ends once its entries are accepted.
TEST(CloudChild, QueuesCallLogsInAFolderInUse) {
  char arg[1024] = {};
  // Normal runs skip this test; it does its work only in a child started by
  // TwoProcessesNeitherLoseNorRepeatTheOthersEntries.
  if (!GetEnvironmentVariableA("FT_CLOUD_CHILD", arg, sizeof arg)) GTEST_SKIP() << "only as a child of TwoProcesses";
  std::vector<std::string> part;
  std::string a = arg;
  // Splits on '|'. "D|11|3|kill" gives "D", "11", "3" and "kill", and the last substr with npos
  // takes the rest.
  for (size_t at = 0;;) {
    size_t bar = a.find('|', at);
    part.push_back(a.substr(at, bar - at));
    if (bar == std::string::npos) break;
    at = bar + 1;
  }
  ASSERT_EQ(part.size(), 4u);
  TLines log;
  // The parent passes the folder in the ANSI code page through the A-version environment call, so
  // it is converted back to UTF-8 here.
  TTrdUploadTalkLog w(kHost, kPort, [] { return std::string(kLoginGuid); }, AcpToUtf8(part[0]), &log);
  ASSERT_TRUE(WaitFor([&] { return w.BacklogLoaded(); }));
  const int first = std::stoi(part[1]), count = std::stoi(part[2]);
  for (int n = first; n < first + count; ++n) {
    TTalkInfo i;
    i.UserID = 1000001;
    i.CallerID = "1390000000" + std::to_string(n);
    i.TalkType = 1;
    i.tmStart = i.tmEnd = {2024, 3, 5, 9, 10, n % 60, 0};
    i.guidVocID = "{CHILD-" + std::to_string(n) + "}";
    w.AddTalkLog(i);
  }
  printf("queued\n");
  fflush(stdout);
  // Stays alive with its entries queued until the parent terminates it.
  if (part[3] == "kill") Sleep(INFINITE);
  ASSERT_TRUE(WaitFor([&] { return w.Pending() == 0; }, 30000)) << log.Dump();
}

// Two host processes use the same folder: neither loses or sends twice the
// other's entries, whether the other is killed or ends after sending.
TEST_F(CloudTest, TwoProcessesNeitherLoseNorRepeatTheOthersEntries) {
  // Every call-log send answers 503, so the owner's entries and both children's stay queued until
  // the reset.
  Fault({{"op", 1002}, {"http_status", 503}, {"count", -1}});
  TLines log;
  auto owner = TalkWorker(dir_, log);
  ASSERT_TRUE(WaitFor([&] { return owner->BacklogLoaded(); }));
  for (int n = 1; n <= 3; ++n) owner->AddTalkLog(Talk(n));

  // Starts this same test binary filtered to the child test. The variable is set just before
  // CreateProcessW so the child inherits it, and cleared after so the parent's environment stays
  // clean.
  auto child = [&](int first, int count, const char* wait) {
    wchar_t exe[MAX_PATH];
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring cmd = std::wstring(L"\"") + exe + L"\" --gtest_filter=CloudChild.*";
    SetEnvironmentVariableA("FT_CLOUD_CHILD",
                            (Utf8ToAcp(dir_) + "|" + std::to_string(first) + "|" + std::to_string(count) + "|" + wait)
                                .c_str());
    STARTUPINFOW si{sizeof si};
    PROCESS_INFORMATION pi{};
    EXPECT_TRUE(CreateProcessW(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    SetEnvironmentVariableA("FT_CLOUD_CHILD", nullptr);
    CloseHandle(pi.hThread);
    return pi.hProcess;
  };
  auto childEntries = [&] {
    size_t n = 0;
    // The pattern matches journals with a dot-and-dash part in their name, not the owner's plain
    // LDCallLogs.journal.
    for (const auto& f : FilesIn(dir_, "LDCallLogs.*-*.journal"))
      n += JournalEntries<TTalkInfo>(Path(f), kCallLogKind).size();
    return n;
  };

  // A second process queues three while the cloud is down, and is killed.
  HANDLE killed = child(11, 3, "kill");
  // Waits until all three entries are in a journal, so the kill leaves them only there.
  ASSERT_TRUE(WaitFor([&] { return childEntries() == 3; }, 20000)) << log.Dump();
  TerminateProcess(killed, 9);
  WaitForSingleObject(killed, 5000);
  CloseHandle(killed);
  // The cloud comes back; a third process sends its own two and ends.
  Cloud("POST", "/_test/reset", "{\"keep_data\":true}");
  HANDLE ended = child(21, 2, "sent");
  // Exit code 0 means the child's test passed, its wait for its two entries to be sent included.
  EXPECT_EQ(WaitForSingleObject(ended, 60000), WAIT_OBJECT_0);
  DWORD code = 1;
  GetExitCodeProcess(ended, &code);
  EXPECT_EQ(code, 0u);
  CloseHandle(ended);

  // The owner sends its own and takes over what the killed one left.
  ASSERT_TRUE(WaitFor([&] { return owner->Pending() == 0 && childEntries() == 0; }, 30000)) << log.Dump();
  owner.reset();
  EXPECT_TRUE(log.Has("P 接手了其他进程留下的 3 条记录")) << log.Dump();
  json stored = Cloud("GET", "/_test/calllogs")["calllogs"];
  std::vector<std::string> got;
  for (auto& l : stored) {
    got.push_back(l["VocID"]);
    EXPECT_EQ(l["receive_count"], 1) << l.dump();
  }
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{Talk(1).guidVocID, Talk(2).guidVocID, Talk(3).guidVocID, "{CHILD-11}",
                                           "{CHILD-12}", "{CHILD-13}", "{CHILD-21}", "{CHILD-22}"}));
  EXPECT_TRUE(FilesIn(dir_, "*.journal").empty());
}

TEST_F(CloudTest, HungCloudDoesNotHoldUpDestruction) {
  // Every call-log send hangs, so destruction must cancel the exchange in flight.
  Fault({{"op", 1002}, {"hang", true}, {"count", -1}});
  TLines log;
  auto w = TalkWorker(dir_, log);
  w->AddTalkLog(Talk(1));
  w->AddTalkLog(Talk(2));
  // Waits until the first send is hanging, so destruction happens with an exchange open.
  ASSERT_TRUE(WaitFor([&] {
    json r = Requests("1002");
    return !r.empty() && r[0]["outcome"] == "hanging";
  }));
  auto t0 = std::chrono::steady_clock::now();
  w.reset();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_LT(ms, 2000);
  std::string backlog = ReadFileText(Path(kCallLogBacklogName));
  auto r = ReadCallLogBacklog(backlog, ParseRegionalDate);
  // Complete means the whole file was read. Both entries must be saved, the hung one first.
  ASSERT_TRUE(r.Complete()) << backlog;
  ASSERT_EQ(r.items.size(), 2u);
  EXPECT_EQ(r.items[0].value.guidVocID, Talk(1).guidVocID);
  EXPECT_FALSE(log.Has("上传话单POST失败")) << log.Dump();  // the cancel is no failure
}

TEST_F(CloudTest, AnExchangeInFlightAtDestructionEndsInTheCloudsAnswer) {
  // A slow cloud that still accepts: the entry it stores must not be kept
  // in the backlog and sent again at the next start.
  Fault({{"op", 1002}, {"delay_ms", 400}});
  TLines log;
  auto w = TalkWorker(dir_, log);
  w->AddTalkLog(Talk(1));
  ASSERT_TRUE(WaitFor([&] {
    json r = Requests("1002");
    // Waits until the cloud holds the request, so destruction overlaps the exchange. The checks
    // then expect the entry stored and absent from the backlog.
    return !r.empty() && r[0]["outcome"] == "pending";
  }));
  w.reset();
  json stored = Cloud("GET", "/_test/calllogs")["calllogs"];
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0]["VocID"], Talk(1).guidVocID);
  EXPECT_FALSE(FileExists(Path(kCallLogBacklogName))) << ReadFileText(Path(kCallLogBacklogName));
  EXPECT_TRUE(log.Has("D 话单上传成功:话单 TelNo:")) << log.Dump();
}

TEST_F(CloudTest, UnreadableCallLogBacklogIsMovedAside) {
  // kept is the number of entries still readable. The last case inserts an incomplete record into
  // a valid one-entry backlog, so the valid entry remains.
  struct {
    std::string text;
    const char* line;
    size_t kept;  // entries still queued
  } cases[] = {
      {"<CallLogs Ver=\"1\"><Field UserID=\"1", "P 读取历史话单异常-2: ->XML", 0},
      {"\x01\x02\xFF binary", "P 读取历史话单异常-2: ->", 0},
      {"<VocRecords Ver=\"1\"/>", "P 读取历史话单异常-1: ->", 0},
      {WriteCallLogBacklog({Talk(1)}, RegionalDateText).insert(18, "<Field UserID=\"7\" CallerID=\"bad\"/>"),
       "P 提交历史话单异常: TelNo:bad CallType:空闲 Time:0000-00-00 00:00:00 ->缺少属性 CompanyName ", 1},
  };
  // Refusals keep any loaded entry queued, so Pending can be checked and the entry is saved again
  // at destruction.
  Fault({{"op", 1002}, {"state", 1005}, {"count", -1}});
  for (const auto& c : cases) {
    WriteFileText(Path(kCallLogBacklogName), c.text);
    TLines log;
    {
      auto w = TalkWorker(dir_, log);
      ASSERT_TRUE(WaitFor([&] { return w->BacklogLoaded(); }));
      EXPECT_EQ(w->Pending(), c.kept);
    }
    EXPECT_TRUE(log.Has(c.line)) << log.Dump();
    EXPECT_TRUE(log.Has("P 无法读取的历史话单文件已改名为 ")) << log.Dump();
    auto aside = FilesIn(dir_, std::string(kCallLogBacklogName) + ".bad-*");
    ASSERT_EQ(aside.size(), 1u);
    // The file moved aside keeps the original bytes unchanged.
    EXPECT_EQ(ReadFileText(Path(aside[0])), c.text);
    DeleteFileW(Utf8ToWide(Path(aside[0])).c_str());
    // What could be read is kept in a fresh file.
    EXPECT_EQ(FileExists(Path(kCallLogBacklogName)), c.kept > 0);
    DeleteFileW(Utf8ToWide(Path(kCallLogBacklogName)).c_str());
  }
}

TEST_F(CloudTest, HostileAnswersNeverStopTheWorker) {
  TCannedServer server;
  auto answers = HostileAnswers();
  server.SetAnswers(answers);
  TLines log;
  // Uses the canned server's port and a login provider that returns an empty guid.
  auto w = std::make_unique<TTrdUploadTalkLog>(kHost, server.Port(), [] { return std::string(); }, dir_, &log);
  w->AddTalkLog(Talk(1));
  // More connections than answers means every hostile answer was served at least once, the last
  // more than once.
  ASSERT_TRUE(WaitFor([&] { return server.Connections() > int(answers.size()); }, 30000)) << log.Dump();
  EXPECT_EQ(w->Pending(), 1u);
  w.reset();
  auto r = ReadCallLogBacklog(ReadFileText(Path(kCallLogBacklogName)), ParseRegionalDate);
  EXPECT_EQ(r.items.size(), 1u);
}

// An acceptance that is not strict JSON is still an acceptance: each entry
// is sent once, not again every 100 ms for ever.
TEST_F(CloudTest, AcceptanceThatIsNotStrictJsonTakesTheEntry) {
  const char* bodies[] = {
      "{\"State\":1000,\"Msg\":\"line\nbreak\"}",
      "{\"State\":1000,\"Msg\":\"ok\",}",
      "{\"Msg\":\"ok\",\"State\":1000}<!-- 2 ms -->",
  };
  // Each rule has count 1, so one loose body answers each entry's first send. Exactly three
  // requests then show that none was resent.
  for (const char* b : bodies) Fault({{"op", 1002}, {"body", b}, {"count", 1}});
  TLines log;
  auto w = TalkWorker(dir_, log);
  for (int n = 1; n <= 3; ++n) w->AddTalkLog(Talk(n));
  ASSERT_TRUE(WaitFor([&] { return w->Pending() == 0; })) << log.Dump();
  Sleep(300);
  EXPECT_EQ(Requests("1002").size(), 3u);
  EXPECT_EQ(log.Count("P 话单上传的应答不是有效的 JSON"), 3u) << log.Dump();
}

// An entry that can never be sent goes to the side file with its reason;
// the entries behind it are sent.
TEST_F(CloudTest, EntriesThatCanNeverBeSentAreMovedAsideAndTheQueueGoesOn) {
  // Only Talk(1) is always refused with 1005; the checks expect it in the side file with that
  // reason, while Talk(2) behind it is sent.
  Fault({{"op", 1002}, {"state", 1005}, {"count", -1}, {"match", "000000000001"}});
  TLines log;
  {
    auto w = TalkWorker(dir_, log);
    w->AddTalkLog(Talk(1));
    w->AddTalkLog(Talk(2));
    ASSERT_TRUE(WaitFor([&] { return w->Pending() == 0; }, 30000)) << log.Dump();
  }
  json stored = Cloud("GET", "/_test/calllogs")["calllogs"];
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0]["VocID"], Talk(2).guidVocID);
  auto side = ReadCallLogBacklog(ReadFileText(Path(kCallLogSideName)), ParseRegionalDate);
  ASSERT_TRUE(side.Complete());
  ASSERT_EQ(side.items.size(), 1u);
  EXPECT_EQ(side.items[0].value.guidVocID, Talk(1).guidVocID);
  EXPECT_NE(ReadFileText(Path(kCallLogSideName)).find("Reason=\"云端多次同样拒绝: State 1005\""), std::string::npos);
  EXPECT_TRUE(log.Has("P 无法上传的话单已移到 LDCallLogs.failed.xml")) << log.Dump();
  EXPECT_FALSE(FileExists(Path(kCallLogBacklogName)));

  // Recordings: one gone, one too large to send, both set aside; the third is sent.
  const std::string big = Path("big.wav"), ok = Path("ok.wav");
  {
    // Moving the end of file creates a 600 MiB file without writing data; the "too large" reason
    // is expected for it.
    HANDLE h = CreateFileW(Utf8ToWide(big).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    LARGE_INTEGER size;
    size.QuadPart = 600ll << 20;
    SetFilePointerEx(h, size, nullptr, FILE_BEGIN);
    SetEndOfFile(h);
    CloseHandle(h);
  }
  WriteFileText(ok, WavBytes(100));
  TLines vlog;
  {
    TTrdUploadVocFile v(kHost, kPort, dir_, &vlog);
    v.AddVocFile(1000001, "{GONE}", Path("gone.wav"));
    v.AddVocFile(1000001, "{BIG}", big);
    v.AddVocFile(1000001, "{OK}", ok);
    ASSERT_TRUE(WaitFor([&] { return v.Pending() == 0; })) << vlog.Dump();
  }
  DeleteFileW(Utf8ToWide(big).c_str());
  const std::string vside = ReadFileText(Path(kVocSideName));
  auto vs = ReadVocBacklog(vside);
  ASSERT_TRUE(vs.Complete()) << vside;
  ASSERT_EQ(vs.items.size(), 2u);
  // The side file keeps queue order: the missing file first, then the oversized one.
  EXPECT_EQ(vs.items[0].value.guidVocID, "{GONE}");
  EXPECT_NE(vside.find("Reason=\"文件不存在\""), std::string::npos) << vside;
  EXPECT_NE(vside.find("Reason=\"文件太大"), std::string::npos) << vside;
  json up = Requests("upload");
  ASSERT_EQ(up.size(), 1u);
  EXPECT_EQ(up[0]["multipart"]["parts"][0]["filename"], ok);
}

// While the cloud is unreachable the retries slow down; after it comes
// back the queue goes at the usual pace again.
TEST_F(CloudTest, RetriesSlowDownWhileTheCloudIsDown) {
  // Every send is dropped for the whole 4 s window.
  Fault({{"op", 1002}, {"drop", true}, {"count", -1}});
  TLines log;
  auto w = TalkWorker(dir_, log);
  w->AddTalkLog(Talk(1));
  Sleep(4000);
  const size_t tries = Requests("1002").size();
  // At a steady 100 ms there would be about 35 tries; 5 to 15 shows the slowdown.
  EXPECT_GE(tries, 5u);
  EXPECT_LE(tries, 15u);  // at a steady 100 ms it would be about 35
  Cloud("POST", "/_test/reset", "{\"keep_data\":true}");
  ASSERT_TRUE(WaitFor([&] { return w->Pending() == 0; }, 10000)) << log.Dump();
  // Queued after recovery, these three must all go within 2 s, so the retry pace has returned to
  // normal.
  for (int n = 2; n <= 4; ++n) w->AddTalkLog(Talk(n));
  auto t0 = std::chrono::steady_clock::now();
  ASSERT_TRUE(WaitFor([&] { return w->Pending() == 0; }, 10000)) << log.Dump();
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count(),
            2000);
  EXPECT_EQ(Cloud("GET", "/_test/calllogs")["calllogs"].size(), 4u);
}

TEST_F(CloudTest, RegionalDateTextRoundTrips) {
  // Includes a leap day, midnight and the last second of a year. The comparison goes through
  // FormatCloudTime, so only the fields it prints must survive.
  LocalTime cases[] = {{2024, 3, 5, 9, 10, 11, 0}, {2024, 2, 29, 0, 0, 0, 0}, {1999, 12, 31, 23, 59, 59, 0}};
  for (const auto& t : cases) {
    std::string text = RegionalDateText(t);
    auto back = ParseRegionalDate(text);
    ASSERT_TRUE(back.has_value()) << text;
    EXPECT_EQ(FormatCloudTime(*back), FormatCloudTime(t)) << text;
  }
  EXPECT_EQ(RegionalDateText({2024, 2, 29, 0, 0, 0, 0}).find(':'), std::string::npos);  // midnight: the date alone
  EXPECT_FALSE(ParseRegionalDate("not a date").has_value());
  EXPECT_FALSE(ParseRegionalDate("").has_value());
}

// ---- recording worker ----

std::string WavBytes(size_t n) {
  // After "RIFF", byte i is (i*7+3) & 0xFF; at i = 4 that is 31. Since 7 is odd, every byte value,
  // zero included, appears within any 256 positions, so byte-exact transfer is really tested. An n
  // under 4 still returns the 4-byte "RIFF".
  std::string s = "RIFF";
  for (size_t i = s.size(); i < n; ++i) s += char((i * 7 + 3) & 0xFF);
  return s;
}

TEST_F(CloudTest, RecordingIsUploadedByteExact) {
  // The space and non-ASCII characters in the name test the filename encoding in the multipart
  // body.
  const std::string small = Path("13800138000_091005 王建国.wav");
  const std::string large = Path("large.wav");
  WriteFileText(small, WavBytes(1000));
  WriteFileText(large, WavBytes(300 * 1024));
  TLines log;
  {
    TTrdUploadVocFile w(kHost, kPort, dir_, &log);
    w.AddVocFile(1000001, "{G1}", small);
    w.AddVocFile(TVocFileInfo{1000001, "{G2}", Path("missing.wav")});  // dropped without a request
    w.AddVocFile(1000001, "{G3}", "");                                  // so is a call without a recording
    w.AddVocFile(1000001, "{G4}", large);
    ASSERT_TRUE(WaitFor([&] { return w.Pending() == 0; })) << log.Dump();
  }
  json got = Requests("upload");
  // The missing file and the empty path send nothing, so only two uploads arrive.
  ASSERT_EQ(got.size(), 2u);
  const std::string body = BuildRecordingBody(Wire(small), WavBytes(1000));
  EXPECT_EQ(got[0]["target"], "/UploadFiles/demo.asp?buid=10000");
  EXPECT_EQ(got[0]["method"], "POST");
  EXPECT_EQ(got[0]["headers"]["Content-Type"], "multipart/form-data");
  EXPECT_EQ(got[0]["body_hex"], Hex(body));
  EXPECT_EQ(got[0]["multipart"]["parts"][0]["filename"], small);
  EXPECT_EQ(got[0]["status"], 200);
  // The large body is compared by size and hash rather than by full hex.
  EXPECT_EQ(got[1]["body_size"], BuildRecordingBody(Wire(large), WavBytes(300 * 1024)).size());
  EXPECT_EQ(got[1]["body_sha256"], Sha256Hex(BuildRecordingBody(Wire(large), WavBytes(300 * 1024))));
  json stored = Cloud("GET", "/_test/recordings")["recordings"];
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_TRUE(log.Has("D 上传语音文件成功:13800138000_091005 王建国.wav")) << log.Dump();
  EXPECT_TRUE(log.Has("P 没有历史语音文件"));
  EXPECT_TRUE(log.Has("D 没有语音文件要保存"));
  EXPECT_TRUE(FileExists(small));  // the local recording stays
}

TEST_F(CloudTest, RecordingsWaitForTheCloudInOrder) {
  // Two 500 answers and one drop all fall on r1 before it is taken.
  Fault({{"op", "upload"}, {"http_status", 500}, {"count", 2}});
  Fault({{"op", "upload"}, {"drop", true}, {"count", 1}});
  TLines log;
  TTrdUploadVocFile w(kHost, kPort, dir_, &log);
  for (int n = 1; n <= 3; ++n) {
    WriteFileText(Path("r" + std::to_string(n) + ".wav"), WavBytes(100 + n));
    // Every file shares the guid "{G}", so order is read from the file names; the sizes 101 to 103
    // keep their bodies distinct.
    w.AddVocFile(1000001, "{G}", Path("r" + std::to_string(n) + ".wav"));
  }
  ASSERT_TRUE(WaitFor([&] { return w.Pending() == 0; }, 30000)) << log.Dump();
  std::vector<std::string> order;
  for (auto& e : Requests("upload"))
    if (e["status"] == 200) order.push_back(e["multipart"]["parts"][0]["filename"]);
  EXPECT_EQ(order, (std::vector<std::string>{Path("r1.wav"), Path("r2.wav"), Path("r3.wav")}));
  EXPECT_GE(log.Count("P 上传语音文件异常-10:"), 3u) << log.Dump();
}

TEST_F(CloudTest, RecordingBacklogOnHangAndAtNextStart) {
  Fault({{"op", "upload"}, {"hang", true}, {"count", -1}});
  WriteFileText(Path("a.wav"), WavBytes(50));
  WriteFileText(Path("b.wav"), WavBytes(60));
  TLines log;
  auto w = std::make_unique<TTrdUploadVocFile>(kHost, kPort, dir_, &log);
  ASSERT_TRUE(WaitFor([&] { return w->BacklogLoaded(); }));
  w->AddVocFile(1000001, "{A}", Path("a.wav"));
  w->AddVocFile(1000001, "{B}", Path("b.wav"));
  // Both entries are already in the journal right after AddVocFile, the second being b.wav.
  auto journal = JournalEntries<TVocFileInfo>(w->JournalFile(), kVocKind);
  ASSERT_EQ(journal.size(), 2u);
  EXPECT_EQ(journal[1].locFile, Path("b.wav"));
  ASSERT_TRUE(WaitFor([&] {
    json r = Requests("upload");
    return !r.empty() && r[0]["outcome"] == "hanging";
  }));
  auto t0 = std::chrono::steady_clock::now();
  // The first upload hangs; destruction must cancel it within 2 s and save both recordings.
  w.reset();
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count(),
            2000);
  EXPECT_TRUE(log.Has("P 保存了 2 个语音文件到本地")) << log.Dump();
  // Lifts the hang so the next instance sends a then b from the saved backlog and removes it.
  Reset();
  TLines log2;
  {
    TTrdUploadVocFile again(kHost, kPort, dir_, &log2);
    ASSERT_TRUE(WaitFor([&] { return again.Pending() == 0 && !FileExists(again.BacklogFile()); })) << log2.Dump();
  }
  EXPECT_TRUE(log2.Has("D 提交了一个历史语音文件: " + Path("a.wav"))) << log2.Dump();
  json got = Requests("upload");
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0]["multipart"]["parts"][0]["filename"], Path("a.wav"));
  EXPECT_EQ(got[1]["multipart"]["parts"][0]["filename"], Path("b.wav"));
}

TEST_F(CloudTest, UnreadableRecordingBacklogIsMovedAside) {
  // The first record lacks UserID and cannot be read, which moves the file aside. The second is
  // readable, but its file does not exist, so it is dropped without an upload.
  const std::string text =
      "<VocRecords Ver=\"1\"><Field guidVocID=\"{X}\" locFile=\"C:\\gone.wav\"/>"
      "<Field UserID=\"1000001\" guidVocID=\"{Y}\" locFile=\"C:\\gone2.wav\"/></VocRecords>";
  WriteFileText(Path(kVocBacklogName), text);
  TLines log;
  {
    TTrdUploadVocFile w(kHost, kPort, dir_, &log);
    ASSERT_TRUE(WaitFor([&] { return w.BacklogLoaded() && w.Pending() == 0; }));
  }
  EXPECT_TRUE(log.Has("P 提交历史语音文件:  异常-20  缺少属性 UserID")) << log.Dump();
  EXPECT_TRUE(log.Has("D 提交了一个历史语音文件: C:\\gone2.wav")) << log.Dump();
  EXPECT_TRUE(log.Has("P 无法读取的历史语音文件列表已改名为 ")) << log.Dump();
  auto aside = FilesIn(dir_, std::string(kVocBacklogName) + ".bad-*");
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(ReadFileText(Path(aside[0])), text);
  EXPECT_TRUE(Requests("upload").empty());  // the readable entry's file is gone: dropped
}

}  // namespace
}  // namespace lark::cloud

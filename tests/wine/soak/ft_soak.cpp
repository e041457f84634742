// Soak test of the upload queues: two host processes at a time make calls
// through the simulated box while the cloud drops connections, answers
// 503, hangs and comes back, and one of them is killed at a random moment,
// again and again. Afterwards every call a host saw ended (event 7) is in
// the cloud's call log and its recording among the cloud's recordings,
// and nothing the cloud had taken was sent to it a second time.
//
// The parent drives; each host is this program again, started as a child
// with FT_SOAK_CHILD set, running only SoakHost.MakesCallsUntilKilled.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "cloud/win/http.h"
#include "control/core/ldevents.h"
#include "tests/wine/host/refcloud_client.h"
#include "tests/wine/host/testhost.h"

using namespace testhost;
using json = nlohmann::json;

namespace evt = lark::call::ev;

namespace {

constexpr int kPort = 18151;
const char* const kMadeFile = "soak-made.txt";

std::string Cloud(const char* method, const std::string& path, const std::string& body = "") {
  return testhost::CloudAt(kPort, method, path, body);
}

const wchar_t* const kQueueFiles[] = {L"LDCallLogs.xml",        L"LDVocRecords.xml",      L"LDCallLogs.journal",
                                      L"LDVocRecords.journal",  L"LDCallLogs.failed.xml", L"LDVocRecords.failed.xml"};

void RemoveQueueFiles() {
  for (const wchar_t* f : kQueueFiles) DeleteFileW((BinDirW() + f).c_str());
  for (const wchar_t* pattern : {L"LDCallLogs.*-*.journal", L"LDVocRecords.*-*.journal"}) {
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW((BinDirW() + pattern).c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) continue;
    do DeleteFileW((BinDirW() + fd.cFileName).c_str());
    while (FindNextFileW(h, &fd));
    FindClose(h);
  }
}

// One line per call a host saw end: "<guid>|<recording file name>".
void NoteMade(const std::string& line) {
  HANDLE f = CreateFileW((BinDirW() + Wide(kMadeFile)).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return;
  const std::string text = line + "\n";
  DWORD n = 0;
  WriteFile(f, text.data(), DWORD(text.size()), &n, nullptr);
  CloseHandle(f);
}

// The child: one host making calls until it is killed.
TEST(SoakHost, MakesCallsUntilKilled) {
  char arg[64] = {};
  if (!GetEnvironmentVariableA("FT_SOAK_CHILD", arg, sizeof arg)) GTEST_SKIP() << "only as a child of the soak";
  // "<host>|<parity>|<calls>": a recording is named by its agent and the
  // second it starts, in a folder all hosts share, so each host starts its
  // recordings only in seconds of its own parity, one call in two seconds.
  int host = 0, parity = 0, makeCalls = 1;
  ASSERT_EQ(sscanf(arg, "%d|%d|%d", &host, &parity, &makeCalls), 3);
  ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
  SetEnvironmentVariableW(L"QLINKUSB_SIM", L"pipe=off;ready=inside");
  Control c;
  LONG started = 0;
  c->SetLogin(1, 1000001, lark::UniqueBstr("123456").get(), &started);
  auto events = [&](long code) {
    size_t n = 0;
    for (const auto& e : c.sink().LDEvents()) n += e.event == code;
    return n;
  };
  ASSERT_TRUE(PumpUntil([&] { return events(11) > 0; }, 20000));
  auto cmd = reinterpret_cast<int32_t(__stdcall*)(const char*)>(
      GetProcAddress(GetModuleHandleW(L"QlinkUsb.dll"), "QS_Command"));
  ASSERT_NE(cmd, nullptr);
  if (!makeCalls) PumpFor(INFINITE);  // only sends what is queued
  std::mt19937 rnd(GetCurrentProcessId());
  int lastSecond = -1;
  for (int call = 1;; ++call) {
    const size_t ended = events(7);
    char number[32];
    snprintf(number, sizeof number, "cid 139%04d%04d", host % 10000, call % 10000);
    cmd("ring");
    cmd(number);
    if (!PumpUntil(
            [&] {
              SYSTEMTIME st;
              GetLocalTime(&st);
              const int second = st.wMinute * 60 + st.wSecond;
              if (second % 2 != parity || st.wMilliseconds >= 400 || second == lastSecond) return false;
              lastSecond = second;
              return true;
            },
            5000)) {
      cmd("onhook");
      continue;
    }
    cmd("offhook");
    PumpFor(150 + rnd() % 250);
    cmd("onhook");
    if (!PumpUntil([&] { return events(7) > ended; }, 5000)) continue;
    // The call log and the recording are queued once event 7 is raised.
    std::string guid, file;
    for (const auto& e : c.sink().LDEvents())
      if (e.event == evt::kRecording) {
        guid = e.sParam.substr(0, e.sParam.find('|'));
        file = e.sParam.substr(e.sParam.rfind('\\') + 1);
      }
    if (!guid.empty()) NoteMade(guid + "|" + file);
    PumpFor(50 + rnd() % 250);
  }
}

class Soak : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(RegisterControl(), S_OK);
    RemoveQueueFiles();
    DeleteFileW((BinDirW() + Wide(kMadeFile)).c_str());
    std::string ini = "[OstrevoCloud]\r\nHost=127.0.0.1\r\nPort=" + std::to_string(kPort) + "\r\nEnableLog=1\r\n";
    HANDLE f = CreateFileW((BinDirW() + L"Larkdial.ini").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD n = 0;
    WriteFile(f, ini.data(), DWORD(ini.size()), &n, nullptr);
    CloseHandle(f);
    CreateDirectoryW((BinDirW() + L"VocFile").c_str(), nullptr);
    Cloud("POST", "/_test/reset", "{}");
  }
  void TearDown() override {
    while (!hosts_.empty()) Kill(hosts_.begin()->first);
    Cloud("POST", "/_test/reset", "{}");
    RemoveQueueFiles();
    DeleteFileW((BinDirW() + L"Larkdial.ini").c_str());
  }

  // Two slots, one for each parity of the seconds in which a host starts
  // its recordings.
  void StartHost(int slot, bool makeCalls = true) {
    wchar_t exe[MAX_PATH];
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring cmd = std::wstring(L"\"") + exe + L"\" --gtest_filter=SoakHost.*";
    const std::string arg = std::to_string(++started_) + "|" + std::to_string(slot) + "|" + (makeCalls ? "1" : "0");
    SetEnvironmentVariableA("FT_SOAK_CHILD", arg.c_str());
    STARTUPINFOW si{sizeof si};
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(CreateProcessW(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    SetEnvironmentVariableA("FT_SOAK_CHILD", nullptr);
    CloseHandle(pi.hThread);
    hosts_[slot] = pi.hProcess;
  }

  void Kill(int slot) {
    auto it = hosts_.find(slot);
    if (it == hosts_.end()) return;
    const long long before = UnixMs();
    TerminateProcess(it->second, 9);
    WaitForSingleObject(it->second, 5000);
    kills_.emplace_back(before, UnixMs());
    CloseHandle(it->second);
    hosts_.erase(it);
  }

  static long long UnixMs() {
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    return (((long long)ft.dwHighDateTime << 32 | ft.dwLowDateTime) - 116444736000000000LL) / 10000;
  }

  // An exchange that was under way when a host was killed: the request
  // was on its way (the cloud reads a request whole before it notes it, so
  // one sent just before the kill is noted a little after it) and its
  // acceptance was made after the kill began or was still on its way back
  // (kInFlightMs either side). The host never learnt of it, so the entry is
  // sent again; no client can tell that apart from an answer lost on the
  // network. Such repeats are counted, not failed; anything else sent
  // again after an acceptance is a fault.
  bool UnderWayAsAHostDied(long long receivedMs, long long answeredMs) const {
    for (const auto& [before, after] : kills_)
      if (receivedMs <= after + kInFlightMs && answeredMs >= before - kInFlightMs) return true;
    return false;
  }
  static constexpr long long kInFlightMs = 300;
  std::vector<std::pair<long long, long long>> kills_;

  // A reset clears the cloud's list of requests: what it holds is kept here.
  void BackAgain() {
    json r = json::parse(Cloud("GET", "/_test/received"), nullptr, false);
    if (!r.is_discarded())
      for (auto& e : r["requests"]) requests_.push_back(e);
    Cloud("POST", "/_test/reset", "{\"keep_data\":true}");
  }
  json requests_ = json::array();

  // One of the cloud's moods for call logs and recordings.
  void Mood(std::mt19937& rnd) {
    BackAgain();
    switch (rnd() % 5) {
      case 0:
        break;  // back
      case 1:   // down: every connection dropped
        for (const char* op : {"1002", "upload"})
          Cloud("POST", "/_test/fault", std::string("{\"op\":\"") + op + "\",\"drop\":true,\"count\":-1}");
        break;
      case 2:
        for (const char* op : {"1002", "upload"})
          Cloud("POST", "/_test/fault", std::string("{\"op\":\"") + op + "\",\"http_status\":503,\"count\":-1}");
        break;
      case 3:
        for (const char* op : {"1002", "upload"})
          Cloud("POST", "/_test/fault", std::string("{\"op\":\"") + op + "\",\"hang\":true,\"count\":-1}");
        break;
      default:  // now and then
        Cloud("POST", "/_test/fault", "{\"op\":\"1002\",\"http_status\":500,\"count\":3}");
        Cloud("POST", "/_test/fault", "{\"op\":\"upload\",\"drop\":true,\"count\":2}");
        break;
    }
  }

  std::map<int, HANDLE> hosts_;  // by slot
  int started_ = 0;
};

TEST_F(Soak, EveryCallReachesTheCloudOnceThroughKillsAndFaults) {
  char text[16] = {};
  int kills = GetEnvironmentVariableA("LARKDIAL_SOAK_KILLS", text, sizeof text) ? atoi(text) : 10;
  if (kills < 1) kills = 10;
  std::mt19937 rnd(12345);
  StartHost(0);
  StartHost(1);
  for (int k = 0; k < kills; ++k) {
    Mood(rnd);
    Sleep(rnd() % 2000);
    const int slot = int(rnd() % 2);
    Kill(slot);
    // Not in the second the killed host may have started a recording in.
    Sleep(1100);
    StartHost(slot);
  }
  // The cloud comes back for good; the hosts left send what is queued.
  BackAgain();
  std::vector<std::pair<std::string, std::string>> made;
  {
    std::string all = ReadFileBytes(BinDir() + kMadeFile);
    for (size_t at = 0; at < all.size();) {
      size_t end = all.find('\n', at);
      if (end == std::string::npos) break;
      std::string line = all.substr(at, end - at);
      at = end + 1;
      size_t bar = line.find('|');
      if (bar != std::string::npos) made.emplace_back(line.substr(0, bar), line.substr(bar + 1));
    }
  }
  ASSERT_GE(made.size(), size_t(kills) / 2) << "too few calls were made to mean anything";
  // Stop making new calls once the list is taken: kill the hosts and start
  // one that only sends.
  Kill(0);
  Kill(1);
  StartHost(0, false);
  std::set<std::string> logs, recordings;
  json logList, recList;
  const DWORD start = GetTickCount();
  for (;;) {
    logList = json::parse(Cloud("GET", "/_test/calllogs"), nullptr, false);
    recList = json::parse(Cloud("GET", "/_test/recordings"), nullptr, false);
    logs.clear();
    recordings.clear();
    if (!logList.is_discarded())
      for (auto& l : logList["calllogs"]) logs.insert(l["VocID"].get<std::string>());
    if (!recList.is_discarded())
      for (auto& r : recList["recordings"]) recordings.insert(r["file_name"].get<std::string>());
    size_t missing = 0;
    for (const auto& [guid, file] : made) missing += !logs.count(guid) + !recordings.count(file);
    if (missing == 0 || GetTickCount() - start > 120000) break;
    Sleep(500);
  }
  size_t missingLogs = 0, missingRecordings = 0, duplicateLogs = 0, duplicateRecordings = 0;
  for (const auto& [guid, file] : made) {
    missingLogs += !logs.count(guid);
    missingRecordings += !recordings.count(file);
    if (!logs.count(guid)) ADD_FAILURE() << "call log never reached the cloud: " << guid;
    if (!recordings.count(file)) ADD_FAILURE() << "recording never reached the cloud: " << file;
  }
  // When the cloud first took each entry.
  std::map<std::string, std::pair<long long, long long>> firstTaken;  // received, answered
  std::map<std::string, std::string> history;  // for the failure message
  BackAgain();
  for (auto& e : requests_) {
    std::string key;
    if (e["op"] == "1002") key = "log " + e["params"].value("VocID", "");
    if (e["op"] == "upload" && e.contains("multipart")) {
      std::string name = e["multipart"]["parts"][0].value("filename", "");
      key = "rec " + name.substr(name.rfind('\\') + 1);
    }
    if (key.empty()) continue;
    history[key] += "\n  seq " + std::to_string(e.value("seq", 0LL)) + " " + e.value("outcome", "") + " status " +
                    std::to_string(e.value("status", 0)) + " from " + std::to_string(e.value("received_ms", 0LL)) +
                    " to " + std::to_string(e.value("answered_ms", 0LL)) +
                    " from " + e.value("remote", "");
    const bool taken = e.value("outcome", "") == "answered" &&
                       (e["op"] == "1002" ? e.value("state", 0) == 1000 : e.value("status", 0) == 200);
    if (taken && !firstTaken.count(key))
      firstTaken[key] = {e.value("received_ms", 0LL), e.value("answered_ms", 0LL)};
  }
  size_t inFlight = 0;
  auto repeated = [&](const std::string& key, const json& entry, size_t& duplicates) {
    if (entry["receive_count"].get<int>() <= 1) return;
    auto at = firstTaken.find(key);
    if (at != firstTaken.end() && UnderWayAsAHostDied(at->second.first, at->second.second)) {
      ++inFlight;
      return;
    }
    ++duplicates;
    std::string killed;
    for (const auto& [before, after] : kills_) killed += " " + std::to_string(before) + "-" + std::to_string(after);
    ADD_FAILURE() << "taken by the cloud, then sent again: " << entry.dump() << history[key] << "\n  kills:" << killed;
  };
  for (auto& l : logList["calllogs"]) repeated("log " + l["VocID"].get<std::string>(), l, duplicateLogs);
  for (auto& r : recList["recordings"]) repeated("rec " + r["file_name"].get<std::string>(), r, duplicateRecordings);
  printf("soak: %d kills, %d hosts, %u calls made; missing %u call logs, %u recordings; "
         "sent again after acceptance %u call logs, %u recordings; "
         "sent again because the exchange was under way as its host was killed: %u\n",
         kills, started_, unsigned(made.size()), unsigned(missingLogs), unsigned(missingRecordings),
         unsigned(duplicateLogs), unsigned(duplicateRecordings), unsigned(inFlight));
}

}  // namespace

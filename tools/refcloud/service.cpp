/*
 * Runs an HTTP server standing in for the telephony service: api.aspx and application-login
 * request codes, recording uploads, upgrade files, recordings and web pages, plus test control
 * under /_test/. The pre-routing step supplies a missing Content-Length and hides multipart types.
 * Then handle() classifies the route, record() lists the request as pending, applyFault() may
 * answer, delay, drop, hang or cut it, serve() builds the real answer and finish() stores the
 * outcome. The logger lists requests refused before any handler ran. The listing, faults and
 * release generation are shared by pool threads under separate mutexes.
 */
#include "tools/refcloud/service.h"

#include "tools/refcloud/connection.h"
#include "tools/refcloud/digest.h"
#include "tools/refcloud/multipart.h"
#include "tools/refcloud/pages.h"
#include "tools/refcloud/query.h"
#include "tools/refcloud/store.h"
#include "tools/refcloud/textcode.h"
#include "tools/refcloud/upgrade.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <iostream>
#include <iterator>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

namespace refcloud {
namespace fs = std::filesystem;
using ojson = nlohmann::ordered_json;

namespace {

// State codes of the answers. 1000 is success for every request; the
// desktop program shows 1004 (application login) and 4001, 4002, 4007
// (enterprise request) with texts of its own; 1005 is the refusal of the
// telephony control's requests.
constexpr int kStateOk = 1000;
constexpr int kStateAppLoginRefused = 1004;
constexpr int kStateRefused = 1005;
constexpr int kStateAccountMalformed = 4001;
constexpr int kStateBadKey = 4002;
// Also the answer for a missing or unknown M and for unknown test requests.
constexpr int kStateUnknownOperation = 4003;
constexpr int kStateNoEnterprise = 4007;

constexpr const char* kJsonType = "application/json; charset=utf-8";
constexpr const char* kHtmlType = "text/html; charset=utf-8";
// The HTTP library would parse a multipart body itself and refuses one
// without a boundary parameter, which is exactly what the control sends;
// the pre-routing step hides the type here so the body arrives whole.
constexpr const char* kOriginalContentType = "X-RefCloud-Original-Content-Type";
// Bodies up to this size are copied into the listing, and JSON answers up to it are stored there
// with their State.
constexpr size_t kSmallBody = 4096;

// Compact output; invalid UTF-8 in stored text is replaced instead of throwing.
std::string dumpJson(const ojson& j) {
  return j.dump(-1, ' ', false, ojson::error_handler_t::replace);
}

// Msg is left out when empty, so the test control answers carry only State.
ojson stateAnswer(int state, const std::string& msg) {
  ojson j;
  j["State"] = state;
  if (!msg.empty()) j["Msg"] = msg;
  return j;
}

// A positive decimal integer without sign or leading zeros.
bool parseId(std::string_view s, long long* out) {
  // Eighteen digits keep v * 10 + digit within long long; the leading-zero rule refuses "0" and
  // "007", so ids start at 1.
  if (s.empty() || s.size() > 18 || s[0] == '0') return false;
  long long v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  *out = v;
  return true;
}

// One optional '-' and at most nine digits, which always fits int; "-" alone, "+5" and blanks are
// refused, "-0" gives 0, and out is written only on success.
bool parseInt(std::string_view s, int* out) {
  bool neg = false;
  if (!s.empty() && s[0] == '-') {
    neg = true;
    s.remove_prefix(1);
  }
  if (s.empty() || s.size() > 9) return false;
  int v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  *out = neg ? -v : v;
  return true;
}

bool allDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// "yyyy-MM-dd HH:mm:ss"
bool isDateTime(std::string_view s) {
  // 'd' stands for any digit and every other character must match literally; only the shape is
  // checked, so a month of 99 passes.
  static const char pattern[] = "dddd-dd-dd dd:dd:dd";
  if (s.size() != sizeof pattern - 1) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    if (pattern[i] == 'd' ? (s[i] < '0' || s[i] > '9') : s[i] != pattern[i]) return false;
  }
  return true;
}

// Removes one pair only, and only when both ends are quotes.
std::string stripQuotes(std::string s) {
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') return s.substr(1, s.size() - 2);
  return s;
}

// The stored UTF-8 password is hashed as GBK bytes, or as its UTF-8 bytes when it has no GBK form;
// callers compare the client's hex ignoring case.
std::string passwordDigest(const std::string& password) {
  return md5HexUpper(utf8ToGbk(password).value_or(password));
}

// Set by the request handler, read by the access logger that runs after
// every request on the same thread: requests that the HTTP library refused
// before any handler ran (malformed request line, over-long address) are
// still listed among the received requests.
thread_local bool t_handled = false;

// The header is used only with at most 255 characters, each a letter, digit, '.', ':', '-', '[' or
// ']'; anything else yields empty, and baseOf then falls back to the configured host and bound
// port.
std::string hostHeader(const httplib::Request& req) {
  const std::string h = req.get_header_value("Host");
  if (h.empty() || h.size() > 255) return {};
  for (char c : h)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == ':' || c == '-' ||
          c == '[' || c == ']'))
      return {};
  return h;
}

// An operation's row is found only for the endpoint it is listed under.
enum class Endpoint { Api, AppLogin };

enum class RouteKind {
  Api,
  AppLogin,
  Upload,
  UpgradeFile,
  UpgradeInfo,
  Recording,
  Page,
  Unknown
};

struct Route {
  RouteKind kind = RouteKind::Unknown;
  std::string op;  // fault and listing name: the request code, "upload", "upgrade", ...
};

}  // namespace

// One api.aspx-style request as the operation handlers see it.
struct ApiCall {
  // References into the request and its parsed query: an ApiCall lives only for one dispatchApi
  // call.
  const httplib::Request& req;
  const Query& query;
  std::string base;      // "http://host:port" as the client reached us
  std::string hostPort;  // "host:port"

  // Exact, case-sensitive name; the first occurrence wins.
  const QueryParam* find(std::string_view name) const { return findParam(query, name); }
  std::string bytes(std::string_view name) const {
    const QueryParam* p = find(name);
    return p ? p->bytes : std::string();
  }
  // Values are GBK text, percent-encoded or (older clients) raw.
  std::string text(std::string_view name) const { return bytesToUtf8(bytes(name), Prefer::Gbk); }
};

struct RefCloud::Impl {
  explicit Impl(Options o) : opt(std::move(o)) {}

  Options opt;
  std::unique_ptr<Store> store;
  Server svr;
  std::thread listener;
  std::atomic<bool> listenEnded{false};
  // Written only in start(), before the listener thread exists.
  int boundPort = 0;

  std::mutex logMutex;
  std::ofstream logOut;

  std::mutex recvMutex;
  std::vector<ojson> received;
  // received[i] has seq firstSeq + i. reset() empties the list and moves firstSeq to nextSeq, so
  // seq numbers keep rising across resets, and entries recorded before a reset are no longer found
  // by withEntry.
  long long firstSeq = 1;  // seq of received[0]
  long long nextSeq = 1;

  // A fault applies to requests whose op equals its op, or to all requests with "*"; applyFault()
  // takes its effects in the order delay, cut, hang, drop, HTTP status, body, state.
  struct Fault {
    long long id = 0;
    std::string op;
    std::optional<int> state;
    std::optional<int> httpStatus;
    int delayMs = 0;
    bool hang = false;
    bool drop = false;
    int count = 1;  // -1: forever
    // A substring the raw query must contain; empty matches every query.
    std::string match;
    std::optional<std::string> body;  // answered as it stands, HTTP 200, as a web page
    // The request is served, but only this many bytes of its body go out
    // (the whole length announced, or chunked coding without its last
    // chunk); then the connection closes, or with `hang` it stalls.
    std::optional<long long> cutAt;
    // Only meaningful with cutAt; parseFault refuses it otherwise.
    bool chunked = false;
  };
  std::mutex faultMutex;
  std::vector<Fault> faults;
  long long nextFaultId = 1;

  std::mutex waitMutex;
  std::condition_variable waitCv;
  // Each reset() increments it, which releases every request waiting in waitRelease().
  long long releaseGeneration = 0;
  // Set by stop(); it ends delays early and releases hung requests.
  bool stopping = false;

  using OpHandler = ojson (Impl::*)(const ApiCall&);
  struct Operation {
    const char* code;      // value of M
    Endpoint endpoint;     // where the request is sent
    const char* keyParam;  // the parameter that follows M and enters the KEY
    OpHandler handler;
  };
  static const Operation* findOperation(Endpoint endpoint, std::string_view code);

  // ---- plumbing -------------------------------------------------------

  void logLine(const std::string& line) {
    // Each line is flushed, so the log is complete up to the last line written even if the process
    // is killed.
    std::lock_guard<std::mutex> lock(logMutex);
    if (logOut.is_open()) {
      logOut << nowText() << ' ' << line << '\n';
      logOut.flush();
    }
  }

  std::string baseOf(const httplib::Request& req) const {
    std::string h = hostHeader(req);
    if (h.empty()) h = opt.host + ":" + std::to_string(boundPort);
    return h;
  }

  // lower is the lower-cased path. For the two api addresses the op is M decoded as GBK, or "api"
  // without M. The op is what faults are matched against and what the listing shows, and
  // recordings share the op "page" with web pages.
  Route classify(const std::string& lower, const httplib::Request& req) const {
    if (lower == "/api.aspx" || lower == "/app/login.aspx") {
      const Query q = parseQuery(queryOfTarget(req.target), false);
      const QueryParam* m = findParam(q, "M");
      return {lower == "/api.aspx" ? RouteKind::Api : RouteKind::AppLogin,
              m ? bytesToUtf8(m->bytes, Prefer::Gbk) : std::string("api")};
    }
    if (lower == "/uploadfiles/demo.asp") return {RouteKind::Upload, "upload"};
    if (startsWith(lower, "/upgrade/")) return {RouteKind::UpgradeFile, "upgrade"};
    if (lower == "/upgradeinfo.aspx") return {RouteKind::UpgradeInfo, "upgradeinfo"};
    if (startsWith(lower, "/vocfiles/")) return {RouteKind::Recording, "page"};
    if (lower == "/" || lower == "/default.aspx" || startsWith(lower, "/modules/"))
      return {RouteKind::Page, "page"};
    return {RouteKind::Unknown, "unknown"};
  }

  // Decodes each listed value the way its handler reads it: pages as UTF-8, the application
  // login's UserAccount from the raw value with '+' as space and as UTF-8, and everything else as
  // GBK.
  std::string decodeForListing(const Route& r, const QueryParam& p) const {
    if (r.kind == RouteKind::Page || r.kind == RouteKind::Recording)
      return bytesToUtf8(p.bytes, Prefer::Utf8);
    if (r.kind == RouteKind::AppLogin && p.name == "UserAccount")
      return bytesToUtf8(percentDecode(p.raw, true), Prefer::Utf8);
    return bytesToUtf8(p.bytes, Prefer::Gbk);
  }

  // Size and SHA-256 are always stored. A non-empty body of at most kSmallBody bytes is also
  // stored as text when it is valid UTF-8, otherwise as lower-case hex, e.g. bytes 0A FF give
  // "0aff".
  static ojson bodySummary(const std::string& body, ojson& entry) {
    entry["body_size"] = body.size();
    entry["body_sha256"] = sha256Hex(body);
    if (!body.empty() && body.size() <= kSmallBody) {
      if (isValidUtf8(body)) {
        entry["body"] = body;
      } else {
        static const char* digits = "0123456789abcdef";
        std::string hex;
        for (unsigned char c : body) {
          hex += digits[c >> 4];
          hex += digits[c & 15];
        }
        entry["body_hex"] = hex;
      }
    }
    return entry;
  }

  // Builds the listing entry outside the lock and takes recvMutex only to number and append it.
  // param_order lists every name, duplicates included, while params keeps the first value of each
  // name. The library's pseudo headers and the hidden type header are left out, and Content-Type
  // shows the type the client sent.
  long long record(const httplib::Request& req, const Route& route) {
    ojson e;
    e["method"] = req.method;
    e["path"] = bytesToUtf8(req.path, Prefer::Utf8);
    // As sent: blanks and a second '?' were escaped before parsing.
    const std::string& sent = originalTarget().empty() ? req.target : originalTarget();
    e["target"] = bytesToUtf8(sent, Prefer::Gbk);
    e["query"] = bytesToUtf8(queryOfTarget(sent), Prefer::Gbk);
    const std::string_view rawQuery = queryOfTarget(req.target);
    e["op"] = route.op;
    ojson params = ojson::object();
    ojson order = ojson::array();
    for (const auto& p : parseQuery(rawQuery, false)) {
      const std::string name = bytesToUtf8(p.name, Prefer::Gbk);
      order.push_back(name);
      if (!params.contains(name)) params[name] = decodeForListing(route, p);
    }
    e["params"] = std::move(params);
    e["param_order"] = std::move(order);
    ojson headers = ojson::object();
    for (const auto& [k, v] : req.headers) {
      // The library adds the connection's endpoints as pseudo headers.
      if (iequals(k, kOriginalContentType) || k == "REMOTE_ADDR" || k == "REMOTE_PORT" ||
          k == "LOCAL_ADDR" || k == "LOCAL_PORT")
        continue;
      const std::string value =
          iequals(k, "Content-Type") && req.has_header(kOriginalContentType)
              ? req.get_header_value(kOriginalContentType)
              : v;
      headers[k] = bytesToUtf8(value, Prefer::Gbk);
    }
    e["headers"] = std::move(headers);
    e["remote"] = req.remote_addr + ":" + std::to_string(req.remote_port);
    bodySummary(req.body, e);
    e["time"] = nowText();
    e["received_ms"] = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
    e["outcome"] = "pending";

    std::lock_guard<std::mutex> lock(recvMutex);
    const long long seq = nextSeq++;
    // seq is set first so that it leads the ordered JSON entry.
    ojson withSeq;
    withSeq["seq"] = seq;
    withSeq.update(e);
    received.push_back(std::move(withSeq));
    return seq;
  }

  template <class F>
  void withEntry(long long seq, F f) {
    std::lock_guard<std::mutex> lock(recvMutex);
    // Entries dropped by reset() are skipped silently.
    if (seq < firstSeq || seq - firstSeq >= static_cast<long long>(received.size())) return;
    f(received[static_cast<size_t>(seq - firstSeq)]);
  }

  // The answer and its State are stored only for JSON answers of at most kSmallBody bytes; a body
  // that does not parse leaves State out.
  void finish(long long seq, const char* outcome, const httplib::Response& res) {
    const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
    withEntry(seq, [&](ojson& e) {
      e["outcome"] = outcome;
      e["status"] = res.status;
      e["answered_ms"] = ms;
      if (startsWith(res.get_header_value("Content-Type"), "application/json") &&
          res.body.size() <= kSmallBody) {
        e["answer"] = res.body;
        const ojson a = ojson::parse(res.body, nullptr, false);
        if (a.is_object() && a.contains("State")) e["state"] = a["State"];
      }
    });
  }

  void answerJson(httplib::Response& res, const ojson& j, int status = 200) {
    res.status = status;
    res.set_content(dumpJson(j), kJsonType);
  }

  void answerPage(httplib::Response& res, const PageResult& p) {
    res.status = p.status;
    res.set_content(p.html, kHtmlType);
  }

  // ---- faults ---------------------------------------------------------

  std::optional<Fault> takeFault(const std::string& op, std::string_view rawQuery) {
    // Faults are tried in the order they were added, and the first match wins. A positive count is
    // decremented and the fault erased at zero, e.g. count 2 serves two requests; -1 is never
    // decremented. A copy is returned because the entry may be erased.
    std::lock_guard<std::mutex> lock(faultMutex);
    for (auto it = faults.begin(); it != faults.end(); ++it) {
      if (it->op != op && it->op != "*") continue;
      if (!it->match.empty() && rawQuery.find(it->match) == std::string_view::npos) continue;
      Fault f = *it;
      if (it->count > 0 && --it->count == 0) faults.erase(it);
      return f;
    }
    return std::nullopt;
  }

  // False when the server stops while waiting.
  bool waitDelay(int ms) {
    // wait_for returns the predicate's value, which is true when stopping was set, so the result
    // is false exactly when the server stopped during the delay.
    std::unique_lock<std::mutex> lock(waitMutex);
    return !waitCv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return stopping; });
  }

  // Returns only when a reset() raises the generation or stop() sets stopping; spurious wakeups
  // re-check the predicate.
  void waitRelease() {
    std::unique_lock<std::mutex> lock(waitMutex);
    const long long generation = releaseGeneration;
    waitCv.wait(lock, [&] { return stopping || releaseGeneration != generation; });
  }

  // True when the fault produced the whole outcome. A fault that cuts the
  // body is handed back in `cut`, to be applied once the answer is made.
  bool applyFault(const Route& route, const httplib::Request& req, httplib::Response& res,
                  long long seq, std::optional<Fault>* cut) {
    // The delay comes first, and a stop during it drops the connection. A cut fault is then handed
    // back with false, so the request is still served. Otherwise hang, drop, HTTP status, body and
    // state are tried in that order, so a fault with both drop and state drops. Each branch that
    // returns true has already called finish().
    const auto f = takeFault(route.op, queryOfTarget(req.target));
    if (!f) return false;
    withEntry(seq, [&](ojson& e) { e["fault"] = f->id; });
    logLine("fault " + std::to_string(f->id) + " applied to " + route.op);
    // The listing is final before the client can see the connection end.
    const auto drop = [&] {
      finish(seq, "dropped", res);
      dropCurrentConnection();
    };
    if (f->delayMs > 0 && !waitDelay(f->delayMs)) {
      drop();
      return true;
    }
    if (f->cutAt) {
      *cut = f;
      return false;
    }
    if (f->hang) {
      // The listing shows "hanging" while the request waits for a reset or stop; after that the
      // connection is dropped.
      withEntry(seq, [&](ojson& e) { e["outcome"] = "hanging"; });
      waitRelease();
      drop();
      return true;
    }
    if (f->drop) {
      drop();
      return true;
    }
    if (f->httpStatus) {
      res.status = *f->httpStatus;
      res.set_content("fault: HTTP " + std::to_string(*f->httpStatus), "text/plain");
      finish(seq, "fault", res);
      return true;
    }
    if (f->body) {
      res.status = 200;
      res.set_content(*f->body, kHtmlType);
      finish(seq, "fault", res);
      return true;
    }
    if (f->state) {
      answerJson(res, stateAnswer(*f->state, "模拟故障"));
      finish(seq, "fault", res);
      return true;
    }
    return false;  // a delay alone: the request is then served as usual
  }

  // Sends only the first bytes of the answer made for the request, then
  // fails the transfer (the library closes the connection), after waiting
  // for a reset when the fault stalls.
  void cutBody(const Fault& f, httplib::Response& res) {
    // The body moves into a shared pointer so that the provider, which the library calls after the
    // handler returns, owns it.
    auto body = std::make_shared<std::string>(std::move(res.body));
    res.body.clear();
    // keep is the number of bytes sent: a 100-byte answer with cut_at 40 sends 40 while announcing
    // 100 (or in chunks), and cut_at 500 sends all 100 before failing.
    const size_t keep = std::min(body->size(), static_cast<size_t>(*f.cutAt));
    const std::string type = res.get_header_value("Content-Type");
    res.headers.erase("Content-Type");
    const bool stall = f.hang;
    // Writes everything from offset up to keep in one call. Once offset reaches keep it returns
    // false, failing the transfer, after first waiting for a release when the fault stalls.
    const auto send = [this, body, keep, stall](size_t offset, httplib::DataSink& sink) {
      if (offset < keep) return sink.write(body->data() + offset, keep - offset);
      if (stall) waitRelease();
      return false;
    };
    if (f.chunked)
      res.set_chunked_content_provider(type, send);
    else
      res.set_content_provider(body->size(), type,
                               [send](size_t offset, size_t, httplib::DataSink& sink) {
                                 return send(offset, sink);
                               });
  }

  // ---- api.aspx operations -------------------------------------------

  ojson dispatchApi(Endpoint endpoint, const httplib::Request& req) {
    // Only after M names a known operation for this endpoint and KEY matches is the handler
    // called. KEY is compared exactly, so it must be upper-case hex: for M=1000 and AgentID=123 it
    // is the MD5 of "M=1000&AgentID=123". A missing key parameter enters as an empty value.
    const Query q = parseQuery(queryOfTarget(req.target), false);
    const std::string hostPort = baseOf(req);
    const ApiCall call{req, q, "http://" + hostPort, hostPort};
    const QueryParam* m = call.find("M");
    if (!m || m->bytes.empty()) return stateAnswer(kStateUnknownOperation, "缺少请求代码M");
    const Operation* op = findOperation(endpoint, m->bytes);
    if (!op) return stateAnswer(kStateUnknownOperation, "未知的请求代码");
    // The key covers exactly the two parameters after it, unescaped.
    const std::string expected =
        md5HexUpper("M=" + m->bytes + "&" + op->keyParam + "=" + call.bytes(op->keyParam));
    const QueryParam* key = call.find("KEY");
    if (!key || key->bytes != expected) return stateAnswer(kStateBadKey, "KEY校验失败");
    return (this->*op->handler)(call);
  }

  std::string fillTemplate(std::string t, const ApiCall& c, const User& u) const {
    const std::pair<const char*, std::string> vars[] = {
        {"{base}", c.base}, {"{buid}", u.enterpriseId}, {"{agentid}", std::to_string(u.agentId)}};
    for (const auto& [name, value] : vars) {
      size_t pos = 0;
      const std::string token = name;
      while ((pos = t.find(token, pos)) != std::string::npos) {
        t.replace(pos, token.size(), value);
        pos += value.size();
      }
    }
    return t;
  }

  // The successful login answer. State and GUID come first: the control
  // reads them with a flat field reader, and nothing before them may hold
  // their names.
  ojson loginAnswer(const ApiCall& c, const User& u, int appId) {
    ojson j;
    j["State"] = kStateOk;
    // beginSession issues the GUID for this agent and application; appId is 0 for a partner login.
    j["GUID"] = store->beginSession(u.agentId, appId);
    j["AgentID"] = u.agentId;
    j["UserName"] = u.userName;
    j["EnterpriseID"] = u.enterpriseId;
    j["RingUrl"] = c.base + "/Modules/Crm/Ring.aspx";
    j["LoginUrl"] = c.base + "/";
    ojson menus = ojson::array();
    for (const auto& m : store->menus(u.enterpriseId)) {
      ojson menu;
      menu["MenuName"] = m.name;
      ojson items = ojson::array();
      for (const auto& i : m.items) {
        ojson item;
        item["SubMenuName"] = i.name;
        item["SubMenuUrl"] = fillTemplate(i.url, c, u);
        items.push_back(std::move(item));
      }
      menu["Menus"] = std::move(items);
      menus.push_back(std::move(menu));
    }
    j["UserMenu"] = std::move(menus);
    return j;
  }

  // Checks run in order, and the first failure names the refusal: agent id format, AppId format
  // (it may be negative), unknown agent, wrong password.
  ojson agentLogin(const ApiCall& c) {
    long long agentId = 0;
    if (!parseId(c.bytes("AgentID"), &agentId)) return stateAnswer(kStateRefused, "工号格式不对");
    int appId = 0;
    if (!parseInt(c.bytes("AppId"), &appId)) return stateAnswer(kStateRefused, "AppId格式不对");
    const auto user = store->userByAgent(agentId);
    if (!user) return stateAnswer(kStateRefused, "工号不存在");
    if (!iequals(c.bytes("PWD"), passwordDigest(user->password)))
      return stateAnswer(kStateRefused, "密码错误");
    return loginAnswer(c, *user, appId);
  }

  // 1010 partner login: the agent of a partner (an enterprise of ours),
  // identified by the partner's id and the MD5 of the agent's password,
  // answered like an agent login.
  ojson partnerLogin(const ApiCall& c) {
    long long agentId = 0;
    if (!parseId(c.bytes("AgentID"), &agentId)) return stateAnswer(kStateRefused, "工号格式不对");
    const auto user = store->userByAgent(agentId);
    if (!user) return stateAnswer(kStateRefused, "工号不存在");
    // PartnerID must equal the agent's enterprise id byte for byte, and the password comes in PSW
    // rather than PWD.
    if (c.bytes("PartnerID") != user->enterpriseId) return stateAnswer(kStateRefused, "合作方不对");
    if (!iequals(c.bytes("PSW"), passwordDigest(user->password))) return stateAnswer(kStateRefused, "密码错误");
    return loginAnswer(c, *user, 0);
  }

  ojson agentLogout(const ApiCall& c) {
    long long agentId = 0;
    if (!parseId(c.bytes("AgentID"), &agentId)) return stateAnswer(kStateRefused, "工号格式不对");
    // An agent with no active session is refused before the GUID is compared.
    if (!store->hasActiveSession(agentId)) return stateAnswer(kStateRefused, "坐席未登录");
    // The control echoes the GUID as its field reader returned it, with
    // the JSON quotation marks.
    const std::string guid = stripQuotes(c.text("Guid"));
    if (!store->isActiveSession(agentId, guid)) return stateAnswer(kStateRefused, "GUID不匹配");
    store->endSessions(agentId);
    return stateAnswer(kStateOk, "已登出");
  }

  struct Area {
    const char* prefix;
    const char* province;
    const char* city;
    const char* corp;
  };

  // Returns the first entry in table order whose prefix starts the number; an unmatched number
  // gets all-empty fields.
  static Area areaOf(const std::string& number) {
    static const Area areas[] = {
        {"010", "北京", "北京", ""},     {"020", "广东", "广州", ""},
        {"021", "上海", "上海", ""},     {"022", "天津", "天津", ""},
        {"023", "重庆", "重庆", ""},     {"025", "江苏", "南京", ""},
        {"027", "湖北", "武汉", ""},     {"028", "四川", "成都", ""},
        {"029", "陕西", "西安", ""},     {"0571", "浙江", "杭州", ""},
        {"0755", "广东", "深圳", ""},    {"134", "", "", "中国移动"},
        {"135", "", "", "中国移动"},     {"136", "", "", "中国移动"},
        {"137", "", "", "中国移动"},     {"138", "", "", "中国移动"},
        {"139", "", "", "中国移动"},     {"150", "", "", "中国移动"},
        {"151", "", "", "中国移动"},     {"152", "", "", "中国移动"},
        {"157", "", "", "中国移动"},     {"158", "", "", "中国移动"},
        {"159", "", "", "中国移动"},     {"182", "", "", "中国移动"},
        {"183", "", "", "中国移动"},     {"187", "", "", "中国移动"},
        {"188", "", "", "中国移动"},     {"130", "", "", "中国联通"},
        {"131", "", "", "中国联通"},     {"132", "", "", "中国联通"},
        {"155", "", "", "中国联通"},     {"156", "", "", "中国联通"},
        {"185", "", "", "中国联通"},     {"186", "", "", "中国联通"},
        {"133", "", "", "中国电信"},     {"153", "", "", "中国电信"},
        {"180", "", "", "中国电信"},     {"181", "", "", "中国电信"},
        {"189", "", "", "中国电信"},     {"199", "", "", "中国电信"},
    };
    for (const auto& a : areas)
      if (startsWith(number, a.prefix)) return a;
    return {"", "", "", ""};
  }

  // The enterprise comes from the agent's account, or from the first five digits of AgentID when
  // no such agent exists. A stored contact supplies every field; otherwise only province, city and
  // operator come from areaOf. An empty number still gets the full shape, with State 1005, an
  // empty link and caption, and a Msg.
  ojson callerInfo(const ApiCall& c) {
    long long agentId = 0;
    if (!parseId(c.bytes("AgentID"), &agentId)) return stateAnswer(kStateRefused, "工号格式不对");
    const std::string number = c.text("TeleNumber");
    const auto user = store->userByAgent(agentId);
    const std::string enterpriseId =
        user ? user->enterpriseId : c.bytes("AgentID").substr(0, 5);
    const auto known = number.empty() ? std::nullopt : store->contact(enterpriseId, number);
    const Area area = areaOf(number);
    ojson j;
    j["State"] = number.empty() ? kStateRefused : kStateOk;
    j["Province"] = known ? known->province : area.province;
    j["City"] = known ? known->city : area.city;
    j["ClientName"] = known ? known->clientName : "";
    j["CompanyName"] = known ? known->companyName : "";
    j["Corp"] = known ? known->corp : area.corp;
    j["Tag"] = known ? known->tag : "";
    // The alert window puts "http://" in front of urlHost itself.
    j["urlHost"] = number.empty() ? std::string()
                                  : c.hostPort + "/Modules/Crm/Client.aspx?buid=" +
                                        urlEncode(enterpriseId) + "&tel=" + urlEncode(number);
    j["urlCaption"] = number.empty() ? "" : known ? "查看客户资料" : "新建客户资料";
    j["sNote"] = known ? known->note : "";
    if (number.empty()) j["Msg"] = "缺少号码";
    return j;
  }

  // Required are AgentID as an id, a VocID, an integer TalkType and both times in the checked
  // shape. BusId must equal the first five characters of AgentID, e.g. AgentID 1234501 needs BusId
  // 12345. The other fields are optional. Both results of addCallLog are answered with State 1000;
  // only the message differs.
  ojson callLog(const ApiCall& c) {
    CallLog l;
    const std::string agentText = c.bytes("AgentID");
    if (!parseId(agentText, &l.agentId)) return stateAnswer(kStateRefused, "工号格式不对");
    l.vocId = c.text("VocID");
    if (l.vocId.empty()) return stateAnswer(kStateRefused, "缺少VocID");
    if (!parseInt(c.bytes("TalkType"), &l.talkType))
      return stateAnswer(kStateRefused, "TalkType格式不对");
    l.startTime = c.text("StartTime");
    l.stopTime = c.text("StopTime");
    if (!isDateTime(l.startTime) || !isDateTime(l.stopTime))
      return stateAnswer(kStateRefused, "时间格式应为 yyyy-MM-dd HH:mm:ss");
    l.busId = c.text("BusId");
    if (l.busId != agentText.substr(0, 5)) return stateAnswer(kStateRefused, "BusId与工号不符");
    l.guid = c.text("Guid");
    l.teleNumber = c.text("TeleNumber");
    l.voiceUri = c.text("VoiceUri");
    l.companyName = c.text("CompanyName");
    l.clientName = c.text("ClientName");
    l.corp = c.text("Corp");
    l.province = c.text("Province");
    l.city = c.text("City");
    const bool added = store->addCallLog(l);
    return stateAnswer(kStateOk, added ? "话单已保存" : "话单已存在");
  }

  ojson enterpriseInfo(const ApiCall& c) {
    const std::string id = c.text("EnterpriseID");
    if (!allDigits(id)) return stateAnswer(kStateAccountMalformed, "帐户名错误");
    const auto e = store->enterprise(id);
    if (!e) return stateAnswer(kStateNoEnterprise, "企业登录名不存在");
    ojson j;
    j["State"] = kStateOk;
    j["EnterpriseName"] = e->name;
    j["EnterpriseNickName"] = e->nickName;
    j["EnterpriseID"] = e->id;
    ojson apps = ojson::array();
    for (const auto& a : store->apps(e->id)) {
      ojson app;
      app["AppId"] = a.appId;
      app["AppName"] = a.name;
      app["urlLogin"] = c.base + "/App/Login.aspx";
      apps.push_back(std::move(app));
    }
    j["AppInfo"] = std::move(apps);
    ojson provider;
    provider["CompanyName"] = e->providerName;
    std::string site = e->providerSite;
    if (startsWith(site, "{base}")) site = c.base + site.substr(6);
    provider["Website"] = site;
    j["AgentCompanyInfo"] = ojson::array({provider});
    return j;
  }

  // An unknown enterprise gives 4007, and a bad account or password gives 1004. The account is
  // decoded from the raw value with '+' as space and read as UTF-8, unlike the GBK parameters of
  // the other requests.
  ojson appLogin(const ApiCall& c) {
    const std::string enterpriseId = c.text("EnterpriseID");
    if (!store->enterprise(enterpriseId))
      return stateAnswer(kStateNoEnterprise, "企业登录名不存在");
    // The desktop program sends the account as UTF-8 in form encoding.
    const QueryParam* account = c.find("UserAccount");
    const std::string accountText =
        account ? bytesToUtf8(percentDecode(account->raw, true), Prefer::Utf8) : std::string();
    const auto user = store->userByAccount(enterpriseId, accountText);
    if (!user || !iequals(c.bytes("PWD"), passwordDigest(user->password)))
      return stateAnswer(kStateAppLoginRefused, "用户名或密码错误");
    ojson j;
    j["State"] = kStateOk;
    j["UserName"] = user->userName;
    j["AgentID"] = std::to_string(user->agentId);
    j["EnterpriseID"] = user->enterpriseId;
    return j;
  }

  // ---- other routes ---------------------------------------------------

  std::string originalContentType(const httplib::Request& req) const {
    // The type the client sent, even after the pre-routing step replaced a multipart one.
    return req.has_header(kOriginalContentType) ? req.get_header_value(kOriginalContentType)
                                                : req.get_header_value("Content-Type");
  }

  // Checks run in order: POST only (405), a buid of one to five digits, a multipart/form-data
  // type, a well-formed body, then a file1 part with a filename; the other refusals answer 400.
  // The multipart summary, with the parts read so far and any error, goes into the listing before
  // the decision.
  void serveUpload(const httplib::Request& req, httplib::Response& res, long long seq) {
    if (req.method != "POST") {
      answerJson(res, stateAnswer(kStateRefused, "只接受POST"), 405);
      return;
    }
    const Query q = parseQuery(queryOfTarget(req.target), false);
    const QueryParam* buid = findParam(q, "buid");
    if (!buid || !allDigits(buid->bytes) || buid->bytes.size() > 5) {
      answerJson(res, stateAnswer(kStateRefused, "buid无效"), 400);
      return;
    }
    const std::string contentType = originalContentType(req);
    if (!startsWith(toLowerAscii(contentType), "multipart/form-data")) {
      answerJson(res, stateAnswer(kStateRefused, "Content-Type应为multipart/form-data"), 400);
      return;
    }
    const MultipartResult mp = parseMultipart(req.body, contentType);
    ojson summary;
    summary["delimiter"] = bytesToUtf8(mp.delimiter, Prefer::Gbk);
    ojson parts = ojson::array();
    for (const auto& p : mp.parts) {
      ojson part;
      part["name"] = bytesToUtf8(p.name, Prefer::Gbk);
      if (p.hasFilename) part["filename"] = bytesToUtf8(p.filename, Prefer::Gbk);
      part["content_type"] = p.contentType;
      part["size"] = p.content.size();
      parts.push_back(std::move(part));
    }
    summary["parts"] = std::move(parts);
    if (!mp.ok) summary["error"] = mp.error;
    withEntry(seq, [&](ojson& e) { e["multipart"] = summary; });
    if (!mp.ok) {
      logLine("upload refused: " + mp.error);
      answerJson(res, stateAnswer(kStateRefused, "multipart格式错误: " + mp.error), 400);
      return;
    }
    // If several file1 parts with a filename are sent, the last one is taken.
    const MultipartPart* file = nullptr;
    for (const auto& p : mp.parts)
      if (p.name == "file1" && p.hasFilename) file = &p;
    if (!file) {
      answerJson(res, stateAnswer(kStateRefused, "缺少文件字段file1"), 400);
      return;
    }
    // Convert before splitting: a GBK trail byte can be 0x5C ('\').
    const std::string path = bytesToUtf8(file->filename, Prefer::Gbk);
    // The name is what follows the last '\' or '/', e.g. C:\Rec\a.wav gives a.wav; a path ending
    // in a separator leaves it empty and is refused.
    const size_t slash = path.find_last_of("\\/");
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty()) {
      answerJson(res, stateAnswer(kStateRefused, "文件名为空"), 400);
      return;
    }
    // The content is copied because the part only views the request body.
    const Recording r = store->saveRecording(buid->bytes, name, path, std::string(file->content));
    ojson j = stateAnswer(kStateOk, "上传成功");
    j["FileName"] = name;
    j["Size"] = r.size;
    j["Id"] = r.id;
    answerJson(res, j);
  }

  // False when the file cannot be opened or reading it hits an I/O error.
  static bool readFile(const fs::path& p, std::string* out) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return false;
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
  }

  void serveUpgradeFile(const httplib::Request& req, httplib::Response& res) {
    // classify() matched /upgrade/ ignoring case, so the fixed prefix length is cut from the path
    // as sent.
    const std::string rel = req.path.substr(std::string("/Upgrade/").size());
    const auto file = resolveUpgradeFile(opt.upgradeDir, rel);
    std::string data;
    if (req.method != "GET" || !file || !readFile(*file, &data)) {
      answerPage(res, notFoundPage(req.path));
      return;
    }
    res.set_content(std::move(data), "application/octet-stream");
  }

  void serveUpgradeInfo(const httplib::Request& req, httplib::Response& res) {
    const std::string hostPort = baseOf(req);
    // Host and port are split at the last ':', so "[::1]:8080" gives "[::1]" and 8080; a port that
    // does not parse leaves the bound port.
    const size_t colon = hostPort.rfind(':');
    const std::string host = colon == std::string::npos ? hostPort : hostPort.substr(0, colon);
    int port = boundPort;
    if (colon != std::string::npos) parseInt(hostPort.substr(colon + 1), &port);
    std::string custom;
    // An answer file in the upgrade folder takes precedence, with each {host} and {port} replaced;
    // without it, the answer is built from the folder.
    if (!opt.upgradeDir.empty() && readFile(opt.upgradeDir / kUpgradeAnswerFile, &custom)) {
      for (const auto& [token, value] :
           {std::pair<std::string, std::string>{"{host}", host}, {"{port}", std::to_string(port)}}) {
        size_t pos = 0;
        while ((pos = custom.find(token, pos)) != std::string::npos) {
          custom.replace(pos, token.size(), value);
          pos += value.size();
        }
      }
      res.set_content(custom, kJsonType);
      return;
    }
    answerJson(res, buildUpgradeAnswer(opt.upgradeDir, host, port));
  }

  void serveRecording(const httplib::Request& req, httplib::Response& res) {
    std::string name = req.path.substr(std::string("/VocFiles/").size());
    // A .wav ending is dropped in any letter case, e.g. /VocFiles/12.WAV reads id 12; a name that
    // is not a positive id without leading zeros gives the not-found page.
    if (iequals(name.substr(name.size() >= 4 ? name.size() - 4 : 0), ".wav"))
      name.resize(name.size() - 4);
    long long id = 0;
    std::string data;
    const auto rec = parseId(name, &id) ? store->recording(id) : std::nullopt;
    if (!rec || !readFile(rec->storedPath, &data)) {
      answerPage(res, notFoundPage(req.path));
      return;
    }
    res.set_content(std::move(data), "audio/wav");
  }

  void servePage(const std::string& lower, const httplib::Request& req, httplib::Response& res) {
    const std::string_view rawQuery = queryOfTarget(req.target);
    const std::string base = "http://" + baseOf(req);
    // SaveClient is served only for POST; a GET of it falls through to the not-found page.
    if (lower == "/" || lower == "/default.aspx")
      answerPage(res, accountCentrePage(*store, base));
    else if (lower == "/modules/crm/ring.aspx")
      answerPage(res, ringPage(*store, rawQuery, base));
    else if (lower == "/modules/crm/client.aspx")
      answerPage(res, clientPage(*store, rawQuery));
    else if (lower == "/modules/crm/saveclient.aspx" && req.method == "POST")
      answerPage(res, saveClientPage(*store, req.body));
    else if (lower == "/modules/crm/phonebook.aspx")
      answerPage(res, phoneBookPage(*store, rawQuery));
    else if (lower == "/modules/dvs/talklist.aspx")
      answerPage(res, callListPage(*store, rawQuery, false));
    else if (lower == "/modules/dvs/misscall.aspx")
      answerPage(res, callListPage(*store, rawQuery, true));
    else
      answerPage(res, notFoundPage(req.path));
  }

  // seq is passed only to the upload, which adds its multipart summary to the listing entry.
  void serve(const Route& route, const std::string& lower, const httplib::Request& req,
             httplib::Response& res, long long seq) {
    switch (route.kind) {
      case RouteKind::Api:
        answerJson(res, dispatchApi(Endpoint::Api, req));
        break;
      case RouteKind::AppLogin:
        answerJson(res, dispatchApi(Endpoint::AppLogin, req));
        break;
      case RouteKind::Upload:
        serveUpload(req, res, seq);
        break;
      case RouteKind::UpgradeFile:
        serveUpgradeFile(req, res);
        break;
      case RouteKind::UpgradeInfo:
        serveUpgradeInfo(req, res);
        break;
      case RouteKind::Recording:
        serveRecording(req, res);
        break;
      case RouteKind::Page:
        servePage(lower, req, res);
        break;
      case RouteKind::Unknown:
        answerPage(res, notFoundPage(req.path));
        break;
    }
  }

  // ---- test control ---------------------------------------------------

  static ojson callLogJson(const CallLog& l) {
    // Listing form of a call log, including the store's receive counters.
    ojson j;
    j["VocID"] = l.vocId;
    j["AgentID"] = l.agentId;
    j["Guid"] = l.guid;
    j["TeleNumber"] = l.teleNumber;
    j["TalkType"] = l.talkType;
    j["StartTime"] = l.startTime;
    j["StopTime"] = l.stopTime;
    j["BusId"] = l.busId;
    j["VoiceUri"] = l.voiceUri;
    j["CompanyName"] = l.companyName;
    j["ClientName"] = l.clientName;
    j["Corp"] = l.corp;
    j["Province"] = l.province;
    j["City"] = l.city;
    j["first_received"] = l.firstReceived;
    j["last_received"] = l.lastReceived;
    j["receive_count"] = l.receiveCount;
    return j;
  }

  static ojson recordingJson(const Recording& r) {
    // url is the address that serveRecording answers for this recording.
    ojson j;
    j["id"] = r.id;
    j["buid"] = r.busId;
    j["file_name"] = r.fileName;
    j["original_name"] = r.originalName;
    j["size"] = r.size;
    j["sha256"] = r.sha256;
    j["stored_path"] = r.storedPath;
    j["url"] = "/VocFiles/" + std::to_string(r.id) + ".wav";
    j["first_received"] = r.firstReceived;
    j["last_received"] = r.lastReceived;
    j["receive_count"] = r.receiveCount;
    return j;
  }

  // Clears the faults, releases every request waiting for a reset, empties the listing and, unless
  // keepData is set, resets the store; each step holds only its own mutex.
  void reset(bool keepData) {
    {
      std::lock_guard<std::mutex> lock(faultMutex);
      faults.clear();
    }
    {
      std::lock_guard<std::mutex> lock(waitMutex);
      ++releaseGeneration;
    }
    waitCv.notify_all();
    {
      std::lock_guard<std::mutex> lock(recvMutex);
      received.clear();
      firstSeq = nextSeq;
    }
    if (!keepData) store->resetData();
  }

  // Parses a fault description; gives an error text or empty.
  static std::string parseFault(const ojson& j, Fault* f) {
    // Checks fields one by one and stops at the first bad one. op may be a string or an integer,
    // e.g. 1002 becomes "1002" to match a route's op. count 0 is refused and -1 means forever, and
    // chunked needs cut_at. At least one effect is needed, so match alone is refused. Absent and
    // null fields keep their defaults.
    if (!j.is_object()) return "body must be a JSON object";
    if (!j.contains("op")) return "op is required";
    if (j["op"].is_string()) f->op = j["op"].get<std::string>();
    else if (j["op"].is_number_integer()) f->op = std::to_string(j["op"].get<long long>());
    else return "op must be a request code or a name";
    const auto optionalInt = [&](const char* key, std::optional<int>* out) -> bool {
      if (!j.contains(key) || j[key].is_null()) return true;
      if (!j[key].is_number_integer()) return false;
      *out = j[key].get<int>();
      return true;
    };
    if (!optionalInt("state", &f->state)) return "state must be an integer or null";
    if (!optionalInt("http_status", &f->httpStatus)) return "http_status must be an integer or null";
    if (f->httpStatus && (*f->httpStatus < 100 || *f->httpStatus > 599))
      return "http_status must be 100..599";
    std::optional<int> delay, count;
    if (!optionalInt("delay_ms", &delay) || (delay && *delay < 0))
      return "delay_ms must be a non-negative integer";
    f->delayMs = delay.value_or(0);
    if (!optionalInt("count", &count) || (count && *count == 0) || (count && *count < -1))
      return "count must be a positive integer or -1";
    f->count = count.value_or(1);
    for (const auto& [key, out] : {std::pair<const char*, bool*>{"hang", &f->hang},
                                   {"drop", &f->drop}}) {
      if (!j.contains(key) || j[key].is_null()) continue;
      if (!j[key].is_boolean()) return std::string(key) + " must be a boolean";
      *out = j[key].get<bool>();
    }
    if (j.contains("match") && !j["match"].is_null()) {
      if (!j["match"].is_string()) return "match must be a string";
      f->match = j["match"].get<std::string>();
    }
    if (j.contains("body") && !j["body"].is_null()) {
      if (!j["body"].is_string()) return "body must be a string";
      f->body = j["body"].get<std::string>();
    }
    std::optional<int> cutAt;
    if (!optionalInt("cut_at", &cutAt) || (cutAt && *cutAt < 0))
      return "cut_at must be a non-negative integer";
    if (cutAt) f->cutAt = *cutAt;
    if (j.contains("chunked") && !j["chunked"].is_null()) {
      if (!j["chunked"].is_boolean()) return "chunked must be a boolean";
      f->chunked = j["chunked"].get<bool>();
      if (f->chunked && !f->cutAt) return "chunked needs cut_at";
    }
    if (!f->state && !f->httpStatus && !f->delayMs && !f->hang && !f->drop && !f->body && !f->cutAt)
      return "a fault needs state, http_status, delay_ms, hang, drop, body or cut_at";
    return {};
  }

  static ojson faultJson(const Fault& f) {
    ojson j;
    j["id"] = f.id;
    j["op"] = f.op;
    j["state"] = f.state ? ojson(*f.state) : ojson(nullptr);
    j["http_status"] = f.httpStatus ? ojson(*f.httpStatus) : ojson(nullptr);
    j["delay_ms"] = f.delayMs;
    j["hang"] = f.hang;
    j["drop"] = f.drop;
    j["count"] = f.count;
    j["match"] = f.match;
    j["body"] = f.body ? ojson(*f.body) : ojson(nullptr);
    j["cut_at"] = f.cutAt ? ojson(*f.cutAt) : ojson(nullptr);
    j["chunked"] = f.chunked;
    return j;
  }

  // Test requests are neither listed nor subject to faults. received returns the entries with seq
  // above since, and a missing or malformed since lists all of them. fault answers with the new
  // fault's id, and the remaining paths list faults, call logs and recordings.
  void handleTest(const std::string& lower, const httplib::Request& req, httplib::Response& res) {
    const Query q = parseQuery(queryOfTarget(req.target), false);
    if (lower == "/_test/ping") {
      ojson j = stateAnswer(kStateOk, "");
      j["port"] = boundPort;
      j["pid"] = static_cast<long long>(getpid());
      answerJson(res, j);
    } else if (lower == "/_test/received" && req.method == "GET") {
      long long since = 0;
      if (const QueryParam* p = findParam(q, "since")) parseId(p->bytes, &since);
      ojson list = ojson::array();
      {
        std::lock_guard<std::mutex> lock(recvMutex);
        for (const auto& e : received)
          if (e["seq"].get<long long>() > since) list.push_back(e);
      }
      ojson j = stateAnswer(kStateOk, "");
      j["requests"] = std::move(list);
      answerJson(res, j);
    } else if (lower == "/_test/reset" && req.method == "POST") {
      // An unparsable body gives a non-object, so data is reset just as with an empty body.
      const ojson body = req.body.empty() ? ojson::object() : ojson::parse(req.body, nullptr, false);
      const bool keep = body.is_object() && body.contains("keep_data") &&
                        body["keep_data"].is_boolean() && body["keep_data"].get<bool>();
      reset(keep);
      answerJson(res, stateAnswer(kStateOk, ""));
    } else if (lower == "/_test/fault" && req.method == "POST") {
      Fault f;
      // A body that is not JSON parses to a discarded value and is refused as not an object.
      const std::string error = parseFault(ojson::parse(req.body, nullptr, false), &f);
      if (!error.empty()) {
        answerJson(res, stateAnswer(kStateRefused, error), 400);
        return;
      }
      {
        std::lock_guard<std::mutex> lock(faultMutex);
        f.id = nextFaultId++;
        faults.push_back(f);
      }
      ojson j = stateAnswer(kStateOk, "");
      j["id"] = f.id;
      answerJson(res, j);
    } else if (lower == "/_test/faults" && req.method == "GET") {
      ojson list = ojson::array();
      {
        std::lock_guard<std::mutex> lock(faultMutex);
        for (const auto& f : faults) list.push_back(faultJson(f));
      }
      ojson j = stateAnswer(kStateOk, "");
      j["faults"] = std::move(list);
      answerJson(res, j);
    } else if (lower == "/_test/calllogs" && req.method == "GET") {
      ojson list = ojson::array();
      for (const auto& l : store->callLogs({})) list.push_back(callLogJson(l));
      ojson j = stateAnswer(kStateOk, "");
      j["calllogs"] = std::move(list);
      answerJson(res, j);
    } else if (lower == "/_test/recordings" && req.method == "GET") {
      ojson list = ojson::array();
      for (const auto& r : store->recordings()) list.push_back(recordingJson(r));
      ojson j = stateAnswer(kStateOk, "");
      j["recordings"] = std::move(list);
      answerJson(res, j);
    } else {
      answerJson(res, stateAnswer(kStateUnknownOperation, "unknown test request"), 404);
    }
  }

  // ---- entry ----------------------------------------------------------

  void handle(const httplib::Request& req, httplib::Response& res) {
    // Marks the request as having reached a handler, for onLogged on the same thread.
    t_handled = true;
    const std::string lower = toLowerAscii(req.path);
    if (startsWith(lower, "/_test/")) {
      try {
        handleTest(lower, req, res);
      } catch (const std::exception& e) {
        answerJson(res, stateAnswer(kStateBadKey, e.what()), 500);
      }
      return;
    }
    const Route route = classify(lower, req);
    const long long seq = record(req, route);
    try {
      std::optional<Fault> cut;
      // A true result means applyFault already answered and called finish(), or dropped the
      // connection.
      if (applyFault(route, req, res, seq, &cut)) return;
      serve(route, lower, req, res, seq);
      // The cut is applied after serving, so the bytes sent are those of the real answer.
      if (cut) {
        cutBody(*cut, res);
        finish(seq, cut->hang ? "stalled" : "cut", res);
      } else {
        finish(seq, "answered", res);
      }
    } catch (const std::exception& e) {
      logLine(std::string("error while serving ") + req.method + " " + req.path + ": " + e.what());
      std::cerr << "refcloud: " << e.what() << '\n';
      answerJson(res, stateAnswer(kStateRefused, std::string("服务器内部错误: ") + e.what()), 500);
      finish(seq, "error", res);
    }
  }

  void onLogged(const httplib::Request& req, const httplib::Response& res) {
    const bool handled = t_handled;
    // Cleared here because pool threads are reused by later requests.
    t_handled = false;
    const std::string lower = toLowerAscii(req.path);
    if (startsWith(lower, "/_test/")) return;
    const std::string& sent = originalTarget().empty() ? req.target : originalTarget();
    // Targets longer than 300 bytes are cut to 300 plus "..." for the log and for a rejected
    // entry.
    const std::string target = sent.size() > 300 ? sent.substr(0, 300) + "..." : sent;
    logLine(req.method + " " + bytesToUtf8(target, Prefer::Gbk) + " -> " +
            std::to_string(res.status));
    // A request no handler saw is listed as "rejected" with its status and takes the next seq like
    // any other entry.
    if (!handled) {
      ojson e;
      e["method"] = req.method;
      e["path"] = bytesToUtf8(req.path, Prefer::Utf8);
      e["target"] = bytesToUtf8(target, Prefer::Gbk);
      e["op"] = "rejected";
      e["outcome"] = "rejected";
      e["status"] = res.status;
      e["time"] = nowText();
      std::lock_guard<std::mutex> lock(recvMutex);
      ojson withSeq;
      withSeq["seq"] = nextSeq++;
      withSeq.update(e);
      received.push_back(std::move(withSeq));
    }
  }
};

// The operations of api.aspx and of the application login address.
// Adding a request code is one row here (and its handler). The partner
// login, whose code and parameters come with the control, is expected to
// answer through loginAnswer() like agentLogin.
const RefCloud::Impl::Operation* RefCloud::Impl::findOperation(Endpoint endpoint,
                                                               std::string_view code) {
  // M is compared byte for byte with code, and only within the endpoint, so 2001 is unknown at
  // api.aspx and 1000 is unknown at the application login address.
  static const Operation kOperations[] = {
      {"1000", Endpoint::Api, "AgentID", &Impl::agentLogin},
      {"1001", Endpoint::Api, "AgentID", &Impl::callerInfo},
      {"1002", Endpoint::Api, "AgentID", &Impl::callLog},
      {"1004", Endpoint::Api, "AgentID", &Impl::agentLogout},
      {"1010", Endpoint::Api, "AgentID", &Impl::partnerLogin},
      {"1021", Endpoint::Api, "EnterpriseID", &Impl::enterpriseInfo},
      {"2001", Endpoint::AppLogin, "EnterpriseID", &Impl::appLogin},
  };
  for (const auto& o : kOperations)
    if (o.endpoint == endpoint && code == o.code) return &o;
  return nullptr;
}

RefCloud::RefCloud(Options options) : impl_(std::make_unique<Impl>(std::move(options))) {}

// stop() may already have run; a second call only repeats the flag and the wakeup, since the
// joined listener is no longer joinable.
RefCloud::~RefCloud() { stop(); }

// Any failure returns false with a reason before the listener thread exists: no data folder, a
// store or log file that does not open, or a failed bind. Port 0 binds any free port, whose number
// port() then reports.
bool RefCloud::start(std::string* error) {
  Impl& im = *impl_;
  // A client that goes away mid-answer (or a dropped connection) must not
  // end the process.
  signal(SIGPIPE, SIG_IGN);
  if (im.opt.dataDir.empty()) {
    if (error) *error = "no data folder given";
    return false;
  }
  std::string storeError;
  im.store = Store::open(im.opt.dataDir, &storeError);
  if (!im.store) {
    if (error) *error = "cannot open the data folder: " + storeError;
    return false;
  }
  if (!im.opt.logFile.empty()) {
    im.logOut.open(im.opt.logFile, std::ios::app);
    if (!im.logOut) {
      if (error) *error = "cannot open the log file " + im.opt.logFile.string();
      return false;
    }
  }

  // Each delayed, hung or stalled request holds one of the 64 worker threads.
  im.svr.new_task_queue = [] { return new httplib::ThreadPool(64); };
  // The library's default (SO_REUSEPORT) would let a second server share
  // the port silently; a restart only needs SO_REUSEADDR.
  im.svr.set_socket_options([](int sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  // Idle keep-alive connections close after two seconds, and bodies are limited to 256 MiB.
  im.svr.set_keep_alive_timeout(2);
  im.svr.set_payload_max_length(size_t(256) << 20);
  im.svr.set_pre_routing_handler([](const httplib::Request& creq, httplib::Response&) {
    // The request object is the library's own, not const; only the
    // announced type changes, the original stays beside it.
    auto& req = const_cast<httplib::Request&>(creq);
    // A request without Content-Length or chunked coding has no body; the
    // library would instead wait for the client to close.
    if (!req.has_header("Content-Length") && !req.has_header("Transfer-Encoding"))
      req.headers.emplace("Content-Length", "0");
    const auto it = req.headers.find("Content-Type");
    if (it != req.headers.end() && startsWith(toLowerAscii(it->second), "multipart/")) {
      const std::string original = it->second;
      it->second = "application/octet-stream";
      req.headers.emplace(kOriginalContentType, original);
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });
  const auto handler = [&im](const httplib::Request& req, httplib::Response& res) {
    im.handle(req, res);
  };
  // Only GET and POST requests reach handle().
  im.svr.Get(".*", handler);
  im.svr.Post(".*", handler);
  im.svr.set_logger(
      [&im](const httplib::Request& req, const httplib::Response& res) { im.onLogged(req, res); });

  if (im.opt.port == 0) {
    im.boundPort = im.svr.bind_to_any_port(im.opt.host);
    if (im.boundPort <= 0) {
      if (error) *error = "cannot bind to " + im.opt.host;
      return false;
    }
  } else {
    if (!im.svr.bind_to_port(im.opt.host, im.opt.port)) {
      if (error) *error = "cannot bind to " + im.opt.host + ":" + std::to_string(im.opt.port);
      return false;
    }
    im.boundPort = im.opt.port;
  }
  im.logLine("listening on " + im.opt.host + ":" + std::to_string(im.boundPort));
  // listenEnded is set when listening returns, also when it fails at once, so the wait below
  // cannot spin forever.
  im.listener = std::thread([&im] {
    im.svr.listen_after_bind();
    im.listenEnded = true;
  });
  // stop() only reaches a server that has entered its accept loop.
  while (!im.svr.is_running() && !im.listenEnded)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return true;
}

int RefCloud::port() const { return impl_->boundPort; }

// Sets stopping under waitMutex and wakes all waiters first, so delays end and hung requests are
// released; the server is stopped and joined only when start() launched the listener.
void RefCloud::stop() {
  Impl& im = *impl_;
  {
    std::lock_guard<std::mutex> lock(im.waitMutex);
    im.stopping = true;
  }
  im.waitCv.notify_all();
  if (im.listener.joinable()) {
    im.svr.stop();
    im.listener.join();
  }
}

}  // namespace refcloud

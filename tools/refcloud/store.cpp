/*
 * Keeps the tool's data in one SQLite file, refcloud.db, inside a chosen directory, and keeps
 * uploaded recordings as files under its recordings folder. Store::open creates the folder and the
 * database, builds the tables if they are missing and seeds demo data once. After that, each
 * public Store method takes mutex_ and then runs its statements through the local Stmt wrapper.
 * Writes that span several statements go through Transaction, so they either land together or not
 * at all. Rows become structs through reader functions whose field order must match the
 * column-list constants.
 */
#include "tools/refcloud/store.h"

#include "tools/refcloud/digest.h"

#include <sqlite3.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <random>
#include <stdexcept>

namespace refcloud {
namespace fs = std::filesystem;

namespace {

// One prepared statement; values bound by position, columns read by index.
class Stmt {
 public:
  // Prepares the statement at once and throws with SQLite's message if the SQL does not compile,
  // so a Stmt that exists always holds a usable statement.
  Stmt(sqlite3* db, const char* sql) : db_(db) {
    if (sqlite3_prepare_v2(db, sql, -1, &st_, nullptr) != SQLITE_OK)
      throw std::runtime_error(std::string("prepare: ") + sqlite3_errmsg(db));
  }
  Stmt(sqlite3* db, const std::string& sql) : Stmt(db, sql.c_str()) {}
  // Finalizing ends the statement and releases its row or locks, which is why callers put
  // short-lived Stmt objects in their own braces before starting later work.
  ~Stmt() { sqlite3_finalize(st_); }
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;

  // SQLITE_TRANSIENT makes SQLite take its own copy, so temporaries such as std::string("...") or
  // nowText() can be bound and then destroyed before step runs; the explicit size also lets
  // strings hold embedded zero bytes.
  Stmt& bind(int i, const std::string& v) {
    sqlite3_bind_text(st_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Stmt& bind(int i, long long v) {
    sqlite3_bind_int64(st_, i, v);
    return *this;
  }
  // Binds `values` to ?1, ?2, ... in turn.
  template <class... T>
  Stmt& bindAll(const T&... values) {
    // With an empty pack the fold expression disappears and i is never read, hence the attribute;
    // for bindAll(a, b) the fold binds a to 1 and b to 2.
    [[maybe_unused]] int i = 0;
    (bind(++i, values), ...);
    return *this;
  }
  // True while a row is available.
  bool step() {
    // Any result other than ROW or DONE, such as a constraint violation or a busy database past
    // the timeout, is turned into an exception, so callers never check return codes.
    const int rc = sqlite3_step(st_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    throw std::runtime_error(std::string("step: ") + sqlite3_errmsg(db_));
  }
  // Steps to the end, for statements that return no rows or whose rows are not needed.
  void run() { while (step()) {} }
  // A NULL column gives an empty string; the length comes from sqlite3_column_bytes rather than a
  // terminator, so the whole stored text is returned.
  std::string text(int col) const {
    const auto* p = sqlite3_column_text(st_, col);
    return p ? std::string(reinterpret_cast<const char*>(p),
                           static_cast<size_t>(sqlite3_column_bytes(st_, col)))
             : std::string();
  }
  long long integer(int col) const { return sqlite3_column_int64(st_, col); }
  // Reads the row's columns from the first on into `fields`, in turn.
  template <class... T>
  void read(T&... fields) const {
    // The comma fold runs left to right, so col++ gives the first field column 0, the second
    // column 1, and so on; the field order in each call is therefore the column order of the
    // SELECT.
    int col = 0;
    (get(col++, fields), ...);
  }

 private:
  void get(int col, std::string& v) const { v = text(col); }
  void get(int col, long long& v) const { v = integer(col); }
  // Values outside the int range are cut down by the cast; this overload exists for fields
  // declared as int.
  void get(int col, int& v) const { v = static_cast<int>(integer(col)); }

  sqlite3* db_;
  sqlite3_stmt* st_ = nullptr;
};

// Runs one or more semicolon-separated statements with no bound values and throws SQLite's error
// text, freeing the message buffer first.
void exec(sqlite3* db, const char* sql) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
    std::string msg = err ? err : "unknown error";
    sqlite3_free(err);
    throw std::runtime_error(msg);
  }
}

class Transaction {
 public:
  // BEGIN IMMEDIATE takes the write lock at the start, so another connection cannot slip a write
  // between this transaction's read and its later write; it waits up to the busy timeout.
  explicit Transaction(sqlite3* db) : db_(db) { exec(db_, "BEGIN IMMEDIATE"); }
  // If commit was never reached, for example because a statement threw, everything since BEGIN is
  // rolled back; errors from the rollback are ignored because a destructor must not throw.
  ~Transaction() {
    if (!done_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  // done_ is set only after COMMIT succeeds, so a failed COMMIT still leads to a rollback in the
  // destructor.
  void commit() {
    exec(db_, "COMMIT");
    done_ = true;
  }

 private:
  sqlite3* db_;
  bool done_ = false;
};

// Makes a random GUID in braces, with 16 random bytes printed as 8-4-4-4-12 uppercase hex digits.
std::string newGuid() {
  // The generator is shared by every caller, so the lock keeps concurrent callers from drawing
  // from it at the same time.
  static std::mutex m;
  static std::mt19937_64 rng{std::random_device{}()};
  unsigned char b[16];
  {
    std::lock_guard<std::mutex> lock(m);
    for (auto& x : b) x = static_cast<unsigned char>(rng());
  }
  // Sets the version nibble to 4 and the top two bits of byte 8 to the variant 10, as random UUIDs
  // use.
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  // 32 hex digits, 4 dashes and 2 braces make 38 characters, plus the terminating zero.
  char s[39];
  std::snprintf(s, sizeof s,
                "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", b[0],
                b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13],
                b[14], b[15]);
  return s;
}

// Each reader lists the fields in the order of its table's columns below.
constexpr const char* kEnterpriseColumns = "id, name, nick_name, provider_name, provider_site";
// The contacts INSERTs give no column list, so this order must also be the order of the columns in
// the contacts table.
constexpr const char* kContactColumns =
    "enterprise_id, number, client_name, company_name, corp, province, city, tag, note";
constexpr const char* kUserColumns = "enterprise_id, account, password, user_name, agent_id";
// firstRow uses these same column names in the SELECT, and readCallLog reads them in this order.
constexpr const char* kCallLogColumns =
    "voc_id, agent_id, guid, tele_number, talk_type, start_time, stop_time, bus_id, "
    "voice_uri, company_name, client_name, corp, province, city, first_received, "
    "last_received, receive_count";
constexpr const char* kRecordingColumns =
    "id, bus_id, file_name, original_name, size, sha256, stored_path, first_received, "
    "last_received, receive_count";

// Each reader assigns fields in the order of its column constant; adding a column means changing
// both places in step.
Enterprise readEnterprise(const Stmt& s) {
  Enterprise e;
  s.read(e.id, e.name, e.nickName, e.providerName, e.providerSite);
  return e;
}

Contact readContact(const Stmt& s) {
  Contact c;
  s.read(c.enterpriseId, c.number, c.clientName, c.companyName, c.corp, c.province, c.city, c.tag,
         c.note);
  return c;
}

// Binds a contact to ?1 .. ?9 in the order of kContactColumns.
Stmt& bindContact(Stmt& s, const Contact& c) {
  // ?1 .. ?9 also serve as the SET values in saveContact's upsert, which relies on this numbering.
  return s.bindAll(c.enterpriseId, c.number, c.clientName, c.companyName, c.corp, c.province,
                   c.city, c.tag, c.note);
}

User readUser(const Stmt& s) {
  User u;
  s.read(u.enterpriseId, u.account, u.password, u.userName, u.agentId);
  return u;
}

CallLog readCallLog(const Stmt& s) {
  CallLog l;
  s.read(l.vocId, l.agentId, l.guid, l.teleNumber, l.talkType, l.startTime, l.stopTime, l.busId,
         l.voiceUri, l.companyName, l.clientName, l.corp, l.province, l.city, l.firstReceived,
         l.lastReceived, l.receiveCount);
  return l;
}

Recording readRecording(const Stmt& s) {
  Recording r;
  s.read(r.id, r.busId, r.fileName, r.originalName, r.size, r.sha256, r.storedPath, r.firstReceived,
         r.lastReceived, r.receiveCount);
  return r;
}

// "SELECT <columns> FROM <rest>", the statement text for a reader above.
std::string selectFrom(const char* columns, const char* rest) {
  // For example, selectFrom(kUserColumns, "users WHERE agent_id = ?1") gives "SELECT
  // enterprise_id, account, password, user_name, agent_id FROM users WHERE agent_id = ?1".
  return std::string("SELECT ") + columns + " FROM " + rest;
}

// Every row of `sql`, with `params` bound to ?1, ?2, ..., each made by `read`.
template <class Read, class... P>
auto allRows(sqlite3* db, const std::string& sql, Read read, const P&... params) {
  // The statement lives only for this call, so it is finalized before the caller's lock is
  // released.
  Stmt s(db, sql);
  s.bindAll(params...);
  // decltype only looks at the type of read(s) and does not call it, so the element type follows
  // whatever the reader returns.
  std::vector<decltype(read(s))> out;
  while (s.step()) out.push_back(read(s));
  return out;
}

// The first row of `sql` as above, or nothing.
template <class Read, class... P>
auto firstRow(sqlite3* db, const std::string& sql, Read read, const P&... params) {
  Stmt s(db, sql);
  s.bindAll(params...);
  // Only the first row is read; if a query could match more, the rest are dropped.
  std::optional<decltype(read(s))> row;
  if (s.step()) row = read(s);
  return row;
}

// Every seed contact belongs to enterprise "10000", the one enterprise that seed inserts;
// seedContacts inserts these rows, which resetData also uses to restore the contact list.
const Contact kSeedContacts[] = {
    {"10000", "13800138000", "王建国", "深圳华南五金贸易有限公司", "中国移动", "广东", "深圳",
     "VIP", "老客户，月结"},
    {"10000", "02087654321", "陈美玲", "广州天河电子科技有限公司", "中国电信", "广东", "广州",
     "", "需开增值税专用发票"},
    {"10000", "01062345678", "刘洋", "北京朝阳文化传媒有限公司", "中国联通", "北京", "北京",
     "", ""},
    {"10000", "18612345678", "赵敏", "上海浦东物流有限公司", "中国联通", "上海", "上海",
     "潜在客户", "询问过年度合同报价"},
};

}  // namespace

// Local time as text in the form YYYY-MM-DD HH:MM:SS; all received, created and ended columns hold
// this form.
std::string nowText() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  // localtime_r is the POSIX reentrant form, so concurrent callers do not share a static tm.
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

Store::Store(const fs::path& dir) : dir_(dir) {}

Store::~Store() {
  if (db_) sqlite3_close(db_);
}

// Returns nullptr and puts the reason in *error, when given, if any step throws; the half-built
// Store is then destroyed and its destructor closes the database handle.
std::unique_ptr<Store> Store::open(const fs::path& dir, std::string* error) {
  std::unique_ptr<Store> s(new Store(dir));
  try {
    // Also creates dir itself when missing, before SQLite opens the file in it.
    fs::create_directories(dir / "recordings");
    const fs::path file = dir / "refcloud.db";
    // sqlite3_open_v2 may set db_ even when it fails, so the message is taken from the handle when
    // one exists.
    if (sqlite3_open_v2(file.c_str(), &s->db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        nullptr) != SQLITE_OK)
      throw std::runtime_error("cannot open " + file.string() + ": " +
                               (s->db_ ? sqlite3_errmsg(s->db_) : "out of memory"));
    // Waits up to 5000 ms on a locked database before a statement reports busy, which step turns
    // into an exception.
    sqlite3_busy_timeout(s->db_, 5000);
    // Write-ahead logging lets readers on other connections work while a write transaction is
    // open.
    exec(s->db_, "PRAGMA journal_mode=WAL");
    // The tables must exist before seed reads meta and inserts rows.
    s->initSchema();
    s->seed();
  } catch (const std::exception& e) {
    if (error) *error = e.what();
    return nullptr;
  }
  return s;
}

void Store::initSchema() {
  // IF NOT EXISTS makes reopening an existing directory keep its data; agent_id is UNIQUE across
  // all enterprises, so userByAgent can find at most one user.
  exec(db_, R"sql(
    CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);
    CREATE TABLE IF NOT EXISTS enterprises(
      id TEXT PRIMARY KEY, name TEXT NOT NULL, nick_name TEXT NOT NULL,
      provider_name TEXT NOT NULL, provider_site TEXT NOT NULL);
    CREATE TABLE IF NOT EXISTS apps(
      enterprise_id TEXT NOT NULL, app_id INTEGER NOT NULL, position INTEGER NOT NULL,
      name TEXT NOT NULL, PRIMARY KEY(enterprise_id, app_id));
    CREATE TABLE IF NOT EXISTS users(
      enterprise_id TEXT NOT NULL, account TEXT NOT NULL, password TEXT NOT NULL,
      user_name TEXT NOT NULL, agent_id INTEGER NOT NULL UNIQUE,
      PRIMARY KEY(enterprise_id, account));
    CREATE TABLE IF NOT EXISTS menus(
      enterprise_id TEXT NOT NULL, menu_pos INTEGER NOT NULL, menu_name TEXT NOT NULL,
      item_pos INTEGER NOT NULL, item_name TEXT NOT NULL, item_url TEXT NOT NULL,
      PRIMARY KEY(enterprise_id, menu_pos, item_pos));
    CREATE TABLE IF NOT EXISTS contacts(
      enterprise_id TEXT NOT NULL, number TEXT NOT NULL, client_name TEXT NOT NULL,
      company_name TEXT NOT NULL, corp TEXT NOT NULL, province TEXT NOT NULL,
      city TEXT NOT NULL, tag TEXT NOT NULL, note TEXT NOT NULL,
      PRIMARY KEY(enterprise_id, number));
    CREATE TABLE IF NOT EXISTS sessions(
      guid TEXT PRIMARY KEY, agent_id INTEGER NOT NULL, app_id INTEGER NOT NULL,
      created_at TEXT NOT NULL, ended_at TEXT);
    CREATE TABLE IF NOT EXISTS calllogs(
      voc_id TEXT PRIMARY KEY, agent_id INTEGER NOT NULL, guid TEXT NOT NULL,
      tele_number TEXT NOT NULL, talk_type INTEGER NOT NULL, start_time TEXT NOT NULL,
      stop_time TEXT NOT NULL, bus_id TEXT NOT NULL, voice_uri TEXT NOT NULL,
      company_name TEXT NOT NULL, client_name TEXT NOT NULL, corp TEXT NOT NULL,
      province TEXT NOT NULL, city TEXT NOT NULL, first_received TEXT NOT NULL,
      last_received TEXT NOT NULL, receive_count INTEGER NOT NULL);
    CREATE TABLE IF NOT EXISTS recordings(
      id INTEGER PRIMARY KEY AUTOINCREMENT, bus_id TEXT NOT NULL, file_name TEXT NOT NULL,
      original_name TEXT NOT NULL, size INTEGER NOT NULL, sha256 TEXT NOT NULL,
      stored_path TEXT NOT NULL, first_received TEXT NOT NULL, last_received TEXT NOT NULL,
      receive_count INTEGER NOT NULL, UNIQUE(bus_id, file_name));
  )sql");
}

// Runs only until the meta row 'seeded' exists; on later opens it returns at once and leaves
// edited data alone.
void Store::seed() {
  {
    // The braces finalize this query before the transaction starts.
    Stmt s(db_, "SELECT value FROM meta WHERE key = 'seeded'");
    if (s.step()) return;
  }
  // All seed inserts share one transaction, so a failure leaves no partial demo data and no
  // 'seeded' marker, and the next open tries again.
  Transaction t(db_);
  // The "{base}" text is stored as given; nothing in this file replaces it.
  Stmt(db_, "INSERT INTO enterprises VALUES (?1, ?2, ?3, ?4, ?5)")
      .bind(1, std::string("10000"))
      .bind(2, std::string("岚拓科技演示企业"))
      .bind(3, std::string("岚拓演示"))
      .bind(4, std::string("岚拓云服务中心"))
      .bind(5, std::string("{base}/"))
      .run();
  // The app id 100 and position 1 are fixed in the SQL; only the name is bound.
  Stmt(db_, "INSERT INTO apps VALUES ('10000', 100, 1, ?1)")
      .bind(1, std::string("岚拓云客服"))
      .run();
  // The third account has a blank and Chinese letters, as the desktop
  // program's form-encoded account parameter must carry them.
  const User users[] = {{"10000", "1001", "123456", "张晓明", 1000001},
                        {"10000", "1002", "123456", "李娜", 1000002},
                        {"10000", "客服 小王", "123456", "王小燕", 1000003}};
  // Each user row is bound field by field in users' column order.
  for (const auto& u : users)
    Stmt(db_, "INSERT INTO users VALUES (?1, ?2, ?3, ?4, ?5)")
        .bind(1, u.enterpriseId)
        .bind(2, u.account)
        .bind(3, u.password)
        .bind(4, u.userName)
        .bind(5, u.agentId)
        .run();
  struct SeedMenu {
    int menu;
    const char* menuName;
    int item;
    const char* itemName;
    const char* url;
  };
  // Menu positions and item positions form the menus primary key; the URLs keep their braces
  // placeholders as stored text.
  const SeedMenu menus[] = {
      {1, "客户管理", 1, "电话簿", "{base}/Modules/Crm/PhoneBook.aspx?buid={buid}"},
      {1, "客户管理", 2, "新建客户", "{base}/Modules/Crm/Client.aspx?buid={buid}&tel="},
      {2, "话务管理", 1, "通话记录",
       "{base}/Modules/Dvs/TalkList.aspx?buid={buid}&agentid={agentid}"},
      {2, "话务管理", 2, "未接来电",
       "{base}/Modules/Dvs/MissCall.aspx?buid={buid}&agentid={agentid}"},
  };
  for (const auto& m : menus)
    Stmt(db_, "INSERT INTO menus VALUES ('10000', ?1, ?2, ?3, ?4, ?5)")
        .bind(1, static_cast<long long>(m.menu))
        .bind(2, std::string(m.menuName))
        .bind(3, static_cast<long long>(m.item))
        .bind(4, std::string(m.itemName))
        .bind(5, std::string(m.url))
        .run();
  seedContacts();
  // The marker is written last, inside the same transaction, so it exists only when everything
  // before it succeeded.
  Stmt(db_, "INSERT INTO meta VALUES ('seeded', ?1)").bind(1, nowText()).run();
  t.commit();
}

// Takes no lock and starts no transaction; both callers, seed and resetData, already hold a
// transaction, so the delete and inserts commit together with their other work.
void Store::seedContacts() {
  exec(db_, "DELETE FROM contacts");
  for (const auto& c : kSeedContacts) {
    Stmt s(db_, "INSERT INTO contacts VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
    bindContact(s, c).run();
  }
}

// Each accessor holds mutex_ for its whole statement, so the one connection is used by one thread
// at a time.
std::optional<Enterprise> Store::enterprise(const std::string& id) {
  std::lock_guard<std::mutex> lock(mutex_);
  return firstRow(db_, selectFrom(kEnterpriseColumns, "enterprises WHERE id = ?1"), readEnterprise,
                  id);
}

std::vector<Enterprise> Store::enterprises() {
  std::lock_guard<std::mutex> lock(mutex_);
  return allRows(db_, selectFrom(kEnterpriseColumns, "enterprises ORDER BY id"), readEnterprise);
}

std::vector<App> Store::apps(const std::string& enterpriseId) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto readApp = [](const Stmt& s) {
    App a;
    s.read(a.appId, a.name);
    return a;
  };
  // Apps come back in their position order, not by app id.
  return allRows(db_, "SELECT app_id, name FROM apps WHERE enterprise_id = ?1 ORDER BY position",
                 readApp, enterpriseId);
}

std::optional<User> Store::userByAccount(const std::string& enterpriseId,
                                         const std::string& account) {
  std::lock_guard<std::mutex> lock(mutex_);
  return firstRow(db_, selectFrom(kUserColumns, "users WHERE enterprise_id = ?1 AND account = ?2"),
                  readUser, enterpriseId, account);
}

// agent_id is UNIQUE in users, so this finds at most one user, whatever the enterprise.
std::optional<User> Store::userByAgent(long long agentId) {
  std::lock_guard<std::mutex> lock(mutex_);
  return firstRow(db_, selectFrom(kUserColumns, "users WHERE agent_id = ?1"), readUser, agentId);
}

std::vector<User> Store::users(const std::string& enterpriseId) {
  std::lock_guard<std::mutex> lock(mutex_);
  return allRows(db_, selectFrom(kUserColumns, "users WHERE enterprise_id = ?1 ORDER BY agent_id"),
                 readUser, enterpriseId);
}

// Groups the flat rows into menus: a new Menu starts whenever menu_pos changes, and each row adds
// one item to the last Menu; for example, rows at positions 1, 1, 2, 2 give two menus of two items
// each.
std::vector<Menu> Store::menus(const std::string& enterpriseId) {
  std::lock_guard<std::mutex> lock(mutex_);
  Stmt s(db_, "SELECT menu_pos, menu_name, item_name, item_url FROM menus "
              "WHERE enterprise_id = ?1 ORDER BY menu_pos, item_pos");
  s.bind(1, enterpriseId);
  std::vector<Menu> out;
  // -1 stands for no menu yet, so the first row always starts a menu; the seeded positions start
  // at 1.
  long long current = -1;
  while (s.step()) {
    if (s.integer(0) != current) {
      current = s.integer(0);
      out.push_back({s.text(1), {}});
    }
    out.back().items.push_back({s.text(2), s.text(3)});
  }
  return out;
}

std::optional<Contact> Store::contact(const std::string& enterpriseId, const std::string& number) {
  std::lock_guard<std::mutex> lock(mutex_);
  return firstRow(db_,
                  selectFrom(kContactColumns, "contacts WHERE enterprise_id = ?1 AND number = ?2"),
                  readContact, enterpriseId, number);
}

std::vector<Contact> Store::contacts(const std::string& enterpriseId) {
  std::lock_guard<std::mutex> lock(mutex_);
  return allRows(db_,
                 selectFrom(kContactColumns, "contacts WHERE enterprise_id = ?1 ORDER BY number"),
                 readContact, enterpriseId);
}

// Inserts the contact or, when the enterprise and number already exist, replaces every other field
// with the new values; the key fields are never changed.
void Store::saveContact(const Contact& c) {
  std::lock_guard<std::mutex> lock(mutex_);
  Stmt s(db_, "INSERT INTO contacts VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9) "
              "ON CONFLICT(enterprise_id, number) DO UPDATE SET client_name = ?3, "
              "company_name = ?4, corp = ?5, province = ?6, city = ?7, tag = ?8, note = ?9");
  bindContact(s, c).run();
}

// Adds an open session with a new GUID and the current time; earlier open sessions of the same
// agent are left open, so callers that want only one must call endSessions first.
std::string Store::beginSession(long long agentId, int appId) {
  std::lock_guard<std::mutex> lock(mutex_);
  const std::string guid = newGuid();
  Stmt(db_, "INSERT INTO sessions VALUES (?1, ?2, ?3, ?4, NULL)")
      .bind(1, guid)
      .bind(2, agentId)
      .bind(3, static_cast<long long>(appId))
      .bind(4, nowText())
      .run();
  return guid;
}

// True when the agent has any session whose ended_at is still NULL.
bool Store::hasActiveSession(long long agentId) {
  std::lock_guard<std::mutex> lock(mutex_);
  Stmt s(db_, "SELECT 1 FROM sessions WHERE agent_id = ?1 AND ended_at IS NULL");
  s.bind(1, agentId);
  return s.step();
}

// True only when this GUID belongs to this agent and has not been ended.
bool Store::isActiveSession(long long agentId, const std::string& guid) {
  std::lock_guard<std::mutex> lock(mutex_);
  Stmt s(db_, "SELECT 1 FROM sessions WHERE agent_id = ?1 AND guid = ?2 AND ended_at IS NULL");
  s.bind(1, agentId).bind(2, guid);
  return s.step();
}

// Stamps the same time on every open session of the agent; sessions already ended keep their time.
void Store::endSessions(long long agentId) {
  std::lock_guard<std::mutex> lock(mutex_);
  Stmt(db_, "UPDATE sessions SET ended_at = ?2 WHERE agent_id = ?1 AND ended_at IS NULL")
      .bind(1, agentId)
      .bind(2, nowText())
      .run();
}

// Returns true when voc_id is new and the row was stored; for a repeat voc_id it only increments
// receive_count and sets last_received, keeping the first copy's fields, and returns false.
bool Store::addCallLog(const CallLog& l) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The check and the write share one immediate transaction, so two connections cannot both see
  // the voc_id as new.
  Transaction t(db_);
  const std::string now = nowText();
  bool known;
  {
    Stmt s(db_, "SELECT 1 FROM calllogs WHERE voc_id = ?1");
    s.bind(1, l.vocId);
    known = s.step();
  }
  if (known) {
    Stmt(db_, "UPDATE calllogs SET receive_count = receive_count + 1, last_received = ?2 "
              "WHERE voc_id = ?1")
        .bind(1, l.vocId)
        .bind(2, now)
        .run();
  } else {
    // ?15 is used for both first_received and last_received, and receive_count starts at 1.
    Stmt s(db_, "INSERT INTO calllogs VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, "
                "?12, ?13, ?14, ?15, ?15, 1)");
    s.bind(1, l.vocId).bind(2, l.agentId).bind(3, l.guid).bind(4, l.teleNumber);
    s.bind(5, static_cast<long long>(l.talkType)).bind(6, l.startTime).bind(7, l.stopTime);
    s.bind(8, l.busId).bind(9, l.voiceUri).bind(10, l.companyName).bind(11, l.clientName);
    s.bind(12, l.corp).bind(13, l.province).bind(14, l.city).bind(15, now);
    s.run();
  }
  t.commit();
  return !known;
}

// An empty busId or agentId turns off that filter; agentId is matched as text against the stored
// number, so "1000001" matches agent 1000001. missedOnly keeps only talk_type 11, talksOnly keeps
// all others, and setting both returns no rows. Rows come in insertion order.
std::vector<CallLog> Store::callLogs(const CallLogFilter& f) {
  std::lock_guard<std::mutex> lock(mutex_);
  return allRows(db_,
                 selectFrom(kCallLogColumns,
                            "calllogs WHERE (?1 = '' OR bus_id = ?1) "
                            "AND (?2 = '' OR CAST(agent_id AS TEXT) = ?2) "
                            "AND (?3 = 0 OR talk_type = 11) AND (?4 = 0 OR talk_type <> 11) "
                            "ORDER BY rowid"),
                 readCallLog, f.busId, f.agentId, static_cast<long long>(f.missedOnly),
                 static_cast<long long>(f.talksOnly));
}

// Stores the upload under the bus id and file name key: a new key gets a new row with count 1, and
// a repeat key updates size, hash and original name, increments receive_count and overwrites the
// same file. The file is named by row id.
Recording Store::saveRecording(const std::string& busId, const std::string& fileName,
                               const std::string& originalName, const std::string& content) {
  std::lock_guard<std::mutex> lock(mutex_);
  Transaction t(db_);
  const std::string now = nowText();
  const std::string sha = sha256Hex(content);
  // 0 means no existing row; AUTOINCREMENT ids start at 1, so a found row never has id 0.
  long long id = 0;
  {
    Stmt s(db_, "SELECT id FROM recordings WHERE bus_id = ?1 AND file_name = ?2");
    s.bind(1, busId).bind(2, fileName);
    if (s.step()) id = s.integer(0);
  }
  if (id == 0) {
    Stmt(db_, "INSERT INTO recordings (bus_id, file_name, original_name, size, sha256, "
              "stored_path, first_received, last_received, receive_count) "
              "VALUES (?1, ?2, ?3, ?4, ?5, '', ?6, ?6, 1)")
        .bind(1, busId)
        .bind(2, fileName)
        .bind(3, originalName)
        .bind(4, static_cast<long long>(content.size()))
        .bind(5, sha)
        .bind(6, now)
        .run();
    // The id SQLite just gave the new row names the file below.
    id = sqlite3_last_insert_rowid(db_);
  } else {
    Stmt(db_, "UPDATE recordings SET original_name = ?2, size = ?3, sha256 = ?4, "
              "last_received = ?5, receive_count = receive_count + 1 WHERE id = ?1")
        .bind(1, id)
        .bind(2, originalName)
        .bind(3, static_cast<long long>(content.size()))
        .bind(4, sha)
        .bind(5, now)
        .run();
  }
  // Only digits reach the folder name (the upload checks buid), and the
  // file is named by its row id, so no client text becomes a path.
  const fs::path folder = dir_ / "recordings" / busId;
  fs::create_directories(folder);
  const fs::path target = folder / (std::to_string(id) + ".wav");
  // Writing first to a .part file and renaming it means the .wav name only ever points at a
  // complete file.
  const fs::path temp = folder / (std::to_string(id) + ".wav.part");
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    out.close();
    // The stream's state is checked after close so that errors reported while flushing are caught
    // too; the throw rolls back the row changes.
    if (!out) throw std::runtime_error("cannot write " + temp.string());
  }
  // stored_path is set only after the rename, inside the same transaction, so a committed row
  // always names the renamed file.
  fs::rename(temp, target);
  Stmt(db_, "UPDATE recordings SET stored_path = ?2 WHERE id = ?1")
      .bind(1, id)
      .bind(2, target.string())
      .run();
  t.commit();

  // The row was written by the transaction just committed, under the same lock.
  return firstRow(db_, selectFrom(kRecordingColumns, "recordings WHERE id = ?1"), readRecording, id)
      .value();
}

// Lookup by row id; nothing is returned for an unknown id.
std::optional<Recording> Store::recording(long long id) {
  std::lock_guard<std::mutex> lock(mutex_);
  return firstRow(db_, selectFrom(kRecordingColumns, "recordings WHERE id = ?1"), readRecording,
                  id);
}

std::optional<Recording> Store::recordingByFile(const std::string& busId,
                                                const std::string& fileName) {
  std::lock_guard<std::mutex> lock(mutex_);
  return firstRow(db_,
                  selectFrom(kRecordingColumns, "recordings WHERE bus_id = ?1 AND file_name = ?2"),
                  readRecording, busId, fileName);
}

// All recordings of every bus id, oldest id first.
std::vector<Recording> Store::recordings() {
  std::lock_guard<std::mutex> lock(mutex_);
  return allRows(db_, selectFrom(kRecordingColumns, "recordings ORDER BY id"), readRecording);
}

// Clears call logs, recordings and sessions and restores the seed contacts in one transaction,
// leaving enterprises, apps, users, menus and the seeded marker as they are. The recording files
// are deleted only after the commit.
void Store::resetData() {
  std::lock_guard<std::mutex> lock(mutex_);
  Transaction t(db_);
  exec(db_, "DELETE FROM calllogs; DELETE FROM recordings; DELETE FROM sessions;");
  seedContacts();
  t.commit();
  // Passing an error_code means a failure to remove or recreate the folder is ignored rather than
  // thrown.
  std::error_code ec;
  fs::remove_all(dir_ / "recordings", ec);
  fs::create_directories(dir_ / "recordings", ec);
}

}  // namespace refcloud

// Storage of the reference cloud: one SQLite file and a folder of
// recordings below the data folder. Every statement is parameterised; one
// connection is shared by the server's threads under the store's mutex.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

namespace refcloud {

struct Enterprise {
  std::string id;
  std::string name;
  std::string nickName;
  std::string providerName;
  std::string providerSite;  // may hold "{base}", the server's own address
};

struct App {
  int appId = 0;
  std::string name;
};

struct User {
  std::string enterpriseId;
  std::string account;
  std::string password;  // plain: the clients send MD5 digests of it
  std::string userName;
  long long agentId = 0;
};

struct MenuItem {
  std::string name;
  std::string url;  // template: "{base}", "{buid}", "{agentid}" are filled per answer
};

struct Menu {
  std::string name;
  std::vector<MenuItem> items;
};

struct Contact {
  std::string enterpriseId;
  std::string number;
  std::string clientName;
  std::string companyName;
  std::string corp;
  std::string province;
  std::string city;
  std::string tag;
  std::string note;
};

struct CallLog {
  std::string vocId;
  long long agentId = 0;
  std::string guid;
  std::string teleNumber;
  int talkType = 0;
  std::string startTime;
  std::string stopTime;
  std::string busId;
  std::string voiceUri;
  std::string companyName;
  std::string clientName;
  std::string corp;
  std::string province;
  std::string city;
  std::string firstReceived;
  std::string lastReceived;
  int receiveCount = 0;
};

struct Recording {
  long long id = 0;
  std::string busId;
  std::string fileName;      // file name part of the uploaded path, UTF-8
  std::string originalName;  // the whole uploaded path, UTF-8
  long long size = 0;
  std::string sha256;
  std::string storedPath;
  std::string firstReceived;
  std::string lastReceived;
  int receiveCount = 0;
};

struct CallLogFilter {
  std::string busId;           // empty: any
  std::string agentId;         // empty: any
  bool missedOnly = false;     // TalkType 11
  bool talksOnly = false;      // every TalkType but 11
};

class Store {
 public:
  // Opens (and on first use creates and seeds) DIR/refcloud.db.
  static std::unique_ptr<Store> open(const std::filesystem::path& dir, std::string* error);
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  std::optional<Enterprise> enterprise(const std::string& id);
  std::vector<Enterprise> enterprises();
  std::vector<App> apps(const std::string& enterpriseId);
  std::optional<User> userByAccount(const std::string& enterpriseId, const std::string& account);
  std::optional<User> userByAgent(long long agentId);
  std::vector<User> users(const std::string& enterpriseId);
  std::vector<Menu> menus(const std::string& enterpriseId);

  std::optional<Contact> contact(const std::string& enterpriseId, const std::string& number);
  std::vector<Contact> contacts(const std::string& enterpriseId);
  void saveContact(const Contact& c);

  // A new login session; gives its GUID ("{8-4-4-4-12}", upper-case hex).
  std::string beginSession(long long agentId, int appId);
  bool hasActiveSession(long long agentId);
  bool isActiveSession(long long agentId, const std::string& guid);
  void endSessions(long long agentId);

  // Stores a call log unless its VocID is known; counts every receipt.
  // Gives true when the entry is new.
  bool addCallLog(const CallLog& log);
  std::vector<CallLog> callLogs(const CallLogFilter& filter);

  // Stores the bytes under DIR/recordings, replacing an earlier upload of
  // the same file name for the same business id.
  Recording saveRecording(const std::string& busId, const std::string& fileName,
                          const std::string& originalName, const std::string& content);
  std::optional<Recording> recording(long long id);
  std::optional<Recording> recordingByFile(const std::string& busId, const std::string& fileName);
  std::vector<Recording> recordings();

  // Forgets call logs, recordings and sessions and restores the seeded
  // phone book.
  void resetData();

 private:
  explicit Store(const std::filesystem::path& dir);
  void initSchema();
  void seed();
  void seedContacts();
  std::filesystem::path dir_;
  sqlite3* db_ = nullptr;
  std::mutex mutex_;
};

std::string nowText();  // local time, "yyyy-MM-dd HH:mm:ss"

}  // namespace refcloud

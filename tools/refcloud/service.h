// The reference cloud: the company's cloud service as the telephony
// control, the desktop program and the updater use it, on one machine,
// plus a test-control API under "/_test/".
//
// Threading: start() returns once the port is bound; requests are served
// on the HTTP library's worker threads until stop(). All methods may be
// called from any thread.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

namespace refcloud {

struct Options {
  std::string host = "127.0.0.1";
  int port = 8081;                       // 0: any free port
  std::filesystem::path dataDir;         // SQLite file and recordings
  std::filesystem::path upgradeDir;      // served below /Upgrade/; may be empty
  std::filesystem::path logFile;         // one line per request; may be empty
};

class RefCloud {
 public:
  explicit RefCloud(Options options);
  ~RefCloud();
  RefCloud(const RefCloud&) = delete;
  RefCloud& operator=(const RefCloud&) = delete;

  // Opens the store and starts listening; false with a reason on failure.
  bool start(std::string* error);
  int port() const;
  // Releases hung requests, stops listening and waits for the workers.
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace refcloud

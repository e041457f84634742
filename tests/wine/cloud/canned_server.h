// A one-port HTTP server inside the test program that answers every
// request with canned bytes (cycling through a list), or holds the
// connection open without answering. For answers the reference cloud
// never gives: wrong charsets, HTML, truncated, huge, nested.
#pragma once
#include <winsock2.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

class TCannedServer {
 public:
  TCannedServer();
  ~TCannedServer();
  int Port() const { return port_; }
  // Answers, used in turn (the last one repeats); an empty answer means
  // "never answer".
  void SetAnswers(std::vector<std::string> answers);
  int Connections() const { return connections_; }
  // Answer bodies go out in pieces of `bytes` with `pauseMs` before each
  // (a slow link); 0 = at once.
  void SetPace(size_t bytes, DWORD pauseMs) {
    paceBytes_ = bytes;
    pauseMs_ = pauseMs;
  }

 private:
  static DWORD WINAPI Main(void* self);
  void Serve();
  SOCKET listener_ = INVALID_SOCKET;
  int port_ = 0;
  HANDLE thread_ = nullptr;
  std::mutex m_;
  std::vector<std::string> answers_;
  std::vector<SOCKET> held_;
  std::atomic<int> connections_{0};
  std::atomic<bool> stop_{false};
  std::atomic<size_t> paceBytes_{0};
  std::atomic<DWORD> pauseMs_{0};
};

// "HTTP/1.1 <status>" with the headers and body, Content-Length set.
std::string HttpAnswer(int status, const std::string& contentType, const std::string& body);

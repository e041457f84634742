/*
 * Runs a loopback HTTP server on its own thread. The constructor binds a free port, records it and
 * starts Serve, which accepts one connection at a time and reads the request head plus any
 * Content-Length body. It then sends the answer at that connection's index, clamped to the last
 * one. An empty answer parks the socket in held_, which only the destructor closes. answers_ and
 * held_ are shared with the test thread under m_; pacing and counters are atomics. The destructor
 * sets stop_ and closes the listener, so accept fails and Serve returns.
 */
#include "tests/wine/cloud/canned_server.h"

#include <ws2tcpip.h>

#include <algorithm>
#include <cstdlib>

TCannedServer::TCannedServer() {
  WSADATA wsa;
  WSAStartup(MAKEWORD(2, 2), &wsa);
  listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free port; getsockname reads back which one.
  a.sin_port = 0;
  bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
  listen(listener_, 16);
  int len = sizeof a;
  getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
  port_ = ntohs(a.sin_port);
  thread_ = CreateThread(nullptr, 0, Main, this, 0, nullptr);
}

TCannedServer::~TCannedServer() {
  stop_ = true;
  closesocket(listener_);
  WaitForSingleObject(thread_, 5000);
  CloseHandle(thread_);
  for (SOCKET s : held_) closesocket(s);
  WSACleanup();
}

void TCannedServer::SetAnswers(std::vector<std::string> answers) {
  std::lock_guard<std::mutex> l(m_);
  answers_ = std::move(answers);
}

DWORD WINAPI TCannedServer::Main(void* self) {
  static_cast<TCannedServer*>(self)->Serve();
  return 0;
}

void TCannedServer::Serve() {
  while (!stop_) {
    SOCKET c = accept(listener_, nullptr, nullptr);
    if (c == INVALID_SOCKET) return;
    int n = connections_++;
    // Reads the request head and a Content-Length body.
    std::string req;
    char buf[8192];
    size_t need = std::string::npos;
    while (req.size() < need) {
      int got = recv(c, buf, sizeof buf, 0);
      if (got <= 0) break;
      req.append(buf, size_t(got));
      size_t head = req.find("\r\n\r\n");
      if (head != std::string::npos && need == std::string::npos) {
        size_t cl = req.find("Content-Length: ");
        // The 16 skips the header name. A head without that header means no body, so need is the
        // head plus its four-byte terminator.
        size_t len = cl == std::string::npos ? 0 : strtoul(req.c_str() + cl + 16, nullptr, 10);
        need = head + 4 + len;
      }
    }
    std::string answer;
    {
      std::lock_guard<std::mutex> l(m_);
      // With three answers, connection 0 gets the first, and connections 2, 3, 4 and on all get
      // the last.
      if (!answers_.empty()) answer = answers_[std::min<size_t>(size_t(n), answers_.size() - 1)];
    }
    if (answer.empty()) {
      std::lock_guard<std::mutex> l(m_);
      held_.push_back(c);
      continue;
    }
    size_t sent = 0;
    // The head goes at once; a paced answer's body in pieces.
    const size_t headEnd = answer.find("\r\n\r\n");
    while (sent < answer.size()) {
      size_t piece = size_t(1) << 16;
      if (paceBytes_ && headEnd != std::string::npos) {
        if (sent < headEnd + 4) piece = headEnd + 4 - sent;
        else {
          Sleep(pauseMs_);
          piece = paceBytes_;
        }
      }
      int k = send(c, answer.data() + sent, int(std::min(answer.size() - sent, piece)), 0);
      if (k <= 0) break;
      sent += size_t(k);
    }
    shutdown(c, SD_SEND);
    closesocket(c);
  }
}

std::string HttpAnswer(int status, const std::string& contentType, const std::string& body) {
  std::string s = "HTTP/1.1 " + std::to_string(status) + " X\r\n";
  if (!contentType.empty()) s += "Content-Type: " + contentType + "\r\n";
  s += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  return s;
}

/*
 * Runs each HTTP connection through its own buffered stream so the request line can be read and
 * rewritten before the library parses it. Server::process_and_close_socket drives the
 * per-connection loop. For every request it calls beginRequest, and the next read first buffers
 * the line, escapes it with normalizeRequestLine, and records the original target. Two
 * thread-local values tie the handling thread to its connection: t_socket lets
 * dropCurrentConnection shut the socket from inside a handler, and t_originalTarget backs
 * originalTarget. Both are cleared when the connection ends.
 */
#include "tools/refcloud/connection.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace refcloud {
namespace {

// Set only while process_and_close_socket runs on this thread; -1 means no connection is being
// handled.
thread_local int t_socket = -1;
thread_local std::string t_originalTarget;

constexpr size_t kMaxRequestLine = 16384;

// On any failure ip and port are left as the caller had them. Numeric flags avoid name lookups.
void endpoint(int sock, bool peer, std::string& ip, int& port) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  const int rc = peer ? getpeername(sock, reinterpret_cast<sockaddr*>(&addr), &len)
                      : getsockname(sock, reinterpret_cast<sockaddr*>(&addr), &len);
  if (rc != 0) return;
  char host[NI_MAXHOST], serv[NI_MAXSERV];
  if (getnameinfo(reinterpret_cast<sockaddr*>(&addr), len, host, sizeof host, serv, sizeof serv,
                  NI_NUMERICHOST | NI_NUMERICSERV) == 0) {
    ip = host;
    port = std::atoi(serv);
  }
}

// Converts the library's seconds-plus-microseconds timeouts to poll milliseconds, e.g. 5 s and
// 250000 us give 5250.
int toMs(time_t sec, time_t usec) { return static_cast<int>(sec * 1000 + usec / 1000); }

// One connection's byte stream. Bytes read ahead (the rest of a request
// line's packet, or a pipelined request) stay in the buffer for the next
// read, across the requests of the connection.
class ConnectionStream : public httplib::Stream {
 public:
  ConnectionStream(int sock, int readTimeoutMs, int writeTimeoutMs)
      : sock_(sock), readMs_(readTimeoutMs), writeMs_(writeTimeoutMs) {}

  void beginRequest() {
    atRequestStart_ = true;
    t_originalTarget.clear();
  }
  bool hasBuffered() const { return pos_ < buf_.size(); }
  bool waitFor(short events, int ms) const {
    pollfd p{sock_, events, 0};
    return ::poll(&p, 1, ms) > 0;
  }

  // Buffered bytes count as readable, so a pipelined request already read ahead is not stalled
  // waiting on poll.
  bool is_readable() const override { return hasBuffered() || waitFor(POLLIN, readMs_); }
  bool is_writable() const override { return waitFor(POLLOUT, writeMs_); }

  // The first read of each request triggers the line rewrite, so the library sees the escaped
  // line. Buffered bytes are served before the socket, and the buffer is emptied once fully
  // consumed so it does not grow across requests.
  ssize_t read(char* ptr, size_t size) override {
    if (atRequestStart_) {
      atRequestStart_ = false;
      readRequestLine();
    }
    if (hasBuffered()) {
      const size_t n = std::min(size, buf_.size() - pos_);
      std::memcpy(ptr, buf_.data() + pos_, n);
      pos_ += n;
      if (pos_ == buf_.size()) {
        buf_.clear();
        pos_ = 0;
      }
      return static_cast<ssize_t>(n);
    }
    if (!waitFor(POLLIN, readMs_)) return -1;
    return ::recv(sock_, ptr, size, 0);
  }

  // Sends until every byte is out, waiting up to the write timeout before each chunk. MSG_NOSIGNAL
  // turns a closed peer into an error return instead of SIGPIPE.
  ssize_t write(const char* ptr, size_t size) override {
    size_t done = 0;
    while (done < size) {
      if (!waitFor(POLLOUT, writeMs_)) return -1;
      const ssize_t n = ::send(sock_, ptr + done, size - done, MSG_NOSIGNAL);
      if (n <= 0) return -1;
      done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(size);
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    endpoint(sock_, true, ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    endpoint(sock_, false, ip, port);
  }
  socket_t socket() const override { return sock_; }

 private:
  // Buffers the request line and rewrites it in place. Whatever cannot be
  // read as a line (time-out, end, an endless line) is left for the
  // library to refuse.
  void readRequestLine() {
    size_t nl;
    // The search starts at pos_ so read-ahead bytes of an earlier request are not scanned again.
    // More than kMaxRequestLine unread bytes without a newline stops the loop, leaving the data
    // buffered for the library to refuse.
    while ((nl = buf_.find('\n', pos_)) == std::string::npos) {
      if (buf_.size() - pos_ > kMaxRequestLine || !waitFor(POLLIN, readMs_)) return;
      char chunk[4096];
      const ssize_t n = ::recv(sock_, chunk, sizeof chunk, 0);
      if (n <= 0) return;
      buf_.append(chunk, static_cast<size_t>(n));
    }
    size_t end = nl;
    // A CRLF line ending is trimmed so the '\r' is not treated as part of the protocol word.
    if (end > pos_ && buf_[end - 1] == '\r') --end;
    const std::string line = buf_.substr(pos_, end - pos_);
    const std::string fixed = normalizeRequestLine(line);
    if (fixed == line) return;
    const size_t first = line.find(' ');
    const size_t last = line.rfind(' ');
    // The target runs between the first and last blank, the same bounds normalizeRequestLine uses.
    // Only the line itself is replaced; the line ending and any bytes after it stay in the buffer.
    t_originalTarget = line.substr(first + 1, last - first - 1);
    buf_.replace(pos_, end - pos_, fixed);
  }

  int sock_;
  int readMs_;
  int writeMs_;
  std::string buf_;
  size_t pos_ = 0;
  bool atRequestStart_ = false;
};

}  // namespace

std::string normalizeRequestLine(const std::string& line) {
  const size_t first = line.find(' ');
  const size_t last = line.rfind(' ');
  // With no blank, or just one, there is no target to fix.
  if (first == std::string::npos || last == first) return line;
  std::string out = line.substr(0, first + 1);
  bool query = false;
  for (size_t i = first + 1; i < last; ++i) {
    const char c = line[i];
    if (c == ' ') {
      out += "%20";
    } else if (c == '?' && query) {
      out += "%3F";
    } else {
      query = query || c == '?';
      out += c;
    }
  }
  out += line.substr(last);
  return out;
}

const std::string& originalTarget() { return t_originalTarget; }

bool dropCurrentConnection() {
  if (t_socket < 0) return false;
  return ::shutdown(t_socket, SHUT_RDWR) == 0;
}

// The library's own loop (keep-alive count and time, stop when the
// listening socket closes) over our stream.
bool Server::process_and_close_socket(socket_t sock) {
  ConnectionStream strm(sock, toMs(read_timeout_sec_, read_timeout_usec_),
                        toMs(write_timeout_sec_, write_timeout_usec_));
  bool ret = false;
  // Each served request uses one of the keep-alive count. When one remains, process_request is
  // told to close after it.
  size_t count = keep_alive_max_count_;
  // Read-ahead bytes mean the next request has already arrived. Otherwise it polls in 10 ms
  // slices, so a server stop that invalidates svr_sock_ ends the wait within about that time
  // rather than after the full keep-alive timeout.
  const auto keepAlive = [&] {
    if (strm.hasBuffered()) return true;
    const auto until =
        std::chrono::steady_clock::now() + std::chrono::seconds(keep_alive_timeout_sec_);
    while (svr_sock_ != INVALID_SOCKET) {
      if (strm.waitFor(POLLIN, 10)) return true;
      if (std::chrono::steady_clock::now() > until) return false;
    }
    return false;
  };
  // Published before the first request so a handler on this thread can call dropCurrentConnection.
  t_socket = sock;
  while (svr_sock_ != INVALID_SOCKET && count > 0 && keepAlive()) {
    strm.beginRequest();
    bool connectionClosed = false;
    ret = process_request(strm, count == 1, connectionClosed, nullptr);
    if (!ret || connectionClosed) break;
    --count;
  }
  // Cleared before returning because a pooled thread may next handle a different connection.
  t_socket = -1;
  t_originalTarget.clear();
  ::shutdown(sock, SHUT_RDWR);
  ::close(sock);
  return ret;
}

}  // namespace refcloud

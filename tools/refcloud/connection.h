// The connection layer under the HTTP library's request handling.
//
// Older clients put query values into the address unescaped, so a request
// line can hold blanks and a second '?' (GBK text turns characters it
// lacks into '?'). The library refuses such lines; this layer reads each
// request line first and escapes those characters, as a tolerant web
// server would take them. It also knows each connection's socket, so a
// test fault can close a connection without an answer.
#pragma once

#include <httplib.h>

#include <string>

namespace refcloud {

// "POST /a?x=1 2?3 HTTP/1.1" -> "POST /a?x=1%202%3F3 HTTP/1.1". The target
// is everything between the first and the last blank. Lines that need no
// change, or have no such shape, come back unchanged.
std::string normalizeRequestLine(const std::string& line);

// The request target as the client sent it, when normalizeRequestLine
// changed it for the request now being handled on this thread; else empty.
const std::string& originalTarget();

// Closes the connection of the request being handled on this thread
// without answering it. False when there is none.
bool dropCurrentConnection();

class Server : public httplib::Server {
 private:
  bool process_and_close_socket(socket_t sock) override;
};

}  // namespace refcloud

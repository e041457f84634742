// The Wine tests' one way to talk to the reference cloud they run against:
// its pages, and its test endpoints (/_test/reset, /_test/fault,
// /_test/received ...). Header only; needs the cloud's HTTP client.
#pragma once
#include <string>

#include "cloud/win/http.h"

namespace testhost {

// One request to the reference cloud on loopback `port`; the body of the
// answer, or "" when none came within 5 seconds.
inline std::string CloudAt(int port, const char* method, const std::string& path, const std::string& body = "",
                           const char* type = "application/json") {
  lark::cloud::THttpOptions o;
  o.receiveMs = 5000;
  o.useProxy = false;
  auto r = lark::cloud::HttpExchange(method, "http://127.0.0.1:" + std::to_string(port) + path,
                                     body.empty() ? "" : std::string("Content-Type: ") + type + "\r\n", body, o);
  return r.ok ? r.body : "";
}

}  // namespace testhost

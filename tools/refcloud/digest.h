// Digests used by the cloud: the request key and password digests (MD5,
// upper-case hex as the clients send them) and content fingerprints of
// received bodies and stored recordings (SHA-256).
#pragma once

#include <string>
#include <string_view>

namespace refcloud {

std::string md5HexUpper(std::string_view bytes);
std::string sha256Hex(std::string_view bytes);

}  // namespace refcloud

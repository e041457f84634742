/*
 * Computes OpenSSL digests of raw bytes and formats them as hex in either case: upper case for
 * MD5, lower case for SHA-256.
 */
#include "tools/refcloud/digest.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace refcloud {
namespace {

// Each digest byte becomes two digits, high nibble first, using the given table; byte 0xAB gives
// "AB" with the upper-case table. Failure throws rather than returning a partial string.
std::string digestHex(const EVP_MD* md, std::string_view bytes, const char* digits) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), out, &len, md, nullptr) != 1)
    throw std::runtime_error("digest failed");
  std::string hex;
  hex.reserve(len * 2);
  for (unsigned int i = 0; i < len; ++i) {
    hex += digits[out[i] >> 4];
    hex += digits[out[i] & 15];
  }
  return hex;
}

}  // namespace

std::string md5HexUpper(std::string_view bytes) {
  return digestHex(EVP_md5(), bytes, "0123456789ABCDEF");
}

std::string sha256Hex(std::string_view bytes) {
  return digestHex(EVP_sha256(), bytes, "0123456789abcdef");
}

}  // namespace refcloud

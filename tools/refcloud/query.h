// The query of a request as the clients wrote it: parameters in order,
// names and values percent-decoded to bytes (still in the sender's
// encoding, GBK for the telephony clients). The KEY is computed over these
// bytes, so no character-set conversion happens here.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace refcloud {

struct QueryParam {
  std::string name;   // percent-decoded
  std::string raw;    // the value as it arrived
  std::string bytes;  // the value percent-decoded
};

using Query = std::vector<QueryParam>;

// Splits at '&' and at the first '=' of each piece. A piece without '='
// is a name with an empty value; empty pieces are skipped.
Query parseQuery(std::string_view raw, bool plusIsSpace);

// First parameter with this exact name, or nullptr.
const QueryParam* findParam(const Query& q, std::string_view name);
// Same, ignoring ASCII letter case (web pages opened by browsers).
const QueryParam* findParamNoCase(const Query& q, std::string_view name);

// Query part of a request target ("/a?b=c" gives "b=c").
std::string_view queryOfTarget(std::string_view target);

}  // namespace refcloud

/*
 * Splits a raw query into ordered, percent-decoded name and value pairs and looks parameters up by
 * exact or case-insensitive name; queryOfTarget gives the text after the first '?'.
 */
#include "tools/refcloud/query.h"

#include "tools/refcloud/textcode.h"

namespace refcloud {

Query parseQuery(std::string_view raw, bool plusIsSpace) {
  Query q;
  size_t start = 0;
  while (start <= raw.size()) {
    size_t end = raw.find('&', start);
    if (end == std::string_view::npos) end = raw.size();
    const std::string_view piece = raw.substr(start, end - start);
    // Empty pieces come from an empty query, "&&" or a trailing '&'. A piece without '=' keeps its
    // decoded name and leaves raw and bytes empty.
    if (!piece.empty()) {
      const size_t eq = piece.find('=');
      QueryParam p;
      p.name = percentDecode(piece.substr(0, eq), plusIsSpace);
      if (eq != std::string_view::npos) {
        p.raw = std::string(piece.substr(eq + 1));
        p.bytes = percentDecode(p.raw, plusIsSpace);
      }
      q.push_back(std::move(p));
    }
    start = end + 1;
  }
  return q;
}

const QueryParam* findParam(const Query& q, std::string_view name) {
  for (const auto& p : q)
    if (p.name == name) return &p;
  return nullptr;
}

const QueryParam* findParamNoCase(const Query& q, std::string_view name) {
  for (const auto& p : q)
    if (iequals(p.name, name)) return &p;
  return nullptr;
}

std::string_view queryOfTarget(std::string_view target) {
  const size_t qm = target.find('?');
  // "/a" and "/a?" both give an empty view.
  return qm == std::string_view::npos ? std::string_view() : target.substr(qm + 1);
}

}  // namespace refcloud

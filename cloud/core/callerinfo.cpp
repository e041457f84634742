/*
 * Fills a TCallerInfo from the phone book's JSON answer, taking each field by its JSON name; the
 * answer's "sNote" goes to note.
 */
#include "cloud/core/callerinfo.h"

#include "cloud/core/answer.h"

namespace lark::cloud {

TCallerInfo ReadCallerInfo(std::string_view json) {
  TCallerInfo r;
  if (json.empty()) return r;
  const TJsonAnswer answer(json);
  // A field the answer lacks, and every field of an unreadable answer, comes back as an empty
  // string.
  auto field = [&](const char* name) { return answer.Field(name).value_or(std::string()); };
  r.teleNumber = field("TeleNumber");
  r.province = field("Province");
  r.city = field("City");
  r.clientName = field("ClientName");
  r.companyName = field("CompanyName");
  r.corp = field("Corp");
  r.tag = field("Tag");
  r.urlHost = field("urlHost");
  r.urlCaption = field("urlCaption");
  r.note = field("sNote");
  return r;
}

}  // namespace lark::cloud

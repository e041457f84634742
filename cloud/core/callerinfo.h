// The cloud phone book's answer about one caller (the caller lookup's
// answer, which the control also hands to the host as event 4's text): the
// fields the control's alert window and the desktop program show.
//
// Pure: no Windows header; text is UTF-8. String values come without their
// quotation marks and with escapes resolved. A field the answer lacks is
// empty; an empty or unreadable answer gives every field empty.
#pragma once
#include <string>
#include <string_view>

namespace lark::cloud {

struct TCallerInfo {
  std::string teleNumber;  // the phone book's own form of the number
  std::string province, city;
  std::string clientName, companyName, corp, tag;
  std::string urlHost, urlCaption;  // a page about the caller, and its link text
  std::string note;
};

TCallerInfo ReadCallerInfo(std::string_view json);

}  // namespace lark::cloud

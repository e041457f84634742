// The company's web pages as the agent sees them in the embedded browser:
// account centre, business page (opened with the call's CallInfo), the
// customer page and phone book, and the call record lists. UTF-8 HTML.
#pragma once

#include "tools/refcloud/query.h"
#include "tools/refcloud/store.h"

#include <string>
#include <string_view>

namespace refcloud {

struct PageResult {
  int status = 200;
  std::string html;
};

// `base` is "http://host:port" as the browser reached this server.
PageResult accountCentrePage(Store& store, const std::string& base);
PageResult ringPage(Store& store, std::string_view rawQuery, const std::string& base);
PageResult clientPage(Store& store, std::string_view rawQuery);
PageResult saveClientPage(Store& store, std::string_view formBody);
PageResult phoneBookPage(Store& store, std::string_view rawQuery);
PageResult callListPage(Store& store, std::string_view rawQuery, bool missed);
PageResult notFoundPage(std::string_view path);

std::string callTypeName(int type);

// The CallInfo text of a business page address: everything after the
// first "CallInfo=", since the desktop inserts the call's texts unescaped
// and a name may itself hold '&'.
std::string callInfoText(std::string_view rawQuery);

}  // namespace refcloud

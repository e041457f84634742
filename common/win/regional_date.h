// A date-time as the user's regional settings write it: the OLE Automation
// variant conversion (VarBstrFromDate / VarDateFromStr, LOCALE_USER_DEFAULT),
// the short date, a blank and the long time; the date alone at midnight.
// Milliseconds are not kept. The backlog files hold this text, as earlier
// installations wrote it, and the control's log lines show it.
//
// RegionalDateText throws std::runtime_error for a time the system cannot
// convert; ParseRegionalDate gives nothing for text it cannot read.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "common/core/txtlog.h"

namespace lark {

std::string RegionalDateText(const LocalTime& t);
std::optional<LocalTime> ParseRegionalDate(std::string_view text);

}  // namespace lark

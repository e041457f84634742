// The web application shell without a window: the business page address
// with the current call attached, the rule that decides when a call opens
// the page, the header's label layout, the header menu's pointer tracking
// and the fixed pages of the title bar.
//
// Contract
// - Pure: no Windows header. Text in and out is UTF-8; addresses are
//   handed to the browser as they are returned here.
// - Values placed into the business page address are made safe twice:
//   every string of the CallInfo JSON is JSON-escaped (a quotation mark in
//   a client name must not end the string), and every query value then has
//   the ASCII characters that split or cut an address percent-encoded
//   (see AddressValue). Everything else goes out unchanged, so the page
//   still reads ordinary values exactly as before.
// - Nothing here throws except std::bad_alloc.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/core/callview.h"
#include "desktop/core/login.h"

namespace lark::desktop {

// A query value for the browser's address: "%", "&", "#", "+", blank,
// quotation mark and control characters as %XX (upper-case); every other
// byte, non-ASCII included, unchanged.
std::string AddressValue(std::string_view utf8);

// The JSON string body of a text (without the quotation marks around it).
std::string JsonStringBody(std::string_view utf8);

// The CallInfo JSON of the call: the full form (ten keys) or the short one
// (five keys, TELENO repeating the number).
std::string CallInfoJson(const TCallRecord& call, bool full);

struct TPageQuery {
  std::string query;    // "?EnterpriseID=…&UserAccount=…&PWD=…", as logged
  std::string address;  // query + "&CallInfo=" + JSON: what follows the page
};
// pwdDigest: the upper-case hex MD5 of the stored password.
TPageQuery BuildPageQuery(const TLoginSession& s, std::string_view pwdDigest, int popupMode,
                          const TCallRecord& call);

// The business page rule for event 3 (call set up) or 4 (cloud phone book
// entry). `call` is the window's current-call record; for mode 1 on a
// short service number the number is copied into the cloud number first,
// which the returned record carries.
struct TPopupDecision {
  bool open = false;
  TCallRecord call;
};
TPopupDecision PopupRule(int popupMode, int event, const TCallRecord& call);

// ---- header ----

struct TLabelSize {
  int width = 0, height = 0;
};
struct TLabelBox {
  int left = 0, top = 0, width = 0, height = 0;
  int rightOffset = 0;  // panel width - left: kept when the panel is resized
};
// The header labels right to left from the panel's right edge: the
// menus' labels in order, then the business page label (the last size).
std::vector<TLabelBox> LayoutHeader(int panelWidth, int panelHeight, const std::vector<TLabelSize>& sizes);
// The same labels after the panel got a new width.
int AnchoredLeft(const TLabelBox& box, int panelWidth);

// "[%d] X:%d %d Y:%d %d" of one header label.
std::string HeaderLabelLogLine(size_t index, const TLabelBox& box);

// The height of a popup menu when the system does not know its maximum
// height: round(check-mark height * 1.4) per visible entry.
int MenuExtentFallback(int checkMarkHeight, int visibleEntries);

// One step of the open header menu's tracking (every timer tick).
struct TMenuTrackInput {
  int extent = 0;                   // MenuExtent of the open menu
  int bandWidth = 0;                // horizontal reach beyond the popup point (the extent unless wider)
  int popupX = 0, popupY = 0;       // where the menu was popped up (screen)
  int cursorX = 0, cursorY = 0;     // the pointer (screen)
  int clientX = 0, clientY = 0;     // the pointer in the main window's client area
  size_t current = 0;               // index of the open menu's label
  std::vector<TLabelBox> labels;    // the header-label list (client = panel coordinates)
};
struct TMenuTrackStep {
  enum Action { Stay, Close, Switch } action = Stay;
  size_t next = 0;  // for Switch: the label whose menu opens instead
};
TMenuTrackStep TrackHeaderMenu(const TMenuTrackInput& in);

// ---- fixed pages ----

// "Http://" + default server + ":8081/".
std::string AccountCentreUrl();
// ".../Modules/Dvs/TalkList.aspx?buid=%s&agentid=%s" on the default server.
std::string CallRecordsUrl(const TLoginSession& s);
// ".../Modules/Dvs/MissCall.aspx?buid=%s&agentid=%s".
std::string UnansweredCallsUrl(const TLoginSession& s);
// "岚拓云-" + AppName of the first application.
std::string ShellCaption(const TLoginSession& s);

}  // namespace lark::desktop

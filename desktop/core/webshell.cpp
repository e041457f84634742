/*
 * Builds the strings and decisions behind the web shell: the business page address, when a call
 * event opens that page, the header label boxes, the open header menu's tracking, and the fixed
 * page addresses. CallInfoJson escapes each string with JsonStringBody. BuildPageQuery then
 * percent-encodes every query value, the JSON included, with AddressValue. LayoutHeader's boxes
 * feed AnchoredLeft after a resize, HeaderLabelLogLine for the log, and TrackHeaderMenu's hit
 * test.
 */
#include "desktop/core/webshell.h"

#include <cmath>

#include "common/core/strformat.h"
#include "control/core/ldevents.h"
#include "dialrules/core/telrule.h"

namespace lark::desktop {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

// What the header and its menus keep between them (pixels).
constexpr int kHeaderRightMargin = 10;
constexpr int kHeaderGap = 16;
constexpr int kHeaderBottomMargin = 8;
// Tolerances around the popped-up menu before the pointer counts as having left it; the right side
// allows the most.
constexpr int kTrackVerticalSlack = 16;
constexpr int kTrackLeftSlack = 8;
constexpr int kTrackRightSlack = 64;

std::string DefaultServer() {
  return std::string(kDefaultCloudHost) + ":" + std::to_string(kDefaultCloudPort);
}

std::string DvsPage(const char* page, const TLoginSession& s) {
  return "http://" + DefaultServer() + "/Modules/Dvs/" + page + "?buid=" + s.EnterpriseID + "&agentid=" + s.AgentID;
}

}  // namespace

std::string AddressValue(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (const char ch : utf8) {
    const auto b = static_cast<unsigned char>(ch);
    // For example, "a b&c" becomes "a%20b%26c". Bytes 0x80 and above, such as UTF-8 sequences, are
    // copied unchanged.
    const bool escape = b < 0x20 || b == 0x7F || b == '%' || b == '&' || b == '#' || b == '+' || b == ' ' || b == '"';
    if (escape) {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 15];
    } else {
      out += ch;
    }
  }
  return out;
}

std::string JsonStringBody(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (const char ch : utf8) {
    const auto b = static_cast<unsigned char>(ch);
    switch (ch) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        if (b < 0x20) {
          out += "\\u00";
          out += kHex[b >> 4];
          out += kHex[b & 15];
        } else {
          out += ch;
        }
    }
  }
  return out;
}

std::string CallInfoJson(const TCallRecord& c, bool full) {
  const auto q = [](const std::string& v) { return JsonStringBody(v); };
  if (full) {
    // In the full form ORITELENO carries number and TELENO carries cloudNumber. The integers go in
    // with %d and every string is escaped.
    return Format(
        "{\"CALLTYPE\":%d,\"TELENOTYPE\":%d,\"ORITELENO\":\"%s\",\"TELENO\":\"%s\",\"INFO\":\"%s\","
        "\"CLIENTNAME\":\"%s\",\"COMPANYNAME\":\"%s\",\"PROVINCE\":\"%s\",\"CITY\":\"%s\",\"CORP\":\"%s\"}",
        c.callType, c.numberType, q(c.number).c_str(), q(c.cloudNumber).c_str(), q(c.info).c_str(),
        q(c.clientName).c_str(), q(c.companyName).c_str(), q(c.province).c_str(), q(c.city).c_str(),
        q(c.corp).c_str());
  }
  return Format("{\"CALLTYPE\":%d,\"TELENOTYPE\":%d,\"ORITELENO\":\"%s\",\"TELENO\":\"%s\",\"INFO\":\"%s\"}",
                c.callType, c.numberType, q(c.number).c_str(), q(c.number).c_str(), q(c.info).c_str());
}

TPageQuery BuildPageQuery(const TLoginSession& s, std::string_view pwdDigest, int popupMode,
                          const TCallRecord& call) {
  TPageQuery r;
  r.query = "?EnterpriseID=" + AddressValue(s.EnterpriseID) + "&UserAccount=" + AddressValue(s.UserAccount) +
            "&PWD=" + AddressValue(pwdDigest);
  // The full CallInfo form is used only for popupMode 1. A quotation mark in a client name becomes
  // \" in the JSON, and then \%22 in the address.
  r.address = r.query + "&CallInfo=" + AddressValue(CallInfoJson(call, popupMode == 1));
  return r;
}

TPopupDecision PopupRule(int popupMode, int event, const TCallRecord& call) {
  TPopupDecision d;
  d.call = call;
  // Mode 0 opens the page on the number event alone; every other mode follows the rules below.
  if (popupMode == 0) {
    d.open = event == call::ev::kNumber;
    return d;
  }
  if (event == call::ev::kNumber) {
    // A short service number is never looked up in the cloud, so no entry
    // follows: the page opens now with the number as its own cloud number.
    if (call.numberType == dial::tkShortNo) {
      d.call.cloudNumber = call.number;
      d.open = true;
    }
    return d;
  }
  d.open = event == call::ev::kCallerInfo;
  return d;
}

std::vector<TLabelBox> LayoutHeader(int panelWidth, int panelHeight, const std::vector<TLabelSize>& sizes) {
  std::vector<TLabelBox> out;
  out.reserve(sizes.size());
  int x = panelWidth - kHeaderRightMargin;
  for (const TLabelSize& sz : sizes) {
    // The 16-pixel gap sits to the right of every label, the first included. For a 800x40 panel
    // with sizes 60x20 then 40x20, the first label gets left 790 - 76 = 714, top 40 - 20 - 8 = 12
    // and rightOffset 86. The second gets left 658 and rightOffset 142.
    x -= sz.width + kHeaderGap;
    TLabelBox b;
    b.left = x;
    b.top = panelHeight - sz.height - kHeaderBottomMargin;
    b.width = sz.width;
    b.height = sz.height;
    b.rightOffset = panelWidth - x;
    out.push_back(b);
  }
  return out;
}

// With rightOffset 86 and the panel widened to 900, the label moves to 814.
int AnchoredLeft(const TLabelBox& box, int panelWidth) { return panelWidth - box.rightOffset; }

std::string HeaderLabelLogLine(size_t index, const TLabelBox& b) {
  return Format("[%d] X:%d %d Y:%d %d", int(index), b.left, b.left + b.width, b.top, b.top + b.height);
}

int MenuExtentFallback(int checkMarkHeight, int visibleEntries) {
  if (visibleEntries <= 0) return 0;
  // The per-entry height is rounded before multiplying. A check-mark height of 16 gives 22.4,
  // rounded to 22, so three entries give 66.
  const int item = int(std::lround(checkMarkHeight * 1.4));
  return visibleEntries * item;
}

TMenuTrackStep TrackHeaderMenu(const TMenuTrackInput& in) {
  TMenuTrackStep step;
  const int h = in.extent;
  // The vertical band is checked first, so leaving it closes the menu even when the pointer is
  // over another label.
  if (in.cursorY > in.popupY + h + kTrackVerticalSlack || in.cursorY < in.popupY - kTrackVerticalSlack) {
    step.action = TMenuTrackStep::Close;
    return step;
  }
  // Another label under the pointer wins over the band: the pointer moving
  // straight from one label onto the next (to its left, outside the band)
  // switches menus at once instead of closing and waiting for an enter
  // event that the closing menu's capture may have swallowed.
  for (size_t i = 0; i < in.labels.size(); ++i) {
    const TLabelBox& b = in.labels[i];
    if (i == in.current) continue;
    if (b.left < in.clientX && in.clientX < b.left + b.width && b.top < in.clientY && in.clientY < b.top + b.height) {
      step.action = TMenuTrackStep::Switch;
      step.next = i;
      return step;
    }
  }
  const int reach = in.bandWidth > h ? in.bandWidth : h;
  // With popupX 500, extent 120 and bandWidth 100, reach is 120, so the menu stays for cursorX
  // from 492 to 684. Inside both bands the result is Stay.
  if (in.cursorX < in.popupX - kTrackLeftSlack || in.cursorX > in.popupX + reach + kTrackRightSlack) {
    step.action = TMenuTrackStep::Close;
  }
  return step;
}

std::string AccountCentreUrl() { return "Http://" + DefaultServer() + "/"; }
std::string CallRecordsUrl(const TLoginSession& s) { return DvsPage("TalkList.aspx", s); }
std::string UnansweredCallsUrl(const TLoginSession& s) { return DvsPage("MissCall.aspx", s); }

std::string ShellCaption(const TLoginSession& s) {
  // With no applications the caption is the prefix alone.
  return "岚拓云-" + (s.apps.empty() ? std::string() : s.apps.front().AppName);
}

}  // namespace lark::desktop

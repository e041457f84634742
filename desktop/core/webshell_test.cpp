/*
 * Tests the web shell's pure helpers: the page query and its CallInfo JSON, escaping of address
 * values, the popup rule per mode and event, header label layout and menu tracking, and the fixed
 * page addresses. Each test builds a login session with Session() and call records with Call(),
 * then passes them to one helper. It compares the result with exact strings or pixel numbers, so
 * any change of format or geometry in the helpers fails here first.
 */
#include "desktop/core/webshell.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace lark::desktop {
namespace {

// Sets only the three fields that most tests vary; every other field keeps its default, so an
// empty text shows up as "" in the JSON.
TCallRecord Call(int callType, int numberType, std::string number) {
  TCallRecord c;
  c.callType = callType;
  c.numberType = numberType;
  c.number = std::move(number);
  return c;
}

// The enterprise ID and agent ID reappear in the expected query and page addresses. The one
// application gives the caption test its name.
TLoginSession Session() {
  TLoginSession s;
  s.EnterpriseID = "10000";
  s.UserAccount = "1001";
  s.AgentID = "1000001";
  TAppInfo app;
  app.AppName = "物业管理系统";
  s.apps.push_back(app);
  return s;
}

TEST(WebShellPageQuery, EmptyCallRightAfterLogin) {
  // Mode 0 with an empty record: the query holds only the login fields and the password text as
  // given. The address adds the short CallInfo with zeros and empty texts, quotes escaped as %22
  // while braces, colons and commas stay.
  const TPageQuery q = BuildPageQuery(Session(), "E10ADC3949BA59ABBE56E057F20F883E", 0, TCallRecord{});
  EXPECT_EQ(q.query, "?EnterpriseID=10000&UserAccount=1001&PWD=E10ADC3949BA59ABBE56E057F20F883E");
  EXPECT_EQ(q.address, q.query +
                           "&CallInfo={%22CALLTYPE%22:0,%22TELENOTYPE%22:0,%22ORITELENO%22:%22%22,"
                           "%22TELENO%22:%22%22,%22INFO%22:%22%22}");
}

TEST(WebShellPageQuery, FullFormOnlyInModeOne) {
  TCallRecord c = Call(0, 3, "13800138000");
  c.cloudNumber = "13800138000";
  c.info = "广东深圳";
  c.clientName = "周小明";
  c.companyName = "岚拓";
  c.province = "广东";
  c.city = "深圳";
  c.corp = "移动";
  // With true, the full form adds six fields after INFO, and TELENO is the cloud number.
  EXPECT_EQ(CallInfoJson(c, true),
            "{\"CALLTYPE\":0,\"TELENOTYPE\":3,\"ORITELENO\":\"13800138000\",\"TELENO\":\"13800138000\","
            "\"INFO\":\"广东深圳\",\"CLIENTNAME\":\"周小明\",\"COMPANYNAME\":\"岚拓\",\"PROVINCE\":\"广东\","
            "\"CITY\":\"深圳\",\"CORP\":\"移动\"}");
  // The short form repeats the number as TELENO, whatever the cloud said.
  c.cloudNumber = "075512345678";
  // The short form stops at INFO.
  EXPECT_EQ(CallInfoJson(c, false),
            "{\"CALLTYPE\":0,\"TELENOTYPE\":3,\"ORITELENO\":\"13800138000\",\"TELENO\":\"13800138000\","
            "\"INFO\":\"广东深圳\"}");
  // Every mode but 1 gives the short form, so no client name reaches the address.
  for (int mode : {0, 2, 7}) {
    EXPECT_EQ(BuildPageQuery(Session(), "X", mode, c).address.find("CLIENTNAME"), std::string::npos) << mode;
  }
  EXPECT_NE(BuildPageQuery(Session(), "X", 1, c).address.find("CLIENTNAME"), std::string::npos);
}

// A hostile phone-book name must neither break the JSON nor cut or kill the
// address: the page gets back exactly what the cloud stored.
TEST(WebShellPageQuery, HostileNameSurvivesJsonAndAddress) {
  TCallRecord c = Call(0, 2, "075586001234");
  c.clientName = "周\"小&明#100%";
  c.companyName = "a\\b\nc+d e";
  const std::string address = BuildPageQuery(Session(), "X", 1, c).address;
  // A raw '#' would cut the address, a space would end it, and a raw quote would break the JSON,
  // so all three must come out escaped.
  EXPECT_EQ(address.find('#'), std::string::npos);
  EXPECT_EQ(address.find(' '), std::string::npos);
  EXPECT_EQ(address.find('"'), std::string::npos);
  // Only the three query separators of our own remain as "&".
  size_t amps = 0;
  for (char ch : address) amps += ch == '&';
  // The three separators come before UserAccount, PWD and CallInfo. The '&' inside the client name
  // must have become %26.
  EXPECT_EQ(amps, 3u);

  // Decoding the CallInfo value as a page would gives valid JSON with the
  // exact texts.
  const std::string value = address.substr(address.find("&CallInfo=") + 10);
  std::string decoded;
  for (size_t i = 0; i < value.size(); ++i) {
    // The check i + 2 < size makes sure both hex digits exist before they are read.
    if (value[i] == '%' && i + 2 < value.size()) {
      decoded += char(std::stoi(value.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      decoded += value[i];
    }
  }
  // parse throws on invalid JSON, which fails the test.
  const auto j = nlohmann::json::parse(decoded);
  EXPECT_EQ(j["CLIENTNAME"], "周\"小&明#100%");
  EXPECT_EQ(j["COMPANYNAME"], "a\\b\nc+d e");
}

TEST(WebShellPageQuery, AddressValueEscapesOnlyWhatBreaksAnAddress) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"abc-123_.~", "abc-123_.~"},
      {"a&b=c", "a%26b=c"},
      {"100%", "100%25"},
      {"#frag", "%23frag"},
      {"a+b c", "a%2Bb%20c"},
      {"\"q\"", "%22q%22"},
      {"{x:1,'y'}", "{x:1,'y'}"},
      {"周小明", "周小明"},
      {"\x01\n", "%01%0A"},
  };
  // Unreserved characters, '=', JSON punctuation and non-ASCII bytes pass through unchanged. '&',
  // '%', '#', '+', space, quote and control bytes become %XX in upper-case hex, e.g. "\n" becomes
  // %0A.
  for (const Case& c : cases) EXPECT_EQ(AddressValue(c.in), c.out) << c.in;
}

// The popup rule of every mode for events 3 and 4.
TEST(WebShellPopupRule, EveryModeAndEvent) {
  struct Case {
    int mode;
    int event;
    int numberType;
    bool open;
    const char* cloudNumber;  // of the record the page gets
  } cases[] = {
      {0, 3, 2, true, ""},   {0, 3, 1, true, ""},   {0, 3, 0, true, ""},  {0, 4, 2, false, ""},
      {1, 3, 2, false, ""},  {1, 3, 0, false, ""},  {1, 3, 1, true, "110"}, {1, 4, 2, true, ""},
      {5, 3, 3, false, ""},  {5, 3, 1, true, "110"}, {5, 4, 3, true, ""},  {-1, 4, 3, true, ""},
      {0, 7, 2, false, ""},  {1, 9, 1, false, ""},
  };
  for (const auto& c : cases) {
    // Mode 0 opens on event 3 for any number type and never on 4. Modes 1 and 5 open on event 3
    // only for type 1, and then the page's record gets the number "110" as cloudNumber; they
    // always open on event 4. Events 7 and 9 never open.
    const TPopupDecision d = PopupRule(c.mode, c.event, Call(0, c.numberType, "110"));
    EXPECT_EQ(d.open, c.open) << c.mode << "/" << c.event << "/" << c.numberType;
    EXPECT_EQ(d.call.cloudNumber, c.cloudNumber) << c.mode << "/" << c.event << "/" << c.numberType;
  }
}

TEST(WebShellHeader, LabelsRightToLeftWithGapsAndKeepTheirDistanceOnResize) {
  // Labels are placed from the right edge leftwards, 10 pixels of margin and 16 between labels.
  // Worked: 827 - 10 - 40 - 16 = 761 for label 0, and 761 - 64 - 16 = 681 for label 1.
  const auto boxes = LayoutHeader(827, 60, {{40, 17}, {64, 17}, {52, 20}});
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[0].left, 827 - 10 - 40 - 16);
  EXPECT_EQ(boxes[1].left, boxes[0].left - 64 - 16);
  EXPECT_EQ(boxes[2].left, boxes[1].left - 52 - 16);
  // The top is the header height minus the label height minus 8: 60 - 17 - 8 = 35.
  EXPECT_EQ(boxes[0].top, 60 - 17 - 8);
  EXPECT_EQ(boxes[2].top, 60 - 20 - 8);
  // The second stands 16 pixels left of the first.
  EXPECT_EQ(boxes[0].left - (boxes[1].left + boxes[1].width), 16);
  // On a 1200-pixel header each box keeps its distance from the right edge.
  for (const auto& b : boxes) EXPECT_EQ(AnchoredLeft(b, 1200) - 1200, b.left - 827);
  // Label 1 spans X 681 to 681 + 64 = 745 and Y 35 to 35 + 17 = 52.
  EXPECT_EQ(HeaderLabelLogLine(1, boxes[1]), "[1] X:681 745 Y:35 52");
  EXPECT_TRUE(LayoutHeader(800, 60, {}).empty());
}

TEST(WebShellHeader, MenuExtentFallback) {
  // Font size 13 with 3 items gives 54, size 15 with one item gives 21, and no items give 0.
  EXPECT_EQ(MenuExtentFallback(13, 3), 3 * 18);
  EXPECT_EQ(MenuExtentFallback(15, 1), 21);
  EXPECT_EQ(MenuExtentFallback(13, 0), 0);
}

TEST(WebShellHeader, MenuTracking) {
  // Two labels: 0 at the right, 1 to its left; menu 0 popped up at its
  // bottom-left corner (client = screen + (100, 200) offset is irrelevant
  // here: client coordinates are given directly).
  const auto boxes = LayoutHeader(827, 60, {{40, 17}, {64, 17}});
  TMenuTrackInput in;
  // 54 equals the three-item fallback extent above.
  in.extent = 54;
  in.bandWidth = 54;
  // The popup point is label 0's bottom-left corner in screen coordinates, 1000 pixels away from
  // the client coordinates.
  in.popupX = 1000 + boxes[0].left;
  in.popupY = 1000 + boxes[0].top + boxes[0].height;
  in.current = 0;
  in.labels = boxes;
  struct Case {
    const char* what;
    int dx, dy;  // pointer relative to the popup point
    TMenuTrackStep::Action action;
    size_t next;
  } cases[] = {
      {"inside the menu", 10, 20, TMenuTrackStep::Stay, 0},
      {"on its own label", 5, -8, TMenuTrackStep::Stay, 0},
      {"just below the band", 10, 54 + 16, TMenuTrackStep::Stay, 0},
      {"more than 16 below the menu", 10, 54 + 17, TMenuTrackStep::Close, 0},
      {"more than 16 above", 10, -17, TMenuTrackStep::Close, 0},
      {"left of the band", -9, 10, TMenuTrackStep::Close, 0},
      {"right of the band", 54 + 65, 10, TMenuTrackStep::Close, 0},
      {"onto the next label", boxes[1].left - boxes[0].left + 5, -8, TMenuTrackStep::Switch, 1},
  };
  for (const Case& c : cases) {
    in.cursorX = in.popupX + c.dx;
    in.cursorY = in.popupY + c.dy;
    // The client point is the screen point minus the same 1000, as the popup point assumed.
    in.clientX = in.cursorX - 1000;
    in.clientY = in.cursorY - 1000;
    const TMenuTrackStep s = TrackHeaderMenu(in);
    EXPECT_EQ(s.action, c.action) << c.what;
    // next is only meaningful for Switch.
    if (c.action == TMenuTrackStep::Switch) EXPECT_EQ(s.next, c.next) << c.what;
  }
}

TEST(WebShellPages, FixedPagesUseTheDefaultServer) {
  const TLoginSession s = Session();
  // The compared texts are exact, including the capitalised "Http" of the account centre.
  EXPECT_EQ(AccountCentreUrl(), "Http://127.0.0.1:8081/");
  // buid carries the enterprise ID and agentid the agent ID.
  EXPECT_EQ(CallRecordsUrl(s), "http://127.0.0.1:8081/Modules/Dvs/TalkList.aspx?buid=10000&agentid=1000001");
  EXPECT_EQ(UnansweredCallsUrl(s), "http://127.0.0.1:8081/Modules/Dvs/MissCall.aspx?buid=10000&agentid=1000001");
  // The caption joins a fixed product name and the first application's name with "-".
  EXPECT_EQ(ShellCaption(s), "岚拓云-物业管理系统");
}

}  // namespace
}  // namespace lark::desktop

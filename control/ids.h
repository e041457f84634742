// Every window message, timer, command and dispatch id of the control, in
// one place.
#pragma once

namespace lark {

// Worker threads -> the control's message window. Each carries heap text
// (see win/posted_text.h) owned by the receiver.
constexpr unsigned WM_LOGIN_RESULT = 0x0400 + 100;   // 1124, WParam: login request number
constexpr unsigned WM_LOGOUT_RESULT = 0x0400 + 101;  // 1125, WParam: logout request number
// WM_LOG_LINE (1126, WParam 0) is declared with the log: win/txtlog_win.h.
constexpr unsigned WM_CALLER_INFO = 0x0400 + 200;    // 1224, WParam: call sequence number
constexpr unsigned WM_FIRST_TEXT_MESSAGE = WM_LOGIN_RESULT;
constexpr unsigned WM_LAST_TEXT_MESSAGE = WM_CALLER_INFO;

// Private to the message window.
constexpr unsigned WM_TRAY_CALLBACK = 0x0400 + 300;
// Posted by the creation steps: the tray icon and the alert window come at
// the host's next message-loop turn.
constexpr unsigned WM_FINISH_CREATION = 0x0400 + 301;

constexpr unsigned TIMER_TICK = 1;        // the 100 ms state tick
constexpr unsigned TICK_INTERVAL_MS = 100;

constexpr unsigned IDM_SETUP = 40001;     // tray menu "设置"

// Resources.
constexpr int IDI_TRAY = 101;

// DISPIDs of IFormLarkdialEvents.
enum EventDispId : long {
  DISPID_EV_ONACTIVATE = 201,
  DISPID_EV_ONCLICK = 202,
  DISPID_EV_ONCREATE = 203,
  DISPID_EV_ONDBLCLICK = 204,
  DISPID_EV_ONDESTROY = 205,
  DISPID_EV_ONDEACTIVATE = 206,
  DISPID_EV_ONKEYPRESS = 207,
  DISPID_EV_ONPAINT = 208,
  DISPID_EV_ONLDEVENT = 209,
};

}  // namespace lark

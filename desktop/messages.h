// Every window message of the desktop program's own, in one list, so that
// no two meanings share a number on the same window.
#pragma once
#include <windows.h>

namespace lark::desktop {

// Login window (posted by its request workers; LParam is posted text, see
// win/posted_text.h). The first two numbers are fixed by the product.
inline constexpr UINT WM_APPURL_RESULT = WM_USER + 100;    // 1124: enterprise answer or a network failure
inline constexpr UINT WM_APPLOGIN_RESULT = WM_USER + 101;  // 1125: application login answer
inline constexpr UINT WM_UPGRADE_RESULT = WM_USER + 103;   // 1127: the update answer
// The range a dying login window drains of posted text.
inline constexpr UINT WM_LOGIN_FIRST = WM_APPURL_RESULT;
inline constexpr UINT WM_LOGIN_LAST = WM_UPGRADE_RESULT;

// Main window.
inline constexpr UINT WM_TRAY_ICON = WM_APP + 1;  // the tray icon's notifications

}  // namespace lark::desktop

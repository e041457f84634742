// Two small system actions that several windows of the desktop program
// use: bringing a top-level window to the foreground, and opening an
// address in the user's default web browser.
#pragma once
#include <windows.h>

#include <string>

namespace lark::desktop {

// Restores the window when minimised and makes it the foreground window,
// past the system's foreground lock when it must; whether it is in front
// afterwards.
bool BringToFront(HWND window);

// Hands the address to the Windows shell's default verb (the system
// browser); false when the shell refuses it.
bool OpenInSystemBrowser(const std::string& address);

}  // namespace lark::desktop

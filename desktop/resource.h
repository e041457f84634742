// Resource ids of Pellmark.exe, one list for the resource scripts and the
// code. The pictures are drawn by scripts/draw_images.sh.
#pragma once

// The program's icon (ui::kProgramIconId): Explorer, every window's caption
// and task bar button, and the notification-area icon at small size.
#define IDI_MAINICON 1

// Window images (images.rc), 32-bit with premultiplied alpha.
#define IDB_LOGIN 101  // login window, 48 x 48
#define IDB_SETUP 102  // setup window, 40 x 40
#define IDB_ABOUT 103  // about window, 100 x 130

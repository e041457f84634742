// LDUpgrade.exe entry point. Without an update answer on its command line
// the updater has nothing to do and ends at once.
#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) { return 0; }

// A small program that stands for a file of the installation: its version
// resource says which build it is, and when run (as a stand-in for the
// desktop program) it just waits to be ended.
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  Sleep(60000);
  return 7;
}

// The updater's window (TForm1): two progress bars over the download of an
// update answer's newer files, a log list kept out of sight, and the
// question whether to start the desktop program again.
//
// Single thread: created, started and destroyed on the program's window
// thread. The download thread reaches it only through posted messages
// (messages.h); text comes in posted blocks (win/posted_text.h).
#pragma once
#include <windows.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/ui/skin.h"

namespace lark::ui {
class Form;
}

namespace lark::updating {

class TTrdDownLoadFile;

class TForm1 {
 public:
  explicit TForm1(HINSTANCE instance);
  ~TForm1();
  TForm1(const TForm1&) = delete;
  TForm1& operator=(const TForm1&) = delete;

  // The start-up with the program's arguments (element 0 the program):
  // stops the desktop program named by argument 1, applies the skin, reads
  // the update answer of argument 2 and starts the downloads. False when
  // the program is to end now (no answer, or an answer that cannot be
  // used); true when the window runs and ends the message loop itself.
  bool Start(const std::vector<std::string>& args);

  HWND hwnd() const;

 private:

  bool OnMessage(UINT msg, WPARAM wp, LPARAM lp);
  void AddLog(std::string_view line);
  void DownLoadDone();
  bool CanClose();

  ui::SkinManager skins_;
  std::unique_ptr<ui::Form> form_;
  std::unique_ptr<TTrdDownLoadFile> thread_;
  int total_ = 0;
  bool done_ = false;
  bool asking_ = false;       // the question whether to stop is open
  bool pendingDone_ = false;  // the downloads ended while it was open
  bool stopped_ = false;      // the agent stopped the update
};

}  // namespace lark::updating

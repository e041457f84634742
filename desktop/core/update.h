// The login window's update check, without a window: which files of the
// update answer are newer on the server, what the login window does with
// the answer, and the command line that hands over to LDUpgrade.exe.
//
// The answer is the updater's manifest (updating/core/manifest.h) plus
// "State", "urlRealHostIP" and "urlRealHostPort" for the login. Text is
// UTF-8.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/uNewChkUpgrade.h"

namespace lark::desktop {

// The version of a file of the installation by its full path; 0.0.0.0 when
// it is missing or has none.
using FileVersionFn = std::function<updating::TVersion(const std::string& path)>;

struct TNewerFile {
  bool newer = false;
  // When the answer has no "LarkdialUpgradeInfo" array, or an entry without
  // "Ver" or "Path": what is wrong (then nothing is compared and `newer`
  // stays false, so no hand-over follows from it).
  std::string error;
};

// True when at least one file of the answer is newer on the server than in
// programDir (ending in a path separator) + "Path"; the walk stops at the
// first.
TNewerFile HasNewerFile(std::string_view answer, const std::string& programDir, const FileVersionFn& version);

// "\"<exePath>\" \"<answer with quotes escaped>\" ": the updater's two
// arguments, ending in a blank.
std::string HandOverCommandLine(std::string_view exePath, std::string_view answer);

struct TUpdateOutcome {
  enum Action {
    ShowSystemError,  // empty answer: "系统错误(5002)" on the login window, nothing else
    GoOn,             // normal start-up, with the API server of the answer
    HandOver,         // run the updater with the hand-over command line, then close
    CloseWithError,   // "错误(<state>)" on the login window, then close
  };
  Action action = ShowSystemError;
  std::string errorText;   // ShowSystemError, CloseWithError
  std::string stateError;  // a "State" that could not be read (message box first)
  std::string listError;   // from HasNewerFile (for the log)
  int32_t state = 0;
  std::string host;        // GoOn, HandOver: "urlRealHostIP"
  int32_t port = 0;        // "urlRealHostPort"
  bool hasServer = false;  // host and port were in the answer
};

TUpdateOutcome DecideUpdate(std::string_view answer, const std::string& programDir, const FileVersionFn& version);

}  // namespace lark::desktop

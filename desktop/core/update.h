// The login window's update check, without a window: which files of the
// update answer are newer on the server, what the login window does with
// the answer, and the command line that hands over to LDUpgrade.exe.
//
// The answer is the updater's manifest (updating/core/manifest.h) plus
// "State", "urlRealHostIP" and "urlRealHostPort" for the login. Text is
// UTF-8.
//
// The check must never keep the agent from logging in: whatever the cloud
// answers, the outcome is either a hand-over of an answer that the updater
// itself accepts, or the normal start-up (with a note for the log saying
// why there was no update when the answer was not a usable one). A broken
// answer would otherwise end the program, or the program and the updater,
// at every start.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "updating/core/uNewChkUpgrade.h"

namespace lark::desktop {

// The version of a file of the installation by its full path; 0.0.0.0 when
// it is missing or has none.
using FileVersionFn = std::function<updating::TVersion(const std::string& path)>;

struct TNewerFile {
  bool newer = false;
  // When the updater would refuse the answer (updating::ParseManifest):
  // what is wrong. Nothing is compared then and `newer` stays false.
  std::string error;
  // Entries whose "Path" leads out of the program directory: the updater
  // never fetches them, so they are no reason to hand over ("Path" each).
  std::vector<std::string> ignored;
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
    GoOn,      // normal start-up; with the answer's API server when hasServer
    HandOver,  // run the updater with the hand-over command line, then close
  };
  Action action = GoOn;
  // Why there is no update although the cloud answered: an empty answer,
  // no JSON, an unreadable State, a State other than 1000, or a list that
  // the updater would refuse. Empty for a usable answer. For the log.
  std::string notice;
  int32_t state = 0;       // 0 when unreadable
  std::string host;        // "urlRealHostIP" of an answer with State 1000
  int32_t port = 0;        // "urlRealHostPort"
  bool hasServer = false;  // host and port were there and usable
  std::vector<std::string> ignored;  // from HasNewerFile, for the log
};

TUpdateOutcome DecideUpdate(std::string_view answer, const std::string& programDir, const FileVersionFn& version);

}  // namespace lark::desktop

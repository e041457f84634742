// qlinkctl: drives the simulated phone box of another program through its
// pipe, for demos and tests.
//
//   qlinkctl [--pipe NAME] COMMAND [; COMMAND ...]
//   qlinkctl [--pipe NAME] -          (commands from standard input, one a line)
//
// The arguments are joined with spaces and split at ';'. Besides the box's
// own commands (ring, cid N, call N, offhook, onhook, dtmf K, dial N,
// status N [text], unplug, plug, event E P [text], ping), "wait MS" pauses
// here between commands.
//
// Exit codes: 0 all accepted, 1 a command was refused, 2 no box to talk to,
// 3 usage.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/core/strformat.h"
#include "common/win/encoding.h"

namespace {

void SplitCommands(const std::string& text, char sep, std::vector<std::string>& out) {
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(sep, start);
    if (end == std::string::npos) end = text.size();
    std::string cmd(lark::Trim(std::string_view(text).substr(start, end - start)));
    if (!cmd.empty()) out.push_back(cmd);
    start = end + 1;
  }
}

int Usage() {
  std::fputs(
      "usage: qlinkctl [--pipe NAME] COMMAND [; COMMAND ...]\n"
      "       qlinkctl [--pipe NAME] -   (commands from standard input)\n"
      "commands: ring | cid N | call N | offhook | onhook | dtmf KEYS | dial KEYS |\n"
      "          status N [TEXT] | unplug | plug | event E P [TEXT] | ping | wait MS\n",
      stderr);
  return 3;
}

HANDLE Connect(const std::wstring& name) {
  for (int attempt = 0; attempt < 10; ++attempt) {
    HANDLE h = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h != INVALID_HANDLE_VALUE) return h;
    if (GetLastError() != ERROR_PIPE_BUSY) return INVALID_HANDLE_VALUE;
    WaitNamedPipeW(name.c_str(), 1000);  // another client is being served
  }
  SetLastError(ERROR_PIPE_BUSY);
  return INVALID_HANDLE_VALUE;
}

bool ReadLine(HANDLE h, std::string& line) {
  line.clear();
  char c;
  DWORD n;
  while (ReadFile(h, &c, 1, &n, nullptr) && n == 1) {
    if (c == '\n') return true;
    line += c;
  }
  return false;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::wstring pipeName = L"QlinkUsbSim";
  std::string joined;
  bool fromStdin = false;
  for (int i = 1; i < argc; ++i) {
    std::wstring a = argv[i];
    if (a == L"--pipe" && i + 1 < argc) {
      pipeName = argv[++i];
    } else if (a == L"-") {
      fromStdin = true;
    } else if (a == L"--help" || a == L"-h" || a == L"/?") {
      return Usage();
    } else {
      if (!joined.empty()) joined += ' ';
      joined += lark::WideToUtf8(a);
    }
  }
  std::vector<std::string> commands;
  if (fromStdin) {
    std::string all;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, stdin)) > 0) all.append(buf, n);
    SplitCommands(all, '\n', commands);
  }
  SplitCommands(joined, ';', commands);
  if (commands.empty()) return Usage();

  std::wstring full = L"\\\\.\\pipe\\" + pipeName;
  HANDLE h = Connect(full);
  if (h == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "qlinkctl: no simulated phone box is open on %ls (error %lu)\n", full.c_str(),
                 GetLastError());
    return 2;
  }
  int rc = 0;
  for (const auto& cmd : commands) {
    if (cmd.rfind("wait ", 0) == 0 || cmd == "wait") {
      Sleep(DWORD(std::strtoul(cmd.c_str() + 4, nullptr, 10)));
      continue;
    }
    std::string out = cmd + "\n";
    DWORD n = 0;
    std::string answer;
    if (!WriteFile(h, out.data(), DWORD(out.size()), &n, nullptr) || !ReadLine(h, answer)) {
      std::fprintf(stderr, "qlinkctl: the box closed the connection\n");
      rc = 2;
      break;
    }
    std::printf("%s: %s\n", cmd.c_str(), answer.c_str());
    std::fflush(stdout);
    if (answer.rfind("OK", 0) != 0) rc = 1;
  }
  CloseHandle(h);
  return rc;
}

/*
 * Walks a toolhelp snapshot of running processes and terminates each one whose image name matches.
 * After each termination it waits up to five seconds for that process to be gone.
 */
#include <windows.h>
#include <tlhelp32.h>

#include "common/win/encoding.h"
#include "updating/win/fileversion.h"

namespace lark::updating {
namespace {

bool SameName(std::wstring_view a, std::wstring_view b) {
  // Empty names and names of different length are refused before the case-insensitive ordinal
  // compare, so an empty image never matches.
  if (a.empty() || a.size() != b.size()) return false;
  return CompareStringOrdinal(a.data(), int(a.size()), b.data(), int(b.size()), TRUE) == CSTR_EQUAL;
}

std::wstring_view FilePart(std::wstring_view path) {
  size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

int KillProcessesByName(std::string_view name) {
  const std::wstring wanted = Utf8ToWide(name);
  if (wanted.empty()) return 0;
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snap == INVALID_HANDLE_VALUE) return 0;
  const DWORD self = GetCurrentProcessId();
  int killed = 0;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snap, &entry); more; more = Process32NextW(snap, &entry)) {
    if (entry.th32ProcessID == self) continue;
    const std::wstring_view image(entry.szExeFile);
    // The name is compared both whole and by its file-name part, so a bare name and a full path in
    // szExeFile both match.
    if (!SameName(image, wanted) && !SameName(FilePart(image), wanted)) continue;
    // SYNCHRONIZE is needed for the wait below. A process that cannot be opened is skipped and not
    // counted.
    HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, entry.th32ProcessID);
    if (!process) continue;
    if (TerminateProcess(process, 0)) {
      ++killed;
      // Its files stay locked until it is really gone.
      WaitForSingleObject(process, 5000);
    }
    CloseHandle(process);
  }
  CloseHandle(snap);
  // The count includes every successful termination, even one whose wait timed out.
  return killed;
}

}  // namespace lark::updating

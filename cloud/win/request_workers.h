// One-shot request workers of the control: login (TTrdLogin), logout
// (TTrdLogout) and caller information (TTrdGetCallerInfo). Each runs one
// HttpPostText on a thread of its own with COM initialised, posts one
// window message carrying the answer as heap text (win/posted_text.h), and
// ends by itself; nobody waits for it. The thread keeps the library loaded
// until it has left the library's code, and the process-wide HTTP cancel
// ends its request at once when the last control goes.
#pragma once
#include <windows.h>

#include <string>

namespace lark::cloud {

enum class TRequestKind { Login, Logout, CallerInfo };

// Starts the worker; false when the thread cannot be started.
bool StartRequestWorker(TRequestKind kind, std::string url, HWND window, UINT message, WPARAM sequence);

// Workers that have not yet left the library's code.
long RequestWorkersRunning() noexcept;

// The login GUID as the last login answer gave it, read and written under a
// lock so that workers always see a whole value.
std::string LoginGuid();
void SetLoginGuid(const std::string& guid);

}  // namespace lark::cloud

#include "tools/qlinkusb/pipe_server.h"

namespace qlinksim {
namespace {

constexpr DWORD kBufferSize = 4096;
constexpr size_t kMaxLine = 4096;

}  // namespace

bool PipeServer::Start(const std::wstring& fullName, Handler handler, std::string& error) {
  Stop();
  // FIRST_PIPE_INSTANCE: a second process with the driver open must not
  // silently share the name and receive half of the commands.
  pipe_ = CreateNamedPipeW(fullName.c_str(),
                           PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                           PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1,
                           kBufferSize, kBufferSize, 0, nullptr);
  if (pipe_ == INVALID_HANDLE_VALUE) {
    DWORD err = GetLastError();
    error = (err == ERROR_ACCESS_DENIED || err == ERROR_PIPE_BUSY)
                ? "the pipe is already served by another program"
                : "the pipe cannot be created, error " + std::to_string(err);
    return false;
  }
  stop_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  io_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  handler_ = handler;
  // The thread holds its own reference to this library and drops it as it
  // exits, so code under it is never unmapped by an early FreeLibrary.
  if (stop_ && io_ &&
      GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                         reinterpret_cast<LPCWSTR>(&PipeServer::ThreadMain), &module_)) {
    thread_ = CreateThread(nullptr, 0, &PipeServer::ThreadMain, this, 0, nullptr);
    if (!thread_) FreeLibrary(module_);
  }
  if (!thread_) {
    error = "the pipe thread cannot be started, error " + std::to_string(GetLastError());
    Stop();
    return false;
  }
  return true;
}

void PipeServer::Stop() {
  if (thread_) {
    SetEvent(stop_);
    // Bounded: the thread only waits on the pipe or the stop event. Should
    // it still not end (a caller inside DllMain holds the loader lock), its
    // handles are left to it rather than closed under it.
    if (WaitForSingleObject(thread_, 5000) != WAIT_OBJECT_0) {
      CloseHandle(thread_);
      thread_ = nullptr;
      pipe_ = INVALID_HANDLE_VALUE;
      stop_ = io_ = nullptr;
      return;
    }
    CloseHandle(thread_);
    thread_ = nullptr;
  }
  if (pipe_ != INVALID_HANDLE_VALUE) CloseHandle(pipe_);
  if (stop_) CloseHandle(stop_);
  if (io_) CloseHandle(io_);
  pipe_ = INVALID_HANDLE_VALUE;
  stop_ = io_ = nullptr;
}

DWORD WINAPI PipeServer::ThreadMain(void* self) {
  auto* server = static_cast<PipeServer*>(self);
  HMODULE module = server->module_;
  server->Serve();
  FreeLibraryAndExitThread(module, 0);
}

bool PipeServer::Complete(OVERLAPPED& ov, DWORD* bytes, bool* stopped) {
  HANDLE waits[2] = {stop_, ov.hEvent};
  DWORD w = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
  if (w != WAIT_OBJECT_0 + 1) {
    *stopped = true;
    CancelIo(pipe_);
    DWORD ignored;
    GetOverlappedResult(pipe_, &ov, &ignored, TRUE);
    return false;
  }
  return GetOverlappedResult(pipe_, &ov, bytes, FALSE) != FALSE;
}

void PipeServer::Serve() {
  bool stopped = false;
  while (!stopped) {
    OVERLAPPED ov{};
    ov.hEvent = io_;
    ResetEvent(io_);
    bool connected = ConnectNamedPipe(pipe_, &ov) != FALSE;
    if (!connected) {
      DWORD err = GetLastError();
      DWORD n;
      if (err == ERROR_PIPE_CONNECTED) connected = true;
      else if (err == ERROR_IO_PENDING) connected = Complete(ov, &n, &stopped);
    }
    if (connected && !stopped) stopped = !ServeClient();
    // Also clears a client that connected and left before we looked.
    DisconnectNamedPipe(pipe_);
    if (!connected && !stopped) stopped = WaitForSingleObject(stop_, 50) == WAIT_OBJECT_0;
  }
}

bool PipeServer::WriteLine(const std::string& line, bool* stopped) {
  std::string out = line + "\n";
  OVERLAPPED ov{};
  ov.hEvent = io_;
  ResetEvent(io_);
  DWORD n = 0;
  if (!WriteFile(pipe_, out.data(), DWORD(out.size()), nullptr, &ov) && GetLastError() != ERROR_IO_PENDING)
    return false;
  return Complete(ov, &n, stopped) && n == out.size();
}

// False when the server is told to stop; true when the client has gone.
bool PipeServer::ServeClient() {
  std::string pending;
  bool discarding = false;  // inside a line that was too long
  char buf[kBufferSize];
  for (;;) {
    bool stopped = false;
    OVERLAPPED ov{};
    ov.hEvent = io_;
    ResetEvent(io_);
    DWORD n = 0;
    if (!ReadFile(pipe_, buf, sizeof buf, nullptr, &ov) && GetLastError() != ERROR_IO_PENDING) return true;
    if (!Complete(ov, &n, &stopped)) return !stopped;
    pending.append(buf, n);
    size_t nl;
    while ((nl = pending.find('\n')) != std::string::npos) {
      std::string line = pending.substr(0, nl);
      pending.erase(0, nl + 1);
      if (discarding) {
        discarding = false;
        continue;
      }
      if (!line.empty() && line.back() == '\r') line.pop_back();
      std::string answer = handler_(line);
      if (!answer.empty() && !WriteLine(answer, &stopped)) return !stopped;
    }
    if (pending.size() > kMaxLine) {
      pending.clear();
      if (!discarding && !WriteLine("ERR line too long", &stopped)) return !stopped;
      discarding = true;
    }
  }
}

}  // namespace qlinksim

// A local named pipe through which other programs drive the simulated box.
// One client at a time; each line a client writes is passed to the
// handler on the pipe's own thread, and the handler's answer goes back as
// one line. The handler must not call into the caller's window: it only
// queues work for the window thread.
#pragma once
#include <windows.h>

#include <string>
#include <string_view>

namespace qlinksim {

class PipeServer {
 public:
  using Handler = std::string (*)(std::string_view line);  // empty answer: none sent

  // Creates the pipe before returning, so a client can connect at once.
  // False, with `error` set, when the name is taken or the pipe cannot be
  // made.
  bool Start(const std::wstring& fullName, Handler handler, std::string& error);
  // Ends the thread and closes the pipe; a connected client is dropped.
  void Stop();
  bool running() const { return thread_ != nullptr; }

 private:
  static DWORD WINAPI ThreadMain(void* self);
  void Serve();
  bool ServeClient();
  // Waits for an overlapped operation or the stop signal; false on stop or
  // failure.
  bool Complete(OVERLAPPED& ov, DWORD* bytes, bool* stopped);
  bool WriteLine(const std::string& line, bool* stopped);

  HANDLE pipe_ = INVALID_HANDLE_VALUE;
  HANDLE stop_ = nullptr;
  HANDLE io_ = nullptr;
  HANDLE thread_ = nullptr;
  HMODULE module_ = nullptr;
  Handler handler_ = nullptr;
};

}  // namespace qlinksim

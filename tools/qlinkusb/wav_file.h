// One recording on disk. The header goes out at the start with empty
// sizes, samples follow as time passes (Pump), and Finish writes the rest
// of the elapsed time and the true sizes. The file is shared for reading
// while it is written.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

namespace qlinksim {

class WavFile {
 public:
  WavFile() = default;
  WavFile(const WavFile&) = delete;
  WavFile& operator=(const WavFile&) = delete;
  ~WavFile() { Finish(); }

  // False when the file cannot be created or its header not written.
  bool Start(const std::string& ansiPath, uint32_t toneHz);
  void Pump();  // appends the samples due by now
  void Finish();
  bool active() const { return file_ != INVALID_HANDLE_VALUE; }

 private:
  void WriteDue();

  HANDLE file_ = INVALID_HANDLE_VALUE;
  ULONGLONG startTick_ = 0;
  uint64_t samples_ = 0;  // samples written after the header
  uint32_t toneHz_ = 0;
  bool broken_ = false;  // a write failed; no more audio
};

}  // namespace qlinksim

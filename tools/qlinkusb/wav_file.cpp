#include "tools/qlinkusb/wav_file.h"

#include <algorithm>
#include <vector>

#include "tools/qlinkusb/core/wav_pcm.h"

namespace qlinksim {
namespace {

bool WriteAll(HANDLE f, const void* data, DWORD size) {
  DWORD done = 0;
  return WriteFile(f, data, size, &done, nullptr) && done == size;
}

}  // namespace

bool WavFile::Start(const std::string& ansiPath, uint32_t toneHz) {
  Finish();
  HANDLE f = CreateFileA(ansiPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  auto header = WavHeader(0);
  if (!WriteAll(f, header.data(), DWORD(header.size()))) {
    CloseHandle(f);
    DeleteFileA(ansiPath.c_str());
    return false;
  }
  file_ = f;
  startTick_ = GetTickCount64();
  samples_ = 0;
  toneHz_ = toneHz;
  broken_ = false;
  return true;
}

void WavFile::WriteDue() {
  uint64_t due = SamplesForElapsed(GetTickCount64() - startTick_);
  const uint64_t maxSamples = kWavMaxDataBytes / kWavBytesPerSample;
  if (due > maxSamples) due = maxSamples;
  // A second at a time keeps the buffer small after a long gap in pumping.
  std::vector<uint8_t> buf;
  while (samples_ < due) {
    size_t n = size_t(std::min<uint64_t>(due - samples_, kWavSampleRate));
    buf.clear();
    AppendToneSamples(samples_, n, toneHz_, buf);
    // A failed write (disk full) ends the audio: cut off any partial piece
    // so that the sizes written at the end describe what the file holds.
    if (!WriteAll(file_, buf.data(), DWORD(buf.size()))) {
      broken_ = true;
      LARGE_INTEGER end;
      end.QuadPart = LONGLONG(kWavHeaderSize + samples_ * kWavBytesPerSample);
      if (SetFilePointerEx(file_, end, nullptr, FILE_BEGIN)) SetEndOfFile(file_);
      break;
    }
    samples_ += n;
  }
}

void WavFile::Pump() {
  if (active() && !broken_) WriteDue();
}

void WavFile::Finish() {
  if (!active()) return;
  Pump();
  auto header = WavHeader(uint32_t(samples_ * kWavBytesPerSample));
  LARGE_INTEGER zero{};
  if (SetFilePointerEx(file_, zero, nullptr, FILE_BEGIN)) WriteAll(file_, header.data(), DWORD(header.size()));
  CloseHandle(file_);
  file_ = INVALID_HANDLE_VALUE;
}

}  // namespace qlinksim

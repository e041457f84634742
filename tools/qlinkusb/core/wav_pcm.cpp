#include "tools/qlinkusb/core/wav_pcm.h"

#include <algorithm>
#include <cmath>

namespace qlinksim {
namespace {

void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// About -30 dBFS: audible in a player, never loud.
constexpr double kAmplitude = 1000.0;

}  // namespace

std::array<uint8_t, kWavHeaderSize> WavHeader(uint32_t dataBytes) {
  std::array<uint8_t, kWavHeaderSize> h{};
  uint8_t* p = h.data();
  std::copy_n("RIFF", 4, p);
  Put32(p + 4, 36 + dataBytes);
  std::copy_n("WAVE", 4, p + 8);
  std::copy_n("fmt ", 4, p + 12);
  Put32(p + 16, 16);
  Put16(p + 20, 1);  // PCM
  Put16(p + 22, kWavChannels);
  Put32(p + 24, kWavSampleRate);
  Put32(p + 28, kWavSampleRate * kWavBytesPerSample);
  Put16(p + 32, static_cast<uint16_t>(kWavBytesPerSample));
  Put16(p + 34, kWavBits);
  std::copy_n("data", 4, p + 36);
  Put32(p + 40, dataBytes);
  return h;
}

void AppendToneSamples(uint64_t first, size_t count, uint32_t toneHz, std::vector<uint8_t>& out) {
  const double kTwoPi = 6.283185307179586;
  // A whole-hertz tone repeats every second: reducing the index modulo one
  // second's samples keeps the phase exact however long the recording runs.
  const uint64_t period = kWavSampleRate;
  for (size_t i = 0; i < count; ++i) {
    int16_t v = 0;
    if (toneHz != 0) {
      uint64_t n = (first + i) % period;
      v = static_cast<int16_t>(std::lround(kAmplitude * std::sin(kTwoPi * double(toneHz) * double(n) / kWavSampleRate)));
    }
    uint16_t u = static_cast<uint16_t>(v);
    out.push_back(static_cast<uint8_t>(u));
    out.push_back(static_cast<uint8_t>(u >> 8));
  }
}

}  // namespace qlinksim

// The recordings of the simulated phone box: 8 kHz, 16-bit, mono PCM in a
// canonical 44-byte RIFF/WAVE header, holding a quiet continuous tone.
// Pure: no Windows header.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qlinksim {

constexpr uint32_t kWavSampleRate = 8000;
constexpr uint16_t kWavBits = 16;
constexpr uint16_t kWavChannels = 1;
constexpr uint32_t kWavBytesPerSample = kWavBits / 8 * kWavChannels;
constexpr size_t kWavHeaderSize = 44;
// RIFF sizes are 32-bit: the data chunk stops growing here (about 74 hours).
constexpr uint32_t kWavMaxDataBytes = 0xFFFFFFFFu - 36u - 1u;

std::array<uint8_t, kWavHeaderSize> WavHeader(uint32_t dataBytes);

// Appends samples [first, first + count) of the tone (silence for 0 Hz) as
// little-endian 16-bit values. The phase depends only on the sample index,
// so pieces written at different times join without a click.
void AppendToneSamples(uint64_t first, size_t count, uint32_t toneHz, std::vector<uint8_t>& out);

// Samples that belong to `elapsedMs` milliseconds of recording.
constexpr uint64_t SamplesForElapsed(uint64_t elapsedMs) {
  return elapsedMs * kWavSampleRate / 1000;
}

}  // namespace qlinksim

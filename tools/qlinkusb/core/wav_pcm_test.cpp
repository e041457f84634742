/*
 * Tests the WAV helpers. It checks every header field for 16000 data bytes and the header at the
 * largest data size. It checks that a tone written in pieces matches one written whole across the
 * phase reset at one second, that the tone stays quiet, and that 0 Hz gives silence. It also
 * checks the conversion from milliseconds to samples.
 */
#include "tools/qlinkusb/core/wav_pcm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace qlinksim {
namespace {

// Little-endian readers. The top byte is widened to uint32_t first, so shifting it by 24 stays
// unsigned.
uint32_t Get32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
uint16_t Get16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

TEST(WavPcm, HeaderFields) {
  auto h = WavHeader(16000);
  EXPECT_EQ(std::memcmp(h.data(), "RIFF", 4), 0);
  EXPECT_EQ(Get32(&h[4]), 36u + 16000u);
  EXPECT_EQ(std::memcmp(&h[8], "WAVEfmt ", 8), 0);
  EXPECT_EQ(Get32(&h[16]), 16u);
  EXPECT_EQ(Get16(&h[20]), 1);      // PCM
  EXPECT_EQ(Get16(&h[22]), 1);      // mono
  EXPECT_EQ(Get32(&h[24]), 8000u);  // samples per second
  EXPECT_EQ(Get32(&h[28]), 16000u); // bytes per second
  EXPECT_EQ(Get16(&h[32]), 2);      // block align
  EXPECT_EQ(Get16(&h[34]), 16);
  EXPECT_EQ(std::memcmp(&h[36], "data", 4), 0);
  EXPECT_EQ(Get32(&h[40]), 16000u);
  // At the cap the RIFF size is 36 + (0xFFFFFFFF - 37), which is still one below the 32-bit
  // maximum.
  EXPECT_EQ(Get32(&WavHeader(kWavMaxDataBytes)[4]), 0xFFFFFFFFu - 1u);
}

TEST(WavPcm, ToneJoinsAcrossPiecesAndStaysQuiet) {
  std::vector<uint8_t> whole, pieces;
  AppendToneSamples(7990, 300, 440, whole);
  // 13 + 287 = 300 samples from 7990, so the two pieces straddle sample 8000, where the index
  // wraps.
  AppendToneSamples(7990, 13, 440, pieces);
  AppendToneSamples(8003, 287, 440, pieces);
  EXPECT_EQ(whole, pieces);
  ASSERT_EQ(whole.size(), 600u);
  int peak = 0;
  for (size_t i = 0; i < whole.size(); i += 2) peak = std::max(peak, std::abs(int(int16_t(Get16(&whole[i])))));
  // No jump where the phase is reduced (sample 8000): neighbours differ by at
  // most one step of a 440 Hz sine at this amplitude (about 345).
  for (size_t i = 2; i < whole.size(); i += 2) {
    int d = int(int16_t(Get16(&whole[i]))) - int(int16_t(Get16(&whole[i - 2])));
    EXPECT_LE(std::abs(d), 360) << "sample " << 7990 + i / 2;
  }
  EXPECT_GT(peak, 500);
  EXPECT_LT(peak, 2000);

  std::vector<uint8_t> silence;
  AppendToneSamples(123, 50, 0, silence);
  EXPECT_EQ(silence, std::vector<uint8_t>(100, 0));
}

TEST(WavPcm, SamplesForElapsed) {
  EXPECT_EQ(SamplesForElapsed(0), 0u);
  EXPECT_EQ(SamplesForElapsed(1), 8u);
  EXPECT_EQ(SamplesForElapsed(1500), 12000u);
}

}  // namespace
}  // namespace qlinksim

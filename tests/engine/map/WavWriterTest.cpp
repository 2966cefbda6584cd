// Our WAV writer: the header fields, the length, and samples of the tone worked out by
// hand.

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "WavWriter.h"

namespace MD_FILE_LOCAL {

std::uint32_t Le32(const std::vector<std::uint8_t>& b, std::size_t at)
{
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

std::int16_t Sample(const std::vector<std::uint8_t>& b, std::size_t index)
{
    return static_cast<std::int16_t>(b[44 + 2 * index] | (b[45 + 2 * index] << 8));
}

TEST(WavWriterTest, AToneIsSixteenBitMonoPcmWithItsEnvelope)
{
    // 8,000 Hz for 100 ms: 800 frames. The rise is 8000 / 200 = 40 frames, the fall the
    // second half (from frame 400). A 2,000 Hz tone has 4 samples a period: sin at
    // 0, 1/4, 1/2, 3/4 of it is 0, 1, 0, -1.
    const std::vector<std::uint8_t> wav = GameData::MakeToneWav(8000, 100, 2000.0, 0.5);
    ASSERT_EQ(wav.size(), 44u + 1600u);
    EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
    EXPECT_EQ(Le32(wav, 4), 36u + 1600u);
    EXPECT_EQ(std::string(wav.begin() + 8, wav.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(Le32(wav, 16), 16u);
    EXPECT_EQ(wav[20] | (wav[21] << 8), 1);   // PCM
    EXPECT_EQ(wav[22] | (wav[23] << 8), 1);   // mono
    EXPECT_EQ(Le32(wav, 24), 8000u);
    EXPECT_EQ(Le32(wav, 28), 16000u);
    EXPECT_EQ(wav[32] | (wav[33] << 8), 2);
    EXPECT_EQ(wav[34] | (wav[35] << 8), 16);
    EXPECT_EQ(std::string(wav.begin() + 36, wav.begin() + 40), "data");
    EXPECT_EQ(Le32(wav, 40), 1600u);
    // Frame 0 is silent; frame 1 rises to 1/40 of the peak: 0.5 x 1/40 x 32767 = 409.6.
    EXPECT_EQ(Sample(wav, 0), 0);
    EXPECT_EQ(Sample(wav, 1), 410);
    // Frames 41 and 43 at full height: 0.5 x 32767 = 16383.5, rounded away from zero.
    EXPECT_EQ(Sample(wav, 41), 16384);
    EXPECT_EQ(Sample(wav, 43), -16384);
    // Frame 401 on the fall: (800 - 401) / 400 of the peak, 0.5 x 0.9975 x 32767 = 16342.5.
    EXPECT_EQ(Sample(wav, 401), 16343);

    EXPECT_THROW(GameData::MakeToneWav(8000, 100, 4000.0, 0.5), std::invalid_argument);
    EXPECT_THROW(GameData::MakeToneWav(8000, 100, 440.0, 1.5), std::invalid_argument);
    EXPECT_THROW(GameData::MakeToneWav(100, 100, 20.0, 0.5), std::invalid_argument);
}

}  // namespace

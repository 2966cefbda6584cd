#include "data/DataFileScramble.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "GameDataWriter.h"
#include "data/DataFile.h"

namespace MD_FILE_LOCAL {

// Puts the level the CPU chose back after each test.
class ScrambleLevelTest : public ::testing::Test {
protected:
    void TearDown() override { DataFile_ScrambleForceLevel(DataFile_ScrambleBestLevel()); }

    // The levels to compare: every level, each lowered to what this CPU runs (a CPU
    // without the upper levels runs its best level more than once).
    static std::vector<ScrambleLevel> Levels()
    {
        return {ScrambleLevel::Scalar, ScrambleLevel::Sse2, ScrambleLevel::Avx2, ScrambleLevel::Avx512};
    }
};

// The passes one byte at a time, straight from the rule: pass p XORs bytes start,
// start + stride, ... with the p-th generator's draws >> 12.
std::vector<std::uint8_t> ModelPasses(std::vector<std::uint8_t> bytes, std::size_t start, std::size_t end,
                                      int passCount, const std::array<std::uint8_t, 3>& seeds,
                                      GameData::ScrambleGenerator& last)
{
    static constexpr std::size_t strides[3] = {1, 2, 5};
    for (int pass = 0; pass < passCount; ++pass) {
        GameData::ScrambleGenerator generator(seeds[static_cast<std::size_t>(pass)]);
        for (std::size_t i = start; i < end; i += strides[pass])
            bytes[i] = static_cast<std::uint8_t>(bytes[i] ^ (generator.Next() >> 12));
        last = generator;
    }
    return bytes;
}

std::uint8_t ModelSum(const std::vector<std::uint8_t>& bytes, std::size_t start, std::size_t end)
{
    unsigned total = 0;
    for (std::size_t i = start; i < end; ++i)
        total += bytes[i];
    return static_cast<std::uint8_t>(total);
}

struct ScrambleCase {
    std::size_t start;
    std::size_t length;
    int passCount;
    std::array<std::uint8_t, 3> seeds;
};

// Lengths around the 320-byte blocks and the vectors inside them, starts off any
// alignment, and fewer passes than three.
const ScrambleCase Cases[] = {
    {10, 0, 3, {5, 6, 7}},       {10, 1, 3, {5, 6, 7}},       {3, 31, 3, {255, 1, 128}},
    {1, 319, 3, {200, 17, 99}},  {0, 320, 3, {1, 0, 0}},      {7, 321, 3, {0, 0, 9}},
    {10, 641, 3, {42, 42, 42}},  {5, 4099, 3, {13, 250, 7}},  {2, 9605, 3, {77, 3, 190}},
    {9, 1283, 1, {31, 0, 0}},    {4, 1283, 2, {31, 64, 0}},   {10, 50001, 3, {254, 128, 1}},
};

TEST_F(ScrambleLevelTest, EveryLevelGivesTheBytesSumsAndNextDrawOfTheRule)
{
    for (const ScrambleCase& c : Cases) {
        const std::size_t end = c.start + c.length;
        std::vector<std::uint8_t> plain(end + 13);
        std::uint32_t x = static_cast<std::uint32_t>(c.length) * 2654435761u + 1;
        for (std::uint8_t& byte : plain) {
            x = x * 1664525u + 1013904223u;
            byte = static_cast<std::uint8_t>(x >> 24);
        }
        GameData::ScrambleGenerator last(0);
        const std::vector<std::uint8_t> expected = ModelPasses(plain, c.start, end, c.passCount, c.seeds, last);
        const int expectedNextDraw = last.Next();
        for (ScrambleLevel level : Levels()) {
            DataFile_ScrambleForceLevel(level);
            const std::string where = "start " + std::to_string(c.start) + ", length " + std::to_string(c.length) +
                                      ", passes " + std::to_string(c.passCount) + ", level " +
                                      std::to_string(static_cast<int>(DataFile_ScrambleCurrentLevel()));
            std::vector<std::uint8_t> bytes = plain;
            std::uint8_t sum = 0;
            File_ScrambleBody(bytes.data(), static_cast<std::int64_t>(c.start), static_cast<std::int64_t>(end),
                              c.passCount, c.seeds.data(), -1, &sum, "unused");
            EXPECT_EQ(bytes, expected) << where;
            EXPECT_EQ(sum, ModelSum(plain, c.start, end)) << where;
            EXPECT_EQ(DataFile_DrawGenerator(), expectedNextDraw) << where;

            const ScrambleSums sums =
                DataFile_XorScramblePasses(bytes.data() + c.start, c.length, c.passCount, c.seeds.data());
            EXPECT_EQ(bytes, plain) << where;   // the same passes again give the plain bytes back
            EXPECT_EQ(sums.before, ModelSum(expected, c.start, end)) << where;
            EXPECT_EQ(sums.after, ModelSum(plain, c.start, end)) << where;
        }
    }
}

TEST_F(ScrambleLevelTest, ForcingALevelAboveTheCpusBestLowersIt)
{
    DataFile_ScrambleForceLevel(ScrambleLevel::Avx512);
    EXPECT_EQ(DataFile_ScrambleCurrentLevel(), DataFile_ScrambleBestLevel());
    DataFile_ScrambleForceLevel(ScrambleLevel::Scalar);
    EXPECT_EQ(DataFile_ScrambleCurrentLevel(), ScrambleLevel::Scalar);
}

TEST(DataFileScrambleSum, ByteSumWrapsAtEveryLength)
{
    // 255 repeated n times sums to -n mod 256; the lengths cross the 16-byte steps.
    const struct {
        std::size_t count;
        std::uint8_t sum;
    } cases[] = {{0, 0}, {1, 255}, {15, 241}, {16, 240}, {17, 239}, {256, 0}, {1000, 24}};
    for (const auto& c : cases) {
        const std::vector<std::uint8_t> bytes(c.count + 1, 255);
        EXPECT_EQ(DataFile_ByteSum(bytes.data() + 1, c.count), c.sum) << c.count;
    }
}

TEST(DataFileScrambleJump, JumpingIsDrawingThatManyTimes)
{
    // From seed 1 the third draw is 6334: the state after three steps, >> 16.
    EXPECT_EQ((DataFile_JumpGenerator(1, 3) >> 16) & 0x7FFF, 6334u);
    EXPECT_EQ(DataFile_JumpGenerator(77, 0), 77u);
    std::uint32_t x = 200;
    for (int i = 0; i < 1000; ++i)
        x = x * 214013u + 2531011u;
    EXPECT_EQ(DataFile_JumpGenerator(200, 1000), x);
}

}  // namespace

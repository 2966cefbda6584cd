#pragma once

// The scrambling passes of the data and save files, walked once. The three passes XOR
// every byte, every second byte and every fifth byte with the draws of their own
// generator; XOR commutes, so the vector levels make the three keys of a stretch of the
// body, combine them and XOR the body with the result in one go, summing its bytes on
// the way. The scalar level runs the passes one after the other and is the reference the
// vector levels are tested against; a level is chosen once from what the CPU runs.
//
// Main thread only, like all scrambling.

#include <cstddef>
#include <cstdint>

enum class ScrambleLevel { Scalar, Sse2, Avx2, Avx512 };

// The best level this CPU runs.
ScrambleLevel DataFile_ScrambleBestLevel();
// The level in use: the best, unless a test or benchmark forced another.
ScrambleLevel DataFile_ScrambleCurrentLevel();
// Forces a level (one above the CPU's best is lowered to it).
void DataFile_ScrambleForceLevel(ScrambleLevel level);

// The 8-bit sums of the bytes before and after the passes.
struct ScrambleSums {
    std::uint8_t before = 0;
    std::uint8_t after = 0;
};

// The passes' strides: every byte, every second, every fifth.
inline constexpr std::size_t ScrambleStrides[3] = {1, 2, 5};

// XORs bytes 0 .. count - 1 of body with passes 0 .. passCount - 1 (1 to 3; strides 1, 2
// and 5, seeds[pass] each), counting from body. Leaves the generator alone.
ScrambleSums DataFile_XorScramblePasses(std::uint8_t* body, std::size_t count, int passCount,
                                        const std::uint8_t* seeds);

// The generator's state after `steps` draws from `state`.
std::uint32_t DataFile_JumpGenerator(std::uint32_t state, std::uint64_t steps);

// The 8-bit sum of count bytes.
std::uint8_t DataFile_ByteSum(const std::uint8_t* bytes, std::size_t count);

// ---- the levels (DataFileScramble.cpp, DataFileScrambleAvx2.cpp) ----

// Every level works in blocks of this many bytes, a multiple of the three strides, so each
// block starts every pass afresh on its first byte.
inline constexpr std::size_t ScrambleBlockBytes = 320;

// The combined XOR of whole blocks from block `firstBlock` on (counted from the body's
// start), adding the bytes before and after to the two sums (only their low eight bits
// count). x86-64 only; the AVX2 one only where the CPU reports AVX2.
void DataFile_XorScrambleBlocksSse2(std::uint8_t* blocks, std::size_t blockCount, std::uint64_t firstBlock,
                                    int passCount, const std::uint8_t* seeds, std::uint64_t sums[2]);
void DataFile_XorScrambleBlocksAvx2(std::uint8_t* blocks, std::size_t blockCount, std::uint64_t firstBlock,
                                    int passCount, const std::uint8_t* seeds, std::uint64_t sums[2]);
// The AVX-512 one (with the byte permutes and the bit-matrix multiply, on 32-byte vectors)
// only where the CPU reports those.
void DataFile_XorScrambleBlocksAvx512(std::uint8_t* blocks, std::size_t blockCount, std::uint64_t firstBlock,
                                      int passCount, const std::uint8_t* seeds, std::uint64_t sums[2]);

// The descrambling of data and save files at every vector level this CPU runs, against
// the scalar level and against the rule written out here one byte at a time: pass p
// (strides 1, 2, 5) XORs every stride-th byte, counted from the body's start, with its
// own generator's draw (x = x * 214013 + 2531011 from the pass's seed, draw
// (x >> 16) & 0x7FFF) shifted right by 12; the sums are the 8-bit sums of the bytes
// before and after.
//
// Each input runs the whole-body entry at every level over the same bytes placed at a
// chosen distance from an aligned address, and the block entries of the vector levels
// on its whole blocks as if they stood at a chosen block of a long body.
//
// Input: the pass count (a byte, 0 to 4: none or more than three are the entry's own
// cases), the distance from alignment (a byte, modulo 64), the three seeds, the first
// block of the block entries (six bytes), then the body.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "FuzzSupport.h"
#include "data/DataFileScramble.h"

namespace {

constexpr std::uint32_t Multiplier = 214013u;
constexpr std::uint32_t Increment = 2531011u;
constexpr std::size_t Strides[3] = {1, 2, 5};
constexpr std::size_t BlockBytes = 320;

[[noreturn]] void Mismatch(const char* level, const char* what, std::size_t at)
{
    std::fprintf(stderr, "==fuzz== scrambling at level %s differs from the rule: %s (byte %zu)\n", level, what, at);
    std::abort();
}

// The generator `steps` draws on, stepping by squares of the affine step.
std::uint32_t Jump(std::uint32_t x, std::uint64_t steps)
{
    std::uint32_t m = Multiplier, c = Increment;
    for (; steps != 0; steps >>= 1) {
        if ((steps & 1) != 0)
            x = x * m + c;
        c = c * m + c;
        m = m * m;
    }
    return x;
}

std::uint8_t Key(std::uint32_t x)
{
    return static_cast<std::uint8_t>(((x >> 16) & 0x7FFF) >> 12);
}

struct Sums {
    std::uint8_t before = 0, after = 0;
};

// Bytes counted from body position `first` (a multiple of every stride), passes as given.
Sums ModelPasses(std::uint8_t* bytes, std::size_t count, std::uint64_t first, int passCount, const std::uint8_t* seeds)
{
    Sums sums;
    for (std::size_t i = 0; i < count; ++i)
        sums.before = static_cast<std::uint8_t>(sums.before + bytes[i]);
    for (int pass = 0; pass < passCount; ++pass) {
        const std::size_t stride = Strides[pass];
        std::uint32_t x = Jump(seeds[pass], first / stride);
        for (std::size_t i = 0; i < count; i += stride) {
            x = x * Multiplier + Increment;
            bytes[i] = static_cast<std::uint8_t>(bytes[i] ^ Key(x));
        }
    }
    for (std::size_t i = 0; i < count; ++i)
        sums.after = static_cast<std::uint8_t>(sums.after + bytes[i]);
    return sums;
}

void Compare(const char* level, const std::uint8_t* got, const std::uint8_t* want, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        if (got[i] != want[i])
            Mismatch(level, "a byte", i);
}

const char* const LevelNames[] = {"scalar", "SSE2", "AVX2", "AVX-512"};

// The bytes at `distance` past a 64-byte boundary of a block of exactly their size
// (plus the distance), so that a read or write past them is caught.
struct Placed {
    explicit Placed(const std::vector<std::uint8_t>& bytes, std::size_t distance)
        : storage(new std::uint8_t[bytes.size() + 64 + distance])
    {
        const auto base = reinterpret_cast<std::uintptr_t>(storage.get());
        at = storage.get() + ((64 - base % 64) % 64) + distance;
        if (!bytes.empty())
            std::memcpy(at, bytes.data(), bytes.size());
    }
    std::unique_ptr<std::uint8_t[]> storage;
    std::uint8_t* at;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::Input input(data, size);
    const int passCount = input.Byte() % 5;
    const std::size_t distance = input.Byte() % 64;
    const std::uint8_t seeds[3] = {input.Byte(), input.Byte(), input.Byte()};
    std::uint64_t firstBlock = 0;
    for (int i = 0; i < 6; ++i)
        firstBlock |= static_cast<std::uint64_t>(input.Byte()) << (8 * i);
    const std::vector<std::uint8_t> body = input.Rest();
    const std::size_t count = body.size();
    const int passes = passCount > 3 ? 3 : passCount;

    // The rule over the whole body; an empty body or no pass changes nothing and sums to 0.
    std::vector<std::uint8_t> want = body;
    Sums wantSums;
    if (count > 0 && passes > 0)
        wantSums = ModelPasses(want.data(), count, 0, passes, seeds);

    std::uint8_t wantByteSum = 0;
    for (std::uint8_t byte : want)
        wantByteSum = static_cast<std::uint8_t>(wantByteSum + byte);

    const ScrambleLevel best = DataFile_ScrambleBestLevel();
    for (int level = 0; level <= static_cast<int>(best); ++level) {
        DataFile_ScrambleForceLevel(static_cast<ScrambleLevel>(level));
        Placed placed(body, distance);
        const ScrambleSums sums = DataFile_XorScramblePasses(placed.at, count, passCount, seeds);
        Compare(LevelNames[level], placed.at, want.data(), count);
        if (sums.before != wantSums.before || sums.after != wantSums.after)
            Mismatch(LevelNames[level], "the sums", count);
        if (DataFile_ByteSum(placed.at, count) != wantByteSum)
            Mismatch(LevelNames[level], "the byte sum", count);
    }
    DataFile_ScrambleForceLevel(best);

#if defined(__x86_64__)
    // The block entries on the whole blocks, as blocks firstBlock on of a longer body.
    const std::size_t blocks = count / BlockBytes;
    if (blocks > 0 && passes > 0) {
        const std::size_t blockBytes = blocks * BlockBytes;
        std::vector<std::uint8_t> plain(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(blockBytes));
        std::vector<std::uint8_t> wantBlocks = plain;
        const Sums blockSums = ModelPasses(wantBlocks.data(), blockBytes, firstBlock * BlockBytes, passes, seeds);
        using BlockEntry = void (*)(std::uint8_t*, std::size_t, std::uint64_t, int, const std::uint8_t*, std::uint64_t*);
        const BlockEntry entries[] = {nullptr, &DataFile_XorScrambleBlocksSse2, &DataFile_XorScrambleBlocksAvx2,
                                      &DataFile_XorScrambleBlocksAvx512};
        for (int level = 1; level <= static_cast<int>(best); ++level) {
            Placed placed(plain, distance);
            std::uint64_t sums[2] = {0, 0};
            entries[level](placed.at, blocks, firstBlock, passes, seeds, sums);
            Compare(LevelNames[level], placed.at, wantBlocks.data(), blockBytes);
            if (static_cast<std::uint8_t>(sums[0]) != blockSums.before ||
                static_cast<std::uint8_t>(sums[1]) != blockSums.after)
                Mismatch(LevelNames[level], "the block sums", blockBytes);
        }
    }
#endif
    return 0;
}

// The scrambling passes with AVX-512's byte permutes and bit-matrix multiply, on 32-byte
// vectors. A key is bits 28 to 30 of a draw's state, bits 4 to 6 of its top byte: one
// two-table byte permute takes the top bytes of sixteen states straight to where their
// keys go (every byte for the first pass, every second for the second, every fifth for
// the third, the other bytes cleared), the three passes' bytes are XORed together, and
// one bit-matrix multiply turns each byte into its key. Only called when the CPU reports
// the instructions (DataFileScramble.cpp): everything this file includes is compiled
// before the target region opens, for the baseline.
#include "data/DataFileScramble.h"

#if defined(__x86_64__) || defined(_M_X64)

#include <immintrin.h>

#include <array>

namespace {

constexpr int Vectors = static_cast<int>(ScrambleBlockBytes / 32);   // ten per block
// A state vector holds eight consecutive draws; a block takes 40, 20 and 8 of them for
// the three passes.
constexpr int StateVectors = Vectors * 4;

// Permute indexes over two state vectors (64 bytes, 16 states): the top byte of state i
// is byte 4i + 3.
constexpr std::uint8_t TopByte(int state)
{
    return static_cast<std::uint8_t>(4 * state + 3);
}

// Every byte: byte p takes state p mod 16 (the low and high halves come from two pairs).
constexpr std::array<std::uint8_t, 32> EveryByteIndex()
{
    std::array<std::uint8_t, 32> index{};
    for (int p = 0; p < 32; ++p)
        index[static_cast<std::size_t>(p)] = TopByte(p % 16);
    return index;
}

// Every second byte: byte 2i takes state i.
constexpr std::array<std::uint8_t, 32> EverySecondIndex()
{
    std::array<std::uint8_t, 32> index{};
    for (int p = 0; p < 32; p += 2)
        index[static_cast<std::size_t>(p)] = TopByte(p / 2);
    return index;
}

// Every fifth byte: five vectors (160 bytes) take 32 states, four state vectors; vector r
// draws on the pair of state vectors starting at FifthsPair[r].
constexpr int FifthsPair[5] = {0, 0, 1, 2, 2};

constexpr std::array<std::array<std::uint8_t, 32>, 5> EveryFifthIndexes()
{
    std::array<std::array<std::uint8_t, 32>, 5> indexes{};
    for (int r = 0; r < 5; ++r) {
        for (int p = 0; p < 32; ++p) {
            const int position = 32 * r + p;
            if (position % 5 == 0)
                indexes[static_cast<std::size_t>(r)][static_cast<std::size_t>(p)] =
                    TopByte(position / 5 - 8 * FifthsPair[r]);
        }
    }
    return indexes;
}

constexpr std::array<std::uint32_t, 5> EveryFifthMasks()
{
    std::array<std::uint32_t, 5> masks{};
    for (int r = 0; r < 5; ++r) {
        for (int p = 0; p < 32; ++p) {
            if ((32 * r + p) % 5 == 0)
                masks[static_cast<std::size_t>(r)] |= 1u << p;
        }
    }
    return masks;
}

alignas(32) constexpr std::array<std::uint8_t, 32> EveryByte = EveryByteIndex();
alignas(32) constexpr std::array<std::uint8_t, 32> EverySecond = EverySecondIndex();
alignas(32) constexpr std::array<std::array<std::uint8_t, 32>, 5> EveryFifth = EveryFifthIndexes();
constexpr std::array<std::uint32_t, 5> EveryFifthMask = EveryFifthMasks();
constexpr std::uint32_t EverySecondMask = 0x55555555u;

// Output bit i of the bit-matrix multiply is the parity of the byte ANDed with matrix
// byte 7 - i: bits 4, 5 and 6 go to bits 0, 1 and 2, the rest is cleared.
constexpr long long TopBitsToKey = 0x1020400000000000LL;

}  // namespace

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,avx512f,avx512bw,avx512vl,avx512vbmi,gfni"))), \
                             apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,avx512f,avx512bw,avx512vl,avx512vbmi,gfni")
#endif

namespace {

// The affine steps of 8 k draws, k = 0 .. StateVectors, in every lane.
struct Jumps {
    __m256i multiplier[StateVectors + 1];
    __m256i increment[StateVectors + 1];

    Jumps()
    {
        for (int k = 0; k <= StateVectors; ++k) {
            // c is where 0 goes, m what 1 adds to it.
            const auto draws = static_cast<std::uint64_t>(8 * k);
            const std::uint32_t c = DataFile_JumpGenerator(0, draws);
            multiplier[k] = _mm256_set1_epi32(static_cast<int>(DataFile_JumpGenerator(1, draws) - c));
            increment[k] = _mm256_set1_epi32(static_cast<int>(c));
        }
    }

    // The states 8 k draws on from the first vector's.
    __m256i At(__m256i first, int k) const
    {
        return _mm256_add_epi32(_mm256_mullo_epi32(first, multiplier[k]), increment[k]);
    }
};

// The states of draws firstDraw .. firstDraw + 7 (draw d is the state after d + 1 steps
// from the seed).
__m256i FirstStates(std::uint8_t seed, std::uint64_t firstDraw)
{
    alignas(32) std::uint32_t lanes[8];
    for (int j = 0; j < 8; ++j)
        lanes[j] = DataFile_JumpGenerator(seed, firstDraw + static_cast<std::uint64_t>(j) + 1);
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(lanes));
}

inline __m256i Load(const std::array<std::uint8_t, 32>& bytes)
{
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(bytes.data()));
}

// The sum of 32 bytes, modulo 256 as the callers take it.
inline std::uint64_t ByteTotal(__m256i bytes)
{
    const __m256i pairs = _mm256_sad_epu8(bytes, _mm256_setzero_si256());
    const __m128i halves = _mm_add_epi64(_mm256_castsi256_si128(pairs), _mm256_extracti128_si256(pairs, 1));
    return static_cast<std::uint64_t>(_mm_cvtsi128_si64(halves)) +
           static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(halves, halves)));
}

template <int Passes>
void XorBlocks(std::uint8_t* blocks, std::size_t blockCount, std::uint64_t firstBlock, const std::uint8_t* seeds,
               std::uint64_t sums[2])
{
    static const Jumps jumps;
    const __m256i everyByte = Load(EveryByte);
    const __m256i everySecond = Load(EverySecond);
    __m256i everyFifth[5];
    for (int r = 0; r < 5; ++r)
        everyFifth[r] = Load(EveryFifth[static_cast<std::size_t>(r)]);
    const __m256i toKey = _mm256_set1_epi64x(TopBitsToKey);

    __m256i first1 = FirstStates(seeds[0], firstBlock * ScrambleBlockBytes);
    __m256i first2 = FirstStates(Passes >= 2 ? seeds[1] : 0, firstBlock * (ScrambleBlockBytes / 2));
    __m256i first5 = FirstStates(Passes >= 3 ? seeds[2] : 0, firstBlock * (ScrambleBlockBytes / 5));
    // Bytes add up modulo 256 lane by lane; only the sums' low eight bits are used.
    __m256i before = _mm256_setzero_si256();
    __m256i after = _mm256_setzero_si256();
    for (std::size_t b = 0; b < blockCount; ++b) {
        auto* block = reinterpret_cast<__m256i*>(blocks + b * ScrambleBlockBytes);
        for (int cycle = 0; cycle < 2; ++cycle) {
            __m256i fifths[4] = {};
            if constexpr (Passes >= 3) {
                for (int k = 0; k < 4; ++k)
                    fifths[k] = jumps.At(first5, 4 * cycle + k);
            }
            for (int r = 0; r < 5; ++r) {
                const int v = 5 * cycle + r;
                const __m256i low = _mm256_permutex2var_epi8(jumps.At(first1, 4 * v), everyByte,
                                                             jumps.At(first1, 4 * v + 1));
                const __m256i high = _mm256_permutex2var_epi8(jumps.At(first1, 4 * v + 2), everyByte,
                                                              jumps.At(first1, 4 * v + 3));
                __m256i tops = _mm256_blend_epi32(low, high, 0xF0);
                if constexpr (Passes >= 2) {
                    const __m256i seconds = _mm256_maskz_permutex2var_epi8(
                        EverySecondMask, jumps.At(first2, 2 * v), everySecond, jumps.At(first2, 2 * v + 1));
                    if constexpr (Passes >= 3) {
                        const __m256i fifth = _mm256_maskz_permutex2var_epi8(
                            EveryFifthMask[static_cast<std::size_t>(r)], fifths[FifthsPair[r]], everyFifth[r],
                            fifths[FifthsPair[r] + 1]);
                        tops = _mm256_ternarylogic_epi32(tops, seconds, fifth, 0x96);
                    } else {
                        tops = _mm256_xor_si256(tops, seconds);
                    }
                }
                const __m256i key = _mm256_gf2p8affine_epi64_epi8(tops, toKey, 0);
                const __m256i plain = _mm256_loadu_si256(block + v);
                const __m256i mixed = _mm256_xor_si256(plain, key);
                _mm256_storeu_si256(block + v, mixed);
                before = _mm256_add_epi8(before, plain);
                after = _mm256_add_epi8(after, mixed);
            }
        }
        first1 = jumps.At(first1, StateVectors);
        if constexpr (Passes >= 2)
            first2 = jumps.At(first2, StateVectors / 2);
        if constexpr (Passes >= 3)
            first5 = jumps.At(first5, StateVectors / 5);
    }
    sums[0] += ByteTotal(before);
    sums[1] += ByteTotal(after);
}

}  // namespace

void DataFile_XorScrambleBlocksAvx512(std::uint8_t* blocks, std::size_t blockCount, std::uint64_t firstBlock,
                                      int passCount, const std::uint8_t* seeds, std::uint64_t sums[2])
{
    if (passCount >= 3)
        XorBlocks<3>(blocks, blockCount, firstBlock, seeds, sums);
    else if (passCount == 2)
        XorBlocks<2>(blocks, blockCount, firstBlock, seeds, sums);
    else
        XorBlocks<1>(blocks, blockCount, firstBlock, seeds, sums);
}

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#endif

// The scrambling passes on AVX2: thirty-two draws per step. Only called when the CPU
// reports AVX2 (DataFileScramble.cpp), so the build keeps the x86-64 baseline: the AVX2
// code is confined to the target region below, and everything this file includes is
// compiled before the region opens, for the baseline.
#include "data/DataFileScramble.h"

#if defined(__x86_64__) || defined(_M_X64)

#include <immintrin.h>

#include <array>

namespace {

// Where the keys of the stride-5 pass go. Thirty-two keys cover 160 bytes, five vectors;
// the byte shuffle only moves bytes inside a 16-byte half, so vectors 0 and 1 take keys 0
// to 15 in both halves, vector 2 the keys as they lie (0 to 15 low, 16 to 31 high), and
// vectors 3 and 4 keys 16 to 31 in both halves. 0x80 clears the byte.
constexpr std::array<std::array<std::uint8_t, 32>, 5> FifthsMasks()
{
    std::array<std::array<std::uint8_t, 32>, 5> masks{};
    for (int r = 0; r < 5; ++r) {
        for (int b = 0; b < 32; ++b) {
            const int position = 32 * r + b;
            const int base = r < 2 ? 0 : r > 2 ? 16 : (b < 16 ? 0 : 16);
            masks[static_cast<std::size_t>(r)][static_cast<std::size_t>(b)] =
                position % 5 == 0 ? static_cast<std::uint8_t>(position / 5 - base) : 0x80;
        }
    }
    return masks;
}

alignas(32) constexpr std::array<std::array<std::uint8_t, 32>, 5> FifthsMask = FifthsMasks();

}  // namespace

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

namespace {

// The affine step of some number of draws, x -> x * m + c, in every lane.
struct Jump {
    __m256i multiplier;
    __m256i increment;
};

Jump JumpOf(std::uint64_t draws)
{
    // c is where 0 goes, m what 1 adds to it.
    const std::uint32_t c = DataFile_JumpGenerator(0, draws);
    return {_mm256_set1_epi32(static_cast<int>(DataFile_JumpGenerator(1, draws) - c)),
            _mm256_set1_epi32(static_cast<int>(c))};
}

inline __m256i Step(__m256i states, const Jump& jump)
{
    return _mm256_add_epi32(_mm256_mullo_epi32(states, jump.multiplier), jump.increment);
}

// Thirty-two draws become thirty-two key bytes in four vectors of states. The packs work
// in 16-byte halves, so the lanes are laid out for them: vector v, lane j holds draw
// 4v + j for j < 4 and draw 16 + 4v + (j - 4) above, and the packed bytes come out in draw
// order. Vectors 1 to 3 are vector 0 moved on by 4, 8 and 12 draws, each straight from
// vector 0, so that no multiplication waits on another.
inline __m256i Keys32(__m256i first, const Jump quarters[3])
{
    const __m256i k01 =
        _mm256_packus_epi32(_mm256_srli_epi32(first, 28), _mm256_srli_epi32(Step(first, quarters[0]), 28));
    const __m256i k23 = _mm256_packus_epi32(_mm256_srli_epi32(Step(first, quarters[1]), 28),
                                            _mm256_srli_epi32(Step(first, quarters[2]), 28));
    return _mm256_and_si256(_mm256_packus_epi16(k01, k23), _mm256_set1_epi8(7));
}

// The states of draws 0 to 3 and 16 to 19 from firstDraw on (draw d is the state after
// d + 1 steps from the seed).
__m256i FirstStates(std::uint8_t seed, std::uint64_t firstDraw)
{
    alignas(32) std::uint32_t lanes[8];
    for (int j = 0; j < 8; ++j) {
        const int draw = j < 4 ? j : 16 + (j - 4);
        lanes[j] = DataFile_JumpGenerator(seed, firstDraw + static_cast<std::uint64_t>(draw) + 1);
    }
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(lanes));
}

// The sum of 32 bytes, modulo 256 as the callers take it.
inline std::uint64_t ByteTotal(__m256i bytes)
{
    const __m256i total = _mm256_sad_epu8(bytes, _mm256_setzero_si256());
    const __m128i pairs = _mm_add_epi64(_mm256_castsi256_si128(total), _mm256_extracti128_si256(total, 1));
    return static_cast<std::uint64_t>(_mm_cvtsi128_si64(pairs)) +
           static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(pairs, pairs)));
}

}  // namespace

void DataFile_XorScrambleBlocksAvx2(std::uint8_t* blocks, std::size_t blockCount, std::uint64_t firstBlock,
                                    int passCount, const std::uint8_t* seeds, std::uint64_t sums[2])
{
    constexpr int Vectors = static_cast<int>(ScrambleBlockBytes / 32);
    // Each pass's states at the start of the block; every key vector of a block is made
    // from them by one jump of 32, 64, ... draws, and they move on by a whole block's
    // draws (320, 160 and 64) at its end.
    __m256i first1 = FirstStates(seeds[0], firstBlock * ScrambleBlockBytes);
    __m256i first2 = FirstStates(passCount >= 2 ? seeds[1] : 0, firstBlock * (ScrambleBlockBytes / 2));
    __m256i first5 = FirstStates(passCount >= 3 ? seeds[2] : 0, firstBlock * (ScrambleBlockBytes / 5));
    Jump quarters[3];
    for (int q = 0; q < 3; ++q)
        quarters[q] = JumpOf(static_cast<std::uint64_t>(4 * (q + 1)));
    Jump vectors[Vectors + 1];   // 32 x k draws
    for (int k = 0; k <= Vectors; ++k)
        vectors[k] = JumpOf(static_cast<std::uint64_t>(32 * k));
    __m256i masks[5];
    for (int r = 0; r < 5; ++r)
        masks[r] = _mm256_load_si256(reinterpret_cast<const __m256i*>(FifthsMask[static_cast<std::size_t>(r)].data()));
    const __m256i zero = _mm256_setzero_si256();
    // Bytes add up modulo 256 lane by lane; only the sums' low eight bits are used.
    __m256i before = zero;
    __m256i after = zero;
    for (std::size_t b = 0; b < blockCount; ++b) {
        __m256i key[Vectors];
        key[0] = Keys32(first1, quarters);
        for (int v = 1; v < Vectors; ++v)
            key[v] = Keys32(Step(first1, vectors[v]), quarters);
        first1 = Step(first1, vectors[Vectors]);
        if (passCount >= 2) {
            for (int v = 0; v < Vectors; v += 2) {
                const __m256i halves = v == 0 ? Keys32(first2, quarters) : Keys32(Step(first2, vectors[v / 2]), quarters);
                // Quarters 0, 2 | 1, 3, so that each half's low eight keys are the next
                // sixteen bytes' even ones.
                const __m256i spread = _mm256_permute4x64_epi64(halves, 0xD8);
                key[v] = _mm256_xor_si256(key[v], _mm256_unpacklo_epi8(spread, zero));
                key[v + 1] = _mm256_xor_si256(key[v + 1], _mm256_unpackhi_epi8(spread, zero));
            }
            first2 = Step(first2, vectors[Vectors / 2]);
        }
        if (passCount >= 3) {
            for (int v = 0; v < Vectors; v += 5) {
                const __m256i fifths = v == 0 ? Keys32(first5, quarters) : Keys32(Step(first5, vectors[v / 5]), quarters);
                const __m256i low = _mm256_permute2x128_si256(fifths, fifths, 0x00);
                const __m256i high = _mm256_permute2x128_si256(fifths, fifths, 0x11);
                key[v] = _mm256_xor_si256(key[v], _mm256_shuffle_epi8(low, masks[0]));
                key[v + 1] = _mm256_xor_si256(key[v + 1], _mm256_shuffle_epi8(low, masks[1]));
                key[v + 2] = _mm256_xor_si256(key[v + 2], _mm256_shuffle_epi8(fifths, masks[2]));
                key[v + 3] = _mm256_xor_si256(key[v + 3], _mm256_shuffle_epi8(high, masks[3]));
                key[v + 4] = _mm256_xor_si256(key[v + 4], _mm256_shuffle_epi8(high, masks[4]));
            }
            first5 = Step(first5, vectors[2]);
        }
        std::uint8_t* block = blocks + b * ScrambleBlockBytes;
        for (int v = 0; v < Vectors; ++v) {
            __m256i* at = reinterpret_cast<__m256i*>(block) + v;
            const __m256i plain = _mm256_loadu_si256(at);
            const __m256i mixed = _mm256_xor_si256(plain, key[v]);
            _mm256_storeu_si256(at, mixed);
            before = _mm256_add_epi8(before, plain);
            after = _mm256_add_epi8(after, mixed);
        }
    }
    sums[0] += ByteTotal(before);
    sums[1] += ByteTotal(after);
}

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#endif

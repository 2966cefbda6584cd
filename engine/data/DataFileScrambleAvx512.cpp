// The scrambling passes with AVX-512's byte permutes and bit-matrix multiply, on 64-byte
// vectors: a block is five of them. A key is bits 28 to 30 of a draw's state, bits 4 to
// 6 of its top byte: two-table byte permutes take the top bytes of the states straight to
// where their keys go (every byte for the first pass, every second for the second, every
// fifth for the third, the other bytes cleared), the three passes' bytes are XORed
// together, and one bit-matrix multiply turns each byte into its key. The work is bound
// by the multiplies that step the generators, one per draw in each lane, so the full
// vector width halves the instructions per byte. Only called when the CPU reports the
// instructions (DataFileScramble.cpp): everything this file includes is compiled before
// the target region opens, for the baseline.
#include "data/DataFileScramble.h"

#if defined(__x86_64__) || defined(_M_X64)

#include <immintrin.h>

#include <array>

namespace {

constexpr int Vectors = static_cast<int>(ScrambleBlockBytes / 64);   // five per block
// A state vector holds sixteen consecutive draws; a block takes 20, 10 and 4 of them for
// the three passes.
constexpr int StateVectors = Vectors * 4;
constexpr int LanesPerVector = 16;

// Permute indexes over two state vectors (128 bytes, 32 states): the top byte of state i
// is byte 4i + 3.
constexpr std::uint8_t TopByte(int state)
{
    return static_cast<std::uint8_t>(4 * state + 3);
}

// Every byte: the low half of a vector takes the 32 states of one pair, the high half
// those of the next pair, each byte p from state p mod 32.
constexpr std::array<std::uint8_t, 64> EveryByteIndex()
{
    std::array<std::uint8_t, 64> index{};
    for (int p = 0; p < 64; ++p)
        index[static_cast<std::size_t>(p)] = TopByte(p % 32);
    return index;
}

// Every second byte: byte 2i takes state i.
constexpr std::array<std::uint8_t, 64> EverySecondIndex()
{
    std::array<std::uint8_t, 64> index{};
    for (int p = 0; p < 64; p += 2)
        index[static_cast<std::size_t>(p)] = TopByte(p / 2);
    return index;
}

// Every fifth byte: the block's five vectors take its 64 states, four state vectors;
// vector r draws on the pair of state vectors starting at FifthsPair(r), the first pair
// that holds its first state (and the last pair for the last vector).
constexpr int FifthsPair(int r)
{
    const int firstState = (64 * r + 4) / 5;
    const int pair = firstState / LanesPerVector;
    return pair > 2 ? 2 : pair;
}

constexpr std::array<std::array<std::uint8_t, 64>, Vectors> EveryFifthIndexes()
{
    std::array<std::array<std::uint8_t, 64>, Vectors> indexes{};
    for (int r = 0; r < Vectors; ++r) {
        for (int p = 0; p < 64; ++p) {
            const int position = 64 * r + p;
            if (position % 5 == 0)
                indexes[static_cast<std::size_t>(r)][static_cast<std::size_t>(p)] =
                    TopByte(position / 5 - LanesPerVector * FifthsPair(r));
        }
    }
    return indexes;
}

constexpr std::array<std::uint64_t, Vectors> EveryFifthMasks()
{
    std::array<std::uint64_t, Vectors> masks{};
    for (int r = 0; r < Vectors; ++r) {
        for (int p = 0; p < 64; ++p) {
            if ((64 * r + p) % 5 == 0)
                masks[static_cast<std::size_t>(r)] |= std::uint64_t{1} << p;
        }
    }
    return masks;
}

// Every state a fifths permute picks lies in the pair it draws on.
constexpr bool FifthsFitTheirPairs()
{
    for (int r = 0; r < Vectors; ++r) {
        const int lastState = (64 * r + 63) / 5;
        const int firstState = (64 * r + 4) / 5;
        if (firstState < LanesPerVector * FifthsPair(r) || lastState >= LanesPerVector * (FifthsPair(r) + 2))
            return false;
    }
    return true;
}
static_assert(FifthsFitTheirPairs());

alignas(64) constexpr std::array<std::uint8_t, 64> EveryByte = EveryByteIndex();
alignas(64) constexpr std::array<std::uint8_t, 64> EverySecond = EverySecondIndex();
alignas(64) constexpr std::array<std::array<std::uint8_t, 64>, Vectors> EveryFifth = EveryFifthIndexes();
constexpr std::array<std::uint64_t, Vectors> EveryFifthMask = EveryFifthMasks();
constexpr std::uint64_t EverySecondMask = 0x5555555555555555u;
constexpr std::uint64_t HighHalfMask = 0xFFFFFFFF00000000u;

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

// The affine steps of 16 k draws, k = 0 .. StateVectors, in every lane.
struct Jumps {
    __m512i multiplier[StateVectors + 1];
    __m512i increment[StateVectors + 1];

    Jumps()
    {
        for (int k = 0; k <= StateVectors; ++k) {
            // c is where 0 goes, m what 1 adds to it.
            const auto draws = static_cast<std::uint64_t>(LanesPerVector * k);
            const std::uint32_t c = DataFile_JumpGenerator(0, draws);
            multiplier[k] = _mm512_set1_epi32(static_cast<int>(DataFile_JumpGenerator(1, draws) - c));
            increment[k] = _mm512_set1_epi32(static_cast<int>(c));
        }
    }

    // The states 16 k draws on from the first vector's.
    __m512i At(__m512i first, int k) const
    {
        return _mm512_add_epi32(_mm512_mullo_epi32(first, multiplier[k]), increment[k]);
    }
};

// The states of draws firstDraw .. firstDraw + 15 (draw d is the state after d + 1 steps
// from the seed).
__m512i FirstStates(std::uint8_t seed, std::uint64_t firstDraw)
{
    alignas(64) std::uint32_t lanes[LanesPerVector];
    for (int j = 0; j < LanesPerVector; ++j)
        lanes[j] = DataFile_JumpGenerator(seed, firstDraw + static_cast<std::uint64_t>(j) + 1);
    return _mm512_load_si512(lanes);
}

inline __m512i Load(const std::array<std::uint8_t, 64>& bytes)
{
    return _mm512_load_si512(bytes.data());
}

// The sum of 64 bytes, modulo 256 as the callers take it.
inline std::uint64_t ByteTotal(__m512i bytes)
{
    alignas(64) std::uint64_t pairs[8];
    _mm512_store_si512(pairs, _mm512_sad_epu8(bytes, _mm512_setzero_si512()));
    std::uint64_t total = 0;
    for (std::uint64_t pair : pairs)
        total += pair;
    return total;
}

template <int Passes>
void XorBlocks(std::uint8_t* blocks, std::size_t blockCount, std::uint64_t firstBlock, const std::uint8_t* seeds,
               std::uint64_t sums[2])
{
    static const Jumps jumps;
    const __m512i everyByte = Load(EveryByte);
    const __m512i everySecond = Load(EverySecond);
    __m512i everyFifth[Vectors];
    for (int r = 0; r < Vectors; ++r)
        everyFifth[r] = Load(EveryFifth[static_cast<std::size_t>(r)]);
    const __m512i toKey = _mm512_set1_epi64(TopBitsToKey);

    __m512i first1 = FirstStates(seeds[0], firstBlock * ScrambleBlockBytes);
    __m512i first2 = FirstStates(Passes >= 2 ? seeds[1] : 0, firstBlock * (ScrambleBlockBytes / 2));
    __m512i first5 = FirstStates(Passes >= 3 ? seeds[2] : 0, firstBlock * (ScrambleBlockBytes / 5));
    // Bytes add up modulo 256 lane by lane; only the sums' low eight bits are used.
    __m512i before = _mm512_setzero_si512();
    __m512i after = _mm512_setzero_si512();
    for (std::size_t b = 0; b < blockCount; ++b) {
        std::uint8_t* block = blocks + b * ScrambleBlockBytes;
        __m512i fifths[4] = {};
        if constexpr (Passes >= 3) {
            for (int k = 0; k < 4; ++k)
                fifths[k] = jumps.At(first5, k);
        }
        for (int v = 0; v < Vectors; ++v) {
            // The low half from the states of pair 4v, 4v + 1, the high half from 4v + 2, 4v + 3.
            const __m512i low =
                _mm512_permutex2var_epi8(jumps.At(first1, 4 * v), everyByte, jumps.At(first1, 4 * v + 1));
            const __m512i high =
                _mm512_permutex2var_epi8(jumps.At(first1, 4 * v + 2), everyByte, jumps.At(first1, 4 * v + 3));
            __m512i tops = _mm512_mask_blend_epi8(HighHalfMask, low, high);
            if constexpr (Passes >= 2) {
                const __m512i seconds = _mm512_maskz_permutex2var_epi8(
                    EverySecondMask, jumps.At(first2, 2 * v), everySecond, jumps.At(first2, 2 * v + 1));
                if constexpr (Passes >= 3) {
                    const int pair = FifthsPair(v);
                    const __m512i fifth =
                        _mm512_maskz_permutex2var_epi8(EveryFifthMask[static_cast<std::size_t>(v)], fifths[pair],
                                                       everyFifth[v], fifths[pair + 1]);
                    tops = _mm512_ternarylogic_epi32(tops, seconds, fifth, 0x96);
                } else {
                    tops = _mm512_xor_si512(tops, seconds);
                }
            }
            const __m512i key = _mm512_gf2p8affine_epi64_epi8(tops, toKey, 0);
            const __m512i plain = _mm512_loadu_si512(block + 64 * v);
            const __m512i mixed = _mm512_xor_si512(plain, key);
            _mm512_storeu_si512(block + 64 * v, mixed);
            before = _mm512_add_epi8(before, plain);
            after = _mm512_add_epi8(after, mixed);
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

/*
 * Implements the body scrambling. Each pass runs the generator x = x * 214013 + 2531011 from its
 * own seed and XORs every stride-th byte with bits 28 to 30 of each state; because XOR is its own
 * inverse, the same call scrambles and descrambles. DataFile_XorScramblePasses picks a path by the
 * level kept in Forced(): it hands whole blocks to the SSE2, AVX2 or AVX-512 block routine, then
 * finishes the remaining bytes one by one. DataFile_JumpGenerator starts each generator where the
 * blocks left it. The level is detected once and can be lowered, never set above the detected one,
 * and byte sums before and after are taken in the same sweep.
 */
#include "data/DataFileScramble.h"

#if defined(__x86_64__) || defined(_M_X64)
#include <emmintrin.h>
#define MD_SCRAMBLE_X86 1
#endif

namespace {

constexpr std::uint32_t GeneratorMultiplier = 214013u;
constexpr std::uint32_t GeneratorIncrement = 2531011u;

// The key of a draw: bits 28 to 30 of the state (the draw, (x >> 16) & 0x7FFF, shifted
// right by 12).
inline std::uint8_t Key(std::uint32_t state)
{
    return static_cast<std::uint8_t>((state >> 28) & 7);
}

// One pass at a time: every stride-th byte XORed with its draw's key. The draws come from
// eight interleaved sequences, each stepping eight draws at a time, which gives the same
// draws as stepping one at a time without waiting on each multiplication in turn.
void XorPassScalar(std::uint8_t* p, std::size_t count, std::size_t stride, std::uint8_t seed)
{
    constexpr int Lanes = 8;
    // One draw per position that is a multiple of the stride: 12 bytes at stride 5 need (12 + 4) /
    // 5 = 3 draws, for bytes 0, 5 and 10.
    const std::size_t draws = (count + stride - 1) / stride;
    std::uint32_t lane[Lanes];
    std::uint32_t x = seed;
    // Lane j starts at the state of draw j, which is j + 1 steps from the seed.
    for (std::uint32_t& state : lane) {
        x = x * GeneratorMultiplier + GeneratorIncrement;
        state = x;
    }
    std::uint32_t laneMultiplier = 1;
    std::uint32_t laneIncrement = 0;
    // Composes eight steps into one affine map: m^8 and c * (m^7 + ... + 1), all mod 2^32.
    for (int i = 0; i < Lanes; ++i) {
        laneMultiplier *= GeneratorMultiplier;
        laneIncrement = laneIncrement * GeneratorMultiplier + GeneratorIncrement;
    }
    std::size_t k = 0;
    for (; k + Lanes <= draws; k += Lanes) {
        for (int j = 0; j < Lanes; ++j) {
            std::uint8_t& byte = p[(k + static_cast<std::size_t>(j)) * stride];
            byte = static_cast<std::uint8_t>(byte ^ Key(lane[j]));
            // Lane j now holds draw k + 8 + j.
            lane[j] = lane[j] * laneMultiplier + laneIncrement;
        }
    }
    // Fewer than eight draws remain, and lanes 0, 1, ... already hold exactly those next draws in
    // order.
    for (int j = 0; k < draws; ++k, ++j)
        p[k * stride] = static_cast<std::uint8_t>(p[k * stride] ^ Key(lane[j]));
}

std::uint8_t ByteSumScalar(const std::uint8_t* bytes, std::size_t count)
{
    // unsigned wraps modulo 2^32, a multiple of 256, so the low byte stays the exact sum mod 256.
    unsigned total = 0;
    for (std::size_t i = 0; i < count; ++i)
        total += bytes[i];
    return static_cast<std::uint8_t>(total);
}

ScrambleLevel DetectLevel()
{
#if defined(MD_SCRAMBLE_X86) && defined(__GNUC__)
    // The GCC/Clang builtins. AVX-512 is chosen only when all five features are present, and SSE2
    // is the floor, since every x86-64 processor has it; other compilers and processors get the
    // scalar path.
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("gfni"))
        return ScrambleLevel::Avx512;
    if (__builtin_cpu_supports("avx2"))
        return ScrambleLevel::Avx2;
    return ScrambleLevel::Sse2;
#else
    return ScrambleLevel::Scalar;
#endif
}

ScrambleLevel& Forced()
{
    // Starts at the best level on first use and is shared by every later pass until
    // DataFile_ScrambleForceLevel changes it.
    static ScrambleLevel level = DataFile_ScrambleBestLevel();
    return level;
}

}  // namespace

ScrambleLevel DataFile_ScrambleBestLevel()
{
    // Detected once; later calls return the cached level.
    static const ScrambleLevel best = DetectLevel();
    return best;
}

ScrambleLevel DataFile_ScrambleCurrentLevel()
{
    return Forced();
}

void DataFile_ScrambleForceLevel(ScrambleLevel level)
{
    const ScrambleLevel best = DataFile_ScrambleBestLevel();
    // A request whose enum value is above the best level's is lowered to the best level, so
    // instructions the processor lacks are never chosen.
    Forced() = static_cast<int>(level) > static_cast<int>(best) ? best : level;
}

std::uint32_t DataFile_JumpGenerator(std::uint32_t state, std::uint64_t steps)
{
    // Composes the affine step x * m + c with itself by squaring.
    std::uint32_t multiplier = GeneratorMultiplier;
    std::uint32_t increment = GeneratorIncrement;
    // Steps 0 returns state unchanged. Example, steps 3 (binary 11): bit 0 applies one step, then
    // the squared map (m * m, c * m + c) applies two more.
    while (steps != 0) {
        if (steps & 1)
            state = state * multiplier + increment;
        increment = increment * multiplier + increment;
        multiplier *= multiplier;
        steps >>= 1;
    }
    return state;
}

std::uint8_t DataFile_ByteSum(const std::uint8_t* bytes, std::size_t count)
{
#if defined(MD_SCRAMBLE_X86)
    const __m128i zero = _mm_setzero_si128();
    __m128i total = zero;
    std::size_t i = 0;
    // _mm_sad_epu8 against zero adds each 8 bytes into a 64-bit lane. The two lanes and the tail
    // under 16 bytes are added at the end and truncated to 8 bits.
    for (; i + 16 <= count; i += 16)
        total = _mm_add_epi64(total, _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i)), zero));
    const auto vectorSum = static_cast<std::uint64_t>(_mm_cvtsi128_si64(total)) +
                           static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(total, total)));
    return static_cast<std::uint8_t>(vectorSum + ByteSumScalar(bytes + i, count - i));
#else
    return ByteSumScalar(bytes, count);
#endif
}

ScrambleSums DataFile_XorScramblePasses(std::uint8_t* body, std::size_t count, int passCount,
                                        const std::uint8_t* seeds)
{
    ScrambleSums sums;
    // A null body, no bytes or no passes changes nothing and leaves sums as constructed.
    if (body == nullptr || count == 0 || passCount <= 0)
        return sums;
    if (passCount > 3)
        passCount = 3;
    const ScrambleLevel level = Forced();
    // The scalar path sweeps the body once to sum it, once per pass, and once more to sum again.
    if (level == ScrambleLevel::Scalar) {
        sums.before = ByteSumScalar(body, count);
        for (int pass = 0; pass < passCount; ++pass)
            XorPassScalar(body, count, ScrambleStrides[pass], seeds[pass]);
        sums.after = ByteSumScalar(body, count);
        return sums;
    }

    std::size_t blocks = 0;
    std::uint64_t blockSums[2] = {0, 0};
#if defined(MD_SCRAMBLE_X86)
    // Only whole blocks go to the vector routines, drawing from block 0. Without x86 support,
    // blocks stays 0 and the loop below handles every byte.
    blocks = count / ScrambleBlockBytes;
    if (level == ScrambleLevel::Avx512)
        DataFile_XorScrambleBlocksAvx512(body, blocks, 0, passCount, seeds, blockSums);
    else if (level == ScrambleLevel::Avx2)
        DataFile_XorScrambleBlocksAvx2(body, blocks, 0, passCount, seeds, blockSums);
    else
        DataFile_XorScrambleBlocksSse2(body, blocks, 0, passCount, seeds, blockSums);
#endif

    // The bytes after the last whole block, one at a time, each pass's generator taken
    // on from the draws the blocks used.
    const std::size_t done = blocks * ScrambleBlockBytes;
    std::uint32_t state[3] = {};
    for (int pass = 0; pass < passCount; ++pass)
        state[pass] = DataFile_JumpGenerator(seeds[pass], done / ScrambleStrides[pass]);
    unsigned before = static_cast<unsigned>(blockSums[0]);
    unsigned after = static_cast<unsigned>(blockSums[1]);
    for (std::size_t i = done; i < count; ++i) {
        std::uint8_t key = 0;
        // Each pass draws only at positions that are multiples of its stride, and the keys of the
        // passes XOR together, the same as applying the passes one after another.
        for (int pass = 0; pass < passCount; ++pass) {
            if (i % ScrambleStrides[pass] == 0) {
                state[pass] = state[pass] * GeneratorMultiplier + GeneratorIncrement;
                key = static_cast<std::uint8_t>(key ^ Key(state[pass]));
            }
        }
        // The sums continue from the 64-bit block sums; only their low 8 bits are kept.
        before += body[i];
        body[i] = static_cast<std::uint8_t>(body[i] ^ key);
        after += body[i];
    }
    sums.before = static_cast<std::uint8_t>(before);
    sums.after = static_cast<std::uint8_t>(after);
    return sums;
}

// ---- SSE2: sixteen draws per step ----

#if defined(MD_SCRAMBLE_X86)

namespace {

// The low 32 bits of four products (SSE2 has only the 32 x 32 -> 64 multiply of the even
// lanes). The multiplier is the same in every lane.
inline __m128i MulLow32(__m128i a, __m128i sameInEveryLane)
{
    // _mm_mul_epu32 multiplies only lanes 0 and 2. Shifting right by 32 brings lanes 1 and 3 into
    // those places, and the shuffles and the unpack put each low half back in order 0, 1, 2, 3.
    const __m128i even = _mm_mul_epu32(a, sameInEveryLane);
    const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), sameInEveryLane);
    return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                              _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
}

// Sixteen consecutive draws of one generator: vector v, lane j holds draw 4v + j; each
// step moves every lane sixteen draws on.
struct KeyStream16 {
    __m128i state[4];
    __m128i multiplier;
    __m128i increment;

    KeyStream16(std::uint8_t seed, std::uint64_t firstDraw)
    {
        for (int v = 0; v < 4; ++v) {
            alignas(16) std::uint32_t lanes[4];
            for (int j = 0; j < 4; ++j)
                lanes[j] = DataFile_JumpGenerator(seed, firstDraw + static_cast<std::uint64_t>(4 * v + j) + 1);
            state[v] = _mm_load_si128(reinterpret_cast<const __m128i*>(lanes));
        }
        // Sixteen draws as one step x * m + c: c is where 0 goes, m what 1 adds to it.
        const std::uint32_t c = DataFile_JumpGenerator(0, 16);
        multiplier = _mm_set1_epi32(static_cast<int>(DataFile_JumpGenerator(1, 16) - c));
        increment = _mm_set1_epi32(static_cast<int>(c));
    }

    // The next sixteen keys, one per byte.
    __m128i Next()
    {
        // Shifting by 28 leaves values 0 to 15, which the signed pack keeps unchanged; k01 holds
        // draws 0 to 7 and k23 draws 8 to 15.
        const __m128i k01 = _mm_packs_epi32(_mm_srli_epi32(state[0], 28), _mm_srli_epi32(state[1], 28));
        const __m128i k23 = _mm_packs_epi32(_mm_srli_epi32(state[2], 28), _mm_srli_epi32(state[3], 28));
        for (__m128i& s : state)
            s = _mm_add_epi32(MulLow32(s, multiplier), increment);
        // The keys are taken before the states advance, and the mask drops bit 31, leaving the
        // 3-bit key.
        return _mm_and_si128(_mm_packus_epi16(k01, k23), _mm_set1_epi8(7));
    }
};

}  // namespace

void DataFile_XorScrambleBlocksSse2(std::uint8_t* blocks, std::size_t blockCount, std::uint64_t firstBlock,
                                    int passCount, const std::uint8_t* seeds, std::uint64_t sums[2])
{
    constexpr std::size_t Vectors = ScrambleBlockBytes / 16;
    // The firstBlock earlier blocks used that many draws per pass: one per byte, one per two bytes
    // and one per five bytes.
    KeyStream16 pass1(seeds[0], firstBlock * ScrambleBlockBytes);
    // Streams for passes beyond passCount are built from seed 0 but never drawn from.
    KeyStream16 pass2(passCount >= 2 ? seeds[1] : 0, firstBlock * (ScrambleBlockBytes / 2));
    KeyStream16 pass5(passCount >= 3 ? seeds[2] : 0, firstBlock * (ScrambleBlockBytes / 5));
    const __m128i zero = _mm_setzero_si128();
    __m128i before = zero;
    __m128i after = zero;
    alignas(16) std::uint8_t key[ScrambleBlockBytes];
    alignas(16) std::uint8_t fifths[ScrambleBlockBytes / 5];
    for (std::size_t b = 0; b < blockCount; ++b) {
        __m128i* keyVectors = reinterpret_cast<__m128i*>(key);
        for (std::size_t v = 0; v < Vectors; ++v)
            keyVectors[v] = pass1.Next();
        // One stride-2 Next gives sixteen keys for 32 bytes; unpacking with zero puts each key on
        // an even byte and 0 on the odd one.
        if (passCount >= 2) {
            for (std::size_t v = 0; v < Vectors; v += 2) {
                const __m128i halves = pass2.Next();
                keyVectors[v] = _mm_xor_si128(keyVectors[v], _mm_unpacklo_epi8(halves, zero));
                keyVectors[v + 1] = _mm_xor_si128(keyVectors[v + 1], _mm_unpackhi_epi8(halves, zero));
            }
        }
        if (passCount >= 3) {
            // fifths must be a whole number of 16-byte vectors, since only whole Next calls fill
            // it; key j lands on byte 5j.
            for (std::size_t v = 0; v < sizeof fifths / 16; ++v)
                _mm_store_si128(reinterpret_cast<__m128i*>(fifths) + v, pass5.Next());
            for (std::size_t j = 0; j < sizeof fifths; ++j)
                key[5 * j] = static_cast<std::uint8_t>(key[5 * j] ^ fifths[j]);
        }
        std::uint8_t* block = blocks + b * ScrambleBlockBytes;
        for (std::size_t v = 0; v < Vectors; ++v) {
            __m128i* at = reinterpret_cast<__m128i*>(block) + v;
            const __m128i plain = _mm_loadu_si128(at);
            const __m128i mixed = _mm_xor_si128(plain, keyVectors[v]);
            _mm_storeu_si128(at, mixed);
            // The sums of the plain and the mixed bytes build up in 64-bit lanes and are added to
            // sums, not stored, so the caller must set sums to 0 first.
            before = _mm_add_epi64(before, _mm_sad_epu8(plain, zero));
            after = _mm_add_epi64(after, _mm_sad_epu8(mixed, zero));
        }
    }
    sums[0] += static_cast<std::uint64_t>(_mm_cvtsi128_si64(before)) +
               static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(before, before)));
    sums[1] += static_cast<std::uint64_t>(_mm_cvtsi128_si64(after)) +
               static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(after, after)));
}

#endif

// Vector forms of the image blits' pixel loops (SSE2, and AVX2 where the CPU
// has it), called by MdMemImgDrawBlit.cpp for the contiguous stretch of each
// row or run; the scalar loops stay the reference and draw what is left.
//
// A vector span computes exactly the bytes its scalar loop computes: every
// table the scalar kernels read (multiplyTable, signedScaleTable) is replaced
// by the closed formula it holds, and every product is worked in lanes wide
// enough to hold it. The instruction set is picked once at start-up; a span
// function is picked once per call, outside the pixel loop.
#pragma once

#include <cstddef>
#include <cstdint>

namespace MdLib {

// What a span reads of the call besides its pixels, gathered once per call.
struct SoftVectorSpanParams {
  std::uint32_t colorKey;
  const std::uint8_t* palette;     // 2048-byte palette buffer (palette sources)
  const std::uint8_t* graphTable;  // blendGraphTable (graph-weighted spans)
  std::uint32_t param;             // blendParam clamped to 0..255
  std::uint32_t bright;            // 0x00RRGGBB
};

// Which pixels a span computes and in which form.
enum class SoftVectorForm {
  kOpaque,      // every pixel in the opaque form (no transparency test)
  kKeyed,       // pixels equal to the colour key skipped, the rest opaque
  kAlpha,       // every pixel of an alpha source in the alpha form
  kAlphaTrans,  // alpha 0 skipped, 255 opaque, the rest in the alpha form
  kAlphaFull,   // alpha 255 opaque, the rest (alpha 0 too) in the alpha form
};

// One span variant: the loop's compile-time choices, as values.
struct SoftVectorVariant {
  int colorType;   // MEMIMG_COLORTYPE_R5G6B5 or MEMIMG_COLORTYPE_XRGB8
  int sourceKind;  // 0 palette, 1 direct, 2 direct with alpha
  int mode;        // 0, 1, 2, 3, 4, 10, 11 (after the parameter tests)
  bool graph;
  bool bright;
  SoftVectorForm form;
};

// The rows a span call draws: `rows` rows, each next one `src`, `dst` and
// `graph` bytes on from the one before (strides of any sign).
struct SoftVectorSteps {
  int rows;
  std::ptrdiff_t src, dst, graph;
};
inline constexpr SoftVectorSteps kSoftVectorOneRow{1, 0, 0, 0};

// Draws `count` consecutive pixels of each row: s, d and g (the blend-graph
// bytes, null without) at the first of them in the first row. `room` (at
// least count) is how many pixels from there each row holds in source,
// destination and graph: a span may read them and write their bytes back
// unchanged. Returns how many leading pixels of every row it drew; the caller
// draws the rest with its scalar loop. (The spans of this file draw all of a
// span at least one vector wide, its last vector overlapping the one before,
// and a shorter one where the room holds a whole vector; otherwise they leave
// it to the caller, having drawn nothing.) Many rows in one call keep the
// call's set-up out of the row loop.
using SoftVectorSpan = int (*)(const SoftVectorSpanParams& params, const std::uint8_t* s, std::uint8_t* d,
                               const std::uint8_t* g, int count, int room, const SoftVectorSteps& steps);

// The rows of a run-length walk: `height` rows of `width` pixels, the first
// row's pixels at src, dst and graph (the blend-graph bytes, null without),
// each next row `srcPitch`, `dstPitch` and `graphPitch` bytes on, and the
// codes of all rows from `code` on (checked by the caller to fit the rows).
struct SoftVectorRows {
  const std::uint8_t* code;
  const std::uint8_t* src;
  std::ptrdiff_t srcPitch;
  std::uint8_t* dst;
  std::ptrdiff_t dstPitch;
  const std::uint8_t* graph;
  std::ptrdiff_t graphPitch;
  int width;
  int height;
};

// The whole run-length walk of a draw. Returns false, having drawn and read
// nothing, where it leaves the draw to the caller's scalar walk (rows
// narrower than one vector).
using SoftVectorRunWalk = bool (*)(const SoftVectorSpanParams& params, const SoftVectorRows& rows);

enum class SoftVectorLevel { kScalar, kSse2, kAvx2 };

// The span of a variant for the current level, or null where the scalar loop
// draws it (no vector form, or the scalar level).
SoftVectorSpan SoftVectorSpanFor(const SoftVectorVariant& variant);
// The run-length walk of a variant (its form is not used) for the current
// level, or null.
SoftVectorRunWalk SoftVectorRunWalkFor(const SoftVectorVariant& variant);

// The level in use: the best the CPU has, unless a test forced another.
SoftVectorLevel SoftVectorCurrentLevel();
// The best level this CPU runs.
SoftVectorLevel SoftVectorBestLevel();
// Tests and benchmarks: forces a level (one above the CPU's best is lowered to
// it). Main thread only, between draws.
void SoftVectorForceLevel(SoftVectorLevel level);

// Per instruction set; null for a variant without a vector form.
SoftVectorSpan SoftVectorSpanSse2(const SoftVectorVariant& variant);
SoftVectorSpan SoftVectorSpanAvx2(const SoftVectorVariant& variant);
SoftVectorRunWalk SoftVectorRunWalkSse2(const SoftVectorVariant& variant);
SoftVectorRunWalk SoftVectorRunWalkAvx2(const SoftVectorVariant& variant);

// The span and the run-length walk of one variant.
struct SoftVectorLoops {
  SoftVectorSpan span;
  SoftVectorRunWalk runWalk;
};

// The loops of one instruction set for one destination format and source
// kind, each compiled in a file of its own (MdMemImgDrawBlit<Set><Kind><Bits>.cpp);
// the variant's format and kind are not looked at again.
SoftVectorLoops SoftVectorLoopsSse2Palette16(const SoftVectorVariant& variant);
SoftVectorLoops SoftVectorLoopsSse2Direct16(const SoftVectorVariant& variant);
SoftVectorLoops SoftVectorLoopsSse2Alpha16(const SoftVectorVariant& variant);
SoftVectorLoops SoftVectorLoopsSse2Palette32(const SoftVectorVariant& variant);
SoftVectorLoops SoftVectorLoopsSse2Direct32(const SoftVectorVariant& variant);
SoftVectorLoops SoftVectorLoopsSse2Alpha32(const SoftVectorVariant& variant);
SoftVectorLoops SoftVectorLoopsAvx2Palette16(const SoftVectorVariant& variant);
SoftVectorLoops SoftVectorLoopsAvx2Direct16(const SoftVectorVariant& variant);
SoftVectorLoops SoftVectorLoopsAvx2Alpha16(const SoftVectorVariant& variant);
SoftVectorLoops SoftVectorLoopsAvx2Palette32(const SoftVectorVariant& variant);
SoftVectorLoops SoftVectorLoopsAvx2Direct32(const SoftVectorVariant& variant);
SoftVectorLoops SoftVectorLoopsAvx2Alpha32(const SoftVectorVariant& variant);

}  // namespace MdLib

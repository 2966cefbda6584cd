// Rotated and scaled image draws of the software renderer: the unmirrored
// draw walks the turned image's bounding box and maps each destination pixel
// back into the source in 14.18 fixed point; mirrored draws and four-corner
// figures are drawn as two textured triangles.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <type_traits>

#include "MdBase.h"
#include "MdMemImgDrawBlitVector.h"
#include "MdMemImgDrawFunction3.h"
#include "MdMemImgDrawPrimitive.h"
#include "MdMemImgPixelMath.h"

namespace MdLib {

std::uint8_t* SoftSrcRowTable[SOFT_ROTATE_ROW_TABLE_SIZE];
std::uint8_t* SoftBlendRowTable[SOFT_ROTATE_ROW_TABLE_SIZE];

namespace {

// 14.18 fixed point: one pixel.
constexpr std::int32_t kFixedOne = 1 << 18;
constexpr int kFixedShift = 18;
constexpr float kFixedOneFloat = 262144.0f;

// Truncation of a single-precision value toward zero; NaN and values outside
// the 32-bit range give INT32_MIN.
std::int32_t TruncFloat(float value) { return TruncateDoubleToInt(static_cast<double>(value)); }

// 14.18 to whole pixels, rounding toward zero.
std::int32_t FixedToPixels(std::int32_t value) { return value / kFixedOne; }

// 32-bit arithmetic that wraps, as the fixed-point set-up is defined.
std::int32_t WrapAdd(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
std::int32_t WrapSub(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}
std::int32_t WrapMul(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}
std::int32_t WrapToFixed(std::int32_t pixels) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(pixels) << kFixedShift);
}

// ---- Pixel loops -----------------------------------------------------------------

enum class SourceKind { kPalette, kDirect, kDirectAlpha };

// Everything the walk needs, fixed before the first pixel.
struct RotateWalk {
  std::uint8_t* dst;          // pixel (left, top) of the box
  std::ptrdiff_t pitch;       // destination pitch
  int rows;                   // box rows
  int count;                  // box pixels per row
  std::uint32_t startU, startV;
  std::uint32_t du, dv;       // per pixel
  std::uint32_t rowU, rowV;   // per row
  std::uint32_t limitU, limitV;  // source width and height in 14.18
};

struct LeafContext {
  SoftBlendParams params;
  const void* palette;        // entries in the destination's format
  std::uint32_t key;          // key colour (palette index or pixel word)
  // Whether the rows may go through the blits' vector spans (the tables are
  // built and the destination shares no bytes with the source or the blend
  // graph), and what those read of the call.
  bool vectorSpans;
  SoftVectorSpanParams vectorParams;
};

// Source pixels gathered per vector call of a row, and the buffer's pixels
// beyond them that a vector span may read (one vector).
constexpr int kGatherPixels = 256;
constexpr int kGatherSlack = 8;

// The blits' vector span that draws this leaf's pixels from gathered texels,
// or null. The rules match the blits' except for an alpha texel of alpha 0
// with the key on, which the modes that do not skip it draw in the alpha
// form: those take the form that skips nothing.
template <class F, SourceKind K, int Mode, bool kGraph, bool kBright, bool kKey, bool kSkipZeroAlpha>
SoftVectorSpan RotateVectorSpan(const LeafContext& ctx) {
  if (!ctx.vectorSpans) return nullptr;
  // Mode 0's plain copy of whole pixels: the texel loads are the work, and
  // gathering them first only adds a copy.
  if constexpr (Mode == 0 && !kGraph && !kBright && !kKey && K == SourceKind::kDirect) return nullptr;
  SoftVectorForm form = kKey ? SoftVectorForm::kKeyed : SoftVectorForm::kOpaque;
  if constexpr (K == SourceKind::kDirectAlpha) {
    form = !kKey ? SoftVectorForm::kAlpha : (kSkipZeroAlpha ? SoftVectorForm::kAlphaTrans : SoftVectorForm::kAlphaFull);
  }
  const int kind = K == SourceKind::kPalette ? 0 : (K == SourceKind::kDirect ? 1 : 2);
  return SoftVectorSpanFor(SoftVectorVariant{F::kColorType, kind, Mode, kGraph, kBright, form});
}

// One leaf: destination format F, source kind, blend mode, blend graph,
// bright and colour key fixed; per pixel only the bounds test, the key or
// alpha test and the mode's arithmetic remain, and where the CPU has a
// vector span for the leaf, the rows are gathered and drawn by it.
template <class F, SourceKind K, int Mode, bool kGraph, bool kBright, bool kKey>
void RunLeaf(const RotateWalk& walk, const LeafContext& context) {
  // Local copies: stores through byte pointers may alias anything, and the
  // loop should keep these in registers rather than reload them per pixel.
  const RotateWalk w = walk;
  const LeafContext ctx = context;
  using Pixel = typename F::Pixel;
  constexpr std::ptrdiff_t kBytes = F::kBytes;
  using Kernel = SoftBlendKernel<Mode, F, kGraph, kBright>;
  // With the colour key on, alpha 0 skips the pixel in these modes; in the
  // others it is the alpha form with a weight of 0.
  constexpr bool kSkipZeroAlpha = Mode <= 3 || (F::kBytes == 2 && Mode == 10);
  const Pixel* const palette = static_cast<const Pixel*>(ctx.palette);
  const std::uint8_t* const graphTable = SoftDrawState.blendGraphTable;
  const SoftBlendParams& bp = ctx.params;
  // One destination pixel from source pixel (x, y), inside the source.
  auto drawPixel = [&](std::uint8_t* D, std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* const src = SoftSrcRowTable[y];
    std::uint32_t g = 0;
    if constexpr (kGraph) g = graphTable[SoftBlendRowTable[y][x]];
    if constexpr (K == SourceKind::kPalette) {
      const std::uint8_t index = src[x];
      if constexpr (kKey) {
        if (index == ctx.key) return;
      }
      Kernel::Opaque(bp, palette[index], D, g);
    } else if constexpr (K == SourceKind::kDirect) {
      const std::uint32_t s = SoftLoad<F>(src + x * kBytes);
      if constexpr (kKey) {
        if (s == ctx.key) return;
      }
      Kernel::Opaque(bp, s, D, g);
    } else {
      // 32-bit: alpha in the fourth byte; R5G6B5: the colour word, then
      // the alpha byte, in a 4-byte cell.
      std::uint32_t s;
      std::uint32_t a;
      if constexpr (F::kBytes == 4) {
        s = SoftLoad<F>(src + x * 4u);
        a = s >> 24;
      } else {
        s = SoftLoad<F>(src + x * 4u);
        a = src[x * 4u + 2];
      }
      if constexpr (!kKey) {
        Kernel::Alpha(bp, s, a, D, g);
      } else if (a == 255) {
        Kernel::Opaque(bp, s, D, g);
      } else if (!(kSkipZeroAlpha && a == 0)) {
        Kernel::Alpha(bp, s, a, D, g);
      }
    }
  };
  const SoftVectorSpan span = RotateVectorSpan<F, K, Mode, kGraph, kBright, kKey, kSkipZeroAlpha>(ctx);
  // The vector path's gather buffers, set once so that the lanes a short
  // span reads past its pixels hold defined bytes.
  constexpr std::ptrdiff_t kTexelBytes = K == SourceKind::kPalette ? 1 : (K == SourceKind::kDirect ? kBytes : 4);
  alignas(32) std::uint8_t texels[(kGatherPixels + kGatherSlack) * kTexelBytes];
  alignas(32) std::uint8_t graphBytes[kGatherPixels + kGatherSlack];
  if (span != nullptr) {
    std::memset(texels, 0, sizeof(texels));
    std::memset(graphBytes, 0, sizeof(graphBytes));
  }
  std::uint8_t* rowStart = w.dst;
  for (int r = 0; r < w.rows; ++r, rowStart += w.pitch) {
    const std::uint32_t rowU = w.startU + static_cast<std::uint32_t>(r) * w.rowU;
    const std::uint32_t rowV = w.startV + static_cast<std::uint32_t>(r) * w.rowV;
    std::uint32_t u = rowU;
    std::uint32_t v = rowV;
    if (span != nullptr) {
      // Each stretch of pixels inside the source: its texels (and blend-graph
      // bytes) gathered, then drawn as a 1:1 row is (each destination pixel
      // depends on its own texel and graph byte only); what the span leaves
      // is drawn per pixel.
      for (int i = 0; i < w.count;) {
        if (u >= w.limitU || v >= w.limitV) {
          ++i, u += w.du, v += w.dv;
          continue;
        }
        const int start = i;
        int n = 0;
        do {
          const std::uint32_t x = u >> kFixedShift;
          const std::uint32_t y = v >> kFixedShift;
          std::memcpy(texels + n * kTexelBytes, SoftSrcRowTable[y] + x * kTexelBytes, kTexelBytes);
          if constexpr (kGraph) graphBytes[n] = SoftBlendRowTable[y][x];
          ++n, ++i, u += w.du, v += w.dv;
        } while (n < kGatherPixels && i < w.count && u < w.limitU && v < w.limitV);
        std::uint8_t* D = rowStart + start * kBytes;
        const int left = w.count - start;
        const int room = left < kGatherPixels + kGatherSlack ? left : kGatherPixels + kGatherSlack;
        const int done = span(ctx.vectorParams, texels, D, kGraph ? graphBytes : nullptr, n, room, kSoftVectorOneRow);
        for (int j = done; j < n; ++j) {
          const std::uint32_t at = static_cast<std::uint32_t>(start + j);
          drawPixel(D + j * kBytes, (rowU + at * w.du) >> kFixedShift, (rowV + at * w.dv) >> kFixedShift);
        }
      }
      continue;
    }
    std::uint8_t* D = rowStart;
    for (int i = 0; i < w.count; ++i, D += kBytes, u += w.du, v += w.dv) {
      if (u >= w.limitU || v >= w.limitV) continue;
      drawPixel(D, u >> kFixedShift, v >> kFixedShift);
    }
  }
}

template <class Fn>
void WithFlag(bool flag, Fn&& fn) {
  if (flag) fn(std::true_type{});
  else fn(std::false_type{});
}

template <class F, SourceKind K, int Mode>
void RunMode(const RotateWalk& w, const LeafContext& ctx, bool graph, bool bright, bool key) {
  WithFlag(graph, [&](auto g) {
    WithFlag(bright, [&](auto b) {
      WithFlag(key, [&](auto k) {
        RunLeaf<F, K, Mode, decltype(g)::value, decltype(b)::value, decltype(k)::value>(w, ctx);
      });
    });
  });
}

// The blend mode and its parameter tests, then the leaf.
template <class F, SourceKind K>
void RunSourceKind(const RotateWalk& w, const LeafContext& ctx, std::uint32_t mode, bool graph, bool bright,
                   bool key) {
  const std::uint32_t p = ctx.params.param;
  switch (mode) {
    case 0:
      RunMode<F, K, 0>(w, ctx, graph, bright, key);
      return;
    case 1:
      if (p == 0) return;
      if (p == 255) RunMode<F, K, 0>(w, ctx, graph, bright, key);
      else RunMode<F, K, 1>(w, ctx, graph, bright, key);
      return;
    case 2:
      if (p == 0) return;
      RunMode<F, K, 2>(w, ctx, graph, bright, key);
      return;
    case 3:
      // A palette source runs at parameter 0 too, subtracting 0.
      if (p == 0 && K != SourceKind::kPalette) return;
      RunMode<F, K, 3>(w, ctx, graph, bright, key);
      return;
    case 4:
      RunMode<F, K, 4>(w, ctx, graph, bright, key);
      return;
    case 10:
      RunMode<F, K, 10>(w, ctx, graph, bright, key);
      return;
    case 11:
      RunMode<F, K, 11>(w, ctx, graph, bright, key);
      return;
    default:
      return;  // modes 5 to 9, above 11, and negative ones have no rule
  }
}

template <class F>
void RunFormat(const RotateWalk& w, const LeafContext& ctx, SourceKind kind, std::uint32_t mode, bool graph,
               bool bright, bool key) {
  switch (kind) {
    case SourceKind::kPalette:
      RunSourceKind<F, SourceKind::kPalette>(w, ctx, mode, graph, bright, key);
      return;
    case SourceKind::kDirect:
      RunSourceKind<F, SourceKind::kDirect>(w, ctx, mode, graph, bright, key);
      return;
    case SourceKind::kDirectAlpha:
      RunSourceKind<F, SourceKind::kDirectAlpha>(w, ctx, mode, graph, bright, key);
      return;
  }
}

bool IsUsableImage(const MEMIMG* image) {
  return image != nullptr && image->block != nullptr && image->pixels != nullptr;
}

// Whether the pixel bytes of two images (their rows, first to last) may share
// memory.
bool PixelsOverlap(const MEMIMG* a, int aBytes, const MEMIMG* b, int bBytes) {
  auto end = [](const MEMIMG* image, int bytes) {
    return reinterpret_cast<std::uintptr_t>(image->pixels) +
           static_cast<std::uintptr_t>(image->height - 1) * static_cast<std::uintptr_t>(image->block->pitch) +
           static_cast<std::uintptr_t>(image->width) * static_cast<std::uintptr_t>(bytes);
  };
  const std::uintptr_t aBegin = reinterpret_cast<std::uintptr_t>(a->pixels);
  const std::uintptr_t bBegin = reinterpret_cast<std::uintptr_t>(b->pixels);
  return aBegin < end(b, bBytes) && bBegin < end(a, aBytes);
}

// The source's bytes per pixel as the loops read it.
int SourceTexelBytes(const MemImgPixelBlock& block) {
  if (block.usePalette != 0) return 1;
  if (block.colorType == MEMIMG_COLORTYPE_XRGB8) return 4;
  return block.hasAlpha != 0 ? 4 : 2;
}

}  // namespace

// ---- Four-corner figure ------------------------------------------------------------

void SoftDrawQuadImage(MEMIMG* dst, const MEMIMG* src, const SoftQuadCorners* corners, int trans,
                       const MEMIMG* blendGraph) {
  if (dst == nullptr || src == nullptr || corners == nullptr) return;
  const SoftQuadCorners::Point* pt = corners->point;
  std::int64_t minX = pt[0].x, maxX = pt[0].x, minY = pt[0].y, maxY = pt[0].y;
  for (int i = 1; i < 4; ++i) {
    if (pt[i].x < minX) minX = pt[i].x;
    if (pt[i].x > maxX) maxX = pt[i].x;
    if (pt[i].y < minY) minY = pt[i].y;
    if (pt[i].y > maxY) maxY = pt[i].y;
  }
  // The widened box only tells whether anything can be visible; the
  // triangles clip themselves.
  const BaseImageRect& clip = SoftDrawState.clipRect;
  auto clamp = [](std::int64_t value, std::int64_t low, std::int64_t high) {
    if (value > high) return high;
    if (value < low) return low;
    return value;
  };
  const std::int64_t left = clamp(minX - 2, clip.left, clip.right);
  const std::int64_t right = clamp(maxX + 4, clip.left, clip.right);
  const std::int64_t top = clamp(minY - 2, clip.top, clip.bottom);
  const std::int64_t bottom = clamp(maxY + 4, clip.top, clip.bottom);
  if (left == right || top == bottom) return;

  const std::int32_t w = src->width;
  const std::int32_t h = src->height;
  const SoftTriVertex first[3] = {
      {pt[0].x, pt[0].y, 0, 0}, {pt[1].x, pt[1].y, w, 0}, {pt[2].x, pt[2].y, 0, h}};
  const SoftTriVertex second[3] = {
      {pt[1].x, pt[1].y, w, 0}, {pt[2].x, pt[2].y, 0, h}, {pt[3].x, pt[3].y, w, h}};
  SoftDrawTriangle(dst, src, first, trans, blendGraph, 0);
  SoftDrawTriangle(dst, src, second, trans, blendGraph, 0);
}

// ---- Rotated and scaled image -------------------------------------------------------

void SoftDrawRotatedImage(MEMIMG* dst, const MEMIMG* src, int centreX, int centreY, float angle, float scaleX,
                          float scaleY, int trans, int mirrorX, int mirrorY, const MEMIMG* blendGraph) {
  if (!IsUsableImage(dst) || !IsUsableImage(src)) return;
  const MemImgPixelBlock& srcBlock = *src->block;
  const MemImgPixelBlock& dstBlock = *dst->block;
  // The colour key counts only for a source that has one.
  const bool key = trans != 0 && srcBlock.useColorKey != 0;
  if (srcBlock.colorType != dstBlock.colorType || !SoftIsDrawableTarget(dst)) return;
  // A scale of 0 would divide by zero below; a non-finite value has no
  // position at all.
  if (scaleX == 0.0f || scaleY == 0.0f || !std::isfinite(scaleX) || !std::isfinite(scaleY) ||
      !std::isfinite(angle))
    return;
  if (src->width <= 0 || src->height <= 0) return;
  if (srcBlock.usePalette != 0 && srcBlock.palette == nullptr) return;
  if (srcBlock.colorFormat != nullptr && srcBlock.colorFormat->bytesPerPixel != SourceTexelBytes(srcBlock))
    return;
  const std::uint32_t width = static_cast<std::uint32_t>(src->width);
  const std::uint32_t height = static_cast<std::uint32_t>(src->height);

  float sinNeg, cosNeg, sinPos, cosPos;
  ComputeSinCos(-angle, &sinNeg, &cosNeg);
  ComputeSinCos(angle, &sinPos, &cosPos);
  const std::int32_t Sn = TruncFloat(sinNeg * kFixedOneFloat);
  const std::int32_t Cn = TruncFloat(cosNeg * kFixedOneFloat);
  const std::int32_t S = TruncFloat(sinPos * kFixedOneFloat);
  const std::int32_t C = TruncFloat(cosPos * kFixedOneFloat);

  // Corners of the turned image in 14.18, each named after the source corner
  // that lands there.
  const float hw = static_cast<float>(width) * scaleX * 0.5f;
  const float hh = static_cast<float>(height) * scaleY * 0.5f;
  const float fC = static_cast<float>(C);
  const float fS = static_cast<float>(S);
  const std::int32_t A = TruncFloat(fC * hw - fS * hh);
  const std::int32_t B = TruncFloat(fC * hh + fS * hw);
  const std::int32_t D = TruncFloat(fC * hw + fS * hh);
  const std::int32_t E = TruncFloat(fC * hh - fS * hw);
  const std::int32_t cx = WrapToFixed(centreX);
  const std::int32_t cy = WrapToFixed(centreY);
  struct FixedPoint {
    std::int32_t x, y;
  };
  const FixedPoint tl{WrapSub(cx, A), WrapSub(cy, B)};
  const FixedPoint tr{WrapAdd(cx, D), WrapSub(cy, E)};
  const FixedPoint bl{WrapSub(cx, D), WrapAdd(cy, E)};
  const FixedPoint br{WrapAdd(cx, A), WrapAdd(cy, B)};

  if (mirrorX != 0 || mirrorY != 0) {
    // The corner order that mirrors the picture through the four-corner draw.
    const FixedPoint* order[4];
    if (mirrorX != 0 && mirrorY != 0) {
      order[0] = &br, order[1] = &bl, order[2] = &tr, order[3] = &tl;
    } else if (mirrorX != 0) {
      order[0] = &tr, order[1] = &tl, order[2] = &br, order[3] = &bl;
    } else {
      order[0] = &bl, order[1] = &br, order[2] = &tl, order[3] = &tr;
    }
    SoftQuadCorners corners;
    for (int i = 0; i < 4; ++i) {
      corners.point[i].x = FixedToPixels(order[i]->x);
      corners.point[i].y = FixedToPixels(order[i]->y);
    }
    SoftDrawQuadImage(dst, src, &corners, key ? 1 : 0, blendGraph);
    return;
  }

  // The row tables hold this many source rows; a taller source is refused
  // rather than written past them.
  if (height > static_cast<std::uint32_t>(SOFT_ROTATE_ROW_TABLE_SIZE)) return;

  // Bounding box of the corners, widened, then clipped; every pixel of it is
  // visited.
  std::int32_t minX = tl.x, maxX = tl.x, minY = tl.y, maxY = tl.y;
  for (const FixedPoint& p : {tr, bl, br}) {
    if (p.x < minX) minX = p.x;
    if (p.x > maxX) maxX = p.x;
    if (p.y < minY) minY = p.y;
    if (p.y > maxY) maxY = p.y;
  }
  BaseImageRect box{FixedToPixels(minX) - 2, FixedToPixels(minY) - 2, FixedToPixels(maxX) + 4,
                    FixedToPixels(maxY) + 4};
  ClipRectToArea(&box, SoftTargetClip(dst));
  if (box.left == box.right || box.top == box.bottom) return;

  // The box's top-left pixel mapped back into the source; the integer middle
  // of the source sits on the centre.
  const std::int32_t rx = WrapSub(box.left, centreX);
  const std::int32_t ry = WrapSub(box.top, centreY);
  const std::int32_t halfW = WrapToFixed(static_cast<std::int32_t>(width >> 1));
  const std::int32_t halfH = WrapToFixed(static_cast<std::int32_t>(height >> 1));
  const std::int32_t startU =
      WrapAdd(TruncFloat(static_cast<float>(WrapSub(WrapMul(rx, Cn), WrapMul(ry, Sn))) / scaleX), halfW);
  const std::int32_t startV =
      WrapAdd(TruncFloat(static_cast<float>(WrapAdd(WrapMul(rx, Sn), WrapMul(ry, Cn))) / scaleY), halfH);
  const std::int32_t du = TruncFloat(static_cast<float>(C) / scaleX);
  const std::int32_t dv = TruncFloat(static_cast<float>(Sn) / scaleY);
  // Row steps from the point one row below the box's last row.
  const std::int32_t rows = box.bottom - box.top;
  const std::int32_t by = WrapSub(box.bottom, centreY);
  const std::int32_t endU =
      WrapAdd(TruncFloat(static_cast<float>(WrapSub(WrapMul(rx, Cn), WrapMul(by, Sn))) / scaleX), halfW);
  const std::int32_t endV =
      WrapAdd(TruncFloat(static_cast<float>(WrapAdd(WrapMul(by, Cn), WrapMul(rx, Sn))) / scaleY), halfH);
  const std::int32_t rowU = WrapSub(endU, startU) / rows;
  const std::int32_t rowV = WrapSub(endV, startV) / rows;

  // Row tables from this draw only. The blend graph is read at the texel's
  // row and column: one that does not cover the source is not used.
  const std::ptrdiff_t srcPitch = srcBlock.pitch;
  for (std::uint32_t i = 0; i < height; ++i) SoftSrcRowTable[i] = src->pixels + static_cast<std::ptrdiff_t>(i) * srcPitch;
  const bool graph = IsUsableImage(blendGraph) && blendGraph->width >= src->width &&
                     blendGraph->height >= src->height;
  if (graph) {
    const std::ptrdiff_t graphPitch = blendGraph->block->pitch;
    for (std::uint32_t i = 0; i < height; ++i)
      SoftBlendRowTable[i] = blendGraph->pixels + static_cast<std::ptrdiff_t>(i) * graphPitch;
  }

  RotateWalk walk;
  walk.pitch = dstBlock.pitch;
  const int dstBytes = dstBlock.colorType == MEMIMG_COLORTYPE_XRGB8 ? 4 : 2;
  walk.dst = dst->pixels + static_cast<std::ptrdiff_t>(box.top) * walk.pitch +
             static_cast<std::ptrdiff_t>(box.left) * dstBytes;
  walk.rows = rows;
  walk.count = box.right - box.left;
  walk.startU = static_cast<std::uint32_t>(startU);
  walk.startV = static_cast<std::uint32_t>(startV);
  walk.du = static_cast<std::uint32_t>(du);
  walk.dv = static_cast<std::uint32_t>(dv);
  walk.rowU = static_cast<std::uint32_t>(rowU);
  walk.rowV = static_cast<std::uint32_t>(rowV);
  // Above 16383 columns every sample column lies inside the source anyway.
  walk.limitU = width >= (1u << (32 - kFixedShift)) ? 0xFFFFFFFFu : width << kFixedShift;
  walk.limitV = height << kFixedShift;

  LeafContext ctx{SoftMakeBlendParams(SoftDrawState.blendParam, SoftDrawState.bright), srcBlock.palette,
                  srcBlock.colorKey, false, SoftVectorSpanParams{}};
  // The vector spans compute the formulas the tables hold, and gather a
  // stretch of texels before drawing it: the scalar loop reads each texel
  // after drawing the pixels before it, so a destination that shares bytes
  // with the source or the blend graph keeps the scalar loop.
  ctx.vectorSpans = SoftDrawState.multiplyTable[255][255] == 255 &&
                    !PixelsOverlap(src, SourceTexelBytes(srcBlock), dst, dstBytes) &&
                    !(graph && PixelsOverlap(blendGraph, 1, dst, dstBytes));
  ctx.vectorParams = SoftVectorSpanParams{srcBlock.colorKey, static_cast<const std::uint8_t*>(srcBlock.palette),
                                          SoftDrawState.blendGraphTable, ctx.params.param, SoftDrawState.bright};
  const SourceKind kind = srcBlock.usePalette != 0 ? SourceKind::kPalette
                          : srcBlock.hasAlpha != 0 ? SourceKind::kDirectAlpha
                                                   : SourceKind::kDirect;
  const std::uint32_t mode = static_cast<std::uint32_t>(SoftDrawState.blendMode);
  const bool bright = SoftIsBrightActive(SoftDrawState.bright);
  if (dstBlock.colorType == MEMIMG_COLORTYPE_XRGB8)
    RunFormat<SoftPixel32>(walk, ctx, kind, mode, graph, bright, key);
  else
    RunFormat<SoftPixel16>(walk, ctx, kind, mode, graph, bright, key);
}

}  // namespace MdLib

// SoftDrawTriangle: one textured or flat triangle into a MEMIMG, without
// graphics hardware. This file holds the refusals, the set-up (14.18 fixed
// point, texture gradients, edges), the choice of the span variant and the
// flat-colour spans; the textured spans are in MdMemImgDrawTriangleSpans.cpp.
#include <algorithm>
#include <cstdint>
#include <limits>

#include "MdBase.h"
#include "MdMemImgDrawFunction3.h"
#include "MdMemImgDrawTriangleSpans.h"
#include "MdMemImgPixelMath.h"

namespace MdLib {

int TruncateDoubleToInt(double x) {
  // The base functions' conversion already gives the smallest integer for a
  // NaN or an out-of-range value; narrow its result the same way.
  const std::int64_t t = DoubleToInt64(x);
  if (t < std::numeric_limits<std::int32_t>::min() || t > std::numeric_limits<std::int32_t>::max()) {
    return std::numeric_limits<std::int32_t>::min();
  }
  return static_cast<int>(t);
}

namespace SoftTriangleDetail {
namespace {

// Whether the pixel bytes of two views (first row to last) may share memory.
bool ImageBytesOverlap(const MEMIMG* a, const MEMIMG* b) {
  auto range = [](const MEMIMG* image, std::uintptr_t* begin, std::uintptr_t* end) {
    const MemImgPixelBlock& block = *image->block;
    *begin = reinterpret_cast<std::uintptr_t>(image->pixels);
    *end = *begin + static_cast<std::uintptr_t>(image->height - 1) * static_cast<std::uintptr_t>(block.pitch) +
           static_cast<std::uintptr_t>(image->width) * static_cast<std::uintptr_t>(block.colorFormat->bytesPerPixel);
  };
  std::uintptr_t aBegin, aEnd, bBegin, bEnd;
  range(a, &aBegin, &aEnd);
  range(b, &bBegin, &bEnd);
  return aBegin < bEnd && bBegin < aEnd;
}

constexpr std::int32_t kHalfPixel = 1 << (kFixedShift - 1);

// 32-bit shifts and additions wrap: coordinates outside -8192..8191 wrap
// around instead of overflowing.
inline std::int32_t ToFixed(std::int32_t value) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(value) << kFixedShift);
}
inline std::int32_t WrapSub(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}
// Difference of two 14.18 values in whole units, truncated.
inline std::int32_t CellDifference(std::int32_t a, std::int32_t b) { return WrapSub(a, b) / (1 << kFixedShift); }

// A segment from (xa, ya) to (xb, yb); false when it spans no row.
bool MakeSegment(std::int32_t xa, std::int32_t ya, std::int32_t xb, std::int32_t yb, EdgeSegment* segment) {
  const std::int64_t rows = (static_cast<std::int64_t>(yb) - ya) / (1 << kFixedShift);
  if (rows <= 0) return false;
  segment->startX = xa;
  segment->startY = ya;
  segment->rows = static_cast<std::int32_t>(rows);
  segment->step = WrapSub(xb, xa) / segment->rows;
  return true;
}

// The flat colour in the target's format with bright folded in. A 16-bit
// colour is taken from the low 16 bits only.
std::uint32_t PrepareFlatColor(std::uint32_t color, int colorType, std::uint32_t bright) {
  const SoftBrightRows rows = SoftMakeBrightRows(bright);
  if (colorType == MEMIMG_COLORTYPE_R5G6B5) {
    const std::uint32_t c = color & 0xFFFFu;
    return (static_cast<std::uint32_t>(rows.red[c >> 11]) << 11) |
           (static_cast<std::uint32_t>(rows.green[(c & 0x07E0u) >> 5]) << 5) |
           static_cast<std::uint32_t>(rows.blue[c & 0x001Fu]);
  }
  return (color & 0xFF000000u) | ((static_cast<std::uint32_t>(rows.red[(color >> 16) & 0xFF]) & 0xFFu) << 16) |
         ((static_cast<std::uint32_t>(rows.green[(color >> 8) & 0xFF]) & 0xFFu) << 8) |
         (static_cast<std::uint32_t>(rows.blue[color & 0xFF]) & 0xFFu);
}

template <class F, int Mode>
void DrawFlatVariant(const TriContext& c) {
  using Kernel = SoftBlendKernel<Mode, F, false, false>;
  WalkTriangle<F::kBytes>(c, [&c](std::uint8_t* dst, std::int32_t n, std::int32_t, std::int32_t) {
    // Local copies: the byte stores could otherwise alias the shared record.
    const SoftBlendParams blend = c.blend;
    const std::uint32_t color = c.color;
    for (; n > 0; --n, dst += F::kBytes) Kernel::Opaque(blend, color, dst, 0);
  });
}

template <class F>
void DrawFlat(const TriContext& c, int mode) {
  switch (mode) {
    case 0: DrawFlatVariant<F, 0>(c); break;
    case 1: DrawFlatVariant<F, 1>(c); break;
    case 2: DrawFlatVariant<F, 2>(c); break;
    case 3: DrawFlatVariant<F, 3>(c); break;
    case 4: DrawFlatVariant<F, 4>(c); break;
    case 10: DrawFlatVariant<F, 10>(c); break;
    case 11: DrawFlatVariant<F, 11>(c); break;
    default: break;
  }
}

bool IsImageUsable(const MEMIMG* image) {
  return image != nullptr && image->magic == MEMIMG_MAGIC && image->block != nullptr &&
         image->pixels != nullptr && image->width > 0 && image->height > 0;
}

// Edges of the triangle from its y-order; false when an edge spans no row.
bool SetupEdges(const std::int32_t X[3], const std::int32_t Y[3], const int t[3], TriContext* c) {
  const int t0 = t[0], t1 = t[1], t2 = t[2];
  c->left.count = 1;
  c->right.count = 1;
  if (Y[t0] == Y[t1]) {
    // Flat top.
    const int upperLeft = X[t0] > X[t1] ? t1 : t0;
    const int upperRight = upperLeft == t0 ? t1 : t0;
    return MakeSegment(X[upperLeft], Y[upperLeft], X[t2], Y[t2], &c->left.segment[0]) &&
           MakeSegment(X[upperRight], Y[upperRight], X[t2], Y[t2], &c->right.segment[0]);
  }
  if (Y[t1] == Y[t2]) {
    // Flat bottom.
    const int leftEnd = X[t1] > X[t2] ? t2 : t1;
    const int rightEnd = leftEnd == t2 ? t1 : t2;
    return MakeSegment(X[t0], Y[t0], X[leftEnd], Y[leftEnd], &c->left.segment[0]) &&
           MakeSegment(X[t0], Y[t0], X[rightEnd], Y[rightEnd], &c->right.segment[0]);
  }
  // General: which side the middle vertex is on, from the inverse slopes.
  const double shortSlope = static_cast<double>(WrapSub(X[t1], X[t0])) /
                            (static_cast<double>(WrapSub(Y[t1], Y[t0])) / 262144.0);
  const double longSlope = static_cast<double>(WrapSub(X[t2], X[t0])) /
                           (static_cast<double>(WrapSub(Y[t2], Y[t0])) / 262144.0);
  if (longSlope > shortSlope) {
    // Middle vertex on the left.
    c->left.count = 2;
    return MakeSegment(X[t0], Y[t0], X[t1], Y[t1], &c->left.segment[0]) &&
           MakeSegment(X[t1], Y[t1], X[t2], Y[t2], &c->left.segment[1]) &&
           MakeSegment(X[t0], Y[t0], X[t2], Y[t2], &c->right.segment[0]);
  }
  // Middle vertex on the right; its lower segment starts one 14.18 unit to
  // the right of the vertex.
  c->right.count = 2;
  return MakeSegment(X[t0], Y[t0], X[t1], Y[t1], &c->right.segment[0]) &&
         MakeSegment(static_cast<std::int32_t>(static_cast<std::uint32_t>(X[t1]) + 1u), Y[t1], X[t2], Y[t2],
                     &c->right.segment[1]) &&
         MakeSegment(X[t0], Y[t0], X[t2], Y[t2], &c->left.segment[0]);
}

}  // namespace
}  // namespace SoftTriangleDetail

void SoftDrawTriangle(MEMIMG* target, const MEMIMG* source, const SoftTriVertex vertices[3], int trans,
                      const MEMIMG* blendImage, std::uint32_t color) {
  using namespace SoftTriangleDetail;
  if (!IsImageUsable(target) || vertices == nullptr) return;
  const MemImgPixelBlock& tb = *target->block;
  if (source != nullptr) {
    if (!IsImageUsable(source)) return;
    if (source->block->useColorKey == 0) trans = 0;
    if (source->block->colorType != tb.colorType) return;
  }
  if (tb.usePalette == 1 || tb.hasAlpha == 1) return;
  if (tb.colorType != MEMIMG_COLORTYPE_R5G6B5 && tb.colorType != MEMIMG_COLORTYPE_XRGB8) return;
  const bool target16 = tb.colorType == MEMIMG_COLORTYPE_R5G6B5;

  // Source kind.
  SourceKind kind = SourceKind::kDirect;
  if (source != nullptr) {
    const MemImgPixelBlock& sb = *source->block;
    if (sb.usePalette == 1) {
      if (sb.palette == nullptr) return;
      kind = SourceKind::kPalette;
    } else if (sb.hasAlpha == 1) {
      kind = SourceKind::kDirectAlpha;
    }
  }

  // Blend mode and the tests of p. The parameter is a table row: values
  // outside 0..255 are held to that range.
  const std::uint32_t mode = static_cast<std::uint32_t>(SoftDrawState.blendMode);
  const int param = std::clamp(SoftDrawState.blendParam, 0, 255);
  int drawMode;
  switch (mode) {
    case 0:
    case 4:
    case 10:
    case 11:
      drawMode = static_cast<int>(mode);
      break;
    case 1:
      if (param == 0) return;
      drawMode = param == 255 ? 0 : 1;
      break;
    case 2:
      if (param == 0) return;
      drawMode = 2;
      break;
    case 3:
      // Palette sources draw even at p = 0 (every pixel through the packed
      // subtraction of nothing).
      if (param == 0 && (source == nullptr || kind != SourceKind::kPalette)) return;
      drawMode = 3;
      break;
    default:
      return;
  }

  TriContext c{};
  c.targetPixels = target->pixels;
  c.targetPitch = tb.pitch;
  // The clip rectangle, held inside the target.
  const BaseImageRect& clip = SoftDrawState.clipRect;
  c.clipLeft = std::max(clip.left, 0);
  c.clipTop = std::max(clip.top, 0);
  c.clipRight = std::min(clip.right, target->width);
  c.clipBottom = std::min(clip.bottom, target->height);
  if (c.clipLeft >= c.clipRight || c.clipTop >= c.clipBottom) return;

  // Vertices in 14.18: positions on pixel centres, texel positions on corners.
  std::int32_t X[3], Y[3], U[3], V[3];
  for (int i = 0; i < 3; ++i) {
    X[i] = static_cast<std::int32_t>(static_cast<std::uint32_t>(ToFixed(vertices[i].x)) + kHalfPixel);
    Y[i] = static_cast<std::int32_t>(static_cast<std::uint32_t>(ToFixed(vertices[i].y)) + kHalfPixel);
    U[i] = ToFixed(vertices[i].u);
    V[i] = ToFixed(vertices[i].v);
  }

  // x-order k and y-order t in one exchange sort; equal keys keep their order.
  int k[3] = {0, 1, 2};
  int t[3] = {0, 1, 2};
  for (int i = 0; i < 2; ++i) {
    for (int j = i + 1; j < 3; ++j) {
      if (X[k[i]] > X[k[j]]) std::swap(k[i], k[j]);
      if (Y[t[i]] > Y[t[j]]) std::swap(t[i], t[j]);
    }
  }

  // Area and texture gradients, from the x-order.
  const std::int32_t dx1 = CellDifference(X[k[2]], X[k[0]]);
  const std::int32_t dy1 = CellDifference(Y[k[2]], Y[k[0]]);
  const std::int32_t dx2 = CellDifference(X[k[1]], X[k[0]]);
  const std::int32_t dy2 = CellDifference(Y[k[1]], Y[k[0]]);
  const std::int32_t area = dx1 * dy2 - dx2 * dy1;
  if (area == 0) return;
  if (source != nullptr) {
    const std::int32_t du1 = CellDifference(U[k[2]], U[k[0]]);
    const std::int32_t dv1 = CellDifference(V[k[2]], V[k[0]]);
    const std::int32_t du2 = CellDifference(U[k[1]], U[k[0]]);
    const std::int32_t dv2 = CellDifference(V[k[1]], V[k[0]]);
    const double d = static_cast<double>(area);
    const std::int32_t nux = du1 * dy2 - du2 * dy1;
    const std::int32_t nuy = du2 * dx1 - du1 * dx2;
    const std::int32_t nvx = dv1 * dy2 - dv2 * dy1;
    const std::int32_t nvy = dv2 * dx1 - dv1 * dx2;
    c.dudx = TruncateDoubleToInt(static_cast<double>(nux) * 262144.0 / d);
    c.dudy = TruncateDoubleToInt(static_cast<double>(nuy) * 262144.0 / d);
    c.dvdx = TruncateDoubleToInt(static_cast<double>(nvx) * 262144.0 / d);
    c.dvdy = TruncateDoubleToInt(static_cast<double>(nvy) * 262144.0 / d);
    c.refColumn = FixedToCell(X[k[0]]);
    c.refRow = FixedToCell(Y[k[0]]);
    c.refU = U[k[0]];
    c.refV = V[k[0]];
  }

  if (!SetupEdges(X, Y, t, &c)) return;

  const std::uint32_t bright = SoftDrawState.bright;
  c.blend = SoftMakeBlendParams(param, bright);

  if (source == nullptr) {
    c.color = PrepareFlatColor(color, tb.colorType, bright);
    if (target16) DrawFlat<SoftPixel16>(c, drawMode);
    else DrawFlat<SoftPixel32>(c, drawMode);
    return;
  }

  const MemImgPixelBlock& sb = *source->block;
  c.sourcePixels = source->pixels;
  c.sourcePitch = sb.pitch;
  // Texel limits in 14.18; a source of 16384 or more pixels does not fit 32
  // bits and is limited to the largest position (whose column or row still
  // lies inside the source).
  c.sourceWidthFixed = static_cast<std::uint32_t>(
      std::min<std::uint64_t>(static_cast<std::uint64_t>(source->width) << kFixedShift, 0xFFFFFFFFu));
  c.sourceHeightFixed = static_cast<std::uint32_t>(
      std::min<std::uint64_t>(static_cast<std::uint64_t>(source->height) << kFixedShift, 0xFFFFFFFFu));
  c.palette = sb.palette;
  c.colorKey = sb.colorKey;

  // The blend image is read at the texel position: one that is not one byte
  // per pixel or does not cover the source is not used.
  bool graph = false;
  if (blendImage != nullptr && IsImageUsable(blendImage)) {
    const MemImgPixelBlock& bb = *blendImage->block;
    const bool oneByte = bb.colorType == MEMIMG_COLORTYPE_BYTE || bb.usePalette == 1;
    if (oneByte && blendImage->width >= source->width && blendImage->height >= source->height) {
      graph = true;
      c.blendPixels = blendImage->pixels;
      c.blendPitch = bb.pitch;
      c.blendGraph = SoftDrawState.blendGraphTable;
    }
  }

  c.vectorParams = SoftVectorSpanParams{sb.colorKey, static_cast<const std::uint8_t*>(sb.palette),
                                        graph ? c.blendGraph : nullptr, c.blend.param, bright};
  c.vectorSpans = SoftDrawState.multiplyTable[255][255] == 255 && !ImageBytesOverlap(target, source) &&
                  (!graph || !ImageBytesOverlap(target, blendImage));

  const bool brightOn = SoftIsBrightActive(bright);
  if (target16) DrawTexturedTriangle16(c, kind, drawMode, graph, brightOn, trans != 0);
  else DrawTexturedTriangle32(c, kind, drawMode, graph, brightOn, trans != 0);
}

}  // namespace MdLib

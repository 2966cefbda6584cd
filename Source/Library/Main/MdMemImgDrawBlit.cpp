// The software renderer's image blits: SoftDrawImage (1:1) and
// SoftDrawScaledImage (stretched, shrunk or mirrored).
//
// Each call is set up once (refusals, clipping, pointers, table rows) and then
// runs one loop chosen for its exact combination of walk, colour type, source
// kind, blend mode, blend-graph image, bright modulation and transparency
// flag: the loops are template instances, so no flag is tested per pixel. The
// per-pixel arithmetic is that of MdMemImgPixelMath.h. This file holds the
// set-up; the loops are MdMemImgDrawBlitLoops.h, compiled per walk and
// destination format in MdMemImgDrawBlit<Walk><Bits>.cpp.
//
// The 1:1 blit hands the contiguous stretch of each row to a vector span of
// the same variant, and a whole run-length walk to its vector form, where the
// CPU has one (MdMemImgDrawBlitVector.h); the scaled blit gathers the source
// pixels of each row into a buffer and hands that to the same span. These
// scalar loops draw whatever those leave, every draw without them, and are
// the reference their results are tested against.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "MdMemImg.h"
#include "MdMemImgDrawBlitLoops.h"
#include "MdMemImgDrawBlitVector.h"
#include "MdMemImgDrawFunction3.h"
#include "MdMemImgPixelMath.h"

namespace MdLib {

namespace {

using namespace SoftBlitDetail;

// ---- Run-length data: whether it fits the rows ----------------------------------------

// Whether the line data describes rows of exactly `width` pixels for `height`
// rows within `limit` bytes. Data that does not fit is not walked. On true,
// *used is the number of bytes the rows take.
bool RunLengthFits(const std::uint8_t* data, std::size_t limit, int width, int height, std::size_t* used) {
  std::size_t at = 0;
  for (int y = 0; y < height; ++y) {
    int left = width;
    for (;;) {
      if (at >= limit) return false;
      const std::uint8_t code = data[at++];
      if (code >= MEMIMG_RLE_ROW_END) break;
      const int count = (code & MEMIMG_RLE_COUNT_MASK) + 1;
      if (count > left) return false;
      left -= count;
    }
    if (left != 0) return false;
  }
  *used = at;
  return true;
}

// RunLengthFits answers from the bytes it walks and the size alone, and a
// sprite drawn every frame asks it the same question each time. The latest
// answers "fits" are kept with a copy of the bytes walked: data whose bytes
// equal a kept copy, for the same size, fits without another walk (a compare
// of those bytes costs a fraction of the walk). Nothing is trusted but the
// bytes themselves, so data rewritten in place, or a new image at a freed
// one's address, is walked again. Each thread keeps its own few answers.
class RunLengthFitsMemo {
 public:
  bool Fits(const std::uint8_t* data, std::size_t limit, int width, int height) {
    Entry& entry = entries_[(reinterpret_cast<std::uintptr_t>(data) >> 4) % kEntries];
    if (entry.width == width && entry.height == height && !entry.bytes.empty() &&
        entry.bytes.size() <= limit && std::memcmp(entry.bytes.data(), data, entry.bytes.size()) == 0) {
      return true;
    }
    std::size_t used = 0;
    if (!RunLengthFits(data, limit, width, height, &used)) return false;
    if (used <= kMaxBytes) {
      entry.bytes.assign(data, data + used);
      entry.width = width;
      entry.height = height;
    }
    return true;
  }

 private:
  static constexpr std::size_t kEntries = 64;
  static constexpr std::size_t kMaxBytes = 16384;
  struct Entry {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bytes;
  };
  Entry entries_[kEntries];
};

bool RunLengthFitsRemembered(const std::uint8_t* data, std::size_t limit, int width, int height) {
  thread_local RunLengthFitsMemo memo;
  return memo.Fits(data, limit, width, height);
}

// ---- Dispatch: one loop per combination, chosen once ------------------------------

// Runs the walk's loop for the call's destination format.
void RunWalk(const BlitJob& job, const Variant& v, void (*run16)(const BlitJob&, const Variant&),
             void (*run32)(const BlitJob&, const Variant&)) {
  if (v.colorType == MEMIMG_COLORTYPE_R5G6B5) run16(job, v);
  else if (v.colorType == MEMIMG_COLORTYPE_XRGB8) run32(job, v);
}

// ---- Refusals and shared set-up -----------------------------------------------------

// What a blit needs of one image, checked: a set-up view with pixels, a colour
// type the blits draw, and bytes per pixel that match the pixel layout.
struct ImageFacts {
  const MemImgPixelBlock* block;
  SourceKind kind;
  int bytesPerPixel;
};

bool DescribeImage(const MEMIMG* image, ImageFacts* facts) {
  if (image == nullptr || !IsMemImgValid(image) || image->pixels == nullptr) return false;
  if (image->width <= 0 || image->height <= 0) return false;
  const MemImgPixelBlock* block = image->block;
  if (block->colorFormat == nullptr || block->pitch <= 0) return false;
  if (block->colorType != MEMIMG_COLORTYPE_R5G6B5 && block->colorType != MEMIMG_COLORTYPE_XRGB8) return false;
  const int colorBytes = block->colorType == MEMIMG_COLORTYPE_R5G6B5 ? 2 : 4;
  facts->block = block;
  if (block->usePalette) {
    facts->kind = kPaletteKind;
    facts->bytesPerPixel = 1;
    if (block->palette == nullptr) return false;
  } else if (block->hasAlpha) {
    facts->kind = kAlphaKind;
    facts->bytesPerPixel = 4;
  } else {
    facts->kind = kDirectKind;
    facts->bytesPerPixel = colorBytes;
  }
  return block->colorFormat->bytesPerPixel == facts->bytesPerPixel;
}

// The blend mode that runs, after the modes' parameter tests; -1 = draw
// nothing. Mode 1 at 255 is mode 0; modes 1, 2 and 3 at 0 draw nothing.
int EffectiveMode(int mode, int param) {
  switch (mode) {
    case 0:
    case 4:
    case 10:
    case 11: return mode;
    case 1: return param == 255 ? 0 : (param == 0 ? -1 : 1);
    case 2:
    case 3: return param == 0 ? -1 : mode;
    default: return -1;
  }
}

// The clip area: the clip rectangle, kept inside the destination so that a
// clip rectangle that does not belong to this destination never lets a draw
// write outside it. false when nothing is left.
bool ClipArea(const MEMIMG* dst, BaseImageRect* area) {
  const BaseImageRect& clip = SoftDrawState.clipRect;
  area->left = clip.left > 0 ? clip.left : 0;
  area->top = clip.top > 0 ? clip.top : 0;
  area->right = clip.right < dst->width ? clip.right : dst->width;
  area->bottom = clip.bottom < dst->height ? clip.bottom : dst->height;
  return area->left < area->right && area->top < area->bottom;
}

// Clips [left, right) x [top, bottom) to the area, edge by edge.
struct Span64 {
  std::int64_t left, top, right, bottom;
};
void ClipToArea(Span64* r, const BaseImageRect& area) {
  auto clamp = [](std::int64_t value, std::int64_t low, std::int64_t high) {
    return value > high ? high : (value < low ? low : value);
  };
  if (r->right < r->left) r->right = r->left;
  if (r->bottom < r->top) r->bottom = r->top;
  r->top = clamp(r->top, area.top, area.bottom);
  r->bottom = clamp(r->bottom, area.top, area.bottom);
  r->left = clamp(r->left, area.left, area.right);
  r->right = clamp(r->right, area.left, area.right);
}

// A blend-graph image is read one byte per source pixel: it must cover the
// source. One that does not is refused with the draw, as the front end
// refuses a draw whose blend graph is smaller than the graph drawn.
bool BlendGraphCoversSource(const MEMIMG* graph, const MEMIMG* src) {
  if (graph == nullptr) return true;
  return IsMemImgValid(graph) && graph->pixels != nullptr && graph->block->pitch > 0 &&
         graph->width >= src->width && graph->height >= src->height;
}

// Everything the two blits check before their own geometry. false = nothing
// to draw.
bool PrepareCall(MEMIMG* dst, const MEMIMG* src, const MEMIMG* blendGraphImage, int* trans,
                 ImageFacts* srcFacts, ImageFacts* dstFacts, int* mode) {
  if (!DescribeImage(src, srcFacts) || !DescribeImage(dst, dstFacts)) return false;
  if (!srcFacts->block->useColorKey) *trans = 0;
  if (srcFacts->block->colorType != dstFacts->block->colorType) return false;
  if (dstFacts->kind != kDirectKind) return false;  // palette or alpha destination
  if (!BlendGraphCoversSource(blendGraphImage, src)) return false;
  *mode = EffectiveMode(SoftDrawState.blendMode, SoftDrawState.blendParam);
  return *mode >= 0;
}

void FillCommon(BlitJob* job, const ImageFacts& srcFacts) {
  job->colorKey = srcFacts.block->colorKey;
  job->palette = static_cast<const std::uint8_t*>(srcFacts.block->palette);
  job->graphTable = SoftDrawState.blendGraphTable;
  job->params = SoftMakeBlendParams(SoftDrawState.blendParam, SoftDrawState.bright);
}

// Destination widths up to this many pixels read their source columns from a
// table on the stack.
constexpr int kScaledColumnTable = 4096;

// Whether the pixel bytes of two images (their rows, first to last) may share
// memory.
bool BytesOverlap(const MEMIMG* a, int aBytes, const MEMIMG* b, int bBytes) {
  auto end = [](const MEMIMG* image, int bytes) {
    return reinterpret_cast<std::uintptr_t>(image->pixels) +
           static_cast<std::uintptr_t>(image->height - 1) * static_cast<std::uintptr_t>(image->block->pitch) +
           static_cast<std::uintptr_t>(image->width) * static_cast<std::uintptr_t>(bytes);
  };
  const std::uintptr_t aBegin = reinterpret_cast<std::uintptr_t>(a->pixels);
  const std::uintptr_t bBegin = reinterpret_cast<std::uintptr_t>(b->pixels);
  return aBegin < end(b, bBytes) && bBegin < end(a, aBytes);
}

// The vector spans for this call: the 1:1 walks', and the scaled walk's for
// its gathered rows (runLength false). None when the tables are not
// built (the vector spans compute the formulas the tables hold), or when the
// destination's bytes may share memory with the source's or the blend
// graph's: the scalar loop reads each source pixel after writing the ones
// before it, a vector step reads several first.
void PlanVectorSpans(BlitJob* job, const Variant& v, bool runLength, const MEMIMG* dst, const ImageFacts& dstFacts,
                     const MEMIMG* src, const ImageFacts& srcFacts, const MEMIMG* graph) {
  if (SoftDrawState.multiplyTable[255][255] != 255) return;
  if (BytesOverlap(src, srcFacts.bytesPerPixel, dst, dstFacts.bytesPerPixel)) return;
  if (graph != nullptr && BytesOverlap(graph, 1, dst, dstFacts.bytesPerPixel)) return;
  job->vectorParams = SoftVectorSpanParams{job->colorKey, job->palette, job->graphTable, job->params.param,
                                           SoftDrawState.bright};
  SoftVectorVariant vv{v.colorType, static_cast<int>(v.sourceKind), v.mode, v.graph, v.bright,
                       SoftVectorForm::kOpaque};
  // Mode 0's plain copy of whole pixels is a byte copy (memmove) already,
  // except from a palette.
  const bool byteCopy = v.mode == 0 && !v.graph && !v.bright && v.sourceKind != kPaletteKind &&
                        (v.sourceKind == kDirectKind || v.colorType == MEMIMG_COLORTYPE_XRGB8);
  const bool alpha = v.sourceKind == kAlphaKind;
  if (runLength) {
    if (!byteCopy) job->vectorRunWalk = SoftVectorRunWalkFor(vv);
    return;
  }
  if (alpha) vv.form = v.trans ? SoftVectorForm::kAlphaTrans : SoftVectorForm::kAlpha;
  else vv.form = v.trans ? SoftVectorForm::kKeyed : SoftVectorForm::kOpaque;
  if (byteCopy && vv.form == SoftVectorForm::kOpaque) return;
  job->vectorSpan = SoftVectorSpanFor(vv);
}

}  // namespace

// ---- SoftDrawImage ------------------------------------------------------------

void SoftDrawImage(MEMIMG* dst, const MEMIMG* src, int x, int y, int trans, const MEMIMG* blendGraphImage) {
  ImageFacts srcFacts{};
  ImageFacts dstFacts{};
  int mode = -1;
  if (!PrepareCall(dst, src, blendGraphImage, &trans, &srcFacts, &dstFacts, &mode)) return;

  BaseImageRect area;
  if (!ClipArea(dst, &area)) return;
  Span64 rect{x, y, static_cast<std::int64_t>(x) + src->width, static_cast<std::int64_t>(y) + src->height};
  ClipToArea(&rect, area);
  const int w = static_cast<int>(rect.right - rect.left);
  const int h = static_cast<int>(rect.bottom - rect.top);
  if (w <= 0 || h <= 0) return;
  const std::int64_t sx = rect.left - x;
  const std::int64_t sy = rect.top - y;

  const MemImgPixelBlock* sb = srcFacts.block;
  const MemImgPixelBlock* db = dstFacts.block;
  BlitJob job{};
  job.src = src->pixels + sx * srcFacts.bytesPerPixel + sy * sb->pitch;
  job.srcStep = srcFacts.bytesPerPixel;
  job.srcRowStep = sb->pitch;
  job.dst = dst->pixels + rect.left * dstFacts.bytesPerPixel + rect.top * db->pitch;
  job.dstPitch = db->pitch;
  if (blendGraphImage != nullptr) {
    job.graph = blendGraphImage->pixels + sx + sy * blendGraphImage->block->pitch;
    job.graphStep = 1;
    job.graphRowStep = blendGraphImage->block->pitch;
  }
  job.width = w;
  job.height = h;
  FillCommon(&job, srcFacts);

  const Variant variant{sb->colorType, srcFacts.kind, mode, blendGraphImage != nullptr,
                        SoftIsBrightActive(SoftDrawState.bright), trans != 0};

  // The line data describes whole block rows: only an unclipped draw of a
  // whole-block view with the transparency flag exactly 1 walks it, and only
  // when it fits the source (runs that cover each row exactly, within the
  // buffer's (width + 5) x height bytes); otherwise the key test does the work.
  if (trans == 1 && w == src->width && h == src->height && IsMemImgRunLengthUsable(src)) {
    const std::size_t limit =
        (static_cast<std::size_t>(sb->width) + 5) * static_cast<std::size_t>(sb->height);
    if (RunLengthFitsRemembered(sb->runLengthData, limit, w, h)) {
      job.runLength = sb->runLengthData;
      PlanVectorSpans(&job, variant, true, dst, dstFacts, src, srcFacts, blendGraphImage);
      RunWalk(job, variant, RunRunLengthWalk16, RunRunLengthWalk32);
      return;
    }
  }
  PlanVectorSpans(&job, variant, false, dst, dstFacts, src, srcFacts, blendGraphImage);
  RunWalk(job, variant, RunNormalWalk16, RunNormalWalk32);
}

// ---- SoftDrawScaledImage ------------------------------------------------------

void SoftDrawScaledImage(MEMIMG* dst, const MEMIMG* src, const BaseImageRect* destRect, int trans,
                         const MEMIMG* blendGraphImage) {
  if (destRect == nullptr) return;
  ImageFacts srcFacts{};
  ImageFacts dstFacts{};
  int mode = -1;
  if (!PrepareCall(dst, src, blendGraphImage, &trans, &srcFacts, &dstFacts, &mode)) return;

  const bool mirrorX = destRect->left > destRect->right;
  const bool mirrorY = destRect->top > destRect->bottom;
  const std::int64_t left = mirrorX ? destRect->right : destRect->left;
  const std::int64_t right = mirrorX ? destRect->left : destRect->right;
  const std::int64_t top = mirrorY ? destRect->bottom : destRect->top;
  const std::int64_t bottom = mirrorY ? destRect->top : destRect->bottom;
  const std::int64_t dw = right - left;
  const std::int64_t dh = bottom - top;
  if (dw == 0 || dh == 0) return;
  if (dw == src->width && dh == src->height && !mirrorX && !mirrorY) {
    SoftDrawImage(dst, src, static_cast<int>(left), static_cast<int>(top), trans, blendGraphImage);
    return;
  }
  // The 16.16 walk holds destination sizes below 32768 and source sizes below
  // 65536; beyond them it could step outside the source, so such draws are
  // refused.
  if (dw >= 32768 || dh >= 32768 || src->width >= 65536 || src->height >= 65536) return;

  const std::uint32_t stepX = static_cast<std::uint32_t>(dw * 65536) / static_cast<std::uint32_t>(src->width);
  const std::uint32_t stepY = static_cast<std::uint32_t>(dh * 65536) / static_cast<std::uint32_t>(src->height);

  BaseImageRect area;
  if (!ClipArea(dst, &area)) return;
  Span64 rect{left, top, right, bottom};
  ClipToArea(&rect, area);
  const int w = static_cast<int>(rect.right - rect.left);
  const int h = static_cast<int>(rect.bottom - rect.top);
  if (w <= 0 || h <= 0) return;

  const std::uint64_t offX = static_cast<std::uint64_t>(rect.left - left) * 65536;
  const std::uint64_t offY = static_cast<std::uint64_t>(rect.top - top) * 65536;
  const std::int64_t startX = static_cast<std::int64_t>(offX / stepX);
  const std::int64_t startY = static_cast<std::int64_t>(offY / stepY);
  const std::int64_t column = mirrorX ? src->width - 1 - startX : startX;
  const std::int64_t row = mirrorY ? src->height - 1 - startY : startY;

  const MemImgPixelBlock* sb = srcFacts.block;
  const MemImgPixelBlock* db = dstFacts.block;
  BlitJob job{};
  job.src = src->pixels + column * srcFacts.bytesPerPixel + row * sb->pitch;
  job.srcStep = mirrorX ? -srcFacts.bytesPerPixel : srcFacts.bytesPerPixel;
  job.srcRowStep = mirrorY ? -static_cast<std::ptrdiff_t>(sb->pitch) : sb->pitch;
  job.dst = dst->pixels + rect.left * dstFacts.bytesPerPixel + rect.top * db->pitch;
  job.dstPitch = db->pitch;
  if (blendGraphImage != nullptr) {
    const std::ptrdiff_t graphPitch = blendGraphImage->block->pitch;
    job.graph = blendGraphImage->pixels + column + row * graphPitch;
    job.graphStep = mirrorX ? -1 : 1;
    job.graphRowStep = mirrorY ? -graphPitch : graphPitch;
  }
  job.width = w;
  job.height = h;
  job.stepX = stepX;
  job.stepY = stepY;
  job.counterX = static_cast<std::int64_t>(stepX) - static_cast<std::int64_t>(offX % stepX);
  job.counterY = static_cast<std::int64_t>(stepY) - static_cast<std::int64_t>(offY % stepY);
  FillCommon(&job, srcFacts);

  // The source column of every destination column, worked out once from the
  // same 16.16 walk; wider draws step the counter per pixel instead.
  std::int32_t columns[kScaledColumnTable];
  if (w <= kScaledColumnTable) {
    const std::int32_t direction = mirrorX ? -1 : 1;
    std::int32_t c = 0;
    std::int64_t counter = job.counterX;
    for (int x = 0;;) {
      columns[x] = c;
      if (++x == w) break;
      counter -= 65536;
      while (counter <= 0) {
        counter += job.stepX;
        c += direction;
      }
    }
    job.columns = columns;
  }
  job.rowsRepeat = !BytesOverlap(src, srcFacts.bytesPerPixel, dst, dstFacts.bytesPerPixel);

  const Variant variant{sb->colorType, srcFacts.kind, mode, blendGraphImage != nullptr,
                        SoftIsBrightActive(SoftDrawState.bright), trans != 0};
  // Rows with a column table gather their source pixels for the 1:1 span.
  if (job.columns != nullptr) PlanVectorSpans(&job, variant, false, dst, dstFacts, src, srcFacts, blendGraphImage);
  RunWalk(job, variant, RunScaledWalk16, RunScaledWalk32);
}

}  // namespace MdLib

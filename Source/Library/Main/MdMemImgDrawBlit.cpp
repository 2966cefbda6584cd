// The software renderer's image blits: SoftDrawImage (1:1) and
// SoftDrawScaledImage (stretched, shrunk or mirrored).
//
// Each call is set up once (refusals, clipping, pointers, table rows) and then
// runs one loop chosen for its exact combination of walk, colour type, source
// kind, blend mode, blend-graph image, bright modulation and transparency
// flag: the loops are template instances, so no flag is tested per pixel. The
// per-pixel arithmetic is that of MdMemImgPixelMath.h.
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
#include <type_traits>
#include <vector>

#include "MdMemImg.h"
#include "MdMemImgDrawBlitVector.h"
#include "MdMemImgDrawFunction3.h"
#include "MdMemImgPixelMath.h"

namespace MdLib {

namespace {

// Each loop is a function of its own: the optimiser then treats every variant
// separately, and the job copied into it is known not to change under the
// destination's byte stores.
#if defined(__GNUC__)
#define MD_SOFT_LOOP __attribute__((noinline))
#else
#define MD_SOFT_LOOP
#endif

// ---- Source kinds ------------------------------------------------------------

// An 8-bit index into 256 palette entries of the destination's format.
template <class F>
struct PaletteSource {
  static constexpr int kBytes = 1;
  static constexpr bool kAlpha = false;
  static constexpr bool kCopiesRows = false;  // a palette lookup per pixel
  const std::uint8_t* palette;
  std::uint32_t Key(const std::uint8_t* p) const { return *p; }
  std::uint32_t Color(const std::uint8_t* p) const { return SoftLoad<F>(palette + *p * F::kBytes); }
};

// A pixel of the destination's own format.
template <class F>
struct DirectSource {
  static constexpr int kBytes = F::kBytes;
  static constexpr bool kAlpha = false;
  static constexpr bool kCopiesRows = true;  // the plain copy is a byte copy
  std::uint32_t Key(const std::uint8_t* p) const { return SoftLoad<F>(p); }
  std::uint32_t Color(const std::uint8_t* p) const { return SoftLoad<F>(p); }
};

// A 4-byte pixel with alpha: R5G6B5 in bits 0-15 and alpha in bits 16-23, or
// 32-bit colour with alpha in the fourth byte. The colour handed on is the
// R5G6B5 word, or the whole 32-bit pixel (its plain copy moves the alpha byte
// into the destination's fourth byte).
template <class F>
struct AlphaSource {
  static constexpr int kBytes = 4;
  static constexpr bool kAlpha = true;
  static constexpr bool kCopiesRows = F::kBytes == 4;
  static std::uint32_t Color(std::uint32_t raw) {
    if constexpr (F::kBytes == 2) return raw & 0xFFFFu;
    else return raw;
  }
  static std::uint32_t Alpha(std::uint32_t raw) {
    if constexpr (F::kBytes == 2) return (raw >> 16) & 0xFFu;
    else return raw >> 24;
  }
  std::uint32_t Color(const std::uint8_t* p) const { return Color(SoftLoad<SoftPixel32>(p)); }
};

enum SourceKind { kPaletteKind, kDirectKind, kAlphaKind };

// ---- One call's set-up -------------------------------------------------------

struct BlitJob {
  // First source pixel drawn, and the steps between source pixels and rows
  // (negative in mirrored scaled draws).
  const std::uint8_t* src;
  std::ptrdiff_t srcStep;
  std::ptrdiff_t srcRowStep;
  // First destination pixel and its pitch.
  std::uint8_t* dst;
  std::ptrdiff_t dstPitch;
  // Blend-graph byte of the first source pixel and its steps (null without).
  const std::uint8_t* graph;
  std::ptrdiff_t graphStep;
  std::ptrdiff_t graphRowStep;
  int width;
  int height;
  std::uint32_t colorKey;
  const std::uint8_t* palette;
  const std::uint8_t* graphTable;
  SoftBlendParams params;
  // Run-length walk: the line data.
  const std::uint8_t* runLength;
  // Scaled walk: 16.16 steps and the counters' initial values.
  std::int64_t stepX;
  std::int64_t stepY;
  std::int64_t counterX;
  std::int64_t counterY;
  // Scaled walk: the source column of each destination column, counted in
  // pixels from the first one drawn (negative when mirrored), or null to step
  // the column counter per pixel.
  const std::int32_t* columns;
  // Scaled walk: whether a destination row may be copied from the row above
  // when both come from the same source row (false when source and
  // destination bytes overlap: the row above may then have changed the
  // source).
  bool rowsRepeat;
  // The vector loops of the call (null where the scalar loops draw
  // everything): the span of the normal walk and of the scaled walk's
  // gathered rows, and the whole run-length walk.
  SoftVectorSpan vectorSpan;
  SoftVectorRunWalk vectorRunWalk;
  SoftVectorSpanParams vectorParams;
};

template <class Src>
Src MakeSource(const BlitJob& job) {
  if constexpr (std::is_same_v<Src, PaletteSource<SoftPixel16>> || std::is_same_v<Src, PaletteSource<SoftPixel32>>) {
    return Src{job.palette};
  } else {
    (void)job;
    return Src{};
  }
}

// One source pixel through the pipeline into one destination pixel:
// transparency, colour, blend-graph factor, kernel.
template <int Mode, class F, class Src, bool kGraph, bool kBright, bool kTrans>
MD_SOFT_PIXEL void ProcessPixel(const BlitJob& job, const Src& source, const std::uint8_t* s, std::uint8_t* d,
                                const std::uint8_t* g) {
  using Kernel = SoftBlendKernel<Mode, F, kGraph, kBright>;
  if constexpr (Src::kAlpha) {
    const std::uint32_t raw = SoftLoad<SoftPixel32>(s);
    const std::uint32_t a = Src::Alpha(raw);
    if constexpr (kTrans) {
      if (a == 0) return;
    }
    const std::uint32_t factor = kGraph ? job.graphTable[*g] : 0u;
    if constexpr (kTrans) {
      if (a == 255) {
        Kernel::Opaque(job.params, Src::Color(raw), d, factor);
        return;
      }
    }
    Kernel::Alpha(job.params, Src::Color(raw), a, d, factor);
  } else {
    if constexpr (kTrans) {
      if (source.Key(s) == job.colorKey) return;
    }
    const std::uint32_t factor = kGraph ? job.graphTable[*g] : 0u;
    Kernel::Opaque(job.params, source.Color(s), d, factor);
  }
}

// Mode 0 without bright, graph or alpha form moves whole pixels.
template <int Mode, class Src, bool kGraph, bool kBright>
constexpr bool kIsPlainCopy = Mode == 0 && !kGraph && !kBright && Src::kCopiesRows;

// ---- Normal walk: every pixel of the clipped rectangle -----------------------------

struct NormalWalker {
  static constexpr bool kUsesTrans = true;

  template <int Mode, class F, class Src, bool kGraph, bool kBright, bool kTrans>
  MD_SOFT_LOOP static void Run(const BlitJob& shared) {
    const BlitJob job = shared;
    const Src source = MakeSource<Src>(job);
    const std::uint8_t* srcRow = job.src;
    std::uint8_t* dstRow = job.dst;
    const std::uint8_t* graphRow = job.graph;
    constexpr bool kCopy = kIsPlainCopy<Mode, Src, kGraph, kBright> && !kTrans && !Src::kAlpha;
    // The vector span draws the leading `vectorDone` pixels of every row in
    // one call; the rest of each row is drawn per pixel.
    int vectorDone = 0;
    if (!kCopy && job.vectorSpan != nullptr) {
      vectorDone = job.vectorSpan(job.vectorParams, srcRow, dstRow, graphRow, job.width, job.width,
                                  SoftVectorSteps{job.height, job.srcRowStep, job.dstPitch, job.graphRowStep});
      if (vectorDone == job.width) return;
    }
    for (int y = 0;;) {
      if constexpr (kCopy) {
        std::memmove(dstRow, srcRow, static_cast<std::size_t>(job.width) * F::kBytes);
      } else {
        const std::uint8_t* s = srcRow;
        std::uint8_t* d = dstRow;
        const std::uint8_t* g = graphRow;
        int x = vectorDone;
        if (x != 0) {
          s += static_cast<std::ptrdiff_t>(x) * Src::kBytes;
          d += static_cast<std::ptrdiff_t>(x) * F::kBytes;
          if constexpr (kGraph) g += x;
        }
        for (; x < job.width; ++x) {
          ProcessPixel<Mode, F, Src, kGraph, kBright, kTrans>(job, source, s, d, g);
          s += Src::kBytes;
          d += F::kBytes;
          if constexpr (kGraph) ++g;
        }
      }
      // No step past the last row (a view's rows may end its block).
      if (++y == job.height) break;
      srcRow += job.srcRowStep;
      dstRow += job.dstPitch;
      if constexpr (kGraph) graphRow += job.graphRowStep;
    }
  }
};

// ---- Run-length walk: the source's line data, whole source only --------------------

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

struct RunLengthWalker {
  static constexpr bool kUsesTrans = false;

  template <int Mode, class F, class Src, bool kGraph, bool kBright>
  MD_SOFT_PIXEL static void Runs(const BlitJob& job, const Src& source, const std::uint8_t* s, std::uint8_t* d,
                                 const std::uint8_t* g, int count, bool opaque) {
    using Kernel = SoftBlendKernel<Mode, F, kGraph, kBright>;
    if constexpr (kIsPlainCopy<Mode, Src, kGraph, kBright>) {
      if (opaque) {
        std::memmove(d, s, static_cast<std::size_t>(count) * F::kBytes);
        return;
      }
    }
    // One loop per run kind, so that each stays a plain loop.
    if (opaque) {
      for (int i = 0; i < count; ++i) {
        const std::uint32_t factor = kGraph ? job.graphTable[g[i]] : 0u;
        Kernel::Opaque(job.params, source.Color(s), d, factor);
        s += Src::kBytes;
        d += F::kBytes;
      }
    } else if constexpr (Src::kAlpha) {
      for (int i = 0; i < count; ++i) {
        const std::uint32_t factor = kGraph ? job.graphTable[g[i]] : 0u;
        const std::uint32_t raw = SoftLoad<SoftPixel32>(s);
        Kernel::Alpha(job.params, Src::Color(raw), Src::Alpha(raw), d, factor);
        s += Src::kBytes;
        d += F::kBytes;
      }
    }
  }

  template <int Mode, class F, class Src, bool kGraph, bool kBright, bool>
  MD_SOFT_LOOP static void Run(const BlitJob& shared) {
    const BlitJob job = shared;
    if (job.vectorRunWalk != nullptr &&
        job.vectorRunWalk(job.vectorParams, SoftVectorRows{job.runLength, job.src, job.srcRowStep, job.dst,
                                                           job.dstPitch, job.graph, job.graphRowStep, job.width,
                                                           job.height})) {
      return;
    }
    const Src source = MakeSource<Src>(job);
    const std::uint8_t* code = job.runLength;
    const std::uint8_t* srcRow = job.src;
    std::uint8_t* dstRow = job.dst;
    const std::uint8_t* graphRow = job.graph;
    for (int y = 0;;) {
      const std::uint8_t* s = srcRow;
      std::uint8_t* d = dstRow;
      const std::uint8_t* g = graphRow;
      for (;;) {
        const std::uint8_t b = *code++;
        if (b >= MEMIMG_RLE_ROW_END) break;
        const int count = (b & MEMIMG_RLE_COUNT_MASK) + 1;
        if (b >= MEMIMG_RLE_DRAW) {
          // Draw and partial-alpha runs: the kind picks the form only for an
          // alpha source; other sources draw both kinds opaque.
          const bool opaque = !Src::kAlpha || b < MEMIMG_RLE_BLEND;
          Runs<Mode, F, Src, kGraph, kBright>(job, source, s, d, g, count, opaque);
        }
        s += static_cast<std::ptrdiff_t>(count) * Src::kBytes;
        d += static_cast<std::ptrdiff_t>(count) * F::kBytes;
        if constexpr (kGraph) g += count;
      }
      // No step past the last row (a view's rows may end its block).
      if (++y == job.height) break;
      srcRow += job.srcRowStep;
      dstRow += job.dstPitch;
      if constexpr (kGraph) graphRow += job.graphRowStep;
    }
  }
};

// ---- Scaled walk: 16.16 counters pick the source pixel of each destination pixel --

struct ScaledWalker {
  static constexpr bool kUsesTrans = true;

  // Whether a destination pixel depends on its source pixel only: then two
  // rows drawn from the same source row are the same bytes.
  template <int Mode, class Src, bool kGraph, bool kBright, bool kTrans>
  static constexpr bool kRowOnly = Mode == 0 && !kGraph && !kBright && !kTrans && !Src::kAlpha;

  // One destination row, its source columns read from the job's table.
  template <int Mode, class F, class Src, bool kGraph, bool kBright, bool kTrans>
  MD_SOFT_PIXEL static void RowFromTable(const BlitJob& job, const Src& source, const std::uint8_t* s,
                                         const std::uint8_t* g, std::uint8_t* d) {
    const std::int32_t* columns = job.columns;
    for (int x = 0; x < job.width; ++x) {
      const std::ptrdiff_t c = columns[x];
      ProcessPixel<Mode, F, Src, kGraph, kBright, kTrans>(job, source, s + c * Src::kBytes, d, kGraph ? g + c : g);
      d += F::kBytes;
    }
  }

  // Source pixels gathered per vector call of a scaled row, and the buffer's
  // pixels beyond them that a vector span may read (one vector).
  static constexpr int kGatherPixels = 256;
  static constexpr int kGatherSlack = 8;

  // One destination row, its source columns read from the job's table, in
  // the call's vector span: the source pixels (and blend-graph bytes) of each
  // stretch of the row are gathered into small buffers and drawn from there
  // as a 1:1 row is (each destination pixel depends on its own source and
  // graph bytes only, so the order of reading is the scalar loop's in
  // effect); what the span leaves is drawn per pixel.
  template <int Mode, class F, class Src, bool kGraph, bool kBright, bool kTrans>
  MD_SOFT_PIXEL static void RowGathered(const BlitJob& job, const Src& source, const std::uint8_t* s,
                                        const std::uint8_t* g, std::uint8_t* d, std::uint8_t* texels,
                                        std::uint8_t* graphBytes) {
    const std::int32_t* columns = job.columns;
    for (int x0 = 0; x0 < job.width; x0 += kGatherPixels) {
      const int left = job.width - x0;
      const int n = left < kGatherPixels ? left : kGatherPixels;
      const std::int32_t* c = columns + x0;
      for (int i = 0; i < n; ++i) {
        std::memcpy(texels + static_cast<std::ptrdiff_t>(i) * Src::kBytes, s + std::ptrdiff_t{c[i]} * Src::kBytes,
                    Src::kBytes);
        if constexpr (kGraph) graphBytes[i] = g[c[i]];
      }
      std::uint8_t* row = d + static_cast<std::ptrdiff_t>(x0) * F::kBytes;
      const int room = left < kGatherPixels + kGatherSlack ? left : kGatherPixels + kGatherSlack;
      const int done =
          job.vectorSpan(job.vectorParams, texels, row, kGraph ? graphBytes : nullptr, n, room, kSoftVectorOneRow);
      for (int i = done; i < n; ++i) {
        ProcessPixel<Mode, F, Src, kGraph, kBright, kTrans>(job, source, s + std::ptrdiff_t{c[i]} * Src::kBytes,
                                                            row + static_cast<std::ptrdiff_t>(i) * F::kBytes,
                                                            kGraph ? g + c[i] : g);
      }
    }
  }

  // One destination row, stepping the 16.16 column counter per pixel.
  template <int Mode, class F, class Src, bool kGraph, bool kBright, bool kTrans>
  MD_SOFT_PIXEL static void RowByStep(const BlitJob& job, const Src& source, const std::uint8_t* s,
                                      const std::uint8_t* g, std::uint8_t* d) {
    std::int64_t columnCounter = job.counterX;
    for (int x = 0;;) {
      ProcessPixel<Mode, F, Src, kGraph, kBright, kTrans>(job, source, s, d, g);
      d += F::kBytes;
      if (++x == job.width) break;
      columnCounter -= 65536;
      while (columnCounter <= 0) {
        columnCounter += job.stepX;
        s += job.srcStep;
        if constexpr (kGraph) g += job.graphStep;
      }
    }
  }

  template <int Mode, class F, class Src, bool kGraph, bool kBright, bool kTrans, bool kTable>
  MD_SOFT_LOOP static void Rows(const BlitJob& shared) {
    const BlitJob job = shared;
    const Src source = MakeSource<Src>(job);
    constexpr bool kRepeat = kRowOnly<Mode, Src, kGraph, kBright, kTrans>;
    const std::size_t rowBytes = static_cast<std::size_t>(job.width) * F::kBytes;
    const std::uint8_t* srcRow = job.src;
    const std::uint8_t* graphRow = job.graph;
    std::uint8_t* dstRow = job.dst;
    std::int64_t rowCounter = job.counterY;
    bool sameRow = false;  // whether srcRow is the source row of the row above
    // The vector span's gather buffers, set once so that the lanes a short
    // span reads past its pixels hold defined bytes.
    alignas(32) std::uint8_t texels[(kGatherPixels + kGatherSlack) * Src::kBytes];
    alignas(32) std::uint8_t graphBytes[kGatherPixels + kGatherSlack];
    const bool gather = kTable && job.vectorSpan != nullptr;
    if (gather) {
      std::memset(texels, 0, sizeof(texels));
      std::memset(graphBytes, 0, sizeof(graphBytes));
    }
    for (int y = 0;;) {
      if (kRepeat && sameRow) {
        std::memcpy(dstRow, dstRow - job.dstPitch, rowBytes);
      } else if (gather) {
        RowGathered<Mode, F, Src, kGraph, kBright, kTrans>(job, source, srcRow, graphRow, dstRow, texels,
                                                           graphBytes);
      } else if constexpr (kTable) {
        RowFromTable<Mode, F, Src, kGraph, kBright, kTrans>(job, source, srcRow, graphRow, dstRow);
      } else {
        RowByStep<Mode, F, Src, kGraph, kBright, kTrans>(job, source, srcRow, graphRow, dstRow);
      }
      // No step past the last row: the source rows end there.
      if (++y == job.height) break;
      dstRow += job.dstPitch;
      rowCounter -= 65536;
      sameRow = job.rowsRepeat;
      while (rowCounter <= 0) {
        rowCounter += job.stepY;
        srcRow += job.srcRowStep;
        if constexpr (kGraph) graphRow += job.graphRowStep;
        sameRow = false;
      }
    }
  }

  template <int Mode, class F, class Src, bool kGraph, bool kBright, bool kTrans>
  static void Run(const BlitJob& job) {
    if (job.columns != nullptr) Rows<Mode, F, Src, kGraph, kBright, kTrans, true>(job);
    else Rows<Mode, F, Src, kGraph, kBright, kTrans, false>(job);
  }
};

// ---- Dispatch: one loop per combination, chosen once ------------------------------

template <class Fn>
void PickBool(bool value, Fn&& fn) {
  if (value) fn(std::true_type{});
  else fn(std::false_type{});
}

template <class Fn>
void PickMode(int mode, Fn&& fn) {
  switch (mode) {
    case 0: fn(std::integral_constant<int, 0>{}); break;
    case 1: fn(std::integral_constant<int, 1>{}); break;
    case 2: fn(std::integral_constant<int, 2>{}); break;
    case 3: fn(std::integral_constant<int, 3>{}); break;
    case 4: fn(std::integral_constant<int, 4>{}); break;
    case 10: fn(std::integral_constant<int, 10>{}); break;
    case 11: fn(std::integral_constant<int, 11>{}); break;
    default: break;
  }
}

struct Variant {
  int colorType;
  SourceKind sourceKind;
  int mode;
  bool graph;
  bool bright;
  bool trans;
};

template <class Walker>
void RunVariant(const BlitJob& job, const Variant& v) {
  auto withFormat = [&](auto formatTag) {
    using F = typename decltype(formatTag)::type;
    auto withSource = [&](auto sourceTag) {
      using Src = typename decltype(sourceTag)::type;
      PickMode(v.mode, [&](auto mode) {
        PickBool(v.graph, [&](auto graph) {
          PickBool(v.bright, [&](auto bright) {
            if constexpr (Walker::kUsesTrans) {
              PickBool(v.trans, [&](auto trans) {
                Walker::template Run<decltype(mode)::value, F, Src, decltype(graph)::value,
                                     decltype(bright)::value, decltype(trans)::value>(job);
              });
            } else {
              Walker::template Run<decltype(mode)::value, F, Src, decltype(graph)::value,
                                   decltype(bright)::value, true>(job);
            }
          });
        });
      });
    };
    switch (v.sourceKind) {
      case kPaletteKind: withSource(std::type_identity<PaletteSource<F>>{}); break;
      case kDirectKind: withSource(std::type_identity<DirectSource<F>>{}); break;
      case kAlphaKind: withSource(std::type_identity<AlphaSource<F>>{}); break;
    }
  };
  if (v.colorType == MEMIMG_COLORTYPE_R5G6B5) withFormat(std::type_identity<SoftPixel16>{});
  else if (v.colorType == MEMIMG_COLORTYPE_XRGB8) withFormat(std::type_identity<SoftPixel32>{});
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
      RunVariant<RunLengthWalker>(job, variant);
      return;
    }
  }
  PlanVectorSpans(&job, variant, false, dst, dstFacts, src, srcFacts, blendGraphImage);
  RunVariant<NormalWalker>(job, variant);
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
  RunVariant<ScaledWalker>(job, variant);
}

}  // namespace MdLib

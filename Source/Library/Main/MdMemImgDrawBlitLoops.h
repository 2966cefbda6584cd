// Inside of the image blits (MdMemImgDrawBlit.cpp), shared with the files
// that compile their loops: the per-call record the set-up fills, and the loop
// of every walk as one template instance per combination of colour type,
// source kind, blend mode, blend-graph image, bright modulation and
// transparency flag. The instances are many, too many for one compile to hold
// without setting the pace of the whole build: each
// MdMemImgDrawBlit<Walk><Bits>.cpp compiles those of one walk and destination
// format (the per-pixel arithmetic is that of MdMemImgPixelMath.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "MdMemImg.h"
#include "MdMemImgDrawBlitVector.h"
#include "MdMemImgPixelMath.h"

// Each loop is a function of its own: the optimiser then treats every variant
// separately, and the job copied into it is known not to change under the
// destination's byte stores.
#if defined(__GNUC__)
#define MD_SOFT_LOOP __attribute__((noinline))
#else
#define MD_SOFT_LOOP
#endif

namespace MdLib {
namespace SoftBlitDetail {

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

// The combination a call runs: its loop is chosen by it once.
struct Variant {
  int colorType;
  SourceKind sourceKind;
  int mode;
  bool graph;
  bool bright;
  bool trans;
};

// The loops of one walk for one destination format (the variant's colour type
// is not looked at again), each compiled in a file of its own.
void RunNormalWalk16(const BlitJob& job, const Variant& variant);
void RunNormalWalk32(const BlitJob& job, const Variant& variant);
void RunRunLengthWalk16(const BlitJob& job, const Variant& variant);
void RunRunLengthWalk32(const BlitJob& job, const Variant& variant);
void RunScaledWalk16(const BlitJob& job, const Variant& variant);
void RunScaledWalk32(const BlitJob& job, const Variant& variant);

namespace {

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

// The set-up has checked that the data fits the rows (MdMemImgDrawBlit.cpp).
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

// Runs the loop of the variant's combination, destination format F.
template <class Walker, class F>
void RunVariant(const BlitJob& job, const Variant& v) {
  auto withSource = [&](auto sourceTag) {
    using Src = typename decltype(sourceTag)::type;
    PickMode(v.mode, [&](auto mode) {
      PickBool(v.graph, [&](auto graph) {
        PickBool(v.bright, [&](auto bright) {
          if constexpr (Walker::kUsesTrans) {
            PickBool(v.trans, [&](auto trans) {
              Walker::template Run<decltype(mode)::value, F, Src, decltype(graph)::value, decltype(bright)::value,
                                   decltype(trans)::value>(job);
            });
          } else {
            Walker::template Run<decltype(mode)::value, F, Src, decltype(graph)::value, decltype(bright)::value,
                                 true>(job);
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
}

}  // namespace
}  // namespace SoftBlitDetail
}  // namespace MdLib

// The textured span variants of SoftDrawTriangle: for each target format,
// source kind, blend mode, blend image, bright, source alpha and trans flag
// one row loop, chosen once per call. The pixel arithmetic is the renderer's
// shared kernels (MdMemImgPixelMath.h); this file adds the texel stages: the
// bounds test, the texel fetch, the colour-key or alpha test and the
// blend-image weight.
#include <cstddef>

#include "MdMemImgDrawTriangleSpans.h"

namespace MdLib {
namespace SoftTriangleDetail {
namespace {

template <class F, SourceKind Kind>
struct Texel;

// An index byte and the palette entry it selects (the palette holds colours
// in the target's format).
template <class F>
struct Texel<F, SourceKind::kPalette> {
  static constexpr int kBytes = 1;
};

template <class F>
struct Texel<F, SourceKind::kDirect> {
  static constexpr int kBytes = F::kBytes;
};

// 32-bit: alpha in byte 3; R5G6B5: the colour in bytes 0 and 1, alpha in
// byte 2.
template <class F>
struct Texel<F, SourceKind::kDirectAlpha> {
  static constexpr int kBytes = 4;
};

// One pixel of a textured span.
template <class F, SourceKind Kind, int Mode, bool kGraph, bool kBright, bool kTrans>
struct TexturedPixel {
  using Kernel = SoftBlendKernel<Mode, F, kGraph, kBright>;

  static inline void Draw(const TriContext& c, std::uint8_t* dst, std::uint32_t column, std::uint32_t row) {
    const std::ptrdiff_t rowOffset = static_cast<std::ptrdiff_t>(row) * c.sourcePitch;
    const std::uint8_t* t = c.sourcePixels + rowOffset + static_cast<std::ptrdiff_t>(column) * Texel<F, Kind>::kBytes;
    std::uint32_t g = 0;
    if constexpr (kGraph) {
      g = c.blendGraph[c.blendPixels[static_cast<std::ptrdiff_t>(row) * c.blendPitch + column]];
    }
    if constexpr (Kind == SourceKind::kPalette) {
      const std::uint32_t index = *t;
      if constexpr (kTrans) {
        if (index == c.colorKey) return;
      }
      const std::uint32_t s =
          SoftLoad<F>(static_cast<const std::uint8_t*>(c.palette) + static_cast<std::size_t>(index) * F::kBytes);
      Kernel::Opaque(c.blend, s, dst, g);
    } else if constexpr (Kind == SourceKind::kDirect) {
      const std::uint32_t s = SoftLoad<F>(t);
      if constexpr (kTrans) {
        if (s == c.colorKey) return;
      }
      Kernel::Opaque(c.blend, s, dst, g);
    } else {
      const std::uint32_t word = SoftLoad<SoftPixel32>(t);
      std::uint32_t s;
      std::uint32_t a;
      if constexpr (F::kBytes == 2) {
        s = word & 0xFFFFu;
        a = (word >> 16) & 0xFFu;
      } else {
        s = word;
        a = word >> 24;
      }
      if constexpr (kTrans) {
        // Trans on: full alpha draws as a texel without alpha, no alpha is
        // skipped, except in the multiplying modes where alpha is a factor
        // of the result (mode 4 blackens, mode 11 keeps the pixel).
        if (a == 255) {
          Kernel::Opaque(c.blend, s, dst, g);
          return;
        }
        if constexpr (Mode != 4 && Mode != 11) {
          if (a == 0) return;
        }
      }
      Kernel::Alpha(c.blend, s, a, dst, g);
    }
  }
};

// The blits' vector span of this variant, for spans whose texels run along
// one source row one texel per pixel (null when there is none or the call
// may not use it). The blits' pixel rules are these spans', except that with
// trans on an alpha texel of alpha 0 is drawn in modes 4 and 11: those take
// the form that skips nothing.
template <class F, SourceKind Kind, int Mode, bool kGraph, bool kBright, bool kTrans>
SoftVectorSpan TriangleVectorSpan(const TriContext& c) {
  if (!c.vectorSpans || c.dvdx != 0 || c.dudx != (1 << kFixedShift)) return nullptr;
  constexpr bool kAlpha = Kind == SourceKind::kDirectAlpha;
  SoftVectorForm form = kTrans ? SoftVectorForm::kKeyed : SoftVectorForm::kOpaque;
  if constexpr (kAlpha) {
    constexpr bool kDrawsZero = Mode == 4 || Mode == 11;
    form = !kTrans ? SoftVectorForm::kAlpha : (kDrawsZero ? SoftVectorForm::kAlphaFull : SoftVectorForm::kAlphaTrans);
  }
  const int kind = Kind == SourceKind::kPalette ? 0 : (Kind == SourceKind::kDirect ? 1 : 2);
  return SoftVectorSpanFor(SoftVectorVariant{F::kColorType, kind, Mode, kGraph, kBright, form});
}

template <class F, SourceKind Kind, int Mode, bool kGraph, bool kBright, bool kTrans>
void DrawVariant(const TriContext& c) {
  using Op = TexturedPixel<F, Kind, Mode, kGraph, kBright, kTrans>;
  const SoftVectorSpan vectorSpan = TriangleVectorSpan<F, Kind, Mode, kGraph, kBright, kTrans>(c);
  WalkTriangle<F::kBytes>(c, [&c, vectorSpan](std::uint8_t* dst, std::int32_t n, std::int32_t x, std::int32_t y) {
    // The texel position of the span's first pixel comes from the reference
    // vertex, never from the row before; 32-bit wrap-around is intended (a
    // wrapped position fails the bounds test).
    const std::uint32_t dx = static_cast<std::uint32_t>(x - c.refColumn);
    const std::uint32_t dy = static_cast<std::uint32_t>(y - c.refRow);
    std::uint32_t u = static_cast<std::uint32_t>(c.refU) + dx * static_cast<std::uint32_t>(c.dudx) +
                      dy * static_cast<std::uint32_t>(c.dudy);
    std::uint32_t v = static_cast<std::uint32_t>(c.refV) + dx * static_cast<std::uint32_t>(c.dvdx) +
                      dy * static_cast<std::uint32_t>(c.dvdy);
    const std::uint32_t du = static_cast<std::uint32_t>(c.dudx);
    const std::uint32_t dv = static_cast<std::uint32_t>(c.dvdx);
    const std::uint32_t uLimit = c.sourceWidthFixed;
    const std::uint32_t vLimit = c.sourceHeightFixed;
    // The whole span inside the source: its texels are consecutive pixels of
    // one source row (and of one blend-image row).
    if (vectorSpan != nullptr && v < vLimit && u < uLimit &&
        static_cast<std::uint64_t>(u) + (static_cast<std::uint64_t>(n) - 1) * du < uLimit) {
      const std::uint32_t column = u >> kFixedShift;
      const std::uint32_t row = v >> kFixedShift;
      const std::uint8_t* s = c.sourcePixels + static_cast<std::ptrdiff_t>(row) * c.sourcePitch +
                              static_cast<std::ptrdiff_t>(column) * Texel<F, Kind>::kBytes;
      const std::uint8_t* g =
          kGraph ? c.blendPixels + static_cast<std::ptrdiff_t>(row) * c.blendPitch + column : nullptr;
      const std::int32_t done = vectorSpan(c.vectorParams, s, dst, g, n, n, kSoftVectorOneRow);
      n -= done;
      if (n == 0) return;
      dst += static_cast<std::ptrdiff_t>(done) * F::kBytes;
      u += static_cast<std::uint32_t>(done) * du;
    }
    // A private copy for the pixel loop, made only where it runs (the vector
    // span draws most spans whole): the pixel stores go through byte
    // pointers, which the compiler must otherwise assume may change the
    // shared record.
    const TriContext k = c;
    for (; n > 0; --n, dst += F::kBytes, u += du, v += dv) {
      // Unsigned compares reject negative positions too; the column and row
      // are taken from the unsigned position, so they always lie inside the
      // source.
      if (u < uLimit && v < vLimit) Op::Draw(k, dst, u >> kFixedShift, v >> kFixedShift);
    }
  });
}

template <class F, SourceKind Kind, int Mode, bool kGraph, bool kBright>
void ChooseTrans(const TriContext& c, bool trans) {
  if (trans) DrawVariant<F, Kind, Mode, kGraph, kBright, true>(c);
  else DrawVariant<F, Kind, Mode, kGraph, kBright, false>(c);
}

template <class F, SourceKind Kind, int Mode>
void ChooseFlags(const TriContext& c, bool graph, bool bright, bool trans) {
  if (graph) {
    if (bright) ChooseTrans<F, Kind, Mode, true, true>(c, trans);
    else ChooseTrans<F, Kind, Mode, true, false>(c, trans);
  } else {
    if (bright) ChooseTrans<F, Kind, Mode, false, true>(c, trans);
    else ChooseTrans<F, Kind, Mode, false, false>(c, trans);
  }
}

template <class F, SourceKind Kind>
void ChooseMode(const TriContext& c, int mode, bool graph, bool bright, bool trans) {
  switch (mode) {
    case 0: ChooseFlags<F, Kind, 0>(c, graph, bright, trans); break;
    case 1: ChooseFlags<F, Kind, 1>(c, graph, bright, trans); break;
    case 2: ChooseFlags<F, Kind, 2>(c, graph, bright, trans); break;
    case 3: ChooseFlags<F, Kind, 3>(c, graph, bright, trans); break;
    case 4: ChooseFlags<F, Kind, 4>(c, graph, bright, trans); break;
    case 10: ChooseFlags<F, Kind, 10>(c, graph, bright, trans); break;
    case 11: ChooseFlags<F, Kind, 11>(c, graph, bright, trans); break;
    default: break;
  }
}

template <class F>
void ChooseKind(const TriContext& c, SourceKind kind, int mode, bool graph, bool bright, bool trans) {
  switch (kind) {
    case SourceKind::kPalette: ChooseMode<F, SourceKind::kPalette>(c, mode, graph, bright, trans); break;
    case SourceKind::kDirect: ChooseMode<F, SourceKind::kDirect>(c, mode, graph, bright, trans); break;
    case SourceKind::kDirectAlpha: ChooseMode<F, SourceKind::kDirectAlpha>(c, mode, graph, bright, trans); break;
  }
}

}  // namespace

void DrawTexturedTriangle16(const TriContext& c, SourceKind kind, int mode, bool graph, bool bright,
                            bool trans) {
  ChooseKind<SoftPixel16>(c, kind, mode, graph, bright, trans);
}

void DrawTexturedTriangle32(const TriContext& c, SourceKind kind, int mode, bool graph, bool bright,
                            bool trans) {
  ChooseKind<SoftPixel32>(c, kind, mode, graph, bright, trans);
}

}  // namespace SoftTriangleDetail
}  // namespace MdLib

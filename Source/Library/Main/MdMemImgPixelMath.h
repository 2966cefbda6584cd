// Per-pixel arithmetic of the software renderer, shared by every drawing
// function: pixel pack / unpack for the two colour types (R5G6B5 and 32-bit),
// the bright modulation, the weighted mixes, the packed saturating add and
// subtract, and one kernel per blend mode (0, 1, 2, 3, 4, 10, 11).
//
// Every formula works on channels as they stand in the pixel: 5, 6 and 5 bits
// in R5G6B5, 8 bits in 32-bit. Nothing divides per pixel: divisions by 255
// come from multiplyTable / the signed scale table, the rest are shifts of
// non-negative numerators. Products of up to four 8-bit factors exceed the
// signed 32-bit range, so the weighted forms are computed in unsigned 32-bit
// arithmetic, where every numerator used here fits exactly.
#pragma once

#include <cstdint>
#include <cstring>

#include "MdMemImg.h"

// The per-pixel functions are folded into each drawing loop: a call per
// pixel costs more than the arithmetic.
#if defined(__GNUC__)
#define MD_SOFT_PIXEL inline __attribute__((always_inline))
#else
#define MD_SOFT_PIXEL inline
#endif

namespace MdLib {

// ---- Pixel formats ---------------------------------------------------------

// Colour type 0: red bits 11-15, green 5-10, blue 0-4.
struct SoftPixel16 {
  using Pixel = std::uint16_t;
  static constexpr int kColorType = MEMIMG_COLORTYPE_R5G6B5;
  static constexpr int kBytes = 2;
  static constexpr int kRedShift = 11, kGreenShift = 5, kBlueShift = 0;
  static constexpr int kRedBits = 5, kGreenBits = 6, kBlueBits = 5;
  static constexpr std::uint32_t kRedMax = 31, kGreenMax = 63, kBlueMax = 31;
};

// Colour type 1: blue, green, red in bytes 0, 1, 2; the fourth byte carries
// no colour.
struct SoftPixel32 {
  using Pixel = std::uint32_t;
  static constexpr int kColorType = MEMIMG_COLORTYPE_XRGB8;
  static constexpr int kBytes = 4;
  static constexpr int kRedShift = 16, kGreenShift = 8, kBlueShift = 0;
  static constexpr int kRedBits = 8, kGreenBits = 8, kBlueBits = 8;
  static constexpr std::uint32_t kRedMax = 255, kGreenMax = 255, kBlueMax = 255;
};

// The three colour channels of a pixel, as field values.
struct SoftRgb {
  std::uint32_t red;
  std::uint32_t green;
  std::uint32_t blue;
};

template <class F>
MD_SOFT_PIXEL SoftRgb SoftUnpack(std::uint32_t pixel) {
  return SoftRgb{(pixel >> F::kRedShift) & F::kRedMax, (pixel >> F::kGreenShift) & F::kGreenMax,
                 (pixel >> F::kBlueShift) & F::kBlueMax};
}

// The colour bits only (a 32-bit result has its fourth byte 0).
template <class F>
MD_SOFT_PIXEL std::uint32_t SoftPack(SoftRgb c) {
  return (c.red << F::kRedShift) | (c.green << F::kGreenShift) | (c.blue << F::kBlueShift);
}

// Pixel loads and stores. Pitches need not keep pixels aligned, so pixels are
// moved with memcpy (a plain load or store on the targets we build for).
template <class F>
MD_SOFT_PIXEL std::uint32_t SoftLoad(const std::uint8_t* p) {
  typename F::Pixel v;
  std::memcpy(&v, p, sizeof(v));
  return v;
}
template <class F>
MD_SOFT_PIXEL void SoftStore(std::uint8_t* p, std::uint32_t value) {
  const typename F::Pixel v = static_cast<typename F::Pixel>(value);
  std::memcpy(p, &v, sizeof(v));
}

// Writes the colour channels into a destination pixel: a 16-bit pixel is
// written whole, a 32-bit one keeps its fourth byte.
template <class F>
MD_SOFT_PIXEL void SoftStoreColor(std::uint8_t* dst, SoftRgb c) {
  if constexpr (F::kBytes == 2) SoftStore<F>(dst, SoftPack<F>(c));
  else SoftStore<F>(dst, (SoftLoad<F>(dst) & 0xFF000000u) | SoftPack<F>(c));
}

// Applies one function (s, d, bits) -> new field to the three channels.
template <class F, class Fn>
MD_SOFT_PIXEL SoftRgb SoftMapChannels(SoftRgb s, SoftRgb d, Fn fn) {
  return SoftRgb{fn(s.red, d.red, F::kRedBits), fn(s.green, d.green, F::kGreenBits),
                 fn(s.blue, d.blue, F::kBlueBits)};
}

// ---- Bright modulation -------------------------------------------------------

// Bright modulates when its low 24 bits are not 0xFFFFFF.
MD_SOFT_PIXEL bool SoftIsBrightActive(std::uint32_t bright) {
  return (bright & 0x00FFFFFFu) != 0x00FFFFFFu;
}

// The multiplyTable rows of the red, green and blue bytes of bright.
struct SoftBrightRows {
  const std::int32_t* red;
  const std::int32_t* green;
  const std::int32_t* blue;
};

MD_SOFT_PIXEL SoftBrightRows SoftMakeBrightRows(std::uint32_t bright) {
  return SoftBrightRows{SoftMultiplyRow((bright >> 16) & 0xFF), SoftMultiplyRow((bright >> 8) & 0xFF),
                        SoftMultiplyRow(bright & 0xFF)};
}

// k * c / 255 per channel, on the field values as they stand.
MD_SOFT_PIXEL SoftRgb SoftModulate(const SoftBrightRows& rows, SoftRgb c) {
  return SoftRgb{static_cast<std::uint32_t>(rows.red[c.red]),
                 static_cast<std::uint32_t>(rows.green[c.green]),
                 static_cast<std::uint32_t>(rows.blue[c.blue])};
}

// ---- Channel formulas ------------------------------------------------------

// (d * 2^shift + (s - d) * w) >> shift, for w below 2^shift (shift 8, 16 or
// 24, w a product of 8-bit factors) and s, d of at most 8 bits. Written as
// d * (2^shift - w) + s * w, which is the same non-negative numerator and
// stays below 2^32 in every case used.
MD_SOFT_PIXEL std::uint32_t SoftLerpShift(std::uint32_t s, std::uint32_t d, std::uint32_t w, int shift) {
  if (shift == 8) {
    // At most 255 * 256: sixteen bits hold it exactly, which lets the
    // optimiser run these loops on 16-bit lanes.
    return static_cast<std::uint16_t>(d * (256u - w) + s * w) >> 8;
  }
  return (d * ((1u << shift) - w) + s * w) >> shift;
}

// d + factor * (s - d) / 255 truncated toward zero, from the signed scale
// row of the factor (centre pointer).
MD_SOFT_PIXEL std::uint32_t SoftScaleStep(const std::int32_t* scaleRow, std::uint32_t s, std::uint32_t d) {
  return static_cast<std::uint32_t>(static_cast<std::int32_t>(d) +
                                    scaleRow[static_cast<std::int32_t>(s) - static_cast<std::int32_t>(d)]);
}

// ---- Packed saturating add and subtract ---------------------------------------

// R5G6B5: E + D per channel, saturating; green's and red's lowest bits are
// ORed and receive the carry of the channel below.
MD_SOFT_PIXEL std::uint16_t SoftSaturatingAdd16(std::uint32_t e, std::uint32_t d) {
  const std::uint32_t t = (e & 0xF7DFu) + (d & 0xF7DFu);
  const std::uint32_t c2 = t & 0x10820u;
  const std::uint32_t fill = c2 - (c2 >> 5);
  return static_cast<std::uint16_t>(fill | t | ((e | d) & 0x820u));
}

// 32-bit: the same on bytes; the fourth byte becomes red's carry (0 or 1).
MD_SOFT_PIXEL std::uint32_t SoftSaturatingAdd32(std::uint32_t e, std::uint32_t d) {
  const std::uint32_t t = (e & 0xFEFEFFu) + (d & 0xFEFEFFu);
  const std::uint32_t c2 = t & 0x1010100u;
  const std::uint32_t fill = c2 - (c2 >> 8);
  return fill | t | ((e | d) & 0x10100u);
}

// R5G6B5: D - T per channel floored at 0; green and red are subtracted on
// their upper bits, their lowest bits become borrow flags.
MD_SOFT_PIXEL std::uint16_t SoftSaturatingSub16(std::uint32_t d, std::uint32_t t) {
  const std::uint32_t x = (d | 0x08210820u) - (t & 0xF7DEF7DFu);
  const std::uint32_t k = x & 0x08210820u;
  return static_cast<std::uint16_t>((k - (k >> 5)) & x);
}

// 32-bit: the same on bytes; the fourth byte becomes 0.
MD_SOFT_PIXEL std::uint32_t SoftSaturatingSub32(std::uint32_t d, std::uint32_t t) {
  const std::uint32_t x = (d | 0x01010100u) - (t & 0xFEFEFEFFu);
  const std::uint32_t k = x & 0x01010100u;
  return (k - (k >> 8)) & x;
}

// ---- Blend kernels -------------------------------------------------------------

// What a kernel reads of SoftDrawState, gathered once per call.
struct SoftBlendParams {
  std::uint32_t param;               // blendParam, 0..255
  const std::int32_t* paramMultiply; // multiplyTable row param
  const std::int32_t* paramScale;    // signed scale row param, centre (d = 0)
  SoftBrightRows bright;             // rows of the bright bytes
};

MD_SOFT_PIXEL SoftBlendParams SoftMakeBlendParams(int param, std::uint32_t bright) {
  const int row = param < 0 ? 0 : (param > 255 ? 255 : param);
  return SoftBlendParams{static_cast<std::uint32_t>(row), SoftMultiplyRow(row), SoftSignedScaleRow(row),
                         SoftMakeBrightRows(bright)};
}

// One kernel per blend mode. F is the destination format, kGraph whether the
// blend-graph factor g weights the pixel, kBright whether bright modulates.
// S is the source colour in the destination's format (for a 32-bit source the
// whole pixel, fourth byte included; for an R5G6B5 source with alpha only the
// colour word). D points at the destination pixel, read before it is
// written. Opaque() is the form without source alpha, Alpha() the form
// weighted by a. g is 0..255 (ignored without kGraph), a is 0..255.
template <int Mode, class F, bool kGraph, bool kBright>
struct SoftBlendKernel;

// Mode 0: copy; with bright, graph or alpha a modulated copy or a mix.
template <class F, bool kGraph, bool kBright>
struct SoftBlendKernel<0, F, kGraph, kBright> {
  MD_SOFT_PIXEL static void Opaque(const SoftBlendParams& bp, std::uint32_t S, std::uint8_t* D, std::uint32_t g) {
    if constexpr (!kGraph && !kBright) {
      // The plain copy moves the whole pixel (32-bit: the fourth byte too).
      (void)bp;
      (void)g;
      SoftStore<F>(D, S);
    } else {
      SoftRgb s = SoftUnpack<F>(S);
      if constexpr (kBright) s = SoftModulate(bp.bright, s);
      if constexpr (kGraph) {
        const SoftRgb d = SoftUnpack<F>(SoftLoad<F>(D));
        s = SoftMapChannels<F>(s, d, [g](std::uint32_t sc, std::uint32_t dc, int) {
          return SoftLerpShift(sc, dc, g, 8);
        });
      } else {
        (void)g;
      }
      SoftStoreColor<F>(D, s);
    }
  }
  MD_SOFT_PIXEL static void Alpha(const SoftBlendParams& bp, std::uint32_t S, std::uint32_t a, std::uint8_t* D,
                                  std::uint32_t g) {
    SoftRgb s = SoftUnpack<F>(S);
    if constexpr (kBright) s = SoftModulate(bp.bright, s);
    else (void)bp;
    const SoftRgb d = SoftUnpack<F>(SoftLoad<F>(D));
    if constexpr (kGraph) {
      const std::uint32_t w = g * a;
      s = SoftMapChannels<F>(s, d, [w](std::uint32_t sc, std::uint32_t dc, int) {
        return SoftLerpShift(sc, dc, w, 16);
      });
    } else {
      (void)g;
      s = SoftMapChannels<F>(s, d, [a](std::uint32_t sc, std::uint32_t dc, int) {
        return SoftLerpShift(sc, dc, a, 8);
      });
    }
    SoftStoreColor<F>(D, s);
  }
};

// The weighted move of d toward a target value x shared by modes 1, 10 and
// 11: weight p alone (16-bit through the signed scale table, truncating toward
// d; 32-bit shifted by 8), p * g, p * a or p * g * a shifted by 16, 16, 24.
template <class F, bool kGraph>
struct SoftTowardParam {
  MD_SOFT_PIXEL static std::uint32_t Opaque(const SoftBlendParams& bp, std::uint32_t x, std::uint32_t d,
                                            std::uint32_t g) {
    if constexpr (kGraph) {
      return SoftLerpShift(x, d, bp.param * g, 16);
    } else {
      (void)g;
      if constexpr (F::kBytes == 2) return SoftScaleStep(bp.paramScale, x, d);
      else return SoftLerpShift(x, d, bp.param, 8);
    }
  }
  MD_SOFT_PIXEL static std::uint32_t Alpha(const SoftBlendParams& bp, std::uint32_t x, std::uint32_t d, std::uint32_t a,
                                           std::uint32_t g) {
    if constexpr (kGraph) return SoftLerpShift(x, d, bp.param * g * a, 24);
    else {
      (void)g;
      return SoftLerpShift(x, d, bp.param * a, 16);
    }
  }
};

// Mode 1: alpha blend by blendParam (1..254; 255 runs mode 0, 0 draws nothing).
template <class F, bool kGraph, bool kBright>
struct SoftBlendKernel<1, F, kGraph, kBright> {
  using Toward = SoftTowardParam<F, kGraph>;
  MD_SOFT_PIXEL static void Opaque(const SoftBlendParams& bp, std::uint32_t S, std::uint8_t* D, std::uint32_t g) {
    SoftRgb s = SoftUnpack<F>(S);
    if constexpr (kBright) s = SoftModulate(bp.bright, s);
    const SoftRgb d = SoftUnpack<F>(SoftLoad<F>(D));
    SoftStoreColor<F>(D, SoftMapChannels<F>(s, d, [&bp, g](std::uint32_t sc, std::uint32_t dc, int) {
                     return Toward::Opaque(bp, sc, dc, g);
                   }));
  }
  MD_SOFT_PIXEL static void Alpha(const SoftBlendParams& bp, std::uint32_t S, std::uint32_t a, std::uint8_t* D,
                                  std::uint32_t g) {
    SoftRgb s = SoftUnpack<F>(S);
    if constexpr (kBright) s = SoftModulate(bp.bright, s);
    const SoftRgb d = SoftUnpack<F>(SoftLoad<F>(D));
    SoftStoreColor<F>(D, SoftMapChannels<F>(s, d, [&bp, a, g](std::uint32_t sc, std::uint32_t dc, int) {
                     return Toward::Alpha(bp, sc, dc, a, g);
                   }));
  }
};

// The addend of mode 2 and the subtrahend of mode 3 (the same arithmetic):
// the source channels scaled by p and, where they apply, by bright, g and a.
// R5G6B5 always applies p last through multiplyTable, and in the alpha form
// without a graph applies the alpha before bright; 32-bit folds p into one
// product except in the opaque form without a graph.
template <class F, bool kGraph, bool kBright>
struct SoftScaledSource {
  MD_SOFT_PIXEL static std::uint32_t Opaque(const SoftBlendParams& bp, std::uint32_t S, std::uint32_t g) {
    SoftRgb c = SoftUnpack<F>(S);
    if constexpr (kBright) c = SoftModulate(bp.bright, c);
    const std::int32_t* mp = bp.paramMultiply;
    if constexpr (!kGraph) {
      (void)g;
      return SoftPack<F>(SoftRgb{static_cast<std::uint32_t>(mp[c.red]), static_cast<std::uint32_t>(mp[c.green]),
                                 static_cast<std::uint32_t>(mp[c.blue])});
    } else if constexpr (F::kBytes == 2) {
      return SoftPack<F>(SoftRgb{static_cast<std::uint32_t>(mp[(c.red * g) >> 8]),
                                 static_cast<std::uint32_t>(mp[(c.green * g) >> 8]),
                                 static_cast<std::uint32_t>(mp[(c.blue * g) >> 8])});
    } else {
      const std::uint32_t w = g * bp.param;
      return SoftPack<F>(SoftRgb{(c.red * w) >> 16, (c.green * w) >> 16, (c.blue * w) >> 16});
    }
  }
  MD_SOFT_PIXEL static std::uint32_t Alpha(const SoftBlendParams& bp, std::uint32_t S, std::uint32_t a,
                                           std::uint32_t g) {
    SoftRgb c = SoftUnpack<F>(S);
    const std::int32_t* mp = bp.paramMultiply;
    if constexpr (F::kBytes == 2) {
      if constexpr (!kGraph) {
        (void)g;
        c = SoftRgb{(c.red * a) >> 8, (c.green * a) >> 8, (c.blue * a) >> 8};
        if constexpr (kBright) c = SoftModulate(bp.bright, c);
      } else {
        if constexpr (kBright) c = SoftModulate(bp.bright, c);
        const std::uint32_t w = g * a;
        c = SoftRgb{(c.red * w) >> 16, (c.green * w) >> 16, (c.blue * w) >> 16};
      }
      return SoftPack<F>(SoftRgb{static_cast<std::uint32_t>(mp[c.red]), static_cast<std::uint32_t>(mp[c.green]),
                                 static_cast<std::uint32_t>(mp[c.blue])});
    } else {
      (void)mp;
      if constexpr (kBright) c = SoftModulate(bp.bright, c);
      if constexpr (!kGraph) {
        (void)g;
        const std::uint32_t w = a * bp.param;
        return SoftPack<F>(SoftRgb{(c.red * w) >> 16, (c.green * w) >> 16, (c.blue * w) >> 16});
      } else {
        // Up to 255^4: unsigned 32-bit holds it exactly.
        const std::uint32_t w = a * g * bp.param;
        return SoftPack<F>(SoftRgb{(c.red * w) >> 24, (c.green * w) >> 24, (c.blue * w) >> 24});
      }
    }
  }
};

// Mode 2: additive blend, packed saturating addition (1..255; 0 draws nothing).
template <class F, bool kGraph, bool kBright>
struct SoftBlendKernel<2, F, kGraph, kBright> {
  using Addend = SoftScaledSource<F, kGraph, kBright>;
  MD_SOFT_PIXEL static void Store(std::uint8_t* D, std::uint32_t e) {
    if constexpr (F::kBytes == 2) SoftStore<F>(D, SoftSaturatingAdd16(e, SoftLoad<F>(D)));
    else SoftStore<F>(D, SoftSaturatingAdd32(e, SoftLoad<F>(D)));
  }
  MD_SOFT_PIXEL static void Opaque(const SoftBlendParams& bp, std::uint32_t S, std::uint8_t* D, std::uint32_t g) {
    Store(D, Addend::Opaque(bp, S, g));
  }
  MD_SOFT_PIXEL static void Alpha(const SoftBlendParams& bp, std::uint32_t S, std::uint32_t a, std::uint8_t* D,
                                  std::uint32_t g) {
    Store(D, Addend::Alpha(bp, S, a, g));
  }
};

// Mode 3: subtractive blend, packed saturating subtraction (1..255; 0 draws
// nothing).
template <class F, bool kGraph, bool kBright>
struct SoftBlendKernel<3, F, kGraph, kBright> {
  using Subtrahend = SoftScaledSource<F, kGraph, kBright>;
  MD_SOFT_PIXEL static void Store(std::uint8_t* D, std::uint32_t t) {
    if constexpr (F::kBytes == 2) SoftStore<F>(D, SoftSaturatingSub16(SoftLoad<F>(D), t));
    else SoftStore<F>(D, SoftSaturatingSub32(SoftLoad<F>(D), t));
  }
  MD_SOFT_PIXEL static void Opaque(const SoftBlendParams& bp, std::uint32_t S, std::uint8_t* D, std::uint32_t g) {
    Store(D, Subtrahend::Opaque(bp, S, g));
  }
  MD_SOFT_PIXEL static void Alpha(const SoftBlendParams& bp, std::uint32_t S, std::uint32_t a, std::uint8_t* D,
                                  std::uint32_t g) {
    Store(D, Subtrahend::Alpha(bp, S, a, g));
  }
};

// Mode 4: multiply, s * d shifted by the channel width, plus 8 per factor g
// or a. blendParam takes no part.
template <class F, bool kGraph, bool kBright>
struct SoftBlendKernel<4, F, kGraph, kBright> {
  MD_SOFT_PIXEL static void Opaque(const SoftBlendParams& bp, std::uint32_t S, std::uint8_t* D, std::uint32_t g) {
    SoftRgb s = SoftUnpack<F>(S);
    if constexpr (kBright) s = SoftModulate(bp.bright, s);
    else (void)bp;
    const SoftRgb d = SoftUnpack<F>(SoftLoad<F>(D));
    if constexpr (kGraph) {
      SoftStoreColor<F>(D, SoftMapChannels<F>(s, d, [g](std::uint32_t sc, std::uint32_t dc, int bits) {
                       return (sc * g * dc) >> (bits + 8);
                     }));
    } else {
      (void)g;
      SoftStoreColor<F>(D, SoftMapChannels<F>(s, d, [](std::uint32_t sc, std::uint32_t dc, int bits) {
                       return (sc * dc) >> bits;
                     }));
    }
  }
  MD_SOFT_PIXEL static void Alpha(const SoftBlendParams& bp, std::uint32_t S, std::uint32_t a, std::uint8_t* D,
                                  std::uint32_t g) {
    SoftRgb s = SoftUnpack<F>(S);
    if constexpr (kBright) s = SoftModulate(bp.bright, s);
    else (void)bp;
    const SoftRgb d = SoftUnpack<F>(SoftLoad<F>(D));
    if constexpr (kGraph) {
      // s * g * a * d reaches 255^4: unsigned 32-bit holds it exactly.
      SoftStoreColor<F>(D, SoftMapChannels<F>(s, d, [g, a](std::uint32_t sc, std::uint32_t dc, int bits) {
                       return (sc * g * a * dc) >> (bits + 16);
                     }));
    } else {
      (void)g;
      SoftStoreColor<F>(D, SoftMapChannels<F>(s, d, [a](std::uint32_t sc, std::uint32_t dc, int bits) {
                       return (sc * a * dc) >> (bits + 8);
                     }));
    }
  }
};

// Mode 10: the inverted source colour (then bright) blended in by blendParam;
// no parameter value is special.
template <class F, bool kGraph, bool kBright>
struct SoftBlendKernel<10, F, kGraph, kBright> {
  using Toward = SoftTowardParam<F, kGraph>;
  MD_SOFT_PIXEL static SoftRgb Inverted(const SoftBlendParams& bp, std::uint32_t S) {
    SoftRgb x = SoftUnpack<F>(~S);
    if constexpr (kBright) x = SoftModulate(bp.bright, x);
    else (void)bp;
    return x;
  }
  MD_SOFT_PIXEL static void Opaque(const SoftBlendParams& bp, std::uint32_t S, std::uint8_t* D, std::uint32_t g) {
    const SoftRgb x = Inverted(bp, S);
    const SoftRgb d = SoftUnpack<F>(SoftLoad<F>(D));
    SoftStoreColor<F>(D, SoftMapChannels<F>(x, d, [&bp, g](std::uint32_t xc, std::uint32_t dc, int) {
                     return Toward::Opaque(bp, xc, dc, g);
                   }));
  }
  MD_SOFT_PIXEL static void Alpha(const SoftBlendParams& bp, std::uint32_t S, std::uint32_t a, std::uint8_t* D,
                                  std::uint32_t g) {
    const SoftRgb x = Inverted(bp, S);
    const SoftRgb d = SoftUnpack<F>(SoftLoad<F>(D));
    SoftStoreColor<F>(D, SoftMapChannels<F>(x, d, [&bp, a, g](std::uint32_t xc, std::uint32_t dc, int) {
                     return Toward::Alpha(bp, xc, dc, a, g);
                   }));
  }
};

// Mode 11: the destination faded toward the product m = (s * d) >> bits by
// blendParam; no parameter value is special.
template <class F, bool kGraph, bool kBright>
struct SoftBlendKernel<11, F, kGraph, kBright> {
  using Toward = SoftTowardParam<F, kGraph>;
  MD_SOFT_PIXEL static void Opaque(const SoftBlendParams& bp, std::uint32_t S, std::uint8_t* D, std::uint32_t g) {
    SoftRgb s = SoftUnpack<F>(S);
    if constexpr (kBright) s = SoftModulate(bp.bright, s);
    const SoftRgb d = SoftUnpack<F>(SoftLoad<F>(D));
    SoftStoreColor<F>(D, SoftMapChannels<F>(s, d, [&bp, g](std::uint32_t sc, std::uint32_t dc, int bits) {
                     return Toward::Opaque(bp, (sc * dc) >> bits, dc, g);
                   }));
  }
  MD_SOFT_PIXEL static void Alpha(const SoftBlendParams& bp, std::uint32_t S, std::uint32_t a, std::uint8_t* D,
                                  std::uint32_t g) {
    SoftRgb s = SoftUnpack<F>(S);
    if constexpr (kBright) s = SoftModulate(bp.bright, s);
    const SoftRgb d = SoftUnpack<F>(SoftLoad<F>(D));
    SoftRgb r = SoftMapChannels<F>(s, d, [&bp, a, g](std::uint32_t sc, std::uint32_t dc, int bits) {
      return Toward::Alpha(bp, (sc * dc) >> bits, dc, a, g);
    });
    if constexpr (F::kBytes == 2 && !kGraph && !kBright) {
      // Green of this form is computed at its bit position, keeping five more
      // fraction bits of the product: e = E * 32, m = (G*32 * E*32) >> 11.
      const std::uint32_t e = d.green << 5;
      const std::uint32_t m = ((s.green << 5) * e) >> 11;
      const std::uint32_t w = bp.param * a;
      r.green = (e * (65536u - w) + m * w) >> 21;
    }
    SoftStoreColor<F>(D, r);
  }
};

}  // namespace MdLib

// ==== end of the blit arithmetic =============================================
// Other drawing functions append their own blocks below this line.

// ==== Solid colours (boxes, lines, circles, ovals) ===========================

namespace MdLib {

// Bright on a solid colour: each channel, as the field value it is in the
// format, becomes (channel * factor) >> 8 (so a factor of 255 takes one off a
// full channel). The fourth byte of a 32-bit colour is kept; an R5G6B5 colour
// keeps only its low 16 bits.
template <class F>
inline std::uint32_t SoftSolidBright(std::uint32_t color, std::uint32_t bright) {
  const std::uint32_t keep = F::kBytes == 4 ? (color & 0xFF000000u) : 0u;
  if constexpr (F::kBytes == 2) color &= 0xFFFFu;
  if (!SoftIsBrightActive(bright)) return color;
  const SoftRgb c = SoftUnpack<F>(color);
  return keep | SoftPack<F>(SoftRgb{(c.red * ((bright >> 16) & 0xFFu)) >> 8,
                                    (c.green * ((bright >> 8) & 0xFFu)) >> 8,
                                    (c.blue * (bright & 0xFFu)) >> 8});
}

// The rule that combines one prepared solid colour (bright already applied)
// with a destination pixel: the blend kernel's opaque form without graph or
// bright. Built once per call; Apply() runs per pixel.
template <int Mode, class F>
struct SoftSolidRule {
  static constexpr int kBytes = F::kBytes;
  SoftBlendParams params;
  std::uint32_t color;
  SoftSolidRule(const SoftBlendParams& bp, std::uint32_t prepared) : params(bp), color(prepared) {}
  void Apply(std::uint8_t* D) const { SoftBlendKernel<Mode, F, false, false>::Opaque(params, color, D, 0); }
};

// Modes 2 and 3 scale the colour by the parameter once per call and keep only
// the packed operation per pixel.
template <class F>
struct SoftSolidRule<2, F> {
  static constexpr int kBytes = F::kBytes;
  std::uint32_t addend;
  SoftSolidRule(const SoftBlendParams& bp, std::uint32_t prepared)
      : addend(SoftScaledSource<F, false, false>::Opaque(bp, prepared, 0)) {}
  void Apply(std::uint8_t* D) const { SoftBlendKernel<2, F, false, false>::Store(D, addend); }
};

template <class F>
struct SoftSolidRule<3, F> {
  static constexpr int kBytes = F::kBytes;
  std::uint32_t subtrahend;
  SoftSolidRule(const SoftBlendParams& bp, std::uint32_t prepared)
      : subtrahend(SoftScaledSource<F, false, false>::Opaque(bp, prepared, 0)) {}
  void Apply(std::uint8_t* D) const { SoftBlendKernel<3, F, false, false>::Store(D, subtrahend); }
};

}  // namespace MdLib

// ==== end of solid colours ====================================================

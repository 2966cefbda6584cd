// Block decompression and the rectangle converter between pixel formats.
//
// The converter picks one row kernel per call: a plain row copy, one of the
// fixed-format pair kernels (compiled per pair, no per-pixel format tests),
// a 256-entry lookup table for palette sources, or the general mask kernel
// (compiled per source and destination pixel size, with every mask, shift and
// width change prepared once). Channel-form images with 16-bit integer or
// floating-point channels take a per-pixel path of their own.
#include <climits>
#include <cstring>

#include "MdBaseImage.h"
#include "MdBaseImagePixelBytes.h"
#include "MdMemory.h"

namespace MdLib {

namespace {

// Packs a palette entry as one 32-bit value: blue in bits 0..7, green in 8..15, red in 16..23 and
// alpha in 24..31. For example, red 0x12, green 0x34, blue 0x56 and alpha 0xFF give 0xFF123456.
// The index must be 0..255; callers pass a byte or mask with 255.
inline std::uint32_t PaletteValue(const ColorFormat& f, int index) {
  const ColorPaletteEntry& e = f.palette[index];
  return static_cast<std::uint32_t>(e.blue) | (static_cast<std::uint32_t>(e.green) << 8) |
         (static_cast<std::uint32_t>(e.red) << 16) | (static_cast<std::uint32_t>(e.alpha) << 24);
}

// A nonzero channel count marks a channel form; with zero, the masks, shifts and widths describe
// the pixel.
bool IsChannelForm(const ColorFormat& f) { return f.channelCount != 0; }
bool Has16BitChannels(const ColorFormat& f) {
  return f.channelCount != 0 && f.floatFlag == 0 && f.channelBits == 16;
}
bool HasFloatChannels(const ColorFormat& f) { return f.channelCount != 0 && f.floatFlag != 0; }
// Channel forms count alpha as the fourth channel, so one to three channels report no alpha; mask
// forms need a nonzero alpha mask.
bool HasAlpha(const ColorFormat& f) {
  if (f.channelCount != 0) return f.channelCount >= 4;
  return f.alphaMask != 0;
}

// A channel form of 8-bit integer channels is the mask form of its bytes.
ColorFormat MaskFormOf(const ColorFormat& f) {
  // Only integer channel forms with 8-bit channels are rewritten. Channel c gets the byte at bits
  // 8c..8c+7, so three channels give masks 0xFF, 0xFF00 and 0xFF0000 with no alpha in a 24-bit
  // form. Every other format is returned unchanged.
  if (f.channelCount == 0 || f.channelBits != 8 || f.floatFlag != 0) return f;
  ColorFormat m = f;
  std::uint32_t masks[4] = {0, 0, 0, 0};
  for (int c = 0; c < f.channelCount && c < 4; ++c) masks[c] = 0xFFu << (8 * c);
  SetupColorFormatFromMasks(&m, f.channelCount * 8, masks[0], masks[1], masks[2], masks[3]);
  // The palette is copied after the setup call, so the result carries f's palette whatever the
  // setup left in m.
  std::memcpy(m.palette, f.palette, sizeof(m.palette));
  return m;
}

// ---------------------------------------------------------------------------
// Block decompression

struct Bgra {
  // Stored in memory as b, g, r, a. That is the byte order of a little-endian 32-bit value with
  // blue in its low byte, so four pixels can be copied as 16 bytes into the ARGB8 output.
  std::uint8_t b, g, r, a;
};

// Expands a 5:6:5 endpoint to 0..255 by scaling with integer division. Red 31 gives 255, red 16
// gives 4080 / 31 = 131, and green 32 gives 8160 / 63 = 129.
void ExpandEndpoint(std::uint16_t c, int* r, int* g, int* b) {
  *r = ((c >> 11) & 31) * 255 / 31;
  *g = ((c >> 5) & 63) * 255 / 63;
  *b = (c & 31) * 255 / 31;
}

// The four colours of a colour block; for DXT1 blocks c0 <= c1 selects the
// three-colour table (entry 3 keeps entry 2's colour with alpha 0).
void ColorTable(const std::uint8_t* block, bool dxt1, Bgra table[4]) {
  // Both endpoints are little-endian 16-bit values. The mode test below compares these raw values,
  // not the expanded colours.
  const std::uint16_t c0 = static_cast<std::uint16_t>(block[0] | (block[1] << 8));
  const std::uint16_t c1 = static_cast<std::uint16_t>(block[2] | (block[3] << 8));
  int r0, g0, b0, r1, g1, b1;
  ExpandEndpoint(c0, &r0, &g0, &b0);
  ExpandEndpoint(c1, &r1, &g1, &b1);
  auto make = [](int r, int g, int b, int a) {
    return Bgra{static_cast<std::uint8_t>(b), static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(r),
                static_cast<std::uint8_t>(a)};
  };
  table[0] = make(r0, g0, b0, 255);
  table[1] = make(r1, g1, b1, 255);
  // Colour parts of DXT2 to DXT5 always use four colours. With r0 = 255 and r1 = 0, entry 2 gets
  // red 510 / 3 = 170 and entry 3 gets 255 / 3 = 85.
  if (!dxt1 || c0 > c1) {
    table[2] = make((2 * r0 + r1) / 3, (2 * g0 + g1) / 3, (2 * b0 + b1) / 3, 255);
    table[3] = make((r0 + 2 * r1) / 3, (g0 + 2 * g1) / 3, (b0 + 2 * b1) / 3, 255);
  } else {
    // Three-colour mode averages the endpoints. With r0 = 0 and r1 = 255 this gives 127.
    table[2] = make((r0 + r1) / 2, (g0 + g1) / 2, (b0 + b1) / 2, 255);
    table[3] = make((r0 + r1) / 2, (g0 + g1) / 2, (b0 + b1) / 2, 0);
  }
}

// Decodes one 4x4 block into out in row order, pixel k at row k / 4 and column k % 4. DXT1 blocks
// are 8 bytes of colour; the other kinds put 8 bytes of alpha before the 8 bytes of colour.
void DecodeBlock(const std::uint8_t* block, int kind, Bgra out[16]) {
  const std::uint8_t* colour = kind == COLOR_FORMAT_KIND_DXT1 ? block : block + 8;
  Bgra table[4];
  ColorTable(colour, kind == COLOR_FORMAT_KIND_DXT1, table);
  // Thirty-two index bits, two per pixel; pixel k uses bits 2k and 2k+1 to pick a table entry.
  const std::uint32_t indices = static_cast<std::uint32_t>(colour[4]) | (static_cast<std::uint32_t>(colour[5]) << 8) |
                                (static_cast<std::uint32_t>(colour[6]) << 16) |
                                (static_cast<std::uint32_t>(colour[7]) << 24);
  for (int k = 0; k < 16; ++k) out[k] = table[(indices >> (2 * k)) & 3];
  if (kind == COLOR_FORMAT_KIND_DXT2 || kind == COLOR_FORMAT_KIND_DXT3) {
    // Explicit alpha: four bits per pixel, pixel k at bits 4k..4k+3 of the first 8 bytes.
    // Multiplying by 17 maps 0..15 onto 0..255 exactly, so 15 gives 255 and 8 gives 136.
    std::uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits |= static_cast<std::uint64_t>(block[i]) << (8 * i);
    for (int k = 0; k < 16; ++k) out[k].a = static_cast<std::uint8_t>(((bits >> (4 * k)) & 15) * 17);
  } else if (kind == COLOR_FORMAT_KIND_DXT4 || kind == COLOR_FORMAT_KIND_DXT5) {
    int alpha[8];
    // Interpolated alpha: the two endpoint bytes come first, then 48 bits of 3-bit indices into
    // the eight-entry alpha table.
    const int a0 = block[0];
    const int a1 = block[1];
    alpha[0] = a0;
    alpha[1] = a1;
    // With a0 > a1 the six middle entries are interpolated, so a0 = 255 and a1 = 0 give entry 2 =
    // 1530 / 7 = 218 and entry 7 = 255 / 7 = 36. Otherwise four are interpolated in fifths and
    // entries 6 and 7 are fixed at 0 and 255; a0 = 0 and a1 = 255 give entry 2 = 51.
    if (a0 > a1) {
      for (int k = 1; k <= 6; ++k) alpha[k + 1] = ((7 - k) * a0 + k * a1) / 7;
    } else {
      for (int k = 1; k <= 4; ++k) alpha[k + 1] = ((5 - k) * a0 + k * a1) / 5;
      alpha[6] = 0;
      alpha[7] = 255;
    }
    // The 48 index bits are split into two 24-bit groups so each fits a 32-bit value. Pixel k
    // reads group k / 8 at bit 3 * (k % 8); for example, pixel 9 uses bits 3..5 of the second
    // group.
    const std::uint32_t groups[2] = {
        static_cast<std::uint32_t>(block[2] | (block[3] << 8) | (block[4] << 16)),
        static_cast<std::uint32_t>(block[5] | (block[6] << 8) | (block[7] << 16))};
    for (int k = 0; k < 16; ++k) {
      out[k].a = static_cast<std::uint8_t>(alpha[(groups[k / 8] >> (3 * (k % 8))) & 7]);
    }
  }
  // Premultiplied kinds are returned to straight alpha.
  if (kind == COLOR_FORMAT_KIND_DXT2 || kind == COLOR_FORMAT_KIND_DXT4) {
    // Divides each colour by alpha with c * 255 / a, clamped to 255. With a = 128, c = 64 gives
    // 16320 / 128 = 127; c = 200 with a = 100 would give 510 and is clamped. When alpha is zero,
    // only DXT2 clears the colour; DXT4 keeps the colour as decoded.
    for (int k = 0; k < 16; ++k) {
      Bgra& p = out[k];
      if (p.a > 0) {
        auto un = [&](std::uint8_t c) {
          const int v = c * 255 / p.a;
          return static_cast<std::uint8_t>(v > 255 ? 255 : v);
        };
        p.r = un(p.r);
        p.g = un(p.g);
        p.b = un(p.b);
      } else if (kind == COLOR_FORMAT_KIND_DXT2) {
        p.r = p.g = p.b = 0;
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Fixed-format pair kernels

enum class Fixed {
  // Layouts recognised by exact masks, each with compiled read, decode, encode and write steps.
  // None means no fixed kernel applies. Chan1 and Chan2 are channel forms of one and two 8-bit
  // channels.
  None,
  ARGB8,
  XRGB8,
  ABGR8,
  XBGR8,
  RGB8,
  BGR8,
  R5G6B5,
  X1R5G5B5,
  A1R5G5B5,
  A4R4G4B4,
  R5G5B5A1,
  R5G5B5X1,
  Palette,
  Chan1,
  Chan2,
};

// Only uncompressed formats qualify, and masks must match exactly, so any other layout gives None.
// Channel forms with three or four 8-bit channels also give None and reach the general conversion
// through MaskFormOf.
Fixed Identify(const ColorFormat& f) {
  if (f.kind != COLOR_FORMAT_KIND_NORMAL) return Fixed::None;
  if (f.channelCount != 0) {
    if (f.floatFlag != 0 || f.channelBits != 8) return Fixed::None;
    if (f.channelCount == 1) return Fixed::Chan1;
    if (f.channelCount == 2) return Fixed::Chan2;
    return Fixed::None;
  }
  const std::uint32_t r = f.redMask, g = f.greenMask, b = f.blueMask, a = f.alphaMask;
  switch (f.bytesPerPixel) {
    case 4:
      if (r == 0x00FF0000 && g == 0x0000FF00 && b == 0x000000FF) {
        if (a == 0xFF000000) return Fixed::ARGB8;
        if (a == 0) return Fixed::XRGB8;
      }
      if (r == 0x000000FF && g == 0x0000FF00 && b == 0x00FF0000) {
        if (a == 0xFF000000) return Fixed::ABGR8;
        if (a == 0) return Fixed::XBGR8;
      }
      return Fixed::None;
    case 3:
      if (a != 0 || g != 0x00FF00) return Fixed::None;
      if (r == 0xFF0000 && b == 0x0000FF) return Fixed::RGB8;
      if (r == 0x0000FF && b == 0xFF0000) return Fixed::BGR8;
      return Fixed::None;
    case 2:
      if (r == 0xF800 && g == 0x07E0 && b == 0x001F && a == 0) return Fixed::R5G6B5;
      if (r == 0x7C00 && g == 0x03E0 && b == 0x001F) {
        if (a == 0) return Fixed::X1R5G5B5;
        if (a == 0x8000) return Fixed::A1R5G5B5;
      }
      if (r == 0x0F00 && g == 0x00F0 && b == 0x000F && a == 0xF000) return Fixed::A4R4G4B4;
      if (r == 0xF800 && g == 0x07C0 && b == 0x003E) {
        if (a == 0x0001) return Fixed::R5G5B5A1;
        if (a == 0) return Fixed::R5G5B5X1;
      }
      return Fixed::None;
    case 1:
      // One-byte formats are taken as palettes when their colour masks match the layout that
      // PaletteValue builds for an entry.
      if (r == 0x00FF0000 && g == 0x0000FF00 && b == 0x000000FF) return Fixed::Palette;
      return Fixed::None;
    default: return Fixed::None;
  }
}

// Bytes per pixel of each layout. Chan2 and every 16-bit layout fall to the default of 2; None
// never reaches a kernel, because HasFixedPair and the fixedPair test exclude it.
constexpr int FixedBytes(Fixed f) {
  switch (f) {
    case Fixed::ARGB8:
    case Fixed::XRGB8:
    case Fixed::ABGR8:
    case Fixed::XBGR8: return 4;
    case Fixed::RGB8:
    case Fixed::BGR8: return 3;
    case Fixed::Palette:
    case Fixed::Chan1: return 1;
    default: return 2;
  }
}

constexpr bool Is32(Fixed f) {
  return f == Fixed::ARGB8 || f == Fixed::XRGB8 || f == Fixed::ABGR8 || f == Fixed::XBGR8;
}
// Chan2 is excluded because its two bytes are channels, not a packed 16-bit colour with masks to
// compare the key under.
constexpr bool Is16(Fixed f) { return FixedBytes(f) == 2 && f != Fixed::Chan2; }

// The pairs that have a kernel of their own, without and with the colour key;
// every other pair takes the general mask kernel. Among them are the pairs from
// 24- and 32-bit colour to the narrower 16-bit formats: they only narrow, so
// their kernels give the very values of the general conversion.
bool HasFixedPair(Fixed s, Fixed d, bool key) {
  using F = Fixed;
  // d32 covers all four 32-bit layouts, XBGR8 included. RunFixedRows has no XBGR8 case, so such
  // pairs make it return false and the call falls through to the general conversion.
  const bool d32 = Is32(d);
  const bool dRed16 = d == F::ARGB8 || d == F::XRGB8;  // 32-bit with red at bits 16..23
  if (key) {
    // With a key, only destinations that hold alpha are listed; the caller has already dropped the
    // key for destinations without alpha.
    const bool keyDest = d == F::A1R5G5B5 || d == F::ARGB8 || d == F::ABGR8;
    switch (s) {
      case F::Palette:
      case F::RGB8:
      case F::BGR8: return keyDest;
      case F::R5G6B5:
      case F::X1R5G5B5: return keyDest || d == F::R5G5B5A1;
      case F::XRGB8: return d == F::ABGR8 || d == F::ARGB8 || d == F::A1R5G5B5 || d == F::A4R4G4B4;
      default: return false;
    }
  }
  // Chan1 and Chan2 pairs go to ChannelRows and palette pairs to the lookup table. The rest run
  // through RunFixedRows, and any pair it has no case for falls back to the general conversion.
  switch (s) {
    case F::Chan1: return d == F::Chan1 || d == F::Chan2 || d32;
    case F::Chan2: return d == F::Chan2 || d32;
    case F::Palette: return d == F::R5G6B5 || d == F::X1R5G5B5 || d32;
    case F::BGR8: return d == F::X1R5G5B5 || d == F::A1R5G5B5 || d == F::R5G6B5 || d32;
    case F::RGB8: return d == F::R5G6B5 || d == F::X1R5G5B5 || d == F::A1R5G5B5 || d32;
    case F::ARGB8:
      return d == F::ABGR8 || d == F::XRGB8 || d == F::R5G6B5 || d == F::X1R5G5B5 || d == F::A1R5G5B5 ||
             d == F::A4R4G4B4;
    case F::XRGB8:
      return d == F::ABGR8 || dRed16 || d == F::R5G6B5 || d == F::X1R5G5B5 || d == F::A1R5G5B5 ||
             d == F::A4R4G4B4;
    case F::A1R5G5B5: return d == F::ABGR8;
    case F::X1R5G5B5:
      return d == F::A1R5G5B5 || d == F::A4R4G4B4 || d == F::R5G6B5 || d == F::ARGB8 || d == F::ABGR8;
    case F::R5G6B5:
      return d == F::RGB8 || d == F::ABGR8 || d == F::XRGB8 || d == F::A1R5G5B5 || d == F::X1R5G5B5;
    case F::R5G5B5X1:
      return d == F::R5G6B5 || d == F::A1R5G5B5 || d == F::X1R5G5B5 || d == F::A4R4G4B4 || d == F::ABGR8 ||
             d == F::ARGB8;
    default: return false;
  }
}

// Holds 8-bit channel values in 32-bit fields, so the shifts in FixedEncode work without promotion
// surprises.
struct Rgba {
  std::uint32_t r, g, b, a;
};

// Source pixel to 8-bit channels, widened by shifting (new low bits 0).
template <Fixed S>
inline Rgba FixedDecode(std::uint32_t v) {
  // Widening by shifting leaves the new low bits zero: R5G6B5 0xFFFF decodes to 248, 252, 248.
  // ChangeWidth in the general path would give 255 for each. Layouts without alpha decode alpha as
  // 255, and A1R5G5B5 maps its top bit to 0 or 255.
  switch (S) {
    case Fixed::ARGB8: return {(v >> 16) & 255, (v >> 8) & 255, v & 255, v >> 24};
    case Fixed::XRGB8:
    case Fixed::RGB8: return {(v >> 16) & 255, (v >> 8) & 255, v & 255, 255};
    case Fixed::ABGR8: return {v & 255, (v >> 8) & 255, (v >> 16) & 255, v >> 24};
    case Fixed::XBGR8:
    case Fixed::BGR8: return {v & 255, (v >> 8) & 255, (v >> 16) & 255, 255};
    case Fixed::R5G6B5: return {((v >> 11) & 31) << 3, ((v >> 5) & 63) << 2, (v & 31) << 3, 255};
    case Fixed::X1R5G5B5: return {((v >> 10) & 31) << 3, ((v >> 5) & 31) << 3, (v & 31) << 3, 255};
    case Fixed::A1R5G5B5:
      return {((v >> 10) & 31) << 3, ((v >> 5) & 31) << 3, (v & 31) << 3, (v & 0x8000) ? 255u : 0u};
    case Fixed::R5G5B5X1: return {((v >> 11) & 31) << 3, ((v >> 6) & 31) << 3, ((v >> 1) & 31) << 3, 255};
    default: return {0, 0, 0, 255};
  }
}

// 8-bit channels to a destination pixel, narrowed by dropping low bits; bits
// that the format leaves unused are set.
template <Fixed D>
inline std::uint32_t FixedEncode(const Rgba& c) {
  // Narrowing keeps the top bits: red 255 becomes 31 and red 7 becomes 0. X layouts set their
  // unused bits, and a one-bit alpha is set for any alpha of 128 or more. RGB8 and BGR8 return
  // 24-bit values of which FixedWrite stores three bytes.
  switch (D) {
    case Fixed::ARGB8: return c.a << 24 | c.r << 16 | c.g << 8 | c.b;
    case Fixed::XRGB8: return 0xFF000000u | c.r << 16 | c.g << 8 | c.b;
    case Fixed::ABGR8: return c.a << 24 | c.b << 16 | c.g << 8 | c.r;
    case Fixed::XBGR8: return 0xFF000000u | c.b << 16 | c.g << 8 | c.r;
    case Fixed::RGB8: return c.r << 16 | c.g << 8 | c.b;
    case Fixed::BGR8: return c.b << 16 | c.g << 8 | c.r;
    case Fixed::R5G6B5: return (c.r >> 3) << 11 | (c.g >> 2) << 5 | (c.b >> 3);
    case Fixed::X1R5G5B5: return 0x8000u | (c.r >> 3) << 10 | (c.g >> 3) << 5 | (c.b >> 3);
    case Fixed::A1R5G5B5: return (c.a >> 7) << 15 | (c.r >> 3) << 10 | (c.g >> 3) << 5 | (c.b >> 3);
    case Fixed::A4R4G4B4: return (c.a >> 4) << 12 | (c.r >> 4) << 8 | (c.g >> 4) << 4 | (c.b >> 4);
    case Fixed::R5G5B5A1: return (c.r >> 3) << 11 | (c.g >> 3) << 6 | (c.b >> 3) << 1 | (c.a >> 7);
    default: return 0;
  }
}

// Reads through memcpy so that pixels at any byte address can be read. Three-byte pixels are
// assembled with the first byte lowest.
template <Fixed F>
inline std::uint32_t FixedRead(const std::uint8_t* p) {
  if constexpr (FixedBytes(F) == 4) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
  } else if constexpr (FixedBytes(F) == 3) {
    return static_cast<std::uint32_t>(p[0] | (p[1] << 8) | (p[2] << 16));
  } else {
    std::uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
  }
}

// Stores the low FixedBytes(F) bytes of v; three-byte pixels are written with the lowest byte
// first.
template <Fixed F>
inline void FixedWrite(std::uint8_t* p, std::uint32_t v) {
  if constexpr (FixedBytes(F) == 4) {
    std::memcpy(p, &v, 4);
  } else if constexpr (FixedBytes(F) == 3) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
  } else {
    const std::uint16_t s = static_cast<std::uint16_t>(v);
    std::memcpy(p, &s, 2);
  }
}

// Both pointers address the first pixel of the rectangle. Pitches are byte steps between rows;
// width and height count pixels.
struct Rows {
  std::uint8_t* dest;
  std::ptrdiff_t destPitch;
  const std::uint8_t* source;
  std::ptrdiff_t sourcePitch;
  int width;
  int height;
};

// keyValue: for 24- and 32-bit sources the key as 0x00RRGGBB; for 16-bit
// sources the key narrowed to the source's channels, compared under keyMask.
template <Fixed S, Fixed D, bool Key>
void FixedRows(const Rows& rows, std::uint32_t keyValue, std::uint32_t keyMask) {
  // Compile-time pixel sizes make the strides x * sb and x * db constants of each kernel instance.
  constexpr int sb = FixedBytes(S);
  constexpr int db = FixedBytes(D);
  // Sizes in locals: byte stores could otherwise alias them.
  const int width = rows.width;
  const int height = rows.height;
  for (int y = 0; y < height; ++y) {
    // Source and destination rows never overlap here, which lets the
    // compiler work on several pixels at once.
    const std::uint8_t* __restrict s = rows.source + y * rows.sourcePitch;
    std::uint8_t* __restrict d = rows.dest + y * rows.destPitch;
    for (int x = 0; x < width; ++x) {
      const std::uint32_t v = FixedRead<S>(s + x * sb);
      // Green is widened from 5 to 6 bits by repeating its lowest bit: 31 becomes 63, 16 becomes
      // 32 and 1 becomes 3. Red and blue keep their 5 bits, and the top bit of the source is
      // dropped.
      if constexpr (S == Fixed::X1R5G5B5 && D == Fixed::R5G6B5) {
        // Green to 6 bits with its lowest bit repeated.
        const std::uint32_t g5 = (v >> 5) & 31;
        FixedWrite<D>(d + x * db, (((v >> 10) & 31) << 11) | (((g5 << 1) | (g5 & 1)) << 5) | (v & 31));
      } else {
        Rgba c = FixedDecode<S>(v);
        if constexpr (Key) {
          bool equal;
          // A 16-bit source compares its raw bits under the colour masks, so alpha and unused bits
          // do not matter. Wider sources compare the decoded 0xRRGGBB colour with the key.
          if constexpr (Is16(S)) {
            equal = (v & keyMask) == keyValue;
          } else {
            equal = ((c.r << 16) | (c.g << 8) | c.b) == keyValue;
          }
          c.a = equal ? 0 : 255;
        }
        FixedWrite<D>(d + x * db, FixedEncode<D>(c));
      }
    }
  }
}

template <Fixed S, bool Key>
bool FixedRowsTo(Fixed d, const Rows& rows, std::uint32_t keyValue, std::uint32_t keyMask) {
  // Destinations without a case here (XBGR8, BGR8, the channel forms and Palette) return false,
  // and the caller goes on to the general conversion.
  switch (d) {
#define MD_FIXED_CASE(D)                                          \
  case Fixed::D:                                                  \
    FixedRows<S, Fixed::D, Key>(rows, keyValue, keyMask);         \
    return true;
    MD_FIXED_CASE(ARGB8)
    MD_FIXED_CASE(XRGB8)
    MD_FIXED_CASE(ABGR8)
    MD_FIXED_CASE(XBGR8)
    MD_FIXED_CASE(RGB8)
    MD_FIXED_CASE(R5G6B5)
    MD_FIXED_CASE(X1R5G5B5)
    MD_FIXED_CASE(A1R5G5B5)
    MD_FIXED_CASE(A4R4G4B4)
    MD_FIXED_CASE(R5G5B5A1)
#undef MD_FIXED_CASE
    default: return false;
  }
}

template <bool Key>
bool RunFixedRows(Fixed s, Fixed d, const Rows& rows, std::uint32_t keyValue, std::uint32_t keyMask) {
  // Sources without a case (ABGR8, XBGR8, A4R4G4B4, R5G5B5A1 and the palette and channel forms)
  // return false and fall back in the same way.
  switch (s) {
    case Fixed::ARGB8: return FixedRowsTo<Fixed::ARGB8, Key>(d, rows, keyValue, keyMask);
    case Fixed::XRGB8: return FixedRowsTo<Fixed::XRGB8, Key>(d, rows, keyValue, keyMask);
    case Fixed::RGB8: return FixedRowsTo<Fixed::RGB8, Key>(d, rows, keyValue, keyMask);
    case Fixed::BGR8: return FixedRowsTo<Fixed::BGR8, Key>(d, rows, keyValue, keyMask);
    case Fixed::R5G6B5: return FixedRowsTo<Fixed::R5G6B5, Key>(d, rows, keyValue, keyMask);
    case Fixed::X1R5G5B5: return FixedRowsTo<Fixed::X1R5G5B5, Key>(d, rows, keyValue, keyMask);
    case Fixed::A1R5G5B5: return FixedRowsTo<Fixed::A1R5G5B5, Key>(d, rows, keyValue, keyMask);
    case Fixed::R5G5B5X1: return FixedRowsTo<Fixed::R5G5B5X1, Key>(d, rows, keyValue, keyMask);
    default: return false;
  }
}

// One or two 8-bit channels.
void ChannelRows(Fixed s, Fixed d, const Rows& rows) {
  // Identical layouts copy each row. Chan1 into Chan2 writes the value into both channels. Chan1
  // into a 32-bit layout repeats the byte in all four bytes, top byte included, so 0x7F becomes
  // 0x7F7F7F7F. Chan2 writes channel 0 into bytes 0 and 2 and channel 1 into bytes 1 and 3. The
  // byte placement is the same for every 32-bit destination order.
  for (int y = 0; y < rows.height; ++y) {
    const std::uint8_t* src = rows.source + y * rows.sourcePitch;
    std::uint8_t* dst = rows.dest + y * rows.destPitch;
    if (s == d) {
      std::memcpy(dst, src, static_cast<std::size_t>(rows.width) * FixedBytes(s));
      continue;
    }
    for (int x = 0; x < rows.width; ++x) {
      if (s == Fixed::Chan1 && d == Fixed::Chan2) {
        dst[2 * x] = dst[2 * x + 1] = src[x];
      } else if (s == Fixed::Chan1) {
        const std::uint32_t v = src[x] * 0x01010101u;
        std::memcpy(dst + 4 * x, &v, 4);
      } else {
        dst[4 * x] = dst[4 * x + 2] = src[2 * x];
        dst[4 * x + 1] = dst[4 * x + 3] = src[2 * x + 1];
      }
    }
  }
}

// ---------------------------------------------------------------------------
// General conversion

enum class AlphaFrom { Full, Source, Zero, Key, Image, Red };

// Every mask, shift and width change of a call, prepared once.
struct MaskPlan {
  // Each array is indexed 0 red, 1 green, 2 blue, 3 alpha. Source entries extract a channel
  // right-aligned; destination entries place it back.
  std::uint32_t sourceMask[4];
  std::uint8_t sourceShift[4];
  std::uint8_t sourceWidth[4];
  std::uint32_t destMask[4];
  std::uint8_t destShift[4];
  std::uint8_t destWidth[4];
  std::uint32_t destSet;  // unused bits set in 16- and 32-bit destinations
  AlphaFrom alphaFrom;
  // All ones over the destination alpha width, for example 1 for a one-bit alpha; used for opaque
  // pixels and for pixels that miss the key.
  std::uint32_t fullAlpha;
  // Kept in the source's widths, so the key test compares channels before any width change.
  std::uint32_t key[3];   // key channels in the source's widths
  int alphaWidthFrom;     // width of the alpha value before its change
  // When set, the colour channels are written as zero and only alpha and the unused bits remain.
  bool alphaOnly;
  // Alpha image.
  const ColorFormat* alphaFormat;
  // Byte step through the alpha image row; it can differ from the source's pixel size.
  int alphaBytes;
};

// Narrowing drops low bits. Widening shifts left and adds v * (2^d - 1) / (2^from - 1), so the top
// value maps to the top value: 5 to 8 bits turns 31 into 248 + 7 = 255 and 16 into 128 + 3 = 131.
// A missing source channel (from = 0) gives 0. The sum is done in 64 bits so widths up to 32 do
// not overflow.
inline std::uint32_t ChangeWidth(std::uint32_t v, int from, int to) {
  if (from == to) return v;
  if (to < from) return v >> (from - to);
  if (from == 0) return 0;
  const int d = to - from;
  return static_cast<std::uint32_t>((static_cast<std::uint64_t>(v) << d) +
                                    static_cast<std::uint64_t>(v) * ((1ull << d) - 1) / ((1ull << from) - 1));
}

// Copies masks, shifts and widths into the plan. Shifts of 32 or more become 0 so later shifts
// stay defined; a channel with mask 0 still reads as 0. Unused bits are set only for 2- and 4-byte
// destinations.
void PlanMask(MaskPlan* plan, const ColorFormat& s, const ColorFormat& d) {
  const std::uint32_t* sm[4] = {&s.redMask, &s.greenMask, &s.blueMask, &s.alphaMask};
  const std::uint8_t ss[4] = {s.redShift, s.greenShift, s.blueShift, s.alphaShift};
  const std::uint8_t sw[4] = {s.redWidth, s.greenWidth, s.blueWidth, s.alphaWidth};
  const std::uint32_t* dm[4] = {&d.redMask, &d.greenMask, &d.blueMask, &d.alphaMask};
  const std::uint8_t ds[4] = {d.redShift, d.greenShift, d.blueShift, d.alphaShift};
  const std::uint8_t dw[4] = {d.redWidth, d.greenWidth, d.blueWidth, d.alphaWidth};
  for (int c = 0; c < 4; ++c) {
    plan->sourceMask[c] = *sm[c];
    plan->sourceShift[c] = ss[c] < 32 ? ss[c] : 0;
    plan->sourceWidth[c] = sw[c];
    plan->destMask[c] = *dm[c];
    plan->destShift[c] = ds[c] < 32 ? ds[c] : 0;
    plan->destWidth[c] = dw[c];
  }
  plan->destSet = (d.bytesPerPixel == 2 || d.bytesPerPixel == 4) ? d.unusedMask : 0;
  plan->fullAlpha = PixelLowBits(d.alphaWidth);
}

// The channel value, right-aligned and still in the source's width.
inline std::uint32_t Channel(const MaskPlan& p, std::uint32_t v, int c) {
  return (v & p.sourceMask[c]) >> p.sourceShift[c];
}

// An alpha image supplies its red channel as the alpha. A one-byte alpha image is read through its
// palette, like a palette source.
inline std::uint32_t ReadAlphaImageRed(const MaskPlan& p, const std::uint8_t* a) {
  const ColorFormat& f = *p.alphaFormat;
  std::uint32_t v;
  if (p.alphaBytes == 1) {
    v = PaletteValue(f, *a);
  } else {
    v = ReadPixelBytes(a, p.alphaBytes);
  }
  return (v & f.redMask) >> (f.redShift < 32 ? f.redShift : 0);
}

// One pixel value of the source (a palette entry already looked up) to the
// destination's pixel value; alphaPixel points at the alpha image's pixel.
inline std::uint32_t ConvertMaskValue(const MaskPlan& p, std::uint32_t v, const std::uint8_t* alphaPixel) {
  // Alpha is chosen before r, g and b are widened, so the key test compares source-width channels
  // and Red copies the red value in the source's width, unchanged.
  std::uint32_t r = Channel(p, v, 0);
  std::uint32_t g = Channel(p, v, 1);
  std::uint32_t b = Channel(p, v, 2);
  std::uint32_t a;
  switch (p.alphaFrom) {
    case AlphaFrom::Key:
      a = (r == p.key[0] && g == p.key[1] && b == p.key[2]) ? 0 : p.fullAlpha;
      break;
    case AlphaFrom::Image: a = ChangeWidth(ReadAlphaImageRed(p, alphaPixel), p.alphaWidthFrom, p.destWidth[3]); break;
    case AlphaFrom::Source: a = ChangeWidth(Channel(p, v, 3), p.sourceWidth[3], p.destWidth[3]); break;
    case AlphaFrom::Zero: a = 0; break;
    case AlphaFrom::Red: a = r; break;
    default: a = p.fullAlpha; break;
  }
  if (p.alphaOnly) {
    r = g = b = 0;
  } else {
    r = ChangeWidth(r, p.sourceWidth[0], p.destWidth[0]);
    g = ChangeWidth(g, p.sourceWidth[1], p.destWidth[1]);
    b = ChangeWidth(b, p.sourceWidth[2], p.destWidth[2]);
  }
  // Each channel is shifted into place and masked, so a value wider than its field cannot spill
  // into its neighbours. A destination without alpha has mask 0, so its alpha contributes nothing.
  return ((r << p.destShift[0]) & p.destMask[0]) | ((g << p.destShift[1]) & p.destMask[1]) |
         ((b << p.destShift[2]) & p.destMask[2]) | ((a << p.destShift[3]) & p.destMask[3]) | p.destSet;
}

// alpha points at the alpha image pixel that lines up with the rectangle's first source pixel, or
// is null when no alpha image is given.
struct GeneralArgs {
  Rows rows;
  const ColorFormat* source;
  bool sourcePalette;
  const std::uint8_t* alpha;
  std::ptrdiff_t alphaPitch;
};

// Instantiated per source and destination pixel size, so the byte reads and writes get constant
// sizes.
template <int SB, int DB>
void GeneralRows(const MaskPlan& sharedPlan, const GeneralArgs& args) {
  // The plan and the sizes are copied into locals so that the byte stores of
  // the loop cannot alias them and they stay in registers.
  const MaskPlan plan = sharedPlan;
  const Rows rows = args.rows;
  const bool sourcePalette = args.sourcePalette;
  // For a palette source, every palette entry is packed once per call, so each pixel costs one
  // table lookup.
  std::uint32_t palette[256];
  if (sourcePalette) {
    for (int i = 0; i < 256; ++i) palette[i] = PaletteValue(*args.source, i);
  }
  const int ab = plan.alphaBytes;
  for (int y = 0; y < rows.height; ++y) {
    const std::uint8_t* s = rows.source + y * rows.sourcePitch;
    std::uint8_t* d = rows.dest + y * rows.destPitch;
    const std::uint8_t* a = args.alpha != nullptr ? args.alpha + y * args.alphaPitch : nullptr;
    for (int x = 0; x < rows.width; ++x, s += SB, d += DB) {
      std::uint32_t v = ReadPixelBytes(s, SB);
      // SB is a template constant, so the palette test compiles away for sources wider than one
      // byte.
      if (SB == 1 && sourcePalette) v = palette[v];
      WritePixelBytes(d, DB, ConvertMaskValue(plan, v, a));
      if (a != nullptr) a += ab;
    }
  }
}

// Destination sizes outside 1..4 write nothing.
template <int SB>
void GeneralRowsFrom(int destBytes, const MaskPlan& plan, const GeneralArgs& args) {
  switch (destBytes) {
    case 1: GeneralRows<SB, 1>(plan, args); break;
    case 2: GeneralRows<SB, 2>(plan, args); break;
    case 3: GeneralRows<SB, 3>(plan, args); break;
    case 4: GeneralRows<SB, 4>(plan, args); break;
    default: break;
  }
}

// Source sizes outside 1..4 write nothing, and the caller still returns 0.
void RunGeneralRows(int sourceBytes, int destBytes, const MaskPlan& plan, const GeneralArgs& args) {
  switch (sourceBytes) {
    case 1: GeneralRowsFrom<1>(destBytes, plan, args); break;
    case 2: GeneralRowsFrom<2>(destBytes, plan, args); break;
    case 3: GeneralRowsFrom<3>(destBytes, plan, args); break;
    case 4: GeneralRowsFrom<4>(destBytes, plan, args); break;
    default: break;
  }
}

// Where the alpha of the general conversion comes from, and the key channels.
void PlanAlpha(MaskPlan* plan, const ColorFormat& source, const ColorFormat& keyFormat, bool sourcePalette,
               bool sourceHasAlpha, bool destHasAlpha, bool key, std::uint32_t keyColor,
               const ColorFormat* alphaFormat, bool alphaImage, bool alphaOnly, bool redAsAlpha) {
  // Alpha sources in priority order: red as alpha, then the key (only with a destination that
  // holds alpha), then the alpha image, then source alpha, else opaque. PlanMask must run first,
  // because the key channels are read with the plan's source masks.
  plan->alphaOnly = alphaOnly;
  plan->alphaFormat = alphaFormat;
  plan->alphaBytes = alphaFormat != nullptr ? alphaFormat->bytesPerPixel : 0;
  plan->alphaWidthFrom = 0;
  plan->key[0] = plan->key[1] = plan->key[2] = 0;
  if (redAsAlpha) {
    plan->alphaFrom = AlphaFrom::Red;
  } else if (destHasAlpha && key) {
    plan->alphaFrom = AlphaFrom::Key;
    const int kr = static_cast<int>((keyColor >> 16) & 255);
    const int kg = static_cast<int>((keyColor >> 8) & 255);
    const int kb = static_cast<int>(keyColor & 255);
    // For a palette source, the format code of the key is taken as an index. The entry at that
    // index is looked up, so the key channels come from the colour actually stored there.
    std::uint32_t kv = MakeFormatColorCode(&keyFormat, kr, kg, kb, 255);
    if (sourcePalette) kv = PaletteValue(source, static_cast<int>(kv & 255));
    for (int c = 0; c < 3; ++c) plan->key[c] = Channel(*plan, kv, c);
  } else if (alphaImage) {
    plan->alphaFrom = AlphaFrom::Image;
    plan->alphaWidthFrom = alphaFormat->redWidth;
  } else if (sourceHasAlpha) {
    // Source alpha into a destination without alpha gives Zero; the destination mask discards it
    // either way.
    plan->alphaFrom = destHasAlpha ? AlphaFrom::Source : AlphaFrom::Zero;
  } else {
    plan->alphaFrom = AlphaFrom::Full;
  }
}

// ---------------------------------------------------------------------------
// Channel formats with 16-bit integer or floating-point channels

struct Wide {
  // One source pixel in one of three forms; only the fields of its kind are filled.
  enum { Mask, Float, U16 } kind;
  std::uint32_t v;   // Mask: pixel value (palette entry looked up)
  float f[4];
  std::uint32_t u[4];
};

// Values above 1 give top, values in (0, 1] are scaled, and negatives and NaN give 0, since every
// comparison with NaN is false. For example, 0.5 * 255 = 127.5, which the caller truncates to 127.
inline float ClampedUnit(float f, float scale, std::uint32_t top) {
  if (f > 1.0f) return static_cast<float>(top);
  if (f > 0.0f) return f * scale;
  return 0.0f;
}

// Missing channels read as full, 1.0 or 0xFFFF, so a three-channel source is opaque. Float
// channels of any width other than 16 or 32 bits read as 0. A mask pixel goes through the palette
// when palette is set, using its low byte.
Wide ReadWide(const ColorFormat& f, bool palette, const std::uint8_t* p) {
  Wide w{};
  if (f.channelCount != 0 && f.floatFlag != 0) {
    w.kind = Wide::Float;
    for (int c = 0; c < 4; ++c) {
      if (c >= f.channelCount) {
        w.f[c] = 1.0f;
      } else if (f.channelBits == 16) {
        std::uint16_t h;
        std::memcpy(&h, p + 2 * c, 2);
        w.f[c] = HalfToFloat(h);
      } else if (f.channelBits == 32) {
        std::memcpy(&w.f[c], p + 4 * c, 4);
      } else {
        w.f[c] = 0.0f;
      }
    }
  } else if (f.channelCount != 0 && f.channelBits == 16) {
    w.kind = Wide::U16;
    for (int c = 0; c < 4; ++c) {
      if (c >= f.channelCount) {
        w.u[c] = 0xFFFF;
      } else {
        std::uint16_t s;
        std::memcpy(&s, p + 2 * c, 2);
        w.u[c] = s;
      }
    }
  } else {
    w.kind = Wide::Mask;
    w.v = ReadPixelBytes(p, f.bytesPerPixel);
    if (palette) w.v = PaletteValue(f, static_cast<int>(w.v & 255));
  }
  return w;
}

// The ARGB8 value of a float or 16-bit channel source.
std::uint32_t WideToARGB8(const Wide& w) {
  std::uint32_t c[4];
  for (int i = 0; i < 4; ++i) {
    if (w.kind == Wide::Float) {
      c[i] = static_cast<std::uint32_t>(ClampedUnit(w.f[i], 255.0f, 255));
    } else {
      c[i] = w.u[i] / 256;
    }
  }
  return c[3] << 24 | c[0] << 16 | c[1] << 8 | c[2];
}

// Wide sources are first reduced to ARGB8 and then converted with the same mask plan as the
// general path. So a mask destination receives at most 8 bits a channel, and the key and alpha
// image are judged against that ARGB8 value.
int ConvertWide(std::uint8_t* dest, std::ptrdiff_t destPitch, const ColorFormat& destFormat,
                const std::uint8_t* source, std::ptrdiff_t sourcePitch, const ColorFormat& sourceFormat,
                bool sourcePalette, const std::uint8_t* alpha, std::ptrdiff_t alphaPitch,
                const ColorFormat& alphaFormat, int width, int height, bool key, std::uint32_t keyColor,
                bool alphaOnly, bool redAsAlpha) {
  const bool destMask = destFormat.channelCount == 0;
  const bool sourceWide = HasFloatChannels(sourceFormat) || Has16BitChannels(sourceFormat);
  ColorFormat intermediate;
  SetupColorFormatARGB8(&intermediate);
  const ColorFormat& maskSource = sourceWide ? intermediate : sourceFormat;
  MaskPlan plan{};
  if (destMask) {
    PlanMask(&plan, maskSource, destFormat);
    // Wide sources are read as channels, so they take no palette lookup in the plan even when
    // sourcePalette is set.
    PlanAlpha(&plan, maskSource, maskSource, sourcePalette && !sourceWide, HasAlpha(maskSource),
              HasAlpha(destFormat), key, keyColor, &alphaFormat, alpha != nullptr, alphaOnly, redAsAlpha);
  }
  const int sb = sourceFormat.bytesPerPixel;
  const int db = destFormat.bytesPerPixel;
  const int ab = alphaFormat.bytesPerPixel;
  // Used when a mask source is written to a channel destination. A channel whose mask is zero gets
  // the full value, and its shift is never read.
  const std::uint32_t masks[4] = {sourceFormat.redMask, sourceFormat.greenMask, sourceFormat.blueMask,
                                  sourceFormat.alphaMask};
  const std::uint8_t shifts[4] = {sourceFormat.redShift, sourceFormat.greenShift, sourceFormat.blueShift,
                                  sourceFormat.alphaShift};
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* s = source + y * sourcePitch;
    std::uint8_t* d = dest + y * destPitch;
    const std::uint8_t* a = alpha != nullptr ? alpha + y * alphaPitch : nullptr;
    for (int x = 0; x < width; ++x, s += sb, d += db) {
      const Wide w = ReadWide(sourceFormat, sourcePalette, s);
      if (destMask) {
        const std::uint32_t v = w.kind == Wide::Mask ? w.v : WideToARGB8(w);
        WritePixelBytes(d, db, ConvertMaskValue(plan, v, a));
      } else if (destFormat.floatFlag != 0) {
        float out[4];
        for (int c = 0; c < 4; ++c) {
          if (w.kind == Wide::Float) {
            out[c] = w.f[c];
          } else if (w.kind == Wide::U16) {
            out[c] = static_cast<float>(w.u[c]) / 65535.0f;
          } else if (masks[c] == 0) {
            out[c] = 1.0f;
          } else {
            // The channel is scaled by its field's maximum: 5-bit red 31 gives 1.0 and 16 gives 16
            // / 31, about 0.516.
            out[c] = static_cast<float>((w.v & masks[c]) >> shifts[c]) / static_cast<float>(masks[c] >> shifts[c]);
          }
        }
        // Only the destination's channels are written, at most four: 16-bit floats as half values
        // and 32-bit floats as they are.
        for (int c = 0; c < destFormat.channelCount && c < 4; ++c) {
          if (destFormat.channelBits == 16) {
            const std::uint16_t h = FloatToHalf(out[c]);
            std::memcpy(d + 2 * c, &h, 2);
          } else if (destFormat.channelBits == 32) {
            std::memcpy(d + 4 * c, &out[c], 4);
          }
        }
      } else {
        for (int c = 0; c < destFormat.channelCount && c < 4; ++c) {
          std::uint32_t out;
          if (w.kind == Wide::Float) {
            out = static_cast<std::uint32_t>(ClampedUnit(w.f[c], 65535.0f, 0xFFFF));
          } else if (w.kind == Wide::U16) {
            out = w.u[c];
          } else if (masks[c] == 0) {
            out = 0xFFFF;
          } else {
            // Scaled in 64 bits to the 16-bit range: 5-bit 31 gives 65535 and 16 gives 1048560 /
            // 31 = 33824.
            out = static_cast<std::uint32_t>(static_cast<std::uint64_t>((w.v & masks[c]) >> shifts[c]) * 65535u /
                                             (masks[c] >> shifts[c]));
          }
          if (destFormat.channelBits == 16) {
            const std::uint16_t h = static_cast<std::uint16_t>(out);
            std::memcpy(d + 2 * c, &h, 2);
          }
        }
      }
      if (a != nullptr) a += ab;
    }
  }
  return 0;
}

// memmove keeps each row correct even when source and destination rows overlap in one buffer; rows
// are copied from top to bottom.
void CopyRows(const Rows& rows, int bytesPerPixel) {
  const std::size_t n = static_cast<std::size_t>(rows.width) * bytesPerPixel;
  for (int y = 0; y < rows.height; ++y) {
    std::memmove(rows.dest + y * rows.destPitch, rows.source + y * rows.sourcePitch, n);
  }
}

// Masks are not compared; for channel forms the channel index alone fixes each channel's position.
bool SameChannelForm(const ColorFormat& a, const ColorFormat& b) {
  return a.floatFlag == b.floatFlag && a.channelBits == b.channelBits && a.channelCount == b.channelCount &&
         a.bytesPerPixel == b.bytesPerPixel;
}

}  // namespace

// ---------------------------------------------------------------------------

int DecompressBaseImage(BASEIMAGE* image, int freeFlag) {
  // Already uncompressed images succeed at once; kinds outside DXT1..DXT5 fail.
  const int kind = image->format.kind;
  if (kind == COLOR_FORMAT_KIND_NORMAL) return 0;
  if (kind < COLOR_FORMAT_KIND_DXT1 || kind > COLOR_FORMAT_KIND_DXT5) return -1;
  if (image->width < 0 || image->height < 0 || image->pixels == nullptr) return -1;
  // A cube map has six faces of the same size, decoded one after another into one buffer.
  const int faces = image->cubeFaceCount != 0 ? 6 : 1;
  // Sizes are rounded up to whole blocks. A width of 5 gives 2 blocks, so the output row is 8
  // pixels or 32 bytes while image->width stays 5.
  const std::int64_t blocksX = (static_cast<std::int64_t>(image->width) + 3) / 4;
  const std::int64_t blocksY = (static_cast<std::int64_t>(image->height) + 3) / 4;
  const std::int64_t pitch = blocksX * 16;
  const std::int64_t faceBytes = pitch * blocksY * 4;
  if (pitch > kMaxBaseImageBytes || faceBytes * faces > kMaxBaseImageBytes) return -1;
  const int blockBytes = kind == COLOR_FORMAT_KIND_DXT1 ? 8 : 16;
  // Each compressed face is followed by its own mip levels.
  std::int64_t faceStride = 0;
  {
    // Skips past every mip level of a face. An 8x8 DXT1 face with four levels has 4 blocks of 8
    // bytes, then 1 block at 4x4, 2x2 and 1x1, for 32 + 8 + 8 + 8 = 56 bytes.
    std::int64_t w = blocksX * 4;
    std::int64_t h = blocksY * 4;
    const int levels = image->mipCount < 2 ? 1 : image->mipCount;
    for (int i = 0; i < levels; ++i) {
      faceStride += ((w + 3) / 4) * ((h + 3) / 4) * blockBytes;
      w = w > 1 ? w / 2 : 1;
      h = h > 1 ? h / 2 : 1;
    }
  }
  // Holds only the top level of each face, with 4 bytes per pixel.
  auto* out = static_cast<std::uint8_t*>(AllocMemoryBlock(static_cast<std::size_t>(faceBytes * faces), __FILE__, __LINE__));
  if (out == nullptr) return -1;
  const auto* in = static_cast<const std::uint8_t*>(image->pixels);
  for (int face = 0; face < faces; ++face) {
    const std::uint8_t* block = in + face * faceStride;
    std::uint8_t* faceOut = out + face * faceBytes;
    for (std::int64_t by = 0; by < blocksY; ++by) {
      for (std::int64_t bx = 0; bx < blocksX; ++bx, block += blockBytes) {
        Bgra pixels[16];
        DecodeBlock(block, kind, pixels);
        for (int y = 0; y < 4; ++y) {
          // Each of the block's four rows is 16 bytes, written at the block's column in the
          // matching output row.
          std::memcpy(faceOut + (by * 4 + y) * pitch + bx * 16, &pixels[4 * y], 16);
        }
      }
    }
  }
  // The old pixel memory is freed only when asked; otherwise the caller still owns it.
  if (freeFlag != 0) FreeMemoryBlock(image->pixels);
  // The decoded pixels are in Bgra order, so the image takes the ARGB8 format.
  SetupColorFormatARGB8(&image->format);
  image->pixels = out;
  image->pitch = static_cast<std::int32_t>(pitch);
  // Only the top level of each face is in the new memory.
  if (image->mipCount > 1) image->mipCount = 1;
  return 0;
}

// Converts a rectangle from the source to (x, y) in the destination. It returns -1 for bad
// arguments or unsupported cases, the highest index for a plain index copy, and 0 otherwise. The
// branches run in order, and the first that matches does the whole job.
int ConvertPixelFormatBlt(void* destPixels, int destPitch, const ColorFormat* destFormat,
                          const void* sourcePixels, int sourcePitch, const ColorFormat* sourceFormat,
                          const void* alphaPixels, int alphaPitch, const ColorFormat* alphaFormat,
                          int x, int y, const BaseImageRect* sourceRect, int colorKeyFlag,
                          std::uint32_t keyColor, int alphaOnlyFlag, int redAsAlphaFlag,
                          int paletteRemapFlag) {
  if (destPixels == nullptr || sourcePixels == nullptr || destFormat == nullptr || sourceFormat == nullptr ||
      sourceRect == nullptr) {
    return -1;
  }
  // 1. Private copies of the formats; a missing alpha format is all zero.
  const ColorFormat dst = *destFormat;
  const ColorFormat src = *sourceFormat;
  ColorFormat alf;
  if (alphaFormat != nullptr) {
    alf = *alphaFormat;
  } else {
    std::memset(&alf, 0, sizeof(alf));
  }
  const bool alphaImage = alphaPixels != nullptr;
  const bool alphaOnly = alphaOnlyFlag != 0;
  const bool redAsAlpha = redAsAlphaFlag != 0;
  // 2. The key only ever turns opaque sources into pixels with alpha.
  bool key = colorKeyFlag != 0;
  // After this test, key means an opaque source, a destination with alpha and no other alpha
  // source; every later branch relies on that.
  if (!HasAlpha(dst) || alphaImage || HasAlpha(src) || redAsAlpha) key = false;
  // 3. An empty rectangle.
  const int width = sourceRect->right - sourceRect->left;
  const int height = sourceRect->bottom - sourceRect->top;
  // Nothing here clips the rectangle or (x, y) against the images; CopyBaseImageRect clips before
  // it calls.
  if (width <= 0 || height <= 0) return -1;
  // Plain means no alpha is rewritten, which is what allows bytes to be copied as they are.
  const bool plain = !key && !alphaImage && !alphaOnly && !redAsAlpha;

  const int sb = src.bytesPerPixel;
  const int db = dst.bytesPerPixel;
  Rows rows;
  rows.destPitch = destPitch;
  rows.sourcePitch = sourcePitch;
  rows.width = width;
  rows.height = height;
  // Points at the rectangle's first source pixel. The destination points at (x, y), each using its
  // own pixel size.
  rows.source = static_cast<const std::uint8_t*>(sourcePixels) +
                static_cast<std::ptrdiff_t>(sourceRect->top) * sourcePitch +
                static_cast<std::ptrdiff_t>(sourceRect->left) * sb;
  rows.dest = static_cast<std::uint8_t*>(destPixels) + static_cast<std::ptrdiff_t>(y) * destPitch +
              static_cast<std::ptrdiff_t>(x) * db;
  // The alpha image is addressed with the source rectangle's coordinates, so it lines up with the
  // source, not the destination.
  const std::uint8_t* alphaRow =
      alphaImage ? static_cast<const std::uint8_t*>(alphaPixels) +
                       static_cast<std::ptrdiff_t>(sourceRect->top) * alphaPitch +
                       static_cast<std::ptrdiff_t>(sourceRect->left) * alf.bytesPerPixel
                 : nullptr;
  // A one-byte mask format is treated as palette indices throughout.
  const bool sourcePalette = src.channelCount == 0 && sb == 1;

  // Channel formats with 16-bit integer or floating-point channels.
  if (Has16BitChannels(src) || Has16BitChannels(dst) || HasFloatChannels(src) || HasFloatChannels(dst)) {
    // A straight copy needs identical channel forms and no alpha work; everything else goes pixel
    // by pixel.
    if (plain && SameChannelForm(src, dst)) {
      CopyRows(rows, sb);
      return 0;
    }
    // MaskFormOf gives an 8-bit channel side masks, so ConvertWide can treat it as a mask format.
    return ConvertWide(rows.dest, rows.destPitch, MaskFormOf(dst), rows.source, rows.sourcePitch, MaskFormOf(src),
                       sourcePalette, alphaRow, alphaPitch, alf, width, height, key, keyColor, alphaOnly,
                       redAsAlpha);
  }

  // 4-bit destination: two indices a byte, the second in the high bits.
  if (dst.channelCount == 0 && dst.colorBits == 4) {
    // Needs one-byte indices and an even x, so pixel pairs start on a byte boundary; x = 6 begins
    // at byte 3. Each index keeps its low four bits, with no palette matching.
    if (sb != 1 || (x & 1) != 0) return -1;
    std::uint8_t* destRow = static_cast<std::uint8_t*>(destPixels) + static_cast<std::ptrdiff_t>(y) * destPitch + x / 2;
    for (int row = 0; row < height; ++row, destRow += destPitch) {
      const std::uint8_t* s = rows.source + row * rows.sourcePitch;
      int col = 0;
      for (; col + 1 < width; col += 2) {
        destRow[col / 2] = static_cast<std::uint8_t>((s[col] & 15) | ((s[col + 1] & 15) << 4));
      }
      // For an odd width, the last index goes into the low four bits, and the byte's existing high
      // four bits are kept.
      if (col < width) destRow[col / 2] = static_cast<std::uint8_t>((destRow[col / 2] & 0xF0) | (s[col] & 15));
    }
    return 0;
  }

  // Palette to palette with different palettes: nearest destination colour.
  if (paletteRemapFlag != 0 && sb == 1 && db == 1 && std::memcmp(src.palette, dst.palette, sizeof(src.palette)) != 0) {
    std::uint8_t remap[256];
    for (int i = 0; i < 256; ++i) {
      const ColorPaletteEntry& e = src.palette[i];
      // Each source entry is matched once. Its alpha is not passed on; 0 goes in its place.
      remap[i] = static_cast<std::uint8_t>(MakeFormatColorCode(&dst, e.red, e.green, e.blue, 0));
    }
    for (int row = 0; row < height; ++row) {
      const std::uint8_t* s = rows.source + row * rows.sourcePitch;
      std::uint8_t* d = rows.dest + row * rows.destPitch;
      for (int col = 0; col < width; ++col) d[col] = remap[s[col]];
    }
    return 0;
  }

  // Colour to a palette destination: quantised to the nearest entry.
  if (db == 1 && sb != 1 && !redAsAlpha) {
    // Sources of 2 to 4 bytes are quantised; any other size writes nothing and still returns 0.
    if (sb != 2 && sb != 3 && sb != 4) return 0;
    const ColorFormat s = MaskFormOf(src);
    // The last pixel value and its index are kept across pixels and rows, so a run of equal values
    // costs one lookup. A row of 100 equal pixels does one conversion.
    std::uint32_t lastValue = 0;
    std::uint8_t lastIndex = 0;
    bool haveLast = false;
    for (int row = 0; row < height; ++row) {
      const std::uint8_t* sp = rows.source + row * rows.sourcePitch;
      std::uint8_t* d = rows.dest + row * rows.destPitch;
      for (int col = 0; col < width; ++col, sp += sb) {
        const std::uint32_t v = ReadPixelBytes(sp, sb);
        if (!haveLast || v != lastValue) {
          int r, g, b, a;
          SplitFormatColorCodeF(&s, v, &r, &g, &b, &a);
          lastIndex = static_cast<std::uint8_t>(MakeFormatColorCode(&dst, r, g, b, a));
          lastValue = v;
          haveLast = true;
        }
        d[col] = lastIndex;
      }
    }
    return 0;
  }

  // Index copy; the highest index written is the result.
  if (db == 1 && !alphaOnly && !redAsAlpha) {
    if (sb != 1) return -1;
    // For indices 3, 200 and 17 the result is 200.
    std::uint8_t highest = 0;
    for (int row = 0; row < height; ++row) {
      const std::uint8_t* s = rows.source + row * rows.sourcePitch;
      std::uint8_t* d = rows.dest + row * rows.destPitch;
      for (int col = 0; col < width; ++col) {
        d[col] = s[col];
        if (s[col] > highest) highest = s[col];
      }
    }
    return highest;
  }

  // Same layout: rows copied as they are.
  if (plain && !IsChannelForm(src) && !IsChannelForm(dst) && src.colorBits == dst.colorBits &&
      src.redMask == dst.redMask && src.greenMask == dst.greenMask && src.blueMask == dst.blueMask &&
      src.alphaMask == dst.alphaMask && sb == db) {
    CopyRows(rows, sb);
    return 0;
  }

  // Colour key between formats of the same colour layout: only the alpha
  // bits change.
  if (key && !alphaOnly && !IsChannelForm(src) && !IsChannelForm(dst) && src.colorBits == dst.colorBits &&
      src.redMask == dst.redMask && src.greenMask == dst.greenMask && src.blueMask == dst.blueMask && sb == db &&
      sb >= 2 && sb <= 4) {
    // nonColour is every bit within the colour bits that is not colour, such as alpha and unused
    // bits. Those bits are set on read, and then the alpha bits are cleared on a key match. From
    // X1R5G5B5 to A1R5G5B5, with colour 0x7FFF and k = 0x001F, the pixel 0x001F becomes 0x001F and
    // 0x03E0 becomes 0x83E0.
    const std::uint32_t colour = dst.redMask | dst.greenMask | dst.blueMask;
    const std::uint32_t nonColour = PixelLowBits(dst.colorBits) & ~colour;
    const std::uint32_t k =
        MakeFormatColorCode(&dst, static_cast<int>((keyColor >> 16) & 255), static_cast<int>((keyColor >> 8) & 255),
                            static_cast<int>(keyColor & 255), 255) &
        colour;
    for (int row = 0; row < height; ++row) {
      const std::uint8_t* s = rows.source + row * rows.sourcePitch;
      std::uint8_t* d = rows.dest + row * rows.destPitch;
      for (int col = 0; col < width; ++col, s += sb, d += db) {
        const std::uint32_t v = ReadPixelBytes(s, sb) | nonColour;
        WritePixelBytes(d, db, (v & colour) == k ? (v & ~dst.alphaMask) : (v | dst.alphaMask));
      }
    }
    return 0;
  }

  const Fixed fs = Identify(src);
  const Fixed fd = Identify(dst);
  // Fixed kernels do no alpha-image, alpha-only or red-as-alpha work; those settings always take
  // the general conversion.
  const bool fixedPair = !alphaImage && !alphaOnly && !redAsAlpha && fs != Fixed::None && fd != Fixed::None &&
                         HasFixedPair(fs, fd, key);

  // One- and two-channel 8-bit forms are copied byte by byte.
  if (fixedPair && (fs == Fixed::Chan1 || fs == Fixed::Chan2)) {
    ChannelRows(fs, fd, rows);
    return 0;
  }

  // Palette sources without an alpha image: one table of 256 destination
  // values, made by the fixed-pair rules or by the general conversion.
  if (sourcePalette && !alphaImage && db >= 2 && db <= 4) {
    std::uint32_t table[256];
    if (fixedPair) {
      // An entry's own alpha is used only when the source format has an alpha mask; otherwise
      // entries are opaque.
      const bool sourceAlpha = src.alphaMask != 0;
      for (int i = 0; i < 256; ++i) {
        const ColorPaletteEntry& e = src.palette[i];
        Rgba c{e.red, e.green, e.blue, sourceAlpha ? e.alpha : 255u};
        if (key) {
          // The entry's colour against the key; its alpha byte is not colour.
          c.a = ((PaletteValue(src, i) & 0xFFFFFFu) == (keyColor & 0xFFFFFFu)) ? 0u : 255u;
        }
        switch (fd) {
          case Fixed::ARGB8: table[i] = FixedEncode<Fixed::ARGB8>(c); break;
          case Fixed::XRGB8: table[i] = FixedEncode<Fixed::XRGB8>(c); break;
          case Fixed::ABGR8: table[i] = FixedEncode<Fixed::ABGR8>(c); break;
          case Fixed::XBGR8: table[i] = FixedEncode<Fixed::XBGR8>(c); break;
          case Fixed::R5G6B5: table[i] = FixedEncode<Fixed::R5G6B5>(c); break;
          case Fixed::X1R5G5B5: table[i] = FixedEncode<Fixed::X1R5G5B5>(c); break;
          case Fixed::A1R5G5B5: table[i] = FixedEncode<Fixed::A1R5G5B5>(c); break;
          default: table[i] = 0; break;
        }
      }
    } else {
      // Each palette entry is converted once through the general plan, 256 conversions whatever
      // the image size.
      const ColorFormat d = MaskFormOf(dst);
      MaskPlan plan{};
      PlanMask(&plan, src, d);
      // No alpha image is passed, because this branch excludes one.
      PlanAlpha(&plan, src, src, true, HasAlpha(src), HasAlpha(d), key, keyColor, &alf, false, alphaOnly,
                redAsAlpha);
      for (int i = 0; i < 256; ++i) table[i] = ConvertMaskValue(plan, PaletteValue(src, i), nullptr);
    }
    for (int row = 0; row < height; ++row) {
      const std::uint8_t* s = rows.source + row * rows.sourcePitch;
      std::uint8_t* dp = rows.dest + row * rows.destPitch;
      // Each index byte selects its precomputed destination value.
      for (int col = 0; col < width; ++col, dp += db) WritePixelBytes(dp, db, table[s[col]]);
    }
    return 0;
  }

  if (fixedPair) {
    // For 24- and 32-bit sources the key stays 0x00RRGGBB, compared with the decoded colour. A
    // 16-bit source gets the key in its own layout under its colour masks, the raw bits FixedRows
    // compares.
    std::uint32_t keyValue = keyColor & 0xFFFFFFu;
    std::uint32_t keyMask = 0;
    if (key && Is16(fs)) {
      keyMask = src.redMask | src.greenMask | src.blueMask;
      keyValue = MakeFormatColorCode(&src, static_cast<int>((keyColor >> 16) & 255),
                                     static_cast<int>((keyColor >> 8) & 255), static_cast<int>(keyColor & 255), 0) &
                 keyMask;
    }
    const bool done = key ? RunFixedRows<true>(fs, fd, rows, keyValue, keyMask)
                          : RunFixedRows<false>(fs, fd, rows, keyValue, keyMask);
    // A pair with no kernel case returns false and continues to the general conversion below.
    if (done) return 0;
  }

  // The general conversion.
  const ColorFormat s = MaskFormOf(src);
  const ColorFormat d = MaskFormOf(dst);
  MaskPlan plan{};
  PlanMask(&plan, s, d);
  PlanAlpha(&plan, s, src, sourcePalette, HasAlpha(s), HasAlpha(d), key, keyColor, &alf, alphaImage, alphaOnly,
            redAsAlpha);
  // args points at the local s, which lives until RunGeneralRows returns.
  GeneralArgs args{rows, &s, sourcePalette, alphaRow, alphaPitch};
  RunGeneralRows(sb, db, plan, args);
  return 0;
}

// Compressed images are decompressed in place first, which replaces their pixels, format and pitch
// and frees the old pixels.
int CopyBaseImageRect(int sourceX, int sourceY, int width, int height, int x, int y, BASEIMAGE* source,
                      BASEIMAGE* dest) {
  if (source->format.kind != COLOR_FORMAT_KIND_NORMAL && DecompressBaseImage(source, 1) < 0) return -1;
  if (dest->format.kind != COLOR_FORMAT_KIND_NORMAL && DecompressBaseImage(dest, 1) < 0) return -1;
  // Clipped in 64 bits so that no argument can overflow the arithmetic.
  std::int64_t sx = sourceX, sy = sourceY, w = width, h = height, dx = x, dy = y;
  // Each negative start shifts both positions and shrinks the size. With sourceX = -3, x = 10 and
  // width 20, the copy starts at source 0 and destination 13 with width 17.
  if (sx < 0) {
    dx -= sx;
    w += sx;
    sx = 0;
  }
  if (sy < 0) {
    dy -= sy;
    h += sy;
    sy = 0;
  }
  if (dx < 0) {
    sx -= dx;
    w += dx;
    dx = 0;
  }
  if (dy < 0) {
    sy -= dy;
    h += dy;
    dy = 0;
  }
  // The size is then cut to what fits in both images from the clipped starts.
  if (w > dest->width - dx) w = dest->width - dx;
  if (h > dest->height - dy) h = dest->height - dy;
  if (w > source->width - sx) w = source->width - sx;
  if (h > source->height - sy) h = source->height - sy;
  // Nothing left to copy is a success, not an error.
  if (w <= 0 || h <= 0) return 0;
  if (source->pixels == nullptr || dest->pixels == nullptr) return -1;
  const BaseImageRect rect{static_cast<std::int32_t>(sx), static_cast<std::int32_t>(sy),
                           static_cast<std::int32_t>(sx + w), static_cast<std::int32_t>(sy + h)};
  // No alpha image, key or alpha options are passed, and the palette remap flag is set, so
  // differing palettes are matched by colour.
  const int result = ConvertPixelFormatBlt(dest->pixels, dest->pitch, &dest->format, source->pixels, source->pitch,
                                           &source->format, nullptr, 0, nullptr, static_cast<int>(dx),
                                           static_cast<int>(dy), &rect, 0, 0, 0, 0, 1);
  // The highest-index result of an index copy is reported as 0.
  return result < 0 ? -1 : 0;
}

// Copies the whole source with its top-left corner at (x, y), clipped like any rectangle.
int CopyBaseImageAt(int x, int y, BASEIMAGE* source, BASEIMAGE* dest) {
  return CopyBaseImageRect(0, 0, source->width, source->height, x, y, source, dest);
}

}  // namespace MdLib

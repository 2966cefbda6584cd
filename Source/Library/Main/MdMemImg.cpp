// Memory images and the software renderer's draw state.
#include "MdMemImg.h"

#include <cstring>
#include <limits>
#include <mutex>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "MdMemImgDrawPrimitive.h"
#include "MdMemory.h"

namespace MdLib {

// Holds the tables, clip rectangle, blend and bright state that the setters below change.
SoftDrawStateInfo SoftDrawState;

namespace {

// ---- pixel access (pitches need not keep pixels aligned) ----

inline std::uint16_t Load16(const std::uint8_t* p) {
  std::uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
inline std::uint32_t Load32(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline void Store16(std::uint8_t* p, std::uint16_t v) { std::memcpy(p, &v, 2); }
inline void Store32(std::uint8_t* p, std::uint32_t v) { std::memcpy(p, &v, 4); }

// A palette image stores a one-byte index. R5G6B5 with alpha takes 4 bytes, with alpha in byte 2.
// An unknown colour type gives 0.
int MemImgBytesPerPixel(int colorType, int paletteFlag, int alphaFlag) {
  if (paletteFlag) return 1;
  switch (colorType) {
    case MEMIMG_COLORTYPE_R5G6B5: return alphaFlag ? 4 : 2;
    case MEMIMG_COLORTYPE_XRGB8: return 4;
    case MEMIMG_COLORTYPE_BYTE: return 1;
    case MEMIMG_COLORTYPE_WORD: return 2;
    default: return 0;
  }
}

// The static formats, built once.
struct MemImgFormats {
  // GetMemImgColorFormat indexes the first dimension with colorType itself. Index 0 is built as
  // 5-6-5 and index 1 as 8-8-8, so this relies on R5G6B5 being 0 and XRGB8 being 1.
  ColorFormat direct[2][2][2];  // [colour type][alpha][palette]
  ColorFormat singleByte;
  ColorFormat singleWord;

  MemImgFormats() {
    for (int alpha = 0; alpha < 2; ++alpha) {
      for (int palette = 0; palette < 2; ++palette) {
        // Palette formats are 8-bit indices. R5G6B5 with alpha widens to 32 bits, and its alpha
        // mask 0x00FF0000 is byte 2.
        const int bits0 = palette ? 8 : alpha ? 32 : 16;
        SetupColorFormatFromMasks(&direct[0][alpha][palette], bits0, 0xF800, 0x07E0, 0x001F,
                                  alpha ? 0x00FF0000u : 0u);
        const int bits1 = palette ? 8 : 32;
        SetupColorFormatFromMasks(&direct[1][alpha][palette], bits1, 0x00FF0000u, 0x0000FF00u,
                                  0x000000FFu, alpha ? 0xFF000000u : 0u);
      }
    }
    SetupSingleChannel(&singleByte, 8, 1, 0xFFu);
    SetupSingleChannel(&singleWord, 16, 2, 0xFFFFu);
  }

  // Every channel mask covers the whole value, so whichever channel a conversion reads, it gets
  // the single value.
  static void SetupSingleChannel(ColorFormat* format, int bits, int bytes, std::uint32_t mask) {
    std::memset(format, 0, sizeof(*format));
    format->bytesPerPixel = static_cast<std::uint8_t>(bytes);
    format->colorBits = static_cast<std::uint8_t>(bits);
    format->redWidth = format->greenWidth = format->blueWidth = format->alphaWidth =
        static_cast<std::uint8_t>(bits);
    format->redMask = format->greenMask = format->blueMask = format->alphaMask = mask;
  }
};

const MemImgFormats& GetMemImgFormats() {
  // Built on the first call. C++ makes the initialisation of a function-local static run once even
  // under concurrent first calls.
  static const MemImgFormats formats;
  return formats;
}

// Cuts a copy of (sourceX, sourceY, width, height) from a source of
// sourceWidth x sourceHeight to (destX, destY) of a destination of
// destWidth x destHeight. false when nothing is left.
bool ClipCopy(std::int64_t& sourceX, std::int64_t& sourceY, std::int64_t& width,
              std::int64_t& height, std::int64_t& destX, std::int64_t& destY,
              std::int64_t sourceWidth, std::int64_t sourceHeight, std::int64_t destWidth,
              std::int64_t destHeight) {
  // The negative origins are trimmed first, then the size is cut to both extents. For sourceX -3,
  // width 10 and destX 5, the result is sourceX 0, width 7 and destX 8. The values are 64-bit, so
  // sums of 32-bit inputs cannot overflow.
  if (sourceX < 0) { destX -= sourceX; width += sourceX; sourceX = 0; }
  if (sourceY < 0) { destY -= sourceY; height += sourceY; sourceY = 0; }
  if (destX < 0) { sourceX -= destX; width += destX; destX = 0; }
  if (destY < 0) { sourceY -= destY; height += destY; destY = 0; }
  if (width > sourceWidth - sourceX) width = sourceWidth - sourceX;
  if (height > sourceHeight - sourceY) height = sourceHeight - sourceY;
  if (width > destWidth - destX) width = destWidth - destX;
  if (height > destHeight - destY) height = destHeight - destY;
  return width > 0 && height > 0;
}

// True only for a view that starts at the block's first pixel and has its full size. Sub-views
// fail, because the premultiplied copy and the line data describe the whole block.
bool ViewCoversBlock(const MEMIMG* image) {
  const MemImgPixelBlock* block = image->block;
  return image->pixels == block->pixelMemory && image->width == block->width &&
         image->height == block->height;
}

void FreeBlockBuffers(MemImgPixelBlock* block) {
  // Pixels supplied from outside belong to their provider and are not freed. The pointers are
  // nulled so that a later SetupMemImg reusing the block finds nothing stale.
  if (!block->externalPixels) FreeMemoryBlock(block->pixelMemory);
  FreeMemoryBlock(block->premulPixels);
  FreeMemoryBlock(block->runLengthData);
  FreeMemoryBlock(block->palette);
  block->pixelMemory = nullptr;
  block->premulPixels = nullptr;
  block->runLengthData = nullptr;
  block->palette = nullptr;
  block->paletteSecondHalf = nullptr;
}

// The line-data kind of each pixel of a row: skipped (the key colour or alpha
// 0), drawn (any other colour, alpha 255) or blended (alpha 1..254).
void ClassifyRunLengthRow(const MemImgPixelBlock* block, const std::uint8_t* row, int width, int alphaByte,
                          std::uint8_t* kinds) {
  const std::uint32_t key = block->colorKey;
  const int bytesPerPixel = block->colorFormat->bytesPerPixel;
  // A palette image compares the index byte with the key. An image without alpha compares the
  // whole 16- or 32-bit pixel.
  if (block->usePalette) {
    for (int x = 0; x < width; ++x) {
      kinds[x] = std::uint32_t{row[static_cast<std::ptrdiff_t>(x) * bytesPerPixel]} == key ? MEMIMG_RLE_SKIP
                                                                                           : MEMIMG_RLE_DRAW;
    }
    return;
  }
  if (!block->hasAlpha) {
    for (int x = 0; x < width; ++x) {
      const std::uint8_t* p = row + static_cast<std::ptrdiff_t>(x) * bytesPerPixel;
      const std::uint32_t value = bytesPerPixel == 2 ? Load16(p) : Load32(p);
      kinds[x] = value == key ? MEMIMG_RLE_SKIP : MEMIMG_RLE_DRAW;
    }
    return;
  }
  int x = 0;
#if defined(__SSE2__)
  // Only 32-bit colour has its alpha in the top byte. R5G6B5 with alpha, where alphaByte is 2,
  // goes to the scalar loop.
  if (alphaByte == 3) {
    // Sixteen pixels' alpha bytes at a time.
    const __m128i zero = _mm_setzero_si128();
    const __m128i full = _mm_set1_epi8(static_cast<char>(0xFF));
    const __m128i draw = _mm_set1_epi8(static_cast<char>(MEMIMG_RLE_DRAW));
    const __m128i blend = _mm_set1_epi8(static_cast<char>(MEMIMG_RLE_BLEND));
    for (; x + 16 <= width; x += 16) {
      const std::uint8_t* p = row + static_cast<std::ptrdiff_t>(x) * 4;
      __m128i a[4];
      for (int k = 0; k < 4; ++k) {
        // Shifting each 32-bit pixel right by 24 leaves its alpha in the low byte. The two packs
        // narrow 16 lanes to 16 bytes in pixel order, and values 0..255 pass the saturation
        // unchanged.
        a[k] = _mm_srli_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k)), 24);
      }
      const __m128i alpha = _mm_packus_epi16(_mm_packs_epi32(a[0], a[1]), _mm_packs_epi32(a[2], a[3]));
      const __m128i isZero = _mm_cmpeq_epi8(alpha, zero);
      const __m128i isFull = _mm_cmpeq_epi8(alpha, full);
      // Alpha 255 takes DRAW, alpha 1..254 takes BLEND, and alpha 0 gets no bits set.
      const __m128i kind =
          _mm_or_si128(_mm_and_si128(isFull, draw), _mm_andnot_si128(_mm_or_si128(isZero, isFull), blend));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(kinds + x), kind);
    }
  }
#endif
  // Finishes the last fewer than 16 pixels, and handles every pixel when SSE2 is absent or
  // alphaByte is 2.
  for (; x < width; ++x) {
    const std::uint8_t alpha = row[static_cast<std::ptrdiff_t>(x) * 4 + alphaByte];
    kinds[x] = alpha == 0 ? MEMIMG_RLE_SKIP : alpha == 255 ? MEMIMG_RLE_DRAW : MEMIMG_RLE_BLEND;
  }
}

// Cuts a row's kinds into runs of at most MEMIMG_RLE_MAX_RUN, each run one
// byte (kind | length - 1), and ends the row. `kinds` holds 16 bytes past
// the row that are no kind (0xFF), so a run's end is always found within the
// buffer.
void EncodeRunLengthRow(const std::uint8_t* kinds, int width, std::uint8_t*& out) {
  // Example: kinds DRAW x5 then SKIP x2 with width 7 give the bytes DRAW|4 and SKIP|1, then the
  // row end.
  int x = 0;
  while (x < width) {
    const std::uint8_t kind = kinds[x];
    const int limit = width - x < MEMIMG_RLE_MAX_RUN ? width - x : MEMIMG_RLE_MAX_RUN;
    int run = 1;
#if defined(__SSE2__)
    const __m128i same = _mm_set1_epi8(static_cast<char>(kind));
    while (run < limit) {
      // run < limit <= width - x, so the 16 bytes read end at most at index width + 14, inside the
      // 16 padding bytes.
      const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kinds + x + run));
      const unsigned differ = ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(next, same))) & 0xFFFFu;
      if (differ != 0) {
        // The lowest set bit is the first lane that differs, so run stops just before it.
        run += __builtin_ctz(differ);
        break;
      }
      run += 16;
    }
    // Sixteen equal lanes, or a difference that falls in the padding, can carry run past the row
    // end or MEMIMG_RLE_MAX_RUN. The clamp cuts it back, and the rest starts a new run.
    if (run > limit) run = limit;
#else
    while (run < limit && kinds[x + run] == kind) ++run;
#endif
    *out++ = static_cast<std::uint8_t>(kind | (run - 1));
    x += run;
  }
  *out++ = MEMIMG_RLE_ROW_END;
}

// Premultiplies the colour of every pixel of a whole-block view with alpha
// into the premultiplied copy; the alpha stays.
void BuildPremultipliedCopy(const MEMIMG* image) {
  const MemImgPixelBlock* block = image->block;
  for (int y = 0; y < image->height; ++y) {
    const std::uint8_t* src = image->pixels + static_cast<std::ptrdiff_t>(y) * block->pitch;
    std::uint8_t* dst = image->premulPixels + static_cast<std::ptrdiff_t>(y) * block->pitch;
    if (block->colorType == MEMIMG_COLORTYPE_XRGB8) {
      int x = 0;
#if defined(__SSE2__)
      // Four pixels at a time, the same (c x a) >> 8 in 16-bit lanes.
      const __m128i zero = _mm_setzero_si128();
      // Selects each pixel's alpha byte, so the alpha can be taken unchanged from the source.
      const __m128i alphaBytes = _mm_set1_epi32(static_cast<int>(0xFF000000u));
      for (; x + 4 <= image->width; x += 4, src += 16, dst += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
        __m128i lo = _mm_unpacklo_epi8(v, zero);
        __m128i hi = _mm_unpackhi_epi8(v, zero);
        // Spreads 16-bit lane 3 of each pixel (its alpha) over all four lanes of that pixel.
        const __m128i alphaLo = _mm_shufflehi_epi16(_mm_shufflelo_epi16(lo, 0xFF), 0xFF);
        const __m128i alphaHi = _mm_shufflehi_epi16(_mm_shufflelo_epi16(hi, 0xFF), 0xFF);
        // c x a is at most 255 x 255 and fits in 16 bits. For example, c 200 and a 128 give 100.
        lo = _mm_srli_epi16(_mm_mullo_epi16(lo, alphaLo), 8);
        hi = _mm_srli_epi16(_mm_mullo_epi16(hi, alphaHi), 8);
        // The alpha lane's product is masked off, and the original alpha byte is put back.
        const __m128i colours = _mm_andnot_si128(alphaBytes, _mm_packus_epi16(lo, hi));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_or_si128(colours, _mm_and_si128(v, alphaBytes)));
      }
#endif
      for (; x < image->width; ++x, src += 4, dst += 4) {
        const std::uint32_t alpha = src[3];
        dst[0] = static_cast<std::uint8_t>(src[0] * alpha >> 8);
        dst[1] = static_cast<std::uint8_t>(src[1] * alpha >> 8);
        dst[2] = static_cast<std::uint8_t>(src[2] * alpha >> 8);
        dst[3] = src[3];
      }
    } else {
      // Here the pixel is 32 bits: 5-6-5 colour in the low 16 bits and alpha in bits 16 to 23.
      for (int x = 0; x < image->width; ++x, src += 4, dst += 4) {
        const std::uint32_t pixel = Load32(src);
        const std::uint32_t color = pixel & 0xFFFF;
        const std::uint32_t alpha = (pixel >> 16) & 0xFF;
        // Each field times alpha is masked to that field's bits shifted up by 8, then shifted
        // back. For example, blue 31 and alpha 128 give 3968 & 0x1F00 = 0xF00, which becomes 15.
        // The upper 16 bits of the pixel are kept.
        const std::uint32_t scaled = (((color & 0x001F) * alpha & 0x1F00) |
                                      ((color & 0xF800) * alpha & 0xF80000) |
                                      ((color & 0x07E0) * alpha & 0x7E000)) >> 8;
        Store32(dst, scaled | (pixel & 0xFFFF0000u));
      }
    }
  }
}

}  // namespace

// ---- formats -------------------------------------------------------------

const ColorFormat* GetMemImgColorFormat(int colorType, int alphaFlag, int paletteFlag) {
  const MemImgFormats& formats = GetMemImgFormats();
  switch (colorType) {
    case MEMIMG_COLORTYPE_R5G6B5:
    case MEMIMG_COLORTYPE_XRGB8:
      return &formats.direct[colorType][alphaFlag ? 1 : 0][paletteFlag ? 1 : 0];
    case MEMIMG_COLORTYPE_BYTE: return &formats.singleByte;
    case MEMIMG_COLORTYPE_WORD: return &formats.singleWord;
    default: return nullptr;
  }
}

// ---- set-up and release ----------------------------------------------------

int SetupMemImg(MEMIMG* image, int width, int height, int pitch, std::uint32_t keyColor,
                int colorType, int paletteFlag, int alphaFlag, int extraBuffersFlag,
                void* externalPixels) {
  // A view already marked set up is refused. A block left in a view without the magic, as after a
  // failed set-up, is reused below.
  if (image == nullptr || image->magic == MEMIMG_MAGIC) return -1;

  // Sizes are checked before anything is touched, so that no buffer is ever
  // smaller than the rows the renderer walks.
  const ColorFormat* format = nullptr;
  // Single-channel types have neither palette nor alpha, and a palette image has no alpha.
  if (colorType == MEMIMG_COLORTYPE_BYTE || colorType == MEMIMG_COLORTYPE_WORD) {
    paletteFlag = 0;
    alphaFlag = 0;
  }
  paletteFlag = paletteFlag ? 1 : 0;
  alphaFlag = alphaFlag ? 1 : 0;
  if (paletteFlag) alphaFlag = 0;
  format = GetMemImgColorFormat(colorType, alphaFlag, paletteFlag);
  if (format == nullptr || width < 0 || height < 0) return -1;

  const int bytesPerPixel = MemImgBytesPerPixel(colorType, paletteFlag, alphaFlag);
  const std::int64_t rowSize = static_cast<std::int64_t>(width) * bytesPerPixel;
  std::int64_t finalPitch;
  if (pitch == -1) {
    // Rounds the row up to 16 bytes. For example, width 10 in 32-bit colour gives 40 bytes and a
    // pitch of 48.
    finalPitch = (rowSize + 15) & ~static_cast<std::int64_t>(15);
  } else {
    if (pitch < rowSize) return -1;
    finalPitch = pitch;
  }
  constexpr std::int64_t kLimit = std::numeric_limits<std::int32_t>::max();
  const std::int64_t pixelBytes = finalPitch * height;
  // A row of alternating kinds needs width run bytes plus one end byte, so width + 5 per row
  // always suffices.
  const std::int64_t runLengthBytes = (static_cast<std::int64_t>(width) + 5) * height;
  // The block stores pitch and sizes in 32 bits, so every byte count must fit there.
  if (finalPitch > kLimit || pixelBytes > kLimit || runLengthBytes > kLimit) return -1;

  // pitchShift is log2 of the pitch when the pitch is a power of two, and -1 otherwise. Width 15
  // in 32-bit colour gives 60 bytes, a pitch of 64 and a shift of 6. Width 10 gives a pitch of 48
  // and -1.
  const std::int64_t shiftBase = pitch == -1 ? rowSize : pitch;
  int pitchShift = 0;
  while ((static_cast<std::int64_t>(1) << pitchShift) < shiftBase) ++pitchShift;
  if ((static_cast<std::int64_t>(1) << pitchShift) != finalPitch) pitchShift = -1;

  MemImgPixelBlock* block = image->block;
  const bool newBlock = block == nullptr;
  // What an existing block still holds and what its buffers were sized for.
  std::int64_t oldPixelBytes = 0;
  std::int64_t oldRunLengthBytes = 0;
  if (newBlock) {
    block = static_cast<MemImgPixelBlock*>(MD_ALLOC_ZEROED(sizeof(MemImgPixelBlock)));
    if (block == nullptr) return -1;
  } else {
    // These are the sizes the old buffers were made for. Below they decide whether the
    // premultiplied copy and the line data can be kept.
    oldPixelBytes = static_cast<std::int64_t>(block->pitch) * block->height;
    oldRunLengthBytes = (static_cast<std::int64_t>(block->width) + 5) * block->height;
    // The pixel memory is made anew below; the old one would be lost.
    if (!block->externalPixels) FreeMemoryBlock(block->pixelMemory);
    block->pixelMemory = nullptr;
    block->externalPixels = 0;
  }

  block->width = width;
  block->height = height;
  block->refCount = 1;
  block->useColorKey = 1;
  block->colorKey = keyColor;
  block->colorType = colorType;
  block->usePalette = paletteFlag;
  block->hasAlpha = alphaFlag;
  block->premulValid = 0;
  block->runLengthValid = 0;

  bool failed = false;
  void* newPalette = nullptr;
  std::uint8_t* newPixels = nullptr;
  std::uint8_t* newPremul = nullptr;
  std::uint8_t* newRunLength = nullptr;

  if (paletteFlag) {
    // An existing palette is cleared and kept, so it is allocated only once.
    if (block->palette != nullptr) {
      std::memset(block->palette, 0, MEMIMG_PALETTE_BYTES);
    } else {
      newPalette = MD_ALLOC_ZEROED(MEMIMG_PALETTE_BYTES);
      block->palette = newPalette;
      failed = newPalette == nullptr;
    }
  } else {
    FreeMemoryBlock(block->palette);
    block->palette = nullptr;
  }
  block->paletteSecondHalf =
      block->palette ? static_cast<std::uint8_t*>(block->palette) + MEMIMG_PALETTE_HALF_BYTES : nullptr;

  block->pitch = static_cast<std::int32_t>(finalPitch);
  block->pitchShift = pitchShift;
  block->colorFormat = format;

  if (!failed) {
    if (externalPixels != nullptr) {
      block->pixelMemory = static_cast<std::uint8_t*>(externalPixels);
      block->externalPixels = 1;
    } else {
      newPixels = static_cast<std::uint8_t*>(MD_ALLOC(static_cast<std::size_t>(pixelBytes)));
      block->pixelMemory = newPixels;
      block->externalPixels = 0;
      failed = newPixels == nullptr;
    }
  }

  if (!failed && extraBuffersFlag) {
    if (alphaFlag) {
      // The premultiplied buffer is kept when it is at least the new pixel size, and is otherwise
      // replaced. A new block has none, so it always allocates.
      if (block->premulPixels != nullptr && oldPixelBytes < pixelBytes) {
        FreeMemoryBlock(block->premulPixels);
        block->premulPixels = nullptr;
      }
      if (block->premulPixels == nullptr) {
        newPremul = static_cast<std::uint8_t*>(MD_ALLOC(static_cast<std::size_t>(pixelBytes)));
        block->premulPixels = newPremul;
        failed = newPremul == nullptr;
      }
    }
    // Byte images get no line data; BuildMemImgRunLengthData refuses them as well.
    if (!failed && colorType != MEMIMG_COLORTYPE_BYTE) {
      if (block->runLengthData != nullptr && oldRunLengthBytes < runLengthBytes) {
        FreeMemoryBlock(block->runLengthData);
        block->runLengthData = nullptr;
      }
      if (block->runLengthData == nullptr) {
        newRunLength = static_cast<std::uint8_t*>(MD_ALLOC(static_cast<std::size_t>(runLengthBytes)));
        block->runLengthData = newRunLength;
        failed = newRunLength == nullptr;
      }
    }
  }
  // Buffers kept from an earlier set-up that no longer fit are dropped.
  if (!failed && !extraBuffersFlag) {
    if (block->premulPixels != nullptr && oldPixelBytes < pixelBytes) {
      FreeMemoryBlock(block->premulPixels);
      block->premulPixels = nullptr;
    }
    if (block->runLengthData != nullptr && oldRunLengthBytes < runLengthBytes) {
      FreeMemoryBlock(block->runLengthData);
      block->runLengthData = nullptr;
    }
  }

  if (failed) {
    // A new block is freed with everything it got, and the image is left without a block.
    if (newBlock) {
      FreeBlockBuffers(block);
      FreeMemoryBlock(block);
      image->block = nullptr;
    } else {
      // The reused block keeps what it got; a later set-up of this view
      // reuses it again, and its release frees it.
      image->block = block;
    }
    return -1;
  }

  image->block = block;
  image->width = width;
  image->height = height;
  // The magic is set only on success, so IsMemImgValid rejects the image after any -1.
  image->magic = MEMIMG_MAGIC;
  image->pixels = block->pixelMemory;
  image->premulPixels = block->premulPixels;
  return 0;
}

int CreateMemImg(MEMIMG* image, int width, int height, int colorType) {
  if (image == nullptr) return -1;
  // Clearing the whole struct forgets any earlier block. The set-up then uses an automatic pitch,
  // key 0, and no palette, alpha or extra buffers. A colorType of -1 takes the default.
  std::memset(image, 0, sizeof(*image));
  if (colorType == -1) colorType = SoftDrawState.defaultColorType;
  return SetupMemImg(image, width, height, -1, 0, colorType, 0, 0, 0, nullptr);
}

int IsMemImgValid(const MEMIMG* image) {
  return image != nullptr && image->magic == MEMIMG_MAGIC && image->block != nullptr ? 1 : 0;
}

int CreateSubMemImg(MEMIMG* view, const MEMIMG* source, int x, int y, int width, int height) {
  if (view == nullptr || !IsMemImgValid(source)) return -1;
  if (x < 0 || y < 0 || width < 0 || height < 0 ||
      static_cast<std::int64_t>(x) + width > source->width ||
      static_cast<std::int64_t>(y) + height > source->height) {
    return -1;
  }
  MemImgPixelBlock* block = source->block;
  // The offset is in bytes within the shared block. The premultiplied copy has the same pitch, so
  // the same offset applies to it.
  const std::ptrdiff_t offset = static_cast<std::ptrdiff_t>(x) * block->colorFormat->bytesPerPixel +
                                static_cast<std::ptrdiff_t>(y) * block->pitch;
  view->width = width;
  view->height = height;
  view->magic = MEMIMG_MAGIC;
  view->pixels = source->pixels + offset;
  view->premulPixels = block->premulPixels != nullptr ? source->premulPixels + offset : nullptr;
  view->block = block;
  // The view shares the block. Each view must be released, and the block's buffers are freed only
  // with the last one.
  ++block->refCount;
  return 0;
}

int ReleaseMemImg(MEMIMG* image) {
  if (image == nullptr || image->magic != MEMIMG_MAGIC) return -1;
  MemImgPixelBlock* block = image->block;
  if (block != nullptr && --block->refCount <= 0) {
    FreeBlockBuffers(block);
    FreeMemoryBlock(block);
  }
  image->block = nullptr;
  image->magic = 0;
  return 0;
}

// ---- pixel operations ------------------------------------------------------

int FillMemImgRect(MEMIMG* image, const BaseImageRect* rect, std::uint32_t pixel) {
  if (!IsMemImgValid(image)) return -1;
  const BaseImageRect area = {0, 0, image->width, image->height};
  BaseImageRect fill = rect != nullptr ? *rect : area;
  ClipRectToArea(&fill, area);
  if (fill.right <= fill.left || fill.bottom <= fill.top) return 0;

  MemImgPixelBlock* block = image->block;
  const int bytesPerPixel = block->colorFormat->bytesPerPixel;
  // Pixels of any other size are left as they were, and the call still returns 0.
  if (bytesPerPixel != 1 && bytesPerPixel != 2 && bytesPerPixel != 4) return 0;
  const int count = fill.right - fill.left;
  const std::size_t rowBytes = static_cast<std::size_t>(count) * static_cast<std::size_t>(bytesPerPixel);
  auto fillRow = [&](std::uint8_t* p) {
    switch (bytesPerPixel) {
      case 1:
        std::memset(p, static_cast<int>(pixel & 0xFF), rowBytes);
        break;
      case 2:
        for (int x = 0; x < count; ++x, p += 2) Store16(p, static_cast<std::uint16_t>(pixel));
        break;
      default:
        for (int x = 0; x < count; ++x, p += 4) Store32(p, pixel);
        break;
    }
  };
  auto rowAt = [&](int y) {
    return image->pixels + static_cast<std::ptrdiff_t>(y) * block->pitch +
           static_cast<std::ptrdiff_t>(fill.left) * bytesPerPixel;
  };
  std::uint8_t* first = rowAt(fill.top);
  fillRow(first);
  // Every further row is a copy of the first: the screen is cleared so every frame,
  // and a row copy runs far faster than storing its pixels one by one. Rows that
  // overlap (a pitch shorter than the row) are filled each on their own.
  const std::int64_t pitch = block->pitch;
  const bool rowsApart = static_cast<std::uint64_t>(pitch < 0 ? -pitch : pitch) >= rowBytes;
  for (int y = fill.top + 1; y < fill.bottom; ++y) {
    if (rowsApart) {
      std::memcpy(rowAt(y), first, rowBytes);
    } else {
      fillRow(rowAt(y));
    }
  }
  // The line data and the premultiplied copy no longer describe the pixels.
  block->runLengthValid = 0;
  block->premulValid = 0;
  return 0;
}

int CopyMemImgRect(MEMIMG* dest, const MEMIMG* source, const BaseImageRect* sourceRect, int x, int y) {
  if (!IsMemImgValid(dest) || !IsMemImgValid(source)) return -1;
  // A null rectangle means the whole source. Unlike FillMemImgRect, a copy that clips to nothing
  // returns -1.
  BaseImageRect rect = sourceRect != nullptr ? *sourceRect : BaseImageRect{0, 0, source->width, source->height};
  std::int64_t sourceX = rect.left;
  std::int64_t sourceY = rect.top;
  std::int64_t width = static_cast<std::int64_t>(rect.right) - rect.left;
  std::int64_t height = static_cast<std::int64_t>(rect.bottom) - rect.top;
  std::int64_t destX = x;
  std::int64_t destY = y;
  if (!ClipCopy(sourceX, sourceY, width, height, destX, destY, source->width, source->height,
                dest->width, dest->height)) {
    return -1;
  }
  // After clipping, every value lies within the image sizes, so narrowing back to 32 bits loses
  // nothing.
  rect = {static_cast<std::int32_t>(sourceX), static_cast<std::int32_t>(sourceY),
          static_cast<std::int32_t>(sourceX + width), static_cast<std::int32_t>(sourceY + height)};
  const int result = ConvertPixelFormatBlt(dest->pixels, dest->block->pitch, dest->block->colorFormat,
                                           source->pixels, source->block->pitch,
                                           source->block->colorFormat, nullptr, 0, nullptr,
                                           static_cast<int>(destX), static_cast<int>(destY), &rect,
                                           0, 0, 0, 0, 0);
  dest->block->runLengthValid = 0;
  dest->block->premulValid = 0;
  return result;
}

int BuildMemImgRunLengthData(MEMIMG* image) {
  if (!IsMemImgValid(image)) return -1;
  MemImgPixelBlock* block = image->block;
  // Line data needs its buffer, a view of the whole block and a colour type that is not
  // single-channel.
  if (block->runLengthData == nullptr || !ViewCoversBlock(image) ||
      (block->colorType != MEMIMG_COLORTYPE_R5G6B5 && block->colorType != MEMIMG_COLORTYPE_XRGB8)) {
    return -1;
  }

  // Byte of the alpha inside a 4-byte pixel: 3 for 32-bit colour, 2 for
  // R5G6B5 with alpha.
  const int alphaByte = block->colorType == MEMIMG_COLORTYPE_XRGB8 ? 3 : 2;
  // Each row is classified into one kind byte per pixel, then cut into runs.
  std::vector<std::uint8_t> kinds(static_cast<std::size_t>(image->width) + 16, 0xFF);
  // Rows end with a row-end byte and have varying lengths, so the data can only be walked from the
  // start.
  std::uint8_t* out = block->runLengthData;
  for (int y = 0; y < image->height; ++y) {
    const std::uint8_t* row = image->pixels + static_cast<std::ptrdiff_t>(y) * block->pitch;
    ClassifyRunLengthRow(block, row, image->width, alphaByte, kinds.data());
    EncodeRunLengthRow(kinds.data(), image->width, out);
  }
  block->runLengthValid = 1;
  return 0;
}

int IsMemImgRunLengthUsable(const MEMIMG* image) {
  // Line data counts only while it was built after the last pixel change and the view covers the
  // whole block.
  return IsMemImgValid(image) && image->block->runLengthValid && image->block->runLengthData != nullptr &&
                 ViewCoversBlock(image)
             ? 1
             : 0;
}

int CopyBaseImageToMemImg(const BASEIMAGE* source, const BASEIMAGE* alphaImage, MEMIMG* dest,
                          int sourceX, int sourceY, int width, int height, int destX, int destY,
                          int colorKeyFlag) {
  if (source == nullptr || source->pixels == nullptr || !IsMemImgValid(dest)) return -1;
  if (alphaImage != nullptr && alphaImage->pixels == nullptr) return -1;
  MemImgPixelBlock* block = dest->block;

  // Block-compressed images are read through an expanded copy; the caller's
  // images stay as they are.
  BASEIMAGE expandedSource;
  BASEIMAGE expandedAlpha;
  void* freeSource = nullptr;
  void* freeAlpha = nullptr;
  // Only the expanded copies are freed later. If the alpha image fails to expand, the expanded
  // source is freed here because the cleanup does not exist yet.
  if (source->format.kind != COLOR_FORMAT_KIND_NORMAL) {
    expandedSource = *source;
    if (DecompressBaseImage(&expandedSource, 0) != 0) return -1;
    freeSource = expandedSource.pixels;
    source = &expandedSource;
  }
  if (alphaImage != nullptr && alphaImage->format.kind != COLOR_FORMAT_KIND_NORMAL) {
    expandedAlpha = *alphaImage;
    if (DecompressBaseImage(&expandedAlpha, 0) != 0) {
      FreeMemoryBlock(freeSource);
      return -1;
    }
    freeAlpha = expandedAlpha.pixels;
    alphaImage = &expandedAlpha;
  }
  // Frees the expanded copies on every return from this point on.
  struct Cleanup {
    void* a;
    void* b;
    ~Cleanup() {
      FreeMemoryBlock(a);
      FreeMemoryBlock(b);
    }
  } cleanup{freeSource, freeAlpha};

  std::int64_t sx = sourceX, sy = sourceY, w = width, h = height, dx = destX, dy = destY;
  // The copy is limited to the area that both the source and the alpha image can supply.
  std::int64_t readableWidth = source->width;
  std::int64_t readableHeight = source->height;
  if (alphaImage != nullptr) {
    if (alphaImage->width < readableWidth) readableWidth = alphaImage->width;
    if (alphaImage->height < readableHeight) readableHeight = alphaImage->height;
  }
  if (!ClipCopy(sx, sy, w, h, dx, dy, readableWidth, readableHeight, dest->width, dest->height)) {
    return -1;
  }
  const BaseImageRect rect = {static_cast<std::int32_t>(sx), static_cast<std::int32_t>(sy),
                              static_cast<std::int32_t>(sx + w), static_cast<std::int32_t>(sy + h)};

  if (block->colorType == MEMIMG_COLORTYPE_BYTE || block->colorType == MEMIMG_COLORTYPE_WORD) {
    // The single channel receives the source's red.
    const int result = ConvertPixelFormatBlt(dest->pixels, block->pitch, block->colorFormat,
                                             source->pixels, source->pitch, &source->format,
                                             nullptr, 0, nullptr, static_cast<int>(dx),
                                             static_cast<int>(dy), &rect, 0, 0, 1, 1, 0);
    if (result < 0) return result;
  } else {
    const int result = ConvertPixelFormatBlt(
        dest->pixels, block->pitch, block->colorFormat, source->pixels, source->pitch,
        &source->format, alphaImage ? alphaImage->pixels : nullptr, alphaImage ? alphaImage->pitch : 0,
        alphaImage ? &alphaImage->format : nullptr, static_cast<int>(dx), static_cast<int>(dy), &rect,
        colorKeyFlag ? 1 : 0, block->colorKey, 0, 0, 0);
    if (result < 0) return result;
    if (alphaImage == nullptr && block->usePalette) block->paletteCount = result + 1;

    if (block->usePalette && block->palette != nullptr) {
      std::uint8_t* palette = static_cast<std::uint8_t*>(block->palette);
      std::size_t bytes;
      // Palette entries become the block's own pixels. 32-bit gives 0x00RRGGBB. R5G6B5 keeps the
      // top 5, 6 and 5 bits, so red 255, green 128 and blue 0 give 0xFC00.
      if (block->colorType == MEMIMG_COLORTYPE_XRGB8) {
        for (int i = 0; i < 256; ++i) {
          const ColorPaletteEntry& e = source->format.palette[i];
          Store32(palette + i * 4, static_cast<std::uint32_t>(e.red) << 16 |
                                       static_cast<std::uint32_t>(e.green) << 8 | e.blue);
        }
        bytes = 1024;
      } else {
        for (int i = 0; i < 256; ++i) {
          const ColorPaletteEntry& e = source->format.palette[i];
          Store16(palette + i * 2, static_cast<std::uint16_t>((e.red >> 3) << 11 |
                                                              (e.green >> 2) << 5 | e.blue >> 3));
        }
        bytes = 512;
      }
      // The second half starts as a copy of the first.
      std::memcpy(block->paletteSecondHalf, palette, bytes);
    }

    // An image with alpha keeps the key setting it had, while others follow colorKeyFlag.
    if (!block->hasAlpha) block->useColorKey = colorKeyFlag ? 1 : 0;
  }

  block->premulValid = 0;
  block->runLengthValid = 0;

  // A copy of the whole block also brings its premultiplied copy and line
  // data up to date. A copy into part of the block cannot: those describe
  // every pixel of the block.
  if (w == dest->width && h == dest->height &&
      (block->colorType == MEMIMG_COLORTYPE_R5G6B5 || block->colorType == MEMIMG_COLORTYPE_XRGB8) &&
      block->runLengthData != nullptr && ViewCoversBlock(dest)) {
    // A premultiplied copy is built only for an image with alpha that has the buffer. The line
    // data is rebuilt either way.
    if (block->hasAlpha && block->premulPixels != nullptr) {
      BuildPremultipliedCopy(dest);
      block->premulValid = 1;
    }
    BuildMemImgRunLengthData(dest);
  }
  return 0;
}

// ---- software draw state ---------------------------------------------------

namespace {

void FillSoftDrawTables() {
  for (int w = 0; w < SOFT_MIX_TABLE_SIZE; ++w) {
    for (int s = 0; s < SOFT_MIX_TABLE_SIZE; ++s) {
      for (int d = 0; d < SOFT_MIX_TABLE_SIZE; ++d) {
        // w runs from 0 to 63: w = 63 gives s and w = 0 gives d. For example, w = 21, s = 63 and d
        // = 0 give 21.
        SoftDrawState.mixTable[w][s][d] = static_cast<std::uint8_t>((s * w + d * (63 - w)) / 63);
      }
    }
  }
  for (int a = 0; a < 256; ++a) {
    // a x b / 255, so 255 with 255 gives 255 and 0 with anything gives 0.
    for (int b = 0; b < 256; ++b) SoftDrawState.multiplyTable[a][b] = a * b / 255;
  }
  for (int a = 0; a < 256; ++a) {
    std::int32_t* row = SoftDrawState.signedScaleTable[a];
    row[0] = 0;
    // Indexed by SOFT_SIGNED_SCALE_CENTER + d for d in -255..255. Division truncates toward zero:
    // a 128 and d -255 give -128.
    for (int d = -255; d <= 255; ++d) row[SOFT_SIGNED_SCALE_CENTER + d] = a * d / 255;
  }
}

}  // namespace

// The tables depend on nothing: they are filled by the first graphics start
// of the process, and every later start finds them already there.
int BuildSoftDrawTables() {
  static std::once_flag built;
  // Concurrent first starts wait until the one filling the tables has finished.
  std::call_once(built, FillSoftDrawTables);
  return 0;
}

int SetSoftBlendGraphParam(int borderParam, int borderRange) {
  // The graph layer passes both within 0..255; kept so here too, so that the
  // divisor below is never 0.
  if (borderParam < 0) borderParam = 0;
  if (borderParam > 255) borderParam = 255;
  if (borderRange < 0) borderRange = 0;
  if (borderRange > 255) borderRange = 255;
  const int span = borderRange + 1;
  // span runs from 1 to 256. With range 255, offset = 2 x param and weight = i + 256 - 2 x param,
  // so param 128 gives weight = i. With range 0 and param 128, offset is 32896: i 127 gives 0, i
  // 128 gives 128, and i 129 and above give 255, a sharp step.
  const int offset = borderParam * (65536 / span + 256) / 256;
  for (int i = 0; i < 256; ++i) {
    int weight = i * 256 / span + 256 - offset;
    if (weight < 0) weight = 0;
    if (weight > 255) weight = 255;
    SoftDrawState.blendGraphTable[i] = static_cast<std::uint8_t>(weight);
  }
  return 0;
}

int SetMemImgDefaultColorType(int colorType) {
  SoftDrawState.defaultColorType = colorType;
  return 0;
}

int SetSoftDrawClipRect(const BaseImageRect* rect) {
  // The rectangle is stored as given; nothing here clips or orders it.
  SoftDrawState.clipRect = *rect;
  return 0;
}

int SetSoftDrawBlendMode(int mode, int param) {
  SoftDrawState.blendMode = mode;
  SoftDrawState.blendParam = param;
  return 0;
}

int SetSoftDrawBright(std::uint32_t bright) {
  SoftDrawState.bright = bright;
  return 0;
}

}  // namespace MdLib

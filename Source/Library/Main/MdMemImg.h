// Memory images: the MEMIMG views and the reference-counted pixel blocks
// behind them that the software renderer draws from and into, their
// run-length line data, and the process-wide SoftDrawState with the lookup
// tables that the renderer's inner loops read instead of dividing.
//
// The renderer reaches every table through the names below and nowhere else:
//   mixTable          [w][s][d] = (s * w + d * (63 - w)) / 63 on 6-bit values
//   multiplyTable     [a][b]    = a * b / 255
//   signedScaleTable  row a, d from -255 to 255 = a * d / 255, truncated toward
//                     zero; always read through SoftSignedScaleRow(a)[d]
//   blendGraphTable   [v]       = weight of a blend-graph byte v
#pragma once

#include <cstddef>
#include <cstdint>

#include "MdBaseImage.h"

namespace MdLib {

// MEMIMG::magic while a view is set up.
constexpr std::uint32_t MEMIMG_MAGIC = 0x12345678u;

// MemImgPixelBlock::colorType.
constexpr int MEMIMG_COLORTYPE_R5G6B5 = 0;   // 16-bit colour
constexpr int MEMIMG_COLORTYPE_XRGB8 = 1;    // 32-bit colour, bytes B, G, R, X (X = alpha with hasAlpha)
constexpr int MEMIMG_COLORTYPE_BYTE = 2;     // 8-bit single channel
constexpr int MEMIMG_COLORTYPE_WORD = 3;     // 16-bit single channel

// Run-length line data: each row is a sequence of code bytes ended by
// MEMIMG_RLE_ROW_END. A code covers (code & MEMIMG_RLE_COUNT_MASK) + 1 pixels.
constexpr std::uint8_t MEMIMG_RLE_SKIP = 0x00;     // key colour / alpha 0
constexpr std::uint8_t MEMIMG_RLE_DRAW = 0x40;     // not the key / alpha 255
constexpr std::uint8_t MEMIMG_RLE_BLEND = 0x80;    // alpha 1..254 (images with alpha only)
constexpr std::uint8_t MEMIMG_RLE_ROW_END = 0xC0;
constexpr std::uint8_t MEMIMG_RLE_COUNT_MASK = 0x3F;
constexpr std::uint8_t MEMIMG_RLE_KIND_MASK = 0xC0;
constexpr int MEMIMG_RLE_MAX_RUN = 64;

// Bytes of the palette buffer (two halves of 1024 bytes).
constexpr int MEMIMG_PALETTE_BYTES = 2048;
constexpr int MEMIMG_PALETTE_HALF_BYTES = 1024;

// The pixels behind one or more MEMIMG views.
struct MemImgPixelBlock {
  std::int32_t refCount;             // views that use the block
  std::int32_t width;                // pixels of the whole block
  std::int32_t height;               // rows of the whole block
  std::int32_t pitch;                // bytes from one row to the next
  std::int32_t pitchShift;           // k when pitch == 1 << k, else -1
  const ColorFormat* colorFormat;    // static format of GetMemImgColorFormat, never owned
  std::int32_t useColorKey;          // 1 = pixels equal to colorKey are transparent as a source
  std::uint32_t colorKey;            // key as a pixel value of the block's format
  std::int32_t colorType;            // MEMIMG_COLORTYPE_*
  std::int32_t usePalette;           // 1 = pixels are 8-bit indices into palette
  std::int32_t paletteCount;         // highest used index + 1 (set by CopyBaseImageToMemImg)
  std::int32_t hasAlpha;             // 1 = pixels carry alpha
  std::int32_t premulValid;          // 1 = premulPixels matches the pixels
  std::int32_t runLengthValid;       // 1 = runLengthData matches the pixels
  std::int32_t externalPixels;       // 1 = pixelMemory belongs to the caller
  void* palette;                     // 2048 bytes, or null; entries in the block's colour type
  void* paletteSecondHalf;           // palette + 1024, or null
  std::uint8_t* pixelMemory;         // pitch * height bytes
  std::uint8_t* premulPixels;        // pitch * height bytes, or null
  std::uint8_t* runLengthData;       // (width + 5) * height bytes, or null
};

// A view of a pixel block (the whole block or a rectangle of it).
struct MEMIMG {
  std::uint32_t magic;               // MEMIMG_MAGIC while set up, 0 after release
  std::int32_t width;
  std::int32_t height;
  std::uint8_t* pixels;              // this view's pixel (0, 0) inside the block's pixel memory
  std::uint8_t* premulPixels;        // the same position in the premultiplied copy, or null
  MemImgPixelBlock* block;           // null when not set up
};

// ---- Software draw state -------------------------------------------------

constexpr int SOFT_MIX_TABLE_SIZE = 64;
constexpr int SOFT_SIGNED_SCALE_ROW_SIZE = 512;
// Index of d = 0 inside a row of signedScaleTable. Code outside this file
// never uses it: it takes the row's centre from SoftSignedScaleRow.
constexpr int SOFT_SIGNED_SCALE_CENTER = 256;

struct SoftDrawStateInfo {
  // Lookup tables, filled once by BuildSoftDrawTables.
  alignas(64) std::uint8_t mixTable[SOFT_MIX_TABLE_SIZE][SOFT_MIX_TABLE_SIZE][SOFT_MIX_TABLE_SIZE];
  alignas(64) std::int32_t multiplyTable[256][256];
  alignas(64) std::int32_t signedScaleTable[256][SOFT_SIGNED_SCALE_ROW_SIZE];
  alignas(64) std::uint8_t blendGraphTable[256];  // SetSoftBlendGraphParam

  std::int32_t defaultColorType;     // colour type of CreateMemImg(..., -1)
  BaseImageRect clipRect;            // left, top, right, bottom; right and bottom exclusive
  std::int32_t blendMode;
  std::int32_t blendParam;           // 0..255
  std::uint32_t bright;              // 0x00RRGGBB; 0xFFFFFF = no colour modulation
};

// The one instance of the process; all zero until the graphics system starts.
extern SoftDrawStateInfo SoftDrawState;

// Row `factor` (0..255) of multiplyTable: row[v] = factor * v / 255.
inline const std::int32_t* SoftMultiplyRow(int factor) {
  return SoftDrawState.multiplyTable[factor];
}

// The centre (d = 0) of row `factor` (0..255) of signedScaleTable:
// row[d] = factor * d / 255 truncated toward zero, for d from -255 to 255.
inline const std::int32_t* SoftSignedScaleRow(int factor) {
  return &SoftDrawState.signedScaleTable[factor][SOFT_SIGNED_SCALE_CENTER];
}

// Plane `weight` (0..63) of mixTable: plane[s][d] mixes 6-bit s over d.
inline const std::uint8_t (*SoftMixPlane(int weight))[SOFT_MIX_TABLE_SIZE] {
  return SoftDrawState.mixTable[weight];
}

// ---- Memory images -------------------------------------------------------

// The static format of a colour type (0..3) with the alpha and palette flags
// (ignored by types 2 and 3); null for any other colour type.
const ColorFormat* GetMemImgColorFormat(int colorType, int alphaFlag, int paletteFlag);

// 0, or -1 when the view is already set up, a size or pitch is invalid, the
// colour type is unknown or memory runs out (the view then stays without the
// magic and everything this call allocated is freed). pitch -1: the row size
// rounded up to 16 bytes. externalPixels, when given, must hold pitch * height
// bytes and stays the caller's.
int SetupMemImg(MEMIMG* image, int width, int height, int pitch, std::uint32_t keyColor,
                int colorType, int paletteFlag, int alphaFlag, int extraBuffersFlag,
                void* externalPixels);
// Clears the view and sets it up with its own pixels; colorType -1 takes
// SoftDrawState.defaultColorType.
int CreateMemImg(MEMIMG* image, int width, int height, int colorType);
int IsMemImgValid(const MEMIMG* image);
// A view of (x, y, width, height) of the source sharing its block; 0, or -1
// (nothing done) when the rectangle does not lie inside the source or the
// source is not set up.
int CreateSubMemImg(MEMIMG* view, const MEMIMG* source, int x, int y, int width, int height);
// Gives a view back; the block is freed with its last view. 0; -1 (nothing
// done) for a view that is not set up.
int ReleaseMemImg(MEMIMG* image);
// Fills the rectangle (clipped to the view; null = the whole view) with a
// pixel value of the block's format.
int FillMemImgRect(MEMIMG* image, const BaseImageRect* rect, std::uint32_t pixel);
// Converts sourceRect (null = the whole source) of the source to (x, y) of the
// destination; the area is clipped to both views. Result of the conversion,
// -1 when nothing is left.
int CopyMemImgRect(MEMIMG* dest, const MEMIMG* source, const BaseImageRect* sourceRect, int x, int y);
// Converts (sourceX, sourceY, width, height) of a base image (alpha from
// alphaImage when given) to (destX, destY) of the view, clipped to both. Sets
// up the palette, the colour-key flag, and for a whole-block copy the
// premultiplied copy and the run-length line data. Negative when the copy
// fails (or nothing is left after clipping), else non-negative.
int CopyBaseImageToMemImg(const BASEIMAGE* source, const BASEIMAGE* alphaImage, MEMIMG* dest,
                          int sourceX, int sourceY, int width, int height, int destX, int destY,
                          int colorKeyFlag);
// 1 when the block's run-length line data may be walked for this view: it is
// valid and the view covers the whole block (the data describes block rows).
int IsMemImgRunLengthUsable(const MEMIMG* image);
// Rebuilds the run-length line data of a whole-block view from its pixels;
// -1 when the view is not the whole block, has no run-length buffer or is of
// colour type 2 or 3.
int BuildMemImgRunLengthData(MEMIMG* image);

// ---- Software draw state setters -----------------------------------------

int BuildSoftDrawTables();
int SetSoftBlendGraphParam(int borderParam, int borderRange);
int SetMemImgDefaultColorType(int colorType);
int SetSoftDrawClipRect(const BaseImageRect* rect);
int SetSoftDrawBlendMode(int mode, int param);
int SetSoftDrawBright(std::uint32_t bright);

}  // namespace MdLib

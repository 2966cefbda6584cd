// The image module's start and end, and the lookup tables that the image
// code, the software filters and the movie colour conversion read without
// locking: byte clamping, YUV to RGB factors, and alpha multiply and divide.
#pragma once

#include <cstdint>

namespace MdLib {

// ByteClampTable: 1280 entries for the indices -512 to 767; an index below 0
// gives 0, above 255 gives 255, otherwise itself. Read it through
// ByteClampRow() (the entry of index 0) or ByteClamp().
constexpr int BYTE_CLAMP_TABLE_SIZE = 1280;
constexpr int BYTE_CLAMP_TABLE_ZERO = 512;
extern std::uint8_t ByteClampTable[BYTE_CLAMP_TABLE_SIZE];

inline const std::uint8_t* ByteClampRow() { return ByteClampTable + BYTE_CLAMP_TABLE_ZERO; }
inline std::uint8_t ByteClamp(int value) { return ByteClampTable[BYTE_CLAMP_TABLE_ZERO + value]; }

// YuvToRgbTables[row][v]: limited-range BT.601 factors in 14-bit fixed point.
// A channel is (Y entry + the channel's chroma entries) >> 14, clamped.
enum : int {
  YUV_TABLE_V_TO_RED = 0,    // 26148 * (v - 128)
  YUV_TABLE_U_TO_GREEN = 1,  // 6406 * (128 - v)
  YUV_TABLE_V_TO_GREEN = 2,  // 13320 * (128 - v)
  YUV_TABLE_U_TO_BLUE = 3,   // 33062 * (v - 128)
  YUV_TABLE_Y = 4,           // 19070 * (v - 16)
  YUV_TABLE_ROWS = 5,
};
constexpr int YUV_TO_RGB_SHIFT = 14;
extern std::int32_t YuvToRgbTables[YUV_TABLE_ROWS][256];

// AlphaMulTable and AlphaDivTable are laid out one row per alpha, so that the
// three colour channels of a pixel read one 256-byte row:
//   AlphaMulTable[alpha][value] = value * alpha / 255
//   AlphaDivTable[alpha][value] = 0 when alpha is 0, else min(255, value * 255 / alpha)
// Use AlphaMul(value, alpha) / AlphaDiv(value, alpha) or the row accessors.
extern std::uint8_t AlphaMulTable[256][256];
extern std::uint8_t AlphaDivTable[256][256];

inline const std::uint8_t* AlphaMulRow(int alpha) { return AlphaMulTable[alpha]; }
inline const std::uint8_t* AlphaDivRow(int alpha) { return AlphaDivTable[alpha]; }
inline std::uint8_t AlphaMul(int value, int alpha) { return AlphaMulTable[alpha][value]; }
inline std::uint8_t AlphaDiv(int value, int alpha) { return AlphaDivTable[alpha][value]; }

// Fills the tables above once for the process (later calls do nothing). The
// module start calls it; code that may run before the start (conversions in
// tools and loaders) calls it itself.
void BuildBaseImageTables();

// 0, or -1 when the module already runs.
int InitBaseImageModule();
// 0, or -1 when the module does not run. The tables stay valid.
int TermBaseImageModule();
int IsBaseImageModuleStarted();

}  // namespace MdLib

// The image module's start and end and its lookup tables.
#include "MdBaseImageModule.h"

#include <mutex>

#include "MdBaseImageWin.h"

namespace MdLib {

std::uint8_t ByteClampTable[BYTE_CLAMP_TABLE_SIZE];
std::int32_t YuvToRgbTables[YUV_TABLE_ROWS][256];
std::uint8_t AlphaMulTable[256][256];
std::uint8_t AlphaDivTable[256][256];

namespace {

int g_baseImageModuleStarted = 0;
std::once_flag g_baseImageTablesOnce;

// Each clamp entry i holds i - 512 clamped to 0..255: entry 0 (index -512) gives 0, entry 700
// (index 188) gives 188, entry 1279 (index 767) gives 255.
void FillBaseImageTables() {
  for (int i = 0; i < BYTE_CLAMP_TABLE_SIZE; ++i) {
    const int value = i - BYTE_CLAMP_TABLE_ZERO;
    ByteClampTable[i] = static_cast<std::uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
  }

  for (int v = 0; v < 256; ++v) {
    // At v = 128 every chroma entry is 0, so mid-grey chroma adds nothing to the luma term.
    YuvToRgbTables[YUV_TABLE_V_TO_RED][v] = 26148 * (v - 128);
    YuvToRgbTables[YUV_TABLE_U_TO_GREEN][v] = 6406 * (128 - v);
    YuvToRgbTables[YUV_TABLE_V_TO_GREEN][v] = 13320 * (128 - v);
    YuvToRgbTables[YUV_TABLE_U_TO_BLUE][v] = 33062 * (v - 128);
    YuvToRgbTables[YUV_TABLE_Y][v] = 19070 * (v - 16);
  }

  for (int alpha = 0; alpha < 256; ++alpha) {
    for (int value = 0; value < 256; ++value) {
      // With value 200 and alpha 128, 25600 / 255 truncates to 100.
      AlphaMulTable[alpha][value] = static_cast<std::uint8_t>(value * alpha / 255);
      int straight = 0;
      // Alpha 0 leaves the row at 0, which also keeps the division below from dividing by zero.
      if (alpha != 0) {
        // With value 200 and alpha 100 the quotient is 510, which the next line clamps to 255.
        straight = value * 255 / alpha;
        if (straight > 255) straight = 255;
      }
      AlphaDivTable[alpha][value] = static_cast<std::uint8_t>(straight);
    }
  }
}

}  // namespace

// call_once lets concurrent callers wait for a single fill instead of writing the tables twice.
void BuildBaseImageTables() { std::call_once(g_baseImageTablesOnce, FillBaseImageTables); }

int InitBaseImageModule() {
  // A second start changes nothing.
  if (g_baseImageModuleStarted) return -1;

  // The platform image decoder comes after the built-in loaders from now on,
  // even when its factory could not be made.
  CreateWicImagingFactory();

  BuildBaseImageTables();

  g_baseImageModuleStarted = 1;
  return 0;
}

int TermBaseImageModule() {
  if (!g_baseImageModuleStarted) return -1;
  // The tables stay filled, so readers may keep using them after the module ends.
  ReleaseWicImagingFactory();
  g_baseImageModuleStarted = 0;
  return 0;
}

int IsBaseImageModuleStarted() { return g_baseImageModuleStarted; }

}  // namespace MdLib

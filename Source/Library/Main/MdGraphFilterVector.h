// Vector forms of the CPU graph filters' pixel loops (SSE2, and AVX2 where the
// CPU has it), for the filters paid every frame a screen filter is on: hue,
// saturation and brightness, brightness scale and mono. Each row function
// computes exactly the bytes of the filter's scalar loop for the leading
// pixels of a row and returns how many it did; the scalar loop finishes the
// row. Straight-alpha work images only: the premultiplied forms go through
// the 64 KB alpha tables and stay scalar.
//
// The instruction set is the software renderer's (SoftVectorCurrentLevel), so
// a test that forces the scalar level compares both paths.
#pragma once

#include <cstdint>

namespace MdLib {

// Hue, saturation and brightness, as the filter prepared them.
struct HsbRowParams {
  int brightness;  // -65536..65536: the channels' shift towards white or black, in 1/256
  int hueOffset;   // the hue set (0..1535) or added (-768..768), in 1/256 of a sixth
  int factor;      // 0..1536: the saturation's multiplier, in 1/256
  bool setHue;     // the hue replaces the pixel's own
};

// Brightness scale: the lightness range minimum..minimum + 1044480 / scale
// stretched to 0..255.
struct BrightScaleRowParams {
  int minimum;
  int scale;
};

// Mono: the chroma offsets of the three channels, in 1/4096.
struct MonoRowParams {
  int blueOffset, greenOffset, redOffset;
};

// Computes the first pixels of a row of `count` (bytes B, G, R, A; source
// and destination distinct), a multiple of the vector width, and returns how
// many.
using HsbRowFn = int (*)(const HsbRowParams& params, const std::uint8_t* s, std::uint8_t* d, int count);
using BrightScaleRowFn = int (*)(const BrightScaleRowParams& params, const std::uint8_t* s, std::uint8_t* d,
                                 int count);
using MonoRowFn = int (*)(const MonoRowParams& params, const std::uint8_t* s, std::uint8_t* d, int count);

// The scalar rows, which the filters use for what the vector rows leave and
// at the scalar level: every pixel of the row.
int GraphFilterHsbRowScalar(const HsbRowParams& params, const std::uint8_t* s, std::uint8_t* d, int count);
int GraphFilterBrightScaleRowScalar(const BrightScaleRowParams& params, const std::uint8_t* s, std::uint8_t* d,
                                    int count);
int GraphFilterMonoRowScalar(const MonoRowParams& params, const std::uint8_t* s, std::uint8_t* d, int count);

// The row function for the current level, or null at the scalar level.
HsbRowFn GraphFilterHsbRow();
BrightScaleRowFn GraphFilterBrightScaleRow();
MonoRowFn GraphFilterMonoRow();

// Per instruction set (null where the build has none).
HsbRowFn GraphFilterHsbRowSse2();
HsbRowFn GraphFilterHsbRowAvx2();
BrightScaleRowFn GraphFilterBrightScaleRowSse2();
BrightScaleRowFn GraphFilterBrightScaleRowAvx2();
MonoRowFn GraphFilterMonoRowSse2();
MonoRowFn GraphFilterMonoRowAvx2();

}  // namespace MdLib

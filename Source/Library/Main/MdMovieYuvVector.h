// Vector forms of the movie frames' YUV to XRGB8 conversion (SSE2, and AVX2
// where the CPU has it): a row of Y samples with its row of interleaved U
// and V pairs, one pair for two pixels, into blue, green, red, 255. Each
// row function computes exactly the bytes of the scalar row, which reads
// the image module's fixed-point tables, for the leading pixels of a row and
// returns how many it did; the scalar row finishes it.
//
// The instruction set is the software renderer's (SoftVectorCurrentLevel), so
// a test that forces the scalar level compares both paths.
#pragma once

#include <cstdint>

namespace MdLib {

// Converts the first pixels of a row of `count`: y holds count samples, uv
// (count + 1) / 2 pairs (U first), out receives 4 x count bytes. The vector
// rows do a multiple of their width and return how many; the scalar row
// does them all.
using MovieYuvRowFn = int (*)(const std::uint8_t* y, const std::uint8_t* uv, std::uint8_t* out, int count);

// Every pixel through the tables (BuildBaseImageTables must have run).
int MovieYuvRowScalar(const std::uint8_t* y, const std::uint8_t* uv, std::uint8_t* out, int count);

// The row function for the current level, or null at the scalar level.
MovieYuvRowFn MovieYuvRow();

// Per instruction set (null where the build has none).
MovieYuvRowFn MovieYuvRowSse2();
MovieYuvRowFn MovieYuvRowAvx2();

}  // namespace MdLib

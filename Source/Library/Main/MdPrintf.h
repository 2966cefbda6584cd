// The library's own printf-style formatting (and scanning) in any character code.
//
// The format, the output and every string argument may each be in any
// CharCodeFormat. Floating-point output keeps the library's long-standing
// style: three-digit exponents and the texts "1.#INF" / "1.#QNAN" shortened by
// the precision, so that logs and saved texts look the same on every build.
//
// Arguments are read by their real C++ types (this build is 64-bit):
//   %c %C            int (the character, cut to the unit size of its code)
//   %d %i            int; with "h" the low 16 bits sign-extended; "ll"/"I64" long long
//   %o %u %x %X      unsigned int; "h" low 16 bits; "ll"/"I64" unsigned long long
//   %e %E %f %g %G %a %A   double
//   %s %S            pointer to the string (null writes nothing)
//   %p               void*, printed at pointer width (16 upper-case hex digits)
//   %n               int* (taken so that later arguments stay in step; nothing is stored)
//   '*' width/precision   int
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "MdScanf.h"

namespace MdLib {

// Formats into `out` (size in units of engineCode). %s/%c read the library
// code with wideInterface 0 and the wide code with wideInterface 1; %S/%C the
// other one. Returns the units written without the terminator; 0 when the
// output cannot hold a terminator or the code is unsupported; -1 when the
// format's work buffer cannot be allocated. The output is always terminated
// when it can hold a terminator. The work of a field is bounded by the output:
// digits and padding past its end are never made, and a float precision above
// 65,536 is taken as 65,536.
int FormatStringVByCode(int engineCode, int wideInterface, int libraryCode, int wideCode, void* out,
                        std::size_t outSize, const void* format, va_list args);
int FormatStringNByCode(int engineCode, int wideInterface, int libraryCode, int wideCode, void* out,
                        std::size_t outSize, const void* format, ...);
// No size given: the output is taken to hold 0x7FFFFFFF units.
int FormatStringByCode(int engineCode, int wideInterface, int libraryCode, int wideCode, void* out,
                       const void* format, ...);
int FormatStringVUnboundedByCode(int engineCode, int wideInterface, int libraryCode, int wideCode, void* out,
                                 const void* format, va_list args);

// The value of the run of decimal digits at the start of `codes` (at most 1024
// digits, 32-bit wrapping arithmetic); `count` receives the digits used.
int ParseDecimalCount(const std::uint32_t* codes, int* count);

// Floating-point classes, as the engine tells them apart.
enum : int {
  MD_FPCLASS_SNAN = 0x0001,
  MD_FPCLASS_QNAN = 0x0002,
  MD_FPCLASS_NINF = 0x0004,
  MD_FPCLASS_NN = 0x0008,   // negative normal
  MD_FPCLASS_ND = 0x0010,   // negative denormal
  MD_FPCLASS_NZ = 0x0020,   // -0
  MD_FPCLASS_PZ = 0x0040,   // +0
  MD_FPCLASS_PD = 0x0080,   // positive denormal
  MD_FPCLASS_PN = 0x0100,   // positive normal
  MD_FPCLASS_PINF = 0x0200,
};
int ClassifyDouble(double value);

// Remainder of an unsigned 64-bit value by a 32-bit divisor (not 0).
std::uint32_t ModU64ByU32(std::uint64_t value, std::uint32_t divisor);

}  // namespace MdLib

// The library's scanf engine: reads values out of a text by a format, the
// text, the format and every string argument in any character code.
//
// Argument types (64-bit build, real C++ types):
//   %d %i %o %u %x (and D I O U X)   int*; with "h"/"H" short*; with "I64"/"ll" long long*
//   %e %f %g (and E F G)              float*; with "l"/"L" double*
//   %c %s %C %S                       pointer to a buffer in the argument's code
//                                     (%c/%s: library code with wideInterface 0, wide code
//                                     with 1; %C/%S the other one)
//   %[...]                            pointer to a buffer in the engine's code
// "%%" matches a literal '%'; a conversion letter the engine does not know ends
// the scan.
#pragma once

#include <cstdarg>
#include <cstdint>

namespace MdLib {

// Returns the number of conversions assigned; 0 when a work buffer cannot be
// allocated. A conversion that cannot match ends the scan.
int ScanStringVByCode(int engineCode, int wideInterface, int libraryCode, int wideCode, const void* input,
                      const void* format, va_list args);
int ScanStringByCode(int engineCode, int wideInterface, int libraryCode, int wideCode, const void* input,
                     const void* format, ...);

// The number of white-space codes (9, 10, 13, 32) at the start of a code array.
int CountLeadingSpaces(const std::uint32_t* codes);

}  // namespace MdLib

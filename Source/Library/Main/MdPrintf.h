// The library's own printf-style formatting (and scanning) in any character code.
#pragma once

#include <cstdarg>
#include <cstddef>

namespace MdLib {

// Formats into `out` (size in units of engineCode). %s/%c read the library
// code with wideInterface 0 and the wide code with wideInterface 1; %S/%C the
// other one. Arguments are read by their real C++ types.
int FormatStringVByCode(int engineCode, int wideInterface, int libraryCode, int wideCode, void* out,
                        std::size_t outSize, const void* format, va_list args);
int FormatStringNByCode(int engineCode, int wideInterface, int libraryCode, int wideCode, void* out,
                        std::size_t outSize, const void* format, ...);

}  // namespace MdLib

// Undoing the row filters of PNG image data, for the library's own PNG
// decoder. A row is unfiltered where it lies, against the finished row above
// it (a row of zeros above the first), with the left neighbour one file pixel
// back (bpp bytes, one for depths below 8) and zero before the first pixel.
//
// Two forms are kept: the byte-by-byte one, which is the reference, and the
// one the decoder calls, which takes vector code for the filters and pixel
// sizes where that is faster and the byte-by-byte code elsewhere. Both give
// the same bytes for every filter, pixel size and row length.
#pragma once

#include <cstddef>
#include <cstdint>

namespace MdLib {

// Undoes filter type filter (0 none, 1 Sub, 2 Up, 3 Average, 4 Paeth) on the
// rowBytes bytes at row; up holds the finished row above (rowBytes bytes, not
// overlapping row); bpp is 1 to 8. 0, or -1 for a filter type above 4 (the
// row is left as it is).
int UnfilterPngRow(int filter, std::uint8_t* row, const std::uint8_t* up, std::size_t rowBytes, std::size_t bpp);

// The same, byte by byte.
int UnfilterPngRowScalar(int filter, std::uint8_t* row, const std::uint8_t* up, std::size_t rowBytes,
                         std::size_t bpp);

}  // namespace MdLib

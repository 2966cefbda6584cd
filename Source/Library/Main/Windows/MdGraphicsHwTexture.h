// The texture arithmetic that both hardware back ends share when they fill a
// tile with its mip levels: each level made from the one before in a work
// buffer, and the rectangle of each level that a level-0 rectangle covers.
// How a level reaches the device (an update of a subresource, or a locked
// surface) stays with each back end.
//
// Pure functions of their arguments; any thread.
#pragma once

#include <cstdint>

#include "MdBaseImage.h"

namespace MdLib {

// The next mip level of a w x h picture at the top left of `source` into
// `dest` (both pitch bytes a row, in a buffer of bufferWidth x bufferHeight
// pixels): box averages where the pixel layout allows, else the top-left
// pixel of each 2 x 2 group. An odd side first repeats its last column or
// row into the buffer, so that no average reads past the level.
void DownsampleLevelHw(const ColorFormat* format, std::uint8_t* source, std::uint8_t* dest, int pitch, int w, int h,
                       int bufferWidth, int bufferHeight);

// The rectangle of mip level `level` (mipWidth x mipHeight) that `rect` of
// level 0 covers: each edge shifted down by the level, at least one texel
// wide and high, and moved back inside the level where that widening pushed
// it past the right or bottom edge. `rect` lies inside level 0.
BaseImageRect MipLevelRectHw(const BaseImageRect& rect, int level, int mipWidth, int mipHeight);

}  // namespace MdLib

// The arithmetic of the untextured shapes (boxes, frames, circles, rings)
// that both hardware back ends share: the draw area as a rectangle, a shape's
// colour scaled by the draw colour, and the six corners of a filled
// rectangle. The vertex layouts, the batches and the chunked point and line
// lists stay with each back end.
//
// Main thread only, as the draws are: the draw area is the front end's.
#pragma once

#include <cstdint>

#include "MdBaseImage.h"

namespace MdLib {

// The front end's draw area as a rectangle.
BaseImageRect DrawAreaRectHw();

// A colour code's red, green and blue (each clamped to 0..255) scaled by the
// channels of the draw colour word at bit redShift, 8 and blueShift, with
// the word's alpha: the vertex colour of a shape.
std::uint32_t ScaleShapeColorHw(std::uint32_t code, std::uint32_t word, int redShift, int blueShift);

// The six triangle-list corners of a filled rectangle, each edge moved up
// and left by `offset`: (l, t), (r, t), (l, b) and (r, b), (l, b), (r, t).
void RectTrianglesHw(const BaseImageRect& rect, float offset, float xy[6][2]);

}  // namespace MdLib

// What the render-target code of both hardware back ends shares once a
// device has been asked for pixels: the colour of the one pixel that a
// front-end read lock holds, and the copy of a rectangle into a graph that
// cannot be drawn to, through such a lock and an image transfer. How the
// pixels are read from the device, and the device copy between two drawable
// graphs, stay with each back end.
//
// Main thread only, as the read locks are.
#pragma once

#include "MdBaseImage.h"
#include "MdGraphics.h"

namespace MdLib {

// The colour (0xFFRRGGBB) of the first pixel of a locked image: a float
// format's channels clamped to bytes (a channel it lacks reads as full),
// a 2- or 4-byte format split by its masks, black for any other.
int LockedPixelColorHw(const BASEIMAGE& image);

// Copies sourceRect of the source graph (null: the draw screen) to
// (destX, destY) of a graph that cannot be drawn to: the rectangle read
// through the front end's read lock and transferred as an image. 0 or -1.
int CopyRectThroughImageHw(const GraphRecord* source, const GraphRecord* dest, const BaseImageRect* sourceRect,
                           int destX, int destY, int passA, int passB);

}  // namespace MdLib

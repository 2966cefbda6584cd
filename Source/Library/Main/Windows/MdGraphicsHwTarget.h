// What the render-target code of both hardware back ends shares once a
// device has been asked for pixels: the colour of the one pixel that a
// front-end read lock holds, and the copy of a rectangle into a graph that
// cannot be drawn to, through such a lock and an image transfer. How the
// pixels are read from the device, and the device copy between two drawable
// graphs, stay with each back end. Beside them, which lights cast a shadow
// into each shadow map, as both back ends' shadow parameters say.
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

// Three floats into `enables`, one for each of the first three lights on
// the device: 1.0 when the light casts a shadow into the map of shadow-map
// slot `slot` (0..2), 0.0 when its use flag for that map is clear. Entries
// past the lights on the device, and all three for a slot outside 0..2,
// are 1.0.
void ShadowMapLightEnablesHw(int slot, float* enables);

}  // namespace MdLib

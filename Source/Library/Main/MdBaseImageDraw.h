// Small in-place operations on BASEIMAGE pixels: clearing and filling
// rectangles, circles, premultiplied alpha, mirroring, and the half-size copy
// that builds mip levels.
#pragma once

#include "MdBaseImage.h"

namespace MdLib {

// -1 when x >= width, width <= 0, y >= height or height <= 0 (or the image
// has no pixels); the rectangle is clipped to the image.
int ClearBaseImageRect(BASEIMAGE* image, int x, int y, int width, int height);
// Every pixel gets MakeFormatColorCode(format, red, green, blue, alpha); a
// 1-byte pixel gets red itself (a palette index).
int FillBaseImage(BASEIMAGE* image, int red, int green, int blue, int alpha);
int FillBaseImageRect(BASEIMAGE* image, int x, int y, int width, int height, int red, int green,
                      int blue, int alpha);
// Midpoint circle, outline or filled; the visible part only. -1 when the row
// flags of a filled circle cannot be had.
int DrawBaseImageCircle(BASEIMAGE* image, int centerX, int centerY, int radius, int red, int green,
                        int blue, int alpha, int fillFlag);
// Leaves the image ARGB8 with every colour channel multiplied by its alpha.
int PremultiplyBaseImageAlpha(BASEIMAGE* image);
int FlipBaseImageX(BASEIMAGE* image);
int FlipBaseImageY(BASEIMAGE* image);
// Writes the half-size copy of (sourceX, sourceY, sourceWidth, sourceHeight)
// at (destX, destY) of a destination in the same format. Each source side is
// 1 or even; the format has 16 or 32 colour bits.
int DownsampleHalfBlt(const ColorFormat* format, void* destPixels, int destPitch,
                      const void* sourcePixels, int sourcePitch, int destX, int destY, int sourceX,
                      int sourceY, int sourceWidth, int sourceHeight);

}  // namespace MdLib

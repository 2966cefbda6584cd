// What the mask screens of the two hardware back ends share: the check that
// the device has the two texture formats a mask screen needs (with the log
// line of each missing one), the clipping of a rectangle of the front end's
// mask map to the map and to a texture, and the row loops that move mask
// bytes into locked texels. The map in main memory is the master copy on
// both back ends; these helpers only read it.
//
// Main thread only, as the mask screens are.
#pragma once

#include <cstdint>

#include "MdBaseImage.h"

namespace MdLib {

// The texture-format classes the mask screen needs: a colour render target
// at the screen's depth and a one-byte image.
constexpr int MASK_COLOR_FORMAT_CLASS = 49;
constexpr int MASK_ALPHA_FORMAT_CLASS = 50;

// 0 when both formats exist; else the missing one's line is logged (the
// colour buffer's first) and -1 answered.
int CheckMaskFormatsHw(bool hasColourFormat, bool hasAlphaFormat);

// `rect` clipped to the front end's mask map and to a texture of
// textureWidth x textureHeight; empty (right <= left or bottom <= top) when
// nothing is left, also without a map.
BaseImageRect ClipToMaskMapHw(const BaseImageRect& rect, int textureWidth, int textureHeight);

// Sets rowBytes bytes of each of `rows` rows, `pitch` bytes apart, to value.
void FillMaskRowsHw(std::uint8_t* first, int pitch, int rowBytes, int rows, std::uint8_t value);

// Writes each mask byte of `rect` of the map into byte `byteIndex` of its
// texel, texels texelBytes wide and rows `pitch` bytes apart from `first`
// (the texel of rect.left, rect.top); the texels' other bytes keep their
// values. `rect` must lie inside the map (ClipToMaskMapHw).
void CopyMaskBytesToTexelsHw(const BaseImageRect& rect, std::uint8_t* first, int pitch, int texelBytes,
                             int byteIndex);

}  // namespace MdLib

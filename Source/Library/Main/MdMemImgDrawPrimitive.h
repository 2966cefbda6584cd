// Clipping shared by the fill, box, line, circle, oval, rotated and
// four-corner draws (MdMemImg.cpp, MdMemImgDrawPrimitive.cpp,
// MdMemImgDrawRotate.cpp); they clamp with the front end's ClipRectToArea.
#pragma once

#include <cstdint>

#include "MdBaseImage.h"
#include "MdGraphics.h"
#include "MdMemImg.h"

namespace MdLib {

// The area a draw may write: SoftDrawState's clip rectangle, kept inside the
// destination view so that a clip rectangle left over from a larger target
// never leads a draw past this one's rows. Empty (right == left or bottom ==
// top) when nothing may be written.
inline BaseImageRect SoftTargetClip(const MEMIMG* dst) {
  BaseImageRect clip = SoftDrawState.clipRect;
  const std::int32_t width = dst->width > 0 ? dst->width : 0;
  const std::int32_t height = dst->height > 0 ? dst->height : 0;
  if (clip.left < 0) clip.left = 0;
  if (clip.top < 0) clip.top = 0;
  if (clip.right > width) clip.right = width;
  if (clip.bottom > height) clip.bottom = height;
  if (clip.left > width) clip.left = width;
  if (clip.top > height) clip.top = height;
  if (clip.right < clip.left) clip.right = clip.left;
  if (clip.bottom < clip.top) clip.bottom = clip.top;
  return clip;
}

// A destination the draws can write: set up, with pixels, of colour type 0 or
// 1, without a palette and without an alpha channel (their pixels are wider
// or narrower than the colour the draws would write).
inline bool SoftIsDrawableTarget(const MEMIMG* dst) {
  if (dst == nullptr || dst->block == nullptr || dst->pixels == nullptr) return false;
  const MemImgPixelBlock& block = *dst->block;
  if (block.usePalette != 0 || block.hasAlpha != 0) return false;
  return block.colorType == MEMIMG_COLORTYPE_R5G6B5 || block.colorType == MEMIMG_COLORTYPE_XRGB8;
}

}  // namespace MdLib

// What Uniscribe needs of the gdi32 fonts (Font.cpp).
#pragma once

#include "Win32Gdi.h"

namespace Platform::Gdi {

// One glyph per code point of the text in the font selected into the device
// context, surrogate pairs joined; a variation selector (U+FE00-FE0F,
// U+E0100-E01EF) after a code point joins it and picks the face's variant
// glyph (the base glyph when the face has none). clusters[i] receives the
// glyph of unit i. The glyph count; -1 without a font, -2 when the glyphs
// do not fit maxGlyphs.
int ShapeText(HDC dc, const WCHAR* text, int count, WORD* glyphs, int maxGlyphs, WORD* clusters);

}  // namespace Platform::Gdi

#pragma once

// The state of one text pass, shared by the pass itself (TextLayoutDraw.cpp) and the inline
// images, icons and ruby (TextLayoutInline.cpp). Everything here lives for one pass only;
// what must survive is in the layout record.

#include <cstddef>
#include <cstdint>
#include <string>
#include <algorithm>

#include "text/TextLayout.h"

struct TextPass {
    TextLayout& layout;
    // false: a measuring pass; true: a drawing pass.
    bool advance = false;
    double angle = 0.0;
    double zoomX = 1.0;
    double zoomY = 1.0;

    std::int32_t smoothing = 0;
    std::int32_t letterSpacing = 0;
    std::int32_t spacingPercent = 0;
    std::int32_t lineSpacingOverride = -1000000;
    std::int32_t alignment = 0;
    bool instantSpan = false;
    std::int32_t lineStartX = 0;
    std::int32_t iconPercent = 100;
    std::int32_t shadowOffset = 0;
    // Line height H (logical) of the current line so far.
    std::int32_t lineHeight = 0;
    std::int32_t charsSoFar = 0;
    std::int32_t verticalFactor = 2;

    // Fixed for the pass.
    std::int32_t version = 10000;
    std::int32_t pixelScale = 1;
    std::int32_t chipSize = 32;
    std::int32_t screenWidth = 640;
    std::int32_t screenHeight = 480;
    std::int32_t textScale = 100;
    std::int32_t thickness = 5;

    // Set when the pass stops before the end of the text.
    bool ended = false;

    explicit TextPass(TextLayout& owner) : layout(owner) {}
};

inline constexpr std::int32_t TextPass_NoOverride = -1000000;

// After the position moved over bytes that count as display units: in a drawing pass an
// instant span raises shown to cover them, otherwise a position beyond what is shown ends
// the pass (false, with ended set).
bool TextPass_WithinShown(TextPass& pass);

// The alignment offset of the current line in screen pixels (drawing passes).
std::int32_t TextPass_AlignOffset(const TextPass& pass);

// True when something of size w × h (logical) at pen x, pen y with the alignment offset
// lies wholly outside the screen. Never culls when the angle is not 0.
bool TextPass_Culled(const TextPass& pass, std::int32_t alignOffset, std::int32_t w, std::int32_t h);

// Draws one string with a font handle at layout position (lx, ly) (pixels, unzoomed)
// plus the alignment offset, with the shadow first when the shadow offset is above 0.
void TextPass_DrawString(TextPass& pass, const std::string& text, std::int32_t handle, std::int32_t alignOffset,
                         double lx, double ly, std::uint32_t fill);

// An ordinary character: line height, font handle, placement, drawing and pen advance.
// False when the character could not be laid out (a font unusable for drawing).
bool TextPass_Character(TextPass& pass, const std::string& character);

// The font handle of the current slot, size, edge and smoothing for a logical size.
std::int32_t TextPass_FontHandle(const TextPass& pass, std::int32_t size);

// Codes 22/31 (icon) and 23/34 (image; the name follows in the text up to "]"), sharp
// for the nearest-neighbour forms. Code 9, ruby (the base text, then the ruby text, follow
// in the text); a drawing pass may end inside the base.
void TextPass_Icon(TextPass& pass, bool sharp);
void TextPass_Image(TextPass& pass, bool sharp);
void TextPass_Ruby(TextPass& pass);

// Forgets the image names whose loading failed, so that a restarted text reports them again.
void TextLayout_ForgetFailedImages();

// ---- argument bytes and conversions ----

// Argument byte i after the position; a text that ends early reads as digit 0.
inline int TextPass_ArgByte(const TextLayout& layout, int i)
{
    const std::size_t at = static_cast<std::size_t>(layout.position) + static_cast<std::size_t>(i);
    return at < layout.workText.size() ? static_cast<std::uint8_t>(layout.workText[at]) : 14;
}

// Base-64 numbers whose digits are stored as digit + 14, most significant first.
inline int TextPass_TwoDigits(const TextLayout& layout)
{
    return (TextPass_ArgByte(layout, 0) - 14) * 64 + (TextPass_ArgByte(layout, 1) - 14);
}

inline int TextPass_ThreeDigits(const TextLayout& layout)
{
    return TextPass_TwoDigits(layout) * 64 + (TextPass_ArgByte(layout, 2) - 14);
}

// Moves the position over count argument bytes (never past the text's end); hidden ones
// do not count as display units.
inline void TextPass_SkipArguments(TextLayout& layout, int count, bool hidden = true)
{
    const int left = static_cast<int>(layout.workText.size()) - layout.position;
    const int moved = std::clamp(count, 0, std::max(0, left));
    layout.position += moved;
    if (hidden)
        layout.hiddenBytes += moved;
}

// Truncation toward zero, saturated to the 32-bit range.
inline std::int32_t TextPass_Trunc(double value)
{
    if (!(value > -2147483648.0 && value < 2147483648.0))
        return value > 0 ? 2147483647 : (value < 0 ? -2147483647 - 1 : 0);
    return static_cast<std::int32_t>(value);
}

/*
 * Holds the running game's picture list and shared image cache, plus the helpers every picture
 * operation leans on. Construction and reset both build a default record and carry selected
 * members over. The interpolation overloads turn a target/start pair and a frame count into the
 * value in effect. The tint helper turns a percentage colour into signed per-channel offsets.
 * Construct must run before a record is used, since it is what gives the text layout its start.
 */
#include "picture/Picture.h"

#include <algorithm>
#include <limits>
#include <utility>

PictureList Pictures;
PictureImageCacheRecord PictureImageCache;

void Picture_Construct(Picture& picture)
{
    // The layout is constructed after the blank assignment; Reset keeps the layout, so it survives
    // the reset that follows.
    picture = Picture{};
    TextLayout_Construct(picture.textLayout);
    Picture_Reset(picture);
    picture.id = -1;
}

void Picture_Reset(Picture& picture)
{
    // A default record that receives the kept members; the containers are swapped rather than
    // copied, and the arrays and numbers are assigned.
    Picture fresh;
    // What the reset keeps, moved aside and back so the rest takes the defaults.
    std::swap(fresh.textLayout, picture.textLayout);
    std::swap(fresh.parts, picture.parts);
    std::swap(fresh.heldSource, picture.heldSource);
    std::swap(fresh.source, picture.source);
    std::swap(fresh.delayedTexts, picture.delayedTexts);
    std::swap(fresh.filters, picture.filters);
    std::swap(fresh.savedParts, picture.savedParts);
    fresh.startCornerX = picture.startCornerX;
    fresh.startCornerY = picture.startCornerY;
    fresh.drawnCorners = picture.drawnCorners;
    fresh.movieVolume = picture.movieVolume;
    fresh.movieSpeed = picture.movieSpeed;
    picture = std::move(fresh);
}

void Picture_CopyConstruct(Picture& copy, const Picture& source)
{
    copy = source;
}

std::int32_t Pic_ValueInEffect(std::int32_t target, std::int32_t start, std::int32_t framesLeft,
                               std::int32_t framesTotal)
{
    // With target 100, start 0, 5 frames left of 10: (0 - 100) * 5 / 10 + 100 = 50.
    if (framesLeft <= 0 || framesTotal <= 0)
        return target;
    // Wide enough for any int32 operands: |start - target| * framesLeft < 2^63.
    const std::int64_t value = (static_cast<std::int64_t>(start) - target) * framesLeft / framesTotal + target;
    return static_cast<std::int32_t>(
        std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

std::int32_t Pic_EffectValue(std::int32_t target, std::int32_t start, std::int32_t framesLeft, std::int32_t length)
{
    // A length of 0 or below counts as 1, so the pair still interpolates instead of snapping to
    // the target.
    return Pic_ValueInEffect(target, start, framesLeft, std::max(length, 1));
}

double Pic_ValueInEffect(double target, double start, std::int32_t framesLeft, std::int32_t framesTotal)
{
    if (framesLeft <= 0 || framesTotal <= 0)
        return target;
    return target + (start - target) * framesLeft / framesTotal;
}

bool Pic_TintFromColour(std::int32_t colour, std::int32_t& red, std::int32_t& green, std::int32_t& blue)
{
    // When bit 24 is set, the caller keeps its current tint.
    if ((colour & 0x1000000) != 0)
        return false;
    // 2.55 per percent, worked in whole numbers so that 200 gives exactly 255.
    const auto channel = [](std::int32_t percent) {
        // 150 gives 50 * 255 / 100 = 127 (truncated); 0 gives -255.
        return std::clamp((percent - 100) * 255 / 100, -255, 255);
    };
    red = channel((colour >> 16) & 0xFF);
    green = channel((colour >> 8) & 0xFF);
    blue = channel(colour & 0xFF);
    return true;
}

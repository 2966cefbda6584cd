// Moving a shown picture: its position (or its four corners), pattern, opacity, blend,
// zoom, angle and tint travel to new targets over a number of frames; its content stays.
// A move that arrives during a running transition starts from the values in effect.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>

#include "data/EngineSettings.h"
#include "picture/Picture.h"
#include "picture/PictureShow.h"
#include "picture/PictureShowSupport.h"
#include "picture/PictureUpdate.h"

namespace {

// Step 4 of the move: the targets (zoom only when both are given).
void SetMoveTargets(Picture& picture, std::int32_t pattern, std::int32_t opacity, std::int32_t blend,
                    std::int32_t zoomX, std::int32_t zoomY, std::int32_t angle, std::int32_t colour)
{
    // Each argument equal to PicArg_Unchanged keeps the record's current target. Blend is checked
    // against its own sentinel, PicBlend_Unchanged, not PicArg_Unchanged.
    if (pattern != PicArg_Unchanged)
        picture.pattern = pattern;
    if (opacity != PicArg_Unchanged)
        picture.opacity = opacity;
    if (blend != PicBlend_Unchanged)
        picture.blend = blend;
    if (angle != PicArg_Unchanged)
        picture.angle = angle;
    // Zoom changes only when both axes are given. A call with zoomX 150 and zoomY unchanged leaves
    // both zooms as they were.
    if (zoomX != PicArg_Unchanged && zoomY != PicArg_Unchanged) {
        picture.zoomX = zoomX;
        picture.zoomY = zoomY;
    }
    // The tint is recomputed from colour on every call, with no unchanged check like the other
    // targets have.
    Pic_TintFromColour(colour, picture.tintR, picture.tintG, picture.tintB);
}

// Only images are moved by corners here. String pictures and figures are handed back to Pic_Move
// by Pic_MoveEx.
bool IsImagePicture(const Picture& picture)
{
    return picture.isStringPicture == 0 && picture.isFigure == 0;
}

// The anchor's point inside one part at a zoom, the halves kept as 32-bit floats.
void ScaledAnchor(std::int32_t anchor, std::int32_t w, std::int32_t h, double zoomX, double zoomY, double& x,
                  double& y)
{
    // The halves are taken in 32-bit float and then widened to double, so a width of 7 gives 3.5.
    const float halfW = static_cast<float>(w) / 2.0f;
    const float halfH = static_cast<float>(h) / 2.0f;
    double ax = 0;
    double ay = 0;
    // The anchor picks the offset from the part's top-left corner: 1 centre, 2 bottom-left, 3
    // top-right, 4 bottom-right, 5 top middle, 6 bottom middle. Any other value is the top-left
    // itself, an offset of 0.
    switch (anchor) {
    case 1: ax = halfW; ay = halfH; break;
    case 2: ay = h; break;
    case 3: ax = w; break;
    case 4: ax = w; ay = h; break;
    case 5: ax = halfW; break;
    case 6: ax = halfW; ay = h; break;
    default: break;
    }
    // The offset is scaled by the zoom percentages. Anchor 1 on a 40 by 20 part at zoom 150 gives
    // (30, 15).
    x = ax * zoomX / 100.0;
    y = ay * zoomY / 100.0;
}

// The rectangle an ordinary picture covers now, into lastLeft .. lastBottom; an extended
// move seeds the corners from it.
void MeasureCurrentRectangle(Picture& picture)
{
    // Only at pixel scale 1 do the right and bottom edges get half a pixel before truncation. For
    // example, 10.6 becomes 11 there but 10 at other scales.
    const double e = EngineSettings.pixelScale == 1 ? 0.5 : 0.0;
    double ox = 0;
    double oy = 0;
    ScaledAnchor(picture.anchor, picture.partWidth, picture.partHeight, picture.zoomX, picture.zoomY, ox, oy);
    const double targetLeft = picture.targetX - ox;
    const double targetTop = picture.targetY - oy;
    // With framesLeft at -1 the start values are not read, and the rectangle is measured from the
    // targets alone.
    if (picture.framesLeft == -1) {
        picture.lastLeft = std::trunc(targetLeft);
        picture.lastTop = std::trunc(targetTop);
        picture.lastRight = std::trunc(targetLeft + picture.partWidth * picture.zoomX / 100.0 + e);
        picture.lastBottom = std::trunc(targetTop + picture.partHeight * picture.zoomY / 100.0 + e);
        return;
    }
    // t is 1 when a move has just been set (framesLeft equals framesTotal) and falls to 0 at its
    // end. With 5 of 20 frames left, t is 0.25: a quarter of the way back from target to start.
    const double t = static_cast<double>(std::max(picture.framesLeft, 0)) / std::max(picture.framesTotal, 1);
    double sx = 0;
    double sy = 0;
    ScaledAnchor(picture.startAnchor, picture.startPartWidth, picture.startPartHeight, picture.startZoomX,
                 picture.startZoomY, sx, sy);
    const double startLeft = picture.startX - sx;
    const double startTop = picture.startY - sy;
    // Position and zoom are interpolated separately. The width and height still use the target
    // part size, with the interpolated zoom applied to it.
    const double left = targetLeft + (startLeft - targetLeft) * t;
    const double top = targetTop + (startTop - targetTop) * t;
    const double zoomX = picture.zoomX + (picture.startZoomX - picture.zoomX) * t;
    const double zoomY = picture.zoomY + (picture.startZoomY - picture.zoomY) * t;
    picture.lastLeft = std::trunc(left);
    picture.lastTop = std::trunc(top);
    picture.lastRight = std::trunc(left + picture.partWidth * zoomX / 100.0 + e);
    picture.lastBottom = std::trunc(top + picture.partHeight * zoomY / 100.0 + e);
}

}  // namespace

void Pic_Move(Picture& picture, std::int32_t x, std::int32_t y, std::int32_t pattern, std::int32_t opacity,
              std::int32_t blend, std::int32_t frames, std::int32_t zoomX, std::int32_t zoomY, std::int32_t angle,
              std::int32_t colour, std::int32_t delay, std::int32_t relative)
{
    // A delay of 1 or more queues the whole call with its arguments and returns; the record is not
    // touched now.
    if (delay >= 1) {
        PicShow_QueueDelayed(picture, delay, PicDelayed_Move,
                             {x, y, pattern, opacity, blend, frames, zoomX, zoomY, angle, colour}, relative,
                             std::string(), 1);
        return;
    }
    PicShow_CountDown(picture);
    if (picture.fourCorner == 0) {
        PicShow_FreezeValues(picture, true, true);
        // A relative move adds the record's startX and startY, read after the freeze. For example,
        // x 10 from a start of 100 targets 110.
        picture.targetX = x + (relative != 0 ? picture.startX : 0.0);
        picture.targetY = y + (relative != 0 ? picture.startY : 0.0);
    } else {
        // The opacity of a four-corner picture is frozen only when no transition runs.
        PicShow_FreezeCorners(picture);
        // The corners are frozen first, then the other values, then the corners are shifted by x
        // and y.
        PicShow_FreezeValues(picture, false, false);
        PicShow_TranslateCorners(picture, x, y, relative);
    }
    SetMoveTargets(picture, pattern, opacity, blend, zoomX, zoomY, angle, colour);
    // A string picture's part size is remeasured from its text layout, and it skips the pattern
    // check.
    if (picture.isStringPicture != 0) {
        std::int32_t width = 0;
        std::int32_t height = 0;
        TextLayout_Measure(picture.textLayout, width, height);
        picture.partWidth = width;
        picture.partHeight = height;
    } else if (!PicShow_PatternFits(picture)) {
        // When the pattern does not fit, the targets above stay written but framesLeft and
        // framesTotal keep their old values.
        return;
    }
    picture.framesLeft = frames;
    picture.framesTotal = frames;
}

void Pic_MoveEx(Picture& picture, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                std::int32_t x2, std::int32_t y2, std::int32_t x3, std::int32_t y3, std::int32_t pattern,
                std::int32_t opacity, std::int32_t blend, std::int32_t frames, std::int32_t zoomX,
                std::int32_t zoomY, std::int32_t angle, std::int32_t colour, std::int32_t delay,
                std::int32_t relative)
{
    if (delay >= 1) {
        PicShow_QueueDelayed(picture, delay, PicDelayed_MoveExtended,
                             {x0, y0, x1, y1, x2, y2, x3, y3, pattern, opacity, blend, frames, zoomX, zoomY, angle,
                              colour},
                             relative, std::string(), 1);
        return;
    }
    // Non-image pictures take the plain move, using corner 0 as the position and delay 0, because
    // the delay was already handled above.
    if (!IsImagePicture(picture)) {
        Pic_Move(picture, x0, y0, pattern, opacity, blend, frames, zoomX, zoomY, angle, colour, 0, relative);
        return;
    }
    // A picture not yet on corners gets its current rectangle as corners, in the order top-left,
    // top-right, bottom-left, bottom-right.
    if (picture.fourCorner == 0) {
        MeasureCurrentRectangle(picture);
        picture.cornerX = {picture.lastLeft, picture.lastRight, picture.lastLeft, picture.lastRight};
        picture.cornerY = {picture.lastTop, picture.lastTop, picture.lastBottom, picture.lastBottom};
        // The rectangle is where the picture stands now, so it is also where a running
        // transition of the corners starts from (the old start corners are stale).
        picture.startCornerX = picture.cornerX;
        picture.startCornerY = picture.cornerY;
    }
    // The seeding above must come before the freeze, so that the freeze starts from the rectangle
    // the picture stands in now.
    PicShow_CountDown(picture);
    PicShow_FreezeCorners(picture);
    PicShow_FreezeValues(picture, false, false);
    PicShow_MoveCorners(picture,
                        {static_cast<double>(x0), static_cast<double>(x1), static_cast<double>(x2),
                         static_cast<double>(x3)},
                        {static_cast<double>(y0), static_cast<double>(y1), static_cast<double>(y2),
                         static_cast<double>(y3)},
                        relative);
    SetMoveTargets(picture, pattern, opacity, blend, zoomX, zoomY, angle, colour);
    if (!PicShow_PatternFits(picture))
        return;
    picture.framesLeft = frames;
    picture.framesTotal = frames;
    // fourCorner is set only after the pattern check passes. On failure, a rectangle picture keeps
    // drawing as a rectangle even though its corners were seeded.
    picture.fourCorner = 1;
}

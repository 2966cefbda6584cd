// The picture layout: one pass from the record's pairs and effect counters to the frame's
// geometry. Everything a later step needs (the effect terms, the pairs with the extra
// zoom, angle and opacity folded in) is computed once at the top, so that the geometry of
// each kind below reads only the frame's own values; the record itself is written only
// where the geometry is stored for the queries and the next show.
#include "picture/PictureLayout.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "data/EngineSettings.h"
#include "map/MapState.h"
#include "picture/Picture.h"

namespace {

// Products of two 64-bit values (hostile save data can make either large).
__extension__ typedef __int128 Wide;

// Tenths of a degree to radians, with pi taken as 3.1415926535.
constexpr double RadiansPerTenth = 3.1415926535 / 1800.0;

// Fraction of the drawn width and height that lies left of and above the picture's position, per
// anchor: 0 puts the position at the top-left corner, 1 at the centre, 2 bottom-left, 3 top-right,
// 4 bottom-right, 5 top-centre, 6 bottom-centre.
constexpr double AnchorX[7] = {0.0, 0.5, 0.0, 1.0, 1.0, 0.5, 0.5};
constexpr double AnchorY[7] = {0.0, 0.5, 1.0, 0.0, 1.0, 0.0, 1.0};

// Anchors outside 0 to 6 count as anchor 0, so a bad anchor from a record lays the picture out
// from its top-left corner.
double FractionX(std::int32_t anchor)
{
    return anchor >= 0 && anchor < 7 ? AnchorX[anchor] : 0.0;
}

double FractionY(std::int32_t anchor)
{
    return anchor >= 0 && anchor < 7 ? AnchorY[anchor] : 0.0;
}

// Channel c (0 red, 1 green, 2 blue) of a packed percent colour.
std::int32_t Channel(std::int32_t packed, int c)
{
    // c = 0 takes bits 16 to 23, c = 1 bits 8 to 15, c = 2 bits 0 to 7; 0x646464 gives 100 in each
    // channel, the neutral value that every colour term below subtracts.
    return (packed >> (16 - 8 * c)) & 0xFF;
}

// Truncates toward zero but saturates at the int32 limits; NaN fails both range tests and yields
// 0.
std::int32_t Truncate(double value)
{
    if (!(value > -2147483648.0 && value < 2147483648.0))
        return value > 0 ? 2147483647 : (value < 0 ? -2147483647 - 1 : 0);
    return static_cast<std::int32_t>(value);
}

// The same as Truncate at ±9e18, which stays inside int64 once converted; NaN yields 0.
std::int64_t Truncate64(double value)
{
    if (!(value > -9.0e18 && value < 9.0e18))
        return value > 0 ? INT64_C(9000000000000000000) : (value < 0 ? -INT64_C(9000000000000000000) : 0);
    return static_cast<std::int64_t>(value);
}

// Sums, per channel, one term for each running colour effect, each term 2.55 × (channel − 100)
// times a weight: the flash weight 2 × flashLeft / flashFrames falls linearly to 0, the pulse
// weight rises to 1 at half its frames and falls back, the colour effect counts double and the
// blink weight is 2 × f / period.
std::array<std::int32_t, 3> ColourOffsets(const PictureEffectState& e)
{
    std::array<std::int32_t, 3> out{};
    // colourLeft is not consulted here, so a colour change that starts and ends neutral gives no
    // term at all.
    if (e.flashLeft < 1 && e.pulseLeft < 1 && e.blinkPeriod < 1 && e.colour == 0x646464 && e.startColour == 0x646464)
        return out;   // no colour effect: every term is 0
    for (int c = 0; c < 3; ++c) {
        std::int64_t sum = 0;
        if (e.flashLeft >= 1)
            sum += Truncate(2.55 * (Channel(e.flashColour, c) - 100) * 2 * e.flashLeft / std::max(1, e.flashFrames));
        if (e.pulseLeft >= 1) {
            // Triangle weight: with pulseFrames 20, half is 10; pulseLeft 10 gives (10 − 0) / 10 =
            // 1, pulseLeft 5 or 15 gives 0.5, 0 or 20 gives 0.
            const std::int32_t half = std::max(1, e.pulseFrames / 2);
            sum += Truncate(2.55 * (Channel(e.pulseColour, c) - 100) *
                            (half - std::abs(static_cast<std::int64_t>(e.pulseLeft) - half)) / half);
        }
        const std::int32_t colour =
            Pic_EffectValue(Channel(e.colour, c), Channel(e.startColour, c), e.colourLeft, e.colourFrames);
        sum += Truncate(2.55 * (colour - 100) * 2);
        if (e.blinkPeriod >= 1) {
            // Mode 0 is a triangle, 1 at counter 0, 0 at counter = period, 1 again at twice the
            // period; any other mode is a ramp (period − counter) / period.
            const std::int64_t f = e.blinkMode == 0 ? std::abs(static_cast<std::int64_t>(e.blinkCounter) - e.blinkPeriod)
                                                    : static_cast<std::int64_t>(e.blinkPeriod) - e.blinkCounter;
            sum += Truncate(2.55 * (Channel(e.blinkColour, c) - 100) * 2 * static_cast<double>(f) / e.blinkPeriod);
        }
        // Several large terms can pass the int32 range in the 64-bit sum, so the total saturates
        // rather than wraps.
        out[static_cast<std::size_t>(c)] = static_cast<std::int32_t>(std::clamp<std::int64_t>(sum, INT32_MIN, INT32_MAX));
    }
    return out;
}

// The shift and the shake.
void PositionOffset(const PictureEffectState& e, std::int64_t& dx, std::int64_t& dy)
{
    // The shift comes from Pic_EffectValue over shiftLeft and shiftFrames; the shake below is
    // added on top.
    dx = Pic_EffectValue(e.shiftX, e.startShiftX, e.shiftLeft, e.shiftFrames);
    dy = Pic_EffectValue(e.shiftY, e.startShiftY, e.shiftLeft, e.shiftFrames);
    if (e.shakeCount >= 1) {
        // The direction flips with the parity of shakeCount: odd counts push toward +shakeX, even
        // ones toward −shakeX.
        const Wide sign = (e.shakeCount & 1) != 0 ? 1 : -1;
        const Wide p = std::max(1, e.shakeHalfPeriod);
        const Wide c = e.shakeCounter;
        const Wide x = e.shakeX, y = e.shakeY;
        const Wide limit = INT32_MAX;
        // A triangle over counter 0 to twice the half period: x 10 and p 4 give 5 at counter 2, 10
        // at 4, 5 at 6 and 0 at 8; divisions truncate toward zero.
        const Wide sx = c < p ? x * c / p * sign : (x - x * (c - p) / p) * sign;
        const Wide sy = c < p ? y * c / p * sign : (y - y * (c - p) / p) * sign;
        dx += static_cast<std::int64_t>(std::clamp(sx, -limit, limit));
        dy += static_cast<std::int64_t>(std::clamp(sy, -limit, limit));
    }
}

// Laid-out coordinates are kept within this; nothing beyond it can reach the screen.
constexpr double CoordinateLimit = 1.0e9;

// One value moved by the focus zoom about f and by the offset d.
double Focus(double value, std::int64_t d, std::int64_t f, std::int64_t z)
{
    // The value is clamped and truncated first, so the focus works on whole pixels and never on
    // infinities.
    const std::int64_t v = Truncate64(std::clamp(value, -CoordinateLimit, CoordinateLimit));
    if (z == 100)
        return static_cast<double>(d + v);   // the common case, without wide arithmetic
    // Scales the distance from the focus point f by z percent: v 300, f 100, z 150 gives 300 + 200
    // × 50 / 100 = 400, plus d. The division truncates toward zero.
    const Wide moved = d + static_cast<Wide>(v) + (static_cast<Wide>(v) - f) * (z - 100) / 100;
    return static_cast<double>(moved);
}

}  // namespace

// Moves from start to target as left counts down: target 100, start 0, left 3, total 10 gives 100
// + (−100 × 3) / 10 = 70; left 0 gives the target. The result saturates to int32.
std::int32_t Pic_InterpolateInt(std::int64_t target, std::int64_t start, std::int32_t left, std::int32_t total)
{
    // No interpolation when nothing is left or nothing moves, so a target beyond int32 still comes
    // back clamped.
    if (left <= 0 || start == target)
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(target, INT32_MIN, INT32_MAX));
    // A total below 1 is read as 1, which keeps the division defined for a zeroed record.
    const std::int64_t t = std::max<std::int32_t>(1, total);
    constexpr std::int64_t Narrow = INT64_C(1) << 31;
    // Inside ±2^31 the plain 64-bit formula is used; larger values from save data take the 128-bit
    // path.
    if (target > -Narrow && target < Narrow && start > -Narrow && start < Narrow) {
        // |start - target| < 2^32 and left < 2^31: the product fits in 64 bits.
        const std::int64_t v = target + (start - target) * left / t;
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
    }
    const Wide v = static_cast<Wide>(target) + (static_cast<Wide>(start) - target) * left / t;
    return static_cast<std::int32_t>(std::clamp<Wide>(v, INT32_MIN, INT32_MAX));
}

double Pic_InterpolateDouble(double target, double start, std::int32_t left, std::int32_t total)
{
    // The floating twin of Pic_InterpolateInt: left below 0 counts as 0 (the target) and total
    // below 1 as 1; nothing is truncated.
    return target + (start - target) * std::max(0, left) / std::max(1, total);
}

double Pic_WholePixel(double value)
{
    // Floors any value above −10000 (−2.5 becomes −3, 2.5 becomes 2); below −10000 the result
    // truncates toward zero instead.
    return std::trunc(value + 10000.0) - 10000.0;
}

bool Pic_Layout(Picture& p, PictureFrame& f)
{
    // 1. Entry.
    if (p.removed != 0 || p.unshown != 0)
        return false;
    // Written back to the record, so every later division by framesTotal sees at least 1.
    if (p.framesTotal < 1)
        p.framesTotal = 1;
    // Neither the opacity start nor framesLeft is touched, so a fading picture keeps fading while
    // its position, zoom, angle and corners hold.
    if (p.erasePending != 0) {
        // A fading picture stands still at its target.
        p.startX = p.targetX;
        p.startY = p.targetY;
        p.startZoomX = p.zoomX;
        p.startZoomY = p.zoomY;
        p.startAngle = p.angle;
        p.startCornerX = p.cornerX;
        p.startCornerY = p.cornerY;
    }
    // Every frame field starts from its default, so a picture found invisible part way returns a
    // frame with only the fields set so far.
    f = PictureFrame{};
    // A negative frame count reads as 0, the move's end.
    const std::int32_t L = std::max(0, p.framesLeft);
    const std::int32_t T = p.framesTotal;
    f.framesLeft = L;
    f.framesTotal = T;
    const PictureEffectState& e = p.effects;
    // The pixel scale, at least 1, converts logical coordinates to the screen pixels used by the
    // text origin.
    const std::int32_t s = std::max(1, EngineSettings.pixelScale);

    // 2. Effect terms.
    f.colourOffset = ColourOffsets(e);
    std::int64_t dx = 0;
    std::int64_t dy = 0;
    PositionOffset(e, dx, dy);
    std::int64_t z = 100;
    std::int64_t fx = 0;
    std::int64_t fy = 0;
    // Without a focus effect the zoom stays 100 about point 0, where Focus adds only the offset.
    if (!(e.focusZoom == 100 && e.startFocusZoom == 100)) {
        // With no frames left the focus targets are taken directly, without Pic_EffectValue.
        if (e.focusLeft == 0) {
            z = e.focusZoom;
            fx = e.focusX;
            fy = e.focusY;
        } else {
            z = Pic_EffectValue(e.focusZoom, e.startFocusZoom, e.focusLeft, e.focusFrames);
            fx = Pic_EffectValue(e.focusX, e.startFocusX, e.focusLeft, e.focusFrames);
            fy = Pic_EffectValue(e.focusY, e.startFocusY, e.focusLeft, e.focusFrames);
        }
    }
    f.focusZoom = static_cast<std::int32_t>(z);

    // The scale effect multiplies both ends of the zoom move by its percent, so zoom 200 with a
    // scale of 50 moves to 100 and the ratio holds over the whole move.
    double zxT = p.zoomX, zxS = p.startZoomX, zyT = p.zoomY, zyS = p.startZoomY;
    if (p.effectActive2 != 0) {
        const double px = Pic_EffectValue(e.scaleX, e.startScaleX, e.scaleLeft, e.scaleFrames);
        const double py = Pic_EffectValue(e.scaleY, e.startScaleY, e.scaleLeft, e.scaleFrames);
        zxT = zxT * px / 100.0;
        zxS = zxS * px / 100.0;
        zyT = zyT * py / 100.0;
        zyS = zyS * py / 100.0;
    }
    // A triangle gain added to both zoom ends: frames 10, breatheX 20 and counter 5 give h 5 and a
    // gain of 5 × 20 / 10 = 10 percent; counter 10 gives the full 20, counter 20 gives 0.
    if (e.breatheFrames != 0 && e.breatheCounter >= 0) {
        const std::int64_t h =
            e.breatheFrames - std::abs(static_cast<std::int64_t>(e.breatheCounter) - e.breatheFrames);
        const double gainX = static_cast<double>(static_cast<Wide>(h) * e.breatheX / e.breatheFrames);
        const double gainY = static_cast<double>(static_cast<Wide>(h) * e.breatheY / e.breatheFrames);
        zxT += gainX;
        zxS += gainX;
        zyT += gainY;
        zyS += gainY;
    }
    // Turn and fade offsets go onto both ends of the move, so they hold the same at every point of
    // the interpolation.
    std::int64_t angT = p.angle, angS = p.startAngle, opT = p.opacity, opS = p.startOpacity;
    if (p.effectActive3 != 0) {
        const std::int32_t turn = Pic_EffectValue(e.turn, e.startTurn, e.turnLeft, e.turnFrames);
        const std::int32_t fade = Pic_EffectValue(e.fade, e.startFade, e.fadeLeft, e.fadeFrames);
        angT += turn;
        angS += turn;
        opT += fade;
        opS += fade;
    }
    f.angleTarget = static_cast<std::int32_t>(std::clamp<std::int64_t>(angT, INT32_MIN, INT32_MAX));
    f.angleStart = static_cast<std::int32_t>(std::clamp<std::int64_t>(angS, INT32_MIN, INT32_MAX));
    f.opacityTarget = static_cast<std::int32_t>(std::clamp<std::int64_t>(opT, INT32_MIN, INT32_MAX));
    f.opacityStart = static_cast<std::int32_t>(std::clamp<std::int64_t>(opS, INT32_MIN, INT32_MAX));
    f.zoomXTarget = zxT;
    f.zoomXStart = zxS;
    f.zoomYTarget = zyT;
    f.zoomYStart = zyS;
    f.angle = Pic_InterpolateInt(angT, angS, L, T);
    f.zoomX = Pic_InterpolateDouble(zxT, zxS, L, T);
    f.zoomY = Pic_InterpolateDouble(zyT, zyS, L, T);
    f.opacity = Pic_InterpolateInt(opT, opS, L, T);
    // The angle is in tenths of a degree: 900 is a quarter turn.
    const double theta = f.angle * RadiansPerTenth;

    double xT = p.targetX, xS = p.startX, yT = p.targetY, yS = p.startY;
    std::array<double, 4> cxT = p.cornerX, cxS = p.startCornerX, cyT = p.cornerY, cyS = p.startCornerY;
    // The pivot offset is turned by the frame's angle and scaled by its zoom before it moves the
    // position and every corner: angle 900, pivot (100, 0), zoom 100 moves the picture about 100
    // down and, after truncation, 0 across.
    if (p.effectActive1 != 0) {
        const double ox = Pic_EffectValue(e.pivotX, e.startPivotX, e.pivotLeft, e.pivotFrames);
        const double oy = Pic_EffectValue(e.pivotY, e.startPivotY, e.pivotLeft, e.pivotFrames);
        const double ex =
            static_cast<double>(Truncate((std::cos(theta) * ox * f.zoomX - std::sin(theta) * oy * f.zoomY) / 100.0));
        const double ey =
            static_cast<double>(Truncate((std::sin(theta) * ox * f.zoomX + std::cos(theta) * oy * f.zoomY) / 100.0));
        xT += ex;
        xS += ex;
        yT += ey;
        yS += ey;
        for (std::size_t i = 0; i < 4; ++i) {
            cxT[i] += ex;
            cxS[i] += ex;
            cyT[i] += ey;
            cyS[i] += ey;
        }
    }

    // 3. Layout.
    if (p.isStringPicture != 0)
        f.kind = PictureShapeKind::Text;
    else if (p.isFigure != 0)
        f.kind = PictureShapeKind::Figure;
    else if (p.fourCorner != 0)
        f.kind = PictureShapeKind::FourCorner;
    else if (angT == angS && angT % 3600 == 0)
        f.kind = PictureShapeKind::Plain;
    else
        f.kind = PictureShapeKind::Rotated;

    // A figure's size is held in splitX and splitY, not in its part sizes.
    const bool figure = f.kind == PictureShapeKind::Figure;
    const double wT = figure ? p.splitX : p.partWidth;
    const double wS = figure ? p.splitX : p.startPartWidth;
    const double hT = figure ? p.splitY : p.partHeight;
    const double hS = figure ? p.splitY : p.startPartHeight;
    const double dwT = wT * zxT / 100.0, dwS = wS * zxS / 100.0;
    const double dhT = hT * zyT / 100.0, dhS = hS * zyS / 100.0;

    // The anchored, unturned rectangle: the drawn one of plain images and figures, the
    // stored one of every other kind.
    double left = Pic_InterpolateDouble(xT - FractionX(p.anchor) * dwT, xS - FractionX(p.startAnchor) * dwS, L, T);
    // Both ends are anchored before interpolating, so a change of anchor during a move slides the
    // rectangle rather than jumping.
    double top = Pic_InterpolateDouble(yT - FractionY(p.anchor) * dhT, yS - FractionY(p.startAnchor) * dhS, L, T);
    // The span in single precision (hostile zooms are kept within float's range first).
    auto single = [](double v) { return static_cast<double>(static_cast<float>(std::clamp(v, -1.0e30, 1.0e30))); };
    // The span uses the interpolated zoom and goes through single precision, so right − left is
    // not always the interpolated drawn width.
    double right = left + single(wT * f.zoomX / 100.0);
    double bottom = top + single(hT * f.zoomY / 100.0);
    // All four edges are floored the same way after adding the span, so an edge pair can differ by
    // one from the truncated span.
    left = Pic_WholePixel(left);
    top = Pic_WholePixel(top);
    right = Pic_WholePixel(right);
    bottom = Pic_WholePixel(bottom);

    double centreX = 0, centreY = 0;
    std::array<double, 4> cornerX{}, cornerY{};
    double originX = 0, originY = 0;   // text origin, pixels
    switch (f.kind) {
    case PictureShapeKind::Rotated:
        // The centre is the anchored point moved to the middle of the drawn size: anchor 0, x 10
        // and a drawn width 40 give 30.
        centreX = Pic_WholePixel(Pic_InterpolateDouble(xT + (0.5 - FractionX(p.anchor)) * dwT,
                                                       xS + (0.5 - FractionX(p.startAnchor)) * dwS, L, T));
        centreY = Pic_WholePixel(Pic_InterpolateDouble(yT + (0.5 - FractionY(p.anchor)) * dhT,
                                                       yS + (0.5 - FractionY(p.startAnchor)) * dhS, L, T));
        break;
    case PictureShapeKind::FourCorner: {
        std::array<std::int64_t, 4> x{}, y{};
        std::int64_t sumX = 0, sumY = 0;
        // Corners are interpolated as integers, and their mean uses integer division, truncating
        // toward zero.
        for (std::size_t i = 0; i < 4; ++i) {
            x[i] = Pic_InterpolateInt(Truncate64(cxT[i]), Truncate64(cxS[i]), L, T);
            y[i] = Pic_InterpolateInt(Truncate64(cyT[i]), Truncate64(cyS[i]), L, T);
            sumX += x[i];
            sumY += y[i];
        }
        const double mx = static_cast<double>(sumX / 4);
        const double my = static_cast<double>(sumY / 4);
        const double c = std::cos(theta), sn = std::sin(theta);
        for (std::size_t i = 0; i < 4; ++i) {
            // Each corner turns about the mean and is then scaled from it by the zoom: mean 50, a
            // corner at 0, angle 0 and zoomX 200 give −50.
            const double tx = std::trunc(mx + c * (x[i] - mx) - sn * (y[i] - my));
            const double ty = std::trunc(my + c * (y[i] - my) + sn * (x[i] - mx));
            cornerX[i] = std::trunc(mx + (tx - mx) * f.zoomX / 100.0);
            cornerY[i] = std::trunc(my + (ty - my) * f.zoomY / 100.0);
        }
        break;
    }
    case PictureShapeKind::Text: {
        const double c = std::cos(theta), sn = std::sin(theta);
        // The origin is the centre minus the turned half-size vector, the turned box's first
        // corner; start and target origins are interpolated, then scaled to pixels.
        auto origin = [&](double x, double y, std::int32_t anchor, double w, double h, double& ox, double& oy) {
            const double cx = x + (0.5 - FractionX(anchor)) * w;
            const double cy = y + (0.5 - FractionY(anchor)) * h;
            ox = cx - (c * w / 2 - sn * h / 2);
            oy = cy - (sn * w / 2 + c * h / 2);
        };
        double oxT = 0, oyT = 0, oxS = 0, oyS = 0;
        origin(xT, yT, p.anchor, dwT, dhT, oxT, oyT);
        origin(xS, yS, p.startAnchor, dwS, dhS, oxS, oyS);
        originX = Pic_InterpolateDouble(oxT, oxS, L, T) * s;
        originY = Pic_InterpolateDouble(oyT, oyS, L, T) * s;
        break;
    }
    default:
        break;
    }

    // 4. Map link: map pixels to the screen, and round a looping map.
    if (p.mapLinked != 0) {
        const MapState& map = Map_Current();
        // The loop shift is rebuilt on every layout, so it holds only this frame's wrap.
        p.loopShiftX = 0;
        p.loopShiftY = 0;
        auto moveX = [&](double by) {
            left += by;
            right += by;
            centreX += by;
            for (double& v : cornerX)
                v += by;
            originX += by * s;
        };
        auto moveY = [&](double by) {
            top += by;
            bottom += by;
            centreY += by;
            for (double& v : cornerY)
                v += by;
            originY += by * s;
        };
        // The scroll divided by 4, truncated toward zero, is how many logical pixels the picture
        // moves back.
        moveX(static_cast<double>(-(map.scrollX / 4)));
        moveY(static_cast<double>(-(map.scrollY / 4)));
        if (f.kind == PictureShapeKind::Text) {
            // The origin moves by the scroll in pixels, not by whole logical pixels.
            originX = originX + static_cast<double>(map.scrollX / 4) * s - static_cast<double>(
                static_cast<std::int64_t>(map.scrollX) * s / 4);
            originY = originY + static_cast<double>(map.scrollY / 4) * s - static_cast<double>(
                static_cast<std::int64_t>(map.scrollY) * s / 4);
        }
        const std::int64_t tile = EngineSettings.tileSize;
        // Logical screen size; a text compares in pixels.
        const std::int64_t screenW = EngineSettings.screenWidth / s;
        const std::int64_t screenH = EngineSettings.screenHeight / s;
        auto reference = [&](bool horizontal) {
            switch (f.kind) {
            case PictureShapeKind::Rotated: return horizontal ? centreX : centreY;
            case PictureShapeKind::FourCorner: {
                const std::array<double, 4>& v = horizontal ? cornerX : cornerY;
                return (v[0] + v[1] + v[2] + v[3]) / 4.0;
            }
            case PictureShapeKind::Text: return (horizontal ? originX : originY) / s;
            default: return horizontal ? left : top;
            }
        };
        // A picture left of the limit or right of the screen moves a whole map span back toward
        // the screen; two passes bring back a reference up to two spans out.
        auto wrap = [&](bool horizontal) {
            const std::int64_t cells = horizontal ? map.mapData.header.width : map.mapData.header.height;
            const std::int64_t span = cells * tile;
            const std::int64_t screen = horizontal ? screenW : screenH;
            // A map narrower than the screen is centred, so the lower edge sits at minus half the
            // gap; e.g. screen 320 and span 320 give limit 0, and a reference of −10 moves by +320
            // to 310.
            const std::int64_t limit = screen - span >= 0 ? -(screen - span) / 2 : 0;
            for (int pass = 0; pass < 2; ++pass) {
                const double ref = reference(horizontal);
                double by = 0;
                if (ref < static_cast<double>(limit))
                    by = static_cast<double>(span);
                else if (ref > static_cast<double>(screen))
                    by = -static_cast<double>(span);
                if (by == 0)
                    continue;
                std::int32_t& shift = horizontal ? p.loopShiftX : p.loopShiftY;
                shift = static_cast<std::int32_t>(
                    std::clamp<std::int64_t>(shift + static_cast<std::int64_t>(by), INT32_MIN, INT32_MAX));
                if (horizontal)
                    moveX(by);
                else
                    moveY(by);
            }
        };
        if (map.loopX != 0)
            wrap(true);
        if (map.loopY != 0)
            wrap(false);
    }

    // 5. Focus zoom and position offset. The stored rectangle of the kinds not drawn
    // through it takes the offset only.
    const bool drawnRect = f.kind == PictureShapeKind::Plain || f.kind == PictureShapeKind::Figure;
    // Rotated, four-corner and text pictures store their unturned rectangle with the offset only,
    // without the focus zoom.
    double storedLeft = left + static_cast<double>(dx), storedRight = right + static_cast<double>(dx);
    double storedTop = top + static_cast<double>(dy), storedBottom = bottom + static_cast<double>(dy);
    left = Focus(left, dx, fx, z);
    right = Focus(right, dx, fx, z);
    top = Focus(top, dy, fy, z);
    bottom = Focus(bottom, dy, fy, z);
    centreX = Focus(centreX, dx, fx, z);
    centreY = Focus(centreY, dy, fy, z);
    for (std::size_t i = 0; i < 4; ++i) {
        cornerX[i] = Focus(cornerX[i], dx, fx, z);
        cornerY[i] = Focus(cornerY[i], dy, fy, z);
    }
    // The text origin gets the same offset and focus zoom in pixels, with no truncation to whole
    // pixels.
    originX = static_cast<double>(dx * s) + originX + (originX - static_cast<double>(fx * s)) * (z - 100) / 100.0;
    originY = static_cast<double>(dy * s) + originY + (originY - static_cast<double>(fy * s)) * (z - 100) / 100.0;
    // Plain images and figures store exactly the rectangle they are drawn in.
    if (drawnRect) {
        storedLeft = left;
        storedRight = right;
        storedTop = top;
        storedBottom = bottom;
    }

    // 6. Stored geometry.
    p.lastLeft = storedLeft;
    p.lastRight = storedRight;
    p.lastTop = storedTop;
    p.lastBottom = storedBottom;
    // Stored as x,y pairs in the corner order 0, 1, 3, 2.
    if (f.kind == PictureShapeKind::FourCorner) {
        p.drawnCorners = {cornerX[0], cornerY[0], cornerX[1], cornerY[1],
                          cornerX[3], cornerY[3], cornerX[2], cornerY[2]};
    }
    if (f.kind == PictureShapeKind::Text) {
        // Clamped before the narrowing to float.
        p.textLayout.originX = static_cast<float>(std::clamp(originX, -CoordinateLimit, CoordinateLimit));
        p.textLayout.originY = static_cast<float>(std::clamp(originY, -CoordinateLimit, CoordinateLimit));
    }

    // 7. Visibility.
    if (f.kind == PictureShapeKind::Plain || f.kind == PictureShapeKind::Rotated ||
        f.kind == PictureShapeKind::FourCorner) {
        // An animation step above 0 replaces the record's pattern with the animation's, capped at
        // the part count; patterns count from 1.
        std::int64_t pattern = p.pattern;
        if (e.animStep >= 1)
            pattern = std::min<std::int64_t>(e.animPattern, static_cast<std::int64_t>(p.parts.size()));
        // A pattern outside 1 to the part count, or a picture with no parts, is not drawn.
        if (pattern < 1 || pattern > static_cast<std::int64_t>(p.parts.size()))
            return false;
        f.pattern = static_cast<std::int32_t>(pattern);
    }
    if (f.opacity < 1)
        return false;
    // In software mode the edges are clamped to ±20000 across and ±16000 down.
    if (EngineSettings.softMode != 0) {
        left = std::clamp(left, -20000.0, 20000.0);
        right = std::clamp(right, -20000.0, 20000.0);
        top = std::clamp(top, -16000.0, 16000.0);
        bottom = std::clamp(bottom, -16000.0, 16000.0);
    }
    // Only plain images are culled; min and max keep a mirrored picture, whose right edge lies
    // left of its left, culled correctly.
    if (f.kind == PictureShapeKind::Plain) {
        const double screenW = static_cast<double>(EngineSettings.screenWidth / s);
        const double screenH = static_cast<double>(EngineSettings.screenHeight / s);
        // The top edge tolerates 10 pixels above the screen before culling.
        if (std::min(left, right) > screenW || std::min(top, bottom) > screenH || std::max(left, right) < 0 ||
            std::max(top, bottom) < -10)
            return false;
    }
    // The frame's coordinates are finally kept within ±1e9.
    auto bound = [](double v) { return std::clamp(v, -CoordinateLimit, CoordinateLimit); };
    f.left = bound(left);
    f.top = bound(top);
    f.right = bound(right);
    f.bottom = bound(bottom);
    f.centreX = bound(centreX);
    f.centreY = bound(centreY);
    for (std::size_t i = 0; i < 4; ++i) {
        f.cornerX[i] = bound(cornerX[i]);
        f.cornerY[i] = bound(cornerY[i]);
    }
    return true;
}

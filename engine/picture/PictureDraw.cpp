// The picture draw: the draw state of one picture, its one or two passes and the path its
// kind takes. The layout has already decided visibility and geometry, so a picture that
// reaches the draw state is drawn; the plain stretched draw is the common case and the
// other paths are taken only for what needs them. The second pass exists only to add the
// positive part of a colour, which the bright colour (at most 255) cannot carry.
#include "picture/PictureDraw.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "MdBaseImage.h"
#include "MdGraphics.h"
#include "MdGraphicsDraw.h"
#include "MdGraphicsScreen.h"
#include "MdGraphicsState.h"
#include "MdMask.h"
#include "data/BasicGameData.h"
#include "data/EngineSettings.h"
#include "data/SceneServices.h"
#include "interpreter/EventInterpreter.h"
#include "map/GameSystemState.h"
#include "picture/Picture.h"
#include "picture/PictureLayout.h"
#include "picture/PictureQuery.h"
#include "text/TextLayout.h"

namespace {

// Tenths of a degree to radians: 3600 tenths make 2 pi.
constexpr double RadiansPerTenth = 3.1415926535 / 1800.0;
// Index into the game options of the draw mode restored after a nearest-neighbour draw.
constexpr std::size_t SamplingOption = 18;

// The picture's blend number to the library's blend mode.
int LibraryBlendMode(std::int32_t blend)
{
    static constexpr int Modes[5] = {1, 2, 3, 11, 10};
    // Any blend number outside 0..4 falls back to library mode 0.
    return blend >= 0 && blend < 5 ? Modes[blend] : 0;
}

bool MaskMode()
{
    // With no mask service installed, the draw never touches the mask flag.
    return SceneServices.RtState_MaskFlag != nullptr && SceneServices.RtState_MaskFlag() == 1;
}

int ClampToInt(double value)
{
    // NaN fails both comparisons and maps to 0; infinities and out-of-range values saturate to the
    // int limits.
    if (!(value > -2147483648.0 && value < 2147483648.0))
        return value > 0 ? 2147483647 : (value < 0 ? -2147483647 - 1 : 0);
    return static_cast<int>(value);
}

// A float argument of the front end; NaN gives 0 and the range is float's.
float ToFloat(double value)
{
    // NaN is the only value not equal to itself.
    if (!(value == value))
        return 0.0f;
    return static_cast<float>(std::clamp(value, -1.0e30, 1.0e30));
}

// Logical pixels to pixels of the draw target.
int Px(double value, int s)
{
    // With scale 2, a logical 10.5 becomes 21.
    return ClampToInt(value * s);
}

// Gradient colour of a digit: 29 per step, 9 full.
int DigitLevel(std::int32_t digit)
{
    // Digits 0..8 give 0..232 in steps of 29, and 9 gives 255 so that a full channel is reachable.
    return digit >= 9 ? 255 : digit * 29;
}

int Digit(std::int32_t number, int place)
{
    // Widened before negating so that the lowest int32 has a magnitude; the sign is ignored and
    // place 0 is the units digit.
    std::int64_t v = number < 0 ? -static_cast<std::int64_t>(number) : number;
    for (int i = 0; i < place; ++i)
        v /= 10;
    return static_cast<int>(v % 10);
}

void DrawGradient(const Picture& p, int left, int top, int right, int bottom, int s, bool horizontal)
{
    // The high three of six digits give the start colour and the low three the end. For example,
    // 900009 runs from (255, 0, 0) to (0, 0, 255).
    const std::array<int, 3> from = {DigitLevel(Digit(p.shapeParam, 5)), DigitLevel(Digit(p.shapeParam, 4)),
                                     DigitLevel(Digit(p.shapeParam, 3))};
    const std::array<int, 3> to = {DigitLevel(Digit(p.shapeParam, 2)), DigitLevel(Digit(p.shapeParam, 1)),
                                   DigitLevel(Digit(p.shapeParam, 0))};
    const std::int64_t low = horizontal ? std::min(left, right) : std::min(top, bottom);
    const std::int64_t high = horizontal ? std::max(left, right) : std::max(top, bottom);
    // The number of whole strips, each s target pixels wide; any remainder is covered by the last
    // box.
    const std::int64_t n = (high - low) / s;
    // Strips off the screen draw nothing; only those that can reach it are visited, so a
    // huge figure costs no more than one the size of the screen.
    const std::int64_t extent = horizontal ? EngineSettings.screenWidth : EngineSettings.screenHeight;
    // First visible strip: with low -100 and s 2 it is 49, skipping the strips left of the screen.
    // Both bounds are clamped to 0..n, so when n is 0 the loop never runs and never divides by it.
    const std::int64_t first = std::clamp<std::int64_t>(-low / s - 1, 0, n);
    const std::int64_t last = std::clamp<std::int64_t>((extent - low) / s + 1, 0, n);
    auto box = [&](std::int64_t a, std::int64_t b, std::uint32_t colour) {
        // Strip edges are 64-bit and are clamped to int only at the library call.
        const int ca = static_cast<int>(std::clamp<std::int64_t>(a, INT32_MIN, INT32_MAX));
        const int cb = static_cast<int>(std::clamp<std::int64_t>(b, INT32_MIN, INT32_MAX));
        if (horizontal)
            MdLib::RenderRectangle(ca, top, cb, bottom, colour, 1);
        else
            MdLib::RenderRectangle(left, ca, right, cb, colour, 1);
    };
    for (std::int64_t i = first; i < last; ++i) {
        std::array<int, 3> c{};
        for (std::size_t k = 0; k < 3; ++k)
            c[k] = static_cast<int>(from[k] - (from[k] - to[k]) * i / n);
        box(low + i * s, low + (i + 1) * s, MdLib::MakeScreenColorCode(c[0], c[1], c[2]));
    }
    // The final box runs from the last whole strip to the far edge in the end colour.
    box(low + n * s, high, MdLib::MakeScreenColorCode(to[0], to[1], to[2]));
}

void DrawShape(const Picture& p, int left, int top, int right, int bottom, int s)
{
    // Shapes are drawn in white, so their colour is the draw brightness set by the caller.
    const std::uint32_t white = MdLib::MakeScreenColorCode(255, 255, 255);
    const int midX = left + (right - left) / 2;
    const int midY = top + (bottom - top) / 2;
    switch (p.shape) {
    case 0:
        // The rectangle is filled only when shapeFilled is exactly 1.
        MdLib::RenderRectangle(left, top, right, bottom, white, p.shapeFilled == 1 ? 1 : 0);
        break;
    case 1:
        MdLib::RenderLine(left, top, right, bottom, white, p.shapeFilled);
        break;
    case 2:
        MdLib::RenderOval((left + right) / 2, (top + bottom) / 2, std::abs(right - left) / 2,
                          std::abs(bottom - top) / 2, white, p.shapeFilled, 1);
        break;
    case 3:
        // shapeParam picks the apex: 1 at bottom centre, 2 at left centre, 3 at right centre, 4 at
        // top centre; other values draw no triangle.
        switch (p.shapeParam) {
        case 1: MdLib::RenderTriangle(left, top, right, top, midX, bottom, white, p.shapeFilled); break;
        case 2: MdLib::RenderTriangle(right, top, right, bottom, left, midY, white, p.shapeFilled); break;
        case 3: MdLib::RenderTriangle(left, top, left, bottom, right, midY, white, p.shapeFilled); break;
        case 4: MdLib::RenderTriangle(left, bottom, right, bottom, midX, top, white, p.shapeFilled); break;
        default: break;
        }
        break;
    case 4:
        DrawGradient(p, left, top, right, bottom, s, true);
        break;
    case 5:
        DrawGradient(p, left, top, right, bottom, s, false);
        break;
    default:
        break;
    }
}

// A window frame from the nine parts of a 3 x 3 split: corners at their size, edges and
// centre stretched (or tiled) over what is left.
void DrawFrame(const Picture& p, const PictureFrame& f, int s)
{
    // A frame needs all nine parts; with fewer, nothing is drawn.
    if (p.parts.size() < 9)
        return;
    const double l = f.left * s, t = f.top * s, r = f.right * s, b = f.bottom * s;
    const double pw = static_cast<double>(p.partWidth) * s, ph = static_cast<double>(p.partHeight) * s;
    auto part = [&](int k) { return p.parts[static_cast<std::size_t>(k)]; };
    auto stretch = [&](double x1, double y1, double x2, double y2, int k) {
        MdLib::RenderGraphStretchedF(ToFloat(x1), ToFloat(y1), ToFloat(x2), ToFloat(y2), part(k), 1);
    };
    // The four corners are drawn at one part's size each, in target pixels.
    stretch(l, t, l + pw, t + ph, 0);
    stretch(r - pw, t, r, t + ph, 2);
    stretch(l, b - ph, l + pw, b, 6);
    stretch(r - pw, b - ph, r, b, 8);
    if (p.tiledFrame == 0) {
        stretch(l + pw, t, r - pw, t + ph, 1);
        stretch(l + pw, b - ph, r - pw, b, 7);
        stretch(l, t + ph, l + pw, b - ph, 3);
        stretch(r - pw, t + ph, r, b - ph, 5);
        stretch(l + pw, t + ph, r - pw, b - ph, 4);
        return;
    }
    // At least 1, so the modulo below never divides by zero.
    const std::int64_t lw = std::max(1, p.partWidth), lh = std::max(1, p.partHeight);
    // Half of what is left after one tile, modulo two tiles, to centre the tiling. For example,
    // left 0, right 100 and part width 16 give (84 % 32) / 2 = 10.
    const int offX = static_cast<int>(
        ((static_cast<std::int64_t>(ClampToInt(f.right)) - lw - ClampToInt(f.left)) % (2 * lw)) / 2);
    const int offY = static_cast<int>(
        ((static_cast<std::int64_t>(ClampToInt(f.bottom)) - lh - ClampToInt(f.top)) % (2 * lh)) / 2);
    auto tile = [&](double x1, double y1, double x2, double y2, int ox, int oy, double angle, int k) {
        MdLib::RenderGraphTiled(ClampToInt(x1), ClampToInt(y1), ClampToInt(x2), ClampToInt(y2), ox, oy, s, angle,
                                part(k), 1);
    };
    tile(l, t + ph, l + pw, b - ph, 0, offY, 0.0, 3);
    tile(r - pw, t + ph, r, b - ph, 0, offY, 0.0, 5);
    tile(l + pw, t, r - pw, t + ph, offX, 0, 0.0, 1);
    tile(l + pw, b - ph, r - pw, b, offX, 0, 0.0, 7);
    // Only the centre tile area takes the picture's angle.
    tile(l + pw, t + ph, r - pw, b - ph, offX, offY, f.angle * RadiansPerTenth, 4);
}

void DrawImage(const Picture& p, const PictureFrame& f, int s)
{
    // Patterns count from 1.
    int graph = p.parts[static_cast<std::size_t>(f.pattern - 1)];
    int derived = -1;
    if (p.cut != 0) {
        // The cut sub-image is made per draw and disposed after it, so the handle never outlives
        // the call.
        derived = MdLib::DeriveSubGraph(p.cutX, p.cutY, p.cutWidth, p.cutHeight, graph);
        graph = derived;
    }
    switch (f.kind) {
    case PictureShapeKind::FourCorner: {
        auto x = [&](std::size_t i) { return ToFloat(f.cornerX[i] * s); };
        auto y = [&](std::size_t i) { return ToFloat(f.cornerY[i] * s); };
        // Corners are stored TL, TR, BL, BR but passed TL, TR, BR, BL, so the quad is walked
        // around its edge.
        MdLib::RenderGraphQuadF(x(0), y(0), x(1), y(1), x(3), y(3), x(2), y(2), graph, 1);
        break;
    }
    case PictureShapeKind::Rotated: {
        const double z = f.focusZoom;
        const double angle = f.angle * RadiansPerTenth;
        // Focus zoom and zoom are both percentages, hence the division by 10000. With z 100, zoomX
        // 200 and s 1, the X scale is 2.0.
        if (Ev_CompatibilityVersion() >= 230) {
            MdLib::RenderGraphRotatedXYFast(ToFloat(f.centreX * s), ToFloat(f.centreY * s),
                                            static_cast<float>(p.partWidth / 2), static_cast<float>(p.partHeight / 2),
                                            ToFloat(z * s * f.zoomX / 10000.0), ToFloat(z * s * f.zoomY / 10000.0),
                                            ToFloat(angle), graph, 1, 0, 0);
        } else {
            // The older path takes a single zoom: zoomX unless it is 100, otherwise zoomY.
            const double zoom = f.zoomX != 100.0 ? f.zoomX : f.zoomY;
            MdLib::RenderGraphRotatedF(ToFloat(f.centreX * s), ToFloat(f.centreY * s), zoom * z / 100.0 * 0.01 * s,
                                       angle, graph, 1, 0, 0);
        }
        break;
    }
    default:
        MdLib::RenderGraphStretched(Px(f.left, s), Px(f.top, s), Px(f.right, s), Px(f.bottom, s), graph, 1);
        break;
    }
    if (derived != -1)
        MdLib::DisposeGraph(derived);
}

void DrawPass(Picture& p, const PictureFrame& f, int s)
{
    switch (f.kind) {
    case PictureShapeKind::Text:
        // The text layout draws with its own angle and zoom, without the stretched geometry.
        TextLayout_Draw(p.textLayout, true, f.angle * RadiansPerTenth, f.zoomX * f.focusZoom / 10000.0,
                        f.zoomY * f.focusZoom / 10000.0);
        break;
    case PictureShapeKind::Figure:
        // A negative shape marks a window frame drawn from split parts.
        if (p.shape >= 0)
            DrawShape(p, Px(f.left, s), Px(f.top, s), Px(f.right, s), Px(f.bottom, s), s);
        else
            DrawFrame(p, f, s);
        break;
    default:
        DrawImage(p, f, s);
        break;
    }
}

void DrawLaidOut(Picture& p, const PictureFrame& f)
{
    // A pixel scale of 0 or below counts as 1.
    const int s = std::max(1, EngineSettings.pixelScale);
    const std::int32_t L = f.framesLeft;
    const std::int32_t T = f.framesTotal;

    // 1. Draw state.
    if (MaskMode()) {
        // Flags other than -1, 0 and 1 leave the mask setting as it stands.
        if (p.effectFlag == -1 || p.effectFlag == 0)
            MdLib::SetMaskScreenUseFlag(0);
        else if (p.effectFlag == 1)
            MdLib::SetMaskScreenUseFlag(1);
    }
    if (p.drawModeFlag == 1)
        MdLib::ChangeDrawMode(0);
    int param = ClampToInt(Pic_InterpolateDouble(f.opacityTarget, f.opacityStart, L, T));
    // While an erase fades out, opacity falls from the target toward 0. For example, target 255
    // with 5 of 10 frames left gives 127.
    if (p.erasePending != 0 && p.removed == 0)
        param = ClampToInt(static_cast<double>(f.opacityTarget) * L / T);
    // Kept so that other code can read the opacity actually used.
    p.drawnOpacity = param;
    MdLib::ChangeBlendMode(LibraryBlendMode(p.blend), param);

    const std::array<std::int32_t, 3> tintTarget = {p.tintR, p.tintG, p.tintB};
    const std::array<std::int32_t, 3> tintStart = {p.startTintR, p.startTintG, p.startTintB};
    std::array<double, 3> tint{};
    std::array<int, 3> bright{};
    // Screen tone darkens only negative-numbered pictures under compatibility 306 and above, and
    // only its negative channels count.
    const bool toned = p.id < 0 && Ev_CompatibilityVersion() >= 306;
    for (std::size_t c = 0; c < 3; ++c) {
        tint[c] = Pic_InterpolateDouble(tintTarget[c], tintStart[c], L, T);
        // Brightness is 255 plus the tint plus the effect offset, capped at 255, so only darkening
        // survives here. For example, tint -55 gives 200, and with tone -55 it becomes 200 * 200 /
        // 255 = 156.
        const double v = std::min(255.0, tint[c] + 255.0 + f.colourOffset[c]);
        const int tone = SystemState.tone[c];
        const double factor = toned && tone <= 0 ? 255.0 + tone : 255.0;
        bright[c] = ClampToInt(v * factor / 255.0);
    }
    MdLib::ChangeDrawBright(bright[0], bright[1], bright[2]);

    // 2. Passes.
    DrawPass(p, f, s);
    bool second = false;
    for (std::size_t c = 0; c < 3; ++c) {
        // The sums are taken in 64 bits; either end of the transition being positive forces the
        // second pass for the whole transition.
        if (static_cast<std::int64_t>(tintTarget[c]) + f.colourOffset[c] > 0 ||
            static_cast<std::int64_t>(tintStart[c]) + f.colourOffset[c] > 0)
            second = true;
    }
    if (second) {
        for (std::size_t c = 0; c < 3; ++c)
            bright[c] = std::max(0, ClampToInt(f.colourOffset[c] + tint[c]));
        MdLib::ChangeDrawBright(bright[0], bright[1], bright[2]);
        MdLib::ChangeBlendMode(2, param);
        DrawPass(p, f, s);
    }

    // 3. Restore.
    MdLib::ChangeBlendMode(0, 255);
    MdLib::ChangeDrawBright(255, 255, 255);
    if (p.drawModeFlag == 1) {
        // Without that option, draw mode 0 is used.
        MdLib::ChangeDrawMode(SamplingOption < BasicGameData.options.size() ? BasicGameData.options[SamplingOption]
                                                                            : 0);
    }
}

void DrawBand(int band)
{
    // The list is sorted by id, so the band is one run; drawing never changes the list.
    for (Picture& picture : Pictures.pictures) {
        // Every picture is visited and only those in the requested band are drawn.
        if (Scene_PictureBand(picture.id) == band)
            Pic_Draw(picture, true);
    }
}

}  // namespace

void Pic_Draw(Picture& picture, bool draw)
{
    PictureFrame frame;
    // A picture that fails the layout is not drawn; with draw false the layout still runs but
    // nothing is drawn.
    if (!Pic_Layout(picture, frame) || !draw)
        return;
    DrawLaidOut(picture, frame);
}

int Scene_PictureBand(std::int32_t number)
{
    // Bands: -100000 and below give -2; -99999..-1 give -1; 0..99999 give 0; 100000 and above give
    // 1.
    if (number <= -100000)
        return -2;
    if (number < 0)
        return -1;
    return number < 100000 ? 0 : 1;
}

void PicList_DrawLayer(int band)
{
    // Band numbers outside -2..1 draw nothing.
    if (band < -2 || band > 1)
        return;
    DrawBand(band);
    // The mask flag is switched off after the band so that it does not carry into later drawing.
    if (MaskMode())
        MdLib::SetMaskScreenUseFlag(0);
}

void PicList_DrawBelowTiles()
{
    // Band -2 is the one drawn below the tiles.
    DrawBand(-2);
}

void PicDraw_InstallServices()
{
    SceneServices.PicList_DrawLayer = &PicList_DrawLayer;
    SceneServices.PicList_DrawBelowTiles = &PicList_DrawBelowTiles;
    // The service passes an int mode, which becomes a bool here: nonzero is true.
    SceneServices.PicList_ReloadImages = [](int mode) { PicList_ReloadImages(mode != 0); };
}

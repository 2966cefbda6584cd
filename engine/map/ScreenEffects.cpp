// Tone, flash, filters and snapshots. Everything animated here is a value pair (start
// and end with frames left and total): the value shown is end + (start - end) * left /
// total in integers, truncating toward zero. Values can come from a loaded save, so the
// products are formed in 64 bits and a zero or negative total is never divided by.

#include "map/ScreenEffects.h"

#include <algorithm>
#include <limits>

#include "MdBaseImage.h"
#include "MdGraphics.h"
#include "MdGraphicsDraw.h"
#include "MdGraphicsScreen.h"
#include "MdGraphicsState.h"
#include "MdWindow.h"
#include "Win32User.h"
#include "data/TextUtil.h"
#include "interpreter/InterpreterServices.h"
#include "map/GameSystemState.h"

namespace {

// Computes and draws the screen-wide effects held in the game-system state. SysState_UpdateEffects
// advances the tone fade, the flash and the filter counters once per update. The draw functions
// read those counters to set brightness and blend modes, fill boxes, send the frame through the
// filter screen and capture snapshots. Every library call goes through the EffectsGraphics table,
// and every optional facility goes through EffectsServices, where a null entry skips its step. The
// small Lib wrappers adapt library and Win32 calls to the table's signatures, and Between gives an
// animated value from its end, start, frames left and total.
std::int32_t Clamp32(std::int64_t value)
{
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

// Packs the three components into a screen colour code, so the table entry can take plain red,
// green and blue like the other calls.
int LibFilledBox(int x1, int y1, int x2, int y2, int red, int green, int blue)
{
    return MdLib::RenderRectangle(x1, y1, x2, y2, MdLib::MakeScreenColorCode(red, green, blue), 1);
}

int LibLoadBlendGraph(const char* name)
{
    // The table takes UTF-8 names; the library loader takes a wide string, so the name is
    // converted first.
    return MdLib::LoadBlendGraphFile(reinterpret_cast<const WCHAR*>(Str_Utf8ToWide(name)));
}

bool LibClientOrigin(int& x, int& y)
{
    HWND window = MdLib::GetMainHwnd();
    if (window == nullptr)
        return false;
    // Converting the client point (0, 0) gives the client area's top-left corner in screen
    // coordinates. On failure x and y are left as the caller had them.
    POINT point{0, 0};
    if (!ClientToScreen(window, &point))
        return false;
    x = point.x;
    y = point.y;
    return true;
}

void LibWindowScale(double& x, double& y)
{
    // Both factors start at 1.0 before the query, so a query that writes nothing yields no
    // scaling.
    x = 1.0;
    y = 1.0;
    MdLib::GetWindowScaleFactor(&x, &y);
}

void LibConfineCursor(int left, int top, int right, int bottom)
{
    // ClipCursor takes screen coordinates; the confinement lasts until another call changes or
    // releases it.
    RECT rect{left, top, right, bottom};
    ClipCursor(&rect);
}

void LibReleaseCursor()
{
    // A null rectangle lifts the confinement.
    ClipCursor(nullptr);
}

std::int32_t ScreenWidth()
{
    // 640 by 480 is only the starting value that Ev_ScreenSize may overwrite. Each call queries
    // the size afresh, so ScreenWidth and ScreenHeight make separate queries.
    std::int32_t width = 640;
    std::int32_t height = 480;
    Ev_ScreenSize(width, height);
    return width;
}

std::int32_t ScreenHeight()
{
    std::int32_t width = 640;
    std::int32_t height = 480;
    Ev_ScreenSize(width, height);
    return height;
}

// The value shown by a change with `left` of `frames` to go; frames below 1 leave the
// division out.
std::int64_t Between(std::int64_t end, std::int64_t start, std::int64_t left, std::int64_t frames)
{
    // Example: end 0, start 100, left 5, frames 20 give offset 500 and value 0 + 500 / 20 = 25.
    // With frames below 1 the whole offset is added.
    const std::int64_t offset = (start - end) * left;
    return end + (frames < 1 ? offset : offset / frames);
}

// One filter's fields gathered into a single shape, so RunFilter serves the map and the screen
// filter alike.
struct FilterFields {
    std::int32_t mode, hue, saturation, brightness, blur, hsbLeft, blurLeft;
    std::int32_t hueStart, saturationStart, brightnessStart, blurStart, hsbFrames, blurFrames;
};

FilterFields MapFilter(const GameSystemState& s)
{
    return {s.mapHsbMode,    s.mapHue,        s.mapSaturation,      s.mapBrightness,      s.mapBlur,
            s.mapHsbLeft,    s.mapBlurLeft,   s.mapHueStart,        s.mapSaturationStart, s.mapBrightnessStart,
            s.mapBlurStart,  s.mapHsbFrames,  s.mapBlurFrames};
}

FilterFields ScreenFilter(const GameSystemState& s)
{
    return {s.screenHsbMode,   s.screenHue,       s.screenSaturation,      s.screenBrightness,
            s.screenBlur,      s.screenHsbLeft,   s.screenBlurLeft,        s.screenHueStart,
            s.screenSaturationStart, s.screenBrightnessStart, s.screenBlurStart, s.screenHsbFrames,
            s.screenBlurFrames};
}

// The hue/saturation/brightness pass and the blur pass of one filter on the filter screen.
void RunFilter(std::int32_t graph, const FilterFields& f)
{
    auto apply = EffectsServices.ApplyGraphFilter;
    if (apply == nullptr)
        return;
    // While the counter differs from its total the values are interpolated. Example: hue 90, start
    // 0, left 10 of 20 gives 90 + (0 - 90) * 10 / 20 = 45.
    if (f.hsbLeft != f.hsbFrames) {
        const std::int32_t hue = Clamp32(Between(f.hue, f.hueStart, f.hsbLeft, f.hsbFrames));
        apply(graph, 5, f.mode, SysState_WrapHue(f.mode, hue),
              Clamp32(Between(f.saturation, f.saturationStart, f.hsbLeft, f.hsbFrames)),
              Clamp32(Between(f.brightness, f.brightnessStart, f.hsbLeft, f.hsbFrames)));
    } else if (f.mode == 1 || (f.hsbLeft <= 0 && (f.hue != 0 || f.saturation != 0 || f.brightness != 0))) {
        // In the steady state mode 1 always applies its end values; other modes apply them only
        // once the counter has reached 0 and some value is non-zero, so a neutral filter costs no
        // pass.
        apply(graph, 5, f.mode, SysState_WrapHue(f.mode, f.hue), f.saturation, f.brightness);
    }

    if (f.blurLeft != f.blurFrames) {
        // Strength is in hundredths of the blur value, capped at 1600. Example: blur 4, start 12,
        // left 5 of 10 gives 400 + 8 * 5 * 100 / 10 = 800, which takes pixel width 8; 801 and up
        // take width 16.
        const std::int64_t strength =
            std::min<std::int64_t>(1600, static_cast<std::int64_t>(f.blur) * 100 +
                                             (static_cast<std::int64_t>(f.blurStart) - f.blur) * f.blurLeft * 100 /
                                                 std::max(1, f.blurFrames));
        apply(graph, 1, strength > 800 ? 16 : 8, static_cast<std::int32_t>(strength), 0, 0);
    } else if (f.blurLeft <= 0 && f.blur != 0) {
        // A settled blur of 9 or more takes the 16-pixel width.
        apply(graph, 1, f.blur > 8 ? 16 : 8, Clamp32(static_cast<std::int64_t>(f.blur) * 100), 0, 0);
    }
}

}  // namespace

EffectsGraphicsCalls Effects_LibraryGraphics()
{
    // Each entry is the library function or one of the wrappers above; tests may overwrite entries
    // afterwards.
    EffectsGraphicsCalls calls{};
    calls.ChangeDrawBright = &MdLib::ChangeDrawBright;
    calls.ChangeBlendMode = &MdLib::ChangeBlendMode;
    calls.RenderFilledBox = &LibFilledBox;
    calls.ChangeDrawTarget = &MdLib::ChangeDrawTarget;
    calls.RenderGraph = &MdLib::RenderGraph;
    calls.RenderGraphWithBlendImage = &MdLib::RenderGraphWithBlendImage;
    calls.MakeRenderTargetGraph = &MdLib::MakeRenderTargetGraph;
    calls.MakeBlankGraph = &MdLib::MakeBlankGraph;
    calls.DisposeGraph = &MdLib::DisposeGraph;
    calls.LoadBlendGraphFile = &LibLoadBlendGraph;
    calls.CopyDrawTargetToGraph = &MdLib::CopyDrawTargetToGraph;
    calls.ShowMouseCursor = &MdLib::ShowMouseCursor;
    calls.ClientOrigin = &LibClientOrigin;
    calls.WindowScaleFactor = &LibWindowScale;
    calls.ConfineCursor = &LibConfineCursor;
    calls.ReleaseCursor = &LibReleaseCursor;
    return calls;
}

// Filled during static initialisation, before any effect is drawn.
EffectsGraphicsCalls EffectsGraphics = Effects_LibraryGraphics();
EffectsServiceTable EffectsServices;

void Effects_ResetServices()
{
    EffectsGraphics = Effects_LibraryGraphics();
    // The service table goes back to all null entries, so every optional step is skipped until
    // something installs them again.
    EffectsServices = EffectsServiceTable{};
}

std::array<std::int32_t, 3> SysState_ToneBrightness(const std::array<std::int16_t, 3>& tone)
{
    std::array<std::int32_t, 3> bright{};
    // Example: tone (-55, 0, 30) gives brightness (200, 255, 255); positive components are left to
    // the brightening pass.
    for (std::size_t k = 0; k < 3; ++k)
        bright[k] = tone[k] <= 0 ? 255 + tone[k] : 255;
    return bright;
}

void SysState_ApplyTone(const GameSystemState& state, bool brightening, std::array<std::int32_t, 3>* out)
{
    const auto& tone = state.tone;
    if (!brightening) {
        // When every component is positive there is nothing to darken: the brightness is not
        // touched and out is not written.
        if (tone[0] > 0 && tone[1] > 0 && tone[2] > 0)
            return;
        const std::array<std::int32_t, 3> bright = SysState_ToneBrightness(tone);
        EffectsGraphics.ChangeDrawBright(bright[0], bright[1], bright[2]);
        if (out != nullptr)
            *out = bright;
        return;
    }
    // The additive mode stays set: the scene sets the blend mode back itself.
    EffectsGraphics.ChangeBlendMode(2, 255);
    // Full brightness first, so the added box is not scaled by the darkening brightness still set.
    EffectsGraphics.ChangeDrawBright(255, 255, 255);
    // No positive component means nothing to add; the additive mode stays set even then.
    if (tone[0] <= 0 && tone[1] <= 0 && tone[2] <= 0)
        return;
    // Negative components become 0 and add nothing; values above 255 are capped.
    auto channel = [](std::int16_t c) { return std::clamp<int>(c, 0, 255); };
    EffectsGraphics.RenderFilledBox(0, 0, ScreenWidth(), ScreenHeight(), channel(tone[0]), channel(tone[1]),
                                    channel(tone[2]));
}

void SysState_UpdateEffects(GameSystemState& s)
{
    // The fade and the flash advance by the frame step; the filter counters below advance by one
    // per update.
    const std::int32_t step = Ev_FrameUnits();
    // A fade runs while toneFadeLeft is 0 or more; -1 means idle. A total of 0 or less jumps
    // straight to the target.
    if (s.toneFadeLeft >= 0) {
        for (std::size_t k = 0; k < 3; ++k) {
            const std::int64_t value =
                s.toneFadeFrames > 0 ? Between(s.toneTarget[k], s.toneStart[k], s.toneFadeLeft, s.toneFadeFrames)
                                     : s.toneTarget[k];
            // Tone components are 16-bit, so the interpolated value is held inside that range.
            s.tone[k] = static_cast<std::int16_t>(std::clamp<std::int64_t>(value, -32768, 32767));
        }
        // The update that shows left 0 (the target itself) ends the fade with -1, so the target is
        // written once more before the fade stops.
        if (s.toneFadeLeft == 0)
            s.toneFadeLeft = -1;
        else
            s.toneFadeLeft = static_cast<std::int16_t>(std::max<std::int32_t>(0, s.toneFadeLeft - step));
    }
    // The flash may count below 0; drawing stops at 0 or less, and the floor keeps the value
    // inside 16 bits.
    if (s.flashLeft > 0)
        s.flashLeft = static_cast<std::int16_t>(std::max<std::int32_t>(-32768, s.flashLeft - step));
    // The filter counters run only while the filter is active with value 1.
    if (s.filterActive == 1) {
        for (std::int32_t* left : {&s.mapHsbLeft, &s.mapBlurLeft, &s.screenHsbLeft, &s.screenBlurLeft})
            if (*left > 0)
                --*left;
    }
    // Clearing the taken flags lets a pending snapshot request be served in the next frame.
    s.screenSnapshotTaken = 0;
    s.mapSnapshotTaken = 0;
}

void SysState_DrawFlash(const GameSystemState& s)
{
    // A zero total is never divided by, and a finished flash draws nothing.
    if (s.flashLeft <= 0 || s.flashFrames <= 0)
        return;
    // The blend parameter fades with the count. Example: 10 of 20 frames left gives 127; a count
    // above the total is capped at 255.
    EffectsGraphics.ChangeBlendMode(1, static_cast<int>(std::min<std::int32_t>(255, s.flashLeft * 255 / s.flashFrames)));
    EffectsGraphics.ChangeDrawBright(255, 255, 255);
    auto channel = [](std::int16_t c) { return std::clamp<int>(c, 0, 255); };
    EffectsGraphics.RenderFilledBox(0, 0, ScreenWidth(), ScreenHeight(), channel(s.flash[0]), channel(s.flash[1]),
                                    channel(s.flash[2]));
}

void SysState_EnsureFilterScreen(GameSystemState& s)
{
    // A screen the library has deleted (with every graph, at a change of screen mode) is
    // made again; its old value may name another graph by now.
    if (s.filterScreen != -1 && Gfx_GraphsLive(s.filterScreenGeneration))
        return;
    // The new handle is stored with the current generation, so a later change of screen mode shows
    // up as a dead generation. A failed make leaves -1, which sends drawing to the back screen and
    // is tried again next frame.
    s.filterScreenGeneration = Gfx_GraphGeneration();
    const int graph = EffectsGraphics.MakeRenderTargetGraph(ScreenWidth(), ScreenHeight(), 0);
    s.filterScreen = graph;
}

void SysState_DrawFilter(GameSystemState& s, int kind)
{
    // Without a filter screen (software mode may refuse one) the filters are skipped and
    // the frame is drawn to the back screen as usual.
    if (kind == 0) {
        if (s.filterActive != 0)
            SysState_EnsureFilterScreen(s);
        // Kind 0 picks the frame's draw target: the filter screen while a filter is on and the
        // screen exists, else -2.
        EffectsGraphics.ChangeDrawTarget(s.filterActive != 0 && s.filterScreen != -1 ? s.filterScreen : -2);
        return;
    }
    // The passes need value 1 exactly and a live screen; kind 0 redirects the frame for any
    // non-zero value.
    if (s.filterActive != 1 || s.filterScreen == -1)
        return;
    if (kind == 1) {
        // Applied right after the map layer, so the map filter covers the map only; the pictures
        // and windows drawn later are not affected.
        RunFilter(s.filterScreen, MapFilter(s));
    } else if (kind == 2) {
        RunFilter(s.filterScreen, ScreenFilter(s));
        // The screen filter covers the whole frame, and then the finished filter screen is copied
        // onto the back screen at the origin.
        EffectsGraphics.ChangeDrawTarget(-2);
        EffectsGraphics.RenderGraph(0, 0, s.filterScreen, 0);
    }
}

int SysState_TakeSnapshot(GameSystemState& s, int kind)
{
    // Kind 1 takes the map fields and any other kind takes the screen fields; invalid kinds are
    // refused just below, before anything is used.
    std::int32_t* image = kind == 1 ? &s.mapSnapshotImage : &s.screenSnapshotImage;
    std::int32_t* graph = kind == 1 ? &s.mapSnapshot : &s.screenSnapshot;
    GraphGeneration* generation = kind == 1 ? &s.mapSnapshotGeneration : &s.screenSnapshotGeneration;
    std::int32_t* request = kind == 1 ? &s.mapSnapshotRequest : &s.screenSnapshotRequest;
    std::int32_t* taken = kind == 1 ? &s.mapSnapshotTaken : &s.screenSnapshotTaken;
    if (kind != 1 && kind != 2)
        return 0;
    // A capture happens when no graph exists yet, or when a request is pending that has not been
    // served since the last update cleared the taken flag.
    if (!(*graph == -1 || (*request == 1 && *taken == 0)))
        return 0;
    const EffectsServiceTable& soft = EffectsServices;
    if (soft.MakeXrgb8SoftImage == nullptr || soft.CaptureDrawTargetToSoftImage == nullptr ||
        soft.MakeGraphFromSoftImage == nullptr)
        return 0;
    const std::int32_t width = ScreenWidth();
    const std::int32_t height = ScreenHeight();
    // The soft image is made once and reused by later captures; a failed make stays -1 and gives
    // no snapshot.
    if (*image == -1)
        *image = soft.MakeXrgb8SoftImage(width, height);
    if (*image == -1)
        return 0;
    soft.CaptureDrawTargetToSoftImage(0, 0, width, height, *image);
    // The old graph is deleted only while its generation is live; otherwise the library has
    // already removed it and the number may name another graph.
    if (*graph != -1 && Gfx_GraphsLive(*generation))
        EffectsGraphics.DisposeGraph(*graph);
    *generation = Gfx_GraphGeneration();
    *graph = soft.MakeGraphFromSoftImage(*image);
    *request = 0;
    *taken = 1;
    return 1;
}

// Hues outside the range move by whole turns of 360. Example: mode 0 with 500 gives 500 - 360 =
// 140, and with -200 gives 160; mode 1 with 725 gives 725 - 720 = 5. The bounds themselves, such
// as 180 in mode 0, stay unchanged.
std::int32_t SysState_WrapHue(std::int32_t mode, std::int32_t hue)
{
    std::int64_t low = 0;
    std::int64_t high = 0;
    if (mode == 0) {
        low = -180;
        high = 180;
    } else if (mode == 1) {
        low = 0;
        high = 360;
    } else {
        return hue;
    }
    std::int64_t h = hue;
    if (h < low)
        h += (low - h + 359) / 360 * 360;
    else if (h > high)
        h -= (h - high + 359) / 360 * 360;
    return static_cast<std::int32_t>(h);
}

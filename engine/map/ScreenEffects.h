#pragma once

// The screen-wide effects held by the game-system state: the colour tone with its fade,
// the flash, the map and screen filters with their gradual changes, and the map and
// screen snapshots that pictures show. The scene calls these in a fixed order each frame:
// update - SysState_UpdateEffects after the interpreters; draw - SysState_DrawFilter(0),
// the map with the darkening tone, the brightening tone, SysState_DrawFilter(1),
// SysState_TakeSnapshot(1), pictures and windows, SysState_DrawFlash, the transition,
// SysState_DrawFilter(2).
//
// Two tables lead out of here. EffectsGraphics holds the library's drawing calls the
// effects make; it starts filled with the library's own functions and a test may put
// recorders in their place. EffectsServices holds what later parts of the engine and
// library provide; an entry left null means that facility is absent and its step is
// skipped (no filter pass, no snapshot capture).
//
// Main thread only.

#include <array>
#include <cstdint>

struct GameSystemState;

struct EffectsGraphicsCalls {
    int (*ChangeDrawBright)(int red, int green, int blue);
    int (*ChangeBlendMode)(int mode, int param);
    // A box (x1, y1)-(x2, y2) filled with a MakeScreenColorCode colour.
    int (*RenderFilledBox)(int x1, int y1, int x2, int y2, int red, int green, int blue);
    int (*ChangeDrawTarget)(int target);
    int (*RenderGraph)(int x, int y, int graph, int trans);
    int (*RenderGraphWithBlendImage)(int x, int y, int graph, int trans, int blendGraph, int border, int range);
    // A drawable graph without alpha channel; -1 when it cannot be made.
    int (*MakeRenderTargetGraph)(int width, int height, int alpha);
    int (*MakeBlankGraph)(int width, int height, int flag);
    int (*DisposeGraph)(int graph);
    // Name in UTF-8; -1 when it cannot be loaded.
    int (*LoadBlendGraphFile)(const char* name);
    int (*CopyDrawTargetToGraph)(int left, int top, int right, int bottom, int graph);
    // 1 show, 0 hide.
    int (*ShowMouseCursor)(int flag);
    // Cursor confinement: the client area's top-left corner in screen coordinates (false
    // without a main window), the window scale factors, confine and release.
    bool (*ClientOrigin)(int& x, int& y);
    void (*WindowScaleFactor)(double& x, double& y);
    void (*ConfineCursor)(int left, int top, int right, int bottom);
    void (*ReleaseCursor)();
};
extern EffectsGraphicsCalls EffectsGraphics;
// The library's own functions.
EffectsGraphicsCalls Effects_LibraryGraphics();

struct EffectsServiceTable {
    // ApplyGraphFilter on a graph in place: type 5 (hue, saturation, brightness) with
    // (mode, hue, saturation, brightness), type 1 (Gaussian blur) with (pixel width,
    // strength, 0, 0). Absent: the filter passes are skipped.
    void (*ApplyGraphFilter)(int graph, int type, int a, int b, int c, int d) = nullptr;
    // Soft images of the snapshots: an XRGB8 image of the given size (-1 on failure), the
    // capture of the draw target's rectangle into it, a graph made from it, its deletion.
    // Absent: no snapshot is captured.
    int (*MakeXrgb8SoftImage)(int width, int height) = nullptr;
    int (*CaptureDrawTargetToSoftImage)(int left, int top, int right, int bottom, int image) = nullptr;
    int (*MakeGraphFromSoftImage)(int image) = nullptr;
    void (*DeleteSoftImage)(int image) = nullptr;
};
extern EffectsServiceTable EffectsServices;

// Restores both tables (tests).
void Effects_ResetServices();

// The brightness that the darkening part of a tone sets: 255 + c for each component
// c <= 0, 255 otherwise.
std::array<std::int32_t, 3> SysState_ToneBrightness(const std::array<std::int16_t, 3>& tone);

// The darkening pass (brightening false: sets the draw brightness unless every
// component is above 0, and stores it in out when given) or the brightening pass
// (additive blend left on; a full-screen box of the positive components).
void SysState_ApplyTone(const GameSystemState& state, bool brightening, std::array<std::int32_t, 3>* out = nullptr);
// The per-frame step: tone fade, flash countdown, filter change counters, taken flags.
void SysState_UpdateEffects(GameSystemState& state);
// Draws the flash over the whole screen while it runs.
void SysState_DrawFlash(const GameSystemState& state);
// Creates the filter screen when it is -1.
void SysState_EnsureFilterScreen(GameSystemState& state);
// 0 start of the frame, 1 after the map layer, 2 end of the frame.
void SysState_DrawFilter(GameSystemState& state, int kind);
// 1 map, 2 screen: 1 when a new capture was made, else 0.
int SysState_TakeSnapshot(GameSystemState& state, int kind);

// The hue brought into -180..180 (mode 0) or 0..360 (mode 1); other modes leave it.
std::int32_t SysState_WrapHue(std::int32_t mode, std::int32_t hue);

#pragma once

// The engine's per-run state that is not saved: which scene the main loop runs, the
// message and choice window hand-over, a pending map change, and in full the screen
// transition (a frozen copy of the screen that fades out over the new picture, plainly
// or through a blend image) and the lock of the mouse cursor to the window.
//
// A transition moves through these states: idle; frozen (a command copied the screen
// into TransitionBufferA and the scene stops drawing); running (the scene counts
// TransitionCountdown down each update, TransitionLeft trailing it by one frame step,
// and RtState_DrawTransition draws the old screen over the new one until TransitionLeft
// passes 0). The drawing parameter is TransitionLeft * 255 / TransitionTotal.
//
// One global instance; each pass of the restart loop replaces it by a freshly
// constructed one. Main thread only.

#include <array>
#include <cstdint>
#include <string>

#include "Win32Kernel.h"
#include "graphics/GraphGeneration.h"

struct RuntimeState {
    // 1 game scene, 0 leave the main loop for a new restart pass, -1 end the program.
    std::int32_t sceneIndex = 0;
    // Texts of the message and choice windows.
    std::array<std::string, 4> windowTexts;
    // The loaded transition image's path (data folder + file name); empty for a plain fade.
    std::string transitionImagePath;
    std::array<std::int32_t, 5> messageWindowValues{-1, 99, 0, 0, 0};
    std::array<std::int32_t, 5> choiceWindowValues{-1, -1, 99, 0, 0};
    // A common event reserved by a command (-1 none).
    std::int32_t reservedCommonEvent = -1;
    // 1 while a message or choice window is shown; a screen freeze is refused then.
    std::uint8_t windowShown = 0;
    // The pending map change: the flag, the target map and position (half tiles) and
    // direction.
    std::uint8_t mapChangePending = 0;
    std::int32_t mapChangeTarget = 0;
    std::int32_t mapChangeX = 0;
    std::int32_t mapChangeY = 0;
    std::int32_t mapChangeDirection = 0;
    // 1 after a chip graphic changed: the sprites reload their chip images.
    std::uint8_t chipReloadFlag = 0;

    std::uint8_t transitionActive = 0;
    std::uint8_t screenFrozen = 0;
    // Set by a transfer that hides the map during its transition: the scene draws only
    // the transition. Cleared when no transition runs any more (RtState_DrawTransition).
    std::uint8_t mapHidden = 0;
    // The third transition setting as last loaded: interpreters wait for a running
    // transition while it is set.
    std::uint8_t transitionFlagCopy = 0;
    std::uint8_t transitionPlainSetting = 1;
    std::int32_t transitionCountdown = 20;
    std::int32_t transitionFramesSetting = 20;
    // Blend graph of the transition image, 0 when none.
    std::int32_t transitionImage = 0;
    // Graph handles; 0 until RtState_CreateTransitionBuffers makes them.
    std::int32_t transitionBufferA = 0;
    std::uint8_t captureRequest = 0;
    // The restarted mark: a loaded game, a restart pass or a debug function's reset awaits
    // the scene's resume step in the next frame update, which clears it. While it is set
    // the dispatcher runs no further commands and the error window shows nothing.
    std::uint8_t PostLoadPending = 0;
    std::int32_t transitionBufferB = 0;
    std::array<std::uint8_t, 2> panoramaFogReload{};
    // Read by text drawing; 1 and -1 for games of data version 202 or lower.
    std::array<std::int32_t, 2> compatibilityValues{};
    std::int32_t cursorLock = 1;
    // The lock takes effect only when this is non-zero; nothing sets it, so the cursor
    // stays released.
    std::int32_t cursorLockAllowed = 0;
    // The clock that scripts read: 1 breaks the time down as UTC, anything else as local
    // time; the offset in seconds is added first. Both set only by scripts.
    std::int32_t clockMode = 0;
    std::int32_t clockOffset = 0;
    std::array<std::int32_t, 6> tileDrawingValues{-99999, -99999, -99999, -99999, -99999, -99999};
    // Set by the commands that change map cells or the tile set while tile mode 1 is on:
    // the tile drawer rebuilds its table of empty cells at its next frame.
    std::uint8_t mode1RebuildRequest = 0;
    // The running transition: plain fade (non-zero) or blend image (0), -1 none.
    std::int32_t transitionPlain = -1;
    std::int32_t transitionBlendImage = -1;
    std::int32_t transitionLeft = -1;
    std::int32_t transitionTotal = -1;
    OSVERSIONINFOA osVersion{};
    // The window title's mode: 0 the game title, 1 the frame-rate title; -10 and -11 ask
    // the status overlay to build the one or the other afresh. Each restart pass sets it
    // (1 in test play, else -10); F8 toggles it.
    std::int32_t titleMode = 0;
    // A blank screen is to be presented once when the scene resumes (after the test-play
    // data reload).
    std::uint8_t blankScreenPending = 0;
    // The graph generations of the two buffers, of the transition image and of the
    // running transition's blend image: graphs the library has deleted (with every other
    // graph, at a change of screen mode) are forgotten, never deleted.
    GraphGeneration transitionBuffersGeneration = 0;
    GraphGeneration transitionImageGeneration = 0;
    GraphGeneration transitionBlendGeneration = 0;
};

// The running game's instance.
extern RuntimeState Runtime;

// The defaults, and the operating-system version.
void RtState_Construct(RuntimeState& state);
// Empties the strings.
void RtState_Destroy(RuntimeState& state);
// Deletes and re-creates both transition buffers at the largest multiple of the pixel
// scale not above the screen size; drops a reserved common event.
void RtState_CreateTransitionBuffers(RuntimeState& state);
// Image number >= 0 loads the system database's transition image of that number; -2
// reloads the current image (nothing else changes, except that a running transition whose
// blend graph the library has deleted blends through the reloaded image when it was that
// image, else through none); any other negative number selects a plain fade. Except for
// -2 the frames and flag become the settings.
void RtState_LoadTransitionImage(RuntimeState& state, std::int32_t image, std::int32_t frames, std::int32_t flag);
// Freezes the screen into TransitionBufferA unless a window is shown or a transition
// runs. True when frozen.
bool RtState_FreezeScreen(RuntimeState& state);
// Starts the transition from the settings; false (nothing changes) while one runs.
bool RtState_StartTransition(RuntimeState& state);
// The scene's countdown of the running transition, once per update.
void RtState_CountDown(RuntimeState& state);
// The per-frame drawing, after the flash. When no transition runs (or the running one
// ends here) the map-hidden flag is cleared.
void RtState_DrawTransition(RuntimeState& state);
// Mode -1 keeps the chosen setting; any other is clamped to 0..1 and chosen. Then the
// cursor is confined to the client area, or released.
void RtState_ApplyCursorLock(RuntimeState& state, std::int32_t mode);

// Fills the interpreter's runtime-state hooks (scene index, restarted mark, transition
// state and graphs, capture, transition image, map change, live map) and the scene's
// map-hidden query with the global instances.
void RtState_InstallServices();

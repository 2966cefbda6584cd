#pragma once

// What the player shows about the running game: the frame counters (the measured frame
// rate, the drawn frame rate, the play time), the window title (the game title with the
// key help, or the frame rates, or in test play a detailed timing line), the notice
// after the window scale changed, the replay clock, the information page of test play
// (F8 held) and the location text of a chain of running event interpreters.
//
// The one decision that shapes it: every time the counters and the notice read comes from
// DbgOverlayLibrary.Milliseconds, which start-up points at the game scene's own frame
// clock, so the counters run on the same clock as the frames they count (a stepped clock
// in the headless runner, a fake one in tests) and the frame loop's choice of waiting
// method, which reads the measured rate, never depends on the machine's speed there.
//
// Main thread only.

#include <array>
#include <cstdint>
#include <string>

struct EventInterpreter;

// The library and scene calls of the overlay; filled with the library's own, tests and
// start-up replace entries. A null entry skips its step (Milliseconds null reads 0).
struct DbgOverlayCalls {
    int (*Milliseconds)() = nullptr;
    int (*SetWindowTitleText)(const char* text) = nullptr;
    double (*WindowScale)() = nullptr;
    int (*CountGraphHandles)() = nullptr;
    // The cursor in client pixels.
    void (*MousePosition)(int& x, int& y) = nullptr;
    // The game scene's last update and draw durations in microseconds.
    void (*SceneDurations)(std::int64_t& updateUs, std::int64_t& drawUs) = nullptr;
    // Text with the default font in a colour (no edge).
    void (*DrawText)(int x, int y, const char* text, int red, int green, int blue) = nullptr;
    // The information page's drawing: bright, blend mode (0 normal, 1 alpha), a box, and
    // the page font (face, size, type, thickness) as the default font.
    void (*ChangeDrawBright)(int red, int green, int blue) = nullptr;
    void (*ChangeBlendMode)(int mode, int param) = nullptr;
    void (*RenderRectangle)(int x1, int y1, int x2, int y2, int red, int green, int blue, int fill) = nullptr;
    void (*SetDefaultFont)(const char* face, int size, int type, int thickness) = nullptr;
};
extern DbgOverlayCalls DbgOverlayLibrary;
// The library's own functions (the scene durations stay null: the app fills them).
DbgOverlayCalls DbgOverlay_LibraryCalls();

// The counters and the memory of what the title shows. Process-wide.
struct DbgOverlayState {
    bool started = false;
    int halfSecondCount = 0;
    std::array<int, 2> halfSecondRing{};
    int ringIndex = 0;
    int halfSecondStartMs = 0;
    int secondStartMs = 0;
    int internalFps = 0;
    int drawFrameCount = 0;
    int drawFps = 0;
    int lastDrawCountMs = 0;
    int lastTitleMode = -1;
    int shownDrawFps = -1;
    int shownInternalFps = -1;
    int shownSkipLevel = -1;
    int noticeDeadlineMs = 0;
    double lastWindowScale = 0.0;
    int secondsShown = 0;
    // The interpreters' command counts at the last five builds of the test-play title.
    std::array<std::int32_t, 5> commandCounts{};
    int commandIndex = 0;
    // The update durations of the last five frames, newest first.
    std::array<std::int64_t, 5> updateUs{};
    // Set when the overlay has drawn in the current frame; the frame loop clears it.
    bool drawnThisFrame = false;
};
extern DbgOverlayState DbgOverlay;

// Back to the start values (tests).
void DbgOverlay_Reset();

// Once per frame after the game's update (countFrame 1): counts the frame into the
// half-second window, closing it after 500 ms into the two-entry ring; with or without
// the count, advances the play time by the whole seconds passed. Stores the milliseconds
// into the current second and the measured rate (the ring's sum) into the game-system
// state and answers that rate.
int Dbg_UpdateFpsCounters(int countFrame);
// At the head of each frame: the overlay may draw again.
void Dbg_ClearOverlayMark();
// Once per drawn frame, after the game's picture: counts the drawn frame, keeps the
// drawn rate, shows the scale notice or the title of the title mode, the replay clock
// during playback and in test play the information page while F8 is held. Draws at most
// once between two Dbg_ClearOverlayMark calls.
void Dbg_DrawStatusOverlay(float speedFactor);

// ---- the texts (UTF-8, in the message language) ----

// The library's own printf over UTF-8 text (its "%I64d", "%.2i", "%5d"; "%s" takes a
// UTF-8 const char*); at most 1023 bytes.
std::string Dbg_Format(const char* format, ...);

// The game title with the key help (and the cursor lock's state where the lock exists).
std::string Dbg_NormalTitleText();
// The frame-rate title.
std::string Dbg_FpsTitleText(int drawFps, int internalFps, int skipLevel);
// The test-play title's timing bar: the largest update time M as "%I64d.%I64dms" of its
// whole milliseconds and tenths, then one symbol per whole millisecond below M, at most 21:
// "|" below 10, "■" from 10 to 25 at multiples of 3, "★" above 25 at multiples of 5.
std::string Dbg_FrameBarText(std::int64_t largestUpdateUs);
// The test-play title.
std::string Dbg_TestPlayTitleText(int drawFps, std::int64_t drawUs, int skipLevel, int internalFps, int mouseX,
                                  int mouseY, int graphCount, std::int32_t commandCount, std::int64_t largestUpdateUs);
// The replay clock of f frames at 60 a second: "hh:mm:ss".
std::string Dbg_ReplayClockText(std::int32_t frames);
// The window-scale notice with the seconds left.
std::string Dbg_ScaleNoticeText(int seconds);

// The location text of a chain of interpreters, one level per line: upward (non-zero)
// from the given one through its callers, else from the topmost caller down through the
// first child at each level. Each level is "Ev<id> " for a map event, "Common<id>" for
// a common event, then " line<n>", the line less one where the level has called a child.
std::string Dbg_FormatEventLocation(const EventInterpreter& interpreter, int upward);

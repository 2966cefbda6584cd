#pragma once

// The game scene's frame timing: keeps the frame period on the millisecond clock and
// decides for each frame whether it is drawn. While the game measures 54 frames a second
// or more it keeps the period on the microsecond clock instead: a millisecond wait that
// ends just short of the frame, then a spin that pumps the window messages until the
// frame is 16,650 microseconds old, resting between the pumps until only the clock's
// rest margin is left, so that the spin costs next to no processor time. Every frame is
// updated; only the draw is skipped, for a slow game speed (the speed factor adds up to whole frames) or for
// lateness (at most one frame in a row). The clock is injected so that the rules can be
// run against a fake one.
//
// Main thread only.

#include <cstdint>
#include <functional>

// The clock the timing reads and waits on. The library's clock is FrameClock_Library().
struct FrameClock {
    std::function<int()> milliseconds;
    std::function<std::uint64_t()> microseconds;
    std::function<void(int)> waitMilliseconds;
    // The millisecond wait of the high-resolution path. The spin after it keeps the frame's
    // end, so this wait may end a little late and need not spin to its own exact end (the
    // library's frame wait does, which would spin twice a frame). Empty: waitMilliseconds.
    std::function<void(int)> waitMillisecondsBeforeSpin;
    // One pass of the high-resolution spin, besides pumping the messages. The library's
    // clock runs by itself and needs none (empty); a clock that moves only when told to
    // moves on here, or the spin would never end.
    std::function<void()> spinPass;
    // A rest of at least the given microseconds, taken by the high-resolution spin between
    // two pumps while the frame's end is more than restMarginUs away; false when the
    // clock cannot rest (the spin goes on without resting). Empty: the spin never rests.
    std::function<bool(int)> restMicroseconds;
    // How late a rest may end: the last part of the spin, which is spun, not rested.
    int restMarginUs = 0;
};

FrameClock FrameClock_Library();

struct FrameTiming {
    bool drawThisFrame = false;
    float skipAccumulator = 0.0f;
    int frameStartMs = 0;
    int periodMs = 0;
    int basePeriodMs = 0;
    int threePeriodMs = 0;
    int lastDurations[3] = {0, 0, 0};   // newest first
    std::int64_t frameStartUs = 0;
    bool frameDrawn = false;            // the last update drew, so the back buffer is presented
    int lag = 0;                        // milliseconds behind time; persists between frames
    int skipCount = 0;                  // frames skipped for lateness in a row
};

// Starts the timing for a run of frames: the frame start is now, the accumulator 0, and
// the period is frameUnits times 16.6 ms (17 ms and 50 ms for three frames at one unit,
// 33 ms and 100 ms at two).
void FrameTiming_Start(FrameTiming& timing, int frameUnits, const FrameClock& clock);

// The measured frame rate (frames of the last two half-second windows) from which the
// frame loop keeps time on the microsecond clock.
inline constexpr int FrameTiming_HighResolutionFps = 54;
// The age in microseconds the high-resolution spin waits a frame past.
inline constexpr std::int64_t FrameTiming_SpinUntilUs = 16650;
// The longest rest of the spin: the messages are pumped at least once a millisecond, as
// during the frame wait.
inline constexpr int FrameTiming_RestStepUs = 1000;

// Called at the head of each frame: adds the speed factor, measures the frame that ended,
// waits off the rest of the frame's period and decides drawThisFrame; then starts the new
// frame's clock. Below FrameTiming_HighResolutionFps (measuredFps) the millisecond path
// runs: an on-time frame waits off the rest of three periods (never a negative wait), a
// late one may be skipped. At or above it the high-resolution path runs: a wait of the
// rest of 16 ms, then a spin that calls pump (a non-zero answer ends the spin early) until
// the frame is more than FrameTiming_SpinUntilUs old, resting between the pumps (at most
// FrameTiming_RestStepUs at a time) until the clock's rest margin is left; no lag is
// kept. The caller presents the back buffer afterwards when frameDrawn is set.
void FrameTiming_BeginFrame(FrameTiming& timing, float speedFactor, const FrameClock& clock, int measuredFps = 0,
                            int (*pump)() = nullptr);

// Called after the frame's update with whether it drew: sets frameDrawn, and a drawn
// frame empties the accumulator.
void FrameTiming_EndFrame(FrameTiming& timing, bool drew);

#pragma once

// The game scene's frame timing: keeps the frame period on the millisecond clock and
// decides for each frame whether it is drawn. Every frame is updated; only the draw is
// skipped, for a slow game speed (the speed factor adds up to whole frames) or for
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

// Called at the head of each frame: adds the speed factor, measures the frame that ended,
// waits off the rest of an on-time frame's period (never a negative wait) and decides
// drawThisFrame; then starts the new frame's clock. The caller presents the back buffer
// afterwards when frameDrawn is set.
void FrameTiming_BeginFrame(FrameTiming& timing, float speedFactor, const FrameClock& clock);

// Called after the frame's update with whether it drew: sets frameDrawn, and a drawn
// frame empties the accumulator.
void FrameTiming_EndFrame(FrameTiming& timing, bool drew);

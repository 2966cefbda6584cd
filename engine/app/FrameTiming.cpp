#include "app/FrameTiming.h"

#include <algorithm>
#include <cmath>

#include "MdSystem.h"
#include "MdSystemWin.h"

FrameClock FrameClock_Library()
{
    FrameClock clock;
    clock.milliseconds = [] { return MdLib::GetMillisecondCount(); };
    clock.microseconds = [] { return MdLib::GetMicrosecondCount(); };
    clock.waitMilliseconds = [](int milliseconds) { MdLib::WaitMilliseconds(milliseconds); };
    // The same pumps and rests, without the spin margin at the end.
    clock.waitMillisecondsBeforeSpin = [](int milliseconds) { MdLib::WaitWithSpinMargin(milliseconds, 0); };
    clock.restMicroseconds = [](int microseconds) { return MdLib::SleepMicroseconds(microseconds) == 0; };
    // A rest ends late by as much as a rest of the frame wait does.
    clock.restMarginUs = MdLib::kWaitSpinMarginMicroseconds;
    return clock;
}

void FrameTiming_Start(FrameTiming& timing, int frameUnits, const FrameClock& clock)
{
    timing.frameStartMs = clock.milliseconds();
    timing.skipAccumulator = 0.0f;
    const double period = frameUnits * 16.6;
    const int rounded = static_cast<int>(std::trunc(period + 0.5));
    timing.basePeriodMs = rounded;
    timing.periodMs = rounded;
    for (int& duration : timing.lastDurations) {
        duration = rounded;
    }
    // Three periods are rounded once, not three rounded periods added.
    timing.threePeriodMs = static_cast<int>(std::trunc(3.0 * period + 0.5));
    timing.skipCount = 0;
}

namespace {

void ShiftDurations(FrameTiming& timing, int newest)
{
    timing.lastDurations[2] = timing.lastDurations[1];
    timing.lastDurations[1] = timing.lastDurations[0];
    timing.lastDurations[0] = newest;
}

void HighResolutionWait(FrameTiming& timing, const FrameClock& clock, int (*pump)())
{
    const int duration = clock.milliseconds() - timing.frameStartMs;
    ShiftDurations(timing, duration);
    const int wait = 16 - duration;
    if (wait > 0) {
        if (clock.waitMillisecondsBeforeSpin)
            clock.waitMillisecondsBeforeSpin(wait);
        else
            clock.waitMilliseconds(wait);
    }
    // Every pass pumps the messages, so a closed window ends the spin at once. Between the
    // pumps the spin rests while the frame's end is further off than a rest may overrun,
    // and spins only the last part: the period stays exact without a busy processor.
    bool rests = static_cast<bool>(clock.restMicroseconds);
    for (;;) {
        if (pump != nullptr && pump() != 0)
            break;
        const std::int64_t age = static_cast<std::int64_t>(clock.microseconds()) - timing.frameStartUs;
        if (age > FrameTiming_SpinUntilUs)
            break;
        const std::int64_t restable = FrameTiming_SpinUntilUs - age - clock.restMarginUs;
        if (rests && restable > 0) {
            if (clock.restMicroseconds(static_cast<int>(std::min<std::int64_t>(restable, FrameTiming_RestStepUs))))
                continue;
            rests = false;
        }
        if (clock.spinPass)
            clock.spinPass();
    }
    timing.lag = 0;
    timing.drawThisFrame = timing.skipAccumulator >= 1.0f;
}

}  // namespace

void FrameTiming_BeginFrame(FrameTiming& timing, float speedFactor, const FrameClock& clock, int measuredFps,
                            int (*pump)())
{
    timing.drawThisFrame = false;
    timing.skipAccumulator += speedFactor;

    if (measuredFps >= FrameTiming_HighResolutionFps) {
        HighResolutionWait(timing, clock, pump);
        timing.frameStartMs = clock.milliseconds();
        timing.frameStartUs = static_cast<std::int64_t>(clock.microseconds());
        return;
    }

    const int now = clock.milliseconds();
    const int over = now - timing.periodMs - timing.frameStartMs;
    if (timing.frameDrawn) {
        timing.lag += over > 0 ? over : 0;
    } else {
        // After a frame that was not drawn the lag starts afresh, and may be negative.
        timing.lag = over;
    }
    ShiftDurations(timing, now - timing.frameStartMs);

    if (timing.lag > 0) {
        ++timing.skipCount;
        if (timing.skipCount > 1) {
            timing.drawThisFrame = timing.skipAccumulator >= 1.0f;
            timing.lag = 0;
            timing.skipCount = 0;
        }
    } else {
        if (timing.frameDrawn) {
            const int spent = timing.lastDurations[0] + timing.lastDurations[1] + timing.lastDurations[2];
            const int wait = timing.threePeriodMs - spent;
            if (wait > 0) {
                clock.waitMilliseconds(wait);
                timing.lastDurations[0] += wait;
            }
        }
        timing.skipCount = 0;
        timing.drawThisFrame = timing.skipAccumulator >= 1.0f;
    }

    timing.frameStartMs = clock.milliseconds();
    timing.frameStartUs = static_cast<std::int64_t>(clock.microseconds());
}

void FrameTiming_EndFrame(FrameTiming& timing, bool drew)
{
    timing.frameDrawn = drew;
    if (drew) {
        timing.skipAccumulator = 0.0f;
    }
}

// The frame timing against a fake clock: the period, the waits that keep three frames at
// three periods, and which frames are drawn at slow game speeds and when late.
#include <gtest/gtest.h>

#include <vector>

#include "app/FrameTiming.h"

namespace MD_FILE_LOCAL {

struct FakeClock {
    int now = 1000;
    std::vector<int> waits;

    FrameClock Clock()
    {
        FrameClock clock;
        clock.milliseconds = [this] { return now; };
        clock.microseconds = [this] { return static_cast<std::uint64_t>(now) * 1000u; };
        clock.waitMilliseconds = [this](int ms) {
            waits.push_back(ms);
            now += ms;
        };
        return clock;
    }
};

// Runs frames that each take work[i] milliseconds of update; answers which were drawn.
std::vector<bool> RunFrames(FakeClock& fake, FrameTiming& timing, float speed, const std::vector<int>& work,
                            std::vector<int>* starts = nullptr)
{
    const FrameClock clock = fake.Clock();
    std::vector<bool> drawn;
    for (int ms : work) {
        FrameTiming_BeginFrame(timing, speed, clock);
        if (starts != nullptr) {
            starts->push_back(timing.frameStartMs);
        }
        drawn.push_back(timing.drawThisFrame);
        fake.now += ms;
        FrameTiming_EndFrame(timing, timing.drawThisFrame);
    }
    return drawn;
}

TEST(FrameTimingTest, PeriodFromFrameUnits)
{
    // units, period, three periods (3 x 49.8 = 149.4 rounds to 149, not 3 x 50).
    const int rows[][3] = {{1, 17, 50}, {2, 33, 100}, {3, 50, 149}, {60, 996, 2988}};
    for (const auto& row : rows) {
        FakeClock fake;
        FrameTiming timing;
        FrameTiming_Start(timing, row[0], fake.Clock());
        EXPECT_EQ(timing.basePeriodMs, row[1]) << row[0];
        EXPECT_EQ(timing.periodMs, row[1]) << row[0];
        EXPECT_EQ(timing.threePeriodMs, row[2]) << row[0];
        for (int duration : timing.lastDurations) {
            EXPECT_EQ(duration, row[1]);
        }
        EXPECT_EQ(timing.frameStartMs, 1000);
    }
}

TEST(FrameTimingTest, OnTimeFramesWaitOffThreePeriods)
{
    struct Case {
        int units;
        std::vector<int> starts;
        std::vector<int> waits;
    };
    // Every frame's update takes 5 ms; the first frame follows nothing drawn, so it does
    // not wait. Worked by hand from the last three durations.
    const Case cases[] = {
        {1, {1000, 1033, 1050, 1055, 1083, 1100, 1105, 1133}, {28, 12, 23, 12, 23}},
        {2, {1000, 1067, 1100, 1105, 1167, 1200, 1205, 1267}, {62, 28, 57, 28, 57}},
    };
    for (const Case& c : cases) {
        FakeClock fake;
        FrameTiming timing;
        FrameTiming_Start(timing, c.units, fake.Clock());
        std::vector<int> starts;
        const std::vector<bool> drawn = RunFrames(fake, timing, 1.0f, std::vector<int>(8, 5), &starts);
        EXPECT_EQ(starts, c.starts) << c.units;
        EXPECT_EQ(fake.waits, c.waits) << c.units;
        EXPECT_EQ(drawn, std::vector<bool>(8, true));
    }
}

TEST(FrameTimingTest, SlowSpeedDrawsEveryNthFrame)
{
    const struct {
        float speed;
        std::vector<bool> drawn;
    } cases[] = {
        {1.0f, {true, true, true, true, true, true, true, true}},
        {0.5f, {false, true, false, true, false, true, false, true}},
        {0.25f, {false, false, false, true, false, false, false, true}},
    };
    for (const auto& c : cases) {
        FakeClock fake;
        FrameTiming timing;
        FrameTiming_Start(timing, 1, fake.Clock());
        EXPECT_EQ(RunFrames(fake, timing, c.speed, std::vector<int>(8, 5)), c.drawn) << c.speed;
    }
}

TEST(FrameTimingTest, OfTwoLateFramesOnlyTheSecondIsDrawn)
{
    FakeClock fake;
    FrameTiming timing;
    FrameTiming_Start(timing, 1, fake.Clock());
    // Frames 1 and 2 take 40 ms: frame 2 starts late and is skipped, frame 3 is late again
    // and is drawn anyway, clearing the lag; frame 4 is on time.
    const std::vector<bool> drawn = RunFrames(fake, timing, 1.0f, {40, 40, 5, 5});
    EXPECT_EQ(drawn, (std::vector<bool>{true, false, true, true}));
    EXPECT_EQ(timing.lag, 0);
    EXPECT_EQ(timing.skipCount, 0);
    // Nothing late waits; the on-time frame after the late ones found 85 ms in its last
    // three durations, more than 50, so it did not wait either.
    EXPECT_TRUE(fake.waits.empty());
}

TEST(FrameTimingTest, NeverWaitsANegativeTime)
{
    FakeClock fake;
    FrameTiming timing;
    FrameTiming_Start(timing, 1, fake.Clock());
    // A clock that stands still and one that jumps back: the durations go to 0 or below.
    RunFrames(fake, timing, 1.0f, {0, 0, 0, -500, 0, 0});
    for (int wait : fake.waits) {
        EXPECT_GT(wait, 0);
    }
    FrameTiming_BeginFrame(timing, 1.0f, fake.Clock());
    EXPECT_GE(timing.lastDurations[0], 0);
}

TEST(FrameTimingTest, DrawnFrameEmptiesTheAccumulator)
{
    FakeClock fake;
    FrameTiming timing;
    FrameTiming_Start(timing, 1, fake.Clock());
    FrameTiming_BeginFrame(timing, 0.75f, fake.Clock());
    FrameTiming_EndFrame(timing, false);
    EXPECT_FLOAT_EQ(timing.skipAccumulator, 0.75f);
    FrameTiming_BeginFrame(timing, 0.75f, fake.Clock());
    EXPECT_TRUE(timing.drawThisFrame);
    FrameTiming_EndFrame(timing, true);
    EXPECT_TRUE(timing.frameDrawn);
    EXPECT_FLOAT_EQ(timing.skipAccumulator, 0.0f);
}


// ---- the high-resolution path ----

// A clock kept in microseconds: waits move it by whole milliseconds, each spin pass by
// 100 microseconds; the pump answers pumpAnswer and is counted.
struct MicroClock {
    std::int64_t us = 5'000'000;
    int spinPasses = 0;
    std::vector<int> waits;

    FrameClock Clock()
    {
        FrameClock clock;
        clock.milliseconds = [this] { return static_cast<int>(us / 1000); };
        clock.microseconds = [this] { return static_cast<std::uint64_t>(us); };
        clock.waitMilliseconds = [this](int ms) {
            waits.push_back(ms);
            us += static_cast<std::int64_t>(ms) * 1000;
        };
        clock.spinPass = [this] {
            ++spinPasses;
            us += 100;
        };
        return clock;
    }
};

int PumpCalls = 0;
int PumpAnswer = 0;
int CountingPump()
{
    ++PumpCalls;
    return PumpAnswer;
}

TEST(FrameTimingTest, HighResolutionPathSpinsPastTheFrameAge)
{
    struct Row {
        int measuredFps;
        int workUs;          // update time of the frame before
        int pumpAnswer;
        std::vector<int> waits;
        int spinPasses;
        int pumps;
        std::int64_t frameUs;  // the new frame's start minus the old one's
    };
    // 60 fps, 3 ms of work: wait 16 - 3 = 13 ms (age 16,000 us), then spin passes of 100
    //   us until the age passes 16,650: 16,100 ... 16,700 is 7 passes, 8 pumps.
    // 54 fps is the first rate on this path; the same numbers.
    // 60 fps, 20 ms of work: no wait, the age 20,000 is past already: one pump, no spin,
    //   and the late frame is still drawn.
    // A pump that reports the window closed ends the spin after the wait.
    // 53 fps: the millisecond path, which never pumps nor spins; the first frame of a
    //   run follows an undrawn one and so does not wait.
    const Row rows[] = {
        {60, 3000, 0, {13}, 7, 8, 16700},
        {54, 3000, 0, {13}, 7, 8, 16700},
        {60, 20000, 0, {}, 0, 1, 20000},
        {60, 3000, 1, {13}, 0, 1, 16000},
        {53, 3000, 0, {}, 0, 0, 3000},
    };
    for (const Row& row : rows) {
        MicroClock fake;
        const FrameClock clock = fake.Clock();
        FrameTiming timing;
        FrameTiming_Start(timing, 1, clock);
        timing.frameStartUs = fake.us;
        timing.lag = 7;
        const std::int64_t start = timing.frameStartUs;
        fake.us += row.workUs;
        PumpCalls = 0;
        PumpAnswer = row.pumpAnswer;
        FrameTiming_BeginFrame(timing, 1.0f, clock, row.measuredFps, &CountingPump);
        EXPECT_EQ(fake.waits, row.waits) << row.measuredFps << " " << row.workUs;
        EXPECT_EQ(fake.spinPasses, row.spinPasses) << row.measuredFps << " " << row.workUs;
        EXPECT_EQ(PumpCalls, row.pumps) << row.measuredFps << " " << row.workUs;
        EXPECT_EQ(timing.frameStartUs - start, row.frameUs) << row.measuredFps << " " << row.workUs;
        EXPECT_EQ(timing.lastDurations[0], row.workUs / 1000) << row.measuredFps;
        EXPECT_TRUE(timing.drawThisFrame) << row.measuredFps;
        if (row.measuredFps >= 54) {
            EXPECT_EQ(timing.lag, 0);
        }
    }
}

// The spin rests between its pumps while more than the clock's rest margin is left, at
// most 1 ms at a time; each rest here ends 60 us late, and the margin is 200 us.
TEST(FrameTimingTest, HighResolutionSpinRestsUntilTheMargin)
{
    struct Row {
        const char* name;
        std::int64_t startUs;  // the frame's start on the microsecond clock
        int workUs;
        bool restsWork;        // the clock can rest
        int pumpAnswer;
        std::vector<int> rests;
        int spinPasses;
        int pumps;
        std::int64_t frameUs;
    };
    // 3 ms of work from a whole millisecond: the wait of 13 ms ends at the age 16,000;
    //   16,650 - 200 - 16,000 = 450 us are rested (to 16,510), then spin passes of 100 us
    //   to 16,610 and 16,710: 2 passes, 4 pumps.
    // A start 999 us into its millisecond: 2,001 us of work read as 3 ms, so the wait ends
    //   at the age 15,001; rests of 1,000 (capped; to 16,061) and 389 us (to 16,510), then
    //   the same 2 passes: 5 pumps.
    // A clock that cannot rest spins as it would without rests: 16,100 ... 16,700.
    // A pump that reports the window closed ends the spin before any rest.
    const Row rows[] = {
        {"whole ms", 5'000'000, 3000, true, 0, {450}, 2, 4, 16710},
        {"late in its ms", 5'000'999, 2001, true, 0, {1000, 389}, 2, 5, 16710},
        {"cannot rest", 5'000'000, 3000, false, 0, {450}, 7, 8, 16700},
        {"closed", 5'000'000, 3000, true, 1, {}, 0, 1, 16000},
    };
    for (const Row& row : rows) {
        MicroClock fake;
        fake.us = row.startUs;
        std::vector<int> rests;
        FrameClock clock = fake.Clock();
        clock.restMarginUs = 200;
        clock.restMicroseconds = [&](int us) {
            rests.push_back(us);
            if (!row.restsWork)
                return false;
            fake.us += us + 60;
            return true;
        };
        FrameTiming timing;
        FrameTiming_Start(timing, 1, clock);
        timing.frameStartUs = fake.us;
        const std::int64_t start = timing.frameStartUs;
        fake.us += row.workUs;
        PumpCalls = 0;
        PumpAnswer = row.pumpAnswer;
        FrameTiming_BeginFrame(timing, 1.0f, clock, 60, &CountingPump);
        EXPECT_EQ(fake.waits, std::vector<int>{13}) << row.name;
        EXPECT_EQ(rests, row.rests) << row.name;
        EXPECT_EQ(fake.spinPasses, row.spinPasses) << row.name;
        EXPECT_EQ(PumpCalls, row.pumps) << row.name;
        EXPECT_EQ(timing.frameStartUs - start, row.frameUs) << row.name;
    }
}

// The high-resolution path waits its milliseconds with the clock's wait before the spin,
// which need not end exactly (the spin keeps the frame's end); the millisecond path keeps
// the exact wait, and a clock without the former waits with the exact one on both paths.
TEST(FrameTimingTest, HighResolutionPathWaitsWithTheWaitBeforeTheSpin)
{
    struct Row {
        const char* name;
        bool hasWaitBeforeSpin;
        int measuredFps;
        std::vector<int> exactWaits;
        std::vector<int> waitsBeforeSpin;
    };
    // 60 fps after 3 ms of work: 16 - 3 = 13 ms. 30 fps (the millisecond path) after a drawn
    // frame of 3 ms whose two frames before took one period (17 ms) each: three periods
    // (50 ms) less 3 + 17 + 17 = 13 ms.
    const Row rows[] = {
        {"high resolution", true, 60, {}, {13}},
        {"millisecond path", true, 30, {13}, {}},
        {"no wait before the spin", false, 60, {13}, {}},
    };
    for (const Row& row : rows) {
        MicroClock fake;
        FrameClock clock = fake.Clock();
        std::vector<int> waitsBeforeSpin;
        if (row.hasWaitBeforeSpin) {
            clock.waitMillisecondsBeforeSpin = [&](int ms) {
                waitsBeforeSpin.push_back(ms);
                fake.us += static_cast<std::int64_t>(ms) * 1000;
            };
        }
        FrameTiming timing;
        FrameTiming_Start(timing, 1, clock);
        timing.frameStartUs = fake.us;
        timing.frameDrawn = true;
        fake.us += 3000;
        FrameTiming_BeginFrame(timing, 1.0f, clock, row.measuredFps, nullptr);
        EXPECT_EQ(fake.waits, row.exactWaits) << row.name;
        EXPECT_EQ(waitsBeforeSpin, row.waitsBeforeSpin) << row.name;
    }
}

TEST(FrameTimingTest, HighResolutionPathSkipsDrawsOnlyForTheSpeed)
{
    // At speed 0.5 every second frame is drawn on this path too; lateness never skips.
    MicroClock fake;
    const FrameClock clock = fake.Clock();
    FrameTiming timing;
    FrameTiming_Start(timing, 1, clock);
    std::vector<bool> drawn;
    for (int frame = 0; frame < 4; ++frame) {
        fake.us += 30000;  // every frame late
        FrameTiming_BeginFrame(timing, 0.5f, clock, 60, nullptr);
        drawn.push_back(timing.drawThisFrame);
        FrameTiming_EndFrame(timing, timing.drawThisFrame);
    }
    EXPECT_EQ(drawn, (std::vector<bool>{false, true, false, true}));
}

}  // namespace

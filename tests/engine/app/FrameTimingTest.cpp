// The frame timing against a fake clock: the period, the waits that keep three frames at
// three periods, and which frames are drawn at slow game speeds and when late.
#include <gtest/gtest.h>

#include <vector>

#include "app/FrameTiming.h"

namespace {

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

}  // namespace

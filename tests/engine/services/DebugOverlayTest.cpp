// The frame counters, the window title, the scale notice, the replay clock and the
// location text of running interpreters, on a fake clock with recording library calls.
//
// Worked by hand:
// - 60 frames a second: frame k at 1000 + floor(k x 50 / 3) ms. The half-second window
//   that opens at the first frame closes at k = 30 (1500 ms) holding frames 0..30 (31);
//   every later one holds 30. After 3 s the ring holds 30 + 30 = 60. The drawn count
//   closes each 1000 ms: 60 drawn frames, or 30 when only every second frame is drawn.
// - Play time: second start 1000; at 1999 no second yet (999 ms into it); at 2000 one
//   second, 0 ms; at 4500 three seconds, 500 ms.
// - Replay clock of 223,000 frames: 223000 / 216000 = 1 h; 7000 / 3600 = 1 min;
//   (223000 mod 3600) / 60 = 3400 / 60 = 56 s -> "01:01:56".
// - Bar of 13.2 ms: "13.2ms", i = 0..12: ten "|" (i < 10), i = 12 "■" (10..25, multiple
//   of 3). 12.9 ms: i = 0..11, no multiple of 3 from 10 to 11 -> no "■". 40 ms: ten "|",
//   12, 15, 18, 21, 24 "■" (5), 30, 35 "★" (2). 100 ms: ten "|", five "■", then "★" at
//   30, 35, ... until 21 symbols: six "★".
// - Scale notice: the scale becomes 2 at 10,000 ms, deadline 13,500: whole seconds left
//   3 (10,000), 2 (10,600), 1 (11,600), 0 (12,600: the title comes back).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/BasicGameData.h"
#include "data/EngineSettings.h"
#include "data/Random.h"
#include "interpreter/EventInterpreter.h"
#include "map/GameSystemState.h"
#include "map/RuntimeState.h"
#include "services/DebugInfoPage.h"
#include "services/DebugOverlay.h"
#include "services/Input.h"

namespace MD_FILE_LOCAL {

struct Fake {
    int now = 1000;
    double scale = 1.0;
    std::vector<std::string> titles;
    std::vector<std::string> texts;
    std::int64_t updateUs = 0;
    std::int64_t drawUs = 0;
};
Fake F;

DbgOverlayCalls FakeCalls()
{
    DbgOverlayCalls c{};
    c.Milliseconds = [] { return F.now; };
    c.SetWindowTitleText = [](const char* text) {
        F.titles.emplace_back(text);
        return 0;
    };
    c.WindowScale = [] { return F.scale; };
    c.CountGraphHandles = [] { return 12; };
    c.MousePosition = [](int& x, int& y) {
        x = 200;
        y = 100;
    };
    c.SceneDurations = [](std::int64_t& update, std::int64_t& draw) {
        update = F.updateUs;
        draw = F.drawUs;
    };
    c.DrawText = [](int x, int y, const char* text, int, int, int) {
        F.texts.push_back(std::to_string(x) + "," + std::to_string(y) + " " + text);
    };
    return c;
}

class DebugOverlayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedState_ = SystemState;
        savedRuntime_ = Runtime;
        savedSettings_ = EngineSettings;
        savedBasic_ = BasicGameData;
        savedInput_ = Input;
        Reset();
    }
    void Reset()
    {
        F = Fake{};
        DbgOverlay_Reset();
        DbgOverlayLibrary = FakeCalls();
        EngineSettings.language = 0;
        EngineSettings.testPlay = 0;
        EngineSettings.softMode = 0;
        EngineSettings.pixelScale = 1;
        SystemState.playTimeSeconds = 0;
        SystemState.playTimeRemainderMs = 0;
        SystemState.frameSkipLevel = 0;
        Runtime.titleMode = 0;
        Runtime.cursorLockAllowed = 0;
        Runtime.cursorLock = 1;
        BasicGameData.texts.assign(13, std::string());
        BasicGameData.texts[0] = "Quest";
        BasicGameData.texts[1] = " v1";
        ReplayPlayback = false;
        Input.functionHeld.fill(0);
    }
    void TearDown() override
    {
        DbgOverlayLibrary = DbgOverlay_LibraryCalls();
        DbgOverlay_Reset();
        SystemState = savedState_;
        Runtime = savedRuntime_;
        EngineSettings = savedSettings_;
        BasicGameData = savedBasic_;
        Input = savedInput_;
        ReplayPlayback = false;
        Replay_Log.framesPlayed = 0;
    }

    // One frame at 60 a second: the frame's update counts, and every drawEvery-th frame
    // is drawn.
    static void RunFrames(int frames, int drawEvery)
    {
        for (int k = 0; k < frames; ++k) {
            F.now = 1000 + k * 50 / 3;
            Dbg_ClearOverlayMark();
            if (k % drawEvery == 0)
                Dbg_DrawStatusOverlay(1.0f);
            Dbg_UpdateFpsCounters(1);
        }
    }

    GameSystemState savedState_;
    RuntimeState savedRuntime_;
    EngineSettingsRecord savedSettings_;
    BasicGameDataRecord savedBasic_;
    InputState savedInput_;
};

const std::string NormalTitle = "Quest v1 　　 F4:画面変更 / F8:情報変更";

TEST_F(DebugOverlayTest, FrameRatesAtSixtyFramesASecond)
{
    struct Row {
        int drawEvery;
        int drawFps;
    };
    for (const Row row : {Row{1, 60}, Row{2, 30}}) {
        Reset();
        RunFrames(3 * 60 + 1, row.drawEvery);
        EXPECT_EQ(SystemState.internalFps, 60) << row.drawEvery;
        EXPECT_EQ(DbgOverlay.drawFps, row.drawFps) << row.drawEvery;
        EXPECT_EQ(SystemState.drawFps, row.drawFps) << row.drawEvery;
        EXPECT_EQ(SystemState.playTimeSeconds, 3) << row.drawEvery;
    }
}

TEST_F(DebugOverlayTest, AClockThatGoesBackStartsTheCountingAfresh)
{
    // Two seconds counted, then the clock starts again at 100: the windows restart there
    // and the play time keeps what it had.
    RunFrames(2 * 60 + 1, 1);
    ASSERT_EQ(SystemState.playTimeSeconds, 2);
    F.now = 100;
    Dbg_UpdateFpsCounters(1);
    EXPECT_EQ(SystemState.playTimeRemainderMs, 0);
    F.now = 1100;
    Dbg_UpdateFpsCounters(1);
    EXPECT_EQ(SystemState.playTimeSeconds, 3);
    EXPECT_EQ(SystemState.playTimeRemainderMs, 0);
}

TEST_F(DebugOverlayTest, FirstHalfSecondHoldsTheFrameThatClosesIt)
{
    RunFrames(31, 1);
    EXPECT_EQ(DbgOverlay.halfSecondRing[0], 31);
    EXPECT_EQ(Dbg_UpdateFpsCounters(0), 31);
}

TEST_F(DebugOverlayTest, PlayTimeAdvancesBySecondsWithOrWithoutAFrame)
{
    struct Row {
        int now;
        int countFrame;
        int seconds;
        int remainder;
    };
    Dbg_UpdateFpsCounters(1);  // 1000: the second starts
    for (const Row row : {Row{1999, 1, 0, 999}, Row{2000, 0, 1, 0}, Row{4500, 1, 3, 500}, Row{4500, 0, 3, 500}}) {
        F.now = row.now;
        Dbg_UpdateFpsCounters(row.countFrame);
        EXPECT_EQ(SystemState.playTimeSeconds, row.seconds) << row.now;
        EXPECT_EQ(SystemState.playTimeRemainderMs, row.remainder) << row.now;
    }
}

TEST_F(DebugOverlayTest, FrameBarText)
{
    const std::string ten(10, '|');
    struct Row {
        std::int64_t us;
        int language;
        std::string text;
    };
    const Row rows[] = {
        {13200, 0, "13.2ms" + ten + "■"},
        {12900, 0, "12.9ms" + ten},
        {0, 0, "0.0ms"},
        {40000, 0, "40.0ms" + ten + "■■■■■★★"},
        {100000, 0, "100.0ms" + ten + "■■■■■★★★★★★"},
        {40050, 1, "40.0ms" + ten + "@@@@@**"},
    };
    for (const Row& row : rows) {
        EngineSettings.language = row.language;
        EXPECT_EQ(Dbg_FrameBarText(row.us), row.text) << row.us;
    }
}

TEST_F(DebugOverlayTest, ReplayClockText)
{
    EXPECT_EQ(Dbg_ReplayClockText(223000), "01:01:56");
    EXPECT_EQ(Dbg_ReplayClockText(0), "00:00:00");
    EXPECT_EQ(Dbg_ReplayClockText(215999), "00:59:59");
}

TEST_F(DebugOverlayTest, ReplayClockDrawnDuringPlaybackOnly)
{
    Replay_Log.framesPlayed = 223000;
    Dbg_DrawStatusOverlay(1.0f);
    EXPECT_TRUE(F.texts.empty());
    ReplayPlayback = true;
    Dbg_ClearOverlayMark();
    Dbg_DrawStatusOverlay(1.0f);
    EXPECT_EQ(F.texts, (std::vector<std::string>{"530,460 01:01:56"}));
}

TEST_F(DebugOverlayTest, TitleTexts)
{
    EXPECT_EQ(Dbg_NormalTitleText(), NormalTitle);
    Runtime.cursorLockAllowed = 1;
    EXPECT_EQ(Dbg_NormalTitleText(), "Quest v1 　　 F4:画面変更 / F8:情報変更 / F9:カーソルロック[ON]");
    Runtime.cursorLock = 0;
    EngineSettings.softMode = 1;
    EXPECT_EQ(Dbg_NormalTitleText(),
              "Quest v1 　【ソフトウェアモード】　 F4:画面変更 / F8:情報変更 / F9:カーソルロック[OFF]");
    Runtime.cursorLockAllowed = 0;
    EXPECT_EQ(Dbg_FpsTitleText(30, 60, 1), "[描画FPS30/内部FPS60] [中スペック用/ノーマル(F5で変更)]　 F8:情報変更");
    EXPECT_EQ(Dbg_TestPlayTitleText(60, 4567, 0, 60, 100, 50, 12, 12345, 13200),
              "FPS[描画60=4.5ms<NoSkip>/内部60]ﾏｳｽX100 Y50/ｽﾌﾟﾗｲﾄ12枚 [(12.3k)Ev処理]=13.2ms||||||||||■");
    EngineSettings.language = 1;
    EXPECT_EQ(Dbg_FpsTitleText(30, 60, 2), "[ScreenFPS30/InnerFPS60] [Low Spec / Rough(Change w/ F5)]   F8:Change Info");
}

TEST_F(DebugOverlayTest, TitleFollowsTheTitleMode)
{
    // -10: the game title once, the mode becomes 0 and the title is not set again.
    Runtime.titleMode = -10;
    RunFrames(3, 1);
    EXPECT_EQ(F.titles, (std::vector<std::string>{NormalTitle}));
    EXPECT_EQ(Runtime.titleMode, 0);

    // 1 outside test play: the frame-rate title when a shown value changes only.
    F.titles.clear();
    Runtime.titleMode = 1;
    RunFrames(2, 1);
    // The first drawn frame closed the first drawn second (1000 ms after 0) with 1 frame.
    ASSERT_EQ(F.titles.size(), 1u);
    EXPECT_EQ(F.titles[0], "[描画FPS1/内部FPS0] [高スペック用/なめらか(F5で変更)]　 F8:情報変更");
    SystemState.frameSkipLevel = 2;
    Dbg_ClearOverlayMark();
    Dbg_DrawStatusOverlay(1.0f);
    ASSERT_EQ(F.titles.size(), 2u);
    EXPECT_EQ(F.titles[1], "[描画FPS1/内部FPS0] [低スペック用/ガクガク(F5で変更)]　 F8:情報変更");

    // 0 again: the game title comes back once.
    F.titles.clear();
    Runtime.titleMode = 0;
    RunFrames(2, 1);
    EXPECT_EQ(F.titles, (std::vector<std::string>{NormalTitle}));
}

TEST_F(DebugOverlayTest, TestPlayTitleEveryFifthDrawnFrame)
{
    EngineSettings.testPlay = 1;
    Runtime.titleMode = -11;
    F.updateUs = 13200;
    F.drawUs = 2000;
    for (int frame = 1; frame <= 10; ++frame) {
        Dbg_ClearOverlayMark();
        Dbg_DrawStatusOverlay(1.0f);
        Dbg_UpdateFpsCounters(1);
    }
    // Drawn frames 1 (the drawn count restarts at 0 there) and 6; the drawn rate is the
    // 1 frame of the first drawn second.
    ASSERT_EQ(F.titles.size(), 2u);
    EXPECT_EQ(Runtime.titleMode, 1);
    EXPECT_EQ(F.titles[1], "FPS[描画1=2.0ms<NoSkip>/内部0]ﾏｳｽX200 Y100/ｽﾌﾟﾗｲﾄ12枚 [(0.0k)Ev処理]=13.2ms||||||||||■");
}

TEST_F(DebugOverlayTest, OneDrawBetweenTwoFrameMarks)
{
    Runtime.titleMode = -10;
    Dbg_DrawStatusOverlay(1.0f);
    Runtime.titleMode = -10;
    Dbg_DrawStatusOverlay(1.0f);
    // The first draw closed the first drawn second (1000 ms after 0) and set the count
    // back to 0; a second draw in the same frame would have counted 1.
    EXPECT_EQ(F.titles.size(), 1u);
    EXPECT_EQ(DbgOverlay.drawFrameCount, 0);
    EXPECT_EQ(DbgOverlay.drawFps, 1);
}

TEST_F(DebugOverlayTest, ScaleNoticeCountsDownThenTheTitleReturns)
{
    const std::string notice =
        "画面が停止した場合は「F4:元サイズ」か「F11：全画面化」を押してプレイを続けてください。[消去まで %d 秒]";
    auto noticeOf = [&](int seconds) {
        std::string text = notice;
        return text.replace(text.find("%d"), 2, std::to_string(seconds));
    };
    struct Row {
        double scale;
        std::vector<std::string> titles;
    };
    const Row rows[] = {
        {2.0, {noticeOf(3), noticeOf(2), noticeOf(1), NormalTitle}},
        {1.0, {}},
    };
    for (const Row& row : rows) {
        Reset();
        // Settle at scale 1.0 with the game title shown.
        Runtime.titleMode = -10;
        for (F.now = 1000; F.now < 6000; F.now += 100) {
            Dbg_ClearOverlayMark();
            Dbg_DrawStatusOverlay(1.0f);
        }
        F.titles.clear();
        F.scale = row.scale;
        for (F.now = 10000; F.now <= 15000; F.now += 100) {
            Dbg_ClearOverlayMark();
            Dbg_DrawStatusOverlay(1.0f);
        }
        EXPECT_EQ(F.titles, row.titles) << row.scale;
    }
}

TEST_F(DebugOverlayTest, TitleModeChangeEndsTheNotice)
{
    Runtime.titleMode = -10;
    Dbg_DrawStatusOverlay(1.0f);
    F.titles.clear();
    F.scale = 2.0;
    F.now = 10000;
    Dbg_ClearOverlayMark();
    Dbg_DrawStatusOverlay(1.0f);
    Runtime.titleMode = 1;  // F8
    F.now = 10100;
    Dbg_ClearOverlayMark();
    Dbg_DrawStatusOverlay(1.0f);
    // The notice's frame was skipped, so 2 frames make the drawn second closed at 10,100.
    ASSERT_EQ(F.titles.size(), 2u);
    EXPECT_EQ(F.titles[1], "[描画FPS2/内部FPS0] [高スペック用/なめらか(F5で変更)]　 F8:情報変更");
}

// ---- location texts ----

void Place(EventInterpreter& interpreter, std::int32_t eventId, std::int32_t commonId, std::int32_t line)
{
    interpreter.eventId = eventId;
    interpreter.commonEventId = commonId;
    interpreter.line = line;
}

TEST(DebugLocationTest, OneLevel)
{
    struct Row {
        std::int32_t eventId;
        std::int32_t commonId;
        std::int32_t line;
        bool child;
        std::string text;
    };
    const Row rows[] = {
        {3, -1, 5, true, "Ev3  line4"},
        {-1, 7, 12, false, "Common7 line12"},
        {2, 4, 0, false, "Ev2 Common4 line0"},
        {-1, -1, 9, false, " line9"},
    };
    for (const Row& row : rows) {
        EventInterpreter top;
        Place(top, row.eventId, row.commonId, row.line);
        if (row.child) {
            top.children.emplace_back();
            Place(top.children[0], -1, 1, 1);
            top.children[0].parent = &top;
        }
        EXPECT_EQ(Dbg_FormatEventLocation(top, 1), row.text) << row.text;
    }
}

TEST(DebugLocationTest, ChainsUpwardAndDownward)
{
    // Map event 3 at line 5 has called common event 7 (line 12), which has called common
    // event 9 (line 2).
    EventInterpreter top;
    Place(top, 3, -1, 5);
    top.children.emplace_back();
    EventInterpreter& middle = top.children[0];
    middle.parent = &top;
    Place(middle, -1, 7, 13);
    middle.children.emplace_back();
    EventInterpreter& bottom = middle.children[0];
    bottom.parent = &middle;
    Place(bottom, -1, 9, 2);

    EXPECT_EQ(Dbg_FormatEventLocation(bottom, 1), "Common9 line2 <- \r\nCommon7 line12 <- \r\nEv3  line4");
    EXPECT_EQ(Dbg_FormatEventLocation(middle, 1), "Common7 line12 <- \r\nEv3  line4");
    EXPECT_EQ(Dbg_FormatEventLocation(bottom, 0), "Ev3  line4 -> \r\nCommon7 line12 -> \r\nCommon9 line2");
}

TEST(DebugInfoPageTest, RunningChainLevels)
{
    // Map event 3 at line 5 has called common event 7 (line 2): the caller's line reads
    // one less while its callee runs.
    EventInterpreter top;
    Place(top, 3, -1, 5);
    top.children.emplace_back();
    top.children[0].parent = &top;
    Place(top.children[0], -1, 7, 2);
    const int saved = EngineSettings.language;
    EngineSettings.language = 0;
    EXPECT_EQ(Dbg_InfoChainLevels(top), (std::vector<std::string>{"<Ev3 4行>", "< ｺﾓﾝ7 2行>"}));
    EngineSettings.language = saved;
}

}  // namespace

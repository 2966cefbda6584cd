// The player as a desktop runs it: the built Game in its own window on a real X server (an
// Xvfb of the test's own), once per back end chosen with MD_BACK_END (software, Direct3D
// 11, Direct3D 9; the two Direct3D layers render over the desktop's GL, llvmpipe here), in
// test play on the demo. The window's pixels are read from the X server, never through the
// player: what a user would see.
//
// Worked out from the demo's description and the window's rules:
// - Real time. The player keeps the wall clock, so no two runs show the same update: the
//   flowers sway, the pond ripples, the walker paces, the choice cursor blinks, and the sun
//   (the 64 x 64 picture whose top-right corner starts at (628, 12)) fades in and sinks 40
//   pixels, at whatever point a run has reached; its whole path is left out. A run's
//   greeting has settled when, over 8 captures at least, the message frame (picture 10,
//   624 x 176 at (8, 292)) stays the same and its inside, far from its text, is the skin's
//   fill (16, 32, 88), while the game ran on: the flowers left of the sun's path (an
//   autotile whose frame is the animation counter / 20) swayed three times, so 40 frames
//   at least went by, in which a message still being written would have changed. The
//   greeting is the last capture; its still pixels are those that stayed the same through
//   the series. Runs are compared where both are still, which must be two thirds of the
//   picture at least.
// - The greeting: the demo's screen, 640 x 480, shown 1:1. The Direct3D runs show the
//   software run's greeting within the demo's greeting tolerance of the headless suites (3
//   per channel, 26 on the glyph rows).
// - A fitted picture: in a client of W x H the picture keeps its shape at the largest
//   scale s = min(W / 640, H / 480) that fits: w = trunc(640 s), h = trunc(480 s), at
//   ((W - w) / 2, (H - h) / 2). Every pixel more than 1 from that rectangle is black (0, 0,
//   0): nothing stale around it. Inside, every still point (x, y) of the greeting (on a
//   grid of 2) whose 5 x 5 neighbourhood is one colour lands at (left + (x + 1/2) w / 640,
//   top + (y + 1/2) h / 480) in that colour within 3, whatever the filter: the sky's bands
//   and the frame's fill at least, so 4,000 points or more.
// - The window, on the Direct3D runs (the software run gives the reference): the test
//   moves it to the screen's corner (so that all of it can be read) and asks for 1000 x
//   500, then 500 x 700; whatever size the player settles on, the picture is fitted in it.
//   The screen is 1280 x 1024 and no window manager runs. A test of its own takes the
//   key steps, each sent once the window holds the keyboard focus (a window that gets a
//   new frame is unmapped and mapped again, and may lose it): Shift+F11 (F11 alone
//   reloads the data in test play) fills the screen and Shift+F11 again gives the window
//   back at 640 x 480; F4's next whole scale, 2, needs 1287 x 965 and does not fit, so F4
//   maximises the window to the screen, and F4 again gives scale 1 (640 x 480). At 1:1
//   the picture is the greeting again, within the tolerance where still: nothing stale of
//   the larger picture.
// - Under a window manager (openbox, on Direct3D 11; its own greeting is the reference):
//   the manager's maximise, asked for as its title bar's button does, gives a window as
//   wide as the screen under a title bar (less high than the screen); Shift+F11 from there
//   fills the screen without a frame (1280 x 1024 at (0, 0)), and Shift+F11 again gives
//   the manager's maximise back, where it was, not a 640 x 480 window (that step in a test
//   of its own). The picture is fitted each time.
// - The end: closing the window (WM_DELETE_WINDOW, as a window manager's close button
//   sends) ends the player with status 0. Its log names the back end that started
//   (Direct3D 11: "使用する機能レベル:D3D_FEATURE_LEVEL_11_0", and at the end its object
//   count total "Direct3D11 のオブジェクト合計数 : 0"; Direct3D 9: "IDirect3DDevice9Ex
//   オブジェクトを取得します", its release "Direct3DDevice9 の解放 2"; software: "d3d11.dll
//   の読み込み.... 失敗" and no device) and the library's memory dump ends at total 0.
// The time from the close to the player's end is printed; the deadline is generous for a
// loaded machine and the sanitizers' exit checks.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "DemoGameDesc.h"
#include "DemoGreetingTolerance.h"
#include "DesktopSupport.h"
#include "EndToEndSupport.h"
#include "ImageWriter.h"
#include "PlayableGameWriter.h"

namespace MD_FILE_LOCAL {

namespace fs = std::filesystem;
using e2e::Clock;
using e2e::desktop::Geometry;
using e2e::desktop::XServer;
using GameData::RgbaImage;
using GameData::RgbaPixel;

constexpr int ScreenWidth = 640;
constexpr int ScreenHeight = 480;
constexpr int DesktopWidth = 1280;
constexpr int DesktopHeight = 1024;
constexpr int TileSize = 32;
constexpr int SunSize = 64;
constexpr int SunDrop = 40;

// Waits for a loaded two-core machine running the player under the sanitizers.
constexpr auto StartDeadline = std::chrono::seconds(180);
constexpr auto StepDeadline = std::chrono::seconds(90);
constexpr auto EndDeadline = std::chrono::seconds(120);

struct Rect {
    int left, top, right, bottom;   // right and bottom exclusive
    bool Holds(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
};

constexpr Rect MessageFrame{Demo::FrameX, Demo::FrameY, Demo::FrameX + Demo::FrameWidth,
                            Demo::FrameY + Demo::FrameHeight};
// The flowers' row left of the sun's path: its autotile steps every 20 frames.
constexpr Rect FlowerBand{0, Demo::FlowerRow * TileSize, Demo::SunX - SunSize, (Demo::FlowerRow + 1) * TileSize};
// Where the sun fades in and sinks: its pixels depend on the frame a run is at.
constexpr Rect SunPath{Demo::SunX - SunSize, Demo::SunY, Demo::SunX, Demo::SunY + SunDrop + SunSize};

bool SameColour(const RgbaPixel& a, const RgbaPixel& b)
{
    return a.r == b.r && a.g == b.g && a.b == b.b;
}

bool SamePicture(const RgbaImage& a, const RgbaImage& b)
{
    if (a.width != b.width || a.height != b.height)
        return false;
    for (std::size_t i = 0; i < a.pixels.size(); ++i)
        if (!SameColour(a.pixels[i], b.pixels[i]))
            return false;
    return true;
}

int Difference(const RgbaPixel& a, const RgbaPixel& b)
{
    return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}

std::string Text(const RgbaPixel& p)
{
    return std::to_string(p.r) + "," + std::to_string(p.g) + "," + std::to_string(p.b);
}

// A settled greeting: the picture and, per pixel, 1 where it stayed the same through the
// series of captures.
struct Greeting {
    RgbaImage picture;
    std::vector<std::uint8_t> still;
};

// The pixels still in both greetings.
std::vector<std::uint8_t> StillInBoth(const Greeting& a, const Greeting& b)
{
    std::vector<std::uint8_t> both(a.still.size());
    for (std::size_t i = 0; i < both.size(); ++i)
        both[i] = a.still[i] & b.still[i];
    return both;
}

// What is wrong with a 1:1 picture against the greeting where `still`; empty when nothing.
std::string UnlikeTheGreeting(const RgbaImage& shot, const RgbaImage& greeting, const std::vector<std::uint8_t>& still,
                              const e2e::FrameTolerance& tolerance)
{
    if (shot.width != ScreenWidth || shot.height != ScreenHeight)
        return "the picture is " + std::to_string(shot.width) + " x " + std::to_string(shot.height);
    int wrong = 0;
    std::string first;
    for (int y = 0; y < ScreenHeight; ++y)
        for (int x = 0; x < ScreenWidth; ++x) {
            if (!still[static_cast<std::size_t>(y * ScreenWidth + x)])
                continue;
            if (Difference(shot.At(x, y), greeting.At(x, y)) > tolerance.At(x, y) && ++wrong <= 3)
                first += " (" + std::to_string(x) + ", " + std::to_string(y) + "): " + Text(shot.At(x, y)) +
                         " against " + Text(greeting.At(x, y)) + ";";
        }
    return wrong == 0 ? std::string() : std::to_string(wrong) + " pixels unlike the greeting," + first;
}

// What is wrong with the window's picture as the greeting fitted into it; empty when
// nothing.
std::string UnlikeTheFittedGreeting(const RgbaImage& shot, const RgbaImage& greeting,
                                    const std::vector<std::uint8_t>& still)
{
    if (shot.width <= 0 || shot.height <= 0)
        return "the window cannot be read";
    const double scale = std::min(static_cast<double>(shot.width) / ScreenWidth,
                                  static_cast<double>(shot.height) / ScreenHeight);
    const int w = static_cast<int>(ScreenWidth * scale);
    const int h = static_cast<int>(ScreenHeight * scale);
    const int left = (shot.width - w) / 2;
    const int top = (shot.height - h) / 2;
    const Rect nearPicture{left - 1, top - 1, left + w + 1, top + h + 1};
    int notBlack = 0;
    std::string first;
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x)
            if (!nearPicture.Holds(x, y) && !SameColour(shot.At(x, y), RgbaPixel{0, 0, 0, 255}) && ++notBlack <= 3)
                first += " (" + std::to_string(x) + ", " + std::to_string(y) + ") " + Text(shot.At(x, y)) + ";";
    int compared = 0, wrong = 0;
    for (int y = 2; y < ScreenHeight - 2; y += 2)
        for (int x = 2; x < ScreenWidth - 2; x += 2) {
            const RgbaPixel& colour = greeting.At(x, y);
            bool uniform = true;
            for (int dy = -2; dy <= 2 && uniform; ++dy)
                for (int dx = -2; dx <= 2 && uniform; ++dx)
                    uniform = still[static_cast<std::size_t>((y + dy) * ScreenWidth + x + dx)] &&
                              SameColour(greeting.At(x + dx, y + dy), colour);
            if (!uniform)
                continue;
            ++compared;
            const int sx = left + static_cast<int>((x + 0.5) * w / ScreenWidth);
            const int sy = top + static_cast<int>((y + 0.5) * h / ScreenHeight);
            if (Difference(shot.At(sx, sy), colour) > 3 && ++wrong <= 3)
                first += " greeting (" + std::to_string(x) + ", " + std::to_string(y) + ") " + Text(colour) +
                         " shown at (" + std::to_string(sx) + ", " + std::to_string(sy) + ") as " +
                         Text(shot.At(sx, sy)) + ";";
        }
    std::string problem;
    if (notBlack > 0)
        problem += std::to_string(notBlack) + " pixels around the picture are not black; ";
    if (wrong > 0)
        problem += std::to_string(wrong) + " of " + std::to_string(compared) + " points unlike the greeting; ";
    if (compared < 4000)
        problem += "only " + std::to_string(compared) + " points to compare; ";
    if (problem.empty())
        return {};
    return "in " + std::to_string(shot.width) + " x " + std::to_string(shot.height) + " with the picture " +
           std::to_string(w) + " x " + std::to_string(h) + " at (" + std::to_string(left) + ", " +
           std::to_string(top) + "): " + problem + first;
}

class DesktopWindowEndToEndTest : public e2e::GameFolderTest {
protected:
    // A failed run's folder stays, with the captures that failed, for a look.
    void TearDown() override
    {
        if (HasFailure()) {
            std::printf("[ desktop  ] kept for a look: %s\n", folder_.string().c_str());
            return;
        }
        GameFolderTest::TearDown();
    }

    // One player in a window on a server of its own.
    struct Session {
        std::unique_ptr<XServer> server;
        std::unique_ptr<e2e::ChildProcess> player;
        fs::path folder;

        e2e::desktop::WindowId FindWindow() const { return server->WindowOf(player->Pid()); }
        std::optional<Geometry> WindowGeometry() const
        {
            const e2e::desktop::WindowId window = FindWindow();
            return window == 0 ? std::nullopt : server->GeometryOf(window);
        }
        RgbaImage Capture() const
        {
            const e2e::desktop::WindowId window = FindWindow();
            return window == 0 ? RgbaImage{} : server->Capture(window);
        }
    };

    // Waits until the greeting has settled (see the top of the file); nothing when it
    // does not in time, with the last capture saved.
    static std::optional<Greeting> SettleGreeting(const Session& session)
    {
        // A pixel is still through the series since capture `i` when its last change (the
        // number of the capture that first showed its present colour) is `i` or earlier,
        // so each capture is compared with the one before it only.
        std::vector<int> lastChange(ScreenWidth * ScreenHeight, 0);
        std::vector<int> flowerStepsAt;   // the captures at which the flowers changed
        RgbaImage previous;
        int count = 0;
        std::optional<Greeting> settled;
        std::string why;
        e2e::WaitUntil(
            StartDeadline,
            [&] {
                if (const std::optional<int> status = session.player->Wait(Clock::duration::zero())) {
                    why = "the player ended with status " + std::to_string(*status);
                    return true;
                }
                RgbaImage shot = session.Capture();
                if (shot.width != ScreenWidth || shot.height != ScreenHeight) {
                    why = "no 640 x 480 picture";
                    previous = RgbaImage{};
                    return false;
                }
                const int number = ++count;
                bool flowersChanged = false;
                for (int y = 0; y < ScreenHeight; ++y)
                    for (int x = 0; x < ScreenWidth; ++x)
                        if (previous.width != ScreenWidth || !SameColour(previous.At(x, y), shot.At(x, y))) {
                            lastChange[static_cast<std::size_t>(y * ScreenWidth + x)] = number;
                            flowersChanged = flowersChanged || FlowerBand.Holds(x, y);
                        }
                if (flowersChanged)
                    flowerStepsAt.push_back(number);
                previous = std::move(shot);
                const RgbaPixel fill = previous.At(MessageFrame.right - 24, MessageFrame.bottom - 24);
                if (!SameColour(fill, Demo::SkinFill)) {
                    why = "the message frame's inside is " + Text(fill);
                    return false;
                }
                // The series: from the frame's last change to this capture.
                int first = 0;
                for (int y = MessageFrame.top; y < MessageFrame.bottom; ++y)
                    for (int x = MessageFrame.left; x < MessageFrame.right; ++x)
                        first = std::max(first, lastChange[static_cast<std::size_t>(y * ScreenWidth + x)]);
                const auto flowerSteps = std::count_if(flowerStepsAt.begin(), flowerStepsAt.end(),
                                                       [&](int at) { return at > first; });
                if (number - first + 1 < 8 || flowerSteps < 3) {
                    why = "over " + std::to_string(number - first + 1) + " captures the flowers swayed " +
                          std::to_string(flowerSteps) + " times";
                    return false;
                }
                Greeting greeting{previous, std::vector<std::uint8_t>(ScreenWidth * ScreenHeight, 0)};
                for (int y = 0; y < ScreenHeight; ++y)
                    for (int x = 0; x < ScreenWidth; ++x) {
                        const std::size_t at = static_cast<std::size_t>(y * ScreenWidth + x);
                        greeting.still[at] = lastChange[at] <= first && !SunPath.Holds(x, y) ? 1 : 0;
                    }
                settled = std::move(greeting);
                return true;
            },
            std::chrono::milliseconds(250));
        if (!settled && previous.width > 0)
            GameData::WritePng((session.folder / "unsettled.png").string(), previous);
        if (!settled)
            ADD_FAILURE() << "the greeting did not settle: " << why << "; see " << session.folder;
        return settled;
    }

    // Polls the window until `problem` finds nothing wrong with two captures in a row, of
    // one size and at least 300 ms apart; on the deadline, fails with the last problem and
    // keeps the capture as `name`.png.
    static void ExpectPicture(const Session& session, const std::string& name,
                              const std::function<std::string(const RgbaImage&)>& problem)
    {
        std::string last = "no capture";
        RgbaImage lastShot;
        std::optional<std::pair<Clock::time_point, Geometry>> passed;
        const bool shown = e2e::WaitUntil(
            StepDeadline,
            [&] {
                const std::optional<Geometry> geometry = session.WindowGeometry();
                lastShot = session.Capture();
                last = geometry ? problem(lastShot) : "the window is gone";
                if (!last.empty()) {
                    passed.reset();
                    return false;
                }
                const Clock::time_point now = Clock::now();
                if (passed && passed->second == *geometry && now - passed->first >= std::chrono::milliseconds(300))
                    return true;
                if (!passed || !(passed->second == *geometry))
                    passed.emplace(now, *geometry);
                return false;
            },
            std::chrono::milliseconds(100));
        if (!shown) {
            if (lastShot.width > 0)
                GameData::WritePng((session.folder / (name + ".png")).string(), lastShot);
            ADD_FAILURE() << name << ": " << last;
        }
    }

    // Gives the window the keyboard focus and waits until the player has taken it: a
    // window that was just given a new frame may have lost the focus, and a key sent
    // without it goes nowhere. The player takes the focus back in the frame that reads the
    // news and takes keys from the next one on, so the key waits until it has drawn two
    // new pictures since the focus was seen: the frame of the second one read its events
    // after the first one was on the screen. (Each frame draws the demo's pond, walker
    // and flowers anew; a new picture shows in a few frames at most.)
    static void FocusWindow(const Session& session, const std::string& name)
    {
        const bool focused = e2e::WaitUntil(
            StepDeadline,
            [&] {
                const e2e::desktop::WindowId window = session.FindWindow();
                if (window == 0)
                    return false;
                if (session.server->HasFocus(window))
                    return true;
                session.server->Focus(window);
                return false;
            },
            std::chrono::milliseconds(100));
        ASSERT_TRUE(focused) << name << ": the window never got the keyboard focus";
        RgbaImage last = session.Capture();
        int pictures = 0;
        const bool drawn = e2e::WaitUntil(
            StepDeadline,
            [&] {
                RgbaImage shot = session.Capture();
                if (shot.width <= 0 || SamePicture(shot, last))
                    return false;
                last = std::move(shot);
                return ++pictures == 2;
            },
            std::chrono::milliseconds(50));
        ASSERT_TRUE(drawn) << name << ": the player drew " << pictures << " new pictures after taking the focus";
    }

    // The window's size, and with `placed` its place too, as text.
    static std::string Describe(const std::optional<Geometry>& geometry, bool placed)
    {
        if (!geometry)
            return "gone";
        std::string text = std::to_string(geometry->width) + " x " + std::to_string(geometry->height);
        if (placed)
            text += " at (" + std::to_string(geometry->x) + ", " + std::to_string(geometry->y) + ")";
        return text;
    }

    // Focuses the window, taps the key, waits until the window has the size (with
    // `placed`, the place too), then checks its picture.
    static void TapAndExpect(const Session& session, const char* key, bool shift, const Geometry& wanted,
                             bool placed, const std::string& name,
                             const std::function<std::string(const RgbaImage&)>& problem)
    {
        ASSERT_NO_FATAL_FAILURE(FocusWindow(session, name));
        ASSERT_TRUE(session.server->TapKey(key, shift)) << name;
        const auto matches = [&](const std::optional<Geometry>& geometry) {
            return geometry && geometry->width == wanted.width && geometry->height == wanted.height &&
                   (!placed || (geometry->x == wanted.x && geometry->y == wanted.y));
        };
        const bool sized = e2e::WaitUntil(StepDeadline, [&] { return matches(session.WindowGeometry()); });
        ASSERT_TRUE(sized) << name << ": the window is " << Describe(session.WindowGeometry(), placed)
                           << (session.server->IsMaximised(session.FindWindow()) ? " (maximised)" : "") << ", not "
                           << Describe(wanted, placed);
        ExpectPicture(session, name, problem);
    }

    static void TapAndExpect(const Session& session, const char* key, bool shift, int width, int height,
                             const std::string& name, const std::function<std::string(const RgbaImage&)>& problem)
    {
        TapAndExpect(session, key, shift, Geometry{0, 0, width, height}, false, name, problem);
    }

    // The resizes, each picture checked as it settles; with `keySteps`, then full screen
    // and back and F4 and back (see the top of the file).
    static void WindowSteps(const Session& session, const std::function<std::string(const RgbaImage&)>& fitted,
                            const std::function<std::string(const RgbaImage&)>& oneToOne, bool keySteps)
    {
        for (const auto& [width, height] : {std::pair{1000, 500}, std::pair{500, 700}}) {
            const e2e::desktop::WindowId window = session.FindWindow();
            ASSERT_NE(window, 0u);
            session.server->MoveResize(window, width, height);
            ExpectPicture(session, "resized-" + std::to_string(width) + "x" + std::to_string(height), fitted);
        }
        if (keySteps) {
            ASSERT_NO_FATAL_FAILURE(
                TapAndExpect(session, "F11", true, DesktopWidth, DesktopHeight, "full-screen", fitted));
            ASSERT_NO_FATAL_FAILURE(
                TapAndExpect(session, "F11", true, ScreenWidth, ScreenHeight, "windowed", oneToOne));
            ASSERT_NO_FATAL_FAILURE(
                TapAndExpect(session, "F4", false, DesktopWidth, DesktopHeight, "maximised", fitted));
            ASSERT_NO_FATAL_FAILURE(
                TapAndExpect(session, "F4", false, ScreenWidth, ScreenHeight, "scale-1", oneToOne));
        }
    }

    // What a back end's run writes in its log: lines it has and lines it lacks.
    struct BackEnd {
        const char* name;   // MD_BACK_END's value
        bool windowSteps;   // resized, and the keys where asked
        std::vector<const char*> logHas;
        std::vector<const char*> logLacks;
    };

    // Plays the demo in a window on the back end: its greeting, compared with the
    // reference (taken from this run when there is none yet), the window's steps where
    // asked, the close and the log.
    void PlayInAWindow(const BackEnd& backEnd, bool keySteps, std::optional<Greeting>& reference)
    {
        Session session;
        session.folder = folder_ / backEnd.name;
        const fs::path game = session.folder / "game";
        GameData::WritePlayableGame(game.string(), Demo::DemoGame());
        session.server = std::make_unique<XServer>(DesktopWidth, DesktopHeight, session.folder);
        ASSERT_EQ(session.server->Error(), "");
        session.player = e2e::desktop::StartPlayer(MD_GAME_EXE, *session.server, game, session.folder,
                                                   {"Test_Of_Main"}, backEnd.name);
        ASSERT_TRUE(session.player->Started());

        const std::optional<Greeting> greeting = SettleGreeting(session);
        ASSERT_TRUE(greeting);
        if (!reference)
            reference = greeting;
        const e2e::FrameTolerance tolerance = e2e::DemoGreetingTolerance();
        const std::vector<std::uint8_t> still = StillInBoth(*greeting, *reference);
        EXPECT_GE(std::count(still.begin(), still.end(), 1), ScreenWidth * ScreenHeight * 2 / 3);
        const std::string unlike = UnlikeTheGreeting(greeting->picture, reference->picture, still, tolerance);
        EXPECT_EQ(unlike, "");
        if (!unlike.empty())
            GameData::WritePng((session.folder / "greeting.png").string(), greeting->picture);

        const auto fitted = [&](const RgbaImage& shot) {
            return UnlikeTheFittedGreeting(shot, reference->picture, still);
        };
        const auto oneToOne = [&](const RgbaImage& shot) {
            return UnlikeTheGreeting(shot, reference->picture, still, tolerance);
        };
        if (backEnd.windowSteps) {
            ASSERT_NO_FATAL_FAILURE(WindowSteps(session, fitted, oneToOne, keySteps));
        }

        const e2e::desktop::WindowId window = session.FindWindow();
        ASSERT_NE(window, 0u);
        const Clock::time_point closed = Clock::now();
        session.server->Close(window);
        const std::optional<int> status = session.player->Wait(EndDeadline);
        const double seconds = std::chrono::duration<double>(Clock::now() - closed).count();
        ASSERT_TRUE(status) << "the player did not end after its window was closed";
        EXPECT_EQ(*status, 0);
        std::printf("[ desktop  ] %s: %.2f s from the window's close to the player's end\n", backEnd.name, seconds);
        RecordProperty(std::string(backEnd.name) + "_close_seconds", std::to_string(seconds));

        const std::vector<std::uint8_t> bytes = e2e::ReadBytes(game / "Log.txt");
        const std::string log(bytes.begin(), bytes.end());
        for (const char* line : backEnd.logHas)
            EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
        for (const char* line : backEnd.logLacks)
            EXPECT_EQ(log.find(line), std::string::npos) << line << "\n" << log;
        EXPECT_NE(log.find("\tTotal size:0(0.000kb)  Alloc num:0"), std::string::npos) << log;
    }

    // Each back end in turn, the software one first for the reference.
    void PlayEachBackEnd(bool keySteps)
    {
        const BackEnd backEnds[] = {
            {"software", false, {"d3d11.dll の読み込み.... 失敗"}, {"使用する機能レベル", "IDirect3DDevice9"}},
            {"d3d11",
             true,
             {"使用する機能レベル:D3D_FEATURE_LEVEL_11_0", "Direct3D11 のオブジェクト合計数 : 0"},
             {"IDirect3DDevice9"}},
            {"d3d9",
             true,
             {"IDirect3DDevice9Ex オブジェクトを取得します", "Direct3DDevice9 の解放 2"},
             {"使用する機能レベル"}},
        };
        std::optional<Greeting> reference;   // the software run's
        for (const BackEnd& backEnd : backEnds) {
            SCOPED_TRACE(backEnd.name);
            PlayInAWindow(backEnd, keySteps, reference);
            ASSERT_TRUE(reference) << "no greeting from the software run to compare with";
        }
    }

    void FullScreenFromTheWindowManagersMaximise(bool andBack);
};

TEST_F(DesktopWindowEndToEndTest, EachBackEndShowsTheGreetingFitsItToTheWindowAndEndsWhenClosed)
{
    PlayEachBackEnd(false);
}

TEST_F(DesktopWindowEndToEndTest, FullScreenAndF4AndBackGiveTheWindowBackAtScaleOne)
{
    PlayEachBackEnd(true);
}

// A resize that the picture's shape would carry past the screen's edge, worked out by
// hand. On a 1024 x 768 screen without a window manager the 640 x 480 window starts
// centred, at ((1024 - 640) / 2, (768 - 480) / 2) = (192, 144). Asked for 1000 x 500 there
// (its top-left corner stays), the width leads (1000 / 640 > 500 / 480) and the 4:3 shape
// would make it 1000 x 750, its bottom-right corner at (1192, 894), off the screen. From
// the corner that stays there are 1024 - 192 = 832 pixels to the right and 768 - 144 = 624
// down: 832 wide is 832 x 480 / 640 = 624 high, so the window becomes 832 x 624 at (192,
// 144), its bottom-right corner on the screen's, and the picture fills it at 1.3 (the
// fitted picture of the top of the file: s = min(832 / 640, 624 / 480)). The software back
// end draws it: the sizing is the same for every back end.
TEST_F(DesktopWindowEndToEndTest, AResizeKeepsTheWindowOnTheScreen)
{
    constexpr int SmallScreenWidth = 1024;
    constexpr int SmallScreenHeight = 768;
    const Geometry centred{192, 144, ScreenWidth, ScreenHeight};
    const Geometry kept{192, 144, 832, 624};
    const auto text = [](const std::optional<Geometry>& g) {
        return g ? std::to_string(g->width) + " x " + std::to_string(g->height) + " at (" + std::to_string(g->x) +
                       ", " + std::to_string(g->y) + ")"
                 : std::string("gone");
    };

    Session session;
    session.folder = folder_ / "resize";
    const fs::path game = session.folder / "game";
    GameData::WritePlayableGame(game.string(), Demo::DemoGame());
    session.server = std::make_unique<XServer>(SmallScreenWidth, SmallScreenHeight, session.folder);
    ASSERT_EQ(session.server->Error(), "");
    session.player =
        e2e::desktop::StartPlayer(MD_GAME_EXE, *session.server, game, session.folder, {"Test_Of_Main"}, "software");
    ASSERT_TRUE(session.player->Started());
    const std::optional<Greeting> greeting = SettleGreeting(session);
    ASSERT_TRUE(greeting);
    ASSERT_EQ(session.WindowGeometry(), centred) << text(session.WindowGeometry());

    const e2e::desktop::WindowId window = session.FindWindow();
    ASSERT_NE(window, 0u);
    session.server->Resize(window, 1000, 500);
    const bool sized = e2e::WaitUntil(StepDeadline, [&] { return session.WindowGeometry() == kept; });
    ASSERT_TRUE(sized) << "the window is " << text(session.WindowGeometry()) << ", not " << text(kept);
    ExpectPicture(session, "resized-1000x500", [&](const RgbaImage& shot) {
        return UnlikeTheFittedGreeting(shot, greeting->picture, greeting->still);
    });
    // Still there, all of it on the screen, once the picture has settled.
    EXPECT_EQ(session.WindowGeometry(), kept) << text(session.WindowGeometry());

    session.server->Close(window);
    const std::optional<int> status = session.player->Wait(EndDeadline);
    ASSERT_TRUE(status) << "the player did not end after its window was closed";
    EXPECT_EQ(*status, 0);
}

// Under a window manager (see the top of the file): its maximise, full screen from there
// and, with `andBack`, back to its maximise.
void DesktopWindowEndToEndTest::FullScreenFromTheWindowManagersMaximise(bool andBack)
{
    Session session;
    session.folder = folder_ / "openbox";
    const fs::path game = session.folder / "game";
    GameData::WritePlayableGame(game.string(), Demo::DemoGame());
    session.server = std::make_unique<XServer>(DesktopWidth, DesktopHeight, session.folder, true);
    ASSERT_EQ(session.server->Error(), "");
    session.player =
        e2e::desktop::StartPlayer(MD_GAME_EXE, *session.server, game, session.folder, {"Test_Of_Main"}, "d3d11");
    ASSERT_TRUE(session.player->Started());
    const std::optional<Greeting> greeting = SettleGreeting(session);
    ASSERT_TRUE(greeting);
    const auto fitted = [&](const RgbaImage& shot) {
        return UnlikeTheFittedGreeting(shot, greeting->picture, greeting->still);
    };

    // The manager's maximise, as its title bar's button asks for it: the window fills the
    // screen's width and keeps a title bar above it, so its height is less than the
    // screen's.
    ASSERT_NO_FATAL_FAILURE(FocusWindow(session, "maximised"));
    session.server->Maximise(session.FindWindow());
    std::optional<Geometry> maximised;
    const bool managed = e2e::WaitUntil(StepDeadline, [&] {
        maximised = session.WindowGeometry();
        return session.server->IsMaximised(session.FindWindow()) && maximised &&
               maximised->width == DesktopWidth && maximised->height > ScreenHeight &&
               maximised->height < DesktopHeight;
    });
    ASSERT_TRUE(managed) << "the window manager's maximise: the window is " << Describe(maximised, true)
                         << (session.server->IsMaximised(session.FindWindow()) ? ", maximised" : ", not maximised");
    ExpectPicture(session, "maximised", fitted);
    maximised = session.WindowGeometry();
    ASSERT_TRUE(maximised);

    // Full screen: the whole screen, no frame; then the manager's maximise again, with
    // its title bar, where it was.
    ASSERT_NO_FATAL_FAILURE(TapAndExpect(session, "F11", true, Geometry{0, 0, DesktopWidth, DesktopHeight}, true,
                                         "full-screen", fitted));
    if (andBack) {
        ASSERT_NO_FATAL_FAILURE(TapAndExpect(session, "F11", true, *maximised, true, "maximised-again", fitted));
        EXPECT_TRUE(session.server->IsMaximised(session.FindWindow()));
    }

    const e2e::desktop::WindowId window = session.FindWindow();
    ASSERT_NE(window, 0u);
    session.server->Close(window);
    const std::optional<int> status = session.player->Wait(EndDeadline);
    ASSERT_TRUE(status) << "the player did not end after its window was closed";
    EXPECT_EQ(*status, 0);
}

TEST_F(DesktopWindowEndToEndTest, FullScreenFromTheWindowManagersMaximiseFillsTheScreen)
{
    FullScreenFromTheWindowManagersMaximise(false);
}

TEST_F(DesktopWindowEndToEndTest, FullScreenFromTheWindowManagersMaximiseComesBackMaximised)
{
    FullScreenFromTheWindowManagersMaximise(true);
}

}  // namespace

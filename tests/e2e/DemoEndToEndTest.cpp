// The demo game played end to end through the runner: its windows look like windows, its
// choice cursor follows Down, its pond stops the hero, its song is heard.
//
// Worked out from the demo's description and the drawing rules:
// - Timing (stepped clock): start-up presents 9 screens, the scene's first frame is
//   frame 10 and every later present is one update. The greeting (a parallel common
//   event) starts in update 1: it shows the frame picture and opens the message; the
//   message, 52 display units at 4 a frame after a delay of 1, is fully shown by update
//   15, so the choice under it answers keys from then on. The runs below press keys from
//   frame 40 on.
// - The message frame: picture 10, a window frame (a figure named by the skin file) of
//   624 x 176 at (8, 292), top-left anchored, opacity 255, blend 0. Its corner parts are
//   the skin's 8 x 8 corners drawn 1 : 1 at the rectangle's corners; the edges and the
//   centre are stretched, and the skin's rows (top and bottom edges) and columns (left
//   and right edges) are uniform along the stretch, so every frame pixel is a skin pixel:
//   skin (i, j) at (8 + i, 292 + j) in the top-left corner, the top edge's row j at
//   y = 292 + j, the right edge's column i at x = 8 + 624 - 24 + 16 + i, and so on.
//   Blend 0 at 255 copies opaque pixels; the corner's transparent pixel shows the map.
// - The choice cursor: with data version 10000 (from 230 on) and pixel scale 1, the
//   choice offsets are 14 / 1 = 14 and o = min(14, 4) = 4, so line i's rectangle is
//   left x - 4, right x + width + 4, top T + y + 14 - 3, bottom T + L + y + 14 + 3
//   (T, L the line's top and height in the choice layout, x, y, width the window's).
//   The cursor's nine parts (frame f = counter / 5) are stretched into it; its bottom
//   edge part has the 2-pixel ring in rows 6 and 7, so the rectangle's rows bottom - 2
//   and bottom - 1 hold the frame's colour K along the edge. It is drawn in blend mode 1
//   (cursor blend 0 + 1) at the blink alpha a over the skin's fill F (the skin, faded in
//   to 255 by then, is a plain copy): a channel is K when a is 255, else
//   (F x 256 + (K - F) x a) >> 8. The text of the line below is "Rest", far left of the
//   sampled column right - 9.
// - The pond: tiles 13 to 17 of rows 9 to 12 carry the water autotile (tile id 1, flag
//   0x0F: every edge blocked) on layer 1 under the empty base tile (id 32, flag 0x200:
//   the layer below decides). The hero starts at tile (10, 8); one step down puts it on
//   (10, 9); walking right it passes (11, 9) and (12, 9) and is refused at (13, 9): its
//   half-tile position ends at (24, 18).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "DemoGameDesc.h"
#include "EndToEndSupport.h"
#include "GuruGuruSmf.h"
#include "HeadlessRunner.h"
#include "ImageWriter.h"
#include "PlayableGameWriter.h"
#include "TheoraTestReader.h"
#include "TheoraWriter.h"
#include "app/AppInternal.h"
#include "picture/Picture.h"
#include "text/ChoiceWindow.h"
#include "text/MessageWindow.h"

namespace {

namespace fs = std::filesystem;
using e2e::KeyHeld;
using e2e::ReadBytes;
using GameData::RgbaImage;
using GameData::RgbaPixel;

// Player's half-tile X and Y (read-only character values).
constexpr std::int32_t PlayerX = 9180002;
constexpr std::int32_t PlayerY = 9180003;

void Add(Headless::RunOptions& options, const std::vector<Headless::ScriptEvent>& events)
{
    options.events.insert(options.events.end(), events.begin(), events.end());
}

void ExpectCleanRun(const Headless::RunResult& result)
{
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_TRUE(result.boxes.empty()) << result.boxes.front().caption << ": " << result.boxes.front().text;
    EXPECT_TRUE(result.problems.empty()) << result.problems.front();
}

RgbaPixel Skin(int x, int y)
{
    return GameData::WindowSkinPixel(Demo::SkinPart, x, y, Demo::SkinBorder, Demo::SkinLight, Demo::SkinFill);
}

std::string Text(const RgbaPixel& p)
{
    return std::to_string(p.r) + "," + std::to_string(p.g) + "," + std::to_string(p.b);
}

bool SameColour(const RgbaPixel& a, const RgbaPixel& b)
{
    return a.r == b.r && a.g == b.g && a.b == b.b;
}

using DemoEndToEndTest = e2e::GameFolderTest;

TEST_F(DemoEndToEndTest, TheGreetingIsFramedByTheWindowSkinAndTheCursorFollowsDown)
{
    GameData::WritePlayableGame(folder_.string(), Demo::DemoGame());
    Headless::RunOptions options;
    options.gameFolder = folder_.string();
    options.steppedClock = true;
    options.frames = 60;
    options.pngs = {{40, (folder_ / "before.png").string()}, {50, (folder_ / "after.png").string()}};
    Add(options, KeyHeld(SDL_SCANCODE_DOWN, 42, 43));
    struct Seen {
        int messageOpen = 0, choiceOpen = 0, cursor = -1, counter = 0, blink = 0, alpha = 0;
        int x = 0, y = 0, width = 0;
        std::vector<std::int32_t> tops, heights;
    };
    Seen at40, at50;
    options.onFrame = [&](int frame) {
        if (frame != 40 && frame != 50)
            return;
        Seen& seen = frame == 40 ? at40 : at50;
        seen = Seen{MessageWin.openFlag, ChoiceWin.openFlag, ChoiceWin.cursor, ChoiceWin.cursorCounter,
                    ChoiceWin.blinkAlpha, ChoiceWin.alpha, ChoiceWin.x, ChoiceWin.y, ChoiceWin.width,
                    ChoiceWin.text.lineTops, ChoiceWin.text.lineHeights};
    };
    const Headless::RunResult result = Headless::RunGame(options);
    ExpectCleanRun(result);

    // The message and the choice wait at frame 40; Down moved the cursor to the second
    // line by frame 50.
    EXPECT_EQ(at40.messageOpen, 1);
    EXPECT_EQ(at40.choiceOpen, 1);
    EXPECT_EQ(at40.cursor, 0);
    ASSERT_EQ(at50.choiceOpen, 1);
    ASSERT_EQ(at50.cursor, 1);
    ASSERT_EQ(at50.alpha, 255);

    // The message frame, pixel for pixel where the skin's rings lie.
    const RgbaImage before = GameData::DecodePng(ReadBytes(folder_ / "before.png"));
    ASSERT_EQ(before.width, 640);
    const int left = Demo::FrameX;
    const int top = Demo::FrameY;
    const int right = Demo::FrameX + Demo::FrameWidth;    // exclusive
    const int bottom = Demo::FrameY + Demo::FrameHeight;  // exclusive
    const int part = Demo::SkinPart;
    const int skin = 3 * part;
    struct Probe {
        int x, y;
        RgbaPixel expected;
    };
    const Probe probes[] = {
        {left + 1, top + 1, Skin(1, 1)},                               // corner ring
        {left + 2, top + 2, Skin(2, 2)},                               // corner light ring
        {left + 5, top + 5, Skin(5, 5)},                               // corner fill
        {320, top, Skin(part + 3, 0)},                                 // top edge, stretched
        {320, top + 2, Skin(part + 3, 2)},
        {320, top + 4, Skin(part + 3, 4)},
        {right - 1, 380, Skin(skin - 1, part + 3)},                    // right edge
        {right - 3, 380, Skin(skin - 3, part + 3)},
        {600, bottom - 1, Skin(part + 3, skin - 1)},                   // bottom edge
        {right - 2, bottom - 2, Skin(skin - 2, skin - 2)},             // bottom-right corner
        {right - 40, top + 40, Skin(part + 3, part + 3)},              // centre fill
    };
    for (const Probe& probe : probes)
        EXPECT_EQ(Text(before.At(probe.x, probe.y)), Text(probe.expected)) << "at (" << probe.x << ", " << probe.y << ")";
    // The skin's cut-off corner pixel lets the field through.
    EXPECT_FALSE(SameColour(before.At(left, top), Demo::SkinBorder));

    // The cursor's bottom ring on the second line, over the skin's fill.
    const RgbaImage after = GameData::DecodePng(ReadBytes(folder_ / "after.png"));
    ASSERT_GE(at50.tops.size(), 3u);
    ASSERT_GE(at50.heights.size(), 3u);
    constexpr int Offset = 14;
    const int cursorRight = at50.x + at50.width + 4;
    const int cursorBottom = at50.tops[1] + at50.heights[1] + at50.y + Offset + 3;
    const int frame = std::min(at50.counter / 5, Demo::CursorFrames - 1);
    const RgbaPixel k = Demo::CursorColours[static_cast<std::size_t>(frame)];
    const int a = at50.blink;
    auto blend = [a](int s, int d) { return a == 255 ? s : (d * 256 + (s - d) * a) >> 8; };
    const RgbaPixel expected{static_cast<std::uint8_t>(blend(k.r, Demo::SkinFill.r)),
                             static_cast<std::uint8_t>(blend(k.g, Demo::SkinFill.g)),
                             static_cast<std::uint8_t>(blend(k.b, Demo::SkinFill.b)), 255};
    for (int row : {cursorBottom - 2, cursorBottom - 1})
        EXPECT_EQ(Text(after.At(cursorRight - 9, row)), Text(expected)) << "cursor row " << row;
    // Below the ring the skin's fill again; at frame 40, before Down, the same place
    // showed the fill too (the cursor was on the first line).
    EXPECT_EQ(Text(after.At(cursorRight - 9, cursorBottom)), Text(Demo::SkinFill));
    EXPECT_EQ(Text(before.At(cursorRight - 9, cursorBottom - 2)), Text(Demo::SkinFill));
}

TEST_F(DemoEndToEndTest, TheHeroStopsAtThePondsEdge)
{
    GameData::WritePlayableGame(folder_.string(), Demo::DemoGame());
    Headless::RunOptions options;
    options.gameFolder = folder_.string();
    options.steppedClock = true;
    options.frames = 300;
    Add(options, KeyHeld(SDL_SCANCODE_RETURN, 40, 41));   // answers the greeting
    Add(options, KeyHeld(SDL_SCANCODE_DOWN, 70, 71));     // one step down
    Add(options, KeyHeld(SDL_SCANCODE_RIGHT, 110, 290));  // right, into the pond
    options.variables = {Demo::ChoiceVariable, PlayerX, PlayerY};
    const Headless::RunResult result = Headless::RunGame(options);
    ExpectCleanRun(result);
    ASSERT_EQ(result.variables.size(), 3u);
    EXPECT_EQ(result.variables[0].second, "1");
    EXPECT_EQ(result.variables[1].second, std::to_string(2 * (Demo::PondLeft - 1)));
    EXPECT_EQ(result.variables[2].second, std::to_string(2 * Demo::PondTop));
}

// The screen's movie: the hero walks from its start (10, 8) up three tiles to (10, 5)
// and right five to (15, 5), in front of the screen at (16, 5), facing it; Enter there
// shows the movie as picture 2 at (240, 100) and waits 250 frames before erasing it.
// While it plays, the 160 x 120 rectangle at (240, 100) is one of the movie's frames as
// libtheora decodes it, by the table rule (a plain copy: opacity 255, no alpha); after the
// wait the picture is gone.
TEST_F(DemoEndToEndTest, TheScreenPlaysItsMovieAsAPictureAndTakesItAway)
{
    const GameData::PlayableGameDesc game = Demo::DemoGame();
    GameData::WritePlayableGame(folder_.string(), game);
    const auto file = std::find_if(game.files.begin(), game.files.end(),
                                   [](const auto& entry) { return entry.first == Demo::MovieFile; });
    ASSERT_NE(file, game.files.end());
    const theora_test::DecodedMovie movie = theora_test::ReadMovie(file->second);
    ASSERT_TRUE(movie.ok);
    ASSERT_EQ(movie.packets.size(), 40u);

    Headless::RunOptions options;
    options.gameFolder = folder_.string();
    options.steppedClock = true;
    options.frames = 640;
    Add(options, KeyHeld(SDL_SCANCODE_RETURN, 40, 41));   // answers the greeting
    for (int step = 0; step < 3; ++step)
        Add(options, KeyHeld(SDL_SCANCODE_UP, 70 + 30 * step, 71 + 30 * step));
    for (int step = 0; step < 5; ++step)
        Add(options, KeyHeld(SDL_SCANCODE_RIGHT, 170 + 30 * step, 171 + 30 * step));
    Add(options, KeyHeld(SDL_SCANCODE_RETURN, 340, 341));   // at the screen
    const std::string shot = (folder_ / "frame400.png").string();
    options.pngs[400] = shot;
    int playingAt400 = -100;
    bool shownAt630 = true;
    options.onFrame = [&](int frame) {
        if (frame == 400 || frame == 630) {
            bool shown = false;
            for (const Picture& picture : Pictures.pictures)
                if (picture.id == Demo::MoviePicture) {
                    shown = true;
                    if (frame == 400)
                        playingAt400 = picture.moviePlaying;
                }
            if (frame == 630)
                shownAt630 = shown;
        }
    };
    options.variables = {PlayerX, PlayerY};
    const Headless::RunResult result = Headless::RunGame(options);
    ExpectCleanRun(result);
    ASSERT_EQ(result.variables.size(), 2u);
    EXPECT_EQ(result.variables[0].second, std::to_string(2 * (Demo::ScreenX - 1)));
    EXPECT_EQ(result.variables[1].second, std::to_string(2 * Demo::ScreenY));
    EXPECT_EQ(playingAt400, 1);
    EXPECT_FALSE(shownAt630);

    const RgbaImage frame = GameData::DecodePng(ReadBytes(shot));
    ASSERT_EQ(frame.width, 640);
    auto matches = [&frame](const theora_test::DecodedPicture& picture) {
        for (int y = 0; y < Demo::MovieHeight; ++y)
            for (int x = 0; x < Demo::MovieWidth; ++x) {
                const std::uint32_t rgb = picture.TableRgb(x, y);
                const RgbaPixel& seen = frame.At(Demo::MovieX + x, Demo::MovieY + y);
                if (seen.r != (rgb >> 16 & 0xFF) || seen.g != (rgb >> 8 & 0xFF) || seen.b != (rgb & 0xFF))
                    return false;
            }
        return true;
    };
    EXPECT_TRUE(std::any_of(movie.packets.begin(), movie.packets.end(), matches))
        << "the screen's rectangle is none of the movie's frames";
}

TEST_F(DemoEndToEndTest, TheFieldsSongIsHeard)
{
    GameData::WritePlayableGame(folder_.string(), Demo::DemoGame());
    const fs::path capture = folder_ / "output.raw";
    Headless::RunOptions options;
    options.gameFolder = folder_.string();
    options.audioFile = capture.string();
    options.frames = 60 * 40;   // a ceiling: the run ends on the song's time
    int songMs = -1;
    options.closeWhen = [&songMs](int) {
        GGS4PLAYERSTATUS status{};
        status.state = -1;
        if (MidiModule.getPlayerStatus != nullptr) {
            const auto get =
                reinterpret_cast<GGS4GetPlayerStatusFn>(reinterpret_cast<void (*)()>(MidiModule.getPlayerStatus));
            get(&status, static_cast<int>(sizeof status));
        }
        songMs = status.state == GGS4_PLAYING ? status.time : -1;
        return songMs >= 3000;
    };
    const Headless::RunResult result = Headless::RunGame(options);
    ExpectCleanRun(result);
    ASSERT_GE(songMs, 3000) << "the song did not play for 3 seconds";

    // Stereo 32-bit float frames: the loudest sample of the output is well above silence.
    const std::vector<std::uint8_t> bytes = ReadBytes(capture);
    ASSERT_GE(bytes.size(), 8u * 44100u);
    float peak = 0.0f;
    for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) {
        float sample = 0.0f;
        std::memcpy(&sample, bytes.data() + i, 4);
        peak = std::max(peak, std::fabs(sample));
    }
    EXPECT_GT(peak, 0.02f);
}

}  // namespace

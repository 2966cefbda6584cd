// The demo game played end to end through the runner: its windows look like windows, its
// choice cursor follows Down, its choice stays clear of the hero, its three answers (and
// Cancel, which answers "Rest") each show their own result, its pond stops the hero, its
// song is heard, its movie plays on the screen's tile; its pond and flowers are drawn from
// their autotiles and move, its hero stands out from the grass, and its song and its
// movie's tone sound about as loud as each other.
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
// - Both back ends: the demo in test play (which writes the library's log) on Direct3D
//   11 shows the frames of its software run, 12 (the greeting opening over the field)
//   and 57 (the message and the choice waiting), within the device's tolerances: 2 per
//   channel where the device rounds what the software shifts; 3 for the panorama, the
//   window skin and the cursor, images with an alpha channel blended below 255; 10 in the
//   rows of the message's and the choice's text, for the glyphs' partly covered pixels
//   (left out for now: see the test).
//   Graphics end releases every Direct3D 11 object the library made, so the object-count
//   dump in the log adds up to 0.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "DemoGameDesc.h"
#include "DemoGreetingTolerance.h"
#include "EndToEndSupport.h"
#include "GuruGuruSmf.h"
#include "HeadlessRunner.h"
#include "ImageWriter.h"
#include "MdLog.h"
#include "PlayableGameWriter.h"
#include "TheoraTestReader.h"
#include "TheoraWriter.h"
#include "app/AppInternal.h"
#include "map/GameSystemState.h"
#include "map/MapState.h"
#include "picture/Picture.h"
#include "text/ChoiceWindow.h"
#include "text/MessageWindow.h"

namespace MD_FILE_LOCAL {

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

TEST_F(DemoEndToEndTest, TheFieldAndTheGreetingLookTheSameOnDirect3D11AndDirect3D9AndNoDeviceObjectIsLeft)
{
    GameData::WritePlayableGame(folder_.string(), Demo::DemoGame());
    // The log keeps the folder of its first line for the process: these runs write their own.
    MdLib::CloseLogFile();
    MdLib::ClearLogFolder();
    Headless::RunOptions options;
    options.gameFolder = folder_.string();
    options.gameWords = {"Test_Of_Main"};
    options.steppedClock = true;
    options.frames = 57;
    options.pngs = {{12, (folder_ / "frame12.png").string()}, {57, (folder_ / "frame57.png").string()}};
    e2e::ExpectRunWentWell(Headless::RunGame(options), 57);
    MdLib::CloseLogFile();
    MdLib::ClearLogFolder();
    std::error_code ignored;
    fs::remove(folder_ / "Log.txt", ignored);

    const e2e::FrameTolerance tolerance = e2e::DemoGreetingTolerance();
    e2e::ExpectDirect3D11CloseToSoftware(options, tolerance);
    MdLib::CloseLogFile();
    MdLib::ClearLogFolder();
    const std::vector<std::uint8_t> bytes = ReadBytes(folder_ / "Log.txt");
    const std::string log(bytes.begin(), bytes.end());
    EXPECT_NE(log.find("d3d11.dll の読み込み.... 成功"), std::string::npos) << log;
    EXPECT_NE(log.find("Direct3D11 のオブジェクト合計数 : 0"), std::string::npos) << log;

    // The same frames on Direct3D 9, which draws its glyphs from the same device texture
    // cache as Direct3D 11: the software tolerance, and within 1 of the Direct3D 11 frames.
    fs::remove(folder_ / "Log.txt", ignored);
    e2e::ExpectDirect3D9CloseToSoftware(options, tolerance);
    MdLib::CloseLogFile();
    MdLib::ClearLogFolder();
    const std::vector<std::uint8_t> bytes9 = ReadBytes(folder_ / "Log.txt");
    const std::string log9(bytes9.begin(), bytes9.end());
    EXPECT_NE(log9.find("IDirect3DDevice9Ex オブジェクトを取得します.... "), std::string::npos) << log9;
    EXPECT_NE(log9.find("Direct3DDevice9 の解放 2"), std::string::npos) << log9;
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
// (frame 340) shows the movie as picture 2 and waits 250 frames before erasing it. The
// screen's tile on the one-screen field covers x 16 x 32 = 512 to 543 and y 5 x 32 = 160
// to 191; the movie is 32 x 32 and shown top-left anchored at (512, 160) at 100 %, so
// while it plays that rectangle is one of the movie's frames as libtheora decodes it, by
// the table rule (a plain copy: opacity 255, no alpha), and nothing outside it changes:
// the ring of pixels around it and the sign's tile (7, 6), x 224 to 255 and y 192 to 223,
// read as at frame 330, when the hero already stood there and nothing else moved near.
// After the wait the picture is gone.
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
    const std::string before = (folder_ / "frame330.png").string();
    const std::string shot = (folder_ / "frame400.png").string();
    options.pngs[330] = before;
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
    const RgbaImage earlier = GameData::DecodePng(ReadBytes(before));
    ASSERT_EQ(frame.width, 640);
    ASSERT_EQ(earlier.width, 640);
    constexpr int TileLeft = 512, TileTop = 160, TileSize = 32;
    ASSERT_EQ(Demo::MovieWidth, TileSize);
    ASSERT_EQ(Demo::MovieHeight, TileSize);
    auto matches = [&frame](const theora_test::DecodedPicture& picture) {
        for (int y = 0; y < TileSize; ++y)
            for (int x = 0; x < TileSize; ++x) {
                const std::uint32_t rgb = picture.TableRgb(x, y);
                const RgbaPixel& seen = frame.At(TileLeft + x, TileTop + y);
                if (seen.r != (rgb >> 16 & 0xFF) || seen.g != (rgb >> 8 & 0xFF) || seen.b != (rgb & 0xFF))
                    return false;
            }
        return true;
    };
    EXPECT_TRUE(std::any_of(movie.packets.begin(), movie.packets.end(), matches))
        << "the screen's tile is none of the movie's frames";
    auto unchanged = [&](int x, int y) {
        EXPECT_EQ(Text(frame.At(x, y)), Text(earlier.At(x, y))) << "at (" << x << ", " << y << ")";
    };
    for (int k = -1; k <= TileSize; ++k) {
        unchanged(TileLeft + k, TileTop - 1);
        unchanged(TileLeft + k, TileTop + TileSize);
        unchanged(TileLeft - 1, TileTop + k);
        unchanged(TileLeft + TileSize, TileTop + k);
    }
    for (int y = 192; y < 224; ++y)
        for (int x = 224; x < 256; ++x)
            unchanged(x, y);
}

// The greeting's choice and its answers. The choice is centred at x 480 with its top at
// y 168, right of the hero, whose tile (10, 8) covers x 320 to 351 and y 256 to 287: with
// the choice open (frame 40) that tile reads as at frame 12, before the choice opened.
// Each answer, taken at frame 44, shows its own result; at frame 75:
// - "Watch the walker" (confirm): the walker (map event 0) flashes for 60 frames, so some
//   are left; the colour tone stays at none (target 0, 0, 0), and the grass at (40, 200),
//   tile (1, 6), far from the walker, the sign and the windows, reads as at frame 12.
// - "Look at the sky" (Down, confirm): the tone heads for the evening's 110, 85, 70 %;
//   each component c becomes (c - 100) x 255 / 100 truncated: 25, -38, -76.
// - "Rest" (Up, which wraps to the last line, then confirm): the tone heads for 40, 40,
//   60 %: -153, -153, -102; it comes back after the rest, 0, 0, 0 by frame 200.
// - Cancel: the choice's cancel case is "Rest", so it answers 3, and every frame from the
//   answer on is that of the confirmed "Rest".
// The grass at (40, 200) differs between the three results. The answers (1 to 3) are in
// the choice variable by frame 200.
TEST_F(DemoEndToEndTest, TheChoiceLeavesTheHeroInSightAndEachAnswerShowsItsOwnResult)
{
    GameData::WritePlayableGame(folder_.string(), Demo::DemoGame());
    struct Run {
        const char* what;
        SDL_Scancode first;     // pressed at frame 40 (none: SDL_SCANCODE_UNKNOWN)
        SDL_Scancode answering; // pressed at frame 44
        int answer;
        std::array<int, 3> toneTarget;
        bool walkerFlashing;
    };
    const Run runs[] = {
        {"confirm", SDL_SCANCODE_UNKNOWN, SDL_SCANCODE_RETURN, 1, {0, 0, 0}, true},
        {"down, confirm", SDL_SCANCODE_DOWN, SDL_SCANCODE_RETURN, 2, {25, -38, -76}, false},
        {"up, confirm", SDL_SCANCODE_UP, SDL_SCANCODE_RETURN, 3, {-153, -153, -102}, false},
        {"cancel", SDL_SCANCODE_UNKNOWN, SDL_SCANCODE_ESCAPE, 3, {-153, -153, -102}, false},
    };
    struct Outcome {
        RgbaImage at75;
        std::array<int, 3> toneTarget{};
        std::array<int, 3> toneAt200{};
        int flashLeft = 0;
        std::string variable;
    };
    std::vector<Outcome> outcomes(std::size(runs));
    RgbaImage at12, at40;
    int choiceOpenAt40 = 0;
    for (std::size_t i = 0; i < std::size(runs); ++i) {
        const Run& run = runs[i];
        Outcome& outcome = outcomes[i];
        SCOPED_TRACE(run.what);
        Headless::RunOptions options;
        options.gameFolder = folder_.string();
        options.steppedClock = true;
        options.frames = 200;
        if (run.first != SDL_SCANCODE_UNKNOWN)
            Add(options, KeyHeld(run.first, 40, 41));
        Add(options, KeyHeld(run.answering, 44, 45));
        const fs::path shot75 = folder_ / ("answer" + std::to_string(i) + "-75.png");
        options.pngs[75] = shot75.string();
        if (i == 0) {
            options.pngs[12] = (folder_ / "at12.png").string();
            options.pngs[40] = (folder_ / "at40.png").string();
        }
        options.onFrame = [&outcome, &choiceOpenAt40, i](int frame) {
            if (frame == 40 && i == 0)
                choiceOpenAt40 = ChoiceWin.openFlag;
            if (frame == 75) {
                for (std::size_t k = 0; k < 3; ++k)
                    outcome.toneTarget[k] = SystemState.toneTarget[k];
                outcome.flashLeft = Map_Current().events.empty() ? 0 : Map_Current().events[0].flashLeft;
            }
            if (frame == 200)
                for (std::size_t k = 0; k < 3; ++k)
                    outcome.toneAt200[k] = SystemState.tone[k];
        };
        options.variables = {Demo::ChoiceVariable};
        const Headless::RunResult result = Headless::RunGame(options);
        ExpectCleanRun(result);
        ASSERT_EQ(result.variables.size(), 1u);
        outcome.variable = result.variables[0].second;
        outcome.at75 = GameData::DecodePng(ReadBytes(shot75));
        ASSERT_EQ(outcome.at75.width, 640);
        if (i == 0) {
            at12 = GameData::DecodePng(ReadBytes(folder_ / "at12.png"));
            at40 = GameData::DecodePng(ReadBytes(folder_ / "at40.png"));
        }
    }

    // The hero in sight while the choice waits.
    ASSERT_EQ(choiceOpenAt40, 1);
    ASSERT_EQ(at12.width, 640);
    ASSERT_EQ(at40.width, 640);
    for (int y = 256; y < 288; ++y)
        for (int x = 320; x < 352; ++x)
            ASSERT_EQ(Text(at40.At(x, y)), Text(at12.At(x, y))) << "hero's tile at (" << x << ", " << y << ")";

    for (std::size_t i = 0; i < std::size(runs); ++i) {
        const Run& run = runs[i];
        const Outcome& outcome = outcomes[i];
        SCOPED_TRACE(run.what);
        EXPECT_EQ(outcome.variable, std::to_string(run.answer));
        EXPECT_EQ(outcome.toneTarget, run.toneTarget);
        EXPECT_EQ(outcome.flashLeft > 0, run.walkerFlashing) << outcome.flashLeft;
        // Only the evening stays.
        EXPECT_EQ(outcome.toneAt200, run.answer == 2 ? run.toneTarget : (std::array<int, 3>{0, 0, 0}));
    }
    const auto grass = [](const RgbaImage& image) { return Text(image.At(40, 200)); };
    EXPECT_EQ(grass(outcomes[0].at75), grass(at12));
    EXPECT_NE(grass(outcomes[1].at75), grass(outcomes[0].at75));
    EXPECT_NE(grass(outcomes[2].at75), grass(outcomes[0].at75));
    EXPECT_NE(grass(outcomes[2].at75), grass(outcomes[1].at75));
    // Cancel answered "Rest": the same frame, pixel for pixel.
    EXPECT_TRUE(outcomes[3].at75.pixels == outcomes[2].at75.pixels);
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

// The loudness of a capture (stereo 32-bit float frames at 44,100 Hz): the root mean
// square over the 50 ms windows that sound (above -60 dBFS), so the silence before a
// sound starts and after it ends does not count.
double SoundingRms(const std::vector<std::uint8_t>& bytes)
{
    constexpr std::size_t Window = 2205 * 2;
    std::vector<float> samples(bytes.size() / 4);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 4);
    double sum = 0.0;
    std::size_t windows = 0;
    for (std::size_t start = 0; start + Window <= samples.size(); start += Window) {
        double square = 0.0;
        for (std::size_t i = start; i < start + Window; ++i)
            square += static_cast<double>(samples[i]) * samples[i];
        square /= Window;
        if (square > 1e-6) {
            sum += square;
            ++windows;
        }
    }
    return windows == 0 ? 0.0 : std::sqrt(sum / static_cast<double>(windows));
}

// The field's song and the screen's movie tone, each captured alone as the player mixes
// it (the song at its BGM volume of 100, the tone from the movie picture), sound within
// 6 dB of each other: 20 log10 of the ratio of their sounding loudness is at most 6.
TEST_F(DemoEndToEndTest, TheSongAndTheMovieToneAreWithinSixDecibels)
{
    // The song alone: the field, nearly one loop of the 8-second tune (its clock starts
    // again at 0 when it loops).
    const fs::path songCapture = folder_ / "song.raw";
    {
        GameData::WritePlayableGame((folder_ / "song").string(), Demo::DemoGame());
        Headless::RunOptions options;
        options.gameFolder = (folder_ / "song").string();
        options.audioFile = songCapture.string();
        options.frames = 60 * 40;
        options.closeWhen = [](int) {
            GGS4PLAYERSTATUS status{};
            status.state = -1;
            if (MidiModule.getPlayerStatus != nullptr)
                reinterpret_cast<GGS4GetPlayerStatusFn>(reinterpret_cast<void (*)()>(MidiModule.getPlayerStatus))(
                    &status, static_cast<int>(sizeof status));
            return status.state == GGS4_PLAYING && status.time >= 7500;
        };
        ExpectCleanRun(Headless::RunGame(options));
    }
    // The movie alone: the field without its song, the screen's script run at the start.
    const fs::path movieCapture = folder_ / "movie.raw";
    {
        GameData::PlayableGameDesc game = Demo::DemoGame();
        game.systemDatabase.types.at(GameData::SystemDbMapType).records.at(Demo::FieldMap).numbers.at(0) = -1;
        // Auto-run while variable 3 is 0; it sets it to 1 after the script.
        GameData::CommonEventDesc movie;
        movie.name = "Movie";
        movie.trigger = 0x21;
        movie.conditionId = e2e::NormalVariable(3);
        movie.conditionValue = 0;
        movie.commands = Demo::ScreenCommands();
        movie.commands.insert(movie.commands.end() - 1,
                              e2e::Command({121, e2e::NormalVariable(3), 1, 0, (1 << 2) | (1 << 3)}));
        game.commonEvents.events.push_back(movie);
        GameData::WritePlayableGame((folder_ / "movie").string(), game);
        Headless::RunOptions options;
        options.gameFolder = (folder_ / "movie").string();
        options.audioFile = movieCapture.string();
        options.frames = 60 * 40;
        bool seen = false;
        options.closeWhen = [&seen](int) {
            bool shown = false;
            for (const Picture& picture : Pictures.pictures)
                shown = shown || picture.id == Demo::MoviePicture;
            seen = seen || shown;
            return seen && !shown;
        };
        ExpectCleanRun(Headless::RunGame(options));
    }
    const double song = SoundingRms(ReadBytes(songCapture));
    const double tone = SoundingRms(ReadBytes(movieCapture));
    ASSERT_GT(song, 0.0);
    ASSERT_GT(tone, 0.0);
    const double difference = 20.0 * std::log10(song / tone);
    EXPECT_LE(std::fabs(difference), 6.0) << "song " << 20.0 * std::log10(song) << " dBFS, tone "
                                          << 20.0 * std::log10(tone) << " dBFS";
}

// The image of a name in the demo's description.
const RgbaImage& DemoImage(const GameData::PlayableGameDesc& game, const std::string& name)
{
    for (const auto& [file, image] : game.images)
        if (file == name)
            return image;
    ADD_FAILURE() << "no image " << name;
    static const RgbaImage none;
    return none;
}

const GameData::MapDesc& FieldMap(const GameData::PlayableGameDesc& game)
{
    for (const auto& [file, map] : game.maps)
        if (file == "MapData/Map001.mps")
            return map;
    ADD_FAILURE() << "no field map";
    static const GameData::MapDesc none;
    return none;
}

// The pond and the flower bed carry the corner codes of their places, worked by hand from
// the map-chip command's rule (per quarter, from its vertical, horizontal and diagonal
// neighbours: none 0, vertical only 1, horizontal only 2, both without the diagonal 3,
// all 4). The pond is the box of tiles 13 to 17 across and 9 to 12 down without its
// top-right (17, 9) and bottom-left (13, 12) tiles, which keep the empty base tile (0).
// The bed fills row 3, the map's outside counting as joined: 2222 everywhere.
TEST_F(DemoEndToEndTest, ThePondAndTheFlowerBedJoinTheirCells)
{
    const GameData::PlayableGameDesc game = Demo::DemoGame();
    const GameData::MapDesc& map = FieldMap(game);
    ASSERT_EQ(map.height, 15);
    struct Cell {
        int x, y;
        std::int32_t value;
    };
    const Cell cells[] = {
        {13, 9, 200214},  {14, 9, 202244},  {16, 9, 202041}, {17, 9, 0},          // top row, its right end cut
        {13, 10, 201414}, {15, 10, 204444}, {16, 10, 204344}, {17, 10, 202041},   // under the cut: an inner corner
        {13, 11, 201402}, {14, 11, 204434},                                       // over the cut bottom-left
        {13, 12, 0},      {14, 12, 201402}, {17, 12, 204120},                     // bottom row, its left end cut
        {0, 3, 302222},   {10, 3, 302222},  {19, 3, 302222},                      // the flower bed
    };
    for (const Cell& cell : cells)
        EXPECT_EQ(map.layers[1].at(static_cast<std::size_t>(cell.x * map.height + cell.y)), cell.value)
            << "(" << cell.x << ", " << cell.y << ")";
}

// The water and the flowers as drawn: with the hero answering the greeting at frame 40,
// nothing covers the pond or the bed at frames 100 and 120. A cell's pixel (px, py) comes
// from the frame a = (animation counter / 20) % F of its autotile and the section d its
// quarter's digit names: image pixel (a x 32 + px, d x 32 + py), drawn 1 : 1 at
// (32 x cell x + px, 32 x cell y + py) over the grass (blend 0 at 255: the image's opaque
// pixels as they are; its clear ones show the grass, not checked). 20 updates apart, the
// two frames show successive animation frames, so the water and the flowers move.
TEST_F(DemoEndToEndTest, ThePondAndTheFlowersAreDrawnFromTheirAutotilesAndMove)
{
    const GameData::PlayableGameDesc game = Demo::DemoGame();
    GameData::WritePlayableGame(folder_.string(), game);
    Headless::RunOptions options;
    options.gameFolder = folder_.string();
    options.steppedClock = true;
    options.frames = 121;
    Add(options, KeyHeld(SDL_SCANCODE_RETURN, 40, 41));
    options.pngs = {{100, (folder_ / "a.png").string()}, {120, (folder_ / "b.png").string()}};
    std::map<int, std::int32_t> counters;
    options.onFrame = [&counters](int frame) {
        if (frame == 100 || frame == 120)
            counters[frame] = Map_Current().animationCounter;
    };
    ExpectCleanRun(Headless::RunGame(options));
    ASSERT_EQ(counters.size(), 2u);

    struct Drawn {
        const char* image;
        int frames;
        int x, y;
        int digits[4];   // top-left, top-right, bottom-left, bottom-right
    };
    const Drawn cells[] = {
        {"MapChip/Water.png", Demo::WaterFrames, 15, 10, {4, 4, 4, 4}},
        {"MapChip/Water.png", Demo::WaterFrames, 13, 9, {0, 2, 1, 4}},
        {"MapChip/Water.png", Demo::WaterFrames, 16, 10, {4, 3, 4, 4}},
        {"MapChip/Flowers.png", Demo::FlowerFrames, 6, Demo::FlowerRow, {2, 2, 2, 2}},
    };
    std::map<int, RgbaImage> shots;
    shots[100] = GameData::DecodePng(ReadBytes(folder_ / "a.png"));
    shots[120] = GameData::DecodePng(ReadBytes(folder_ / "b.png"));
    for (const Drawn& cell : cells) {
        const RgbaImage& autotile = DemoImage(game, cell.image);
        ASSERT_EQ(autotile.width, cell.frames * 32) << cell.image;
        std::map<int, std::string> blocks;
        for (const auto& [frame, shot] : shots) {
            const int a = counters[frame] / 20 % cell.frames;
            int checked = 0;
            std::string block;
            for (int py = 0; py < 32; ++py)
                for (int px = 0; px < 32; ++px) {
                    const int d = cell.digits[(py < 16 ? 0 : 2) + (px < 16 ? 0 : 1)];
                    const RgbaPixel expected = autotile.At(a * 32 + px, d * 32 + py);
                    const RgbaPixel& seen = shot.At(cell.x * 32 + px, cell.y * 32 + py);
                    block += Text(seen) + ";";
                    if (expected.a != 255)
                        continue;
                    ++checked;
                    EXPECT_EQ(Text(seen), Text(expected))
                        << cell.image << " cell (" << cell.x << ", " << cell.y << ") pixel (" << px << ", " << py
                        << ") at frame " << frame << ", animation frame " << a;
                }
            EXPECT_GT(checked, 32 * 32 / 2) << cell.image;
            blocks[frame] = block;
        }
        EXPECT_NE(blocks[100], blocks[120]) << cell.image << " (" << cell.x << ", " << cell.y << ") did not move";
    }
    EXPECT_NE(counters[100] / 20, counters[120] / 20);
}

// WCAG's relative luminance of an sRGB colour and the contrast ratio of two.
double Luminance(const RgbaPixel& p)
{
    auto linear = [](int channel) {
        const double c = channel / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(p.r) + 0.7152 * linear(p.g) + 0.0722 * linear(p.b);
}

double Contrast(const RgbaPixel& a, const RgbaPixel& b)
{
    const double la = Luminance(a);
    const double lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The hero stands out from the ground: every pixel of its silhouette's edge (an opaque
// pixel beside a clear one of its cell, in every pattern and facing) has a contrast of
// at least 3 : 1 (the least for graphics to be told apart) with every pixel of the grass
// tiles it walks on.
TEST_F(DemoEndToEndTest, TheHerosEdgeStandsOutFromEveryBladeOfGrass)
{
    const GameData::PlayableGameDesc game = Demo::DemoGame();
    const RgbaImage& hero = DemoImage(game, "CharaChip/Hero.png");
    const RgbaImage& ground = DemoImage(game, "MapChip/Base.png");
    ASSERT_EQ(hero.width, 3 * 32);
    ASSERT_EQ(hero.height, 4 * 32);
    std::vector<RgbaPixel> grass;
    for (int tile = 1; tile <= Demo::GrassVariants; ++tile)
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x)
                grass.push_back(ground.At(tile * 32 + x, y));
    auto clear = [&hero](int x, int y, int left, int top) {
        return x < left || y < top || x >= left + 32 || y >= top + 32 || hero.At(x, y).a == 0;
    };
    int edge = 0;
    for (int y = 0; y < hero.height; ++y)
        for (int x = 0; x < hero.width; ++x) {
            const int left = x / 32 * 32;
            const int top = y / 32 * 32;
            if (hero.At(x, y).a == 0 || !(clear(x - 1, y, left, top) || clear(x + 1, y, left, top) ||
                                          clear(x, y - 1, left, top) || clear(x, y + 1, left, top)))
                continue;
            ++edge;
            double least = 100.0;
            for (const RgbaPixel& blade : grass)
                least = std::min(least, Contrast(hero.At(x, y), blade));
            EXPECT_GE(least, 3.0) << "edge pixel (" << x << ", " << y << ") " << Text(hero.At(x, y));
        }
    EXPECT_GT(edge, 0);
}

}  // namespace

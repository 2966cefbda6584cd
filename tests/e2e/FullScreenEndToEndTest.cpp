// F11 out of a full-screen start and back: every image the game shows is drawn again on the
// frames after each change. The game starts with "WindowModeFlag" 0 (the library's own full
// screen, which F11 leaves by a change of the screen mode that deletes every graph) and
// shows a panorama under an empty map and picture 1 over it.
//
// The scene, worked by hand (screen 640 x 480, drawn 1 : 1 in a window):
// - The panorama: system-database type 13 entry 0, "Picture/Sky.png", 640 x 480, speeds 0
//   and parallax 0, so its travel and wrap offset stay 0 and it is drawn unmoved at (0, 0)
//   over the cleared (black) screen. Its art is blocks of 80 x 60: block (i, j) is
//   CellColour(10 + 8 j + i) (the writer marks each block's top-left pixel). The map's
//   tile set has no images, so nothing covers it.
// - The panorama's blend: the library draws in software here, so "SoftModeFlag" follows
//   the renderer and the panorama is drawn with blend mode 1 at p = 254. Its image has an
//   alpha channel and the panorama is drawn without the transparency flag, so every pixel
//   takes the alpha form with weight p x a = 254 x 255 = 64770: over black each channel
//   becomes (s x 64770) >> 16 (255 becomes 252, 97 becomes 95).
// - Picture 1: "Picture/Sun.png", 64 x 64, fully opaque, quadrant (qx, qy) of 32 x 32 is
//   CellColour(100 + 2 qy + qx); shown at once (0 frames) by a start event, top-left
//   anchored at (400, 40), opacity 255, blend 0: the library's blend mode 1 at 255, which
//   copies, with the transparency flag on, so every pixel (alpha 255) is copied as it is.
//   It covers x 400..463, y 40..103.
// - So the window's frame is the darkened panorama with the picture pasted at (400, 40),
//   every pixel known.
// - In full screen the picture is stretched to the whole 1024 x 768 display (factor 1.6 both
//   ways). F11 from the window maximises it without a frame (the player's own full
//   screen): the client is the display, and the picture is fitted into it with factor
//   min(1023 / 640, 767 / 480) = 1.59792, 1022 x 767 (1022.67 truncated), at left
//   (1024 - 1022) / 2 = 1, top 0, black around it. In a scaled frame, a pixel inside the
//   picture shows the game's pixel at its place scaled back; only pixels whose place has
//   two pixels of its own colour on every side are checked, so the scaling filter does not
//   matter, and every pixel outside the picture (the margins) must be black.
// - Timing: F11 is pressed after frame FirstSwitch and again after SecondSwitch. Each pass
//   of the game's frame loop presents what the pass before it drew, then updates, draws and
//   runs the function keys. Leaving the full screen changes the screen mode: the screen the
//   key's pass drew is deleted, and the window is shown a few times on its own, empty,
//   within that pass. So the frames checked after each key are those drawn by the passes
//   after the key's pass, starting with the very next one.

#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "EndToEndSupport.h"
#include "HeadlessRunner.h"
#include "ImageWriter.h"
#include "PackagingWriter.h"
#include "PlayableGameWriter.h"
#include "app/GameScene.h"

namespace MD_FILE_LOCAL {

using GameData::RgbaImage;
using GameData::RgbaPixel;

constexpr int ScreenW = 640;
constexpr int ScreenH = 480;
constexpr int SunX = 400;
constexpr int SunY = 40;
constexpr int Frames = 60;
constexpr int FirstSwitch = 20;
constexpr int SecondSwitch = 40;
constexpr int FirstCheck = 16;

RgbaImage SkyImage()
{
    RgbaImage sky(ScreenW, ScreenH);
    for (int j = 0; j < ScreenH / 60; ++j)
        for (int i = 0; i < ScreenW / 80; ++i)
            sky.FillCell(80 * i, 60 * j, 80, 60, GameData::CellColour(10 + 8 * static_cast<std::uint32_t>(j) +
                                                                      static_cast<std::uint32_t>(i)));
    return sky;
}

RgbaImage SunImage()
{
    RgbaImage sun(64, 64);
    for (int qy = 0; qy < 2; ++qy)
        for (int qx = 0; qx < 2; ++qx)
            sun.FillCell(32 * qx, 32 * qy, 32, 32, GameData::CellColour(100 + 2 * static_cast<std::uint32_t>(qy) +
                                                                        static_cast<std::uint32_t>(qx)));
    return sun;
}

RgbaImage Compose(const RgbaImage& sky, const RgbaImage& sun)
{
    RgbaImage screen = sky;
    auto alphaForm = [](std::uint8_t s) { return static_cast<std::uint8_t>((s * 64770u) >> 16); };
    for (RgbaPixel& p : screen.pixels)
        p = RgbaPixel{alphaForm(p.r), alphaForm(p.g), alphaForm(p.b), 255};
    for (int y = 0; y < sun.height; ++y)
        for (int x = 0; x < sun.width; ++x)
            screen.At(SunX + x, SunY + y) = sun.At(x, y);
    return screen;
}

bool SameColour(const RgbaPixel& a, const RgbaPixel& b)
{
    return a.r == b.r && a.g == b.g && a.b == b.b;
}

// Where the game's screen lies in a presented frame.
struct Fit {
    int width, height;                            // the frame
    int left, top, pictureWidth, pictureHeight;   // the screen in it
};

// Which pixels of the screen have two pixels of their own colour on every side: only
// those are checked in a scaled frame, so the scaling filter does not matter.
std::vector<bool> UniformPixels(const RgbaImage& screen)
{
    std::vector<bool> uniform(static_cast<std::size_t>(ScreenW * ScreenH), false);
    for (int gy = 2; gy + 2 < ScreenH; ++gy)
        for (int gx = 2; gx + 2 < ScreenW; ++gx) {
            bool same = true;
            for (int dy = -2; dy <= 2 && same; ++dy)
                for (int dx = -2; dx <= 2 && same; ++dx)
                    same = SameColour(screen.At(gx + dx, gy + dy), screen.At(gx, gy));
            uniform[static_cast<std::size_t>(gy * ScreenW + gx)] = same;
        }
    return uniform;
}

// A frame of another size than the screen: a frame pixel inside the fitted screen at a
// uniform place must have that place's colour, one outside it must be black.
void ExpectScaled(const RgbaImage& frame, const RgbaImage& screen, const std::vector<bool>& uniform, const Fit& fit,
                  const std::string& what)
{
    ASSERT_EQ(frame.width, fit.width) << what;
    ASSERT_EQ(frame.height, fit.height) << what;
    int wrong = 0;
    int checked = 0;
    for (int y = 0; y < frame.height; ++y)
        for (int x = 0; x < frame.width; ++x) {
            const int fx = x - fit.left;
            const int fy = y - fit.top;
            RgbaPixel expected{0, 0, 0, 255};
            if (fx >= -1 && fy >= -1 && fx <= fit.pictureWidth && fy <= fit.pictureHeight) {
                const int gx = fx * ScreenW / fit.pictureWidth;
                const int gy = fy * ScreenH / fit.pictureHeight;
                if (gx < 0 || gy < 0 || gx >= ScreenW || gy >= ScreenH ||
                    !uniform[static_cast<std::size_t>(gy * ScreenW + gx)])
                    continue;
                expected = screen.At(gx, gy);
            }
            ++checked;
            const RgbaPixel& f = frame.At(x, y);
            if (!SameColour(f, expected) && ++wrong <= 5)
                ADD_FAILURE() << what << " at (" << x << ", " << y << "): frame " << int(f.r) << "," << int(f.g)
                              << "," << int(f.b) << " expected " << int(expected.r) << "," << int(expected.g) << ","
                              << int(expected.b);
        }
    EXPECT_GT(checked, frame.width * frame.height / 2) << what;
    EXPECT_EQ(wrong, 0) << what;
}

using FullScreenEndToEndTest = e2e::GameFolderTest;

TEST_F(FullScreenEndToEndTest, EveryImageIsDrawnAgainAfterF11LeavesAFullScreenStartAndComesBack)
{
    const RgbaImage sky = SkyImage();
    const RgbaImage sun = SunImage();
    GameData::PlayableGameDesc game = GameData::StarterGame();
    game.images = {{"Picture/Sky.png", sky}, {"Picture/Sun.png", sun}};
    GameData::SetMapPanorama(game, 0, GameData::AddPanorama(game, "Picture/Sky.png", 0, 0, 0));
    // Operands: flags, number, frames, split x, split y, pattern, opacity, x, y, zoom,
    // angle, string variable, colour, delay.
    game.commonEvents.events = {e2e::RunOnceAtStart(
        "Sun", {e2e::Command({150, 0, 1, 0, 1, 1, 1, 255, SunX, SunY, 100, 0, 0, 0x646464, 0}, {"Picture/Sun.png"})})};
    GameData::WritePlayableGame(folder_.string(), game);
    GameData::GameIniSettings ini;
    ini.windowModeFlag = 0;
    {
        std::ofstream out(folder_ / "Game.ini", std::ios::binary);
        out << GameData::GameIniText(ini);
    }

    Headless::RunOptions options;
    options.gameFolder = folder_.string();
    options.frames = Frames;
    options.steppedClock = true;
    for (const int at : {FirstSwitch, SecondSwitch})
        for (const Headless::ScriptEvent& event : e2e::KeyHeld(SDL_SCANCODE_F11, at, at + 1))
            options.events.push_back(event);
    // The pass of the game's frame loop each present belongs to.
    std::map<int, std::int32_t> passOf;
    options.onFrame = [&passOf](int frame) { passOf[frame] = Scene_FrameCounter; };
    for (int frame = FirstCheck; frame <= Frames; ++frame)
        options.pngs[frame] = (folder_ / ("frame" + std::to_string(frame) + ".png")).string();
    const Headless::RunResult result = Headless::RunGame(options);
    e2e::ExpectRunWentWell(result, Frames);

    const RgbaImage screen = Compose(sky, sun);
    const std::vector<bool> uniform = UniformPixels(screen);
    const Fit fullScreen{1024, 768, 0, 0, 1024, 768};
    const Fit maximised{1024, 768, 1, 0, 1022, 767};
    auto check = [&](int frame, const Fit* fit) {
        const std::string what = "frame " + std::to_string(frame) + " (pass " + std::to_string(passOf[frame]) + ")";
        const RgbaImage image = GameData::DecodePng(e2e::ReadBytes(options.pngs[frame]));
        if (fit == nullptr)
            e2e::ExpectSamePicture(image, screen, what.c_str());
        else
            ExpectScaled(image, screen, uniform, *fit, what);
    };
    for (int frame = FirstCheck; frame <= FirstSwitch; ++frame)
        check(frame, &fullScreen);
    // The pass that reads a key runs it after its draw; a change of the screen mode
    // deletes the screen it drew, so the first frame drawn after the change is the next
    // pass's. The presents in between (the new window shown, the lost frame) are left out.
    struct Span {
        int keyFrame, endFrame;
        const Fit* fit;   // null: the window at scale 1
    };
    for (const Span& span : {Span{FirstSwitch, SecondSwitch, nullptr}, Span{SecondSwitch, Frames, &maximised}}) {
        const std::int32_t keyPass = passOf[span.keyFrame] + 1;
        bool firstDrawnSeen = false;
        for (int frame = span.keyFrame + 1; frame <= span.endFrame; ++frame) {
            if (passOf[frame] <= keyPass)
                continue;
            firstDrawnSeen = firstDrawnSeen || passOf[frame] == keyPass + 1;
            check(frame, span.fit);
        }
        EXPECT_TRUE(firstDrawnSeen) << "after frame " << span.keyFrame;
    }
}

}  // namespace

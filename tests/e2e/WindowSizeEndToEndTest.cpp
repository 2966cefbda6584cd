// The window's sizes end to end: after each way the window gets a new size (F4's steps,
// F11 both ways, a maximise and a restore by the window manager, a drag of its edge) the
// presented frames show the whole picture fitted to the new client area, with the
// margins black, from the first frame presented at the new size.
//
// The game is our writer's starter game at 800 x 480 with snapping on, so its screen is
// 848 x 480: wider than the 4:3 dummy display (1024 x 768, all of it usable), so a
// maximised window leaves margins. After every presented frame from frame 5 on the test
// sets the flash to (200, 100, 50) with FlashFrames 1 and FlashLeft 2, so every frame
// drawn is that colour all over (the update steps FlashLeft to 1; the flash is drawn
// with alpha 1 x 255 / 1 = 255).
//
// Worked by hand (screen 848 x 480):
// - Maximised, client W x H: the factor is min((W - 1) / 848, (H - 1) / 480), the picture
//   848 x factor by 480 x factor (truncated), centred: left (W - width) / 2, top
//   (H - height) / 2.
//   - F4 (the next whole scale, 2, needs 848 x 2.01 = 1704.48 > 1024: maximised) and F11
//     (full screen is a maximised window without frame): the work area, 1024 x 768.
//     Factor min(1023 / 848 = 1.20637, 767 / 480 = 1.59792) = 1.20637: 1023 x 579
//     (579.06), at (0, 94).
//   - The window manager maximises the framed window: client 1024 x 748 below a 20-pixel
//     title bar, at (0, 20). Factor min(1.20637, 747 / 480 = 1.55625) = 1.20637: 1023 x
//     579 at (0, 84).
// - Windowed at a scale: the client is the picture. F4 or F11 a second time give scale 1,
//   848 x 480; the window manager's restore gives back the window it had, 848 x 480.
// - A drag of the right edge of the window at (88, 144) to a client width of 1000: the
//   width leads, but its right edge would land at 1088, past the screen's 1024, so the
//   window stops at 1024 - 88 = 936 wide; factor 936 / 848 = 1.10377, height 936 x 480 /
//   848 = 529 (529.81), which ends at 144 + 529 = 673, inside the screen: 936 x 529, all
//   picture.
// Scaling may blend the picture's edge with the margin, so the pixel on each side of an
// edge is not checked.

#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "EndToEndSupport.h"
#include "HeadlessRunner.h"
#include "ImageWriter.h"
#include "MdWindow.h"
#include "PlayableGameWriter.h"
#include "SdlVideo.h"
#include "map/GameSystemState.h"

namespace MD_FILE_LOCAL {

using GameData::RgbaImage;

constexpr int Frames = 24;   // frames presented in each run
constexpr int FirstAction = 14;
constexpr int SecondAction = 18;

// What the desktop does to the window, as SDL's X11 driver reports it: SDL takes the new
// place and size, then queues the events.
void DesktopPlaces(int x, int y, int width, int height, std::vector<Uint8> stateEvents)
{
    SDL_Window* sdl = Platform::User::SdlWindowOf(MdLib::GetMainHwnd());
    ASSERT_NE(sdl, nullptr);
    SDL_SetWindowPosition(sdl, x, y);
    SDL_SetWindowSize(sdl, width, height);
    std::vector<SDL_Event> events;
    auto push = [&](Uint8 kind, Sint32 a, Sint32 b) {
        SDL_Event event{};
        event.type = SDL_WINDOWEVENT;
        event.window.windowID = SDL_GetWindowID(sdl);
        event.window.event = kind;
        event.window.data1 = a;
        event.window.data2 = b;
        SDL_PushEvent(&event);
    };
    push(SDL_WINDOWEVENT_MOVED, x, y);
    push(SDL_WINDOWEVENT_RESIZED, width, height);
    for (Uint8 state : stateEvents)
        push(state, 0, 0);
}

struct Fit {
    int width, height;                              // the presented frame: the client area
    int left, top, pictureWidth, pictureHeight;     // the picture in it
};

// Every pixel well inside the picture is the flash colour, every one well outside black.
void ExpectFitted(const RgbaImage& frame, const Fit& fit, const std::string& what)
{
    ASSERT_EQ(frame.width, fit.width) << what;
    ASSERT_EQ(frame.height, fit.height) << what;
    int wrong = 0;
    for (int y = 0; y < frame.height; ++y) {
        for (int x = 0; x < frame.width; ++x) {
            const bool inside = x > fit.left && x < fit.left + fit.pictureWidth - 1 && y > fit.top &&
                                y < fit.top + fit.pictureHeight - 1;
            const bool outside = x < fit.left - 1 || x > fit.left + fit.pictureWidth || y < fit.top - 1 ||
                                 y > fit.top + fit.pictureHeight;
            if (!inside && !outside)
                continue;
            const GameData::RgbaPixel p = frame.At(x, y);
            const bool ok = inside ? (p.r == 200 && p.g == 100 && p.b == 50) : (p.r == 0 && p.g == 0 && p.b == 0);
            if (!ok && ++wrong <= 5) {
                ADD_FAILURE() << what << ": (" << x << ", " << y << ") is " << int(p.r) << ", " << int(p.g) << ", "
                              << int(p.b) << (inside ? " inside" : " outside") << " the picture";
            }
        }
    }
    EXPECT_EQ(wrong, 0) << what;
}

using WindowSizeEndToEndTest = e2e::GameFolderTest;

TEST_F(WindowSizeEndToEndTest, EveryNewSizeShowsTheWholePictureFitted)
{
    GameData::PlayableGameDesc game = GameData::StarterGame();
    game.basicData.values[16] = 800;
    game.basicData.values[17] = 480;
    game.basicData.options[21] = 1;
    GameData::WritePlayableGame(folder_.string(), game);

    const Fit maximised{1024, 768, 0, 94, 1023, 579};
    const Fit scaleOne{848, 480, 0, 0, 848, 480};
    const Fit desktopMaximised{1024, 748, 0, 84, 1023, 579};
    const Fit dragged{936, 529, 0, 0, 936, 529};
    const auto desktopMaximise = [] { DesktopPlaces(0, 20, 1024, 748, {SDL_WINDOWEVENT_MAXIMIZED}); };
    const auto desktopRestore = [] { DesktopPlaces(88, 144, 848, 480, {SDL_WINDOWEVENT_RESTORED}); };
    const auto drag = [] { DesktopPlaces(88, 144, 1000, 480, {}); };
    // One change of the window: a key pressed, or what the desktop does, after frame
    // `frame`; the fit of the frames after it.
    struct Step {
        int frame;
        SDL_Scancode key;
        std::function<void()> desktop;
        Fit fit;
    };
    struct Row {
        std::string name;
        std::vector<Step> steps;
    };
    const std::vector<Row> rows = {
        {"F4 twice: maximised, then scale 1",
         {{FirstAction, SDL_SCANCODE_F4, nullptr, maximised}, {SecondAction, SDL_SCANCODE_F4, nullptr, scaleOne}}},
        {"F11 twice: full screen, then a window again",
         {{FirstAction, SDL_SCANCODE_F11, nullptr, maximised}, {SecondAction, SDL_SCANCODE_F11, nullptr, scaleOne}}},
        {"maximised and restored by the window manager",
         {{FirstAction, SDL_SCANCODE_UNKNOWN, desktopMaximise, desktopMaximised},
          {SecondAction, SDL_SCANCODE_UNKNOWN, desktopRestore, scaleOne}}},
        {"the right edge dragged", {{FirstAction, SDL_SCANCODE_UNKNOWN, drag, dragged}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Headless::RunOptions options;
        options.gameFolder = folder_.string();
        options.frames = Frames;
        options.steppedClock = true;
        for (const Step& step : row.steps) {
            if (step.key == SDL_SCANCODE_UNKNOWN)
                continue;
            for (const Headless::ScriptEvent& event : e2e::KeyHeld(step.key, step.frame, step.frame + 1))
                options.events.push_back(event);
        }
        for (int frame = FirstAction + 1; frame < Frames; ++frame)
            options.pngs[frame] = (folder_ / ("frame" + std::to_string(frame) + ".png")).string();
        options.onFrame = [&row](int frame) {
            if (frame >= 5) {
                SystemState.flash = {200, 100, 50};
                SystemState.flashFrames = 1;
                SystemState.flashLeft = 2;
            }
            for (const Step& step : row.steps) {
                if (step.desktop && step.frame == frame)
                    step.desktop();
            }
        };
        const Headless::RunResult result = Headless::RunGame(options);
        e2e::ExpectRunWentWell(result, Frames);

        // After each change, frames still at the size before it come first; from the
        // first one at the new size on, every frame shows the picture fitted to it. A key
        // takes effect after the frame that read it, the desktop's events before the
        // next frame.
        for (std::size_t i = 0; i < row.steps.size(); ++i) {
            const Step& step = row.steps[i];
            const int end = i + 1 < row.steps.size() ? row.steps[i + 1].frame + 1 : Frames;
            int firstNew = 0;
            for (int frame = step.frame + 1; frame < end; ++frame) {
                const RgbaImage image = GameData::DecodePng(e2e::ReadBytes(options.pngs[frame]));
                const bool isNew = image.width == step.fit.width && image.height == step.fit.height;
                if (!isNew) {
                    EXPECT_EQ(firstNew, 0) << "frame " << frame << " went to " << image.width << " x " << image.height;
                    continue;
                }
                if (firstNew == 0)
                    firstNew = frame;
                ExpectFitted(image, step.fit, "frame " + std::to_string(frame));
            }
            EXPECT_NE(firstNew, 0) << "step " << i << ": no frame at " << step.fit.width << " x " << step.fit.height;
            EXPECT_LE(firstNew, step.frame + 2) << "step " << i;
        }
    }
}

}  // namespace

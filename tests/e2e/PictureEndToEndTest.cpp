// Pictures end to end: a common event of our writer's game shows two pictures with the
// picture command, and the frames the runner captures are compared pixel for pixel with
// a screen composed here from the generated PNG.
//
// The event (auto-run while variable 1 is 0, which its last command sets to 1):
// - picture 1: the file "Picture/grid.png", a 100 x 50 RGBA image split 3 x 2, pattern 4,
//   opacity 255, centre anchor (flag bits 12-15 = 1) at (320, 240), blend 0, 30 frames,
//   colour 0x646464 (no tint);
// - picture 2: the figure "<SQUARE>" (show source 3) of 60 x 40 at (20, 20), top-left
//   anchor, 0 frames, opacity 255, colour 0x646400 (blue at 0 %).
//
// Worked by hand:
// - Parts. 100 / 3 = 33 and 50 / 2 = 25: parts of 33 x 25 row by row, so pattern 4 is
//   the second row's first part, the image rectangle (0, 25)-(33, 50).
// - Rectangle. Centre anchor: left = 320 - 33 / 2 = 303.5, right = left + 33 = 336.5,
//   top = 240 - 25 / 2 = 227.5, bottom = 252.5; made whole by truncation: (303, 227)-
//   (336, 252), right and bottom exclusive, so the part is drawn 1 : 1 at x 303..335,
//   y 227..251.
// - Square. (20, 20)-(80, 60), right and bottom exclusive, filled white, drawn with the
//   bright of its tint: red and green (100 - 100) x 2.55 = 0, blue (0 - 100) x 2.55 =
//   -255, bright 255 + tint = (255, 255, 0). It appears at once (0 frames) and fully
//   opaque (a plain copy). A solid fill applies a bright that is not (255, 255, 255) as
//   (c x b) >> 8 per channel, so a factor of 255 is not neutral: white becomes
//   (254, 254, 0), not (255, 255, 0).
// - Timing. The runner numbers every present, start-up's included: start-up presents 9
//   screens, so the scene's first frame is frame 10. Each loop pass presents the frame
//   drawn by the pass before it, then updates and draws, so frame 9 + k shows the frame
//   drawn after update k. In update 1 the common interpreter is idle and starts the
//   auto-run event, whose commands run in the same pass: the show sets framesLeft =
//   framesTotal = 30 with start opacity 0. The per-frame picture update runs after the
//   interpreters in every update, update 1 included, and steps framesLeft by 1 (60
//   frames a second): after update k it is 30 - k.
// - Opacity. The draw's blend parameter is the opacity interpolated in doubles and
//   truncated: 255 + (0 - 255) x L / 30. After 15 updates (frame 24) L = 15: 127.5, so
//   127; after 30 updates (frame 39) L = 0: 255.
// - Blend. Blend 0 draws with the library's blend mode 1 (alpha blend), with the
//   transparency flag on. Over the black screen (d = 0) every pixel of the image has
//   alpha 255, so it takes the opaque form: (d x 256 + (s - d) x 127) >> 8 = s x 127 >> 8
//   per channel. At 255 the blend is a plain copy.
// - Direct3D 11. The same run on the device is compared with the software run's frames:
//   the grid image has an alpha channel and is blended at 127 in the first frame, so its
//   rectangle may differ by 3 per channel (the device rounds the blend where the
//   software shifts); everything else, the square's fill included, by 2 (the fill's 254
//   against the device's exact 255). The square is a box, so its edges are exact.
// - A lost Direct3D 9 device. The game runs twice on Direct3D 9: plain, and with its
//   device lost right after frame 20 is shown, then the window losing and getting back
//   the focus (queued after frame 20). The activation finds the device lost and restores:
//   the device and every graph are made again before frame 21 is drawn. The loss comes
//   after a present, not at one: a present that fails shows nothing, so the runner would
//   number no further frame and queue no focus change. It is armed from the frame
//   callback of frame 19 (the layer counts presents from the options' change, so the
//   next present, frame 20's, is the one), not as a present number from the start: the
//   start's timed refreshes of the front screen, presents the runner does not number,
//   come by the wall clock (four or five of them on llvmpipe). No present fails, so both
//   runs number the same updates alike and frame 40 shows the same update in both; the
//   restored device draws it exactly as the first one did.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "EndToEndSupport.h"
#include "HeadlessRunner.h"
#include "ImageWriter.h"
#include "PlayableGameWriter.h"
#include "PlatformPresent.h"

namespace MD_FILE_LOCAL {

using e2e::ExpectRunWentWell;
using e2e::ExpectSamePicture;
using e2e::RunOnceAtStart;
using e2e::ReadBytes;
using GameData::RgbaImage;
using GameData::RgbaPixel;

constexpr int PartW = 33;
constexpr int PartH = 25;
constexpr int Left = 303;
constexpr int Top = 227;

// Every pixel of a part differs from its neighbours, and the parts differ from each
// other, so a wrong part, a shifted rectangle or a resampled copy shows.
RgbaImage GridImage()
{
    RgbaImage image(100, 50);
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 100; ++x)
            image.At(x, y) = RgbaPixel{static_cast<std::uint8_t>(40 + 2 * x), static_cast<std::uint8_t>(30 + 4 * y),
                                       static_cast<std::uint8_t>((3 * x + 7 * y) % 200 + 20), 255};
    return image;
}

// The screen: black, part 4 of the image in its rectangle blended at the opacity given,
// and the yellow square.
RgbaImage Compose(const RgbaImage& grid, int opacity)
{
    RgbaImage screen(640, 480);
    for (RgbaPixel& pixel : screen.pixels)
        pixel = RgbaPixel{0, 0, 0, 255};
    auto mix = [opacity](int s) {
        return static_cast<std::uint8_t>(opacity == 255 ? s : (0 * 256 + (s - 0) * opacity) >> 8);
    };
    for (int y = 0; y < PartH; ++y)
        for (int x = 0; x < PartW; ++x) {
            const RgbaPixel& s = grid.At(x, PartH + y);
            screen.At(Left + x, Top + y) = RgbaPixel{mix(s.r), mix(s.g), mix(s.b), 255};
        }
    for (int y = 20; y < 60; ++y)
        for (int x = 20; x < 80; ++x)
            screen.At(x, y) = RgbaPixel{(255 * 255) >> 8, (255 * 255) >> 8, (255 * 0) >> 8, 255};
    return screen;
}

class PictureEndToEndTest : public e2e::GameFolderTest {
protected:
    void WriteGame(const RgbaImage& grid) const
    {
        GameData::PlayableGameDesc game = GameData::StarterGame();
        game.images = {{"Picture/grid.png", grid}};

        // Operands: flags, number, frames, split x, split y, pattern, opacity, x, y, zoom,
        // angle, string variable, colour, delay.
        GameData::CommandDesc grid1;
        grid1.args = {150, 1 << 12, 1, 30, 3, 2, 4, 255, 320, 240, 100, 0, 0, 0x646464, 0};
        grid1.strings = {"Picture/grid.png"};
        GameData::CommandDesc square;
        square.args = {150, 3 << 4, 2, 0, 60, 40, 1, 255, 20, 20, 100, 0, 0, 0x646400, 0};
        square.strings = {"<SQUARE>"};
        game.commonEvents.events = {RunOnceAtStart("Pictures", {grid1, square})};
        GameData::WritePlayableGame(folder_.string(), game);
    }
};

TEST_F(PictureEndToEndTest, AFadingGridPartAndATintedSquareMatchTheFramesComposedFromTheImage)
{
    const RgbaImage grid = GridImage();
    WriteGame(grid);
    Headless::RunOptions options;
    options.gameFolder = folder_.string();
    options.steppedClock = true;
    options.frames = 39;
    options.pngs = {{24, (folder_ / "frame24.png").string()}, {39, (folder_ / "frame39.png").string()}};
    const Headless::RunResult result = Headless::RunGame(options);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_TRUE(result.boxes.empty()) << result.boxes.front().caption << ": " << result.boxes.front().text;
    ASSERT_TRUE(result.problems.empty()) << result.problems.front();

    ExpectSamePicture(GameData::DecodePng(ReadBytes(folder_ / "frame24.png")), Compose(grid, 127),
                      "after 15 updates");
    ExpectSamePicture(GameData::DecodePng(ReadBytes(folder_ / "frame39.png")), Compose(grid, 255),
                      "after 30 updates");

    e2e::ExpectDirect3D11CloseToSoftware(options, {2, {{Left, Top, Left + PartW, Top + PartH, 3}}});
    e2e::ExpectDirect3D9CloseToSoftware(options, {2, {{Left, Top, Left + PartW, Top + PartH, 3}}});
}

// The layer's graphics options as they were, put back at the end of the scope.
class OptionsKept {
public:
    OptionsKept() : kept_(Platform::GetGraphicsOptions()) {}
    ~OptionsKept() { Platform::SetGraphicsOptions(kept_); }
    OptionsKept(const OptionsKept&) = delete;
    OptionsKept& operator=(const OptionsKept&) = delete;

private:
    Platform::GraphicsOptions kept_;
};

TEST_F(PictureEndToEndTest, ADeviceLostAfterFrame20IsRestoredAtTheActivationAndFrame40IsUnchanged)
{
    const RgbaImage grid = GridImage();
    WriteGame(grid);
    const OptionsKept kept;
    Headless::RunOptions plain;
    plain.gameFolder = folder_.string();
    plain.steppedClock = true;
    plain.frames = 40;
    plain.backEnd = Headless::BackEnd::Direct3D9;
    plain.pngs = {{40, (folder_ / "plain40.png").string()}};
    unsigned madeBefore = Platform::Direct3D9DevicesMade();
    const Headless::RunResult plainResult = Headless::RunGame(plain);
    ExpectRunWentWell(plainResult, 40);
    EXPECT_EQ(Platform::Direct3D9DevicesMade() - madeBefore, 1u) << "the plain run makes one device";

    // The new device presents its cleared back buffer three times as it is made, as at the
    // start: the lost run's game frames after the restore come three presents later.
    const int after = e2e::Direct3D9StartPresents;
    Headless::RunOptions lost = plain;
    lost.frames = 40 + after;
    lost.pngs = {{40 + after, (folder_ / "lost40.png").string()}};
    Headless::ScriptEvent focusOut;
    focusOut.frame = 20;
    focusOut.kind = Headless::ScriptEvent::Kind::FocusOut;
    Headless::ScriptEvent focusIn = focusOut;
    focusIn.kind = Headless::ScriptEvent::Kind::FocusIn;
    lost.events = {focusOut, focusIn};
    // Devices made by the time each frame is shown: the restore comes between 20 and 21.
    std::vector<unsigned> madeAtFrame;
    madeBefore = Platform::Direct3D9DevicesMade();
    lost.onFrame = [&madeAtFrame, madeBefore](int frame) {
        madeAtFrame.push_back(Platform::Direct3D9DevicesMade() - madeBefore);
        if (frame == 19) {
            Platform::GraphicsOptions options = Platform::GetGraphicsOptions();
            options.direct3D9.loseAfterPresent = 1;
            Platform::SetGraphicsOptions(options);
        }
    };
    const Headless::RunResult lostResult = Headless::RunGame(lost);
    ExpectRunWentWell(lostResult, 40 + after);
    ASSERT_EQ(madeAtFrame.size(), static_cast<std::size_t>(40 + after));
    EXPECT_EQ(madeAtFrame[20 - 1], 1u) << "frame 20 comes from the first device";
    EXPECT_EQ(madeAtFrame[21 - 1], 2u) << "frame 21 comes from the restored device";
    EXPECT_EQ(Platform::Direct3D9DevicesMade() - madeBefore, 2u);
    EXPECT_EQ(Platform::Direct3D9DefaultPoolObjectsAliveAtLastDeviceCreation(), 0u)
        << "default-pool objects of the lost device outlived its restore";

    ExpectSamePicture(GameData::DecodePng(ReadBytes(folder_ / "lost40.png")),
                      GameData::DecodePng(ReadBytes(folder_ / "plain40.png")), "frame 40 after the restore");
}

}  // namespace

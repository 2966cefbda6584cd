// A TGA picture end to end: a common event of our writer's game shows picture 1 from a
// run-length 24-bit TGA file generated here, stored bottom row first, and the frame the
// runner captures after the show is compared pixel for pixel with the picture composed
// from the description of the image.
//
// The event (auto-run while variable 1 is 0, which its last command sets to 1):
// - picture 1: the file "Picture/runs.tga", 40 x 30, split 1 x 1, pattern 1, opacity
//   255, top-left anchor at (0, 0), blend 0, 0 frames, colour 0x646464 (no tint).
//
// Worked by hand:
// - The file. Type 10 (run-length true colour), depth 24, descriptor 0: rows run bottom
//   to top, so the file's first row is the image's row 29. The packets run through the
//   pixels in file order and cross row ends: a run of equal pixels of 2 to 128 becomes a
//   repeat packet (0x80 + count - 1, one value), other pixels raw packets (count - 1,
//   count values). Each value is blue, green, red.
// - The picture. Columns 0 to 19 are bands 4 pixels wide, every pixel of a band the same
//   colour (repeat packets of 4); columns 20 to 39 change at every pixel (raw packets of
//   20, each ending where the next row's first band begins).
//   No pixel is black or the transparent colour, so nothing of the image is keyed out.
// - Rectangle. Top-left anchor at (0, 0), 100 % zoom: (0, 0)-(40, 30), drawn 1 : 1.
// - Timing. Start-up presents 9 screens, so frame 9 + k shows the frame drawn after
//   update k. The show runs in update 1 with 0 frames: opacity 255 at once. Blend 0 is
//   the library's alpha blend; at 255 over an image without alpha it is a plain copy.
//   Frames 10 and 12 both hold the image upright over black.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "EndToEndSupport.h"
#include "HeadlessRunner.h"
#include "ImageWriter.h"
#include "PlayableGameWriter.h"

namespace MD_FILE_LOCAL {

using e2e::ExpectSamePicture;
using e2e::ReadBytes;
using e2e::RunOnceAtStart;
using GameData::RgbaImage;
using GameData::RgbaPixel;

constexpr int Width = 40;
constexpr int Height = 30;

RgbaPixel PicturePixel(int x, int y)
{
    if (x < 20) {
        const int band = x / 4;
        return RgbaPixel{static_cast<std::uint8_t>(30 + 40 * band), static_cast<std::uint8_t>(20 + 7 * y),
                         static_cast<std::uint8_t>(200 - 5 * y), 255};
    }
    return RgbaPixel{static_cast<std::uint8_t>(10 + 6 * x), static_cast<std::uint8_t>(240 - 3 * x - y),
                     static_cast<std::uint8_t>(17 + 8 * y), 255};
}

void PutLE16(std::vector<std::uint8_t>& out, int value)
{
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

// The TGA file: an 18-byte header and the packets of the pixels in file order.
std::vector<std::uint8_t> RunLengthTga()
{
    std::vector<std::uint8_t> out = {0, 0, 10, 0, 0, 0, 0, 0};
    PutLE16(out, 0);  // x origin
    PutLE16(out, 0);  // y origin
    PutLE16(out, Width);
    PutLE16(out, Height);
    out.push_back(24);
    out.push_back(0);  // descriptor: bottom-up, left to right
    std::vector<RgbaPixel> stream;
    for (int y = Height - 1; y >= 0; --y)
        for (int x = 0; x < Width; ++x)
            stream.push_back(PicturePixel(x, y));
    auto same = [&](std::size_t a, std::size_t b) {
        return stream[a].r == stream[b].r && stream[a].g == stream[b].g && stream[a].b == stream[b].b;
    };
    auto value = [&](std::size_t i) {
        out.insert(out.end(), {stream[i].b, stream[i].g, stream[i].r});
    };
    std::size_t at = 0;
    while (at < stream.size()) {
        std::size_t run = 1;
        while (at + run < stream.size() && run < 128 && same(at, at + run))
            ++run;
        if (run >= 2) {
            out.push_back(static_cast<std::uint8_t>(0x80 + run - 1));
            value(at);
            at += run;
            continue;
        }
        std::size_t count = 1;
        while (at + count < stream.size() && count < 128 &&
               !(at + count + 1 < stream.size() && same(at + count, at + count + 1)))
            ++count;
        out.push_back(static_cast<std::uint8_t>(count - 1));
        for (std::size_t i = 0; i < count; ++i)
            value(at + i);
        at += count;
    }
    return out;
}

RgbaImage Compose()
{
    RgbaImage screen(640, 480);
    for (RgbaPixel& pixel : screen.pixels)
        pixel = RgbaPixel{0, 0, 0, 255};
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x)
            screen.At(x, y) = PicturePixel(x, y);
    return screen;
}

class TgaPictureEndToEndTest : public e2e::GameFolderTest {};

TEST_F(TgaPictureEndToEndTest, ARunLengthBottomUpTgaIsShownUprightOneToOne)
{
    const std::vector<std::uint8_t> tga = RunLengthTga();
    // Repeat packets and raw packets both occur, and the file is smaller than raw rows.
    ASSERT_LT(tga.size(), 18u + 3u * Width * Height);

    GameData::PlayableGameDesc game = GameData::StarterGame();
    game.files = {{"Picture/runs.tga", tga}};
    // Operands: flags, number, frames, split x, split y, pattern, opacity, x, y, zoom,
    // angle, string variable, colour, delay.
    GameData::CommandDesc show;
    show.args = {150, 0, 1, 0, 1, 1, 1, 255, 0, 0, 100, 0, 0, 0x646464, 0};
    show.strings = {"Picture/runs.tga"};
    game.commonEvents.events = {RunOnceAtStart("TgaPicture", {show})};
    GameData::WritePlayableGame(folder_.string(), game);

    Headless::RunOptions options;
    options.gameFolder = folder_.string();
    options.steppedClock = true;
    options.frames = 12;
    options.pngs = {{10, (folder_ / "frame10.png").string()}, {12, (folder_ / "frame12.png").string()}};
    const Headless::RunResult result = Headless::RunGame(options);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_TRUE(result.boxes.empty()) << result.boxes.front().caption << ": " << result.boxes.front().text;
    ASSERT_TRUE(result.problems.empty()) << result.problems.front();

    const RgbaImage expected = Compose();
    ExpectSamePicture(GameData::DecodePng(ReadBytes(folder_ / "frame10.png")), expected, "the frame after the show");
    ExpectSamePicture(GameData::DecodePng(ReadBytes(folder_ / "frame12.png")), expected, "two frames later");
}

}  // namespace

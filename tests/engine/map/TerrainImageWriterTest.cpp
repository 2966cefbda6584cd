// The drawn ground: a pond and a flower bed composed the way the tile-map drawer composes
// autotiles (each quarter of a cell from the section its corner digit names, in the
// current frame) join without a seam, in every frame; a figure's outline stays inside
// its cell.
//
// The corner digits are the map-chip command's, written again here: for each quarter,
// from its vertical neighbour (above for the top quarters, below for the bottom ones),
// its horizontal neighbour and the diagonal one between them: neither 0, vertical only 1,
// horizontal only 2, both without the diagonal 3, all three 4. Quarter (qx, qy) of digit
// d in frame a is the half tile at column 2a + qx, row 2d + qy of the image, so pixel
// (px, py) of the cell comes from (a x T + px, d x T + py).
#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "ImageWriter.h"
#include "TerrainImageWriter.h"

namespace MD_FILE_LOCAL {

using GameData::RgbaImage;
using GameData::RgbaPixel;

constexpr int T = 32;

// A shape of cells: '#' marks the autotile. Outside the rows counts as not joined.
struct Shape {
    std::vector<std::string> rows;
    bool At(int x, int y) const
    {
        return y >= 0 && y < static_cast<int>(rows.size()) && x >= 0 && x < static_cast<int>(rows[y].size()) &&
               rows[y][x] == '#';
    }
    int Width() const { return static_cast<int>(rows[0].size()); }
    int Height() const { return static_cast<int>(rows.size()); }
};

int Digit(bool vertical, bool horizontal, bool diagonal)
{
    if (!vertical && !horizontal)
        return 0;
    if (!horizontal)
        return 1;
    if (!vertical)
        return 2;
    return diagonal ? 4 : 3;
}

// The cells of the shape drawn from the autotile in frame a; the other cells clear.
RgbaImage Compose(const Shape& shape, const RgbaImage& autotile, int a)
{
    RgbaImage picture(shape.Width() * T, shape.Height() * T);
    for (int cy = 0; cy < shape.Height(); ++cy)
        for (int cx = 0; cx < shape.Width(); ++cx) {
            if (!shape.At(cx, cy))
                continue;
            for (int py = 0; py < T; ++py)
                for (int px = 0; px < T; ++px) {
                    const int sx = px < T / 2 ? -1 : 1;
                    const int sy = py < T / 2 ? -1 : 1;
                    const int d = Digit(shape.At(cx, cy + sy), shape.At(cx + sx, cy), shape.At(cx + sx, cy + sy));
                    picture.At(cx * T + px, cy * T + py) = autotile.At(a * T + px, d * T + py);
                }
        }
    return picture;
}

// Every kind of join: a lone cell, a strip one cell wide, convex and concave corners.
const Shape Pond{{
    "..........",
    ".##.#..##.",
    ".####..#..",
    "..###..#..",
    "...#..###.",
    "..........",
}};

// 0 the ground, 1 the shore's sand, 2 foam, 3 water.
int WaterClass(const RgbaPixel& p, const GameData::WaterLook& look)
{
    if (p.a == 0)
        return 0;
    if (p == look.sand || p == look.wetSand)
        return 1;
    if (p == look.foam)
        return 2;
    if (p == look.shallow || p == look.deep || p == look.ripple)
        return 3;
    ADD_FAILURE() << "a colour that is not the water's: " << int(p.r) << "," << int(p.g) << "," << int(p.b);
    return -10;
}

TEST(TerrainImageWriterTest, AComposedPondChangesFromGroundToWaterOneStepAtATime)
{
    constexpr int Frames = 4;
    const GameData::WaterLook look;
    const RgbaImage water = GameData::MakeWaterAutotile(T, Frames);
    ASSERT_EQ(water.width, Frames * T);
    ASSERT_EQ(water.height, 5 * T);
    for (int a = 0; a < Frames; ++a) {
        SCOPED_TRACE(a);
        const RgbaImage picture = Compose(Pond, water, a);
        int seams = 0;
        int waterPixels = 0;
        for (int y = 0; y < picture.height; ++y)
            for (int x = 0; x < picture.width; ++x) {
                const int here = WaterClass(picture.At(x, y), look);
                waterPixels += here == 3;
                if (x + 1 < picture.width && std::abs(here - WaterClass(picture.At(x + 1, y), look)) > 1)
                    ++seams;
                if (y + 1 < picture.height && std::abs(here - WaterClass(picture.At(x, y + 1), look)) > 1)
                    ++seams;
            }
        EXPECT_EQ(seams, 0);
        EXPECT_GT(waterPixels, 0);
        // The lone cell at (4, 1) holds water in its middle, ringed by its shore.
        EXPECT_EQ(WaterClass(picture.At(4 * T + T / 2, T + T / 2), look), 3);
        EXPECT_EQ(WaterClass(picture.At(4 * T + T / 2, T), look), 1);
    }
    // The ripples move: no two frames of the inside are the same.
    for (int a = 0; a < Frames; ++a)
        for (int b = a + 1; b < Frames; ++b) {
            int differing = 0;
            for (int y = 4 * T; y < 5 * T; ++y)
                for (int x = 0; x < T; ++x)
                    differing += !(water.At(a * T + x, y) == water.At(b * T + x, y));
            EXPECT_GT(differing, 0) << a << " " << b;
        }
}

TEST(TerrainImageWriterTest, EveryBlossomOfAComposedBedIsWhole)
{
    constexpr int Frames = 4;
    const GameData::FlowerLook look;
    const RgbaImage flowers = GameData::MakeFlowerAutotile(T, Frames);
    for (int a = 0; a < Frames; ++a) {
        SCOPED_TRACE(a);
        const RgbaImage picture = Compose(Pond, flowers, a);
        int eyes = 0;
        for (int y = 1; y + 1 < picture.height; ++y)
            for (int x = 1; x + 1 < picture.width; ++x) {
                if (!(picture.At(x, y) == look.eye))
                    continue;
                ++eyes;
                // Four petals of one colour around the eye.
                const RgbaPixel petal = picture.At(x + 1, y);
                EXPECT_TRUE(petal == look.petals[0] || petal == look.petals[1] || petal == look.petals[2] ||
                            petal == look.petals[3])
                    << x << "," << y;
                EXPECT_EQ(picture.At(x - 1, y), petal) << x << "," << y;
                EXPECT_EQ(picture.At(x, y - 1), petal) << x << "," << y;
                EXPECT_EQ(picture.At(x, y + 1), petal) << x << "," << y;
            }
        EXPECT_GT(eyes, 0);
        // The bed's rim pixel stays clear, so no blossom touches the ground (a stem may).
        for (int y = 0; y < picture.height; ++y)
            for (int x = 0; x < picture.width; ++x)
                if (picture.At(x, y).a == 0) {
                    const std::pair<int, int> sides[] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
                    for (const auto& [dx, dy] : sides) {
                        const int nx = x + dx;
                        const int ny = y + dy;
                        if (nx < 0 || ny < 0 || nx >= picture.width || ny >= picture.height)
                            continue;
                        const RgbaPixel n = picture.At(nx, ny);
                        EXPECT_TRUE(n.a == 0 || n == look.soil || n == look.soilDark || n == look.leaf)
                            << nx << "," << ny;
                    }
                }
    }
}

TEST(TerrainImageWriterTest, TheOutlineRingsEachFigureInsideItsOwnCell)
{
    const RgbaPixel body{200, 0, 0, 255};
    const RgbaPixel ring{10, 10, 10, 255};
    const RgbaPixel none{};
    // Two cells of 4 x 3; one opaque pixel at the right edge of the first cell, at (3, 1).
    RgbaImage sheet(8, 3);
    sheet.At(3, 1) = body;
    GameData::OutlineCells(sheet, 4, 3, ring);
    EXPECT_EQ(sheet.At(3, 1), body);
    EXPECT_EQ(sheet.At(2, 1), ring);   // left
    EXPECT_EQ(sheet.At(3, 0), ring);   // above
    EXPECT_EQ(sheet.At(3, 2), ring);   // below
    EXPECT_EQ(sheet.At(4, 1), none);   // right, but in the next cell
    EXPECT_EQ(sheet.At(2, 0), none);   // diagonal only
    EXPECT_EQ(sheet.At(2, 2), none);
    EXPECT_EQ(sheet.At(0, 1), none);   // two away
    EXPECT_THROW(GameData::OutlineCells(sheet, 3, 3, ring), std::runtime_error);
}

}  // namespace

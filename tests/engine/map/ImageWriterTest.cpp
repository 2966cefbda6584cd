// Our PNG writer and its generated images: a written file reads back through libpng with
// every pixel as written (the drawer's run test loads them with the library's decoder), and the tile-set,
// autotile and chip-sheet generators give every cell and quarter pixels of its own.
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <tuple>
#include <vector>

#include "ImageWriter.h"

namespace MD_FILE_LOCAL {

using GameData::RgbaImage;
using GameData::RgbaPixel;

std::tuple<int, int, int, int> Key(const RgbaPixel& p)
{
    return {p.r, p.g, p.b, p.a};
}

// Every w x h block of the image is one colour apart from its top-left marker, and no
// two blocks share a colour. Returns the number of blocks.
int CheckBlocks(const RgbaImage& image, int w, int h, int skipFirst = 0)
{
    std::set<std::tuple<int, int, int, int>> seen;
    int blocks = 0;
    for (int by = 0; by < image.height / h; ++by)
        for (int bx = 0; bx < image.width / w; ++bx) {
            if (blocks++ < skipFirst)
                continue;
            const RgbaPixel colour = image.At(bx * w + 1, by * h);
            EXPECT_EQ(image.At(bx * w, by * h), GameData::CellMarker);
            EXPECT_EQ(colour.a, 255);
            int stray = 0;
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w; ++x) {
                    if ((x != 0 || y != 0) && !(image.At(bx * w + x, by * h + y) == colour))
                        ++stray;
                }
            }
            EXPECT_EQ(stray, 0) << "block " << bx << "," << by << " is not one colour";
            EXPECT_TRUE(seen.insert(Key(colour)).second) << "block " << bx << "," << by << " repeats a colour";
        }
    return blocks;
}

TEST(ImageWriterTest, AWrittenPngReadsBackPixelForPixel)
{
    RgbaImage image(5, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            image.At(x, y) = RgbaPixel{static_cast<std::uint8_t>(x * 50), static_cast<std::uint8_t>(y * 100),
                                       static_cast<std::uint8_t>(x + y), static_cast<std::uint8_t>(x == 2 ? 0 : 255)};
    const std::vector<std::uint8_t> bytes = GameData::EncodePng(image);
    ASSERT_GE(bytes.size(), 8u);
    const std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    EXPECT_TRUE(std::equal(signature, signature + 8, bytes.begin()));
    const RgbaImage back = GameData::DecodePng(bytes);
    EXPECT_EQ(back.width, 5);
    EXPECT_EQ(back.height, 3);
    EXPECT_EQ(back.pixels, image.pixels);
}

TEST(ImageWriterTest, BadInputIsRefused)
{
    EXPECT_THROW(RgbaImage(0, 4), std::runtime_error);
    EXPECT_THROW(GameData::EncodePng(RgbaImage{}), std::runtime_error);
    std::vector<std::uint8_t> bytes = GameData::EncodePng(RgbaImage(4, 4));
    bytes.resize(bytes.size() / 2);   // cut in the middle of the image data
    EXPECT_THROW(GameData::DecodePng(bytes), std::runtime_error);
    EXPECT_THROW(GameData::DecodePng({1, 2, 3}), std::runtime_error);
    EXPECT_THROW(GameData::MakeAutotileImage(31, 3), std::runtime_error);
    EXPECT_THROW(GameData::WritePng("/nonexistent-folder/x.png", RgbaImage(1, 1)), std::runtime_error);
}

TEST(ImageWriterTest, CellColoursAreDistinctAndSurviveSixteenBits)
{
    std::set<std::tuple<int, int, int, int>> seen;
    for (std::uint32_t i = 0; i < 63488; ++i) {
        const RgbaPixel p = GameData::CellColour(i);
        ASSERT_TRUE(seen.insert(Key(p)).second) << i;
        ASSERT_FALSE(p.r == 255 && p.g == 255 && p.b == 255) << i;
        ASSERT_FALSE(p.r == 0 && p.g == 0 && p.b == 0) << i;
        // R5G6B5 and back: the top bits repeated into the low ones.
        const int r5 = p.r >> 3, g6 = p.g >> 2, b5 = p.b >> 3;
        ASSERT_EQ(p.r, (r5 << 3) | (r5 >> 2));
        ASSERT_EQ(p.g, (g6 << 2) | (g6 >> 4));
        ASSERT_EQ(p.b, (b5 << 3) | (b5 >> 2));
    }
}

TEST(ImageWriterTest, GeneratedImagesGiveEveryCellAndQuarterItsOwnPixels)
{
    // Tile set: 8 x 3 tiles of 32; tile 0 transparent, the other 23 distinct.
    const RgbaImage tiles = GameData::MakeTileSetImage(32, 3);
    EXPECT_EQ(tiles.width, 256);
    EXPECT_EQ(tiles.height, 96);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            ASSERT_EQ(tiles.At(x, y).a, 0);
    EXPECT_EQ(CheckBlocks(tiles, 32, 32, 1), 24);
    EXPECT_EQ(tiles.At(32 * 5 + 3, 32 * 2 + 3), GameData::CellColour(21));

    // Autotile 96 x 160 with 3 frames: 6 x 10 quarters of 16.
    const RgbaImage autotile = GameData::MakeAutotileImage(32, 3);
    EXPECT_EQ(autotile.width, 96);
    EXPECT_EQ(autotile.height, 160);
    EXPECT_EQ(CheckBlocks(autotile, 16, 16), 60);
    // Quarter column 3, row 9 (section 4, frame 1, bottom right) is colour 9 × 6 + 3.
    EXPECT_EQ(autotile.At(3 * 16 + 5, 9 * 16 + 5), GameData::CellColour(57));

    // Chip sheet 96 x 128: 3 patterns x 4 directions of 32 x 32.
    const RgbaImage chips = GameData::MakeChipSheet(32, 32);
    EXPECT_EQ(chips.width, 96);
    EXPECT_EQ(chips.height, 128);
    EXPECT_EQ(CheckBlocks(chips, 32, 32), 12);
    EXPECT_EQ(chips.At(2 * 32 + 4, 1 * 32 + 4), GameData::CellColour(5));

    // A generated image survives the file.
    EXPECT_EQ(GameData::DecodePng(GameData::EncodePng(autotile)).pixels, autotile.pixels);
}

bool Opaque(const GameData::RgbaImage& image, int left, int top, int w, int h, GameData::RgbaPixel colour)
{
    for (int y = top; y < top + h; ++y)
        for (int x = left; x < left + w; ++x)
            if (image.At(x, y) == colour)
                return true;
    return false;
}

// The pixels of one cell of a sheet, for comparing cells.
std::vector<GameData::RgbaPixel> Cell(const GameData::RgbaImage& image, int column, int row, int w, int h)
{
    std::vector<GameData::RgbaPixel> pixels;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            pixels.push_back(image.At(column * w + x, row * h + y));
    return pixels;
}

TEST(ImageWriterTest, AWindowSkinHasItsRingsAndCursorsTheirFrames)
{
    using GameData::RgbaPixel;
    const RgbaPixel border{200, 0, 0, 255}, light{0, 200, 0, 255}, fill{0, 0, 200, 255}, none{};
    // Parts of 4: a 12 x 12 image; rows 0 and 1 the border (corner pixels cut), row 2 the
    // light ring from column 2 to 9, rows 3 to 8 the fill inside.
    const GameData::RgbaImage skin = GameData::MakeWindowSkin(4, border, light, fill);
    ASSERT_EQ(skin.width, 12);
    ASSERT_EQ(skin.height, 12);
    const std::tuple<int, int, RgbaPixel> expected[] = {
        {0, 0, none},    {11, 0, none},  {0, 11, none}, {11, 11, none}, {1, 0, border}, {0, 1, border},
        {1, 1, border},  {6, 1, border}, {10, 6, border}, {2, 2, light}, {9, 6, light}, {6, 9, light},
        {3, 3, fill},    {6, 6, fill},   {8, 8, fill},
    };
    for (const auto& [x, y, colour] : expected) {
        EXPECT_EQ(skin.At(x, y), colour) << x << ", " << y;
        EXPECT_EQ(GameData::WindowSkinPixel(4, x, y, border, light, fill), colour) << x << ", " << y;
    }

    // Two cursor frames of 3 x 3 parts of 4: each a 12 x 12 square with a 2-pixel ring.
    const GameData::RgbaImage cursor = GameData::MakeChoiceCursor(4, 2, {border, light});
    ASSERT_EQ(cursor.width, 12);
    ASSERT_EQ(cursor.height, 24);
    EXPECT_EQ(cursor.At(0, 0), border);
    EXPECT_EQ(cursor.At(6, 1), border);
    EXPECT_EQ(cursor.At(6, 2), none);
    EXPECT_EQ(cursor.At(6, 12), light);
    EXPECT_EQ(cursor.At(11, 23), light);
    EXPECT_EQ(cursor.At(6, 18), none);

    // A page cursor: frame f's triangle starts f rows lower.
    const GameData::RgbaImage page = GameData::MakePageCursor(8, 3, border);
    ASSERT_EQ(page.height, 24);
    EXPECT_EQ(page.At(0, 0), border);
    EXPECT_EQ(page.At(7, 0), border);
    EXPECT_EQ(page.At(0, 8), none);
    EXPECT_EQ(page.At(0, 9), border);
    EXPECT_EQ(page.At(0, 18), border);   // frame 2 starts at 2 x 8 + 2
    EXPECT_EQ(page.At(0, 19), none);     // its second row is 6 wide, from x 1
    EXPECT_EQ(page.At(1, 19), border);
    EXPECT_EQ(page.At(2, 21), none);     // its last row is 2 wide, x 3 and 4
    EXPECT_EQ(page.At(3, 21), border);

    EXPECT_THROW(GameData::MakeWindowSkin(3, border, light, fill), std::runtime_error);
    EXPECT_THROW(GameData::MakeChoiceCursor(4, 0, {border}), std::runtime_error);
}

TEST(ImageWriterTest, AFigureSheetFacesFourWaysAndStrides)
{
    const GameData::FigureLook look{{100, 50, 0, 255}, {250, 200, 150, 255}, {200, 0, 0, 255}, {0, 0, 150, 255}};
    const GameData::RgbaImage sheet = GameData::MakeFigureSheet(32, 32, look);
    ASSERT_EQ(sheet.width, 96);
    ASSERT_EQ(sheet.height, 128);
    // Every cell shows hair, shirt and trousers and is transparent at its top-left corner.
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 3; ++column) {
            EXPECT_TRUE(Opaque(sheet, column * 32, row * 32, 32, 32, look.hair)) << row << column;
            EXPECT_TRUE(Opaque(sheet, column * 32, row * 32, 32, 32, look.shirt)) << row << column;
            EXPECT_TRUE(Opaque(sheet, column * 32, row * 32, 32, 32, look.trousers)) << row << column;
            EXPECT_EQ(sheet.At(column * 32, row * 32).a, 0) << row << column;
        }
    // The face shows facing down, left and right, never from behind.
    for (int row = 0; row < 3; ++row)
        EXPECT_TRUE(Opaque(sheet, 32, row * 32, 32, 32, look.skin)) << row;
    EXPECT_FALSE(Opaque(sheet, 32, 3 * 32, 32, 32, look.skin));
    // The four facings and the three patterns of each facing all differ.
    for (int row = 0; row < 4; ++row)
        for (int other = row + 1; other < 4; ++other)
            EXPECT_NE(Cell(sheet, 1, row, 32, 32), Cell(sheet, 1, other, 32, 32)) << row << " " << other;
    for (int row = 0; row < 4; ++row) {
        EXPECT_NE(Cell(sheet, 0, row, 32, 32), Cell(sheet, 1, row, 32, 32)) << row;
        EXPECT_NE(Cell(sheet, 2, row, 32, 32), Cell(sheet, 1, row, 32, 32)) << row;
        EXPECT_NE(Cell(sheet, 0, row, 32, 32), Cell(sheet, 2, row, 32, 32)) << row;
    }
    EXPECT_THROW(GameData::MakeFigureSheet(15, 32, look), std::runtime_error);
}

}  // namespace

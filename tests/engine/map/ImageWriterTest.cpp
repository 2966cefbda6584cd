// Our PNG writer and its generated images: a written file reads back through libpng with
// every pixel as written (the drawer's run test loads them with the library's decoder), and the tile-set,
// autotile and chip-sheet generators give every cell and quarter pixels of its own.
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <tuple>
#include <vector>

#include "ImageWriter.h"

namespace {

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

}  // namespace

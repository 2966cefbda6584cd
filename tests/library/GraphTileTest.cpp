// Tile sizes, the tile grid and the pieces a graph's rectangle covers,
// worked out by hand from the cutting rules.
#include <gtest/gtest.h>

#include <vector>

#include "MdGraphics.h"

namespace MD_FILE_LOCAL {

using namespace MdLib;

// A device's texture rules; the limits not named stay 0.
TextureDeviceCaps Caps(int maxSize, int powerOfTwo, int square = 0) {
  TextureDeviceCaps caps{};
  caps.maxTextureSize = maxSize;
  caps.powerOfTwoRequired = powerOfTwo;
  caps.squareRequired = square;
  return caps;
}

// Both devices cap a texture at 1024 on a side: the first allows only power-of-two sizes, the
// second takes any size; neither needs square textures.
const TextureDeviceCaps kPowerOfTwo1024 = Caps(1024, 1);
const TextureDeviceCaps kFree1024 = Caps(1024, 0);

// Folds ListTextureTileSizesFor's result into one vector: a negative count comes back as the
// single element {count}, so a refusal compares equal to {-1}; otherwise the first count entries
// of the zeroed buffer are the tile sizes in order. maxSize and block default to 0, as the cases
// without a setup limit or block format pass them.
std::vector<int> Sizes(const TextureDeviceCaps& caps, int extent, int maxSize = 0, int block = 0) {
  std::uint16_t sizes[GRAPH_TILE_AXIS_MAX] = {};
  const int count = ListTextureTileSizesFor(caps, extent, sizes, maxSize, block);
  if (count < 0) return {count};
  return std::vector<int>(sizes, sizes + count);
}

TEST(GraphTileTest, TileSizesAlongOneAxis) {
  struct Case {
    const char* name;
    const TextureDeviceCaps& caps;
    int extent, maxSize, block;
    std::vector<int> expected;
  };
  // Block formats round a size up to a multiple of 4, so an extent of 1 gives 4 and 30 gives 32.
  // The last two cases bracket the tiles allowed along one axis: 32 tiles of 64 are listed, 33 are
  // refused.
  const Case cases[] = {
      // 1024, then c halves to 256 for 476; 220 left > 192, so 256 becomes 512.
      {"1500 on power of two", kPowerOfTwo1024, 1500, 0, 0, {1024, 512}},
      {"300 on power of two", kPowerOfTwo1024, 300, 0, 0, {512}},
      {"extent equal to M", kPowerOfTwo1024, 1024, 0, 0, {1024}},
      {"extent 1", kPowerOfTwo1024, 1, 0, 0, {1}},
      {"extent 1, block format", kPowerOfTwo1024, 1, 0, 1, {4}},
      {"2048 is two of M, not merged past M", kPowerOfTwo1024, 2048, 0, 0, {1024, 1024}},
      {"free sizes: the extent itself", kFree1024, 300, 0, 0, {300}},
      {"free sizes, block format 30 -> 32", kFree1024, 30, 0, 1, {32}},
      // 256, then 44 left: c halves to 32; 12 left: 8; 4 left: 4.
      {"setup's max tile size wins", kFree1024, 300, 256, 0, {256, 32, 8, 4}},
      {"33 tiles of 64 refused", kPowerOfTwo1024, 64 * 33, 64, 0, {-1}},
      {"32 tiles of 64 accepted", kPowerOfTwo1024, 64 * 32, 64, 0, std::vector<int>(32, 64)},
  };
  // Whole vectors are compared, so a missing, extra or reordered size fails the case, and its name
  // is printed with the failure.
  for (const Case& c : cases) EXPECT_EQ(Sizes(c.caps, c.extent, c.maxSize, c.block), c.expected) << c.name;
}

// Holds the GraphTextureTile fields these tests check, so an expected layout can be written as
// brace lists. A refused layout is one row whose x holds the negative count.
struct TileRow {
  int x, y, width, height, textureWidth, textureHeight;
};

// The tile buffer has GRAPH_TILE_MAX entries, which is as many as the layout is given room for. A
// refusal returns the one-row form described above instead of an empty vector, so the refusal
// itself can be checked.
std::vector<TileRow> Layout(const TextureDeviceCaps& caps, int width, int height, int maxSize = 0) {
  std::vector<GraphTextureTile> tiles(GRAPH_TILE_MAX);
  const int count = LayOutTextureTiles(caps, width, height, maxSize, 0, tiles.data());
  std::vector<TileRow> rows;
  if (count < 0) return {{count, 0, 0, 0, 0, 0}};
  for (int i = 0; i < count; ++i) {
    const GraphTextureTile& t = tiles[i];
    rows.push_back({t.x, t.y, t.width, t.height, t.textureWidth, t.textureHeight});
  }
  return rows;
}

// EXPECT_EQ on vectors of TileRow needs this. It compares all six fields, so a wrong texture size
// fails as surely as a wrong position.
bool operator==(const TileRow& a, const TileRow& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height &&
         a.textureWidth == b.textureWidth && a.textureHeight == b.textureHeight;
}

TEST(GraphTileTest, GridRowByRowCutAtTheImageEdge) {
  // Along x, 1500 splits into 1024 and 512, as in the first Sizes case. Along y, 300 gets one 512
  // texture. The second tile covers only 1500 - 1024 = 476 image columns of its 512.
  const std::vector<TileRow> expected = {{0, 0, 1024, 300, 1024, 512}, {1024, 0, 476, 300, 512, 512}};
  EXPECT_EQ(Layout(kPowerOfTwo1024, 1500, 300), expected);
}

TEST(GraphTileTest, SquareDevicesSplitLongTiles) {
  // 300 x 100 on a square power-of-two device: one 512 x 128 tile becomes
  // squares of 128 at x 0, 128, 256; the one at 384 would hold nothing.
  const TextureDeviceCaps square = Caps(1024, 1, 1);
  // The last square covers 300 - 256 = 44 columns of the image.
  const std::vector<TileRow> expected = {
      {0, 0, 128, 100, 128, 128}, {128, 0, 128, 100, 128, 128}, {256, 0, 44, 100, 128, 128}};
  EXPECT_EQ(Layout(square, 300, 100), expected);
}

TEST(GraphTileTest, GridOverTheTileLimitIsRefused) {
  // 16 x 16 tiles of 64 give 256 tiles, and all of them are laid out. One more column gives 17 x
  // 16 = 272 tiles, and that grid is refused; the refusal shows as x -1 in the single returned
  // row.
  EXPECT_EQ(Layout(kPowerOfTwo1024, 64 * 16, 64 * 16, 64).size(), 256u);
  EXPECT_EQ(Layout(kPowerOfTwo1024, 64 * 17, 64 * 16, 64)[0].x, -1);
}

TEST(GraphTileTest, MipLevelSizesStopAtOne) {
  int w = 0, h = 0;
  // Each level halves both sides and stops at 1: 256 >> 7 = 2, while 64 >> 7 would be 0 and is
  // kept at 1.
  ComputeMipLevelSize(256, 64, 7, &w, &h);
  EXPECT_EQ(w, 2);
  EXPECT_EQ(h, 1);
}

// A texture graph's record over the 1500 x 1500 grid of a 1024 power-of-two
// device: tiles (0,0) 1024, (1024,0) 476 wide, (0,1024), (1024,1024).
class GraphPieceTest : public testing::Test {
 protected:
  void SetUp() override {
    // 1500 splits into 1024 + 476 along each axis, so the grid has 2 x 2 = 4 tiles. block_ points
    // at tiles_ and graph_.source at block_, which is how FillGraphTileDrawInfo reaches the tiles.
    // tiles_ is declared first, so it outlives both.
    count_ = LayOutTextureTiles(kPowerOfTwo1024, 1500, 1500, 0, 0, tiles_.data());
    ASSERT_EQ(count_, 4);
    block_.tileCount = count_;
    block_.tiles = tiles_.data();
    graph_.source = &block_;
  }
  // Sets the integer position and size by truncation (10.5 becomes 10) and keeps the exact values
  // in the float fields.
  void Use(float x, float y, float w, float h) {
    graph_.usePosX = static_cast<int>(x);
    graph_.usePosY = static_cast<int>(y);
    graph_.width = static_cast<int>(w);
    graph_.height = static_cast<int>(h);
    graph_.usePosXF = x;
    graph_.usePosYF = y;
    graph_.widthF = w;
    graph_.heightF = h;
  }
  std::vector<GraphTextureTile> tiles_ = std::vector<GraphTextureTile>(GRAPH_TILE_MAX);
  int count_ = 0;
  GraphSourceBlock block_{};
  GraphRecord graph_{};
};

TEST_F(GraphPieceTest, BottomRightCornerTouchesOneTile) {
  Use(1100, 1100, 400, 400);
  // The rectangle 1100..1500 on both axes lies inside tile 3, which starts at (1024, 1024). Its
  // source offset is therefore 1100 - 1024 = 76 on each axis.
  ASSERT_EQ(FillGraphTileDrawInfo(&graph_, 0, 4), 1);
  const GraphTileDrawInfo& p = graph_.tileInfo[0];
  EXPECT_EQ(p.tile, &tiles_[3]);
  EXPECT_EQ(p.dstX, 0);
  EXPECT_EQ(p.dstY, 0);
  EXPECT_EQ(p.srcX, 76);
  EXPECT_EQ(p.srcY, 76);
  EXPECT_EQ(p.width, 400);
  EXPECT_EQ(p.height, 400);
  // Bottom-right corner: (400, 400), texture (476 / 512, 476 / 512).
  EXPECT_FLOAT_EQ(p.corners[3][0], 400.0f);
  // The right texture coordinate is (76 + 400) / 512, because the tile's texture is 512 wide. The
  // top coordinate at 484 is 76 / 512.
  EXPECT_FLOAT_EQ(p.corners[3][2], 476.0f / 512.0f);
  EXPECT_FLOAT_EQ(p.corners[0][3], 76.0f / 512.0f);
  // Only the bottom-right corner lies below the bottom-left to top-right line.
  EXPECT_EQ(p.aboveDiagonal[0], 1);
  EXPECT_EQ(p.aboveDiagonal[1], 1);
  EXPECT_EQ(p.aboveDiagonal[2], 1);
  EXPECT_EQ(p.aboveDiagonal[3], 0);
}

TEST_F(GraphPieceTest, RectangleAcrossTwoTilesSplitsAtTheTileEdge) {
  Use(1000, 0, 100, 50);
  // Columns 1000..1100 cross the tile edge at 1024. That leaves 24 columns in tile 0 from its x
  // 1000, and 76 columns in tile 1 from its x 0, drawn at dstX 24.
  ASSERT_EQ(FillGraphTileDrawInfo(&graph_, 0, 4), 2);
  const GraphTileDrawInfo& a = graph_.tileInfo[0];
  const GraphTileDrawInfo& b = graph_.tileInfo[1];
  EXPECT_EQ(a.dstX, 0);
  EXPECT_EQ(a.srcX, 1000);
  EXPECT_EQ(a.width, 24);
  EXPECT_EQ(b.dstX, 24);
  EXPECT_EQ(b.srcX, 0);
  EXPECT_EQ(b.width, 76);
  EXPECT_EQ(b.height, 50);
  EXPECT_EQ(b.tile, &tiles_[1]);
  // The same rectangle with a limit of 1 instead of 4 needs two pieces, and is refused with -1.
  EXPECT_EQ(FillGraphTileDrawInfo(&graph_, 0, 1), -1);
}

TEST_F(GraphPieceTest, FloatWidthRoundsUpAFractionAboveOneHundredth) {
  Use(10.5f, 0, 20.0f, 10.0f);
  // With the second argument set to 1, the float position 10.5 is kept in srcXF. The span
  // 10.5..30.5 then needs integer columns 10 through 30, so the width is 21.
  ASSERT_EQ(FillGraphTileDrawInfo(&graph_, 1, 4), 1);
  EXPECT_EQ(graph_.tileInfo[0].srcX, 10);
  EXPECT_EQ(graph_.tileInfo[0].width, 21);
  EXPECT_FLOAT_EQ(graph_.tileInfo[0].srcXF, 10.5f);
}

TEST(GraphTileTest, UploadRectangleClippedToATile) {
  GraphTextureTile tile{};
  tile.x = 1024;
  tile.y = 0;
  tile.width = 476;
  tile.height = 300;
  BaseImageRect inTile{}, inImage{};
  // Rectangle (1000, 10, 100, 20) of the image, origin (5, 7) in the source.
  ASSERT_EQ(ClipBlitRectToTextureTile(&tile, 5, 7, 100, 20, 1000, 10, &inTile, &inImage, 0), 0);
  EXPECT_EQ(inTile.left, 0);
  EXPECT_EQ(inTile.right, 76);
  EXPECT_EQ(inTile.top, 10);
  EXPECT_EQ(inTile.bottom, 30);
  EXPECT_EQ(inImage.left, 5 + 24);
  EXPECT_EQ(inImage.right, 5 + 100);
  EXPECT_EQ(inImage.top, 7);
  EXPECT_EQ(inImage.bottom, 7 + 20);
  // Ending exactly at the tile's start: no overlap.
  EXPECT_EQ(ClipBlitRectToTextureTile(&tile, 0, 0, 24, 20, 1000, 10, &inTile, &inImage, 0), -1);
  // Block formats raise every coordinate to a multiple of 4.
  ASSERT_EQ(ClipBlitRectToTextureTile(&tile, 1, 0, 100, 20, 1000, 10, &inTile, &inImage, 1), 0);
  // With block rounding, row 10 rises to 12, and source column 1 + 24 = 25 rises to 28.
  EXPECT_EQ(inTile.top, 12);
  EXPECT_EQ(inImage.left, 28);
}

TEST(GraphFormatTest, TextureFormatSelection) {
  EXPECT_EQ(LookupTextureColorFormat(0, 1, 0, 0), GetTextureColorFormatByIndex(10));
  EXPECT_EQ(LookupTextureColorFormat(0, 1, 1, 0), GetTextureColorFormatByIndex(11));
  EXPECT_EQ(GetTextureColorFormatByIndex(10)->alphaMask, 0x8000u);
  EXPECT_EQ(GetTextureColorFormatByIndex(10)->redMask, 0x7C00u);
  // Formats are indexed 0 to 48; index 49 is past the table and gives nullptr.
  EXPECT_EQ(GetTextureColorFormatByIndex(49), nullptr);
  const ColorFormat* last = GetTextureColorFormatByIndex(48);
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->channelCount, 2);
  EXPECT_EQ(last->channelBits, 32);
  EXPECT_EQ(last->floatFlag, 1);

  struct Case {
    const char* name;
    GraphFormatDesc desc;
    int index;
  };
  // Builds a description from fields in this order: alpha, drawable, block kind, key alpha, float,
  // color bits, channel count and channel bits. Each field is narrowed to a byte.
  auto d = [](int alpha, int drawable, int block, int keyAlpha, int floatFormat, int bits, int channels,
              int channelBits) {
    GraphFormatDesc g{};
    g.alpha = static_cast<std::uint8_t>(alpha);
    g.drawable = static_cast<std::uint8_t>(drawable);
    g.blockKind = static_cast<std::uint8_t>(block);
    g.keyAlpha = static_cast<std::uint8_t>(keyAlpha);
    g.floatFormat = static_cast<std::uint8_t>(floatFormat);
    g.colorBits = static_cast<std::uint8_t>(bits);
    g.channelCount = static_cast<std::uint8_t>(channels);
    g.channelBits = static_cast<std::uint8_t>(channelBits);
    return g;
  };
  const Case cases[] = {
      {"DXT1", d(0, 0, 1, 0, 0, 32, 0, 0), 12},
      {"32-bit alpha", d(1, 0, 0, 0, 0, 32, 0, 0), 9},
      {"16-bit alpha", d(1, 0, 0, 0, 0, 16, 0, 0), 8},
      {"16-bit plain", d(0, 0, 0, 0, 0, 16, 0, 0), 6},
      {"drawable 16", d(0, 1, 0, 0, 0, 16, 0, 0), 35},
      {"drawable with alpha", d(1, 1, 0, 0, 0, 32, 0, 0), 37},
      {"one channel 8", d(0, 0, 0, 0, 0, 0, 1, 8), 27},
      {"drawable one channel float 32", d(0, 1, 0, 0, 1, 0, 1, 32), 44},
      {"two channels 16 integer", d(0, 0, 0, 0, 0, 0, 2, 16), 32},
      {"8-bit palette with key alpha", d(0, 0, 0, 1, 0, 8, 0, 0), 5},
  };
  // Every description must map to exactly the listed index. The name is printed on a mismatch.
  for (const Case& c : cases) EXPECT_EQ(SelectTextureFormatIndex(&c.desc), c.index) << c.name;
}

}  // namespace

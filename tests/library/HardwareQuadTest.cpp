// The quad and mip-level arithmetic that both hardware back ends draw and
// upload with. Each case is worked by hand from the rules the helpers state:
// a corner cut to the draw area moves its texture coordinate by the distance
// over the texture size times the scale; a quadrangle drawn on its diagonal
// places the bottom-right corner by the map of the last three corners; a
// turned single piece takes its last two corners as mirror images of the
// first two; a level rectangle is at least one texel and stays inside its
// level. Every value is a short binary fraction, so the checks are exact.
#include <gtest/gtest.h>

#include <string>

#include "MdBaseImage.h"
#include "MdGraphics.h"
#include "MdGraphicsHwQuad.h"
#include "MdGraphicsHwTexture.h"

using namespace MdLib;

namespace MD_FILE_LOCAL {

// A piece covering a graph of width x height whole, texture range 0..1,
// with its corners on or above the bottom-left to top-right line marked.
GraphTileDrawInfo WholePiece(float width, float height, GraphTextureTile* tile) {
  GraphTileDrawInfo piece{};
  const float corners[4][4] = {{0, 0, 0, 0}, {width, 0, 1, 0}, {0, height, 0, 1}, {width, height, 1, 1}};
  for (int k = 0; k < 4; ++k) {
    for (int i = 0; i < 4; ++i) piece.corners[k][i] = corners[k][i];
  }
  piece.aboveDiagonal[0] = piece.aboveDiagonal[1] = piece.aboveDiagonal[2] = 1;
  piece.aboveDiagonal[3] = 0;
  piece.tile = tile;
  return piece;
}

void ExpectCorners(const QuadCornerHw (&actual)[4], const QuadCornerHw (&expected)[4]) {
  for (int k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(actual[k].x, expected[k].x);
    EXPECT_EQ(actual[k].y, expected[k].y);
    EXPECT_EQ(actual[k].u, expected[k].u);
    EXPECT_EQ(actual[k].v, expected[k].v);
    EXPECT_EQ(actual[k].bu, expected[k].bu);
    EXPECT_EQ(actual[k].bv, expected[k].bv);
  }
}

struct LevelCase {
  const char* name;
  BaseImageRect rect;
  int level, mipWidth, mipHeight;
  BaseImageRect expected;
};

class HardwareMipLevelTest : public testing::TestWithParam<LevelCase> {};

TEST_P(HardwareMipLevelTest, ShiftsWidensAndStaysInsideTheLevel) {
  const LevelCase& c = GetParam();
  const BaseImageRect r = MipLevelRectHw(c.rect, c.level, c.mipWidth, c.mipHeight);
  EXPECT_EQ(r.left, c.expected.left);
  EXPECT_EQ(r.top, c.expected.top);
  EXPECT_EQ(r.right, c.expected.right);
  EXPECT_EQ(r.bottom, c.expected.bottom);
}

INSTANTIATE_TEST_SUITE_P(
    Levels, HardwareMipLevelTest,
    testing::Values(
        // 64 x 32 at level 1: every edge halves.
        LevelCase{"Whole", {0, 0, 64, 32}, 1, 32, 16, {0, 0, 32, 16}},
        // (5, 3)-(7, 4) >> 2 is (1, 0)-(1, 1): the empty width grows to one texel.
        LevelCase{"Narrow", {5, 3, 7, 4}, 2, 16, 16, {1, 0, 2, 1}},
        // (62, 0)-(63, 1) >> 1 is (31, 0)-(31, 0): one texel each way makes
        // (31, 0)-(32, 1), past a level 31 wide, so it moves back to 30..31.
        LevelCase{"PastTheEdge", {62, 0, 63, 1}, 1, 31, 8, {30, 0, 31, 1}},
        LevelCase{"PastTheBottom", {0, 62, 1, 63}, 1, 8, 31, {0, 30, 1, 31}}),
    [](const testing::TestParamInfo<LevelCase>& info) { return std::string(info.param.name); });

TEST(HardwareQuadTest, AnAxisQuadCutToTheAreaMovesItsTextureAndBlendCoordinatesWithIt) {
  // A 16 x 8 texture drawn at scale 2 from x = -2 to 6, blend texture 8 x 8:
  // the left edge moves +2 (u + 2 / 32, bu + 2 / 8), the right edge -2 into an
  // area four pixels wide (u 0.5 - 2 / 32); rows 0..4 lie inside 0..10.
  GraphTextureTile tile{};
  tile.textureWidth = 16;
  tile.textureHeight = 8;
  GraphTileDrawInfo piece = WholePiece(4, 2, &tile);
  piece.corners[1][2] = piece.corners[3][2] = 0.5f;
  QuadCornerHw c[4];
  AxisQuadHw(piece, -2.0f, 0.0f, 2.0f, 2.0f, c);
  const float area[4] = {0.0f, 0.0f, 4.0f, 10.0f};
  ClipAxisQuadHw(c, area, 2.0f, 2.0f, PieceTextureWidthHw(&piece), PieceTextureHeightHw(&piece), 0.125f, 0.125f);
  const QuadCornerHw expected[4] = {{0, 0, 0.0625f, 0, 0.25f, 0},
                                    {4, 0, 0.4375f, 0, -0.25f, 0},
                                    {0, 4, 0.0625f, 1, 0.25f, 0},
                                    {4, 4, 0.4375f, 1, -0.25f, 0}};
  ExpectCorners(c, expected);
}

TEST(HardwareQuadTest, AFreeQuadInsetsItsTextureBySixteenthsOfATexel) {
  // A 16 x 8 texture: u moves 1 / 256 in, v 1 / 128; without a tile the
  // size counts as 1, so the inset is a whole 1 / 16.
  GraphTextureTile tile{};
  tile.textureWidth = 16;
  tile.textureHeight = 8;
  QuadCornerHw c[4];
  InsetQuadHw(1, 2, 3, 4, 5, 6, 7, 8, WholePiece(4, 4, &tile), c);
  const QuadCornerHw expected[4] = {{1, 2, 0.00390625f, 0.0078125f, 0, 0},
                                    {3, 4, 0.99609375f, 0.0078125f, 0, 0},
                                    {5, 6, 0.00390625f, 0.9921875f, 0, 0},
                                    {7, 8, 0.99609375f, 0.9921875f, 0, 0}};
  ExpectCorners(c, expected);
  InsetQuadHw(1, 2, 3, 4, 5, 6, 7, 8, WholePiece(4, 4, nullptr), c);
  EXPECT_EQ(c[0].u, 0.0625f);
  EXPECT_EQ(c[3].v, 0.9375f);
}

TEST(HardwareQuadTest, AQuadrangleOnItsDiagonalPlacesTheLastCornerByTheLastThree) {
  // A 4 x 4 graph onto (10, 10), (30, 10), (10, 20), (40, 30) with the half
  // pixel taken off: the first three corners land on themselves less 0.5;
  // the bottom-right one, below the diagonal, lands on (40, 30) less 0.5,
  // where the map of the first three alone would put it at (29.5, 19.5).
  QuadCornerHw c[4];
  float g[4][2];
  DiagonalPieceQuadHw(WholePiece(4, 4, nullptr), 10, 10, 30, 10, 10, 20, 40, 30, 4, 4, 0.5f, c, g);
  const QuadCornerHw expected[4] = {
      {9.5f, 9.5f, 0, 0, 0, 0}, {29.5f, 9.5f, 1, 0, 0, 0}, {9.5f, 19.5f, 0, 1, 0, 0}, {39.5f, 29.5f, 1, 1, 0, 0}};
  ExpectCorners(c, expected);
  EXPECT_EQ(g[3][0], 4.0f);
  EXPECT_EQ(g[3][1], 4.0f);
  // Edge 0-1 is (20, 0), edge 0-2 (0, 10): cross 200, the standard winding.
  EXPECT_EQ(QuadCrossHw(c), 200.0f);
}

TEST(HardwareQuadTest, ATurnedPieceIsTheSameWhetherItsLastCornersAreTurnedOrMirrored) {
  // A 4 x 2 graph turned a quarter (sine 1, cosine 0) about (10, 10): the
  // corner (0, 0) is (-2, -1) from the centre and goes to (11, 8); (4, 0)
  // goes to (11, 12), (0, 2) to (9, 8), (4, 2) to (9, 12).
  const RotationFrameHw f{10, 10, 2, 1, 1, 1, 1, 0};
  const QuadCornerHw expected[4] = {
      {11, 8, 0, 0, 0, 0}, {11, 12, 1, 0, 0, 0}, {9, 8, 0, 1, 0, 0}, {9, 12, 1, 1, 0, 0}};
  for (bool mirrored : {false, true}) {
    SCOPED_TRACE(mirrored);
    QuadCornerHw c[4];
    float g[4][2];
    RotatedPieceQuadHw(WholePiece(4, 2, nullptr), f, mirrored, c, g);
    ExpectCorners(c, expected);
  }
}

TEST(HardwareQuadTest, BlendCoordinatesFollowTheScreenOrTheGraph) {
  // Blend piece at (2, 4), offsets (1, 2), blend texture 8 x 16: a point at
  // (10, 12) on the screen and (6, 8) in the graph reads (10 - 2 - 1) / 8,
  // (12 - 4 - 2) / 16 after the screen, (6 - 2 + 1) / 8, (8 - 4 + 2) / 16
  // after the graph.
  const BlendScaleHw scale{1.0f, 2.0f, 0.125f, 0.0625f};
  BlendSourceHw source;
  source.left = 2.0f;
  source.top = 4.0f;
  float bu = 0.0f, bv = 0.0f;
  source.screen = true;
  BlendCoordsHw(source, scale, 10, 12, 6, 8, &bu, &bv);
  EXPECT_EQ(bu, 0.875f);
  EXPECT_EQ(bv, 0.375f);
  source.screen = false;
  BlendCoordsHw(source, scale, 10, 12, 6, 8, &bu, &bv);
  EXPECT_EQ(bu, 0.625f);
  EXPECT_EQ(bv, 0.375f);
}

}  // namespace MD_FILE_LOCAL

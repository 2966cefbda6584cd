// The part of its texture that a graph uses, which both hardware back ends'
// YUV to RGB filters scale their chroma and alpha-half places by: the
// graph's size over its first tile's texture size, and 1 for a side that
// cannot be measured. Each value is a short binary fraction, so the checks
// are exact.
#include <gtest/gtest.h>

#include "MdGraphics.h"
#include "MdGraphicsHwFilter.h"

using namespace MdLib;

namespace MD_FILE_LOCAL {

struct FractionCase {
  const char* name;
  int graphWidth, graphHeight;
  int tileCount;  // 0: a block without tiles
  int textureWidth, textureHeight;
  float fx, fy;
};

TEST(HardwareFilterTest, TheUsedFractionIsTheGraphsSizeOverItsTexturesAndOneWhereNothingMeasures) {
  const FractionCase cases[] = {
      // 100 / 128 and 60 / 64.
      {"PartOfAPowerOfTwoTexture", 100, 60, 1, 128, 64, 0.78125f, 0.9375f},
      {"AWholeTexture", 32, 16, 1, 32, 16, 1.0f, 1.0f},
      // A side of 0 is not divided by: it counts as used whole.
      {"ATextureWithoutWidth", 100, 60, 1, 0, 64, 1.0f, 0.9375f},
      {"ATextureWithoutHeight", 100, 60, 1, 128, 0, 0.78125f, 1.0f},
      {"ABlockWithoutTiles", 100, 60, 0, 128, 64, 1.0f, 1.0f},
  };
  for (const FractionCase& c : cases) {
    SCOPED_TRACE(c.name);
    GraphTextureTile tile{};
    tile.textureWidth = c.textureWidth;
    tile.textureHeight = c.textureHeight;
    GraphSourceBlock block{};
    block.tileCount = c.tileCount;
    block.tiles = c.tileCount > 0 ? &tile : nullptr;
    GraphRecord graph{};
    graph.source = &block;
    graph.width = c.graphWidth;
    graph.height = c.graphHeight;
    float fx = -1.0f, fy = -1.0f;
    GraphTextureUsedFractionHw(&graph, &fx, &fy);
    EXPECT_EQ(fx, c.fx);
    EXPECT_EQ(fy, c.fy);
  }

  // No graph, or a graph without a source block: fully used.
  float fx = -1.0f, fy = -1.0f;
  GraphTextureUsedFractionHw(nullptr, &fx, &fy);
  EXPECT_EQ(fx, 1.0f);
  EXPECT_EQ(fy, 1.0f);
  GraphRecord bare{};
  bare.width = 100;
  bare.height = 60;
  fx = fy = -1.0f;
  GraphTextureUsedFractionHw(&bare, &fx, &fy);
  EXPECT_EQ(fx, 1.0f);
  EXPECT_EQ(fy, 1.0f);
}

}  // namespace MD_FILE_LOCAL

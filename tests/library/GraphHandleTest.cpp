// Graph handles on the software path: blank graphs as memory images,
// derived graphs sharing their source, deletion, and the format description.
#include <gtest/gtest.h>

#include "GraphTestSupport.h"
#include "MdGraphics.h"

namespace MD_FILE_LOCAL {

using namespace MdLib;
using GraphHandleTest = graph_test::GraphFixture;

// With the fixture's software path, a blank graph gets its own source block holding a 32-bit
// drawable memory image, and the checks follow the handle to its record, block and image in turn.
TEST_F(GraphHandleTest, BlankGraphIsAMemoryImage) {
  const int handle = MakeBlankGraph(64, 32, 0);
  ASSERT_NE(handle, -1);
  // The handle's type sits in five bits above HANDLE_TYPE_SHIFT, so shifting and masking with 0x1F
  // picks it out.
  EXPECT_EQ((handle >> HANDLE_TYPE_SHIFT) & 0x1F, HANDLETYPE_GRAPH);
  GraphRecord* graph = GetGraphRecord(handle);
  ASSERT_NE(graph, nullptr);
  EXPECT_EQ(graph->width, 64);
  EXPECT_EQ(graph->height, 32);
  const GraphSourceBlock* block = graph->source;
  // Only this one record uses the block, so its count starts at 1.
  EXPECT_EQ(block->refCount, 1);
  EXPECT_EQ(block->movie, -1);
  EXPECT_EQ(block->formatCode, GRAPH_MEMIMG_FORMAT_32);
  EXPECT_EQ(block->format.memImage, 1);
  EXPECT_EQ(block->format.drawable, 1);
  EXPECT_EQ(block->format.colorBits, 32);
  MEMIMG* image = GetGraphMemImg(graph);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->width, 64);
  EXPECT_EQ(image->height, 32);
  EXPECT_EQ(image->block->colorType, MEMIMG_COLORTYPE_XRGB8);
  EXPECT_EQ(CountGraphHandles(), 1);
  int w = 0, h = 0;
  EXPECT_EQ(QueryGraphSize(handle, &w, &h), 0);
  EXPECT_EQ(w, 64);
  // Negative handles are not graphs: -3 is refused with -1, while -4 succeeds and reports 640 x
  // 480.
  EXPECT_EQ(QueryGraphSize(-3, &w, &h), -1);
  EXPECT_EQ(QueryGraphSize(-4, &w, &h), 0);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 480);
}

TEST_F(GraphHandleTest, DerivedGraphSharesTheSourceAndOutlivesIt) {
  const int source = MakeBlankGraph(64, 32, 0);
  ASSERT_NE(source, -1);
  // The size is cut to what remains of the source right of and below (16, 8).
  const int derived = DeriveSubGraph(16, 8, 100, 100, source);
  ASSERT_NE(derived, -1);
  GraphRecord* graph = GetGraphRecord(derived);
  ASSERT_NE(graph, nullptr);
  // Asked for 100 x 100 at (16, 8), the derived graph keeps 64 - 16 = 48 by 32 - 8 = 24.
  EXPECT_EQ(graph->width, 48);
  EXPECT_EQ(graph->height, 24);
  EXPECT_EQ(graph->usePosX, 16);
  EXPECT_EQ(graph->usePosY, 8);
  GraphSourceBlock* block = graph->source;
  // No pixels are copied: both records point at the same block, whose count rises to 2.
  EXPECT_EQ(block, GetGraphRecord(source)->source);
  EXPECT_EQ(block->refCount, 2);
  const MEMIMG* view = GetGraphMemImg(graph);
  ASSERT_NE(view, nullptr);
  // The derived view starts 8 rows of pitch bytes and 16 pixels of 4 bytes into the shared pixels.
  EXPECT_EQ(view->pixels, block->memImg.pixels + 8 * block->memImg.block->pitch + 16 * 4);

  // A derived graph of a derived graph adds the positions up.
  const int inner = DeriveSubGraph(4, 2, 8, 8, derived);
  ASSERT_NE(inner, -1);
  // 16 from the first derivation plus 4 from this one gives 20.
  EXPECT_EQ(GetGraphRecord(inner)->usePosX, 20);
  EXPECT_EQ(block->refCount, 3);

  int lost = 0;
  // Deleting the source writes 1 into the int this points at.
  GetGraphRecord(source)->lostFlag = &lost;
  EXPECT_EQ(DeleteGraph(source), 0);
  EXPECT_EQ(lost, 1);
  EXPECT_EQ(GetGraphRecord(source), nullptr);
  // The block outlives the deleted source because two records still count on it, and the derived
  // view keeps its width.
  EXPECT_EQ(block->refCount, 2);
  EXPECT_EQ(GetGraphMemImg(GetGraphRecord(derived))->width, 48);
  EXPECT_EQ(DeleteGraph(inner), 0);
  EXPECT_EQ(DeleteGraph(derived), 0);
  EXPECT_EQ(CountGraphHandles(), 0);
}

TEST_F(GraphHandleTest, DeriveOutsideTheSourceCreatesNothing) {
  const int source = MakeBlankGraph(64, 32, 0);
  ASSERT_NE(source, -1);
  // x 64 is just past the 64-wide source, y -1 is above it and source + 1 is no live handle; each
  // returns -1 without adding a handle.
  EXPECT_EQ(DeriveSubGraph(64, 0, 1, 1, source), -1);
  EXPECT_EQ(DeriveSubGraph(0, -1, 1, 1, source), -1);
  EXPECT_EQ(DeriveSubGraph(0, 0, 1, 1, source + 1), -1);
  EXPECT_EQ(CountGraphHandles(), 1);
}

TEST_F(GraphHandleTest, RenderTargetWithAlphaNeedsHardware) {
  // Without hardware, a render target with alpha is refused outright, while one without alpha
  // falls back to a memory image.
  EXPECT_EQ(MakeRenderTargetGraph(32, 32, 1), -1);
  EXPECT_EQ(CountGraphHandles(), 0);
  const int handle = MakeRenderTargetGraph(32, 32, 0);
  ASSERT_NE(handle, -1);
  EXPECT_EQ(GetGraphRecord(handle)->source->format.memImage, 1);
}

TEST_F(GraphHandleTest, SixteenBitScreenAndAlphaPickTheMemoryFormat) {
  GraphSetupParam setup;
  // The captured defaults are read first, then only the depth and alpha are changed, which picks
  // the 16-bit alpha format; a zero width is refused.
  CaptureGraphSetupParam(&setup);
  EXPECT_EQ(setup.textureManaged, 1);
  EXPECT_EQ(setup.screenDepthBuffer, 1);
  EXPECT_EQ(setup.keyAlpha, 1);
  setup.colorBits = 16;
  setup.alpha = 1;
  const int handle = CreateEmptyGraphHandle(&setup, 8, 8, 0, 0, 0, 0, nullptr);
  ASSERT_NE(handle, -1);
  EXPECT_EQ(GetGraphRecord(handle)->source->formatCode, GRAPH_MEMIMG_FORMAT_16_ALPHA);
  EXPECT_EQ(CreateEmptyGraphHandle(&setup, 0, 8, 0, 0, 0, 0, nullptr), -1);
  EXPECT_EQ(CountGraphHandles(), 1);
}

TEST_F(GraphHandleTest, FormatDescriptionOfTexturesAndMemoryImages) {
  GraphSetupParam setup;
  CaptureGraphSetupParam(&setup);
  setup.mipRequest = -1;
  GraphFormatDesc desc;
  // The hardware flag is forced on so the description comes out as a texture.
  GraphicsHardwareActive = 1;
  // 256 x 64 halves 8 times until 1 x 1: 9 levels.
  BuildGraphFormatDesc(&desc, &setup, 256, 64, 0, 0, 0, 0, -1);
  EXPECT_EQ(desc.isTexture, 1);
  EXPECT_EQ(desc.mipCount, 9);
  EXPECT_EQ(desc.colorBits, 32);
  EXPECT_EQ(desc.keyAlpha, 1);
  // A nonzero fifth argument turns the key alpha off.
  BuildGraphFormatDesc(&desc, &setup, 256, 64, 1, 0, 0, 0, -1);
  EXPECT_EQ(desc.keyAlpha, 0);
  setup.blendGraph = 1;
  BuildGraphFormatDesc(&desc, &setup, 256, 64, 0, 0, 0, 0, -1);
  EXPECT_EQ(desc.alpha, 1);
  EXPECT_EQ(desc.colorBits, 32);
  // With the flag off the same size becomes a memory image that is not drawable and has no mip
  // levels.
  GraphicsHardwareActive = 0;
  BuildGraphFormatDesc(&desc, &setup, 256, 64, 0, 0, 0, 3, -1);
  EXPECT_EQ(desc.memImage, 1);
  EXPECT_EQ(desc.drawable, 0);
  EXPECT_EQ(desc.blockKind, 0);
  EXPECT_EQ(desc.mipCount, 0);
}

TEST_F(GraphHandleTest, BlendGraphIsAnEightBitImage) {
  GraphSetupParam setup;
  CaptureGraphSetupParam(&setup);
  // Setting blendGraph makes the memory image one byte per pixel.
  setup.blendGraph = 1;
  const int handle = CreateEmptyGraphHandle(&setup, 16, 16, 0, 0, 0, 0, nullptr);
  ASSERT_NE(handle, -1);
  const MEMIMG* image = GetGraphMemImg(GetGraphRecord(handle));
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->block->colorType, MEMIMG_COLORTYPE_BYTE);
}

}  // namespace

namespace MD_FILE_LOCAL {

using namespace MdLib;

// Texture graphs laid out while a device is up; with no back end running the
// texture creation dispatcher does nothing, so only the layout is seen.
class GraphTextureLayoutTest : public graph_test::GraphFixture {
 protected:
  // The device caps are saved before being replaced with a 1024 limit and power-of-two sizes;
  // TearDown puts them back so later tests see the originals.
  void SetUp() override {
    GraphFixture::SetUp();
    saved_ = GraphTextureCaps;
    GraphTextureCaps = TextureDeviceCaps{};
    GraphTextureCaps.maxTextureSize = 1024;
    GraphTextureCaps.powerOfTwoRequired = 1;
    GraphicsHardwareActive = 1;
  }
  void TearDown() override {
    GraphTextureCaps = saved_;
    GraphFixture::TearDown();
  }
  // Holds the caps between SetUp and TearDown.
  TextureDeviceCaps saved_{};
};

TEST_F(GraphTextureLayoutTest, BlankGraphsAreTiledDrawableScreensAreNot) {
  // A 1 x 1 blank graph becomes one texture tile with one mip level and no memory image.
  const int one = MakeBlankGraph(1, 1, 0);
  ASSERT_NE(one, -1);
  const GraphSourceBlock* block = GetGraphRecord(one)->source;
  EXPECT_EQ(block->format.isTexture, 1);
  EXPECT_EQ(block->tileCount, 1);
  EXPECT_EQ(block->mipCount, 1);
  EXPECT_EQ(GetGraphMemImg(GetGraphRecord(one)), nullptr);

  // 1500 is wider than the 1024 limit, so there are two tiles: the second starts at 1024 and is
  // 1500 - 1024 = 476 wide.
  const int wide = MakeBlankGraph(1500, 300, 0);
  ASSERT_NE(wide, -1);
  GraphRecord* graph = GetGraphRecord(wide);
  EXPECT_EQ(graph->source->tileCount, 2);
  EXPECT_EQ(graph->tileInfoCount, 2);
  EXPECT_EQ(graph->tileInfo[1].dstX, 1024);
  EXPECT_EQ(graph->tileInfo[1].width, 476);
  int tw = 0, th = 0;
  // The reported texture is the first tile, 1024 wide, with the height 300 rounded up to the power
  // of two 512.
  EXPECT_EQ(QueryGraphTextureSize(wide, &tw, &th), 0);
  EXPECT_EQ(tw, 1024);
  EXPECT_EQ(th, 512);

  // A render target too big for one texture is refused, leaving only the two blank graphs.
  EXPECT_EQ(MakeRenderTargetGraph(1500, 300, 0), -1);
  EXPECT_EQ(CountGraphHandles(), 2);
}

TEST_F(GraphTextureLayoutTest, DerivedPieceOfATiledGraphGrowsItsRecord) {
  // 4 x 4 tiles of 64: a graph over all of them needs 16 pieces.
  GraphSetupParam setup;
  CaptureGraphSetupParam(&setup);
  setup.maxTileSize = 64;
  // 256 / 64 gives 4 tiles across and 4 down.
  const int handle = CreateEmptyGraphHandle(&setup, 256, 256, 0, 0, 0, 0, nullptr);
  ASSERT_NE(handle, -1);
  GraphRecord* graph = GetGraphRecord(handle);
  // The record grew to hold them (the sanitizer sees any write past it).
  ASSERT_EQ(graph->tileInfoCount, 16);
  // The last piece sits at 3 x 64 = 192 on both axes.
  EXPECT_EQ(GraphTilePieces(graph)[15].dstX, 192);
  EXPECT_EQ(GraphTilePieces(graph)[15].dstY, 192);
  // A derived graph inside one tile lists only it.
  const int part = DeriveSubGraph(70, 10, 20, 20, handle);
  ASSERT_NE(part, -1);
  EXPECT_EQ(GetGraphRecord(part)->tileInfoCount, 1);
  EXPECT_EQ(GetGraphRecord(part)->tileInfo[0].srcX, 6);
  EXPECT_EQ(GetGraphRecord(part)->tileInfo[0].tile, &GetGraphRecord(handle)->source->tiles[1]);
}

}  // namespace

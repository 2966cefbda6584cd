// Graphs made while the library runs on the Direct3D 11 back end (the
// layer's modules offered through its test seam, a real device over the
// process's one GL context): their tiles become textures that hold the
// image's pixels, block-compressed images that the graph cannot hold are
// decoded first, and the screen gets its depth buffer with the device.
//
// Expected pixels come from the image files' own samples: a graph with alpha
// is held as R8G8B8A8, so each texel is the PNG's red, green, blue and alpha
// bytes in that order.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "D3D11/MdGraphicsD3D11.h"
#include "D3D11/MdGraphicsD3D11Screen.h"
#include "D3D11/MdGraphicsD3D11State.h"
#include "D3D11/MdGraphicsD3D11Texture.h"
#include "D3D11/MdGraphicsD3D11Wrap.h"
#include "D3D11RunSupport.h"
#include "ImageTestSupport.h"
#include "MdBaseImage.h"
#include "MdGraphRestore.h"
#include "MdGraphics.h"
#include "MdGraphicsScreen.h"
#include "MdGraphicsState.h"
#include "MdWindow.h"
#include "PlatformPresent.h"

namespace MD_FILE_LOCAL {

using namespace MdLib;

class D3D11TextureLibraryTest : public d3d11_run::D3D11RunTest {
 protected:
  void SetUp() override {
    D3D11RunTest::SetUp();
    Offer();
  }

  // Texels of a whole single-level texture, rows of width x 4 bytes.
  static std::vector<std::uint8_t> ReadTexels(ID3D11Texture2D* texture, int width, int height) {
    BASEIMAGE view{};
    ID3D11Texture2D* staging = nullptr;
    std::vector<std::uint8_t> texels;
    if (MapTexture2DD3D11(texture, 0, 0, nullptr, &view, &staging) != 0) {
      ADD_FAILURE() << "the texture could not be read back";
      return texels;
    }
    EXPECT_EQ(view.width, width);
    EXPECT_EQ(view.height, height);
    texels.resize(static_cast<std::size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
      std::memcpy(&texels[static_cast<std::size_t>(y) * width * 4],
                  static_cast<const std::uint8_t*>(view.pixels) + static_cast<std::size_t>(y) * view.pitch,
                  static_cast<std::size_t>(width) * 4);
    }
    D3D11DeviceContextUnmapASync(staging, 0, 0);
    D3D11Texture2DRelease(staging);
    return texels;
  }

};

// An image wider than the widest texture (16384 on this device) is held in
// several tiles side by side; every pixel is in exactly one tile and reads
// back as the file has it. The graphs' textures go with the graph, and
// nothing of the device is left at the end.
TEST_F(D3D11TextureLibraryTest, AnImageWiderThanTheLargestTextureIsSplitIntoTilesThatHoldEveryPixel) {
  ASSERT_EQ(InitializeLibrary(), 0);
  ASSERT_EQ(GraphicsApiType, 2);
  ASSERT_EQ(GraphTextureCaps.maxTextureWidth, 16384);

  image_test::PngDesc png;
  png.width = 16400;
  png.height = 2;
  png.colorType = 6;  // red, green, blue, alpha
  image_test::FillSamples(png, 70);
  const image_test::Bytes file = image_test::EncodePng(png);
  const int graph = MakeGraphFromMemImage(file.data(), static_cast<int>(file.size()), nullptr, 0, 1, 0);
  ASSERT_GT(graph, 0);
  GraphRecord* record = LookupGraphRecord(graph, 0);
  ASSERT_NE(record, nullptr);
  GraphSourceBlock* block = record->source;
  ASSERT_EQ(block->format.isTexture, 1);
  ASSERT_GE(block->tileCount, 2);
  ASSERT_EQ(TextureFormatTableD3D11.Formats[block->formatCode], DXGI_FORMAT_R8G8B8A8_UNORM);

  std::vector<int> seen(static_cast<std::size_t>(png.width) * png.height, 0);
  for (int i = 0; i < block->tileCount; ++i) {
    const GraphTextureTile& tile = block->tiles[i];
    ASSERT_LE(tile.textureWidth, 16384);
    const GraphTextureD3D11* texture = GraphTextureOfTileD3D11(&tile);
    ASSERT_NE(texture->Texture, nullptr);
    ASSERT_NE(texture->ShaderView, nullptr);
    const std::vector<std::uint8_t> texels = ReadTexels(texture->Texture, tile.textureWidth, tile.textureHeight);
    ASSERT_FALSE(texels.empty());
    for (int y = 0; y < tile.height; ++y) {
      for (int x = 0; x < tile.width; ++x) {
        const std::size_t px = static_cast<std::size_t>(tile.y + y) * png.width + (tile.x + x);
        ++seen[px];
        for (int c = 0; c < 4; ++c) {
          const auto want = static_cast<std::uint8_t>(png.samples[px * 4 + c]);
          const std::uint8_t got = texels[(static_cast<std::size_t>(y) * tile.textureWidth + x) * 4 + c];
          if (got != want) {
            ADD_FAILURE() << "tile " << i << " pixel (" << tile.x + x << ", " << tile.y + y << ") channel " << c
                          << ": " << int{got} << " instead of " << int{want};
            return;
          }
        }
      }
    }
  }
  for (std::size_t px = 0; px < seen.size(); ++px) ASSERT_EQ(seen[px], 1) << "pixel " << px;

  const int textures = GetD3D11ObjectCount(D3D11ObjectType::Texture2D);
  const int tiles = block->tileCount;
  ASSERT_EQ(DeleteGraph(graph), 0);
  EXPECT_EQ(GetD3D11ObjectCount(D3D11ObjectType::Texture2D), textures - tiles);
  ASSERT_EQ(TerminateGraphicsSystem(), 0);
  EXPECT_NE(ReadLog().find("Direct3D11 のオブジェクト合計数 : 0"), std::string::npos) << ReadLog();
}

// A premultiplied block image (DXT2) is decoded before it goes to a graph,
// whatever the graph's format. The block: alpha 0xF for every texel, colour
// 0 = 0xF800 (pure red in 5-6-5), colour 1 = 0x001F, every index 0: each
// texel is opaque red.
TEST_F(D3D11TextureLibraryTest, APremultipliedBlockImageIsDecodedBeforeItGoesToAGraph) {
  ASSERT_EQ(InitializeLibrary(), 0);
  const int graph = MakeBlankGraph(4, 4, 1);
  ASSERT_GT(graph, 0);
  GraphRecord* record = LookupGraphRecord(graph, 0);
  ASSERT_NE(record, nullptr);
  ASSERT_EQ(record->source->format.isTexture, 1);

  std::uint8_t blockBytes[16];
  std::memset(blockBytes, 0xFF, 8);                          // explicit alpha, all 15
  const std::uint8_t colour[8] = {0x00, 0xF8, 0x1F, 0x00,   // colour 0 red, colour 1 blue
                                  0x00, 0x00, 0x00, 0x00};  // every index 0
  std::memcpy(blockBytes + 8, colour, 8);
  BASEIMAGE image{};
  image.format.kind = COLOR_FORMAT_KIND_DXT2;
  image.format.colorBits = 8;
  image.width = 4;
  image.height = 4;
  image.pitch = 16;
  image.pixels = blockBytes;
  const BaseImageRect rect{0, 0, 4, 4};
  ASSERT_EQ(TransferImageToGraph(&rect, 0, 0, graph, &image, nullptr, 0, 0, 0, nullptr), 0);

  const GraphTextureTile& tile = record->source->tiles[0];
  const DXGI_FORMAT format = TextureFormatTableD3D11.Formats[record->source->formatCode];
  const ColorFormat* layout = GetColorFormatForDxgiFormat(format);
  ASSERT_NE(layout, nullptr);
  BASEIMAGE view{};
  ID3D11Texture2D* staging = nullptr;
  ASSERT_EQ(MapTexture2DD3D11(GraphTextureOfTileD3D11(&tile)->Texture, 0, 0, nullptr, &view, &staging), 0);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) {
      int r = 0, g = 0, b = 0, a = 0;
      const auto* at = static_cast<const std::uint8_t*>(view.pixels) + y * view.pitch + x * layout->bytesPerPixel;
      std::uint32_t pixel = 0;
      std::memcpy(&pixel, at, layout->bytesPerPixel);
      SplitFormatColorCodeF(layout, pixel, &r, &g, &b, &a);
      EXPECT_EQ(r, 255) << x << "," << y;
      EXPECT_EQ(g, 0) << x << "," << y;
      EXPECT_EQ(b, 0) << x << "," << y;
    }
  }
  D3D11DeviceContextUnmapASync(staging, 0, 0);
  D3D11Texture2DRelease(staging);
  // The graph is still alive when the graphics end: its textures go before the device.
  ASSERT_EQ(TerminateGraphicsSystem(), 0);
  EXPECT_NE(ReadLog().find("Direct3D11 のオブジェクト合計数 : 0"), std::string::npos) << ReadLog();
}

// The device's start makes the screen's 16-bit depth buffer at the screen
// size and binds it; the end releases it with everything else.
TEST_F(D3D11TextureLibraryTest, TheStartMakesTheScreensDepthBufferAndTheEndReleasesIt) {
  ASSERT_EQ(InitializeLibrary(), 0);
  ASSERT_NE(ScreenDepthBuffer.Texture, nullptr);
  ASSERT_NE(ScreenDepthBuffer.View, nullptr);
  EXPECT_EQ(ScreenDepthBuffer.Width, 640);
  EXPECT_EQ(ScreenDepthBuffer.Height, 480);
  EXPECT_EQ(ScreenDepthBuffer.Bits, 16);
  EXPECT_EQ(D3D11State.depthView, ScreenDepthBuffer.View);
  D3D11_TEXTURE2D_DESC desc{};
  D3D11Texture2DGetDesc(ScreenDepthBuffer.Texture, &desc);
  EXPECT_EQ(desc.Format, DXGI_FORMAT_D16_UNORM);
  EXPECT_NE(ReadLog().find("深度バッファを作成します.... 成功"), std::string::npos) << ReadLog();

  ASSERT_EQ(TerminateGraphicsSystem(), 0);
  EXPECT_EQ(ScreenDepthBuffer.Texture, nullptr);
  EXPECT_EQ(ScreenDepthBuffer.View, nullptr);
  EXPECT_EQ(TextureUploadBuffer.Memory, nullptr);
  EXPECT_NE(ReadLog().find("Direct3D11 のオブジェクト合計数 : 0"), std::string::npos) << ReadLog();
}

}  // namespace

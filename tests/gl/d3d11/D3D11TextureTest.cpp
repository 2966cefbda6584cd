// A graph's tile textures on the layer's device: what each tile gets made,
// how images reach the tiles (the padding texels past the used edge, block
// images sent whole or refused, mip levels generated or taken from the
// image), and the question whether a block image must be decoded first.
//
// Expected texels are worked out from the pixel rules: an ARGB8 source pixel
// 0xAARRGGBB lands in an R8G8B8A8 texture as the bytes RR, GG, BB, AA; a box
// average of four equal pixels is that pixel.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "D3D11BackEndFixture.h"
#include "library/MemoryTestSupport.h"
#include "MdBaseImage.h"
#include "MdGraphics.h"
#include "D3D11/MdGraphicsD3D11.h"
#include "D3D11/MdGraphicsD3D11Texture.h"

namespace MD_FILE_LOCAL {

using namespace MdLib;

constexpr int kClassRgba = 9;   // 32-bit with alpha
constexpr int kClassBc1 = 12;
constexpr int kClassBc3 = 16;

// A source block of `tiles` tiles as graph creation lays one out, with room
// for each tile's back-end record.
struct TestBlock {
  GraphSourceBlock block{};
  std::vector<GraphTextureTile> tiles;
  std::vector<GraphBackEndTexture> records;

  TestBlock(int formatClass, int textureWidth, int textureHeight, int usedWidth, int usedHeight, int mipCount = 1)
      : tiles(1), records(1) {
    block.format.isTexture = 1;
    block.formatCode = formatClass;
    block.mipCount = mipCount;
    block.format.mipCount = static_cast<std::uint8_t>(mipCount);
    block.tileCount = 1;
    block.tiles = tiles.data();
    block.movie = -1;
    block.imageWidth = usedWidth;
    block.imageHeight = usedHeight;
    tiles[0] = GraphTextureTile{&records[0], 0, 0, usedWidth, usedHeight, textureWidth, textureHeight};
    records[0] = GraphBackEndTexture{};
  }
  GraphTextureD3D11& Record() { return *GraphTextureOfTileD3D11(&tiles[0]); }
};

class D3D11TextureTest : public D3D11Test::BackEndTest {
 protected:
  void SetUp() override {
    BackEndTest::SetUp();
    savedFormats_ = TextureFormatTableD3D11;
    savedLevel_ = D3D11Start.FeatureLevel;
    TextureFormatTableD3D11.Formats[kClassRgba] = DXGI_FORMAT_R8G8B8A8_UNORM;
    TextureFormatTableD3D11.Formats[kClassBc1] = DXGI_FORMAT_BC1_UNORM;
    TextureFormatTableD3D11.Formats[kClassBc3] = DXGI_FORMAT_BC3_UNORM;
    const DXGI_FORMAT depth16[3] = {DXGI_FORMAT_D16_UNORM, DXGI_FORMAT_R16_UNORM, DXGI_FORMAT_D16_UNORM};
    const DXGI_FORMAT depth24[3] = {DXGI_FORMAT_R24G8_TYPELESS, DXGI_FORMAT_R24_UNORM_X8_TYPELESS,
                                    DXGI_FORMAT_D24_UNORM_S8_UINT};
    std::memcpy(TextureFormatTableD3D11.DepthFormats[0], depth16, sizeof depth16);
    std::memcpy(TextureFormatTableD3D11.DepthFormats[1], depth24, sizeof depth24);
    D3D11Start.FeatureLevel = D3D_FEATURE_LEVEL_11_0;
    memory_test::EnterLogFolder("/tmp/md_d3d11_texture_XXXXXX", folder_, oldFolder_);
  }
  void TearDown() override {
    memory_test::LeaveLogFolder(folder_, oldFolder_);
    ReleaseTextureUploadBufferD3D11();
    TextureFormatTableD3D11 = savedFormats_;
    D3D11Start.FeatureLevel = savedLevel_;
    BackEndTest::TearDown();
  }

  std::string Log() const { return memory_test::ReadLogFile(folder_); }

  // The bytes of one level of a texture, rows packed (rowBytes each).
  std::vector<std::uint8_t> ReadLevel(ID3D11Texture2D* texture, int level, int rowBytes, int rows) {
    BASEIMAGE view{};
    ID3D11Texture2D* staging = nullptr;
    std::vector<std::uint8_t> bytes;
    if (MapTexture2DD3D11(texture, 0, level, nullptr, &view, &staging) != 0) {
      ADD_FAILURE() << "level " << level << " could not be read back";
      return bytes;
    }
    bytes.resize(static_cast<std::size_t>(rowBytes) * rows);
    for (int y = 0; y < rows; ++y) {
      std::memcpy(&bytes[static_cast<std::size_t>(y) * rowBytes],
                  static_cast<const std::uint8_t*>(view.pixels) + static_cast<std::size_t>(y) * view.pitch,
                  static_cast<std::size_t>(rowBytes));
    }
    D3D11DeviceContextUnmapASync(staging, 0, 0);
    D3D11Texture2DRelease(staging);
    return bytes;
  }

  // Block textures have no library pixel layout: their bytes are copied out
  // through a staging texture of the same description.
  std::vector<std::uint8_t> ReadBlocks(ID3D11Texture2D* texture, int width, int height) {
    D3D11_TEXTURE2D_DESC desc{};
    D3D11Texture2DGetDesc(texture, &desc);
    desc.Usage = D3D11_USAGE_STAGING;
    desc.BindFlags = 0;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    ID3D11Texture2D* staging = nullptr;
    std::vector<std::uint8_t> bytes;
    if (D3D11DeviceCreateTexture2D(&desc, nullptr, &staging) != S_OK) {
      ADD_FAILURE() << "no staging texture";
      return bytes;
    }
    D3D11DeviceContextCopyResource(staging, texture);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    if (D3D11DeviceContextMap(staging, 0, D3D11_MAP_READ, 0, &mapped) == S_OK) {
      const int rowBytes = width / 4 * 8;
      bytes.resize(static_cast<std::size_t>(rowBytes) * (height / 4));
      for (int row = 0; row < height / 4; ++row) {
        std::memcpy(&bytes[static_cast<std::size_t>(row) * rowBytes],
                    static_cast<const std::uint8_t*>(mapped.pData) + static_cast<std::size_t>(row) * mapped.RowPitch,
                    static_cast<std::size_t>(rowBytes));
      }
      D3D11DeviceContextUnmapASync(staging, 0, 0);
    } else {
      ADD_FAILURE() << "the staging texture did not map";
    }
    D3D11Texture2DRelease(staging);
    return bytes;
  }

  // Fills a whole single-level RGBA texture with one texel value.
  static void FillTexture(ID3D11Texture2D* texture, int width, int height, std::uint32_t texel) {
    std::vector<std::uint32_t> texels(static_cast<std::size_t>(width) * height, texel);
    D3D11DeviceContextUpdateSubresource(texture, 0, nullptr, texels.data(), static_cast<UINT>(width) * 4, 0);
  }

  memory_test::fs::path folder_;
  WCHAR oldFolder_[1024] = {};
  TextureFormatTableD3D11Info savedFormats_{};
  D3D_FEATURE_LEVEL savedLevel_{};
};

// An ARGB8 image whose pixel (x, y) is 0xFF000000 | x << 16 | y << 8 | (x + y) & 0xFF.
std::vector<std::uint32_t> CoordinatePixels(int width, int height) {
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      pixels[static_cast<std::size_t>(y) * width + x] = 0xFF000000u | static_cast<std::uint32_t>(x) << 16 |
                                                        static_cast<std::uint32_t>(y) << 8 |
                                                        static_cast<std::uint32_t>((x + y) & 0xFF);
    }
  }
  return pixels;
}

BASEIMAGE Argb8Image(std::vector<std::uint32_t>& pixels, int width, int height) {
  BASEIMAGE image{};
  SetupColorFormatARGB8(&image.format);
  image.width = width;
  image.height = height;
  image.pitch = width * 4;
  image.pixels = pixels.data();
  return image;
}

// The texel bytes R, G, B, A of an ARGB8 source pixel.
std::array<std::uint8_t, 4> TexelOf(std::uint32_t argb) {
  return {static_cast<std::uint8_t>(argb >> 16), static_cast<std::uint8_t>(argb >> 8), static_cast<std::uint8_t>(argb),
          static_cast<std::uint8_t>(argb >> 24)};
}

// A 100 x 60 image in a 128 x 64 tile: the texel right of the used width
// repeats column 99, the row below repeats row 59, the corner (100, 60)
// repeats (99, 59); nothing further right or lower is written. The
// conversion area is 101 x 61 texels of 4 bytes.
TEST_F(D3D11TextureTest, AnImageSmallerThanItsTileRepeatsItsLastColumnAndRowIntoThePadding) {
  TestBlock tb(kClassRgba, 128, 64, 100, 60);
  ASSERT_EQ(CreateGraphTexturesD3D11(&tb.block, 0), 0);
  ID3D11Texture2D* texture = tb.Record().Texture;
  ASSERT_NE(texture, nullptr);
  const std::uint32_t sentinel = 0x11223344;
  FillTexture(texture, 128, 64, sentinel);

  std::vector<std::uint32_t> pixels = CoordinatePixels(100, 60);
  const BASEIMAGE image = Argb8Image(pixels, 100, 60);
  const BaseImageRect source{0, 0, 100, 60};
  ASSERT_EQ(Graphics_D3D11_BltBmpOrBaseImageToGraph3_NoMipMapBlt(&tb.block, &source, &source, texture, 128, 64, 100,
                                                                 60, &image, nullptr,
                                                                 GetColorFormatForDxgiFormat(DXGI_FORMAT_R8G8B8A8_UNORM),
                                                                 0, 0, 0),
            0);
  EXPECT_EQ(TextureUploadBuffer.Bytes, 101 * 61 * 4);

  const std::vector<std::uint8_t> texels = ReadLevel(texture, 0, 128 * 4, 64);
  ASSERT_EQ(texels.size(), 128u * 64 * 4);
  auto texelAt = [&](int x, int y) {
    std::array<std::uint8_t, 4> t{};
    std::memcpy(t.data(), &texels[(static_cast<std::size_t>(y) * 128 + x) * 4], 4);
    return t;
  };
  auto pixelAt = [&](int x, int y) { return TexelOf(pixels[static_cast<std::size_t>(y) * 100 + x]); };
  std::array<std::uint8_t, 4> untouched{};
  std::memcpy(untouched.data(), &sentinel, 4);
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 128; ++x) {
      std::array<std::uint8_t, 4> want = untouched;
      if (x <= 100 && y <= 60) want = pixelAt(x < 100 ? x : 99, y < 60 ? y : 59);
      ASSERT_EQ(texelAt(x, y), want) << "(" << x << ", " << y << ")";
    }
  }
  ASSERT_EQ(ReleaseGraphTexturesD3D11(&tb.block), 0);
  EXPECT_EQ(tb.Record().Texture, nullptr);
  EXPECT_EQ(tb.Record().ShaderView, nullptr);
}

// The shared work buffer only grows: a smaller request keeps the block.
TEST_F(D3D11TextureTest, TheSharedWorkBufferOnlyGrows) {
  ASSERT_EQ(Graphics_D3D11_Texture_SetupCommonBuffer(400), 0);
  void* first = TextureUploadBuffer.Memory;
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(Graphics_D3D11_Texture_SetupCommonBuffer(100), 0);
  EXPECT_EQ(TextureUploadBuffer.Memory, first);
  EXPECT_EQ(TextureUploadBuffer.Bytes, 400);
  ASSERT_EQ(Graphics_D3D11_Texture_SetupCommonBuffer(800), 0);
  EXPECT_EQ(TextureUploadBuffer.Bytes, 800);
}

// A block image goes to a block texture only as the whole texture; into any
// other rectangle it is refused with the log line and 0, and the texture
// keeps what it had. An 8 x 8 BC1 texture is four blocks of 8 bytes.
TEST_F(D3D11TextureTest, ABlockImageIsSentWholeOrRefused) {
  // Every OpenGL the tests run on (Mesa's llvmpipe among them) holds BC1
  // textures: a device without them fails here instead of passing unseen.
  UINT support = 0;
  ASSERT_EQ(D3D11DeviceCheckFormatSupport(DXGI_FORMAT_BC1_UNORM, &support), S_OK);
  ASSERT_NE(support & D3D11_FORMAT_SUPPORT_TEXTURE2D, 0u) << "the device holds no BC1 textures";
  TestBlock tb(kClassBc1, 8, 8, 8, 8);
  ASSERT_EQ(CreateGraphTexturesD3D11(&tb.block, 0), 0);
  ID3D11Texture2D* texture = tb.Record().Texture;
  ASSERT_NE(texture, nullptr);

  auto blockImage = [](std::vector<std::uint8_t>& bytes) {
    BASEIMAGE image{};
    image.format.kind = COLOR_FORMAT_KIND_DXT1;
    image.format.colorBits = 4;
    image.width = 8;
    image.height = 8;
    image.pitch = 16;
    image.pixels = bytes.data();
    return image;
  };
  std::vector<std::uint8_t> first(32), second(32, 0xAB);
  for (int i = 0; i < 32; ++i) first[i] = static_cast<std::uint8_t>(i * 7 + 1);
  const BASEIMAGE firstImage = blockImage(first);
  const BASEIMAGE secondImage = blockImage(second);

  const BaseImageRect whole{0, 0, 8, 8};
  ASSERT_EQ(Graphics_D3D11_BltBmpOrBaseImageToGraph3_NoMipMapBlt(&tb.block, &whole, &whole, texture, 8, 8, 8, 8,
                                                                 &firstImage, nullptr, nullptr, 0, 0, 0),
            0);
  EXPECT_EQ(ReadBlocks(texture, 8, 8), first);

  struct Case {
    BaseImageRect dest;
  };
  const Case refused[] = {{{0, 0, 4, 4}}, {{4, 0, 8, 8}}, {{0, 0, 8, 4}}};
  for (const Case& c : refused) {
    MdLib::CloseLogFile();
    EXPECT_EQ(Graphics_D3D11_BltBmpOrBaseImageToGraph3_NoMipMapBlt(&tb.block, &c.dest, &c.dest, texture, 8, 8, 8, 8,
                                                                   &secondImage, nullptr, nullptr, 0, 0, 0),
              0);
    EXPECT_NE(Log().find("DXTフォーマットのテクスチャに標準形式のイメージを転送することはできません"),
              std::string::npos)
        << c.dest.left << "," << c.dest.top << "," << c.dest.right << "," << c.dest.bottom;
    EXPECT_EQ(ReadBlocks(texture, 8, 8), first);
  }
  ASSERT_EQ(ReleaseGraphTexturesD3D11(&tb.block), 0);
}

// Whether a block image must be decoded before it goes to a graph: only a
// block kind whose format is the graph's own stays as it is; the
// premultiplied kinds (2, 4) are always decoded; plain images never are; a
// graph without textures decodes every block kind; no alpha image answers 0.
TEST_F(D3D11TextureTest, ABlockImageIsDecodedUnlessTheGraphHoldsItsFormat) {
  struct Case {
    int formatClass;
    int isTexture;
    int kind;
    int alphaKind;
    int mismatch;
    int alphaMismatch;
  };
  const Case cases[] = {
      {kClassBc1, 1, 1, -1, 0, 0}, {kClassBc1, 1, 3, 1, 1, 0},  {kClassBc1, 1, 2, -1, 1, 0},
      {kClassBc3, 1, 5, 5, 0, 0},  {kClassBc3, 1, 4, 3, 1, 1},  {kClassRgba, 1, 1, 0, 1, 0},
      {kClassRgba, 1, 0, 7, 0, 1}, {kClassBc1, 0, 1, 1, 1, 1},  {kClassBc1, 0, 0, -1, 0, 0},
  };
  for (const Case& c : cases) {
    TestBlock tb(c.formatClass, 8, 8, 8, 8);
    tb.block.format.isTexture = static_cast<std::uint8_t>(c.isTexture);
    int mismatch = -5, alphaMismatch = -5;
    EXPECT_EQ(CheckCompressedFormatMismatchD3D11(&tb.block, c.kind, &mismatch, c.alphaKind, &alphaMismatch), 0);
    EXPECT_EQ(mismatch, c.mismatch) << c.formatClass << " kind " << c.kind;
    EXPECT_EQ(alphaMismatch, c.alphaMismatch) << c.formatClass << " alpha kind " << c.alphaKind;
  }
  TestBlock tb(kClassBc1, 8, 8, 8, 8);
  EXPECT_EQ(CheckCompressedFormatMismatchD3D11(&tb.block, 1, nullptr, 1, nullptr), 0);
}

// Mip levels of an 8 x 4 texture of three levels. Generated: the image's
// left half red and right half blue, so every 2 x 2 average is one of the
// two; level 1 (4 x 2) and level 2 (2 x 1) are red on the left half, blue
// on the right. Taken from an image that holds all three levels: each level
// reads back as stored, however unlike an average it is.
TEST_F(D3D11TextureTest, MipLevelsAreGeneratedOrTakenFromTheImage) {
  const std::uint32_t red = 0xFFFF0000, blue = 0xFF0000FF, green = 0xFF00FF00, white = 0xFFFFFFFF;
  const ColorFormat* rgba = GetColorFormatForDxgiFormat(DXGI_FORMAT_R8G8B8A8_UNORM);
  const BaseImageRect whole{0, 0, 8, 4};
  auto expectLevel = [&](ID3D11Texture2D* texture, int level, int w, int h, auto colourAt) {
    const std::vector<std::uint8_t> texels = ReadLevel(texture, level, w * 4, h);
    ASSERT_EQ(texels.size(), static_cast<std::size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        std::array<std::uint8_t, 4> got{};
        std::memcpy(got.data(), &texels[(static_cast<std::size_t>(y) * w + x) * 4], 4);
        EXPECT_EQ(got, TexelOf(colourAt(x, y))) << "level " << level << " (" << x << ", " << y << ")";
      }
    }
  };
  {
    TestBlock tb(kClassRgba, 8, 4, 8, 4, 3);
    ASSERT_EQ(CreateGraphTexturesD3D11(&tb.block, 0), 0);
    std::vector<std::uint32_t> pixels(32);
    for (int i = 0; i < 32; ++i) pixels[i] = i % 8 < 4 ? red : blue;
    const BASEIMAGE image = Argb8Image(pixels, 8, 4);
    ASSERT_EQ(BltImageToTextureWithMipsD3D11(&tb.block, &whole, &whole, tb.Record().Texture, 8, 4, &image, nullptr,
                                             rgba, 0, 0, 0),
              0);
    expectLevel(tb.Record().Texture, 0, 8, 4, [&](int x, int) { return x < 4 ? red : blue; });
    expectLevel(tb.Record().Texture, 1, 4, 2, [&](int x, int) { return x < 2 ? red : blue; });
    expectLevel(tb.Record().Texture, 2, 2, 1, [&](int x, int) { return x < 1 ? red : blue; });
    ReleaseGraphTexturesD3D11(&tb.block);
  }
  {
    TestBlock tb(kClassRgba, 8, 4, 8, 4, 3);
    ASSERT_EQ(CreateGraphTexturesD3D11(&tb.block, 0), 0);
    // Level 0 (8 x 4) red, level 1 (4 x 2) green, level 2 (2 x 1) white, one after another.
    std::vector<std::uint32_t> pixels(32, red);
    pixels.insert(pixels.end(), 8, green);
    pixels.insert(pixels.end(), 2, white);
    BASEIMAGE image = Argb8Image(pixels, 8, 4);
    image.mipCount = 3;
    SetupColorFormatABGR8(&image.format);  // the texture's own layout: sent without conversion
    ASSERT_EQ(BltImageToTextureWithMipsD3D11(&tb.block, &whole, &whole, tb.Record().Texture, 8, 4, &image, nullptr,
                                             rgba, 0, 0, 0),
              0);
    auto stored = [](std::uint32_t abgr) {
      // The stored bytes read back as they are: R = low byte.
      return 0xFF000000u | (abgr & 0xFF) << 16 | (abgr >> 8 & 0xFF) << 8 | (abgr >> 16 & 0xFF);
    };
    expectLevel(tb.Record().Texture, 0, 8, 4, [&](int, int) { return stored(red); });
    expectLevel(tb.Record().Texture, 1, 4, 2, [&](int, int) { return stored(green); });
    expectLevel(tb.Record().Texture, 2, 2, 1, [&](int, int) { return stored(white); });
    ReleaseGraphTexturesD3D11(&tb.block);
  }
  {
    // A destination one texel wide: at level 2 its box, 1 >> 2 = 0 wide, is
    // widened to one texel, so the last level is written too.
    TestBlock tb(kClassRgba, 1, 4, 1, 4, 3);
    ASSERT_EQ(CreateGraphTexturesD3D11(&tb.block, 0), 0);
    std::vector<std::uint32_t> pixels(4, green);
    const BASEIMAGE image = Argb8Image(pixels, 1, 4);
    const BaseImageRect column{0, 0, 1, 4};
    ASSERT_EQ(BltImageToTextureWithMipsD3D11(&tb.block, &column, &column, tb.Record().Texture, 1, 4, &image, nullptr,
                                             rgba, 0, 0, 0),
              0);
    expectLevel(tb.Record().Texture, 1, 1, 2, [&](int, int) { return green; });
    expectLevel(tb.Record().Texture, 2, 1, 1, [&](int, int) { return green; });
    ReleaseGraphTexturesD3D11(&tb.block);
  }
}

// A drawable tile's own depth buffer: made when the graph asks for one, or
// when its samples differ in kind from the screen's (one sample here); the
// 16-bit depth format gets no depth shader view, the 24-bit one does.
TEST_F(D3D11TextureTest, ADrawableTileGetsItsOwnDepthWhenAskedOrWhenItsSamplesDifferFromTheScreens) {
  struct Case {
    int depthBuffer;
    int depthBits;
    int samples;
    bool depth;
    bool depthView;
  };
  const Case cases[] = {
      {1, 0, 0, true, false}, {1, 1, 0, true, true}, {0, 0, 0, false, false}, {0, 1, 4, true, true},
  };
  for (const Case& c : cases) {
    TestBlock tb(kClassRgba, 16, 16, 16, 16);
    tb.block.format.drawable = 1;
    tb.block.depthBuffer = c.depthBuffer;
    tb.block.depthBits = c.depthBits;
    tb.block.format.msCount = static_cast<std::uint8_t>(c.samples);
    ASSERT_EQ(CreateGraphTexturesD3D11(&tb.block, 0), 0) << c.depthBuffer << c.depthBits << c.samples;
    GraphTextureD3D11& r = tb.Record();
    EXPECT_NE(r.Texture, nullptr);
    EXPECT_NE(r.ShaderView, nullptr);
    ASSERT_NE(r.TargetViews, nullptr);
    EXPECT_NE(r.TargetViews[0], nullptr);
    EXPECT_EQ(r.MsaaTexture != nullptr, c.samples > 1);
    EXPECT_EQ(r.DepthTexture != nullptr, c.depth) << c.depthBuffer << c.depthBits << c.samples;
    EXPECT_EQ(r.DepthViews != nullptr && r.DepthViews[0] != nullptr, c.depth);
    EXPECT_EQ(r.DepthShaderView != nullptr, c.depthView) << c.depthBuffer << c.depthBits << c.samples;
    ASSERT_EQ(ReleaseGraphTexturesD3D11(&tb.block), 0);
    EXPECT_EQ(r.TargetViews, nullptr);
    EXPECT_EQ(r.DepthTexture, nullptr);
    EXPECT_EQ(r.DepthViews, nullptr);
  }
}

// A cube graph is six faces of one texture and never multisampled; a
// format class without a format is refused with its log line.
TEST_F(D3D11TextureTest, ACubeGraphIsNeverMultisampledAndAClassWithoutAFormatIsRefused) {
  TestBlock cube(kClassRgba, 8, 8, 8, 8);
  cube.block.format.cubeMap = 1;
  cube.block.format.msCount = 4;
  cube.block.format.drawable = 1;
  ASSERT_EQ(CreateGraphTexturesD3D11(&cube.block, 0), 0);
  EXPECT_EQ(cube.Record().MsaaTexture, nullptr);
  D3D11_TEXTURE2D_DESC desc{};
  D3D11Texture2DGetDesc(cube.Record().Texture, &desc);
  EXPECT_EQ(desc.ArraySize, 6u);
  for (int face = 0; face < 6; ++face) EXPECT_NE(cube.Record().TargetViews[face], nullptr) << face;
  ASSERT_EQ(ReleaseGraphTexturesD3D11(&cube.block), 0);

  TestBlock none(kClassRgba, 8, 8, 8, 8);
  TextureFormatTableD3D11.Formats[kClassRgba] = DXGI_FORMAT_UNKNOWN;
  EXPECT_EQ(CreateGraphTexturesD3D11(&none.block, 0), -1);
  EXPECT_EQ(none.Record().Texture, nullptr);
  EXPECT_NE(Log().find("指定のフォーマットで作成できるテクスチャフォーマットがありませんでした"), std::string::npos);
}

}  // namespace

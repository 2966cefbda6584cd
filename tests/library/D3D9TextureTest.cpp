// The Direct3D 9 back end's graph textures, run on the layer: the device
// objects of every tile, the image uploads (the edge column and row, DXT
// blocks, conversion), the staging caches with their per-key limit, idle
// release and bounded wait, and graphs made through the front end.
//
// Texels are read back by locking a managed texture (its memory copy is
// what the upload wrote) or, for drawable graphs, through the render
// target's system-memory copy. Time is the library's millisecond clock,
// replaced by a counter the tests step; the library's sleep steps it too.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "AsyncJobTestSupport.h"
#include "D3D9/MdGraphicsD3D9.h"
#include "D3D9/MdGraphicsD3D9Texture.h"
#include "D3D9/MdGraphicsD3D9Wrap.h"
#include "D3D9RunSupport.h"
#include "ImageTestSupport.h"
#include "MdASyncLoad.h"
#include "MdBaseImage.h"
#include "MdGraphRestore.h"
#include "MdGraphics.h"
#include "MdGraphicsScreen.h"
#include "MdSystem.h"
#include "MdThreadWin.h"
#include "MdWinAPI.h"

namespace MD_FILE_LOCAL {

using namespace MdLib;

// The stepped millisecond clock and the library's sleep on it.
std::uint32_t g_now = 0;
int g_sleeps = 0;
int g_sleepStep = 1;
int g_returnAfterSleeps = -1;  // hands texture entry g_returnIndex back after this many sleeps
int g_returnIndex = -1;
void FakeSleep(DWORD) {
  ++g_sleeps;
  g_now += static_cast<std::uint32_t>(g_sleepStep);
  if (g_sleeps == g_returnAfterSleeps) ReturnSysMemTextureD3D9(g_returnIndex, 0);
}

// A source block made by hand: `tiles` tiles of the given used and texture
// sizes, each with its back-end slots.
struct HandBlock {
  GraphSourceBlock block{};
  std::vector<GraphTextureTile> tiles;
  std::vector<GraphBackEndTexture> slots;

  HandBlock(int formatClass, int usedWidth, int usedHeight, int textureWidth, int textureHeight, int count = 1) {
    tiles.resize(static_cast<std::size_t>(count));
    slots.resize(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
      tiles[i].texture = &slots[i];
      tiles[i].x = i * usedWidth;
      tiles[i].width = usedWidth;
      tiles[i].height = usedHeight;
      tiles[i].textureWidth = textureWidth;
      tiles[i].textureHeight = textureHeight;
    }
    block.formatCode = formatClass;
    block.format.isTexture = 1;
    block.format.textureManaged = 1;
    block.movie = -1;
    block.mipCount = 1;
    block.tileCount = count;
    block.tiles = tiles.data();
  }
  GraphTextureRecordD3D9& Record(int i = 0) { return *GraphTextureOfTileD3D9(&tiles[static_cast<std::size_t>(i)]); }
};

// The first texture-format class the device holds in `format`, or -1.
int ClassOf(D3DFORMAT format) {
  for (int i = 0; i < TEXTURE_FORMAT_CLASS_NUM_D3D9; ++i) {
    if (TextureFormatTableD3D9.Formats[i] == format) return i;
  }
  return -1;
}

// A w x h ARGB8 image whose pixel (x, y) is 0xFF, x, y, 0x80 from the top.
struct ArgbImage {
  BASEIMAGE image{};
  ArgbImage(int w, int h) {
    EXPECT_EQ(CreateARGB8BaseImage(w, h, &image), 0);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) Set(x, y, Value(x, y));
    }
  }
  ~ArgbImage() { DisposeBaseImage(&image); }
  static std::uint32_t Value(int x, int y) {
    return 0xFF000000u | static_cast<std::uint32_t>(x) << 16 | static_cast<std::uint32_t>(y) << 8 | 0x80u;
  }
  void Set(int x, int y, std::uint32_t v) {
    std::memcpy(static_cast<std::uint8_t*>(image.pixels) + static_cast<std::ptrdiff_t>(y) * image.pitch + x * 4, &v, 4);
  }
};

// Rows of a 32-bit level (or the raw bytes of a DXT one) of a managed or
// system-memory texture.
std::vector<std::uint8_t> LockedBytes(IDirect3DBaseTexture9* texture, int rowBytes, int rows) {
  std::vector<std::uint8_t> bytes;
  D3DLOCKED_RECT locked{};
  if (Direct3DTexture9LockRectASync(static_cast<IDirect3DTexture9*>(texture), 0, &locked, nullptr, D3DLOCK_READONLY,
                                    0) != D3D_OK) {
    ADD_FAILURE() << "the texture could not be locked";
    return bytes;
  }
  bytes.resize(static_cast<std::size_t>(rowBytes) * rows);
  for (int y = 0; y < rows; ++y) {
    std::memcpy(&bytes[static_cast<std::size_t>(y) * rowBytes],
                static_cast<const std::uint8_t*>(locked.pBits) + static_cast<std::ptrdiff_t>(y) * locked.Pitch,
                static_cast<std::size_t>(rowBytes));
  }
  Direct3DTexture9UnlockRectASync(static_cast<IDirect3DTexture9*>(texture), 0, 0);
  return bytes;
}

void FillLocked(IDirect3DBaseTexture9* texture, int rowBytes, int rows, std::uint8_t value) {
  D3DLOCKED_RECT locked{};
  ASSERT_EQ(Direct3DTexture9LockRectASync(static_cast<IDirect3DTexture9*>(texture), 0, &locked, nullptr, 0, 0), D3D_OK);
  for (int y = 0; y < rows; ++y) {
    std::memset(static_cast<std::uint8_t*>(locked.pBits) + static_cast<std::ptrdiff_t>(y) * locked.Pitch, value,
                static_cast<std::size_t>(rowBytes));
  }
  Direct3DTexture9UnlockRectASync(static_cast<IDirect3DTexture9*>(texture), 0, 0);
}

std::uint32_t TexelAt(const std::vector<std::uint8_t>& bytes, int width, int x, int y) {
  std::uint32_t v = 0;
  std::memcpy(&v, &bytes[(static_cast<std::size_t>(y) * width + x) * 4], 4);
  return v;
}

class D3D9TextureTest : public d3d9_run::D3D9RunTest {
 protected:
  void SetUp() override {
    D3D9RunTest::SetUp();
    savedTime_ = WinAPIData.timeGetTimeFunc;
    savedSleep_ = WinAPIData.SleepFunc;
    g_now = 100000;
    g_sleeps = 0;
    g_sleepStep = 1;
    g_returnAfterSleeps = -1;
    SysMemCacheDumpD3D9 = SysMemCacheDumpStateD3D9{};
  }
  void TearDown() override {
    WinAPIData.timeGetTimeFunc = savedTime_;
    WinAPIData.SleepFunc = savedSleep_;
    D3D9RunTest::TearDown();
  }
  // The library on the Direct3D 9 device; `ex` false keeps the managed pool.
  void Start(bool ex = true) {
    D3D9Start.Direct3D9ExDisabled = ex ? 0 : 1;
    ASSERT_EQ(InitializeLibrary(), 0);
    ASSERT_EQ(GraphicsApiType, 1);
    ASSERT_EQ(IsDirect3DDevice9Created(), 1);
    ASSERT_EQ(D3D9Interfaces.DeviceEx != nullptr, ex);
    // The start's own pixel reads leave staging objects behind: the cases
    // count from empty caches.
    ASSERT_EQ(ReleaseSysMemCachesD3D9(), 0);
    StepClock();
  }
  // From here on the clock and the sleep are the tests'.
  static void StepClock() {
    WinAPIData.timeGetTimeFunc = [] { return static_cast<DWORD>(g_now); };
    WinAPIData.SleepFunc = FakeSleep;
  }

 private:
  decltype(WinAPIData.timeGetTimeFunc) savedTime_ = nullptr;
  decltype(WinAPIData.SleepFunc) savedSleep_ = nullptr;
};

// ---- formats ------------------------------------------------------------------------

TEST_F(D3D9TextureTest, FormatDescriptionsFollowTheMasksAndChannelsOfEachFormat) {
  struct Case {
    D3DFORMAT format;
    int bytes;
    std::uint32_t red, green, blue, alpha;
    int channels, channelBits, floating;
  };
  const Case cases[] = {
      {D3DFMT_R8G8B8, 3, 0xFF0000, 0xFF00, 0xFF, 0, 0, 0, 0},
      {D3DFMT_A8R8G8B8, 4, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, 0, 0, 0},
      {D3DFMT_R5G6B5, 2, 0xF800, 0x7E0, 0x1F, 0, 0, 0, 0},
      {D3DFMT_A4R4G4B4, 2, 0xF00, 0xF0, 0xF, 0xF000, 0, 0, 0},
      {D3DFMT_R3G3B2, 1, 0xE0, 0x1C, 0x3, 0, 0, 0, 0},
      {D3DFMT_A2B10G10R10, 4, 0x3FF, 0xFFC00, 0x3FF00000, 0xC0000000, 0, 0, 0},
      {D3DFMT_A8B8G8R8, 4, 0xFF, 0xFF00, 0xFF0000, 0xFF000000, 0, 0, 0},
      {D3DFMT_A2R10G10B10, 4, 0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000, 0, 0, 0},
      {D3DFMT_G16R16, 4, 0, 0, 0, 0, 2, 16, 0},
      {D3DFMT_V8U8, 2, 0, 0, 0, 0, 2, 8, 0},
      {D3DFMT_L16, 2, 0, 0, 0, 0, 1, 16, 0},
      {D3DFMT_A16B16G16R16F, 8, 0, 0, 0, 0, 4, 16, 1},
      {D3DFMT_A32B32G32R32F, 16, 0, 0, 0, 0, 4, 32, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.format));
    const ColorFormat* f = GetD3DFormatColorFormatD3D9(c.format);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->bytesPerPixel, c.bytes);
    EXPECT_EQ(f->channelCount, c.channels);
    if (c.channels == 0) {
      EXPECT_EQ(f->redMask, c.red);
      EXPECT_EQ(f->greenMask, c.green);
      EXPECT_EQ(f->blueMask, c.blue);
      EXPECT_EQ(f->alphaMask, c.alpha);
    } else {
      EXPECT_EQ(f->channelBits, c.channelBits);
      EXPECT_EQ(f->floatFlag, c.floating);
    }
  }
  EXPECT_EQ(GetD3DFormatColorFormatD3D9(D3DFMT_DXT1), nullptr);
  EXPECT_EQ(GetD3DFormatColorFormatD3D9(D3DFMT_D16), nullptr);
  EXPECT_EQ(GetD3DFormatColorFormatD3D9(D3DFMT_A8), nullptr);

  // The explicit list by position from 1; 0 and 23 name nothing.
  const std::pair<int, D3DFORMAT> bytes[] = {{1, D3DFMT_R8G8B8},        {9, D3DFMT_A8R3G3B2},
                                             {12, D3DFMT_G16R16},       {13, D3DFMT_A8B8G8R8},
                                             {17, D3DFMT_R16F},         {22, D3DFMT_A32B32G32R32F},
                                             {0, D3DFMT_UNKNOWN},       {23, D3DFMT_UNKNOWN}};
  for (const auto& [byte, format] : bytes) EXPECT_EQ(ExplicitTextureFormatD3D9(byte), format) << byte;
}

TEST_F(D3D9TextureTest, CompressedImagesMustBeDecodedUnlessTheTextureHoldsTheirBlocks) {
  const TextureFormatTableD3D9Info saved = TextureFormatTableD3D9;
  TextureFormatTableD3D9.Formats[1] = D3DFMT_DXT1;
  TextureFormatTableD3D9.Formats[2] = D3DFMT_A8R8G8B8;
  HandBlock dxt(1, 4, 4, 4, 4), plain(2, 4, 4, 4, 4), memory(2, 4, 4, 4, 4);
  memory.block.format.isTexture = 0;
  struct Case {
    GraphSourceBlock* block;
    int kind;
    int expected;
  };
  const Case cases[] = {
      {&dxt.block, 1, 0},    {&dxt.block, 3, 1},    {&dxt.block, 5, 1},    {&dxt.block, 0, 0},
      {&dxt.block, 6, 0},    {&plain.block, 1, 1},  {&plain.block, 2, 1},  {&plain.block, 7, 0},
      {&memory.block, 1, 1}, {&memory.block, 7, 1}, {&memory.block, 0, 0}, {&memory.block, 8, 0},
  };
  for (const Case& c : cases) {
    int flag = -5, alphaFlag = -5;
    EXPECT_EQ(CheckCompressedFormatMismatchD3D9(c.block, c.kind, &flag, c.kind, &alphaFlag), 0);
    EXPECT_EQ(flag, c.expected) << c.kind;
    EXPECT_EQ(alphaFlag, c.expected) << c.kind;
  }
  // A second kind below 0 leaves its flag alone.
  int flag = -5, alphaFlag = -5;
  CheckCompressedFormatMismatchD3D9(&plain.block, 1, &flag, -1, &alphaFlag);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(alphaFlag, -5);
  TextureFormatTableD3D9 = saved;
}

// ---- creation and release ----------------------------------------------------------

TEST_F(D3D9TextureTest, EveryTileGetsItsObjectsAndReleaseClearsThem) {
  Start();
  const int argb = ClassOf(D3DFMT_A8R8G8B8);
  ASSERT_GE(argb, 0);

  HandBlock plain(argb, 30, 20, 32, 32, 3);
  ASSERT_EQ(CreateGraphTexturesD3D9(&plain.block, 0), 0);
  // An Ex device has no managed pool.
  EXPECT_EQ(plain.block.format.textureManaged, 0);
  for (int i = 0; i < 3; ++i) {
    GraphTextureRecordD3D9& r = plain.Record(i);
    ASSERT_NE(r.Texture, nullptr);
    ASSERT_NE(r.Surfaces[0], nullptr);
    for (int face = 1; face < 6; ++face) EXPECT_EQ(r.Surfaces[face], nullptr);
    EXPECT_EQ(r.MultiSampleSurface, nullptr);
    EXPECT_EQ(r.DepthSurface, nullptr);
    D3DSURFACE_DESC desc{};
    ASSERT_EQ(Direct3DSurface9GetDesc(r.Surfaces[0], &desc), D3D_OK);
    EXPECT_EQ(desc.Width, 32u);
    EXPECT_EQ(desc.Pool, D3DPOOL_DEFAULT);
    EXPECT_EQ(desc.Usage & D3DUSAGE_RENDERTARGET, 0u);
  }
  // A second call makes nothing new.
  IDirect3DBaseTexture9* first = plain.Record(0).Texture;
  ASSERT_EQ(CreateGraphTexturesD3D9(&plain.block, 0), 0);
  EXPECT_EQ(plain.Record(0).Texture, first);

  HandBlock cube(argb, 16, 16, 16, 16);
  cube.block.format.cubeMap = 1;
  ASSERT_EQ(CreateGraphTexturesD3D9(&cube.block, 0), 0);
  for (int face = 0; face < 6; ++face) EXPECT_NE(cube.Record().Surfaces[face], nullptr) << face;

  // A drawable graph with its own depth: a render target cleared to 0.
  HandBlock target(argb, 8, 8, 8, 8);
  target.block.format.drawable = 1;
  target.block.depthBuffer = 1;
  ASSERT_EQ(CreateGraphTexturesD3D9(&target.block, 0), 0);
  ASSERT_NE(target.Record().DepthSurface, nullptr);
  EXPECT_EQ(target.Record().MultiSampleSurface, nullptr);

  // Four samples asked for: a multisample surface and a depth surface that
  // matches it, though no depth was asked for.
  HandBlock multi(argb, 8, 8, 8, 8);
  multi.block.format.drawable = 1;
  multi.block.format.msCount = 4;
  ASSERT_EQ(CreateGraphTexturesD3D9(&multi.block, 0), 0);
  ASSERT_NE(multi.Record().MultiSampleSurface, nullptr);
  ASSERT_NE(multi.Record().DepthSurface, nullptr);
  D3DSURFACE_DESC ms{};
  ASSERT_EQ(Direct3DSurface9GetDesc(multi.Record().MultiSampleSurface, &ms), D3D_OK);
  EXPECT_GT(ms.MultiSampleType, D3DMULTISAMPLE_NONE);
  const d3d9_run::Readback cleared = d3d9_run::ReadSurface(target.Record().Surfaces[0]);
  ASSERT_EQ(cleared.width, 8);
  for (std::uint32_t p : cleared.pixels) ASSERT_EQ(p, 0u);

  for (HandBlock* b : {&plain, &cube, &target, &multi}) {
    EXPECT_EQ(ReleaseGraphTexturesD3D9(&b->block), 0);
    for (int i = 0; i < b->block.tileCount; ++i) {
      const GraphTextureRecordD3D9& r = b->Record(i);
      EXPECT_EQ(r.Texture, nullptr);
      for (IDirect3DSurface9* s : r.Surfaces) EXPECT_EQ(s, nullptr);
      EXPECT_EQ(r.MultiSampleSurface, nullptr);
      EXPECT_EQ(r.DepthSurface, nullptr);
    }
  }
}

// A source block's explicit-format byte (its description's second option
// byte) names the format of its textures by position in the list: 2 is
// A8R8G8B8, 19 A16B16G16R16F; 0 leaves the class's format.
TEST_F(D3D9TextureTest, TheExplicitFormatByteNamesTheTexturesFormat) {
  Start();
  const int plainClass = ClassOf(D3DFMT_X8R8G8B8);
  ASSERT_GE(plainClass, 0);
  struct Case {
    const char* what;
    int byte;
    int drawable;
    D3DFORMAT format;
  };
  const Case cases[] = {
      {"no byte: the class's format", 0, 0, D3DFMT_X8R8G8B8},
      {"byte 2", 2, 0, D3DFMT_A8R8G8B8},
      {"byte 19", 19, 0, D3DFMT_A16B16G16R16F},
      {"byte 2, drawable", 2, 1, D3DFMT_A8R8G8B8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HandBlock b(plainClass, 8, 8, 8, 8);
    b.block.format.option2 = static_cast<std::uint8_t>(c.byte);
    b.block.format.drawable = static_cast<std::uint8_t>(c.drawable);
    ASSERT_EQ(CreateGraphTexturesD3D9(&b.block, 0), 0);
    D3DSURFACE_DESC desc{};
    ASSERT_EQ(Direct3DSurface9GetDesc(b.Record().Surfaces[0], &desc), D3D_OK);
    EXPECT_EQ(desc.Format, c.format);
    EXPECT_EQ(ReleaseGraphTexturesD3D9(&b.block), 0);
  }
}

// The engine's start-up turns the alpha-image and palette switches off; the
// graphs made afterwards have the formats they have with both on: the
// switches are loading's, and no format byte of the graph's description
// carries them. A blank graph, a loaded picture and a drawable screen, each
// read from its surface.
TEST_F(D3D9TextureTest, TheCreationSwitchesLeaveEveryGraphsFormatAsItIs) {
  Start();
  image_test::PngDesc png;
  png.width = 6;
  png.height = 5;
  png.colorType = 2;
  image_test::FillSamples(png, 7);
  const image_test::Bytes file = image_test::EncodePng(png);
  struct Kind {
    const char* what;
    int (*make)(const image_test::Bytes&);
  };
  const Kind kinds[] = {
      {"blank graph", [](const image_test::Bytes&) { return MakeBlankGraph(8, 8, 0); }},
      {"loaded picture",
       [](const image_test::Bytes& f) {
         return MakeGraphFromMemImage(f.data(), static_cast<int>(f.size()), nullptr, 0, 1, 0);
       }},
      {"drawable screen", [](const image_test::Bytes&) { return MakeRenderTargetGraph(8, 8, 0); }},
  };
  // The format of the graph's surface, after checking that its description
  // names no explicit format.
  auto surfaceFormat = [](int graph) {
    GraphRecord* record = LookupGraphRecord(graph, 0);
    EXPECT_NE(record, nullptr);
    if (record == nullptr) return D3DFMT_UNKNOWN;
    EXPECT_EQ(record->source->format.option1, 0);
    EXPECT_EQ(record->source->format.option2, 0);
    const GraphTextureRecordD3D9* t = GraphTileRecordD3D9(record, 0);
    D3DSURFACE_DESC desc{};
    if (t == nullptr || t->Surfaces[0] == nullptr || Direct3DSurface9GetDesc(t->Surfaces[0], &desc) != D3D_OK) {
      ADD_FAILURE() << "no surface";
      return D3DFMT_UNKNOWN;
    }
    EXPECT_EQ(desc.Format, TextureFormatTableD3D9.Formats[record->source->formatCode]);
    return desc.Format;
  };
  // The settings go back as they were whatever the outcome.
  struct KeptSettings {
    GraphSetupParam kept = GraphCreateSettings;
    ~KeptSettings() { GraphCreateSettings = kept; }
  } keptSettings;
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.what);
    SetGraphCreateOptionA(1);
    SetGraphCreateOptionB(1);
    const int on = k.make(file);
    ASSERT_GT(on, 0);
    SetGraphCreateOptionA(0);
    SetGraphCreateOptionB(0);
    const int off = k.make(file);
    ASSERT_GT(off, 0);
    const D3DFORMAT expected = surfaceFormat(on);
    EXPECT_NE(expected, D3DFMT_UNKNOWN);
    EXPECT_EQ(surfaceFormat(off), expected);
    EXPECT_EQ(DeleteGraph(on), 0);
    EXPECT_EQ(DeleteGraph(off), 0);
  }
}

// A drawable graph gets its own depth surface when it asks for one, or when
// it is multisampled; the front end's switch turns the second rule round, so
// that the graphs without multisampling get one instead.
TEST_F(D3D9TextureTest, TheDepthSwitchTurnsRoundWhichTargetsGetTheirOwnDepth) {
  Start();
  const int argb = ClassOf(D3DFMT_A8R8G8B8);
  ASSERT_GE(argb, 0);
  struct Case {
    int depthBuffer, samples, depthWithoutMultiSample;
    bool depth;
  };
  const Case cases[] = {{0, 0, 0, false}, {0, 4, 0, true},  {0, 0, 1, true},
                        {0, 4, 1, false}, {1, 0, 0, true},  {1, 4, 1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "depth " << c.depthBuffer << " samples " << c.samples << " switch "
                                    << c.depthWithoutMultiSample);
    GraphicsSystem.depthWithoutMultiSample = c.depthWithoutMultiSample;
    HandBlock b(argb, 8, 8, 8, 8);
    b.block.format.drawable = 1;
    b.block.format.msCount = static_cast<std::uint8_t>(c.samples);
    b.block.depthBuffer = c.depthBuffer;
    ASSERT_EQ(CreateGraphTexturesD3D9(&b.block, 0), 0);
    EXPECT_EQ(b.Record().MultiSampleSurface != nullptr, c.samples != 0);
    EXPECT_EQ(b.Record().DepthSurface != nullptr, c.depth);
    EXPECT_EQ(ReleaseGraphTexturesD3D9(&b.block), 0);
  }
  GraphicsSystem.depthWithoutMultiSample = 0;
}

TEST_F(D3D9TextureTest, AClassWithoutAFormatOrADeviceFailsAndABlockWithoutTexturesIsLeftAlone) {
  HandBlock early(0, 4, 4, 4, 4);
  EXPECT_EQ(CreateGraphTexturesD3D9(&early.block, 0), -1);  // no device yet
  Start();
  int missing = -1;
  for (int i = 0; i < TEXTURE_FORMAT_CLASS_NUM_D3D9 && missing < 0; ++i) {
    if (TextureFormatTableD3D9.Formats[i] == D3DFMT_UNKNOWN) missing = i;
  }
  HandBlock none(missing < 0 ? TEXTURE_FORMAT_CLASS_NUM_D3D9 : missing, 4, 4, 4, 4);
  EXPECT_EQ(CreateGraphTexturesD3D9(&none.block, 0), -1);
  EXPECT_TRUE(LogHas("指定のフォーマットで作成できるテクスチャフォーマットがありませんでした"));
  EXPECT_EQ(none.Record().Texture, nullptr);

  HandBlock memory(ClassOf(D3DFMT_A8R8G8B8), 4, 4, 4, 4);
  memory.block.format.isTexture = 0;
  EXPECT_EQ(CreateGraphTexturesD3D9(&memory.block, 0), 0);
  EXPECT_EQ(memory.Record().Texture, nullptr);
}

// ---- uploads ----------------------------------------------------------------------------

// A managed 16 x 16 texture starts as 0x11 bytes; a rectangle of the image
// (pixel (x, y) = FF x y 80) goes to the same place in the tile. Where the
// rectangle ends at the tile's used width (height) inside the wider
// (higher) texture, one more column (row) repeats the last one. Written
// texel counts by hand: 10 x 10 at the origin of a 10 x 10 tile: 11 x 11;
// (4, 4)-(10, 10): 7 x 7; (0, 0)-(5, 5): 5 x 5, no edge reached; a tile that
// fills its texture: 16 x 16; a 10 x 16 tile: 11 x 16.
TEST_F(D3D9TextureTest, AnAreaEndingAtTheUsedEdgeAlsoWritesTheColumnAndRowAfterIt) {
  Start(false);
  const int argb = ClassOf(D3DFMT_A8R8G8B8);
  ASSERT_GE(argb, 0);
  struct Case {
    int usedW, usedH;
    BaseImageRect rect;
    int written;
  };
  const Case cases[] = {
      {10, 10, {0, 0, 10, 10}, 121}, {10, 10, {4, 4, 10, 10}, 49}, {10, 10, {0, 0, 5, 5}, 25},
      {16, 16, {0, 0, 16, 16}, 256}, {10, 16, {0, 0, 10, 16}, 176},
  };
  ArgbImage image(16, 16);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.usedW << "x" << c.usedH << " rect " << c.rect.left << "," << c.rect.top);
    HandBlock hand(argb, c.usedW, c.usedH, 16, 16);
    ASSERT_EQ(CreateGraphTexturesD3D9(&hand.block, 0), 0);
    ASSERT_EQ(hand.block.format.textureManaged, 1);
    IDirect3DBaseTexture9* texture = hand.Record().Texture;
    FillLocked(texture, 64, 16, 0x11);
    TileUploadD3D9 u{&hand.block, &hand.tiles[0], c.rect, c.rect, &image.image, nullptr, 0, 0, nullptr, 0};
    ASSERT_EQ(UploadImageLevelD3D9(u), 0);
    const std::vector<std::uint8_t> texels = LockedBytes(texture, 64, 16);
    ASSERT_EQ(texels.size(), 1024u);
    const int right = c.rect.right + (c.rect.right == c.usedW && c.usedW < 16 ? 1 : 0);
    const int bottom = c.rect.bottom + (c.rect.bottom == c.usedH && c.usedH < 16 ? 1 : 0);
    int written = 0;
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 16; ++x) {
        const bool inside = x >= c.rect.left && x < right && y >= c.rect.top && y < bottom;
        const std::uint32_t want = inside ? ArgbImage::Value(std::min(x, c.rect.right - 1), std::min(y, c.rect.bottom - 1))
                                          : 0x11111111u;
        ASSERT_EQ(TexelAt(texels, 16, x, y), want) << "(" << x << ", " << y << ")";
        if (inside) ++written;
      }
    }
    EXPECT_EQ(written, c.written);
    ReleaseGraphTexturesD3D9(&hand.block);
  }
}

// On the Ex device a tile covered only partly is written through a cached
// system-memory surface of the tile's size: the rectangle (2, 1)-(6, 4) of
// the image lands at the same place in it, and the surface is back in the
// cache afterwards; no staging texture is taken.
TEST_F(D3D9TextureTest, APartlyCoveredTileGoesThroughACachedSurfaceOfTheTilesSize) {
  Start();
  const int argb = ClassOf(D3DFMT_A8R8G8B8);
  HandBlock hand(argb, 8, 8, 8, 8);
  ASSERT_EQ(CreateGraphTexturesD3D9(&hand.block, 0), 0);
  ASSERT_EQ(hand.block.format.textureManaged, 0);
  ArgbImage image(8, 8);
  const BaseImageRect part{2, 1, 6, 4};
  TileUploadD3D9 u{&hand.block, &hand.tiles[0], part, part, &image.image, nullptr, 0, 0, nullptr, 0};
  ASSERT_EQ(UploadImageLevelD3D9(u), 0);
  EXPECT_EQ(SysMemTextureCacheD3D9.ValidCount, 0);
  ASSERT_EQ(SysMemSurfaceCacheD3D9.ValidCount, 1);
  const SysMemSurfaceEntryD3D9& e = SysMemSurfaceCacheD3D9.Entries[0];
  EXPECT_EQ(e.Width, 8);
  EXPECT_EQ(e.Height, 8);
  EXPECT_EQ(e.InUse, 0);
  D3DLOCKED_RECT locked{};
  ASSERT_EQ(Direct3DSurface9LockRect(e.Object, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
  for (int y = part.top; y < part.bottom; ++y) {
    for (int x = part.left; x < part.right; ++x) {
      std::uint32_t v = 0;
      std::memcpy(&v, static_cast<const std::uint8_t*>(locked.pBits) + y * locked.Pitch + x * 4, 4);
      EXPECT_EQ(v, ArgbImage::Value(x, y)) << x << "," << y;
    }
  }
  Direct3DSurface9UnlockRect(e.Object);
  ReleaseGraphTexturesD3D9(&hand.block);
  ReleaseSysMemCachesD3D9();
}

// Four 4 x 4 DXT1 blocks (colour 0 red, green, blue, white over colour 1 =
// 0, every index 0, so each block is its colour 0): into a DXT1 texture the
// 32 bytes arrive as they are; into an A8R8G8B8 texture each block's 16
// texels read FF0000, 00FF00, 0000FF, FFFFFF (5 and 6 bits widened to 8:
// 31 -> 255, 63 -> 255). A standard image into the DXT1 texture logs the
// refusal, gives 0 and leaves the blocks alone.
TEST_F(D3D9TextureTest, DxtBlocksGoAsTheyAreIntoDxtTexturesAndDecodedIntoOthers) {
  Start(false);
  const int dxt = ClassOf(D3DFMT_DXT1);
  const int argb = ClassOf(D3DFMT_A8R8G8B8);
  ASSERT_GE(argb, 0);
  // Every OpenGL the tests run on (Mesa's llvmpipe among them) holds DXT1
  // textures: a device without them fails here instead of passing unseen.
  ASSERT_GE(dxt, 0) << "the device offers no DXT1 textures";

  std::uint8_t blocks[32] = {};
  const std::uint16_t colours[4] = {0xF800, 0x07E0, 0x001F, 0xFFFF};
  for (int b = 0; b < 4; ++b) std::memcpy(&blocks[b * 8], &colours[b], 2);
  BASEIMAGE image{};
  image.format.kind = 1;
  image.format.colorBits = 4;
  image.width = 8;
  image.height = 8;
  image.pitch = 16;
  image.pixels = blocks;
  const BaseImageRect whole{0, 0, 8, 8};

  HandBlock intoDxt(dxt, 8, 8, 8, 8);
  ASSERT_EQ(CreateGraphTexturesD3D9(&intoDxt.block, 0), 0);
  TileUploadD3D9 u{&intoDxt.block, &intoDxt.tiles[0], whole, whole, &image, nullptr, 0, 0, nullptr, 0};
  ASSERT_EQ(UploadImageLevelD3D9(u), 0);
  const std::vector<std::uint8_t> stored = LockedBytes(intoDxt.Record().Texture, 16, 2);
  ASSERT_EQ(stored.size(), 32u);
  EXPECT_EQ(std::memcmp(stored.data(), blocks, 32), 0);

  HandBlock intoArgb(argb, 8, 8, 8, 8);
  ASSERT_EQ(CreateGraphTexturesD3D9(&intoArgb.block, 0), 0);
  u.Block = &intoArgb.block;
  u.Tile = &intoArgb.tiles[0];
  ASSERT_EQ(UploadImageLevelD3D9(u), 0);
  const std::vector<std::uint8_t> texels = LockedBytes(intoArgb.Record().Texture, 32, 8);
  const std::uint32_t want[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) ASSERT_EQ(TexelAt(texels, 8, x, y), want[(y / 4) * 2 + x / 4]) << x << "," << y;
  }

  ArgbImage standard(8, 8);
  u.Block = &intoDxt.block;
  u.Tile = &intoDxt.tiles[0];
  u.Image = &standard.image;
  EXPECT_EQ(UploadImageLevelD3D9(u), 0);
  EXPECT_TRUE(LogHas("DXTフォーマットのテクスチャに標準形式のイメージを転送することはできません"));
  EXPECT_EQ(LockedBytes(intoDxt.Record().Texture, 16, 2), stored);
  ReleaseGraphTexturesD3D9(&intoDxt.block);
  ReleaseGraphTexturesD3D9(&intoArgb.block);
}

// Three levels made from a 4 x 4 image whose columns are 0x40, 0x40, 0xC0,
// 0xC0 (red, alpha FF): level 1 averages each 2 x 2 group to 0x40 and 0xC0,
// level 2 the two to 0x80.
TEST_F(D3D9TextureTest, MipLevelsAreMadeByHalvingLevelZero) {
  Start(false);
  const int argb = ClassOf(D3DFMT_A8R8G8B8);
  HandBlock hand(argb, 4, 4, 4, 4);
  hand.block.mipCount = 3;
  ASSERT_EQ(CreateGraphTexturesD3D9(&hand.block, 0), 0);
  ArgbImage image(4, 4);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) image.Set(x, y, x < 2 ? 0xFF400000u : 0xFFC00000u);
  }
  const BaseImageRect whole{0, 0, 4, 4};
  TileUploadD3D9 u{&hand.block, &hand.tiles[0], whole, whole, &image.image, nullptr, 0, 0, nullptr, 0};
  ASSERT_EQ(UploadImageMipmapsD3D9(u), 0);
  auto level = [&](int n, int side) {
    std::vector<std::uint32_t> out;
    D3DLOCKED_RECT locked{};
    auto* texture = static_cast<IDirect3DTexture9*>(hand.Record().Texture);
    EXPECT_EQ(Direct3DTexture9LockRectASync(texture, static_cast<UINT>(n), &locked, nullptr, D3DLOCK_READONLY, 0),
              D3D_OK);
    for (int y = 0; y < side; ++y) {
      for (int x = 0; x < side; ++x) {
        std::uint32_t v = 0;
        std::memcpy(&v, static_cast<const std::uint8_t*>(locked.pBits) + y * locked.Pitch + x * 4, 4);
        out.push_back(v);
      }
    }
    Direct3DTexture9UnlockRectASync(texture, static_cast<UINT>(n), 0);
    return out;
  };
  EXPECT_EQ(level(1, 2), (std::vector<std::uint32_t>{0xFF400000u, 0xFFC00000u, 0xFF400000u, 0xFFC00000u}));
  EXPECT_EQ(level(2, 1), (std::vector<std::uint32_t>{0xFF800000u}));
  ReleaseGraphTexturesD3D9(&hand.block);
}

// ---- staging caches ------------------------------------------------------------------

TEST_F(D3D9TextureTest, SixteenObjectsOfOneKeyAtMostAndTheSeventeenthWaitsForAReturn) {
  Start();
  int taken[16];
  for (int i = 0; i < 16; ++i) {
    taken[i] = GetSysMemTextureD3D9(0, 32, 32, 1, D3DFMT_A8R8G8B8, 0);
    ASSERT_GE(taken[i], 0) << i;
    for (int j = 0; j < i; ++j) ASSERT_NE(taken[i], taken[j]);
  }
  EXPECT_EQ(GetSysMemTextureD3D9(0, 32, 32, 1, D3DFMT_A8R8G8B8, 0), -1);
  // Another key is not held back.
  const int other = GetSysMemTextureD3D9(0, 32, 16, 1, D3DFMT_A8R8G8B8, 0);
  EXPECT_GE(other, 0);
  EXPECT_EQ(ReturnSysMemTextureD3D9(taken[5], 0), 0);
  EXPECT_EQ(GetSysMemTextureD3D9(0, 32, 32, 1, D3DFMT_A8R8G8B8, 0), taken[5]);
  EXPECT_EQ(SysMemTextureCacheD3D9.Entries[taken[5]].UseCount, 2u);

  int surfaces[16];
  for (int& s : surfaces) ASSERT_GE(s = GetSysMemSurfaceD3D9(8, 8, D3DFMT_X8R8G8B8, 0), 0);
  EXPECT_EQ(GetSysMemSurfaceD3D9(8, 8, D3DFMT_X8R8G8B8, 0), -1);
  ReturnSysMemSurfaceD3D9(surfaces[0], 0);
  EXPECT_EQ(GetSysMemSurfaceD3D9(8, 8, D3DFMT_X8R8G8B8, 0), surfaces[0]);

  // The bounded wait: every millisecond of sleep is 250 here, so the wait
  // gives up after 20 sleeps (20 x 250 = 5000) and logs why.
  g_sleepStep = 250;
  EXPECT_EQ(WaitSysMemTextureD3D9(0, 32, 32, 1, D3DFMT_A8R8G8B8, 0, u"待ちきれませんでした\n"), -1);
  EXPECT_EQ(g_sleeps, 20);
  EXPECT_TRUE(LogHas("待ちきれませんでした"));
  // An entry handed back during the wait ends it with that entry.
  g_sleeps = 0;
  g_returnAfterSleeps = 3;
  g_returnIndex = taken[9];
  EXPECT_EQ(WaitSysMemTextureD3D9(0, 32, 32, 1, D3DFMT_A8R8G8B8, 0, u"待ちきれませんでした\n"), taken[9]);
  EXPECT_EQ(g_sleeps, 3);

  EXPECT_EQ(ReleaseSysMemCachesD3D9(), 0);
  EXPECT_EQ(SysMemTextureCacheD3D9.ValidCount, 0);
  EXPECT_EQ(SysMemSurfaceCacheD3D9.ValidCount, 0);
}

// A full cache: 2048 one-row textures of widths 1..2048, all returned, the
// last two handed out once more (use count 2). A new key evicts the entry
// not in use with the lowest count, the last of equal ones: index 2045 of
// the 2046 entries still at 1. With every entry in use a new key gets -1.
TEST_F(D3D9TextureTest, AFullCacheEvictsTheLeastUsedEntryAndRefusesWhenAllAreInUse) {
  Start();
  for (int i = 0; i < SYSMEM_CACHE_ENTRY_NUM_D3D9; ++i) {
    ASSERT_EQ(GetSysMemTextureD3D9(0, i + 1, 1, 1, D3DFMT_A8R8G8B8, 0), i);
    ReturnSysMemTextureD3D9(i, 0);
  }
  ASSERT_EQ(SysMemTextureCacheD3D9.ValidCount, SYSMEM_CACHE_ENTRY_NUM_D3D9);
  for (int width : {2047, 2048}) {
    const int again = GetSysMemTextureD3D9(0, width, 1, 1, D3DFMT_A8R8G8B8, 0);
    ASSERT_EQ(again, width - 1);
    ReturnSysMemTextureD3D9(again, 0);
  }
  EXPECT_EQ(GetSysMemTextureD3D9(0, 3000, 1, 1, D3DFMT_A8R8G8B8, 0), 2045);
  EXPECT_EQ(SysMemTextureCacheD3D9.Entries[2045].Width, 3000);
  EXPECT_EQ(SysMemTextureCacheD3D9.Entries[2045].UseCount, 1u);
  EXPECT_EQ(SysMemTextureCacheD3D9.ValidCount, SYSMEM_CACHE_ENTRY_NUM_D3D9);

  for (int i = 0; i < SYSMEM_CACHE_ENTRY_NUM_D3D9; ++i) {
    if (i == 2045) continue;
    ASSERT_EQ(GetSysMemTextureD3D9(0, i + 1, 1, 1, D3DFMT_A8R8G8B8, 0), i);
  }
  EXPECT_EQ(GetSysMemTextureD3D9(0, 4000, 1, 1, D3DFMT_A8R8G8B8, 0), -1);
  ReleaseSysMemCachesD3D9();
  EXPECT_EQ(SysMemTextureCacheD3D9.ValidCount, 0);
}

struct WorkerUpload {
  int graph = 0;
  const BASEIMAGE* image = nullptr;
  int result = -2;
  int onMain = -1;
  int surface = -2;
  int idleRelease = -2;
};

void UploadOnWorker(AsyncLoadJob* job) {
  WorkerUpload* call = AsyncJobTest::ContextOf<WorkerUpload>(job);
  call->onMain = IsMainThread();
  const BaseImageRect whole{0, 0, call->image->width, call->image->height};
  call->result = TransferImageToTextureD3D9(&whole, 0, 0, call->graph, call->image, nullptr, 0, 0, 1, 1);
  call->surface = GetSysMemSurfaceD3D9(4, 4, D3DFMT_A8R8G8B8, 1);
  if (call->surface >= 0) ReturnSysMemSurfaceD3D9(call->surface, 1);
  call->idleRelease = ReleaseIdleSysMemTexturesD3D9();
}

// A loading worker's upload: the cache requests and device calls are made
// by the main thread, the staging texture holds the image and is back in
// the cache afterwards; the idle release refuses to run on the worker.
TEST_F(D3D9TextureTest, ALoadingWorkersUploadHasTheMainThreadServeTheCache) {
  Start();
  if (AsyncLoadData.ThreadsStarted == 0) {
    ASSERT_EQ(StartAsyncLoadThreads(2), 0);
  }
  const int graph = MakeBlankGraph(8, 8, 0);
  ASSERT_GT(graph, 0);
  GraphSourceBlock* block = LookupGraphRecord(graph, 0)->source;
  const D3DFORMAT format = TextureFormatTableD3D9.Formats[block->formatCode];
  ASSERT_TRUE(format == D3DFMT_X8R8G8B8 || format == D3DFMT_A8R8G8B8) << format;
  const GraphTextureTile& tile = block->tiles[0];
  ArgbImage image(8, 8);
  WorkerUpload call;
  call.graph = graph;
  call.image = &image.image;
  ASSERT_GE(QueueAsyncLoadJob(AsyncJobTest::MakeJob(UploadOnWorker, &call)), 0);
  while (GetAsyncLoadJobCount() > 0) {
    ServeMainThreadRequests();
    SleepMilliseconds(1);
  }
  EXPECT_EQ(call.onMain, 0);
  EXPECT_EQ(call.result, 0);
  EXPECT_GE(call.surface, 0);
  EXPECT_EQ(call.idleRelease, -1);

  int staging = -1;
  for (int i = 0; i < SYSMEM_CACHE_ENTRY_NUM_D3D9; ++i) {
    const SysMemTextureEntryD3D9& e = SysMemTextureCacheD3D9.Entries[i];
    if (e.Valid && e.Width == tile.textureWidth && e.Height == tile.textureHeight) staging = i;
  }
  ASSERT_GE(staging, 0);
  EXPECT_EQ(SysMemTextureCacheD3D9.Entries[staging].InUse, 0);
  const std::vector<std::uint8_t> texels =
      LockedBytes(SysMemTextureCacheD3D9.Entries[staging].Object, tile.textureWidth * 4, tile.textureHeight);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      ASSERT_EQ(TexelAt(texels, tile.textureWidth, x, y) & 0xFFFFFFu, ArgbImage::Value(x, y) & 0xFFFFFFu)
          << x << "," << y;
    }
  }
  EXPECT_EQ(DeleteGraph(graph), 0);
  ReleaseSysMemCachesD3D9();
}

// Returned at 100000: the idle release at 101999 keeps the entry, at 102000
// it goes; an entry still in use stays whatever its age.
TEST_F(D3D9TextureTest, AnEntryReturnedTwoSecondsAgoGoesAtTheIdleRelease) {
  Start();
  const int texture = GetSysMemTextureD3D9(0, 16, 16, 1, D3DFMT_A8R8G8B8, 0);
  const int held = GetSysMemTextureD3D9(0, 16, 16, 1, D3DFMT_A8R8G8B8, 0);
  const int surface = GetSysMemSurfaceD3D9(16, 16, D3DFMT_A8R8G8B8, 0);
  ASSERT_GE(texture, 0);
  ASSERT_GE(held, 0);
  ASSERT_GE(surface, 0);
  ReturnSysMemTextureD3D9(texture, 0);
  ReturnSysMemSurfaceD3D9(surface, 0);
  const int textures = SysMemTextureCacheD3D9.ValidCount;
  const int surfaces = SysMemSurfaceCacheD3D9.ValidCount;

  g_now = 101999;
  ASSERT_NE(LibraryComponents.releaseD3D9AuxObjects, nullptr);
  LibraryComponents.releaseD3D9AuxObjects();
  EXPECT_EQ(SysMemTextureCacheD3D9.Entries[texture].Valid, 1);
  EXPECT_EQ(SysMemSurfaceCacheD3D9.Entries[surface].Valid, 1);

  g_now = 102000;
  LibraryComponents.releaseD3D9AuxObjects();
  EXPECT_EQ(SysMemTextureCacheD3D9.Entries[texture].Valid, 0);
  EXPECT_EQ(SysMemTextureCacheD3D9.Entries[texture].Object, nullptr);
  EXPECT_EQ(SysMemSurfaceCacheD3D9.Entries[surface].Valid, 0);
  EXPECT_EQ(SysMemTextureCacheD3D9.ValidCount, textures - 1);
  EXPECT_EQ(SysMemSurfaceCacheD3D9.ValidCount, surfaces - 1);

  g_now = 900000;
  ReleaseIdleSysMemTexturesD3D9();
  EXPECT_EQ(SysMemTextureCacheD3D9.Entries[held].Valid, 1);
  ReleaseSysMemCachesD3D9();
}

// A format the device cannot make in system memory: each request fails twice
// (once more after the idle objects went), but the cache is dumped once.
TEST_F(D3D9TextureTest, TheFirstFailedStagingCreationDumpsTheCacheOnce) {
  Start();
  const int kept = GetSysMemTextureD3D9(0, 8, 8, 1, D3DFMT_A8R8G8B8, 0);
  ASSERT_GE(kept, 0);
  const auto bad = static_cast<D3DFORMAT>(0x7777);
  EXPECT_EQ(GetSysMemTextureD3D9(0, 8, 8, 1, bad, 0), -1);
  EXPECT_EQ(GetSysMemTextureD3D9(0, 8, 8, 1, bad, 0), -1);
  EXPECT_EQ(GetSysMemSurfaceD3D9(8, 8, bad, 0), -1);
  EXPECT_EQ(GetSysMemSurfaceD3D9(8, 8, bad, 0), -1);
  // Four failed creations per cache, the first of them logged twice.
  EXPECT_EQ(LogCount("メモリテクスチャの作成に失敗しました"), 5) << ReadLog();
  EXPECT_EQ(LogCount("非管理テクスチャへのデータ転送用システムメモリ配置テクスチャの数：1"), 1);
  EXPECT_EQ(LogCount("UseFlag:1 UseCount:1 CubeMap:0 SizeX:8 SizeY:8 MipMapCount:1 Format:21"), 1);
  EXPECT_EQ(LogCount("メモリサーフェスの作成に失敗しました PosNo.1"), 4);
  EXPECT_EQ(LogCount("メモリサーフェスの作成に失敗しました PosNo.2"), 1);
  EXPECT_EQ(LogCount("非管理テクスチャへのデータ転送用システムメモリ配置サーフェスの数：0"), 1);
  ReleaseSysMemCachesD3D9();
}

// ---- graphs through the front end ---------------------------------------------------------

// A picture loaded from memory on the Ex device: its texture is in the
// default pool and gets the pixels through a cached system-memory texture of
// the tile's size, which holds the picture afterwards (B, G, R, A bytes).
TEST_F(D3D9TextureTest, ALoadedPictureReachesItsDefaultPoolTextureThroughAStagingTexture) {
  Start();
  image_test::PngDesc png;
  png.width = 6;
  png.height = 5;
  png.colorType = 6;
  image_test::FillSamples(png, 31);
  const image_test::Bytes file = image_test::EncodePng(png);
  const int graph = MakeGraphFromMemImage(file.data(), static_cast<int>(file.size()), nullptr, 0, 1, 0);
  ASSERT_GT(graph, 0);
  GraphRecord* record = LookupGraphRecord(graph, 0);
  ASSERT_NE(record, nullptr);
  GraphSourceBlock* block = record->source;
  ASSERT_EQ(block->tileCount, 1);
  ASSERT_EQ(TextureFormatTableD3D9.Formats[block->formatCode], D3DFMT_A8R8G8B8);
  const GraphTextureTile& tile = block->tiles[0];
  const GraphTextureRecordD3D9* t = GraphTextureOfTileD3D9(&tile);
  ASSERT_NE(t->Texture, nullptr);
  D3DSURFACE_DESC desc{};
  ASSERT_EQ(Direct3DSurface9GetDesc(t->Surfaces[0], &desc), D3D_OK);
  EXPECT_EQ(desc.Pool, D3DPOOL_DEFAULT);

  int staging = -1;
  for (int i = 0; i < SYSMEM_CACHE_ENTRY_NUM_D3D9; ++i) {
    const SysMemTextureEntryD3D9& e = SysMemTextureCacheD3D9.Entries[i];
    if (e.Valid && e.Width == tile.textureWidth && e.Height == tile.textureHeight) staging = i;
  }
  ASSERT_GE(staging, 0);
  EXPECT_EQ(SysMemTextureCacheD3D9.Entries[staging].InUse, 0);
  const std::vector<std::uint8_t> texels =
      LockedBytes(SysMemTextureCacheD3D9.Entries[staging].Object, tile.textureWidth * 4, tile.textureHeight);
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 6; ++x) {
      const std::size_t px = static_cast<std::size_t>(y) * 6 + x;
      const std::uint8_t* texel = &texels[(static_cast<std::size_t>(y) * tile.textureWidth + x) * 4];
      ASSERT_EQ(texel[2], png.samples[px * 4 + 0]) << x << "," << y;
      ASSERT_EQ(texel[1], png.samples[px * 4 + 1]) << x << "," << y;
      ASSERT_EQ(texel[0], png.samples[px * 4 + 2]) << x << "," << y;
      ASSERT_EQ(texel[3], png.samples[px * 4 + 3]) << x << "," << y;
    }
  }
  EXPECT_EQ(DeleteGraph(graph), 0);
}

// A drawable graph loaded from memory: its render-target texture reads back
// the picture's colours; a blank drawable graph reads back 0.
TEST_F(D3D9TextureTest, ADrawableGraphFromMemoryReadsBackThePicture) {
  Start();
  image_test::PngDesc png;
  png.width = 7;
  png.height = 3;
  png.colorType = 2;
  image_test::FillSamples(png, 12);
  const image_test::Bytes file = image_test::EncodePng(png);
  GraphCreateSettings.drawable = 1;
  const int graph = MakeGraphFromMemImage(file.data(), static_cast<int>(file.size()), nullptr, 0, 0, 0);
  GraphCreateSettings.drawable = 0;
  ASSERT_GT(graph, 0);
  GraphSourceBlock* block = LookupGraphRecord(graph, 0)->source;
  ASSERT_EQ(block->format.drawable, 1);
  const GraphTextureRecordD3D9* t = GraphTextureOfTileD3D9(&block->tiles[0]);
  const d3d9_run::Readback read = d3d9_run::ReadSurface(t->Surfaces[0]);
  ASSERT_GE(read.width, 7);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 7; ++x) {
      const std::size_t px = (static_cast<std::size_t>(y) * 7 + x) * 3;
      const std::uint32_t want = static_cast<std::uint32_t>(png.samples[px]) << 16 |
                                 static_cast<std::uint32_t>(png.samples[px + 1]) << 8 | png.samples[px + 2];
      ASSERT_EQ(read.At(x, y), want) << x << "," << y;
    }
  }

  const int screen = MakeRenderTargetGraph(5, 5, 0);
  ASSERT_GT(screen, 0);
  const GraphTextureRecordD3D9* s = GraphTextureOfTileD3D9(&LookupGraphRecord(screen, 0)->source->tiles[0]);
  const d3d9_run::Readback blank = d3d9_run::ReadSurface(s->Surfaces[0]);
  ASSERT_GE(blank.width, 5);
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 5; ++x) EXPECT_EQ(blank.At(x, y), 0u);
  }
  EXPECT_EQ(DeleteGraph(graph), 0);
  EXPECT_EQ(DeleteGraph(screen), 0);
}

// Where the device gives no system-memory surfaces, a picture that covers a
// one-tile drawable graph reaches it through a temporary system-memory
// texture of the tile's size; a picture that covers only part of it is
// refused (logged), as that texture would wipe the rest. The pixels read
// back are the picture's: (x, y) is x << 16 | y << 8 | 0x80.
TEST_F(D3D9TextureTest, WithoutStagingSurfacesAWholePictureReachesADrawableGraphThroughATexture) {
  Start();
  const int graph = MakeRenderTargetGraph(7, 3, 0);
  ASSERT_GT(graph, 0);
  ASSERT_EQ(LookupGraphRecord(graph, 0)->source->tileCount, 1);
  ArgbImage picture(7, 3);

  Platform::Direct3D9Profile refusing;
  refusing.refuseSystemMemorySurfaces = true;
  Offer(refusing);
  const BaseImageRect whole{0, 0, 7, 3};
  EXPECT_EQ(TransferImageToTextureD3D9(&whole, 0, 0, graph, &picture.image, nullptr, 0, 0, 1, 0), 0);
  const BaseImageRect part{1, 1, 4, 3};
  EXPECT_EQ(TransferImageToTextureD3D9(&part, 2, 0, graph, &picture.image, nullptr, 0, 0, 1, 0), -1);
  EXPECT_TRUE(LogHas("画像転送用のシステムメモリテクスチャの作成に失敗しました"));
  Offer(Platform::Direct3D9Profile{});  // the read-back goes through system memory

  const GraphTextureRecordD3D9* t = GraphTextureOfTileD3D9(&LookupGraphRecord(graph, 0)->source->tiles[0]);
  const d3d9_run::Readback read = d3d9_run::ReadSurface(t->Surfaces[0]);
  ASSERT_GE(read.width, 7);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 7; ++x) {
      ASSERT_EQ(read.At(x, y), static_cast<std::uint32_t>(x) << 16 | static_cast<std::uint32_t>(y) << 8 | 0x80u)
          << x << "," << y;
    }
  }
  EXPECT_EQ(DeleteGraph(graph), 0);
}

// A device lost at the first flip: the graphs' textures and the staging
// objects go with the old device, the restore makes the textures again on
// the new one and refills them, so the drawable graph reads back its picture.
TEST_F(D3D9TextureTest, AfterADeviceLossTheGraphsHoldTheirPicturesAgain) {
  Platform::Direct3D9Profile profile;
  profile.loseAtPresent = 4;  // the start presents three times
  Offer(profile);
  Start();
  image_test::PngDesc png;
  png.width = 4;
  png.height = 4;
  png.colorType = 2;
  image_test::FillSamples(png, 5);
  const image_test::Bytes file = image_test::EncodePng(png);
  GraphCreateSettings.drawable = 1;
  const int graph = MakeGraphFromMemImage(file.data(), static_cast<int>(file.size()), nullptr, 0, 0, 0);
  GraphCreateSettings.drawable = 0;
  ASSERT_GT(graph, 0);
  ASSERT_GE(GetSysMemSurfaceD3D9(4, 4, D3DFMT_X8R8G8B8, 0), 0);

  EXPECT_EQ(PresentScreenD3D9(), -1);
  CheckD3D9DeviceLost();
  ASSERT_EQ(IsDirect3DDevice9Created(), 1);
  EXPECT_EQ(LogCount("IDirect3DDevice9Ex オブジェクトを取得します.... "), 2) << ReadLog();
  EXPECT_EQ(SysMemSurfaceCacheD3D9.ValidCount, 0);

  const GraphTextureRecordD3D9* t = GraphTextureOfTileD3D9(&LookupGraphRecord(graph, 0)->source->tiles[0]);
  ASSERT_NE(t->Texture, nullptr);
  const d3d9_run::Readback read = d3d9_run::ReadSurface(t->Surfaces[0]);
  ASSERT_GE(read.width, 4);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) {
      const std::size_t px = (static_cast<std::size_t>(y) * 4 + x) * 3;
      const std::uint32_t want = static_cast<std::uint32_t>(png.samples[px]) << 16 |
                                 static_cast<std::uint32_t>(png.samples[px + 1]) << 8 | png.samples[px + 2];
      ASSERT_EQ(read.At(x, y), want) << x << "," << y;
    }
  }
  EXPECT_EQ(DeleteGraph(graph), 0);
}

// The start leaves the brightness table on the device; the end takes it.
TEST_F(D3D9TextureTest, TheStartMakesTheBrightnessVolumeAndTheEndReleasesIt) {
  Start();
  // The layer's device has programmable shaders wherever its OpenGL runs.
  ASSERT_EQ(GraphicsSystem.shadersReady, 1) << "no shaders on this device";
  EXPECT_NE(BrightnessVolumeTextureD3D9, nullptr);
  ShutdownLibrary();
  EXPECT_EQ(BrightnessVolumeTextureD3D9, nullptr);
}

}  // namespace

// The Direct3D 11 back end's start-up arithmetic that needs no device: the
// adapter that shows the window, the vertex colour of the draw settings and
// the pixel layouts of the DXGI formats.
#include <gtest/gtest.h>

#include "D3D11/MdGraphicsD3D11.h"
#include "MdGraphics.h"
#include "MdGraphicsState.h"

namespace MD_FILE_LOCAL {

using namespace MdLib;

// A table of adapters, each with its outputs' desktop rectangles.
AdapterTableD3D11 MakeTable(std::initializer_list<std::initializer_list<RECT>> adapters) {
  AdapterTableD3D11 table{};
  for (const auto& outputs : adapters) {
    AdapterInfoD3D11& info = table.Adapters[table.Num++];
    for (const RECT& rect : outputs) {
      info.OutputDesc[info.OutputNum].DesktopCoordinates = rect;
      info.OutputDesc[info.OutputNum].AttachedToDesktop = 1;
      ++info.OutputNum;
    }
  }
  table.Listed = 1;
  return table;
}

TEST(D3D11AdapterChoiceTest, TheAdapterThatShowsTheWindowWins) {
  const RECT left{0, 0, 1920, 1080};
  const RECT right{1920, 0, 3840, 1080};
  const AdapterTableD3D11 twoAdapters = MakeTable({{left}, {right}});
  const AdapterTableD3D11 bothHoldLeft = MakeTable({{left}, {left}});
  const AdapterTableD3D11 none = MakeTable({});
  struct Case {
    const char* name;
    const AdapterTableD3D11* table;
    RECT window;
    int current;
    int expected;
  };
  const Case cases[] = {
      // Overlaps: 1920-1800 = 120 x 480 on adapter 0, 2440-1920 = 520 x 480 on adapter 1.
      {"straddling: the larger overlap", &twoAdapters, {1800, 100, 2440, 580}, 0, 1},
      {"inside adapter 1's output", &twoAdapters, {2000, 100, 2640, 580}, 0, 1},
      {"inside both: the current one stays", &bothHoldLeft, {100, 100, 740, 580}, 1, 1},
      {"inside both, current out of range: the first", &bothHoldLeft, {100, 100, 740, 580}, 5, 0},
      {"nowhere: the index stays", &twoAdapters, {5000, 0, 5640, 480}, 1, 1},
      {"no adapters: the index stays", &none, {0, 0, 640, 480}, 0, 0},
      // Overlaps 100 x 480 on both: the first wins the tie.
      {"equal overlap: the first", &twoAdapters, {1820, 100, 2020, 580}, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ChooseAdapterForWindowD3D11(*c.table, c.window, c.current), c.expected);
  }
}

TEST(D3D11DiffuseColorTest, AlphaFromTheBlendAndBytesInTheDeviceOrder) {
  const DrawSettingsInfo savedSettings = DrawSettings;
  const GraphicsDeviceCapsInfo savedCaps = GraphicsDeviceCaps;
  struct Case {
    int blendMode, blendParam, alphaAlways, bgra;
    std::uint32_t expected;
  };
  // Draw bright 0x112233: red 0x11, green 0x22, blue 0x33.
  const Case cases[] = {
      {0, 0x80, 0, 1, 0xFF112233u},  // no blend: opaque; A R G B
      {1, 0x80, 0, 1, 0x80112233u},  // alpha blend: the parameter
      {0, 0x40, 1, 1, 0x40112233u},  // alpha always: the parameter even without blend
      {1, 0x80, 0, 0, 0x80332211u},  // R, G, B, A bytes: A B G R from the top
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    DrawSettings.drawBright = 0x112233;
    DrawSettings.blendMode = c.blendMode;
    DrawSettings.blendParam = c.blendParam;
    DrawSettings.alphaAlways = c.alphaAlways;
    GraphicsDeviceCaps.vertexColorBGRA = c.bgra;
    EXPECT_EQ(ComputeDrawDiffuseColorD3D11(), c.expected);
  }
  DrawSettings = savedSettings;
  GraphicsDeviceCaps = savedCaps;
}

TEST(D3D11ColorFormatTest, TheUploadFormatsHaveTheirLayouts) {
  struct Case {
    DXGI_FORMAT format;
    std::uint32_t red, green, blue, alpha;
    int channels, channelBits, floating;
  };
  const Case cases[] = {
      {DXGI_FORMAT_B5G6R5_UNORM, 0xF800, 0x07E0, 0x001F, 0, 0, 0, 0},
      {DXGI_FORMAT_B4G4R4A4_UNORM, 0x0F00, 0x00F0, 0x000F, 0xF000, 0, 0, 0},
      {DXGI_FORMAT_R8G8B8A8_UNORM, 0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000, 0, 0, 0},
      {DXGI_FORMAT_B8G8R8X8_UNORM, 0x00FF0000, 0x0000FF00, 0x000000FF, 0, 0, 0, 0},
      {DXGI_FORMAT_R16G16B16A16_FLOAT, 0, 0, 0, 0, 4, 16, 1},
      {DXGI_FORMAT_R8G8_UNORM, 0, 0, 0, 0, 2, 8, 0},
      {DXGI_FORMAT_R32_FLOAT, 0, 0, 0, 0, 1, 32, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.format));
    const ColorFormat* format = GetColorFormatForDxgiFormat(c.format);
    ASSERT_NE(format, nullptr);
    EXPECT_EQ(format->channelCount, c.channels);
    if (c.channels == 0) {
      EXPECT_EQ(format->redMask, c.red);
      EXPECT_EQ(format->greenMask, c.green);
      EXPECT_EQ(format->blueMask, c.blue);
      EXPECT_EQ(format->alphaMask, c.alpha);
    } else {
      EXPECT_EQ(format->channelBits, c.channelBits);
      EXPECT_EQ(format->floatFlag, c.floating);
    }
  }
  EXPECT_EQ(GetColorFormatForDxgiFormat(DXGI_FORMAT_BC1_UNORM), nullptr);
  EXPECT_EQ(GetColorFormatForDxgiFormat(DXGI_FORMAT_D16_UNORM), nullptr);
}

}  // namespace

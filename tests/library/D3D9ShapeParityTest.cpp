// The untextured shapes on the Direct3D 9 back end against the software
// renderer: one scene drawn through the front end on each, the device's
// render target read back through the layer.
//
// Worked by hand (alpha blend, parameter 128, colour (200, 60, 30) over
// ground (0, 100, 200)):
// - The software mixes each channel as (d * (256 - 128) + s * 128) >> 8:
//   red 200 * 128 >> 8 = 100, green 160 * 128 >> 8 = 80, blue
//   230 * 128 >> 8 = 115.
// - The device mixes s * 128 / 255 + d * 127 / 255 and rounds: red 100.39,
//   green 30.12 + 49.80 = 79.92, blue 15.06 + 99.61 = 114.67, so
//   (100, 80, 115) up to rounding: both within 2 of 0x645073.
// - A thick line from (500, 150) to (580, 210), 10 wide, has length 100;
//   its corners lie 5 / 100 of (60, -80) = (3, -4) to either side:
//   (503, 146), (583, 206), (577, 214), (497, 154), whole coordinates on
//   both back ends, and its middle (540, 180) is covered.
#include <gtest/gtest.h>

#include <cstdint>

#include "D3D9/MdGraphicsD3D9Draw.h"
#include "D3D9RunSupport.h"
#include "GraphicsRunSupport.h"
#include "MdGraphics.h"
#include "MdGraphicsDraw.h"
#include "MdGraphicsScreen.h"
#include "MdGraphicsState.h"
#include "PlatformPresent.h"
#include "ShapeSceneSupport.h"

namespace MD_FILE_LOCAL {

using namespace MdLib;
using graphics_run::Frame;
using shape_scene::Scene;

constexpr int kBlendNone = 0;
constexpr int kBlendAlpha = 1;

std::uint32_t Code(int red, int green, int blue) { return MakeScreenColorCode(red, green, blue); }

// Quadrangles (thick lines, one on whole corners, one not): each back end
// walks their edges its own way.
void DrawQuadrangles(Scene& scene) {
  EXPECT_EQ(RenderLine(500, 150, 580, 210, Code(255, 200, 100), 10), 0);
  EXPECT_EQ(RenderLine(520, 240, 590, 290, Code(100, 200, 255), 7), 0);
  scene.band.push_back({490, 136, 600, 300});
}

// Translucent shapes over coloured ground and over the scene's dark
// ground, drawn after the opaque ones; the blend mode is put back after.
void DrawTranslucentPart(Scene& scene) {
  EXPECT_EQ(RenderFilledBox(460, 310, 620, 446, Code(0, 100, 200)), 0);
  EXPECT_EQ(ChangeBlendMode(kBlendAlpha, 128), 0);
  const std::uint32_t color = Code(200, 60, 30);
  EXPECT_EQ(RenderFilledBox(440, 320, 500, 360, color), 0);
  EXPECT_EQ(RenderCircle(560, 350, 25, color, 1, 1), 0);
  EXPECT_EQ(RenderCircle(540, 410, 28, color, 0, 6), 0);
  EXPECT_EQ(ChangeBlendMode(kBlendNone, 255), 0);
  scene.translucent.push_back({436, 305, 625, 450});
}

Scene DrawWholeScene() {
  Scene scene = shape_scene::DrawScene(Code);
  DrawQuadrangles(scene);
  DrawTranslucentPart(scene);
  return scene;
}

class D3D9ShapeParityTest : public d3d9_run::D3D9RunTest {
 protected:
  void StartSoftware() {
    Platform::SetGraphicsOptions(Platform::GraphicsOptions{});
    ASSERT_EQ(ChangeGraphMode(640, 480, 32, 0), 0);
    ASSERT_EQ(InitializeLibrary(), 0);
    ASSERT_EQ(GraphicsApiType, 0) << ReadLog();
  }

  void StartDirect3D9() {
    Offer(Platform::Direct3D9Profile{});
    ASSERT_EQ(ChangeGraphMode(640, 480, 32, 0), 0);
    ASSERT_EQ(InitializeLibrary(), 0);
    ASSERT_EQ(GraphicsApiType, 1) << ReadLog();
  }

  Frame PresentSoftware() {
    const std::size_t before = frames_.size();
    EXPECT_EQ(PresentBackBuffer(), 0);
    EXPECT_EQ(frames_.size(), before + 1);
    return frames_.empty() ? Frame{} : frames_.back();
  }

  static Frame ReadDevice() {
    EXPECT_EQ(FlushVertexBatchD3D9(0), 0);
    const d3d9_run::Readback r = d3d9_run::ReadTarget();
    return Frame{r.width, r.height, r.pixels};
  }
};

bool Near(std::uint32_t actual, std::uint32_t expected) {
  return shape_scene::ChannelsWithin(actual, expected, shape_scene::kTranslucentReach);
}

TEST_F(D3D9ShapeParityTest, ShapesCoverTheSoftwarePixelsExactlyOrButForAOnePixelEdgeBand) {
  ASSERT_NO_FATAL_FAILURE(StartSoftware());
  const Scene scene = DrawWholeScene();
  const Frame software = PresentSoftware();
  ASSERT_EQ(ShutdownLibrary(), 0);

  ASSERT_NO_FATAL_FAILURE(StartDirect3D9());
  DrawWholeScene();
  const Frame device = ReadDevice();
  ASSERT_EQ(device.width, software.width);
  ASSERT_EQ(device.height, software.height);

  const shape_scene::Mismatches m = shape_scene::CompareScene(software, device, scene);
  EXPECT_EQ(m.exact, 0);
  EXPECT_EQ(m.band, 0);
  EXPECT_EQ(m.translucent, 0);
  // Something of every kind was drawn: the comparison is not of two blanks.
  EXPECT_EQ(device.At(30, 20), 0xFF0000u);
  EXPECT_EQ(device.At(150, 25), 0xFFFF00u);
  EXPECT_EQ(device.At(50, 110), 0xC86432u);
  EXPECT_EQ(device.At(400, 230), 0x0080FFu);
  EXPECT_EQ(device.At(540, 180), 0xFFC864u);
  EXPECT_EQ(device.At(470, 315), 0x0064C8u);
  // The translucent box over the coloured ground, worked out above.
  EXPECT_EQ(software.At(480, 340), 0x645073u);
  EXPECT_TRUE(Near(device.At(480, 340), 0x645073u)) << std::hex << device.At(480, 340);
}

}  // namespace

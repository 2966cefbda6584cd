// The model module's built-in graphs: the TGA files behind the white, black
// and stepped toon graphs decode to the images they are meant to be; on the
// Direct3D 11 back end each graph reads back as that image, the grey ramp
// as its gradient; a restore deletes them with the device, their handle
// variables turn -1, and the next use makes them again. Without a graphics
// system nothing can be made and every handle stays -1.
//
// Expected pixels from the rules: the stepped ramp is 256 x 8 with four
// steps of 64 columns, grey 0, 85, 170, 255 (column x: 85 x (x / 64)); the
// grey ramp holds grey x in column x; white is (255, 255, 255) and black
// (0, 0, 0), both opaque, all 8 x 8. Textures made with alpha from images
// without an alpha channel read alpha 255.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "D3D11RunSupport.h"
#include "ImageTestSupport.h"
#include "MdBaseImage.h"
#include "MdBaseImageLoad.h"
#include "MdGraphFilter.h"
#include "MdGraphics.h"
#include "MdModel.h"

namespace MD_FILE_LOCAL {

using namespace MdLib;

struct Argb {
  int a, r, g, b;
  bool operator==(const Argb&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Argb& p) {
  return out << "(a " << p.a << ", r " << p.r << ", g " << p.g << ", b " << p.b << ")";
}

// An image of this size whose pixel (x, y) is expected(x).
struct ExpectedImage {
  int width, height;
  Argb (*at)(int x);
};

Argb White(int) { return {255, 255, 255, 255}; }
Argb Black(int) { return {255, 0, 0, 0}; }
Argb Step(int x) {
  const int grey = 85 * (x / 64);
  return {255, grey, grey, grey};
}
Argb Ramp(int x) { return {255, x, x, x}; }

// Every pixel of the image against the expectation; alpha only when the
// image's format has one.
void ExpectImage(BASEIMAGE* image, const ExpectedImage& expected, bool checkAlpha, const char* what) {
  ASSERT_EQ(image->width, expected.width) << what;
  ASSERT_EQ(image->height, expected.height) << what;
  for (int y = 0; y < image->height; ++y) {
    for (int x = 0; x < image->width; ++x) {
      Argb pixel{};
      ASSERT_EQ(GetBaseImagePixel(image, x, y, &pixel.r, &pixel.g, &pixel.b, &pixel.a), 0);
      Argb want = expected.at(x);
      if (!checkAlpha) pixel.a = want.a;
      ASSERT_EQ(pixel, want) << what << " at " << x << ", " << y;
    }
  }
}

TEST(ModelGraphTgaTest, BuiltinFilesDecodeToTheirImages) {
  struct Case {
    const char* what;
    int which;
    ExpectedImage expected;
    int depth;
  };
  const Case cases[] = {
      {"white", MODEL_BUILTIN_WHITE_TGA, {8, 8, White}, 32},
      {"black", MODEL_BUILTIN_BLACK_TGA, {8, 8, Black}, 24},
      {"stepped ramp", MODEL_BUILTIN_TOON_TGA, {256, 8, Step}, 24},
  };
  for (const Case& c : cases) {
    int size = 0;
    const std::uint8_t* bytes = MV1GetBuiltinTgaBytes(c.which, &size);
    ASSERT_NE(bytes, nullptr) << c.what;
    // Through the whole loading chain, so that no other format claims the bytes.
    image_test::OwnedImage image;
    ASSERT_EQ(LoadBaseImageOrDIB(nullptr, bytes, static_cast<std::size_t>(size), 1, 0, 0, 1, image.get(), nullptr,
                                 nullptr),
              0)
        << c.what;
    EXPECT_EQ(image->format.colorBits, c.depth) << c.what;
    ExpectImage(image.get(), c.expected, c.depth == 32, c.what);
  }
  int size = 7;
  EXPECT_EQ(MV1GetBuiltinTgaBytes(3, &size), nullptr);
  EXPECT_EQ(size, 0);
  EXPECT_EQ(MV1GetBuiltinTgaBytes(-1, nullptr), nullptr);
}

// Without a graphics system no graph can be made: every entry answers -1 and
// leaves its handle -1; kinds other than -2 and -1 never make anything.
TEST(ModelGraphTgaTest, WithoutGraphicsNothingIsMadeAndHandlesStayAbsent) {
  const ModelModuleState saved = ModelModule;
  ModelModule.whiteGraph = ModelModule.blackGraph = ModelModule.toonGraph = ModelModule.greyRampGraph = -1;
  const int blocks = GetMemoryBlockCount();
  EXPECT_EQ(MV1GetBuiltinToonGraph(-1), -1);
  EXPECT_EQ(MV1GetBuiltinToonGraph(-2), -1);
  EXPECT_EQ(MV1MakeGreyRampGraph(), -1);
  EXPECT_EQ(MV1CreatePlainTextureGraphs(), -1);
  for (int kind : {0, 1, -3, 5}) EXPECT_EQ(MV1GetBuiltinToonGraph(kind), -1) << kind;
  EXPECT_EQ(ModelModule.whiteGraph, -1);
  EXPECT_EQ(ModelModule.blackGraph, -1);
  EXPECT_EQ(ModelModule.toonGraph, -1);
  EXPECT_EQ(ModelModule.greyRampGraph, -1);
  // The grey ramp's base image was freed on the failed path too.
  EXPECT_EQ(GetMemoryBlockCount(), blocks);
  ModelModule = saved;
}

class ModelGraphTest : public d3d11_run::D3D11RunTest {
 protected:
  void SetUp() override {
    D3D11RunTest::SetUp();
    saved_ = ModelModule;
    ModelModule.whiteGraph = ModelModule.blackGraph = ModelModule.toonGraph = ModelModule.greyRampGraph = -1;
  }
  void TearDown() override {
    D3D11RunTest::TearDown();
    ModelModule = saved_;
  }

  // The graph's pixels read back from its texture.
  static void ExpectGraph(int graph, const ExpectedImage& expected, const char* what) {
    ASSERT_GE(graph, 0) << what;
    BASEIMAGE image{};
    ASSERT_EQ(ReadGraphRectToBaseImage(graph, &image, nullptr), 0) << what;
    ExpectImage(&image, expected, true, what);
    DisposeBaseImage(&image);
  }

  // Every built-in graph made and read back.
  void MakeAndCheckAll() {
    const int toon = MV1GetBuiltinToonGraph(-1);
    const int ramp = MV1GetBuiltinToonGraph(-2);
    ASSERT_EQ(MV1CreatePlainTextureGraphs(), 0);
    EXPECT_EQ(ModelModule.toonGraph, toon);
    EXPECT_EQ(ModelModule.greyRampGraph, ramp);
    ASSERT_NO_FATAL_FAILURE(ExpectGraph(toon, {256, 8, Step}, "stepped ramp"));
    ASSERT_NO_FATAL_FAILURE(ExpectGraph(ramp, {256, 8, Ramp}, "grey ramp"));
    ASSERT_NO_FATAL_FAILURE(ExpectGraph(ModelModule.whiteGraph, {8, 8, White}, "white"));
    ASSERT_NO_FATAL_FAILURE(ExpectGraph(ModelModule.blackGraph, {8, 8, Black}, "black"));
  }

 private:
  ModelModuleState saved_{};
};

TEST_F(ModelGraphTest, EachGraphReadsBackAsItsImageAndIsMadeOnce) {
  ASSERT_NO_FATAL_FAILURE(Start(true));
  // A game's own transparent colour of black must not punch holes in the
  // black graph: the plain graphs are keyed on magenta.
  ASSERT_EQ(SetTransparentKeyColor(0, 0, 0), 0);
  ASSERT_NO_FATAL_FAILURE(MakeAndCheckAll());

  // Asked again, the same graphs come back; the plain ones are not made twice.
  const int handles[4] = {ModelModule.toonGraph, ModelModule.greyRampGraph, ModelModule.whiteGraph,
                          ModelModule.blackGraph};
  EXPECT_EQ(MV1GetBuiltinToonGraph(-1), handles[0]);
  EXPECT_EQ(MV1GetBuiltinToonGraph(-2), handles[1]);
  ASSERT_EQ(MV1CreatePlainTextureGraphs(), 0);
  EXPECT_EQ(ModelModule.whiteGraph, handles[2]);
  EXPECT_EQ(ModelModule.blackGraph, handles[3]);
}

TEST_F(ModelGraphTest, ARestoreDeletesThemAndTheNextUseMakesThemAgain) {
  ASSERT_NO_FATAL_FAILURE(Start(true));
  ASSERT_NO_FATAL_FAILURE(MakeAndCheckAll());
  const int before[4] = {ModelModule.toonGraph, ModelModule.greyRampGraph, ModelModule.whiteGraph,
                         ModelModule.blackGraph};

  ASSERT_EQ(RestoreGraphicsSystem(), 0);

  EXPECT_EQ(ModelModule.toonGraph, -1);
  EXPECT_EQ(ModelModule.greyRampGraph, -1);
  EXPECT_EQ(ModelModule.whiteGraph, -1);
  EXPECT_EQ(ModelModule.blackGraph, -1);
  for (int graph : before) EXPECT_EQ(IsValidGraphHandle(graph), 0) << graph;

  ASSERT_NO_FATAL_FAILURE(MakeAndCheckAll());
  for (int graph : {ModelModule.toonGraph, ModelModule.greyRampGraph, ModelModule.whiteGraph,
                    ModelModule.blackGraph}) {
    EXPECT_EQ(IsValidGraphHandle(graph), 1) << graph;
  }
}

// One plain graph deleted by the game: the next call makes only that one,
// and the survivor's handle stays the one that is watched.
TEST_F(ModelGraphTest, PlainGraphsRemakeOnlyTheOneThatWent) {
  ASSERT_NO_FATAL_FAILURE(Start(true));
  ASSERT_EQ(MV1CreatePlainTextureGraphs(), 0);
  const int white = ModelModule.whiteGraph;
  const int black = ModelModule.blackGraph;
  ASSERT_EQ(DeleteGraph(white), 0);
  EXPECT_EQ(ModelModule.whiteGraph, -1);

  ASSERT_EQ(MV1CreatePlainTextureGraphs(), 0);
  EXPECT_EQ(ModelModule.blackGraph, black);
  EXPECT_EQ(IsValidGraphHandle(ModelModule.whiteGraph), 1);
  ASSERT_NO_FATAL_FAILURE(ExpectGraph(ModelModule.whiteGraph, {8, 8, White}, "white"));

  // The black graph's later deletion clears only its own variable.
  ASSERT_EQ(DeleteGraph(black), 0);
  EXPECT_EQ(ModelModule.blackGraph, -1);
  EXPECT_NE(ModelModule.whiteGraph, -1);
}

}  // namespace

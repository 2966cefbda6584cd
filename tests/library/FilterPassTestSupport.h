// What the filter-pass tests of both hardware back ends share: a pixel as
// four channels, the source pattern, graphs made from a colour function or
// filled with one colour, one pixel of a graph, the record of a filter call,
// a pixel program built for the layer, a test archive put in place of the
// built-in filter archive, and the tests both back ends run the same way.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "ArchiveWriter.h"
#include "DrawableGraphSupport.h"
#include "MdArchive_.h"
#include "MdBaseImage.h"
#include "MdGraphFilter.h"
#include "MdGraphics.h"
#include "MdGraphicsResource.h"
#include "ShaderDescriptor.h"

namespace filter_pass_test {

using drawable_graph_test::Rgba;

// The source pattern (up to 32 x 16): every channel differs from pixel to
// pixel, and red and blue differ everywhere, so a red-blue swap shows.
inline Rgba Pattern(int x, int y) { return Rgba{10 + 7 * x, 20 + 9 * y, 240 - 7 * x, 255 - 5 * y}; }

// A texture graph (not drawable) with alpha, pixel (x, y) = colour(x, y).
template <typename ColourFn>
int MakeImage(int width, int height, ColourFn colour) {
  using namespace MdLib;
  BASEIMAGE image{};
  EXPECT_EQ(CreateARGB8BaseImage(width, height, &image), 0);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const Rgba p = colour(x, y);
      SetBaseImagePixel(&image, x, y, p.r, p.g, p.b, p.a);
    }
  }
  const int graph = MakeGraphFromBaseImage(&image, nullptr, 1, nullptr);
  DisposeBaseImage(&image);
  EXPECT_GE(graph, 0);
  return graph;
}
inline int MakePattern(int width, int height) { return MakeImage(width, height, Pattern); }

// A drawable graph with alpha filled with one colour.
inline int MakeTarget(int width, int height, const Rgba& fill) {
  const int graph = MdLib::MakeRenderTargetGraph(width, height, 1);
  EXPECT_GE(graph, 0);
  EXPECT_EQ(MdLib::FillGraph(graph, fill.r, fill.g, fill.b, fill.a, nullptr), 0);
  return graph;
}

// The graph's pixel at (x, y); all -1 when it cannot be read.
inline Rgba At(int graph, int x, int y) { return drawable_graph_test::GraphPixel(graph, x, y); }

// The record of a filter call of a width x height source at (destX, 0).
inline MdLib::GraphFilterContext Context(int blendFlag, int type, int source, int dest, int width, int height,
                                         int destX = 0) {
  MdLib::GraphFilterContext c{};
  c.sampleLinear = 1;
  c.blendFlag = blendFlag;
  c.type = type;
  c.sourceHandle = source;
  c.targetHandle = dest;
  c.blendGraph = -1;
  c.blendRatio = 1.0f;
  c.right = width;
  c.bottom = height;
  c.downScaleDivisor = 1;
  c.destX = destX;
  c.callerSource = source;
  c.callerTarget = dest;
  return c;
}

// The layer's pixel program `name` built with these defines.
inline std::vector<std::uint8_t> PixelProgram(const char* name, std::vector<std::string> defines) {
  Platform::D3D11::ShaderDescriptor descriptor;
  descriptor.stage = Platform::D3D11::ShaderStage::kPixel;
  descriptor.program = name;
  descriptor.defines = std::move(defines);
  const std::vector<unsigned char> bytes = Platform::D3D11::BuildShaderDescriptor(descriptor);
  return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

using ArchiveMembers = std::vector<std::pair<const char*, std::vector<std::uint8_t>>>;

// What the fixtures of both hardware back ends share. `Run` is the back end's
// run fixture.
template <class Run>
class FilterPassTest : public Run {
 protected:
  void TearDown() override {
    if (seam_ != nullptr) *seam_ = nullptr;
    seam_ = nullptr;
    if (archiveOpen_) MdLib::ReleaseAndClearArchive(&archive_);
    archiveOpen_ = false;
    Run::TearDown();
  }

  // An archive of these members, without key or compression, in place of
  // the built-in filter archive through the back end's seam `seam`. Call
  // through ASSERT_NO_FATAL_FAILURE.
  void UseArchive(const ArchiveMembers& members, MdLib::MdaArchive** seam) {
    MdArchiveTool::ArchiveWriteOptions options;
    options.keyless = true;
    options.compression = MdArchiveTool::MemberCompression::None;
    MdArchiveTool::ArchiveWriter writer(options);
    for (const auto& [name, bytes] : members) ASSERT_TRUE(writer.AddFile(name, bytes)) << writer.error();
    image_ = writer.Build();
    ASSERT_FALSE(image_.empty());
    MdLib::ClearArchive(&archive_);
    ASSERT_EQ(MdLib::OpenArchiveImage(&archive_, image_.data(), image_.size(), 0, 0, nullptr, nullptr), 0);
    archiveOpen_ = true;
    seam_ = seam;
    *seam_ = &archive_;
  }

  // A source held in two textures (tiles of at most 16 pixels), and a
  // graph cut out of a texture at (8, 4): each filtered whole into a target
  // of its size with the inversion of the test archive, whose pass turns a
  // pixel p into drawn(p); the target's pixel is drawn(the source pixel at
  // the same place of the graph). `beforeCall()` and `afterCall(source,
  // width, height, target)` run around each call.
  template <class BeforeCall, class AfterCall>
  void ExpectTiledAndCutSourcesToBeGathered(Rgba (*drawn)(const Rgba&), BeforeCall beforeCall,
                                             AfterCall afterCall) {
    using namespace MdLib;
    GraphCreateSettings.maxTileSize = 16;
    const int tiled = MakePattern(32, 16);
    GraphCreateSettings.maxTileSize = 0;
    ASSERT_EQ(LookupGraphRecord(tiled, 0)->tileInfoCount, 2);
    const int whole = MakePattern(32, 16);
    const int cut = DeriveSubGraph(8, 4, 16, 8, whole);
    ASSERT_GE(cut, 0);
    struct Case {
      const char* name;
      int source, width, height, offsetX, offsetY;
    };
    for (const Case& c : {Case{"two tiles", tiled, 32, 16, 0, 0}, Case{"cut at (8, 4)", cut, 16, 8, 8, 4}}) {
      SCOPED_TRACE(c.name);
      beforeCall();
      const int target = MakeTarget(c.width, c.height, {0, 0, 0, 0});
      ASSERT_EQ(ApplyGraphFilterBlt(c.source, target, GRAPH_FILTER_INVERT), 0) << this->ReadLog();
      afterCall(c.source, c.width, c.height, target);
      for (const auto& [x, y] : {std::pair{0, 0}, std::pair{c.width - 1, 0}, std::pair{c.width / 2 + 3, c.height - 1},
                                 std::pair{3, c.height / 2}}) {
        EXPECT_EQ(At(target, x, y), drawn(Pattern(x + c.offsetX, y + c.offsetY))) << x << ", " << y;
      }
    }
  }

 private:
  MdLib::MdaArchive archive_{};
  bool archiveOpen_ = false;
  std::vector<std::uint8_t> image_;
  MdLib::MdaArchive** seam_ = nullptr;
};

}  // namespace filter_pass_test

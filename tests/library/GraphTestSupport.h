// The graph fixture used until graphics start-up exists: the Graph handle
// type registered, a 32-bit screen, the creation settings at their start-up
// values and the software path (no back end).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "MdBaseImageLoad.h"
#include "MdGraphics.h"
#include "MdSystem.h"
#include "MdWindow.h"
#include "MemoryTestSupport.h"

namespace graph_test {

inline int ScreenDepth32() { return 32; }

class GraphEnvironment {
 public:
  void Enter() {
    MdLib::UnregisterHandleType(MdLib::HANDLETYPE_GRAPH);
    ASSERT_EQ(MdLib::InitializeGraphHandles(), 0);
    MdLib::ResetGraphCreateSettings();
    MdLib::GraphLoadAlphaImageFlag = 0;
    MdLib::GraphicsApiType = 0;
    MdLib::GraphicsHardwareActive = 0;
    savedDepth_ = MdLib::WindowGraphics.queryScreenBitDepth;
    MdLib::WindowGraphics.queryScreenBitDepth = ScreenDepth32;
  }
  void Leave() {
    MdLib::TerminateGraphHandles();
    MdLib::WindowGraphics.queryScreenBitDepth = savedDepth_;
    MdLib::GraphicsHardwareActive = 0;
  }

 private:
  int (*savedDepth_)() = nullptr;
};

class GraphFixture : public testing::Test {
 protected:
  void SetUp() override { env_.Enter(); }
  void TearDown() override { env_.Leave(); }

 private:
  GraphEnvironment env_;
};

// A test image whose pixel (x, y) is red x * 8, green y * 8, blue 7.
struct Sheet {
  MdLib::BASEIMAGE image{};
  Sheet(int width, int height) {
    EXPECT_EQ(MdLib::CreateRGB8BaseImage(width, height, &image), 0);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) MdLib::SetBaseImagePixel(&image, x, y, x * 8, y * 8, 7, 255);
    }
  }
  ~Sheet() { MdLib::DisposeBaseImage(&image); }
};

constexpr std::uint32_t SheetPixel(int x, int y) {
  return static_cast<std::uint32_t>((x * 8) << 16 | (y * 8) << 8 | 7);
}

// The 32-bit pixel (without alpha) of a memory-image graph at (x, y) of the graph.
inline std::uint32_t GraphPixel(int handle, int x, int y) {
  MdLib::GraphRecord* graph = MdLib::GetGraphRecord(handle);
  if (graph == nullptr) return 0xDEADBEEF;
  const MdLib::MEMIMG* view = MdLib::GetGraphMemImg(graph);
  std::uint32_t pixel;
  std::memcpy(&pixel, view->pixels + y * view->block->pitch + x * 4, 4);
  return pixel & 0xFFFFFF;
}

inline std::string Narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }

// Graphs loaded from files written into the test's log folder, with synchronous loading.
class GraphFileTest : public memory_test::LogFolderTest {
 protected:
  void SetUp() override {
    LogFolderTest::SetUp();
    env_.Enter();
    MdLib::LibrarySystem.asyncLoadEnabled = 0;
  }
  void TearDown() override {
    MdLib::LibrarySystem.asyncLoadEnabled = 0;
    env_.Leave();
    LogFolderTest::TearDown();
  }
  std::u16string WriteBmp(const char* name, const Sheet& sheet) {
    const std::u16string path = PathOf(name);
    MdLib::BASEIMAGE copy = sheet.image;
    EXPECT_EQ(MdLib::SaveBaseImageToBmp(path.c_str(), &copy), 0);
    return path;
  }
  GraphEnvironment env_;
};

}  // namespace graph_test

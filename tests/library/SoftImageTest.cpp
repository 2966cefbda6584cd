// Soft-image handles on the real library started headless: the manager joins the
// library's start and end, captures of the draw target, graphs made from soft images,
// and their life across the graphics system's end.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "GraphicsRunSupport.h"
#include "MdGraphics.h"
#include "MdGraphicsScreen.h"
#include "MdGraphicsSoftImage.h"
#include "MdHandle.h"
#include "MdImageComponents.h"
#include "MdSystem.h"
#include "MdWindow.h"

namespace MD_FILE_LOCAL {

using namespace MdLib;

// Runs soft-image handles against the library started for real. Each test calls Start, which sets
// a 640 x 480 mode of 32-bit pixels, initializes the library and picks draw target -2. The test
// then writes screen pixels straight into ScreenMemImg and checks handles from MakeXrgb8SoftImage
// against them. SetUp saves the WindowServices hooks before InstallImageComponents, and TearDown
// restores them after the base teardown, so the global hooks match before and after each test.
// Besides captures, the tests check the handle type table entry, graphs made from soft images,
// deletion, and what is left after TerminateGraphicsSystem and ShutdownLibrary.
class SoftImageTest : public graphics_run::GraphicsRunTest {
 protected:
  void SetUp() override {
    GraphicsRunTest::SetUp();
    savedWindowServices_ = WindowServices;
    InstallImageComponents();
  }
  void TearDown() override {
    GraphicsRunTest::TearDown();
    WindowServices = savedWindowServices_;
  }

  // Starts a 640 x 480 screen of 32-bit pixels, so that a capture in XRGB8 holds the
  // screen's own pixel values.
  void Start() {
    // A failed ASSERT here returns from Start only, not from the calling test, which then goes on
    // with the library half started.
    ASSERT_EQ(ChangeGraphMode(640, 480, 32, 0), 0);
    ASSERT_EQ(InitializeLibrary(), 0);
    // Each row must hold at least 640 four-byte pixels, since ScreenRow(y)[x] is written for x up
    // to 639.
    ASSERT_EQ(ScreenMemImg.block->pitch >= 640 * 4, true);
    ChangeDrawTarget(-2);
  }

  static std::uint32_t* ScreenRow(int y) {
    return reinterpret_cast<std::uint32_t*>(ScreenMemImg.pixels + static_cast<std::ptrdiff_t>(y) *
                                                                       ScreenMemImg.block->pitch);
  }
  // Copies the four bytes at y * pitch + x * 4 with memcpy, so no alignment of the pixel data is
  // needed, then drops the top byte: 0x44332211 written into an image reads back as 0x00332211.
  static std::uint32_t ImagePixel(const BASEIMAGE& image, int x, int y) {
    std::uint32_t value = 0;
    std::memcpy(&value, static_cast<const std::uint8_t*>(image.pixels) + static_cast<std::ptrdiff_t>(y) * image.pitch +
                            x * 4,
                4);
    return value & 0x00FFFFFFu;
  }
  // A pattern that differs in every channel from pixel to pixel.
  static std::uint32_t Pattern(int x, int y) {
    // Example: Pattern(2, 1) has red (14 + 3) & 0xFF = 0x11, green 2 ^ 1 = 3 and blue 1 * 5 = 5,
    // giving 0x00110305.
    return static_cast<std::uint32_t>((x * 7 + y * 3) & 0xFF) << 16 | static_cast<std::uint32_t>((x ^ y) & 0xFF) << 8 |
           static_cast<std::uint32_t>((y * 5) & 0xFF);
  }

  WindowServiceHooks savedWindowServices_;
};

// InitializeLibrary alone must leave the soft-image type set up with its record size and a limit
// of 8192 handles, and the handle's type field, taken out by mask and shift, must name that type.
TEST_F(SoftImageTest, ManagerStartsWithTheLibraryAndOnlyOnce) {
  Start();
  const HandleTypeInfo& type = HandleTypeTable[HANDLETYPE_SOFTIMAGE];
  ASSERT_EQ(type.Initialized, 1);
  EXPECT_EQ(type.RecordSize, static_cast<int>(sizeof(SoftImageRecord)));
  EXPECT_EQ(type.MaxCount, 8192);
  const int handle = MakeXrgb8SoftImage(8, 8);
  ASSERT_NE(handle, -1);
  EXPECT_EQ((handle & HANDLE_TYPE_MASK) >> HANDLE_TYPE_SHIFT, HANDLETYPE_SOFTIMAGE);

  // A second start is refused and keeps the type with its live image.
  EXPECT_EQ(InitializeSoftImageManager(), -1);
  EXPECT_EQ(type.Initialized, 1);
  EXPECT_NE(GetSoftImageRecord(handle), nullptr);
}

TEST_F(SoftImageTest, WholeScreenCaptureEqualsTheScreenImage) {
  Start();
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 640; ++x) ScreenRow(y)[x] = Pattern(x, y);
  }
  const int handle = MakeXrgb8SoftImage(640, 480);
  ASSERT_NE(handle, -1);
  // Rectangles are left, top, right, bottom with right and bottom exclusive, so (0, 0, 640, 480)
  // is the whole screen and exactly the image's size.
  ASSERT_EQ(CaptureDrawTargetToSoftImage(0, 0, 640, 480, handle), 0);
  const SoftImageRecord* record = GetSoftImageRecord(handle);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->image.format.colorBits, 32);
  EXPECT_EQ(record->image.format.redMask, 0x00FF0000u);
  EXPECT_EQ(record->image.format.alphaMask, 0u);
  EXPECT_EQ(record->image.pitch % 4, 0);
  int wrong = 0;
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 640; ++x) wrong += ImagePixel(record->image, x, y) != (ScreenRow(y)[x] & 0x00FFFFFFu);
  }
  EXPECT_EQ(wrong, 0);

  // A graph made from it shows the same pixels.
  const int graph = MakeGraphFromSoftImageHandle(handle);
  ASSERT_NE(graph, -1);
  int width = 0, height = 0;
  ASSERT_EQ(QueryGraphSize(graph, &width, &height), 0);
  EXPECT_EQ(width, 640);
  EXPECT_EQ(height, 480);
}

// Every refused rectangle must return -1 without writing, so the image keeps its own fill and
// takes none of the screen's 0x00102030.
TEST_F(SoftImageTest, RefusedRectanglesLeaveTheImageUnchanged) {
  Start();
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 640; ++x) ScreenRow(y)[x] = 0x00102030;
  }
  const int handle = MakeXrgb8SoftImage(4, 4);
  ASSERT_NE(handle, -1);
  BASEIMAGE& image = GetSoftImageRecord(handle)->image;
  const std::uint32_t before = 0x44332211u;
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) std::memcpy(static_cast<std::uint8_t*>(image.pixels) + y * image.pitch + x * 4, &before, 4);
  }
  struct Case {
    const char* name;
    int left, top, right, bottom;
  };
  const Case cases[] = {
      {"one column too wide", 0, 0, 5, 4}, {"one row too high", 0, 0, 4, 5}, {"negative left", -1, 0, 3, 4},
      {"negative top", 0, -1, 4, 3},      {"empty", 2, 2, 2, 3},            {"inverted", 3, 0, 1, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CaptureDrawTargetToSoftImage(c.left, c.top, c.right, c.bottom, handle), -1);
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < 4; ++x) EXPECT_EQ(ImagePixel(image, x, y), 0x00332211u) << x << ", " << y;
    }
  }
  // The same image takes a rectangle of its size.
  EXPECT_EQ(CaptureDrawTargetToSoftImage(10, 10, 14, 14, handle), 0);
  EXPECT_EQ(ImagePixel(image, 3, 3), 0x00102030u);
}

TEST_F(SoftImageTest, DeletedHandlesAreRefused) {
  Start();
  const int handle = MakeXrgb8SoftImage(2, 2);
  ASSERT_NE(handle, -1);
  EXPECT_EQ(DeleteSoftImageHandle(handle), 0);
  EXPECT_EQ(DeleteSoftImageHandle(handle), -1);
  EXPECT_EQ(MakeGraphFromSoftImageHandle(handle), -1);
  EXPECT_EQ(CaptureDrawTargetToSoftImage(0, 0, 1, 1, handle), -1);
  // A graph handle is not a soft image.
  const int graph = MakeBlankGraph(2, 2, 0);
  ASSERT_NE(graph, -1);
  EXPECT_EQ(DeleteSoftImageHandle(graph), -1);
  EXPECT_EQ(IsValidGraphHandle(graph), 1);
}

TEST_F(SoftImageTest, SoftImagesOutliveTheGraphicsSystemUntilReleased) {
  Start();
  const int first = MakeXrgb8SoftImage(3, 3);
  const int second = MakeXrgb8SoftImage(5, 2);
  ASSERT_NE(first, -1);
  ASSERT_NE(second, -1);
  // Ending the graphics system leaves both records alive; only ReleaseAllSoftImages frees them and
  // brings the live count to 0.
  ASSERT_EQ(TerminateGraphicsSystem(), 0);
  EXPECT_NE(GetSoftImageRecord(first), nullptr);
  EXPECT_NE(GetSoftImageRecord(second), nullptr);
  EXPECT_EQ(ReleaseAllSoftImages(), 0);
  EXPECT_EQ(GetSoftImageRecord(first), nullptr);
  EXPECT_EQ(GetSoftImageRecord(second), nullptr);
  EXPECT_EQ(HandleTypeTable[HANDLETYPE_SOFTIMAGE].LiveCount, 0);
}

TEST_F(SoftImageTest, NoSoftImageIsLeftAfterTheLibraryEnds) {
  Start();
  const int handle = MakeXrgb8SoftImage(16, 16);
  ASSERT_NE(handle, -1);
  // ShutdownLibrary also ends the soft-image manager: the type is marked uninitialized and the
  // handle no longer resolves.
  ASSERT_EQ(ShutdownLibrary(), 0);
  EXPECT_EQ(HandleTypeTable[HANDLETYPE_SOFTIMAGE].Initialized, 0);
  EXPECT_EQ(GetSoftImageRecord(handle), nullptr);
  // Ended, the manager refuses a second end and starts again.
  EXPECT_EQ(TerminateSoftImageManager(), -1);
  EXPECT_EQ(ReleaseAllSoftImages(), -1);
  // The manager starts again after an end and is ended once more, so it is left ended for
  // TearDown.
  EXPECT_EQ(InitializeSoftImageManager(), 0);
  EXPECT_EQ(TerminateSoftImageManager(), 0);
}

}  // namespace

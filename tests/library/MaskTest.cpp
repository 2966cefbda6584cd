// The mask screen on the software path: stamping masks into the map, the
// masked-draw bracket around a draw into the screen, nesting, growth and the
// mask images' blue-channel rule. Expected bytes and pixels are worked out
// from the rules by hand: a mask byte 0 lets the draw through, anything else
// keeps the old pixel.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <cstring>
#include <vector>

#include "MdBaseImageLoad.h"
#include "MdGraphics.h"
#include "MdGraphicsState.h"
#include "MdMask.h"
#include "MdMemImg.h"

namespace MD_FILE_LOCAL {

using namespace MdLib;

// Every test starts with the whole screen set to kOld, and masked fills draw kNew, so a pixel
// still equal to kOld after a fill was protected by the mask map.
constexpr std::uint32_t kOld = 0x00102030;
constexpr std::uint32_t kNew = 0x00FF0000;

// Reads 4 bytes at row offset y * pitch plus x * 4, so it suits only 32-bit images such as the
// XRGB8 screen; y is widened to ptrdiff_t before the multiply so the byte offset is computed in
// pointer width.
std::uint32_t PixelAt(const MEMIMG& image, int x, int y) {
  std::uint32_t value = 0;
  std::memcpy(&value, image.pixels + static_cast<std::ptrdiff_t>(y) * image.block->pitch + x * 4, 4);
  return value;
}

// A pixel of any colour type, as its little-endian value.
std::uint32_t AnyPixelAt(const MEMIMG& image, int x, int y) {
  // Copies only bytesPerPixel bytes into a zeroed value, so on little-endian a 16-bit pixel 0x1234
  // reads as 0x00001234 and compares equal to a 4-byte 0x1234.
  const int bytes = image.block->colorFormat->bytesPerPixel;
  std::uint32_t value = 0;
  std::memcpy(&value, image.pixels + static_cast<std::ptrdiff_t>(y) * image.block->pitch + x * bytes, bytes);
  return value;
}

// The map holds one byte per pixel and is indexed by its pitch, not its width; after growth these
// differ (802 wide, pitch 804).
std::uint8_t MapAt(int x, int y) { return MaskScreenData.maskMap[y * MaskScreenData.pitch + x]; }

// Each test gets a 640 x 480 XRGB8 software screen filled with kOld, a fresh handle table and draw
// settings, and an open mask screen; TearDown undoes these roughly in reverse.
class MaskTest : public testing::Test {
 protected:
  void SetUp() override {
    BuildSoftDrawTables();
    SetMemImgDefaultColorType(MEMIMG_COLORTYPE_XRGB8);
    ResetGraphCreateSettings();
    // API type 0 with hardware off keeps every draw and mask operation on the software path these
    // tests check.
    GraphicsApiType = 0;
    GraphicsHardwareActive = 0;
    ASSERT_EQ(InitializeGraphHandles(), 0);
    ASSERT_EQ(CreateMemImg(&screen_, 640, 480, MEMIMG_COLORTYPE_XRGB8), 0);
    // A null rectangle fills the whole image.
    FillMemImgRect(&screen_, nullptr, kOld);
    SetSoftwareScreenImages(&screen_, nullptr);
    // The hooks are emptied before InitializeMaskManager runs; the last test shows termination
    // leaves setMaskScreenUseFlag null again.
    GraphicsStateServices = GraphicsStateHooks{};
    ASSERT_EQ(InitializeDrawSettings(), 0);
    ASSERT_EQ(InitializeMaskManager(), 0);
    // Opening gives a zeroed map of the screen's size with the use flag on, as the first test
    // checks.
    ASSERT_EQ(OpenMaskScreen(), 0);
  }

  void TearDown() override {
    // The mask manager is terminated before the handle table its mask handles live in.
    TerminateMaskManager();
    GraphicsStateServices = GraphicsStateHooks{};
    TerminateGraphHandles();
    GraphHandleServices.releaseGraphFromDrawState = nullptr;
    SetSoftwareScreenImages(nullptr, nullptr);
    // Resetting DrawSettings drops any draw area a test set with ChangeDrawArea, so the next test
    // clips to the full screen again.
    DrawSettings = DrawSettingsInfo{};
    ReleaseMemImg(&screen_);
    ResetGraphCreateSettings();
  }

  // A mask handle whose bytes are the blue channel of an XRGB8 image.
  static int MakeMask(int width, int height, const std::vector<std::uint8_t>& bytes) {
    // Red and green are fixed at 0x11 and 0x22 and only blue comes from bytes, which is row-major
    // and must hold width * height entries.
    BASEIMAGE image{};
    EXPECT_EQ(CreateXRGB8BaseImage(width, height, &image), 0);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) SetBaseImagePixel(&image, x, y, 0x11, 0x22, bytes[y * width + x], 0xFF);
    }
    const int handle = CreateHandle(HANDLETYPE_MASK, 0, -1);
    auto* record = reinterpret_cast<MaskHandleRecord*>(GetHandleRecord(handle));
    EXPECT_NE(record, nullptr);
    // CreateMaskMap fills in the pixels, pitch and valid fields; width and height are set by hand
    // before the copy, which uses them.
    EXPECT_EQ(CreateMaskMap(&record->pixels, &record->pitch, width, height, &record->valid), 0);
    record->width = width;
    record->height = height;
    EXPECT_EQ(CopyImageIntoMask(&image, 0, 0, handle), 0);
    DisposeBaseImage(&image);
    return handle;
  }

  // The draw inside the bracket: a plain fill of the software draw target.
  void MaskedFill(int left, int top, int right, int bottom) {
    // The fill goes to whatever GetSoftwareDrawTargetImage returns, which the first test shows is
    // the screen itself, so any protection must come from EndMaskedDraw putting the old pixels
    // back.
    ASSERT_EQ(BeginMaskedDraw(left, top, right, bottom), 0);
    // Right and bottom are exclusive: (10, 10, 74, 74) covers columns and rows 10 to 73.
    const BaseImageRect rect{left, top, right, bottom};
    FillMemImgRect(GetSoftwareDrawTargetImage(), &rect, kNew);
    ASSERT_EQ(EndMaskedDraw(left, top, right, bottom), 0);
  }

  MEMIMG screen_{};
};

TEST_F(MaskTest, OpenGivesAZeroMapOfTheScreenAndActivates) {
  EXPECT_EQ(MaskScreenData.mapWidth, 640);
  EXPECT_EQ(MaskScreenData.mapHeight, 480);
  EXPECT_EQ(MaskScreenData.pitch, 640);
  EXPECT_EQ(GetMaskScreenUseFlag(), 1);
  EXPECT_EQ(IsMaskScreenActive(), 1);
  EXPECT_EQ(MapAt(639, 479), 0);
  // Drawing is never routed away from the real target.
  EXPECT_EQ(GetSoftwareDrawTargetImage(), &screen_);
}

TEST_F(MaskTest, PaintedMaskKeepsTheTargetAndClearedMaskLetsAllThrough) {
  // Painting with 1 sets every map byte to 0xFF, so the fill is undone everywhere; the check
  // samples every 7th row and every 3rd column.
  ASSERT_EQ(PaintMaskScreen(1), 0);
  EXPECT_EQ(MapAt(0, 0), 0xFF);
  EXPECT_EQ(MapAt(639, 479), 0xFF);
  MaskedFill(10, 10, 74, 74);
  for (int y = 0; y < 480; y += 7) {
    for (int x = 0; x < 640; x += 3) ASSERT_EQ(PixelAt(screen_, x, y), kOld) << x << "," << y;
  }

  // Painting with 0 clears the map, so the fill lands exactly on its rectangle: (73, 73) changes,
  // (74, 73) and (9, 10) do not.
  ASSERT_EQ(PaintMaskScreen(0), 0);
  MaskedFill(10, 10, 74, 74);
  EXPECT_EQ(PixelAt(screen_, 10, 10), kNew);
  EXPECT_EQ(PixelAt(screen_, 73, 73), kNew);
  EXPECT_EQ(PixelAt(screen_, 74, 73), kOld);
  EXPECT_EQ(PixelAt(screen_, 9, 10), kOld);
}

TEST_F(MaskTest, StampedMaskDecidesPixelByPixel) {
  // 3 x 2 mask at (100, 50): bytes 0 pass, others protect.
  const int mask = MakeMask(3, 2, {0, 0xFF, 0, 7, 0, 0});
  ASSERT_EQ(StampMaskOnMaskScreen(100, 50, mask, MASK_STAMP_COPY), 0);
  MaskedFill(99, 49, 104, 53);
  const std::uint32_t expected[4][5] = {
      {kNew, kNew, kNew, kNew, kNew},
      {kNew, kNew, kOld, kNew, kNew},
      {kNew, kOld, kNew, kNew, kNew},
      {kNew, kNew, kNew, kNew, kNew},
  };
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 5; ++x) EXPECT_EQ(PixelAt(screen_, 99 + x, 49 + y), expected[y][x]) << x << "," << y;
  }
}

// Per byte: AND keeps the mask byte over 0xFF and gives 0 over 0x00, OR gives the mask byte over
// 0x00 and stays 0xFF over 0xFF, and copy always writes the mask byte.
TEST_F(MaskTest, StampModesOnAPaintedMap) {
  struct Case {
    const char* name;
    int paint;
    int mode;
    std::uint8_t expected[6];
  };
  // Mask bytes 0x0F, 0xF0, 0x00, 0xFF, 0x3C, 0x81 over 6 columns; the map
  // holds 0xFF (paint 1) or 0x00 (paint 0) before the stamp.
  const Case cases[] = {
      {"and over FF", 1, MASK_STAMP_AND, {0x0F, 0xF0, 0x00, 0xFF, 0x3C, 0x81}},
      {"and over 00", 0, MASK_STAMP_AND, {0, 0, 0, 0, 0, 0}},
      {"or over 00", 0, MASK_STAMP_OR, {0x0F, 0xF0, 0x00, 0xFF, 0x3C, 0x81}},
      {"or over FF", 1, MASK_STAMP_OR, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"copy over FF", 1, MASK_STAMP_COPY, {0x0F, 0xF0, 0x00, 0xFF, 0x3C, 0x81}},
      {"mode 3 changes nothing", 1, 3, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
  };
  // One mask serves all cases; each case repaints the map first, so no case depends on the one
  // before it.
  const int mask = MakeMask(6, 1, {0x0F, 0xF0, 0x00, 0xFF, 0x3C, 0x81});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(PaintMaskScreen(c.paint), 0);
    ASSERT_EQ(StampMaskOnMaskScreen(5, 3, mask, c.mode), 0);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(MapAt(5 + i, 3), c.expected[i]) << i;
    EXPECT_EQ(MapAt(4, 3), c.paint ? 0xFF : 0);
    EXPECT_EQ(MapAt(11, 3), c.paint ? 0xFF : 0);
  }
}

TEST_F(MaskTest, StampIsClippedToTheDrawAreaWithTheMatchingSourceOffset) {
  // 3 x 3 mask with distinct bytes 1..9 at (-1, -2): only its bottom-right
  // 2 x 1 part (bytes 8, 9) lands, at (0, 0) and (1, 0).
  const int mask = MakeMask(3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9});
  // At x = -1 the mask's column 0 is cut off, and at y = -2 its rows 0 and 1 are, so row 2 (7, 8,
  // 9) minus its first byte lands at map columns 0 and 1.
  ASSERT_EQ(StampMaskOnMaskScreen(-1, -2, mask, MASK_STAMP_COPY), 0);
  EXPECT_EQ(MapAt(0, 0), 8);
  EXPECT_EQ(MapAt(1, 0), 9);
  EXPECT_EQ(MapAt(2, 0), 0);
  EXPECT_EQ(MapAt(0, 1), 0);

  // A draw area of (10, 10)-(12, 11): a stamp at (9, 9) sets (10, 10) and
  // (11, 10) from source (1, 1) and (2, 1), nothing else.
  ASSERT_EQ(ChangeDrawArea(10, 10, 12, 11), 0);
  ASSERT_EQ(StampMaskOnMaskScreen(9, 9, mask, MASK_STAMP_COPY), 0);
  EXPECT_EQ(MapAt(10, 10), 5);
  EXPECT_EQ(MapAt(11, 10), 6);
  EXPECT_EQ(MapAt(9, 9), 0);
  EXPECT_EQ(MapAt(10, 11), 0);
  // Wholly outside the area, or far away: nothing, and success.
  EXPECT_EQ(StampMaskOnMaskScreen(0x7FFFFFF0, 0x7FFFFFF0, mask, MASK_STAMP_COPY), 0);
  // (300, 300) is inside the screen but outside the draw area (10, 10)-(12, 11) still set above,
  // so the map stays 0 there.
  EXPECT_EQ(StampMaskOnMaskScreen(300, 300, mask, MASK_STAMP_COPY), 0);
  EXPECT_EQ(MapAt(300, 300), 0);
}

TEST_F(MaskTest, StampRefusesBadHandlesAndIgnoresAMissingMap) {
  const int mask = MakeMask(2, 2, {1, 1, 1, 1});
  // Both -1 and a handle with its type bits cleared are refused.
  EXPECT_EQ(StampMaskOnMaskScreen(0, 0, -1, MASK_STAMP_COPY), -1);
  EXPECT_EQ(StampMaskOnMaskScreen(0, 0, mask & ~HANDLE_TYPE_MASK, MASK_STAMP_COPY), -1);
  ASSERT_EQ(CloseMaskScreen(), 0);
  EXPECT_EQ(GetMaskScreenUseFlag(), 0);
  EXPECT_EQ(IsMaskScreenActive(), 0);
  // With the screen closed, a stamp with a live handle returns 0 and does nothing, while Paint and
  // SetMaskScreenUseFlag fail; once the handle is deleted the stamp fails even without a map, so
  // the handle is checked before the map.
  EXPECT_EQ(StampMaskOnMaskScreen(0, 0, mask, MASK_STAMP_COPY), 0);
  EXPECT_EQ(PaintMaskScreen(1), -1);
  EXPECT_EQ(SetMaskScreenUseFlag(1), -1);
  EXPECT_EQ(DeleteAnyHandle(mask), 0);
  EXPECT_EQ(StampMaskOnMaskScreen(0, 0, mask, MASK_STAMP_COPY), -1);
}

TEST_F(MaskTest, NestedBracketsRestoreOnceAtTheOuterEnd) {
  ASSERT_EQ(PaintMaskScreen(1), 0);
  const BaseImageRect rect{20, 20, 30, 30};
  // Two Begins and two Ends: the inner End leaves the fill visible, only the outer End restores,
  // and nesting is back at 0.
  ASSERT_EQ(BeginMaskedDraw(20, 20, 30, 30), 0);
  ASSERT_EQ(BeginMaskedDraw(20, 20, 30, 30), 0);
  FillMemImgRect(GetSoftwareDrawTargetImage(), &rect, kNew);
  ASSERT_EQ(EndMaskedDraw(20, 20, 30, 30), 0);
  EXPECT_EQ(PixelAt(screen_, 25, 25), kNew);  // inner end: nothing put back yet
  ASSERT_EQ(EndMaskedDraw(20, 20, 30, 30), 0);
  EXPECT_EQ(PixelAt(screen_, 25, 25), kOld);
  EXPECT_EQ(MaskScreenData.nesting, 0);
}

TEST_F(MaskTest, UnbalancedEndDoesNotDisableLaterMasking) {
  ASSERT_EQ(PaintMaskScreen(1), 0);
  // An End with no Begin returns 0 and leaves nesting at 0, not below it, so the next bracket
  // still protects the painted pixels.
  EXPECT_EQ(EndMaskedDraw(0, 0, 10, 10), 0);
  EXPECT_EQ(MaskScreenData.nesting, 0);
  MaskedFill(0, 0, 10, 10);
  EXPECT_EQ(PixelAt(screen_, 5, 5), kOld);
}

TEST_F(MaskTest, UseFlagOffLetsDrawsThrough) {
  ASSERT_EQ(PaintMaskScreen(1), 0);
  // With the flag off the map stays painted but no longer protects anything; turning the flag back
  // on makes the screen active again.
  ASSERT_EQ(SetMaskScreenUseFlag(0), 0);
  EXPECT_EQ(IsMaskScreenActive(), 0);
  MaskedFill(0, 0, 4, 4);
  EXPECT_EQ(PixelAt(screen_, 3, 3), kNew);
  ASSERT_EQ(SetMaskScreenUseFlag(1), 0);
  EXPECT_EQ(IsMaskScreenActive(), 1);
}

TEST_F(MaskTest, GrowingKeepsOldBytesTopLeftAndZeroElsewhere) {
  const int mask = MakeMask(2, 1, {0xAB, 0xCD});
  // Places 0xAB and 0xCD in the last two columns of the last row, so the check after growth shows
  // old bytes keep their coordinates while every new byte is 0.
  ASSERT_EQ(StampMaskOnMaskScreen(638, 479, mask, MASK_STAMP_COPY), 0);
  ASSERT_EQ(CreateMaskScreenBuffers(1, 802, 500), 0);
  EXPECT_EQ(MaskScreenData.mapWidth, 802);
  EXPECT_EQ(MaskScreenData.mapHeight, 500);
  // The pitch, 804, is larger than the width, 802, so reading the map by width would go wrong.
  EXPECT_EQ(MaskScreenData.pitch, 804);
  EXPECT_EQ(MapAt(638, 479), 0xAB);
  EXPECT_EQ(MapAt(639, 479), 0xCD);
  EXPECT_EQ(MapAt(640, 479), 0);
  EXPECT_EQ(MapAt(638, 480), 0);
  EXPECT_EQ(MapAt(801, 499), 0);
  EXPECT_EQ(MaskScreenData.softBuffer.width, 802);
  // A smaller request never shrinks the map.
  ASSERT_EQ(CreateMaskScreenBuffers(1, 100, 100), 0);
  EXPECT_EQ(MaskScreenData.mapWidth, 802);
  EXPECT_EQ(MapAt(639, 479), 0xCD);
  // With 0 as its first argument, even a larger request leaves the map at 802 wide.
  EXPECT_EQ(CreateMaskScreenBuffers(0, 2000, 2000), 0);
  EXPECT_EQ(MaskScreenData.mapWidth, 802);
}

TEST_F(MaskTest, DeviceResetLeavesAnOpenButEmptyMask) {
  ASSERT_EQ(PaintMaskScreen(1), 0);
  // Releasing the surfaces frees the map; recreating gives a new zeroed map, so the 0xFF painted
  // before is lost and the fill passes.
  ASSERT_EQ(ReleaseMaskScreenSurfaces(), 0);
  EXPECT_EQ(MaskScreenData.maskMap, nullptr);
  ASSERT_EQ(RecreateMaskScreen(), 0);
  ASSERT_NE(MaskScreenData.maskMap, nullptr);
  EXPECT_EQ(MaskScreenData.exists, 1);
  EXPECT_EQ(IsMaskScreenActive(), 1);
  EXPECT_EQ(MapAt(0, 0), 0);
  MaskedFill(0, 0, 2, 2);
  EXPECT_EQ(PixelAt(screen_, 1, 1), kNew);
}

TEST_F(MaskTest, MaskBytesAreTheBlueChannel) {
  struct Case {
    const char* name;
    int red, green, blue;
    std::uint8_t expected;
  };
  const Case cases[] = {
      {"pure red", 255, 0, 0, 0},
      {"pure green", 0, 255, 0, 0},
      {"blue 0x5A", 0x12, 0x34, 0x5A, 0x5A},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int kind = 0; kind < 2; ++kind) {
      // 32-bit XRGB8 is read as it is; ARGB4 goes through the 24-bit copy
      // (4-bit channels: 0x5A narrows to 5, widens back to 0x55).
      BASEIMAGE image{};
      if (kind == 0) {
        ASSERT_EQ(CreateXRGB8BaseImage(2, 2, &image), 0);
      } else {
        ColorFormat format{};
        // A 16-bit format with 4-bit channels: red 0x0F00, green 0x00F0, blue 0x000F, alpha
        // 0xF000.
        SetupColorFormatFromMasks(&format, 16, 0x0F00, 0x00F0, 0x000F, 0xF000);
        ASSERT_EQ(CreateBaseImageWithFormat(2, 2, &format, &image), 0);
      }
      for (int i = 0; i < 4; ++i) SetBaseImagePixel(&image, i % 2, i / 2, c.red, c.green, c.blue, 255);
      const int handle = CreateHandle(HANDLETYPE_MASK, 0, -1);
      auto* record = reinterpret_cast<MaskHandleRecord*>(GetHandleRecord(handle));
      ASSERT_EQ(CreateMaskMap(&record->pixels, &record->pitch, 2, 2, &record->valid), 0);
      record->width = record->height = 2;
      ASSERT_EQ(CopyImageIntoMask(&image, 0, 0, handle), 0);
      // Only the nonzero blue case differs between the kinds; a zero blue stays 0 after narrowing,
      // and red or green never reach the mask byte.
      const std::uint8_t want = kind == 1 && c.expected == 0x5A ? 0x55 : c.expected;
      EXPECT_EQ(record->pixels[0], want) << kind;
      // Checks the corners (0, 0) and (1, 1), the second through the record's pitch.
      EXPECT_EQ(record->pixels[record->pitch + 1], want) << kind;
      int width = 0, height = 0;
      EXPECT_EQ(QueryMaskSize(&width, &height, handle), 0);
      EXPECT_EQ(width, 2);
      EXPECT_EQ(height, 2);
      DisposeBaseImage(&image);
    }
  }
}

TEST_F(MaskTest, FileLoadsIntoAMaskOfItsBlueChannel) {
  BASEIMAGE image{};
  ASSERT_EQ(CreateRGB8BaseImage(3, 2, &image), 0);
  // The blue values 0, 40, …, 200 all fit a byte, and a 24-bit BMP stores blue at 8 bits, so each
  // map byte after the stamp must equal i * 40.
  for (int i = 0; i < 6; ++i) SetBaseImagePixel(&image, i % 3, i / 3, 200, 100, i * 40, 255);
  const std::string path = testing::TempDir() + "mask_test_blue.bmp";
  // Each char becomes one char16_t, which gives the same path only for ASCII characters.
  const std::u16string widePath(path.begin(), path.end());
  ASSERT_EQ(SaveBaseImageToBmp(widePath.c_str(), &image), 0);
  DisposeBaseImage(&image);

  const int handle = LoadMaskFile(path.c_str());
  ASSERT_NE(handle, -1);
  int width = 0, height = 0;
  ASSERT_EQ(QueryMaskSize(&width, &height, handle), 0);
  EXPECT_EQ(width, 3);
  EXPECT_EQ(height, 2);
  ASSERT_EQ(StampMaskOnMaskScreen(0, 0, handle, MASK_STAMP_COPY), 0);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(MapAt(i % 3, i / 3), i * 40) << i;
  // Releasing all masks deletes this handle too, so the size query afterwards fails with -1.
  EXPECT_EQ(ReleaseAllMasks(), 0);
  EXPECT_EQ(QueryMaskSize(&width, &height, handle), -1);
  std::remove(path.c_str());
}

TEST_F(MaskTest, MissingFileLeavesNoHandle) {
  // A failed load returns -1 and leaves no live mask handle behind.
  EXPECT_EQ(LoadMaskFile("no such mask file.bmp"), -1);
  EXPECT_EQ(HandleTypeTable[HANDLETYPE_MASK].LiveCount, 0);
}

TEST_F(MaskTest, DrawTargetChangeKeepsTheUseFlagAndGrowsTheMap) {
  // Changing to a 700 x 20 target widens the map to 700 but keeps its height at 480, because
  // growth never shrinks either side.
  const int graph = MakeRenderTargetGraph(700, 20, 0);
  ASSERT_GT(graph, 0);
  ASSERT_EQ(ChangeDrawTarget(graph), 0);
  EXPECT_EQ(GetMaskScreenUseFlag(), 1);
  EXPECT_EQ(IsMaskScreenActive(), 1);
  EXPECT_EQ(MaskScreenData.mapWidth, 700);
  EXPECT_EQ(MaskScreenData.mapHeight, 480);
  // The software target is the graph's own image, masked by the bracket.
  MEMIMG* image = GetSoftwareDrawTargetImage();
  ASSERT_EQ(image, GetGraphMemImg(GetGraphRecord(graph)));
  // Whatever the graph's colour type, the protected pixels come back exactly.
  FillMemImgRect(image, nullptr, 0x1234);
  ASSERT_EQ(PaintMaskScreen(1), 0);
  EXPECT_EQ(MapAt(699, 19), 0xFF);
  EXPECT_EQ(MapAt(0, 20), 0);  // only the target's rows are painted
  const int mask = MakeMask(1, 1, {0});
  ASSERT_EQ(StampMaskOnMaskScreen(3, 4, mask, MASK_STAMP_COPY), 0);
  // Only (3, 4), where the stamped byte is 0, lets the fill through; the rest of the painted rows
  // get 0x1234 back.
  MaskedFill(0, 0, 700, 20);
  EXPECT_EQ(AnyPixelAt(*image, 699, 19), 0x1234u);
  EXPECT_EQ(AnyPixelAt(*image, 2, 4), 0x1234u);
  EXPECT_NE(AnyPixelAt(*image, 3, 4), 0x1234u);
}

TEST_F(MaskTest, EveryOperationRefusesBeforeTheManagerStarts) {
  // One termination succeeds and a second returns -1; every operation then fails, except
  // IsMaskScreenActive, which reports 0. A second initialise also returns -1, and TearDown
  // terminates the manager started here.
  ASSERT_EQ(TerminateMaskManager(), 0);
  EXPECT_EQ(GraphicsStateServices.setMaskScreenUseFlag, nullptr);
  EXPECT_EQ(TerminateMaskManager(), -1);
  EXPECT_EQ(OpenMaskScreen(), -1);
  EXPECT_EQ(PaintMaskScreen(0), -1);
  EXPECT_EQ(BeginMaskedDraw(0, 0, 1, 1), -1);
  EXPECT_EQ(GetMaskScreenUseFlag(), -1);
  EXPECT_EQ(LoadMaskFile("x.bmp"), -1);
  EXPECT_EQ(IsMaskScreenActive(), 0);
  ASSERT_EQ(InitializeMaskManager(), 0);
  EXPECT_EQ(InitializeMaskManager(), -1);
}

}  // namespace

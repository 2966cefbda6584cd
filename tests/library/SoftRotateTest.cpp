// The rotated and scaled image draw and the four-corner figure: where the
// turned image lands, mirrored draws through two triangles, the refusals, and
// every pixel rule of both destination formats against a small scalar model
// written from the rules (plus hand-worked values that check the model).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "MdMemImg.h"
#include "MdMemImgDrawFunction3.h"
#include "MemImgTestSupport.h"

namespace MD_FILE_LOCAL {

using namespace MdLib;
using memimg_test::ScopedMemImg;

// Draws through SoftDrawRotatedImage, SoftDrawQuadImage and SoftDrawTriangle onto small MEMIMG
// targets and compares whole targets word by word through Snapshot, with ReadPixel and WritePixel
// moving one pixel of the image's own byte size. Placement tests use numbered sources whose texels
// all differ, so each drawn pixel names the texel it came from. Mirror and quad tests compare
// against two direct triangle draws. The fixture sets the blend-graph table to the identity, so a
// graph byte is its own weight. DrawRule draws an N x 1 strip so that texel i lands on pixel i,
// and its result is compared with ModelRule, which works out each texel with ModelPixel; HandCases
// ties both to values worked out by hand.
std::uint32_t ReadPixel(const MEMIMG& m, int x, int y) {
  const int bytes = m.block->colorFormat->bytesPerPixel;
  std::uint32_t v = 0;
  std::memcpy(&v, m.pixels + y * m.block->pitch + x * bytes, static_cast<std::size_t>(bytes));
  return v;
}
// Counterpart of ReadPixel: both address a pixel at y * pitch + x * bytesPerPixel and move
// bytesPerPixel bytes.
void WritePixel(MEMIMG& m, int x, int y, std::uint32_t v) {
  const int bytes = m.block->colorFormat->bytesPerPixel;
  std::memcpy(m.pixels + y * m.block->pitch + x * bytes, &v, static_cast<std::size_t>(bytes));
}
// Row-major list of every pixel, so two images compare in one EXPECT_EQ and a change anywhere
// shows.
std::vector<std::uint32_t> Snapshot(const MEMIMG& m) {
  std::vector<std::uint32_t> v;
  for (int y = 0; y < m.height; ++y)
    for (int x = 0; x < m.width; ++x) v.push_back(ReadPixel(m, x, y));
  return v;
}

// A small deterministic generator for test data.
struct Lcg {
  std::uint32_t x;
  std::uint32_t Next() {
    x = x * 1664525u + 1013904223u;
    return x >> 8;
  }
};

// The shared draw settings, and the blend-graph table as well.
class SoftRotateTest : public memimg_test::SoftDrawSettingsTest {
 protected:
  void SetUp() override {
    SoftDrawSettingsTest::SetUp();
    // Saved after the base SetUp, then replaced by the identity, so a graph byte g weighs g / 256
    // in the model.
    std::memcpy(savedGraph_, SoftDrawState.blendGraphTable, sizeof(savedGraph_));
    // A blend-graph table whose weight is the byte itself.
    for (int i = 0; i < 256; ++i) SoftDrawState.blendGraphTable[i] = static_cast<std::uint8_t>(i);
  }
  void TearDown() override {
    SoftDrawSettingsTest::TearDown();
    // Restored after the base TearDown.
    std::memcpy(SoftDrawState.blendGraphTable, savedGraph_, sizeof(savedGraph_));
  }

 private:
  std::uint8_t savedGraph_[256]{};
};

// ---- Where the image lands ------------------------------------------------------------

// A 5 x 3 source whose every texel is distinct, palette or direct, in either
// colour type.
void MakeNumberedSource(MEMIMG* src, int colorType, bool palette, int width = 5, int height = 3) {
  // Texel numbers run from 1 to width * height, row by row from the top-left. Direct 32-bit texels
  // carry n in the top byte and channels n, 2n and 3n, direct 16-bit texels are n * 0x0421, and
  // palette sources store the index n itself. A failed ASSERT returns from this helper only.
  ASSERT_EQ(SetupMemImg(src, width, height, -1, 0, colorType, palette ? 1 : 0, 0, 0, nullptr), 0);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const std::uint32_t n = static_cast<std::uint32_t>(y * width + x + 1);
      WritePixel(*src, x, y, palette ? n : (colorType == 1 ? 0x01000000u * n + n * 0x010203u : n * 0x0421u));
    }
  // All 256 entries are filled. The 32-bit entries carry 0xA0 in the top byte, which the placement
  // tests expect in the drawn word, since NumberedColour returns the entry whole.
  if (palette) {
    for (std::uint32_t i = 0; i < 256; ++i) {
      if (colorType == 1) static_cast<std::uint32_t*>(src->block->palette)[i] = 0xA0000000u | (i * 0x030201u);
      else static_cast<std::uint16_t*>(src->block->palette)[i] = static_cast<std::uint16_t>(i * 0x0841u);
    }
  }
}

// The colour that texel (x, y) of MakeNumberedSource draws in mode 0.
std::uint32_t NumberedColour(const MEMIMG& src, int x, int y) {
  // A direct source draws the texel word itself; a palette source draws the entry its index
  // selects, read as 32-bit or 16-bit by the source's colour type.
  const std::uint32_t raw = ReadPixel(src, x, y);
  if (src.block->usePalette == 0) return raw;
  if (src.block->colorType == 1) return static_cast<const std::uint32_t*>(src.block->palette)[raw];
  return static_cast<const std::uint16_t*>(src.block->palette)[raw];
}

// Fill for untouched pixels; a 16-bit target keeps only its low half, 0x5A5A, as the check below
// expects.
constexpr std::uint32_t kSentinel = 0x5A5A5A5A;

// dst(x, y) == texel(mapX(x, y), mapY(x, y)) inside, the sentinel elsewhere.
template <class Map>
void ExpectPlacement(const MEMIMG& dst, const MEMIMG& src, Map map) {
  for (int y = 0; y < dst.height; ++y)
    for (int x = 0; x < dst.width; ++x) {
      // map turns a target pixel into a texel; a texel outside the source means the pixel must
      // still hold the sentinel.
      const auto [u, v] = map(x, y);
      const bool inside = u >= 0 && u < src.width && v >= 0 && v < src.height;
      const std::uint32_t sentinel = dst.block->colorType == 1 ? kSentinel : (kSentinel & 0xFFFF);
      EXPECT_EQ(ReadPixel(dst, x, y), inside ? NumberedColour(src, u, v) : sentinel) << "at " << x << "," << y;
    }
}

struct FormatCase {
  int colorType;
  bool palette;
};
// 32-bit direct, 32-bit palette, 16-bit direct and 16-bit palette.
const FormatCase kFormats[] = {{1, false}, {1, true}, {0, false}, {0, true}};

TEST_F(SoftRotateTest, AngleZeroPlacesTexelsAroundTheCentre) {
  for (const FormatCase f : kFormats) {
    SCOPED_TRACE(testing::Message() << "type " << f.colorType << " palette " << f.palette);
    ScopedMemImg src, dst;
    MakeNumberedSource(&src.image, f.colorType, f.palette);
    ASSERT_EQ(CreateMemImg(&dst.image, 20, 20, f.colorType), 0);
    FillMemImgRect(&dst.image, nullptr, kSentinel);
    SetClip(0, 0, 20, 20);
    // Centre (10, 10), no turn, scale 1: the 5 x 3 image covers columns 8 to 12 and rows 9 to 11.
    SoftDrawRotatedImage(&dst.image, &src.image, 10, 10, 0.0f, 1.0f, 1.0f, 0, 0, 0, nullptr);
    // Texel (x - 8, y - 9); texel (2, 1) on the centre.
    ExpectPlacement(dst.image, src.image, [](int x, int y) { return std::pair{x - 8, y - 9}; });
    EXPECT_EQ(ReadPixel(dst.image, 10, 10), NumberedColour(src.image, 2, 1));
  }
}

// A quarter turn clockwise: pixel (x, y) shows texel (y - 8, 11 - x), so the
// source's top row runs down the rightmost column.
TEST_F(SoftRotateTest, QuarterTurnPutsTheTopRowInTheRightColumn) {
  for (const FormatCase f : kFormats) {
    SCOPED_TRACE(testing::Message() << "type " << f.colorType << " palette " << f.palette);
    ScopedMemImg src, dst;
    MakeNumberedSource(&src.image, f.colorType, f.palette);
    ASSERT_EQ(CreateMemImg(&dst.image, 20, 20, f.colorType), 0);
    FillMemImgRect(&dst.image, nullptr, kSentinel);
    SetClip(0, 0, 20, 20);
    SoftDrawRotatedImage(&dst.image, &src.image, 10, 10, static_cast<float>(M_PI / 2), 1.0f, 1.0f, 0, 0, 0,
                         nullptr);
    // Example: pixel (11, 8) shows texel (0, 0) and pixel (9, 12) shows texel (4, 2); the drawn
    // box is columns 9 to 11 and rows 8 to 12.
    ExpectPlacement(dst.image, src.image, [](int x, int y) { return std::pair{y - 8, 11 - x}; });
  }
}

// Scale 2 of a 2 x 2 source: each texel covers 2 x 2 pixels from (8, 8).
TEST_F(SoftRotateTest, ScaleTwoDoublesEachTexel) {
  ScopedMemImg src, dst;
  MakeNumberedSource(&src.image, 1, false, 2, 2);
  ASSERT_EQ(CreateMemImg(&dst.image, 20, 20, 1), 0);
  FillMemImgRect(&dst.image, nullptr, kSentinel);
  SetClip(0, 0, 20, 20);
  SoftDrawRotatedImage(&dst.image, &src.image, 10, 10, 0.0f, 2.0f, 2.0f, 0, 0, 0, nullptr);
  // Pixels left of column 8 or above row 8 map to -1, outside the source, and so do columns and
  // rows 12 and beyond, which map to texel 2.
  ExpectPlacement(dst.image, src.image, [](int x, int y) {
    return std::pair{x >= 8 ? (x - 8) / 2 : -1, y >= 8 ? (y - 8) / 2 : -1};
  });
}

TEST_F(SoftRotateTest, ClipRectangleBoundsTheWalk) {
  ScopedMemImg src, dst;
  MakeNumberedSource(&src.image, 1, false);
  ASSERT_EQ(CreateMemImg(&dst.image, 20, 20, 1), 0);
  FillMemImgRect(&dst.image, nullptr, kSentinel);
  // Clip columns 9 to 10 and rows 0 to 9: of the image's rows 9 to 11, only row 9 remains, in two
  // columns.
  SetClip(9, 0, 11, 10);
  SoftDrawRotatedImage(&dst.image, &src.image, 10, 10, 0.0f, 1.0f, 1.0f, 0, 0, 0, nullptr);
  ExpectPlacement(dst.image, src.image, [](int x, int y) {
    return (x >= 9 && x < 11 && y < 10) ? std::pair{x - 8, y - 9} : std::pair{-1, -1};
  });
  // A centre far away leaves an empty box.
  SetClip(0, 0, 20, 20);
  const auto before = Snapshot(dst.image);
  // The turned image lands far outside the target, so no pixel changes.
  SoftDrawRotatedImage(&dst.image, &src.image, 500, -300, 0.3f, 1.0f, 1.0f, 0, 0, 0, nullptr);
  EXPECT_EQ(Snapshot(dst.image), before);
}

// ---- Mirrored draws and the four-corner figure ---------------------------------------------

// What two direct triangle calls with these vertices draw.
std::vector<std::uint32_t> TwoTriangles(const MEMIMG& src, int colorType, const SoftTriVertex (&a)[3],
                                        const SoftTriVertex (&b)[3], std::uint32_t fill) {
  // Fresh 20 x 20 target in the given fill; both triangle calls run under the clip and blend state
  // the caller has set, the same state the rotated draw uses next.
  ScopedMemImg dst;
  EXPECT_EQ(CreateMemImg(&dst.image, 20, 20, colorType), 0);
  FillMemImgRect(&dst.image, nullptr, fill);
  SoftDrawTriangle(&dst.image, &src, a, 0, nullptr, 0);
  SoftDrawTriangle(&dst.image, &src, b, 0, nullptr, 0);
  return Snapshot(dst.image);
}

TEST_F(SoftRotateTest, MirroredDrawsAreTwoTrianglesInMirroredOrder) {
  // Angle 0, 5 x 3 at (10, 10): the corners in whole pixels are TL (7, 8),
  // TR (12, 8), BL (7, 11), BR (12, 11).
  struct MirrorCase {
    int mirrorX, mirrorY;
    // Corners in the order the triangles take them; unmirrored, the order would be TL, TR, BL, BR,
    // as in the quad test.
    SoftQuadCorners::Point p[4];
  };
  const MirrorCase cases[] = {
      {1, 0, {{12, 8}, {7, 8}, {12, 11}, {7, 11}}},   // TR, TL, BR, BL
      {0, 1, {{7, 11}, {12, 11}, {7, 8}, {12, 8}}},   // BL, BR, TL, TR
      {1, 1, {{12, 11}, {7, 11}, {12, 8}, {7, 8}}},   // BR, BL, TR, TL
  };
  // Mode 2 adds, so in this mode the rotated draw must also match the triangles in how often each
  // pixel along the shared diagonal is combined.
  for (int mode : {0, 2}) {
    for (const MirrorCase& c : cases) {
      SCOPED_TRACE(testing::Message() << "mode " << mode << " mirror " << c.mirrorX << c.mirrorY);
      ScopedMemImg src, dst;
      MakeNumberedSource(&src.image, 1, false);
      SetClip(0, 0, 20, 20);
      SetState(mode, 255, 0x00FFFFFF);
      // The first triangle pairs corners 0, 1 and 2 with the source corners (0, 0), (5, 0) and (0,
      // 3); the second pairs corners 1, 2 and 3 with (5, 0), (0, 3) and (5, 3). The split
      // therefore runs between corners 1 and 2.
      const SoftTriVertex first[3] = {{c.p[0].x, c.p[0].y, 0, 0}, {c.p[1].x, c.p[1].y, 5, 0},
                                      {c.p[2].x, c.p[2].y, 0, 3}};
      const SoftTriVertex second[3] = {{c.p[1].x, c.p[1].y, 5, 0}, {c.p[2].x, c.p[2].y, 0, 3},
                                       {c.p[3].x, c.p[3].y, 5, 3}};
      const auto expected = TwoTriangles(src.image, 1, first, second, 0x00101010);
      ASSERT_EQ(CreateMemImg(&dst.image, 20, 20, 1), 0);
      FillMemImgRect(&dst.image, nullptr, 0x00101010);
      SoftDrawRotatedImage(&dst.image, &src.image, 10, 10, 0.0f, 1.0f, 1.0f, 0, c.mirrorX, c.mirrorY, nullptr);
      EXPECT_EQ(Snapshot(dst.image), expected);
      // Guards against a match in which neither side drew anything.
      EXPECT_NE(Snapshot(dst.image), std::vector<std::uint32_t>(400, 0x00101010u));
    }
  }
}

// mirrorX: the source's left column lands on the right; both flags turn the
// picture by a half turn (left to right and bottom to top).
TEST_F(SoftRotateTest, MirroredPicturesRunBackwards) {
  ScopedMemImg src, dst;
  MakeNumberedSource(&src.image, 1, false);
  // The 32-bit direct texels all differ, so a drawn word names its texel, and any word the source
  // cannot hold fails the ASSERT below.
  std::map<std::uint32_t, std::pair<int, int>> texelOf;
  for (int v = 0; v < 3; ++v)
    for (int u = 0; u < 5; ++u) texelOf[NumberedColour(src.image, u, v)] = {u, v};
  ASSERT_EQ(CreateMemImg(&dst.image, 20, 20, 1), 0);
  for (int both = 0; both <= 1; ++both) {
    SCOPED_TRACE(both ? "both flags" : "mirrorX");
    FillMemImgRect(&dst.image, nullptr, kSentinel);
    SetClip(0, 0, 20, 20);
    SoftDrawRotatedImage(&dst.image, &src.image, 10, 10, 0.0f, 1.0f, 1.0f, 0, 1, both, nullptr);
    std::map<std::pair<int, int>, std::pair<int, int>> drawn;  // pixel -> texel
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 20; ++x)
        if (const std::uint32_t c = ReadPixel(dst.image, x, y); c != kSentinel) {
          ASSERT_EQ(texelOf.count(c), 1u) << x << "," << y;
          drawn[{x, y}] = texelOf[c];
        }
    // At least 10 drawn pixels, so the neighbour checks have something to test.
    ASSERT_GE(drawn.size(), 10u);
    for (const auto& [pixel, texel] : drawn) {
      // Along a row, the texel column falls by one to the right, and the rightmost drawn pixel of
      // each row must come from column 0.
      const auto right = drawn.find({pixel.first + 1, pixel.second});
      if (right != drawn.end()) {
        EXPECT_EQ(right->second.first, texel.first - 1);
      } else {
        EXPECT_EQ(texel.first, 0) << "right edge";  // the left column lands on the right
      }
      const auto below = drawn.find({pixel.first, pixel.second + 1});
      if (below != drawn.end()) {
        // Down a column, the texel row rises by one, or falls by one with both flags.
        EXPECT_EQ(below->second.second, texel.second + (both ? -1 : 1));
      }
    }
  }
}

TEST_F(SoftRotateTest, QuadSplitsAlongTheTopRightToBottomLeftDiagonal) {
  ScopedMemImg src, dst;
  MakeNumberedSource(&src.image, 1, false, 10, 10);
  // The whole target, then a clip that cuts across both triangles.
  for (const BaseImageRect clip : {BaseImageRect{0, 0, 20, 20}, BaseImageRect{12, 3, 17, 14}}) {
    SCOPED_TRACE(testing::Message() << "clip " << clip.left << "," << clip.top);
    SetClip(clip.left, clip.top, clip.right, clip.bottom);
    SetState(2, 255, 0x00FFFFFF);
    // The 10 x 10 square's corners TL, TR, BL and BR over the 10 x 10 source, split between TR and
    // BL.
    const SoftTriVertex first[3] = {{10, 10, 0, 0}, {20, 10, 10, 0}, {10, 20, 0, 10}};
    const SoftTriVertex second[3] = {{20, 10, 10, 0}, {10, 20, 0, 10}, {20, 20, 10, 10}};
    const auto expected = TwoTriangles(src.image, 1, first, second, 0x00202020);
    ASSERT_EQ(CreateMemImg(&dst.image, 20, 20, 1), 0);
    FillMemImgRect(&dst.image, nullptr, 0x00202020);
    const SoftQuadCorners corners{{{10, 10}, {20, 10}, {10, 20}, {20, 20}}};
    SoftDrawQuadImage(&dst.image, &src.image, &corners, 0, nullptr);
    EXPECT_EQ(Snapshot(dst.image), expected);
    // dst is created again on the next pass, so it is released first.
    ReleaseMemImg(&dst.image);
  }
  // A figure whose widened box misses the clip rectangle draws nothing.
  SetClip(0, 0, 20, 20);
  ASSERT_EQ(CreateMemImg(&dst.image, 20, 20, 1), 0);
  FillMemImgRect(&dst.image, nullptr, kSentinel);
  // Every x lies from -30 to -4, left of the clip, so nothing is drawn.
  const SoftQuadCorners away{{{-30, 2}, {-4, 2}, {-30, 9}, {-4, 9}}};
  SoftDrawQuadImage(&dst.image, &src.image, &away, 0, nullptr);
  EXPECT_EQ(Snapshot(dst.image), std::vector<std::uint32_t>(400, kSentinel));
}

// ---- Refusals ------------------------------------------------------------------------------------

TEST_F(SoftRotateTest, RefusedDrawsLeaveTheTargetUntouched) {
  struct RefusalCase {
    const char* name;
    int dstType, dstPalette, dstAlpha, srcType;
    int mode, param;
    float scaleX, scaleY, angle;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Each case leaves the bytes for one reason: a format the draw does not take; a scale of zero
  // (negative zero included), NaN or infinity; a NaN angle; a mode without rules; or a parameter
  // of 0 in blend, add or direct subtract. Palette subtract at 0 is still drawn, as HandCases
  // shows.
  const RefusalCase cases[] = {
      {"colour types differ", 1, 0, 0, 0, 0, 255, 1, 1, 0},
      {"palette target", 1, 1, 0, 1, 0, 255, 1, 1, 0},
      {"alpha target", 1, 0, 1, 1, 0, 255, 1, 1, 0},
      {"byte target", 2, 0, 0, 2, 0, 255, 1, 1, 0},
      {"scale x 0", 1, 0, 0, 1, 0, 255, 0, 1, 0},
      {"scale y 0", 1, 0, 0, 1, 0, 255, 1, -0.0f, 0},
      {"scale NaN", 1, 0, 0, 1, 0, 255, nan, 1, 0},
      {"scale infinite", 1, 0, 0, 1, 0, 255, 1, inf, 0},
      {"angle NaN", 1, 0, 0, 1, 0, 255, 1, 1, nan},
      {"mode 5", 1, 0, 0, 1, 5, 255, 1, 1, 0},
      {"mode 9", 0, 0, 0, 0, 9, 255, 1, 1, 0},
      {"mode 12", 1, 0, 0, 1, 12, 255, 1, 1, 0},
      {"mode -1", 0, 0, 0, 0, -1, 255, 1, 1, 0},
      {"blend 0", 1, 0, 0, 1, 1, 0, 1, 1, 0},
      {"add 0", 0, 0, 0, 0, 2, 0, 1, 1, 0},
      {"direct subtract 0", 1, 0, 0, 1, 3, 0, 1, 1, 0},
  };
  for (const RefusalCase& c : cases) {
    // Each case runs with mirrorX off and on, so both the plain and the mirrored draw must refuse.
    for (int mirror = 0; mirror <= 1; ++mirror) {
      SCOPED_TRACE(testing::Message() << c.name << " mirror " << mirror);
      ScopedMemImg src, dst;
      ASSERT_EQ(SetupMemImg(&src.image, 5, 3, -1, 0, c.srcType, 0, 0, 0, nullptr), 0);
      // The source is filled with 0x33, so a draw that went ahead would change the 0x5A target.
      std::memset(src.image.pixels, 0x33, static_cast<std::size_t>(src.image.block->pitch) * 3);
      ASSERT_EQ(SetupMemImg(&dst.image, 12, 12, -1, 0, c.dstType, c.dstPalette, c.dstAlpha, 0, nullptr), 0);
      const std::size_t bytes = static_cast<std::size_t>(dst.image.block->pitch) * 12;
      std::memset(dst.image.pixels, 0x5A, bytes);
      SetClip(0, 0, 12, 12);
      SetState(c.mode, c.param, 0x00FFFFFF);
      SoftDrawRotatedImage(&dst.image, &src.image, 6, 6, c.angle, c.scaleX, c.scaleY, 0, mirror, 0, nullptr);
      for (std::size_t i = 0; i < bytes; ++i) ASSERT_EQ(dst.image.pixels[i], 0x5A) << "byte " << i;
    }
  }
}

// The row tables hold 4096 rows: a taller source is refused, one of 4096
// rows is drawn.
TEST_F(SoftRotateTest, SourceTallerThanTheRowTablesIsRefused) {
  // 4096 rows draw, and 4097 are refused outright rather than cut short, so then no 0x00FF00FF
  // pixel appears.
  for (int height : {4096, 4097}) {
    SCOPED_TRACE(height);
    ScopedMemImg src, dst;
    ASSERT_EQ(SetupMemImg(&src.image, 1, height, -1, 0, 1, 0, 0, 0, nullptr), 0);
    FillMemImgRect(&src.image, nullptr, 0x00FF00FF);
    ASSERT_EQ(CreateMemImg(&dst.image, 8, 8, 1), 0);
    FillMemImgRect(&dst.image, nullptr, kSentinel);
    SetClip(0, 0, 8, 8);
    SoftDrawRotatedImage(&dst.image, &src.image, 4, 4, 0.0f, 1.0f, 1.0f, 0, 0, 0, nullptr);
    const auto after = Snapshot(dst.image);
    const bool drawn = std::count(after.begin(), after.end(), 0x00FF00FFu) > 0;
    EXPECT_EQ(drawn, height == 4096);
  }
}

// The blend graph is read through rows of the current draw only: a graph that
// does not cover the source is not used, even right after a draw that filled
// the table with rows of a larger graph (released since).
TEST_F(SoftRotateTest, BlendGraphRowsComeFromTheCurrentDraw) {
  ScopedMemImg src, dst, plain;
  ASSERT_EQ(CreateMemImg(&src.image, 6, 6, 1), 0);
  FillMemImgRect(&src.image, nullptr, 0x00FFFFFF);
  SetClip(0, 0, 10, 10);
  SetState(0, 255, 0x00FFFFFF);
  {
    // The larger graph is released at the end of this block, before the smaller graphs are made.
    ScopedMemImg big;
    ASSERT_EQ(CreateMemImg(&big.image, 6, 6, 2), 0);
    FillMemImgRect(&big.image, nullptr, 128);
    ASSERT_EQ(CreateMemImg(&dst.image, 10, 10, 1), 0);
    FillMemImgRect(&dst.image, nullptr, 0);
    SoftDrawRotatedImage(&dst.image, &src.image, 5, 5, 0.0f, 1.0f, 1.0f, 0, 0, 0, &big.image);
    EXPECT_EQ(ReadPixel(dst.image, 5, 5), 0x007F7F7Fu);  // 255 * 128 / 256
  }
  ASSERT_EQ(CreateMemImg(&plain.image, 10, 10, 1), 0);
  FillMemImgRect(&plain.image, nullptr, 0);
  // The reference draw without a graph.
  SoftDrawRotatedImage(&plain.image, &src.image, 5, 5, 0.0f, 1.0f, 1.0f, 0, 0, 0, nullptr);
  // Each graph is one row or one column short of the 6 x 6 source, or 1 x 1, so none covers it and
  // the draw must equal the plain one.
  for (const auto& [w, h] : {std::pair{6, 5}, std::pair{5, 6}, std::pair{1, 1}}) {
    SCOPED_TRACE(testing::Message() << "graph " << w << " x " << h);
    ScopedMemImg small;
    ASSERT_EQ(CreateMemImg(&small.image, w, h, 2), 0);
    FillMemImgRect(&small.image, nullptr, 128);
    FillMemImgRect(&dst.image, nullptr, 0);
    SoftDrawRotatedImage(&dst.image, &src.image, 5, 5, 0.0f, 1.0f, 1.0f, 0, 0, 0, &small.image);
    EXPECT_EQ(Snapshot(dst.image), Snapshot(plain.image));
  }
}

// ---- Pixel rules ------------------------------------------------------------------------------------

enum class Kind { kPalette, kDirect, kDirectAlpha };

// One source texel with its blend-graph byte, drawn over one destination
// pixel.
struct Texel {
  std::uint32_t word;     // palette index, or the colour word (32-bit: whole pixel, alpha in byte 3)
  std::uint32_t alpha;    // R5G6B5 with alpha: the alpha byte
  std::uint8_t graph;     // blend-graph byte (weight through the identity table)
  std::uint32_t dst;      // destination pixel before the draw
};

struct RuleSetup {
  // 1 for 32-bit and 0 for 16-bit; the source and destination share it.
  int colorType;
  Kind kind;
  int mode;
  int param;
  std::uint32_t bright;
  // When true, the N x 1 image of Texel.graph bytes is passed as the blend graph; otherwise
  // nullptr.
  bool graph;
  // The draw's trans argument.
  bool trans;
  // The source block's useColorKey; the key skips texels only when both this and trans are set.
  bool keyFlag;
  // A palette index for palette sources and a colour word for direct ones; alpha sources never
  // compare it.
  std::uint32_t key;
  std::vector<std::uint32_t> palette;  // entries in the destination's format
};

// Draws the texels as an N x 1 source onto an N x 1 destination, 1:1, and
// returns the destination.
std::vector<std::uint32_t> DrawRule(const RuleSetup& s, const std::vector<Texel>& texels) {
  const int n = static_cast<int>(texels.size());
  ScopedMemImg src, dst, graph;
  const bool palette = s.kind == Kind::kPalette;
  const bool alpha = s.kind == Kind::kDirectAlpha;
  // The key goes in through SetupMemImg, but useColorKey and colorKey are then set directly, so
  // keyFlag alone decides whether the block's key is on.
  EXPECT_EQ(SetupMemImg(&src.image, n, 1, -1, s.key, s.colorType, palette, alpha, 0, nullptr), 0);
  src.image.block->useColorKey = s.keyFlag ? 1 : 0;
  src.image.block->colorKey = s.key;
  EXPECT_EQ(CreateMemImg(&dst.image, n, 1, s.colorType), 0);
  // Colour type 2 graph image holding one graph byte per texel.
  EXPECT_EQ(CreateMemImg(&graph.image, n, 1, 2), 0);
  for (int i = 0; i < n; ++i) {
    const Texel& t = texels[i];
    // The model never reads the 0xEE byte, so the comparison shows if the renderer does.
    if (alpha && s.colorType == 0) {
      // R5G6B5 word, alpha byte, an unread byte.
      WritePixel(src.image, i, 0, (t.word & 0xFFFF) | (t.alpha << 16) | 0xEE000000u);
    } else {
      WritePixel(src.image, i, 0, t.word);
    }
    WritePixel(dst.image, i, 0, t.dst);
    WritePixel(graph.image, i, 0, t.graph);
  }
  if (palette) {
    for (std::size_t i = 0; i < s.palette.size(); ++i) {
      if (s.colorType == 1) static_cast<std::uint32_t*>(src.image.block->palette)[i] = s.palette[i];
      else static_cast<std::uint16_t*>(src.image.block->palette)[i] = static_cast<std::uint16_t>(s.palette[i]);
    }
  }
  const BaseImageRect clip{0, 0, n, 1};
  // Settings are set directly through the SetSoftDraw calls, with a clip of the strip's size.
  SetSoftDrawClipRect(&clip);
  SetSoftDrawBlendMode(s.mode, s.param);
  SetSoftDrawBright(s.bright);
  // Centre x = n >> 1 at angle 0 and scale 1 puts texel i on pixel i: for n = 48 the image starts
  // at 24 - 24 = 0, and for n = 5 at 2 - 2 = 0.
  SoftDrawRotatedImage(&dst.image, &src.image, n >> 1, 0, 0.0f, 1.0f, 1.0f, s.trans ? 1 : 0, 0, 0,
                       s.graph ? &graph.image : nullptr);
  return Snapshot(dst.image);
}

// ---- The model: the pixel rules written out channel by channel -----------------------------------

std::int64_t FloorDiv(std::int64_t n, std::int64_t d) { return n >= 0 ? n / d : -((-n + d - 1) / d); }
int Mul255(int x, int y) { return x * y / 255; }  // non-negative: floor
// For a negative x the quotient is truncated: SignedMul255(128, -31) gives -15, where a floor
// would give -16.
int SignedMul255(int x, int y) { return x * y / 255; }  // truncates toward zero

struct Channels {
  int c[3];  // red, green, blue
};

// Channel widths: 8 each for 32-bit, and 5, 6 and 5 for 16-bit red, green and blue.
int Bits(int colorType, int ch) { return colorType == 1 ? 8 : (ch == 1 ? 6 : 5); }
// Split drops a 32-bit word's top byte and Join never sets it, so results that keep that byte add
// keepX themselves.
Channels Split(int colorType, std::uint32_t w) {
  if (colorType == 1) return {{int((w >> 16) & 255), int((w >> 8) & 255), int(w & 255)}};
  return {{int((w >> 11) & 31), int((w >> 5) & 63), int(w & 31)}};
}
std::uint32_t Join(int colorType, const Channels& c) {
  if (colorType == 1) return std::uint32_t(c.c[0]) << 16 | std::uint32_t(c.c[1]) << 8 | std::uint32_t(c.c[2]);
  return std::uint32_t(c.c[0]) << 11 | std::uint32_t(c.c[1]) << 5 | std::uint32_t(c.c[2]);
}

// Saturating add / subtract as the channels see them.
std::uint32_t ModelAdd(int type, std::uint32_t dWord, const Channels& t) {
  const Channels d = Split(type, dWord);
  Channels r{};
  if (type == 1) {
    // 32-bit: blue saturates at 255 and passes a carry into green.
    int blue = d.c[2] + t.c[2];
    int carry = blue > 255;
    r.c[2] = carry ? 255 : blue;
    for (int ch = 1; ch >= 0; --ch) {
      // Green and red add their upper seven bits plus the carry, then OR back both low bits; over
      // 255 the channel sticks at 255 and carries on. Example: red 0x80 + 0x80 gives 256, so red
      // becomes 0xFF and carries.
      const int sum = (d.c[ch] & 0xFE) + (t.c[ch] & 0xFE) + carry;
      if (sum > 255) r.c[ch] = 255, carry = 1;
      else r.c[ch] = sum | ((d.c[ch] | t.c[ch]) & 1), carry = 0;
    }
    // The carry out of red goes to bit 24: 0x00800000 + 0x00800000 gives 0x01FF0000, as the
    // primitive test also expects.
    return Join(1, r) | (std::uint32_t(carry) << 24);
  }
  // 16-bit: blue saturates at 31, green adds its upper five bits with blue's carry, and red adds
  // its upper four bits with green's. Example: 0x8410 + 0x8410 has blue 16 + 16 = 32, which gives
  // 31 and a carry; green 32 + 32 + 1 = 65 gives 63 and a carry; red 16 + 16 + 1 = 33 gives 31.
  // The result is 0xFFFF.
  const int blue = d.c[2] + t.c[2];
  const int cb = blue > 31;
  r.c[2] = cb ? 31 : blue;
  const int gsum = (d.c[1] & 0x3E) + (t.c[1] & 0x3E) + cb;
  int cg = 0;
  if (gsum > 63) r.c[1] = 0x3E | cb | ((d.c[1] | t.c[1]) & 1), cg = 1;
  else r.c[1] = gsum | ((d.c[1] | t.c[1]) & 1);
  const int rsum = (d.c[0] & 0x1E) + (t.c[0] & 0x1E) + cg;
  r.c[0] = rsum > 31 ? 31 : (rsum | ((d.c[0] | t.c[0]) & 1));
  return Join(0, r);
}

// Blue subtracts down to a floor of 0. Green and red subtract their upper bits, clamp at 0, and
// take their low bit from whether the channel below stayed non-negative; 16-bit green's low bit is
// always 0. Example, subtracting 0 from 16-bit white: blue 31, green 2 * 31 = 62, red 2 * 15 + 1 =
// 31, giving 0xFFDF. On black only red becomes 1, giving 0x0800.
std::uint32_t ModelSub(int type, std::uint32_t dWord, const Channels& t) {
  const Channels d = Split(type, dWord);
  Channels r{};
  const bool blueOk = d.c[2] >= t.c[2];
  r.c[2] = blueOk ? d.c[2] - t.c[2] : 0;
  const bool greenOk = (d.c[1] >> 1) >= (t.c[1] >> 1);
  r.c[1] = greenOk ? 2 * ((d.c[1] >> 1) - (t.c[1] >> 1)) + (type == 1 && blueOk ? 1 : 0) : 0;
  const bool redOk = (d.c[0] >> 1) >= (t.c[0] >> 1);
  r.c[0] = redOk ? 2 * ((d.c[0] >> 1) - (t.c[0] >> 1)) + (greenOk ? 1 : 0) : 0;
  return Join(type, r);
}

// The new destination pixel, or nullopt when the pixel is left alone.
std::optional<std::uint32_t> ModelPixel(const RuleSetup& s, const Texel& t) {
  const int type = s.colorType;
  const int p = s.param;
  int mode = s.mode;
  // Parameter tests and modes without rules.
  if (mode != 0 && mode != 1 && mode != 2 && mode != 3 && mode != 4 && mode != 10 && mode != 11) return {};
  if ((mode == 1 || mode == 2) && p == 0) return {};
  // Subtract at 0 is refused for direct and alpha sources only; palette sources still go through.
  if (mode == 3 && p == 0 && s.kind != Kind::kPalette) return {};
  // Blend at 255 follows the copy rules, graph and alpha weights included.
  if (mode == 1 && p == 255) mode = 0;
  // The key counts only when the draw asks for it and the source block has it on.
  const bool key = s.trans && s.keyFlag;
  // The colour word and the alpha.
  std::uint32_t word = t.word;
  int a = 255;
  bool alphaForm = false;
  if (s.kind == Kind::kPalette) {
    // Palette keys compare the index before the lookup, so a key above 255 never matches.
    if (key && t.word == s.key) return {};
    word = s.palette[t.word];
  } else if (s.kind == Kind::kDirect) {
    if (key && t.word == s.key) return {};
  } else {
    // 32-bit alpha sits in the texel's top byte; 16-bit alpha is Texel.alpha.
    a = type == 1 ? int(t.word >> 24) : int(t.alpha);
    if (type == 0) word &= 0xFFFF;
    // Without the key every alpha weighs, 255 included: 255 * 255 / 256 turns white into 0xFE
    // channels. With the key, alpha 0 skips the texel in modes up to 3 and in 16-bit mode 10, and
    // only alphas other than 255 weigh, so alpha 255 copies the word whole.
    if (!key) {
      alphaForm = true;
    } else {
      const bool skipsZero = mode <= 3 || (type == 0 && mode == 10);
      if (a == 0 && skipsZero) return {};
      alphaForm = a != 255;
    }
  }
  // Bright applies only when its low 24 bits are not all ones; then each source channel becomes
  // bright * channel / 255, rounded down.
  const bool bright = (s.bright & 0xFFFFFF) != 0xFFFFFF;
  const int brightOf[3] = {int((s.bright >> 16) & 255), int((s.bright >> 8) & 255), int(s.bright & 255)};
  const int g = t.graph;
  const Channels src = Split(type, word);
  const Channels dst = Split(type, t.dst);
  Channels b = src;
  if (bright)
    for (int ch = 0; ch < 3; ++ch) b.c[ch] = Mul255(brightOf[ch], src.c[ch]);
  // Results other than the unbrightened plain copy keep the destination's top byte on 32-bit.
  const std::uint32_t keepX = type == 1 ? (t.dst & 0xFF000000u) : 0;

  // The weight W and its divisor N = 2^(8k) from the factors present.
  auto weight = [&](bool withP, std::int64_t* w, std::int64_t* n) {
    *w = 1, *n = 1;
    // Each factor present multiplies W and the divisor by 256: parameter 128 with a graph byte of
    // 255 gives W = 32640 and N = 65536.
    if (withP) *w *= p, *n *= 256;
    if (s.graph) *w *= g, *n *= 256;
    if (alphaForm) *w *= a, *n *= 256;
  };
  // True when the parameter is the only weight, a case that the 16-bit paths below round
  // differently.
  const bool onlyP = !s.graph && !alphaForm;
  Channels out{};
  switch (mode) {
    case 0: {
      if (onlyP) {
        // Returned unmasked, so the source's top byte or alpha lands in the destination.
        if (!bright) return word;  // the plain copy, whole pixel
        return keepX | Join(type, b);
      }
      std::int64_t w, n;
      weight(false, &w, &n);
      for (int ch = 0; ch < 3; ++ch)
        out.c[ch] = int(dst.c[ch] + FloorDiv(std::int64_t(b.c[ch] - dst.c[ch]) * w, n));
      return keepX | Join(type, out);
    }
    case 1:
    case 10:
    case 11: {
      Channels target = b;
      // Invert aims at the channel's maximum minus the source, with bright applied to the inverse
      // rather than the source.
      if (mode == 10) {
        for (int ch = 0; ch < 3; ++ch) {
          const int inv = (1 << Bits(type, ch)) - 1 - src.c[ch];
          target.c[ch] = bright ? Mul255(brightOf[ch], inv) : inv;
        }
      } else if (mode == 11) {
        // Multiply-fade aims at source times destination, shifted down by the channel width.
        for (int ch = 0; ch < 3; ++ch) target.c[ch] = (b.c[ch] * dst.c[ch]) >> Bits(type, ch);
      }
      std::int64_t w, n;
      weight(true, &w, &n);
      for (int ch = 0; ch < 3; ++ch) {
        // 16-bit with the parameter alone moves by SignedMul255: green 63 over 0 at 128 gives 31,
        // and 0 over 63 gives 63 - 31 = 32. Every other case floors: 32-bit 0 over 100 at 1 gives
        // 100 + floor(-100 / 256) = 99.
        if (type == 0 && onlyP) out.c[ch] = dst.c[ch] + SignedMul255(p, target.c[ch] - dst.c[ch]);
        else out.c[ch] = int(dst.c[ch] + FloorDiv(std::int64_t(target.c[ch] - dst.c[ch]) * w, n));
      }
      // 16-bit multiply-fade weighed by alpha, with no graph or bright, recomputes green from (src
      // * d) / 2 - 32 * d, weighed by a * p over 2^21.
      if (mode == 11 && type == 0 && alphaForm && !s.graph && !bright) {
        const int d = dst.c[1];
        out.c[1] = int(d + FloorDiv(std::int64_t((src.c[1] * d) / 2 - 32 * d) * a * p, std::int64_t(1) << 21));
      }
      return keepX | Join(type, out);
    }
    case 2:
    case 3: {
      Channels add{};
      // 32-bit amounts use Mul255 with the parameter alone, or floor(b * W / N) otherwise:
      // parameter and graph at 255 give 255 * 65025 / 65536 = 253 per channel.
      for (int ch = 0; ch < 3; ++ch) {
        if (type == 1) {
          if (onlyP) {
            add.c[ch] = Mul255(p, b.c[ch]);
          } else {
            std::int64_t w, n;
            weight(true, &w, &n);
            add.c[ch] = int(FloorDiv(std::int64_t(b.c[ch]) * w, n));
          }
        } else {
          // 16-bit amounts are built in steps, alpha and graph each over 256 and the parameter
          // last over 255; without a graph, alpha applies to the source before bright.
          int x;
          if (onlyP) x = b.c[ch];
          else if (!s.graph) x = bright ? Mul255(brightOf[ch], src.c[ch] * a / 256) : src.c[ch] * a / 256;
          else if (!alphaForm) x = b.c[ch] * g / 256;
          else x = b.c[ch] * g * a / 65536;
          add.c[ch] = Mul255(p, x);
        }
      }
      return mode == 2 ? ModelAdd(type, t.dst, add) : ModelSub(type, t.dst, add);
    }
    case 4: {
      std::int64_t w, n;
      weight(false, &w, &n);
      for (int ch = 0; ch < 3; ++ch)
        out.c[ch] = int(FloorDiv(std::int64_t(b.c[ch]) * dst.c[ch] * w, n << Bits(type, ch)));
      return keepX | Join(type, out);
    }
    default:
      return {};
  }
}

std::vector<std::uint32_t> ModelRule(const RuleSetup& s, const std::vector<Texel>& texels) {
  std::vector<std::uint32_t> out;
  // A pixel the model leaves alone keeps its destination word.
  for (const Texel& t : texels) out.push_back(ModelPixel(s, t).value_or(t.dst));
  return out;
}

// Values worked out by hand from the rules; each is checked against the
// renderer and against the model.
struct HandCase {
  const char* name;
  RuleSetup setup;
  Texel texel;
  std::uint32_t expected;
};

RuleSetup Setup32(Kind kind, int mode, int p, bool graph = false, bool key = false, std::uint32_t bright = 0xFFFFFF,
                  std::uint32_t keyColour = 0) {
  // trans and keyFlag both follow key; palette sources start with 256 black entries, which the
  // hand cases overwrite where needed.
  RuleSetup s{1, kind, mode, p, bright, graph, key, key, keyColour, {}};
  if (kind == Kind::kPalette) s.palette.assign(256, 0);
  return s;
}
RuleSetup Setup16(Kind kind, int mode, int p, bool graph = false, bool key = false, std::uint32_t bright = 0xFFFFFF,
                  std::uint32_t keyColour = 0) {
  RuleSetup s = Setup32(kind, mode, p, graph, key, bright, keyColour);
  s.colorType = 0;
  return s;
}

const std::vector<HandCase>& HandCases() {
  // Built once, on the first call, and kept in a static.
  static const std::vector<HandCase> cases = [] {
    std::vector<HandCase> c;
    const Kind D = Kind::kDirect, A = Kind::kDirectAlpha, P = Kind::kPalette;
    // 32-bit destinations.
    c.push_back({"blend 128: 255 over 0", Setup32(D, 1, 128), {0x000000FF, 0, 0, 0x00000000}, 0x0000007F});
    c.push_back({"blend 254: 255 over 0", Setup32(D, 1, 254), {0x000000FF, 0, 0, 0x00000000}, 0x000000FD});
    c.push_back({"blend 1: 0 over 100", Setup32(D, 1, 1), {0x00000000, 0, 0, 0x00000064}, 0x00000063});
    c.push_back({"blend 1: 200 over 100", Setup32(D, 1, 1), {0x000000C8, 0, 0, 0x00000064}, 0x00000064});
    // Blend at 255 follows the copy rules, yet the graph of 255 still weighs: 255 * 255 / 256 =
    // 254.
    c.push_back({"blend 255 graph 255", Setup32(D, 1, 255, true), {0x000000FF, 0, 255, 0x00000000}, 0x000000FE});
    // Alpha 255 without the key weighs 255 / 256, giving 0xFE channels, and the destination's top
    // byte 0x12 stays.
    c.push_back({"alpha 255 key off", Setup32(A, 0, 255), {0xFFFFFFFF, 0, 0, 0x12000000}, 0x12FEFEFE});
    // With the key on, alpha 255 is a plain copy, so the source word is written whole, alpha byte
    // included.
    c.push_back({"alpha 255 key on", Setup32(A, 0, 255, false, true), {0xFFFFFFFF, 0, 0, 0x12000000}, 0xFFFFFFFF});
    // Alpha sources never compare the key colour, so a texel equal to it is drawn.
    c.push_back({"alpha key word drawn", Setup32(A, 0, 255, false, true, 0xFFFFFF, 0xFF102030),
                 {0xFF102030, 0, 0, 0x00000000}, 0xFF102030});
    c.push_back({"alpha 0 key on skipped", Setup32(A, 0, 255, false, true), {0x00FFFFFF, 0, 0, 0x00112233}, 0x00112233});
    c.push_back({"add graph at most 253", Setup32(D, 2, 255, true), {0x00FFFFFF, 0, 255, 0}, 0x00FDFDFD});
    c.push_back({"add 255 full", Setup32(D, 2, 255), {0x00FFFFFF, 0, 0, 0}, 0x00FFFFFF});
    // Entry 7 is black, so 0 is subtracted: blue 0x78, green 2 * 0x2B + 1 = 0x57, red 2 * 0x1A + 1
    // = 0x35, and the top byte 0x12 is dropped.
    c.push_back({"palette subtract 0", Setup32(P, 3, 0), {7, 0, 0, 0x12345678}, 0x00355778});
    c.push_back({"multiply white 255", Setup32(D, 4, 9), {0x00FFFFFF, 0, 0, 0x00FF80FF}, 0x00FE7FFE});
    // Mode 4 is not among the modes where alpha 0 skips, so alpha 0 weighs the product to 0 and
    // only the top byte 0x44 remains.
    c.push_back({"multiply alpha 0 key on", Setup32(A, 4, 9, false, true), {0x00FFFFFF, 0, 0, 0x44FFFFFF}, 0x44000000});
    c.push_back({"invert 255 black", Setup32(D, 10, 255), {0x00000000, 0, 0, 0x00000000}, 0x00FEFEFE});
    // Black times 0xC8 is 0, so the pixel moves halfway there: 200 - 100 = 100.
    c.push_back({"mulfade 128", Setup32(D, 11, 128), {0x00000000, 0, 0, 0x00C8C8C8}, 0x00646464});
    c.push_back({"mulfade 0", Setup32(D, 11, 0), {0x00000000, 0, 0, 0x00C8C8C8}, 0x00C8C8C8});
    {
      // Bright keeps red only: 0x56 * 255 / 255 stays 0x56, green and blue become 0, and the top
      // byte 0x77 is kept.
      HandCase h{"bright red only", Setup32(P, 0, 255, false, false, 0x00FF0000), {3, 0, 0, 0x77000000}, 0x77560000};
      h.setup.palette[3] = 0x00563412;
      c.push_back(h);
    }
    // 16-bit destinations.
    c.push_back({"16 blend 128 green up", Setup16(D, 1, 128), {0x07E0, 0, 0, 0x0000}, 31u << 5});
    c.push_back({"16 blend 128 green down", Setup16(D, 1, 128), {0x0000, 0, 0, 0x07E0}, 32u << 5});
    // With a graph the 16-bit blend floors both ways: 31 * 32640 / 65536 gives 15 going up, and 31
    // plus floor(-15.4) gives 15 going down.
    c.push_back({"16 blend graph red up", Setup16(D, 1, 128, true), {0xF800, 0, 255, 0x0000}, 15u << 11});
    c.push_back({"16 blend graph red down", Setup16(D, 1, 128, true), {0x0000, 0, 255, 0xF800}, 15u << 11});
    c.push_back({"16 copy graph 255", Setup16(D, 0, 255, true), {0xFFFF, 0, 255, 0x0000}, 0xF7DE});
    c.push_back({"16 alpha 255 key off", Setup16(A, 0, 255), {0xFFFF, 255, 0, 0x0000}, 0xF7DE});
    // With the key on and alpha 255, the whole word 0xFFFF is copied, against 0xF7DE without the
    // key.
    c.push_back({"16 alpha 255 key on", Setup16(A, 0, 255, false, true), {0xFFFF, 255, 0, 0x0000}, 0xFFFF});
    c.push_back({"16 add halves", Setup16(D, 2, 255), {0x8410, 0, 0, 0x8410}, 0xFFFF});
    {
      HandCase h{"16 palette subtract 0 black", Setup16(P, 3, 0), {5, 0, 0, 0x0000}, 0x0800};
      h.setup.palette[5] = 0xFFFF;
      c.push_back(h);
      h.name = "16 palette subtract 0 white";
      h.texel.dst = 0xFFFF;
      h.expected = 0xFFDF;
      c.push_back(h);
    }
    // Direct subtract at 0 is refused, so the destination 0x1234 remains.
    c.push_back({"16 direct subtract 0", Setup16(D, 3, 0), {0xFFFF, 0, 0, 0x1234}, 0x1234});
    // 16-bit white times white: 31 * 31 >> 5 = 30 and 63 * 63 >> 6 = 62, so 0xF7DE.
    c.push_back({"16 multiply white", Setup16(D, 4, 0), {0xFFFF, 0, 0, 0xFFFF}, 0xF7DE});
    c.push_back({"16 multiply alpha 0", Setup16(A, 4, 0), {0xFFFF, 0, 0, 0xFFFF}, 0x0000});
    c.push_back({"16 multiply alpha 0 key", Setup16(A, 4, 0, false, true), {0xFFFF, 0, 0, 0xFFFF}, 0x0000});
    // At 255 the 16-bit invert reaches its target exactly: 0x1234 has channels 2, 17 and 20, which
    // invert to 29, 46 and 11, giving 0xEDCB.
    c.push_back({"16 invert 255", Setup16(D, 10, 255), {0x1234, 0, 0, 0x5555}, 0xEDCB});
    // Graph and parameter at 255 weigh 65025 / 65536: inverted red and blue 31 become 30, and
    // inverted green 0 stays 0.
    c.push_back({"16 invert graph up", Setup16(D, 10, 255, true), {0x07E0, 0, 255, 0x0000}, (30u << 11) | 30u});
    c.push_back({"16 invert graph down", Setup16(D, 10, 255, true), {0xFFFF, 0, 255, 0xF800}, 0x0000});
    // The target is 16 * 31 >> 5 = 15, 32 * 63 >> 6 = 31 and 8 * 31 >> 5 = 7, reached exactly at
    // 255.
    c.push_back({"16 mulfade 255", Setup16(D, 11, 255), {(16u << 11) | (32u << 5) | 8u, 0, 0, 0xFFFF},
                 (15u << 11) | (31u << 5) | 7u});
    c.push_back({"16 mulfade 0", Setup16(D, 11, 0), {0x0000, 0, 0, 0xABCD}, 0xABCD});
    // A 16-bit word never equals the key 0x10000, so the black texel is copied.
    c.push_back({"16 key above 16 bits", Setup16(D, 0, 255, false, true, 0xFFFFFF, 0x10000),
                 {0x0000, 0, 0, 0x1111}, 0x0000});
    {
      // No byte index can equal 256, so index 0 draws its entry.
      HandCase h{"palette key above 255", Setup32(P, 0, 255, false, true, 0xFFFFFF, 256), {0, 0, 0, 0x11}, 0x00ABCDEF};
      h.setup.palette[0] = 0x00ABCDEF;
      c.push_back(h);
    }
    // trans without a colour key on the source: key texels are drawn.
    {
      HandCase h{"trans without key flag", Setup32(D, 0, 255, false, true, 0xFFFFFF, 0x00010203),
                 {0x00010203, 0, 0, 0x99}, 0x00010203};
      // trans stays on while the source block's key flag is off.
      h.setup.keyFlag = false;
      c.push_back(h);
    }
    return c;
  }();
  return cases;
}

TEST_F(SoftRotateTest, HandWorkedPixelRules) {
  for (const HandCase& h : HandCases()) {
    SCOPED_TRACE(h.name);
    const std::vector<Texel> one{h.texel};
    EXPECT_EQ(DrawRule(h.setup, one)[0], h.expected);
    EXPECT_EQ(ModelRule(h.setup, one)[0], h.expected) << "model";
  }
}

// Every leaf: destination format x source kind x mode x parameter x blend
// graph x bright x colour key, each over a strip of texels that includes the
// key colour and the alpha values 0, 255 and in between.
TEST_F(SoftRotateTest, EveryLeafFollowsThePixelRules) {
  Lcg rng{12345};
  // Mode 7 stands for a mode without rules.
  const int modes[] = {0, 1, 2, 3, 4, 10, 11, 7};
  const int params[] = {0, 1, 128, 254, 255};
  // No bright, and a bright that scales each channel differently.
  const std::uint32_t brights[] = {0x00FFFFFF, 0x00FF8040};
  for (int type : {1, 0}) {
    for (Kind kind : {Kind::kPalette, Kind::kDirect, Kind::kDirectAlpha}) {
      for (int mode : modes) {
        for (int p : params) {
          for (bool graph : {false, true}) {
            for (std::uint32_t bright : brights) {
              for (bool key : {false, true}) {
                // keyFlag is always on, so trans alone turns the key on and off across the leaves.
                RuleSetup s{type, kind, mode, p, bright, graph, key, true, 0, {}};
                std::vector<Texel> texels;
                const std::uint32_t colourMask = type == 1 ? 0xFFFFFFFFu : 0xFFFFu;
                // 48 texels per strip, over 2 * 3 * 8 * 5 * 2 * 2 * 2 = 1920 leaves.
                for (int i = 0; i < 48; ++i) {
                  Texel t{};
                  t.word = rng.Next() & colourMask;
                  if (kind == Kind::kPalette) t.word &= 0xFF;
                  t.alpha = rng.Next() & 0xFF;
                  // Every eighth texel from index 1 has alpha 0 and every eighth from index 2 has
                  // alpha 255, the values that the key rules treat apart.
                  if (i % 8 == 1) t.alpha = 0;
                  if (i % 8 == 2) t.alpha = 255;
                  // 32-bit alpha sources carry the alpha in the word's top byte.
                  if (type == 1 && kind == Kind::kDirectAlpha) t.word = (t.word & 0x00FFFFFFu) | (t.alpha << 24);
                  // Graph bytes of 255 and 0 come every seventh texel; the rest are random.
                  t.graph = static_cast<std::uint8_t>(i % 7 == 3 ? 255 : (i % 7 == 4 ? 0 : rng.Next()));
                  t.dst = rng.Next() & colourMask;
                  // Every fifth 32-bit destination is made white or black with its random top byte
                  // kept, so both saturation ends are reached.
                  if (type == 1 && i % 5 == 0) t.dst = (t.dst & 0xFF000000u) | (i % 10 == 0 ? 0x00FFFFFFu : 0);
                  texels.push_back(t);
                }
                // Texels 5 and 9 carry the key colour, so skipping is exercised in each keyed
                // leaf.
                s.key = texels[5].word;  // some texels carry the key colour
                texels[9].word = s.key;
                if (kind == Kind::kPalette) {
                  for (int i = 0; i < 256; ++i) s.palette.push_back(rng.Next() & colourMask);
                }
                SCOPED_TRACE(testing::Message() << "type " << type << " kind " << int(kind) << " mode " << mode
                                                << " p " << p << " graph " << graph << " bright " << std::hex
                                                << bright << " key " << key);
                // ASSERT ends the test at the first leaf that differs, with its trace.
                ASSERT_EQ(DrawRule(s, texels), ModelRule(s, texels));
              }
            }
          }
        }
      }
    }
  }
}

}  // namespace

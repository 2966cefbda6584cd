// Software triangles: which pixels a triangle covers (vertex order, shared
// quad diagonals, clipping, negative positions), texel mapping and its bounds,
// refusals, and the pixel arithmetic of every blend mode in every span
// variant, checked against a small scalar model written from each blend
// mode's per-channel formula.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "MdMemImg.h"
#include "MdMemImgDrawFunction3.h"
#include "MemImgTestSupport.h"

namespace MD_FILE_LOCAL {

using namespace MdLib;
using memimg_test::ScopedMemImg;

// ---- images -------------------------------------------------------------------


int BytesPerPixel(const MEMIMG& image) {
  // Pixel size follows the block's flags in order: a palette image stores one index byte whatever
  // its colour type; colour type 0 is two bytes, or four when it has alpha (the model reads that
  // texel's colour from the low half and its alpha from byte 2); type 1 is four bytes; type 2 is
  // one byte, and any other type two.
  const MemImgPixelBlock& b = *image.block;
  if (b.usePalette) return 1;
  if (b.colorType == 0) return b.hasAlpha ? 4 : 2;
  if (b.colorType == 1) return 4;
  return b.colorType == 2 ? 1 : 2;
}

std::uint32_t Get(const MEMIMG& image, int x, int y) {
  const int bpp = BytesPerPixel(image);
  std::uint32_t v = 0;
  // The offset uses the block's pitch rather than width times pixel size, so padded rows are
  // addressed correctly; the bytes of v not copied into stay zero.
  std::memcpy(&v, image.pixels + y * image.block->pitch + x * bpp, bpp);
  return v;
}

void Put(MEMIMG& image, int x, int y, std::uint32_t v) {
  const int bpp = BytesPerPixel(image);
  // Only the first bpp bytes of v's storage are written, so the bits of a value that do not fit a
  // narrower pixel are dropped.
  std::memcpy(image.pixels + y * image.block->pitch + x * bpp, &v, bpp);
}

void FillImage(MEMIMG& image, std::uint32_t v) {
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) Put(image, x, y, v);
}

void MakeTarget(ScopedMemImg& img, int colorType, int w, int h, std::uint32_t fill) {
  // An ASSERT inside a void helper returns only from the helper; the calling test carries on with
  // an unfilled image.
  ASSERT_EQ(CreateMemImg(img.get(), w, h, colorType), 0);
  FillImage(img.image, fill);
}

// A direct source (alpha 0/1) or a palette source; colour key on with `key`.
void MakeSource(ScopedMemImg& img, int colorType, int w, int h, bool palette, bool alpha, std::uint32_t key) {
  // The colour key is stored with the image; the palette and alpha flags are passed as 1 or 0.
  ASSERT_EQ(SetupMemImg(img.get(), w, h, -1, key, colorType, palette ? 1 : 0, alpha ? 1 : 0, 0, nullptr), 0);
}

std::vector<std::uint32_t> Snapshot(const MEMIMG& image) {
  // Row-major order, so entry y * width + x holds pixel (x, y), which CheckVariant relies on when
  // it looks up the old pixel.
  std::vector<std::uint32_t> v;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) v.push_back(Get(image, x, y));
  return v;
}

using PixelSet = std::set<std::pair<int, int>>;

// Pixels that differ from `fill`.
PixelSet Changed(const MEMIMG& image, std::uint32_t fill) {
  // A drawn pixel whose new value equals the fill is indistinguishable from an untouched one, so
  // callers pick fills and colours that differ.
  PixelSet s;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x)
      if (Get(image, x, y) != fill) s.insert({x, y});
  return s;
}

// Rows given as [first column, last column] from row 0 down.
PixelSet RowsOf(const std::vector<std::pair<int, int>>& rows, int firstRow = 0) {
  // Both bounds are inclusive: {{0, 4}, {0, 3}} yields 5 + 4 = 9 pixels on rows 0 and 1.
  PixelSet s;
  for (std::size_t r = 0; r < rows.size(); ++r)
    for (int x = rows[r].first; x <= rows[r].second; ++x) s.insert({x, static_cast<int>(r) + firstRow});
  return s;
}

// Texture coordinates default to 0, which suits flat triangles where they are not read.
SoftTriVertex V(int x, int y, int u = 0, int v = 0) { return SoftTriVertex{x, y, u, v}; }

void Triangle(MEMIMG& target, const MEMIMG* source, SoftTriVertex a, SoftTriVertex b, SoftTriVertex c,
              int trans = 0, const MEMIMG* blend = nullptr, std::uint32_t color = 0) {
  const SoftTriVertex v[3] = {a, b, c};
  // SoftDrawTriangle takes the vertices as one three-element array, so they are copied into one
  // here.
  SoftDrawTriangle(&target, source, v, trans, blend, color);
}

// Draw state set per test; every test starts from mode 0 over the whole
// target without bright.
class SoftTriangle : public ::testing::Test {
 protected:
  // The lookup tables are built once for the whole suite, before any test draws.
  static void SetUpTestSuite() { BuildSoftDrawTables(); }
  // Blend mode, bright, clip and weight table are global draw state that tests change, so each
  // test resets them here.
  void SetUp() override {
    SetClip(0, 0, 64, 64);
    SetSoftDrawBlendMode(0, 255);
    SetSoftDrawBright(0xFFFFFF);
    SetSoftBlendGraphParam(128, 255);  // weight = byte
  }
  // Right and bottom are exclusive, as the inside test in ClippedSpansKeepTheirTexels shows.
  static void SetClip(int l, int t, int r, int b) {
    const BaseImageRect rect{l, t, r, b};
    SetSoftDrawClipRect(&rect);
  }
};

// ---- coverage -----------------------------------------------------------------

TEST_F(SoftTriangle, FlatTriangleCoversFourteenPixelsInEveryVertexOrder) {
  const SoftTriVertex p[3] = {V(0, 0), V(4, 0), V(0, 4)};
  // Row y covers columns 0..4 - y and the row of vertex (0, 4) is not drawn: 5 + 4 + 3 + 2 = 14
  // pixels.
  const PixelSet expected = RowsOf({{0, 4}, {0, 3}, {0, 2}, {0, 1}});
  ASSERT_EQ(expected.size(), 14u);
  const int orders[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
  for (const auto& o : orders) {
    // Both a 16-bit and a 32-bit target are drawn in every order.
    for (int type : {0, 1}) {
      ScopedMemImg t;
      MakeTarget(t, type, 8, 8, 0);
      Triangle(t.image, nullptr, p[o[0]], p[o[1]], p[o[2]], 0, nullptr, 0x1234);
      EXPECT_EQ(Changed(t.image, 0), expected) << o[0] << o[1] << o[2] << " type " << type;
      // SetUp's bright of 0xFFFFFF leaves the flat colour as given, because 255 * f / 255 = f for
      // every channel.
      EXPECT_EQ(Get(t.image, 0, 0), 0x1234u);
    }
  }
}

TEST_F(SoftTriangle, CoverageOfOtherShapes) {
  struct Case {
    const char* name;
    SoftTriVertex a, b, c;
    PixelSet expected;
  };
  const Case cases[] = {
      // Flat bottom: the bottom edge's row is not drawn.
      {"flat bottom", V(0, 0), V(0, 4), V(4, 4), RowsOf({{0, 0}, {0, 1}, {0, 2}, {0, 3}})},
      // Middle vertex on the right (general case): rows 0..5, the long edge
      // x = 0, the short edges through (4, 2).
      {"middle right", V(0, 0), V(4, 2), V(0, 6), RowsOf({{0, 0}, {0, 2}, {0, 4}, {0, 3}, {0, 2}, {0, 1}})},
      // Middle vertex on the left: mirror image around column 4.
      {"middle left", V(4, 0), V(0, 2), V(4, 6), RowsOf({{4, 4}, {2, 4}, {0, 4}, {1, 4}, {2, 4}, {3, 4}})},
      // Degenerate: collinear or coincident vertices.
      {"collinear", V(0, 0), V(2, 2), V(4, 4), {}},
      {"coincident", V(1, 1), V(1, 1), V(5, 3), {}},
      {"one row", V(0, 3), V(5, 3), V(2, 3), {}},
  };
  for (const Case& c : cases) {
    ScopedMemImg t;
    MakeTarget(t, 1, 8, 8, 0);
    // An all-ones colour on a target filled with 0 makes every drawn pixel show.
    Triangle(t.image, nullptr, c.a, c.b, c.c, 0, nullptr, 0xFFFFFFFFu);
    EXPECT_EQ(Changed(t.image, 0), c.expected) << c.name;
  }
}

// A 4 x 4 quad as the front end draws it: triangle (TL, TR, BL) then
// (TR, BL, BR), u and v running 0..4 over a 4 x 4 texture.
void DrawQuad(MEMIMG& target, const MEMIMG& source, int x0, int y0, int size, int trans = 0,
              const MEMIMG* blend = nullptr) {
  // The shared edge is the TR–BL diagonal; u runs 0..w left to right and v 0..h top to bottom, one
  // texel per pixel when size equals the texture size.
  const int w = source.width, h = source.height;
  Triangle(target, &source, V(x0, y0, 0, 0), V(x0 + size, y0, w, 0), V(x0, y0 + size, 0, h), trans, blend);
  Triangle(target, &source, V(x0 + size, y0, w, 0), V(x0, y0 + size, 0, h), V(x0 + size, y0 + size, w, h), trans,
           blend);
}

TEST_F(SoftTriangle, TexturedQuadMapsTexelsOneToOneAndDrawsTheDiagonalTwice) {
  ScopedMemImg src;
  MakeSource(src, 1, 4, 4, false, false, 0);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) Put(src.image, x, y, 0x00010000u * (y + 1) + 0x100u * (x + 1) + 1);

  ScopedMemImg t;
  MakeTarget(t, 1, 6, 6, 0);
  DrawQuad(t.image, src.image, 0, 0, 4);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 6; ++x) {
      // Outside the 4 x 4 quad nothing is expected; column 4 of row 0 lies in the first triangle's
      // shape but is expected untouched, matching the rule that texels outside the source leave
      // the target alone.
      const std::uint32_t expected = (x < 4 && y < 4) ? Get(src.image, x, y) : 0u;
      EXPECT_EQ(Get(t.image, x, y), expected) << x << "," << y;
    }

  // Additively, the pixels that both triangles draw show twice.
  SetSoftDrawBlendMode(2, 255);
  ScopedMemImg one;
  MakeSource(one, 1, 4, 4, false, false, 0);
  // Each texel is 1 in blue, so at p = 255 each draw adds Mul(255, 1) = 1 and the count of draws
  // shows directly.
  FillImage(one.image, 0x00000001u);
  ScopedMemImg sum;
  MakeTarget(sum, 1, 6, 6, 0);
  DrawQuad(sum.image, one.image, 0, 0, 4);
  const PixelSet diagonal = {{3, 1}, {2, 2}, {1, 3}};
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 6; ++x) {
      std::uint32_t expected = 0;
      // Pixels with x + y = 4 inside the quad are drawn by both triangles and sum to 2; every
      // other quad pixel is drawn once.
      if (x < 4 && y < 4) expected = diagonal.count({x, y}) ? 2u : 1u;
      EXPECT_EQ(Get(sum.image, x, y), expected) << x << "," << y;
    }
}

TEST_F(SoftTriangle, PermutedVerticesDrawTheSamePixelsAndTexels) {
  ScopedMemImg src;
  MakeSource(src, 0, 8, 8, false, false, 0);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) Put(src.image, x, y, 0x0800u * y + x + 1);
  // No two vertices share a column, so every order has the same reference.
  const SoftTriVertex p[3] = {V(1, 0, 0, 0), V(7, 3, 6, 3), V(3, 7, 2, 7)};
  ScopedMemImg first;
  // The fill 0xFFFF is above every texel value used here (at most 0x0800 * 7 + 8), so untouched
  // pixels stay distinguishable.
  MakeTarget(first, 0, 10, 10, 0xFFFF);
  Triangle(first.image, &src.image, p[0], p[1], p[2]);
  const std::vector<std::uint32_t> reference = Snapshot(first.image);
  // Guards against a reference that draws almost nothing, which would make the order comparisons
  // trivially pass.
  EXPECT_GT(Changed(first.image, 0xFFFF).size(), 10u);
  // The identity order is missing because it produced the reference.
  const int orders[5][3] = {{0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
  for (const auto& o : orders) {
    ScopedMemImg t;
    MakeTarget(t, 0, 10, 10, 0xFFFF);
    Triangle(t.image, &src.image, p[o[0]], p[o[1]], p[o[2]]);
    EXPECT_EQ(Snapshot(t.image), reference) << o[0] << o[1] << o[2];
  }
}

TEST_F(SoftTriangle, ClippedSpansKeepTheirTexels) {
  ScopedMemImg src;
  MakeSource(src, 1, 8, 8, false, false, 0);
  // Distinct texel values, so a clipped span that started reading from the wrong u or v would
  // show.
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) Put(src.image, x, y, 0x100u * y + x + 0x10000u);
  // Rectangles clip from the left, from the top, from the right and bottom, from all sides, and
  // down to the single pixel (1, 1).
  const BaseImageRect clips[] = {{2, 0, 8, 8}, {0, 3, 8, 8}, {0, 0, 5, 6}, {3, 2, 6, 7}, {1, 1, 2, 2}};
  for (const BaseImageRect& clip : clips) {
    SetClip(clip.left, clip.top, clip.right, clip.bottom);
    ScopedMemImg t;
    MakeTarget(t, 1, 8, 8, 0);
    DrawQuad(t.image, src.image, 0, 0, 8);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) {
        const bool inside = x >= clip.left && x < clip.right && y >= clip.top && y < clip.bottom;
        EXPECT_EQ(Get(t.image, x, y), inside ? Get(src.image, x, y) : 0u)
            << x << "," << y << " clip " << clip.left << "," << clip.top << "," << clip.right << "," << clip.bottom;
      }
  }
  // A clip rectangle reaching outside the target is held to the target.
  SetClip(-5, -5, 100, 100);
  ScopedMemImg t;
  MakeTarget(t, 1, 4, 4, 0);
  // A triangle far larger than the target, under a clip wider than it, must fill all 4 x 4 = 16
  // pixels and nothing beyond.
  Triangle(t.image, nullptr, V(-10, -10), V(20, -10), V(-10, 20), 0, nullptr, 7);
  EXPECT_EQ(Changed(t.image, 0).size(), 16u);
}

TEST_F(SoftTriangle, ShapesAboveAndLeftOfTheImageKeepTheirPlace) {
  // The flat triangle moved by (-1, -1): rows -1..2, columns from -1.
  ScopedMemImg t;
  MakeTarget(t, 1, 8, 8, 0);
  Triangle(t.image, nullptr, V(-1, -1), V(3, -1), V(-1, 3), 0, nullptr, 5);
  // Row y of the shifted triangle is row y + 1 of the original, which covers columns 0..3 - y;
  // shifted left by one and clipped at 0 that is 0..2 - y, and row 3 is the undrawn bottom row.
  EXPECT_EQ(Changed(t.image, 0), RowsOf({{0, 2}, {0, 1}, {0, 0}}));

  // A quad at (-1, -1): pixel (x, y) shows texel (x + 1, y + 1).
  ScopedMemImg src;
  MakeSource(src, 1, 4, 4, false, false, 0);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) Put(src.image, x, y, 0x10u * y + x + 1);
  ScopedMemImg q;
  MakeTarget(q, 1, 8, 8, 0);
  DrawQuad(q.image, src.image, -1, -1, 4);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      // Only 3 x 3 pixels remain on the target, since the quad's first row and column lie above
      // and left of it.
      const std::uint32_t expected = (x < 3 && y < 3) ? Get(src.image, x + 1, y + 1) : 0u;
      EXPECT_EQ(Get(q.image, x, y), expected) << x << "," << y;
    }
}

TEST_F(SoftTriangle, TexelsOutsideTheSourceLeaveTheTargetAlone) {
  // u and v from -2 to 6 over a 4 x 4 texture on an 8 x 8 square: only the
  // pixels mapping to texels 0..3 change.
  ScopedMemImg src;
  MakeSource(src, 1, 4, 4, false, false, 0);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) Put(src.image, x, y, 0x100u * y + x + 1);
  ScopedMemImg t;
  // An unusual fill value so any pixel written from outside the texture would differ from it.
  MakeTarget(t, 1, 8, 8, 0xABABABABu);
  // u = x - 2 and v = y - 2 along the square, so only pixels 2..5 in each direction reach texels
  // 0..3.
  Triangle(t.image, &src.image, V(0, 0, -2, -2), V(8, 0, 6, -2), V(0, 8, -2, 6));
  Triangle(t.image, &src.image, V(8, 0, 6, -2), V(0, 8, -2, 6), V(8, 8, 6, 6));
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      const bool inside = x >= 2 && x < 6 && y >= 2 && y < 6;
      EXPECT_EQ(Get(t.image, x, y), inside ? Get(src.image, x - 2, y - 2) : 0xABABABABu) << x << "," << y;
    }
}

TEST_F(SoftTriangle, ExtremeTextureRatiosReadOnlyInsideTheTexture) {
  // Gradients far beyond 32 bits and a source wider than 14.18 can address:
  // whatever is drawn comes from the texture, and nothing is read outside it
  // (the sanitizer build checks the reads).
  struct Case {
    int srcW, srcH;
    SoftTriVertex a, b, c;
  };
  const Case cases[] = {
      {9000, 1, V(0, 0, 0, 0), V(16, 0, 9000, 0), V(0, 16, 0, 1)},
      {20000, 1, V(0, 0, 0, 0), V(16, 0, 20000, 0), V(0, 16, 0, 1)},
      {4, 4, V(0, 0, 0, 0), V(1, 0, 8191, 0), V(0, 16, -8192, 8191)},
      {4, 4, V(0, 0, -8192, -8192), V(16, 1, 8191, 8191), V(1, 16, 8191, -8192)},
      {17000, 2, V(-8000, -8000, 0, 0), V(8000, -7000, 17000, 0), V(0, 8000, 0, 2)},
  };
  for (const Case& c : cases) {
    ScopedMemImg src;
    // A palette source with key 999, which no byte index can match, so no texel is skipped.
    MakeSource(src, 1, c.srcW, c.srcH, true, false, 999);
    // Every index byte is 7, so whatever texel is read gives palette entry 7; any other value on
    // the target means a read outside the texture or a wrong write.
    std::memset(src.image.pixels, 7, static_cast<std::size_t>(src.image.block->pitch) * c.srcH);
    static_cast<std::uint32_t*>(src.image.block->palette)[7] = 0x00123456u;
    ScopedMemImg t;
    // The fill has byte 3 set, which no drawn palette colour here has, so the two allowed values
    // cannot be confused.
    MakeTarget(t, 1, 16, 16, 0xFF000000u);
    Triangle(t.image, &src.image, c.a, c.b, c.c);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) {
        const std::uint32_t v = Get(t.image, x, y);
        EXPECT_TRUE(v == 0xFF000000u || v == 0x00123456u) << x << "," << y << " " << std::hex << v;
      }
  }
}

TEST_F(SoftTriangle, BlendImageIsReadOnlyInsideItsBounds) {
  ScopedMemImg src;
  MakeSource(src, 1, 8, 8, false, false, 0);
  FillImage(src.image, 0x00FFFFFFu);
  // Too small: not used, the triangle draws as without a blend image.
  ScopedMemImg small;
  // Type 2 is a one-byte single-channel image; at 4 x 8 it is narrower than the 8 x 8 quad.
  ASSERT_EQ(CreateMemImg(small.get(), 4, 8, 2), 0);
  FillImage(small.image, 0);
  ScopedMemImg withSmall, without;
  MakeTarget(withSmall, 1, 8, 8, 0);
  MakeTarget(without, 1, 8, 8, 0);
  DrawQuad(withSmall.image, src.image, 0, 0, 8, 0, &small.image);
  DrawQuad(without.image, src.image, 0, 0, 8, 0, nullptr);
  // The draw with the undersized blend image must match the draw without one pixel for pixel.
  EXPECT_EQ(Snapshot(withSmall.image), Snapshot(without.image));
  // Large enough: weight 0 everywhere leaves the colours as they were.
  ScopedMemImg big;
  // At 9 x 9 this blend image is at least as large as the drawn area.
  ASSERT_EQ(CreateMemImg(big.get(), 9, 9, 2), 0);
  FillImage(big.image, 0);
  ScopedMemImg weighted;
  MakeTarget(weighted, 1, 8, 8, 0x11223344u);
  DrawQuad(weighted.image, src.image, 0, 0, 8, 0, &big.image);
  // With weight 0, mode 0 gives (s * 0 + d * 256) / 256 = d per channel and keeps the target's
  // byte 3, so every pixel keeps the fill.
  EXPECT_TRUE(Changed(weighted.image, 0x11223344u).empty());
}

// ---- refusals -------------------------------------------------------------------

TEST_F(SoftTriangle, RefusedCallsLeaveTheTargetUntouched) {
  ScopedMemImg src16, src32;
  MakeSource(src16, 0, 4, 4, false, false, 0);
  MakeSource(src32, 1, 4, 4, false, false, 0);
  FillImage(src16.image, 0x1234);
  FillImage(src32.image, 0x123456);
  const SoftTriVertex tri[3] = {V(0, 0, 0, 0), V(4, 0, 4, 0), V(0, 4, 0, 4)};

  // Colour types that differ.
  {
    ScopedMemImg t;
    MakeTarget(t, 1, 4, 4, 0);
    // A 16-bit source on a 32-bit target.
    SoftDrawTriangle(&t.image, &src16.image, tri, 0, nullptr, 0);
    EXPECT_TRUE(Changed(t.image, 0).empty());
  }
  // Palette target, target with alpha, single-channel target.
  {
    ScopedMemImg t;
    // The sixth argument is the palette flag, so this target is a palette image.
    ASSERT_EQ(SetupMemImg(t.get(), 4, 4, -1, 0, 1, 1, 0, 0, nullptr), 0);
    FillImage(t.image, 0);
    SoftDrawTriangle(&t.image, nullptr, tri, 0, nullptr, 0xFF);
    EXPECT_TRUE(Changed(t.image, 0).empty());
  }
  {
    ScopedMemImg t;
    // Here the alpha flag is set instead, giving a target with alpha; both a flat and a textured
    // draw must be refused.
    ASSERT_EQ(SetupMemImg(t.get(), 4, 4, -1, 0, 1, 0, 1, 0, nullptr), 0);
    FillImage(t.image, 0);
    SoftDrawTriangle(&t.image, nullptr, tri, 0, nullptr, 0xFF);
    SoftDrawTriangle(&t.image, &src32.image, tri, 0, nullptr, 0);
    EXPECT_TRUE(Changed(t.image, 0).empty());
  }
  {
    ScopedMemImg t;
    // Type 2 gives a single-channel target.
    ASSERT_EQ(CreateMemImg(t.get(), 4, 4, 2), 0);
    FillImage(t.image, 0);
    SoftDrawTriangle(&t.image, nullptr, tri, 0, nullptr, 0xFF);
    EXPECT_TRUE(Changed(t.image, 0).empty());
  }
  // Blend modes without spans, and the parameter values that draw nothing.
  struct ModeCase {
    int mode, param;
    bool palette;  // palette source (mode 3 at p = 0 draws with one)
  };
  // Modes 1 and 2 draw nothing at p = 0 with any source; mode 3 at p = 0 is refused with a direct
  // source, while the palette case is checked in HandWorkedPixels.
  const ModeCase refused[] = {{5, 128, false}, {6, 128, false}, {7, 128, false}, {8, 128, false},
                              {9, 128, false}, {12, 128, false}, {-1, 128, false}, {1, 0, false},
                              {2, 0, false},   {2, 0, true},      {3, 0, false}};
  ScopedMemImg pal;
  MakeSource(pal, 1, 4, 4, true, false, 999);
  // Every index is 1, pointing at a mid-grey entry that would change the target if drawn.
  std::memset(pal.image.pixels, 1, pal.image.block->pitch * 4);
  static_cast<std::uint32_t*>(pal.image.block->palette)[1] = 0x00808080u;
  for (const ModeCase& m : refused) {
    SetSoftDrawBlendMode(m.mode, m.param);
    const MEMIMG* textured = m.palette ? &pal.image : &src32.image;
    // Each refused setting is tried with a flat triangle (null source) and a textured one.
    for (const MEMIMG* source : {static_cast<const MEMIMG*>(nullptr), textured}) {
      ScopedMemImg t;
      MakeTarget(t, 1, 4, 4, 0x01020304u);
      // A colour of 0xFFFFFF would change every pixel if the flat triangle were drawn.
      SoftDrawTriangle(&t.image, source, tri, 0, nullptr, 0xFFFFFF);
      EXPECT_TRUE(Changed(t.image, 0x01020304u).empty()) << "mode " << m.mode << " p " << m.param;
    }
  }
}

TEST_F(SoftTriangle, SourceWithoutColorKeyDrawsWithTransOff) {
  ScopedMemImg src;
  MakeSource(src, 0, 2, 1, false, false, 0x1111);
  Put(src.image, 0, 0, 0x1111);
  Put(src.image, 1, 0, 0x2222);
  // The key flag is cleared after setup, so trans = 1 has nothing to compare against and the texel
  // equal to the stored key must still be drawn.
  src.image.block->useColorKey = 0;
  ScopedMemImg t;
  MakeTarget(t, 0, 2, 1, 0);
  // On a one-row target this triangle covers row 0 columns 0 and 1 with texels 0 and 1.
  Triangle(t.image, &src.image, V(0, 0, 0, 0), V(2, 0, 2, 0), V(0, 1, 0, 1), 1);
  EXPECT_EQ(Get(t.image, 0, 0), 0x1111u);
  EXPECT_EQ(Get(t.image, 1, 0), 0x2222u);
}

TEST(SoftTriangleTruncate, TruncatesTowardZeroAndFlagsOutOfRange) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Values truncate toward zero; anything outside int's range, NaN and both infinities give
  // INT_MIN, so INT_MIN is both the flag and the genuine result of -2147483648.9.
  const std::pair<double, int> cases[] = {
      {2.9, 2},
      {-2.9, -2},
      {0.0, 0},
      {-0.5, 0},
      {2147483647.9, 2147483647},
      {-2147483648.9, std::numeric_limits<int>::min()},
      {2147483648.0, std::numeric_limits<int>::min()},
      {-2147483649.0, std::numeric_limits<int>::min()},
      {1e300, std::numeric_limits<int>::min()},
      {nan, std::numeric_limits<int>::min()},
      {inf, std::numeric_limits<int>::min()},
      {-inf, std::numeric_limits<int>::min()},
  };
  for (const auto& c : cases) EXPECT_EQ(TruncateDoubleToInt(c.first), c.second) << c.first;
}

// ---- pixel arithmetic: a scalar model of each blend mode's formula -------------

enum class Kind { kPalette, kDirect, kAlpha, kFlat };

// One combination of target type, source kind, blend mode and parameter, with blend image (graph),
// bright and trans on or off; brightValue is the bright set for the draw.
struct Variant {
  int type;  // 0: R5G6B5, 1: 32-bit
  Kind kind;
  int mode;
  int p;
  bool graph, bright, trans;
  std::uint32_t brightValue;
};

// Truncating product over 255: Mul(128, 255) = 128, Mul(255, f) = f.
std::int64_t Mul(std::int64_t x, std::int64_t y) { return x * y / 255; }           // multiply table
// Division truncates toward zero, so Scale(254, -31) = -7874 / 255 = -30, not -31.
std::int64_t Scale(std::int64_t p, std::int64_t i) { return p * i / 255; }         // truncates toward zero
// Floor division by 2^n for either sign: FloorShift(-300, 8) = -((300 + 255) >> 8) = -2 =
// floor(-1.17).
std::int64_t FloorShift(std::int64_t v, int n) { return v >= 0 ? v >> n : -((-v + (1LL << n) - 1) >> n); }

struct Channels {
  // Shift and width of each channel, in blue, green, red order.
  int shift[3];  // blue, green, red
  int bits[3];
};
// 32-bit: three 8-bit channels at bits 0, 8 and 16; byte 3 is handled separately.
const Channels kCh32{{0, 8, 16}, {8, 8, 8}};
// R5G6B5: blue 5 bits at 0, green 6 bits at 5, red 5 bits at 11.
const Channels kCh16{{0, 5, 11}, {5, 6, 5}};

bool DrawsAtAll(const Variant& v) {
  // These cases mirror the refused list: no pixel may change.
  if (v.mode == 1 && v.p == 0) return false;
  if (v.mode == 2 && v.p == 0) return false;
  if (v.mode == 3 && v.p == 0 && v.kind != Kind::kPalette) return false;
  return true;
}

// Flat colour preparation: bright folded in once.
std::uint32_t PrepareColor(const Variant& v, std::uint32_t color) {
  const Channels& ch = v.type == 0 ? kCh16 : kCh32;
  // A 32-bit colour keeps its byte 3 unchanged; a 16-bit colour is cut to its low 16 bits.
  std::uint32_t out = v.type == 0 ? 0 : (color & 0xFF000000u);
  if (v.type == 0) color &= 0xFFFF;
  for (int i = 0; i < 3; ++i) {
    const std::int64_t f = (color >> ch.shift[i]) & ((1u << ch.bits[i]) - 1);
    const std::int64_t b = (v.brightValue >> (8 * i)) & 0xFF;
    // The bright byte scales the channel value at its own width: 0xFFFF with bright 0x80 gives red
    // 128 * 31 / 255 = 15, green 128 * 63 / 255 = 31, blue 15, so 0x7800 | 0x03E0 | 0x000F =
    // 0x7BEF.
    out |= static_cast<std::uint32_t>(Mul(b, f)) << ch.shift[i];
  }
  return out;
}

// The new target pixel for one texel, or false when the pixel is skipped.
// raw: palette index, direct pixel, or alpha texel (32-bit word); for a flat
// triangle the prepared colour.
bool ModelPixel(const Variant& v, std::uint32_t raw, const std::uint32_t* palette, std::uint32_t key,
                std::uint32_t w, std::uint32_t dPixel, std::uint32_t* out) {
  // The model decodes the texel and its alpha, applies the skip rules, unpacks source and target
  // per channel, applies the mode's formula, then repacks; on a 32-bit target byte 3 comes from
  // xByte, which keeps the target's byte unless the mode sets it.
  const Channels& ch = v.type == 0 ? kCh16 : kCh32;
  const bool flat = v.kind == Kind::kFlat;
  int mode = v.mode;
  // Mode 1 at full strength is modelled as plain mode 0.
  if (mode == 1 && v.p == 255) mode = 0;
  const std::int64_t p = v.p;

  std::uint32_t S = 0;
  std::int64_t a = 255;
  if (flat) {
    S = raw;
  } else if (v.kind == Kind::kPalette) {
    // For a palette the key is compared with the index, not with the colour it selects.
    if (v.trans && raw == key) return false;
    S = palette[raw];
  } else if (v.kind == Kind::kDirect) {
    if (v.trans && raw == key) return false;
    S = raw;
  } else {
    // A 16-bit alpha texel keeps its colour in the low half and alpha in byte 2; byte 3 is
    // ignored.
    if (v.type == 0) {
      S = raw & 0xFFFF;
      a = (raw >> 16) & 0xFF;
    } else {
      S = raw;
      a = raw >> 24;
    }
    // Modes 4 and 11 still draw an alpha-0 texel with trans on; mode 4 then gives channels 0 and
    // keeps byte 3, as in the "mul alpha 0 trans" case.
    if (v.trans && a == 0 && mode != 4 && mode != 11) return false;
  }
  // Alpha weights only alpha sources, and only trans with alpha 255 drops it: without trans, 255
  // still weighs as 255 / 256, so a white copy gives 255 * 255 / 256 = 254.
  const bool useA = v.kind == Kind::kAlpha && !(v.trans && a == 255);
  // A flat triangle takes no blend image or bright here: its bright was folded into the colour
  // once by PrepareColor.
  const bool useW = v.graph && !flat;
  const bool useBright = v.bright && !flat;

  std::int64_t s[3], d[3], sb[3], br[3], mx[3], res[3];
  for (int i = 0; i < 3; ++i) {
    // Channel maximum: 31, 63 or 255.
    mx[i] = (1 << ch.bits[i]) - 1;
    s[i] = (S >> ch.shift[i]) & mx[i];
    d[i] = (dPixel >> ch.shift[i]) & mx[i];
    br[i] = (v.brightValue >> (8 * i)) & 0xFF;
    sb[i] = useBright ? Mul(br[i], s[i]) : s[i];
  }
  // Byte 3 of a 32-bit target pixel; it is zero for 16-bit targets, where it is never ORed in.
  const std::uint32_t x32 = dPixel & 0xFF000000u;
  std::uint32_t xByte = x32;  // what byte 3 of a 32-bit target becomes
  auto pack = [&](const std::int64_t* c) {
    std::uint32_t r = 0;
    for (int i = 0; i < 3; ++i) r |= static_cast<std::uint32_t>(c[i]) << ch.shift[i];
    return r;
  };
  const std::int64_t W = w, A = a;

  switch (mode) {
    case 0:
      if (!useW && !useA) {
        if (!useBright) {
          *out = v.type == 0 ? (S & 0xFFFF) : S;
          return true;
        }
        for (int i = 0; i < 3; ++i) res[i] = sb[i];
      } else {
        std::int64_t k, K;
        // Both weights combine over 65536: W = A = 255 gives 255 * 255 * 255 / 65536 = 253.
        if (useW && useA) k = W * A, K = 65536;
        else if (useW) k = W, K = 256;
        else k = A, K = 256;
        for (int i = 0; i < 3; ++i) res[i] = (sb[i] * k + d[i] * (K - k)) / K;
      }
      break;
    case 1:
    case 10: {
      std::int64_t t[3];
      for (int i = 0; i < 3; ++i) {
        // Mode 1 moves toward the (brightened) source; mode 10 toward its inverse, with bright
        // applied after inverting, while a flat colour inverts the already prepared value.
        if (mode == 1) t[i] = sb[i];
        else if (flat) t[i] = mx[i] - s[i];
        else t[i] = useBright ? Mul(br[i], mx[i] - s[i]) : mx[i] - s[i];
      }
      for (int i = 0; i < 3; ++i) {
        if (!useW && !useA) {
          // 16-bit truncates toward zero and 32-bit floors: R5G6B5 0x001F toward 0xFFE0 at p = 254
          // gives red Scale(254, 31) = 30, green 62, blue 31 + Scale(254, -31) = 1, packing to
          // 0xF7C1.
          res[i] = v.type == 0 ? d[i] + Scale(p, t[i] - d[i]) : d[i] + FloorShift((t[i] - d[i]) * p, 8);
        } else {
          // Each weight in use multiplies the factor and adds 8 to the shift, so the divisor is
          // 2^8, 2^16 or 2^24.
          const std::int64_t k = p * (useW ? W : 1) * (useA ? A : 1);
          const int n = 8 * (1 + (useW ? 1 : 0) + (useA ? 1 : 0));
          res[i] = d[i] + FloorShift((t[i] - d[i]) * k, n);
        }
      }
      break;
    }
    case 2:
    case 3: {
      std::int64_t q[3];
      for (int i = 0; i < 3; ++i) {
        if (v.type == 1) {
          // 32-bit scales the brightened channel once; with weights the product is shifted by 16
          // or 24 instead of divided by 255.
          if (!useW && !useA) q[i] = Mul(p, sb[i]);
          else if (useW && useA) q[i] = (sb[i] * A * W * p) >> 24;
          else q[i] = (sb[i] * (useW ? W : A) * p) >> 16;
        } else {
          // 16-bit applies alpha, weight and bright to the channel first, then Mul(p, f).
          std::int64_t f;
          if (!useW && !useA) f = sb[i];
          else if (useA && !useW) f = useBright ? Mul(br[i], (s[i] * A) >> 8) : (s[i] * A) >> 8;
          else if (useW && !useA) f = useBright ? (W * Mul(br[i], s[i])) >> 8 : (s[i] * W) >> 8;
          else f = useBright ? (W * Mul(br[i], s[i]) * A) >> 16 : (s[i] * A * W) >> 16;
          q[i] = Mul(p, f);
        }
      }
      // Channel by channel, as the packed arithmetic behaves.
      if (mode == 2) {
        // Green and red add without their lowest bit, which is ORed back in afterwards, while blue
        // adds exactly.
        const std::int64_t top[3] = {mx[0], mx[1] & ~1LL, mx[2] & ~1LL};
        std::int64_t carry = 0;
        // Blue: exact add with saturation.
        std::int64_t sum = q[0] + d[0];
        if (sum > mx[0]) res[0] = mx[0], carry = 1;
        else res[0] = sum, carry = 0;
        for (int i = 1; i < 3; ++i) {
          // A saturated channel carries 1 into the next: 16-bit green 32 + 32 = 64 > 63 gives 62
          // and red 0 + 0 + 1 = 1, so 0x0400 + 0x0400 gives 0x0FC0.
          const std::int64_t g = (q[i] & top[i]) + (d[i] & top[i]) + carry;
          if (g > mx[i]) {
            // Saturated: the fill covers the bits above the channel's lowest
            // bit on 16-bit green (5 of 6 bits), the whole channel otherwise.
            if (v.type == 0 && i == 1) res[i] = 0x3E | carry | ((q[i] | d[i]) & 1);
            else res[i] = mx[i];
            carry = 1;
          } else {
            res[i] = g | ((q[i] | d[i]) & 1);
            carry = 0;
          }
        }
        // On 32-bit the carry out of red lands in byte 3: 100 + 200 saturating in every channel
        // gives 0x01FFFFFF.
        xByte = static_cast<std::uint32_t>(carry) << 24;
      } else {
        // Subtraction clamps each channel at 0; green and red compare halves, and each gets a low
        // bit of 1 when the channel below did not clamp (green only on 32-bit), so white minus
        // white gives 0x00010100.
        const bool blueOk = d[0] >= q[0];
        res[0] = blueOk ? d[0] - q[0] : 0;
        const bool greenOk = (d[1] >> 1) >= (q[1] >> 1);
        res[1] = greenOk ? 2 * ((d[1] >> 1) - (q[1] >> 1)) + (v.type == 1 && blueOk ? 1 : 0) : 0;
        const bool redOk = (d[2] >> 1) >= (q[2] >> 1);
        res[2] = redOk ? 2 * ((d[2] >> 1) - (q[2] >> 1)) + (greenOk ? 1 : 0) : 0;
        // Subtraction clears byte 3 of a 32-bit target.
        xByte = 0;
      }
      break;
    }
    case 4:
      for (int i = 0; i < 3; ++i) {
        const int k = (useW ? 1 : 0) + (useA ? 1 : 0);
        // Product over the channel's full scale, and 8 bits more per weight: 16-bit red with A =
        // 255 gives 31 * 31 * 255 >> 13 = 29.
        res[i] = (sb[i] * d[i] * (useW ? W : 1) * (useA ? A : 1)) >> (ch.bits[i] + 8 * k);
      }
      break;
    case 11:
      for (int i = 0; i < 3; ++i) {
        // The multiplied value that mode 11 fades toward by p.
        const std::int64_t x = (sb[i] * d[i]) >> ch.bits[i];
        if (!useA && !useW) {
          // 32-bit works as (d * 256 + (x - d) * p) >> 8: fading 200 toward 0 at p = 128 gives
          // 100.
          res[i] = v.type == 0 ? d[i] + Scale(p, x - d[i]) : FloorShift((d[i] << 8) + (x - d[i]) * p, 8);
        } else {
          const std::int64_t K = p * (useW ? W : 1) * (useA ? A : 1);
          const int m = 8 * (1 + (useW ? 1 : 0) + (useA ? 1 : 0));
          res[i] = FloorShift((d[i] << m) + (x - d[i]) * K, m);
        }
      }
      // In this one variant green is computed at its bit position, which rounds differently: green
      // 1 over 63 with A = p = 255 gives 1, where the per-channel form gives 0.
      if (v.type == 0 && useA && !useW && !useBright) {
        // Green at its bit position.
        const std::int64_t gt = dPixel & 0x07E0;
        const std::int64_t gx = ((S & 0x07E0) * gt) >> 11;
        res[1] = (FloorShift((gt << 16) + (gx - gt) * p * A, 16) & 0x07E0) >> 5;
      }
      break;
  }
  *out = pack(res);
  // The 32-bit result takes byte 3 from xByte: the target's byte, the add carry, or 0 after a
  // subtraction.
  if (v.type == 1) *out |= xByte;
  return true;
}

std::string Describe(const Variant& v) {
  // Builds the label shown with each failure report so the failing combination can be told apart.
  const char* kinds[] = {"palette", "direct", "alpha", "flat"};
  return std::string("type ") + std::to_string(v.type) + " " + kinds[static_cast<int>(v.kind)] + " mode " +
         std::to_string(v.mode) + " p " + std::to_string(v.p) + (v.graph ? " graph" : "") +
         (v.bright ? " bright" : "") + (v.trans ? " trans" : "");
}

// Draws triangle (0,0,0,0), (N,0,N,0), (0,N,0,N) over an N x N texture: pixel
// (x, y) with x + y <= N and x < N shows texel (x, y), once.
constexpr int kN = 16;

void CheckVariant(const Variant& v, std::mt19937& rng) {
  // A default uniform_int_distribution spans all 32-bit values; each draw below picks a raw value
  // and masks it as needed.
  std::uniform_int_distribution<std::uint32_t> any;
  ScopedMemImg src, blend, target;
  const bool textured = v.kind != Kind::kFlat;
  std::uint32_t key = 0;
  // The model's copy of the palette; it stays zero for non-palette kinds, where ModelPixel does
  // not read it.
  std::uint32_t palette[256] = {};
  if (textured) {
    const bool pal = v.kind == Kind::kPalette;
    const bool alpha = v.kind == Kind::kAlpha;
    MakeSource(src, v.type, kN, kN, pal, alpha, 0);
    for (int y = 0; y < kN; ++y)
      for (int x = 0; x < kN; ++x) {
        std::uint32_t t = any(rng);
        if (pal) t &= 0x0F;  // few indices, so the key matches often
        else if (v.type == 0 && !alpha) t &= 0xFFFF;
        if (alpha) {
          // Alpha 0 and 255 often; the 16-bit texel's byte 3 is junk.
          const std::uint32_t pick = any(rng) % 4;
          // Alpha is 0 a quarter of the time, 255 a quarter, and otherwise random, so both edge
          // values are well covered.
          const std::uint32_t av = pick == 0 ? 0 : pick == 1 ? 255 : (any(rng) & 0xFF);
          // The 16-bit alpha texel puts alpha in byte 2 and keeps random junk in byte 3.
          t = v.type == 0 ? ((t & 0xFF00FFFFu) | (av << 16)) : ((t & 0x00FFFFFFu) | (av << 24));
        }
        Put(src.image, x, y, t);
      }
    // The key value repeated over a fifth of the texture, so that it matches
    // often (for alpha sources it must make no difference).
    const std::uint32_t keyTexel = Get(src.image, 0, 0);
    for (int y = 0; y < kN; ++y)
      for (int x = 0; x < kN; ++x)
        if (!pal && any(rng) % 5 == 0) Put(src.image, x, y, keyTexel);
    if (pal) {
      auto* entries = static_cast<std::uint8_t*>(src.image.block->palette);
      for (int i = 0; i < 256; ++i) {
        palette[i] = v.type == 0 ? (any(rng) & 0xFFFF) : (any(rng) & 0x00FFFFFF);
        // Each entry is written into the image's palette at the entry width (two or four bytes)
        // and mirrored in the model's table.
        std::memcpy(entries + i * (v.type == 0 ? 2 : 4), &palette[i], v.type == 0 ? 2 : 4);
      }
      // Indices are masked to 0..15, so index 3 hits the key about one pixel in sixteen.
      key = 3;
    } else {
      key = keyTexel;
    }
    // The key is set after MakeSource, which created the source with key 0.
    src.image.block->colorKey = key;
    // The blend image is only made for textured kinds; flat variants with graph are skipped by the
    // caller.
    ASSERT_EQ(CreateMemImg(blend.get(), kN, kN, 2), 0);
    for (int y = 0; y < kN; ++y)
      for (int x = 0; x < kN; ++x) {
        const std::uint32_t pick = any(rng) % 6;
        // Weight bytes 0 and 255 each come up about one pixel in six.
        Put(blend.image, x, y, pick == 0 ? 0 : pick == 1 ? 255 : any(rng) & 0xFF);
      }
  }
  MakeTarget(target, v.type, kN, kN, 0);
  for (int y = 0; y < kN; ++y)
    for (int x = 0; x < kN; ++x) {
      const std::uint32_t pick = any(rng) % 8;
      // Target pixels include all-zero and all-one values often, to reach saturation and clamping
      // edges.
      std::uint32_t d = pick == 0 ? 0 : pick == 1 ? 0xFFFFFFFFu : any(rng);
      Put(target.image, x, y, v.type == 0 ? d & 0xFFFF : d);
    }
  const std::vector<std::uint32_t> before = Snapshot(target.image);
  const std::uint32_t color = v.type == 0 ? (any(rng) & 0xFFFF) : any(rng);

  SetSoftDrawBlendMode(v.mode, v.p);
  SetSoftDrawBright(v.brightValue);
  // A weight table that is not the identity.
  for (int i = 0; i < 256; ++i) SoftDrawState.blendGraphTable[i] = static_cast<std::uint8_t>((i * 7 + 3) & 0xFF);
  // Ends pinned at 0 and 255, so the zero and full weights still occur.
  SoftDrawState.blendGraphTable[0] = 0;
  SoftDrawState.blendGraphTable[255] = 255;

  // Covers pixels with x + y <= kN and x < kN, each reading texel (x, y) once.
  const SoftTriVertex tri[3] = {V(0, 0, 0, 0), V(kN, 0, kN, 0), V(0, kN, 0, kN)};
  SoftDrawTriangle(&target.image, textured ? &src.image : nullptr, tri, v.trans ? 1 : 0,
                   v.graph ? &blend.image : nullptr, color);

  const std::uint32_t prepared = PrepareColor(v, color);
  int mismatches = 0;
  for (int y = 0; y < kN; ++y)
    for (int x = 0; x < kN; ++x) {
      const std::uint32_t d = before[y * kN + x];
      std::uint32_t expected = d;
      // Pixels off the triangle, refused variants and skipped texels all keep the old value.
      if (DrawsAtAll(v) && x + y <= kN) {
        const std::uint32_t raw = textured ? Get(src.image, x, y) : prepared;
        // Without a blend image w is 0, which ModelPixel ignores since useW is false.
        const std::uint32_t w = v.graph && textured ? SoftDrawState.blendGraphTable[Get(blend.image, x, y)] : 0;
        std::uint32_t value;
        if (ModelPixel(v, raw, palette, key, w, d, &value)) expected = value;
      }
      const std::uint32_t got = Get(target.image, x, y);
      // Only the first three mismatches per variant are reported, which keeps the output short.
      if (got != expected && ++mismatches <= 3) {
        ADD_FAILURE() << Describe(v) << " at " << x << "," << y << ": got 0x" << std::hex << got << " expected 0x"
                      << expected << " over 0x" << d
                      << (textured ? " texel 0x" + std::to_string(Get(src.image, x, y)) : std::string());
      }
    }
}

TEST_F(SoftTriangle, EveryVariantFollowsTheBlendFormulas) {
  // A fixed seed keeps every run drawing the same pixels.
  std::mt19937 rng(1234);
  const int modes[] = {0, 1, 2, 3, 4, 10, 11};
  const int params[] = {0, 1, 128, 254, 255};
  for (int type : {0, 1})
    for (Kind kind : {Kind::kPalette, Kind::kDirect, Kind::kAlpha, Kind::kFlat})
      for (int mode : modes)
        for (int p : params)
          for (int flags = 0; flags < 8; ++flags) {
            // Flag bit 0 is graph, bit 1 bright, bit 2 trans; bright starts as 0xFFFFFF, which
            // leaves colours as they are.
            Variant v{type, kind, mode, p, (flags & 1) != 0, (flags & 2) != 0, (flags & 4) != 0, 0xFFFFFFu};
            if (kind == Kind::kFlat && (v.graph || v.trans)) continue;  // the flat spans ignore both
            // A bright with different bytes per channel, so a channel-order error shows.
            if (v.bright) v.brightValue = 0x5AC080u;
            CheckVariant(v, rng);
          }
}

// ---- hand-worked pixels ------------------------------------------------------------

struct HandCase {
  const char* name;
  int type;
  Kind kind;
  int mode, p;
  bool trans;
  std::uint32_t bright;
  // Weight uses the blend byte directly under SetSoftBlendGraphParam(128, 255).
  int weight;            // -1: no blend image
  std::uint32_t texel;   // palette entry, direct pixel or alpha texel; flat colour
  std::uint32_t target;
  std::uint32_t expected;
};

TEST_F(SoftTriangle, HandWorkedPixels) {
  // The expectations follow the model's formulas; for instance "alpha p1" floors: blue 200 toward
  // 100 gives 200 + floor(-100 / 256) = 199, while red 100 toward 200 gives 100 + floor(100 / 256)
  // = 100.
  const HandCase cases[] = {
      // Mode 0: whole texel with a = 255 and trans on, X included.
      {"copy alpha 255 trans", 1, Kind::kAlpha, 0, 0, true, 0xFFFFFF, -1, 0xFFFFFFFFu, 0x00000000u, 0xFFFFFFFFu},
      {"copy alpha 255 no trans", 1, Kind::kAlpha, 0, 0, false, 0xFFFFFF, -1, 0xFFFFFFFFu, 0x00000000u, 0x00FEFEFEu},
      {"copy w a 255 no trans", 1, Kind::kAlpha, 0, 0, false, 0xFFFFFF, 255, 0xFFFFFFFFu, 0, 0x00FDFDFDu},
      {"copy w a 255 trans", 1, Kind::kAlpha, 0, 0, true, 0xFFFFFF, 255, 0xFFFFFFFFu, 0, 0x00FEFEFEu},
      {"copy 16 w a 255 red", 0, Kind::kAlpha, 0, 0, false, 0xFFFFFF, 255, 0x00FFF800u, 0x0000, 0xF000},
      {"copy bright 128", 0, Kind::kDirect, 0, 0, false, 0x808080, -1, 0xFFFF, 0x0000, 0x7BEF},
      {"copy palette X", 1, Kind::kPalette, 0, 0, false, 0xFFFFFF, -1, 0x00123456u, 0xAA000000u, 0x00123456u},
      // Mode 1.
      {"alpha p254 up", 1, Kind::kDirect, 1, 254, false, 0xFFFFFF, -1, 0x00FFFFFFu, 0x77000000u, 0x77FDFDFDu},
      {"alpha p254 down", 1, Kind::kDirect, 1, 254, false, 0xFFFFFF, -1, 0x00000000u, 0x77FFFFFFu, 0x77010101u},
      {"alpha p1", 1, Kind::kDirect, 1, 1, false, 0xFFFFFF, -1, 0x00C86464u, 0x0064C8C8u, 0x0064C7C7u},
      {"alpha 16 p254", 0, Kind::kDirect, 1, 254, false, 0xFFFFFF, -1, 0xFFE0, 0x001F, 0xF7C1},
      {"alpha a255 trans", 1, Kind::kAlpha, 1, 254, true, 0xFFFFFF, -1, 0xFFFFFFFFu, 0, 0x00FDFDFDu},
      {"alpha a255 no trans", 1, Kind::kAlpha, 1, 254, false, 0xFFFFFF, -1, 0xFFFFFFFFu, 0, 0x00FCFCFCu},
      {"alpha 16 a255 trans", 0, Kind::kAlpha, 1, 128, true, 0xFFFFFF, -1, 0x00FF0000u, 0xF800, 0x8000},
      {"alpha 16 a255 no trans", 0, Kind::kAlpha, 1, 128, false, 0xFFFFFF, -1, 0x00FF0000u, 0xF800, 0x7800},
      {"alpha v7 p254", 1, Kind::kAlpha, 1, 254, false, 0xFFFFFF, 255, 0xFEFFFFFFu, 0, 0x00FAFAFAu},
      {"alpha v7 p254 down", 1, Kind::kAlpha, 1, 254, false, 0xFFFFFF, 255, 0xFE000000u, 0x00FFFFFFu, 0x00040404u},
      {"alpha 16 v7", 0, Kind::kAlpha, 1, 254, false, 0xFFFFFF, 255, 0x00FF07FFu, 0xF800, 0x07DE},
      // Mode 2.
      {"add saturate", 1, Kind::kDirect, 2, 255, false, 0xFFFFFF, -1, 0x00646464u, 0x00C8C8C8u, 0x01FFFFFFu},
      {"add a255 no trans", 1, Kind::kAlpha, 2, 255, false, 0xFFFFFF, -1, 0xFFFFFFFFu, 0, 0x00FDFDFDu},
      {"add four 255", 1, Kind::kAlpha, 2, 255, false, 0xFFFFFF, 255, 0xFFFFFFFFu, 0, 0x00FCFCFCu},
      {"add 16 green", 0, Kind::kDirect, 2, 255, false, 0xFFFFFF, -1, 0x0400, 0x0400, 0x0FC0},
      {"add 16 alpha bright", 0, Kind::kAlpha, 2, 255, false, 0xC8FFFF, -1, 0x00801800u, 0x0000, 0x0000},
      // Mode 3.
      {"sub palette p0 32", 1, Kind::kPalette, 3, 0, false, 0xFFFFFF, -1, 0x00FFFFFFu, 0xAABBCCDDu, 0x00BBCDDDu},
      {"sub palette p0 16", 0, Kind::kPalette, 3, 0, false, 0xFFFFFF, -1, 0xFFFF, 0x1234, 0x1A14},
      {"sub palette p0 16 black", 0, Kind::kPalette, 3, 0, false, 0xFFFFFF, -1, 0xFFFF, 0x0000, 0x0800},
      {"sub white", 1, Kind::kDirect, 3, 255, false, 0xFFFFFF, -1, 0x00FFFFFFu, 0xFFFFFFFFu, 0x00010100u},
      {"sub 16 white", 0, Kind::kDirect, 3, 255, false, 0xFFFFFF, -1, 0xFFFF, 0xFFFF, 0x0800},
      {"sub 32", 1, Kind::kDirect, 3, 255, false, 0xFFFFFF, -1, 0x00323214u, 0x0064640Au, 0x00333200u},
      {"sub 16", 0, Kind::kDirect, 3, 255, false, 0xFFFFFF, -1, 0x0841, 0xFFFF, 0xFF9E},
      // Mode 4.
      {"mul alpha 0 trans", 1, Kind::kAlpha, 4, 0, true, 0xFFFFFF, -1, 0x00FFFFFFu, 0x55FFFFFFu, 0x55000000u},
      {"mul alpha 0", 1, Kind::kAlpha, 4, 0, false, 0xFFFFFF, -1, 0x00FFFFFFu, 0x55FFFFFFu, 0x55000000u},
      {"mul 16 alpha 0 trans", 0, Kind::kAlpha, 4, 0, true, 0xFFFFFF, -1, 0x0000FFFFu, 0xFFFF, 0x0000},
      {"mul white", 1, Kind::kDirect, 4, 0, false, 0xFFFFFF, -1, 0x00FFFFFFu, 0x00FFFFFFu, 0x00FEFEFEu},
      {"mul 16 white a255 off", 0, Kind::kAlpha, 4, 0, false, 0xFFFFFF, -1, 0x00FFFFFFu, 0xFFFF, 0xEFBD},
      {"mul four 255", 1, Kind::kAlpha, 4, 0, false, 0xFFFFFF, 255, 0xFFFFFFFFu, 0x00FFFFFFu, 0x00FCFCFCu},
      // Mode 10.
      {"inv black p255", 1, Kind::kDirect, 10, 255, false, 0xFFFFFF, -1, 0, 0, 0x00FEFEFEu},
      {"inv 16 w255 p255", 0, Kind::kDirect, 10, 255, false, 0xFFFFFF, 255, 0x0000, 0x0000, 0xF7DE},
      {"inv a255 off", 1, Kind::kAlpha, 10, 255, false, 0xFFFFFF, -1, 0xFF000000u, 0, 0x00FDFDFDu},
      // Mode 11.
      {"fade black p128", 1, Kind::kDirect, 11, 128, false, 0xFFFFFF, -1, 0, 0x00C86401u, 0x00643200u},
      {"fade black a255 on", 1, Kind::kAlpha, 11, 255, true, 0xFFFFFF, -1, 0xFF000000u, 0x00FFFFFFu, 0},
      {"fade black a255 off", 1, Kind::kAlpha, 11, 255, false, 0xFFFFFF, -1, 0xFF000000u, 0x00FFFFFFu, 0x00010101u},
      {"fade w a 255", 1, Kind::kAlpha, 11, 255, false, 0xFFFFFF, 255, 0xFF000000u, 0x00FFFFFFu, 0x00020202u},
      {"fade 16 green in place", 0, Kind::kAlpha, 11, 255, false, 0xFFFFFF, -1, 0x00FF0020u, 0x07E0, 0x0020},
      {"fade 16 green trans", 0, Kind::kAlpha, 11, 255, true, 0xFFFFFF, -1, 0x00FF0020u, 0x07E0, 0x0000},
      {"fade 16 green bright", 0, Kind::kAlpha, 11, 255, false, 0x00FF00, -1, 0x00FF0020u, 0x07E0, 0x0000},
      {"fade white p1", 1, Kind::kDirect, 11, 1, false, 0xFFFFFF, -1, 0x00FFFFFFu, 0x00C8C8C8u, 0x00C7C7C7u},
      // Flat colours.
      {"flat 16 bright", 0, Kind::kFlat, 0, 0, false, 0x808080, -1, 0xFFFF, 0x1234, 0x7BEF},
      {"flat 32 copy X", 1, Kind::kFlat, 0, 0, false, 0xFFFFFF, -1, 0xAB102030u, 0, 0xAB102030u},
      {"flat mul", 1, Kind::kFlat, 4, 0, false, 0xFFFFFF, -1, 0x00FFFFFFu, 0x00FFFFFFu, 0x00FEFEFEu},
      {"flat inv bright 0", 1, Kind::kFlat, 10, 255, false, 0x000000, -1, 0x00123456u, 0, 0x00FEFEFEu},
  };
  for (const HandCase& c : cases) {
    SetSoftDrawBlendMode(c.mode, c.p);
    SetSoftDrawBright(c.bright);
    // Reset per case so the weight equals the blend byte (weight 255 means W = 255).
    SetSoftBlendGraphParam(128, 255);
    ScopedMemImg src, blend, target;
    const bool textured = c.kind != Kind::kFlat;
    if (textured) {
      // A key of 0xFFFFFFFF, so the palette index 0 used here never matches it.
      MakeSource(src, c.type, 1, 1, c.kind == Kind::kPalette, c.kind == Kind::kAlpha, 0xFFFFFFFFu);
      if (c.kind == Kind::kPalette) {
        // Palette entry 0 holds the case's colour, and the single pixel selects index 0.
        std::memcpy(src.image.block->palette, &c.texel, c.type == 0 ? 2 : 4);
        Put(src.image, 0, 0, 0);
      } else {
        Put(src.image, 0, 0, c.texel);
      }
      if (c.weight >= 0) {
        ASSERT_EQ(CreateMemImg(blend.get(), 1, 1, 2), 0);
        Put(blend.image, 0, 0, static_cast<std::uint32_t>(c.weight));
      }
    }
    MakeTarget(target, c.type, 2, 2, c.target);
    // With a 1 x 1 texture only pixel (0, 0) maps inside it; the flat colour argument is also used
    // by flat cases.
    Triangle(target.image, textured ? &src.image : nullptr, V(0, 0, 0, 0), V(1, 0, 1, 0), V(0, 1, 0, 1),
             c.trans ? 1 : 0, c.weight >= 0 ? &blend.image : nullptr, c.texel);
    EXPECT_EQ(Get(target.image, 0, 0), c.expected) << c.name << std::hex << " got 0x" << Get(target.image, 0, 0);
    // Pixel (1, 1) lies outside the triangle, so it must keep the fill.
    EXPECT_EQ(Get(target.image, 1, 1), c.target) << c.name;
  }
}

TEST_F(SoftTriangle, ColourKeyTests) {
  // Palette: index equal to the key skipped; a key of 256 or more skips none.
  for (std::uint32_t key : {5u, 256u + 5u}) {
    ScopedMemImg src;
    MakeSource(src, 1, 2, 1, true, false, key);
    Put(src.image, 0, 0, 5);
    Put(src.image, 1, 0, 6);
    auto* pal = static_cast<std::uint32_t*>(src.image.block->palette);
    pal[5] = 0x00050505u;
    pal[6] = 0x00060606u;
    ScopedMemImg t;
    MakeTarget(t, 1, 2, 1, 0xEEEEEEEEu);
    Triangle(t.image, &src.image, V(0, 0, 0, 0), V(2, 0, 2, 0), V(0, 1, 0, 1), 1);
    EXPECT_EQ(Get(t.image, 0, 0), key == 5 ? 0xEEEEEEEEu : 0x00050505u) << key;
    EXPECT_EQ(Get(t.image, 1, 0), 0x00060606u) << key;
  }
  // 32-bit: byte 3 takes part in the comparison.
  {
    ScopedMemImg src;
    MakeSource(src, 1, 2, 1, false, false, 0x00FF00FFu);
    Put(src.image, 0, 0, 0x00FF00FFu);
    // Same colour as the key but byte 3 is 1, so this texel is not skipped.
    Put(src.image, 1, 0, 0x01FF00FFu);
    ScopedMemImg t;
    MakeTarget(t, 1, 2, 1, 0);
    Triangle(t.image, &src.image, V(0, 0, 0, 0), V(2, 0, 2, 0), V(0, 1, 0, 1), 1);
    EXPECT_EQ(Get(t.image, 0, 0), 0u);
    EXPECT_EQ(Get(t.image, 1, 0), 0x01FF00FFu);
  }
  // Alpha sources: no key test; alpha 0 skipped with trans on.
  {
    ScopedMemImg src;
    // The key equals the first texel, yet it must draw: alpha sources ignore the key.
    MakeSource(src, 1, 2, 1, false, true, 0x80102030u);
    Put(src.image, 0, 0, 0x80102030u);
    // Alpha 0 with trans on is skipped, leaving 0.
    Put(src.image, 1, 0, 0x00405060u);
    ScopedMemImg t;
    MakeTarget(t, 1, 2, 1, 0);
    Triangle(t.image, &src.image, V(0, 0, 0, 0), V(2, 0, 2, 0), V(0, 1, 0, 1), 1);
    EXPECT_EQ(Get(t.image, 0, 0), 0x00081018u);  // (c * 128) >> 8 over 0
    EXPECT_EQ(Get(t.image, 1, 0), 0u);
  }
}

TEST_F(SoftTriangle, FlatTriangleIgnoresTransAndBlendImage) {
  ScopedMemImg blend;
  ASSERT_EQ(CreateMemImg(blend.get(), 8, 8, 2), 0);
  // A weight-0 blend image would leave textured pixels unchanged, so a flat draw that used it
  // would differ from the plain draw.
  FillImage(blend.image, 0);
  SetSoftDrawBlendMode(1, 100);
  ScopedMemImg a, b;
  MakeTarget(a, 1, 8, 8, 0x00406080u);
  MakeTarget(b, 1, 8, 8, 0x00406080u);
  Triangle(a.image, nullptr, V(0, 0), V(7, 1), V(2, 7), 0, nullptr, 0x00FF8000u);
  Triangle(b.image, nullptr, V(0, 0), V(7, 1), V(2, 7), 1, &blend.image, 0x00FF8000u);
  EXPECT_EQ(Snapshot(a.image), Snapshot(b.image));
  // Checks that the flat triangle did draw, so the equality is not between two untouched targets.
  EXPECT_FALSE(Changed(a.image, 0x00406080u).empty());
}

TEST_F(SoftTriangle, BrightWithByteThreeSetCountsAsNone) {
  ScopedMemImg src;
  MakeSource(src, 1, 4, 4, false, false, 0);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) Put(src.image, x, y, 0x00102030u * (x + 1) + y);
  std::vector<std::uint32_t> results[2];
  int i = 0;
  for (std::uint32_t bright : {0x00FFFFFFu, 0xFFFFFFFFu}) {
    SetSoftDrawBright(bright);
    // Mode 1 at p = 200 draws the source at partial strength, so the result depends on the source
    // colour and its bright.
    SetSoftDrawBlendMode(1, 200);
    ScopedMemImg t;
    MakeTarget(t, 1, 4, 4, 0x00808080u);
    DrawQuad(t.image, src.image, 0, 0, 4);
    results[i++] = Snapshot(t.image);
  }
  // The two brights must give identical results.
  EXPECT_EQ(results[0], results[1]);
}

}  // namespace

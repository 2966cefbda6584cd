// Solid-colour primitives of the software renderer: the colour rules of every
// blend mode on both formats, the box fill, lines and line lists, circles and
// ovals. Pixel sets are taken from a coverage map: a 32-bit target drawn in
// additive mode with blue 1 counts in each pixel how often it was combined.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <map>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

#include "MdMemImg.h"
#include "MdMemImgDrawFunction3.h"
#include "MdMemory.h"
#include "MemImgTestSupport.h"

namespace MD_FILE_LOCAL {

using namespace MdLib;
using memimg_test::Read16;
using memimg_test::Read32;
using memimg_test::ScopedMemImg;

// Checks the software renderer's solid-colour box, line, circle and oval draws on small MEMIMG
// targets, with SetClip and SetState from the base fixture setting the clip and the blend mode,
// parameter and bright before each draw. Colour results come from kSolidCases, each drawn three
// ways so that only pixel (1, 1) is combined. Shapes are checked through Coverage: on a zeroed
// 32-bit target in mode 2 at parameter 255 with colour 1, each combination adds one to blue, so a
// pixel's value is how often it was drawn. RowEnds, Once and Rows turn such counts into row spans
// or build the expected maps by hand.
class SoftPrimitiveTest : public memimg_test::SoftDrawSettingsTest {
 protected:
  // How often each pixel of a fresh 32 x 32 target is combined by draw(image,
  // colour): additive mode, parameter 255, colour blue 1.
  template <class Draw>
  std::map<std::pair<int, int>, int> Coverage(Draw draw, int width = 32, int height = 32) {
    ScopedMemImg m;
    // Colour type 1 is the 32-bit format that Read32 reads below; Coverage never calls SetClip, so
    // the caller's clip is the one in force.
    EXPECT_EQ(CreateMemImg(&m.image, width, height, 1), 0);
    FillMemImgRect(&m.image, nullptr, 0);
    // Mode 2 at parameter 255 with bright 0x00FFFFFF adds the colour unchanged, so colour 1 raises
    // blue by one per combination; counts stay exact up to 255, where blue saturates.
    SetState(2, 255, 0x00FFFFFF);
    draw(&m.image, 1u);
    std::map<std::pair<int, int>, int> counts;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        if (const std::uint32_t v = Read32(m.image, x, y); v != 0) counts[{x, y}] = static_cast<int>(v);
    return counts;
  }
};

using Counts = std::map<std::pair<int, int>, int>;

// Per row of a pixel set: its leftmost and rightmost x.
std::map<int, std::pair<int, int>> RowEnds(const Counts& pixels) {
  std::map<int, std::pair<int, int>> ends;
  for (const auto& [p, n] : pixels) {
    // try_emplace starts a row at (x, x) the first time the row is seen; later pixels of that row
    // only widen it. Example: (3, 5), (7, 5) and (4, 5) give row 5 the ends (3, 7).
    auto [it, fresh] = ends.try_emplace(p.second, p.first, p.first);
    if (!fresh) {
      it->second.first = std::min(it->second.first, p.first);
      it->second.second = std::max(it->second.second, p.first);
    }
  }
  return ends;
}

// Every listed pixel once.
Counts Once(std::initializer_list<std::pair<int, int>> pixels) {
  Counts c;
  // A pixel listed twice gets a count of 2, so each pixel must appear once in the list.
  for (const auto& p : pixels) c[p] += 1;
  return c;
}
// Row spans (row, left, right), each pixel once.
Counts Rows(std::initializer_list<std::array<int, 3>> rows) {
  Counts c;
  for (const auto& r : rows)
    for (int x = r[1]; x <= r[2]; ++x) c[{x, r[0]}] += 1;
  return c;
}

// ---- Solid-colour rules --------------------------------------------------------

struct SolidCase {
  const char* name;
  // 1 is the 32-bit format read with Read32; 0 is the 16-bit format read with Read16, where the
  // upper half of the colour word is ignored.
  int colorType;
  // Modes 5, 9, 12 and -1 have no rule and leave the target as it was.
  int mode;
  // In modes 1, 2 and 3 a parameter of 0 draws nothing, and mode 4 does not read it. In mode 10
  // even 255 is no copy: black over black gives 0x00FEFEFE.
  int param;
  // Only the low 24 bits count. 0x00FFFFFF and 0xFFFFFFFF leave the colour as given, but any other
  // value scales every channel, 255 included. The expected words match channel * bright / 256, so
  // bright FF FF FE on white gives FE FE FD, and 0x808080 before an add gives 0x7F per channel.
  std::uint32_t bright;
  // On 32-bit targets a plain copy keeps the colour's top byte, so 0x12FFFFFF is written whole. A
  // blend keeps the target's top byte instead, as 0x55 in blend keeps X.
  std::uint32_t color;
  // In mode 2 a carry out of red lands in the top byte: red 0x80 + 0x80 gives red 0xFF and top
  // byte 0x01.
  std::uint32_t old;
  std::uint32_t expected;  // == old when nothing is drawn
};

// Expected words worked out from the colour rules by hand.
const SolidCase kSolidCases[] = {
    // Bright: applied before everything, 255 is not neutral, X byte kept.
    {"no bright (all ones)", 1, 0, 255, 0xFFFFFFFF, 0x00FFFFFF, 0, 0x00FFFFFF},
    {"no bright (low 24)", 1, 0, 255, 0x00FFFFFF, 0x12FFFFFF, 0, 0x12FFFFFF},
    {"bright FFFFFE on white", 1, 0, 255, 0x00FFFFFE, 0xABFFFFFF, 0, 0xABFEFEFD},
    {"bright 16-bit", 0, 0, 255, 0x00FFFFFE, 0xFFFF, 0, 0xF7DE},
    {"bright before add", 1, 2, 255, 0x00808080, 0x00FFFFFF, 0, 0x007F7F7F},
    {"16-bit upper half ignored", 0, 0, 255, 0x00FFFFFF, 0xABCD1234, 0, 0x1234},
    // Mode 1.
    {"blend 255 over 0", 1, 1, 128, 0x00FFFFFF, 0x00FF0000, 0x00000000, 0x007F0000},
    {"blend 0 over 255", 1, 1, 128, 0x00FFFFFF, 0x00000000, 0x00FF0000, 0x007F0000},
    {"blend keeps X", 1, 1, 128, 0x00FFFFFF, 0xFF0000FF, 0x55000000, 0x5500007F},
    {"blend 16 red 31 over 0", 0, 1, 128, 0x00FFFFFF, 0xF800, 0x0000, 15u << 11},
    {"blend 16 red 0 over 31", 0, 1, 128, 0x00FFFFFF, 0x0000, 0xF800, 16u << 11},
    {"blend 255 is copy", 1, 1, 255, 0x00FFFFFF, 0xAB123456, 0x00FFFFFF, 0xAB123456},
    {"blend 0 draws nothing", 1, 1, 0, 0x00FFFFFF, 0x00FFFFFF, 0x00123456, 0x00123456},
    // Mode 2.
    {"add red 128+128", 1, 2, 255, 0x00FFFFFF, 0x00800000, 0x00800000, 0x01FF0000},
    {"add 1 to 255", 1, 2, 255, 0x00FFFFFF, 0x00010101, 0x00FFFFFF, 0x00FFFFFF},
    {"add scaled by p", 1, 2, 128, 0x00FFFFFF, 0x00FF0000, 0x00000010, 0x00800010},
    {"add 16 halves", 0, 2, 255, 0x00FFFFFF, 0x8410, 0x8410, 0xFFFF},
    {"add 0 draws nothing", 1, 2, 0, 0x00FFFFFF, 0x00FFFFFF, 0x00123456, 0x00123456},
    // Mode 3.
    {"sub 1 from 128", 1, 3, 255, 0x00FFFFFF, 0x00010101, 0x00808080, 0x0081817F},
    {"sub black 16 p1", 0, 3, 1, 0x00FFFFFF, 0x0000, 0xFFFF, 0xFFDF},
    {"sub black 16 p200", 0, 3, 200, 0x00FFFFFF, 0x0000, 0xFFFF, 0xFFDF},
    {"sub 0 draws nothing", 1, 3, 0, 0x00FFFFFF, 0x00FFFFFF, 0x00123456, 0x00123456},
    // Mode 4: p is not read.
    {"mul p0", 1, 4, 0, 0x00FFFFFF, 0x00808080, 0x77FFFFFF, 0x777F7F7F},
    {"mul 16", 0, 4, 9, 0x00FFFFFF, (16u << 11) | (63u << 5) | 31u, 0xFFFF, (15u << 11) | (62u << 5) | 30u},
    // Mode 10.
    {"invert p0", 1, 10, 0, 0x00FFFFFF, 0x00000000, 0x00123456, 0x00123456},
    {"invert p128", 1, 10, 128, 0x00FFFFFF, 0x00000000, 0x00000000, 0x007F7F7F},
    {"invert p255 no copy", 1, 10, 255, 0x00FFFFFF, 0x00000000, 0x00000000, 0x00FEFEFE},
    {"invert 16 p128", 0, 10, 128, 0x00FFFFFF, 0x07FF, 0x0000, 15u << 11},
    // Mode 11.
    {"mulfade p0", 1, 11, 0, 0x00FFFFFF, 0x00000000, 0x00C8C8C8, 0x00C8C8C8},
    {"mulfade p128", 1, 11, 128, 0x00FFFFFF, 0x00800000, 0x00C80000, 0x00960000},
    {"mulfade 16 p128", 0, 11, 128, 0x00FFFFFF, 16u << 11, 30u << 11, 23u << 11},
    // Modes without rules.
    {"mode 5", 1, 5, 255, 0x00FFFFFF, 0x00FFFFFF, 0x00123456, 0x00123456},
    {"mode 9", 1, 9, 255, 0x00FFFFFF, 0x00FFFFFF, 0x00123456, 0x00123456},
    {"mode 12", 1, 12, 255, 0x00FFFFFF, 0x00FFFFFF, 0x00123456, 0x00123456},
    {"mode -1", 0, -1, 255, 0x00FFFFFF, 0xFFFF, 0x1234, 0x1234},
};

// Each case through the box, a one-pixel line and a radius-0 disc.
TEST_F(SoftPrimitiveTest, SolidColourRules) {
  // The expected words show the two formats rounding apart. A 32-bit blend at 128 gives 0x7F
  // whether 255 goes over 0 or 0 over 255, while a 16-bit blend gives 15 for red 31 over 0 and 16
  // for 0 over 31.
  for (const SolidCase& c : kSolidCases) {
    // The box (1, 1, 2, 2), the line from (1, 1) to (2, 1), whose end is not drawn, and the filled
    // radius-0 disc each cover pixel (1, 1) once, so all three must give the same word.
    for (int shape = 0; shape < 3; ++shape) {
      SCOPED_TRACE(testing::Message() << c.name << " shape " << shape);
      ScopedMemImg m;
      ASSERT_EQ(CreateMemImg(&m.image, 4, 4, c.colorType), 0);
      FillMemImgRect(&m.image, nullptr, c.old);
      SetClip(0, 0, 4, 4);
      SetState(c.mode, c.param, c.bright);
      if (shape == 0) {
        const BaseImageRect r{1, 1, 2, 2};
        SoftFillBox(&m.image, &r, c.color);
      } else if (shape == 1) {
        SoftDrawLine(&m.image, 1, 1, 2, 1, c.color);
      } else {
        SoftDrawCircle(&m.image, 1, 1, 0, c.color, 1, 0, 0);
      }
      for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
          // Every pixel but (1, 1) must keep the old fill, so any shape that spills over fails
          // here.
          const std::uint32_t want = (x == 1 && y == 1) ? c.expected : c.old;
          const std::uint32_t got = c.colorType == 1 ? Read32(m.image, x, y) : Read16(m.image, x, y);
          EXPECT_EQ(got, want) << "at " << x << "," << y;
        }
    }
  }
}

// ---- Box ------------------------------------------------------------------------------

TEST_F(SoftPrimitiveTest, BoxAreas) {
  struct BoxCase {
    const char* name;
    // True passes a null rectangle, which fills the clip itself: clip (2, 1, 5, 3) fills columns 2
    // to 4 of rows 1 to 2, since right and bottom are exclusive.
    bool whole;
    BaseImageRect rect;
    BaseImageRect clip;
    Counts expected;
  };
  // Swapped corners fill the same area as ordered ones, and a zero width or a rectangle outside
  // the clip fills nothing. A rectangle partly outside is cut to the clip: (-4, -4, 3, 2) under
  // clip left 1 keeps columns 1 to 2 of rows 0 to 1.
  const BoxCase cases[] = {
      {"null rect fills the clip", true, {}, {2, 1, 5, 3}, Rows({{1, 2, 4}, {2, 2, 4}})},
      {"ordered", false, {2, 3, 6, 5}, {0, 0, 32, 32}, Rows({{3, 2, 5}, {4, 2, 5}})},
      {"swapped", false, {6, 5, 2, 3}, {0, 0, 32, 32}, Rows({{3, 2, 5}, {4, 2, 5}})},
      {"outside the clip", false, {10, 10, 12, 12}, {0, 0, 8, 8}, {}},
      {"zero width", false, {3, 3, 3, 8}, {0, 0, 32, 32}, {}},
      {"cut by the clip", false, {-4, -4, 3, 2}, {1, 0, 32, 32}, Rows({{0, 1, 2}, {1, 1, 2}})},
  };
  for (const BoxCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Coverage draws under whatever clip is current, so the clip is set per case before the call.
    SetClip(c.clip.left, c.clip.top, c.clip.right, c.clip.bottom);
    EXPECT_EQ(Coverage([&](MEMIMG* m, std::uint32_t color) { SoftFillBox(m, c.whole ? nullptr : &c.rect, color); }),
              c.expected);
  }
}

// Palette and alpha targets hold pixels of another width: no primitive
// writes them (the line, circle and oval included).
TEST_F(SoftPrimitiveTest, PaletteAndAlphaTargetsAreLeftAlone) {
  struct Target {
    int colorType, palette, alpha, bytes;
  };
  // Palette targets in both colour types, alpha targets in both, and targets of colour types 2 and
  // 3.
  for (const Target t : {Target{1, 1, 0, 1}, Target{0, 1, 0, 1}, Target{1, 0, 1, 4}, Target{0, 0, 1, 4},
                         Target{2, 0, 0, 1}, Target{3, 0, 0, 2}}) {
    SCOPED_TRACE(testing::Message() << "type " << t.colorType << " palette " << t.palette << " alpha " << t.alpha);
    ScopedMemImg m;
    ASSERT_EQ(SetupMemImg(&m.image, 8, 8, -1, 0, t.colorType, t.palette, t.alpha, 0, nullptr), 0);
    const std::size_t bytes = static_cast<std::size_t>(m.image.block->pitch) * 8;
    // A byte fill of 0x5A over pitch times 8 bytes; after every primitive has drawn white over the
    // whole target in mode 0, each byte must still read 0x5A.
    std::memset(m.image.pixels, 0x5A, bytes);
    SetClip(0, 0, 8, 8);
    SetState(0, 255, 0x00FFFFFF);
    SoftFillBox(&m.image, nullptr, 0xFFFFFFFF);
    SoftDrawLine(&m.image, 0, 0, 7, 7, 0xFFFFFFFF);
    SoftDrawCircle(&m.image, 4, 4, 3, 0xFFFFFFFF, 0, 0, 0);
    SoftDrawCircle(&m.image, 4, 4, 3, 0xFFFFFFFF, 1, 0, 0);
    SoftDrawOval(&m.image, 4, 4, 3, 2, 0xFFFFFFFF, 0, 0, 0);
    SoftDrawOval(&m.image, 4, 4, 3, 2, 0xFFFFFFFF, 1, 0, 0);
    // ASSERT stops at the first changed byte instead of reporting all of them.
    for (std::size_t i = 0; i < bytes; ++i) ASSERT_EQ(m.image.pixels[i], 0x5A) << "byte " << i;
  }
}

// A clip rectangle left over from a larger target never leads a draw past
// this one's pixels.
TEST_F(SoftPrimitiveTest, ClipLargerThanTheTargetStaysInside) {
  // The clip reaches past the 6 x 5 target on every side. Each draw must still stay within the
  // target's 30 pixels: the box and both figures cover all of them, and the line from x = -20 to
  // 50 keeps columns 0 to 5 of row 2.
  SetClip(-10, -10, 100, 100);
  const Counts box = Coverage([](MEMIMG* m, std::uint32_t c) { SoftFillBox(m, nullptr, c); }, 6, 5);
  EXPECT_EQ(box.size(), 30u);
  const Counts line = Coverage([](MEMIMG* m, std::uint32_t c) { SoftDrawLine(m, -20, 2, 50, 2, c); }, 6, 5);
  EXPECT_EQ(line, Rows({{2, 0, 5}}));
  const Counts disc = Coverage([](MEMIMG* m, std::uint32_t c) { SoftDrawCircle(m, 3, 2, 9, c, 1, 0, 0); }, 6, 5);
  EXPECT_EQ(disc.size(), 30u);
  const Counts oval = Coverage([](MEMIMG* m, std::uint32_t c) { SoftDrawOval(m, 3, 2, 9, 7, c, 1, 0, 0); }, 6, 5);
  EXPECT_EQ(oval.size(), 30u);
}

// ---- Lines ------------------------------------------------------------------------------

TEST_F(SoftPrimitiveTest, LinePixels) {
  struct LineCase {
    int x1, y1, x2, y2;
    BaseImageRect clip;
    Counts expected;
  };
  // The end point is never drawn, so (2, 3) to (10, 6) gives eight pixels. A line and its reverse
  // differ beyond that end: forward draws (6, 5), backward (6, 4). A zero-length line draws
  // nothing. Clipped at the left, only the reversed line keeps x = 3, its start. The long line
  // stops at the clip's bottom, row 10: row 8 runs x 0 to 12 and row 9 runs x 13 to 37.
  const LineCase cases[] = {
      {2, 3, 10, 6, {0, 0, 32, 32}, Once({{2, 3}, {3, 3}, {4, 4}, {5, 4}, {6, 5}, {7, 5}, {8, 5}, {9, 6}})},
      {10, 6, 2, 3, {0, 0, 32, 32}, Once({{10, 6}, {9, 6}, {8, 5}, {7, 5}, {6, 4}, {5, 4}, {4, 4}, {3, 3}})},
      {0, 0, 4, 4, {0, 0, 32, 32}, Once({{0, 0}, {1, 1}, {2, 2}, {3, 3}})},
      {5, 5, 6, 5, {0, 0, 32, 32}, Once({{5, 5}})},
      {5, 5, 5, 5, {0, 0, 32, 32}, {}},
      {3, 1, 3, 6, {0, 0, 32, 32}, Once({{3, 1}, {3, 2}, {3, 3}, {3, 4}, {3, 5}})},
      {-5, 2, 3, 2, {0, 0, 16, 16}, Once({{0, 2}, {1, 2}, {2, 2}})},
      {3, 2, -5, 2, {0, 0, 16, 16}, Once({{3, 2}, {2, 2}, {1, 2}, {0, 2}})},
      {4, -3, 4, 3, {0, 0, 16, 16}, Once({{4, 0}, {4, 1}, {4, 2}})},
      {0, 8, 100, 12, {0, 0, 128, 10}, [] {
         Counts c = Rows({{8, 0, 12}});
         for (int x = 13; x <= 37; ++x) c[{x, 9}] = 1;
         return c;
       }()},
      {20, 20, 30, 30, {0, 0, 16, 16}, {}},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "(" << c.x1 << "," << c.y1 << ") -> (" << c.x2 << "," << c.y2 << ")");
    SetClip(c.clip.left, c.clip.top, c.clip.right, c.clip.bottom);
    // On the 128 x 16 target only the clip, never the target's edge, cuts the long line.
    EXPECT_EQ(Coverage([&](MEMIMG* m, std::uint32_t color) { SoftDrawLine(m, c.x1, c.y1, c.x2, c.y2, color); },
                       128, 16),
              c.expected);
  }
}

TEST_F(SoftPrimitiveTest, LineListDrawsEachRecord) {
  SetClip(0, 0, 32, 32);
  // A row-2 line and a column-2 line, each with its end excluded; the lambda ignores Coverage's
  // colour, so all drawing comes from the list call.
  const SoftLineRecord lines[] = {{0, 2, 5, 2, 1, 0x7FFFFFFF}, {2, 0, 2, 5, 1, -1}};
  Counts expected = Rows({{2, 0, 4}});
  for (int y = 0; y < 5; ++y) expected[{2, y}] += 1;  // (2, 2) is covered by both lines
  EXPECT_EQ(Coverage([&](MEMIMG* m, std::uint32_t) { SoftDrawLineList(m, lines, 2); }), expected);
  // A count of 0 or -1 draws no record.
  EXPECT_EQ(Coverage([&](MEMIMG* m, std::uint32_t) { SoftDrawLineList(m, lines, 0); }), Counts{});
  EXPECT_EQ(Coverage([&](MEMIMG* m, std::uint32_t) { SoftDrawLineList(m, lines, -1); }), Counts{});
}

// ---- Circle -----------------------------------------------------------------------------

class SoftPrimitiveFigureTest : public SoftPrimitiveTest {
 protected:
  Counts Circle(int cx, int cy, int r, bool fill, int fa = 0, int fb = 0) {
    return Coverage([&](MEMIMG* m, std::uint32_t c) { SoftDrawCircle(m, cx, cy, r, c, fill ? 1 : 0, fa, fb); },
                    64, 64);
  }
  Counts Oval(int cx, int cy, int rx, int ry, bool fill, int fa = 0, int fb = 0) {
    return Coverage([&](MEMIMG* m, std::uint32_t c) { SoftDrawOval(m, cx, cy, rx, ry, c, fill ? 1 : 0, fa, fb); },
                    64, 64);
  }
  // The base SetUp runs first; then the clip is set to the whole 64 x 64 target, which every
  // figure test keeps unless it sets its own.
  void SetUp() override {
    SoftPrimitiveTest::SetUp();
    SetClip(0, 0, 64, 64);
  }
};

TEST_F(SoftPrimitiveFigureTest, SmallCircles) {
  // An outline of radius 0 combines its one pixel four times, but the filled disc combines it only
  // once.
  EXPECT_EQ(Circle(10, 10, 0, false), (Counts{{{10, 10}, 4}}));
  EXPECT_EQ(Circle(10, 10, 0, true), Once({{10, 10}}));
  EXPECT_EQ(Circle(10, 10, 1, false), Once({{9, 10}, {11, 10}, {10, 9}, {10, 11}}));
  EXPECT_EQ(Circle(10, 10, 1, true), Once({{9, 10}, {11, 10}, {10, 9}, {10, 11}, {10, 10}}));
  // Radius 2: a 12-pixel outline and a 21-pixel disc.
  const Counts outline2 = Once({{9, 8}, {10, 8}, {11, 8}, {9, 12}, {10, 12}, {11, 12},
                                {8, 9}, {8, 10}, {8, 11}, {12, 9}, {12, 10}, {12, 11}});
  EXPECT_EQ(Circle(10, 10, 2, false), outline2);
  const Counts disc2 = Rows({{8, 9, 11}, {9, 8, 12}, {10, 8, 12}, {11, 8, 12}, {12, 9, 11}});
  EXPECT_EQ(disc2.size(), 21u);
  EXPECT_EQ(Circle(10, 10, 2, true), disc2);
  // Radius 3: the diagonal pixels (cx +- 2, cy +- 2) twice.
  Counts outline3 = Once({{7, 10}, {13, 10}, {10, 7}, {10, 13}, {7, 9}, {7, 11}, {13, 9}, {13, 11},
                          {9, 7}, {11, 7}, {9, 13}, {11, 13}});
  // At radius 3 the outline reaches the diagonal pixels twice, so they count 2, while the filled
  // disc still combines each pixel once.
  for (auto p : {std::pair{8, 8}, std::pair{12, 8}, std::pair{8, 12}, std::pair{12, 12}}) outline3[p] = 2;
  EXPECT_EQ(Circle(10, 10, 3, false), outline3);
  EXPECT_EQ(Circle(10, 10, 3, true),
            Rows({{7, 9, 11}, {8, 8, 12}, {9, 7, 13}, {10, 7, 13}, {11, 7, 13}, {12, 8, 12}, {13, 9, 11}}));
}

// Each disc pixel is combined exactly once, and each disc row runs between
// the outline's extreme pixels on that row.
TEST_F(SoftPrimitiveFigureTest, DiscRowsAreCombinedOnceBetweenTheOutlineEnds) {
  // For each radius from 2 to 25, the disc is rebuilt from the outline: every outline row filled
  // from its leftmost to its rightmost pixel, once each.
  for (int r = 2; r <= 25; ++r) {
    SCOPED_TRACE(testing::Message() << "radius " << r);
    const Counts outline = Circle(30, 30, r, false);
    const std::map<int, std::pair<int, int>> ends = RowEnds(outline);
    Counts expected;
    for (const auto& [row, lr] : ends)
      for (int x = lr.first; x <= lr.second; ++x) expected[{x, row}] = 1;
    EXPECT_EQ(Circle(30, 30, r, true), expected);
  }
}

TEST_F(SoftPrimitiveFigureTest, AdjustFlags) {
  // fa = 1: the right half moves one column in.
  EXPECT_EQ(Circle(10, 10, 1, true, 1, 0), Once({{9, 10}, {10, 10}}));
  EXPECT_EQ(Circle(10, 10, 1, false, 1, 0), Once({{9, 10}, {10, 10}}));
  // With fa = 1, a radius of 0 draws nothing at all.
  EXPECT_EQ(Circle(10, 10, 0, true, 1, 0), Counts{});
  EXPECT_EQ(Circle(10, 10, 2, true, 1, 0), Rows({{8, 9, 10}, {9, 8, 11}, {10, 8, 11}, {11, 8, 11}, {12, 9, 10}}));
  // fb = 1 moves the bottom half up one row: radius 2 keeps rows 8 to 11, and row 11 takes the 9
  // to 11 span of the full disc's last row.
  EXPECT_EQ(Circle(10, 10, 2, true, 0, 1), Rows({{8, 9, 11}, {9, 8, 12}, {10, 8, 12}, {11, 9, 11}}));
  // With both flags, each disc spans 2r columns and 2r rows, from centre - r to centre + r - 1,
  // combined once: for r = 2 that is columns and rows 28 to 31.
  for (int r = 2; r <= 12; ++r) {
    const Counts disc = Circle(30, 30, r, true, 1, 1);
    int minX = 99, maxX = -1, minY = 99, maxY = -1;
    for (const auto& [p, n] : disc) {
      EXPECT_EQ(n, 1);
      minX = std::min(minX, p.first), maxX = std::max(maxX, p.first);
      minY = std::min(minY, p.second), maxY = std::max(maxY, p.second);
    }
    EXPECT_EQ(minX, 30 - r);
    EXPECT_EQ(maxX, 30 + r - 1);
    EXPECT_EQ(minY, 30 - r);
    EXPECT_EQ(maxY, 30 + r - 1);
  }
}

TEST_F(SoftPrimitiveFigureTest, EdgesOfTheClip) {
  SetClip(0, 0, 10, 10);
  // Disc at (12, 5) radius 3: the spans of rows 4 to 6 start left of column 9
  // or exactly on it; only column 9 is inside.
  EXPECT_EQ(Circle(12, 5, 3, true), Once({{9, 4}, {9, 5}, {9, 6}}));
  // Crossing the bottom edge fills row 9.
  const Counts disc = Circle(5, 9, 2, true);
  // Rows 7 to 9 keep the spans of the full radius-2 disc; rows 10 and 11 fall below the clip.
  EXPECT_EQ(disc, Rows({{7, 4, 6}, {8, 3, 7}, {9, 3, 7}}));
  // A clip of zero width draws nothing.
  SetClip(0, 0, 0, 10);
  EXPECT_EQ(Circle(5, 5, 3, true), Counts{});
}

TEST_F(SoftPrimitiveFigureTest, NothingDrawnFreesTheRowBuffer) {
  ScopedMemImg m;
  ASSERT_EQ(CreateMemImg(&m.image, 16, 16, 1), 0);
  FillMemImgRect(&m.image, nullptr, 0x00123456);
  SetClip(0, 0, 16, 16);
  // Taken before the draws. Modes without rules and blend at parameter 0 draw nothing, and the
  // count must be the same afterwards, so any block the filled figures take is given back on these
  // paths too.
  const int blocks = GetMemoryBlockCount();
  for (int mode : {5, 9, 12, -1}) {
    SetState(mode, 255, 0x00FFFFFF);
    SoftDrawCircle(&m.image, 8, 8, 5, 0xFFFFFFFF, 1, 0, 0);
    SoftDrawOval(&m.image, 8, 8, 5, 3, 0xFFFFFFFF, 1, 0, 0);
  }
  SetState(1, 0, 0x00FFFFFF);
  SoftDrawCircle(&m.image, 8, 8, 5, 0xFFFFFFFF, 1, 0, 0);
  SoftDrawOval(&m.image, 8, 8, 5, 3, 0xFFFFFFFF, 1, 0, 0);
  EXPECT_EQ(GetMemoryBlockCount(), blocks);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) ASSERT_EQ(Read32(m.image, x, y), 0x00123456u);
}

// ---- Oval ---------------------------------------------------------------------------------

TEST_F(SoftPrimitiveFigureTest, SmallOvals) {
  // Unlike the circle, an oval with a zero radius on either axis draws nothing.
  EXPECT_EQ(Oval(10, 10, 0, 5, true), Counts{});
  EXPECT_EQ(Oval(10, 10, 5, 0, false), Counts{});
  EXPECT_EQ(Oval(10, 10, 1, 1, false), Once({{9, 10}, {11, 10}, {10, 9}, {10, 11}}));
  EXPECT_EQ(Oval(10, 10, 1, 1, true), Once({{9, 10}, {11, 10}, {10, 9}, {10, 11}, {10, 10}}));
  // 3 x 1.
  EXPECT_EQ(Oval(10, 10, 3, 1, true), Rows({{9, 10, 10}, {10, 7, 13}, {11, 10, 10}}));
  // The 3 x 1 outline reaches the inner pixels of row 10 twice and its four extreme pixels once.
  EXPECT_EQ(Oval(10, 10, 3, 1, false), (Counts{{{10, 9}, 1}, {{10, 11}, 1}, {{7, 10}, 1}, {{13, 10}, 1},
                                              {{8, 10}, 2}, {{9, 10}, 2}, {{11, 10}, 2}, {{12, 10}, 2}}));
  // 1 x 3.
  EXPECT_EQ(Oval(10, 10, 1, 3, true),
            Rows({{7, 10, 10}, {8, 10, 10}, {9, 10, 10}, {10, 9, 11}, {11, 10, 10}, {12, 10, 10}, {13, 10, 10}}));
  EXPECT_EQ(Oval(10, 10, 1, 3, false), (Counts{{{10, 7}, 1}, {{10, 13}, 1}, {{9, 10}, 1}, {{11, 10}, 1},
                                              {{10, 8}, 2}, {{10, 9}, 2}, {{10, 11}, 2}, {{10, 12}, 2}}));
  // 5 x 5.
  EXPECT_EQ(Oval(20, 20, 5, 5, true), Rows({{15, 18, 22}, {16, 17, 23}, {17, 16, 24}, {18, 15, 25}, {19, 15, 25},
                                            {20, 15, 25}, {21, 15, 25}, {22, 15, 25}, {23, 16, 24}, {24, 17, 23},
                                            {25, 18, 22}}));
  // The 5 x 5 outline combines each of its pixels once, unlike the radius-3 circle outline.
  Counts outline5 = Rows({{15, 18, 22}, {25, 18, 22}});
  for (int y = 18; y <= 22; ++y) outline5[{15, y}] = outline5[{25, y}] = 1;
  for (auto p : {std::pair{17, 16}, std::pair{23, 16}, std::pair{17, 24}, std::pair{23, 24}, std::pair{16, 17},
                 std::pair{24, 17}, std::pair{16, 23}, std::pair{24, 23}})
    outline5[p] = 1;
  EXPECT_EQ(Oval(20, 20, 5, 5, false), outline5);
  // 4 x 2, and a negative radius drawn as its size.
  const Counts four = Rows({{18, 19, 21}, {19, 17, 23}, {20, 16, 24}, {21, 17, 23}, {22, 19, 21}});
  EXPECT_EQ(Oval(20, 20, 4, 2, true), four);
  // The sign of a radius is dropped: -4 and -2 draw the same as 4 and 2.
  EXPECT_EQ(Oval(20, 20, -4, 2, true), four);
  EXPECT_EQ(Oval(20, 20, 4, -2, true), four);
}

// Equal radii cover the circle's pixels; the oval's outline combines each once.
TEST_F(SoftPrimitiveFigureTest, RoundOvalsMatchCircles) {
  for (int r = 1; r <= 14; ++r) {
    for (int fa = 0; fa <= 1; ++fa) {
      for (int fb = 0; fb <= 1; ++fb) {
        SCOPED_TRACE(testing::Message() << "r " << r << " fa " << fa << " fb " << fb);
        EXPECT_EQ(Oval(30, 30, r, r, true, fa, fb),
                  Coverage([&](MEMIMG* m, std::uint32_t c) { SoftDrawCircle(m, 30, 30, r, c, 1, fa, fb); }, 64, 64));
        Counts circle = Coverage([&](MEMIMG* m, std::uint32_t c) { SoftDrawCircle(m, 30, 30, r, c, 0, fa, fb); },
                                 64, 64);
        // The circle outline's doubled pixels are set to 1, since the oval outline combines each
        // pixel once.
        for (auto& [p, n] : circle) n = 1;
        EXPECT_EQ(Oval(30, 30, r, r, false, fa, fb), circle);
      }
    }
  }
}

// Filled ovals: each pixel once, rows cy - H to cy - fb + H, row cy from
// cx - W to cx + W, and every row between the outline's end points.
TEST_F(SoftPrimitiveFigureTest, FilledOvalsAgreeWithTheirOutlines) {
  // Wide, tall, near-round and very flat sizes, down to 25 x 2 and 6 x 1.
  const std::pair<int, int> sizes[] = {{7, 3}, {3, 7}, {20, 9}, {9, 20}, {12, 11}, {11, 12}, {25, 2}, {2, 25}, {6, 1}};
  for (const auto& [w, h] : sizes) {
    for (int fb = 0; fb <= 1; ++fb) {
      SCOPED_TRACE(testing::Message() << w << " x " << h << " fb " << fb);
      const Counts filled = Oval(30, 30, w, h, true, 0, fb);
      for (const auto& [p, n] : filled) EXPECT_EQ(n, 1);
      std::map<int, std::pair<int, int>> spans = RowEnds(filled);
      ASSERT_FALSE(spans.empty());
      EXPECT_EQ(spans.begin()->first, 30 - h);
      EXPECT_EQ(spans.rbegin()->first, 30 - fb + h);
      // Each row's span width must equal its pixel count, so no filled row has a gap.
      for (const auto& [row, lr] : spans)
        EXPECT_EQ(static_cast<int>(lr.second - lr.first + 1),
                  static_cast<int>(std::count_if(filled.begin(), filled.end(),
                                                 [row = row](const auto& e) { return e.first.second == row; })));
      // Only with fb = 0 does row 30 reach the full width and do the filled rows end where the
      // outline does.
      if (fb == 0) {
        EXPECT_EQ(spans[30], std::make_pair(30 - w, 30 + w));
        const Counts outline = Oval(30, 30, w, h, false, 0, fb);
        const std::map<int, std::pair<int, int>> ends = RowEnds(outline);
        EXPECT_EQ(ends, spans);
      }
    }
  }
}

TEST_F(SoftPrimitiveFigureTest, OvalAdjustAndClip) {
  // fa = 1, 4 x 7: columns cx - 4 to cx + 3, rows cy - 7 to cy + 7, each once.
  const Counts outline = Oval(20, 20, 4, 7, false, 1, 0);
  int minX = 99, maxX = -1, minY = 99, maxY = -1;
  for (const auto& [p, n] : outline) {
    EXPECT_EQ(n, 1) << p.first << "," << p.second;
    minX = std::min(minX, p.first), maxX = std::max(maxX, p.first);
    minY = std::min(minY, p.second), maxY = std::max(maxY, p.second);
  }
  EXPECT_EQ(std::make_tuple(minX, maxX, minY, maxY), std::make_tuple(16, 23, 13, 27));
  for (int row : {13, 27}) {
    std::set<int> xs;
    for (const auto& [p, n] : outline)
      if (p.second == row) xs.insert(p.first);
    EXPECT_EQ(xs, (std::set<int>{19, 20})) << "row " << row;
  }
  // Row 20 holds only the two side pixels, 16 and 23, which are 20 - 4 and 20 + 3 under fa = 1.
  std::set<int> middle;
  for (const auto& [p, n] : outline)
    if (p.second == 20) middle.insert(p.first);
  EXPECT_EQ(middle, (std::set<int>{16, 23}));

  // Crossing the clip's right and bottom edges fills column R - 1 and row B - 1.
  SetClip(0, 0, 20, 20);
  // The disc at (22, 10) of radius 3 reaches column 19, the last one inside clip right 20, in rows
  // 9 to 11; the disc at (10, 22) reaches row 19 in columns 9 to 11.
  EXPECT_EQ(Oval(22, 10, 3, 3, true), Once({{19, 9}, {19, 10}, {19, 11}}));
  EXPECT_EQ(Oval(10, 22, 3, 3, true), Rows({{19, 9, 11}}));
  SetClip(5, 5, 5, 20);
  EXPECT_EQ(Oval(10, 10, 3, 3, true), Counts{});
  // A radius whose square passes 32 bits is refused.
  SetClip(0, 0, 64, 64);
  // 50000 squared is 2,500,000,000, above the largest signed 32-bit value, 2,147,483,647.
  EXPECT_EQ(Oval(10, 10, 50000, 3, true), Counts{});
}

// In mode 2 a filled oval on a uniform background comes out uniform.
TEST_F(SoftPrimitiveFigureTest, FilledOvalOnUniformBackgroundStaysUniform) {
  ScopedMemImg m;
  ASSERT_EQ(CreateMemImg(&m.image, 64, 64, 0), 0);
  FillMemImgRect(&m.image, nullptr, 0x2104);  // (4, 8, 4)
  SetState(2, 200, 0x00FFFFFF);
  SoftDrawOval(&m.image, 30, 30, 17, 9, 0x1082, 1, 0, 0);  // (2, 4, 2)
  // The distinct values must be only the background and one added colour; a pixel combined twice,
  // or a seam between rows, would add a third value.
  std::set<std::uint16_t> values;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) values.insert(Read16(m.image, x, y));
  // M[200][2] = 1, M[200][4] = 3: (4 + 1, 8 + 3, 4 + 1) by the packed add.
  const std::uint16_t added = static_cast<std::uint16_t>((5u << 11) | (11u << 5) | 5u);
  EXPECT_EQ(values, (std::set<std::uint16_t>{0x2104, added}));
}

}  // namespace

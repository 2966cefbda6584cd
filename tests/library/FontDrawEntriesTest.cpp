// The drawing entry points around the layout core: formatted text, float
// positions, narrow strings of the scaled and rotated draws. Each is held to
// the entry it stands on (same screen, pixel for pixel); where the software
// path cannot place a glyph between pixels, a float position draws at the
// truncated one.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "FontTestSupport.h"

namespace MD_FILE_LOCAL {

using namespace MdLib;
using namespace font_test;

std::vector<std::uint32_t> Snapshot(const MEMIMG& screen) {
  std::vector<std::uint32_t> pixels;
  for (int y = 0; y < screen.height; ++y) {
    for (int x = 0; x < screen.width; ++x) pixels.push_back(PixelAt(screen, x, y) & 0xFFFFFF);
  }
  return pixels;
}

int Lit(const std::vector<std::uint32_t>& pixels) {
  int lit = 0;
  for (const std::uint32_t p : pixels) lit += p != 0;
  return lit;
}

// A 1-bit font: 'A' a 3 x 3 block, 'B' an L.
std::vector<std::uint8_t> BlockFont() {
  TestFontFile file;
  file.glyphs.push_back(TestGlyph{u'A', 0, 2, 4, 3, 3, 1, {0xE0, 0xE0, 0xE0}});
  file.glyphs.push_back(TestGlyph{u'B', 1, 1, 5, 3, 4, 1, {0x80, 0x80, 0x80, 0xE0}});
  return WriteFontFile(file);
}

class FontEntryTest : public FontTest {
 protected:
  // The screen after draw() on a black screen.
  template <typename Draw>
  std::vector<std::uint32_t> Drawn(Draw draw) {
    FillMemImgRect(&screen_, nullptr, 0);
    EXPECT_EQ(draw(), 0);
    return Snapshot(screen_);
  }
};

TEST_F(FontEntryTest, FormattedTextDrawsWhatItFormatsWithTheDefaultFont) {
  const auto formatted = Drawn([] { return DrawFormattedText(10, 20, 0xFFFFFF, "HP %d/%s %c%%", 42, "99", 'x'); });
  const auto plain = Drawn([] { return DrawTextDefaultFont(10, 20, "HP 42/99 x%", 0xFFFFFF, 0); });
  EXPECT_GT(Lit(plain), 20);
  EXPECT_EQ(formatted, plain);
  // A result longer than the buffer is cut, not overrun.
  const std::string wide(5000, 'W');
  EXPECT_EQ(DrawFormattedText(0, 0, 0xFFFFFF, "%s", wide.c_str()), 0);
}

TEST_F(FontEntryTest, FloatPositionsDrawAtTheTruncatedPixel) {
  const int font = LoadFile(BlockFont());
  ASSERT_NE(font, -1);
  ASSERT_EQ(ChangeBlendMode(0, 255), 0);
  const auto whole = Drawn([&] { return DrawScaledUtf16TextWithFont(10, 20, 2.0, 3.0, u"AB", -1, 0xFFFFFF, font, 0, 0); });
  EXPECT_GT(Lit(whole), 30);
  EXPECT_EQ(Drawn([&] { return DrawScaledUtf16TextWithFontF(10.75f, 20.5f, 2.0, 3.0, u"AB", -1, 0xFFFFFF, font, 0, 0); }),
            whole);
  EXPECT_EQ(Drawn([&] { return DrawScaledTextWithFontF(10.99f, 20.0f, 2.0, 3.0, "AB", 0xFFFFFF, font, 0, 0); }), whole);
  // Truncation goes toward zero.
  const auto origin = Drawn([&] { return DrawScaledUtf16TextWithFont(0, 0, 2.0, 3.0, u"AB", -1, 0xFFFFFF, font, 0, 0); });
  EXPECT_EQ(Drawn([&] { return DrawScaledUtf16TextWithFontF(-0.75f, -0.25f, 2.0, 3.0, u"AB", -1, 0xFFFFFF, font, 0, 0); }),
            origin);
  // A bad handle is an error of the narrow entry as of the wide one.
  EXPECT_EQ(DrawScaledTextWithFontF(1.0f, 1.0f, 2.0, 2.0, "AB", 0xFFFFFF, font + 1, 0, 0), -1);
}

TEST_F(FontEntryTest, RotatedNarrowStringsDrawAsTheirUtf16Twins) {
  const int font = LoadFile(BlockFont());
  ASSERT_NE(font, -1);
  const auto wide = Drawn([&] {
    return DrawRotatedUtf16TextWithFont(100, 80, 2.0, 1.5, 4, 3, 0.5, 0xFFFFFF, font, 0, 0, u"ABAB", -1);
  });
  EXPECT_GT(Lit(wide), 30);
  EXPECT_EQ(Drawn([&] { return DrawRotatedTextWithFont(100, 80, 2.0, 1.5, 4, 3, 0.5, 0xFFFFFF, font, 0, 0, "ABAB"); }),
            wide);
  // Angle 0 and scale 1: the string 1:1 with its (centreX, centreY) at (x, y).
  const auto plain = Drawn([&] { return DrawUtf16TextWithFont(96, 77, u"ABAB", -1, 0xFFFFFF, font, 0, 0); });
  EXPECT_EQ(Drawn([&] { return DrawRotatedTextWithFont(100, 80, 1.0, 1.0, 4, 3, 0.0, 0xFFFFFF, font, 0, 0, "ABAB"); }),
            plain);
  EXPECT_EQ(DrawRotatedTextWithFont(1, 1, 1.0, 1.0, 0, 0, 0.0, 0xFFFFFF, font + 1, 0, 0, "A"), -1);
}

class Font16EntryTest : public FontTest {
 protected:
  void SetUp() override { StartOn(MEMIMG_COLORTYPE_R5G6B5); }
  std::uint32_t At(int x, int y) const {
    std::uint16_t value = 0;
    std::memcpy(&value, screen_.pixels + static_cast<std::ptrdiff_t>(y) * screen_.block->pitch + x * 2, 2);
    return value;
  }
};

TEST_F(Font16EntryTest, ScaledAndRotatedAntialiasedTextShowsOnASixteenBitScreen) {
  TestFontFile file;
  file.kind = 2;
  file.glyphs.push_back(TestGlyph{u'A', 0, 0, 6, 4, 4, 4, std::vector<std::uint8_t>(16, 255)});
  const int font = LoadFile(WriteFontFile(file));
  ASSERT_NE(font, -1);
  // Full coverage keeps level 15: the white text at alpha 240 over black.
  for (const double angle : {0.0, 0.3}) {
    SCOPED_TRACE(angle);
    FillMemImgRect(&screen_, nullptr, 0);
    if (angle == 0.0) {
      ASSERT_EQ(DrawScaledUtf16TextWithFont(40, 30, 2.0, 2.0, u"A", -1, 0xFFFF, font, 0, 0), 0);
    } else {
      ASSERT_EQ(DrawRotatedUtf16TextWithFont(40, 30, 2.0, 2.0, 0, 0, angle, 0xFFFF, font, 0, 0, u"A", -1), 0);
    }
    int shown = 0;
    for (int y = 0; y < 480; ++y) {
      for (int x = 0; x < 640; ++x) {
        const std::uint32_t p = At(x, y);
        if (p == 0) continue;
        ++shown;
        ASSERT_TRUE(x >= 28 && x < 52 && y >= 22 && y < 44) << x << "," << y;
        // 240 / 255 of full red: 29 of 31 (within one step).
        ASSERT_NEAR(static_cast<double>(p >> 11), 31 * 240 / 255.0, 1.0) << x << "," << y;
      }
    }
    EXPECT_GE(shown, 30);
  }
}

}  // namespace

// Font handles over faces the system's fonts do not show: a face of one
// bitmap strike (no outlines, drawn by text output into the font's DIB) and
// a face with variation sequences (shaped through Uniscribe). Both are
// written by our font writers, so every pixel follows from their shapes.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "FontTestSupport.h"
#include "TestFontWriters.h"
#include "Win32GdiFont.h"

namespace MD_FILE_LOCAL {

using namespace MdLib;
using namespace font_test;

// 'A' a 6 x 7 letter 1 pixel right of the pen on the baseline, 'B' a 4 x 4
// block 2 pixels right and 2 below; both advance 8 in a strike of 12 pixels
// (ascent 10, descent 2).
const std::vector<test_fonts::BdfGlyph> kStrike = {
    {u'A', 6, 7, 1, 0, 8, {0x30, 0x48, 0x84, 0xFC, 0x84, 0x84, 0x84}},
    {u'B', 4, 4, 2, -2, 8, {0xF0, 0x90, 0x90, 0xF0}},
    {u' ', 0, 0, 0, 0, 8, {}}};

bool StrikePixel(const test_fonts::BdfGlyph& g, int penX, int baseline, int x, int y) {
  const int left = penX + g.xOffset, top = baseline - g.yOffset - g.height;
  if (x < left || x >= left + g.width || y < top || y >= top + g.height) return false;
  return (g.rows[static_cast<std::size_t>(y - top)] >> (7 - (x - left))) & 1;
}

class FontFacesTest : public FontTest {
 protected:
  void TearDown() override {
    for (const std::u16string& path : added_) RemoveFontResourceExW(path.c_str(), FR_PRIVATE, nullptr);
    FontTest::TearDown();
  }
  void AddFont(const char* name, const std::string& bytes) {
    std::ofstream(folder_ / name, std::ios::binary) << bytes;
    added_.push_back(PathOf(name));
    ASSERT_EQ(AddFontResourceExW(added_.back().c_str(), FR_PRIVATE, nullptr), 1);
  }
  bool Lit(int x, int y) const { return (PixelAt(screen_, x, y) & 0xFFFFFF) == 0xFFFFFF; }

  std::vector<std::u16string> added_;
};

TEST_F(FontFacesTest, AFaceWithoutOutlinesIsDrawnByTextOutput) {
  AddFont("strike.bdf", test_fonts::WriteBdf("MdTest Strike", 12, 10, 2, kStrike));
  EXPECT_EQ(IsFontNameInstalled("MdTest Strike", -1), 1);
  // Antialiasing asked of a face that only has two levels is dropped.
  const int font = CreateFontToHandle("MdTest Strike", 12, 4, MD_FONTTYPE_ANTIALIASING, 0, -1, 0, -1);
  ASSERT_NE(font, -1);
  FontRecord* record = GetFontRecord(font);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->win->textOutMode, 1);
  EXPECT_EQ(record->fontType, MD_FONTTYPE_NORMAL);
  EXPECT_EQ(record->metrics.extraLeading, 0);
  EXPECT_EQ(MeasureUtf16TextWidth(u"AB A", 0, -1, font, 0), 32);

  ASSERT_EQ(ChangeBlendMode(0, 255), 0);
  FillMemImgRect(&screen_, nullptr, 0);
  ASSERT_EQ(DrawUtf16TextWithFont(20, 30, u"AB", -1, 0x00FFFFFF, font, 0, 0), 0);
  // Each character's box is its glyph: the strike's bits with the baseline
  // 10 rows below the top.
  for (int y = 20; y < 50; ++y) {
    for (int x = 10; x < 50; ++x) {
      const bool set = StrikePixel(kStrike[0], 20, 40, x, y) || StrikePixel(kStrike[1], 28, 40, x, y);
      ASSERT_EQ(Lit(x, y), set) << x << "," << y;
    }
  }
}

TEST_F(FontFacesTest, AVariationSelectorDrawsTheFacesVariantGlyph) {
  // 葛 is a square (100..600 x 0..500 of an em of 1000); with U+E0100 it is
  // two bars (100..250 and 450..600, 0..700).
  test_fonts::TtfFont face;
  face.family = "MdTest Variants";
  face.glyphs.push_back(test_fonts::TtfGlyph{{}, 500});
  face.glyphs.push_back(test_fonts::TtfGlyph{{{100, 0, 600, 500}}, 700});
  face.glyphs.push_back(test_fonts::TtfGlyph{{{100, 0, 250, 700}, {450, 0, 600, 700}}, 700});
  face.cmap[0x845B] = 1;
  face.variants.emplace_back(0x845B, 0xE0100, 2);
  const std::vector<std::uint8_t> bytes = test_fonts::WriteTrueType(face);
  AddFont("variants.ttf", std::string(bytes.begin(), bytes.end()));

  // A cell height of 20 is an em of 20 (ascent 16): 50 units to the pixel.
  const int font = CreateFontToHandle("MdTest Variants", 20, 4, MD_FONTTYPE_NORMAL, 0, -1, 0, -1);
  ASSERT_NE(font, -1);
  EXPECT_EQ(MeasureUtf16TextWidth(u"\u845B\U000E0100\u845B", 0, -1, font, 0), 28);
  ASSERT_EQ(ChangeBlendMode(0, 255), 0);
  FillMemImgRect(&screen_, nullptr, 0);
  RestartLog();
  ASSERT_EQ(DrawUtf16TextWithFont(100, 50, u"\u845B\U000E0100\u845B", -1, 0x00FFFFFF, font, 0, 0), 0);
  EXPECT_FALSE(LogContains("ScriptShape")) << ReadLog();
  // The variant at pen 0: bars over columns 2-4 and 9-11, rows 2-15 below
  // the top; the square at pen 14: columns 2-11, rows 6-15.
  const int top = 50;
  for (int y = top; y < top + 20; ++y) {
    for (int x = 100; x < 130; ++x) {
      const int column = x - 100, row = y - top;
      const bool bar = row >= 2 && row <= 15 && ((column >= 2 && column <= 4) || (column >= 9 && column <= 11));
      const bool square = row >= 6 && row <= 15 && column >= 16 && column <= 25;
      ASSERT_EQ(Lit(x, y), bar || square) << column << "," << row;
    }
  }
}

}  // namespace

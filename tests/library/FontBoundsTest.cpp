// Hostile sizes reaching the fonts: glyph tables pointing outside a font data
// file, bodies and unpacking buffers larger than their data could hold, glyph
// cells too large to cache (from a file or from a font request), kerning
// amounts and spacings that would carry a pen past the int range. Each is a
// clear failure or a saturated width, never a wild read, an allocation the
// data cannot justify or an overflow.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "FontTestSupport.h"

namespace MD_FILE_LOCAL {

using namespace MdLib;
using namespace font_test;

// The process's peak resident size in MiB.
long PeakResidentMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024;
}

struct OffsetCase {
  const char* name;
  bool packed;
  std::uint16_t width, height;
  std::int64_t offset;   // into an image area of 4 bytes
  bool loads;
};

TEST_F(FontTest, GlyphImagesMustLieInsideTheImageAreaWhateverTheirSize) {
  const OffsetCase cases[] = {
      {"blank packed glyph far outside", true, 0, 0, 0x7FFFFFF0, false},
      {"blank plain glyph far outside", false, 0, 3, 0x7FFFFFF0, false},
      {"blank glyph one past the end", true, 3, 0, 5, false},
      {"blank packed glyph at the end", true, 0, 0, 4, true},
      {"blank plain glyph inside", false, 5, 0, 1, true},
  };
  for (const OffsetCase& c : cases) {
    SCOPED_TRACE(c.name);
    TestFontFile file;
    // A plain glyph whose 4 bytes make the image area.
    file.glyphs.push_back(TestGlyph{u'A', 0, 0, 8, 8, 4, 1, {0x18, 0x3C, 0x7E, 0xFF}});
    TestGlyph blank{u'B', 0, 0, 6, c.width, c.height, 1, {}};
    blank.packed = c.packed;
    blank.rawOffset = c.offset;
    file.glyphs.push_back(blank);
    const int font = LoadFile(WriteFontFile(file));
    if (!c.loads) {
      EXPECT_EQ(font, -1);
      continue;
    }
    ASSERT_NE(font, -1);
    // The blank glyph is never unpacked: it advances by its advance and draws nothing.
    EXPECT_EQ(MeasureUtf16TextWidth(u"BAB", 0, -1, font, 0), 6 + 8 + 6);
    EXPECT_EQ(DrawUtf16TextWithFont(0, 0, u"B", -1, 0x00FFFFFF, font, 0, 0), 0);
    DeleteFontToHandle(font);
  }
}

TEST_F(FontTest, SizesAFileDeclaresAreBoundByItsData) {
  // 34 bytes whose body claims 256 MiB less one byte, with an unpacking buffer
  // of the same size: no LZ stream of one byte unpacks to that.
  std::vector<std::uint8_t> tiny(34, 0);
  std::memcpy(tiny.data(), "FNTF", 4);
  tiny[4] = 1;
  Put32(tiny, 8, 34);
  Put32(tiny, 12, 0x0FFFFFFF);
  Put32(tiny, 24, 0x0FFFFFFF);   // unpacked size
  Put32(tiny, 28, 10);           // stream size with its 9-byte head
  tiny[32] = 0xFF;               // escape code
  tiny[33] = 0x41;

  // A well-formed file whose header asks for the same unpacking buffer while its
  // one packed glyph needs 4 bytes.
  TestFontFile file;
  TestGlyph packed{u'A', 0, 0, 8, 8, 4, 1, {0x18, 0x3C, 0x7E, 0xFF}};
  packed.packed = true;
  file.glyphs.push_back(packed);
  file.unpackSize = 0x0FFFFFFF;
  const std::vector<std::uint8_t> generous = WriteFontFile(file);

  const long before = PeakResidentMiB();
  EXPECT_EQ(LoadFile(tiny), -1);
  const int font = LoadFile(generous);
  ASSERT_NE(font, -1);
  EXPECT_EQ(MeasureUtf16TextWidth(u"AA", 0, -1, font, 0), 16);
  EXPECT_LT(PeakResidentMiB() - before, 64);
}

TEST_F(FontTest, CellsTooLargeToCacheAreRefusedWithALogLine) {
  struct CellCase {
    std::uint16_t cell;
    int edge;
    bool loads;
  };
  const CellCase cases[] = {{65535, 0, false}, {50000, 0, false}, {46341, 0, false},
                            {2049, 0, false},  {2042, 4, false},  {2048, 0, true},   {1000, 4, true}};
  for (const CellCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "cell " << c.cell << " edge " << c.edge);
    TestFontFile file;
    file.cell = c.cell;
    file.glyphs.push_back(TestGlyph{u'A', 0, 0, 8, 8, 1, 1, {0xFF}});
    RestartLog();
    const int font = LoadFile(WriteFontFile(file), c.edge);
    if (!c.loads) {
      EXPECT_EQ(font, -1);
      EXPECT_TRUE(LogContains("キャッシュできません")) << ReadLog();
      continue;
    }
    ASSERT_NE(font, -1);
    EXPECT_EQ(MeasureUtf16TextWidth(u"A", 0, -1, font, 0), 8 + 2 * c.edge);
    DeleteFontToHandle(font);
  }
}

TEST_F(FontTest, FontRequestsTooLargeToCacheFailWithALogLine) {
  for (const int size : {INT_MAX, 100000, 65536, 5000}) {
    SCOPED_TRACE(size);
    RestartLog();
    EXPECT_EQ(CreateFontToHandle(nullptr, size, -1, 0, -1, -1, 0, -1), -1);
    EXPECT_TRUE(LogContains("キャッシュできません")) << ReadLog();
  }
  for (const int edge : {INT_MAX, 5000}) {
    SCOPED_TRACE(edge);
    EXPECT_EQ(CreateFontToHandle(nullptr, 16, -1, MD_FONTTYPE_EDGE, -1, edge, 0, -1), -1);
  }
  // The default font still works.
  EXPECT_GT(MeasureTextWidth("A", -1, 0), 0);
}

TEST_F(FontTest, KerningAmountsBeyondAnyCellAreRefused) {
  for (const std::int32_t amount : {INT32_MAX, INT32_MIN, 4097, -4097}) {
    SCOPED_TRACE(amount);
    TestFontFile file;
    file.glyphs.push_back(TestGlyph{u'A', 0, 0, 8, 1, 1, 1, {0x80}});
    file.glyphs.push_back(TestGlyph{u'B', 0, 0, 8, 1, 1, 1, {0x80}});
    file.kerning.push_back(TestKerningPair{u'A', u'B', amount});
    EXPECT_EQ(LoadFile(WriteFontFile(file)), -1);
  }
  TestFontFile file;
  file.glyphs.push_back(TestGlyph{u'A', 0, 0, 8, 1, 1, 1, {0x80}});
  file.glyphs.push_back(TestGlyph{u'B', 0, 0, 8, 1, 1, 1, {0x80}});
  file.kerning.push_back(TestKerningPair{u'A', u'B', -3});
  const int font = LoadFile(WriteFontFile(file));
  ASSERT_NE(font, -1);
  EXPECT_EQ(MeasureUtf16TextWidth(u"AB", 0, -1, font, 0), 8 - 3 + 8);
}

// Every byte of a small file of every glyph form (plain and packed, blank,
// above the basic plane, kerned), damaged in turn: the file fails or its
// font measures and draws whatever its glyphs now say, inside their bounds.
TEST_F(FontTest, EverySingleByteOfDamageFailsOrDrawsInBounds) {
  TestFontFile file;
  file.kind = 1;
  file.glyphs.push_back(TestGlyph{u'A', -1, 2, 6, 3, 2, 2, {0x12, 0x30, 0x45, 0x60}});
  TestGlyph packed{u'B', 0, 1, 7, 4, 3, 2, {0xFF, 0x0F, 0xF0, 0x00, 0x12, 0x34}};
  packed.packed = true;
  file.glyphs.push_back(packed);
  file.glyphs.push_back(TestGlyph{u' ', 0, 0, 5, 0, 0, 0, {}});
  file.glyphs.push_back(TestGlyph{0x20B9F, 1, 0, 8, 2, 2, 1, {0xFF, 0xFF}});
  file.kerning.push_back(TestKerningPair{u'A', u'B', -2});
  const std::vector<std::uint8_t> bytes = WriteFontFile(file);
  MEMIMG target{};
  ASSERT_EQ(SetupMemImg(&target, 64, 32, -1, 0, MEMIMG_COLORTYPE_XRGB8, 0, 1, 0, nullptr), 0);
  const BaseImageRect clip{0, 0, 64, 32};
  int loaded = 0;
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    for (const std::uint8_t mask : {0xFF, 0x80, 0x01}) {
      std::vector<std::uint8_t> damaged = bytes;
      damaged[at] ^= mask;
      const int font = LoadFile(damaged, at % 3);
      if (font == -1) continue;
      ++loaded;
      FontRecord* record = GetFontRecord(font);
      ASSERT_NE(record, nullptr);
      EXPECT_GE(MeasureUtf16TextWidth(u"AB 𠮟BA", 0, -1, font, 0), 0) << at;
      EXPECT_GE(DrawFontTextCore(1, 8, 4, u"AB 𠮟BA", 0xFFFFFF, &target, &clip, record, 0x808080, -1, 0,
                                 nullptr, nullptr),
                0)
          << at;
      ASSERT_EQ(DeleteFontToHandle(font), 0);
    }
  }
  EXPECT_GT(loaded, 0);
  ReleaseMemImg(&target);
}

TEST_F(FontTest, PensPastTheIntRangeSaturate) {
  TestFontFile file;
  file.glyphs.push_back(TestGlyph{u'A', 0, 0, 8, 2, 2, 1, {0xC0, 0xC0}});
  const int font = LoadFile(WriteFontFile(file));
  ASSERT_NE(font, -1);
  ASSERT_EQ(SetFontCharSpacing(INT_MAX, font), 0);
  EXPECT_EQ(MeasureUtf16TextWidth(u"AAA", 0, -1, font, 0), INT_MAX);
  ASSERT_EQ(SetFontCharSpacing(INT_MIN, font), 0);
  EXPECT_EQ(MeasureUtf16TextWidth(u"AAA", 0, -1, font, 0), 0);

  // A string about 2 x 10^9 pixels wide drawn at twice its size: its first
  // glyph still lands at (10, 20), 4 x 4 pixels.
  ASSERT_EQ(SetFontCharSpacing(1000000000, font), 0);
  ASSERT_EQ(ChangeBlendMode(0, 255), 0);
  FillMemImgRect(&screen_, nullptr, 0);
  EXPECT_EQ(DrawScaledUtf16TextWithFont(10, 20, 2.0, 2.0, u"AA", -1, 0x00FFFFFF, font, 0, 0), 0);
  // The blit's own rounding decides the edge pixels; the glyph's top left
  // and centre are lit, and nothing lies beyond its doubled size.
  EXPECT_EQ(PixelAt(screen_, 10, 20) & 0xFFFFFF, 0xFFFFFFu);
  EXPECT_EQ(PixelAt(screen_, 11, 21) & 0xFFFFFF, 0xFFFFFFu);
  for (int y = 15; y < 40; ++y) {
    for (int x = 5; x < 40; ++x) {
      if (x >= 10 && x < 15 && y >= 20 && y < 25) continue;
      ASSERT_EQ(PixelAt(screen_, x, y) & 0xFFFFFF, 0u) << x << "," << y;
    }
  }
}

}  // namespace

// Font handles, glyph caches, font data files, layout and software string
// drawing. Expected metrics and pixels come from FreeType's own renders of
// DejaVu Sans through GDI's size rules, worked out here again; cache and
// rasteriser cases are hand-made glyphs in font data files of our writer.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "FontTestSupport.h"

namespace MD_FILE_LOCAL {

using namespace MdLib;
using namespace font_test;

// Checks a DejaVu Sans handle against the size worked out again from the FreeType face: height and
// ascent each one above the model's values, the extra leading taken from the two heights, the face
// name, no texture cache, the installed-name query and the order of the kerning table.
TEST_F(FontTest, RecordTakesTheFinalTextHeightAndAscentPlusOne) {
  DejaVu dejavu;
  // Every expected value comes from that face, so without the font file the test is skipped rather
  // than failed.
  if (!dejavu.ok()) GTEST_SKIP() << "fonts-dejavu-core is not installed";
  const int font = DejaVuHandle();
  ASSERT_NE(font, -1);
  FontRecord* record = GetFontRecord(font);
  ASSERT_NE(record, nullptr);
  long em = 0, height = 0, firstHeight = 0;
  // FinalSize gives the pixel em size, the final text height and the first height, and the checks
  // below use all three.
  dejavu.FinalSize(&em, &height, &firstHeight);
  EXPECT_EQ(record->metrics.height, height + 1);
  EXPECT_EQ(record->metrics.ascent, dejavu.model().Ascent(em) + 1);
  // The extra leading is the gap between the two heights: a first height of 15 and a final height
  // of 17 give 2.
  EXPECT_EQ(record->metrics.extraLeading, height - firstHeight);
  EXPECT_EQ(std::u16string(record->faceNameUtf16), u"DejaVu Sans");
  EXPECT_EQ(GetFontTextureCacheFlag(font), 0);
  // Installed means a real family: no fallback answers for a missing one.
  EXPECT_EQ(IsFontNameInstalled("DejaVu Sans", -1), 1);
  EXPECT_EQ(IsFontNameInstalled("No Such Face Anywhere", -1), 0);
  // The kerning table is sorted by first code, then second code.
  for (std::uint32_t i = 1; i < record->metrics.kerningPairCount; ++i) {
    const FontKerningPair& a = record->kerning[i - 1];
    const FontKerningPair& b = record->kerning[i];
    ASSERT_TRUE(a.first < b.first || (a.first == b.first && a.second <= b.second)) << i;
  }
}

// The width of several lines should be that of the widest line, each line being its rounded
// FreeType advances plus the kerning between neighbours.
TEST_F(FontTest, MeasuringTakesTheWiderLineOfFreeTypeAdvancesAndKerning) {
  DejaVu dejavu;
  if (!dejavu.ok()) GTEST_SKIP() << "fonts-dejavu-core is not installed";
  ASSERT_EQ(SetDefaultFontNameUtf16(u"DejaVu Sans", 0), 0);
  ASSERT_EQ(SetDefaultFontThickness(4), 0);
  long em = 0, height = 0, firstHeight = 0;
  dejavu.FinalSize(&em, &height, &firstHeight);
  // The face is set to the font's own em so that the advances below are taken at the pixel size
  // the handle was built with.
  ASSERT_EQ(FT_Set_Pixel_Sizes(dejavu.face(), 0, static_cast<FT_UInt>(em)), 0);
  auto advance = [&](FT_ULong c) {
    EXPECT_EQ(FT_Load_Char(dejavu.face(), c, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO), 0);
    // advance.x is in 26.6 fixed point, so adding 32 before the shift rounds to the nearest pixel:
    // 460 (7.1875 px) becomes 492 >> 6 = 7.
    return (dejavu.face()->glyph->advance.x + 32) >> 6;
  };
  // Kerning applies only between A and B; the line feed ends the line, so no pair is formed across
  // it and C stands alone.
  const long first = advance('A') + dejavu.Kerning('A', 'B', em) + advance('B');
  const long second = advance('C');
  EXPECT_EQ(MeasureTextWidth("AB\nC", -1, 0), std::max(first, second));
  // Kerning counts between A and V, not after the last character.
  EXPECT_EQ(MeasureTextWidth("AV", -1, 0), advance('A') + dejavu.Kerning('A', 'V', em) + advance('V'));
  // A length of 2 measures only the first two characters of "AVAV".
  EXPECT_EQ(MeasureTextWidth("AVAV", 2, 0), MeasureTextWidth("AV", -1, 0));
  // A line feed alone measures nothing wide.
  EXPECT_EQ(MeasureTextWidth("\n\n", -1, 0), 0);
  // A character beyond U+FFFF is rendered by its glyph index.
  EXPECT_EQ(MeasureUtf16TextWidth(u"\U0001D538", 0, -1, FONT_DEFAULT_HANDLE, 0), advance(0x1D538));
}

// With blending switched off, every pixel must hold exactly the colour where FreeType's mono
// bitmap has a bit and 0 everywhere else; no antialiased value is accepted.
TEST_F(FontTest, PlainDrawWritesTheTextColourExactlyOnTheGlyphBits) {
  DejaVu dejavu;
  if (!dejavu.ok()) GTEST_SKIP() << "fonts-dejavu-core is not installed";
  const int font = DejaVuHandle();
  ASSERT_NE(font, -1);
  long em = 0, height = 0, firstHeight = 0;
  dejavu.FinalSize(&em, &height, &firstHeight);
  ASSERT_EQ(FT_Set_Pixel_Sizes(dejavu.face(), 0, static_cast<FT_UInt>(em)), 0);
  const std::uint32_t colour = 0x00FF8040;
  ASSERT_EQ(ChangeBlendMode(0, 255), 0);
  const int x = 100, y = 50;
  ASSERT_EQ(DrawUtf16TextWithFont(x, y, u"Hello", -1, colour, font, 0, 0), 0);

  // A 640 x 480 mask, matching the screen that the loops below read, marks the pixels the glyph
  // bits should cover.
  std::vector<std::uint8_t> expected(640 * 480, 0);
  const std::u16string text = u"Hello";
  long pen = 0;
  // top is the baseline row: y moved up by half the extra leading, with integer division, then
  // down by the ascent.
  const long top = y - (height - firstHeight) / 2 + dejavu.model().Ascent(em);
  for (std::size_t i = 0; i < text.size(); ++i) {
    ASSERT_EQ(FT_Load_Char(dejavu.face(), text[i], FT_LOAD_RENDER | FT_LOAD_TARGET_MONO), 0);
    const FT_GlyphSlot slot = dejavu.face()->glyph;
    for (unsigned row = 0; row < slot->bitmap.rows; ++row) {
      for (unsigned column = 0; column < slot->bitmap.width; ++column) {
        // Mono bitmaps pack 8 pixels per byte with the most significant bit first, so column / 8
        // picks the byte and 7 - column % 8 picks the bit.
        if (((slot->bitmap.buffer[row * slot->bitmap.pitch + column / 8] >> (7 - column % 8)) & 1) == 0) continue;
        // bitmap_top counts rows from the baseline up to the glyph's top, so subtracting it from
        // the baseline gives the first row; bitmap_left moves the glyph right of the pen.
        expected[(top - slot->bitmap_top + row) * 640 + x + pen + slot->bitmap_left + column] = 1;
      }
    }
    pen += (slot->advance.x + 32) >> 6;
    // Kerning is added only when a next character exists, as in measuring.
    if (i + 1 < text.size()) pen += dejavu.Kerning(text[i], text[i + 1], em);
  }
  int set = 0;
  for (int py = 0; py < 480; ++py) {
    for (int px = 0; px < 640; ++px) {
      const std::uint32_t want = expected[py * 640 + px] ? colour : 0;
      ASSERT_EQ(PixelAt(screen_, px, py) & 0xFFFFFF, want) << px << "," << py;
      set += expected[py * 640 + px];
    }
  }
  // More than 50 lit pixels are required, so the test cannot pass with nothing drawn against an
  // empty mask.
  EXPECT_GT(set, 50);
}

// Automatic capacity is 0x50000 bytes over a 16 x 16 cell; after a larger count is asked for, 2025
// glyphs overflow a capacity of 2024 and the last one takes the oldest slot.
TEST_F(FontTest, CacheSizeFollowsTheCellAndRotatesThroughItsSlots) {
  TestFontFile file;
  file.cell = 16;
  file.height = 16;
  for (std::uint32_t i = 0; i < 2025; ++i) {
    file.glyphs.push_back(TestGlyph{0x4E00 + i, 0, 0, 8, 1, 1, 1, {0x80}});
  }
  const std::vector<std::uint8_t> bytes = WriteFontFile(file);
  const int automatic = LoadFile(bytes);
  ASSERT_NE(automatic, -1);
  EXPECT_EQ(GetFontRecord(automatic)->capacity, 0x50000 / (16 * 16));   // 1280

  // The request for 5000 slots exceeds the file's 2025 glyphs; the test expects the resulting
  // capacity to be 2024.
  SetFontCacheCharCount(5000);
  const int full = LoadFile(bytes);
  ASSERT_NE(full, -1);
  FontRecord* record = GetFontRecord(full);
  ASSERT_EQ(record->capacity, 2024);
  // The entry just past the capacity has no cache slot, which -1 marks.
  EXPECT_EQ(record->entries[2024].slot, -1);
  for (std::uint32_t i = 0; i < 2024; ++i) ASSERT_NE(FindFontGlyph(record, 0x4E00 + i, 0, 1), nullptr);
  EXPECT_TRUE(record->direct[0x4E00].present);
  // The 2025th code finds no free slot and reuses entry 0, which held 0x4E00. That code leaves the
  // direct table, and the new code's direct entry points at entry 0.
  FontGlyphEntry* last = FindFontGlyph(record, 0x4E00 + 2024, 0, 1);
  ASSERT_EQ(last, &record->entries[0]);
  EXPECT_EQ(last->code, 0x4E00u + 2024);
  EXPECT_FALSE(record->direct[0x4E00].present);
  EXPECT_EQ(record->direct[0x4E00 + 2024].entry, last);
}

TEST_F(FontTest, FileGlyphsAboveTheBasicPlaneAndVariationSequences) {
  TestFontFile file;
  file.glyphs.push_back(TestGlyph{0x20B9F, 0, 0, 9, 1, 1, 1, {0x80}});
  file.glyphs.push_back(TestGlyph{u'A', 0, 0, 7, 1, 1, 1, {0x80}});
  const int font = LoadFile(WriteFontFile(file));
  ASSERT_NE(font, -1);
  FontRecord* record = GetFontRecord(font);
  const FontGlyphEntry* high = FindFontGlyph(record, 0x20B9F, 0, 1);
  ASSERT_NE(high, nullptr);
  EXPECT_EQ(high->advance, 9);
  // A code above U+FFFF gets no direct pair link.
  EXPECT_EQ(high->directPair, nullptr);
  EXPECT_EQ(FindFontGlyph(record, 0x20B9F, 0xE0100, 1), nullptr);
  // The surrogate pair measures as one glyph; the selector is no character.
  EXPECT_EQ(MeasureUtf16TextWidth(u"\U00020B9FA", 0, -1, font, 0), 9 + 7);
  // A followed by the selector is looked up as a sequence that the file lacks, so the test expects
  // nothing to advance.
  EXPECT_EQ(MeasureUtf16TextWidth(u"A\U000E0100", 0, -1, font, 0), 0);
}

TEST_F(FontTest, RasteriserReducesSupersampledAndGreySources) {
  TestFontFile file;
  file.kind = 1;   // 4 bits: an antialiased 4 x 4 font (type 18)
  file.glyphs.push_back(TestGlyph{u'A', 0, 0, 4, 1, 1, 1, {0xF0}});
  const int font = LoadFile(WriteFontFile(file));
  ASSERT_NE(font, -1);
  FontRecord* record = GetFontRecord(font);
  ASSERT_EQ(record->fontType, MD_FONTTYPE_ANTIALIASING_4X4);
  const int pitch = record->cachePitch;

  // 4 x 4 supersampling, origin y 6: y offset 1, phase 2; each output row
  // counts 8 set bits of its 4 x 4 block (levels 8, stored as 7).
  const std::uint8_t block[4] = {0xF0, 0xF0, 0xF0, 0xF0};
  // Entry 5 is filled directly, so the test works on a fixed cache slot without a lookup.
  FontGlyphEntry* entry = &record->entries[5];
  ASSERT_EQ(RasterizeFontGlyph(record, entry, u'Q', 0, 0, 1, block, 4, 4, 1, 0, 6, 16, 1), 0);
  // 6 / 4 = 1 is the first output row and 6 % 4 = 2 the phase, so source rows 0-1 fall in output
  // row 1 and rows 2-3 in output row 2; each gets 2 rows of 4 set bits = 8.
  EXPECT_EQ(entry->drawY, 1);
  EXPECT_EQ(entry->height, 2);
  EXPECT_EQ(entry->width, 1);
  EXPECT_EQ(entry->advance, 4);
  const std::uint8_t* cell = FontCacheSlotPixels(record, entry->slot);
  EXPECT_EQ(cell[0], 7);
  EXPECT_EQ(cell[pitch], 7);
  // The third row stays 0, showing that only two rows were written.
  EXPECT_EQ(cell[2 * pitch], 0);

  // Grey 255 (kind 8) in a memory cache: 16 x 255 / 255 = 16, stored 15.
  const std::uint8_t full = 255;
  ASSERT_EQ(RasterizeFontGlyph(record, entry, u'R', 0, 0, 8, &full, 1, 1, 1, 0, 0, 5, 1), 0);
  EXPECT_EQ(FontCacheSlotPixels(record, entry->slot)[0], 15);
  // Two-level sources do not fit an antialiased cache.
  EXPECT_EQ(RasterizeFontGlyph(record, entry, u'S', 0, 0, 0, &full, 1, 1, 1, 0, 0, 5, 1), -1);
}

TEST_F(FontTest, EdgedGlyphsGrowByTheEdgeAndFullBodiesShowNoEdge) {
  TestFontFile file;
  file.kind = 2;   // 8 bits: antialiased 8 x 8 (type 35 once edged)
  file.glyphs.push_back(TestGlyph{u'X', 0, 0, 3, 1, 1, 1, {255}});
  file.glyphs.push_back(TestGlyph{u' ', 0, 0, 5, 0, 0, 0, {}});
  const std::vector<std::uint8_t> bytes = WriteFontFile(file);

  const int wide = LoadFile(bytes, 2);
  ASSERT_NE(wide, -1);
  const FontGlyphEntry* space = FindFontGlyph(GetFontRecord(wide), u' ', 0, 1);
  ASSERT_NE(space, nullptr);
  // An edge of 2 on each side adds 4 to the advance, while the empty space glyph stays 0 wide with
  // no edge pixels.
  EXPECT_EQ(space->advance, 5 + 4);
  EXPECT_EQ(space->width, 0);

  const int font = LoadFile(bytes, 1);
  ASSERT_NE(font, -1);
  FontRecord* record = GetFontRecord(font);
  ASSERT_EQ(record->fontType, MD_FONTTYPE_ANTIALIASING_EDGE_8X8);
  MEMIMG target{};
  ASSERT_EQ(SetupMemImg(&target, 32, 32, -1, 0, MEMIMG_COLORTYPE_XRGB8, 0, 1, 0, nullptr), 0);
  // Clearing to 0, alpha included, lets untouched pixels be recognised as exactly 0 below.
  FillMemImgRect(&target, nullptr, 0);
  const std::uint32_t text = 0x00112233, edge = 0x00AABBCC;
  const BaseImageRect clip{0, 0, 32, 32};
  // The pen moves by the advance and twice the edge.
  ASSERT_EQ(DrawFontTextCore(1, 10, 10, u"X", text, &target, &clip, record, edge, -1, 0, nullptr, nullptr), 3 + 2);
  // The glyph drawn at (10, 10) has its body at (11, 11) because the cell grows by the edge of 1
  // on the left and top.
  EXPECT_EQ(PixelAt(target, 11, 11), 0xFF000000u | text);   // body level 15: text at alpha 255
  for (const auto& [px, py] : {std::pair{10, 11}, {12, 11}, {11, 10}, {11, 12}}) {
    EXPECT_EQ(PixelAt(target, px, py), (240u << 24) | edge) << px << "," << py;   // edge 15: alpha 15 x 16
  }
  EXPECT_EQ(PixelAt(target, 10, 10), 0u);   // the memory brush of edge 1 has no corners
  ReleaseMemImg(&target);
}

TEST_F(FontTest, VersionZeroFilesReadAsVersionOne) {
  TestFontFile file;
  file.kind = 0;
  file.glyphs.push_back(TestGlyph{u'A', 1, 2, 9, 8, 2, 1, {0xFF, 0x81}});
  // B is one row 16 pixels wide, held in two bytes per row and written in packed form, so the
  // version 0 reader must unpack it too.
  TestGlyph packed{u'B', 0, 3, 8, 16, 1, 2, {0xF0, 0x0F}};
  packed.packed = true;
  file.glyphs.push_back(packed);
  const int one = LoadFile(WriteFontFile(file));
  file.version = 0;
  const int zero = LoadFile(WriteFontFile(file));
  ASSERT_NE(one, -1);
  ASSERT_NE(zero, -1);
  FontRecord* a = GetFontRecord(one);
  FontRecord* b = GetFontRecord(zero);
  // The whole metrics block must match byte for byte between the two versions.
  EXPECT_EQ(std::memcmp(&a->metrics, &b->metrics, sizeof(FontMetricsBlock)), 0);
  EXPECT_EQ(std::u16string(a->faceNameUtf16), std::u16string(b->faceNameUtf16));
  EXPECT_EQ(a->fontType, b->fontType);
  for (const char16_t c : {u'A', u'B'}) {
    const FontGlyphEntry* ga = FindFontGlyph(a, c, 0, 1);
    const FontGlyphEntry* gb = FindFontGlyph(b, c, 0, 1);
    ASSERT_NE(ga, nullptr);
    ASSERT_NE(gb, nullptr);
    EXPECT_EQ(ga->drawX, gb->drawX);
    EXPECT_EQ(ga->drawY, gb->drawY);
    EXPECT_EQ(ga->advance, gb->advance);
    EXPECT_EQ(ga->width, gb->width);
    // maxGlyphCell rows of cachePitch bytes cover a whole cache slot.
    const std::size_t bytes = static_cast<std::size_t>(a->metrics.maxGlyphCell) * a->cachePitch;
    EXPECT_EQ(std::memcmp(FontCacheSlotPixels(a, ga->slot), FontCacheSlotPixels(b, gb->slot), bytes), 0);
  }
  // The packed glyph's bits arrive unpacked: 0xF00F over 16 pixels.
  const FontGlyphEntry* g = FindFontGlyph(a, u'B', 0, 1);
  const std::uint8_t* cell = FontCacheSlotPixels(a, g->slot);
  EXPECT_EQ(cell[0], 0xF0);
  EXPECT_EQ(cell[1], 0x0F);
}

TEST_F(FontTest, CutOrDamagedFilesFailCleanly) {
  TestFontFile file;
  for (std::uint32_t i = 0; i < 40; ++i) {
    TestGlyph glyph{0x41 + i, 0, 0, 8, 8, 4, 1, {0x18, 0x3C, 0x7E, 0xFF}};
    glyph.packed = (i % 2) == 1;
    file.glyphs.push_back(glyph);
  }
  const std::vector<std::uint8_t> bytes = WriteFontFile(file);
  ASSERT_NE(LoadFile(bytes), -1);
  // The size steps by 64 from 0, so the empty file and every cut at a multiple of 64 below the
  // full length must be refused.
  for (std::size_t size = 0; size < bytes.size(); size += 64) {
    const std::vector<std::uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
    EXPECT_EQ(LoadFile(cut), -1) << size;
  }
  for (std::size_t at = 0; at < 24; ++at) {
    std::vector<std::uint8_t> damaged = bytes;
    // XOR with 0xFF changes every bit of the byte, so each of the first 24 header bytes is tested
    // with a value that differs from the original.
    damaged[at] ^= 0xFF;
    const int font = LoadFile(damaged);
    // Magic, version, the image offset's and the glyph count's high bytes
    // make the file impossible; other bytes may leave a readable font.
    if (at <= 4 || at == 11 || at == 19) {
      EXPECT_EQ(font, -1) << at;
    }
    // A damaged file that still loads must measure without a negative result, and it is deleted
    // before the next byte is damaged.
    if (font != -1) {
      EXPECT_GE(MeasureUtf16TextWidth(u"ABCDEFGH", 0, -1, font, 0), 0);
      DeleteFontToHandle(font);
    }
  }
}

TEST_F(FontTest, HandlesKeepTheirSettingsAndReportTheirLoss) {
  TestFontFile file;
  file.glyphs.push_back(TestGlyph{u'A', 0, 0, 8, 1, 1, 1, {0x80}});
  const std::vector<std::uint8_t> bytes = WriteFontFile(file);
  const int font = LoadFile(bytes);
  ASSERT_NE(font, -1);
  // lost starts at 7, so reading 0 shows that attaching wrote the flag.
  std::int32_t lost = 7;
  ASSERT_EQ(AttachFontLostFlag(font, &lost), 0);
  EXPECT_EQ(lost, 0);
  ASSERT_EQ(SetFontCharSpacing(3, font), 0);
  // Each A advances 8 plus the spacing of 3: 2 x 11 = 22.
  EXPECT_EQ(MeasureUtf16TextWidth(u"AA", 0, -1, font, 0), 2 * (8 + 3));
  // A missing character advances by the spacing alone.
  EXPECT_EQ(MeasureUtf16TextWidth(u"AZ", 0, -1, font, 0), 8 + 3 + 3);
  // 256 image glyphs at most; replacing one at the limit still works.
  for (int i = 0; i < 256; ++i) {
    // Codes 0x3000 to 0x30FF, each as a one-character string with its terminator.
    const char16_t c[2] = {static_cast<char16_t>(0x3000 + i), 0};
    ASSERT_EQ(AddFontImageGlyphUtf16(font, c, -1, 0, 0, 4), 0) << i;
  }
  // A 257th distinct code is refused with -1, while a code already present can still be replaced.
  EXPECT_EQ(AddFontImageGlyphUtf16(font, u"\u4000", -1, 0, 0, 4), -1);
  EXPECT_EQ(AddFontImageGlyphUtf16(font, u"\u3000", -1, 0, 0, 6), 0);
  // After a rebuild the handle stays alive and keeps its spacing of 3.
  ASSERT_EQ(RebuildAllFonts(), 0);
  EXPECT_EQ(IsFontHandleAlive(font), 1);
  EXPECT_EQ(GetFontCharSpacing(font), 3);
  ASSERT_EQ(DeleteFontToHandle(font), 0);
  EXPECT_EQ(IsFontHandleAlive(font), 0);
  // Once the handle is deleted, a size query on it returns -1.
  EXPECT_EQ(GetFontHandleSize(font), -1);
}

TEST_F(FontTest, DefaultFontFollowsItsSettingsLazily) {
  const int first = EnsureDefaultFont();
  ASSERT_NE(first, -1);
  ASSERT_EQ(SetDefaultFontSize(16), 0);
  // The default handle is rebuilt only when a setting actually changes.
  EXPECT_EQ(EnsureDefaultFont(), first);   // unchanged settings keep the handle
  ASSERT_EQ(SetDefaultFontSize(20), 0);
  const int second = EnsureDefaultFont();
  EXPECT_NE(second, first);
  EXPECT_EQ(GetFontHandleSize(FONT_DEFAULT_HANDLE), 20);
  // A size of -1 returns the default to the size the test expects, 16.
  ASSERT_EQ(SetDefaultFontSize(-1), 0);
  EXPECT_EQ(GetFontHandleSize(FONT_DEFAULT_HANDLE), 16);
  // Asking for an edge of 2 turns the default into an edged font type.
  ASSERT_EQ(SetDefaultFontParams(nullptr, -1, -1, 0, 0, 2, 0), 0);
  int type = -1, edge = -1;
  ASSERT_EQ(GetFontHandleInfo(nullptr, nullptr, nullptr, FONT_DEFAULT_HANDLE, &type, nullptr, &edge, nullptr), 0);
  EXPECT_EQ(type, MD_FONTTYPE_EDGE);
  EXPECT_EQ(edge, 2);
}

// Runs in a process of its own: fontconfig reads an empty configuration.
TEST(FontWithoutSystemFontsDeathTest, BuiltInFontIsTheDefault) {
  // The threadsafe style re-runs the test binary for the child, so the empty fontconfig file is
  // read by a process that has loaded no fonts before.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Each failing step in the child exits with its own code from 2 to 6, and only a full pass exits
  // with 0.
  EXPECT_EXIT(
      {
        char folder[] = "/tmp/mdfont_none_XXXXXX";
        if (mkdtemp(folder) == nullptr) _exit(2);
        const std::string config = std::string(folder) + "/fonts.conf";
        std::ofstream(config) << "<?xml version=\"1.0\"?>\n<fontconfig></fontconfig>\n";
        setenv("FONTCONFIG_FILE", config.c_str(), 1);
        SetLogOutputFlag(0);
        BuildSoftDrawTables();
        graph_test::GraphEnvironment env;
        env.Enter();
        MEMIMG screen{};
        CreateMemImg(&screen, 640, 480, MEMIMG_COLORTYPE_XRGB8);
        SetSoftwareScreenImages(&screen, nullptr);
        InitializeDrawSettings();
        int code = StartupFontSystem() == 0 ? 0 : 3;
        if (code == 0 && IsDefaultFontBuiltIn() != 1) code = 4;
        if (code == 0 && MeasureTextWidth("AB", -1, 0) != 16) code = 5;
        // The bitmap glyphs draw: "A" leaves some white pixels in its 8 x 16 cell.
        if (code == 0) {
          // A black screen means any white pixel in the cell can only come from the glyph.
          FillMemImgRect(&screen, nullptr, 0);
          DrawTextDefaultFont(0, 0, "A", 0x00FFFFFF, 0);
          int lit = 0;
          for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 8; ++x) lit += PixelAt(screen, x, y) == 0x00FFFFFFu;
          }
          // Pixel (9, 0) lies past the 8-wide cell, so it must stay black.
          if (lit == 0 || PixelAt(screen, 9, 0) != 0) code = 6;
        }
        TerminateFontSystem();
        SetSoftwareScreenImages(nullptr, nullptr);
        ReleaseMemImg(&screen);
        env.Leave();
        std::remove(config.c_str());
        rmdir(folder);
        _exit(code);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace

// gdi32 fonts against FreeType itself: the glyph bitmaps GetGlyphOutlineW
// gives are FreeType's renders of the same face at the pixel size GDI's
// height rule picks, with GDI's row alignment and grey scales; kerning pairs
// are the face's 'kern' pairs scaled to that size; enumeration is strict.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "TestFontWriters.h"
#include "Win32.h"
#include "Win32Platform.h"

namespace MD_FILE_LOCAL {

const char kDejaVuSans[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

class FreeTypeFace {
 public:
  explicit FreeTypeFace(int ppem) {
    ok_ = FT_Init_FreeType(&library_) == 0 && FT_New_Face(library_, kDejaVuSans, 0, &face_) == 0 &&
          FT_Set_Pixel_Sizes(face_, 0, static_cast<FT_UInt>(ppem)) == 0;
  }
  ~FreeTypeFace() {
    if (face_ != nullptr) FT_Done_Face(face_);
    if (library_ != nullptr) FT_Done_FreeType(library_);
  }
  bool ok() const { return ok_; }
  FT_Face face() const { return face_; }

 private:
  FT_Library library_ = nullptr;
  FT_Face face_ = nullptr;
  bool ok_ = false;
};

class Gdi32FontTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!std::ifstream(kDejaVuSans)) GTEST_SKIP() << "fonts-dejavu-core is not installed";
    dc_ = CreateCompatibleDC(nullptr);
    ASSERT_NE(dc_, nullptr);
  }
  void TearDown() override {
    if (font_ != nullptr) DeleteObject(font_);
    if (dc_ != nullptr) DeleteDC(dc_);
  }
  // A DejaVu Sans font of 16 pixels per em (a negative height is the em size).
  void SelectDejaVu(int height) {
    font_ = CreateFontW(height, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 3, 1, u"DejaVu Sans");
    ASSERT_NE(font_, nullptr);
    ASSERT_NE(SelectObject(dc_, font_), nullptr);
  }

  HDC dc_ = nullptr;
  HFONT font_ = nullptr;
};

const MAT2 kIdentity = {{0, 1}, {0, 0}, {0, 0}, {0, 1}};

TEST_F(Gdi32FontTest, BitmapsAreFreeTypeRendersWithGdiRowsAndGreyLevels) {
  SelectDejaVu(-16);
  FreeTypeFace model(16);
  ASSERT_TRUE(model.ok());
  for (const char16_t c : std::u16string(u"AgW@\u00e9j")) {
    SCOPED_TRACE(static_cast<int>(c));
    // Mono: the bits of FreeType's mono render, rows padded to 4 bytes.
    ASSERT_EQ(FT_Load_Char(model.face(), c, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO), 0);
    FT_GlyphSlot slot = model.face()->glyph;
    const unsigned width = slot->bitmap.width, rows = slot->bitmap.rows;
    const unsigned monoPitch = (width + 31) / 32 * 4;
    GLYPHMETRICS metrics{};
    const DWORD monoSize = GetGlyphOutlineW(dc_, c, GGO_BITMAP, &metrics, 0, nullptr, &kIdentity);
    ASSERT_EQ(monoSize, monoPitch * rows);
    std::vector<BYTE> mono(monoSize);
    ASSERT_EQ(GetGlyphOutlineW(dc_, c, GGO_BITMAP, &metrics, monoSize, mono.data(), &kIdentity), monoSize);
    EXPECT_EQ(metrics.gmBlackBoxX, width);
    EXPECT_EQ(metrics.gmBlackBoxY, rows);
    EXPECT_EQ(metrics.gmptGlyphOrigin.x, slot->bitmap_left);
    EXPECT_EQ(metrics.gmptGlyphOrigin.y, slot->bitmap_top);
    EXPECT_EQ(metrics.gmCellIncX, (slot->advance.x + 32) >> 6);
    for (unsigned y = 0; y < rows; ++y) {
      for (unsigned x = 0; x < width; ++x) {
        const int expected = (slot->bitmap.buffer[y * slot->bitmap.pitch + x / 8] >> (7 - x % 8)) & 1;
        ASSERT_EQ((mono[y * monoPitch + x / 8] >> (7 - x % 8)) & 1, expected) << x << "," << y;
      }
    }
    // Grey: FreeType's 256 levels scaled to 17 and 65 with rounding.
    ASSERT_EQ(FT_Load_Char(model.face(), c, FT_LOAD_RENDER), 0);
    slot = model.face()->glyph;
    const unsigned greyPitch = (slot->bitmap.width + 3) & ~3u;
    for (const auto& [format, levels] : {std::pair{GGO_GRAY4_BITMAP, 16u}, std::pair{GGO_GRAY8_BITMAP, 64u}}) {
      const DWORD size = GetGlyphOutlineW(dc_, c, format, &metrics, 0, nullptr, &kIdentity);
      ASSERT_EQ(size, greyPitch * slot->bitmap.rows);
      std::vector<BYTE> grey(size);
      ASSERT_EQ(GetGlyphOutlineW(dc_, c, format, &metrics, size, grey.data(), &kIdentity), size);
      for (unsigned y = 0; y < slot->bitmap.rows; ++y) {
        for (unsigned x = 0; x < slot->bitmap.width; ++x) {
          const unsigned v = slot->bitmap.buffer[y * slot->bitmap.pitch + x];
          ASSERT_EQ(grey[y * greyPitch + x], (v * levels + 127) / 255) << x << "," << y << " levels " << levels;
        }
      }
    }
  }
  // A space has no pixels: size 0 and a 1 x 1 black box.
  GLYPHMETRICS space{};
  EXPECT_EQ(GetGlyphOutlineW(dc_, u' ', GGO_BITMAP, &space, 0, nullptr, &kIdentity), 0u);
  EXPECT_EQ(space.gmBlackBoxX, 1u);
  // A buffer too small for the bitmap is an error, not a partial copy.
  BYTE small[4];
  EXPECT_EQ(GetGlyphOutlineW(dc_, u'W', GGO_BITMAP, &space, sizeof(small), small, &kIdentity), GDI_ERROR);
}

TEST_F(Gdi32FontTest, CellHeightPicksTheEmSizeFromTheWindowsAscentAndDescent) {
  // Positive heights are cell heights: em = round(16 x units / (winAscent + winDescent)).
  SelectDejaVu(16);
  FreeTypeFace model(16);
  ASSERT_TRUE(model.ok());
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(model.face(), FT_SFNT_OS2));
  ASSERT_NE(os2, nullptr);
  const long units = model.face()->units_per_EM, cell = os2->usWinAscent + os2->usWinDescent;
  const long em = (16 * units + cell / 2) / cell;
  const long ascent = (os2->usWinAscent * em + units / 2) / units;
  const long descent = (os2->usWinDescent * em + units / 2) / units;
  TEXTMETRICW metrics{};
  ASSERT_TRUE(GetTextMetricsW(dc_, &metrics));
  EXPECT_EQ(metrics.tmAscent, ascent);
  EXPECT_EQ(metrics.tmDescent, descent);
  EXPECT_EQ(metrics.tmHeight, ascent + descent);
  EXPECT_EQ(metrics.tmInternalLeading, ascent + descent - em);
}

TEST_F(Gdi32FontTest, KerningPairsAreTheKernTableScaledToTheSize) {
  SelectDejaVu(-16);
  FreeTypeFace model(16);
  ASSERT_TRUE(model.ok());
  const DWORD count = GetKerningPairsW(dc_, 0, nullptr);
  ASSERT_GT(count, 0u);
  std::vector<KERNINGPAIR> pairs(count);
  ASSERT_EQ(GetKerningPairsW(dc_, count, pairs.data()), count);
  FT_Vector unscaled{};
  ASSERT_EQ(FT_Get_Kerning(model.face(), FT_Get_Char_Index(model.face(), 'A'), FT_Get_Char_Index(model.face(), 'V'),
                           FT_KERNING_UNSCALED, &unscaled),
            0);
  ASSERT_NE(unscaled.x, 0);
  const long units = model.face()->units_per_EM;
  const long expected = unscaled.x < 0 ? -((-unscaled.x * 16 + units / 2) / units) : (unscaled.x * 16 + units / 2) / units;
  bool found = false;
  for (const KERNINGPAIR& pair : pairs) {
    if (pair.wFirst == 'A' && pair.wSecond == 'V') {
      EXPECT_EQ(pair.iKernAmount, expected);
      found = true;
    }
  }
  EXPECT_TRUE(found);
}

struct EnumResult {
  int count = 0;
  std::u16string script;
};

int CountFaces(const LOGFONTW* logFont, const TEXTMETRICW*, DWORD, LPARAM lParam) {
  auto* result = reinterpret_cast<EnumResult*>(lParam);
  ++result->count;
  result->script = reinterpret_cast<const ENUMLOGFONTEXW*>(logFont)->elfScript;
  return 1;
}

TEST_F(Gdi32FontTest, EnumerationIsStrictAndMissingFacesStillCreateAFont) {
  LOGFONTW wanted{};
  wanted.lfCharSet = ANSI_CHARSET;
  std::u16string name = u"DejaVu Sans";
  std::copy(name.begin(), name.end(), wanted.lfFaceName);
  EnumResult result;
  EnumFontFamiliesExW(dc_, &wanted, CountFaces, reinterpret_cast<LPARAM>(&result), 0);
  EXPECT_EQ(result.count, 1);

  LOGFONTW missing{};
  missing.lfCharSet = DEFAULT_CHARSET;
  name = u"No Such Face Anywhere";
  std::copy(name.begin(), name.end(), missing.lfFaceName);
  result = EnumResult{};
  EnumFontFamiliesExW(dc_, &missing, CountFaces, reinterpret_cast<LPARAM>(&result), 0);
  EXPECT_EQ(result.count, 0);

  // A Japanese face the system lacks lands on an installed face and keeps its name.
  const HFONT gothic = CreateFontW(16, 0, 0, 0, FW_NORMAL, 0, 0, 0, SHIFTJIS_CHARSET, 0, 0, 3, 1, u"ＭＳ ゴシック");
  ASSERT_NE(gothic, nullptr);
  LOGFONTW readBack{};
  ASSERT_EQ(GetObjectW(gothic, sizeof(readBack), &readBack), static_cast<int>(sizeof(readBack)));
  EXPECT_EQ(std::u16string(readBack.lfFaceName), u"ＭＳ ゴシック");
  EXPECT_TRUE(DeleteObject(gothic));
  EXPECT_FALSE(DeleteObject(gothic));
}

TEST_F(Gdi32FontTest, PrivateFontsComeAndGo) {
  std::string folder = (std::filesystem::temp_directory_path() / "mdgdifont-XXXXXX").string();
  ASSERT_NE(mkdtemp(folder.data()), nullptr);
  const std::string copy = folder + "/Game Font.ttf";
  {
    std::ifstream in(kDejaVuSans, std::ios::binary);
    std::ofstream out(copy, std::ios::binary);
    out << in.rdbuf();
  }
  const std::u16string windowsPath = Platform::FromHostPath(copy);
  EXPECT_EQ(AddFontResourceExW(windowsPath.c_str(), FR_PRIVATE, nullptr), 1);
  EXPECT_TRUE(RemoveFontResourceExW(windowsPath.c_str(), FR_PRIVATE, nullptr));
  EXPECT_FALSE(RemoveFontResourceExW(windowsPath.c_str(), FR_PRIVATE, nullptr));
  const std::u16string notAFont = Platform::FromHostPath(folder + "/none.ttf");
  EXPECT_EQ(AddFontResourceExW(notAFont.c_str(), FR_PRIVATE, nullptr), 0);

  std::ifstream in(kDejaVuSans, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  DWORD faces = 0;
  const HANDLE memoryFont = AddFontMemResourceEx(bytes.data(), static_cast<DWORD>(bytes.size()), nullptr, &faces);
  ASSERT_NE(memoryFont, nullptr);
  EXPECT_EQ(faces, 1u);
  EXPECT_TRUE(RemoveFontMemResourceEx(memoryFont));
  EXPECT_FALSE(RemoveFontMemResourceEx(memoryFont));
  std::filesystem::remove_all(folder);
}


// ---- synthesis, bitmap strikes, text output and Uniscribe, on fonts of our writers ----

namespace synthetic {

using test_fonts::TtfFont;
using test_fonts::TtfGlyph;

// A family of one upright regular face: 'A' a square (100..600 x 0..500 of
// an em of 1000), advance 700.
TtfFont SquareFamily(const std::string& family) {
  TtfFont font;
  font.family = family;
  font.glyphs.push_back(TtfGlyph{{}, 500});
  font.glyphs.push_back(TtfGlyph{{{{100, 0, 600, 500}}}, 700});
  font.cmap[u'A'] = 1;
  return font;
}

// A font the layer holds for the test (a memory font, dropped at the end).
class MemoryFont {
 public:
  explicit MemoryFont(const TtfFont& font) : bytes_(test_fonts::WriteTrueType(font)) {
    DWORD faces = 0;
    handle_ = AddFontMemResourceEx(bytes_.data(), static_cast<DWORD>(bytes_.size()), nullptr, &faces);
  }
  ~MemoryFont() {
    if (handle_ != nullptr) RemoveFontMemResourceEx(handle_);
  }
  MemoryFont(const MemoryFont&) = delete;
  MemoryFont& operator=(const MemoryFont&) = delete;
  bool ok() const { return handle_ != nullptr; }
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
  HANDLE handle_ = nullptr;
};

// FreeType's own render of glyph 1 of the font at 20 (or `ppem`) pixels per
// em, with the synthesis asked for: the bits by row (1 per pixel), the origin
// and advance.
struct ModelGlyph {
  int width = 0, rows = 0, left = 0, top = 0, advance = 0;
  std::vector<int> bits;
};

ModelGlyph RenderModel(const std::vector<std::uint8_t>& bytes, bool embolden, bool oblique, int ppem = 20) {
  ModelGlyph out;
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  EXPECT_EQ(FT_Init_FreeType(&library), 0);
  EXPECT_EQ(FT_New_Memory_Face(library, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &face), 0);
  EXPECT_EQ(FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(ppem)), 0);
  EXPECT_EQ(FT_Load_Glyph(face, 1, FT_LOAD_TARGET_MONO | FT_LOAD_NO_BITMAP), 0);
  if (oblique) FT_GlyphSlot_Oblique(face->glyph);
  if (embolden) FT_GlyphSlot_Embolden(face->glyph);
  EXPECT_EQ(FT_Render_Glyph(face->glyph, FT_RENDER_MODE_MONO), 0);
  const FT_Bitmap& bitmap = face->glyph->bitmap;
  out.width = static_cast<int>(bitmap.width);
  out.rows = static_cast<int>(bitmap.rows);
  out.left = face->glyph->bitmap_left;
  out.top = face->glyph->bitmap_top;
  out.advance = static_cast<int>((face->glyph->advance.x + 32) >> 6);
  for (int y = 0; y < out.rows; ++y) {
    for (int x = 0; x < out.width; ++x) out.bits.push_back((bitmap.buffer[y * bitmap.pitch + x / 8] >> (7 - x % 8)) & 1);
  }
  FT_Done_Face(face);
  FT_Done_FreeType(library);
  return out;
}

// GetGlyphOutlineW's mono bitmap of 'A' in the same layout.
ModelGlyph LayerGlyph(HDC dc) {
  ModelGlyph out;
  GLYPHMETRICS metrics{};
  const DWORD size = GetGlyphOutlineW(dc, u'A', GGO_BITMAP, &metrics, 0, nullptr, &kIdentity);
  EXPECT_NE(size, GDI_ERROR);
  std::vector<BYTE> bits(size);
  GetGlyphOutlineW(dc, u'A', GGO_BITMAP, &metrics, size, bits.data(), &kIdentity);
  out.width = static_cast<int>(metrics.gmBlackBoxX);
  out.rows = static_cast<int>(metrics.gmBlackBoxY);
  out.left = metrics.gmptGlyphOrigin.x;
  out.top = metrics.gmptGlyphOrigin.y;
  out.advance = metrics.gmCellIncX;
  const int pitch = (out.width + 31) / 32 * 4;
  for (int y = 0; y < out.rows; ++y) {
    for (int x = 0; x < out.width; ++x) out.bits.push_back((bits[y * pitch + x / 8] >> (7 - x % 8)) & 1);
  }
  return out;
}

void ExpectSameGlyph(const ModelGlyph& a, const ModelGlyph& b) {
  EXPECT_EQ(a.width, b.width);
  EXPECT_EQ(a.rows, b.rows);
  EXPECT_EQ(a.left, b.left);
  EXPECT_EQ(a.top, b.top);
  EXPECT_EQ(a.advance, b.advance);
  EXPECT_EQ(a.bits, b.bits);
}

class Gdi32SynthesisTest : public testing::Test {
 protected:
  void SetUp() override {
    dc_ = CreateCompatibleDC(nullptr);
    ASSERT_NE(dc_, nullptr);
  }
  void TearDown() override {
    for (HFONT font : fonts_) DeleteObject(font);
    DeleteDC(dc_);
  }
  // Selects "family" at an em of 20 pixels with this weight and slant.
  TEXTMETRICW Select(const char16_t* family, int weight, bool italic) {
    HFONT font = CreateFontW(-20, 0, 0, 0, weight, italic ? 1 : 0, 0, 0, ANSI_CHARSET, 0, 0, 3, 1, family);
    EXPECT_NE(font, nullptr);
    fonts_.push_back(font);
    SelectObject(dc_, font);
    TEXTMETRICW metrics{};
    EXPECT_TRUE(GetTextMetricsW(dc_, &metrics));
    return metrics;
  }

  HDC dc_ = nullptr;
  std::vector<HFONT> fonts_;
};

TEST_F(Gdi32SynthesisTest, BoldAndItalicAFaceLacksAreMadeByFreeTypesSynthesis) {
  MemoryFont font(SquareFamily("MdTest Synth"));
  ASSERT_TRUE(font.ok());
  const TEXTMETRICW regular = Select(u"MdTest Synth", FW_NORMAL, false);
  const ModelGlyph plain = LayerGlyph(dc_);
  ExpectSameGlyph(plain, RenderModel(font.bytes(), false, false));
  EXPECT_EQ(plain.width, 10);   // 500 units of 1000 at 20 pixels

  struct Case {
    int weight;
    bool italic, embolden, oblique;
  };
  // GDI emboldens from a weight above 550; 500 stays as it is.
  for (const Case c : {Case{500, false, false, false}, Case{600, false, true, false}, Case{FW_BOLD, false, true, false},
                       Case{FW_NORMAL, true, false, true}, Case{FW_BOLD, true, true, true}}) {
    SCOPED_TRACE(testing::Message() << "weight " << c.weight << " italic " << c.italic);
    const TEXTMETRICW metrics = Select(u"MdTest Synth", c.weight, c.italic);
    const ModelGlyph glyph = LayerGlyph(dc_);
    ExpectSameGlyph(glyph, RenderModel(font.bytes(), c.embolden, c.oblique));
    // Emboldening at 20 pixels: em / 24 = 0.83 pixel, one whole pixel more
    // in the widths the font reports; the advance grows by the same 0.83.
    EXPECT_EQ(metrics.tmMaxCharWidth, regular.tmMaxCharWidth + (c.embolden ? 1 : 0));
    EXPECT_EQ(glyph.advance, c.embolden ? 15 : 14);
    EXPECT_EQ(metrics.tmItalic != 0, c.italic);
    if (c.oblique) {
      // The slant moves the top row right of the bottom row.
      auto leftmost = [&](int row) {
        for (int x = 0; x < glyph.width; ++x) {
          if (glyph.bits[row * glyph.width + x]) return x;
        }
        return -1;
      };
      EXPECT_GT(leftmost(0), leftmost(glyph.rows - 1));
    }
    SIZE extent{};
    ASSERT_TRUE(GetTextExtentPoint32W(dc_, u"AA", 2, &extent));
    EXPECT_EQ(extent.cx, 2 * glyph.advance);
  }
}

TEST_F(Gdi32SynthesisTest, AFamilysOwnBoldFaceIsTakenAsItIs) {
  TtfFont bold = SquareFamily("MdTest Weights");
  bold.style = "Bold";
  bold.weightClass = 700;
  bold.glyphs[1].rects = {{100, 0, 300, 500}};   // a narrow bar
  MemoryFont regular(SquareFamily("MdTest Weights"));
  MemoryFont boldFont(bold);
  ASSERT_TRUE(regular.ok());
  ASSERT_TRUE(boldFont.ok());
  Select(u"MdTest Weights", FW_BOLD, false);
  ExpectSameGlyph(LayerGlyph(dc_), RenderModel(boldFont.bytes(), false, false));
}

// A font deleted leaves its face to the next font of the same face, which
// must draw as one made from a fresh face: each row is made after the one
// before it was deleted, and compared with FreeType's render of a face read
// anew at that em, weight and slant (bold emboldens, italic slants the
// square's one upright face).
TEST_F(Gdi32SynthesisTest, AFontMadeAfterAnotherOfItsFaceWasDeletedDrawsAsAFreshOne) {
  MemoryFont font(SquareFamily("MdTest Again"));
  ASSERT_TRUE(font.ok());
  struct Case {
    int ppem, weight;
    bool italic;
  };
  for (const Case c : {Case{20, FW_NORMAL, false}, Case{40, FW_BOLD, false}, Case{13, FW_NORMAL, true},
                       Case{20, FW_NORMAL, false}}) {
    SCOPED_TRACE(testing::Message() << "em " << c.ppem << " weight " << c.weight << " italic " << c.italic);
    const HFONT made =
        CreateFontW(-c.ppem, 0, 0, 0, c.weight, c.italic ? 1 : 0, 0, 0, ANSI_CHARSET, 0, 0, 3, 1, u"MdTest Again");
    ASSERT_NE(made, nullptr);
    const HGDIOBJ previous = SelectObject(dc_, made);
    ExpectSameGlyph(LayerGlyph(dc_), RenderModel(font.bytes(), c.weight == FW_BOLD, c.italic, c.ppem));
    SelectObject(dc_, previous);
    EXPECT_TRUE(DeleteObject(made));
  }
}

// The faces a family has are learnt once and kept: a face the game adds or
// removes later must still change which face the next font of that name is
// made from. Each step asks for "MdTest Later" in bold at 20 pixels:
//   none of its faces held  -> a stand-in face, neither of ours;
//   the regular face added  -> the regular square, emboldened by synthesis;
//   the bold face added     -> the bold face's bar as it is;
//   the bold face removed   -> the emboldened square again;
//   the regular one removed -> the same stand-in as at first.
TEST_F(Gdi32SynthesisTest, FacesAddedOrRemovedLaterChangeTheNextFontOfTheirFamily) {
  const TtfFont regular = SquareFamily("MdTest Later");
  TtfFont bold = regular;
  bold.style = "Bold";
  bold.weightClass = 700;
  bold.glyphs[1].rects = {{100, 0, 300, 500}};
  const ModelGlyph emboldenedSquare = RenderModel(test_fonts::WriteTrueType(regular), true, false);
  const ModelGlyph bar = RenderModel(test_fonts::WriteTrueType(bold), false, false);
  auto boldGlyph = [&] {
    Select(u"MdTest Later", FW_BOLD, false);
    return LayerGlyph(dc_);
  };

  const ModelGlyph standIn = boldGlyph();
  EXPECT_NE(standIn.bits, emboldenedSquare.bits);
  EXPECT_NE(standIn.bits, bar.bits);
  {
    MemoryFont regularFont(regular);
    ASSERT_TRUE(regularFont.ok());
    ExpectSameGlyph(boldGlyph(), emboldenedSquare);
    {
      MemoryFont boldFont(bold);
      ASSERT_TRUE(boldFont.ok());
      ExpectSameGlyph(boldGlyph(), bar);
      ExpectSameGlyph(boldGlyph(), bar);
    }
    ExpectSameGlyph(boldGlyph(), emboldenedSquare);
  }
  ExpectSameGlyph(boldGlyph(), standIn);
}

// ---- bitmap strikes ----

// "MdTest Bitmap", one strike of 12 pixels (ascent 10, descent 2): 'A' a
// 6 x 7 letter 1 pixel right of the pen on the baseline, 'B' a 4 x 4 block
// two pixels below it, both advancing 8; and a space.
std::vector<test_fonts::BdfGlyph> BitmapGlyphs() {
  return {{u'A', 6, 7, 1, 0, 8, {0x30, 0x48, 0x84, 0xFC, 0x84, 0x84, 0x84}},
          {u'B', 4, 4, 2, -2, 8, {0xF0, 0x90, 0x90, 0xF0}},
          {u' ', 0, 0, 0, 0, 8, {}}};
}

// Whether pixel (x, y) is set by the glyph drawn with its pen at (penX, baseline).
bool BdfPixel(const test_fonts::BdfGlyph& g, int penX, int baseline, int x, int y) {
  const int left = penX + g.xOffset, top = baseline - g.yOffset - g.height;
  if (x < left || x >= left + g.width || y < top || y >= top + g.height) return false;
  return (g.rows[static_cast<std::size_t>(y - top)] >> (7 - (x - left))) & 1;
}

class Gdi32BitmapFaceTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string folder = (std::filesystem::temp_directory_path() / "mdbdf-XXXXXX").string();
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    folder_ = folder;
    std::ofstream(folder_ + "/strike.bdf") << test_fonts::WriteBdf("MdTest Bitmap", 12, 10, 2, BitmapGlyphs());
    path_ = Platform::FromHostPath(folder_ + "/strike.bdf");
    ASSERT_EQ(AddFontResourceExW(path_.c_str(), FR_PRIVATE, nullptr), 1);
    dc_ = CreateCompatibleDC(nullptr);
  }
  void TearDown() override {
    if (font_ != nullptr) DeleteObject(font_);
    if (dc_ != nullptr) DeleteDC(dc_);
    RemoveFontResourceExW(path_.c_str(), FR_PRIVATE, nullptr);
    std::filesystem::remove_all(folder_);
  }

  std::string folder_;
  std::u16string path_;
  HDC dc_ = nullptr;
  HFONT font_ = nullptr;
};

struct Listed {
  int count = 0;
  DWORD fontType = 0;
  BYTE charSet = 0;
};

int ListFace(const LOGFONTW* logFont, const TEXTMETRICW*, DWORD fontType, LPARAM lParam) {
  auto* listed = reinterpret_cast<Listed*>(lParam);
  ++listed->count;
  listed->fontType = fontType;
  listed->charSet = logFont->lfCharSet;
  return 1;
}

TEST_F(Gdi32BitmapFaceTest, StrikesAreListedMadeMeasuredAndDrawnByTextOutput) {
  LOGFONTW wanted{};
  wanted.lfCharSet = DEFAULT_CHARSET;
  const std::u16string name = u"MdTest Bitmap";
  std::copy(name.begin(), name.end(), wanted.lfFaceName);
  Listed listed;
  EnumFontFamiliesExW(dc_, &wanted, ListFace, reinterpret_cast<LPARAM>(&listed), 0);
  EXPECT_EQ(listed.count, 1);
  EXPECT_EQ(listed.fontType, RASTER_FONTTYPE);
  EXPECT_EQ(listed.charSet, ANSI_CHARSET);

  font_ = CreateFontW(12, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 3, 1, u"MdTest Bitmap");
  ASSERT_NE(font_, nullptr);
  ASSERT_NE(SelectObject(dc_, font_), nullptr);
  TEXTMETRICW metrics{};
  ASSERT_TRUE(GetTextMetricsW(dc_, &metrics));
  EXPECT_EQ(metrics.tmAscent, 10);
  EXPECT_EQ(metrics.tmDescent, 2);
  EXPECT_EQ(metrics.tmHeight, 12);
  EXPECT_EQ(metrics.tmInternalLeading, 0);
  EXPECT_EQ(metrics.tmPitchAndFamily & 0x06, 0);   // neither vector nor TrueType
  // No outlines, as with GDI's raster fonts.
  GLYPHMETRICS glyph{};
  EXPECT_EQ(GetGlyphOutlineW(dc_, u'A', GGO_BITMAP, &glyph, 0, nullptr, &kIdentity), GDI_ERROR);
  SIZE extent{};
  ASSERT_TRUE(GetTextExtentPoint32W(dc_, u"AB", 2, &extent));
  EXPECT_EQ(extent.cx, 16);
  EXPECT_EQ(extent.cy, 12);

  // Text output into an 8-bit grey DIB section: white on black, the box of
  // "AB " (24 x 12 at (3, 2)) filled, grey 0x40 around it untouched.
  struct {
    BITMAPINFOHEADER header;
    RGBQUAD colours[256];
  } info{};
  info.header.biSize = sizeof(BITMAPINFOHEADER);
  info.header.biWidth = 32;
  info.header.biHeight = -20;
  info.header.biPlanes = 1;
  info.header.biBitCount = 8;
  info.header.biClrUsed = 256;
  for (int i = 0; i < 256; ++i) info.colours[i] = RGBQUAD{BYTE(i), BYTE(i), BYTE(i), 0};
  void* bits = nullptr;
  HBITMAP dib = CreateDIBSection(dc_, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_NE(dib, nullptr);
  std::memset(bits, 0x40, 32 * 20);
  HGDIOBJ previous = SelectObject(dc_, dib);
  EXPECT_EQ(SetTextColor(dc_, RGB(255, 255, 255)), RGB(0, 0, 0));
  EXPECT_EQ(SetBkColor(dc_, RGB(0, 0, 0)), RGB(255, 255, 255));
  EXPECT_EQ(SetBkMode(dc_, OPAQUE), OPAQUE);
  ASSERT_TRUE(TextOutW(dc_, 3, 2, u"AB ", 3));
  const std::vector<test_fonts::BdfGlyph> glyphs = BitmapGlyphs();
  const auto* pixels = static_cast<const std::uint8_t*>(bits);
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 32; ++x) {
      const bool inBox = x >= 3 && x < 27 && y >= 2 && y < 14;
      const bool set = BdfPixel(glyphs[0], 3, 12, x, y) || BdfPixel(glyphs[1], 11, 12, x, y);
      ASSERT_EQ(pixels[y * 32 + x], set ? 255 : inBox ? 0 : 0x40) << x << "," << y;
    }
  }
  // Transparent: only the glyph pixels change.
  std::memset(bits, 0x40, 32 * 20);
  SetBkMode(dc_, TRANSPARENT);
  ASSERT_TRUE(TextOutW(dc_, 0, 0, u"B", 1));
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 32; ++x) {
      ASSERT_EQ(pixels[y * 32 + x], BdfPixel(glyphs[1], 0, 10, x, y) ? 255 : 0x40) << x << "," << y;
    }
  }
  SelectObject(dc_, previous);
  DeleteObject(dib);
  // Text needs a DIB section to land in.
  EXPECT_FALSE(TextOutW(dc_, 0, 0, u"A", 1));
}

// ---- Uniscribe ----

TEST(Gdi32UniscribeTest, VariationSequencesShapeToTheFacesVariantGlyph) {
  TtfFont font = SquareFamily("MdTest Variants");
  font.glyphs.push_back(TtfGlyph{{{100, 0, 250, 700}, {450, 0, 600, 700}}, 700});
  font.cmap[0x845B] = 1;
  font.variants.emplace_back(0x845B, 0xE0100, 2);
  MemoryFont memory(font);
  ASSERT_TRUE(memory.ok());
  HDC dc = CreateCompatibleDC(nullptr);
  HFONT handle = CreateFontW(-20, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 3, 1, u"MdTest Variants");
  ASSERT_NE(handle, nullptr);
  SelectObject(dc, handle);

  // Through the module, as the library finds it.
  HMODULE usp10 = LoadLibraryA("usp10.dll");
  ASSERT_NE(usp10, nullptr);
  auto* itemize = reinterpret_cast<decltype(&ScriptItemize)>(
      reinterpret_cast<void (*)()>(GetProcAddress(usp10, "ScriptItemize")));
  auto* shape =
      reinterpret_cast<decltype(&ScriptShape)>(reinterpret_cast<void (*)()>(GetProcAddress(usp10, "ScriptShape")));
  ASSERT_NE(itemize, nullptr);
  ASSERT_NE(shape, nullptr);

  struct Case {
    std::u16string text;
    std::vector<WORD> glyphs, clusters;
  };
  const Case cases[] = {
      {u"\u845B", {1}, {0}},
      {u"\u845B\U000E0100", {2}, {0, 0, 0}},
      {u"A\U000E0100", {1}, {0, 0, 0}},      // no such sequence: the base glyph
      {u"A\u845B\U000E0100A", {1, 2, 1}, {0, 1, 1, 1, 2}},
      {u"\uFE00", {0}, {0}},                 // a selector with nothing before it stands alone
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.text.size() << " units");
    SCRIPT_ITEM items[4] = {};
    int itemCount = 0;
    ASSERT_EQ(itemize(c.text.data(), static_cast<int>(c.text.size()), 4, nullptr, nullptr, items, &itemCount), S_OK);
    ASSERT_EQ(itemCount, 1);
    EXPECT_EQ(items[1].iCharPos, static_cast<int>(c.text.size()));
    WORD glyphs[8] = {}, clusters[8] = {};
    SCRIPT_VISATTR attributes[8] = {};
    SCRIPT_CACHE cache = nullptr;
    int count = 0;
    ASSERT_EQ(shape(dc, &cache, c.text.data(), static_cast<int>(c.text.size()), 8, &items[0].a, glyphs, clusters,
                    attributes, &count),
              S_OK);
    EXPECT_EQ(std::vector<WORD>(glyphs, glyphs + count), c.glyphs);
    EXPECT_EQ(std::vector<WORD>(clusters, clusters + c.text.size()), c.clusters);
  }
  // Too few glyph slots, and no device context to shape with.
  SCRIPT_ITEM items[2] = {};
  WORD glyphs[1] = {}, clusters[2] = {};
  int count = 0;
  EXPECT_EQ(shape(dc, nullptr, u"AA", 2, 1, &items[0].a, glyphs, clusters, nullptr, &count), E_OUTOFMEMORY);
  EXPECT_EQ(shape(nullptr, nullptr, u"AA", 2, 4, &items[0].a, glyphs, clusters, nullptr, &count), E_PENDING);
  DeleteObject(handle);
  DeleteDC(dc);
  FreeLibrary(usp10);
}

}  // namespace synthetic

}  // namespace

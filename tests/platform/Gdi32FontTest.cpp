// gdi32 fonts against FreeType itself: the glyph bitmaps GetGlyphOutlineW
// gives are FreeType's renders of the same face at the pixel size GDI's
// height rule picks, with GDI's row alignment and grey scales; kerning pairs
// are the face's 'kern' pairs scaled to that size; enumeration is strict.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "Win32.h"
#include "Win32Platform.h"

namespace {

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

}  // namespace

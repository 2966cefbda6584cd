// What the font tests share: a writer of font data files (hand-made glyphs,
// kerning pairs and, for the hostile cases, raw offsets and sizes), FreeType's
// view of DejaVu Sans sized by GDI's rules, and a fixture with a running font
// system over a 640 x 480 software screen.
#pragma once

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ArchiveEncoders.h"
#include "GraphTestSupport.h"
#include "MdFont.h"
#include "MdGraphicsState.h"
#include "MdLog.h"
#include "MdMemImg.h"
#include "MemoryTestSupport.h"

namespace font_test {

using namespace MdLib;

inline constexpr char kDejaVuSans[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// ---- a writer of font data files ----

struct TestGlyph {
  std::uint32_t code;
  std::int16_t x, y, advance;
  std::uint16_t width, height;
  std::uint32_t pitch;
  std::vector<std::uint8_t> image;
  bool packed = false;
  // When 0 or more: the image offset written into the table as it is (the
  // glyph's image bytes are then not stored).
  std::int64_t rawOffset = -1;
};

struct TestKerningPair {
  std::uint32_t first, second;
  std::int32_t amount;
};

struct TestFontFile {
  int version = 1;
  int kind = 0;               // 0: 1 bit, 1: 4 bits, 2: 8 bits
  std::uint16_t size = 16, height = 16, cell = 16;
  std::int16_t ascent = 14;
  std::vector<TestGlyph> glyphs;
  std::vector<TestKerningPair> kerning;
  std::int64_t unpackSize = -1;   // the header's unpacking buffer size; -1: the largest packed image
};

inline void Put16(std::vector<std::uint8_t>& out, std::size_t at, unsigned value) {
  out[at] = static_cast<std::uint8_t>(value);
  out[at + 1] = static_cast<std::uint8_t>(value >> 8);
}
inline void Put32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

inline std::vector<std::uint8_t> WriteFontFile(const TestFontFile& font) {
  std::vector<std::uint8_t> images;
  const std::size_t pairsAt = 388 + 32 * font.glyphs.size();
  std::vector<std::uint8_t> body(pairsAt + 16 * font.kerning.size(), 0);
  const std::u16string name = u"Test Face";
  for (std::size_t i = 0; i < name.size(); ++i) Put16(body, i * 2, name[i]);
  Put16(body, 256 + 0, 4);             // thickness
  Put16(body, 256 + 2, font.size);
  Put16(body, 256 + 4, font.height);
  Put16(body, 256 + 10, font.cell);
  Put16(body, 256 + 12, 0);
  Put16(body, 256 + 14, 0xFFFF);
  Put16(body, 256 + 16, static_cast<std::uint16_t>(font.ascent));
  Put32(body, 256 + 20, static_cast<std::uint32_t>(font.kerning.size()));
  body[320] = static_cast<std::uint8_t>(font.kind);
  std::uint32_t unpackSize = 0;
  for (std::size_t g = 0; g < font.glyphs.size(); ++g) {
    const TestGlyph& glyph = font.glyphs[g];
    const std::size_t at = 388 + g * 32;
    Put32(body, at, glyph.code);
    body[at + 4] = glyph.packed ? 1 : 0;
    Put16(body, at + 6, static_cast<std::uint16_t>(glyph.x));
    Put16(body, at + 8, static_cast<std::uint16_t>(glyph.y));
    Put16(body, at + 10, static_cast<std::uint16_t>(glyph.advance));
    Put16(body, at + 12, glyph.width);
    Put16(body, at + 14, glyph.height);
    Put32(body, at + 20, glyph.pitch);
    if (glyph.rawOffset >= 0) {
      Put32(body, at + 16, static_cast<std::uint32_t>(glyph.rawOffset));
      continue;
    }
    Put32(body, at + 16, static_cast<std::uint32_t>(images.size()));
    if (glyph.packed) {
      const std::vector<std::uint8_t> packed = MdArchiveTool::EncodeArchiveLZ(glyph.image.data(), glyph.image.size());
      images.insert(images.end(), packed.begin(), packed.end());
      unpackSize = std::max<std::uint32_t>(unpackSize, static_cast<std::uint32_t>(glyph.image.size()));
    } else {
      images.insert(images.end(), glyph.image.begin(), glyph.image.end());
    }
  }
  for (std::size_t k = 0; k < font.kerning.size(); ++k) {
    Put32(body, pairsAt + k * 16, font.kerning[k].first);
    Put32(body, pairsAt + k * 16 + 4, font.kerning[k].second);
    Put32(body, pairsAt + k * 16 + 8, static_cast<std::uint32_t>(font.kerning[k].amount));
  }
  if (font.version == 0) body.erase(body.begin() + 276, body.begin() + 320);
  const std::vector<std::uint8_t> packedBody = MdArchiveTool::EncodeArchiveLZ(body.data(), body.size());
  std::vector<std::uint8_t> file(24, 0);
  std::memcpy(file.data(), "FNTF", 4);
  file[4] = static_cast<std::uint8_t>(font.version);
  file.insert(file.end(), packedBody.begin(), packedBody.end());
  Put32(file, 8, static_cast<std::uint32_t>(file.size()));
  Put32(file, 12, font.unpackSize >= 0 ? static_cast<std::uint32_t>(font.unpackSize) : unpackSize);
  Put32(file, 16, static_cast<std::uint32_t>(font.glyphs.size()));
  file.insert(file.end(), images.begin(), images.end());
  return file;
}

// ---- FreeType as GDI sizes it ----

struct GdiSizeModel {
  long units = 0, winAscent = 0, winDescent = 0, externalGap = 0;
  long Em(long height) const { return (height * units + (winAscent + winDescent) / 2) / (winAscent + winDescent); }
  long Ascent(long em) const { return (winAscent * em + units / 2) / units; }
  long Height(long em) const { return Ascent(em) + (winDescent * em + units / 2) / units; }
  long External(long em) const { return externalGap > 0 ? (externalGap * em + units / 2) / units : 0; }
};

class DejaVu {
 public:
  DejaVu() {
    ok_ = FT_Init_FreeType(&library_) == 0 && FT_New_Face(library_, kDejaVuSans, 0, &face_) == 0;
    if (!ok_) return;
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face_, FT_SFNT_OS2));
    const auto* hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(face_, FT_SFNT_HHEA));
    model_.units = face_->units_per_EM;
    model_.winAscent = os2->usWinAscent;
    model_.winDescent = os2->usWinDescent;
    model_.externalGap = hhea->Ascender - hhea->Descender + hhea->Line_Gap - (os2->usWinAscent + os2->usWinDescent);
  }
  ~DejaVu() {
    if (face_ != nullptr) FT_Done_Face(face_);
    if (library_ != nullptr) FT_Done_FreeType(library_);
  }
  DejaVu(const DejaVu&) = delete;
  DejaVu& operator=(const DejaVu&) = delete;
  bool ok() const { return ok_; }
  FT_Face face() const { return face_; }
  const GdiSizeModel& model() const { return model_; }

  // The library's two-pass creation of a 16-pixel font: the final em size,
  // the final text height and the first one (for the extra leading).
  void FinalSize(long* em, long* height, long* firstHeight) const {
    const long em1 = model_.Em(16);
    const long h1 = model_.Height(em1);
    const long leading = h1 - em1 + model_.External(em1);
    *firstHeight = h1;
    *em = em1;
    *height = h1;
    if (leading > 0) {
      *em = model_.Em(16 * h1 / (h1 - leading));
      *height = model_.Height(*em);
    }
  }
  long Kerning(char16_t a, char16_t b, long em) const {
    FT_Vector k{};
    FT_Get_Kerning(face_, FT_Get_Char_Index(face_, a), FT_Get_Char_Index(face_, b), FT_KERNING_UNSCALED, &k);
    const long v = k.x;
    return v < 0 ? -((-v * em + model_.units / 2) / model_.units) : (v * em + model_.units / 2) / model_.units;
  }

 private:
  FT_Library library_ = nullptr;
  FT_Face face_ = nullptr;
  GdiSizeModel model_;
  bool ok_ = false;
};

inline std::uint32_t PixelAt(const MEMIMG& image, int x, int y) {
  std::uint32_t value = 0;
  std::memcpy(&value, image.pixels + static_cast<std::ptrdiff_t>(y) * image.block->pitch + x * 4, 4);
  return value;
}

// A running font system over a 640 x 480 software screen of the given colour
// type (32-bit unless a test says otherwise), logging into a fresh folder.
class FontTest : public memory_test::LogFolderTest {
 protected:
  void SetUp() override { StartOn(MEMIMG_COLORTYPE_XRGB8); }
  void TearDown() override {
    TerminateFontSystem();
    SetFontCacheCharCount(0);
    SetSoftwareScreenImages(nullptr, nullptr);
    if (IsMemImgValid(&screen_)) ReleaseMemImg(&screen_);
    env_.Leave();
    LogFolderTest::TearDown();
  }
  void StartOn(int colorType) {
    LogFolderTest::SetUp();
    BuildSoftDrawTables();
    env_.Enter();
    ASSERT_EQ(CreateMemImg(&screen_, 640, 480, colorType), 0);
    FillMemImgRect(&screen_, nullptr, 0);
    SetSoftwareScreenImages(&screen_, nullptr);
    GraphicsStateServices = GraphicsStateHooks{};
    ASSERT_EQ(InitializeDrawSettings(), 0);
    SetFontCacheCharCount(0);
    ASSERT_EQ(StartupFontSystem(), 0);
  }
  int LoadFile(const std::vector<std::uint8_t>& file, int edge = 0) {
    FontCreateSettings settings;
    CaptureFontCreateSettings(&settings);
    return CreateFontFromDataFileImage(&settings, file.data(), static_cast<int>(file.size()), edge, -1, 0);
  }
  int DejaVuHandle(int type = 0) { return CreateFontToHandle("DejaVu Sans", 16, 4, type, 0, -1, 0, -1); }

  graph_test::GraphEnvironment env_;
  MEMIMG screen_{};
};

}  // namespace font_test

// What the font tests share: the writer of font data files (FontFileWriter.h),
// FreeType's view of DejaVu Sans sized by GDI's rules, and a fixture with a
// running font system over a 640 x 480 software screen.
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

#include "FontFileWriter.h"
#include "GraphTestSupport.h"
#include "MdFont.h"
#include "MdGraphicsState.h"
#include "MdLog.h"
#include "MdMemImg.h"
#include "MdWindow.h"
#include "MemoryTestSupport.h"

namespace font_test {

using namespace MdLib;

inline constexpr char kDejaVuSans[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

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
// Fonts are made as in a running program, whose window is alive: a library
// shut down earlier in the process leaves the window's destroyed flag set,
// and with it every face creation fails. The flag is put back afterwards.
class FontTest : public memory_test::LogFolderTest {
 protected:
  void SetUp() override { StartOn(MEMIMG_COLORTYPE_XRGB8); }
  void TearDown() override {
    TerminateFontSystem();
    SetFontCacheCharCount(0);
    SetSoftwareScreenImages(nullptr, nullptr);
    if (IsMemImgValid(&screen_)) ReleaseMemImg(&screen_);
    env_.Leave();
    MainWindow.destroyed = savedDestroyed_;
    LogFolderTest::TearDown();
  }
  void StartOn(int colorType) {
    LogFolderTest::SetUp();
    savedDestroyed_ = MainWindow.destroyed;
    MainWindow.destroyed = 0;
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

 private:
  int savedDestroyed_ = 0;
};

}  // namespace font_test

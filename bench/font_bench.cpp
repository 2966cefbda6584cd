// String drawing with 400 distinct kanji at 16 pixels: drawn with an empty
// glyph cache (every glyph rendered through gdi32 and rasterised into the
// cache), drawn again from the cache, for the plain type (0) and the 8 x 8
// supersampled type (34); beside them FreeType's own load and render of the
// same glyphs at the size the back end asks it for (16 pixels, and 128 for
// 8 x 8 supersampling). Glyphs per second are the items.
#include <benchmark/benchmark.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdio>
#include <string>
#include <vector>

#include "MdFont.h"
#include "MdGraphicsState.h"
#include "MdMemImg.h"

namespace {

using namespace MdLib;

const char kGothic[] = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf";
constexpr int kGlyphs = 400;

struct Kanji {
  std::vector<std::uint32_t> codes;
  std::u16string text;
};

// The first 400 ideographs from U+4E00 that the face has.
const Kanji& Characters() {
  static const Kanji kanji = [] {
    Kanji k;
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, kGothic, 0, &face) != 0) return k;
    for (std::uint32_t code = 0x4E00; k.codes.size() < kGlyphs && code < 0x9FFF; ++code) {
      if (FT_Get_Char_Index(face, code) != 0) {
        k.codes.push_back(code);
        k.text.push_back(static_cast<char16_t>(code));
      }
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    return k;
  }();
  return kanji;
}

class FontSystem {
 public:
  FontSystem() {
    BuildSoftDrawTables();
    CreateMemImg(&screen_, 640, 480, MEMIMG_COLORTYPE_XRGB8);
    SetSoftwareScreenImages(&screen_, nullptr);
    InitializeDrawSettings();
    StartupFontSystem();
  }
  ~FontSystem() {
    TerminateFontSystem();
    SetSoftwareScreenImages(nullptr, nullptr);
    ReleaseMemImg(&screen_);
  }

 private:
  MEMIMG screen_{};
};

FontSystem& System() {
  static FontSystem system;
  return system;
}

void BM_DrawUncached(benchmark::State& state) {
  System();
  const int type = static_cast<int>(state.range(0));
  const int font = CreateFontToHandle("IPAGothic", 16, 4, type, 0, -1, 0, -1);
  FontRecord* record = GetFontRecord(font);
  const Kanji& kanji = Characters();
  if (record == nullptr || kanji.codes.size() < kGlyphs) {
    state.SkipWithError("IPAGothic is not installed");
    return;
  }
  for (auto _ : state) {
    ResetFontGlyphCache(record);
    DrawUtf16TextWithFont(0, 0, kanji.text.c_str(), kGlyphs, 0x00FFFFFF, font, 0, 0);
  }
  state.SetItemsProcessed(state.iterations() * kGlyphs);
  DeleteFontToHandle(font);
}

void BM_DrawCached(benchmark::State& state) {
  System();
  const int type = static_cast<int>(state.range(0));
  const int font = CreateFontToHandle("IPAGothic", 16, 4, type, 0, -1, 0, -1);
  const Kanji& kanji = Characters();
  if (GetFontRecord(font) == nullptr || kanji.codes.size() < kGlyphs) {
    state.SkipWithError("IPAGothic is not installed");
    return;
  }
  DrawUtf16TextWithFont(0, 0, kanji.text.c_str(), kGlyphs, 0x00FFFFFF, font, 0, 0);
  for (auto _ : state) {
    DrawUtf16TextWithFont(0, 0, kanji.text.c_str(), kGlyphs, 0x00FFFFFF, font, 0, 0);
  }
  state.SetItemsProcessed(state.iterations() * kGlyphs);
  DeleteFontToHandle(font);
}

// FreeType alone: load and render each glyph in mono at the given pixel size.
void BM_FreeTypeRender(benchmark::State& state) {
  const Kanji& kanji = Characters();
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  if (kanji.codes.size() < kGlyphs || FT_Init_FreeType(&library) != 0 || FT_New_Face(library, kGothic, 0, &face) != 0) {
    state.SkipWithError("IPAGothic is not installed");
    return;
  }
  FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(state.range(0)));
  for (auto _ : state) {
    for (const std::uint32_t code : kanji.codes) {
      FT_Load_Char(face, code, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO);
      benchmark::DoNotOptimize(face->glyph->bitmap.buffer);
    }
  }
  state.SetItemsProcessed(state.iterations() * kGlyphs);
  FT_Done_Face(face);
  FT_Done_FreeType(library);
}

}  // namespace

BENCHMARK(BM_FreeTypeRender)->Arg(16)->Arg(128);
BENCHMARK(BM_DrawUncached)->Arg(0)->Arg(34);
BENCHMARK(BM_DrawCached)->Arg(0)->Arg(34);

BENCHMARK_MAIN();

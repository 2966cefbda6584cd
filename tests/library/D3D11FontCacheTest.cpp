// Glyph caches in textures on the Direct3D 11 back end: the library started
// headless on a real device over the process's one GL context, the cache
// graph read back through the CPU lock.
//
// Expected values come from the cache rules: a glyph's top-left pixel lands
// one pixel right and down of its cell's origin (a clear border inside every
// cell), cells are numbered across rows of the cache, every texel is white
// and the coverage is its alpha: two levels give 255 or 0, 256 levels their
// own value, 65 levels (c - 1) x 4 (0 for no coverage), and a 4-bit level i
// becomes 65-level 64 x i / 15. Edged fonts keep the edges in the right half
// of the image at the bodies' places; with edge size 1 the edge of a body
// pixel is its eight neighbours.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "D3D11/MdGraphicsD3D11.h"
#include "D3D11RunSupport.h"
#include "FontFileWriter.h"
#include "MdBaseImage.h"
#include "MdFont.h"
#include "MdGraphRestore.h"
#include "MdGraphics.h"
#include "MdGraphicsDraw.h"
#include "MdGraphicsScreen.h"
#include "MdGraphicsState.h"
#include "MdSystem.h"
#include "PlatformPresent.h"

namespace MD_FILE_LOCAL {

using namespace MdLib;

struct Texel {
  int r = 0, g = 0, b = 0, a = 0;
};

// The whole of a graph as read back through the CPU lock.
struct GraphPixels {
  int width = 0, height = 0;
  std::vector<Texel> texels;
  const Texel& At(int x, int y) const { return texels[static_cast<std::size_t>(y) * width + x]; }
};

int g_failCreations = 0;
int FailingTextureCreation(GraphSourceBlock*, int) {
  ++g_failCreations;
  return -1;
}

// The back screen's pixels of a rectangle as 0xRRGGBB, row by row.
std::vector<std::uint32_t> ReadRegion(int left, int top, int right, int bottom) {
  std::vector<std::uint32_t> pixels;
  for (int y = top; y < bottom; ++y) {
    for (int x = left; x < right; ++x) {
      pixels.push_back(static_cast<std::uint32_t>(ReadDrawTargetPixel(x, y)) & 0xFFFFFFu);
    }
  }
  return pixels;
}


// Where "Hello" at (20, 20) shows across, and down from (100, 20).
constexpr BaseImageRect kHelloArea{14, 10, 110, 46};
constexpr BaseImageRect kVerticalHelloArea{70, 14, 130, 110};

class D3D11FontCacheTest : public d3d11_run::D3D11RunTest {
 protected:
  void SetUp() override {
    D3D11RunTest::SetUp();
    InstallDirect3D11();
    Offer();
  }
  void TearDown() override {
    SetFontCacheCharCount(0);
    D3D11RunTest::TearDown();
  }

  static GraphPixels Read(int graph) {
    GraphPixels out;
    int width = 0, height = 0;
    if (QueryGraphSize(graph, &width, &height) < 0) return out;
    BASEIMAGE image{};
    const BaseImageRect rect{0, 0, width, height};
    if (LockGraphPixelsForRead(&rect, &image, graph, -1, -1, 0, 0) < 0) return out;
    out.width = width;
    out.height = height;
    out.texels.resize(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        Texel& t = out.texels[static_cast<std::size_t>(y) * width + x];
        GetBaseImagePixel(&image, x, y, &t.r, &t.g, &t.b, &t.a);
      }
    }
    UnlockGraphPixels();
    return out;
  }

  static int LoadFile(const std::vector<std::uint8_t>& file, int edge) {
    FontCreateSettings settings;
    CaptureFontCreateSettings(&settings);
    return CreateFontFromDataFileImage(&settings, file.data(), static_cast<int>(file.size()), edge, -1, 0);
  }

  static const FontGlyphEntry* Entry(int font, char16_t code) {
    FontRecord* record = GetFontRecord(font);
    if (record == nullptr || !record->direct[code].present) return nullptr;
    return record->direct[code].entry;
  }

  // "Hello" in white on black, across at (20, 20) or down at (100, 20),
  // read back, on the software path or on Direct3D 11.
  static std::vector<std::uint32_t> DrawHello(bool d3d11, int type, int vertical, int* textureCache) {
    if (d3d11) {
      Offer();
    } else {
      Platform::SetGraphicsOptions(Platform::GraphicsOptions{});
    }
    if (ChangeGraphMode(640, 480, 32, 0) != 0 || InitializeLibrary() != 0) return {};
    if (GraphicsApiType != (d3d11 ? 2 : 0)) return {};
    const int font = CreateFontToHandle("DejaVu Sans", 16, 4, type, 0, -1, 0, -1);
    if (font < 0) return {};
    *textureCache = GetFontTextureCacheFlag(font);
    ChangeDrawTarget(DRAW_TARGET_BACK);
    SetBackgroundColor(0, 0, 0, 255);
    EraseDrawTarget();
    ChangeBlendMode(0, 255);
    const std::uint32_t white = MakeScreenColorCode(255, 255, 255);
    if (DrawUtf16TextWithFont(vertical ? 100 : 20, 20, u"Hello", -1, white, font, 0, vertical) != 0) return {};
    FlushVertexBatch(0);
    const BaseImageRect& area = vertical ? kVerticalHelloArea : kHelloArea;
    std::vector<std::uint32_t> pixels = ReadRegion(area.left, area.top, area.right, area.bottom);
    ShutdownLibrary();
    return pixels;
  }

  // Checks the cells of the glyphs of text in the cache graph: a clear
  // border, white texels, alpha only inside the glyph's rectangle and, for
  // plain fonts, only 0 or 255 (antialiased: a multiple of 4 up to 252);
  // each glyph shows some coverage; every texel equals the CPU copy.
  void ExpectGlyphCells(int font, const std::u16string& text, bool antialiased) {
    FontRecord* record = GetFontRecord(font);
    ASSERT_NE(record, nullptr);
    ASSERT_GE(record->cacheGraph, 0);
    const GraphPixels pixels = Read(record->cacheGraph);
    ASSERT_GT(pixels.width, 0);
    const int cell = record->metrics.maxGlyphCell;
    for (const char16_t code : text) {
      const FontGlyphEntry* entry = Entry(font, code);
      ASSERT_NE(entry, nullptr) << static_cast<int>(code);
      ASSERT_GT(entry->width, 0);
      const int left = entry->column * cell, top = entry->row * cell;
      int covered = 0;
      for (int y = 0; y < cell; ++y) {
        for (int x = 0; x < cell; ++x) {
          const Texel& t = pixels.At(left + x, top + y);
          const bool inside = x >= 1 && y >= 1 && x <= entry->width && y <= entry->height;
          SCOPED_TRACE(testing::Message() << "glyph " << static_cast<char>(code) << " at " << x << "," << y);
          if (!inside) {
            ASSERT_EQ(t.a, 0);
            continue;
          }
          ASSERT_GE(t.r, 248);
          ASSERT_GE(t.g, 248);
          ASSERT_GE(t.b, 248);
          if (antialiased) {
            ASSERT_EQ(t.a % 4, 0);
            ASSERT_LE(t.a, 252);
          } else {
            ASSERT_TRUE(t.a == 0 || t.a == 255) << t.a;
          }
          int r = 0, g = 0, b = 0, a = 0;
          GetBaseImagePixel(&record->cacheImage, left + x, top + y, &r, &g, &b, &a);
          ASSERT_EQ(t.a, a);
          if (t.a > 0) ++covered;
        }
      }
      EXPECT_GT(covered, 0) << static_cast<char>(code);
    }
  }
};

// ---- drawing, against the software path ----------------------------------------

// "Hello" in a 16-pixel plain font is the same pixel for pixel on both paths,
// across and down; antialiased, the same where nothing or everything is
// covered, and on partly covered pixels within what the two caches' levels
// allow (the device's cache keeps 65 levels of coverage, memory caches 17).
TEST_F(D3D11FontCacheTest, HelloDrawsAsOnTheSoftwarePath) {
  struct Case {
    int type, vertical;
  };
  for (const Case c : {Case{MD_FONTTYPE_NORMAL, 0}, Case{MD_FONTTYPE_ANTIALIASING, 0}, Case{MD_FONTTYPE_NORMAL, 1}}) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << (c.vertical ? " down" : " across"));
    int softCache = -1, hardCache = -1;
    const std::vector<std::uint32_t> soft = DrawHello(false, c.type, c.vertical, &softCache);
    const std::vector<std::uint32_t> hard = DrawHello(true, c.type, c.vertical, &hardCache);
    ASSERT_FALSE(soft.empty());
    ASSERT_EQ(hard.size(), soft.size());
    EXPECT_EQ(softCache, 0);
    EXPECT_EQ(hardCache, 1);
    const BaseImageRect& area = c.vertical ? kVerticalHelloArea : kHelloArea;
    const int width = area.right - area.left;
    int lit = 0;
    for (std::size_t i = 0; i < soft.size(); ++i) {
      const int x = area.left + static_cast<int>(i) % width, y = area.top + static_cast<int>(i) / width;
      if (soft[i] != 0) ++lit;
      const bool partial = c.type != MD_FONTTYPE_NORMAL && ((soft[i] != 0 && soft[i] != 0xFFFFFFu) ||
                                                            (hard[i] != 0 && hard[i] != 0xFFFFFFu));
      if (partial) {
        // Coverage c of 65 levels is alpha 4 x (c - 1) on the device; the memory cache
        // keeps the 17-level value L of the same coverage (4L from c - 3 to c + 2) as
        // 16 x (L - 1): the device's text is 12 + 4 x (c - 4L) brighter, 4 to 24, and
        // one less or more from the rounding of the blend.
        const int lift = static_cast<int>(hard[i] & 0xFF) - static_cast<int>(soft[i] & 0xFF);
        EXPECT_GE(lift, 3) << x << "," << y << std::hex << " soft " << soft[i] << " device " << hard[i];
        EXPECT_LE(lift, 25) << x << "," << y << std::hex << " soft " << soft[i] << " device " << hard[i];
        EXPECT_EQ(hard[i] >> 16, hard[i] & 0xFF);
        EXPECT_EQ((hard[i] >> 8) & 0xFF, hard[i] & 0xFF);
      } else {
        EXPECT_EQ(hard[i], soft[i]) << x << "," << y << std::hex << " soft " << soft[i] << " device " << hard[i];
      }
    }
    EXPECT_GT(lit, 40);
  }
}

// A file glyph "H" (3 x 2: X.X over XXX, no offsets, no extra leading), the
// font made and the screen cleared to black for a white draw.
int MakeGlyphFont() {
  font_test::TestFontFile file;
  file.glyphs.push_back({'H', 0, 0, 4, 3, 2, 1, {0xA0, 0xE0}});
  const std::vector<std::uint8_t> bytes = font_test::WriteFontFile(file);
  FontCreateSettings settings;
  CaptureFontCreateSettings(&settings);
  return CreateFontFromDataFileImage(&settings, bytes.data(), static_cast<int>(bytes.size()), 0, -1, 0);
}

void ClearBlack() {
  ChangeDrawTarget(DRAW_TARGET_BACK);
  SetBackgroundColor(0, 0, 0, 255);
  EraseDrawTarget();
  ChangeBlendMode(0, 255);
  ChangeDrawMode(0);
}

// Checks (16, 16)-(32, 32) of the back screen: white exactly where glyph
// pixel place(x, y) says, black elsewhere.
template <typename Place>
void ExpectGlyphPixels(Place place) {
  static const bool set[2][3] = {{true, false, true}, {true, true, true}};
  FlushVertexBatch(0);
  const std::vector<std::uint32_t> pixels = ReadRegion(16, 16, 32, 32);
  for (int y = 16; y < 32; ++y) {
    for (int x = 16; x < 32; ++x) {
      int gx = -1, gy = -1;
      place(x, y, &gx, &gy);
      const bool lit = gx >= 0 && gy >= 0 && gx < 3 && gy < 2 && set[gy][gx];
      EXPECT_EQ(pixels[static_cast<std::size_t>(y - 16) * 16 + (x - 16)], lit ? 0xFFFFFFu : 0u) << x << "," << y;
    }
  }
}

// At (20, 20) 1:1 each glyph pixel is one screen pixel; scaled by 2 across
// and 3 down (the cell stretched with its clear border) a 2 x 3 block from
// (20 + 2gx, 20 + 3gy).
TEST_F(D3D11FontCacheTest, AGlyphLandsWhereItsOffsetsAndTheScaleSay) {
  Start();
  const int font = MakeGlyphFont();
  ASSERT_GE(font, 0);
  ASSERT_EQ(GetFontTextureCacheFlag(font), 1);
  ASSERT_EQ(GetFontRecord(font)->metrics.extraLeading, 0);
  const std::uint32_t white = MakeScreenColorCode(255, 255, 255);
  for (const int scale : {1, 2}) {
    SCOPED_TRACE(scale);
    const int sx = scale, sy = scale == 1 ? 1 : 3;
    ClearBlack();
    if (scale == 1) {
      ASSERT_EQ(DrawUtf16TextWithFont(20, 20, u"H", -1, white, font, 0, 0), 0);
    } else {
      ASSERT_EQ(DrawScaledUtf16TextWithFont(20, 20, sx, sy, u"H", -1, white, font, 0, 0), 0);
    }
    ExpectGlyphPixels([&](int x, int y, int* gx, int* gy) {
      if (x < 20 || y < 20) return;
      *gx = (x - 20) / sx;
      *gy = (y - 20) / sy;
    });
  }
}

// At a float position and turned (the cell with its border drawn as a quad
// from the cache texture): at (20.0, 20.0) and turned by 0 about the string's
// corner at (20, 20) the glyph is where 1:1 puts it; turned a quarter
// clockwise, glyph pixel (gx, gy) lands on (19 - gy, 20 + gx).
TEST_F(D3D11FontCacheTest, FloatAndTurnedGlyphsLandWhereTheQuadsSay) {
  ASSERT_NE(Direct3D11BackEnd.drawVertexQuads, nullptr);
  Start();
  const int font = MakeGlyphFont();
  ASSERT_GE(font, 0);
  const std::uint32_t white = MakeScreenColorCode(255, 255, 255);
  const auto upright = [](int x, int y, int* gx, int* gy) {
    if (x < 20 || y < 20) return;
    *gx = x - 20;
    *gy = y - 20;
  };
  ClearBlack();
  ASSERT_EQ(DrawScaledUtf16TextWithFontF(20.0f, 20.0f, 1.0, 1.0, u"H", -1, white, font, 0, 0), 0);
  ExpectGlyphPixels(upright);
  ClearBlack();
  ASSERT_EQ(DrawRotatedUtf16TextWithFont(20, 20, 1.0, 1.0, 0, 0, 0.0, white, font, 0, 0, u"H", -1), 0);
  ExpectGlyphPixels(upright);
  ClearBlack();
  ASSERT_EQ(DrawRotatedUtf16TextWithFont(20, 20, 1.0, 1.0, 0, 0, 1.5707963267948966, white, font, 0, 0, u"H", -1),
            0);
  ExpectGlyphPixels([](int x, int y, int* gx, int* gy) {
    if (x > 19 || y < 20) return;
    *gx = y - 20;
    *gy = 19 - x;
  });
}

// ---- the cache ----------------------------------------------------------------

// A font of a data file, one glyph "H" at the pen's origin, drawn once: the
// glyph's levels stand in its cell, one pixel in from the cell's corner.
TEST_F(D3D11FontCacheTest, FileGlyphsLandInTheirCellsWhiteWithTheLevelsInAlpha) {
  Start();
  struct Case {
    const char* name;
    int kind;                          // of the file: 0 one bit, 1 four bits, 2 eight bits
    std::uint16_t width, height;
    std::uint32_t pitch;
    std::vector<std::uint8_t> image;
    std::vector<int> alpha;            // row by row
  };
  const Case cases[] = {
      {"1 bit", 0, 3, 2, 1, {0xA0, 0xE0}, {255, 0, 255, 255, 255, 255}},
      // Nibbles 0, 1, 8, 15: 65 levels 0, 4, 34, 64.
      {"4 bits", 1, 4, 1, 2, {0x01, 0x8F}, {0, 12, 132, 252}},
      {"8 bits", 2, 4, 1, 4, {0, 1, 128, 255}, {0, 1, 128, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    font_test::TestFontFile file;
    file.kind = c.kind;
    file.glyphs.push_back({'H', 0, 0, 5, c.width, c.height, c.pitch, c.image});
    const int font = LoadFile(font_test::WriteFontFile(file), 0);
    ASSERT_GE(font, 0);
    EXPECT_EQ(GetFontTextureCacheFlag(font), 1);
    ASSERT_EQ(DrawUtf16TextWithFont(10, 10, u"H", -1, 0xFFFFFF, font, 0, 0), 0);
    const FontGlyphEntry* entry = Entry(font, 'H');
    ASSERT_NE(entry, nullptr);
    FontRecord* record = GetFontRecord(font);
    const int cell = record->metrics.maxGlyphCell;
    const GraphPixels pixels = Read(record->cacheGraph);
    ASSERT_GT(pixels.width, 0);
    const int left = entry->column * cell, top = entry->row * cell;
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) {
        const Texel& t = pixels.At(left + 1 + x, top + 1 + y);
        EXPECT_EQ(t.a, c.alpha[static_cast<std::size_t>(y) * c.width + x]) << x << "," << y;
        EXPECT_GE(t.r, 248);
        EXPECT_GE(t.b, 248);
      }
    }
    for (int i = 0; i < cell; ++i) {
      EXPECT_EQ(pixels.At(left + i, top).a, 0) << "top border " << i;
      EXPECT_EQ(pixels.At(left, top + i).a, 0) << "left border " << i;
      EXPECT_EQ(pixels.At(left + 1 + c.width, top + i).a, 0) << "right of the glyph " << i;
    }
    DeleteFontToHandle(font);
  }
}

// An edged font (edge size 1) of a one-pixel glyph: the body pixel is full
// in the left half and clear in the right; its eight neighbours are full in
// the right half (the edge) and clear in the left.
TEST_F(D3D11FontCacheTest, EdgesOfAnEdgedFontLieInTheRightHalfAtTheBodysPlace) {
  Start();
  font_test::TestFontFile file;
  file.glyphs.push_back({'H', 0, 0, 3, 1, 1, 1, {0x80}});
  const int font = LoadFile(font_test::WriteFontFile(file), 1);
  ASSERT_GE(font, 0);
  ASSERT_EQ(GetFontTextureCacheFlag(font), 1);
  ASSERT_EQ(DrawUtf16TextWithFont(10, 10, u"H", -1, 0xFFFFFF, font, 0xFF0000, 0), 0);
  FontRecord* record = GetFontRecord(font);
  ASSERT_NE(record, nullptr);
  ASSERT_GE(record->edgeGraph, 0);
  const GraphPixels pixels = Read(record->cacheGraph);
  ASSERT_EQ(pixels.width, 2 * record->cacheWidth);
  const FontGlyphEntry* entry = Entry(font, 'H');
  ASSERT_NE(entry, nullptr);
  // The glyph with its edge is 3 x 3, its advance 3 + 2.
  EXPECT_EQ(entry->width, 3);
  EXPECT_EQ(entry->height, 3);
  EXPECT_EQ(entry->advance, 5);
  const int cell = record->metrics.maxGlyphCell;
  const int left = entry->column * cell, top = entry->row * cell, half = record->cacheWidth;
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 5; ++x) {
      const bool body = x == 2 && y == 2;
      const bool edge = !body && x >= 1 && x <= 3 && y >= 1 && y <= 3;
      EXPECT_EQ(pixels.At(left + x, top + y).a, body ? 255 : 0) << "body " << x << "," << y;
      EXPECT_EQ(pixels.At(half + left + x, top + y).a, edge ? 255 : 0) << "edge " << x << "," << y;
    }
  }
}

// "Hello" in a 16-pixel face, plain and antialiased: each glyph of the string
// stands in the cell its entry names.
TEST_F(D3D11FontCacheTest, HelloStandsInTheCellsItsEntriesName) {
  Start();
  for (const int type : {MD_FONTTYPE_NORMAL, MD_FONTTYPE_ANTIALIASING}) {
    SCOPED_TRACE(type);
    const int font = CreateFontToHandle("DejaVu Sans", 16, 4, type, 0, -1, 0, -1);
    ASSERT_GE(font, 0);
    EXPECT_EQ(GetFontTextureCacheFlag(font), 1);
    EXPECT_EQ(GetFontRecord(font)->cacheDepth, type == MD_FONTTYPE_NORMAL ? 16 : 32);
    ASSERT_EQ(DrawUtf16TextWithFont(20, 20, u"Hello", -1, 0xFFFFFF, font, 0, 0), 0);
    ExpectGlyphCells(font, u"Helo", type != MD_FONTTYPE_NORMAL);
    DeleteFontToHandle(font);
  }
}

// The text-drawing flag of the draw settings is up only while a string is
// drawn.
TEST_F(D3D11FontCacheTest, TheTextDrawingFlagIsClearedAfterEveryDraw) {
  Start();
  const int font = CreateFontToHandle("DejaVu Sans", 16, 4, MD_FONTTYPE_NORMAL, 0, -1, 0, -1);
  ASSERT_GE(font, 0);
  ASSERT_EQ(DrawUtf16TextWithFont(20, 20, u"Hello", -1, 0xFFFFFF, font, 0, 0), 0);
  EXPECT_EQ(DrawSettings.textDrawing, 0);
  ASSERT_EQ(DrawRotatedUtf16TextWithFont(100, 100, 1.0, 1.0, 0, 0, 0.5, 0xFFFFFF, font, 0, 0, u"Hello", -1), 0);
  EXPECT_EQ(DrawSettings.textDrawing, 0);
  EXPECT_EQ(DrawSettings.drawBright & 0xFFFFFF, 0xFFFFFFu);
}

// A texture that cannot be made leaves the font with a memory cache: it is
// made, logs why and reports no texture cache.
TEST_F(D3D11FontCacheTest, ACacheTextureThatCannotBeMadeFallsBackToMemory) {
  Start();
  g_failCreations = 0;
  const auto saved = Direct3D11BackEnd.createGraphTextures;
  Direct3D11BackEnd.createGraphTextures = FailingTextureCreation;
  const int font = CreateFontToHandle("DejaVu Sans", 16, 4, MD_FONTTYPE_NORMAL, 0, -1, 0, -1);
  Direct3D11BackEnd.createGraphTextures = saved;
  ASSERT_GE(font, 0);
  EXPECT_GT(g_failCreations, 0);
  EXPECT_EQ(GetFontTextureCacheFlag(font), 0);
  EXPECT_EQ(IsFontHandleAlive(font), 1);
  EXPECT_EQ(GetFontRecord(font)->cacheGraph, -1);
  EXPECT_TRUE(LogHas("テクスチャ文字キャッシュの作成に失敗しました")) << ReadLog();
  EXPECT_GT(MeasureUtf16TextWidth(u"Hello", 0, -1, font, 0), 0);
}

// A cache graph that goes (all graphs released, or the device restored) is
// made again at the next draw, which caches the string's glyphs again.
TEST_F(D3D11FontCacheTest, ALostCacheTextureIsMadeAgainAtTheNextDraw) {
  Start();
  for (const bool restore : {false, true}) {
    SCOPED_TRACE(restore ? "device restore" : "graphs released");
    const int font = CreateFontToHandle("DejaVu Sans", 16, 4, MD_FONTTYPE_NORMAL, 0, -1, 0, -1);
    ASSERT_GE(font, 0);
    ASSERT_EQ(DrawUtf16TextWithFont(20, 20, u"Hello", -1, 0xFFFFFF, font, 0, 0), 0);
    const int before = GetFontRecord(font)->cacheGraph;
    if (restore) {
      ASSERT_EQ(RestoreOrChangeGraphicsSetup(1, 640, 480, 32, 0), 0);
    } else {
      ReleaseAllGraphs();
      EXPECT_EQ(IsValidGraphHandle(before), 0);
      EXPECT_EQ(GetFontRecord(font)->textureLost, 1);
    }
    ASSERT_EQ(IsFontHandleAlive(font), 1);
    ASSERT_EQ(GetFontTextureCacheFlag(font), 1);
    ASSERT_EQ(DrawUtf16TextWithFont(20, 20, u"Hello", -1, 0xFFFFFF, font, 0, 0), 0);
    FontRecord* record = GetFontRecord(font);
    EXPECT_EQ(record->textureLost, 0);
    EXPECT_EQ(IsValidGraphHandle(record->cacheGraph), 1);
    ExpectGlyphCells(font, u"Helo", false);
    DeleteFontToHandle(font);
  }
}

// A font made by a loading job has a texture cache whose graph is made on
// the main thread, at its first draw.
TEST_F(D3D11FontCacheTest, AFontMadeByALoadingJobGetsItsTextureAtTheFirstDraw) {
  Start();
  LibrarySystem.asyncLoadEnabled = 1;
  const int font = CreateFontToHandle("DejaVu Sans", 16, 4, MD_FONTTYPE_NORMAL, 0, -1, 0, -1);
  LibrarySystem.asyncLoadEnabled = 0;
  ASSERT_GE(font, 0);
  ASSERT_EQ(GetFontTextureCacheFlag(font), 1);
  EXPECT_EQ(GetFontRecord(font)->cacheGraph, -1);
  EXPECT_EQ(GetFontRecord(font)->textureLost, 1);
  ASSERT_EQ(DrawUtf16TextWithFont(20, 20, u"Hello", -1, 0xFFFFFF, font, 0, 0), 0);
  EXPECT_EQ(GetFontRecord(font)->textureLost, 0);
  ExpectGlyphCells(font, u"Helo", false);
}

}  // namespace

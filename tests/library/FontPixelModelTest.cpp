// Software string drawing against a small model written from the pixel
// rules alone, on destinations of 8, 16 and 32 bits:
//   cache value: a grey glyph byte g becomes the level c = 16 g / 255 and is
//   kept as v = c - 1 (0 stays 0); an edged font keeps the body in the low
//   4 bits and, on the 4 neighbours of every body pixel of level c, the
//   larger of what is there and c - 1 in the high 4 bits. 1-bit glyphs keep
//   1 for the body and (edged) 2 for those neighbours that are not body.
//   pixel: type 0 writes T; type 1 writes T for 1 and E for 2; antialiased v
//   writes T with alpha 16 v; edged antialiased (b, e) writes T with alpha
//   255 for b = 15, E with alpha 16 e for b = 0, else alpha
//   a = e (15 - b) + 16 b and each colour component E + (T - E) f / 256 with
//   f = 4096 b / a. Zero leaves the pixel; a destination without alpha keeps
//   only the colour.
// A glyph drawn on a screen goes through the font screen and the renderer's
// blend: there each pixel lies within one step of the exact mix of the model
// pixel over the background; on an 8-bit screen the scaled and rotated
// strings do so on the byte's one channel.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "FontTestSupport.h"

namespace MD_FILE_LOCAL {

using namespace MdLib;
using namespace font_test;

// A destination format as the model sees it: channel masks, the alpha
// position (-1 without alpha) and bytes per pixel.
struct ModelFormat {
  const char* name;
  int colorType;
  int alpha;
  int bytes;
  std::uint32_t masks[3];
  int alphaShift;
  std::uint32_t text, edge, background;
};

const ModelFormat kFormats[] = {
    {"32-bit with alpha", MEMIMG_COLORTYPE_XRGB8, 1, 4, {0xFF0000, 0xFF00, 0xFF}, 24, 0xC08040, 0x205080, 0x33445566},
    {"32-bit", MEMIMG_COLORTYPE_XRGB8, 0, 4, {0xFF0000, 0xFF00, 0xFF}, -1, 0xC08040, 0x205080, 0x00445566},
    {"16-bit with alpha", MEMIMG_COLORTYPE_R5G6B5, 1, 4, {0xF800, 0x07E0, 0x001F}, 16, 0xC218, 0x2945, 0x12345678},
    {"16-bit", MEMIMG_COLORTYPE_R5G6B5, 0, 2, {0xF800, 0x07E0, 0x001F}, -1, 0xC218, 0x2945, 0x5678},
    {"8-bit", MEMIMG_COLORTYPE_BYTE, 0, 1, {0xFF, 0xFF, 0xFF}, -1, 200, 30, 0x5A},
};

int ShiftOf(std::uint32_t mask) {
  int shift = 0;
  while (((mask >> shift) & 1) == 0) ++shift;
  return shift;
}

std::uint32_t ModelWithAlpha(const ModelFormat& f, std::uint32_t colour, int alpha) {
  if (f.alphaShift < 0) return colour;
  return (colour & ~(0xFFu << f.alphaShift)) | (static_cast<std::uint32_t>(alpha) << f.alphaShift);
}

std::uint32_t ModelPixel(const ModelFormat& f, int type, int value, std::uint32_t old) {
  if (value == 0) return old;
  const std::uint32_t t = f.text, e = f.edge;
  if (type == 0) return t;
  if (type == 1) return value == 1 ? t : e;
  if ((type & 1) == 0) return ModelWithAlpha(f, t, 16 * value);
  const int b = value & 15, edgeLevel = value >> 4;
  if (b == 15) return ModelWithAlpha(f, t, 255);
  if (b == 0) return ModelWithAlpha(f, e, 16 * edgeLevel);
  const int a = edgeLevel * (15 - b) + 16 * b;
  const int mix = 4096 * b / a;
  std::uint32_t colour = 0;
  for (const std::uint32_t mask : f.masks) {
    const int shift = ShiftOf(mask);
    const int tc = static_cast<int>((t & mask) >> shift), ec = static_cast<int>((e & mask) >> shift);
    colour |= (static_cast<std::uint32_t>(ec + (tc - ec) * mix / 256) << shift) & mask;
  }
  return ModelWithAlpha(f, colour, a);
}

// The cell values of a glyph (w x h source pixels) for a font type, in a
// cell grid of (w + 2 edge) x (h + 2 edge); grey holds bytes (kind 2) or bits
// as 0/1 (kind 0).
std::vector<int> ModelCell(const std::vector<int>& source, int w, int h, int type, int edge) {
  const int cw = w + 2 * edge, ch = h + 2 * edge;
  std::vector<int> cell(static_cast<std::size_t>(cw * ch), 0);
  const bool antialiased = (type & 2) != 0;
  auto level = [&](int x, int y) {
    const int g = source[static_cast<std::size_t>(y * w + x)];
    return antialiased ? 16 * g / 255 : g;
  };
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const int c = level(x, y);
      if (c == 0) continue;
      int& body = cell[static_cast<std::size_t>((y + edge) * cw + x + edge)];
      body = antialiased ? (body & 0xF0) | (c - 1) : 1;
    }
  }
  if (edge == 0) return cell;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const int c = level(x, y);
      if (c == 0) continue;
      const int around[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
      for (const auto& d : around) {
        int& to = cell[static_cast<std::size_t>((y + edge + d[1]) * cw + x + edge + d[0])];
        if (antialiased) {
          to = (to & 0x0F) | (std::max(to >> 4, c - 1) << 4);
        } else if (to != 1) {
          to = 2;
        }
      }
    }
  }
  return cell;
}

std::uint32_t ReadPixel(const MEMIMG& image, int bytes, int x, int y) {
  std::uint32_t value = 0;
  std::memcpy(&value, image.pixels + static_cast<std::ptrdiff_t>(y) * image.block->pitch + x * bytes,
              static_cast<std::size_t>(bytes));
  return value;
}

void Fill(MEMIMG& image, std::uint32_t value) { FillMemImgRect(&image, nullptr, value); }

// 4 x 3 grey glyph: every level from none to full, with an edge case or two
// (17 is the first byte of level 1, kept as 0).
const std::vector<int> kGrey = {0, 17, 40, 100, 128, 200, 240, 255, 16, 32, 64, 250};
// The same shape in bits.
const std::vector<int> kBits = {0, 1, 1, 0, 1, 1, 0, 1, 1, 0, 0, 1};

std::vector<std::uint8_t> GlyphFile(bool grey) {
  TestFontFile file;
  file.kind = grey ? 2 : 0;
  std::vector<std::uint8_t> image;
  if (grey) {
    image.assign(kGrey.begin(), kGrey.end());
  } else {
    for (int y = 0; y < 3; ++y) {
      std::uint8_t row = 0;
      for (int x = 0; x < 4; ++x) row = static_cast<std::uint8_t>(row | (kBits[y * 4 + x] << (7 - x)));
      image.push_back(row);
    }
  }
  // The advance leaves room for the glyph and its edge.
  file.glyphs.push_back(TestGlyph{u'A', 0, 0, 7, 4, 3, grey ? 4u : 1u, image});
  return WriteFontFile(file);
}

struct FontCase {
  bool grey;
  int edge;
  int type;
};
const FontCase kFonts[] = {{false, 0, 0}, {false, 1, 1}, {true, 0, 34}, {true, 1, 35}};

TEST_F(FontTest, GlyphPixelsFollowTheModelOnEveryDestinationDepth) {
  for (const FontCase& fc : kFonts) {
    const int font = LoadFile(GlyphFile(fc.grey), fc.edge);
    ASSERT_NE(font, -1);
    FontRecord* record = GetFontRecord(font);
    ASSERT_EQ(record->fontType, fc.type);
    const std::vector<int> cell = ModelCell(fc.grey ? kGrey : kBits, 4, 3, fc.type, fc.edge);
    const int cw = 4 + 2 * fc.edge, ch = 3 + 2 * fc.edge;
    for (const ModelFormat& f : kFormats) {
      SCOPED_TRACE(testing::Message() << f.name << ", font type " << fc.type);
      MEMIMG target{};
      ASSERT_EQ(SetupMemImg(&target, 24, 16, -1, 0, f.colorType, 0, f.alpha, 0, nullptr), 0);
      Fill(target, f.background);
      const BaseImageRect clip{0, 0, 24, 16};
      const int x = 5, y = 4;
      ASSERT_EQ(DrawFontTextCore(1, x, y, u"A", f.text, &target, &clip, record, f.edge, -1, 0, nullptr, nullptr),
                7 + 2 * fc.edge);
      for (int py = 0; py < 16; ++py) {
        for (int px = 0; px < 24; ++px) {
          const int cx = px - x, cy = py - y;
          const int value = cx >= 0 && cy >= 0 && cx < cw && cy < ch ? cell[static_cast<std::size_t>(cy * cw + cx)] : 0;
          const std::uint32_t expected = ModelPixel(f, fc.type, value, f.background);
          ASSERT_EQ(ReadPixel(target, f.bytes, px, py), expected) << px << "," << py << " value " << value;
        }
      }
      ReleaseMemImg(&target);
    }
    DeleteFontToHandle(font);
  }
}

TEST_F(FontTest, VerticalGlyphsTurnAQuarterClockwiseBelowTheFontHeight) {
  // Down the column: cell pixel (gx, gy) lands at (X - 1 - gy, Y + gx), with
  // X = x + font height - y offset and Y = y + pen + x offset. The edged
  // font's height is 16 + 2 = 18; both offsets are 0.
  const FontCase fc = kFonts[3];
  const ModelFormat& f = kFormats[0];
  const int font = LoadFile(GlyphFile(true), fc.edge);
  ASSERT_NE(font, -1);
  FontRecord* record = GetFontRecord(font);
  ASSERT_EQ(record->metrics.height, 18);
  const std::vector<int> cell = ModelCell(kGrey, 4, 3, fc.type, fc.edge);
  const int cw = 6, ch = 5;
  MEMIMG target{};
  ASSERT_EQ(SetupMemImg(&target, 40, 40, -1, 0, f.colorType, 0, f.alpha, 0, nullptr), 0);
  Fill(target, f.background);
  // Clipped on the left, so that the clip's part of a turned cell is tested too.
  const BaseImageRect clip{24, 0, 40, 40};
  const int x = 7, y = 5, X = x + 18;
  ASSERT_EQ(DrawFontTextCore(1, x, y, u"AA", f.text, &target, &clip, record, f.edge, -1, 1, nullptr, nullptr), 18);
  for (int py = 0; py < 40; ++py) {
    for (int px = 0; px < 40; ++px) {
      int value = 0;
      for (int pen : {0, 9}) {
        const int gx = py - (y + pen), gy = X - 1 - px;
        if (gx >= 0 && gy >= 0 && gx < cw && gy < ch) value = cell[static_cast<std::size_t>(gy * cw + gx)];
      }
      if (px < clip.left) value = 0;
      ASSERT_EQ(ReadPixel(target, 4, px, py), ModelPixel(f, fc.type, value, f.background)) << px << "," << py;
    }
  }
  ReleaseMemImg(&target);
}

// The exact mix of the model pixel (colour and alpha) over the background,
// per channel of the format, against what the screen holds: within one step.
void ExpectBlendedOver(const ModelFormat& f, std::uint32_t model, std::uint32_t background, std::uint32_t seen,
                       int px, int py) {
  const int alpha = static_cast<int>((model >> (f.colorType == MEMIMG_COLORTYPE_XRGB8 ? 24 : 16)) & 0xFF);
  for (const std::uint32_t mask : f.masks) {
    const int shift = ShiftOf(mask);
    const double t = (model & mask) >> shift, d = (background & mask) >> shift;
    const double exact = d + (t - d) * alpha / 255.0;
    const double got = (seen & mask) >> shift;
    ASSERT_LE(std::fabs(got - exact), 1.0) << px << "," << py << " mask " << mask << " alpha " << alpha;
  }
}

class Font16Test : public FontTest {
 protected:
  void SetUp() override { StartOn(MEMIMG_COLORTYPE_R5G6B5); }
};

class Font8Test : public FontTest {
 protected:
  void SetUp() override { StartOn(MEMIMG_COLORTYPE_BYTE); }
};

// The screen test: every pixel of the glyph's box as the model and the blend say.
void ExpectScreenShowsGlyph(const MEMIMG& screen, const ModelFormat& screenFormat, const ModelFormat& fontScreen,
                            const FontCase& fc, int x, int y) {
  const std::vector<int> cell = ModelCell(fc.grey ? kGrey : kBits, 4, 3, fc.type, fc.edge);
  const int cw = 4 + 2 * fc.edge, ch = 3 + 2 * fc.edge;
  int shown = 0;
  for (int py = y - 4; py < y + ch + 4; ++py) {
    for (int px = x - 4; px < x + cw + 4; ++px) {
      const int cx = px - x, cy = py - y;
      const int value = cx >= 0 && cy >= 0 && cx < cw && cy < ch ? cell[static_cast<std::size_t>(cy * cw + cx)] : 0;
      const std::uint32_t seen = ReadPixel(screen, screenFormat.bytes, px, py);
      if (value == 0) {
        ASSERT_EQ(seen, screenFormat.background) << px << "," << py;
        continue;
      }
      ExpectBlendedOver(fontScreen, ModelPixel(fontScreen, fc.type, value, 0), screenFormat.background, seen, px, py);
      shown += seen != screenFormat.background;
    }
  }
  EXPECT_GT(shown, 4);
}

TEST_F(Font16Test, AntialiasedTextShowsOnASixteenBitScreen) {
  const ModelFormat& screenFormat = kFormats[3];
  const ModelFormat& fontScreen = kFormats[2];
  for (const FontCase& fc : {kFonts[2], kFonts[3]}) {
    SCOPED_TRACE(fc.type);
    const int font = LoadFile(GlyphFile(true), fc.edge);
    ASSERT_NE(font, -1);
    Fill(screen_, screenFormat.background);
    ASSERT_EQ(DrawUtf16TextWithFont(40, 30, u"A", -1, screenFormat.text, font, screenFormat.edge, 0), 0);
    ExpectScreenShowsGlyph(screen_, screenFormat, fontScreen, fc, 40, 30);
    DeleteFontToHandle(font);
  }
}

TEST_F(FontTest, AntialiasedTextOnAThirtyTwoBitScreenMixesTheSameWay) {
  const ModelFormat& screenFormat = kFormats[1];
  const ModelFormat& fontScreen = kFormats[0];
  const FontCase fc = kFonts[3];
  const int font = LoadFile(GlyphFile(true), fc.edge);
  ASSERT_NE(font, -1);
  Fill(screen_, screenFormat.background);
  ASSERT_EQ(DrawUtf16TextWithFont(40, 30, u"A", -1, screenFormat.text, font, screenFormat.edge, 0), 0);
  ExpectScreenShowsGlyph(screen_, screenFormat, fontScreen, fc, 40, 30);
}

TEST_F(Font8Test, EveryStringIsWrittenStraightIntoAnEightBitScreen) {
  const ModelFormat& f = kFormats[4];
  for (const FontCase& fc : kFonts) {
    SCOPED_TRACE(fc.type);
    const int font = LoadFile(GlyphFile(fc.grey), fc.edge);
    ASSERT_NE(font, -1);
    // A blend mode the renderer would take for a font screen changes nothing here.
    ASSERT_EQ(ChangeBlendMode(1, 128), 0);
    Fill(screen_, f.background);
    ASSERT_EQ(DrawUtf16TextWithFont(40, 30, u"A", -1, f.text, font, f.edge, 0), 0);
    const std::vector<int> cell = ModelCell(fc.grey ? kGrey : kBits, 4, 3, fc.type, fc.edge);
    const int cw = 4 + 2 * fc.edge, ch = 3 + 2 * fc.edge;
    for (int py = 26; py < 40; ++py) {
      for (int px = 36; px < 50; ++px) {
        const int cx = px - 40, cy = py - 30;
        const int value = cx >= 0 && cy >= 0 && cx < cw && cy < ch ? cell[static_cast<std::size_t>(cy * cw + cx)] : 0;
        ASSERT_EQ(ReadPixel(screen_, 1, px, py), ModelPixel(f, fc.type, value, f.background)) << px << "," << py;
      }
    }
    DeleteFontToHandle(font);
  }
}

// Scaled and rotated strings on an 8-bit screen: the glyph is drawn into the
// font screen by the pixel rules and blitted by the renderer's arithmetic on
// the byte's one channel. Through the font screen a byte is
//   non-antialiased, no blending: the model pixel itself (key: the background);
//   blend mode 1 at parameter p: within one step of B + (M - B) p / 255;
//   antialiased: within one step of B + (C - B) (a / 255) (p / 255), two
//   when both scale it (each rounds once), with the model's colour C and
//   alpha a for text and edge colours of three equal channels (p = 255
//   without blending).
// Where each destination pixel samples: scaled by s to a width of n source
// columns over m destination columns, destination column d takes source
// column floor(d n / m). The scaled entry blits the whole font screen (the
// screen's 640 x 480) to 640 s + 3 by 480 s + 3; the rotated entry without an
// angle blits the string's own w x h to w s by h s, and at scale 1 places it
// 1:1 at (x - centreX, y - centreY).
TEST_F(Font8Test, ScaledAndRotatedStringsShowOnAnEightBitScreen) {
  const ModelFormat& f = kFormats[4];
  const ModelFormat grey = {"grey font screen", MEMIMG_COLORTYPE_XRGB8, 1, 4, {0xFF0000, 0xFF00, 0xFF}, 24,
                            f.text * 0x010101u, f.edge * 0x010101u, 0};
  enum class Route { kScaledEntry, kRotatedScaled, kRotatedOneToOne };
  struct Case {
    const char* name;
    Route route;
    int blendParam;  // blend mode 1 with this parameter; 255: none
  };
  const Case cases[] = {
      {"scaled entry, x 2", Route::kScaledEntry, 255},
      {"rotated entry without an angle, x 2", Route::kRotatedScaled, 255},
      {"rotated entry without an angle, x 2, blended at 128", Route::kRotatedScaled, 128},
      {"rotated entry without an angle or scale", Route::kRotatedOneToOne, 255},
  };
  const int x = 40, y = 30;
  for (const FontCase& fc : kFonts) {
    const int font = LoadFile(GlyphFile(fc.grey), fc.edge);
    ASSERT_NE(font, -1);
    const std::vector<int> cell = ModelCell(fc.grey ? kGrey : kBits, 4, 3, fc.type, fc.edge);
    const int cw = 4 + 2 * fc.edge, ch = 3 + 2 * fc.edge;
    const bool antialiased = (fc.type & 2) != 0;
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << ", font type " << fc.type);
      ASSERT_EQ(ChangeBlendMode(c.blendParam == 255 ? 0 : 1, c.blendParam), 0);
      Fill(screen_, f.background);
      // The font screen pixel a destination pixel takes, as (column, row) from the string's origin.
      auto source = [&](int px, int py, int* sx, int* sy) {
        const int d = px - x, e = py - y;
        if (d < 0 || e < 0) return false;
        switch (c.route) {
          case Route::kScaledEntry:
            *sx = d * 640 / (640 * 2 + 3);
            *sy = e * 480 / (480 * 2 + 3);
            return true;
          case Route::kRotatedScaled:
            *sx = d / 2;
            *sy = e / 2;
            return true;
          case Route::kRotatedOneToOne:
            *sx = d;
            *sy = e;
            return true;
        }
        return false;
      };
      switch (c.route) {
        case Route::kScaledEntry:
          ASSERT_EQ(DrawScaledUtf16TextWithFont(x, y, 2.0, 2.0, u"A", -1, f.text, font, f.edge, 0), 0);
          break;
        case Route::kRotatedScaled:
          ASSERT_EQ(DrawRotatedUtf16TextWithFont(x, y, 2.0, 2.0, 0, 0, 0.0, f.text, font, f.edge, 0, u"A", -1), 0);
          break;
        case Route::kRotatedOneToOne:
          // Placed at (x + 3 - 3, y + 2 - 2).
          ASSERT_EQ(DrawRotatedUtf16TextWithFont(x + 3, y + 2, 1.0, 1.0, 3, 2, 0.0, f.text, font, f.edge, 0, u"A", -1),
                    0);
          break;
      }
      int shown = 0;
      for (int py = y - 4; py < y + 2 * ch + 6; ++py) {
        for (int px = x - 4; px < x + 2 * cw + 6; ++px) {
          int sx = 0, sy = 0;
          const int value = source(px, py, &sx, &sy) && sx < cw && sy < ch
                                ? cell[static_cast<std::size_t>(sy * cw + sx)]
                                : 0;
          const int seen = static_cast<int>(ReadPixel(screen_, 1, px, py));
          const int background = static_cast<int>(f.background);
          if (value == 0) {
            ASSERT_EQ(seen, background) << px << "," << py;
            continue;
          }
          ++shown;
          if (antialiased) {
            const std::uint32_t model = ModelPixel(grey, fc.type, value, 0);
            const int colour = static_cast<int>(model & 0xFF), alpha = static_cast<int>(model >> 24);
            ASSERT_NEAR(seen, background + (colour - background) * (alpha / 255.0) * (c.blendParam / 255.0),
                        c.blendParam == 255 ? 1.0 : 2.0)
                << px << "," << py;
          } else if (c.blendParam == 255) {
            ASSERT_EQ(seen, static_cast<int>(ModelPixel(f, fc.type, value, f.background))) << px << "," << py;
          } else {
            const int model = static_cast<int>(ModelPixel(f, fc.type, value, f.background));
            ASSERT_NEAR(seen, background + (model - background) * c.blendParam / 255.0, 1.0) << px << "," << py;
          }
        }
      }
      EXPECT_GT(shown, 4);
    }
    DeleteFontToHandle(font);
  }
  ASSERT_EQ(ChangeBlendMode(0, 255), 0);
}

// Turned by an angle, the string stays within its half-diagonal (scaled) of
// where its centre lands, shows only its text and edge bytes without
// blending, and leaves every other byte.
TEST_F(Font8Test, ARotatedStringShowsItsTextAndEdgeBytesAroundItsCentre) {
  const ModelFormat& f = kFormats[4];
  const FontCase fc = kFonts[1];  // 1-bit with an edge: text and edge bytes only
  const int font = LoadFile(GlyphFile(fc.grey), fc.edge);
  ASSERT_NE(font, -1);
  // The string is 9 x 18 (advance 7 and the edge's 2; font height 16 and 2).
  FontTextSize size{};
  ASSERT_GE(DrawFontTextCore(0, 0, 0, u"A", 0, nullptr, nullptr, GetFontRecord(font), 0, -1, 0, &size, nullptr), 0);
  ASSERT_EQ(size.width, 9);
  ASSERT_EQ(size.height, 18);
  Fill(screen_, f.background);
  // Centre (0, 0) at (100, 80): the string's centre lands (4.5, 9) x 2 from
  // there, turned by 0.5; every pixel within the half-diagonal of 18 x 36
  // (and the whole pixel the centre is truncated to).
  const double angle = 0.5;
  ASSERT_EQ(DrawRotatedUtf16TextWithFont(100, 80, 2.0, 2.0, 0, 0, angle, f.text, font, f.edge, 0, u"A", -1), 0);
  const double cx = 100 + 9 * std::cos(angle) - 18 * std::sin(angle);
  const double cy = 80 + 9 * std::sin(angle) + 18 * std::cos(angle);
  const double reach = std::hypot(18.0, 36.0) / 2 + 3;
  int text = 0, edge = 0;
  for (int py = 0; py < 480; ++py) {
    for (int px = 0; px < 640; ++px) {
      const std::uint32_t seen = ReadPixel(screen_, 1, px, py);
      if (seen == f.background) continue;
      ASSERT_LE(std::hypot(px - cx, py - cy), reach) << px << "," << py;
      ASSERT_TRUE(seen == f.text || seen == f.edge) << px << "," << py << ": " << seen;
      (seen == f.text ? text : edge) += 1;
    }
  }
  // 7 body pixels and 13 edge pixels, each about 2 x 2 once turned.
  EXPECT_GT(text, 14);
  EXPECT_GT(edge, 28);
  DeleteFontToHandle(font);
}

}  // namespace

// String layout and drawing. One core walks a UTF-16 string: it finds each
// glyph in the font's cache, advances the pen by advance, spacing and
// kerning, breaks lines at line feeds, and in draw mode either draws each
// glyph as a part of a texture cache's graph through the front end's graph
// draws (the draw bright colour as its colour; scaled text stretched, turned
// and vertical text as quads) or writes the cached glyph values as pixels
// into a MEMIMG of 8, 16 or 32 bits. Measuring is the same walk without the
// drawing, so a measured width is always the drawn one.
//
// Memory-cache fonts: non-antialiased text under plain blending is written straight into the
// software screen; everything else is written into a font screen of the
// screen's size and colour type (with an alpha channel for antialiased
// text) and then blitted with the current blend mode, scaled or rotated by
// the software renderer. The renderer draws into 16- and 32-bit images only:
// an 8-bit target takes every unscaled string straight, and its scaled and
// rotated strings go through a 32-bit font screen of greys onto a 32-bit
// stand-in of the area they reach, whose blended greys are its bytes again.
// The glyph value to pixel rules live in WriteGlyphPixel alone.
#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "MdBase.h"
#include "MdBaseImage.h"
#include "MdChar.h"
#include "MdFont.h"
#include "MdGraphics.h"
#include "MdGraphicsDraw.h"
#include "MdGraphicsScreen.h"
#include "MdGraphicsSoft.h"
#include "MdGraphicsState.h"
#include "MdLog.h"
#include "MdMask.h"
#include "MdMemImgDrawFunction3.h"
#include "MdPrintf.h"
#include "MdWindow.h"

namespace MdLib {

namespace {

struct FontScreens {
  MEMIMG keyed{};       // non-antialiased fonts, the screen's colour type with a key colour
  MEMIMG alpha{};       // antialiased fonts, the screen's colour type with alpha
};
FontScreens Screens;

// Pens and sizes are kept in doubles and 64 bits; where they become the ints
// of a position or a width they saturate (a NaN counts as 0), so that a
// string of hostile spacings or scales draws at the range's edge instead of
// wrapping around it.
int SaturateInt(double value) {
  if (!(value == value)) return 0;
  if (value >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (value <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(value);
}

int Saturate64(std::int64_t value) { return static_cast<int>(std::clamp<std::int64_t>(value, INT_MIN, INT_MAX)); }

// An 8-bit image, which the renderer does not draw into.
bool IsByteTarget(const MEMIMG* target) { return target->block->colorFormat->bytesPerPixel == 1; }

// The font screen of this kind for a target, (re)made at the target's size
// and colour type: the renderer blends an image with alpha, or one with a
// key colour, onto a target of its own colour type (a 16-bit image with
// alpha keeps its colour in the low 16 bits of each 32-bit pixel). An 8-bit
// target's is 32-bit, for the 32-bit stand-in the renderer draws onto.
MEMIMG* FontScreenFor(const MEMIMG* target, bool antialiased) {
  MEMIMG* screen = antialiased ? &Screens.alpha : &Screens.keyed;
  const int colorType = IsByteTarget(target) ? MEMIMG_COLORTYPE_XRGB8 : target->block->colorType;
  if (IsMemImgValid(screen) && screen->width == target->width && screen->height == target->height &&
      screen->block->colorType == colorType && (screen->block->hasAlpha != 0) == antialiased) {
    return screen;
  }
  if (IsMemImgValid(screen)) ReleaseMemImg(screen);
  *screen = MEMIMG{};
  if (SetupMemImg(screen, target->width, target->height, -1, 0, colorType, 0, antialiased ? 1 : 0, 0, nullptr) < 0) {
    return nullptr;
  }
  return screen;
}

struct PixelFormat {
  std::uint32_t mask[3];
  int shift[3];
  int alphaShift;     // -1: no alpha channel
  int bytes;          // 2 or 4
};

PixelFormat FormatOf(const MEMIMG* image) {
  const ColorFormat* f = image->block->colorFormat;
  PixelFormat p{};
  p.mask[0] = f->redMask;
  p.mask[1] = f->greenMask;
  p.mask[2] = f->blueMask;
  p.shift[0] = f->redShift;
  p.shift[1] = f->greenShift;
  p.shift[2] = f->blueShift;
  p.alphaShift = image->block->hasAlpha ? f->alphaShift : -1;
  p.bytes = f->bytesPerPixel;
  return p;
}

// Colour value with each component multiplied by the bright colour / 255.
std::uint32_t ApplyBright(std::uint32_t colour, std::uint32_t bright, const PixelFormat& format) {
  if ((bright & 0xFFFFFF) == 0xFFFFFF) return colour;
  const std::uint32_t factors[3] = {(bright >> 16) & 0xFF, (bright >> 8) & 0xFF, bright & 0xFF};
  std::uint32_t out = colour & ~(format.mask[0] | format.mask[1] | format.mask[2]);
  for (int c = 0; c < 3; ++c) {
    const std::uint32_t value = (colour & format.mask[c]) >> format.shift[c];
    out |= ((value * factors[c] / 255) << format.shift[c]) & format.mask[c];
  }
  return out;
}

struct GlyphWriter {
  MEMIMG* image;
  BaseImageRect clip;
  PixelFormat format;
  int fontType;
  std::uint32_t text, edge;

  // (x, y) lies inside the clip (DrawCachedGlyph visits only that part).
  void Store(int x, int y, std::uint32_t value) const {
    std::uint8_t* row = image->pixels + static_cast<std::ptrdiff_t>(y) * image->block->pitch;
    if (format.bytes == 4) {
      std::memcpy(row + x * 4, &value, 4);
    } else if (format.bytes == 2) {
      const std::uint16_t v = static_cast<std::uint16_t>(value);
      std::memcpy(row + x * 2, &v, 2);
    } else {
      row[x] = static_cast<std::uint8_t>(value);
    }
  }

  std::uint32_t WithAlpha(std::uint32_t colour, int alpha) const {
    if (format.alphaShift < 0) return colour;
    return (colour & ~(0xFFu << format.alphaShift)) | (static_cast<std::uint32_t>(alpha & 0xFF) << format.alphaShift);
  }

  // Writes one cached glyph value at (x, y); zero values leave the pixel.
  void WriteGlyphPixel(int x, int y, int value) const {
    if (value == 0) return;
    switch (fontType) {
      case 0: Store(x, y, text); return;
      case 1: Store(x, y, value == 1 ? text : edge); return;
      case 2: case 18: case 34: case 50: Store(x, y, WithAlpha(text, value * 16)); return;
      default: break;
    }
    const int b = value & 0x0F;
    const int e = value >> 4;
    if (b == 15) {
      Store(x, y, WithAlpha(text, 255));
    } else if (b > 0) {
      const int alpha = (e * (15 - b) + 16 * b) & 0xFF;
      const int f = alpha > 0 ? b * 4096 / alpha : 0;
      std::uint32_t out = 0;
      for (int c = 0; c < 3; ++c) {
        const int t = static_cast<int>((text & format.mask[c]) >> format.shift[c]);
        const int k = static_cast<int>((edge & format.mask[c]) >> format.shift[c]);
        out |= (static_cast<std::uint32_t>(k + (t - k) * f / 256) << format.shift[c]) & format.mask[c];
      }
      Store(x, y, WithAlpha(out, alpha));
    } else if (e > 0) {
      Store(x, y, WithAlpha(edge, e * 16));
    }
  }
};

int CellValue(FontRecord* record, const std::uint8_t* cell, int x, int y) {
  const std::uint8_t* row = cell + static_cast<std::size_t>(y) * record->cachePitch;
  if (record->cacheBits == 1) return (row[x >> 3] >> (7 - (x & 7))) & 1;
  return row[x];
}

// Draws one cached glyph with its top-left at (left, top); vertical glyphs
// are turned a quarter clockwise about that corner (cell pixel (gx, gy) lands
// at (left - 1 - gy, top + gx)). The part of the cell inside the writer's
// clip is worked out once, so that far-off positions cost nothing and no
// pixel is tested on its own.
void DrawCachedGlyph(FontRecord* record, const FontGlyphEntry* glyph, const GlyphWriter& writer, std::int64_t left,
                     std::int64_t top, int vertical) {
  const BaseImageRect& clip = writer.clip;
  const std::int64_t w = glyph->width, h = glyph->height;
  std::int64_t x0, x1, y0, y1;   // cell columns [x0, x1), rows [y0, y1)
  if (vertical) {
    x0 = std::max<std::int64_t>(0, clip.top - top);
    x1 = std::min<std::int64_t>(w, clip.bottom - top);
    y0 = std::max<std::int64_t>(0, left - clip.right);
    y1 = std::min<std::int64_t>(h, left - clip.left);
  } else {
    x0 = std::max<std::int64_t>(0, clip.left - left);
    x1 = std::min<std::int64_t>(w, clip.right - left);
    y0 = std::max<std::int64_t>(0, clip.top - top);
    y1 = std::min<std::int64_t>(h, clip.bottom - top);
  }
  if (x0 >= x1 || y0 >= y1) return;
  const std::uint8_t* cell = FontCacheSlotPixels(record, glyph->slot);
  for (int gy = static_cast<int>(y0); gy < y1; ++gy) {
    for (int gx = static_cast<int>(x0); gx < x1; ++gx) {
      const int value = CellValue(record, cell, gx, gy);
      if (value == 0) continue;
      if (vertical) {
        writer.WriteGlyphPixel(static_cast<int>(left - 1 - gy), static_cast<int>(top + gx), value);
      } else {
        writer.WriteGlyphPixel(static_cast<int>(left + gx), static_cast<int>(top + gy), value);
      }
    }
  }
}

// The RGB of a colour value of the format (for the bright colour).
std::uint32_t RgbOf(std::uint32_t colour, const PixelFormat& format) {
  std::uint32_t rgb = 0;
  for (int c = 0; c < 3; ++c) {
    const std::uint32_t mask = format.mask[c] >> format.shift[c];
    const std::uint32_t value = (colour & format.mask[c]) >> format.shift[c];
    const std::uint32_t scaled = mask != 0 ? value * 255 / mask : 0;
    rgb |= scaled << (16 - 8 * c);
  }
  return rgb;
}

struct ImageGlyphTarget {
  int offsetX = 0, offsetY = 0;   // where the core's (0, 0) lands on the draw target
};
ImageGlyphTarget ImageGlyphOrigin;

// 0xRRGGBB of a colour value of the screen format, multiplied by the draw
// bright colour unless that is white.
std::uint32_t TextureTextRgb(std::uint32_t colour, std::uint32_t bright) {
  int r = 0, g = 0, b = 0;
  if (GraphicsSystem.bitDepth == 32 || SplitScreenColorCode(colour, &r, &g, &b) < 0) {
    r = static_cast<int>((colour >> 16) & 0xFF);
    g = static_cast<int>((colour >> 8) & 0xFF);
    b = static_cast<int>(colour & 0xFF);
  }
  if ((bright & 0xFFFFFF) != 0xFFFFFF) {
    r = r * static_cast<int>((bright >> 16) & 0xFF) / 255;
    g = g * static_cast<int>((bright >> 8) & 0xFF) / 255;
    b = b * static_cast<int>(bright & 0xFF) / 255;
  }
  return static_cast<std::uint32_t>(r) << 16 | static_cast<std::uint32_t>(g) << 8 | static_cast<std::uint32_t>(b);
}

void SetBrightRgb(std::uint32_t rgb) {
  ChangeDrawBright(static_cast<int>((rgb >> 16) & 0xFF), static_cast<int>((rgb >> 8) & 0xFF),
                   static_cast<int>(rgb & 0xFF));
}

// Draws the glyphs of a texture-cache font with the graph draws: each glyph
// as a part of the cache graph (the edge from the edge half first, then the
// body), with the draw bright colour as the glyph's colour.
struct TextureGlyphDrawer {
  FontRecord* record;
  FontTextPlacement place;
  int vertical;
  double originX, originY;        // the string's (0, 0), half the extra leading applied
  double sine, cosine;            // of the angle, a quarter more for vertical text
  double quadShift;               // -0.5 where quad corners take the half-pixel offset
  std::uint32_t textRgb, edgeRgb;

  struct Corner {
    double x, y;
  };

  // A point of the string's own frame (along the pen, across the lines) on
  // the screen: scaled already, turned about the centre.
  Corner Turn(double along, double across) const {
    const double cx = place.centreX * (vertical ? place.yScale : place.xScale);
    const double cy = place.centreY * (vertical ? place.xScale : place.yScale);
    const double dx = along - cx, dy = across - cy;
    return Corner{place.xF + dx * cosine - dy * sine + quadShift, place.yF + dx * sine + dy * cosine + quadShift};
  }

  void DrawQuads(int graph, const Corner (&c)[4], float u0, float v0, float u1, float v1) const {
    const GraphVertex vertices[4] = {
        {static_cast<float>(c[0].x), static_cast<float>(c[0].y), u0, v0},
        {static_cast<float>(c[1].x), static_cast<float>(c[1].y), u1, v0},
        {static_cast<float>(c[3].x), static_cast<float>(c[3].y), u0, v1},
        {static_cast<float>(c[2].x), static_cast<float>(c[2].y), u1, v1},
    };
    const GraphVertexQuadList list{1, vertices, graph, 1};
    RenderGraphVertexQuads(&list);
  }

  // One layer of a cached glyph (graph: the cache graph or its edge half).
  void DrawLayer(const FontGlyphEntry* glyph, int graph, bool edgeLayer, double pen, double line) const {
    const int cell = record->metrics.maxGlyphCell;
    const int sx = glyph->column * cell, sy = glyph->row * cell;
    const int w = glyph->width, h = glyph->height;
    const double xs = place.xScale, ys = place.yScale;
    if (place.rotated) {
      // Textured quads straight from the cache texture, border included.
      const double advanceScale = vertical ? ys : xs, lineScale = vertical ? xs : ys;
      const double along0 = pen + (glyph->drawX - 1) * advanceScale;
      double across0 = line + (glyph->drawY - 1) * lineScale;
      if (vertical) across0 -= record->metrics.height * lineScale;
      const double along1 = along0 + (w + 2) * advanceScale, across1 = across0 + (h + 2) * lineScale;
      const Corner c[4] = {Turn(along0, across0), Turn(along1, across0), Turn(along1, across1),
                           Turn(along0, across1)};
      const float uShift = edgeLayer ? static_cast<float>(record->cacheWidth) * record->textureWidthInv : 0.0f;
      DrawQuads(record->cacheGraph, c, static_cast<float>(sx) * record->textureWidthInv + uShift,
                static_cast<float>(sy) * record->textureHeightInv,
                static_cast<float>(sx + w + 2) * record->textureWidthInv + uShift,
                static_cast<float>(sy + h + 2) * record->textureHeightInv);
      return;
    }
    if (vertical) {
      // Turned a quarter clockwise: the image's top-left lands at (X, Y).
      const double X = originX - line + (record->metrics.height - (glyph->drawY - 1)) * xs + quadShift;
      const double Y = originY + pen + (glyph->drawX - 1) * ys + quadShift;
      const double qw = (w + 2) * ys, qh = (h + 2) * xs;
      const int part = DeriveSubGraph(sx, sy, w + 2, h + 2, graph);
      if (part < 0) return;
      RenderGraphQuadF(static_cast<float>(X), static_cast<float>(Y), static_cast<float>(X),
                       static_cast<float>(Y + qw), static_cast<float>(X - qh), static_cast<float>(Y + qw),
                       static_cast<float>(X - qh), static_cast<float>(Y), part, 1);
      DeleteGraph(part);
      return;
    }
    const double left = originX + pen, top = originY + line;
    if (place.scaled) {
      const double x1 = left + (glyph->drawX - 1) * xs, y1 = top + (glyph->drawY - 1) * ys;
      RenderGraphPartStretchedF(static_cast<float>(x1), static_cast<float>(y1), static_cast<float>(x1 + (w + 2) * xs),
                                static_cast<float>(y1 + (h + 2) * ys), sx, sy, w + 2, h + 2, graph, 1);
    } else if (place.intPosition) {
      RenderGraphPart(SaturateInt(left + glyph->drawX), SaturateInt(top + glyph->drawY), sx + 1, sy + 1, w, h, graph,
                      1, 0, 0);
    } else {
      RenderGraphPartF(static_cast<float>(left + glyph->drawX - 1), static_cast<float>(top + glyph->drawY - 1), sx,
                       sy, w + 2, h + 2, graph, 1, 0, 0);
    }
  }

  void DrawImageGlyph(const FontGlyphEntry* glyph, double pen, double line) const {
    const int graph = glyph->slot;
    const double xs = place.xScale, ys = place.yScale;
    if (place.rotated || vertical) {
      const double advanceScale = vertical ? ys : xs, lineScale = vertical ? xs : ys;
      const double along0 = pen + glyph->drawX * advanceScale;
      double across0 = line + glyph->drawY * lineScale;
      if (vertical) across0 -= record->metrics.height * lineScale;
      const double along1 = along0 + glyph->width * advanceScale, across1 = across0 + glyph->height * lineScale;
      TextureGlyphDrawer turned = *this;
      if (!place.rotated) {
        // Vertical text without an angle turns about the string's origin.
        turned.place.centreX = 0.0;
        turned.place.centreY = 0.0;
        turned.place.xF = static_cast<float>(originX);
        turned.place.yF = static_cast<float>(originY);
      }
      const Corner c[4] = {turned.Turn(along0, across0), turned.Turn(along1, across0), turned.Turn(along1, across1),
                           turned.Turn(along0, across1)};
      RenderGraphQuadF(static_cast<float>(c[0].x), static_cast<float>(c[0].y), static_cast<float>(c[1].x),
                       static_cast<float>(c[1].y), static_cast<float>(c[2].x), static_cast<float>(c[2].y),
                       static_cast<float>(c[3].x), static_cast<float>(c[3].y), graph, 1);
      return;
    }
    const double left = originX + pen + glyph->drawX * xs, top = originY + line + glyph->drawY * ys;
    if (place.scaled) {
      RenderGraphStretchedF(static_cast<float>(left), static_cast<float>(top),
                            static_cast<float>(left + glyph->width * xs), static_cast<float>(top + glyph->height * ys),
                            graph, 1);
    } else if (place.intPosition) {
      RenderGraph(SaturateInt(left), SaturateInt(top), graph, 1);
    } else {
      RenderGraphF(static_cast<float>(left), static_cast<float>(top), graph, 1);
    }
  }

  void Draw(const FontGlyphEntry* glyph, double pen, double line) const {
    if (glyph->imageGlyph) {
      SetBrightRgb(textRgb);
      DrawImageGlyph(glyph, pen, line);
      return;
    }
    if ((record->fontType & 1) != 0 && record->edgeGraph != -1) {
      SetBrightRgb(edgeRgb);
      DrawLayer(glyph, record->edgeGraph, true, pen, line);
    }
    SetBrightRgb(textRgb);
    DrawLayer(glyph, record->cacheGraph, false, pen, line);
  }
};

// Sets the front end's text-drawing flag for the life of the core's texture
// draw, whichever way it returns, and puts the bright colour and the blend
// graph back.
struct TextureDrawScope {
  bool active = false;
  std::uint32_t bright = 0xFFFFFF;
  int blendGraph = -1, blendBorder = 0, blendRange = 0;
  void Begin() {
    active = true;
    DrawSettings.textDrawing = 1;
    bright = DrawSettings.drawBright;
    if (DrawSettings.blendGraph > 0) {
      blendGraph = DrawSettings.blendGraph;
      blendBorder = DrawSettings.blendGraphBorder;
      blendRange = DrawSettings.blendGraphRange;
      SelectBlendGraphBorder(-1, 0, 0);
    }
  }
  ~TextureDrawScope() {
    if (!active) return;
    SetBrightRgb(bright & 0xFFFFFF);
    if (blendGraph > 0) SelectBlendGraphBorder(blendGraph, blendBorder, blendRange);
    DrawSettings.textDrawing = 0;
  }
};

}  // namespace

int DrawFontTextCore(int draw, int x, int y, const char16_t* text, std::uint32_t colour, MEMIMG* destination,
                     const BaseImageRect* clip, FontRecord* record, std::uint32_t edgeColour, int length,
                     int vertical, FontTextSize* sizeOut, int* linesOut, double xScale,
                     const FontTextPlacement* placement) {
  if (record == nullptr || text == nullptr) return -1;
  const bool textureDraw = draw && destination == nullptr && record->textureCacheFlag;
  TextureDrawScope scope;
  if (textureDraw) {
    if (!IsDeviceCreated()) return -1;
    scope.Begin();
  }
  if (draw && !textureDraw && (destination == nullptr || !IsMemImgValid(destination))) return -1;
  // A texture cache keeps no glyph pixels in memory to write into an image.
  if (draw && destination != nullptr && record->textureCacheFlag) return -1;
  if (draw && !textureDraw && (xScale != 1.0 || (placement != nullptr && (placement->scaled || placement->rotated)))) {
    return -1;
  }
  if (length < 0) length = static_cast<int>(std::char_traits<char16_t>::length(text));

  FontTextPlacement place = placement != nullptr ? *placement : FontTextPlacement{};
  if (placement == nullptr) {
    place.xF = static_cast<float>(x);
    place.yF = static_cast<float>(y);
    place.xScale = xScale;
  }
  const int halfLeading = record->metrics.extraLeading / 2;
  const std::int64_t originX = static_cast<std::int64_t>(x) - (vertical ? halfLeading : 0);
  const std::int64_t originY = static_cast<std::int64_t>(y) - (vertical ? 0 : halfLeading);
  TextureGlyphDrawer textured{};
  if (textureDraw) {
    textured.record = record;
    textured.place = place;
    textured.vertical = vertical;
    const double baseX = place.intPosition ? static_cast<double>(x) : static_cast<double>(place.xF);
    const double baseY = place.intPosition ? static_cast<double>(y) : static_cast<double>(place.yF);
    if (place.intPosition) {
      textured.place.xF = static_cast<float>(x);
      textured.place.yF = static_cast<float>(y);
    }
    textured.originX = baseX - (vertical ? halfLeading * place.xScale : 0.0);
    textured.originY = baseY - (vertical ? 0.0 : halfLeading * place.yScale);
    const double angle = place.angle + (vertical ? 1.5707963267948966 : 0.0);
    textured.sine = std::sin(angle);
    textured.cosine = std::cos(angle);
    textured.quadShift = GetNoHalfPixelOffsetFlag() ? 0.0 : -0.5;
    textured.textRgb = TextureTextRgb(colour, scope.bright);
    textured.edgeRgb = TextureTextRgb(edgeColour, scope.bright);
    if (place.rotated) {
      // The leading moves the string across its lines before it is turned.
      textured.originX = baseX;
      textured.originY = baseY;
    }
  }
  GlyphWriter writer{};
  if (draw && !textureDraw) {
    writer.image = destination;
    writer.format = FormatOf(destination);
    writer.clip = clip != nullptr ? *clip : BaseImageRect{0, 0, destination->width, destination->height};
    writer.clip.left = std::max(writer.clip.left, 0);
    writer.clip.top = std::max(writer.clip.top, 0);
    writer.clip.right = std::min(writer.clip.right, destination->width);
    writer.clip.bottom = std::min(writer.clip.bottom, destination->height);
    writer.fontType = record->fontType;
    writer.text = ApplyBright(colour, DrawSettings.drawBright, writer.format);
    writer.edge = ApplyBright(edgeColour, DrawSettings.drawBright, writer.format);
  }
  const double lineHeight = (record->metrics.height - record->metrics.extraLeading) *
                            (placement == nullptr ? 1.0 : vertical ? place.xScale : place.yScale);
  const double advanceScale = placement == nullptr ? (vertical ? 1.0 : xScale) : vertical ? place.yScale : place.xScale;
  const double leadingShift = place.rotated ? halfLeading * (vertical ? place.xScale : place.yScale) : 0.0;

  std::vector<std::uint32_t> codes(static_cast<std::size_t>(length) + 1), selectors(codes.size());
  int count = 0;
  PrecacheFontString(record, text, length, codes.data(), selectors.data(), &count);

  double pen = 0.0, lineOffset = 0.0, widest = 0.0;
  int lines = 1;
  const std::uint32_t savedBright = SoftDrawState.bright;
  for (int i = 0; i < count; ++i) {
    const std::uint32_t code = codes[i];
    const FontGlyphEntry* glyph = code == 10 ? nullptr : FindFontGlyph(record, code, selectors[i], 1);
    if (draw && glyph != nullptr && code != 10 && code != 32 && code != 0x3000 && glyph->width != 0 &&
        glyph->height != 0) {
      const std::int64_t penInt = SaturateInt(pen);
      const std::int64_t lineInt = SaturateInt(lineOffset);
      if (textureDraw) {
        textured.Draw(glyph, pen, lineOffset - (vertical ? -leadingShift : leadingShift));
      } else if (glyph->imageGlyph) {
        GraphRecord* graph = LookupGraphRecord(glyph->slot, 0);
        if (graph != nullptr) {
          SoftDrawState.bright = RgbOf(writer.text, writer.format);
          SoftRenderGraph(Saturate64(ImageGlyphOrigin.offsetX + originX + penInt + glyph->drawX),
                          Saturate64(ImageGlyphOrigin.offsetY + originY + lineInt + glyph->drawY), graph, 1);
          SoftDrawState.bright = savedBright;
        }
      } else if (vertical) {
        const std::int64_t left = originX - lineInt + (record->metrics.height - glyph->drawY);
        DrawCachedGlyph(record, glyph, writer, left, originY + penInt + glyph->drawX, 1);
      } else {
        DrawCachedGlyph(record, glyph, writer, originX + penInt + glyph->drawX, originY + lineInt + glyph->drawY, 0);
      }
    }
    if (code == 10) {
      lineOffset += lineHeight;
      pen = 0.0;
      ++lines;
    } else {
      pen += (static_cast<double>(glyph != nullptr ? glyph->advance : 0) + record->spacing) * advanceScale;
    }
    if (record->metrics.kerningPairCount > 0 && record->kerning != nullptr && i + 1 < count && code != 10) {
      const FontKerningPair* pairs = glyph != nullptr && !glyph->imageGlyph ? glyph->kerning : nullptr;
      std::uint32_t pairCount = glyph != nullptr && !glyph->imageGlyph ? glyph->kerningCount : 0;
      if (glyph == nullptr || glyph->imageGlyph) {
        for (std::uint32_t k = 0; k < record->metrics.kerningPairCount; ++k) {
          if (record->kerning[k].first == code) {
            pairs = &record->kerning[k];
            while (k + pairCount < record->metrics.kerningPairCount && record->kerning[k + pairCount].first == code) {
              ++pairCount;
            }
            break;
          }
        }
      }
      for (std::uint32_t k = 0; pairs != nullptr && k < pairCount; ++k) {
        if (pairs[k].second == codes[i + 1]) {
          pen += pairs[k].amount * advanceScale;
          break;
        }
      }
    }
    widest = std::max(widest, pen);
  }
  const int height = SaturateInt(lineHeight + lineOffset);
  if (sizeOut != nullptr) {
    sizeOut->width = vertical ? height : SaturateInt(widest);
    sizeOut->height = vertical ? SaturateInt(widest) : height;
  }
  if (linesOut != nullptr) *linesOut = lines;
  return SaturateInt(widest);
}

namespace {

// Which route an unscaled string takes: straight into the target.
bool DrawsDirect(const FontRecord* record, const MEMIMG* target) {
  if (IsByteTarget(target)) return true;
  if ((record->fontType & 2) != 0) return false;
  return DrawSettings.blendMode == 0 || (DrawSettings.blendMode == 1 && DrawSettings.blendParam == 255);
}

BaseImageRect DrawAreaRect() {
  const DrawArea& a = DrawSettings.drawArea;
  return BaseImageRect{a.left, a.top, a.right, a.bottom};
}

BaseImageRect Intersect(const BaseImageRect& a, const BaseImageRect& b) {
  return BaseImageRect{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                       std::min(a.bottom, b.bottom)};
}

// The font screen's key: the transparent colour, moved past the text and edge colours.
std::uint32_t KeyColourFor(const MEMIMG* screen, std::uint32_t colour, std::uint32_t edge) {
  int red = 255, green = 0, blue = 255;
  GetTransparentKeyColor(&red, &green, &blue);
  const ColorFormat* f = screen->block->colorFormat;
  std::uint32_t key = ((static_cast<std::uint32_t>(red) >> (8 - f->redWidth)) << f->redShift) |
                      ((static_cast<std::uint32_t>(green) >> (8 - f->greenWidth)) << f->greenShift) |
                      ((static_cast<std::uint32_t>(blue) >> (8 - f->blueWidth)) << f->blueShift);
  while (key == colour || key == edge) ++key;
  return key;
}

// A rectangle moved by (dx, dy), its edges kept in range.
BaseImageRect Moved(const BaseImageRect& r, int dx, int dy) {
  return BaseImageRect{Saturate64(static_cast<std::int64_t>(r.left) + dx),
                       Saturate64(static_cast<std::int64_t>(r.top) + dy),
                       Saturate64(static_cast<std::int64_t>(r.right) + dx),
                       Saturate64(static_cast<std::int64_t>(r.bottom) + dy)};
}

// The byte of an 8-bit pixel as a 32-bit grey.
std::uint32_t GreyOf(std::uint32_t byte) { return (byte & 0xFF) * 0x010101u; }

// Runs blit(destination, dx, dy), which draws onto destination with every
// position moved by (dx, dy), against the target. An 8-bit target is drawn
// through a 32-bit stand-in of the part of the clip rectangle that `reach`
// covers: each byte goes in as a grey, the renderer blends onto it as onto
// any 32-bit image, and the blue channel of each pixel comes back. Every
// blend mode treats the three channels alike, so a grey stays a grey and
// each byte is what the same arithmetic gives on one channel.
template <typename Blit>
void BlitOntoTarget(MEMIMG* target, BaseImageRect reach, Blit blit) {
  if (!IsByteTarget(target)) {
    blit(target, 0, 0);
    return;
  }
  if (reach.left > reach.right) std::swap(reach.left, reach.right);
  if (reach.top > reach.bottom) std::swap(reach.top, reach.bottom);
  const BaseImageRect area = Intersect(Intersect(reach, SoftDrawState.clipRect),
                                       BaseImageRect{0, 0, target->width, target->height});
  if (area.left >= area.right || area.top >= area.bottom) return;
  const int width = area.right - area.left, height = area.bottom - area.top;
  MEMIMG standIn{};
  if (CreateMemImg(&standIn, width, height, MEMIMG_COLORTYPE_XRGB8) != 0) return;
  const std::ptrdiff_t targetPitch = target->block->pitch, standInPitch = standIn.block->pitch;
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* from = target->pixels + (area.top + y) * targetPitch + area.left;
    std::uint8_t* to = standIn.pixels + y * standInPitch;
    for (int x = 0; x < width; ++x) {
      const std::uint32_t grey = GreyOf(from[x]);
      std::memcpy(to + 4 * x, &grey, 4);
    }
  }
  const BaseImageRect whole{0, 0, width, height};
  SetSoftDrawClipRect(&whole);
  blit(&standIn, -area.left, -area.top);
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* from = standIn.pixels + y * standInPitch;
    std::uint8_t* to = target->pixels + (area.top + y) * targetPitch + area.left;
    for (int x = 0; x < width; ++x) to[x] = from[4 * x];
  }
  ReleaseMemImg(&standIn);
}

struct FontScreenText {
  MEMIMG* screen = nullptr;
  FontTextSize size{};
};

// Draws the string into the font screen at (0, 0) (vertical text at
// (w - font height, 0)) over a cleared (0, 0)-(w + pad, h + pad), and leaves
// the clip rectangle at the screen's bounds. -1 when nothing can be drawn.
int RenderTextToFontScreen(FontRecord* record, const char16_t* text, int length, std::uint32_t colour,
                           std::uint32_t edge, int vertical, int x, int y, int widenItalic, int pad,
                           FontScreenText* out) {
  MEMIMG* target = GetSoftwareDrawTargetImage();
  if (target == nullptr) return -1;
  const bool antialiased = (record->fontType & 2) != 0;
  FontTextSize size{};
  DrawFontTextCore(0, 0, 0, text, 0, nullptr, nullptr, record, 0, length, vertical, &size, nullptr);
  if (widenItalic && record->metrics.italic) {
    size.width = Saturate64(static_cast<std::int64_t>(size.width) + record->metrics.maxGlyphCell / 2);
  }
  if (size.width <= 0 || size.height <= 0) return -1;
  MEMIMG* screen = FontScreenFor(target, antialiased);
  if (screen == nullptr) return -1;
  // For an 8-bit target the bytes are written as greys, the bright colour
  // applied first as a straight 8-bit draw applies it.
  const bool byteTarget = IsByteTarget(target);
  const std::uint32_t savedDrawBright = DrawSettings.drawBright;
  if (byteTarget) {
    const PixelFormat byteFormat = FormatOf(target);
    colour = GreyOf(ApplyBright(colour, savedDrawBright, byteFormat));
    edge = GreyOf(ApplyBright(edge, savedDrawBright, byteFormat));
    DrawSettings.drawBright = 0xFFFFFF;
  }
  const std::uint32_t key = antialiased ? 0 : KeyColourFor(screen, colour, edge);
  if (!antialiased) {
    screen->block->colorKey = key;
    screen->block->useColorKey = 1;
  }
  const BaseImageRect bounds{0, 0, screen->width, screen->height};
  const BaseImageRect cleared =
      Intersect(bounds, BaseImageRect{0, 0, Saturate64(static_cast<std::int64_t>(size.width) + pad),
                                      Saturate64(static_cast<std::int64_t>(size.height) + pad)});
  FillMemImgRect(screen, &cleared, key);
  const int drawX = vertical ? size.width - record->metrics.height : 0;
  ImageGlyphOrigin.offsetX = x;
  ImageGlyphOrigin.offsetY = y;
  DrawFontTextCore(1, drawX, 0, text, colour, screen, &cleared, record, edge, length, vertical, nullptr, nullptr);
  DrawSettings.drawBright = savedDrawBright;
  ImageGlyphOrigin = ImageGlyphTarget{};
  screen->block->runLengthValid = 0;
  screen->block->premulValid = 0;
  out->screen = screen;
  out->size = size;
  return 0;
}

// Runs a draw between the begin and end of a masked draw when a mask is in use.
template <typename Draw>
int WithMask(int x, int y, const FontRecord* record, int vertical, double scale, Draw draw) {
  if (!GetMaskScreenUseFlag()) return draw();
  const DrawArea& a = DrawSettings.drawArea;
  const int half = record->metrics.extraLeading / 2;
  const std::int64_t extent = static_cast<std::int64_t>(SaturateInt(record->metrics.height * scale)) + 3;
  const std::int64_t left = static_cast<std::int64_t>(x) + (vertical ? half : 0);
  BaseImageRect rect = vertical ? BaseImageRect{Saturate64(left), y, Saturate64(left + extent), a.bottom}
                                : BaseImageRect{x, Saturate64(static_cast<std::int64_t>(y) - half), a.right,
                                                Saturate64(y + extent)};
  rect = Intersect(rect, DrawAreaRect());
  if (left >= a.right) return 0;
  BeginMaskedDraw(rect.left, rect.top, rect.right, rect.bottom);
  const int result = draw();
  EndMaskedDraw(rect.left, rect.top, rect.right, rect.bottom);
  return result;
}

FontRecord* DrawEntryRecord(int font) {
  FontRecord* record = GetFontRecord(font);
  if (record == nullptr) AddLogTextUTF16(u"フォントハンドル値が異常です\n");
  return record;
}

// What a texture-cache font needs to draw a string.
struct TextureText {
  std::uint32_t colour, edge;
  FontTextPlacement place;
};

// A texture-cache font's string: in the device's 2-D mode, between the
// passes that stand in for subtraction when the device has none, with the
// cache graph made again first when it was lost.
int DrawTextureString(FontRecord* record, int x, int y, const char16_t* text, int length, int vertical,
                      const TextureText& t) {
  if (IsHardwareDrawing()) Enter2DDrawMode();
  const bool emulate = DrawSettings.blendMode == 3 && GraphicsDeviceCaps.subtractBlend == 0;
  if (emulate && static_cast<std::int64_t>(x) + (vertical ? record->metrics.extraLeading / 2 : 0) >=
                     DrawSettings.drawArea.right) {
    return 0;
  }
  if (record->textureLost && CreateFontCacheTexture(record, 0) < 0) return -1;
  const BaseImageRect area = DrawAreaRect();
  if (emulate) BeginBlendMode3Emulation(area);
  const int result = DrawFontTextCore(1, x, y, text, t.colour, nullptr, nullptr, record, t.edge, length, vertical,
                                      nullptr, nullptr, 1.0, &t.place);
  if (emulate) EndBlendMode3Emulation(area);
  return result < 0 ? -1 : 0;
}

// The way into every text draw: nothing to draw (or drawing suspended) is
// success, a bad font handle an error; then, under the mask when one is in
// use, a texture-cache font draws through the graph draws and any other
// runs `draw(record, target)` against the software draw target.
template <typename Draw>
int DrawTextEntry(int x, int y, const char16_t* text, int length, int font, int vertical, double scale,
                  const TextureText& texture, Draw draw) {
  if (text == nullptr || text[0] == 0 || length == 0 || DrawSettings.drawingSuspended) return 0;
  if (!IsMainWindowActive()) WaitWhileInactive();
  FontRecord* record = DrawEntryRecord(font);
  if (record == nullptr) return -1;
  return WithMask(x, y, record, vertical, scale, [&]() -> int {
    if (record->textureCacheFlag) return DrawTextureString(record, x, y, text, length, vertical, texture);
    MEMIMG* target = GetSoftwareDrawTargetImage();
    if (target == nullptr) return -1;
    return draw(record, target);
  });
}

// Renders the text onto the font screen and hands it to `blit(rendered,
// savedClip)`, putting the soft-draw clip and brightness back afterwards. A
// text that cannot be rendered draws nothing and is not an error.
template <typename Blit>
int BlitRenderedText(FontRecord* record, const char16_t* text, int length, std::uint32_t colour,
                     std::uint32_t edgeColour, int vertical, int x, int y, int widenItalic, int pad, Blit blit) {
  const BaseImageRect savedClip = SoftDrawState.clipRect;
  const std::uint32_t savedBright = SoftDrawState.bright;
  FontScreenText rendered;
  if (RenderTextToFontScreen(record, text, length, colour, edgeColour, vertical, x, y, widenItalic, pad, &rendered) <
      0) {
    return 0;
  }
  blit(rendered, savedClip);
  SetSoftDrawClipRect(&savedClip);
  SetSoftDrawBright(savedBright);
  return 0;
}

}  // namespace

int DrawUtf16TextWithFont(int x, int y, const char16_t* text, int length, std::uint32_t colour, int font,
                          std::uint32_t edgeColour, int vertical) {
  const TextureText texture{colour, edgeColour, FontTextPlacement{}};
  return DrawTextEntry(x, y, text, length, font, vertical, 1.0, texture,
                       [&](FontRecord* record, MEMIMG* target) -> int {
    if (DrawsDirect(record, target)) {
      const BaseImageRect clip = DrawAreaRect();
      return DrawFontTextCore(1, x, y, text, colour, target, &clip, record, edgeColour, length, vertical, nullptr,
                              nullptr) < 0
                 ? -1
                 : 0;
    }
    return BlitRenderedText(record, text, length, colour, edgeColour, vertical, x, y, 1, 0,
                            [&](const FontScreenText& rendered, const BaseImageRect&) {
                              MEMIMG view{};
                              const int w = std::min(rendered.size.width, rendered.screen->width);
                              const int h = std::min(rendered.size.height, rendered.screen->height);
                              if (CreateSubMemImg(&view, rendered.screen, 0, 0, w, h) == 0) {
                                const BaseImageRect area = Intersect(
                                    DrawAreaRect(), BaseImageRect{x, y, Saturate64(static_cast<std::int64_t>(x) + w),
                                                                  Saturate64(static_cast<std::int64_t>(y) + h)});
                                SetSoftDrawClipRect(&area);
                                SetSoftDrawBright(0xFFFFFF);
                                SoftDrawImage(target, &view, x, y, 1, nullptr);
                                ReleaseMemImg(&view);
                              }
                            });
  });
}

namespace {

// The scaled draw of both entries: texture-cache fonts at the float
// position when it is one, memory-cache fonts at the integer (x, y).
int DrawScaledText(int x, int y, const FontTextPlacement& place, double xScale, double yScale, const char16_t* text,
                   int length, std::uint32_t colour, int font, std::uint32_t edgeColour, int vertical) {
  const TextureText texture{colour, edgeColour, place};
  return DrawTextEntry(x, y, text, length, font, vertical, yScale, texture,
                       [&](FontRecord* record, MEMIMG* target) -> int {
    return BlitRenderedText(
        record, text, length, colour, edgeColour, vertical, x, y, 0, 4,
        [&](const FontScreenText& rendered, const BaseImageRect&) {
          const int W = rendered.screen->width, H = rendered.screen->height;
          auto scaledEdge = [](int from, double length) {
            return Saturate64(static_cast<std::int64_t>(from) + SaturateInt(length) + 3);
          };
          const BaseImageRect dest{x, y, scaledEdge(x, W * xScale), scaledEdge(y, H * yScale)};
          const BaseImageRect area =
              Intersect(DrawAreaRect(), BaseImageRect{x, y, scaledEdge(x, rendered.size.width * xScale),
                                                      scaledEdge(y, rendered.size.height * yScale)});
          SetSoftDrawClipRect(&area);
          SetSoftDrawBright(0xFFFFFF);
          BlitOntoTarget(target, dest, [&](MEMIMG* destination, int dx, int dy) {
            const BaseImageRect moved = Moved(dest, dx, dy);
            SoftDrawScaledImage(destination, rendered.screen, &moved, 1, nullptr);
          });
        });
  });
}

}  // namespace

int DrawScaledUtf16TextWithFont(int x, int y, double xScale, double yScale, const char16_t* text, int length,
                                std::uint32_t colour, int font, std::uint32_t edgeColour, int vertical) {
  FontTextPlacement place;
  place.xF = static_cast<float>(x);
  place.yF = static_cast<float>(y);
  place.scaled = xScale != 1.0 || yScale != 1.0;
  place.xScale = xScale;
  place.yScale = yScale;
  return DrawScaledText(x, y, place, xScale, yScale, text, length, colour, font, edgeColour, vertical);
}

int DrawRotatedUtf16TextWithFont(int x, int y, double xScale, double yScale, int centreX, int centreY,
                                 double angle, std::uint32_t colour, int font, std::uint32_t edgeColour,
                                 int vertical, const char16_t* text, int length) {
  FontTextPlacement place;
  place.xF = static_cast<float>(x);
  place.yF = static_cast<float>(y);
  place.xScale = xScale;
  place.yScale = yScale;
  place.rotated = 1;
  place.centreX = centreX;
  place.centreY = centreY;
  place.angle = angle;
  const TextureText texture{colour, edgeColour, place};
  return DrawTextEntry(x, y, text, length, font, vertical, yScale, texture,
                       [&](FontRecord* record, MEMIMG* target) -> int {
    return BlitRenderedText(
        record, text, length, colour, edgeColour, vertical, x, y, 0, 4,
        [&](const FontScreenText& rendered, const BaseImageRect& savedClip) {
          const int w = std::min(rendered.size.width, rendered.screen->width);
          const int h = std::min(rendered.size.height, rendered.screen->height);
          MEMIMG view{};
          if (CreateSubMemImg(&view, rendered.screen, 0, 0, w, h) == 0) {
            SetSoftDrawClipRect(&savedClip);
            SetSoftDrawBright(0xFFFFFF);
            if (angle != 0.0) {
              const double vx = (w / 2.0 - centreX) * xScale, vy = (h / 2.0 - centreY) * yScale;
              const double c = std::cos(angle), s = std::sin(angle);
              const int cx = SaturateInt(x + vx * c - vy * s);
              const int cy = SaturateInt(y + vx * s + vy * c);
              // Whatever the angle, the turned image stays within its
              // half-diagonal of the centre.
              const int radius = SaturateInt(std::hypot(w * xScale, h * yScale) / 2.0 + 2.0);
              const BaseImageRect reach{Saturate64(static_cast<std::int64_t>(cx) - radius),
                                        Saturate64(static_cast<std::int64_t>(cy) - radius),
                                        Saturate64(static_cast<std::int64_t>(cx) + radius + 1),
                                        Saturate64(static_cast<std::int64_t>(cy) + radius + 1)};
              BlitOntoTarget(target, reach, [&](MEMIMG* destination, int dx, int dy) {
                SoftDrawRotatedImage(destination, &view, Saturate64(static_cast<std::int64_t>(cx) + dx),
                                     Saturate64(static_cast<std::int64_t>(cy) + dy), static_cast<float>(angle),
                                     static_cast<float>(xScale), static_cast<float>(yScale), 1, 0, 0, nullptr);
              });
            } else if (xScale != 1.0 || yScale != 1.0) {
              const int left = SaturateInt(x - xScale * centreX), top = SaturateInt(y - yScale * centreY);
              const BaseImageRect dest{left, top, Saturate64(static_cast<std::int64_t>(left) + SaturateInt(w * xScale)),
                                       Saturate64(static_cast<std::int64_t>(top) + SaturateInt(h * yScale))};
              BlitOntoTarget(target, dest, [&](MEMIMG* destination, int dx, int dy) {
                const BaseImageRect moved = Moved(dest, dx, dy);
                SoftDrawScaledImage(destination, &view, &moved, 1, nullptr);
              });
            } else {
              const int left = Saturate64(static_cast<std::int64_t>(x) - centreX);
              const int top = Saturate64(static_cast<std::int64_t>(y) - centreY);
              const BaseImageRect dest{left, top, Saturate64(static_cast<std::int64_t>(left) + w),
                                       Saturate64(static_cast<std::int64_t>(top) + h)};
              BlitOntoTarget(target, dest, [&](MEMIMG* destination, int dx, int dy) {
                SoftDrawImage(destination, &view, Saturate64(static_cast<std::int64_t>(left) + dx),
                              Saturate64(static_cast<std::int64_t>(top) + dy), 1, nullptr);
              });
            }
            ReleaseMemImg(&view);
          }
        });
  });
}

int DrawScaledUtf16TextWithFontF(float x, float y, double xScale, double yScale, const char16_t* text, int length,
                                 std::uint32_t colour, int font, std::uint32_t edgeColour, int vertical) {
  // Memory-cache glyphs are placed on whole pixels: the position is
  // truncated, as the software path does for graphs.
  FontTextPlacement place;
  place.xF = x;
  place.yF = y;
  place.intPosition = 0;
  place.scaled = xScale != 1.0 || yScale != 1.0;
  place.xScale = xScale;
  place.yScale = yScale;
  return DrawScaledText(TruncateDoubleToInt(x), TruncateDoubleToInt(y), place, xScale, yScale, text, length, colour,
                        font, edgeColour, vertical);
}

namespace {

// The string of a narrow entry point in UTF-16, converted from the font's
// code format: 1, 0 for nothing to draw, -1 (logged) for a bad font handle.
int FontTextToUtf16(const char* text, int font, std::vector<char16_t>* wide) {
  if (text == nullptr) return 0;
  const int format = GetFontCharCodeFormat(font);
  if (format < 0) {
    AddLogTextUTF16(u"フォントハンドル値が異常です\n");
    return -1;
  }
  const int bytes = TranscodeString(text, -1, format, nullptr, 0, MD_CHARCODE_UTF16LE);
  if (bytes <= 2) return 0;
  wide->assign(static_cast<std::size_t>(bytes) / 2 + 1, 0);
  TranscodeString(text, -1, format, wide->data(), static_cast<int>(wide->size() * 2), MD_CHARCODE_UTF16LE);
  return 1;
}

}  // namespace

int DrawTextWithFont(int x, int y, const char* text, std::uint32_t colour, int font, std::uint32_t edgeColour,
                     int vertical) {
  std::vector<char16_t> wide;
  const int converted = FontTextToUtf16(text, font, &wide);
  if (converted <= 0) return converted;
  return DrawUtf16TextWithFont(x, y, wide.data(), -1, colour, font, edgeColour, vertical);
}

int DrawTextDefaultFont(int x, int y, const char* text, std::uint32_t colour, std::uint32_t edgeColour) {
  return DrawTextWithFont(x, y, text, colour, FONT_DEFAULT_HANDLE, edgeColour, 0);
}

int DrawFormattedText(int x, int y, std::uint32_t colour, const char* format, ...) {
  const int code = GetFontCharCodeFormat(FONT_DEFAULT_HANDLE);
  if (code < 0) {
    AddLogTextUTF16(u"フォントハンドル値が異常です\n");
    return -1;
  }
  if (format == nullptr) return 0;
  // 2048 bytes of the default font's code; a longer result is cut there.
  alignas(4) char buffer[2048];
  const int unit = std::max(GetCharCodeUnitSize(code), 1);
  va_list args;
  va_start(args, format);
  const int units = FormatStringVByCode(code, 0, GetLibraryCharCode(), GetWideCharCode(), buffer,
                                        sizeof(buffer) / static_cast<std::size_t>(unit), format, args);
  va_end(args);
  if (units < 0) return -1;
  return DrawTextWithFont(x, y, buffer, colour, FONT_DEFAULT_HANDLE, 0, 0);
}

int DrawScaledTextWithFontF(float x, float y, double xScale, double yScale, const char* text, std::uint32_t colour,
                            int font, std::uint32_t edgeColour, int vertical) {
  std::vector<char16_t> wide;
  const int converted = FontTextToUtf16(text, font, &wide);
  if (converted <= 0) return converted;
  return DrawScaledUtf16TextWithFontF(x, y, xScale, yScale, wide.data(), -1, colour, font, edgeColour, vertical);
}

int DrawRotatedTextWithFont(int x, int y, double xScale, double yScale, int centreX, int centreY, double angle,
                            std::uint32_t colour, int font, std::uint32_t edgeColour, int vertical, const char* text) {
  std::vector<char16_t> wide;
  const int converted = FontTextToUtf16(text, font, &wide);
  if (converted <= 0) return converted;
  return DrawRotatedUtf16TextWithFont(x, y, xScale, yScale, centreX, centreY, angle, colour, font, edgeColour,
                                      vertical, wide.data(), -1);
}

void ReleaseFontScreens() {
  if (IsMemImgValid(&Screens.keyed)) ReleaseMemImg(&Screens.keyed);
  if (IsMemImgValid(&Screens.alpha)) ReleaseMemImg(&Screens.alpha);
  Screens = FontScreens{};
}

}  // namespace MdLib

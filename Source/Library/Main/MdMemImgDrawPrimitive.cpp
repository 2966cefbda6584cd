// Solid-colour primitives of the software renderer: the filled box, lines and
// line lists, circles and ovals, each drawn into a 16-bit or 32-bit MEMIMG
// inside the clip rectangle, combining every covered pixel once with the
// current blend mode.
#include "MdMemImgDrawPrimitive.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <type_traits>
#include <utility>

#include "MdFigureWalk.h"
#include "MdMemImgDrawFunction3.h"
#include "MdMemImgPixelMath.h"
#include "MdMemory.h"

namespace MdLib {

namespace {

// ---- Rule selection ----------------------------------------------------------

// Prepares the colour for the destination's format and runs body(rule) with
// the rule of the current blend mode, or returns without calling it when the
// mode or its parameter draws nothing. body is instantiated once per format
// and mode, so every pixel loop is its own.
template <class F, class Body>
void RunSolidRule(std::uint32_t color, Body& body) {
  const std::uint32_t mode = static_cast<std::uint32_t>(SoftDrawState.blendMode);
  const SoftBlendParams bp = SoftMakeBlendParams(SoftDrawState.blendParam, 0xFFFFFFFFu);
  const std::uint32_t p = bp.param;
  const std::uint32_t prepared = SoftSolidBright<F>(color, SoftDrawState.bright);
  switch (mode) {
    case 0:
      body(SoftSolidRule<0, F>(bp, prepared));
      return;
    case 1:
      if (p == 0) return;
      if (p == 255) body(SoftSolidRule<0, F>(bp, prepared));
      else body(SoftSolidRule<1, F>(bp, prepared));
      return;
    case 2:
      if (p == 0) return;
      body(SoftSolidRule<2, F>(bp, prepared));
      return;
    case 3:
      if (p == 0) return;
      body(SoftSolidRule<3, F>(bp, prepared));
      return;
    case 4:
      body(SoftSolidRule<4, F>(bp, prepared));
      return;
    case 10:
      body(SoftSolidRule<10, F>(bp, prepared));
      return;
    case 11:
      body(SoftSolidRule<11, F>(bp, prepared));
      return;
    default:
      return;  // modes 5 to 9, above 11, and negative ones have no rule
  }
}

template <class Body>
void WithSolidRule(const MEMIMG* dst, std::uint32_t color, Body&& body) {
  switch (dst->block->colorType) {
    case MEMIMG_COLORTYPE_R5G6B5:
      RunSolidRule<SoftPixel16>(color, body);
      return;
    case MEMIMG_COLORTYPE_XRGB8:
      RunSolidRule<SoftPixel32>(color, body);
      return;
    default:
      return;
  }
}

// Bytes per destination pixel of a rule.
template <class Rule>
constexpr std::ptrdiff_t kPixelBytes = std::decay_t<Rule>::kBytes;

// ---- Points and spans of circles and ovals -------------------------------------

// Writes the points and the horizontal spans of one figure inside the clip
// rectangle. A span is written at most once per row: the row-flag buffer
// (one byte per row up to the clip bottom) remembers the rows already drawn.
template <class Rule>
class FigureWriter {
 public:
  FigureWriter(MEMIMG* dst, const BaseImageRect& clip, std::uint8_t* rowFlags, const Rule& rule)
      : pixels_(dst->pixels), pitch_(dst->block->pitch), clip_(clip), rowFlags_(rowFlags), rule_(rule) {}

  void Point(std::int64_t x, std::int64_t y) const {
    if (x < clip_.left || x >= clip_.right || y < clip_.top || y >= clip_.bottom) return;
    rule_.Apply(At(x, y));
  }

  void Span(std::int64_t row, std::int64_t left, std::int64_t right) const {
    if (row < clip_.top || row >= clip_.bottom) return;
    if (rowFlags_[row] != 0) return;
    if (right < clip_.left || left > clip_.right - 1 || left > right) return;
    if (left < clip_.left) left = clip_.left;
    if (right > clip_.right - 1) right = clip_.right - 1;
    rowFlags_[row] = 1;
    // A local copy of the rule: stores through byte pointers may alias it,
    // and the loop should keep it in registers.
    const Rule rule = rule_;
    std::uint8_t* p = At(left, row);
    for (std::int64_t n = right - left + 1; n > 0; --n, p += kPixelBytes<Rule>) rule.Apply(p);
  }

 private:
  std::uint8_t* At(std::int64_t x, std::int64_t y) const {
    return pixels_ + static_cast<std::ptrdiff_t>(y) * pitch_ + static_cast<std::ptrdiff_t>(x) * kPixelBytes<Rule>;
  }

  std::uint8_t* pixels_;
  std::ptrdiff_t pitch_;
  BaseImageRect clip_;
  std::uint8_t* rowFlags_;
  const Rule& rule_;
};

// True when no pixel of the box from (left, top) to (right, bottom), all
// inclusive, lies inside the clip rectangle.
bool MissesClip(std::int64_t left, std::int64_t top, std::int64_t right, std::int64_t bottom,
                const BaseImageRect& clip) {
  return right < clip.left || left >= clip.right || bottom < clip.top || top >= clip.bottom;
}

// The row-flag buffer of a filled figure: one zeroed byte per row from 0 to
// the clip bottom; freed when the draw ends, on every path.
class RowFlags {
 public:
  explicit RowFlags(const BaseImageRect& clip)
      : flags_(static_cast<std::uint8_t*>(
            AllocMemoryBlockZeroed(static_cast<std::size_t>(clip.bottom), __FILE__, __LINE__))) {}
  ~RowFlags() { FreeMemoryBlock(flags_); }
  RowFlags(const RowFlags&) = delete;
  RowFlags& operator=(const RowFlags&) = delete;
  std::uint8_t* get() const { return flags_; }

 private:
  std::uint8_t* flags_;
};

// Runs a figure walk with the rule of the current draw, as points or as spans
// through a fresh row-flag buffer.
template <class WalkFn>
void DrawFigure(MEMIMG* dst, const BaseImageRect& clip, std::uint32_t color, bool fill, WalkFn&& walkFn) {
  if (fill) {
    RowFlags flags(clip);
    if (flags.get() == nullptr) return;
    WithSolidRule(dst, color, [&](const auto& rule) {
      FigureWriter<std::decay_t<decltype(rule)>> writer(dst, clip, flags.get(), rule);
      walkFn(std::true_type{}, writer);
    });
  } else {
    WithSolidRule(dst, color, [&](const auto& rule) {
      FigureWriter<std::decay_t<decltype(rule)>> writer(dst, clip, nullptr, rule);
      walkFn(std::false_type{}, writer);
    });
  }
}

}  // namespace

// ---- Box ------------------------------------------------------------------------

void SoftFillBox(MEMIMG* dst, const BaseImageRect* rect, std::uint32_t color) {
  if (!SoftIsDrawableTarget(dst)) return;
  BaseImageRect area{0, 0, dst->width, dst->height};
  if (rect != nullptr) {
    area = *rect;
    if (area.left > area.right) std::swap(area.left, area.right);
    if (area.top > area.bottom) std::swap(area.top, area.bottom);
  }
  ClipRectToArea(&area, SoftTargetClip(dst));
  const int width = area.right - area.left;
  const int height = area.bottom - area.top;
  if (width == 0 || height == 0) return;
  WithSolidRule(dst, color, [&](const auto& sharedRule) {
    const auto rule = sharedRule;  // kept in registers across the pixel stores
    constexpr std::ptrdiff_t bytes = kPixelBytes<decltype(rule)>;
    const std::ptrdiff_t pitch = dst->block->pitch;
    std::uint8_t* row = dst->pixels + static_cast<std::ptrdiff_t>(area.top) * pitch +
                        static_cast<std::ptrdiff_t>(area.left) * bytes;
    for (int y = 0; y < height; ++y, row += pitch) {
      std::uint8_t* p = row;
      for (int x = 0; x < width; ++x, p += bytes) rule.Apply(p);
    }
  });
}

// ---- Lines ------------------------------------------------------------------------

void SoftDrawLine(MEMIMG* dst, int x1, int y1, int x2, int y2, std::uint32_t color) {
  if (!SoftIsDrawableTarget(dst)) return;
  const BaseImageRect clip = SoftTargetClip(dst);
  const int L = clip.left, T = clip.top, R = clip.right, B = clip.bottom;
  if (std::min(y1, y2) >= B || std::min(x1, x2) >= R || std::max(y1, y2) < T || std::max(x1, x2) < L) return;

  // End points onto the clip rectangle along the line, in double precision.
  const double kx = y1 == y2 ? 0.0 : (double(x2) - double(x1)) / (double(y2) - double(y1));
  const double ky = x1 == x2 ? 0.0 : (double(y2) - double(y1)) / (double(x2) - double(x1));
  const double bx = double(x1) - double(y1) * kx;
  const double by = double(y1) - double(x1) * ky;
  if (x1 < L) {
    x1 = L;
    y1 = TruncateDoubleToInt(double(L) * ky + by);
  } else if (x1 >= R) {
    x1 = R - 1;
    y1 = TruncateDoubleToInt(double(R - 1) * ky + by);
  }
  if (x2 < L) {
    x2 = L - 1;
    y2 = TruncateDoubleToInt(double(L - 1) * ky + by);
  } else if (x2 >= R) {
    x2 = R;
    y2 = TruncateDoubleToInt(double(R) * ky + by);
  }
  if (y1 < T) {
    y1 = T;
    x1 = TruncateDoubleToInt(double(T) * kx + bx);
  } else if (y1 >= B) {
    y1 = B - 1;
    x1 = TruncateDoubleToInt(double(B - 1) * kx + bx);
  }
  if (y2 < T) {
    y2 = T - 1;
    x2 = TruncateDoubleToInt(double(T - 1) * kx + bx);
  } else if (y2 >= B) {
    y2 = B;
    x2 = TruncateDoubleToInt(double(B) * kx + bx);
  }
  // The start point inside, the end point at most one step outside.
  if (x1 < L) x1 = L;
  else if (x1 >= R) x1 = R - 1;
  if (y1 < T) y1 = T;
  else if (y1 >= B) y1 = B - 1;
  if (x2 < L) x2 = L - 1;
  else if (x2 >= R) x2 = R;
  if (y2 < T) y2 = T - 1;
  else if (y2 >= B) y2 = B;

  int dx = x2 - x1;
  int dy = y2 - y1;
  if (dx == 0 && dy == 0) return;
  const int sx = dx < 0 ? -1 : 1;
  const int sy = dy < 0 ? -1 : 1;
  dx = std::abs(dx);
  dy = std::abs(dy);

  WithSolidRule(dst, color, [&](const auto& sharedRule) {
    const auto rule = sharedRule;  // kept in registers across the pixel stores
    constexpr std::ptrdiff_t bytes = kPixelBytes<decltype(rule)>;
    const std::ptrdiff_t pitch = dst->block->pitch;
    const std::ptrdiff_t stepX = sx * bytes;
    const std::ptrdiff_t stepY = sy * pitch;
    const unsigned spanX = static_cast<unsigned>(R - L);
    const unsigned spanY = static_cast<unsigned>(B - T);
    std::uint8_t* const base = dst->pixels;
    int x = x1;
    int y = y1;
    std::ptrdiff_t offset = static_cast<std::ptrdiff_t>(y) * pitch + static_cast<std::ptrdiff_t>(x) * bytes;
    // Rounding in the clipping may carry the walk outside the clip rectangle
    // for a few pixels; those are skipped and the walk goes on.
    auto plot = [&]() {
      if (static_cast<unsigned>(x - L) < spanX && static_cast<unsigned>(y - T) < spanY)
        rule.Apply(base + offset);
    };
    if (dx >= dy) {
      int e = dx / 2;
      for (int i = 0; i < dx; ++i) {
        plot();
        e += dy;
        x += sx;
        offset += stepX;
        if (e >= dx) {
          y += sy;
          offset += stepY;
          e -= dx;
        }
      }
    } else {
      int e = dy / 2;
      for (int i = 0; i < dy; ++i) {
        plot();
        e += dx;
        y += sy;
        offset += stepY;
        if (e >= dy) {
          x += sx;
          offset += stepX;
          e -= dy;
        }
      }
    }
  });
}

void SoftDrawLineList(MEMIMG* dst, const SoftLineRecord* lines, int count) {
  if (lines == nullptr || count <= 0) return;
  for (int i = 0; i < count; ++i)
    SoftDrawLine(dst, lines[i].x1, lines[i].y1, lines[i].x2, lines[i].y2, lines[i].color);
}

// ---- Circle and oval ---------------------------------------------------------------

void SoftDrawCircle(MEMIMG* dst, int cx, int cy, int r, std::uint32_t color, int fill, int adjustX,
                    int adjustY) {
  if (!SoftIsDrawableTarget(dst)) return;
  const BaseImageRect clip = SoftTargetClip(dst);
  const std::int64_t fa = adjustX != 0 ? 1 : 0;
  const std::int64_t fb = adjustY != 0 ? 1 : 0;
  const std::int64_t radius = r;
  const std::int64_t reach = radius < 0 ? -radius : radius;
  // Nothing of the figure can reach the clip rectangle: no buffer, no walk.
  if (MissesClip(std::int64_t{cx} - reach, std::int64_t{cy} - reach, std::int64_t{cx} + reach,
                 std::int64_t{cy} + reach, clip))
    return;
  DrawFigure(dst, clip, color, fill != 0, [&](auto fillTag, const auto& writer) {
    WalkCircleFigure<decltype(fillTag)::value>(writer, cx, cy, radius, fa, fb);
  });
}

void SoftDrawOval(MEMIMG* dst, int cx, int cy, int rx, int ry, std::uint32_t color, int fill, int adjustX,
                  int adjustY) {
  if (rx == 0 || ry == 0) return;
  if (!SoftIsDrawableTarget(dst)) return;
  const std::int64_t width = std::abs(std::int64_t{rx});
  const std::int64_t height = std::abs(std::int64_t{ry});
  // The walk's threshold is the square of the larger radius; beyond 32 bits
  // the figure is refused rather than walked with a wrapped threshold.
  if (width > kMaxOvalFigureRadius || height > kMaxOvalFigureRadius) return;
  const BaseImageRect clip = SoftTargetClip(dst);
  const std::int64_t fa = adjustX != 0 ? 1 : 0;
  const std::int64_t fb = adjustY != 0 ? 1 : 0;
  if (MissesClip(std::int64_t{cx} - width - 1, std::int64_t{cy} - height - 1, std::int64_t{cx} + width + 1,
                 std::int64_t{cy} + height + 1, clip))
    return;
  DrawFigure(dst, clip, color, fill != 0, [&](auto fillTag, const auto& writer) {
    WalkOvalFigure<decltype(fillTag)::value>(writer, cx, cy, width, height, fa, fb);
  });
}

}  // namespace MdLib

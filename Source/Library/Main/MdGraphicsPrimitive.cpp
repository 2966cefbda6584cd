// Untextured shapes and 2-D primitive lists: each is RenderGraph's sequence
// with its own protected rectangle and its own device or software call.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <new>
#include <vector>

#include "MdGraphics.h"
#include "MdGraphicsDraw.h"
#include "MdGraphicsDrawPath.h"
#include "MdGraphicsRing.h"
#include "MdGraphicsState.h"
#include "MdMemImgDrawFunction3.h"

namespace MdLib {

using draw_path::ClampToDrawArea;
using draw_path::RunProtected;
using draw_path::Saturate;

namespace {

// The process-wide scratch copy of primitive vertices with their colours
// modulated; it grows and is never shrunk.
std::vector<ScreenVertex> g_primitiveScratch;

// The common sequence after the shape's own argument checks: the device's
// 2-D mode, then the call, bracketed over the clamped rectangle when the
// mask is active or mode 3 must be emulated on the device.
template <class Rect, class Device, class Software>
int DrawShape(Rect makeRect, Device device, Software software) {
  const bool hardware = IsHardwareDrawing() != 0;
  if (hardware) Enter2DDrawMode();
  const bool emulate = draw_path::NeedsSubtractEmulation(hardware);
  auto call = [&] { return hardware ? device() : software(); };
  if (!emulate && IsMaskScreenActive() == 0) return call();
  BaseImageRect rect = makeRect();
  ClampToDrawArea(&rect);
  return RunProtected(emulate, rect, call);
}

bool ShapeDrawSkipped() {
  if (DrawSettings.drawingSuspended) return true;
  WaitIfWindowInactive();
  return false;
}

// The ring's outer boundary can lie beyond radius + 1: the rectangle covers it.
int RingReach(int radius, int thickness) { return std::max(radius, RingOuterRadius(radius, thickness)) + 1; }

}  // namespace

int RenderRectangle(int x1, int y1, int x2, int y2, std::uint32_t color, int fill) {
  return fill != 0 ? RenderFilledBox(x1, y1, x2, y2, color) : RenderBoxFrame(x1, y1, x2, y2, color);
}

int RenderFilledBox(int x1, int y1, int x2, int y2, std::uint32_t color) {
  if (ShapeDrawSkipped()) return 0;
  // The box is filled in either corner order, so its rectangle is sorted:
  // unsorted, the masked draw would protect nothing.
  return DrawShape([&] { return BaseImageRect{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)}; },
                   [&] { return DrawBoxFilledHw(x1, y1, x2, y2, color); },
                   [&] { return SoftRenderFilledBox(x1, y1, x2, y2, color); });
}

int RenderBoxFrame(int x1, int y1, int x2, int y2, std::uint32_t color) {
  if (ShapeDrawSkipped()) return 0;
  // The outline runs through x1 and x2 - 1 (y1 and y2 - 1) in either order.
  return DrawShape(
      [&] {
        const std::int64_t xa = x1, xb = static_cast<std::int64_t>(x2) - 1;
        const std::int64_t ya = y1, yb = static_cast<std::int64_t>(y2) - 1;
        return BaseImageRect{Saturate(std::min(xa, xb)), Saturate(std::min(ya, yb)), Saturate(std::max(xa, xb) + 1),
                             Saturate(std::max(ya, yb) + 1)};
      },
                   [&] { return DrawBoxFrameHw(x1, y1, x2, y2, color); },
                   [&] { return SoftRenderBoxFrame(x1, y1, x2, y2, color); });
}

int RenderLine(int x1, int y1, int x2, int y2, std::uint32_t color, int thickness) {
  if (thickness > 1) return RenderThickLine(x1, y1, x2, y2, color, thickness);
  if (ShapeDrawSkipped()) return 0;
  return DrawShape(
      [&] {
        const std::int64_t t = thickness;
        return BaseImageRect{Saturate(std::min<std::int64_t>(x1, x2) - t), Saturate(std::min<std::int64_t>(y1, y2) - t),
                             Saturate(std::max<std::int64_t>(x1, x2) + t + 1),
                             Saturate(std::max<std::int64_t>(y1, y2) + t + 1)};
      },
      [&] { return DrawLineHw(x1, y1, x2, y2, color); }, [&] { return SoftRenderLine(x1, y1, x2, y2, color); });
}

int RenderThickLine(int x1, int y1, int x2, int y2, std::uint32_t color, int thickness) {
  const int t = thickness;
  if (t <= 1) return RenderLine(x1, y1, x2, y2, color, 1);
  if (t % 2 == 1 && x1 == x2) return RenderFilledBox(x1 - t / 2, y1, Saturate(static_cast<std::int64_t>(x1) + t - t / 2), y2, color);
  if (t % 2 == 1 && y1 == y2) return RenderFilledBox(x1, y1 - t / 2, x2, Saturate(static_cast<std::int64_t>(y1) + t - t / 2), color);
  WaitIfWindowInactive();
  if (IsHardwareDrawing()) Enter2DDrawMode();
  const float dx = static_cast<float>(x2) - static_cast<float>(x1);
  const float dy = static_cast<float>(y2) - static_cast<float>(y1);
  const float length = std::sqrt(dx * dx + dy * dy);
  // A line of no length has no direction to widen across.
  if (!(length > 0)) return 0;
  const float k = (static_cast<float>(t) * 0.5f) / length;
  const float ox = dy * k;
  const float oy = -dx * k;
  const float fx1 = static_cast<float>(x1), fy1 = static_cast<float>(y1);
  const float fx2 = static_cast<float>(x2), fy2 = static_cast<float>(y2);
  const float cx[4] = {fx1 + ox, fx2 + ox, fx2 - ox, fx1 - ox};
  const float cy[4] = {fy1 + oy, fy2 + oy, fy2 - oy, fy1 - oy};
  if (IsHardwareDrawing()) {
    DrawQuadrangleHw(cx[0], cy[0], cx[1], cy[1], cx[2], cy[2], cx[3], cy[3], color, 1);
  } else {
    SoftRenderQuadrangle(TruncateDoubleToInt(cx[0]), TruncateDoubleToInt(cy[0]), TruncateDoubleToInt(cx[1]),
                         TruncateDoubleToInt(cy[1]), TruncateDoubleToInt(cx[2]), TruncateDoubleToInt(cy[2]),
                         TruncateDoubleToInt(cx[3]), TruncateDoubleToInt(cy[3]), color, 1);
  }
  return 0;
}

int RenderCircle(int cx, int cy, int radius, std::uint32_t color, int fill, int thickness) {
  if (ShapeDrawSkipped()) return 0;
  if (radius < 0) return 0;
  // A ring needs a thickness: below 1 its inner boundary would pass the outer.
  if (thickness != 1 && thickness <= 0) return -1;
  const int reach = thickness == 1 ? radius + 1 : RingReach(radius, thickness);
  return DrawShape(
      [&] {
        return BaseImageRect{Saturate(static_cast<std::int64_t>(cx) - reach),
                             Saturate(static_cast<std::int64_t>(cy) - reach),
                             Saturate(static_cast<std::int64_t>(cx) + reach),
                             Saturate(static_cast<std::int64_t>(cy) + reach)};
      },
      [&] {
        return thickness == 1 ? DrawCircleFilledHw(cx, cy, radius, color, fill)
                              : DrawCircleRingHw(cx, cy, radius, color, thickness);
      },
      [&] {
        return thickness == 1 ? SoftRenderCircle(cx, cy, radius, color, fill, 0, 0)
                              : SoftRenderCircleRing(cx, cy, radius, color, thickness);
      });
}

int RenderOval(int cx, int cy, int rx, int ry, std::uint32_t color, int fill, int thickness) {
  if (ShapeDrawSkipped()) return 0;
  if (rx <= 0 || ry <= 0) return 0;
  if (thickness != 1 && thickness <= 0) return -1;
  const int reachX = thickness == 1 ? rx + 1 : RingReach(rx, thickness);
  const int reachY = thickness == 1 ? ry + 1 : RingReach(ry, thickness);
  return DrawShape(
      [&] {
        return BaseImageRect{Saturate(static_cast<std::int64_t>(cx) - reachX),
                             Saturate(static_cast<std::int64_t>(cy) - reachY),
                             Saturate(static_cast<std::int64_t>(cx) + reachX),
                             Saturate(static_cast<std::int64_t>(cy) + reachY)};
      },
      [&] {
        return thickness == 1 ? DrawOvalFilledHw(cx, cy, rx, ry, color, fill)
                              : DrawOvalRingHw(cx, cy, rx, ry, color, thickness);
      },
      [&] {
        return thickness == 1 ? SoftRenderOval(cx, cy, rx, ry, color, fill, 0, 0)
                              : SoftRenderOvalRing(cx, cy, rx, ry, color, thickness);
      });
}

int RenderTriangle(int x1, int y1, int x2, int y2, int x3, int y3, std::uint32_t color, int fill) {
  if (ShapeDrawSkipped()) return 0;
  return DrawShape(
      [&] {
        // A row of a triangle includes its right edge's column, so the
        // rightmost corner's column is inside the rectangle.
        return BaseImageRect{std::min({0xFFFFFF, x1, x2, x3}), std::min({0xFFFFFF, y1, y2, y3}),
                             Saturate(static_cast<std::int64_t>(std::max({0, x1, x2, x3})) + 1),
                             std::max({0, y1, y2, y3})};
      },
      [&] { return DrawTriangleHw(x1, y1, x2, y2, x3, y3, color, fill); },
      [&] { return SoftRenderTriangle(x1, y1, x2, y2, x3, y3, color, fill); });
}

// ---- primitive lists ----

namespace {

constexpr int PRIMITIVE_TRIANGLE_LIST = 4;
constexpr int PRIMITIVE_TRIANGLE_STRIP = 5;
constexpr int PRIMITIVE_TRIANGLE_FAN = 6;

bool SameColor(const ScreenVertex& a, const ScreenVertex& b) {
  return a.blue == b.blue && a.green == b.green && a.red == b.red && a.alpha == b.alpha;
}

// The software rendering of a primitive list: triangles whose vertices share
// one colour, drawn flat or from the memory-image graph with that colour as
// the draw bright and, outside mode 0, its alpha as the blend parameter.
// -1 for anything the software renderer cannot draw.
int SoftRenderPrimitive2D(const ScreenVertex* v, int count, int type, GraphRecord* graph, int trans) {
  if (type != PRIMITIVE_TRIANGLE_LIST && type != PRIMITIVE_TRIANGLE_STRIP && type != PRIMITIVE_TRIANGLE_FAN) {
    return -1;
  }
  for (int i = 1; i < count; ++i) {
    if (!SameColor(v[0], v[i])) return -1;
  }
  MEMIMG* target = GetSoftwareDrawTargetImage();
  const MEMIMG* image = graph != nullptr ? GetGraphMemImg(graph) : nullptr;
  if (target == nullptr || (graph != nullptr && image == nullptr) || count < 3) return 0;

  const DrawSettingsInfo& s = DrawSettings;
  SetSoftDrawBright(static_cast<std::uint32_t>(v[0].red) << 16 | static_cast<std::uint32_t>(v[0].green) << 8 |
                    v[0].blue);
  if (s.blendMode != DRAW_BLEND_NONE) SetSoftDrawBlendMode(s.blendMode, v[0].alpha);
  const double w = graph != nullptr ? graph->width : 0;
  const double h = graph != nullptr ? graph->height : 0;
  // White in the target's own format, which the bright then colours.
  const std::uint32_t white = target->block->colorType == MEMIMG_COLORTYPE_R5G6B5 ? 0xFFFFu : 0xFFFFFFu;
  auto corner = [&](const ScreenVertex& p) {
    return SoftTriVertex{TruncateDoubleToInt(p.x), TruncateDoubleToInt(p.y), TruncateDoubleToInt(p.u * w),
                         TruncateDoubleToInt(p.v * h)};
  };
  auto triangle = [&](int a, int b, int c) {
    const SoftTriVertex tri[3] = {corner(v[a]), corner(v[b]), corner(v[c])};
    SoftDrawTriangle(target, image, tri, trans, SoftBlendGraphImage, white);
  };
  if (type == PRIMITIVE_TRIANGLE_LIST) {
    for (int i = 0; i + 2 < count; i += 3) triangle(i, i + 1, i + 2);
  } else if (type == PRIMITIVE_TRIANGLE_STRIP) {
    for (int i = 0; i + 2 < count; ++i) triangle(i, i + 1, i + 2);
  } else {
    for (int i = 1; i + 1 < count; ++i) triangle(0, i, i + 1);
  }
  SetSoftDrawBright(s.drawBright);
  SetSoftDrawBlendMode(s.blendMode, s.blendParam);
  return 0;
}

}  // namespace

int RenderPrimitive2D(const ScreenVertex* vertices, int count, int primitiveType, int graph, int trans) {
  WaitIfWindowInactive();
  const bool hardware = IsHardwareDrawing() != 0;
  GraphRecord* record = nullptr;
  bool deviceDraw = hardware;
  if (graph != -5) {
    record = LookupGraphRecord(graph, 0);
    if (record == nullptr || record->source == nullptr) return -1;
    deviceDraw = record->source->format.isTexture != 0;
    if (record->source->movie != -1 && GraphHandleServices.updateMovieFrame != nullptr) {
      GraphHandleServices.updateMovieFrame(record->source->movie, 0);
    }
  }
  if (count <= 0) return 0;
  if (vertices == nullptr) return -1;

  const DrawSettingsInfo& s = DrawSettings;
  const ScreenVertex* source = vertices;
  if (s.drawBright != 0xFFFFFFu || (s.blendMode != DRAW_BLEND_NONE && s.blendParam != 255)) {
    try {
      if (g_primitiveScratch.size() < static_cast<std::size_t>(count)) {
        g_primitiveScratch.clear();
        g_primitiveScratch.shrink_to_fit();
        g_primitiveScratch.resize(static_cast<std::size_t>(count));
      }
    } catch (const std::bad_alloc&) {
      return -1;
    }
    // a x b / 255 with integer division: the renderer's multiply table, which
    // a device-only process never builds.
    auto mul = [](int a, int b) { return static_cast<std::uint8_t>(a * b / 255); };
    const int red = static_cast<int>(s.drawBright >> 16 & 0xFF);
    const int green = static_cast<int>(s.drawBright >> 8 & 0xFF);
    const int blue = static_cast<int>(s.drawBright & 0xFF);
    const int param = std::clamp(s.blendParam, 0, 255);
    for (int i = 0; i < count; ++i) {
      ScreenVertex v = vertices[i];
      v.blue = mul(blue, v.blue);
      v.green = mul(green, v.green);
      v.red = mul(red, v.red);
      if (s.blendMode != DRAW_BLEND_NONE) v.alpha = mul(param, v.alpha);
      g_primitiveScratch[static_cast<std::size_t>(i)] = v;
    }
    source = g_primitiveScratch.data();
  }
  if (hardware) Enter2DDrawMode();

  auto draw = [&] {
    if (hardware) return deviceDraw ? DrawPrimitive2DHw(source, count, primitiveType, record, trans, 0, 0, 0, 0) : 0;
    return SoftRenderPrimitive2D(source, count, primitiveType, record, trans);
  };
  const bool emulate = draw_path::NeedsSubtractEmulation(hardware && deviceDraw);
  if (!emulate && IsMaskScreenActive() == 0) return draw();
  const DrawArea& area = s.drawArea;
  return RunProtected(emulate, BaseImageRect{area.left, area.top, area.right, area.bottom}, draw);
}

}  // namespace MdLib

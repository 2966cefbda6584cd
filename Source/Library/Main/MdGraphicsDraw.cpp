// Graph draws: upright, stretched, cut out, mirrored, rotated, on four
// corners, quad lists and tiled. RenderGraph is the model; every other call
// repeats its checks with its own arguments, protected rectangle and draw.
#include "MdGraphicsDraw.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <type_traits>

#include "MdBase.h"
#include "MdGraphics.h"
#include "MdGraphicsDrawPath.h"
#include "MdGraphicsState.h"
#include "MdMask.h"
#include "MdMemImgDrawFunction3.h"
#include "MdSystem.h"

namespace MdLib {

using draw_path::ClampToDrawArea;
using draw_path::DrawWithProtection;
using draw_path::GraphDraw;
using draw_path::PrepareGraphDraw;
using draw_path::Saturate;

namespace draw_path {

// Emulation is needed only for device draws in subtract blend when the device has no subtract
// blend. Software draws never need it.
bool NeedsSubtractEmulation(bool deviceDraw) {
  return deviceDraw && DrawSettings.blendMode == DRAW_BLEND_SUB && GraphicsDeviceCaps.subtractBlend == 0;
}

// Each edge is clamped into the draw area separately. A rectangle wholly outside collapses onto
// the nearest edge. Example: area 0 to 640 with left -20 and right -5 gives 0 and 0.
void ClampToDrawArea(BaseImageRect* rect) {
  const DrawArea& area = DrawSettings.drawArea;
  auto clamp = [](std::int32_t value, std::int32_t low, std::int32_t high) {
    return value < low ? low : (value > high ? high : value);
  };
  rect->left = clamp(rect->left, area.left, area.right);
  rect->right = clamp(rect->right, area.left, area.right);
  rect->top = clamp(rect->top, area.top, area.bottom);
  rect->bottom = clamp(rect->bottom, area.top, area.bottom);
}

// Gathers what every graph draw needs and returns -1 when the graph or its source is missing or
// the blend check fails. It looks up the optional blend graph and advances a movie frame when the
// source has one. On hardware it also switches into 2D mode before the caller draws.
int PrepareGraphDraw(int handle, bool checkBlend, GraphDraw* out) {
  GraphRecord* graph = LookupGraphRecord(handle, 0);
  if (graph == nullptr || graph->source == nullptr) return -1;
  // An invalid blend graph is no error: the draw goes on without one.
  GraphRecord* blend = DrawSettings.blendGraph >= 1 ? LookupGraphRecord(DrawSettings.blendGraph, 0) : nullptr;
  if (checkBlend && ValidateBlendGraphForDraw(graph->width, graph->height) != 0) return -1;
  if (graph->source->movie != -1 && GraphHandleServices.updateMovieFrame != nullptr) {
    GraphHandleServices.updateMovieFrame(graph->source->movie, 0);
  }
  if (IsHardwareDrawing()) Enter2DDrawMode();
  out->graph = graph;
  out->blendGraph = blend;
  // The texture flag picks the device path in callers; without it the software renderer draws.
  out->texture = graph->source->format.isTexture != 0;
  out->emulate = NeedsSubtractEmulation(out->texture);
  return 0;
}

// Builds a grid of count × count tiles centred on the rectangle's middle and turned by angle.
// Count is the diagonal over the smaller scaled tile side plus 2, made odd. Example: a 300 × 400
// rectangle with 32-pixel tiles at scale 1 has a diagonal of 500 and gives count 17. That is
// enough for the grid to cover the rectangle at any angle.
bool MakeTileGrid(int x1, int y1, int x2, int y2, int offsetX, int offsetY, double scale, double angle, int width,
                  int height, TileGrid* grid) {
  if (width <= 0 || height <= 0) return false;
  // Under a pixel the count below reaches about 10^9 tiles at scale 0.
  if (!(width * scale >= 1) || !(height * scale >= 1) || !std::isfinite(scale) || !std::isfinite(angle)) {
    return false;
  }
  // Sorting the corners keeps dx and dy non-negative.
  if (x2 < x1) std::swap(x1, x2);
  if (y2 < y1) std::swap(y1, y2);
  // C++ remainder keeps the offset's sign, so any offset moves the grid by less than one tile in
  // either direction.
  const std::int64_t ox = offsetX % width;
  const std::int64_t oy = offsetY % height;
  const double dx = static_cast<double>(static_cast<std::int64_t>(x2) - x1);
  const double dy = static_cast<double>(static_cast<std::int64_t>(y2) - y1);
  auto count = static_cast<std::int64_t>(std::sqrt(dx * dx + dy * dy) / (std::min(width, height) * scale) + 2);
  if (count % 2 == 0) ++count;

  float sineF = 0, cosineF = 0;
  ComputeSinCos(static_cast<float>(angle), &sineF, &cosineF);
  const double sine = sineF, cosine = cosineF;
  // With an odd count and zero offset, the middle tile is centred on the rectangle. Example: count
  // 5 and width 32 start the grid at -80, so tile 2 spans -16 to 16.
  const double px = static_cast<double>(-ox - count * width / 2) * scale;
  const double py = static_cast<double>(-oy - count * height / 2) * scale;
  *grid = TileGrid{};
  grid->left = x1, grid->top = y1, grid->right = x2, grid->bottom = y2;
  grid->width = width, grid->height = height;
  grid->scale = scale, grid->angle = angle;
  // The origin is the unturned grid corner, turned about the rectangle's centre.
  grid->originX = px * cosine - py * sine + dx * 0.5 + x1;
  grid->originY = px * sine + py * cosine + dy * 0.5 + y1;
  // The step vectors are one tile along a row and one down a column, both turned and scaled.
  grid->stepXx = width * cosine * scale;
  grid->stepXy = width * sine * scale;
  grid->stepYx = -height * sine * scale;
  grid->stepYy = height * cosine * scale;
  grid->count = count;
  return true;
}

}  // namespace draw_path

namespace {

BaseImageRect ClampedRect(std::int64_t left, std::int64_t top, std::int64_t right, std::int64_t bottom) {
  // Edges worked out in 64 bits are saturated to int, then clamped to the draw area.
  BaseImageRect rect{Saturate(left), Saturate(top), Saturate(right), Saturate(bottom)};
  ClampToDrawArea(&rect);
  return rect;
}

// A float coordinate that truncates to no int (NaN, out of range) gives a
// refused draw on the software path.
bool Unrepresentable(int value) { return value == INT32_MIN; }

// The forward of a draw-colour change made outside the setters.
void ForwardDrawBright() {
  // Hardware reapplies the whole colour state, while the software renderer takes only the bright
  // value.
  if (IsHardwareDrawing()) {
    ApplyDrawColorState();
  } else {
    SetSoftDrawBright(DrawSettings.drawBright);
  }
}

// RenderGraph and RenderGraphF after their own first check.
int DrawGraphAt(int x, int y, float xF, float yF, int handle, int trans, int intPosFlag) {
  // A suspended draw counts as success.
  if (DrawSettings.drawingSuspended) return 0;
  WaitIfWindowInactive();
  GraphDraw d;
  if (PrepareGraphDraw(handle, true, &d) < 0) return -1;
  auto draw = [&] {
    if (d.texture) return DrawGraphUnscaledHw(x, y, xF, yF, d.graph, d.blendGraph, trans, intPosFlag);
    if (Unrepresentable(x) || Unrepresentable(y)) return 0;
    return SoftRenderGraph(x, y, d.graph, trans);
  };
  return DrawWithProtection(
      d.emulate,
      [&] {
        // The edges are widened to 64 bits so that x plus the width cannot overflow before
        // saturation.
        return ClampedRect(x, y, static_cast<std::int64_t>(x) + d.graph->width,
                           static_cast<std::int64_t>(y) + d.graph->height);
      },
      draw);
}

int DrawGraphStretchedAt(int x1, int y1, int x2, int y2, float x1F, float y1F, float x2F, float y2F, int handle,
                         int trans, int intPosFlag) {
  if (DrawSettings.drawingSuspended) return 0;
  WaitIfWindowInactive();
  GraphDraw d;
  if (PrepareGraphDraw(handle, true, &d) < 0) return -1;
  auto draw = [&] {
    if (d.texture) {
      return DrawGraphStretchedHw(x1, y1, x2, y2, x1F, y1F, x2F, y2F, d.graph, d.blendGraph, trans, intPosFlag);
    }
    if (Unrepresentable(x1) || Unrepresentable(y1) || Unrepresentable(x2) || Unrepresentable(y2)) return 0;
    // The software renderer mirrors by the corners' order, so they stay unsorted.
    return SoftRenderGraphStretched(x1, y1, x2, y2, d.graph, trans);
  };
  return DrawWithProtection(
      d.emulate,
      [&] { return ClampedRect(std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)); }, draw);
}

}  // namespace

// ---- graphs upright ----

int RenderGraph(int x, int y, int graph, int trans) {
  // Of the draw calls here, only RenderGraph and RenderGraphVertexQuads check initialisation; the
  // float form goes straight to DrawGraphAt.
  if (!LibrarySystem.initialised) return -1;
  return DrawGraphAt(x, y, static_cast<float>(x), static_cast<float>(y), graph, trans, 1);
}

int RenderGraphF(float x, float y, int graph, int trans) {
  // Integer entry points pass intPosFlag 1 and float ones pass 0, alongside both coordinate sets.
  return DrawGraphAt(TruncateDoubleToInt(x), TruncateDoubleToInt(y), x, y, graph, trans, 0);
}

int RenderGraphStretched(int x1, int y1, int x2, int y2, int graph, int trans) {
  return DrawGraphStretchedAt(x1, y1, x2, y2, static_cast<float>(x1), static_cast<float>(y1),
                              static_cast<float>(x2), static_cast<float>(y2), graph, trans, 1);
}

int RenderGraphStretchedF(float x1, float y1, float x2, float y2, int graph, int trans) {
  return DrawGraphStretchedAt(TruncateDoubleToInt(x1), TruncateDoubleToInt(y1), TruncateDoubleToInt(x2),
                              TruncateDoubleToInt(y2), x1, y1, x2, y2, graph, trans, 0);
}

// Shows one source rectangle by narrowing the draw area to the destination box. The whole graph is
// then drawn shifted so the rectangle lands there. Example: x 100, srcX 32, width 16 draws the
// graph at 68, clipped to 100–116, which shows source columns 32–47. The saved area is restored
// afterwards.
int RenderGraphPart(int x, int y, int srcX, int srcY, int width, int height, int graph, int trans, int turnX,
                    int turnY) {
  if (width <= 0 || height <= 0) return -1;
  DrawSettingsInfo& s = DrawSettings;
  const DrawArea saved = s.drawArea;
  float savedF[4];
  std::copy(s.drawAreaF, s.drawAreaF + 4, savedF);
  const bool software = !IsHardwareDrawing();

  // The cut-out becomes the draw area for this one draw, written straight
  // into the settings: a full ChangeDrawArea would also reset the view.
  BaseImageRect cut{x, y, Saturate(static_cast<std::int64_t>(x) + width),
                    Saturate(static_cast<std::int64_t>(y) + height)};
  // Clipping to the current area means the cut can only narrow it, never widen it.
  ClipRectToArea(&cut, BaseImageRect{saved.left, saved.top, saved.right, saved.bottom});
  s.drawArea = DrawArea{cut.left, cut.top, cut.right, cut.bottom};
  s.drawAreaF[0] = static_cast<float>(cut.left);
  s.drawAreaF[1] = static_cast<float>(cut.top);
  s.drawAreaF[2] = static_cast<float>(cut.right);
  s.drawAreaF[3] = static_cast<float>(cut.bottom);
  if (software) SetSoftDrawClipRect(&cut);

  int result;
  if (turnX == 0 && turnY == 0) {
    result = RenderGraph(Saturate(static_cast<std::int64_t>(x) - srcX), Saturate(static_cast<std::int64_t>(y) - srcY),
                         graph, trans);
  } else {
    const GraphRecord* record = LookupGraphRecord(graph, 0);
    if (record == nullptr) {
      result = -1;
    } else if (turnX != 0) {
      // A flipped draw places the mirrored graph so that the source rectangle still lands at (x,
      // y). Example: graph width 64, srcX 16, width 16, x 100 draws at 100 + 16 + 16 − 64 = 68.
      // Columns 16–31 then fall on 115 down to 100.
      const std::int64_t drawY = turnY != 0 ? static_cast<std::int64_t>(y) + srcY + height - record->height
                                            : static_cast<std::int64_t>(y) - srcY;
      result = RenderGraphFlipped(Saturate(static_cast<std::int64_t>(x) + srcX + width - record->width),
                                  Saturate(drawY), graph, trans, turnX, turnY);
    } else {
      result = RenderGraphFlipped(Saturate(static_cast<std::int64_t>(x) - srcX),
                                  Saturate(static_cast<std::int64_t>(y) + srcY + height - record->height), graph,
                                  trans, 0, 1);
    }
  }

  if (IsMaskScreenActive()) {
    // The mask layer keeps its own copy of the area: it must hear of the change.
    ChangeDrawArea(saved.left, saved.top, saved.right, saved.bottom);
  } else {
    s.drawArea = saved;
    std::copy(savedF, savedF + 4, s.drawAreaF);
    if (software) {
      const BaseImageRect back{saved.left, saved.top, saved.right, saved.bottom};
      SetSoftDrawClipRect(&back);
    }
  }
  return result;
}

int RenderGraphPartF(float x, float y, int srcX, int srcY, int width, int height, int graph, int trans, int turnX,
                     int turnY) {
  // A graph held in a single texture piece is drawn straight from it as one quad. Any other graph
  // goes through a temporary sub-graph, which is drawn and then deleted.
  GraphRecord* record = LookupGraphRecord(graph, 0);
  if (record == nullptr || record->source == nullptr) return -1;
  // As for the integer form: an empty rectangle would become a graph of no
  // (or negative) size.
  if (width <= 0 || height <= 0) return -1;
  if (record->source->format.isTexture && record->tileInfoCount == 1) {
    // One texture: draw the rectangle straight from it as one quad.
    const GraphTileDrawInfo& piece = GraphTilePieces(record)[0];
    if (piece.tile == nullptr || piece.tile->textureWidth <= 0 || piece.tile->textureHeight <= 0) return -1;
    const float texW = static_cast<float>(piece.tile->textureWidth);
    const float texH = static_cast<float>(piece.tile->textureHeight);
    // Texture coordinates are the source offset plus the piece's offset, over the texture size.
    // Example: texture width 256, srcX 32, piece offset 0, width 64 give u from 0.125 to 0.375.
    const float ua = static_cast<float>(srcX + piece.srcX) / texW;
    const float va = static_cast<float>(srcY + piece.srcY) / texH;
    const float ub = static_cast<float>(srcX + piece.srcX + width) / texW;
    const float vb = static_cast<float>(srcY + piece.srcY + height) / texH;
    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);
    // Positions of the four texture corners, mirrored by the turn flags.
    const float left = turnX ? x + w : x;
    const float right = turnX ? x : x + w;
    const float top = turnY ? y + h : y;
    const float bottom = turnY ? y : y + h;
    const GraphVertex vertices[4] = {
        {left, top, ua, va}, {right, top, ub, va}, {left, bottom, ua, vb}, {right, bottom, ub, vb}};
    const GraphVertexQuadList list{1, vertices, graph, trans};
    RenderGraphVertexQuads(&list);
    return 0;
  }
  // The temporary handle lives only for this one draw.
  const int part = DeriveSubGraph(srcX, srcY, width, height, graph);
  if (part < 0) return -1;
  if (turnX != 0 || turnY != 0) {
    RenderGraphFlippedF(x, y, part, trans, turnX, turnY);
  } else {
    RenderGraphF(x, y, part, trans);
  }
  DeleteGraph(part);
  return 0;
}

int RenderGraphPartStretchedF(float x1, float y1, float x2, float y2, int srcX, int srcY, int width, int height,
                              int graph, int trans) {
  if (width <= 0 || height <= 0) return -1;
  const int part = DeriveSubGraph(srcX, srcY, width, height, graph);
  if (part < 0) return -1;
  RenderGraphStretchedF(x1, y1, x2, y2, part, trans);
  DeleteGraph(part);
  return 0;
}

// Flips become stretched draws with swapped corners; the software stretch mirrors by corner order.
// Example: a 64 × 32 graph at (10, 20) with turnX only is drawn from (74, 20) to (10, 52).
int RenderGraphFlipped(int x, int y, int graph, int trans, int turnX, int turnY) {
  const GraphRecord* record = LookupGraphRecord(graph, 0);
  if (record == nullptr) return -1;
  const int right = Saturate(static_cast<std::int64_t>(x) + record->width);
  const int bottom = Saturate(static_cast<std::int64_t>(y) + record->height);
  if (turnX == 0 && turnY == 0) return RenderGraph(x, y, graph, trans);
  if (turnX == 0) return RenderGraphStretched(x, bottom, right, y, graph, trans);
  return RenderGraphStretched(right, turnY ? bottom : y, x, turnY ? y : bottom, graph, trans);
}

int RenderGraphFlippedF(float x, float y, int graph, int trans, int turnX, int turnY) {
  const GraphRecord* record = LookupGraphRecord(graph, 0);
  if (record == nullptr) return -1;
  // The float form uses the record's float size for the far edges.
  const float right = x + record->widthF;
  const float bottom = y + record->heightF;
  if (turnX == 0 && turnY == 0) return RenderGraphF(x, y, graph, trans);
  if (turnX == 0) return RenderGraphStretchedF(x, bottom, right, y, graph, trans);
  return RenderGraphStretchedF(right, turnY ? bottom : y, x, turnY ? y : bottom, graph, trans);
}

// The blend graph and its two parameters are swapped in for one draw and then put back. Returns 0
// whatever the draw reports.
int RenderGraphWithBlendImage(int x, int y, int graph, int trans, int blendGraph, int border, int range) {
  const DrawSettingsInfo& s = DrawSettings;
  const int savedGraph = s.blendGraph;
  const int savedParams[2] = {s.blendGraphBorder, s.blendGraphRange};
  const int params[2] = {border, range};
  ChangeBlendGraph(blendGraph, 1, params);
  RenderGraph(x, y, graph, trans);
  ChangeBlendGraph(savedGraph, 1, savedParams);
  return 0;
}

// Draws a BASEIMAGE through a temporary graph. Transparency is on only when the format has alpha
// bits. A null image or a failed conversion returns 0 with nothing drawn.
int RenderBaseImageOnce(int x, int y, BASEIMAGE* image) {
  if (image == nullptr) return 0;
  const int graph = MakeGraphFromBaseImage(image, nullptr, 1, nullptr);
  if (graph < 0) return 0;
  const bool alpha = image->format.alphaWidth != 0 || image->format.alphaMask != 0;
  RenderGraph(x, y, graph, alpha ? 1 : 0);
  DeleteGraph(graph);
  return 0;
}

// ---- blend-mode-3 emulation ----

namespace {

// A full-strength white box in mode 3 over rect, with the caller's bright
// and blend parameter kept aside; the blend parameter saved is returned.
int DrawSubtractBox(const BaseImageRect& rect) {
  DrawSettingsInfo& s = DrawSettings;
  const std::uint32_t white = MakeScreenColorCode(255, 255, 255);
  const std::uint32_t savedBright = s.drawBright;
  const int savedParam = s.blendParam;
  // The bright value is forced to white, and restored below, only when it differs.
  if (s.drawBright != 0xFFFFFFu) {
    s.drawBright = 0xFFFFFFu;
    ForwardDrawBright();
  }
  if (s.blendMode != DRAW_BLEND_SUB || s.blendParam != 255) {
    WaitIfWindowInactive();
    // The state-changed flag is raised only when the mode really changes, not just the parameter.
    if (s.blendMode != DRAW_BLEND_SUB) s.stateChanged = 1;
    s.blendMode = DRAW_BLEND_SUB;
    s.blendParam = 255;
    SetSoftDrawBlendMode(DRAW_BLEND_SUB, 255);
    if (IsHardwareDrawing()) ApplyDrawColorState();
  }
  DrawBoxFilledHw(rect.left, rect.top, rect.right, rect.bottom, white);
  if (s.drawBright != savedBright) {
    s.drawBright = savedBright;
    ForwardDrawBright();
  }
  return savedParam;
}

}  // namespace

// Draws the white subtract box, then switches to blend mode 5 with the caller's saved parameter.
void BeginBlendMode3Emulation(const BaseImageRect& rect) { ChangeBlendMode(5, DrawSubtractBox(rect)); }

// Draws the box again and returns to subtract mode with the caller's saved parameter.
void EndBlendMode3Emulation(const BaseImageRect& rect) { ChangeBlendMode(DRAW_BLEND_SUB, DrawSubtractBox(rect)); }

// ---- rotated graphs ----

namespace {

// Bounds of a graph turned about its centre and scaled. Corner offsets are −(w/2) and w − w/2, so
// an odd width puts its extra pixel on the right. Example: w 5 gives −2 and 3. The box grows by 5
// pixels on each side and is clamped to the draw area.
template <class Real>
BaseImageRect RotatedBounds(const GraphRecord* graph, int centreX, int centreY, Real scale, Real sine,
                            Real cosine) {
  const int w = graph->width;
  const int h = graph->height;
  const Real xs[2] = {static_cast<Real>(-(w / 2)), static_cast<Real>(w - w / 2)};
  const Real ys[2] = {static_cast<Real>(-(h / 2)), static_cast<Real>(h - h / 2)};
  draw_path::Bounds<Real> bounds;
  for (const Real px : xs) {
    for (const Real py : ys) {
      bounds.Add((px * cosine - py * sine) * scale + static_cast<Real>(centreX),
                 (py * cosine + px * sine) * scale + static_cast<Real>(centreY));
    }
  }
  BaseImageRect rect{TruncateDoubleToInt(static_cast<double>(bounds.minX) - 5),
                     TruncateDoubleToInt(static_cast<double>(bounds.minY) - 5),
                     TruncateDoubleToInt(static_cast<double>(bounds.maxX) + 5),
                     TruncateDoubleToInt(static_cast<double>(bounds.maxY) + 5)};
  ClampToDrawArea(&rect);
  return rect;
}

// A graph turned about its centre: the double form with the library's sine,
// the float ("fast") form with the sine table.
template <class Real>
int RenderRotatedAboutCentre(float x, float y, Real scale, Real angle, int graph, int trans, int turnX, int turnY) {
  constexpr bool kFast = std::is_same_v<Real, float>;
  if (DrawSettings.drawingSuspended) return 0;
  WaitIfWindowInactive();
  GraphDraw d;
  if (PrepareGraphDraw(graph, true, &d) < 0) return -1;
  // The truncated centre is used both by the device calls and for the protected bounds.
  const int ix = TruncateDoubleToInt(x);
  const int iy = TruncateDoubleToInt(y);
  auto draw = [&] {
    if constexpr (kFast) {
      if (d.texture) {
        return DrawGraphRotatedFastHw(ix, iy, x, y, scale, angle, d.graph, d.blendGraph, trans, turnX, turnY, 0);
      }
      return SoftRenderGraphRotatedFast(x, y, scale, angle, d.graph, trans, turnX, turnY);
    } else {
      if (d.texture) {
        return DrawGraphRotatedHw(ix, iy, x, y, scale, angle, d.graph, d.blendGraph, trans, turnX, turnY, 0);
      }
      return SoftRenderGraphRotated(x, y, scale, angle, d.graph, trans, turnX, turnY);
    }
  };
  return DrawWithProtection(
      d.emulate,
      [&] {
        // The bounds take their sine from the same source as the matching draw path.
        float sine = 0, cosine = 0;
        if constexpr (kFast) {
          TableSinCos(angle, &sine, &cosine);
        } else {
          ComputeSinCos(static_cast<float>(angle), &sine, &cosine);
        }
        return RotatedBounds<Real>(d.graph, ix, iy, scale, sine, cosine);
      },
      draw);
}

}  // namespace

int RenderGraphRotatedF(float x, float y, double scale, double angle, int graph, int trans, int turnX, int turnY) {
  return RenderRotatedAboutCentre<double>(x, y, scale, angle, graph, trans, turnX, turnY);
}

int RenderGraphRotatedFastF(float x, float y, float scale, float angle, int graph, int trans, int turnX,
                            int turnY) {
  return RenderRotatedAboutCentre<float>(x, y, scale, angle, graph, trans, turnX, turnY);
}

namespace {

// The four corners of a graph turned about (cx, cy) and placed at (x, y),
// handed on in the public order for the turn flags.
template <class Real>
int RenderScaledRotatedCorners(Real x, Real y, Real cx, Real cy, Real sx, Real sy, Real sine, Real cosine, Real w,
                               Real h, int graph, int trans, int turnX, int turnY) {
  struct Point {
    Real x, y;
  };
  auto place = [&](Real px, Real py) {
    return Point{cosine * px - sine * py + x, cosine * py + sine * px + y};
  };
  // The corners are measured from the pivot and then scaled. Example: w 64, cx 32, sx 2 give left
  // −64 and right 64.
  const Real left = -cx * sx;
  const Real right = (w - cx) * sx;
  const Real top = -cy * sy;
  const Real bottom = (h - cy) * sy;
  const Point tl = place(left, top), tr = place(right, top), bl = place(left, bottom), br = place(right, bottom);
  Point c[4];
  // The corners go out clockwise from top-left. Each turn flag swaps the pairs on its axis so that
  // the texture comes out mirrored.
  if (turnX == 0 && turnY == 0) {
    c[0] = tl, c[1] = tr, c[2] = br, c[3] = bl;
  } else if (turnY == 0) {
    c[0] = tr, c[1] = tl, c[2] = bl, c[3] = br;
  } else if (turnX == 0) {
    c[0] = bl, c[1] = br, c[2] = tr, c[3] = tl;
  } else {
    c[0] = br, c[1] = bl, c[2] = tl, c[3] = tr;
  }
  // On hardware the corners move back half a pixel unless the device needs no such offset.
  if (IsHardwareDrawing() && GraphicsDeviceCaps.noHalfPixelOffset == 0) {
    for (Point& p : c) {
      p.x -= static_cast<Real>(0.5);
      p.y -= static_cast<Real>(0.5);
    }
  }
  return RenderGraphQuadCore(static_cast<float>(c[0].x), static_cast<float>(c[0].y), static_cast<float>(c[1].x),
                             static_cast<float>(c[1].y), static_cast<float>(c[2].x), static_cast<float>(c[2].y),
                             static_cast<float>(c[3].x), static_cast<float>(c[3].y), graph, trans, 1);
}

}  // namespace

// Three cases are handled. With no turn and no scale, the graph is drawn flipped at the
// pivot-shifted spot. A rotation goes to four turned corners when scaled, or otherwise to a centre
// rotation. A pure scale becomes a stretched box from the pivot.
int RenderGraphRotatedXY(int x, int y, int cx, int cy, double scaleX, double scaleY, double angle, int graph,
                         int trans, int turnX, int turnY) {
  if (angle == 0 && scaleX == 1 && scaleY == 1) {
    return RenderGraphFlipped(Saturate(static_cast<std::int64_t>(x) - cx),
                              Saturate(static_cast<std::int64_t>(y) - cy), graph, trans, turnX, turnY);
  }
  const GraphRecord* record = LookupGraphRecord(graph, 0);
  if (record == nullptr) return -1;
  const double w = record->widthF;
  const double h = record->heightF;
  if (angle != 0) {
    float sineF = 0, cosineF = 0;
    ComputeSinCos(static_cast<float>(angle), &sineF, &cosineF);
    const double sine = sineF, cosine = cosineF;
    if (scaleX != 1 || scaleY != 1) {
      return RenderScaledRotatedCorners<double>(x, y, cx, cy, scaleX, scaleY, sine, cosine, w, h, graph, trans,
                                                turnX, turnY);
    }
    // Puts the graph's centre where it lands after turning about the pivot. Example: a 64 × 32
    // graph, pivot (0, 0), quarter turn (cos 0, sin 1) puts the centre at (x − 16, y + 32).
    const double dx = w * 0.5 - cx;
    const double dy = h * 0.5 - cy;
    return RenderGraphRotatedF(static_cast<float>(cosine * dx - sine * dy + x),
                               static_cast<float>(cosine * dy + sine * dx + y), 1.0, angle, graph, trans, turnX,
                               turnY);
  }
  const double x1 = x - scaleX * cx;
  const double x2 = x1 + w * scaleX;
  const double y1 = y - scaleY * cy;
  const double y2 = y1 + h * scaleY;
  // Each turn flag swaps the stretched box's edges on its axis.
  return RenderGraphStretchedF(static_cast<float>(turnX ? x2 : x1), static_cast<float>(turnY ? y2 : y1),
                               static_cast<float>(turnX ? x1 : x2), static_cast<float>(turnY ? y1 : y2), graph,
                               trans);
}

int RenderGraphRotatedXYFast(float x, float y, float cx, float cy, float scaleX, float scaleY, float angle,
                             int graph, int trans, int turnX, int turnY) {
  if (angle == 0 && scaleX == 1 && scaleY == 1) return RenderGraphFlippedF(x - cx, y - cy, graph, trans, turnX, turnY);
  const GraphRecord* record = LookupGraphRecord(graph, 0);
  if (record == nullptr) return -1;
  const float w = record->widthF;
  const float h = record->heightF;
  if (angle != 0) {
    float sine = 0, cosine = 0;
    // The fast form takes its sine from the table and works in float throughout.
    TableSinCos(angle, &sine, &cosine);
    if (scaleX != 1 || scaleY != 1) {
      return RenderScaledRotatedCorners<float>(x, y, cx, cy, scaleX, scaleY, sine, cosine, w, h, graph, trans,
                                               turnX, turnY);
    }
    const float dx = w * 0.5f - cx;
    const float dy = h * 0.5f - cy;
    return RenderGraphRotatedFastF(cosine * dx - sine * dy + x, cosine * dy + sine * dx + y, 1.0f, angle, graph,
                                   trans, turnX, turnY);
  }
  const float x1 = x - scaleX * cx;
  const float x2 = x1 + w * scaleX;
  const float y1 = y - scaleY * cy;
  const float y2 = y1 + h * scaleY;
  return RenderGraphStretchedF(turnX ? x2 : x1, turnY ? y2 : y1, turnX ? x1 : x2, turnY ? y1 : y2, graph, trans);
}

// ---- four corners and quad lists ----

int RenderGraphQuadF(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4, int graph,
                     int trans) {
  return RenderGraphQuadCore(x1, y1, x2, y2, x3, y3, x4, y4, graph, trans, 0);
}

int RenderGraphQuadCore(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4, int graph,
                        int trans, int intPosFlag) {
  if (DrawSettings.drawingSuspended) return 0;
  WaitIfWindowInactive();
  GraphDraw d;
  if (PrepareGraphDraw(graph, true, &d) < 0) return -1;
  // The device and the software path take the corners row by row: 1, 2, 4, 3.
  auto draw = [&] {
    // The public corner order goes round the quad, so corners 3 and 4 are swapped for the paths.
    if (d.texture) return DrawGraphQuadHw(x1, y1, x2, y2, x4, y4, x3, y3, d.graph, d.blendGraph, trans, intPosFlag);
    return SoftRenderGraphQuadF(x1, y1, x2, y2, x4, y4, x3, y3, d.graph, trans);
  };
  return DrawWithProtection(
      d.emulate,
      [&] {
        BaseImageRect rect{0x0FFFFFFF, 0x0FFFFFFF, 0, 0};
        const float xs[4] = {x1, x2, x3, x4};
        const float ys[4] = {y1, y2, y3, y4};
        for (int i = 0; i < 4; ++i) {
          // The protected box is built from the truncated corner positions.
          const int px = TruncateDoubleToInt(xs[i]);
          const int py = TruncateDoubleToInt(ys[i]);
          rect.left = std::min(rect.left, px);
          rect.top = std::min(rect.top, py);
          rect.right = std::max(rect.right, px);
          rect.bottom = std::max(rect.bottom, py);
        }
        // The triangles' rows include their right edge's column.
        rect.right = Saturate(static_cast<std::int64_t>(rect.right) + 1);
        return rect;
      },
      draw);
}

// Draws a list of quads with four vertices each. A count of zero or less is a no-op that still
// runs the preparation. The protected box spans every vertex, widened by one pixel on each side.
int RenderGraphVertexQuads(const GraphVertexQuadList* list) {
  if (!LibrarySystem.initialised) return -1;
  if (DrawSettings.drawingSuspended) return 0;
  WaitIfWindowInactive();
  if (list == nullptr) return -1;
  GraphDraw d;
  if (PrepareGraphDraw(list->graph, true, &d) < 0) return -1;
  if (list->count <= 0) return 0;
  if (list->vertices == nullptr) return -1;
  auto draw = [&] {
    if (d.texture) return DrawVertexQuadsHw(list, d.graph, d.blendGraph);
    return SoftRenderGraphVertexQuads(list, d.graph);
  };
  return DrawWithProtection(
      d.emulate,
      [&] {
        BaseImageRect rect{0x0FFFFFFF, 0x0FFFFFFF, 0, 0};
        // The vertex count is worked out in 64 bits so that a large quad count cannot overflow.
        const std::int64_t vertexCount = static_cast<std::int64_t>(list->count) * 4;
        for (std::int64_t i = 0; i < vertexCount; ++i) {
          const int px = TruncateDoubleToInt(list->vertices[i].x);
          const int py = TruncateDoubleToInt(list->vertices[i].y);
          rect.left = std::min(rect.left, px);
          rect.top = std::min(rect.top, py);
          rect.right = std::max(rect.right, px);
          rect.bottom = std::max(rect.bottom, py);
        }
        return BaseImageRect{Saturate(static_cast<std::int64_t>(rect.left) - 1),
                             Saturate(static_cast<std::int64_t>(rect.top) - 1),
                             Saturate(static_cast<std::int64_t>(rect.right) + 1),
                             Saturate(static_cast<std::int64_t>(rect.bottom) + 1)};
      },
      draw);
}

// ---- tiled ----

namespace {

// The device body: every tile of the grid that can reach the draw area, as
// one quad each.
int RenderGraphTiledQuads(const draw_path::TileGrid& grid, GraphRecord* graph, GraphRecord* blendGraph, int trans) {
  Enter2DDrawMode();
  // Each tile that can reach the draw area is sent as its own device quad.
  draw_path::WalkTiles(grid, [&](const draw_path::TileCorners& c) {
    DrawGraphQuadHw(static_cast<float>(c.tl[0]), static_cast<float>(c.tl[1]), static_cast<float>(c.tr[0]),
                    static_cast<float>(c.tr[1]), static_cast<float>(c.bl[0]), static_cast<float>(c.bl[1]),
                    static_cast<float>(c.br[0]), static_cast<float>(c.br[1]), graph, blendGraph, trans, 1);
  });
  Enter2DDrawMode();
  return 0;
}

}  // namespace

// Tiles a graph over a rectangle. A zero-width or zero-height rectangle, or a grid that cannot be
// built, returns 0 and draws nothing. While the tiles are drawn, the draw area is the grid
// rectangle, so tiles are clipped to it. The previous area is restored afterwards.
int RenderGraphTiled(int x1, int y1, int x2, int y2, int offsetX, int offsetY, double scale, double angle,
                     int graph, int trans) {
  WaitIfWindowInactive();
  GraphRecord* record = LookupGraphRecord(graph, 0);
  if (record == nullptr || record->source == nullptr) return -1;
  if (x1 == x2 || y1 == y2) return 0;
  GraphRecord* blend = DrawSettings.blendGraph >= 1 ? LookupGraphRecord(DrawSettings.blendGraph, 0) : nullptr;
  const bool texture = record->source->format.isTexture != 0;
  const bool emulate = draw_path::NeedsSubtractEmulation(texture);

  draw_path::TileGrid grid;
  if (!draw_path::MakeTileGrid(x1, y1, x2, y2, offsetX, offsetY, scale, angle, record->width, record->height,
                               &grid)) {
    return 0;
  }
  auto draw = [&] {
    const DrawArea saved = DrawSettings.drawArea;
    ChangeDrawArea(grid.left, grid.top, grid.right, grid.bottom);
    // The suspension check sits inside the area change so that the saved area is restored either
    // way.
    if (!DrawSettings.drawingSuspended) {
      if (texture) {
        RenderGraphTiledQuads(grid, record, blend, trans);
      } else {
        SoftRenderGraphTiled(grid, record, trans);
      }
    }
    ChangeDrawArea(saved.left, saved.top, saved.right, saved.bottom);
    if (texture) Enter2DDrawMode();
    return 0;
  };
  // The rectangle is sorted before it is clamped: an inverted one would make
  // the masked-draw bracket empty and let the tiles through the mask.
  return DrawWithProtection(emulate, [&] { return ClampedRect(grid.left, grid.top, grid.right, grid.bottom); },
                            draw);
}

}  // namespace MdLib

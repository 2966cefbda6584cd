// Draw target and draw area. Switching the target moves everything that
// depends on it at once: the software target image, the draw area, the mask
// screen's size and the 3-D view. Every check that can refuse a target runs
// before the first of those changes, so a refused switch leaves the old
// target whole.
#include <algorithm>

#include "MdGraphics.h"
#include "MdGraphicsScreen.h"
#include "MdGraphicsState.h"

namespace MdLib {

namespace {

// Fallback screen size that ScreenSize reports when there is neither a software back image with a
// positive size nor a positive mode size.
constexpr int kDefaultScreenWidth = 640;
constexpr int kDefaultScreenHeight = 480;

// Set only by SetSoftwareScreenImages. ScreenSize takes its size from here, and the software
// target falls back to it for every screen code except a front buffer that has its own image.
MEMIMG* g_screenBack = nullptr;
MEMIMG* g_screenFront = nullptr;
// Recomputed by RouteSoftwareTarget and handed out by GetSoftwareDrawTargetImage. It is null when
// the stored graph handle no longer resolves.
MEMIMG* g_softTarget = nullptr;

// The four screen codes. Every other value reaching ChangeDrawTarget or RouteSoftwareTarget is
// treated as a graph handle.
bool IsScreenCode(int target) {
  return target == DRAW_TARGET_FRONT || target == DRAW_TARGET_BACK || target == DRAW_TARGET_SCREEN_3 ||
         target == DRAW_TARGET_SCREEN_16;
}

// Order of preference: the software back image's own size, then the mode size, then the 640x480
// default. A back image with a zero side is skipped, not reported.
void ScreenSize(int* width, int* height) {
  const GraphicsSystemState& g = GraphicsSystem;
  if (g_screenBack != nullptr && g_screenBack->width > 0 && g_screenBack->height > 0) {
    *width = g_screenBack->width;
    *height = g_screenBack->height;
  } else if (g.screenWidth > 0 && g.screenHeight > 0) {
    // A hardware back end keeps no software screen image: the screen is as
    // large as the mode says.
    *width = g.screenWidth;
    *height = g.screenHeight;
  } else {
    *width = kDefaultScreenWidth;
    *height = kDefaultScreenHeight;
  }
}

MEMIMG* ScreenImageFor(int target) {
  // A front buffer with no image of its own draws into the back image.
  if (target == DRAW_TARGET_FRONT && g_screenFront != nullptr) return g_screenFront;
  return g_screenBack;
}

// The image software drawing writes to for the stored target: the mask
// screen while the mask is active, else the graph's or the screen's image.
void RouteSoftwareTarget() {
  // A missing service counts the same as no active mask.
  MEMIMG* mask = GraphicsStateServices.activeMaskImage != nullptr ? GraphicsStateServices.activeMaskImage()
                                                                  : nullptr;
  const int target = DrawSettings.targetSlots[0].handle;
  if (mask != nullptr) {
    g_softTarget = mask;
  } else if (IsScreenCode(target)) {
    g_softTarget = ScreenImageFor(target);
  } else {
    // A handle that no longer resolves leaves software drawing with a null destination.
    GraphRecord* graph = LookupGraphRecord(target, 1);
    g_softTarget = graph != nullptr ? GetGraphMemImg(graph) : nullptr;
  }
}

}  // namespace

int SetSoftwareScreenImages(MEMIMG* back, MEMIMG* front) {
  g_screenBack = back;
  g_screenFront = front;
  // Re-routing happens only once drawing has started and only for the software path. Before that
  // the stored target is not yet meaningful.
  if (DrawSettings.started && !IsHardwareDrawing()) RouteSoftwareTarget();
  return 0;
}

MEMIMG* GetSoftwareDrawTargetImage() { return g_softTarget; }

// DRAW_TARGET_STORED reports the size recorded by the last target change, not a recomputed one.
// Negative codes other than the handled ones fail with -1.
int QueryDrawTargetSize(int target, int* width, int* height) {
  if (target == DRAW_TARGET_STORED) {
    *width = DrawSettings.targetWidth;
    *height = DrawSettings.targetHeight;
    return 0;
  }
  if (target == DRAW_TARGET_FRONT || target == DRAW_TARGET_BACK) {
    ScreenSize(width, height);
    return 0;
  }
  if (target < 0) return -1;
  GraphRecord* graph = GetGraphRecord(target);
  if (graph == nullptr) return -1;
  // The mip level counts only when the queried graph is the current slot-0 target. For example, a
  // 256x128 graph bound at mip 2 reports 64x32, and the same graph queried while not bound reports
  // 256x128.
  const int mip = DrawSettings.targetSlots[0].handle == target ? DrawSettings.targetSlots[0].mipLevel : 0;
  if (mip > 0) return ComputeMipLevelSize(graph->width, graph->height, mip, width, height) < 0 ? -1 : 0;
  *width = graph->width;
  *height = graph->height;
  return 0;
}

int ChangeDrawTarget(int target) {
  DrawSettingsInfo& s = DrawSettings;
  // A switch before drawing has started is refused outright.
  if (!s.started) return -1;
  WaitIfWindowInactive();

  GraphRecord* graph = nullptr;
  if (!IsScreenCode(target)) {
    graph = target >= 0 ? GetGraphRecord(target) : nullptr;
    // A graph target must resolve, have a source block and use a drawable format. Any failure here
    // returns before any state has changed.
    if (graph == nullptr || graph->source == nullptr || !graph->source->format.drawable) return -1;
    // The software renderer cannot write into an image with alpha; refuse
    // before the target, the mask and the view have moved.
    if (!IsHardwareDrawing()) {
      const MEMIMG* image = GetGraphMemImg(graph);
      if (image == nullptr || image->block == nullptr || image->block->hasAlpha) return -1;
    }
  }

  // Copied before slot 0 is overwritten, because the hardware switch needs the old surface and mip
  // level.
  const RenderTargetSlot oldSlot = s.targetSlots[0];
  const int oldTarget = oldSlot.handle;
  // Leaving the front buffer presents it. The hardware path first makes sure a sub back buffer
  // exists.
  if (oldTarget == DRAW_TARGET_FRONT) {
    if (IsHardwareDrawing()) EnsureSubBackBufferHw(1);
    if (GraphicsStateServices.screenFlip != nullptr) GraphicsStateServices.screenFlip();
  }

  // The back ends' own screen codes keep the size already recorded.
  int width = s.targetWidth;
  int height = s.targetHeight;
  if (graph != nullptr) {
    width = graph->width;
    height = graph->height;
  } else if (target == DRAW_TARGET_FRONT || target == DRAW_TARGET_BACK) {
    ScreenSize(&width, &height);
  }

  // The mask use flag is saved and cleared while the mask screen is rebuilt at the new size, then
  // restored once the target and view have moved.
  const int maskUse =
      GraphicsStateServices.getMaskScreenUseFlag != nullptr ? GraphicsStateServices.getMaskScreenUseFlag() : 0;
  if (GraphicsStateServices.setMaskScreenUseFlag != nullptr) GraphicsStateServices.setMaskScreenUseFlag(0);
  if (GraphicsStateServices.recreateMaskScreen != nullptr) GraphicsStateServices.recreateMaskScreen(width, height);

  // A plain target change always binds surface 0 at mip 0.
  s.targetSlots[0] = RenderTargetSlot{target, 0, 0};
  s.targetWidth = width;
  s.targetHeight = height;
  IsDrawScreenRenderTextureHw();
  if (IsHardwareDrawing()) {
    GraphRecord* oldGraph = IsScreenCode(oldTarget) ? nullptr : LookupGraphRecord(oldTarget, 1);
    SetRenderTargetSlotHw(target, oldSlot.surface, oldSlot.mipLevel, graph, oldGraph, nullptr, nullptr);
  } else {
    RouteSoftwareTarget();
  }

  // The back ends' own screen codes have no size here: their draw area
  // stays as it was.
  if (target == DRAW_TARGET_SCREEN_3 || target == DRAW_TARGET_SCREEN_16) {
    ChangeDrawArea(0, 0, 0, 0);
  } else {
    ChangeDrawArea(0, 0, width, height);
  }
  // This runs after the draw area because the frustum rebuilt inside it reads the new area and the
  // suspended flag.
  ResetViewForTarget(width, height);

  if (GraphicsStateServices.setMaskScreenUseFlag != nullptr) {
    GraphicsStateServices.setMaskScreenUseFlag(maskUse);
    // Restoring the flag can make the mask active again, so the software destination is chosen
    // once more.
    if (!IsHardwareDrawing()) RouteSoftwareTarget();
  }
  AfterDrawScreenChangeHw(target);
  return 0;
}

int ChangeDrawArea(int left, int top, int right, int bottom) {
  DrawSettingsInfo& s = DrawSettings;
  DrawTransformsInfo& t = DrawTransforms;
  // Pending batched draws are flushed first so they still clip to the old area.
  FlushDrawBatch();
  if (GraphicsStateServices.endPendingMaskedDraw != nullptr) GraphicsStateServices.endPendingMaskedDraw(&s.drawArea);

  int width = 0;
  int height = 0;
  // The area is bounded by the stored target's size. A failed size query leaves the old area
  // untouched.
  if (QueryDrawTargetSize(s.targetSlots[0].handle, &width, &height) < 0) return -1;

  // Reversed corners are swapped and each edge is clamped into [0, size]. For example, (700, -10,
  // 100, 50) on 640x480 becomes left 100, right 640, top 0, bottom 50.
  if (right < left) std::swap(left, right);
  if (bottom < top) std::swap(top, bottom);
  left = std::clamp(left, 0, std::max(width, 0));
  right = std::clamp(right, 0, std::max(width, 0));
  top = std::clamp(top, 0, std::max(height, 0));
  bottom = std::clamp(bottom, 0, std::max(height, 0));

  s.drawArea = DrawArea{left, top, right, bottom};
  s.drawAreaF[0] = static_cast<float>(left);
  s.drawAreaF[1] = static_cast<float>(top);
  s.drawAreaF[2] = static_cast<float>(right);
  s.drawAreaF[3] = static_cast<float>(bottom);
  const BaseImageRect clip{left, top, right, bottom};
  SetSoftDrawClipRect(&clip);

  // An empty area suspends drawing and leaves the previous viewport matrices in place.
  if (left == right || top == bottom) {
    s.drawingSuspended = 1;
    return 0;
  }
  s.drawingSuspended = 0;
  const double areaWidth = right - left;
  const double areaHeight = bottom - top;
  // The viewport is centred on the area. Area (100, 0, 640, 50) gives centre (370, 25) and size
  // 540x50.
  BuildViewportMat4D(&s.areaViewport, areaWidth * 0.5 + left, areaHeight * 0.5 + top, areaWidth, areaHeight);
  InvertMat4D(&s.areaViewportInverse, &s.areaViewport);
  ConvertMat4DToF(&s.areaViewportF, &s.areaViewport);
  ConvertMat4DToF(&s.areaViewportInverseF, &s.areaViewportInverse);
  // Clearing these flags makes the next Enter2DDrawMode or Enter3DDrawMode upload its matrices
  // again.
  t.device2DMode = 0;
  t.applied3D = 0;
  t.projectionApplied = 0;

  if (IsHardwareDrawing()) ApplyDrawAreaHw(left, top, right, bottom);
  return 0;
}

int AttachRenderTargetSlot(int slot, int graph, int surface, int mipLevel) {
  // Without a device only slot 0 exists.
  const int slotCount = IsHardwareDrawing() ? RENDER_TARGET_SLOT_COUNT : 1;
  if (slot < 0 || slot >= slotCount) return -1;
  // A plain slot-0 bind takes the full ChangeDrawTarget path, with its checks, mask and view
  // handling.
  if (slot == 0 && surface == 0 && mipLevel == 0) return ChangeDrawTarget(graph);
  // On the software path only that plain slot-0 form is accepted.
  if (!IsHardwareDrawing()) return -1;

  DrawSettingsInfo& s = DrawSettings;
  // The slot is stored before the size query, so the query sees this mip level. A 512x512 graph at
  // mip 1 yields 256x256. A failed query keeps the old size.
  s.targetSlots[slot] = RenderTargetSlot{graph, surface, mipLevel};
  if (slot == 0) {
    int width = 0;
    int height = 0;
    if (QueryDrawTargetSize(graph, &width, &height) == 0) {
      s.targetWidth = width;
      s.targetHeight = height;
    }
  }
  IsDrawScreenRenderTextureHw();
  if (BindGraphAsRenderTargetHw(slot, graph, surface, mipLevel) < 0) return -1;
  if (slot == 0) {
    // The area and view follow the new size only for slot 0. Other slots leave them as they are.
    ChangeDrawArea(0, 0, s.targetWidth, s.targetHeight);
    ResetViewForTarget(s.targetWidth, s.targetHeight);
  }
  return 0;
}

}  // namespace MdLib

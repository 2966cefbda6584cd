// Device loss and graph restore. A lost device takes every texture's pixels
// with it; once the back end has its device objects back, each graph is
// filled again from the source its load kept (a file, image-file memory or a
// copied base image), or a program's own restore routine re-creates its
// images instead.
//
// One restore pass holds the images of the last source it loaded until a
// graph with another source comes: the cells of a divided sheet and the
// graphs cut from one load share one source, and sit next to each other in
// the handle table, so each file is read once per pass.
#include "MdGraphRestore.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "MdASyncLoad.h"
#include "MdBaseImage.h"
#include "MdBaseImageLoad.h"
#include "MdFont.h"
#include "MdGraphics.h"
#include "MdGraphicsScreen.h"
#include "MdHandle.h"
#include "MdLog.h"
#include "MdMemImg.h"
#include "MdSystem.h"
#include "MdThreadWin.h"
#include "MdWindow.h"

namespace MdLib {

GraphicsRestoreBackEndHooks Direct3D9Restore = {};
GraphicsRestoreBackEndHooks Direct3D11Restore = {};

namespace {

// The installed routine; null until a program installs one.
GraphRestoreCallback g_restoreCallback = nullptr;

// Source-block format codes of the block-compressed textures: a block of
// these is uploaded as a whole, once for all the graphs it serves.
constexpr int kFirstCompressedFormat = 12;
constexpr int kLastCompressedFormat = 18;

const GraphicsRestoreBackEndHooks* RunningRestoreHooks() {
  if (GraphicsApiType == 1) return &Direct3D9Restore;
  if (GraphicsApiType == 2) return &Direct3D11Restore;
  return nullptr;
}

bool SameText(const WCHAR* a, const WCHAR* b) {
  if (a == nullptr || b == nullptr) return a == b;
  while (*a != 0 && *a == *b) {
    ++a;
    ++b;
  }
  return *a == *b;
}

// The images loaded for one kind of source (files or memory), kept for the
// graphs that follow with the same source.
struct HeldImages {
  bool held = false;
  bool hasAlpha = false;
  BASEIMAGE image{};
  BASEIMAGE alpha{};
  // What they were loaded from.
  const WCHAR* fileName = nullptr;
  const void* memory = nullptr;
  const void* alphaMemory = nullptr;
  int reverse = 0;
  int premultiply = 0;

  void Free() {
    if (!held) return;
    DisposeBaseImage(&image);
    if (hasAlpha) DisposeBaseImage(&alpha);
    *this = HeldImages{};
  }
  bool MatchesFile(const GraphReloadSource& source) const {
    return held && SameText(fileName, source.fileName) && reverse == source.reverse &&
           premultiply == source.premultiply;
  }
  bool MatchesMemory(const GraphReloadSource& source) const {
    return held && memory == source.memory && alphaMemory == source.alphaMemory && reverse == source.reverse &&
           premultiply == source.premultiply;
  }
  // Loads the source's file or memory; false (nothing held) on failure.
  bool Load(const GraphReloadSource& source) {
    Free();
    ImageLoadParams params;
    InitImageLoadParams(&params, 0);
    params.premultiplyFlag = source.premultiply;
    const bool fromMemory = source.fileName == nullptr;
    const int alphaSource = fromMemory ? (source.alphaMemory != nullptr ? 1 : 2) : 0;
    const int result = LoadBaseImageWithAlphaImage(
        &params, source.fileName, source.memory, static_cast<std::size_t>(fromMemory ? source.memorySize : 0),
        fromMemory ? 1 : 0, source.alphaMemory, static_cast<std::size_t>(source.alphaMemorySize), alphaSource,
        &image, &alpha, source.reverse, source.loadOption);
    if (result < 0) {
      image = BASEIMAGE{};
      alpha = BASEIMAGE{};
      return false;
    }
    held = true;
    hasAlpha = result == 0;
    fileName = source.fileName;
    memory = source.memory;
    alphaMemory = source.alphaMemory;
    reverse = source.reverse;
    premultiply = source.premultiply;
    return true;
  }
};

// The graph records of the used handle range, one at a time (the range is
// re-read at every step, so deletions on the way are seen).
template <typename Visit>
void ForEachGraph(Visit visit) {
  HandleTypeInfo& info = HandleTypeTable[HANDLETYPE_GRAPH];
  if (!info.Initialized || info.Slots == nullptr) return;
  for (int index = info.LowestSlot < 0 ? 0 : info.LowestSlot; index <= info.HighestSlot && index < info.MaxCount;
       ++index) {
    auto* graph = reinterpret_cast<GraphRecord*>(info.Slots[index]);
    if (graph != nullptr) visit(graph);
  }
}

// The front end's own restore of a hardware back end that has no restore of
// its own: the graph textures are released and made again through the
// texture dispatch, then filled.
int RecreateGraphTexturesAndRefill() {
  FlushPendingDraws();
  DeleteDeviceBoundGraphs();
  // Each block once, however many graphs it serves; restored is scratch state
  // that the refill below clears again.
  ForEachGraph([](GraphRecord* graph) {
    if (graph->source != nullptr) graph->source->restored = 0;
  });
  ForEachGraph([](GraphRecord* graph) {
    GraphSourceBlock* block = graph->source;
    if (block == nullptr || block->restored || !block->format.isTexture) return;
    block->restored = 1;
    ReleaseGraphTextures(block);
    CreateGraphTextures(block, 0);
  });
  return RestoreAllGraphs();
}

// The reload from sources in the routine's own shape.
void ReloadFromSources() { RestoreGraphsFromSources(); }

// The software screen takes a new mode: -1 keeps a value. The screen images
// are made again at the new size and depth, and the draw target and area
// measured on them; when that fails the old mode is put back. 0 or -1.
int ChangeSoftwareScreen(int width, int height, int bits, int refreshRate) {
  GraphicsSystemState& g = GraphicsSystem;
  if (width == -1) width = g.screenWidth;
  if (height == -1) height = g.screenHeight;
  if (bits == -1) bits = g.bitDepth;
  if (refreshRate == -1) refreshRate = g.refreshRate;
  if (width <= 0 || height <= 0 || (bits != 16 && bits != 32)) return -1;
  const bool remake = g.initialised && (width != g.screenWidth || height != g.screenHeight || bits != g.bitDepth);
  const int oldWidth = g.screenWidth, oldHeight = g.screenHeight, oldBits = g.bitDepth;
  auto apply = [&](int w, int h, int b) {
    StoreScreenSize(w, h);
    g.bitDepth = b;
    SetScreenColorCodeMode(0, b);
    SetMemImgDefaultColorType(b != 16 ? MEMIMG_COLORTYPE_XRGB8 : MEMIMG_COLORTYPE_R5G6B5);
  };
  g.refreshRate = refreshRate;
  if (!remake) {
    apply(width, height, bits);
    return 0;
  }
  ReleaseScreenMemImgs();
  apply(width, height, bits);
  int result = 0;
  if (CreateScreenMemImgs() < 0) {
    apply(oldWidth, oldHeight, oldBits);
    CreateScreenMemImgs();
    result = -1;
  }
  const RenderTargetSlot slot = DrawSettings.targetSlots[0];
  AttachRenderTargetSlot(0, slot.handle, slot.surface, slot.mipLevel);
  ChangeDrawArea(0, 0, g.screenWidth, g.screenHeight);
  return result;
}

// ---- window entries ----

int HasGraphRestoreCallbackHook() { return HasGraphRestoreCallback(); }
void CheckD3D9DeviceLostHook() { CheckD3D9DeviceLost(); }
void RestoreGraphicsSystemHook() { RestoreGraphicsSystem(); }
void ReleaseDeviceObjectsHook() { ReleaseDeviceObjectsForReset(); }

}  // namespace

int FlushPendingDraws() {
  // The batch flush already runs a held-back model draw after the vertices.
  return FlushDrawBatch();
}

int DeleteDeviceBoundGraphs() {
  HandleTypeInfo& info = HandleTypeTable[HANDLETYPE_GRAPH];
  if (!info.Initialized || info.Slots == nullptr) return 0;
  for (int index = info.LowestSlot < 0 ? 0 : info.LowestSlot; index <= info.HighestSlot && index < info.MaxCount;
       ++index) {
    auto* graph = reinterpret_cast<GraphRecord*>(info.Slots[index]);
    if (graph != nullptr && graph->source != nullptr && graph->deviceBound != 0) DeleteGraph(graph->header.Handle);
  }
  return 0;
}

int RestoreGraphsFromSources() {
  AddLogTextUTF16(u"グラフィックを復帰します\n");
  ForEachGraph([](GraphRecord* graph) {
    if (graph->source != nullptr) graph->source->restored = 0;
  });

  HeldImages fileImages;
  HeldImages memoryImages;
  ForEachGraph([&](GraphRecord* listed) {
    // A graph still loading is completed first (a failed load leaves no graph).
    GraphRecord* graph = LookupGraphRecord(listed->header.Handle, 0);
    if (graph == nullptr) return;
    const GraphReloadSource* source = graph->reloadSource;
    GraphSourceBlock* block = graph->source;
    if (source == nullptr || block == nullptr || block->restored) return;
    const int handle = graph->header.Handle;
    const bool wholeBlock = block->formatCode >= kFirstCompressedFormat && block->formatCode <= kLastCompressedFormat;

    const BASEIMAGE* image = nullptr;
    const BASEIMAGE* alpha = nullptr;
    if (source->fileName != nullptr) {
      if (!fileImages.MatchesFile(*source) && !fileImages.Load(*source)) {
        AddLogFormatUTF16(u"Image File Load Error : %s", source->fileName);
        return;
      }
      image = &fileImages.image;
      alpha = fileImages.hasAlpha ? &fileImages.alpha : nullptr;
    } else if (source->memory != nullptr) {
      if (!memoryImages.MatchesMemory(*source) && !memoryImages.Load(*source)) {
        AddLogTextUTF16(u"メモリからの画像データのローができませんでした");
        return;
      }
      image = &memoryImages.image;
      alpha = memoryImages.hasAlpha ? &memoryImages.alpha : nullptr;
    } else if (source->image != nullptr) {
      image = source->image;
      alpha = source->alphaImage;
    } else {
      return;
    }

    if (wholeBlock) {
      const BaseImageRect rect{0, 0, image->width, image->height};
      TransferImageToGraph(&rect, 0, 0, handle, image, alpha, 0, 0, 1, nullptr);
      block->restored = 1;
    } else {
      // The colour key as the graph's own load applied it, so the graph gets
      // back exactly the pixels it had.
      TransferImageToGraphFromOffset(image, alpha, graph->srcPosX, graph->srcPosY, handle,
                                     source->loadOption == 0 ? 1 : 0, nullptr);
    }
  });

  fileImages.Free();
  memoryImages.Free();
  AddLogTextUTF16(u"グラフィックの復帰が完了しました\n");
  return 0;
}

int RestoreAllGraphs() {
  const int asyncWas = IsAsyncLoadEnabled();
  SetAsyncLoadEnabled(0);
  if (g_restoreCallback != nullptr) {
    g_restoreCallback();
  } else {
    RestoreGraphsFromSources();
  }
  RebuildAllFonts();
  SetAsyncLoadEnabled(asyncWas);
  return 0;
}

int RestoreOrChangeGraphicsSetup(int change, int width, int height, int bits, int refreshRate) {
  // No loading job may run while the device objects are released and made again.
  while (GetAsyncLoadJobCount() > 0) {
    ServeMainThreadRequests();
    SleepMilliseconds(MainWindow.processorCount > 1 ? 0 : 2);
  }

  GraphicsSystemState& g = GraphicsSystem;
  if (GraphicsHardwareActive) {
    const GraphicsRestoreBackEndHooks* hooks = RunningRestoreHooks();
    if (hooks != nullptr && hooks->restoreGraphicsSystem != nullptr) {
      return hooks->restoreGraphicsSystem(change, width, height, bits, refreshRate);
    }
    // Without a restore of its own the back end keeps its device: the same
    // mode can be set up again, another one cannot.
    if (change == 1) return -1;
    return RecreateGraphTexturesAndRefill();
  }

  // The software path: its graphs are memory images and lose nothing; only
  // the display's objects are made again.
  if (SoftwareDisplay.releaseDirectDrawObject != nullptr) SoftwareDisplay.releaseDirectDrawObject();
  if (change == 1 && ChangeSoftwareScreen(width, height, bits, refreshRate) < 0) return -1;
  g.resolutionModeEffective = g.resolutionModeRequested;
  if (SoftwareDisplay.createDirectDrawObject != nullptr && SoftwareDisplay.createDirectDrawObject() < 0) return -1;
  if (SoftwareDisplay.changeDisplayModeNow != nullptr && SoftwareDisplay.changeDisplayModeNow() < 0) {
    if (SoftwareDisplay.releaseDirectDrawObject != nullptr) SoftwareDisplay.releaseDirectDrawObject();
    return -1;
  }
  if (SoftwareDisplay.measureVSyncInterval != nullptr) SoftwareDisplay.measureVSyncInterval();
  return 0;
}

int RestoreGraphicsSystem() {
  RestoreOrChangeGraphicsSetup(0, -1, -1, -1, -1);
  return 0;
}

void CheckD3D9DeviceLost() {
  if (GraphicsApiType != 1 || !IsDeviceCreated()) return;
  if (Direct3D9Restore.endOpenScene != nullptr) Direct3D9Restore.endOpenScene();
  if (Direct3D9Restore.isDeviceLost != nullptr && Direct3D9Restore.isDeviceLost() != 0) RestoreGraphicsSystem();
}

void ReleaseDeviceObjectsForReset() {
  const GraphicsRestoreBackEndHooks* hooks = RunningRestoreHooks();
  if (hooks != nullptr && hooks->releaseDeviceObjects != nullptr) hooks->releaseDeviceObjects();
}

KeptDrawState KeepDrawStateForRestore() {
  KeptDrawState kept{};
  std::copy(std::begin(DrawSettings.targetSlots), std::end(DrawSettings.targetSlots), kept.slots);
  kept.area = DrawSettings.drawArea;
  kept.transforms = DrawTransforms;
  return kept;
}

void PutBackDrawTransforms(const KeptDrawState& kept) {
  ChangeDrawArea(kept.area.left, kept.area.top, kept.area.right, kept.area.bottom);
  const DrawTransformsInfo& t = kept.transforms;
  DrawTransformsInfo& now = DrawTransforms;
  now.cameraPosition = t.cameraPosition;
  now.cameraTarget = t.cameraTarget;
  now.cameraUp = t.cameraUp;
  now.screenCenterX = t.screenCenterX;
  now.screenCenterY = t.screenCenterY;
  now.projectionMode = t.projectionMode;
  now.projectionNear = t.projectionNear;
  now.projectionFar = t.projectionFar;
  now.aspectMultiplier = t.aspectMultiplier;
  now.fieldOfView = t.fieldOfView;
  now.orthoSize = t.orthoSize;
  now.projectionSource = t.projectionSource;
  SetWorldTransform(&t.world);
  SetViewTransform(&t.view);
  ApplyProjectionMatrix(&t.projection);
  SetViewportTransform(&t.viewport);
}

void ReattachFurtherTargetSlots(const KeptDrawState& kept) {
  const int count = std::min(GraphicsDeviceCaps.renderTargetNum, RENDER_TARGET_SLOT_COUNT);
  for (int slot = 1; slot < count; ++slot) {
    const RenderTargetSlot& s = kept.slots[slot];
    AttachRenderTargetSlot(slot, s.handle, s.surface, s.mipLevel);
  }
}

int SetGraphRestoreCallback(GraphRestoreCallback callback) {
  g_restoreCallback = callback != nullptr ? callback : ReloadFromSources;
  return 0;
}

int HasGraphRestoreCallback() { return g_restoreCallback != nullptr ? 1 : 0; }

void ClearGraphRestoreCallback() { g_restoreCallback = nullptr; }

int InstallGraphRestore() {
  WindowGraphicsHooks& w = WindowGraphics;
  w.hasGraphRestoreCallback = HasGraphRestoreCallbackHook;
  w.checkD3D9DeviceLost = CheckD3D9DeviceLostHook;
  w.restoreGraphicsSystem = RestoreGraphicsSystemHook;
  w.releaseDeviceObjectsForReset = ReleaseDeviceObjectsHook;
  return 0;
}

}  // namespace MdLib

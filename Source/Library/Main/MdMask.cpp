// The mask screen, the masked-draw bracket and mask handles. The one shaping
// decision: on the MEMIMG path the draw goes into the real target and the
// bracket puts back the protected pixels it saved, so the software draw
// target never has to be re-routed (see MdMask.h); the device path only
// forwards to the back end, which keeps its own copy of the map.
#include "MdMask.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "MdASyncLoad.h"
#include "MdBase.h"
#include "MdChar.h"
#include "MdGraphics.h"
#include "MdGraphicsState.h"
#include "MdLog.h"
#include "MdMemory.h"
#include "MdSystem.h"

namespace MdLib {

// The one mask-screen state every function here reads and writes; InitializeMaskManager and
// TerminateMaskManager overwrite all of it with a fresh value.
MaskScreen MaskScreenData{};
// RunningMaskBackEnd picks one of these two tables by GraphicsApiType; any entry left null is
// skipped by DispatchMask, which then returns 0.
MaskBackEndHooks Direct3D9MaskBackEnd{};
MaskBackEndHooks Direct3D11MaskBackEnd{};

namespace {

// Path buffers are this many WCHAR units; TranscodeString is given their size in bytes,
// sizeof(wide), not this count.
constexpr int kPathChars = 2048;

// ---- dispatch ----

const MaskBackEndHooks* RunningMaskBackEnd() {
  // 1 selects the Direct3D 9 table and 2 the Direct3D 11 table; any other value gives null, so
  // every Hw dispatcher returns 0 without doing anything.
  if (GraphicsApiType == 1) return &Direct3D9MaskBackEnd;
  if (GraphicsApiType == 2) return &Direct3D11MaskBackEnd;
  return nullptr;
}

// Entry is a pointer to one function-pointer member of MaskBackEndHooks. For example,
// DispatchMask<&MH::fillMaskScreen>(1) with GraphicsApiType 2 calls
// Direct3D11MaskBackEnd.fillMaskScreen(1), and returns 0 when that member is null.
template <auto Entry, typename... Args>
int DispatchMask(Args... args) {
  const MaskBackEndHooks* backEnd = RunningMaskBackEnd();
  if (backEnd == nullptr || backEnd->*Entry == nullptr) return 0;
  return (backEnd->*Entry)(args...);
}

using MH = MaskBackEndHooks;

// ---- helpers ----

int RoundUpPitch(int width) { return (width + 3) & ~3; }

// The draw area as a rect in the same left, top, right, bottom order, for ClipRectToArea.
BaseImageRect DrawAreaRect() {
  const DrawArea& a = DrawSettings.drawArea;
  return BaseImageRect{a.left, a.top, a.right, a.bottom};
}

// (left, top)-(right, bottom) clipped to the draw area and to the map, so
// that no loop below can leave the map or the scratch surface.
BaseImageRect ClipToDrawAreaAndMap(int left, int top, int right, int bottom) {
  // For example, (-10, -5)-(50, 40) with a 32x32 map and a larger draw area becomes (0, 0)-(32,
  // 32); after FreeMap the map bounds are 0x0, so every rect clips to empty.
  BaseImageRect rect{left, top, right, bottom};
  ClipRectToArea(&rect, DrawAreaRect());
  ClipRectToArea(&rect, BaseImageRect{0, 0, MaskScreenData.mapWidth, MaskScreenData.mapHeight});
  return rect;
}

// Clipping can leave right below left, so a zero or negative width or height both count as empty.
bool IsEmpty(const BaseImageRect& rect) { return rect.right <= rect.left || rect.bottom <= rect.top; }

// Only a buffer this module made (softBufferMade) is released, but the MEMIMG is cleared either
// way so later IsMemImgValid checks fail.
void ReleaseSoftBuffer() {
  MaskScreen& m = MaskScreenData;
  if (m.softBufferMade && IsMemImgValid(&m.softBuffer)) ReleaseMemImg(&m.softBuffer);
  m.softBuffer = MEMIMG{};
  m.softBufferMade = 0;
}

// Zeroing the sizes also empties every later ClipToDrawAreaAndMap result until a new map is made.
void FreeMap() {
  MaskScreen& m = MaskScreenData;
  FreeMemoryBlock(m.maskMap);
  m.maskMap = nullptr;
  m.mapWidth = m.mapHeight = m.pitch = 0;
}

// Closes a masked draw that was left open over the whole draw area.
void ClosePendingMaskedDraw() {
  // The flag is cleared before EndMaskedDraw runs, so the pending draw is consumed even when
  // masking is no longer active.
  MaskScreen& m = MaskScreenData;
  if (!m.endPending) return;
  m.endPending = 0;
  if (m.active) {
    const DrawArea& a = DrawSettings.drawArea;
    EndMaskedDraw(a.left, a.top, a.right, a.bottom);
  }
}

// The record of a valid Mask handle; unless noWait, after its pending load.
MaskHandleRecord* LookupMaskRecord(int handle, int noWait) {
  // An unregistered type, a negative handle or one whose type bits are not Mask's all give null.
  if (!HandleTypeTable[HANDLETYPE_MASK].Initialized) return nullptr;
  if (handle < 0 || (handle & HANDLE_TYPE_MASK) != (HANDLETYPE_MASK << HANDLE_TYPE_SHIFT)) return nullptr;
  auto* record = reinterpret_cast<MaskHandleRecord*>(GetHandleRecord(handle));
  // noWait is used by the loader itself: LoadMaskFromFile runs inside the load job, and waiting
  // there would wait on the load it is doing.
  if (record == nullptr || noWait || record->header.AsyncLoadCount <= 0) return record;
  const int job = record->header.AsyncJobIndex;
  // On the main thread the queued job is run at once rather than waited for; the record is then
  // fetched again, since the load may have destroyed the handle.
  if (job >= 0 && IsMainThread()) RunAsyncLoadJobNow(job);
  if (WaitHandleAsyncLoad(handle) < 0) return nullptr;
  return reinterpret_cast<MaskHandleRecord*>(GetHandleRecord(handle));
}

// The handle type's delete callback; valid goes back to 0 so a record is not treated as loaded
// after its pixels are freed.
int ReleaseMaskHandleRecord(HandleHeader* header) {
  auto* record = reinterpret_cast<MaskHandleRecord*>(header);
  FreeMemoryBlock(record->pixels);
  record->pixels = nullptr;
  record->valid = 0;
  return 0;
}

void LoadMaskFileJob(AsyncLoadJob* job) {
  // Unpacking must follow the packing order of CreateMaskHandleFromFile: the handle int first,
  // then the path string.
  const std::uint8_t* params = AsyncLoadJobParams(job);
  int offset = 0;
  const int handle = UnpackAsyncParamInt(params, &offset);
  const WCHAR* name = UnpackAsyncParamString(params, &offset);
  const int result = LoadMaskFromFile(handle, name);
  if (HandleHeader* header = GetHandleRecord(handle)) header->AsyncResult = result < 0 ? -1 : 0;
  // The load is marked ended before a failed handle is destroyed, so waiters in LookupMaskRecord
  // stop waiting and then see null.
  EndHandleAsyncLoad(handle);
  if (result < 0) DestroyHandle(handle);
}

// ---- the draw state's entries ----

// Keeps the caller's wish even before a map exists: the draw-state reset
// and a draw-target change set it without regard to the mask screen.
int HookSetMaskScreenUseFlag(int flag) {
  // Once a map exists, the full path runs, which closes a pending draw and rebinds the hardware
  // target; before that, only the flags are kept.
  MaskScreen& m = MaskScreenData;
  if (m.maskMap != nullptr) return SetMaskScreenUseFlag(flag);
  m.useFlag = flag;
  m.active = flag != 0 && m.exists ? 1 : 0;
  return 0;
}

int HookRecreateMaskScreen(int width, int height) {
  // Passing exists as the flag makes this a no-op (result 0) until OpenMaskScreen has run.
  return CreateMaskScreenBuffers(MaskScreenData.exists, width, height);
}

int HookEndPendingMaskedDraw(const DrawArea* area) {
  MaskScreen& m = MaskScreenData;
  if (!m.endPending) return 0;
  m.endPending = 0;
  // A null area still clears the pending flag but ends nothing.
  if (m.active && area != nullptr) EndMaskedDraw(area->left, area->top, area->right, area->bottom);
  return 0;
}

}  // namespace

// ---- dispatchers ----

int CreateMaskScreenHwStage1(int width, int height) {
  return DispatchMask<&MH::createMaskScreenStage1>(width, height);
}
int CreateMaskScreenHwStage2(int oldWidth, int oldHeight) {
  return DispatchMask<&MH::createMaskScreenStage2>(oldWidth, oldHeight);
}
int SetAsideMaskScreenSurfacesHw() { return DispatchMask<&MH::setAsideMaskScreenSurfaces>(); }
int ReleaseMaskScreenHw() { return DispatchMask<&MH::releaseMaskScreen>(); }
int FillMaskScreenHw(int value) { return DispatchMask<&MH::fillMaskScreen>(value); }
int UploadMaskImageRectHw(const BaseImageRect* rect) { return DispatchMask<&MH::uploadMaskImageRect>(rect); }
int BindDrawTargetForMaskHw() { return DispatchMask<&MH::bindDrawTargetForMask>(); }
int RedirectDrawToMaskBufferHw(const BaseImageRect* rect) {
  return DispatchMask<&MH::redirectDrawToMaskBuffer>(rect);
}
int ApplyMaskScreenHw(const BaseImageRect* rect) { return DispatchMask<&MH::applyMaskScreen>(rect); }

// ---- manager ----

int InitializeMaskManager() {
  MaskScreen& m = MaskScreenData;
  // A second start is refused with -1, as is a failed handle-type registration; the state is not
  // touched in either case.
  if (m.managerReady) return -1;
  if (RegisterHandleType(HANDLETYPE_MASK, static_cast<int>(sizeof(MaskHandleRecord)), MASK_HANDLE_MAX, nullptr,
                         ReleaseMaskHandleRecord, nullptr, u"Mask") != 0) {
    return -1;
  }
  // The state is reset only after registration succeeds, so a failed start leaves an earlier state
  // as it was.
  m = MaskScreen{};
  m.managerReady = 1;
  // The draw-state reset ran before us at graphics start and wished for masking.
  m.useFlag = 1;
  // From here on the graphics state reaches the mask screen through these four entries;
  // TerminateMaskManager clears them again.
  GraphicsStateServices.getMaskScreenUseFlag = GetMaskScreenUseFlag;
  GraphicsStateServices.setMaskScreenUseFlag = HookSetMaskScreenUseFlag;
  GraphicsStateServices.recreateMaskScreen = HookRecreateMaskScreen;
  GraphicsStateServices.endPendingMaskedDraw = HookEndPendingMaskedDraw;
  // activeMaskImage stays null: drawing always goes to the real target.
  return 0;
}

int TerminateMaskManager() {
  MaskScreen& m = MaskScreenData;
  if (!m.managerReady) return -1;
  // These two steps must come before the reset below: both return -1 at once when managerReady is
  // already 0.
  CloseMaskScreen();
  ReleaseAllMasks();
  GraphicsStateServices.getMaskScreenUseFlag = nullptr;
  GraphicsStateServices.setMaskScreenUseFlag = nullptr;
  GraphicsStateServices.recreateMaskScreen = nullptr;
  GraphicsStateServices.endPendingMaskedDraw = nullptr;
  m = MaskScreen{};
  UnregisterHandleType(HANDLETYPE_MASK);
  return 0;
}

// ---- mask screen ----

int OpenMaskScreen() {
  MaskScreen& m = MaskScreenData;
  if (!m.managerReady) return -1;
  // The size is the screen's, from QueryScreenDimensions, not the current draw target's;
  // RecreateMaskScreen uses the target instead.
  WaitIfWindowInactive();
  int width = 0;
  int height = 0;
  QueryScreenDimensions(&width, &height, nullptr);
  if (CreateMaskScreenBuffers(1, width, height) < 0) return -1;
  m.exists = 1;
  // active follows the use flag kept so far (1 right after start-up); SetMaskScreenUseFlag(1) then
  // turns use on regardless.
  m.active = m.useFlag != 0 ? 1 : 0;
  SetMaskScreenUseFlag(1);
  return 0;
}

int CloseMaskScreen() {
  MaskScreen& m = MaskScreenData;
  if (!m.managerReady) return -1;
  // Runs while the map still exists: SetMaskScreenUseFlag returns -1 once FreeMap has run, and the
  // pending draw would stay open.
  if (m.useFlag) SetMaskScreenUseFlag(0);
  FreeMap();
  ReleaseSoftBuffer();
  ReleaseMaskScreenHw();
  m.useFlag = 0;
  m.exists = 0;
  m.active = 0;
  return 0;
}

// The map never shrinks: each side is the larger of the request and the current map. For example,
// with a 640x480 map, a 800x400 request gives 800x480, and each of the 480 old rows copies 640
// bytes into the new pitch of 800.
int CreateMaskScreenBuffers(int flag, int width, int height) {
  MaskScreen& m = MaskScreenData;
  if (flag == 0) return 0;

  struct Old {
    std::uint8_t* map;
    int pitch, width, height;
    MEMIMG softBuffer;
    int softBufferMade;
  } old{};
  bool grown = false;
  if (m.maskMap != nullptr) {
    width = std::max(width, m.mapWidth);
    height = std::max(height, m.mapHeight);
    if (width == m.mapWidth && height == m.mapHeight) {
      // Nothing grows: only a surface that is missing is made below.
    } else {
      grown = true;
      old = Old{m.maskMap, m.pitch, m.mapWidth, m.mapHeight, m.softBuffer, m.softBufferMade};
      m.softBuffer = MEMIMG{};
      m.softBufferMade = 0;
      SetAsideMaskScreenSurfacesHw();
      m.maskMap = nullptr;
    }
  }
  // The width limit keeps width + 3 in RoundUpPitch from overflowing int.
  if (width <= 0 || height <= 0 || width > std::numeric_limits<int>::max() - 3) return -1;

  if (m.maskMap == nullptr) {
    const int pitch = RoundUpPitch(width);
    auto* map = static_cast<std::uint8_t*>(
        AllocMemoryBlockZeroed(static_cast<std::size_t>(pitch) * static_cast<std::size_t>(height), __FILE__, __LINE__));
    if (map == nullptr) {
      // Keep the old map rather than lose the mask for a failed growth.
      if (grown) {
        m.maskMap = old.map;
        m.softBuffer = old.softBuffer;
        m.softBufferMade = old.softBufferMade;
      }
      return -1;
    }
    m.maskMap = map;
    m.pitch = pitch;
    m.mapWidth = width;
    m.mapHeight = height;
  }

  // Hardware mode makes the back end's surfaces at the new size. Software mode makes a scratch
  // MEMIMG (-1 as colour type) only when none is valid, which after growth is always, since the
  // old one was moved into old.
  const int hardware = IsHardwareDrawing();
  int result = 0;
  if (hardware) {
    if (CreateMaskScreenHwStage1(width, height) < 0) result = -1;
  } else if (!IsMemImgValid(&m.softBuffer)) {
    m.softBuffer = MEMIMG{};
    if (CreateMemImg(&m.softBuffer, width, height, -1) != 0) {
      m.softBuffer = MEMIMG{};
      AddLogTextUTF16(u"マスク用 MEMIMG の作成に失敗しました");
      result = -1;
    } else {
      m.softBufferMade = 1;
    }
  }

  // Old rows are copied at their own width and the old block is freed even when a surface step
  // above failed.
  if (grown) {
    for (int y = 0; y < old.height; ++y) {
      std::memcpy(m.maskMap + static_cast<std::ptrdiff_t>(y) * m.pitch,
                  old.map + static_cast<std::ptrdiff_t>(y) * old.pitch, static_cast<std::size_t>(old.width));
    }
    FreeMemoryBlock(old.map);
    if (hardware) {
      // Stage 2 runs only if stage 1 succeeded, and is given the old size.
      if (result == 0 && CreateMaskScreenHwStage2(old.width, old.height) < 0) result = -1;
    } else {
      // A plain copy: the scratch pixels are not to be blended or clipped by
      // the current draw state.
      if (old.softBufferMade && IsMemImgValid(&old.softBuffer)) {
        // The old scratch buffer is released whether or not a new one exists to copy into.
        if (IsMemImgValid(&m.softBuffer)) CopyMemImgRect(&m.softBuffer, &old.softBuffer, nullptr, 0, 0);
        ReleaseMemImg(&old.softBuffer);
      }
    }
  }
  return result;
}

// Unlike CloseMaskScreen, this keeps useFlag and exists, so that RecreateMaskScreen can rebuild
// the same screen later.
int ReleaseMaskScreenSurfaces() {
  if (!MaskScreenData.managerReady) return -1;
  FreeMap();
  ReleaseSoftBuffer();
  ReleaseMaskScreenHw();
  return 0;
}

int RecreateMaskScreen() {
  MaskScreen& m = MaskScreenData;
  if (!m.managerReady) return -1;
  int width = 0;
  int height = 0;
  // The size comes from the draw target in slot 0; CreateMaskScreenBuffers still keeps any larger
  // existing map.
  QueryDrawTargetSize(DrawSettings.targetSlots[0].handle, &width, &height);
  if (CreateMaskScreenBuffers(m.exists, width, height) < 0) return -1;
  // Goes through the hook, which now takes the full path because the map exists again.
  if (m.useFlag) HookSetMaskScreenUseFlag(1);
  return 0;
}

int PaintMaskScreen(int value) {
  MaskScreen& m = MaskScreenData;
  if (!m.managerReady || m.maskMap == nullptr) return -1;
  WaitIfWindowInactive();
  // Only as many rows as the current target has are filled, and never more than the map holds;
  // each row's pitch padding is filled too.
  const int rows = std::clamp(DrawSettings.targetHeight, 0, m.mapHeight);
  std::memset(m.maskMap, value != 0 ? 0xFF : 0, static_cast<std::size_t>(m.pitch) * static_cast<std::size_t>(rows));
  if (IsHardwareDrawing()) FillMaskScreenHw(value);
  return 0;
}

int StampMaskOnMaskScreen(int x, int y, int maskHandle, int mode) {
  MaskScreen& m = MaskScreenData;
  if (!m.managerReady) return -1;
  const MaskHandleRecord* mask = LookupMaskRecord(maskHandle, 0);
  // A bad or unloaded mask is -1 even without a map; a missing map is 0, with nothing stamped.
  if (mask == nullptr || !mask->valid) return -1;
  if (m.maskMap == nullptr) return 0;

  // Far-off positions are clamped before the sum so that it cannot overflow.
  const auto clampInt = [](long long v) {
    return static_cast<int>(std::clamp<long long>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
  };
  const BaseImageRect rect = ClipToDrawAreaAndMap(x, y, clampInt(static_cast<long long>(x) + mask->width),
                                                  clampInt(static_cast<long long>(y) + mask->height));
  if (IsEmpty(rect)) return 0;

  // For example, x = -3 with a mask 10 wide and the area starting at 0: rect.left is 0, sourceX is
  // 3, width is 7.
  const int width = rect.right - rect.left;
  const int sourceX = rect.left - x;
  const int sourceY = rect.top - y;
  for (int row = 0; row < rect.bottom - rect.top; ++row) {
    const std::uint8_t* src = mask->pixels + static_cast<std::ptrdiff_t>(sourceY + row) * mask->pitch + sourceX;
    std::uint8_t* dst = m.maskMap + static_cast<std::ptrdiff_t>(rect.top + row) * m.pitch + rect.left;
    if (mode == MASK_STAMP_AND || mode == MASK_STAMP_OR) {
      int i = 0;
      // Four bytes per step through memcpy, so no alignment is assumed; with width 7, one 4-byte
      // step and then 3 single bytes.
      for (; i + 4 <= width; i += 4) {
        std::uint32_t a;
        std::uint32_t b;
        std::memcpy(&a, dst + i, 4);
        std::memcpy(&b, src + i, 4);
        a = mode == MASK_STAMP_AND ? (a & b) : (a | b);
        std::memcpy(dst + i, &a, 4);
      }
      for (; i < width; ++i) dst[i] = mode == MASK_STAMP_AND ? (dst[i] & src[i]) : (dst[i] | src[i]);
    } else if (mode == MASK_STAMP_COPY) {
      std::memcpy(dst, src, static_cast<std::size_t>(width));
    }
  }
  // The back end keeps its own copy of the map, so only the changed rect is sent.
  if (IsHardwareDrawing()) UploadMaskImageRectHw(&rect);
  return 0;
}

int SetMaskScreenUseFlag(int flag) {
  MaskScreen& m = MaskScreenData;
  // Refused until a map exists; callers that may run before that go through
  // HookSetMaskScreenUseFlag.
  if (!m.managerReady || m.maskMap == nullptr) return -1;
  ClosePendingMaskedDraw();
  m.useFlag = flag;
  // Masking is active only when use is wished for and the screen has been opened.
  m.active = flag != 0 && m.exists ? 1 : 0;
  if (IsHardwareDrawing()) BindDrawTargetForMaskHw();
  return 0;
}

int GetMaskScreenUseFlag() {
  if (!MaskScreenData.managerReady) return -1;
  return MaskScreenData.useFlag;
}

int IsMaskScreenActive() { return MaskScreenData.managerReady && MaskScreenData.active ? 1 : 0; }

// ---- masked draws ----

int BeginMaskedDraw(int left, int top, int right, int bottom) {
  MaskScreen& m = MaskScreenData;
  if (!m.managerReady) return -1;
  ClosePendingMaskedDraw();
  // Only the outermost Begin does any work; inner ones only raise the count.
  if (m.nesting++ != 0) return 0;
  const BaseImageRect rect = ClipToDrawAreaAndMap(left, top, right, bottom);
  if (IsHardwareDrawing()) {
    RedirectDrawToMaskBufferHw(&rect);
    return 0;
  }
  // With nothing saved here, EndMaskedDraw's matching checks also skip the restore.
  if (!m.active || m.maskMap == nullptr || IsEmpty(rect) || !IsMemImgValid(&m.softBuffer)) return 0;
  MEMIMG* target = GetSoftwareDrawTargetImage();
  if (target == nullptr || !IsMemImgValid(target)) return 0;
  // The saved pixels must come back unchanged, so the scratch surface takes
  // the target's colour type (a graph target may differ from the screen).
  if (m.softBuffer.block->colorType != target->block->colorType) {
    MEMIMG replacement{};
    // If the replacement cannot be made, the old scratch buffer with the other colour type is
    // kept.
    if (CreateMemImg(&replacement, m.mapWidth, m.mapHeight, target->block->colorType) == 0) {
      ReleaseSoftBuffer();
      m.softBuffer = replacement;
      m.softBufferMade = 1;
    }
  }
  // Keep what the target holds under the draw.
  CopyMemImgRect(&m.softBuffer, target, &rect, rect.left, rect.top);
  return 0;
}

int EndMaskedDraw(int left, int top, int right, int bottom) {
  MaskScreen& m = MaskScreenData;
  if (!m.managerReady) return -1;
  // An End without its Begin must not push the count below 0, or every later
  // bracket would be taken for a nested one and draw unmasked.
  if (m.nesting <= 0) return 0;
  // Only the outermost End restores; it clips again with its own arguments, which may differ from
  // Begin's.
  if (--m.nesting != 0) return 0;
  BaseImageRect rect = ClipToDrawAreaAndMap(left, top, right, bottom);
  if (IsEmpty(rect)) return 0;
  if (IsHardwareDrawing()) {
    ApplyMaskScreenHw(&rect);
    return 0;
  }
  if (!m.active || m.maskMap == nullptr || !IsMemImgValid(&m.softBuffer)) return 0;
  MEMIMG* target = GetSoftwareDrawTargetImage();
  if (target == nullptr || !IsMemImgValid(target)) return 0;
  // The target may be smaller than the map or the scratch surface, so the rect is clipped to both.
  ClipRectToArea(&rect, BaseImageRect{0, 0, std::min(target->width, m.softBuffer.width),
                                      std::min(target->height, m.softBuffer.height)});
  if (IsEmpty(rect)) return 0;

  // Put the saved pixels back wherever the mask protects them, one run of
  // protected pixels at a time.
  const MemImgPixelBlock* tb = target->block;
  const MemImgPixelBlock* sb = m.softBuffer.block;
  // With matching colour type and pixel size, runs are copied as raw bytes; otherwise each run
  // goes through CopyMemImgRect.
  const bool sameFormat = tb->colorType == sb->colorType && tb->colorFormat != nullptr &&
                          sb->colorFormat != nullptr && tb->colorFormat->bytesPerPixel == sb->colorFormat->bytesPerPixel &&
                          tb->colorFormat->bytesPerPixel != 0;
  const int bytes = sameFormat ? tb->colorFormat->bytesPerPixel : 0;
  for (int y = rect.top; y < rect.bottom; ++y) {
    const std::uint8_t* mapRow = m.maskMap + static_cast<std::ptrdiff_t>(y) * m.pitch;
    int x = rect.left;
    while (x < rect.right) {
      while (x < rect.right && mapRow[x] == 0) ++x;
      const int runStart = x;
      while (x < rect.right && mapRow[x] != 0) ++x;
      // Trailing unprotected pixels leave x at right with an empty run; continue then ends the
      // row.
      if (x == runStart) continue;
      if (sameFormat) {
        std::memcpy(target->pixels + static_cast<std::ptrdiff_t>(y) * tb->pitch + runStart * bytes,
                    m.softBuffer.pixels + static_cast<std::ptrdiff_t>(y) * sb->pitch + runStart * bytes,
                    static_cast<std::size_t>(x - runStart) * bytes);
      } else {
        const BaseImageRect run{runStart, y, x, y + 1};
        CopyMemImgRect(target, &m.softBuffer, &run, runStart, y);
      }
    }
  }
  return 0;
}

// ---- mask handles ----

int LoadMaskFile(const char* name) {
  if (!MaskScreenData.managerReady || name == nullptr) return -1;
  WCHAR wide[kPathChars];
  // The name is converted from the library character code to UTF-16; a result of 0 or less fails.
  if (TranscodeString(name, -1, GetLibraryCharCode(), wide, static_cast<int>(sizeof(wide)), MD_CHARCODE_UTF16LE) <=
      0) {
    return -1;
  }
  // Whether to load in the background follows the library's async setting.
  return CreateMaskHandleFromFile(wide, LibrarySystem.asyncLoadEnabled);
}

int CreateMaskHandleFromFile(const WCHAR* name, int asyncFlag) {
  if (!MaskScreenData.managerReady || name == nullptr) return -1;
  WaitIfWindowInactive();
  // The handle exists before any loading, so the job can name it; each failure below destroys it
  // again.
  const int handle = CreateHandle(HANDLETYPE_MASK, 0, -1);
  if (handle == -1) return -1;

  if (asyncFlag) {
    WCHAR absolute[kPathChars];
    MakeGraphLoadPath(name, absolute);
    int size = 0;
    // Packing runs twice: first with a null buffer to measure size, then into the job's own
    // parameter block.
    PackAsyncParamInt(nullptr, &size, handle);
    PackAsyncParamString(nullptr, &size, absolute);
    AsyncLoadJob* job = AllocateAsyncLoadJob(size);
    if (job == nullptr) {
      DestroyHandle(handle);
      return -1;
    }
    int offset = 0;
    PackAsyncParamInt(AsyncLoadJobParams(job), &offset, handle);
    PackAsyncParamString(AsyncLoadJobParams(job), &offset, absolute);
    job->Function = LoadMaskFileJob;
    // The queue call is given the handle so it can be marked as loading; the caller gets the
    // handle before the load ends.
    if (QueueHandleAsyncLoadJob(job, &handle, 1) < 0) {
      DestroyHandle(handle);
      return -1;
    }
    return handle;
  }

  if (LoadMaskFromFile(handle, name) < 0) {
    DestroyHandle(handle);
    return -1;
  }
  return handle;
}

int LoadMaskFromFile(int maskHandle, const WCHAR* name) {
  // noWait is 1 because this runs inside the handle's own load job.
  MaskHandleRecord* record = LookupMaskRecord(maskHandle, 1);
  if (record == nullptr || name == nullptr) return -1;
  BASEIMAGE image{};
  // No colour key: every byte of the image is mask data.
  if (LoadBaseImageOrDIB(name, nullptr, 0, 0, 0, 0, 1, &image, nullptr, nullptr) != 0) return -1;
  // Other formats are decompressed first, so later steps see a normal pixel layout.
  if (image.format.kind != COLOR_FORMAT_KIND_NORMAL && DecompressBaseImage(&image, 1) != 0) {
    DisposeBaseImage(&image);
    return -1;
  }
  // The size fields are set only after the new map exists; CopyImageIntoMask reads them to size
  // the copy.
  if (CreateMaskMap(&record->pixels, &record->pitch, image.width, image.height, &record->valid) != 0) {
    DisposeBaseImage(&image);
    return -1;
  }
  record->width = image.width;
  record->height = image.height;
  const int copied = CopyImageIntoMask(&image, 0, 0, maskHandle);
  DisposeBaseImage(&image);
  // Success returns the handle, not 0.
  return copied < 0 ? -1 : maskHandle;
}

int CreateMaskMap(std::uint8_t** pixels, int* pitch, int width, int height, int* valid) {
  // As in CreateMaskScreenBuffers, rows are padded to a multiple of 4 and the width limit keeps
  // that padding from overflowing.
  if (width <= 0 || height <= 0 || width > std::numeric_limits<int>::max() - 3) return -1;
  const int rowBytes = RoundUpPitch(width);
  auto* map = static_cast<std::uint8_t*>(
      AllocMemoryBlockZeroed(static_cast<std::size_t>(rowBytes) * static_cast<std::size_t>(height), __FILE__, __LINE__));
  if (map == nullptr) return -1;
  // The previous pixels are freed only after the new block is made, so a failed call leaves the
  // old map in place.
  FreeMemoryBlock(*pixels);
  *pixels = map;
  *pitch = rowBytes;
  *valid = 1;
  return 0;
}

int CopyImageIntoMask(BASEIMAGE* image, int x, int y, int maskHandle) {
  MaskHandleRecord* record = LookupMaskRecord(maskHandle, 1);
  if (record == nullptr || !record->valid || image == nullptr || image->pixels == nullptr) return -1;
  // The mask covers the record's size from (x, y) of the image; an image too
  // small for that is refused rather than read past its end.
  if (x < 0 || y < 0 || static_cast<long long>(x) + record->width > image->width ||
      static_cast<long long>(y) + record->height > image->height) {
    return -1;
  }

  const ColorFormat& f = image->format;
  // Only 24- or 32-bit pixels with the standard red, green and blue masks and no palette are read
  // directly; anything else is first copied into an RGB8 image.
  const bool plainRgb = f.kind == COLOR_FORMAT_KIND_NORMAL && f.channelCount == 0 && f.floatFlag == 0 &&
                        (f.bytesPerPixel == 3 || f.bytesPerPixel == 4) && f.redMask == 0xFF0000u &&
                        f.greenMask == 0xFF00u && f.blueMask == 0xFFu && f.maxPaletteIndex == 0;
  BASEIMAGE converted{};
  const BASEIMAGE* source = image;
  if (!plainRgb) {
    if (CreateRGB8BaseImage(image->width, image->height, &converted) != 0) return -1;
    if (CopyBaseImageAt(0, 0, image, &converted) < 0) {
      DisposeBaseImage(&converted);
      return -1;
    }
    source = &converted;
  }
  // The first byte of each pixel: blue.
  const int bytes = source->format.bytesPerPixel;
  const auto* base = static_cast<const std::uint8_t*>(source->pixels);
  for (int row = 0; row < record->height; ++row) {
    const std::uint8_t* src = base + static_cast<std::ptrdiff_t>(y + row) * source->pitch + static_cast<std::ptrdiff_t>(x) * bytes;
    std::uint8_t* dst = record->pixels + static_cast<std::ptrdiff_t>(row) * record->pitch;
    // Each mask byte is the pixel's first byte; with 3 bytes per pixel, column 2 reads src[6].
    for (int col = 0; col < record->width; ++col) dst[col] = src[static_cast<std::ptrdiff_t>(col) * bytes];
  }
  if (source == &converted) DisposeBaseImage(&converted);
  return 0;
}

int QueryMaskSize(int* width, int* height, int maskHandle) {
  if (!MaskScreenData.managerReady) return -1;
  const MaskHandleRecord* record = LookupMaskRecord(maskHandle, 0);
  if (record == nullptr) return -1;
  if (width != nullptr) *width = record->width;
  if (height != nullptr) *height = record->height;
  return 0;
}

int ReleaseAllMasks() {
  if (!MaskScreenData.managerReady) return -1;
  return DeleteAllHandlesOfType(HANDLETYPE_MASK, nullptr);
}

// Destroys a handle of any type, not only Mask handles.
int DeleteAnyHandle(int handle) { return DestroyHandle(handle); }

}  // namespace MdLib

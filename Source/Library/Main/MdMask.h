// The mask screen and mask handles. The mask screen is a per-pixel stencil
// over the draw target, one byte per pixel kept in main memory: while it is
// active every draw is bracketed by BeginMaskedDraw / EndMaskedDraw, and only
// the pixels whose mask byte is 0 change; the others keep what they had.
// Masks are one-byte images in Mask handles, stamped into the mask screen with
// AND, OR or copy.
//
// The map in main memory is the master copy; with a hardware back end every
// change to it is uploaded to the device, which compares on its side. On the
// MEMIMG path the bracket saves the rectangle under the draw into a scratch
// surface, lets the draw write into the real target, and puts the saved
// pixels back wherever the mask byte is not 0. The software draw target
// therefore never moves to the scratch surface: reads of the draw target and
// draws outside a bracket see the real image, and no pointer to a screen image
// has to be held across target or screen changes.
//
// Main thread only, except LoadMaskFromFile, which a loading worker runs on
// its own handle.
#pragma once

#include <cstdint>

#include "MdBaseImage.h"
#include "MdHandle.h"
#include "MdMemImg.h"

namespace MdLib {

constexpr int MASK_HANDLE_MAX = 32768;

// The process-wide mask screen.
struct MaskScreen {
  std::int32_t managerReady;      // every public operation answers -1 while 0
  std::uint8_t* maskMap;          // pitch x mapHeight bytes, null when no map exists
  std::int32_t mapWidth, mapHeight;  // only ever grow
  std::int32_t pitch;             // mapWidth rounded up to a multiple of 4
  std::int32_t exists;            // open, from OpenMaskScreen to CloseMaskScreen
  std::int32_t useFlag;           // the caller's wish to mask
  std::int32_t active;            // useFlag and exists together: the draw path tests this
  std::int32_t nesting;           // open BeginMaskedDraw calls
  std::int32_t endPending;        // a masked draw over the whole draw area waits to be closed
  MEMIMG softBuffer;              // software: the pixels under the open masked draw
  std::int32_t softBufferMade;
  // What only the device path reads. Nothing in this program sets these yet
  // (there is no public setter): no mask graph, not reversed. The software
  // bracket ignores them.
  std::int32_t reverseFlag;       // 1: draws pass where the mask byte is not 0
  // A graph whose channel weighs the copy back instead of the mask bytes:
  // the draw reaches the target weighted by one minus the channel (reversed:
  // by the channel). 0: none; the back end clears a handle that is no longer
  // valid.
  std::int32_t maskGraph;
  std::int32_t maskGraphChannel;  // 0..3: red, green, blue, alpha; another value uses the mask bytes
};
extern MaskScreen MaskScreenData;

// The record of a Mask handle.
struct MaskHandleRecord {
  HandleHeader header;
  std::uint8_t* pixels;           // one byte per pixel, owned
  std::int32_t pitch;             // width rounded up to a multiple of 4
  std::int32_t width, height;
  std::int32_t valid;             // 1 once pixels are allocated
};

// StampMaskOnMaskScreen modes; any other value changes no byte.
constexpr int MASK_STAMP_AND = 0;
constexpr int MASK_STAMP_OR = 1;
constexpr int MASK_STAMP_COPY = 2;

// The device side of the mask screen, filled by the issue that builds each
// back end. Every entry is optional; a null entry answers 0 (nothing to do).
struct MaskBackEndHooks {
  int (*createMaskScreenStage1)(int width, int height);        // negative: failure
  int (*createMaskScreenStage2)(int oldWidth, int oldHeight);  // negative: failure
  int (*setAsideMaskScreenSurfaces)();
  int (*releaseMaskScreen)();
  int (*fillMaskScreen)(int value);
  int (*uploadMaskImageRect)(const BaseImageRect* rect);
  int (*bindDrawTargetForMask)();
  int (*redirectDrawToMaskBuffer)(const BaseImageRect* rect);
  int (*applyMaskScreen)(const BaseImageRect* rect);
};
extern MaskBackEndHooks Direct3D9MaskBackEnd;
extern MaskBackEndHooks Direct3D11MaskBackEnd;

// Dispatch to the back end GraphicsApiType names; 0 and nothing done without one.
int CreateMaskScreenHwStage1(int width, int height);
int CreateMaskScreenHwStage2(int oldWidth, int oldHeight);
int SetAsideMaskScreenSurfacesHw();
int ReleaseMaskScreenHw();
int FillMaskScreenHw(int value);
int UploadMaskImageRectHw(const BaseImageRect* rect);
int BindDrawTargetForMaskHw();
int RedirectDrawToMaskBufferHw(const BaseImageRect* rect);
int ApplyMaskScreenHw(const BaseImageRect* rect);

// ---- manager and mask screen ------------------------------------------------

// Registers the Mask handle type and fills the draw state's mask entries. -1
// when already ready.
int InitializeMaskManager();
// Closes the mask screen, deletes every mask, empties the draw state's mask
// entries and unregisters the type. -1 when not ready.
int TerminateMaskManager();

int OpenMaskScreen();
int CloseMaskScreen();
// flag 0: 0 and nothing done. Makes or grows the map (and the scratch
// surface) to cover width x height; old mask bytes keep their place, new
// ones are 0. 0 or -1.
int CreateMaskScreenBuffers(int flag, int width, int height);
// Before a device reset: drops the map and the surfaces; exists and useFlag stay.
int ReleaseMaskScreenSurfaces();
// After a device reset: a zero map of the draw target's size when open.
int RecreateMaskScreen();
// Every mask byte 0xFF (value not 0) or 0. -1 without a map.
int PaintMaskScreen(int value);
// Stamps the mask at (x, y), clipped to the draw area. 0 also when nothing is
// covered or no map exists; -1 for a bad handle.
int StampMaskOnMaskScreen(int x, int y, int maskHandle, int mode);
// -1 without a map.
int SetMaskScreenUseFlag(int flag);
int GetMaskScreenUseFlag();
// 1 while drawing is masked (the draw path's test).
int IsMaskScreenActive();

// ---- masked draws -------------------------------------------------------------

// The bracket around one draw that may change (left, top)-(right, bottom)
// (right and bottom exclusive); End takes the same rectangle. Only the
// outermost of nested brackets does any work.
int BeginMaskedDraw(int left, int top, int right, int bottom);
int EndMaskedDraw(int left, int top, int right, int bottom);

// ---- mask handles ---------------------------------------------------------------

// name in the library's character code; loads asynchronously when the
// library's asynchronous loading is on. The new handle or -1.
int LoadMaskFile(const char* name);
int CreateMaskHandleFromFile(const WCHAR* name, int asyncFlag);
// The handle, or -1 (the handle is left to the caller).
int LoadMaskFromFile(int maskHandle, const WCHAR* name);
// Allocates a zeroed map of width x height. 0 or -1.
int CreateMaskMap(std::uint8_t** pixels, int* pitch, int width, int height, int* valid);
// The blue channel of the image from (x, y) into the handle's mask bytes.
int CopyImageIntoMask(BASEIMAGE* image, int x, int y, int maskHandle);
int QueryMaskSize(int* width, int* height, int maskHandle);
int ReleaseAllMasks();
// The generic deletion of a library handle of any type. 0 or -1.
int DeleteAnyHandle(int handle);

}  // namespace MdLib

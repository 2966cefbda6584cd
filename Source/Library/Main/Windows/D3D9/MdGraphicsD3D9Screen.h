// The Direct3D 9 back end's presentation: the sub back buffer that the
// front end draws into, its copy into the back buffer placed for the window
// or display mode, the present through swap chain 0 with the borders of a
// maximised window painted; the DirectDraw object that measures the
// display's vertical-blank period and waits for it (also for the software
// display); the device's dialog-box mode; and the rebuild of the whole back
// end after a lost device or a display-mode change.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "Win32D3D9.h"
#include "Win32DDraw.h"

namespace MdLib {

// The sub back buffer: a render-target texture with its level-0 surface, or
// a plain render-target surface when no texture could be made.
struct SubBackBufferD3D9Info {
  IDirect3DTexture9* Texture;
  IDirect3DSurface9* Surface;
  int Width, Height;
  D3DFORMAT Format;
};
extern SubBackBufferD3D9Info SubBackBufferD3D9;
// The surface the screen is drawn into: the sub back buffer's when there is
// one, else the back buffer.
IDirect3DSurface9* ScreenSurfaceD3D9();

struct PresentStateD3D9 {
  int BorderRepaintCount;   // presents left that paint the borders of a maximised window
  int BorderStripsPainted;  // strips painted since the start, for those who watch the borders
  RECT DestRect;            // of the last present
  RECT SourceRect;
  int DialogBoxMode;        // the mode last given to the device
};
extern PresentStateD3D9 PresentD3D9;

// The clock the vertical-blank measurement and wait run on: the counter in
// its units, its units per millisecond, and the sleep. Null entries: the
// library's performance counter and sleep. A test puts the display's
// stepped clock here.
struct VSyncClockD3D9 {
  std::uint64_t (*now)();
  std::uint64_t (*countsPerMillisecond)();
  void (*sleep)(int milliseconds);
};
void SetVSyncClockD3D9(const VSyncClockD3D9& clock);

// The measured period in counter units; all ones while not measured.
constexpr std::uint64_t VSYNC_PERIOD_NOT_MEASURED = ~std::uint64_t{0};
std::uint64_t GetVSyncPeriodD3D9();

int PresentScreenD3D9();
int CopySubBackBufferD3D9(const RECT& source);
int CreateSubBackBufferD3D9();
int ReleaseSubBackBufferD3D9();

int CreateDirectDraw7Object();
int ReleaseDirectDraw7Object();
IDirectDraw7* GetDirectDrawObject();
int MeasureVSyncIntervalDirectDraw7();
int WaitVSyncDirectDraw7();

int SetDialogBoxModeD3D9(int enable);
int StartScreenRefreshTimerD3D9(int flag);
int RestoreGraphicsSystemD3D9(int change, int width, int height, int colorBits, int refreshRate);

// The software display's DirectDraw entries and the window's dialog-box and
// DirectDraw queries. 0.
int InstallDirect3D9Screen();

}  // namespace MdLib

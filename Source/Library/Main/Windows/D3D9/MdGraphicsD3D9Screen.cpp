// Presentation, the vertical-blank wait and the restore of the Direct3D 9
// back end. The DirectDraw object is this file's: the Direct3D 9 start makes
// it for its own waits, and the software display asks for the same object
// so that a program drawing in memory measures the display too.
#include "D3D9/MdGraphicsD3D9Screen.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "D3D9/MdGraphicsD3D9.h"
#include "D3D9/MdGraphicsD3D9Blend.h"
#include "D3D9/MdGraphicsD3D9Draw.h"
#include "D3D9/MdGraphicsD3D9State.h"
#include "D3D9/MdGraphicsD3D9Texture.h"
#include "D3D9/MdGraphicsD3D9Wrap.h"
#include "MdGraphFilter.h"
#include "MdGraphRestore.h"
#include "MdGraphics.h"
#include "MdGraphicsHwSupport.h"
#include "MdGraphicsScreen.h"
#include "MdGraphicsState.h"
#include "MdInput.h"
#include "MdLog.h"
#include "MdMask.h"
#include "MdMemImg.h"
#include "MdModel.h"
#include "MdSystem.h"
#include "MdThreadWin.h"
#include "MdWinAPI.h"
#include "MdWindow.h"
#include "Win32Gdi.h"
#include "Win32User.h"

namespace MdLib {

// Zero-initialised, so Surface is null until CreateSubBackBufferD3D9 succeeds; while it is null,
// ScreenSurfaceD3D9 answers the back buffer and PresentScreenD3D9 skips the copy step.
SubBackBufferD3D9Info SubBackBufferD3D9 = {};

IDirect3DSurface9* ScreenSurfaceD3D9() {
  return SubBackBufferD3D9.Surface != nullptr ? SubBackBufferD3D9.Surface : D3D9Start.BackBuffer;
}
// PresentScreenD3D9 and PaintBorders update these fields; only SetDialogBoxModeD3D9 writes
// DialogBoxMode.
PresentStateD3D9 PresentD3D9 = {};

namespace {

// Stays null until CreateDirectDraw7Object succeeds. While it is null, the measurement and the
// wait return 0 without waiting, and the installed hasDirectDrawObject query answers 0.
IDirectDraw7* DirectDraw = nullptr;
// Each measurement resets it to VSYNC_PERIOD_NOT_MEASURED first. While it is unmeasured,
// WaitVSyncDirectDraw7 uses a fixed 4 ms threshold.
std::uint64_t VSyncPeriod = VSYNC_PERIOD_NOT_MEASURED;
// Holds the clock reading just after the last vertical-blank wait, and WaitVSyncDirectDraw7
// measures the time since then. At 0, the first wait compares the whole clock reading against the
// threshold.
std::uint64_t LastVSyncTime = 0;
// All entries start null, so ClockNow, ClockMillisecond and ClockSleep use the library's
// performance counter and sleep until SetVSyncClockD3D9 replaces an entry.
VSyncClockD3D9 VSyncClock = {};

std::uint64_t ClockNow() { return VSyncClock.now != nullptr ? VSyncClock.now() : GetPerfCount(); }
std::uint64_t ClockMillisecond() {
  return VSyncClock.countsPerMillisecond != nullptr ? VSyncClock.countsPerMillisecond() : MillisecondsToPerfCount(1);
}
void ClockSleep(int milliseconds) {
  if (VSyncClock.sleep != nullptr) {
    VSyncClock.sleep(milliseconds);
  } else {
    SleepMilliseconds(milliseconds);
  }
}

// Exclusive full screen needs a non-windowed mode and a nonzero effective resolution mode;
// PresentScreenD3D9's windowedLike is exactly its negation.
bool ExclusiveFullScreen() { return !IsWindowedMode() && GetEffectiveResolutionMode() != 0; }
bool VSyncWaitOn() { return GraphicsSystem.vsyncWaitOff == 0; }

int RectWidth(const RECT& r) { return r.right - r.left; }
int RectHeight(const RECT& r) { return r.bottom - r.top; }

// The rectangle of the window's client area that shows the picture (client
// coordinates).
RECT PresentDestination() {
  // Full screen covers the whole screen. Otherwise the requested size is scaled by the window
  // scale factor, centred when the window is maximised, and bottom-aligned when a toolbar window
  // exists.
  const GraphicsSystemState& g = GraphicsSystem;
  const MainWindowState& w = MainWindow;
  if (ExclusiveFullScreen()) return RECT{0, 0, g.screenWidth, g.screenHeight};
  double sx = 1.0;
  double sy = 1.0;
  GetWindowScaleFactor(&sx, &sy);
  const int requestedWidth = static_cast<int>(g.requestedWidth * sx);
  const int requestedHeight = static_cast<int>(g.requestedHeight * sy);
  RECT dest{0, 0, requestedWidth, requestedHeight};
  if (w.maximised) {
    const RECT& c = w.clientRect;
    // The offset centres the screen size, while the extent below is the requested size. Example:
    // client 1920x1080, screen 640x480, scale 1 gives left 640 and top 300, and right = 640 +
    // requestedWidth.
    dest.left = (c.right - static_cast<int>(g.screenWidth * sx) - c.left) / 2;
    dest.top = (c.bottom - static_cast<int>(g.screenHeight * sy) - c.top) / 2;
    dest.right = dest.left + requestedWidth;
    dest.bottom = dest.top + requestedHeight;
    // An edge within one pixel of the client's edge goes onto it.
    const int clientWidth = RectWidth(c);
    const int clientHeight = RectHeight(c);
    if (std::abs(dest.left) <= 1) dest.left = 0;
    if (std::abs(dest.top) <= 1) dest.top = 0;
    if (std::abs(dest.right - clientWidth) <= 1) dest.right = clientWidth;
    if (std::abs(dest.bottom - clientHeight) <= 1) dest.bottom = clientHeight;
  }
  // With a toolbar, only the vertical placement changes: the picture keeps its height and sits on
  // the bottom of the output window's client area; left and right stay as computed above.
  if (w.toolbarWindow != nullptr) {
    RECT client{};
    GetClientRect(GetOutputTargetHwnd(), &client);
    dest.bottom = client.bottom;
    dest.top = dest.bottom - requestedHeight;
  }
  return dest;
}

// Paints the strips of the client area outside `dest` with the background
// colour (or black without one).
void PaintBorders(const RECT& dest) {
  const HWND window = GetOutputTargetHwnd();
  if (window == nullptr) return;
  // The client area the destination was centred in.
  const RECT client{0, 0, RectWidth(MainWindow.clientRect), RectHeight(MainWindow.clientRect)};
  // A destination that fills the client area exactly leaves no border to paint.
  if (client.left == dest.left && client.top == dest.top && client.right == dest.right &&
      client.bottom == dest.bottom) {
    return;
  }
  const GraphicsSystemState& g = GraphicsSystem;
  HBRUSH brush = nullptr;
  bool made = false;
  // Only a brush made here is deleted at the end; the stock black brush is never deleted.
  if (g.backgroundColorSet) {
    brush = CreateSolidBrush(RGB(static_cast<BYTE>(g.backgroundColor[0]), static_cast<BYTE>(g.backgroundColor[1]),
                                 static_cast<BYTE>(g.backgroundColor[2])));
    made = brush != nullptr;
  }
  if (brush == nullptr) brush = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  const HDC dc = GetDC(window);
  if (dc != nullptr) {
    // The top and bottom strips span the whole width, while the side strips cover only dest.top to
    // dest.bottom, so no corner is painted twice.
    const RECT strips[] = {
        {client.left, client.top, client.right, dest.top},
        {client.left, dest.bottom, client.right, client.bottom},
        {client.left, dest.top, dest.left, dest.bottom},
        {dest.right, dest.top, client.right, dest.bottom},
    };
    for (const RECT& strip : strips) {
      // An empty or inverted strip is skipped and not counted. Example: dest.top 0 makes the top
      // strip {.., 0, .., 0} empty.
      if (strip.right <= strip.left || strip.bottom <= strip.top) continue;
      FillRect(dc, &strip, brush);
      ++PresentD3D9.BorderStripsPainted;
    }
    ReleaseDC(window, dc);
  }
  if (made) DeleteObject(brush);
}

// Used only on the StretchRect path of CopySubBackBufferD3D9. Linear filtering needs the device's
// StretchRect linear-magnification cap; otherwise point filtering is used.
D3DTEXTUREFILTERTYPE FullScreenFilter() {
  // 1 is nearest; any other setting smooths.
  if (GraphicsSystem.stretchFilterMode == 1) return D3DTEXF_POINT;
  if ((D3D9Start.DeviceCaps.StretchRectFilterCaps & D3DPTFILTERCAPS_MAGFLINEAR) != 0) return D3DTEXF_LINEAR;
  return D3DTEXF_POINT;
}

}  // namespace

void SetVSyncClockD3D9(const VSyncClockD3D9& clock) { VSyncClock = clock; }
std::uint64_t GetVSyncPeriodD3D9() { return VSyncPeriod; }

// ---- presenting ------------------------------------------------------------

int PresentScreenD3D9() {
  D3D9InterfaceState& d = D3D9Interfaces;
  const GraphicsSystemState& g = GraphicsSystem;
  MainWindowState& w = MainWindow;
  PresentStateD3D9& p = PresentD3D9;
  if (!WinAPIData.LoadedFlag) LoadWinApiTable();
  RECT source{0, 0, g.screenWidth, g.screenHeight};
  RECT dest = PresentDestination();

  // Pending batched vertices are drawn and the scene is ended before any copy or present, so the
  // frame is complete in the sub back buffer first.
  FlushVertexBatch(0);
  EndSceneD3D9();

  const bool windowedLike = IsWindowedMode() || GetEffectiveResolutionMode() == 0;
  // In a windowed-like mode with 320x240 emulation, the screen's top-left 320x240 corner is
  // presented into a 640x480 area, scaled by the window factor: each pixel is shown doubled.
  if (windowedLike && g.emulation320x240) {
    double sx = 1.0;
    double sy = 1.0;
    GetWindowScaleFactor(&sx, &sy);
    dest = RECT{0, 0, static_cast<int>(640 * sx), static_cast<int>(480 * sy)};
    source = RECT{0, 0, 320, 240};
  }

  // The sub back buffer holds the frame and must reach the back buffer before the present. A flip
  // source rectangle is clipped to the screen; example: {-10, 0, 700, 480} on 640x480 becomes {0,
  // 0, 640, 480}. An empty result returns -1 without presenting.
  if (SubBackBufferD3D9.Surface != nullptr) {
    RECT copy{0, 0, g.screenWidth, g.screenHeight};
    const bool sourceSet = g.flipSourceRectSet != 0;
    if (sourceSet) {
      const std::int32_t* r = g.flipSourceRect;
      copy = RECT{std::max(r[0], 0), std::max(r[1], 0), std::min(r[2], g.screenWidth), std::min(r[3], g.screenHeight)};
      if (copy.right <= copy.left || copy.bottom <= copy.top) return -1;
    }
    // Windowed mode and resolution mode 2 stretch the rectangle over the whole back buffer (null
    // destination); other full-screen modes go through CopySubBackBufferD3D9, which places it at
    // the computed full-screen rectangle.
    if (IsWindowedMode()) {
      const HRESULT copied = Direct3DDevice9StretchRect(SubBackBufferD3D9.Surface, &copy, D3D9Start.BackBuffer,
                                                        nullptr, sourceSet ? D3DTEXF_POINT : D3DTEXF_NONE);
      if (copied != D3D_OK) {
        AddLogFormatUTF16(u"Direct3DDevice9 StretchRect 失敗 箇所１ 戻り値 0x%08x", static_cast<unsigned>(copied));
        return -1;
      }
    } else if (GetEffectiveResolutionMode() == 2) {
      const HRESULT copied = Direct3DDevice9StretchRect(SubBackBufferD3D9.Surface, &copy, D3D9Start.BackBuffer,
                                                        nullptr, sourceSet ? D3DTEXF_POINT : D3DTEXF_NONE);
      if (copied != D3D_OK) {
        AddLogFormatUTF16(u"Direct3DDevice9 StretchRect 失敗 箇所２ 戻り値 0x%08x", static_cast<unsigned>(copied));
        return -1;
      }
    } else if (CopySubBackBufferD3D9(copy) != 0) {
      AddLogTextUTF16(u"サブバックバッファの内容をバックバッファへ転送する処理が失敗しました");
      return -1;
    }
  }

  // The rectangles are recorded before the swap-chain check, so they are set even when nothing is
  // presented.
  p.SourceRect = source;
  p.DestRect = dest;
  if (d.SwapChain == nullptr) return 0;
  // A minimised window presents nothing; only the vertical-blank pacing at the end can still
  // apply.
  if (!w.minimised) {
    const HRESULT shown = windowedLike
                              ? d.SwapChain->Present(&source, &dest, GetOutputTargetHwnd(), nullptr, 0)
                              : d.SwapChain->Present(nullptr, nullptr, GetOutputTargetHwnd(), nullptr, 0);
    if (shown != D3D_OK) return -1;
    // A paint message arms three border repaints: this present and the next two each paint the
    // borders (3 becomes 2, 1, 0), then they stop until the next paint.
    if (windowedLike && w.maximised && w.toolbarWindow == nullptr) {
      if (w.paintHappened) {
        w.paintHappened = 0;
        p.BorderRepaintCount = 3;
      }
      if (p.BorderRepaintCount > 0) {
        --p.BorderRepaintCount;
        PaintBorders(dest);
      }
    }
  }
  // While minimised with run-while-inactive and the vertical-blank wait on, a DirectDraw wait
  // takes the place of the present that was skipped.
  if (w.runWhileInactive && VSyncWaitOn() && w.minimised) WaitVSyncDirectDraw7();
  return 0;
}

int CopySubBackBufferD3D9(const RECT& source) {
  SubBackBufferD3D9Info& sub = SubBackBufferD3D9;
  // Fills GraphicsSystem's dest fields, which are read just below as the target rectangle in the
  // back buffer.
  ComputeFullScreenDestRect();
  const GraphicsSystemState& g = GraphicsSystem;
  const RECT dest{g.destLeft, g.destTop, g.destRight, g.destBottom};
  // A plain render-target surface, with no texture behind it, can only be stretched by
  // StretchRect.
  if (sub.Texture == nullptr) {
    const HRESULT copied =
        Direct3DDevice9StretchRect(sub.Surface, &source, D3D9Start.BackBuffer, &dest, FullScreenFilter());
    if (copied != D3D_OK) {
      AddLogFormatUTF16(u"Direct3DDevice9 StretchRect 失敗 箇所３ 戻り値 0x%08x", static_cast<unsigned>(copied));
      return -1;
    }
    return 0;
  }
  // One quad from the texture: the back buffer as the only target, the
  // texture unchanged on stage 0, no depth.
  struct Vertex {
    float x, y, z, rhw;
    D3DCOLOR colour;
    float u, v;
  };
  const float w = static_cast<float>(sub.Width);
  const float h = static_cast<float>(sub.Height);
  // Subtracting 0.5 lines pre-transformed pixel centres up with texel centres under Direct3D 9's
  // rasterisation rule.
  const float left = static_cast<float>(dest.left) - 0.5f;
  const float top = static_cast<float>(dest.top) - 0.5f;
  const float right = static_cast<float>(dest.right) - 0.5f;
  const float bottom = static_cast<float>(dest.bottom) - 0.5f;
  // Divides by the texture size, which may be padded to a power of two. Example: a 640-wide screen
  // in a 1024-wide texture gives u1 = 640/1024 = 0.625.
  const float u0 = static_cast<float>(source.left) / w;
  const float v0 = static_cast<float>(source.top) / h;
  const float u1 = static_cast<float>(source.right) / w;
  const float v1 = static_cast<float>(source.bottom) / h;
  const D3DCOLOR white = D3DCOLOR_ARGB(255, 255, 255, 255);
  // The strip order top-left, top-right, bottom-left, bottom-right makes the two triangles that
  // cover the rectangle.
  const Vertex quad[4] = {{left, top, 0, 1, white, u0, v0},
                          {right, top, 0, 1, white, u1, v0},
                          {left, bottom, 0, 1, white, u0, v1},
                          {right, bottom, 0, 1, white, u1, v1}};
  const int filter = GraphicsSystem.stretchFilterMode == 1 ? D3DTEXF_POINT : D3DTEXF_LINEAR;
  // Everything goes through the state cache, so that what the copy changes
  // is known there and put back afterwards.
  D3D9StateCache& cache = D3D9State;
  // The targets, the stage-0 filters, the depth flags and the viewport are saved so they can be
  // put back through the cache after the draw.
  IDirect3DSurface9* savedTargets[D3D9_RENDER_TARGET_NUM];
  std::copy(std::begin(cache.renderTargetSurface), std::end(cache.renderTargetSurface), savedTargets);
  const int savedMag = cache.magFilter[0], savedMin = cache.minFilter[0];
  const int savedZEnable = cache.zEnable, savedZWrite = cache.zWriteEnable;
  const D3DVIEWPORT9 savedViewport = cache.viewportD3D9;
  SetCachedRenderTargetD3D9(D3D9Start.BackBuffer, 0);
  // Targets 1 and up are unbound so the quad writes only to the back buffer.
  for (int i = 1; i < D3D9_RENDER_TARGET_NUM; ++i) SetCachedRenderTargetD3D9(nullptr, i);
  BeginSceneD3D9();
  SetCachedSamplerFilterD3D9(0, 16, filter);
  SetCachedSamplerFilterD3D9(0, 17, filter);
  SetCachedZEnableD3D9(0);
  ResetCachedVertexShaderD3D9(0);
  ResetCachedPixelShaderD3D9(0);
  SetCachedVertexBufferD3D9(nullptr, 0);
  SetCachedZWriteEnableD3D9(0);
  // Stage 0 passes the texture on unchanged; stage 1 ends the stages.
  D3D9BlendDescription copy;
  // Every field that is not set below has all its bits set.
  std::memset(&copy, 0xFF, sizeof copy);
  copy.alphaTestEnable = 0;
  copy.alphaBlendEnable = 0;
  copy.stageCount = 2;
  copy.stages[0] = D3D9StageRecord{sub.Texture, 0, 0, D3DTA_TEXTURE, -1, D3DTOP_SELECTARG1,
                                   D3DTA_TEXTURE, -1, D3DTOP_SELECTARG1};
  copy.stages[1] = D3D9StageRecord{nullptr, -1, 0, -1, -1, D3DTOP_DISABLE, -1, -1, D3DTOP_DISABLE};
  SetCustomBlendStagesD3D9(&copy, 0, 0, 0);
  SetCachedFvfD3D9(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
  const HRESULT drawn = Direct3DDevice9DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex));
  EndSceneD3D9();
  for (int i = 0; i < D3D9_RENDER_TARGET_NUM; ++i) SetCachedRenderTargetD3D9(savedTargets[i], i);
  // A saved filter of 0 is not restored, so the copy's filter stays in the cache.
  if (savedMag != 0) SetCachedSamplerFilterD3D9(0, 16, savedMag);
  if (savedMin != 0) SetCachedSamplerFilterD3D9(0, 17, savedMin);
  SetCachedZEnableD3D9(savedZEnable);
  SetCachedZWriteEnableD3D9(savedZWrite);
  // Binding a render target resets the device's viewport in Direct3D 9, so the saved viewport is
  // written with forceApply, even though the cache still holds that value.
  if (savedViewport.Width != 0 && savedViewport.Height != 0) {
    cache.forceApply = 1;
    SetCachedViewportD3D9(&savedViewport);
    cache.forceApply = 0;
  }
  // Only the draw's result decides the answer; the state restoration runs either way.
  return drawn == D3D_OK ? 0 : -1;
}

int CreateSubBackBufferD3D9() {
  SubBackBufferD3D9Info& sub = SubBackBufferD3D9;
  // An existing sub back buffer is kept, and 0 is returned.
  if (sub.Surface != nullptr) return 0;
  if (!IsDirect3DDevice9Created()) return -1;
  FlushVertexBatch(0);
  EndSceneD3D9();
  const GraphicsSystemState& g = GraphicsSystem;
  sub.Width = g.screenWidth;
  sub.Height = g.screenHeight;
  // The texture may be padded to powers of two, which is why CopySubBackBufferD3D9 divides by
  // Width and Height rather than by the screen size.
  if (GraphTextureCaps.powerOfTwoRequired) {
    sub.Width = NextPowerOfTwoD3D9(sub.Width);
    sub.Height = NextPowerOfTwoD3D9(sub.Height);
  }
  sub.Format = D3D9Start.BackBufferFormat;
  // If the texture cannot be made, only a log is written, and the plain surface below is tried at
  // the unpadded screen size. Failing to get the texture's level-0 surface, by contrast, releases
  // the texture and returns -1.
  if (Direct3DDevice9CreateTextureASync(static_cast<UINT>(sub.Width), static_cast<UINT>(sub.Height), 1,
                                        D3DUSAGE_RENDERTARGET, sub.Format, D3DPOOL_DEFAULT, &sub.Texture, nullptr,
                                        0) != D3D_OK ||
      sub.Texture == nullptr) {
    sub.Texture = nullptr;
    LogFormatted(u"サブバックバッファ用テクスチャの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d \n",
                 static_cast<int>(sub.Format), sub.Width, sub.Height);
  } else if (Direct3DTexture9GetSurfaceLevel(sub.Texture, 0, &sub.Surface) != D3D_OK || sub.Surface == nullptr) {
    sub.Surface = nullptr;
    AddLogTextUTF16(u"サブバックバッファ用テクスチャのサーフェスアドレスの取得に失敗しました\n");
    ReleaseAndClear(sub.Texture);
    return -1;
  }
  if (sub.Surface == nullptr) {
    sub.Width = g.screenWidth;
    sub.Height = g.screenHeight;
    if (Direct3DDevice9CreateRenderTarget(static_cast<UINT>(sub.Width), static_cast<UINT>(sub.Height), sub.Format,
                                          D3DMULTISAMPLE_NONE, 0, FALSE, &sub.Surface, nullptr) != D3D_OK ||
        sub.Surface == nullptr) {
      sub.Surface = nullptr;
      AddLogTextUTF16(u"サブバックバッファの作成に失敗しました\n");
      return -1;
    }
  }
  const RECT whole{0, 0, g.screenWidth, g.screenHeight};
  // The current back-buffer picture is carried into the sub back buffer, the back buffer is
  // cleared to black, and the sub back buffer becomes target 0. forceApply makes the device take
  // the binding even if the cache holds that pointer.
  Direct3DDevice9StretchRect(D3D9Start.BackBuffer, &whole, sub.Surface, &whole, D3DTEXF_NONE);
  Direct3DDevice9ColorFill(D3D9Start.BackBuffer, nullptr, D3DCOLOR_ARGB(255, 0, 0, 0));
  D3D9State.forceApply = 1;
  SetCachedRenderTargetD3D9(sub.Surface, 0);
  D3D9State.forceApply = 0;
  return 0;
}

int ReleaseSubBackBufferD3D9() {
  ReleaseAndClear(SubBackBufferD3D9.Surface);
  ReleaseAndClear(SubBackBufferD3D9.Texture);
  return 0;
}

// ---- DirectDraw and the vertical blank ---------------------------------------

int CreateDirectDraw7Object() {
  if (!WinAPIData.LoadedFlag) LoadWinApiTable();
  // Any existing object is released first, so a second call replaces the object rather than adding
  // one.
  ReleaseDirectDraw7Object();
  AddLogTextUTF16(u"DirectDraw オブジェクトの取得を行います....  ");
  void* made = nullptr;
  if (WinCoCreateInstance(CLSID_DirectDraw7, nullptr, CLSCTX_ALL, IID_IDirectDraw7, &made, 0) != S_OK ||
      made == nullptr) {
    AddLogTextUTF16WithError(0x1020001, u"オブジェクトの取得に失敗しました\n");
    return -1;
  }
  DirectDraw = static_cast<IDirectDraw7*>(made);
  AddLogTextUTF16(u"成功\n");
  AddLogTextUTF16(u"引き続き初期化処理... ");
  if (DirectDraw->Initialize(nullptr) != DD_OK) {
    AddLogTextUTF16WithError(0x1020002, u"DirectDrawオブジェクトの初期化に失敗しました\n");
    ReleaseDirectDraw7Object();
    return -1;
  }
  AddLogTextUTF16(u"初期化に成功しました\n");
  // The normal cooperative level is set on the main window; its result is not checked.
  DirectDraw->SetCooperativeLevel(GetMainHwnd(), DDSCL_NORMAL);
  return 0;
}

int ReleaseDirectDraw7Object() {
  if (DirectDraw != nullptr) {
    DirectDraw->Release();
    DirectDraw = nullptr;
  }
  return 0;
}

IDirectDraw7* GetDirectDrawObject() { return DirectDraw; }

// Waits once to align with a blank, then times up to 60 further blanks, sleeping 5 ms after each.
// An interval within 1 ms of the previous one extends the run, and any other interval restarts it.
// The first interval is compared with 0, so it normally restarts the run. After ten matching
// intervals in a row, their mean becomes the period; if 60 blanks pass without that, the period
// stays unmeasured.
int MeasureVSyncIntervalDirectDraw7() {
  VSyncPeriod = VSYNC_PERIOD_NOT_MEASURED;
  if (DirectDraw == nullptr) return 0;
  const std::uint64_t tolerance = ClockMillisecond();
  DirectDraw->WaitForVerticalBlank(DDWAIT_BEGIN, nullptr);
  std::uint64_t last = ClockNow();
  std::uint64_t previous = 0;
  std::uint64_t sum = 0;
  std::uint64_t run = 0;
  for (int i = 0; i < 60; ++i) {
    DirectDraw->WaitForVerticalBlank(DDWAIT_BEGIN, nullptr);
    const std::uint64_t now = ClockNow();
    const std::uint64_t interval = now - last;
    last = now;
    const std::uint64_t difference = interval > previous ? interval - previous : previous - interval;
    if (difference < tolerance) {
      sum += interval;
      ++run;
    } else {
      sum = 0;
      run = 0;
    }
    previous = interval;
    if (run == 10) {
      VSyncPeriod = sum / run;
      break;
    }
    ClockSleep(5);
  }
  // The closing wait sets LastVSyncTime, so the next wait counts from a real blank.
  WaitVSyncDirectDraw7();
  return 0;
}

int WaitVSyncDirectDraw7() {
  if (DirectDraw == nullptr) return 0;
  const std::uint64_t millisecond = ClockMillisecond();
  // A period shorter than the 3 ms margin leaves no threshold to wait for.
  const std::uint64_t threshold = VSyncPeriod != VSYNC_PERIOD_NOT_MEASURED
                                      ? (VSyncPeriod > 3 * millisecond ? VSyncPeriod - 3 * millisecond : 0)
                                      : 4 * millisecond;
  // When the threshold has already passed since the last blank, the wait starts at once and the
  // thread then yields.
  if (ClockNow() - LastVSyncTime >= threshold) {
    DirectDraw->WaitForVerticalBlank(DDWAIT_BEGIN, nullptr);
    LastVSyncTime = ClockNow();
    ClockSleep(0);
    return 0;
  }
  ClockSleep(0);
  while (ClockNow() - LastVSyncTime < threshold) ClockSleep(1);
  DirectDraw->WaitForVerticalBlank(DDWAIT_BEGIN, nullptr);
  LastVSyncTime = ClockNow();
  return 0;
}

// ---- dialog-box mode, refresh timer -----------------------------------------

int SetDialogBoxModeD3D9(int enable) {
  if (!IsDirect3DDevice9Created()) return 0;
  // The scene is ended before the device's mode changes; the mode given is recorded for the
  // installed getDialogBoxMode query.
  EndSceneD3D9();
  Direct3DDevice9SetDialogBoxMode(enable != 0 ? TRUE : FALSE);
  PresentD3D9.DialogBoxMode = enable != 0 ? 1 : 0;
  return 0;
}

int StartScreenRefreshTimerD3D9(int flag) {
  if (flag != 0 && GetMainHwnd() != nullptr) {
    // Uses a 32 ms timer with DisplayRefreshTimerProc. A zero flag does nothing, so this never
    // stops a running timer.
    SetTimer(GetMainHwnd(), SCREEN_REFRESH_TIMER_ID, 32, DisplayRefreshTimerProc);
  }
  return 0;
}

// ---- restore -----------------------------------------------------------------

int RestoreGraphicsSystemD3D9(int change, int width, int height, int colorBits, int refreshRate) {
  GraphicsSystemState& g = GraphicsSystem;
  // A lost device keeps the game's mode: its draw state goes onto the new
  // device as the game left it. Re-attaching the draw target below resets
  // the view to the target's, so what the game set is kept first.
  const bool lost = change != 1;
  // The draw state is captured before the device objects are released, because the steps below
  // overwrite it.
  const KeptDrawState kept = KeepDrawStateForRestore();
  if (!g.ending) ReleaseDeviceObjectsForReset();
  if (change == 1) {
    StoreScreenSize(width, height);
    g.refreshRate = refreshRate;
    g.bitDepth = colorBits;
    // The memory-image default colour type follows the bit depth: 32 gives XRGB8, and anything
    // else gives R5G6B5.
    SetMemImgDefaultColorType(colorBits == 32 ? MEMIMG_COLORTYPE_XRGB8 : MEMIMG_COLORTYPE_R5G6B5);
  } else {
    ShutdownInput();
    StartupInput();
  }
  // While the program is ending, the device objects are not released and nothing is rebuilt.
  if (g.ending) return 0;
  g.resolutionModeEffective = g.resolutionModeRequested;
  InitializeDeviceD3D9();
  RecreateResourcesD3D9();
  RecreateMaskScreen();
  const RenderTargetSlot& target = kept.slots[0];
  AttachRenderTargetSlot(0, target.handle, target.surface, target.mipLevel);
  ResetFilterShaderHandles();
  // The new device keeps none of the old one's states: the cache gives them
  // back, the draw settings with them. It starts with its back buffer as
  // target 0.
  if (D3D9State.renderTargetSurface[0] == nullptr) D3D9State.renderTargetSurface[0] = D3D9Start.BackBuffer;
  // The order matters: the cache and the draw settings go onto the new device before the graphs
  // are restored and the device states are reapplied. BeginScene follows, so that the transforms
  // and further target slots are put back inside a scene.
  ReapplyDrawSettingsD3D9();
  // Graphs made only for the old device go; the others get their pixels
  // back into the textures made for the new one.
  DeleteDeviceBoundGraphs();
  RestoreAllGraphs();
  ReapplyDeviceStatesD3D9();
  MV1RebuildAllVertexBuffers(0);
  DrawSettings.stateChanged = 1;
  BeginSceneD3D9();
  // Only a lost device gets the kept transforms back; a mode change keeps the view that
  // re-attaching target 0 set.
  if (lost) PutBackDrawTransforms(kept);
  ReattachFurtherTargetSlots(kept);
  return 0;
}

// ---- installation -----------------------------------------------------------

int InstallDirect3D9Screen() {
  SoftwareDisplay.createDirectDrawObject = CreateDirectDraw7Object;
  SoftwareDisplay.releaseDirectDrawObject = ReleaseDirectDraw7Object;
  SoftwareDisplay.measureVSyncInterval = MeasureVSyncIntervalDirectDraw7;
  // The dialog-box mode reads as 0 whenever no device exists, whatever was last recorded.
  WindowGraphics.getDialogBoxMode = [] { return IsDirect3DDevice9Created() ? PresentD3D9.DialogBoxMode : 0; };
  WindowGraphics.hasDirectDrawObject = [] { return DirectDraw != nullptr ? 1 : 0; };
  return 0;
}

}  // namespace MdLib

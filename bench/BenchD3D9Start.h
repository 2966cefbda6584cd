// The library started headless on the Direct3D 9 back end for a benchmark
// (SDL's dummy drivers, "d3d9.dll" offered and Direct3D 11 not, no log file,
// presents that do not wait for the vertical blank): the same start for
// every Direct3D 9 benchmark, so their figures compare.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "D3D9/MdGraphicsD3D9.h"
#include "D3D9/MdGraphicsD3D9State.h"
#include "D3D9/MdGraphicsD3D9Wrap.h"
#include "MdGraphics.h"
#include "MdGraphicsScreen.h"
#include "MdLog.h"
#include "MdSystem.h"
#include "MdWindow.h"
#include "PlatformPresent.h"

namespace bench_d3d9 {

// Sets the environment and the library up and starts it at this screen
// size. 0, or -1 when the library does not start.
inline int StartLibraryOnDirect3D9(int width, int height) {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  Platform::GraphicsOptions options;
  options.offerDirect3D11 = Platform::Direct3DOffer::Never;
  options.offerDirect3D9 = Platform::Direct3DOffer::Always;
  Platform::SetGraphicsOptions(options);
  MdLib::SetLogOutputFlag(0);
  MdLib::InstallGraphicsSystem();
  MdLib::InstallDirect3D9();
  MdLib::SetWindowModeFlag(1);
  MdLib::ChangeGraphMode(width, height, 32, 0);
  MdLib::SetVSyncWaitFlag(0);
  return MdLib::InitializeLibrary() != 0 ? -1 : 0;
}

// The pixel at (x, y) of render target 0 (the back buffer before any is
// set) as 0xRRGGBB, read through a system-memory copy; 0xFFFFFFFF when it
// cannot be read.
inline std::uint32_t ReadTargetPixel(int x, int y) {
  using namespace MdLib;
  IDirect3DSurface9* surface = D3D9State.renderTargetSurface[0];
  if (surface == nullptr) surface = D3D9Start.BackBuffer;
  D3DSURFACE_DESC desc{};
  if (surface == nullptr || Direct3DSurface9GetDesc(surface, &desc) != D3D_OK) return 0xFFFFFFFFu;
  if (desc.Format != D3DFMT_X8R8G8B8 && desc.Format != D3DFMT_A8R8G8B8) return 0xFFFFFFFFu;
  if (x < 0 || y < 0 || static_cast<UINT>(x) >= desc.Width || static_cast<UINT>(y) >= desc.Height) return 0xFFFFFFFFu;
  IDirect3DSurface9* copy = nullptr;
  if (Direct3DDevice9CreateOffscreenPlainSurfaceASync(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &copy,
                                                      nullptr, 0) != D3D_OK) {
    return 0xFFFFFFFFu;
  }
  std::uint32_t pixel = 0xFFFFFFFFu;
  D3DLOCKED_RECT locked{};
  if (Direct3DDevice9GetRenderTargetData(surface, copy) == D3D_OK &&
      Direct3DSurface9LockRect(copy, &locked, nullptr, D3DLOCK_READONLY) == D3D_OK) {
    std::memcpy(&pixel, static_cast<const std::uint8_t*>(locked.pBits) + y * locked.Pitch + x * 4, 4);
    pixel &= 0xFFFFFFu;
    Direct3DSurface9UnlockRect(copy);
  }
  copy->Release();
  return pixel;
}

}  // namespace bench_d3d9

// The library started headless on the Direct3D 11 back end for a benchmark
// (SDL's dummy drivers, the layer's modules offered, no log file, presents
// that do not wait for the vertical blank): the same start for every
// Direct3D 11 benchmark, so their figures compare.
#pragma once

#include <cstdlib>

#include "D3D11/MdGraphicsD3D11.h"
#include "MdGraphics.h"
#include "MdGraphicsScreen.h"
#include "MdGraphicsState.h"
#include "MdLog.h"
#include "MdSystem.h"
#include "MdWindow.h"
#include "PlatformPresent.h"

namespace bench_d3d11 {

// Sets the environment and the library up and starts it at this screen
// size. 0, or -1 when the library does not start.
inline int StartLibraryOnDirect3D11(int width, int height) {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  Platform::GraphicsOptions options;
  options.offerDirect3D11 = Platform::Direct3DOffer::Always;
  options.offerDirect3D9 = Platform::Direct3DOffer::Never;
  Platform::SetGraphicsOptions(options);
  MdLib::SetLogOutputFlag(0);
  MdLib::InstallGraphicsSystem();
  MdLib::InstallDirect3D11();
  MdLib::SetWindowModeFlag(1);
  MdLib::ChangeGraphMode(width, height, 32, 0);
  MdLib::SetVSyncWaitFlag(0);
  return MdLib::InitializeLibrary() != 0 ? -1 : 0;
}

}  // namespace bench_d3d11

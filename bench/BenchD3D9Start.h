// The library started headless on the Direct3D 9 back end for a benchmark
// (SDL's dummy drivers, "d3d9.dll" offered and Direct3D 11 not, no log file,
// presents that do not wait for the vertical blank): the same start for
// every Direct3D 9 benchmark, so their figures compare.
#pragma once

#include <cstdlib>

#include "MdGraphics.h"
#include "MdGraphicsD3D9.h"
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
  options.offerDirect3D11 = Platform::Direct3D11Offer::Never;
  options.offerDirect3D9 = true;
  Platform::SetGraphicsOptions(options);
  MdLib::SetLogOutputFlag(0);
  MdLib::InstallGraphicsSystem();
  MdLib::InstallDirect3D9();
  MdLib::SetWindowModeFlag(1);
  MdLib::ChangeGraphMode(width, height, 32, 0);
  MdLib::SetVSyncWaitFlag(0);
  return MdLib::InitializeLibrary() != 0 ? -1 : 0;
}

}  // namespace bench_d3d9

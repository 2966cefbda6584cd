// What the DXGI half of the layer shares between its files: the main-thread
// rule, the displays its adapters stand for, the outputs and the swap chains.
#pragma once

#include <SDL.h>

#include <vector>

#include "Win32Dxgi.h"

namespace Platform::Dxgi {

// Every DXGI method but the IUnknown three runs on the video thread only
// (DXGI_ERROR_INVALID_CALL elsewhere).
bool OnMainThread();

// Whether "d3d11.dll" and "dxgi.dll" load now: the graphics options' offer,
// and the GL context started (which says why when it cannot).
bool OffersDirect3D11();

// One adapter per display: the profile's rectangles when it names any, else
// SDL's displays, in order.
std::vector<SDL_Rect> AdapterDisplays();

// The output of adapter `display`, counted; DXGI_ERROR_NOT_FOUND past the end.
HRESULT MakeOutput(int display, IDXGIOutput** output);

// The settings of a swap chain as either creation call gives them.
struct SwapChainSettings {
  UINT width = 0;
  UINT height = 0;
  DXGI_FORMAT format = DXGI_FORMAT_UNKNOWN;
  DXGI_SAMPLE_DESC samples{1, 0};
  DXGI_USAGE usage = 0;
  UINT bufferCount = 0;
  DXGI_RATIONAL refreshRate{0, 0};
  DXGI_SWAP_EFFECT swapEffect = DXGI_SWAP_EFFECT_DISCARD;
  UINT flags = 0;
  BOOL windowed = TRUE;
};

// Makes the swap chain of `window` with buffers of `device`.
HRESULT CreateSwapChain(IUnknown* device, HWND window, const SwapChainSettings& settings,
                        IDXGISwapChain1** swapChain);

}  // namespace Platform::Dxgi

// DirectDraw 7 as the library uses it: an object made through COM
// (CoCreateInstance of CLSID_DirectDraw7), initialised, given a cooperative
// level, and asked to wait for the display's vertical blank. The layer's
// object (platform/d3d9/DirectDraw.cpp) follows the display's refresh clock;
// the identifiers are the layer's own.
#pragma once

#include "Win32Ole.h"
#include "Win32Types.h"

constexpr HRESULT DD_OK = 0;
constexpr HRESULT DDERR_ALREADYINITIALIZED = static_cast<HRESULT>(0x88760005u);
constexpr HRESULT DDERR_NOTINITIALIZED = static_cast<HRESULT>(0x800401F0u);
constexpr HRESULT DDERR_INVALIDPARAMS = E_INVALIDARG;

constexpr DWORD DDSCL_FULLSCREEN = 0x1;
constexpr DWORD DDSCL_NORMAL = 0x8;
constexpr DWORD DDSCL_EXCLUSIVE = 0x10;

// WaitForVerticalBlank: return when the blank begins, or when it ends.
constexpr DWORD DDWAIT_BEGIN = 0x1;
constexpr DWORD DDWAIT_END = 0x4;

struct IDirectDraw7 : IUnknown {
  // `driver` must be null (the display the program runs on); once only.
  virtual HRESULT Initialize(GUID* driver) = 0;
  virtual HRESULT SetCooperativeLevel(HWND window, DWORD flags) = 0;
  // Waits until the display's next refresh tick. `event` must be null.
  virtual HRESULT WaitForVerticalBlank(DWORD flags, HANDLE event) = 0;

 protected:
  ~IDirectDraw7() = default;
};

extern const CLSID CLSID_DirectDraw7;
extern const IID IID_IDirectDraw7;

namespace Platform::DDraw {
// CoCreateInstance's maker of the object.
HRESULT CreateDirectDraw7(REFIID iid, void** object);
}  // namespace Platform::DDraw

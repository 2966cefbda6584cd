// The Direct3D 9 back end's shader constants, light-combination numbers,
// model shader slots and vertex declaration layouts.
//
// Every built-in and user shader constant reaches the device through one
// store, ShaderConstantStoreD3D9: each register kind keeps four use areas,
// and the highest active area that uses a register owns it, so that a caller
// that writes into a higher area (model set-up, user constants) overrides the
// base values without erasing them, and withdrawing its values or switching
// its area off brings the lower ones back. The store mirrors what it last
// sent, so the device is only told about registers whose owner changed.
//
// The device's constant setters are not in our Direct3D 9 layer yet: the
// store reaches them through ShaderConstantDeviceD3D9Hooks, whose null
// entries mean "no device call" (the mirror is still written).
//
// Main thread only.
#pragma once

#include <cstdint>

#include "Win32D3D9.h"

namespace MdLib {

// ---- shader constants ---------------------------------------------------------

inline constexpr int ShaderConstantKindCountD3D9 = 6;  // vertex F, I, B, pixel F, I, B
inline constexpr int ShaderConstantAreaCountD3D9 = 4;
inline constexpr int ShaderConstantMaxRunsD3D9 = 256;
inline constexpr int ShaderConstantMaxRegistersD3D9 = 256;
inline constexpr std::uint8_t ShaderConstantNoOwnerD3D9 = 255;

// Registers per kind and bytes per register, in kind order.
inline constexpr int ShaderConstantCapacityD3D9[ShaderConstantKindCountD3D9] = {256, 16, 16, 224, 16, 16};
inline constexpr int ShaderConstantUnitSizeD3D9[ShaderConstantKindCountD3D9] = {16, 16, 4, 16, 16, 4};

struct ShaderConstantRunD3D9 {
  std::uint16_t First;
  std::uint16_t End;  // exclusive
};

// The registers of one kind in one use area (or, as a device mirror, what
// the device was last sent). Runs stay sorted, disjoint and never touching.
struct ShaderConstantAreaD3D9 {
  ShaderConstantRunD3D9 Runs[ShaderConstantMaxRunsD3D9];
  std::int32_t RunCount;
  std::int32_t Capacity;  // registers of the kind
  std::int32_t UnitSize;  // bytes per register
  std::uint8_t Values[ShaderConstantMaxRegistersD3D9 * 16];
};

struct ShaderConstantStoreD3D9 {
  std::int32_t AreaActive[ShaderConstantAreaCountD3D9];
  std::uint32_t AreaMask;  // bit i: area i active
  ShaderConstantAreaD3D9 Areas[ShaderConstantKindCountD3D9][ShaderConstantAreaCountD3D9];
  std::uint8_t SetFlags[ShaderConstantKindCountD3D9][ShaderConstantAreaCountD3D9][ShaderConstantMaxRegistersD3D9];
  ShaderConstantAreaD3D9 Device[ShaderConstantKindCountD3D9];
  // The area whose value the device holds, ShaderConstantNoOwnerD3D9 for none.
  std::uint8_t Owner[ShaderConstantKindCountD3D9][ShaderConstantMaxRegistersD3D9];
};
extern ShaderConstantStoreD3D9 ShaderConstantsD3D9;

// The device's six constant setters; a null entry makes no call.
struct ShaderConstantDeviceD3D9 {
  HRESULT (*setVertexF)(UINT first, const float* values, UINT count);
  HRESULT (*setVertexI)(UINT first, const int* values, UINT count);
  HRESULT (*setVertexB)(UINT first, const BOOL* values, UINT count);
  HRESULT (*setPixelF)(UINT first, const float* values, UINT count);
  HRESULT (*setPixelI)(UINT first, const int* values, UINT count);
  HRESULT (*setPixelB)(UINT first, const BOOL* values, UINT count);
};
extern ShaderConstantDeviceD3D9 ShaderConstantDeviceD3D9Hooks;

// Every call below checks its kind (0..5), area (0..3) and run (first >= 0,
// count >= 0, first + count within the kind's registers, and the area's
// 256-run room); a call that fails a check is logged and answers -1 with
// nothing written. "Without a device" is IsDirect3DDevice9Created.

// Clears the store: no runs, no values, no area active, no owners. 0.
int CreateShaderConstantStoreD3D9(ShaderConstantStoreD3D9* store);
// Writes `count` registers from `first` into an area (and its used runs when
// `addToUse`); sends them when the area is active. 0.
int SetShaderConstantsD3D9(ShaderConstantStoreD3D9* store, int kind, int area, int first, const void* values,
                           int count, int addToUse);
// Withdraws registers from an area; registers this area owned go to the
// highest lower area that holds them, and are sent again. 0.
int ResetShaderConstantsD3D9(ShaderConstantStoreD3D9* store, int kind, int area, int first, int count);
// Activates the areas of `mask` (bits 0..3) and sends every register whose
// owner changed to a real area. 0, -1 without a device.
int SetShaderConstantAreaMaskD3D9(ShaderConstantStoreD3D9* store, std::uint32_t mask);
// Sends a run (from the owners when `values` is null, zeros where none) and
// copies it into the device mirror. 0, -1 without a device.
int UploadShaderConstantsD3D9(ShaderConstantStoreD3D9* store, int kind, int first, const void* values, int count);
// Adds [first, first + count) to an area's used runs, or removes it. 0.
int AddShaderConstantUseRangeD3D9(ShaderConstantAreaD3D9* area, int add, int first, int count);

}  // namespace MdLib

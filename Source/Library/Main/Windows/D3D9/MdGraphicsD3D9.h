// The Direct3D 9 back end's start and end: "d3d9.dll", the Direct3D object
// (Ex where the module and the settings allow it), the device with its chain
// of fall-backs, the capability fields of the front end, the Direct3D 9
// format chosen for every texture-format class and for the depth buffers,
// the back-buffer lock test and the Z buffer. Every step logs what it tried
// and whether it worked, so that a log shows why a machine drew in software.
//
// Main thread only, under the library's call lock.
#pragma once

#include <algorithm>
#include <cstdint>

#include "D3D9/MdGraphicsD3D9Wrap.h"
#include "MdHandle.h"
#include "Win32D3D9.h"

namespace MdLib {

constexpr int TEXTURE_FORMAT_CLASS_NUM_D3D9 = 51;

// The D3DFORMAT of each texture-format class (0: the class has none) and
// the depth formats for 16-, 24- and 32-bit Z buffers.
struct TextureFormatTableD3D9Info {
  D3DFORMAT Formats[TEXTURE_FORMAT_CLASS_NUM_D3D9];
  D3DFORMAT DepthFormats[3];
};
extern TextureFormatTableD3D9Info TextureFormatTableD3D9;

// What the start leaves for the rest of the back end.
struct D3D9StartState {
  int Direct3D9ExDisabled;             // set by the setting or after CreateDeviceEx failed; stays for the run
  int HardwareVertexProcessing;        // 1 mixed, 0 software vertex processing
  DWORD HardwareVertexShaderVersion;   // as the adapter reported it before the device
  D3DFORMAT BackBufferFormat;
  D3DCAPS9 DeviceCaps;
  int TssArgTemp;                      // the texture-stage temporary register is usable
  int BlendOp;                         // subtractive blending in hardware
  int VertexShader20, PixelShader20, VertexShader30, PixelShader30;
  int UseBackBufferLock;               // the screen reads back faster by locking the back buffer
  int InScene;
  float SpanStartOffset, SpanEndOffset;
  int ZBufferWidth, ZBufferHeight;
  IDirect3DSurface9* BackBuffer;
  IDirect3DSurface9* DepthSurface;
};
extern D3D9StartState D3D9Start;

// ---- start and end -------------------------------------------------------

int InitializeFirstStageD3D9();
// The whole start; -1 after a full clean-up.
int InitializeDeviceD3D9();
int InitDeviceStatesD3D9();
int InitializeSecondStageD3D9();
int IsDeviceCreatedD3D9();
int CreateDirect3D9Object();
// One device attempt with the current screen settings: 0, -1, or -2 when
// CreateDeviceEx failed and the object must be obtained again without Ex.
int CreateDirect3DDevice9();
// The device with its fall-backs, then capabilities, formats and the
// back-buffer lock test: 0, -1 or -2.
int CreateDeviceD3D9();
int CreateZBufferD3D9();
// -1 once the library is initialised; else allows hardware drawing, forbids
// Direct3D 11 and allows the Ex object or not. 0.
int SetAllowDirect3D9ExD3D9(int allow);
int ReleaseDeviceResourcesD3D9();
// Every device object that a handle holds: graphs' textures (a playing
// movie learns its surfaces went), shadow maps' three objects, vertex- and
// index-buffer handles' buffers, user shaders; then the staging caches. 0.
int ReleaseGraphResourcesD3D9();
int TerminateDeviceD3D9();
// The device's end, then the unpacked shader code's. 0.
int TerminateGraphicsD3D9();
int EndSceneD3D9();
int BeginSceneD3D9();

// Calls fn with the record of every live handle of the type, each once its
// pending load has ended; a handle whose load failed has gone and is
// skipped. Record is the type's record.
template <typename Record, typename Fn>
void ForEachLoadedHandleD3D9(int type, Fn fn) {
  ForEachHandleRecord(type, [&fn](HandleHeader* header) {
    const int handle = header->Handle;
    WaitHandleAsyncLoad(handle);
    if (HandleHeader* record = GetHandleRecord(handle)) fn(reinterpret_cast<Record*>(record));
  });
}

// The smallest power of two not below `size` (1 for 0 and 1).
int NextPowerOfTwoD3D9(int size);
// "D3DFMT_" and the format's name, or "" for one without a name here.
const char16_t* FormatNameD3D9(D3DFORMAT format);

// Fills the front end's entries that this back end serves. The program calls
// it once before it starts the library. 0.
int InstallDirect3D9();

}  // namespace MdLib

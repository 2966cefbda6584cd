// The Direct3D 11 back end's start and end: the two modules, the DXGI
// factory, the table of adapters and their outputs, the device on the
// adapter that shows the window, the capability fields of the front end and
// the DXGI format chosen for every texture-format class. Every step logs what
// it tried and whether it worked, so that a log shows why a machine drew in
// software.
//
// The device is made once per start and released entirely at the end; the
// adapter table is built once per process, because the adapters a process
// sees do not change under it.
//
// Main thread only, under the library's call lock.
#pragma once

#include <cstdint>

#include "D3D11/MdGraphicsD3D11Wrap.h"
#include "MdBaseImage.h"
#include "Win32D3D11.h"
#include "Win32Dxgi.h"

namespace MdLib {

constexpr int ADAPTER_INFO_MAX = 16;
constexpr int ADAPTER_OUTPUT_MAX = 32;
constexpr int TEXTURE_FORMAT_CLASS_NUM = 51;

struct AdapterInfoD3D11 {
  DXGI_ADAPTER_DESC Desc;
  int OutputNum;
  DXGI_OUTPUT_DESC OutputDesc[ADAPTER_OUTPUT_MAX];
};

struct AdapterTableD3D11 {
  int Listed;   // 1 once built in this process
  int Num;
  AdapterInfoD3D11 Adapters[ADAPTER_INFO_MAX];
};
extern AdapterTableD3D11 AdapterTable;

// What the device start owns beside the interfaces the wrappers read.
struct D3D11StartState {
  HMODULE D3D11Module;
  HMODULE DXGIModule;
  // The later adapter interfaces, each asked for only when the one before
  // it was obtained.
  IUnknown* Adapter1;
  IUnknown* Adapter2;
  IUnknown* Adapter3;
  IUnknown* Adapter4;
  ID3D11DeviceContext* DeferredContext;
  D3D_FEATURE_LEVEL FeatureLevel;
  int AdapterIndex;   // kept between starts of the back end
};
extern D3D11StartState D3D11Start;

// Settings of the device creation; all 0, and nothing in the program changes
// them.
struct D3D11CreateSettings {
  int MinFeatureLevel;   // 0: automatic
  int UseWarp;
  int BgraSupport;
  int Multithread;
};
extern D3D11CreateSettings D3D11CreateSetting;

// The DXGI format of each texture-format class (0: the class has none), the
// screen format and, for 16, 24 and 32 bits of depth, the depth texture's,
// its shader view's and its depth-stencil view's formats.
struct TextureFormatTableD3D11Info {
  DXGI_FORMAT Formats[TEXTURE_FORMAT_CLASS_NUM];
  DXGI_FORMAT ScreenFormat;
  DXGI_FORMAT DepthFormats[3][3];
};
extern TextureFormatTableD3D11Info TextureFormatTableD3D11;

// ---- start and end -------------------------------------------------------

int InitializeFirstStageD3D11();
int InitializeDeviceD3D11();
int InitializeSecondStageD3D11();
int CreateDeviceD3D11();
int CreateD3D11Device();
int ReleaseD3D11Device();
int IsD3D11DeviceCreated();
int TerminateDeviceD3D11();
int TerminateGraphicsD3D11();
int RestoreGraphicsSystemD3D11(int full, int width, int height, int colorBits, int refreshRate);

int CreateDXGIFactoryObject(int log);
int ReleaseDXGIFactoryObject();
int IsDXGIFactoryCreated();
int IsDXGIFactory6Available();
int EnumAdapterInfoD3D11();

int LoadD3D11Library();
int FreeD3D11Library();
int LoadDXGILibrary(int log);
int FreeDXGILibrary(int log);

// The adapter whose outputs show `window` (screen coordinates): the current
// one when one of its outputs holds the whole window, else the first that
// has such an output, else the one whose last desktop output overlaps the
// window most (the first on a tie); `current` when none overlaps.
int ChooseAdapterForWindowD3D11(const AdapterTableD3D11& table, const RECT& window, int current);

// The pixel layout of a DXGI format the back end uploads or reads back, or
// null for any other format.
const ColorFormat* GetColorFormatForDxgiFormat(DXGI_FORMAT format);

// The draw colour packed for vertices (A, R, G, B from the top byte down when
// the device takes vertex colours in B, G, R, A byte order, else A, B, G, R).
std::uint32_t ComputeDrawDiffuseColorD3D11();

// The device's common start state as the front end asks for it: the
// cache's start values pushed onto the device and the vertex batch mapped. 0.
int InitDeviceStatesD3D11();

// Fills the front end's entries that this back end serves: its start, device
// query, start state, second stage and clear; the hardware flip; the restore;
// the mask screen's device side; the window's full-screen switch; and what the flip reads of the start-up
// (the texture-class formats, the pixel layouts of DXGI formats, the fitted
// multisample settings). The program calls it once before it starts the
// library. 0.
int InstallDirect3D11();

}  // namespace MdLib

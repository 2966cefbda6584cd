// "d3d11.dll": offered when the graphics options offer Direct3D 11 (by
// default where the layer's GL context runs on graphics hardware) and that
// context starts (OpenGL 3.3 core or better: what GL lacks beyond that, the
// device does another way or answers as unsupported); otherwise the module is
// missing and the library takes its next path. A refusal is not remembered,
// so a later load after the options changed can succeed.
#include <iterator>

#include "DxgiInternal.h"
#include "PlatformPresent.h"
#include "Win32D3D11.h"
#include "Win32Module.h"

namespace {

const PlatformExport kD3D11Exports[] = {
    {"D3D11CreateDevice", PlatformProc(&D3D11CreateDevice)},
};

BOOL AttachD3D11() { return Platform::Dxgi::OffersDirect3D11() ? TRUE : FALSE; }

}  // namespace

const PlatformModule g_D3D11Module = {"d3d11.dll", kD3D11Exports, std::size(kD3D11Exports), &AttachD3D11};

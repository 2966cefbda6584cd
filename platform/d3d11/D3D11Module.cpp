// "d3d11.dll": offered only when the graphics options offer Direct3D 11 and
// the layer's GL context starts with what the device needs; otherwise the
// module is missing and the library takes its next path. A refusal is not
// remembered, so a later load after the options changed can succeed.
#include <epoxy/gl.h>

#include <cstdio>
#include <iterator>
#include <mutex>

#include "GlCore.h"
#include "PlatformPresent.h"
#include "Win32D3D11.h"
#include "Win32Module.h"

namespace {

const PlatformExport kD3D11Exports[] = {
    {"D3D11CreateDevice", PlatformProc(&D3D11CreateDevice)},
};

BOOL AttachD3D11() {
  if (!Platform::GetGraphicsOptions().offerDirect3D11) return FALSE;
  if (!Platform::Gl::Start().started) return FALSE;  // the GL core said why
  const int version = epoxy_gl_version();
  const bool clipControl = version >= 45 || epoxy_has_gl_extension("GL_ARB_clip_control");
  const bool copyImage = version >= 43 || epoxy_has_gl_extension("GL_ARB_copy_image");
  if (!clipControl || !copyImage) {
    static std::once_flag said;
    std::call_once(said, [] {
      std::fprintf(stderr, "d3d11.dll is not offered: the OpenGL context lacks clip control or image copies\n");
    });
    return FALSE;
  }
  return TRUE;
}

}  // namespace

const PlatformModule g_D3D11Module = {"d3d11.dll", kD3D11Exports, std::size(kD3D11Exports), &AttachD3D11};

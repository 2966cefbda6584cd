// INTERIM, to be deleted when the full draw preparation joins this tree: the
// untextured 2-D preparation only, so that the primitives draw with the
// front end's blend mode through the fixed pipeline. It copies the blend
// mode into the state cache, takes the vertex colour and alpha, applies the
// blend stages without the built-in pixel shader, leaves culling and depth
// off and records the flags.
#include <algorithm>

#include "MdGraphicsD3D9Blend.h"
#include "MdGraphicsD3D9Draw.h"
#include "MdGraphicsD3D9Prepare.h"
#include "MdGraphicsD3D9State.h"
#include "MdGraphicsD3D9Wrap.h"
#include "MdGraphicsState.h"

namespace MdLib {

int PrepareDrawStateD3D9(std::uint32_t flags) {
  if (!IsDirect3DDevice9Created()) return -1;
  D3D9StateCache& s = D3D9State;
  const int mode = std::clamp(DrawSettings.blendMode, 0, D3D9_BLEND_MODE_NUM - 1);
  if (s.drawBlendMode != mode || s.drawUseVertexColor != 1 || s.drawUseVertexAlpha != 1) {
    s.drawBlendMode = mode;
    s.drawUseVertexColor = 1;
    s.drawUseVertexAlpha = 1;
    s.drawBlendSettingsChanged = 1;
  }
  if (s.vertexShader != nullptr) ResetCachedVertexShaderD3D9(0);
  if (s.pixelShader != nullptr) ResetCachedPixelShaderD3D9(0);
  ApplyBlendStagesD3D9(nullptr, 0, 0, 0);
  SetCachedCullModeD3D9(0);
  SetCachedZEnableD3D9(0);
  SetCachedShadeModeD3D9(D3DSHADE_FLAT);
  VertexBatchD3D9.TextureKind = 0;
  s.lastPrepareFlags = flags;
  s.stateDirty = 0;
  DrawSettings.stateChanged = 0;
  return 0;
}

}  // namespace MdLib

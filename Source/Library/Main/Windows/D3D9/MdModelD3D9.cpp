// The Direct3D 9 model draw start and the release of model buffers. The
// draw start sets up everything a model's meshes share (constant areas, the
// mask bracket, lights, depth, fog, filtering, fill mode, the 3-D
// transforms) in one place, so that each mesh only sets what is its own.
#include "D3D9/MdModelD3D9.h"

#include "D3D9/MdGraphicsD3D9.h"
#include "D3D9/MdGraphicsD3D9Shader.h"
#include "D3D9/MdGraphicsD3D9State.h"
#include "D3D9/MdGraphicsD3D9Wrap.h"
#include "MdGraphRestore.h"
#include "MdGraphics.h"
#include "MdGraphicsResource.h"
#include "MdGraphicsScreen.h"
#include "MdGraphicsState.h"
#include "MdMask.h"
#include "MdMemory.h"
#include "MdModelRelease.h"

namespace MdLib {

namespace {

constexpr int kPixelFloatKind = 3;
// Areas 0 (the base values) and 2 (the model's); area 3 carries user
// shader constants when user shaders draw the model.
constexpr std::uint32_t kModelAreas = 0x5;
constexpr std::uint32_t kModelAreasWithUserShaders = 0xD;
// Pixel register the built-in shaders read the multiply-alpha switch and the
// add colour from.
constexpr int kAddColorRegister = 22;

void ReleaseCom(IUnknown* object) {
  if (object != nullptr) ComObjectReleaseASync(object, 0);
}

}  // namespace

int MV1BeginModelDrawD3D9(Model* model) {
  if (model == nullptr) return -1;
  SetShaderConstantAreaMaskD3D9(&ShaderConstantsD3D9, ModelModule.useUserShader != 0 && GraphicsSystem.shadersReady != 0
                                                          ? kModelAreasWithUserShaders
                                                          : kModelAreas);

  // The meshes are drawn straight onto the target: a masked draw over the
  // whole draw area stays open until the front end closes it.
  MaskScreen& mask = MaskScreenData;
  if (IsMaskScreenActive() != 0 && mask.endPending == 0) {
    const DrawArea& area = DrawSettings.drawArea;
    BeginMaskedDraw(area.left, area.top, area.right, area.bottom);
    mask.endPending = 1;
  }

  FlushPendingDraws();
  ApplyLightsToDevice();
  ModelModule.identityWorld = 0;
  BeginSceneD3D9();

  SetCachedZEnableD3D9(model->zEnable);
  SetCachedZWriteEnableD3D9(model->zWriteEnable);
  SetCachedZFuncD3D9(model->zFunc);
  SetCachedDepthBiasD3D9(model->depthBias);
  SetCachedShadeModeD3D9(D3DSHADE_GOURAUD);
  ApplyFogEnableToDevice();
  for (int stage = 0; stage < 3; ++stage) SetCachedMaxAnisotropyD3D9(model->maxAnisotropy, stage);
  SetCachedFillModeD3D9(model->wireframe != 0 ? D3DFILL_WIREFRAME : D3DFILL_SOLID);

  // The meshes put their own world matrices on the device, so the front
  // end's world counts as not applied afterwards.
  DrawTransformsInfo& transforms = DrawTransforms;
  if (transforms.applied3D == 0 && IsHardwareDrawing() != 0) Enter3DDrawMode(0);
  transforms.worldApplied = 0;
  transforms.applied3D = 0;

  // The 2-D settings the cache remembers no longer hold on the device.
  D3D9StateCache& cache = D3D9State;
  cache.drawModeD3D9 = 3;
  cache.drawAlphaTestFunc = -1;
  cache.drawAlphaTestRef = 0;
  cache.stateDirty = 1;

  const float* add = DrawSettings.addColorF;
  const float value[4] = {model->multiplyAlphaColor != 0 ? 1.0f : 0.0f, add[0], add[1], add[2]};
  SetShaderConstantsD3D9(&ShaderConstantsD3D9, kPixelFloatKind, 0, kAddColorRegister, value, 1, 1);
  return 0;
}

int MV1ReleaseTriangleListMemoryD3D9(ModelBaseTriangleList* list) {
  if (list == nullptr) return -1;
  for (void*& block : list->apiBlock) {
    FreeMemoryBlock(block);
    block = nullptr;
  }
  return 0;
}

int MV1ReleaseModelVertexBuffersD3D9(int modelHandle) {
  Model* model = MV1GetModelNoWait(modelHandle);
  if (model == nullptr) return -1;
  if (model->triangleLists == nullptr || model->base == nullptr) return 0;
  bool positionsFreed = false;
  for (int i = 0; i < model->base->triangleListCount; ++i) {
    ModelTriangleList& list = model->triangleLists[i];
    if (list.shapePositions != nullptr) {
      FreeMemoryBlock(const_cast<Vec3F*>(list.shapePositions));
      list.shapePositions = nullptr;
      positionsFreed = true;
    }
    auto* block = static_cast<ModelTriangleListD3D9*>(list.api);
    if (block == nullptr) continue;
    ReleaseCom(block->vertexBuffer);
    block->vertexBuffer = nullptr;
  }
  // The shaped positions of the CPU-drawn lists come back with the next
  // refresh; nothing else would mark them for it.
  if (positionsFreed && model->frames != nullptr) {
    model->shapeChanged = 1;
    for (int f = 0; f < model->base->frameCount; ++f) {
      ModelFrame& frame = model->frames[f];
      if (frame.base != nullptr && frame.base->hasShapes != 0) frame.shapeChanged = 1;
    }
  }
  return 0;
}

int MV1ReleaseModelBaseVertexBuffersD3D9(int baseHandle) {
  return ReleaseModelBaseVertexBuffersWith(
      baseHandle,
      [](ModelVertexBufferNode* node) {
        ReleaseCom(node->api.d3d9.vertexBuffer);
        node->api.d3d9.vertexBuffer = nullptr;
        ReleaseCom(node->api.d3d9.indexBuffer);
        node->api.d3d9.indexBuffer = nullptr;
      },
      MV1ReleaseModelVertexBuffersD3D9);
}

int InstallDirect3D9Model() {
  ModelBackEndHooks& h = Direct3D9ModelBackEnd;
  h.beginModelDraw = MV1BeginModelDrawD3D9;
  h.drawMesh = MV1DrawMeshD3D9;
  h.releaseTriangleListMemory = MV1ReleaseTriangleListMemoryD3D9;
  h.releaseModelBaseVertexBuffers = MV1ReleaseModelBaseVertexBuffersD3D9;
  h.releaseModelVertexBuffers = MV1ReleaseModelVertexBuffersD3D9;
  h.setupModelBaseVertexBuffers = MV1SetupModelBaseVertexBuffersD3D9;
  h.createShapeVertexBuffers = MV1CreateShapeVertexBuffersD3D9;
  h.refreshShapeVertices = MV1RefreshShapeVerticesD3D9;
  return 0;
}

}  // namespace MdLib

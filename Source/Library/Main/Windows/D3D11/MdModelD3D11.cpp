// The Direct3D 11 model draw start and end, the release of model buffers and
// the end of the back end's work buffer. As on Direct3D 9, the draw start
// sets what all meshes of a model share; here everything goes into the
// state cache, which builds the state objects at the first mesh's draw.
#include "D3D11/MdModelD3D11.h"

#include "D3D11/MdGraphicsD3D11Prepare.h"
#include "D3D11/MdGraphicsD3D11State.h"
#include "D3D11/MdGraphicsD3D11Wrap.h"
#include "MdGraphRestore.h"
#include "MdGraphics.h"
#include "MdGraphicsResource.h"
#include "MdGraphicsState.h"
#include "MdMemory.h"
#include "MdModelRelease.h"

namespace MdLib {

ModelWorkBufferD3D11 ModelWorkD3D11{};

namespace {

// The base's buffers may be made by a loading thread, so they go through the
// wrapper that can hand the release to the main thread (here always run at
// once); a model's own buffers are only ever made on the main thread.
void ReleaseBaseBuffer(ID3D11Buffer*& buffer) {
  if (buffer != nullptr) D3D11BufferReleaseASync(buffer, 0);
  buffer = nullptr;
}

void ReleaseModelBuffer(ID3D11Buffer*& buffer) {
  if (buffer != nullptr) D3D11BufferRelease(buffer);
  buffer = nullptr;
}

}  // namespace

int MV1BeginModelDrawD3D11(Model* model) {
  if (model == nullptr) return -1;
  FlushPendingDraws();
  ApplyLightsToDevice();
  ModelModule.identityWorld = 0;

  SetCachedZEnableD3D11(model->zEnable);
  SetCachedZWriteEnableD3D11(model->zWriteEnable);
  SetCachedZFuncD3D11(model->zFunc);
  SetCachedDepthBiasD3D11(model->depthBias);
  ApplyFogEnableToDevice();
  for (int slot = 0; slot < 3; ++slot) SetCachedMaxAnisotropyD3D11(model->maxAnisotropy, slot);
  SetCachedFillModeD3D11(model->wireframe != 0 ? D3D11_FILL_WIREFRAME : D3D11_FILL_SOLID);

  // The meshes write their own world matrices, so the front end's world
  // counts as not applied afterwards.
  DrawTransformsInfo& transforms = DrawTransforms;
  if (transforms.applied3D == 0 && IsHardwareDrawing() != 0) Enter3DDrawMode(0);
  transforms.worldApplied = 0;
  transforms.applied3D = 0;

  // The 2-D settings the cache remembers no longer hold: the next 2-D draw
  // chooses its filter, alpha test and blend shader again.
  D3D11State.cachedDrawMode = 3;
  D3D11DrawSettings.drawAlphaTestFunc = -1;
  D3D11DrawSettings.drawAlphaTestRef = 0;
  D3D11State.stateDirty = 1;
  D3D11DrawSettings.drawBlendSettingsChanged = 1;

  SetCachedMulAlphaColorD3D11(model->multiplyAlphaColor);
  return 0;
}

int MV1EndModelDrawD3D11() {
  SetWorldMatrixD3D11(&DrawTransforms.worldF);
  return 0;
}

int MV1ReleaseTriangleListMemoryD3D11(ModelBaseTriangleList* list) {
  if (list == nullptr) return -1;
  FreeMemoryBlock(list->apiBlock[1]);
  list->apiBlock[1] = nullptr;
  return 0;
}

int MV1ReleaseModelVertexBuffersD3D11(int modelHandle) {
  Model* model = MV1GetModelNoWait(modelHandle);
  if (model == nullptr) return -1;
  if (model->triangleLists == nullptr || model->base == nullptr) return 0;
  for (int i = 0; i < model->base->triangleListCount; ++i) {
    ModelTriangleList& list = model->triangleLists[i];
    FreeMemoryBlock(const_cast<Vec3F*>(list.shapePositions));
    list.shapePositions = nullptr;
    auto* block = static_cast<ModelTriangleListD3D11*>(list.api);
    if (block == nullptr) continue;
    FreeMemoryBlock(block->cpuCopy);
    block->cpuCopy = nullptr;
    ReleaseModelBuffer(block->buffer);
  }
  return 0;
}

int MV1ReleaseModelBaseVertexBuffersD3D11(int baseHandle) {
  return ReleaseModelBaseVertexBuffersWith(
      baseHandle,
      [](ModelVertexBufferNode* node) {
        ReleaseBaseBuffer(node->api.d3d11.vertexBuffer);
        ReleaseBaseBuffer(node->api.d3d11.indexBuffer);
      },
      MV1ReleaseModelVertexBuffersD3D11);
}

int MV1TerminateModelBackEndD3D11() {
  ModelWorkBufferD3D11& work = ModelWorkD3D11;
  if (work.data != nullptr) FreeMemoryBlock(work.data);
  work.data = nullptr;
  work.size = 0;
  return 0;
}

int InstallDirect3D11Model() {
  ModelBackEndHooks& h = Direct3D11ModelBackEnd;
  h.beginModelDraw = MV1BeginModelDrawD3D11;
  h.endModelDraw = MV1EndModelDrawD3D11;
  h.drawMesh = MV1DrawMeshD3D11;
  h.releaseTriangleListMemory = MV1ReleaseTriangleListMemoryD3D11;
  h.releaseModelBaseVertexBuffers = MV1ReleaseModelBaseVertexBuffersD3D11;
  h.releaseModelVertexBuffers = MV1ReleaseModelVertexBuffersD3D11;
  h.terminateModelBackEnd = MV1TerminateModelBackEndD3D11;
  h.setupModelBaseVertexBuffers = MV1SetupModelBaseVertexBuffersD3D11;
  h.createShapeVertexBuffers = MV1CreateShapeVertexBuffersD3D11;
  h.refreshShapeVertices = MV1RefreshShapeVerticesD3D11;
  return 0;
}

}  // namespace MdLib

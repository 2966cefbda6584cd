// The Direct3D 11 model back end on a started library (headless, the layer's
// modules offered through the test seam): what the start of a model draw
// leaves in the state cache and the pixel constants, and what its end puts
// back into the vertex constants.
//
// The values expected, from the rules of a model draw's start:
// - fill mode 2 (wireframe) for a non-zero wireframe byte, else 3 (solid);
// - depth enable, write, function and bias as the model holds them; its
//   maximum anisotropy on samplers 0, 1 and 2, sampler 3 untouched;
// - the 2-D settings the cache remembered forgotten: draw mode 3, alpha test
//   -1 with reference 0, the cache and the blend settings marked changed;
// - the multiply-alpha switch (pixel base constant 4) 1.0 or 0.0 as the
//   model's byte;
// - the front end's world and 3-D transforms counted as not applied, the
//   view applied on the way in, the model-identity-world flag cleared;
// - no masked draw opened: the mask reaches Direct3D 11 draws otherwise.
// Releasing a base's buffers (the walk is the same on Direct3D 9, which its
// own test shows once): every node of every chain released and freed, every
// chain, count and list place cleared, and the per-list buffers and CPU
// copies of every model of that base dropped, except a model still loading;
// the models of another base keep theirs. A base never set up answers 0 and
// leaves its models alone. With no hardware API selected every dispatcher
// answers 0 and nothing changes. A restore of the graphics system lets go of
// every model buffer before the old device ends and asks for each base's
// buffers again afterwards (set-up mode 1, synchronously).
//
// The end writes the front end's world into vertex constants 44..55 as
// three rows of four: row c holds column c of the world (m[0][c] .. m[3][c]).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "D3D11/MdGraphicsD3D11Batch.h"
#include "D3D11/MdGraphicsD3D11Prepare.h"
#include "D3D11/MdGraphicsD3D11State.h"
#include "D3D11/MdGraphicsD3D11Wrap.h"
#include "D3D11/MdModelD3D11.h"
#include "D3D11RunSupport.h"
#include "MdGraphicsState.h"
#include "MdHandle.h"
#include "MdMask.h"
#include "MdMemory.h"
#include "MdModel.h"
#include "ModelFixture.h"

namespace MD_FILE_LOCAL {

using namespace MdLib;

float PixelBase(int unit) { return *ConstantUnitsD3D11(PixelBaseConstantsD3D11, unit); }
float Transform(int unit) { return *ConstantUnitsD3D11(TransformConstantsD3D11, unit); }

class D3D11ModelBackEndTest : public d3d11_run::D3D11RunTest {
 protected:
  void TearDown() override {
    ModelModule.identityWorld = 0;
    D3D11RunTest::TearDown();
  }
};

struct BeginCase {
  const char* name;
  std::uint8_t wireframe;
  std::uint8_t multiplyAlpha;
  int zEnable, zWrite, zFunc, depthBias, maxAnisotropy;
  int fillMode;
};

TEST_F(D3D11ModelBackEndTest, BeginningAModelDrawSetsItsStatesAndForgetsThe2DSettings) {
  ASSERT_NO_FATAL_FAILURE(Start(true));
  const BeginCase cases[] = {
      {"Solid", 0, 0, 1, 1, D3D11_COMPARISON_LESS_EQUAL, 0, 4, D3D11_FILL_SOLID},
      {"WireframeMultiplyingAlpha", 1, 1, 0, 0, D3D11_COMPARISON_GREATER_EQUAL, 3, 16, D3D11_FILL_WIREFRAME},
      {"SolidAgain", 0, 0, 1, 0, D3D11_COMPARISON_ALWAYS, 0, 2, D3D11_FILL_SOLID},
  };
  for (const BeginCase& c : cases) {
    SCOPED_TRACE(c.name);
    Model model{};
    model.zEnable = c.zEnable;
    model.zWriteEnable = c.zWrite;
    model.zFunc = c.zFunc;
    model.depthBias = c.depthBias;
    model.maxAnisotropy = c.maxAnisotropy;
    model.wireframe = c.wireframe;
    model.multiplyAlphaColor = c.multiplyAlpha;
    ModelModule.identityWorld = 1;
    D3D11State.cachedDrawMode = 1;
    D3D11DrawSettings.drawAlphaTestFunc = 5;
    D3D11DrawSettings.drawAlphaTestRef = 77;
    D3D11DrawSettings.drawBlendSettingsChanged = 0;
    D3D11State.stateDirty = 0;
    DrawTransforms.viewApplied = 0;
    DrawTransforms.applied3D = 0;
    const UINT sampler3 = D3D11State.samplerDesc[3].MaxAnisotropy;

    EXPECT_EQ(MV1BeginModelDrawD3D11(&model), 0);

    const D3D11StateCache& s = D3D11State;
    EXPECT_EQ(static_cast<int>(s.rasterizerDesc.FillMode), c.fillMode);
    EXPECT_EQ(s.rasterizerDesc.DepthBias, c.depthBias);
    EXPECT_EQ(s.depthStencilDesc.DepthEnable, c.zEnable);
    EXPECT_EQ(s.depthStencilDesc.DepthWriteMask, c.zWrite != 0 ? D3D11_DEPTH_WRITE_MASK_ALL : D3D11_DEPTH_WRITE_MASK_ZERO);
    EXPECT_EQ(static_cast<int>(s.depthStencilDesc.DepthFunc), c.zFunc);
    for (int slot = 0; slot < 3; ++slot) {
      EXPECT_EQ(s.samplerDesc[slot].MaxAnisotropy, static_cast<UINT>(c.maxAnisotropy)) << "sampler " << slot;
    }
    EXPECT_EQ(s.samplerDesc[3].MaxAnisotropy, sampler3);

    EXPECT_EQ(s.cachedDrawMode, 3);
    EXPECT_EQ(D3D11DrawSettings.drawAlphaTestFunc, -1);
    EXPECT_EQ(D3D11DrawSettings.drawAlphaTestRef, 0);
    EXPECT_EQ(s.stateDirty, 1);
    EXPECT_EQ(D3D11DrawSettings.drawBlendSettingsChanged, 1);
    EXPECT_FLOAT_EQ(PixelBase(4), c.multiplyAlpha != 0 ? 1.0f : 0.0f);

    EXPECT_EQ(DrawTransforms.viewApplied, 1);
    EXPECT_EQ(DrawTransforms.worldApplied, 0);
    EXPECT_EQ(DrawTransforms.applied3D, 0);
    EXPECT_EQ(ModelModule.identityWorld, 0);
  }
}

TEST_F(D3D11ModelBackEndTest, UnderTheMaskNoMaskedDrawIsOpened) {
  ASSERT_NO_FATAL_FAILURE(Start(true));
  ASSERT_EQ(OpenMaskScreen(), 0);
  ASSERT_EQ(IsMaskScreenActive(), 1);
  Model model{};
  model.zFunc = D3D11_COMPARISON_LESS_EQUAL;
  model.maxAnisotropy = 1;
  EXPECT_EQ(MV1BeginModelDrawD3D11(&model), 0);
  EXPECT_EQ(MaskScreenData.endPending, 0);
  EXPECT_EQ(MaskScreenData.nesting, 0);
}

// A mesh wrote its frame's world; the end of the draw puts the front end's back.
TEST_F(D3D11ModelBackEndTest, EndingAModelDrawPutsTheFrontEndsWorldBack) {
  ASSERT_NO_FATAL_FAILURE(Start(true));
  Mat4F world{};
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) world.m[r][c] = static_cast<float>(10 * r + c + 1);
  }
  DrawTransforms.worldF = world;
  Mat4F meshWorld{};
  for (int i = 0; i < 4; ++i) meshWorld.m[i][i] = 2.0f;
  ASSERT_EQ(SetWorldMatrixD3D11(&meshWorld), 0);
  ASSERT_FLOAT_EQ(Transform(44), 2.0f);

  EXPECT_EQ(MV1EndModelDrawD3D11(), 0);
  for (int c = 0; c < 3; ++c) {
    for (int r = 0; r < 4; ++r) {
      EXPECT_FLOAT_EQ(Transform(44 + 4 * c + r), static_cast<float>(10 * r + c + 1)) << "row " << r << " column " << c;
    }
  }
}

TEST_F(D3D11ModelBackEndTest, TheWorkBufferGoesWithTheBackEndsEnd) {
  ModelWorkD3D11.data = AllocMemoryBlock(64, __FILE__, __LINE__);
  ModelWorkD3D11.size = 64;
  EXPECT_EQ(MV1TerminateModelBackEndD3D11(), 0);
  EXPECT_EQ(ModelWorkD3D11.data, nullptr);
  EXPECT_EQ(ModelWorkD3D11.size, 0u);
  // Nothing left to free: a second end changes nothing.
  EXPECT_EQ(MV1TerminateModelBackEndD3D11(), 0);
  EXPECT_EQ(ModelWorkD3D11.data, nullptr);
}

// Direct3D 11 uses only the second per-API block of a list; the first is
// Direct3D 9's and stays.
TEST_F(D3D11ModelBackEndTest, ReleasingAListsMemoryFreesOnlyTheSecondBlock) {
  ModelBaseTriangleList list{};
  list.apiBlock[0] = AllocMemoryBlock(48, __FILE__, __LINE__);
  list.apiBlock[1] = AllocMemoryBlock(16, __FILE__, __LINE__);
  void* const first = list.apiBlock[0];
  const int blocks = GetMemoryBlockCount();
  EXPECT_EQ(MV1ReleaseTriangleListMemoryD3D11(&list), 0);
  EXPECT_EQ(list.apiBlock[0], first);
  EXPECT_EQ(list.apiBlock[1], nullptr);
  EXPECT_EQ(GetMemoryBlockCount(), blocks - 1);
  FreeMemoryBlock(first);
}

TEST_F(D3D11ModelBackEndTest, ANullModelOrListIsRefused) {
  ASSERT_NO_FATAL_FAILURE(Start(true));
  EXPECT_EQ(MV1BeginModelDrawD3D11(nullptr), -1);
  EXPECT_EQ(MV1ReleaseTriangleListMemoryD3D11(nullptr), -1);
}

// ---- releases ------------------------------------------------------------------------

using model_fixture::BaseSpec;
using model_fixture::CreateModel;
using model_fixture::CreateModelBase;
using model_fixture::FrameSpec;
using model_fixture::MaterialSpec;
using model_fixture::MeshSpec;

int LiveBuffers() { return GetD3D11ObjectCount(D3D11ObjectType::Buffer); }

ID3D11Buffer* MakeBuffer(UINT bind) {
  D3D11_BUFFER_DESC desc{64, D3D11_USAGE_DEFAULT, bind, 0, 0, 0};
  ID3D11Buffer* buffer = nullptr;
  EXPECT_EQ(D3D11DeviceCreateBuffer(&desc, nullptr, &buffer), S_OK);
  return buffer;
}

// One frame with two meshes of one triangle list each; `nodes` vertex-buffer
// nodes chained as if set up.
BaseSpec TwoListBase(int nodes) {
  BaseSpec spec;
  FrameSpec frame;
  frame.meshes = {MeshSpec{}, MeshSpec{}};
  spec.frames = {frame};
  spec.materials = {MaterialSpec{}};
  spec.vertexBufferNodes = nodes;
  return spec;
}

// Read without a lookup, which would wait for a model marked as loading.
ModelTriangleListD3D11* ListBlock(int modelHandle, int list) {
  auto* model = reinterpret_cast<Model*>(GetHandleRecord(modelHandle));
  return static_cast<ModelTriangleListD3D11*>(model->triangleLists[list].api);
}

// Gives list `list` of the model a CPU copy and a buffer of its own.
void GiveOwnBuffer(int modelHandle, int list) {
  ModelTriangleListD3D11* block = ListBlock(modelHandle, list);
  block->cpuCopy = AllocMemoryBlock(32, __FILE__, __LINE__);
  block->buffer = MakeBuffer(D3D11_BIND_VERTEX_BUFFER);
}

bool HasOwnBuffer(int modelHandle, int list) {
  const ModelTriangleListD3D11* block = ListBlock(modelHandle, list);
  return block->cpuCopy != nullptr && block->buffer != nullptr;
}

class D3D11ModelReleaseTest : public D3D11ModelBackEndTest {
 protected:
  void TearDown() override {
    MV1TermModule();
    EXPECT_EQ(LiveBuffers(), buffersBefore_);
    EXPECT_EQ(GetMemoryBlockCount(), blocksBefore_);
    D3D11ModelBackEndTest::TearDown();
  }

  // The library on Direct3D 11 with the model module started. Call through
  // ASSERT_NO_FATAL_FAILURE.
  void StartModels() {
    ASSERT_NO_FATAL_FAILURE(Start(true));
    buffersBefore_ = LiveBuffers();
    blocksBefore_ = GetMemoryBlockCount();
    ASSERT_EQ(MV1InitModule(), 0);
    ASSERT_EQ(ModelModule.started, 1);
  }

  int buffersBefore_ = 0;
  int blocksBefore_ = 0;
};

TEST_F(D3D11ModelReleaseTest, ReleasingASetUpBaseFreesEveryNodeAndDropsItsModelsBuffers) {
  ASSERT_NO_FATAL_FAILURE(StartModels());
  const int baseHandle = CreateModelBase(TwoListBase(3));
  ASSERT_GE(baseHandle, 0);
  ModelBase* base = MV1GetModelBase(baseHandle);
  // Nodes 0 and 1 stay in the chain of [0][0][0]; node 2 becomes the only
  // node of the last chain, [2][1][8], so that the walk must reach both ends
  // of the table. List 0 lies in node 0, list 1 in node 2.
  ModelVertexBufferNode* n0 = base->nodeHeads[0][0][0];
  ModelVertexBufferNode* n1 = n0->next;
  ModelVertexBufferNode* n2 = n1->next;
  n1->next = nullptr;
  base->nodeTails[0][0][0] = n1;
  base->nodeCounts[0][0][0] = 2;
  n2->previous = nullptr;
  base->nodeHeads[2][1][8] = base->nodeTails[2][1][8] = n2;
  base->nodeCounts[2][1][8] = 1;
  base->triangleLists[1].node = n2;
  for (int l = 0; l < 2; ++l) {
    base->triangleLists[l].firstVertexInNode = 100 + l;
    base->triangleLists[l].firstIndexInNode = 200 + l;
    base->triangleLists[l].firstOutlineIndexInNode = 300 + l;
  }
  // Node 0 has both buffers, node 1 none (as a set-up that could not make
  // them leaves it), node 2 a vertex buffer only.
  n0->api.d3d11.vertexBuffer = MakeBuffer(D3D11_BIND_VERTEX_BUFFER);
  n0->api.d3d11.indexBuffer = MakeBuffer(D3D11_BIND_INDEX_BUFFER);
  n2->api.d3d11.vertexBuffer = MakeBuffer(D3D11_BIND_VERTEX_BUFFER);

  const int first = CreateModel(baseHandle);
  const int second = CreateModel(baseHandle);
  const int loading = CreateModel(baseHandle);
  const int otherBase = CreateModelBase(TwoListBase(0));
  const int ofOther = CreateModel(otherBase);
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
  ASSERT_GE(loading, 0);
  ASSERT_GE(ofOther, 0);
  GiveOwnBuffer(first, 0);
  GiveOwnBuffer(second, 1);
  GiveOwnBuffer(loading, 0);
  GiveOwnBuffer(ofOther, 0);
  Model* loadingRecord = MV1GetModel(loading);
  loadingRecord->header.AsyncLoadCount = 1;
  const int buffers = LiveBuffers();
  const int blocks = GetMemoryBlockCount();

  EXPECT_EQ(MV1ReleaseModelBaseVertexBuffers(baseHandle), 0);

  // Three node buffers and two models' buffers; three nodes and two CPU copies.
  EXPECT_EQ(LiveBuffers(), buffers - 5);
  EXPECT_EQ(GetMemoryBlockCount(), blocks - 5);
  EXPECT_EQ(base->vertexBuffersSetUp, 0);
  EXPECT_EQ(base->vertexBufferNodeCount, 0);
  for (int k = 0; k < MODEL_VB_KIND_NUM; ++k) {
    for (int t = 0; t < MODEL_VB_TANGENT_NUM; ++t) {
      for (int x = 0; x < MODEL_VB_TEXSET_NUM; ++x) {
        EXPECT_EQ(base->nodeHeads[k][t][x], nullptr) << k << t << x;
        EXPECT_EQ(base->nodeTails[k][t][x], nullptr) << k << t << x;
        EXPECT_EQ(base->nodeCounts[k][t][x], 0) << k << t << x;
      }
    }
  }
  for (int l = 0; l < 2; ++l) {
    const ModelBaseTriangleList& list = base->triangleLists[l];
    EXPECT_EQ(list.node, nullptr) << l;
    EXPECT_EQ(list.firstVertexInNode, 0) << l;
    EXPECT_EQ(list.firstIndexInNode, 0) << l;
    EXPECT_EQ(list.firstOutlineIndexInNode, 0) << l;
  }
  for (int handle : {first, second}) {
    for (int l = 0; l < 2; ++l) {
      EXPECT_EQ(ListBlock(handle, l)->cpuCopy, nullptr);
      EXPECT_EQ(ListBlock(handle, l)->buffer, nullptr);
    }
  }
  EXPECT_TRUE(HasOwnBuffer(loading, 0));
  EXPECT_TRUE(HasOwnBuffer(ofOther, 0));

  // Once released, a second release finds nothing set up and visits no model.
  loadingRecord->header.AsyncLoadCount = 0;
  EXPECT_EQ(MV1ReleaseModelBaseVertexBuffers(baseHandle), 0);
  EXPECT_TRUE(HasOwnBuffer(loading, 0));
  EXPECT_EQ(MV1ReleaseModelVertexBuffers(loading), 0);
  EXPECT_EQ(MV1ReleaseModelVertexBuffers(ofOther), 0);
  EXPECT_FALSE(HasOwnBuffer(loading, 0));
  EXPECT_FALSE(HasOwnBuffer(ofOther, 0));
}

TEST_F(D3D11ModelReleaseTest, ABaseNeverSetUpAnswersZeroWithoutVisitingItsModels) {
  ASSERT_NO_FATAL_FAILURE(StartModels());
  const int baseHandle = CreateModelBase(TwoListBase(0));
  const int model = CreateModel(baseHandle);
  ASSERT_GE(model, 0);
  GiveOwnBuffer(model, 1);
  EXPECT_EQ(MV1ReleaseModelBaseVertexBuffers(baseHandle), 0);
  EXPECT_TRUE(HasOwnBuffer(model, 1));
  // The model's own release drops them.
  EXPECT_EQ(MV1ReleaseModelVertexBuffers(model), 0);
  EXPECT_FALSE(HasOwnBuffer(model, 1));
}

TEST_F(D3D11ModelReleaseTest, BadHandlesAreRefused) {
  ASSERT_NO_FATAL_FAILURE(StartModels());
  const int baseHandle = CreateModelBase(TwoListBase(0));
  const int model = CreateModel(baseHandle);
  const int gone = CreateModelBase(TwoListBase(0));
  ASSERT_GE(model, 0);
  ASSERT_GE(gone, 0);
  ASSERT_EQ(DestroyHandle(gone), 0);
  const int staleCheck = baseHandle ^ (1 << HANDLE_CHECK_SHIFT);
  for (int handle : {-1, 0, model, gone, staleCheck}) {
    EXPECT_EQ(MV1ReleaseModelBaseVertexBuffers(handle), -1) << handle;
  }
  for (int handle : {-1, 0, baseHandle, model ^ (1 << HANDLE_CHECK_SHIFT)}) {
    EXPECT_EQ(MV1ReleaseModelVertexBuffers(handle), -1) << handle;
  }
}

// Software drawing (or no device): the dispatchers reach no table, whatever
// the installed tables hold.
TEST_F(D3D11ModelReleaseTest, WithoutAHardwareApiEveryOperationAnswersZeroAndChangesNothing) {
  ASSERT_NO_FATAL_FAILURE(StartModels());
  const int baseHandle = CreateModelBase(TwoListBase(1));
  const int model = CreateModel(baseHandle);
  ASSERT_GE(model, 0);
  ModelBase* base = MV1GetModelBase(baseHandle);
  Model* record = MV1GetModel(model);
  base->nodeHeads[0][0][0]->api.d3d11.vertexBuffer = MakeBuffer(D3D11_BIND_VERTEX_BUFFER);
  GiveOwnBuffer(model, 0);
  ModelBaseTriangleList& list = base->triangleLists[0];
  list.apiBlock[1] = AllocMemoryBlock(16, __FILE__, __LINE__);
  ModelWorkD3D11.data = AllocMemoryBlock(64, __FILE__, __LINE__);
  ModelWorkD3D11.size = 64;
  record->wireframe = 1;
  D3D11State.cachedDrawMode = 1;
  const int buffers = LiveBuffers();
  const int blocks = GetMemoryBlockCount();

  GraphicsApiType = 0;
  EXPECT_EQ(MV1BeginModelDraw(record), 0);
  MV1DrawMesh(&record->meshes[0], -1);
  EXPECT_EQ(MV1EndModelDraw(), 0);
  MV1RefreshShapeVertices(model);
  MV1SetupModelBaseVertexBuffers(baseHandle, 1, 0);
  EXPECT_EQ(MV1CreateShapeVertexBuffers(model, 0), 0);
  EXPECT_EQ(MV1OnDeleteModelBase(), 0);
  EXPECT_EQ(MV1ReleaseTriangleListMemory(&list), 0);
  EXPECT_EQ(MV1ReleaseModelBaseVertexBuffers(baseHandle), 0);
  EXPECT_EQ(MV1ReleaseModelVertexBuffers(model), 0);
  EXPECT_EQ(MV1TerminateModelBackEnd(), 0);
  GraphicsApiType = 2;

  EXPECT_EQ(LiveBuffers(), buffers);
  EXPECT_EQ(GetMemoryBlockCount(), blocks);
  EXPECT_EQ(D3D11State.cachedDrawMode, 1);
  EXPECT_EQ(static_cast<int>(D3D11State.rasterizerDesc.FillMode), D3D11_FILL_SOLID);
  EXPECT_EQ(base->vertexBuffersSetUp, 1);
  EXPECT_NE(base->nodeHeads[0][0][0], nullptr);
  EXPECT_NE(list.apiBlock[1], nullptr);
  EXPECT_TRUE(HasOwnBuffer(model, 0));
  EXPECT_NE(ModelWorkD3D11.data, nullptr);

  // The Direct3D 11 bodies then let go of all of it.
  EXPECT_EQ(MV1ReleaseTriangleListMemory(&list), 0);
  EXPECT_EQ(MV1TerminateModelBackEnd(), 0);
  EXPECT_EQ(ModelWorkD3D11.data, nullptr);
}

std::vector<std::string> g_setups;
void RecordSetup(int base, int mode, int async) {
  g_setups.push_back(std::to_string(base) + " " + std::to_string(mode) + " " + std::to_string(async));
}

// Puts the model table back whatever the test did to it.
struct ModelTableKept {
  ModelBackEndHooks saved = Direct3D11ModelBackEnd;
  ~ModelTableKept() { Direct3D11ModelBackEnd = saved; }
};

TEST_F(D3D11ModelReleaseTest, ARestoreReleasesTheModelBuffersAndAsksForThemAgain) {
  ASSERT_NO_FATAL_FAILURE(StartModels());
  const ModelTableKept kept;
  g_setups.clear();
  Direct3D11ModelBackEnd.setupModelBaseVertexBuffers = RecordSetup;
  const int baseHandle = CreateModelBase(TwoListBase(1));
  const int other = CreateModelBase(TwoListBase(0));
  const int model = CreateModel(baseHandle);
  ASSERT_GE(model, 0);
  ASSERT_GE(other, 0);
  ModelBase* base = MV1GetModelBase(baseHandle);
  base->nodeHeads[0][0][0]->api.d3d11.vertexBuffer = MakeBuffer(D3D11_BIND_VERTEX_BUFFER);
  GiveOwnBuffer(model, 1);

  ASSERT_EQ(RestoreGraphicsSystem(), 0);

  EXPECT_EQ(base->vertexBuffersSetUp, 0);
  EXPECT_EQ(base->nodeHeads[0][0][0], nullptr);
  EXPECT_FALSE(HasOwnBuffer(model, 1));
  const std::vector<std::string> expected = {std::to_string(baseHandle) + " 1 0", std::to_string(other) + " 1 0"};
  EXPECT_EQ(g_setups, expected);
}

}  // namespace

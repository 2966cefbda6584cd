// The Direct3D 9 model back end on a started library (headless, "d3d9.dll"
// offered through the test seam): what the start of a model draw leaves on
// the device, in the state cache and in area 0 of the shader-constant store.
//
// The values expected, from the rules of a model draw's start:
// - constant areas 0 and 2 (mask 5); with user shaders asked for by the
//   model module and usable (the built-in shaders are up), areas 0, 2 and 3
//   (mask 13); asked for but unusable, 5 again;
// - fill mode 2 (wireframe) for a non-zero wireframe byte, else 3 (solid);
//   shade mode 2 (Gouraud);
// - Z enable, Z write, Z function and depth bias as the model holds them,
//   its maximum anisotropy on samplers 0, 1 and 2 and not on sampler 3;
// - the 2-D settings the cache remembered forgotten: draw mode 3, alpha test
//   -1 with reference 0, the cache marked dirty;
// - pixel register c22 = (multiply-alpha byte ? 1 : 0, add colour / 255):
//   with the add colour (51, 102, 255) that is (m, 0.2, 0.4, 1.0);
// - the front end's world and 3-D transforms counted as not applied, the
//   view and projection applied by the way in, the model-identity-world
//   flag cleared.
//
// Releasing a set-up base (the walk is shared with Direct3D 11, whose test
// covers every chain and the models it leaves alone) lets go of each node's
// vertex and index buffer and each model's per-list vertex buffer exactly
// once. A lost device takes every model buffer with it before the old device
// goes (so that device reports no default-pool object still alive), and the
// restore asks for each base's buffers again: set-up mode 1, synchronously.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "D3D9/MdGraphicsD3D9.h"
#include "D3D9/MdGraphicsD3D9Shader.h"
#include "D3D9/MdGraphicsD3D9State.h"
#include "D3D9/MdGraphicsD3D9Wrap.h"
#include "D3D9/MdModelD3D9.h"
#include "D3D9RunSupport.h"
#include "MdGraphics.h"
#include "MdGraphicsScreen.h"
#include "MdGraphicsState.h"
#include "MdMask.h"
#include "MdMemory.h"
#include "MdModel.h"
#include "ModelFixture.h"

namespace MD_FILE_LOCAL {

using namespace MdLib;

constexpr int kPixelFloat = 3;

DWORD RenderState(D3DRENDERSTATETYPE state) {
  DWORD value = 0xDEADBEEF;
  EXPECT_EQ(D3D9Interfaces.Device->GetRenderState(state, &value), D3D_OK);
  return value;
}

DWORD MaxAnisotropy(int stage) {
  DWORD value = 0xDEADBEEF;
  EXPECT_EQ(D3D9Interfaces.Device->GetSamplerState(static_cast<DWORD>(stage), D3DSAMP_MAXANISOTROPY, &value), D3D_OK);
  return value;
}

const float* PixelRegister(int reg) {
  return reinterpret_cast<const float*>(ShaderConstantsD3D9.Areas[kPixelFloat][0].Values + reg * 16);
}

class D3D9ModelBackEndTest : public d3d9_run::D3D9RunTest {
 protected:
  void TearDown() override {
    ModelModule.useUserShader = 0;
    ModelModule.identityWorld = 0;
    D3D9RunTest::TearDown();
  }

  // The 2-D settings a previous 2-D draw would have left in the cache, so
  // that the start of a model draw is seen changing them.
  static void Remember2DSettings() {
    D3D9StateCache& s = D3D9State;
    s.drawModeD3D9 = 1;
    s.drawAlphaTestFunc = 5;
    s.drawAlphaTestRef = 77;
    s.stateDirty = 0;
  }
};

struct BeginCase {
  const char* name;
  int useUserShader;
  int shadersUsable;
  std::uint8_t wireframe;
  std::uint8_t multiplyAlpha;
  int zEnable, zWrite, zFunc, depthBias, maxAnisotropy;
  std::uint32_t areaMask;
  DWORD fillMode;
};

TEST_F(D3D9ModelBackEndTest, BeginningAModelDrawSetsItsStatesAndForgetsThe2DSettings) {
  ASSERT_NO_FATAL_FAILURE(StartWithShaders());
  ASSERT_EQ(SetAddColorRGB(51, 102, 255), 0);
  // The layer's device reports no anisotropic filtering; the cache clamps
  // to what the device reports, so the test lets it report 16.
  D3D9Start.DeviceCaps.MaxAnisotropy = 16;
  const BeginCase cases[] = {
      {"Solid", 0, 1, 0, 0, 1, 1, D3DCMP_LESSEQUAL, 0, 4, 0x5, D3DFILL_SOLID},
      {"WireframeWithUserShaders", 1, 1, 1, 1, 0, 0, D3DCMP_GREATEREQUAL, 3, 2, 0xD, D3DFILL_WIREFRAME},
      {"UserShadersWithoutShaders", 1, 0, 0, 1, 1, 0, D3DCMP_ALWAYS, 0, 8, 0x5, D3DFILL_SOLID},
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
    ModelModule.useUserShader = c.useUserShader;
    ModelModule.identityWorld = 1;
    GraphicsSystem.shadersReady = c.shadersUsable;
    Remember2DSettings();
    DrawTransforms.viewApplied = 0;
    DrawTransforms.applied3D = 0;
    const float stale[4] = {9.0f, 9.0f, 9.0f, 9.0f};
    SetShaderConstantsD3D9(&ShaderConstantsD3D9, kPixelFloat, 0, 22, stale, 1, 1);
    const DWORD sampler3 = MaxAnisotropy(3);

    EXPECT_EQ(MV1BeginModelDrawD3D9(&model), 0);
    GraphicsSystem.shadersReady = 1;

    EXPECT_EQ(ShaderConstantsD3D9.AreaMask, c.areaMask);
    EXPECT_EQ(RenderState(D3DRS_FILLMODE), c.fillMode);
    EXPECT_EQ(RenderState(D3DRS_SHADEMODE), static_cast<DWORD>(D3DSHADE_GOURAUD));
    EXPECT_EQ(RenderState(D3DRS_ZENABLE), static_cast<DWORD>(c.zEnable));
    EXPECT_EQ(RenderState(D3DRS_ZWRITEENABLE), static_cast<DWORD>(c.zWrite));
    EXPECT_EQ(RenderState(D3DRS_ZFUNC), static_cast<DWORD>(c.zFunc));
    EXPECT_EQ(D3D9State.depthBias, c.depthBias);
    for (int stage = 0; stage < 3; ++stage) {
      EXPECT_EQ(MaxAnisotropy(stage), static_cast<DWORD>(c.maxAnisotropy)) << "sampler " << stage;
    }
    EXPECT_EQ(MaxAnisotropy(3), sampler3);

    EXPECT_EQ(D3D9State.drawModeD3D9, 3);
    EXPECT_EQ(D3D9State.drawAlphaTestFunc, -1);
    EXPECT_EQ(D3D9State.drawAlphaTestRef, 0);
    EXPECT_EQ(D3D9State.stateDirty, 1);

    const float* c22 = PixelRegister(22);
    EXPECT_FLOAT_EQ(c22[0], c.multiplyAlpha != 0 ? 1.0f : 0.0f);
    EXPECT_FLOAT_EQ(c22[1], 0.2f);
    EXPECT_FLOAT_EQ(c22[2], 0.4f);
    EXPECT_FLOAT_EQ(c22[3], 1.0f);
    EXPECT_NE(ShaderConstantsD3D9.SetFlags[kPixelFloat][0][22], 0);

    EXPECT_EQ(DrawTransforms.viewApplied, 1);
    EXPECT_EQ(DrawTransforms.worldApplied, 0);
    EXPECT_EQ(DrawTransforms.applied3D, 0);
    EXPECT_EQ(ModelModule.identityWorld, 0);
    EXPECT_EQ(D3D9Start.InScene, 1);
  }
}

// With the mask screen in use, the first model draw opens one masked draw
// over the draw area and leaves it open for the front end to close; a
// second model draw finds it open and opens no other.
TEST_F(D3D9ModelBackEndTest, AModelDrawUnderTheMaskOpensOneMaskedDrawAndLeavesItOpen) {
  ASSERT_NO_FATAL_FAILURE(StartWithShaders());
  ASSERT_EQ(OpenMaskScreen(), 0);
  ASSERT_EQ(IsMaskScreenActive(), 1);
  ASSERT_EQ(MaskScreenData.nesting, 0);
  Model model{};
  model.zFunc = D3DCMP_LESSEQUAL;
  model.maxAnisotropy = 1;

  EXPECT_EQ(MV1BeginModelDrawD3D9(&model), 0);
  EXPECT_EQ(MaskScreenData.endPending, 1);
  EXPECT_EQ(MaskScreenData.nesting, 1);
  EXPECT_EQ(MV1BeginModelDrawD3D9(&model), 0);
  EXPECT_EQ(MaskScreenData.endPending, 1);
  EXPECT_EQ(MaskScreenData.nesting, 1);
}

TEST_F(D3D9ModelBackEndTest, WithoutTheMaskNoMaskedDrawIsOpened) {
  ASSERT_NO_FATAL_FAILURE(StartWithShaders());
  ASSERT_EQ(IsMaskScreenActive(), 0);
  Model model{};
  model.zFunc = D3DCMP_LESSEQUAL;
  model.maxAnisotropy = 1;
  EXPECT_EQ(MV1BeginModelDrawD3D9(&model), 0);
  EXPECT_EQ(MaskScreenData.endPending, 0);
  EXPECT_EQ(MaskScreenData.nesting, 0);
}

// Direct3D 9 owns both per-API blocks of a list: its CPU vertex array for
// fixed-function drawing and the second block.
TEST_F(D3D9ModelBackEndTest, ReleasingAListsMemoryFreesBothBlocks) {
  ModelBaseTriangleList list{};
  list.apiBlock[0] = AllocMemoryBlock(48, __FILE__, __LINE__);
  list.apiBlock[1] = AllocMemoryBlock(16, __FILE__, __LINE__);
  const int blocks = GetMemoryBlockCount();
  EXPECT_EQ(MV1ReleaseTriangleListMemoryD3D9(&list), 0);
  EXPECT_EQ(list.apiBlock[0], nullptr);
  EXPECT_EQ(list.apiBlock[1], nullptr);
  EXPECT_EQ(GetMemoryBlockCount(), blocks - 2);
  // Released already: nothing more goes.
  EXPECT_EQ(MV1ReleaseTriangleListMemoryD3D9(&list), 0);
  EXPECT_EQ(GetMemoryBlockCount(), blocks - 2);
}

TEST_F(D3D9ModelBackEndTest, ANullModelOrListIsRefused) {
  ASSERT_NO_FATAL_FAILURE(StartWithShaders());
  EXPECT_EQ(MV1BeginModelDrawD3D9(nullptr), -1);
  EXPECT_EQ(MV1ReleaseTriangleListMemoryD3D9(nullptr), -1);
}

// ---- releases ------------------------------------------------------------------------

using model_fixture::BaseSpec;
using model_fixture::CreateModel;
using model_fixture::CreateModelBase;
using model_fixture::FrameSpec;
using model_fixture::MaterialSpec;
using model_fixture::MeshSpec;

BaseSpec OneListBase(int nodes) {
  BaseSpec spec;
  FrameSpec frame;
  frame.meshes = {MeshSpec{}};
  spec.frames = {frame};
  spec.materials = {MaterialSpec{}};
  spec.vertexBufferNodes = nodes;
  return spec;
}

IDirect3DVertexBuffer9* MakeVertexBuffer() {
  IDirect3DVertexBuffer9* buffer = nullptr;
  EXPECT_EQ(Direct3DDevice9CreateVertexBufferASync(256, D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT, &buffer, nullptr, 0),
            D3D_OK);
  return buffer;
}

IDirect3DIndexBuffer9* MakeIndexBuffer() {
  IDirect3DIndexBuffer9* buffer = nullptr;
  EXPECT_EQ(Direct3DDevice9CreateIndexBufferASync(64, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &buffer,
                                                  nullptr, 0),
            D3D_OK);
  return buffer;
}

ModelTriangleListD3D9* ListBlock(int modelHandle, int list) {
  return static_cast<ModelTriangleListD3D9*>(MV1GetModel(modelHandle)->triangleLists[list].api);
}

std::vector<std::string> g_setups;
void RecordSetup(int base, int mode, int async) {
  g_setups.push_back(std::to_string(base) + " " + std::to_string(mode) + " " + std::to_string(async));
}

class D3D9ModelReleaseTest : public D3D9ModelBackEndTest {
 protected:
  void SetUp() override {
    D3D9ModelBackEndTest::SetUp();
    savedTable_ = Direct3D9ModelBackEnd;
    g_setups.clear();
  }
  void TearDown() override {
    MV1TermModule();
    EXPECT_EQ(GetMemoryBlockCount(), blocksBefore_);
    Direct3D9ModelBackEnd = savedTable_;
    D3D9ModelBackEndTest::TearDown();
  }

  // The model module started on the running library. Call through
  // ASSERT_NO_FATAL_FAILURE.
  void StartModels() {
    blocksBefore_ = GetMemoryBlockCount();
    ASSERT_EQ(MV1InitModule(), 0);
    ASSERT_EQ(ModelModule.started, 1);
  }

  ModelBackEndHooks savedTable_{};
  int blocksBefore_ = 0;
};

TEST_F(D3D9ModelReleaseTest, ReleasingASetUpBaseLetsGoOfEachBufferOnce) {
  ASSERT_NO_FATAL_FAILURE(StartWithShaders());
  ASSERT_NO_FATAL_FAILURE(StartModels());
  const int baseHandle = CreateModelBase(OneListBase(2));
  const int model = CreateModel(baseHandle);
  ASSERT_GE(model, 0);
  ModelBase* base = MV1GetModelBase(baseHandle);
  ModelVertexBufferNode* n0 = base->nodeHeads[0][0][0];
  // Node 0 has both buffers; node 1 none, as a set-up that could not make
  // them leaves it. The test keeps a reference of its own to each buffer.
  IDirect3DVertexBuffer9* vertices = MakeVertexBuffer();
  IDirect3DIndexBuffer9* indices = MakeIndexBuffer();
  IDirect3DVertexBuffer9* own = MakeVertexBuffer();
  ASSERT_NE(vertices, nullptr);
  ASSERT_NE(indices, nullptr);
  ASSERT_NE(own, nullptr);
  n0->api.d3d9.vertexBuffer = vertices;
  n0->api.d3d9.indexBuffer = indices;
  ListBlock(model, 0)->vertexBuffer = own;
  vertices->AddRef();
  indices->AddRef();
  own->AddRef();
  const int blocks = GetMemoryBlockCount();

  EXPECT_EQ(MV1ReleaseModelBaseVertexBuffers(baseHandle), 0);

  EXPECT_EQ(GetMemoryBlockCount(), blocks - 2);
  EXPECT_EQ(base->vertexBuffersSetUp, 0);
  EXPECT_EQ(base->vertexBufferNodeCount, 0);
  EXPECT_EQ(base->nodeHeads[0][0][0], nullptr);
  EXPECT_EQ(base->nodeTails[0][0][0], nullptr);
  EXPECT_EQ(base->nodeCounts[0][0][0], 0);
  EXPECT_EQ(base->triangleLists[0].node, nullptr);
  EXPECT_EQ(ListBlock(model, 0)->vertexBuffer, nullptr);
  // Only the test's own reference is left on each.
  EXPECT_EQ(vertices->Release(), 0u);
  EXPECT_EQ(indices->Release(), 0u);
  EXPECT_EQ(own->Release(), 0u);
}

TEST_F(D3D9ModelReleaseTest, ALostDeviceTakesTheModelBuffersAndTheRestoreAsksForThemAgain) {
  Platform::Direct3D9Profile profile;
  profile.loseAtPresent = 4;  // the start presents three times
  Offer(profile);
  ASSERT_NO_FATAL_FAILURE(StartWithShaders());
  ASSERT_NO_FATAL_FAILURE(StartModels());
  Direct3D9ModelBackEnd.setupModelBaseVertexBuffers = RecordSetup;
  const int baseHandle = CreateModelBase(OneListBase(1));
  const int other = CreateModelBase(OneListBase(0));
  const int model = CreateModel(baseHandle);
  ASSERT_GE(model, 0);
  ASSERT_GE(other, 0);
  ModelBase* base = MV1GetModelBase(baseHandle);
  base->nodeHeads[0][0][0]->api.d3d9.vertexBuffer = MakeVertexBuffer();
  base->nodeHeads[0][0][0]->api.d3d9.indexBuffer = MakeIndexBuffer();
  ListBlock(model, 0)->vertexBuffer = MakeVertexBuffer();

  const std::string debug = d3d9_run::LoseAndRestore();

  EXPECT_EQ(debug.find("default-pool"), std::string::npos) << debug;
  EXPECT_EQ(base->vertexBuffersSetUp, 0);
  EXPECT_EQ(base->nodeHeads[0][0][0], nullptr);
  EXPECT_EQ(ListBlock(model, 0)->vertexBuffer, nullptr);
  const std::vector<std::string> expected = {std::to_string(baseHandle) + " 1 0", std::to_string(other) + " 1 0"};
  EXPECT_EQ(g_setups, expected);
}

}  // namespace

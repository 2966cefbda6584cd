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
// The end writes the front end's world into vertex constants 44..55 as
// three rows of four: row c holds column c of the world (m[0][c] .. m[3][c]).
#include <gtest/gtest.h>

#include <cstdint>

#include "D3D11RunSupport.h"
#include "MdGraphicsD3D11Batch.h"
#include "MdGraphicsD3D11Prepare.h"
#include "MdGraphicsD3D11State.h"
#include "MdGraphicsState.h"
#include "MdMask.h"
#include "MdMemory.h"
#include "MdModel.h"
#include "MdModelD3D11.h"

namespace {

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

}  // namespace

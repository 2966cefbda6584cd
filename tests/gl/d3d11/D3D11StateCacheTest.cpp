// The Direct3D 11 state cache on the layer's device: what a setter does
// with an equal value, when state objects are made, bound and let go, and
// what the light and material settings write into the common constants.
//
// Numbers used below:
// - Light i occupies common units 28 i .. 28 i + 27; unit 15 of it holds
//   cos(phi / 2), unit 19 holds 1 / (cos(theta / 2) - cos(phi / 2)), or
//   100000 when the two cosines are closer than 1e-7. Light 2 is units 56..83.
//   theta = 1, phi = 2: cos 0.5 = 0.8775826, cos 1 = 0.5403023, difference
//   0.3372803, reciprocal 2.964893.
// - The material power is unit 180, never below 1e-11.
#include <gtest/gtest.h>

#include <functional>

#include "D3D11BackEndFixture.h"

namespace MD_FILE_LOCAL {

using D3D11Test::BackEndTest;
using MdLib::BlendParamsD3D11;
using MdLib::D3D11State;

class D3D11StateCacheTest : public BackEndTest {
 protected:
  static float CommonUnit(int unit) {
    const float* at = MdLib::ConstantUnitsD3D11(MdLib::CommonConstantsD3D11, unit);
    return at != nullptr ? *at : -1.0f;
  }
};

BlendParamsD3D11 TableBlend(int mode) { return BlendParamsD3D11{mode, 0, 0, 0, 0, 0, 0, 0, 0}; }

// Library codes: 4 SRC_ALPHA, 5 INV_SRC_ALPHA, 1 ONE, operation 0 ADD.
BlendParamsD3D11 CustomBlend(int src, int dest) { return BlendParamsD3D11{32, 1, src, dest, 0, src, dest, 0, 0}; }

// A frame that changes blend, depth, culling and filtering twice and draws
// a quad in between: the first run builds the objects, the second reuses them.
TEST_F(D3D11StateCacheTest, ASecondIdenticalFrameCreatesNoStateObject) {
  auto frame = [] {
    MdLib::SetCachedBlendModeD3D11(TableBlend(1));
    MdLib::SetCachedZEnableD3D11(1);
    MdLib::SetCachedCullModeD3D11(1);
    MdLib::SetCachedDrawModeD3D11(1);
    EXPECT_TRUE(AppendQuad());
    MdLib::FlushVertexBatchD3D11(-1, 0);
    MdLib::SetCachedBlendModeD3D11(TableBlend(0));
    MdLib::SetCachedZEnableD3D11(0);
    MdLib::SetCachedCullModeD3D11(0);
    MdLib::SetCachedDrawModeD3D11(0);
    EXPECT_TRUE(AppendQuad());
    MdLib::FlushVertexBatchD3D11(-1, 0);
  };
  const int atStart = StateObjects();
  const int drawsAtStart = Draws();
  frame();
  const int afterFirst = StateObjects();
  EXPECT_GE(afterFirst, atStart + 4);   // blend 1, depth on, back culling, linear sampling
  frame();
  EXPECT_EQ(StateObjects(), afterFirst);
  EXPECT_EQ(Draws() - drawsAtStart, 4);
}

// An equal value costs nothing: the queued quad stays queued and no group
// becomes dirty. With the force switch the same call flushes and dirties.
TEST_F(D3D11StateCacheTest, AnEqualValueNeitherFlushesNorDirtiesUnlessForced) {
  struct Case {
    const char* name;
    std::function<int()> setEqual;
    std::function<int()> dirty;
  };
  const Case cases[] = {
      {"z enable", [] { return MdLib::SetCachedZEnableD3D11(0); }, [] { return D3D11State.depthStencilDirty; }},
      {"fill mode", [] { return MdLib::SetCachedFillModeD3D11(D3D11_FILL_SOLID); },
       [] { return D3D11State.rasterizerDirty; }},
      {"blend mode", [] { return MdLib::SetCachedBlendModeD3D11(TableBlend(0)); },
       [] { return D3D11State.blendDirty; }},
      {"address mode", [] { return MdLib::SetCachedTextureAddressAllD3D11(D3D11_TEXTURE_ADDRESS_CLAMP, -1); },
       [] { return D3D11State.anySamplerDirty; }},
      {"fog colour", [] { return MdLib::SetCachedFogColorD3D11(0); },
       [] { return MdLib::CommonConstantsD3D11->Dirty; }},
      {"material power", [] {
         MdLib::MaterialParamD3D11 material = D3D11State.material;
         return MdLib::SetCachedMaterialD3D11(&material, D3D11State.materialExtra);
       },
       [] { return MdLib::CommonConstantsD3D11->Dirty; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(AppendQuad());
    const int before = Draws();
    EXPECT_EQ(c.setEqual(), 0);
    EXPECT_EQ(Draws(), before);
    EXPECT_EQ(MdLib::VertexBatch.VertexCount, 6);
    EXPECT_EQ(c.dirty(), 0);

    D3D11State.forceApply = 1;
    EXPECT_EQ(c.setEqual(), 0);
    D3D11State.forceApply = 0;
    EXPECT_EQ(Draws(), before + 1);
    EXPECT_EQ(MdLib::VertexBatch.VertexCount, 0);
    EXPECT_EQ(c.dirty(), 1);
    MdLib::CommitDeviceStatesD3D11();
  }
}

// Only draw modes 0, 1 and 2 exist; any other leaves every sampler as it was.
TEST_F(D3D11StateCacheTest, DrawModeThreeIsRefused) {
  ASSERT_EQ(MdLib::SetCachedDrawModeD3D11(1), 0);
  MdLib::CommitDeviceStatesD3D11();
  EXPECT_EQ(MdLib::SetCachedDrawModeD3D11(3), -1);
  EXPECT_EQ(D3D11State.cachedDrawMode, 1);
  EXPECT_EQ(D3D11State.anySamplerDirty, 0);
  for (int slot = 0; slot < MdLib::D3D11_SAMPLER_SLOT_NUM; ++slot) {
    EXPECT_EQ(D3D11State.samplerDesc[slot].Filter, D3D11_FILTER_MIN_MAG_MIP_LINEAR) << slot;
  }
}

// Custom blend mode 32 builds its own object per commit: the second set of
// factors makes a second object and the first goes once the second is
// bound. Back on a table mode the table's object serves, nothing is made.
TEST_F(D3D11StateCacheTest, CustomBlendObjectsAreReplacedAndReleased) {
  using MdLib::D3D11ObjectType;
  const int blendsAtStart = MdLib::GetD3D11ObjectCount(D3D11ObjectType::BlendState);
  ASSERT_EQ(MdLib::SetCachedBlendModeD3D11(CustomBlend(4, 5)), 0);
  MdLib::CommitDeviceStatesD3D11();
  ID3D11BlendState* const first = D3D11State.currentBlend;
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(D3D11State.currentBlendPrivate, 1);
  EXPECT_EQ(MdLib::GetD3D11ObjectCount(D3D11ObjectType::BlendState), blendsAtStart + 1);

  ASSERT_EQ(MdLib::SetCachedBlendModeD3D11(CustomBlend(1, 1)), 0);
  MdLib::CommitDeviceStatesD3D11();
  EXPECT_NE(D3D11State.currentBlend, nullptr);
  EXPECT_NE(D3D11State.currentBlend, first);
  EXPECT_EQ(D3D11State.currentBlendPrivate, 1);
  EXPECT_EQ(MdLib::GetD3D11ObjectCount(D3D11ObjectType::BlendState), blendsAtStart + 1);

  ASSERT_EQ(MdLib::SetCachedBlendModeD3D11(TableBlend(0)), 0);
  MdLib::CommitDeviceStatesD3D11();
  EXPECT_EQ(D3D11State.currentBlend, D3D11State.blendTable[0][0]);
  EXPECT_EQ(D3D11State.currentBlendPrivate, 0);
  EXPECT_EQ(MdLib::GetD3D11ObjectCount(D3D11ObjectType::BlendState), blendsAtStart);
}

TEST_F(D3D11StateCacheTest, MaterialPowerIsNeverBelowItsSmallestValue) {
  struct Case {
    float power;
    float written;
  };
  for (const Case& c : {Case{0.0f, 1e-11f}, Case{-3.0f, 1e-11f}, Case{20.5f, 20.5f}}) {
    SCOPED_TRACE(c.power);
    MdLib::MaterialParamD3D11 material = D3D11State.material;
    material.power = c.power;
    ASSERT_EQ(MdLib::SetCachedMaterialD3D11(&material, nullptr), 0);
    EXPECT_EQ(CommonUnit(180), c.written);
    EXPECT_EQ(D3D11State.material.power, c.power);
  }
}

TEST_F(D3D11StateCacheTest, ASpotLightWithoutASoftEdgeGetsASteepOne) {
  struct Case {
    float theta;
    float phi;
    float cosHalfPhi;
    float edge;
  };
  for (const Case& c : {Case{0.6f, 0.6f, 0.9553365f, 100000.0f}, Case{1.0f, 2.0f, 0.5403023f, 2.964893f}}) {
    SCOPED_TRACE(c.theta);
    MdLib::LightParams light{};
    light.type = 2;
    light.range = 10.0f;
    light.theta = c.theta;
    light.phi = c.phi;
    ASSERT_EQ(MdLib::SetCachedLightStateD3D11(2, &light), 0);
    EXPECT_NEAR(CommonUnit(56 + 15), c.cosHalfPhi, 1e-6);
    EXPECT_NEAR(CommonUnit(56 + 19), c.edge, 1e-3);
    EXPECT_EQ(CommonUnit(56 + 7), 100.0f);
  }
  // Light indices stop at 5.
  MdLib::LightParams light{};
  EXPECT_EQ(MdLib::SetCachedLightStateD3D11(6, &light), -1);
}

// A state object that cannot be made leaves its group dirty and the object
// it had bound; the next commit makes it.
TEST_F(D3D11StateCacheTest, AFailedCreationKeepsTheGroupDirtyAndTheOldObjectBound) {
  struct Case {
    const char* name;
    std::function<int()> change;
    std::function<const void*()> current;
    std::function<int()> dirty;
  };
  const Case cases[] = {
      {"blend table", [] { return MdLib::SetCachedBlendModeD3D11(TableBlend(2)); },
       [] { return static_cast<const void*>(D3D11State.currentBlend); }, [] { return D3D11State.blendDirty; }},
      {"blend private", [] { return MdLib::SetCachedBlendModeD3D11(CustomBlend(4, 1)); },
       [] { return static_cast<const void*>(D3D11State.currentBlend); }, [] { return D3D11State.blendDirty; }},
      {"depth", [] { return MdLib::SetCachedZEnableD3D11(1); },
       [] { return static_cast<const void*>(D3D11State.currentDepthStencil); },
       [] { return D3D11State.depthStencilDirty; }},
      {"rasterizer", [] { return MdLib::SetCachedCullModeD3D11(2); },
       [] { return static_cast<const void*>(D3D11State.currentRasterizer); },
       [] { return D3D11State.rasterizerDirty; }},
      {"sampler", [] { return MdLib::SetCachedDrawModeD3D11(2); },
       [] { return static_cast<const void*>(D3D11State.boundSampler[0]); },
       [] { return D3D11State.samplerSlotDirty[0]; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const void* const before = c.current();
    ASSERT_NE(before, nullptr);
    ASSERT_EQ(c.change(), 0);
    MdLib::D3D11WrapFaultSeam.FailStateObjectCreates = 1;
    MdLib::CommitDeviceStatesD3D11();
    EXPECT_EQ(MdLib::D3D11WrapFaultSeam.FailStateObjectCreates, 0);
    EXPECT_EQ(c.current(), before);
    EXPECT_EQ(c.dirty(), 1);

    MdLib::CommitDeviceStatesD3D11();
    EXPECT_NE(c.current(), before);
    EXPECT_NE(c.current(), nullptr);
    EXPECT_EQ(c.dirty(), 0);
  }
}

}  // namespace

namespace MD_FILE_LOCAL {

// Each table mode has two objects, one per keep-destination-alpha value;
// going back to a mode and flag used before makes nothing.
TEST_F(D3D11StateCacheTest, TableBlendObjectsArePerModeAndKeepFlag) {
  using MdLib::D3D11ObjectType;
  auto commit = [](int mode, int keep) {
    BlendParamsD3D11 params = TableBlend(mode);
    params.keepDestAlpha = keep;
    EXPECT_EQ(MdLib::SetCachedBlendModeD3D11(params), 0);
    MdLib::CommitDeviceStatesD3D11();
    return D3D11State.currentBlend;
  };
  const int atStart = MdLib::GetD3D11ObjectCount(D3D11ObjectType::BlendState);
  ID3D11BlendState* const plain = commit(1, 0);
  ID3D11BlendState* const keeping = commit(1, 1);
  EXPECT_EQ(plain, D3D11State.blendTable[1][0]);
  EXPECT_EQ(keeping, D3D11State.blendTable[1][1]);
  EXPECT_NE(plain, keeping);
  EXPECT_EQ(MdLib::GetD3D11ObjectCount(D3D11ObjectType::BlendState), atStart + 2);
  EXPECT_EQ(commit(1, 0), plain);
  EXPECT_EQ(MdLib::GetD3D11ObjectCount(D3D11ObjectType::BlendState), atStart + 2);
  // Modes outside -1..32 are refused and change nothing.
  BlendParamsD3D11 bad = TableBlend(33);
  EXPECT_EQ(MdLib::SetCachedBlendModeD3D11(bad), -1);
  EXPECT_EQ(D3D11State.blendParams.mode, 1);
}

// Drawing into mip level 1 of a 16 x 16 texture narrows the viewport to that
// level's 8 x 8; level 0 leaves the viewport as it was.
TEST_F(D3D11StateCacheTest, ARenderTargetMipLevelSetsTheViewportToItsSize) {
  D3D11_TEXTURE2D_DESC desc{16, 16, 2, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT,
                            D3D11_BIND_RENDER_TARGET, 0, 0};
  D3D11Test::Held<ID3D11Texture2D> texture;
  ASSERT_EQ(device_->CreateTexture2D(&desc, nullptr, texture.out()), S_OK);
  D3D11Test::Held<ID3D11RenderTargetView> level0;
  D3D11Test::Held<ID3D11RenderTargetView> level1;
  D3D11_RENDER_TARGET_VIEW_DESC view{};
  view.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
  view.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2D;
  ASSERT_EQ(device_->CreateRenderTargetView(texture.get(), &view, level0.out()), S_OK);
  view.Texture2D.MipSlice = 1;
  ASSERT_EQ(device_->CreateRenderTargetView(texture.get(), &view, level1.out()), S_OK);

  ASSERT_EQ(MdLib::SetCachedRenderTargetD3D11(texture.get(), level0.get(), 0), 0);
  EXPECT_EQ(D3D11State.viewport.Width, 64.0f);
  EXPECT_EQ(D3D11State.viewport.Height, 64.0f);
  ASSERT_EQ(MdLib::SetCachedRenderTargetD3D11(texture.get(), level1.get(), 0), 0);
  EXPECT_EQ(D3D11State.viewport.Width, 8.0f);
  EXPECT_EQ(D3D11State.viewport.Height, 8.0f);
  EXPECT_EQ(D3D11State.renderTargetDesc[0].Width, 16u);
  EXPECT_EQ(MdLib::SetCachedRenderTargetD3D11(texture.get(), level0.get(), 8), -1);
  // The texture goes before the fixture's end: no slot may keep it.
  ASSERT_EQ(MdLib::SetCachedRenderTargetD3D11(nullptr, nullptr, 0), 0);
}

// Constant buffers are whole multiples of 16 bytes; pixel slots stop at 14.
TEST_F(D3D11StateCacheTest, ConstantBufferSizesAndSlotRanges) {
  struct Case {
    int size;
    bool made;
  };
  const int listed = MdLib::ConstantBufferList.Count;
  for (const Case& c : {Case{20, false}, Case{0, false}, Case{-16, false}, Case{16, true}}) {
    SCOPED_TRACE(c.size);
    MdLib::ConstantBufferD3D11* buffer = MdLib::CreateConstantBufferD3D11(c.size, 0);
    EXPECT_EQ(buffer != nullptr, c.made);
    if (buffer == nullptr) continue;
    EXPECT_EQ(MdLib::ConstantBufferList.Count, listed + 1);
    EXPECT_EQ(MdLib::ConstantBufferList.Head, buffer);
    MdLib::ConstantBufferD3D11* const records[3] = {buffer, buffer, buffer};
    EXPECT_EQ(MdLib::SetPixelConstantBufferRecordsD3D11(12, 3, records), -1);
    EXPECT_EQ(MdLib::SetPixelConstantBufferRecordsD3D11(12, 2, records), 0);
    EXPECT_EQ(D3D11State.psConstantBuffers[13], buffer->Buffer);
    // Letting the buffer go empties the slots that held it.
    EXPECT_EQ(MdLib::ReleaseConstantBufferD3D11(buffer), 0);
    EXPECT_EQ(D3D11State.psConstantBuffers[12], nullptr);
    EXPECT_EQ(D3D11State.psConstantBuffers[13], nullptr);
    EXPECT_EQ(MdLib::ConstantBufferList.Count, listed);
  }
}

}  // namespace

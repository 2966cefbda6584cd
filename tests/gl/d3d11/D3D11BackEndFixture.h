// A Direct3D 11 back end on the layer's own device, as far as the state
// cache and the vertex batch need one: the device and context in the
// wrappers' interfaces, the batch's buffer, the seven constant buffers and
// the cache at its start values with every object bound. The end releases
// all of it and checks that no object of the back end is left.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "D3D11/MdGraphicsD3D11Batch.h"
#include "D3D11/MdGraphicsD3D11State.h"
#include "D3D11/MdGraphicsD3D11Wrap.h"
#include "D3D11TestSupport.h"
#include "MdGraphicsScreen.h"
#include "MdGraphicsState.h"
#include "MdSystem.h"

namespace D3D11Test {

class BackEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedGraphics_ = MdLib::GraphicsSystem;
    savedTransforms_ = MdLib::DrawTransforms;
    savedEndRequest_ = MdLib::LibrarySystem.endRequest;
    savedStateServices_ = MdLib::GraphicsStateServices;
    ASSERT_TRUE(OfferDirect3D11());
    ASSERT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION, &device_,
                                nullptr, &context_),
              S_OK);
    for (int type = 0; type < MdLib::D3D11_OBJECT_TYPE_NUM; ++type) {
      countsBefore_.push_back(MdLib::GetD3D11ObjectCount(static_cast<MdLib::D3D11ObjectType>(type)));
    }
    MdLib::D3D11Interfaces.Device = device_;
    MdLib::D3D11Interfaces.Context = context_;
    MdLib::GraphicsSystem.screenWidth = 64;
    MdLib::GraphicsSystem.screenHeight = 64;
    MdLib::LibrarySystem.endRequest = 0;
    MdLib::GraphicsStateServices.flushPendingModelDraw = nullptr;
    for (int i = 0; i < 4; ++i) {
      for (int j = 0; j < 4; ++j) MdLib::DrawTransforms.viewF.m[i][j] = i == j ? 1.0f : 0.0f;
    }
    ASSERT_EQ(MdLib::CreateStandardVertexBufferD3D11(), 0);
    ASSERT_EQ(MdLib::CreateConstantBuffersD3D11(), 0);
    ASSERT_EQ(MdLib::SetDefaultDeviceStatesD3D11(), 0);
    ASSERT_EQ(MdLib::ReapplyDeviceStatesD3D11(), 0);
    ASSERT_EQ(MdLib::FlushVertexBatchD3D11(0, 0), 0);
    // What the re-application recorded reaches the device with the first draw.
    ASSERT_EQ(MdLib::CommitDeviceStatesD3D11(), 0);
    ASSERT_NE(MdLib::VertexBatch.MappedBase, nullptr);
  }

  void TearDown() override {
    MdLib::D3D11WrapFaultSeam = MdLib::D3D11WrapFaults{};
    MdLib::ReleaseSamplerStatesD3D11();
    MdLib::ReleaseRasterizerStatesD3D11();
    MdLib::ReleaseDepthStencilStatesD3D11();
    MdLib::ReleaseBlendStatesD3D11();
    MdLib::ReleaseCommonVertexBufferD3D11();
    MdLib::ReleaseCommonIndexBufferD3D11();
    MdLib::ReleaseStandardVertexBufferD3D11();
    MdLib::ReleaseConstantBuffersD3D11();
    MdLib::ResetStateCacheD3D11();
    MdLib::VertexBatch = MdLib::VertexBatchD3D11{};
    MdLib::D3D11StateServices = MdLib::D3D11StateHooks{};
    MdLib::D3D11BatchServices = MdLib::D3D11BatchHooks{};
    for (int type = 0; type < MdLib::D3D11_OBJECT_TYPE_NUM && type < static_cast<int>(countsBefore_.size()); ++type) {
      EXPECT_EQ(MdLib::GetD3D11ObjectCount(static_cast<MdLib::D3D11ObjectType>(type)), countsBefore_[type]) << type;
    }
    EXPECT_EQ(MdLib::ConstantBufferList.Count, 0);
    MdLib::D3D11Interfaces = MdLib::D3D11InterfaceState{};
    if (context_ != nullptr) context_->Release();
    if (device_ != nullptr) device_->Release();
    Platform::SetGraphicsOptions(Platform::GraphicsOptions{});
    MdLib::GraphicsSystem = savedGraphics_;
    MdLib::DrawTransforms = savedTransforms_;
    MdLib::LibrarySystem.endRequest = savedEndRequest_;
    MdLib::GraphicsStateServices = savedStateServices_;
  }

  // Appends one quad (six VERTEX2D vertices) to the batch in 2-D; false
  // when the batch refused it.
  static bool AppendQuad(int topology = D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, int vertices = 6) {
    MdLib::VertexBatch.TextureUse = 1;
    void* at = nullptr;
    if (MdLib::ReserveBatchVerticesD3D11(vertices, topology, 0, &at) != 0 || at == nullptr) return false;
    std::vector<unsigned char> zeros(static_cast<std::size_t>(vertices) * 28, 0);
    std::memcpy(at, zeros.data(), zeros.size());
    return true;
  }

  static int Draws() { return MdLib::GraphicsSystem.drawCallCount; }

  static int StateObjects() {
    using MdLib::D3D11ObjectType;
    return MdLib::GetD3D11ObjectCount(D3D11ObjectType::BlendState) +
           MdLib::GetD3D11ObjectCount(D3D11ObjectType::DepthStencilState) +
           MdLib::GetD3D11ObjectCount(D3D11ObjectType::RasterizerState) +
           MdLib::GetD3D11ObjectCount(D3D11ObjectType::SamplerState);
  }

  ID3D11Device* device_ = nullptr;
  ID3D11DeviceContext* context_ = nullptr;

 private:
  std::vector<int> countsBefore_;
  MdLib::GraphicsSystemState savedGraphics_{};
  MdLib::DrawTransformsInfo savedTransforms_{};
  int savedEndRequest_ = 0;
  MdLib::GraphicsStateHooks savedStateServices_{};
};

}  // namespace D3D11Test

// The built-in shaders meeting the state cache: StretchRectD3D11 draws one
// quad with its own objects and then puts the cache's state back on the
// context, so that the next draw through the cache lands where the cache
// says; the Normal3D shaders are bound through the cache as the draw's own.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "D3D11/MdGraphicsD3D11Shader.h"
#include "D3D11BackEndFixture.h"

namespace MD_FILE_LOCAL {

using D3D11Test::Held;

class D3D11ShaderBindingTest : public D3D11Test::BackEndTest {
 protected:
  void SetUp() override {
    BackEndTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(MdLib::CreateBaseShadersD3D11(), 0);
    ASSERT_EQ(MdLib::CreateBaseInputLayoutsD3D11(), 0);
    ASSERT_EQ(MdLib::InitStretchRectD3D11(), 0);
  }

  void TearDown() override {
    MdLib::TerminateBaseInputLayoutsD3D11();
    MdLib::ReleaseShaderObjectsD3D11();
    MdLib::TerminateStretchRectD3D11();
    BackEndTest::TearDown();
  }

  void MakeTexture(unsigned w, unsigned h, const std::vector<unsigned char>* texels, UINT bind,
                   Held<ID3D11Texture2D>* texture) {
    D3D11_TEXTURE2D_DESC desc{w, h, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT, bind, 0, 0};
    D3D11_SUBRESOURCE_DATA initial{texels != nullptr ? texels->data() : nullptr, w * 4, 0};
    ASSERT_EQ(device_->CreateTexture2D(&desc, texels != nullptr ? &initial : nullptr, texture->out()), S_OK);
  }

  std::vector<unsigned char> ReadBack(ID3D11Texture2D* texture) {
    return D3D11Test::ReadBackTexture(device_, context_, texture, 4);
  }
};

// A 4 x 4 source (texel (x, y) = (60x, 60y, 100, 255)) onto an 8 x 8 target
// with null rectangles and point sampling: target pixel (x, y) is source
// texel (x / 2, y / 2), each texel a 2 x 2 block; one draw is counted. The
// cache meanwhile holds a 16 x 16 target, its viewport, the transfer
// programs and a quad over the whole target sampling a green texel: a bare
// Draw after the transfer paints all 16 x 16 pixels of the cached target
// green and leaves the transfer's target as it was.
TEST_F(D3D11ShaderBindingTest, NullRectanglesCopyTheWholeSourceAndTheCachedStateComesBack) {
  std::vector<unsigned char> source;
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) source.insert(source.end(), {static_cast<unsigned char>(60 * x),
                                                              static_cast<unsigned char>(60 * y), 100, 255});
  }
  const std::vector<unsigned char> green = {0, 255, 0, 255};
  Held<ID3D11Texture2D> sourceTexture, greenTexture, target, cachedTarget;
  MakeTexture(4, 4, &source, D3D11_BIND_SHADER_RESOURCE, &sourceTexture);
  MakeTexture(1, 1, &green, D3D11_BIND_SHADER_RESOURCE, &greenTexture);
  MakeTexture(8, 8, nullptr, D3D11_BIND_RENDER_TARGET, &target);
  MakeTexture(16, 16, nullptr, D3D11_BIND_RENDER_TARGET, &cachedTarget);
  Held<ID3D11ShaderResourceView> sourceView, greenView;
  Held<ID3D11RenderTargetView> targetView, cachedView;
  ASSERT_EQ(device_->CreateShaderResourceView(sourceTexture.get(), nullptr, sourceView.out()), S_OK);
  ASSERT_EQ(device_->CreateShaderResourceView(greenTexture.get(), nullptr, greenView.out()), S_OK);
  ASSERT_EQ(device_->CreateRenderTargetView(target.get(), nullptr, targetView.out()), S_OK);
  ASSERT_EQ(device_->CreateRenderTargetView(cachedTarget.get(), nullptr, cachedView.out()), S_OK);
  const float transparent[4] = {0, 0, 0, 0};
  context_->ClearRenderTargetView(cachedView.get(), transparent);

  // The cached state: a whole-target quad in clip space with the transfer programs.
  const float quad[4 * 6] = {-1, 1, 0, 0, 0, 0, 1, 1, 1, 0, 0, 0, -1, -1, 0, 1, 0, 0, 1, -1, 1, 1, 0, 0};
  D3D11_BUFFER_DESC vb{sizeof quad, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0};
  D3D11_SUBRESOURCE_DATA initial{quad, 0, 0};
  Held<ID3D11Buffer> vertices;
  ASSERT_EQ(device_->CreateBuffer(&vb, &initial, vertices.out()), S_OK);
  MdLib::SetCachedRenderTargetD3D11(cachedTarget.get(), cachedView.get(), 0);
  MdLib::ApplyRenderTargetsD3D11();
  MdLib::SetViewportD3D11({0, 0, 16, 16, 0, 1});
  MdLib::SetCachedVertexShaderD3D11(MdLib::ShaderObjectsD3D11.SimpleTransferVertexShader, 1);
  MdLib::SetCachedPixelShaderD3D11(MdLib::ShaderObjectsD3D11.SimpleTransferPixelShader, 1);
  MdLib::SetCachedInputLayoutD3D11(MdLib::InputLayoutsD3D11.SimpleTransferInputLayout);
  MdLib::SetCachedPrimitiveTopologyD3D11(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
  MdLib::SetCachedVertexBufferD3D11(vertices.get(), 24);
  ID3D11ShaderResourceView* views[] = {greenView.get()};
  MdLib::SetCachedPSShaderResourcesD3D11(0, 1, views);
  ASSERT_EQ(MdLib::CommitDeviceStatesD3D11(), 0);

  const int draws = Draws();
  ASSERT_EQ(MdLib::StretchRectD3D11(sourceTexture.get(), sourceView.get(), nullptr, target.get(), targetView.get(),
                                    nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                    nullptr, 0),
            0);
  EXPECT_EQ(Draws() - draws, 1);
  context_->Draw(4, 0);

  const std::vector<unsigned char> copied = ReadBack(target.get());
  ASSERT_EQ(copied.size(), 8u * 8u * 4u);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(copied[(y * 8 + x) * 4 + c], source[((y / 2) * 4 + x / 2) * 4 + c])
            << "pixel (" << x << ", " << y << ") channel " << c;
      }
    }
  }
  const std::vector<unsigned char> cached = ReadBack(cachedTarget.get());
  ASSERT_EQ(cached.size(), 16u * 16u * 4u);
  for (int i = 0; i < 16 * 16; ++i) {
    for (int c = 0; c < 4; ++c) EXPECT_EQ(cached[i * 4 + c], green[c]) << "pixel " << i << " channel " << c;
  }
}

// Without a source or a destination nothing is drawn.
TEST_F(D3D11ShaderBindingTest, AMissingSourceOrDestinationIsRefused) {
  Held<ID3D11Texture2D> texture;
  MakeTexture(4, 4, nullptr, D3D11_BIND_RENDER_TARGET, &texture);
  Held<ID3D11RenderTargetView> view;
  ASSERT_EQ(device_->CreateRenderTargetView(texture.get(), nullptr, view.out()), S_OK);
  const int draws = Draws();
  EXPECT_EQ(MdLib::StretchRectD3D11(nullptr, nullptr, nullptr, texture.get(), view.get(), nullptr, 0, 0, nullptr,
                                    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0),
            -1);
  EXPECT_EQ(Draws(), draws);

  // Without the transfer's own objects a whole copy is refused as well, and
  // touches nothing: no draw, no vertex buffer made for it.
  Held<ID3D11Texture2D> source;
  MakeTexture(4, 4, nullptr, D3D11_BIND_SHADER_RESOURCE, &source);
  Held<ID3D11ShaderResourceView> sourceView;
  ASSERT_EQ(device_->CreateShaderResourceView(source.get(), nullptr, sourceView.out()), S_OK);
  MdLib::ReleaseCommonVertexBufferD3D11();
  MdLib::TerminateStretchRectD3D11();
  EXPECT_EQ(MdLib::StretchRectD3D11(source.get(), sourceView.get(), nullptr, texture.get(), view.get(), nullptr, 0, 0,
                                    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0),
            -1);
  EXPECT_EQ(Draws(), draws);
  EXPECT_EQ(MdLib::CommonVertexBuffer.Buffer, nullptr);
}

// A Normal3D pick is made once and bound through the cache as the draw's
// shaders (not the library's fixed ones), flagging the state dirty; binding
// it again changes nothing.
TEST_F(D3D11ShaderBindingTest, Normal3DShadersAreBoundThroughTheCache) {
  const MdLib::Normal3DShaderPickD3D11 pick{MdLib::Normal3DShaderSetD3D11::Unlit, 2, 9};
  MdLib::SetCachedVertexShaderD3D11(MdLib::ShaderObjectsD3D11.BaseVertexShaders[0], 1);
  MdLib::SetCachedPixelShaderD3D11(MdLib::ShaderObjectsD3D11.UntexturedPixelShaders[0], 1);
  MdLib::D3D11State.stateDirty = 0;
  const int vertexShaders = MdLib::GetD3D11ObjectCount(MdLib::D3D11ObjectType::VertexShader);
  const int pixelShaders = MdLib::GetD3D11ObjectCount(MdLib::D3D11ObjectType::PixelShader);
  ASSERT_EQ(MdLib::BindNormal3DShadersD3D11(pick), 1);
  EXPECT_EQ(MdLib::D3D11State.vertexShader, MdLib::ShaderObjectsD3D11.Normal3DUnlitVS[2]);
  EXPECT_EQ(MdLib::D3D11State.pixelShader, MdLib::ShaderObjectsD3D11.Normal3DUnlitPS[9]);
  EXPECT_EQ(MdLib::D3D11State.vsIsLibraryShader, 0);
  EXPECT_EQ(MdLib::D3D11State.psIsLibraryShader, 0);
  EXPECT_EQ(MdLib::D3D11State.stateDirty, 1);
  MdLib::D3D11State.stateDirty = 0;
  ASSERT_EQ(MdLib::BindNormal3DShadersD3D11(pick), 1);
  EXPECT_EQ(MdLib::D3D11State.stateDirty, 0);
  EXPECT_EQ(MdLib::GetD3D11ObjectCount(MdLib::D3D11ObjectType::VertexShader), vertexShaders + 1);
  EXPECT_EQ(MdLib::GetD3D11ObjectCount(MdLib::D3D11ObjectType::PixelShader), pixelShaders + 1);
}

// Releasing the shader objects first takes them out of the cache (and off
// the context), whether the library's own shaders or a draw's Normal3D ones
// are bound: no released object stays recorded, so shaders made again are
// bound afresh by the next setter even where they reuse the old addresses.
TEST_F(D3D11ShaderBindingTest, ReleasedShadersLeaveTheCache) {
  struct Case {
    const char* name;
    bool normal3D;
  };
  for (const Case& c : {Case{"library shaders", false}, Case{"a Normal3D pick", true}}) {
    SCOPED_TRACE(c.name);
    MdLib::SetCachedInputLayoutD3D11(MdLib::InputLayoutsD3D11.BaseInputLayouts[0]);
    if (c.normal3D) {
      ASSERT_EQ(MdLib::BindNormal3DShadersD3D11(MdLib::Normal3DShaderPickD3D11{MdLib::Normal3DShaderSetD3D11::Unlit, 0, 0}),
                1);
    } else {
      MdLib::SetCachedVertexShaderD3D11(MdLib::ShaderObjectsD3D11.BaseVertexShaders[0], 1);
      MdLib::SetCachedPixelShaderD3D11(MdLib::ShaderObjectsD3D11.UntexturedPixelShaders[0], 1);
    }
    ASSERT_NE(MdLib::D3D11State.pixelShader, nullptr);
    MdLib::D3D11State.stateDirty = 0;
    ASSERT_EQ(MdLib::ReleaseShaderObjectsD3D11(), 0);
    EXPECT_EQ(MdLib::D3D11State.vertexShader, nullptr);
    EXPECT_EQ(MdLib::D3D11State.inputLayout, nullptr);
    EXPECT_EQ(MdLib::D3D11State.pixelShader, nullptr);
    EXPECT_EQ(MdLib::D3D11State.vsIsLibraryShader, 0);
    EXPECT_EQ(MdLib::D3D11State.psIsLibraryShader, 0);
    EXPECT_EQ(MdLib::D3D11State.stateDirty, 1);

    ASSERT_EQ(MdLib::CreateBaseShadersD3D11(), 0);
    MdLib::SetCachedPixelShaderD3D11(MdLib::ShaderObjectsD3D11.UntexturedPixelShaders[0], 1);
    EXPECT_EQ(MdLib::D3D11State.pixelShader, MdLib::ShaderObjectsD3D11.UntexturedPixelShaders[0]);
  }
}

}  // namespace

// Model shaders on the Direct3D 9 device: with the tables empty (nothing in
// this program fills them) every request answers 0 and the model drawing
// keeps its fixed-function path; a model shader set that fills slots has
// them made once, from its code, and bound. Slots worked out by hand from
// the index digits, on the layer's device (vertex and pixel shader 3.0).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "D3D9/MdGraphicsD3D9Shader.h"
#include "D3D9/MdGraphicsD3D9State.h"
#include "D3D9RunSupport.h"
#include "MdGraphicsScreen.h"
#include "MdSystem.h"
#include "ShaderDescriptor.h"
#include "ShaderTable.h"

namespace MD_FILE_LOCAL {

using namespace MdLib;

// A member of the generated base set as code bytes.
std::vector<unsigned char> MemberCode(const std::string& name) {
  for (const MdShaderTool::FilterShaderMember& member : MdShaderTool::D3D9BaseShaderMembers()) {
    if (member.name == name) return Platform::D3D11::BuildShaderDescriptor(member.descriptor);
  }
  ADD_FAILURE() << "no member " << name;
  return {};
}

class D3D9ModelShaderTest : public d3d9_run::D3D9RunTest {
 protected:
  void SetUp() override {
    D3D9RunTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(StartWithShaders());
    vertexCode_ = MemberCode("Base2DVertexShader.vso");
    pixelCode_ = MemberCode("ps_nonetex_type0_ach0.pso");
  }
  void TearDown() override {
    ShaderUseD3D9.MoreLights = 0;
    D3D9RunTest::TearDown();  // the end releases the objects made
    for (const Filled& f : filled_) {
      ModelShaderEntryD3D9& e = ModelShadersD3D9[f.table][f.slot];
      EXPECT_EQ(e.VertexShader, nullptr);
      EXPECT_EQ(e.PixelShader, nullptr);
      e = ModelShaderEntryD3D9{};
    }
  }

  void Fill(int table, int slot, const std::vector<unsigned char>& code) {
    ModelShaderEntryD3D9& e = ModelShadersD3D9[table][slot];
    e.Code = code.data();
    e.CodeSize = static_cast<std::uint32_t>(code.size());
    filled_.push_back({table, slot});
  }

  struct Filled {
    int table, slot;
  };
  std::vector<Filled> filled_;
  std::vector<unsigned char> vertexCode_, pixelCode_;
};

// A = 22: family 0, three-light number e = 11 at place 2; every other digit
// 0, but vertex shader 3.0 makes a6 1: slot 0 + 2 x (11 + 20 x (4 x 2 x 3 x
// 2 x 1)) = 1942 of the 3,840 table.
constexpr int kA = 22, kSlotA = 1942;
// C = 1928: kind number L = 4 at place 2 and c8 = 1 at place 1920, t = u =
// 0; pixel shader 3.0 makes c11 1: slot 2 x (4 + 10 x 192) = 3848 of the
// 7,680 table (192 = 2 x 2 x 2 x 2 x 3 x 2 x 2 x 1).
constexpr int kC = 1928, kSlotC = 3848;

TEST_F(D3D9ModelShaderTest, EmptyTablesAnswerZeroAndFilledSlotsAreMadeOnceAndBound) {
  // Nothing asked is done at once; anything asked finds no code.
  EXPECT_EQ(SetupModelShaderD3D9(-1, -1, -1, -1), 1);
  EXPECT_EQ(SetupModelShaderD3D9(kA, -1, kC, -1), 0);
  EXPECT_EQ(SetupModelShaderD3D9(kA, -1, -1, -1), 0);
  // B and D only stand in for A and C: alone they ask for nothing.
  EXPECT_EQ(SetupModelShaderD3D9(-1, 47, -1, 322559), 1);

  Fill(ModelShaderVertexLit, kSlotA, vertexCode_);
  Fill(ModelShaderPixelLitTextured, kSlotC, pixelCode_);
  EXPECT_EQ(SetupModelShaderD3D9(kA, -1, kC, -1), 1);
  IDirect3DVertexShader9* const vertex = ModelShadersD3D9[ModelShaderVertexLit][kSlotA].VertexShader;
  IDirect3DPixelShader9* const pixel = ModelShadersD3D9[ModelShaderPixelLitTextured][kSlotC].PixelShader;
  ASSERT_NE(vertex, nullptr);
  ASSERT_NE(pixel, nullptr);
  // Bound through the state cache, as library shaders: the cache records
  // what the device holds.
  EXPECT_EQ(D3D9State.vertexShader, vertex);
  EXPECT_EQ(D3D9State.pixelShader, pixel);
  EXPECT_EQ(D3D9State.vsIsLibraryShader, 1);
  EXPECT_EQ(D3D9State.psIsLibraryShader, 1);
  // Made once: the next request binds the same objects.
  EXPECT_EQ(SetupModelShaderD3D9(kA, -1, kC, -1), 1);
  EXPECT_EQ(ModelShadersD3D9[ModelShaderVertexLit][kSlotA].VertexShader, vertex);
  EXPECT_EQ(ModelShadersD3D9[ModelShaderPixelLitTextured][kSlotC].PixelShader, pixel);
  // The neighbouring slots are still empty: e = 12 and L = 5.
  EXPECT_EQ(SetupModelShaderD3D9(kA + 2, -1, -1, -1), 0);
  EXPECT_EQ(SetupModelShaderD3D9(kA, -1, kC + 2, -1), 0);
  // An index past its range selects nothing.
  EXPECT_EQ(SetupModelShaderD3D9(3 * 3840, -1, -1, -1), 0);

  // Without usable shaders nothing is asked of the device.
  GraphicsSystem.shadersReady = 0;
  EXPECT_EQ(SetupModelShaderD3D9(kA, -1, kC, -1), 0);
  GraphicsSystem.shadersReady = 1;
}

// Shaders and declarations that go are unbound through the state cache, so
// that the cache never names an object the device let go.
TEST_F(D3D9ModelShaderTest, ReleasedShadersAndDeclarationsLeaveTheCacheEmpty) {
  ASSERT_EQ(SetCachedVertexShaderD3D9(BaseShadersD3D9.Vertex2D, 1), 0);
  ASSERT_EQ(SetCachedPixelShaderD3D9(BaseShadersD3D9.Untextured[0], 1), 0);
  ASSERT_EQ(SetCachedVertexDeclByIndexD3D9(0, 0, 1), 0);
  ASSERT_NE(D3D9State.vertexDeclaration, nullptr);
  EXPECT_EQ(ReleaseVertexDeclarationsD3D9(), 0);
  EXPECT_EQ(D3D9State.vertexDeclaration, nullptr);
  EXPECT_EQ(D3D9State.vertexShader, nullptr);
  EXPECT_EQ(D3D9State.pixelShader, nullptr);

  Fill(ModelShaderVertexLit, kSlotA, vertexCode_);
  Fill(ModelShaderPixelLitTextured, kSlotC, pixelCode_);
  ASSERT_EQ(SetupModelShaderD3D9(kA, -1, kC, -1), 1);
  ASSERT_EQ(SetCachedVertexShaderD3D9(BaseShadersD3D9.Vertex2D, 1), 0);
  EXPECT_EQ(ReleaseShadersD3D9(), 0);
  EXPECT_EQ(D3D9State.vertexShader, nullptr);
  EXPECT_EQ(D3D9State.pixelShader, nullptr);
  EXPECT_EQ(ModelShadersD3D9[ModelShaderVertexLit][kSlotA].VertexShader, nullptr);
  EXPECT_EQ(ModelShadersD3D9[ModelShaderPixelLitTextured][kSlotC].PixelShader, nullptr);
}

TEST_F(D3D9ModelShaderTest, CodeOfTheWrongStageIsRefusedAndLeavesTheSlotEmpty) {
  Fill(ModelShaderVertexLit, kSlotA, pixelCode_);
  EXPECT_EQ(SetupModelShaderD3D9(kA, -1, -1, -1), 0);
  EXPECT_EQ(ModelShadersD3D9[ModelShaderVertexLit][kSlotA].VertexShader, nullptr);
}

TEST_F(D3D9ModelShaderTest, MoreThanThreeLightsTakeThePerPixelPairWhenItHasCode) {
  // B = 5 is slot 5 of the 48 table; D = 0 is family 0, slot 0 of the 6,720
  // table. The per-vertex pair has code too.
  Fill(ModelShaderVertexLit, kSlotA, vertexCode_);
  Fill(ModelShaderPixelLitTextured, kSlotC, pixelCode_);
  Fill(ModelShaderPerPixelVertex, 5, vertexCode_);
  Fill(ModelShaderPerPixelPixel, 0, pixelCode_);

  ShaderUseD3D9.MoreLights = 1;
  EXPECT_EQ(SetupModelShaderD3D9(kA, 5, kC, 0), 1);
  EXPECT_NE(ModelShadersD3D9[ModelShaderPerPixelVertex][5].VertexShader, nullptr);
  EXPECT_NE(ModelShadersD3D9[ModelShaderPerPixelPixel][0].PixelShader, nullptr);
  EXPECT_EQ(ModelShadersD3D9[ModelShaderVertexLit][kSlotA].VertexShader, nullptr);
  EXPECT_EQ(ModelShadersD3D9[ModelShaderPixelLitTextured][kSlotC].PixelShader, nullptr);

  // Up to three lights the per-vertex pair is used.
  ShaderUseD3D9.MoreLights = 0;
  EXPECT_EQ(SetupModelShaderD3D9(kA, 5, kC, 0), 1);
  EXPECT_NE(ModelShadersD3D9[ModelShaderVertexLit][kSlotA].VertexShader, nullptr);
  EXPECT_NE(ModelShadersD3D9[ModelShaderPixelLitTextured][kSlotC].PixelShader, nullptr);
}

}  // namespace

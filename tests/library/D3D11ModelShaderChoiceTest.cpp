// Which model programs a triangle list is drawn with, on Direct3D 11.
//
// Every expected entry is worked by hand from the table layouts:
//   VSVertexLight (((S 3 + V) 2 + B) 4 + F) 20 + K     VSPixelLight ((S 3 + V) 2 + B) 4 + F
//   VSNoLight / VSOutline (V 2 + B) 4 + F               VSShadow / VSOutlineShadow V 2 + B
//   PSVertexLight (((S 5 + T2) 2 + B) 10 + L) 2 + A     PSPixelLight (((S 5 + T2) 2 + B) 6 + N-1) 2 + A
//   PSVertexLightToon1 ((((S 2 + Tg) 2 + Ts) 2 + B) 10 + L) 2 + A, and with 6 and N-1 the per-pixel one
//   PSVertexLightToon2 ((S 3 + Sp) 10 + L) 2 + A, and with 6 and N-1 the per-pixel one
//   PSNoLight T2 2 + A, PSNoLightToon1 / PSShadowToon1 Tg 2 + A, PSShadowToon2 A + 4 Sp,
//   PSSpecial type 2 + A.
// K numbers the kind triples (3 >= a >= b >= c >= 0) in increasing order:
// (1,0,0) 1, (3,0,0) 10, (3,2,1) 14, (3,3,2) 18, (3,3,3) 19; L the class
// triples (directional 2, point and spot 1): (1,0,0) 1, (2,0,0) 4, (2,1,1)
// 6, (2,2,1) 8, (2,2,2) 9.
#include <gtest/gtest.h>

#include <vector>

#include "D3D11/MdGraphicsD3D11State.h"
#include "D3D11/MdModelD3D11.h"
#include "D3D11RunSupport.h"
#include "MdGraphicsResource.h"
#include "MdGraphicsState.h"
#include "MdHandle.h"
#include "MdModel.h"
#include "ModelFixture.h"

namespace MD_FILE_LOCAL {

using namespace MdLib;
using T = ModelShaderTableD3D11;

constexpr int kPoint = 1, kSpot = 2, kDirectional = 3;
constexpr int kLess = 2;  // a comparison other than "greater": the custom alpha test

class D3D11ModelShaderChoiceTest : public d3d11_run::D3D11RunTest {
 protected:
  void TearDown() override {
    ModelPixelLightingD3D11 = 0;
    ModelModule.specialShadingMode = 0;
    UserShaders.shadowMaps[2] = 0;
    UserShaders.shadowMapsInUse = 0;
    DrawSettings.targetSlots[0].handle = savedTarget_;
    if (ModelModule.started) MV1TermModule();
    D3D11RunTest::TearDown();
  }

  void StartWithModel() {
    ASSERT_NO_FATAL_FAILURE(Start(true));
    ASSERT_EQ(MV1InitModule(), 0);
    model_fixture::BaseSpec spec;
    model_fixture::FrameSpec frame;
    frame.meshes = {model_fixture::MeshSpec{}};
    spec.frames = {frame};
    spec.materials = {model_fixture::MaterialSpec{}};
    const int base = model_fixture::CreateModelBase(spec);
    ASSERT_GE(base, 0);
    const int model = model_fixture::CreateModel(base);
    ASSERT_GE(model, 0);
    mesh_ = &MV1GetModel(model)->meshes[0];
    savedTarget_ = DrawSettings.targetSlots[0].handle;
  }

  // The device lights: kinds of slots 0.., 0 for a slot that is off.
  static void SetLights(bool lighting, const std::vector<int>& kinds) {
    D3D11StateCache& s = D3D11State;
    s.lightingEnable = lighting ? 1 : 0;
    for (int i = 0; i < D3D11_CACHED_LIGHT_NUM; ++i) {
      const int kind = i < static_cast<int>(kinds.size()) ? kinds[i] : 0;
      s.lightEnable[i] = kind != 0 ? 1 : 0;
      s.lights[i].type = kind != 0 ? kind : kDirectional;
    }
  }

  ModelMesh* mesh_ = nullptr;
  int savedTarget_ = 0;
};

struct Pick {
  T table;
  int index;
};

TEST_F(D3D11ModelShaderChoiceTest, TheChoiceFollowsTheMeshAndTheDeviceState) {
  ASSERT_NO_FATAL_FAILURE(StartWithModel());
  const int shadowMap = CreateHandle(HANDLETYPE_SHADOWMAP, 0, -1);
  ASSERT_GT(shadowMap, 0);
  ShadowMapRecord* shadow = LookupShadowMapRecord(shadowMap, 1);
  ASSERT_NE(shadow, nullptr);

  struct Case {
    const char* name;
    std::vector<int> lights;       // kinds of the device slots
    bool lighting;
    int fog;                       // 0 off, else the fog mode
    int shadowMapSet;              // S
    bool drawingShadow;
    bool pixelSwitch, specialMode;
    int materialType, bump, vertexType, outline;
    bool alphaTest;
    int textures, subBlend;        // diffuse textures, the second one's blend type
    int gradBlend, specularGrad, sphereMode;
    Pick vs, ps;
    bool second;
    Pick vs2, ps2;
  };
  const Pick none{T::PSSpecialMode, -1};
  const Case cases[] = {
      {"OneDirectionalIsPerVertex", {kDirectional}, true, 0, 0, false, false, false, 0, 0, 0, 0, false, 1, 0, 0, 0, 0,
       {T::VSVertexLight, 10}, {T::PSVertexLight, 8}, false, none, none},
      {"ThreeLightsNeverGoPerPixel", {kDirectional, kSpot, kPoint}, true, 2, 0, false, false, false, 0, 1, 1, 0, false,
       1, 0, 0, 0, 0, {T::VSVertexLight, 294}, {T::PSVertexLight, 32}, false, none, none},
      {"FourLightsGoPerPixel", {kDirectional, kDirectional, kSpot, kPoint}, true, 0, 1, false, false, false, 0, 0, 2,
       0, true, 2, 1, 0, 0, 0, {T::VSVertexLight, 818}, {T::PSVertexLight, 297}, true, {T::VSPixelLight, 40},
       {T::PSPixelLight, 175}},
      {"AnOffSlotEndsTheLitRun", {kDirectional, kDirectional, kDirectional, 0, kPoint}, true, 0, 0, false, false,
       false, 0, 0, 0, 0, false, 1, 0, 0, 0, 0, {T::VSVertexLight, 19}, {T::PSVertexLight, 18}, false, none, none},
      {"TheSwitchTakesOneLightPerPixel", {kPoint}, true, 0, 0, false, true, false, 1, 0, 0, 0, false, 1, 0, 2, 1, 0,
       {T::VSVertexLight, 1}, {T::PSVertexLightToon1, 122}, true, {T::VSPixelLight, 0}, {T::PSPixelLightToon1, 72}},
      {"Toon2WithFourLightsAndAddedSphere", {3, 3, 3, 3}, true, 0, 0, false, false, false, 2, 0, 0, 0, false, 1, 0, 0,
       0, 1, {T::VSVertexLight, 19}, {T::PSVertexLightToon2, 58}, true, {T::VSPixelLight, 0},
       {T::PSPixelLightToon2, 30}},
      {"UnlitWithASecondTexture", {kDirectional}, false, 3, 0, false, false, false, 0, 1, 1, 0, true, 2, 3, 0, 0, 0,
       {T::VSNoLight, 15}, {T::PSNoLight, 9}, false, none, none},
      {"UnlitToon1", {}, false, 0, 0, false, false, false, 1, 0, 0, 0, true, 1, 0, 0, 0, 0, {T::VSNoLight, 0},
       {T::PSNoLightToon1, 1}, false, none, none},
      {"UnlitToon2", {}, false, 0, 0, false, false, false, 2, 0, 0, 0, true, 1, 0, 0, 0, 2, {T::VSNoLight, 0},
       {T::PSNoLightToon2, 1}, false, none, none},
      {"SpecialTypeIgnoresLightsAndFog", {kDirectional}, true, 1, 0, false, false, false, 5, 1, 2, 0, false, 1, 0, 0,
       0, 0, {T::VSNoLight, 20}, {T::PSSpecial, 10}, false, none, none},
      {"OutlineTakesTheUnlitFirstTextureEntry", {kDirectional}, true, 1, 0, false, false, false, 0, 0, 1, 1, true, 2,
       1, 0, 0, 0, {T::VSOutline, 9}, {T::PSNoLight, 1}, false, none, none},
      {"CpuSkinnedDrawsAsRigid", {}, false, 0, 0, false, false, false, 0, 1, 3, 0, false, 1, 0, 0, 0, 0,
       {T::VSNoLight, 4}, {T::PSNoLight, 0}, false, none, none},
      {"SpecialShadingMode", {kDirectional}, true, 2, 1, false, false, true, 1, 1, 1, 0, false, 1, 0, 0, 0, 0,
       {T::VSPixelLight, 12}, {T::PSSpecialMode, 1}, true, {T::VSPixelLight, 12}, {T::PSSpecialMode, 1}},
      {"ShadowDrawToon2", {kDirectional}, true, 0, 0, true, false, false, 2, 1, 1, 0, true, 1, 0, 0, 0, 2,
       {T::VSShadow, 3}, {T::PSShadowToon2, 5}, false, none, none},
      {"ShadowDrawToon1", {}, false, 0, 0, true, false, false, 1, 0, 0, 0, false, 1, 0, 2, 0, 0, {T::VSShadow, 0},
       {T::PSShadowToon1, 2}, false, none, none},
      {"ShadowDrawSpecialType", {}, false, 0, 0, true, false, false, 4, 0, 0, 0, true, 1, 0, 0, 0, 0,
       {T::VSShadow, 0}, {T::PSShadow, 1}, false, none, none},
      {"ShadowDrawOutline", {kDirectional}, true, 0, 0, true, false, false, 0, 0, 2, 1, false, 1, 0, 0, 0, 0,
       {T::VSOutlineShadow, 4}, {T::PSShadow, 0}, false, none, none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetLights(c.lighting, c.lights);
    D3D11State.fogEnable = c.fog != 0 ? 1 : 0;
    D3D11State.fogMode = c.fog;
    UserShaders.shadowMaps[2] = c.shadowMapSet != 0 ? shadowMap : 0;
    UserShaders.shadowMapsInUse = c.shadowMapSet;
    DrawSettings.targetSlots[0].handle = c.drawingShadow ? shadowMap : savedTarget_;
    shadow->drawingActive = c.drawingShadow ? 1 : 0;
    ModelPixelLightingD3D11 = c.pixelSwitch ? 1 : 0;
    ModelModule.specialShadingMode = c.specialMode ? 1 : 0;
    ModelMaterial& material = *mesh_->material;
    material.base->type = c.materialType;
    mesh_->base->tangents = static_cast<std::uint8_t>(c.bump);
    material.alphaTestEnable = c.alphaTest ? 1 : 0;
    material.alphaFunc = kLess;
    material.diffuseTextureCount = c.textures;
    material.subTextureBlendType = c.subBlend;
    material.gradBlendType = c.gradBlend;
    material.specularGradFlag = c.specularGrad;
    material.sphereMode = c.sphereMode;

    ModelShaderChoiceD3D11 choice{};
    ASSERT_EQ(MV1ChooseShaderD3D11(mesh_, c.vertexType, c.outline, &choice), 0);
    EXPECT_EQ(choice.vertex.table, c.vs.table);
    EXPECT_EQ(choice.vertex.index, c.vs.index);
    EXPECT_EQ(choice.pixel.table, c.ps.table);
    EXPECT_EQ(choice.pixel.index, c.ps.index);
    EXPECT_EQ(choice.hasSecond != 0, c.second);
    if (c.second) {
      EXPECT_EQ(choice.secondVertex.table, c.vs2.table);
      EXPECT_EQ(choice.secondVertex.index, c.vs2.index);
      EXPECT_EQ(choice.secondPixel.table, c.ps2.table);
      EXPECT_EQ(choice.secondPixel.index, c.ps2.index);
    }
    EXPECT_EQ(choice.bump, c.bump);
    EXPECT_EQ(choice.vertexKind, c.vertexType == 3 ? 0 : c.vertexType);
  }
  shadow->drawingActive = 0;
}

TEST_F(D3D11ModelShaderChoiceTest, BadMeshesAreRefusedWithoutTouchingTheDevice) {
  ASSERT_NO_FATAL_FAILURE(StartWithModel());
  SetLights(true, {kDirectional});
  ModelShaderChoiceD3D11 choice{};
  EXPECT_EQ(MV1ChooseShaderD3D11(nullptr, 0, 0, &choice), -1);
  EXPECT_EQ(MV1ChooseShaderD3D11(mesh_, 0, 0, nullptr), -1);
  EXPECT_EQ(MV1ChooseShaderD3D11(mesh_, 4, 0, &choice), -1);
  EXPECT_EQ(MV1ChooseShaderD3D11(mesh_, -1, 0, &choice), -1);
  mesh_->material->base->type = 9;
  EXPECT_EQ(MV1ChooseShaderD3D11(mesh_, 0, 0, &choice), -1);
  mesh_->material->base->type = 0;
  mesh_->material->diffuseTextureCount = 2;
  mesh_->material->subTextureBlendType = 4;
  EXPECT_EQ(MV1ChooseShaderD3D11(mesh_, 0, 0, &choice), -1);
  // A single texture leaves the second one's blend type unread.
  mesh_->material->diffuseTextureCount = 1;
  EXPECT_EQ(MV1ChooseShaderD3D11(mesh_, 0, 0, &choice), 0);

  ID3D11VertexShader* const vertexBefore = D3D11State.vertexShader;
  ID3D11InputLayout* const layoutBefore = D3D11State.inputLayout;
  EXPECT_EQ(MV1SetupShaderD3D11(nullptr, 0, 0), 0);
  EXPECT_EQ(MV1SetupShaderD3D11(mesh_, 7, 0), 0);
  EXPECT_EQ(D3D11State.vertexShader, vertexBefore);
  EXPECT_EQ(D3D11State.inputLayout, layoutBefore);
}

TEST_F(D3D11ModelShaderChoiceTest, SetupMakesAndBindsTheChosenProgramsAndLayout) {
  ModelPixelLightingD3D11 = 1;
  ASSERT_NO_FATAL_FAILURE(StartWithModel());
  EXPECT_EQ(ModelPixelLightingD3D11, 0);  // a new device clears the switch
  ModelMaterial& material = *mesh_->material;
  material.base->type = 0;
  material.diffuseTextureCount = 1;
  D3D11State.fogEnable = 0;

  // One directional light, no alpha test: the per-vertex pair, no reference.
  SetLights(true, {kDirectional});
  material.alphaTestEnable = 0;
  ASSERT_EQ(MV1SetupShaderD3D11(mesh_, 0, 0), 1);
  EXPECT_NE(ModelVSVertexLightD3D11[10], nullptr);
  EXPECT_EQ(D3D11State.vertexShader, ModelVSVertexLightD3D11[10]);
  EXPECT_EQ(D3D11State.pixelShader, ModelPSVertexLightD3D11[8]);
  EXPECT_NE(ModelInputLayouts[0][0], nullptr);
  EXPECT_EQ(D3D11State.inputLayout, ModelInputLayouts[0][0]);
  EXPECT_EQ(D3D11State.alphaTestRef, -1);

  // Four lights, a custom alpha test, four bones with bump: the per-pixel
  // pair ((0 3 + 1) 2 + 1) 4 + 0 = 12 and (((0 5 + 0) 2 + 1) 6 + 3) 2 + 1 = 19.
  SetLights(true, {kDirectional, kDirectional, kDirectional, kPoint});
  mesh_->base->tangents = 1;
  material.alphaTestEnable = 1;
  material.alphaFunc = kLess;
  material.alphaRef = 77;
  ID3D11VertexShader* const vertexLit = ModelVSVertexLightD3D11[10];
  ASSERT_EQ(MV1SetupShaderD3D11(mesh_, 1, 0), 1);
  EXPECT_NE(ModelVSPixelLightD3D11[12], nullptr);
  EXPECT_EQ(D3D11State.vertexShader, ModelVSPixelLightD3D11[12]);
  EXPECT_EQ(D3D11State.pixelShader, ModelPSPixelLightD3D11[19]);
  EXPECT_EQ(D3D11State.inputLayout, ModelInputLayouts[1][1]);
  EXPECT_EQ(D3D11State.alphaTestRef, 77);

  // Back to one light: the objects made before are found again, not remade.
  SetLights(true, {kDirectional});
  mesh_->base->tangents = 0;
  material.alphaTestEnable = 0;
  ASSERT_EQ(MV1SetupShaderD3D11(mesh_, 0, 0), 1);
  EXPECT_EQ(D3D11State.vertexShader, vertexLit);
}

// With four directional lights on a rigid mesh without bump the per-pixel
// pair is VSPixelLight 0 and PSPixelLight ((0 2 + 0) 6 + 3) 2 = 6, the
// per-vertex pair VSVertexLight 19 and PSVertexLight (0 10 + 9) 2 = 18.
TEST_F(D3D11ModelShaderChoiceTest, MissingProgramsFallBackOrFailTheListWithTheirLogLine) {
  ASSERT_NO_FATAL_FAILURE(StartWithModel());
  ASSERT_EQ(SetupModelShaderCodeD3D11(), 1);
  SetLights(true, {kDirectional, kDirectional, kDirectional, kDirectional});
  D3D11State.fogEnable = 0;
  ModelMaterial& material = *mesh_->material;
  material.base->type = 0;
  material.diffuseTextureCount = 1;
  material.alphaTestEnable = 0;
  const auto code = [](T table, int index) -> ShaderCodeEntryD3D11& {
    return ModelShaderCodeD3D11.Code[ModelShaderTableInfo(table).first + index];
  };
  ShaderCodeEntryD3D11& pixelLit = code(T::PSPixelLight, 6);
  ShaderCodeEntryD3D11& vertexLit = code(T::VSVertexLight, 19);
  const ShaderCodeEntryD3D11 keptPixelLit = pixelLit, keptVertexLit = vertexLit;

  // The per-pixel pair lacks a program and the first pair's vertex program
  // is missing too: the list cannot be drawn, and nothing was bound.
  pixelLit = ShaderCodeEntryD3D11{nullptr, 0};
  vertexLit = ShaderCodeEntryD3D11{nullptr, 0};
  ID3D11VertexShader* const before = D3D11State.vertexShader;
  EXPECT_EQ(MV1SetupShaderD3D11(mesh_, 0, 0), 0);
  EXPECT_EQ(D3D11State.vertexShader, before);
  EXPECT_TRUE(LogHas("MV1_D3D11_ShaderSetup で頂点シェーダーの作成に失敗しました その２\r\n")) << ReadLog();

  // With the first pair whole again it stands in for the per-pixel one, and
  // a geometry shader left bound goes.
  vertexLit = keptVertexLit;
  D3D11State.geometryShader = reinterpret_cast<ID3D11GeometryShader*>(&material);
  EXPECT_EQ(MV1SetupShaderD3D11(mesh_, 0, 0), 1);
  EXPECT_EQ(D3D11State.vertexShader, ModelVSVertexLightD3D11[19]);
  EXPECT_EQ(D3D11State.pixelShader, ModelPSVertexLightD3D11[18]);
  EXPECT_EQ(D3D11State.geometryShader, nullptr);
  EXPECT_EQ(ModelPSPixelLightD3D11[6], nullptr);

  // Code the device refuses fails the per-pixel pair with its own line.
  static const char kNotAProgram[] = "not a program";
  pixelLit = ShaderCodeEntryD3D11{kNotAProgram, sizeof kNotAProgram};
  EXPECT_EQ(MV1SetupShaderD3D11(mesh_, 0, 0), 0);
  pixelLit = keptPixelLit;
  EXPECT_TRUE(LogHas("MV1_D3D11_ShaderSetup でピクセルシェーダーの作成に失敗しました その１\r\n")) << ReadLog();
  EXPECT_EQ(D3D11State.vertexShader, ModelVSPixelLightD3D11[0]);

  // Whole, the per-pixel pair is drawn.
  EXPECT_EQ(MV1SetupShaderD3D11(mesh_, 0, 0), 1);
  EXPECT_EQ(D3D11State.pixelShader, ModelPSPixelLightD3D11[6]);
  EXPECT_NE(ModelPSPixelLightD3D11[6], nullptr);
}

}  // namespace

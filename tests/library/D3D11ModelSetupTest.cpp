// The Direct3D 11 set-up of a model mesh: what the world and bone matrices,
// the textures, the material and the outline material leave in the state
// cache and the constants' CPU copies, and the CPU skinning of a free-weight
// list. Every number below is worked out from the rules by hand.
//
// Matrices. The 3 x 4 form keeps row r = column r of the row-vector matrix
// (translation in element 3 of each row) and goes as it is into transform
// constants 44..55 (world), and into local matrix constants 12 b .. 12 b + 11
// for the list's b-th bone. The camera-relative form (double precision, no
// shadow-map flag) stores world x view computed in doubles and makes the
// view constants (32..43) the identity. The scene: a world rotated 90
// degrees about z (x goes to y, y to -x) placed at T, a view translating by
// -E with E = T - (10, 0, 0). World x view = the rotation placed at (10, 0,
// 0), so its rows are (0, -1, 0, 10), (1, 0, 0, 0), (0, 0, 1, 0), whether T
// is 10^7 + 0.375 out (where a float has no 0.375) or 0.375.
//
// Skinning (bones as 3 x 4 rows): B0 moves by (1, 2, 3); B1 turns 90 degrees
// about z and moves by (0, 0, 10): rows (0, -1, 0, 0), (1, 0, 0, 0), (0, 0,
// 1, 10).
// - v0: p (0, 0, 0), n (0, 1, 0), B0 weight exactly 1: p' (1, 2, 3), n' (0, 1, 0).
// - v1: p (1, 0, 0), n (1, 0, 0), pairs (B0, 0.25), (bone 99, weight 0:
//   skipped before its bone is read), (B1, 0.75): B0 p = (2, 2, 3), B1 p =
//   (0, 1, 10), so p' = (0.5, 1.25, 8.25); n' = 0.25 (1, 0, 0) + 0.75 (0, 1,
//   0) = (0.25, 0.75, 0).
// - v2: p (0, 2, 0), n (0, 1, 0), pairs (B1, 0.5), (-1: the end), (B0, 0.3:
//   never read): p' = 0.5 (-2, 0, 10) = (-1, 0, 5), n' = 0.5 (-1, 0, 0).
// The rest of each vertex comes from its mesh vertex: colours (10, 20, 30,
// 40) written as (30, 20, 10, 40), coordinates (0.5, 0.25) written as (0.5,
// 0.25, 1, 1) in both sets (one texture set).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

#include "D3D11/MdGraphicsD3D11Batch.h"
#include "D3D11/MdGraphicsD3D11Prepare.h"
#include "D3D11/MdGraphicsD3D11Shader.h"
#include "D3D11/MdGraphicsD3D11State.h"
#include "D3D11/MdGraphicsD3D11Wrap.h"
#include "D3D11/MdModelD3D11.h"
#include "D3D11RunSupport.h"
#include "MdGraphicsResource.h"
#include "MdGraphicsState.h"
#include "MdMath.h"
#include "MdMemory.h"
#include "MdModel.h"
#include "ModelFixture.h"

namespace MD_FILE_LOCAL {

using namespace MdLib;

float Unit(ConstantBufferD3D11* buffer, int unit) { return *ConstantUnitsD3D11(buffer, unit); }

// Rotation of 90 degrees about z placed at t, in the 3 x 4 form.
Mat3x4D TurnedAt(double x, double y, double z) {
  Mat3x4D m{};
  m.m[0][1] = -1.0;
  m.m[1][0] = 1.0;
  m.m[2][2] = 1.0;
  m.m[0][3] = x;
  m.m[1][3] = y;
  m.m[2][3] = z;
  return m;
}

// The row-vector view that moves the eye to the origin.
Mat4D ViewFrom(double x, double y, double z) {
  Mat4D view{};
  SetIdentityMat4D(&view);
  view.m[3][0] = -x;
  view.m[3][1] = -y;
  view.m[3][2] = -z;
  return view;
}

class D3D11ModelSetupTest : public d3d11_run::D3D11RunTest {
 protected:
  // The texture set-up reads every user texture slot and shadow map: each
  // test starts with none bound, whatever an earlier one left.
  void SetUp() override {
    D3D11RunTest::SetUp();
    savedBindings_ = UserShaders;
    UserShaders = UserShaderBindings{};
  }

  void TearDown() override {
    SetMatrixDoublePrecisionFlag(0);
    ModelModule.useUserShader = 0;
    UserShaders = savedBindings_;
    if (ModelModule.started) MV1TermModule();
    D3D11RunTest::TearDown();
  }

  // The library on Direct3D 11, the model module started and one model of
  // one mesh whose material has a diffuse texture. Through ASSERT_NO_FATAL_FAILURE.
  void StartWithModel() {
    ASSERT_NO_FATAL_FAILURE(Start(true));
    ASSERT_EQ(MV1InitModule(), 0);
    texture_ = MakeRenderTargetGraph(8, 8, 1);
    ASSERT_GE(texture_, 0);
    model_fixture::BaseSpec spec;
    model_fixture::FrameSpec frame;
    frame.meshes = {model_fixture::MeshSpec{}};
    spec.frames = {frame};
    model_fixture::MaterialSpec material;
    material.texture = 0;
    spec.materials = {material};
    model_fixture::TextureSpec texture;
    texture.graph = texture_;
    spec.textures = {texture};
    const int base = model_fixture::CreateModelBase(spec);
    ASSERT_GE(base, 0);
    const int model = model_fixture::CreateModel(base);
    ASSERT_GE(model, 0);
    model_ = MV1GetModel(model);
    mesh_ = &model_->meshes[0];
    mesh_->effective = mesh_->drawMaterial;
  }

  UserShaderBindings savedBindings_{};
  int texture_ = -1;
  Model* model_ = nullptr;
  ModelMesh* mesh_ = nullptr;
};

// ---- matrices ------------------------------------------------------------------------

TEST_F(D3D11ModelSetupTest, WorldMatrixGoesIntoTheTransformConstants) {
  ASSERT_NO_FATAL_FAILURE(Start(true));
  Mat4F view{};
  SetIdentityMat4F(&view);
  view.m[3][2] = 7.0f;
  ASSERT_EQ(SetViewMatrixD3D11(&view), 0);
  const Mat3x4D turned = TurnedAt(4.5, -2.0, 8.0);
  Mat3x4F single{};
  ConvertMat3x4DToF(&single, &turned);

  // Single precision, and double precision drawing a shadow map: the
  // matrix as it is, the view left alone.
  struct Case {
    const char* name;
    int doubleFlag;
    const void* matrix;
  } cases[] = {{"Single", 0, &single}, {"DoubleForAShadowMap", 1, &turned}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetMatrixDoublePrecisionFlag(c.doubleFlag);
    TransformConstantsD3D11->Dirty = 0;
    ASSERT_EQ(MV1SetWorldMatrixD3D11(c.matrix, 1), 0);
    const float expected[12] = {0, -1, 0, 4.5f, 1, 0, 0, -2, 0, 0, 1, 8};
    for (int u = 0; u < 12; ++u) EXPECT_FLOAT_EQ(Unit(TransformConstantsD3D11, 44 + u), expected[u]) << u;
    EXPECT_EQ(TransformConstantsD3D11->Dirty, 1);
    EXPECT_FLOAT_EQ(Unit(TransformConstantsD3D11, 32 + 8 + 3), 7.0f);  // view row 2, translation
  }
  EXPECT_EQ(MV1SetWorldMatrixD3D11(nullptr, 0), -1);
}

TEST_F(D3D11ModelSetupTest, CameraRelativeWorldIsTheSameFarOutAsNearTheOrigin) {
  ASSERT_NO_FATAL_FAILURE(Start(true));
  SetMatrixDoublePrecisionFlag(1);
  const double places[] = {1.0e7 + 0.375, 0.375};
  std::vector<std::vector<float>> seen;
  for (double x : places) {
    SCOPED_TRACE(x);
    DrawTransforms.view = ViewFrom(x - 10.0, 0.0, 0.0);
    Mat4F view{};
    ConvertMat4DToF(&view, &DrawTransforms.view);
    ASSERT_EQ(SetViewMatrixD3D11(&view), 0);
    const Mat3x4D world = TurnedAt(x, 0.0, 0.0);
    ASSERT_EQ(MV1SetWorldMatrixD3D11(&world, 0), 0);
    const float expected[12] = {0, -1, 0, 10, 1, 0, 0, 0, 0, 0, 1, 0};
    std::vector<float> units;
    for (int u = 0; u < 12; ++u) {
      units.push_back(Unit(TransformConstantsD3D11, 44 + u));
      EXPECT_EQ(units.back(), expected[u]) << u;
    }
    seen.push_back(units);
    const float identity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    for (int u = 0; u < 12; ++u) EXPECT_EQ(Unit(TransformConstantsD3D11, 32 + u), identity[u]) << u;
  }
  EXPECT_EQ(seen[0], seen[1]);
}

TEST_F(D3D11ModelSetupTest, SkinMatricesFollowTheListsBoneOrder) {
  ASSERT_NO_FATAL_FAILURE(Start(true));
  ModelBoneMatrix bones[3] = {};
  ModelBoneMatrix* table[3] = {&bones[0], &bones[1], &bones[2]};
  for (int b = 0; b < 3; ++b) {
    bones[b].matrixD = TurnedAt(b + 1.0, 0.0, 100.0 * b);
    ConvertMat3x4DToF(&bones[b].matrix, &bones[b].matrixD);
  }
  ModelBaseFrame baseFrame{};
  baseFrame.boneCount = 3;
  ModelFrame frame{};
  frame.base = &baseFrame;
  frame.bones = table;
  std::int32_t order[2] = {2, 0};
  ModelBaseTriangleList list{};
  list.boneCount = 2;
  list.bones = order;

  ASSERT_EQ(MV1SetSkinMatricesD3D11(&frame, &list, 0), 0);
  const float first[12] = {0, -1, 0, 3, 1, 0, 0, 0, 0, 0, 1, 200};
  const float second[12] = {0, -1, 0, 1, 1, 0, 0, 0, 0, 0, 1, 0};
  for (int u = 0; u < 12; ++u) {
    EXPECT_FLOAT_EQ(Unit(LocalMatrixConstantsD3D11, u), first[u]) << u;
    EXPECT_FLOAT_EQ(Unit(LocalMatrixConstantsD3D11, 12 + u), second[u]) << u;
  }

  // Camera-relative: bone 2 seen from (3, 0, 190) sits at (0, 0, 10).
  Mat4F view{};
  SetIdentityMat4F(&view);
  view.m[3][2] = 7.0f;
  ASSERT_EQ(SetViewMatrixD3D11(&view), 0);
  SetMatrixDoublePrecisionFlag(1);
  DrawTransforms.view = ViewFrom(3.0, 0.0, 190.0);
  ASSERT_EQ(MV1SetSkinMatricesD3D11(&frame, &list, 0), 0);
  EXPECT_EQ(Unit(LocalMatrixConstantsD3D11, 3), 0.0f);
  EXPECT_EQ(Unit(LocalMatrixConstantsD3D11, 11), 10.0f);
  EXPECT_EQ(Unit(LocalMatrixConstantsD3D11, 12 + 3), -2.0f);
  EXPECT_EQ(Unit(TransformConstantsD3D11, 32 + 11), 0.0f);  // the view is the identity now

  // A place outside the frame's table, and more bones than the constants hold.
  order[1] = 3;
  EXPECT_EQ(MV1SetSkinMatricesD3D11(&frame, &list, 0), -1);
  order[1] = 0;
  list.boneCount = 55;
  EXPECT_EQ(MV1SetSkinMatricesD3D11(&frame, &list, 0), -1);
  EXPECT_EQ(MV1SetSkinMatricesD3D11(nullptr, &list, 0), -1);
}

// ---- textures ------------------------------------------------------------------------

// Read from the graph's tile, not through the views under test.
ID3D11ShaderResourceView* ViewOf(int graph) {
  GraphRecord* record = LookupGraphRecord(graph, 0);
  if (record == nullptr || record->source == nullptr || record->source->tileCount < 1) return nullptr;
  const GraphTextureD3D11* tile = GraphTextureOfTileD3D11(&record->source->tiles[0]);
  return tile != nullptr ? tile->ShaderView : nullptr;
}

ID3D11ShaderResourceView* Slot(int slot) { return D3D11State.psShaderResources[slot]; }

TEST_F(D3D11ModelSetupTest, TexturesTakeTheirSlotsAndSamplers) {
  ASSERT_NO_FATAL_FAILURE(StartWithModel());
  ModelTexture& texture = model_->textures[0];
  texture.addressU = D3D11_TEXTURE_ADDRESS_MIRROR;
  texture.addressV = D3D11_TEXTURE_ADDRESS_WRAP;
  texture.filterMode = 0;

  ASSERT_EQ(MV1SetupTexturesD3D11(mesh_), 0);
  EXPECT_EQ(Slot(0), ViewOf(texture_));
  EXPECT_NE(Slot(0), nullptr);
  const D3D11_SAMPLER_DESC& s0 = D3D11State.samplerDesc[0];
  EXPECT_EQ(s0.AddressU, D3D11_TEXTURE_ADDRESS_MIRROR);
  EXPECT_EQ(s0.AddressV, D3D11_TEXTURE_ADDRESS_WRAP);
  EXPECT_EQ(s0.AddressW, D3D11_TEXTURE_ADDRESS_CLAMP);
  EXPECT_EQ(s0.Filter, D3D11_FILTER_MIN_MAG_MIP_POINT);
  EXPECT_EQ(Slot(1), nullptr);                           // no normal map
  EXPECT_EQ(Slot(2), ViewOf(ModelModule.whiteGraph));    // no specular map
  EXPECT_NE(Slot(2), nullptr);
  for (int slot = 3; slot <= 10; ++slot) EXPECT_EQ(Slot(slot), nullptr) << slot;
  EXPECT_EQ(D3D11State.textureTransformEnable, 0);

  // A user graph wins over the base's; a scale switches the transform on.
  const int user = MakeRenderTargetGraph(4, 4, 1);
  texture.userGraphSet = 1;
  texture.userGraph = user;
  texture.scaleU = 2.0f;
  ASSERT_EQ(MV1SetupTexturesD3D11(mesh_), 0);
  EXPECT_EQ(Slot(0), ViewOf(user));
  EXPECT_EQ(D3D11State.textureTransformEnable, 1);
  EXPECT_FLOAT_EQ(D3D11State.textureTransform.m[0][0], 2.0f);
  EXPECT_FLOAT_EQ(D3D11State.textureTransform.m[1][1], 1.0f);

  // No diffuse texture: the white graph. A shadow map in the front end's
  // second slot goes to slot 9, clamped and linear.
  mesh_->material->diffuseTextureCount = 0;
  int shadowHandle = -1;
  ShadowMapRecord* shadow = nullptr;
  ASSERT_NO_FATAL_FAILURE(MakeShadowMap(64, 64, 16, &shadowHandle, &shadow));
  UserShaders.shadowMaps[1] = shadowHandle;
  UserShaders.shadowMapsInUse = 1;
  ASSERT_EQ(MV1SetupTexturesD3D11(mesh_), 0);
  EXPECT_EQ(Slot(0), ViewOf(ModelModule.whiteGraph));
  EXPECT_EQ(Slot(8), nullptr);
  EXPECT_EQ(Slot(9), shadow->device.slots[SHADOWMAP_OBJECT_SHADER_VIEW]);
  EXPECT_NE(Slot(9), nullptr);
  EXPECT_EQ(D3D11State.samplerDesc[9].AddressU, D3D11_TEXTURE_ADDRESS_CLAMP);
  EXPECT_EQ(D3D11State.samplerDesc[9].Filter, D3D11_FILTER_MIN_MAG_MIP_LINEAR);

  // With user shaders, the front end's user textures take their slots with
  // the front end's address and draw mode; the binding reaches the last one.
  ModelModule.useUserShader = 1;
  UserShaders.textureSlots[12] = user;
  DrawSettings.addressU[12] = TEXADDRESS_MIRROR;
  DrawSettings.addressV[12] = TEXADDRESS_BORDER;
  DrawSettings.addressW[12] = TEXADDRESS_WRAP;
  DrawSettings.drawMode = 2;
  ID3D11ShaderResourceView* const stale = ViewOf(texture_);
  D3D11State.psShaderResources[12] = nullptr;
  D3D11State.psShaderResources[13] = stale;
  ASSERT_EQ(MV1SetupTexturesD3D11(mesh_), 0);
  EXPECT_EQ(Slot(12), ViewOf(user));
  EXPECT_EQ(Slot(13), stale);  // beyond the count: not bound
  EXPECT_EQ(Slot(0), ViewOf(ModelModule.whiteGraph));
  const D3D11_SAMPLER_DESC& s12 = D3D11State.samplerDesc[12];
  EXPECT_EQ(s12.AddressU, D3D11_TEXTURE_ADDRESS_MIRROR);
  EXPECT_EQ(s12.AddressV, D3D11_TEXTURE_ADDRESS_BORDER);
  EXPECT_EQ(s12.AddressW, D3D11_TEXTURE_ADDRESS_WRAP);
  EXPECT_EQ(s12.Filter, D3D11_FILTER_ANISOTROPIC);
  EXPECT_EQ(MV1SetupTexturesD3D11(nullptr), -1);
}

// Slot 3 by material type and gradation index; slot 5 for a sphere map
// whose texture has no image, by sphere mode.
TEST_F(D3D11ModelSetupTest, ToonMaterialsGetTheirRampsAndStandIns) {
  ASSERT_NO_FATAL_FAILURE(StartWithModel());
  model_->textures[0].base->noImage = 1;
  enum Expect { None, Toon, Grey, White, Black, Texture };
  struct Case {
    const char* name;
    int type, gradation, sphereMap, sphereMode;
    Expect slot3, slot5;
  } cases[] = {
      {"Type1SteppedRamp", 1, -1, -1, 0, Toon, None},
      {"Type1GreyRamp", 1, -2, -1, 0, Grey, None},
      {"Type1OwnTexture", 1, 0, -1, 0, Texture, None},
      {"Type2White", 2, -1, -1, 0, White, None},
      {"Type2SphereAdded", 2, -1, 0, 1, White, Black},
      {"Type2SphereMultiplied", 2, -1, 0, 2, White, White},
      {"Ordinary", 0, -1, 0, 2, None, None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model_->base->materials[0].type = c.type;
    ModelMaterial& material = *mesh_->material;
    material.diffuseGradTexture = c.gradation;
    material.sphereMapTexture = c.sphereMap;
    material.sphereMode = c.sphereMode;
    ASSERT_EQ(MV1SetupTexturesD3D11(mesh_), 0);
    const auto view = [&](Expect e) -> ID3D11ShaderResourceView* {
      switch (e) {
        case Toon: return ViewOf(MV1GetBuiltinToonGraph(-1));
        case Grey: return ViewOf(MV1GetBuiltinToonGraph(-2));
        case White: return ViewOf(ModelModule.whiteGraph);
        case Black: return ViewOf(ModelModule.blackGraph);
        case Texture: return ViewOf(texture_);
        default: return nullptr;
      }
    };
    EXPECT_EQ(Slot(3), view(c.slot3));
    EXPECT_EQ(Slot(5), view(c.slot5));
    if (c.slot3 != None) {
      EXPECT_NE(Slot(3), nullptr);
      EXPECT_EQ(Slot(4), ViewOf(MV1GetBuiltinToonGraph(-1)));  // specular gradation -1
      EXPECT_EQ(Slot(6), BrightnessVolumeD3D11.View);
      EXPECT_NE(Slot(6), nullptr);
    }
  }
  // The three built-in graphs are distinct.
  EXPECT_NE(ViewOf(MV1GetBuiltinToonGraph(-1)), ViewOf(ModelModule.whiteGraph));
  EXPECT_NE(ViewOf(MV1GetBuiltinToonGraph(-2)), ViewOf(MV1GetBuiltinToonGraph(-1)));
}

// ---- material ------------------------------------------------------------------------

using d3d11_run::DeviceStateBytes;

TEST_F(D3D11ModelSetupTest, AMeshWhoseDiffuseAlphaComesToNothingIsSkippedBeforeAnyStateIsSet) {
  ASSERT_NO_FATAL_FAILURE(StartWithModel());
  struct Case {
    const char* name;
    float alpha;
    bool scaled;
    float alphaScale;
  } cases[] = {{"AlphaZero", 0.0f, false, 1.0f}, {"ScaledToZero", 1.0f, true, 0.0f}, {"AtTheLimit", 1.0e-7f, false, 1.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mesh_->material->diffuse[3] = c.alpha;
    mesh_->material->blendMode = 2;
    mesh_->material->addColor[0] = 99;
    mesh_->effective.colorScaleUsed = c.scaled ? 1 : 0;
    mesh_->effective.colorScale[MODEL_SCALE_DIFFUSE + 3] = c.alphaScale;
    mesh_->base->culling = 1;
    const std::vector<unsigned char> before = DeviceStateBytes();
    EXPECT_EQ(MV1SetupMaterialD3D11(mesh_), 0);
    EXPECT_TRUE(DeviceStateBytes() == before);
  }
  // Just above the limit the mesh is drawn.
  mesh_->material->diffuse[3] = 2.0e-7f;
  mesh_->effective.colorScaleUsed = 0;
  EXPECT_EQ(MV1SetupMaterialD3D11(mesh_), 1);
  EXPECT_EQ(MV1SetupMaterialD3D11(nullptr), 0);
}

TEST_F(D3D11ModelSetupTest, MaterialSetsColoursCullBlendAndSpecular) {
  ASSERT_NO_FATAL_FAILURE(StartWithModel());
  ModelMaterial& material = *mesh_->material;
  const float diffuse[4] = {1.0f, 0.5f, 0.25f, 0.5f};
  std::memcpy(material.diffuse, diffuse, sizeof diffuse);
  material.power = 8.0f;
  const float params[4] = {0.1f, 0.2f, 0.3f, 0.4f};
  std::memcpy(material.typeParams, params, sizeof params);
  material.blendParam = 204;
  material.addColor[0] = 51;
  material.addColor[1] = 102;
  material.addColor[2] = 255;
  mesh_->base->culling = 1;
  mesh_->effective.colorScaleUsed = 1;
  mesh_->effective.colorScale[MODEL_SCALE_DIFFUSE + 0] = 0.5f;
  mesh_->effective.colorScale[MODEL_SCALE_DIFFUSE + 3] = 0.5f;
  mesh_->effective.opacity = 0.5f;

  // Blend mode with and without the model's multiply-alpha flag; the modes
  // without a blend of their own (5 to 9, 12, 13, 15 and above) keep the
  // state the previous mesh left (mode 4 from the override's row), as
  // Direct3D 9 keeps its blend for them.
  struct Case {
    const char* name;
    int mode;
    std::uint8_t multiply;
    int override;
    int expected;
  } cases[] = {
      {"Alpha", 1, 0, -1, 1},        {"AlphaMultiplied", 1, 1, -1, 17}, {"AddMultiplied", 2, 1, -1, 18},
      {"Add", 2, 0, -1, 2},          {"Subtract", 3, 0, -1, 16},        {"NoBlend", 0, 1, -1, 0},
      {"MeshOverride", 1, 0, 4, 4},  {"Fifteen", 15, 0, -1, 4},    {"Five", 5, 0, -1, 4},
      {"Six", 6, 1, -1, 4},          {"Seven", 7, 0, -1, 4},        {"Eight", 8, 0, -1, 4},
      {"Nine", 9, 0, -1, 4},         {"Twelve", 12, 0, -1, 4},      {"Thirteen", 13, 0, -1, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    material.blendMode = c.mode;
    model_->multiplyAlphaColor = c.multiply;
    mesh_->blendModeOverride = c.override;
    ASSERT_EQ(MV1SetupMaterialD3D11(mesh_), 1);
    EXPECT_EQ(D3D11State.blendParams.mode, c.expected);
  }

  // Diffuse scaled by (0.5, 1, 1, 0.5); power; type parameters.
  const float expectedDiffuse[4] = {0.5f, 0.5f, 0.25f, 0.25f};
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(Unit(CommonConstantsD3D11, 168 + i), expectedDiffuse[i]) << i;
  EXPECT_FLOAT_EQ(Unit(CommonConstantsD3D11, 180), 8.0f);
  for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(Unit(CommonConstantsD3D11, 181 + i), params[i]) << i;
  EXPECT_EQ(D3D11State.rasterizerDesc.CullMode, D3D11_CULL_BACK);
  // Factor alpha 204 x 0.5 / 255 = 0.4; add colour / 255.
  EXPECT_FLOAT_EQ(Unit(PixelBaseConstantsD3D11, 3), 0.4f);
  EXPECT_FLOAT_EQ(Unit(PixelBaseConstantsD3D11, 0), 1.0f);
  EXPECT_FLOAT_EQ(Unit(PixelBaseConstantsD3D11, 16), 0.2f);
  EXPECT_FLOAT_EQ(Unit(PixelBaseConstantsD3D11, 17), 0.4f);
  EXPECT_FLOAT_EQ(Unit(PixelBaseConstantsD3D11, 18), 1.0f);
  // No specular colour, no vertex colours: specular and both sources off.
  EXPECT_EQ(Unit(TransformConstantsD3D11, 60), 0.0f);
  EXPECT_EQ(Unit(TransformConstantsD3D11, 61), 0.0f);
  EXPECT_EQ(Unit(TransformConstantsD3D11, 62), 0.0f);

  // A faint specular colour switches specular on; vertex colours are the sources.
  material.specular[2] = 0.00002f;
  mesh_->base->useVertexColor = 1;
  ASSERT_EQ(MV1SetupMaterialD3D11(mesh_), 1);
  EXPECT_EQ(Unit(TransformConstantsD3D11, 60), 1.0f);
  EXPECT_EQ(Unit(TransformConstantsD3D11, 61), 1.0f);
  EXPECT_EQ(Unit(TransformConstantsD3D11, 62), 1.0f);
}

TEST_F(D3D11ModelSetupTest, OutlineMaterialIsTheOutlineColourCulledFrontWithoutSpecular) {
  ASSERT_NO_FATAL_FAILURE(StartWithModel());
  ModelMaterial& material = *mesh_->material;
  const float outline[4] = {0.2f, 0.4f, 0.6f, 0.5f};
  std::memcpy(material.outlineColor, outline, sizeof outline);
  material.specular[0] = 1.0f;
  material.ambient[1] = 1.0f;
  material.blendMode = 1;
  model_->multiplyAlphaColor = 1;
  ASSERT_EQ(MV1SetupMaterialD3D11(mesh_), 1);
  ASSERT_EQ(Unit(TransformConstantsD3D11, 62), 1.0f);

  EXPECT_EQ(MV1SetupOutlineMaterialD3D11(mesh_, 0.75f), 0);
  const float expected[8] = {0.2f, 0.4f, 0.6f, 1.0f, 0, 0, 0, 0};  // diffuse, specular
  for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(Unit(CommonConstantsD3D11, 168 + i), expected[i]) << i;
  EXPECT_FLOAT_EQ(Unit(CommonConstantsD3D11, 180), 1.0e-11f);
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(Unit(TransformConstantsD3D11, 56 + i), 0.75f) << i;
  EXPECT_EQ(D3D11State.rasterizerDesc.CullMode, D3D11_CULL_FRONT);
  EXPECT_EQ(Unit(TransformConstantsD3D11, 62), 0.0f);
  EXPECT_EQ(D3D11State.blendParams.mode, 17);  // the model's multiply flag, through the frame
  EXPECT_EQ(MV1SetupOutlineMaterialD3D11(nullptr, 1.0f), -1);
}

// ---- CPU skinning (no device: the copy is the result) ---------------------------------

struct SkinScene {
  ModelBoneMatrix bones[2]{};
  ModelBoneMatrix* table[2] = {&bones[0], &bones[1]};
  ModelBaseFrame baseFrame{};
  ModelFrame frame{};
  ModelBaseMesh mesh{};
  ModelBaseMeshVertex meshVertex{};
  std::int32_t meshVertexNumbers[3] = {0, 0, 0};
  // Records of 16 + 12 + 3 x 8 = 52 bytes, at a stride of 64.
  alignas(16) unsigned char records[3][64]{};
  ModelBaseTriangleList list{};
  ModelTriangleListD3D11 block{};
  ModelTriangleList instance{};

  SkinScene() {
    Mat3x4D b0{};
    for (int r = 0; r < 3; ++r) b0.m[r][r] = 1.0;
    b0.m[0][3] = 1.0;
    b0.m[1][3] = 2.0;
    b0.m[2][3] = 3.0;
    bones[0].matrixD = b0;
    bones[1].matrixD = TurnedAt(0.0, 0.0, 10.0);
    for (ModelBoneMatrix& b : bones) ConvertMat3x4DToF(&b.matrix, &b.matrixD);
    baseFrame.boneCount = 2;
    frame.base = &baseFrame;
    frame.bones = table;

    const std::uint8_t color[4] = {10, 20, 30, 40};
    std::memcpy(meshVertex.diffuse, color, 4);
    std::memcpy(meshVertex.specular, color, 4);
    meshVertex.uv[0][0] = 0.5f;
    meshVertex.uv[0][1] = 0.25f;
    mesh.vertices = &meshVertex;
    mesh.vertexStride = sizeof meshVertex;
    mesh.vertexCount = 1;
    mesh.textureSetCount = 1;

    Record(0, {0, 0, 0}, {0, 1, 0}, {{0, 1.0f}, {1, 0.5f}, {-1, 0.0f}});
    Record(1, {1, 0, 0}, {1, 0, 0}, {{0, 0.25f}, {99, 0.0f}, {1, 0.75f}});
    Record(2, {0, 2, 0}, {0, 1, 0}, {{1, 0.5f}, {-1, 0.9f}, {0, 0.3f}});

    list.mesh = &mesh;
    list.vertexType = MODEL_VERTEX_SKIN_FREE;
    list.vertexCount = 3;
    list.meshVertexNumbers = meshVertexNumbers;
    list.positions = records;
    list.positionStride = 64;
    list.maxBoneWeights = 3;
    instance.base = &list;
    instance.api = &block;
  }
  ~SkinScene() { FreeMemoryBlock(block.cpuCopy); }

  struct Pair {
    std::int32_t bone;
    float weight;
  };
  void Record(int i, Vec3F position, Vec3F normal, std::initializer_list<Pair> pairs) {
    auto* r = reinterpret_cast<ModelSkinFreeVertex*>(records[i]);
    r->position = position;
    r->normal = normal;
    int p = 0;
    for (const Pair& pair : pairs) {
      r->weights[p].bone = pair.bone;
      r->weights[p].weight = pair.weight;
      ++p;
    }
  }

  const float* Vertex(int i) const {
    return reinterpret_cast<const float*>(static_cast<const unsigned char*>(block.cpuCopy) + 64 * i);
  }
  int Skin() { return MV1SkinOnCpuD3D11(&baseFrame, &list, &frame, &instance); }
};

// The records start at the first 16-byte boundary of their block, where
// the vertex-buffer writer reads them: a block pointer 4 bytes before the
// aligned records reads the same records.
TEST(D3D11ModelSkinTest, FreeWeightListsAreSkinnedIntoTheCopyInBothPrecisions) {
  for (const auto& [precise, before] : {std::pair{0, 0}, std::pair{1, 0}, std::pair{0, 4}}) {
    SCOPED_TRACE(precise);
    SCOPED_TRACE(before);
    SetMatrixDoublePrecisionFlag(precise);
    SkinScene scene;
    scene.list.positions = reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(scene.records) - before);
    ASSERT_EQ(scene.Skin(), 0);
    ASSERT_NE(scene.block.cpuCopy, nullptr);
    EXPECT_EQ(scene.block.skinned, 1);
    const float expected[3][6] = {
        {1, 2, 3, 0, 1, 0}, {0.5f, 1.25f, 8.25f, 0.25f, 0.75f, 0}, {-1, 0, 5, -0.5f, 0, 0}};
    for (int v = 0; v < 3; ++v) {
      for (int k = 0; k < 6; ++k) EXPECT_FLOAT_EQ(scene.Vertex(v)[k], expected[v][k]) << "vertex " << v << " " << k;
      const auto* colors = reinterpret_cast<const std::uint8_t*>(scene.Vertex(v) + 6);
      const std::uint8_t swapped[8] = {30, 20, 10, 40, 30, 20, 10, 40};
      for (int k = 0; k < 8; ++k) EXPECT_EQ(colors[k], swapped[k]) << "vertex " << v << " colour byte " << k;
      const float uv[8] = {0.5f, 0.25f, 1, 1, 0.5f, 0.25f, 1, 1};
      for (int k = 0; k < 8; ++k) EXPECT_EQ(scene.Vertex(v)[8 + k], uv[k]) << "vertex " << v << " uv " << k;
    }
  }
  SetMatrixDoublePrecisionFlag(0);
}

TEST(D3D11ModelSkinTest, AListIsSkinnedOncePerMeshDrawAndShapesMoveItsPositions) {
  SkinScene scene;
  ASSERT_EQ(scene.Skin(), 0);
  // Moving a bone changes nothing until the mesh draw clears the byte.
  scene.bones[0].matrix.m[0][3] = 5.0f;
  ASSERT_EQ(scene.Skin(), 0);
  EXPECT_EQ(scene.Vertex(0)[0], 1.0f);
  scene.block.skinned = 0;
  // Shape positions replace the records' positions (not their normals).
  const Vec3F shaped[3] = {{1, 1, 1}, {0, 0, 0}, {0, 0, 0}};
  scene.instance.shapePositions = shaped;
  ASSERT_EQ(scene.Skin(), 0);
  EXPECT_EQ(scene.Vertex(0)[0], 6.0f);
  EXPECT_EQ(scene.Vertex(0)[1], 3.0f);
  EXPECT_EQ(scene.Vertex(0)[2], 4.0f);
  EXPECT_EQ(scene.Vertex(0)[4], 1.0f);
}

TEST(D3D11ModelSkinTest, BadListsAreRefused) {
  struct Case {
    const char* name;
    void (*spoil)(SkinScene&);
  } cases[] = {
      {"FirstBoneOutsideTheTable", [](SkinScene& s) { s.Record(0, {0, 0, 0}, {0, 1, 0}, {{2, 1.0f}}); }},
      {"WeightedBoneOutsideTheTable", [](SkinScene& s) { s.Record(1, {0, 0, 0}, {0, 1, 0}, {{0, 0.5f}, {-2, 0.5f}}); }},
      {"MeshVertexOutOfRange", [](SkinScene& s) { s.meshVertexNumbers[2] = 1; }},
      {"StrideTooShortForThePairs", [](SkinScene& s) { s.list.maxBoneWeights = 6; }},
      {"NoBoneTable", [](SkinScene& s) { s.frame.bones = nullptr; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SkinScene scene;
    c.spoil(scene);
    EXPECT_EQ(scene.Skin(), -1);
    EXPECT_EQ(scene.block.skinned, 0);
  }
  SkinScene scene;
  EXPECT_EQ(MV1SkinOnCpuD3D11(&scene.baseFrame, nullptr, &scene.frame, &scene.instance), -1);
  EXPECT_EQ(MV1SkinOnCpuD3D11(&scene.baseFrame, &scene.list, &scene.frame, nullptr), -1);
}

// A buffer's bytes through a staging copy.
std::vector<unsigned char> ReadBuffer(ID3D11Buffer* buffer, UINT bytes) {
  D3D11_BUFFER_DESC desc{bytes, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ, 0, 0};
  ID3D11Buffer* staging = nullptr;
  if (D3D11Interfaces.Device->CreateBuffer(&desc, nullptr, &staging) != S_OK || staging == nullptr) return {};
  D3D11Interfaces.Context->CopyResource(staging, buffer);
  D3D11_MAPPED_SUBRESOURCE mapped{};
  std::vector<unsigned char> out;
  if (D3D11Interfaces.Context->Map(staging, 0, D3D11_MAP_READ, 0, &mapped) == S_OK && mapped.pData != nullptr) {
    const auto* p = static_cast<const unsigned char*>(mapped.pData);
    out.assign(p, p + bytes);
    D3D11Interfaces.Context->Unmap(staging, 0);
  }
  staging->Release();
  return out;
}

// The list lies at vertices 2..4 of a node of 6 rigid vertices: only those
// 3 x 64 bytes change, to the copy's; a node of another layout is left alone.
TEST_F(D3D11ModelSetupTest, SkinningUploadsTheListsRangeOfItsNode) {
  ASSERT_NO_FATAL_FAILURE(Start(true));
  constexpr UINT kBytes = 6 * 64;
  const std::vector<unsigned char> filler(kBytes, 0xAB);
  D3D11_BUFFER_DESC desc{kBytes, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0};
  D3D11_SUBRESOURCE_DATA initial{filler.data(), 0, 0};
  ID3D11Buffer* buffer = nullptr;
  ASSERT_EQ(D3D11DeviceCreateBuffer(&desc, &initial, &buffer), S_OK);
  ModelVertexBufferNode node{};
  node.vertexSize = 88;  // the bump layout: not this list's
  node.api.d3d11.vertexBuffer = buffer;
  SkinScene scene;
  scene.list.node = &node;
  scene.list.firstVertexInNode = 2;
  ASSERT_EQ(scene.Skin(), 0);
  EXPECT_EQ(ReadBuffer(buffer, kBytes), filler);

  node.vertexSize = 64;
  scene.block.skinned = 0;
  ASSERT_EQ(scene.Skin(), 0);
  const std::vector<unsigned char> read = ReadBuffer(buffer, kBytes);
  ASSERT_EQ(read.size(), kBytes);
  std::vector<unsigned char> expected = filler;
  std::memcpy(expected.data() + 2 * 64, scene.block.cpuCopy, 3 * 64);
  EXPECT_EQ(read, expected);
  D3D11BufferRelease(buffer);
}

}  // namespace

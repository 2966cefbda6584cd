// The Direct3D 9 set-up of a model mesh on the library's Direct3D 9 device:
// the material's blend header and model-shader index contributions, the
// texture stages of both paths, the outline pass, the CPU vertex arrays, the
// CPU toon lighting and the maximum-brightness colour. Every expected value
// is worked out by hand from the rules (or, for the lighting, by the small
// model below), never read back from a run.
//
// Stage notation in the comments: OP(first, second) for colour and alpha;
// TEX texture, DIF diffuse, CUR current, SPC specular, TMP temp, TF factor.
// A stage field the set-up must leave alone is pre-filled with kUntouched.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "D3D9/MdGraphicsD3D9.h"
#include "D3D9/MdGraphicsD3D9Blend.h"
#include "D3D9/MdGraphicsD3D9Shader.h"
#include "D3D9/MdGraphicsD3D9State.h"
#include "D3D9/MdGraphicsD3D9Texture.h"
#include "D3D9/MdGraphicsD3D9Wrap.h"
#include "D3D9/MdModelD3D9.h"
#include "D3D9RunSupport.h"
#include "MdGraphics.h"
#include "MdGraphicsState.h"
#include "MdMath.h"
#include "MdMemory.h"
#include "MdModel.h"
#include "ModelFixture.h"

namespace MD_FILE_LOCAL {

using namespace MdLib;

constexpr std::int16_t kUntouched = 99;
constexpr int kVertexFloat = 0;
constexpr int kPixelFloat = 3;

const float* Register(int kind, int reg) {
  return reinterpret_cast<const float*>(ShaderConstantsD3D9.Areas[kind][2].Values + reg * 16);
}

void* Handle(int graph) { return reinterpret_cast<void*>(static_cast<std::intptr_t>(graph)); }

// A description whose every field reads kUntouched, so that what the set-up
// writes and what it leaves are told apart.
D3D9BlendDescription Prefilled() {
  D3D9BlendDescription d{};
  d.alphaTestEnable = d.alphaRef = d.alphaFunc = kUntouched;
  d.alphaBlendEnable = d.separateAlphaBlendEnable = kUntouched;
  d.textureFactor = kUntouched;
  d.srcBlend = d.destBlend = d.blendOp = kUntouched;
  d.srcBlendAlpha = d.destBlendAlpha = d.blendOpAlpha = kUntouched;
  d.stageCount = kUntouched;
  for (D3D9StageRecord& s : d.stages) {
    s.texture = Handle(kUntouched);
    s.texCoordIndex = s.resultToTemp = kUntouched;
    s.alphaArg1 = s.alphaArg2 = s.alphaOp = kUntouched;
    s.colorArg1 = s.colorArg2 = s.colorOp = kUntouched;
  }
  return d;
}

class D3D9ModelSetupTest : public d3d9_run::D3D9RunTest {
 protected:
  void TearDown() override {
    D3D9Start.TssArgTemp = savedTemp_;
    if (ModelModule.started) MV1TermModule();
    D3D9RunTest::TearDown();
  }

  // The library on Direct3D 9 with shaders, the model module, and one model
  // of one mesh with one rigid list of three vertices (two mesh vertex
  // records, two texture sets). Textures 0, 1, 2: 8 x 8 graphs used as
  // the diffuse, second and sphere textures. Through ASSERT_NO_FATAL_FAILURE.
  void StartWithModel() {
    ASSERT_NO_FATAL_FAILURE(StartWithShaders());
    savedTemp_ = D3D9Start.TssArgTemp;
    ASSERT_EQ(MV1InitModule(), 0);
    model_fixture::BaseSpec spec;
    model_fixture::FrameSpec frame;
    model_fixture::MeshSpec mesh;
    mesh.lists = {model_fixture::ListSpec{0, 3, {0, 1, 2}}};
    mesh.vertices = 2;
    mesh.textureSets = 2;
    frame.meshes = {mesh};
    spec.frames = {frame};
    model_fixture::MaterialSpec material;
    material.texture = 0;
    spec.materials = {material};
    for (int& graph : graphs_) {
      graph = MakeRenderTargetGraph(8, 8, 1);
      ASSERT_GE(graph, 0);
      model_fixture::TextureSpec texture;
      texture.graph = graph;
      spec.textures.push_back(texture);
    }
    baseHandle_ = model_fixture::CreateModelBase(spec);
    ASSERT_GE(baseHandle_, 0);
    const int handle = model_fixture::CreateModel(baseHandle_);
    ASSERT_GE(handle, 0);
    model_ = MV1GetModel(handle);
    base_ = MV1GetModelBase(baseHandle_);
    mesh_ = &model_->meshes[0];
    mesh_->effective = mesh_->drawMaterial;
    material_ = mesh_->material;
    list_ = &base_->triangleLists[0];
  }

  void MakeToon(int type) {
    material_->base->type = type;
    material_->gradBlendType = 0;
    material_->specularGradFlag = 0;
  }

  int savedTemp_ = 0;
  int graphs_[3] = {-1, -1, -1};
  int baseHandle_ = -1;
  Model* model_ = nullptr;
  ModelBase* base_ = nullptr;
  ModelMesh* mesh_ = nullptr;
  ModelMaterial* material_ = nullptr;
  ModelBaseTriangleList* list_ = nullptr;
};

// ---- maximum brightness --------------------------------------------------------------

TEST(D3D9ModelMaxBrightnessTest, ScalesTheLargestComponentToOneAndGivesWhiteWithoutHue) {
  struct Case {
    float in[3];
    float out[3];
  } cases[] = {
      {{0.2f, 0.1f, 0.1f}, {1.0f, 0.5f, 0.5f}},
      {{0.0f, 0.5f, 0.25f}, {0.0f, 1.0f, 0.5f}},
      {{2.0f, 4.0f, 1.0f}, {0.5f, 1.0f, 0.25f}},
      {{0.3f, 0.3f, 0.3f}, {1.0f, 1.0f, 1.0f}},                 // grey: no hue
      {{0.3f, 0.300005f, 0.3f}, {1.0f, 1.0f, 1.0f}},            // spread below 0.00001
      {{0.000004f, 0.000001f, 0.000001f}, {1.0f, 1.0f, 1.0f}},  // sum below 0.00001
      {{0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}},
  };
  for (const Case& c : cases) {
    float r = -1, g = -1, b = -1;
    MV1MaxBrightnessRGB(c.in[0], c.in[1], c.in[2], &r, &g, &b);
    EXPECT_FLOAT_EQ(r, c.out[0]) << c.in[0] << " " << c.in[1] << " " << c.in[2];
    EXPECT_FLOAT_EQ(g, c.out[1]) << c.in[0] << " " << c.in[1] << " " << c.in[2];
    EXPECT_FLOAT_EQ(b, c.out[2]) << c.in[0] << " " << c.in[1] << " " << c.in[2];
  }
}

// ---- material ------------------------------------------------------------------------

// Blend by mode, for the main pass and the outline pass of the same mesh.
// The model's multiply-alpha flag makes the main pass's modes 1 to 3 take
// ONE as source; the outline always takes SRCALPHA. Mode 0 turns blending
// off and keeps the back end's current factors (ONE / ZERO / ADD put there
// first); the modes with no row keep what the description held.
TEST_F(D3D9ModelSetupTest, BlendModesFillTheHeaderForTheMainAndTheOutlinePass) {
  ASSERT_NO_FATAL_FAILURE(StartWithModel());
  D3D9State.srcBlend = D3DBLEND_ONE;
  D3D9State.destBlend = D3DBLEND_ZERO;
  D3D9State.blendOp = D3DBLENDOP_ADD;
  constexpr int K = kUntouched;
  struct Case {
    int mode;
    std::uint8_t multiply;
    int main[4];     // enable, source, destination, operation
    int outline[4];
  } cases[] = {
      {0, 1, {0, D3DBLEND_ONE, D3DBLEND_ZERO, D3DBLENDOP_ADD}, {0, D3DBLEND_ONE, D3DBLEND_ZERO, D3DBLENDOP_ADD}},
      {1, 1, {1, D3DBLEND_ONE, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD},
       {1, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD}},
      {1, 0, {1, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD},
       {1, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD}},
      {2, 1, {1, D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_ADD}, {1, D3DBLEND_SRCALPHA, D3DBLEND_ONE, D3DBLENDOP_ADD}},
      {3, 0, {1, D3DBLEND_SRCALPHA, D3DBLEND_ONE, D3DBLENDOP_REVSUBTRACT}, {K, K, K, K}},
      {4, 1, {1, D3DBLEND_ZERO, D3DBLEND_SRCCOLOR, D3DBLENDOP_ADD}, {1, D3DBLEND_ZERO, D3DBLEND_SRCCOLOR, D3DBLENDOP_ADD}},
      {11, 0, {1, D3DBLEND_ZERO, D3DBLEND_SRCCOLOR, D3DBLENDOP_ADD},
       {1, D3DBLEND_ZERO, D3DBLEND_SRCCOLOR, D3DBLENDOP_ADD}},
      {10, 1, {1, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD},
       {1, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD}},
      {14, 1, {1, D3DBLEND_ONE, D3DBLEND_ZERO, D3DBLENDOP_ADD}, {K, K, K, K}},
      {5, 1, {K, K, K, K}, {K, K, K, K}},
      {13, 0, {K, K, K, K}, {K, K, K, K}},
      {15, 0, {K, K, K, K}, {K, K, K, K}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    SCOPED_TRACE(static_cast<int>(c.multiply));
    // The mesh's override wins over the material's mode.
    material_->blendMode = 1;
    mesh_->blendModeOverride = c.mode;
    model_->multiplyAlphaColor = c.multiply;
    D3D9BlendDescription main = Prefilled();
    int i1 = 0, i2 = 0, i3 = 0, i4 = 0, specular = -1;
    ASSERT_EQ(MV1SetupMaterialD3D9(&i1, &i2, &i3, &i4, &main, mesh_, &specular), 1);
    D3D9BlendDescription outline = Prefilled();
    MV1SetupOutlineMaterialD3D9(&outline, mesh_, 0.25f);
    const int got[2][4] = {{main.alphaBlendEnable, main.srcBlend, main.destBlend, main.blendOp},
                           {outline.alphaBlendEnable, outline.srcBlend, outline.destBlend, outline.blendOp}};
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(got[0][k], c.main[k]) << "main field " << k;
      EXPECT_EQ(got[1][k], c.outline[k]) << "outline field " << k;
    }
  }
}

// The rest of the header: the alpha test from the material, separate alpha
// off with its three values left, the stage count = the diffuse texture
// count, and the factor = trunc(blend parameter x opacity) in the alpha byte
// over white: 200 x 0.5 = 100 = 0x64; the mesh's parameter 77 over the
// material's at opacity 1 gives 0x4D. The outline pass: the material
// diffuse is the outline colour with alpha 1 and every other colour 0,
// vertex c42 the width, cull 2, a single stage, specular and lighting off.
TEST_F(D3D9ModelSetupTest, TheHeaderAndTheOutlineMaterialFollowTheMaterial) {
  ASSERT_NO_FATAL_FAILURE(StartWithModel());
  material_->alphaTestEnable = 1;
  material_->alphaFunc = D3DCMP_GREATER;
  material_->alphaRef = 12;
  material_->blendParam = 200;
  material_->diffuseTextureCount = 2;
  material_->subTexture = 1;
  material_->outlineColor[0] = 0.25f;
  material_->outlineColor[1] = 0.5f;
  material_->outlineColor[2] = 0.75f;
  material_->outlineColor[3] = 0.125f;
  material_->emissive[0] = 0.5f;
  mesh_->effective.opacity = 0.5f;

  D3D9BlendDescription d = Prefilled();
  int i1 = 0, i2 = 0, i3 = 0, i4 = 0, specular = -1;
  ASSERT_EQ(MV1SetupMaterialD3D9(&i1, &i2, &i3, &i4, &d, mesh_, &specular), 1);
  EXPECT_EQ(d.alphaTestEnable, 1);
  EXPECT_EQ(d.alphaFunc, D3DCMP_GREATER);
  EXPECT_EQ(d.alphaRef, 12);
  EXPECT_EQ(d.separateAlphaBlendEnable, 0);
  EXPECT_EQ(d.srcBlendAlpha, -1);
  EXPECT_EQ(d.destBlendAlpha, -1);
  EXPECT_EQ(d.blendOpAlpha, -1);
  EXPECT_EQ(d.stageCount, 2);
  EXPECT_EQ(static_cast<std::uint32_t>(d.textureFactor), 0x64FFFFFFu);
  EXPECT_EQ(D3D9State.material.Emissive.r, 0.5f);

  mesh_->effective.opacity = 1.0f;
  mesh_->blendParamOverride = 77;
  D3D9BlendDescription o = Prefilled();
  EXPECT_EQ(MV1SetupOutlineMaterialD3D9(&o, mesh_, 0.375f), 0);
  EXPECT_EQ(static_cast<std::uint32_t>(o.textureFactor), 0x4DFFFFFFu);
  EXPECT_EQ(o.alphaTestEnable, 1);
  EXPECT_EQ(o.stageCount, 1);
  const D3DMATERIAL9& m = D3D9State.material;
  EXPECT_FLOAT_EQ(m.Diffuse.r, 0.25f);
  EXPECT_FLOAT_EQ(m.Diffuse.g, 0.5f);
  EXPECT_FLOAT_EQ(m.Diffuse.b, 0.75f);
  EXPECT_FLOAT_EQ(m.Diffuse.a, 1.0f);
  EXPECT_EQ(m.Emissive.r, 0.0f);
  EXPECT_EQ(m.Ambient.r, 0.0f);
  EXPECT_EQ(m.Specular.r, 0.0f);
  const float* c42 = Register(kVertexFloat, 42);
  for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(c42[k], 0.375f);
  EXPECT_EQ(D3D9State.cullMode, 2);
  EXPECT_EQ(D3D9State.specularEnable, 0);
  EXPECT_EQ(D3D9State.lightingEnable, 0);
}

// A mesh whose diffuse alpha (times the alpha scale where the scale is used)
// is at or below 1e-7 is skipped before anything is touched.
TEST_F(D3D9ModelSetupTest, AMeshWithoutDiffuseAlphaIsSkipped) {
  ASSERT_NO_FATAL_FAILURE(StartWithModel());
  struct Case {
    float alpha;
    std::uint8_t scaleUsed;
    float scaleAlpha;
    int drawn;
  } cases[] = {
      {1.0e-7f, 0, 1.0f, 0}, {0.0f, 0, 1.0f, 0}, {-1.0f, 0, 1.0f, 0}, {2.0e-7f, 0, 1.0f, 1},
      {1.0f, 1, 1.0e-8f, 0}, {1.0f, 0, 1.0e-8f, 1},  // a scale not in use does not count
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.alpha);
    material_->diffuse[3] = c.alpha;
    mesh_->effective.colorScaleUsed = c.scaleUsed;
    mesh_->effective.colorScale[MODEL_SCALE_DIFFUSE + 3] = c.scaleAlpha;
    D3D9BlendDescription d = Prefilled();
    int i[4] = {5, 6, 7, 8};
    int specular = -1;
    EXPECT_EQ(MV1SetupMaterialD3D9(&i[0], &i[1], &i[2], &i[3], &d, mesh_, &specular), c.drawn);
    if (c.drawn == 0) {
      EXPECT_EQ(d.srcBlend, kUntouched);
      EXPECT_EQ(std::vector<int>(i, i + 4), (std::vector<int>{5, 6, 7, 8}));
    }
  }
  D3D9BlendDescription d{};
  int i = 0, specular = 0;
  EXPECT_EQ(MV1SetupMaterialD3D9(&i, &i, &i, &i, &d, nullptr, &specular), 0);
  EXPECT_EQ(MV1SetupMaterialD3D9(nullptr, &i, &i, &i, &d, mesh_, &specular), 0);
}

// The material's part of the four indexes (I1 vertex, I2 pixel, I3 and I4
// the per-pixel-lit pair), worked by hand:
// - specular on: +1, +1, 0, +1;
// - bump +160, +20, +4, +168; specular map I2 +40, I4 +336; a second
//   texture of blend type 2 I2 +3 x 3840 = 11520, I4 +3 x 16128 = 48384;
// - toon 1: I2 +1920, I4 +161280; gradation blend 2: +160, +1344; flag 1
//   with specular on: +80, +672;
// - toon 2: I2 +2880, I4 +169344; sphere mode 2 +320, +2688; mode 1 +640,
//   +5376; a sphere mode without a sphere map adds nothing;
// - special type 5 from (19495, 119, 77, 168167): I1 loses 2 x 3840 (its
//   3840 axis 5 % 3 = 2), 2 x 7, 40 x 3, 160 and 1, leaving 11520; I2 loses
//   2 x 9 and gains 5 x 230400: 101 + 1152000; I4 loses 2 x 83: 168001.
TEST_F(D3D9ModelSetupTest, TheMaterialAddsItsShaderIndexContributions) {
  ASSERT_NO_FATAL_FAILURE(StartWithModel());
  struct Case {
    const char* name;
    int type;
    float specular;
    bool bump, specularMap, subTexture;
    int gradBlend, gradFlag, sphereTexture, sphereMode;
    int start[4];
    int expected[4];
    int specularOut;
  } cases[] = {
      {"Plain", 0, 0.0f, false, false, false, 0, 0, -1, 0, {0, 0, 0, 0}, {0, 0, 0, 0}, 0},
      {"Specular", 0, 0.5f, false, false, false, 0, 0, -1, 0, {10, 20, 30, 40}, {11, 21, 30, 41}, 1},
      {"BumpSpecularMapSubTexture", 0, 0.0f, true, true, true, 0, 0, -1, 0, {1000, 2000, 3000, 4000},
       {1160, 13580, 3004, 52888}, 0},
      {"Toon1AllOn", 1, 0.5f, false, false, false, 2, 1, -1, 0, {0, 0, 0, 0}, {1, 2161, 0, 163297}, 1},
      {"Toon1FlagWithoutSpecular", 1, 0.0f, false, false, false, 0, 1, -1, 0, {0, 0, 0, 0}, {0, 1920, 0, 161280}, 0},
      {"Toon2SphereAdd", 2, 0.0f, false, false, false, 0, 0, 2, 1, {0, 0, 0, 0}, {0, 3520, 0, 174720}, 0},
      {"Toon2SphereMultiply", 2, 0.0f, false, false, false, 0, 0, 2, 2, {0, 0, 0, 0}, {0, 3200, 0, 172032}, 0},
      {"Toon2NoSphere", 2, 0.0f, false, false, false, 0, 0, -1, 1, {0, 0, 0, 0}, {0, 2880, 0, 169344}, 0},
      {"Special5", 5, 0.0f, false, false, false, 0, 0, -1, 0, {19495, 119, 77, 168167}, {11520, 1152101, 77, 168001},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    material_->base->type = c.type;
    material_->specular[0] = c.specular;
    material_->base->normalMapCount = c.bump ? 1 : 0;
    material_->specularMapCount = c.specularMap ? 1 : 0;
    material_->diffuseTextureCount = c.subTexture ? 2 : 1;
    material_->subTextureBlendType = 2;
    material_->gradBlendType = c.gradBlend;
    material_->specularGradFlag = c.gradFlag;
    material_->sphereMapTexture = c.sphereTexture;
    material_->sphereMode = c.sphereMode;
    int i[4] = {c.start[0], c.start[1], c.start[2], c.start[3]};
    int specular = -1;
    D3D9BlendDescription d = Prefilled();
    ASSERT_EQ(MV1SetupMaterialD3D9(&i[0], &i[1], &i[2], &i[3], &d, mesh_, &specular), 1);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(i[k], c.expected[k]) << "I" << (k + 1);
    EXPECT_EQ(specular, c.specularOut);
    // Toon and special materials are lit elsewhere; an ordinary one by the device.
    EXPECT_EQ(D3D9State.lightingEnable, c.type == 0 ? 1 : 0);
  }
}

// Records a loader got wrong: a diffuse texture index past the model's
// textures draws white, a second texture index below 0 binds nothing, a
// second-texture blend type with no shader of its own counts as type 0
// (I2 + 3840), a NaN opacity makes a factor of alpha 0, and a mesh without
// a frame (no model to find textures in) still gets its stages.
TEST_F(D3D9ModelSetupTest, InconsistentMaterialsFallBackInsteadOfFailing) {
  ASSERT_NO_FATAL_FAILURE(StartWithModel());
  ASSERT_EQ(MV1CreatePlainTextureGraphs(), 0);
  material_->diffuseTexture = 50;
  material_->diffuseTextureCount = 2;
  material_->subTexture = -5;
  material_->subTextureBlendType = 1000;
  mesh_->effective.opacity = std::nanf("");
  D3D9BlendDescription d = Prefilled();
  int i[4] = {}, specular = 0;
  ASSERT_EQ(MV1SetupMaterialD3D9(&i[0], &i[1], &i[2], &i[3], &d, mesh_, &specular), 1);
  EXPECT_EQ(i[1], 3840);
  EXPECT_EQ(d.textureFactor, 0x00FFFFFF);
  ASSERT_EQ(MV1SetupTextureStagesD3D9(base_, &d, mesh_, 0, specular), 0);
  EXPECT_EQ(d.stages[0].texture, Handle(ModelModule.whiteGraph));
  EXPECT_EQ(d.stages[1].texture, nullptr);
  EXPECT_EQ(d.stages[1].colorOp, D3DTOP_BLENDTEXTUREALPHA);

  mesh_->frame = nullptr;
  D3D9BlendDescription s = Prefilled();
  EXPECT_EQ(MV1SetupTextureStagesD3D9(base_, &s, mesh_, 1, 0), 0);
  EXPECT_EQ(s.stages[0].texture, Handle(ModelModule.whiteGraph));
  EXPECT_EQ(MV1SetupTextureStagesD3D9(base_, &s, mesh_, 0, 0), 0);
  EXPECT_EQ(MV1SetupOutlineMaterialD3D9(&s, mesh_, 1.0f), 0);
  mesh_->frame = &model_->frames[0];
}

// ---- fixed-function stages -----------------------------------------------------------

// Graph kinds of an expected stage.
enum Tex : int { kNone, kDiffuseTex, kSubTex, kSphereTex, kRamp, kWhite, kKeep };

struct StageExpect {
  int texture;  // Tex
  int coord, temp;
  int colorOp, c1, c2;
  int alphaOp, a1, a2;
};

constexpr int K = kUntouched;
constexpr int TEX = D3DTA_TEXTURE, DIF = D3DTA_DIFFUSE, CUR = D3DTA_CURRENT, SPC = D3DTA_SPECULAR, TMP = D3DTA_TEMP,
              TF = D3DTA_TFACTOR;
constexpr StageExpect kStage0 = {kDiffuseTex, 0, 0, D3DTOP_MODULATE, TEX, DIF, D3DTOP_MODULATE, TEX, DIF};
constexpr StageExpect kFactorStage = {kNone, 0, 0, D3DTOP_SELECTARG1, CUR, CUR, D3DTOP_MODULATE, CUR, TF};
constexpr StageExpect kLastStage = {kNone, 0, 0, D3DTOP_DISABLE, CUR, CUR, D3DTOP_DISABLE, CUR, CUR};

// The stage tables of the fixed pipeline, by material and temp support.
// Toon 1, flag 0, with temp support: the gradation writes TMP, the
// specular gradation MODULATE(TEX, SPC), BLENDCURRENTALPHA(CUR, TMP), then
// a pass-through SELECTARG1(CUR), then the factor stage (the blend
// parameter 128 makes a factor that is not -1) and the last one.
TEST_F(D3D9ModelSetupTest, FixedStagesFollowTheMaterialAndTheTempRegister) {
  ASSERT_NO_FATAL_FAILURE(StartWithModel());
  const int ramp = MV1GetBuiltinToonGraph(-1);
  ASSERT_GT(ramp, 0);
  const int white = (MV1CreatePlainTextureGraphs(), ModelModule.whiteGraph);
  struct Case {
    const char* name;
    int type, temp, flag, gradBlend, sphereMode, subBlend, blendParam, blendMode;
    std::vector<StageExpect> stages;
  } cases[] = {
      {"Toon1Flag0Temp", 1, 1, 0, 0, 0, 0, 128, 1,
       {kStage0,
        {kRamp, 1, 1, D3DTOP_BLENDTEXTUREALPHA, TEX, CUR, D3DTOP_SELECTARG1, CUR, CUR},
        {kRamp, 2, 0, D3DTOP_MODULATE, TEX, SPC, D3DTOP_SELECTARG1, CUR, CUR},
        {kNone, 0, 0, D3DTOP_BLENDCURRENTALPHA, CUR, TMP, D3DTOP_SELECTARG1, TMP, TMP},
        {kNone, 0, 0, D3DTOP_SELECTARG1, CUR, CUR, D3DTOP_SELECTARG1, CUR, CUR},
        kFactorStage, kLastStage}},
      {"Toon1Flag0NoTemp", 1, 0, 0, 0, 0, 0, 128, 1,
       {kStage0,
        {kRamp, 1, 0, D3DTOP_BLENDTEXTUREALPHA, TEX, CUR, D3DTOP_SELECTARG1, CUR, CUR},
        {kRamp, 2, 0, D3DTOP_BLENDTEXTUREALPHA, TEX, CUR, D3DTOP_SELECTARG1, CUR, CUR},
        kFactorStage, kLastStage}},
      {"Toon1Flag1Temp", 1, 1, 1, 2, 0, 0, 128, 1,
       {kStage0,
        {kRamp, 1, 1, D3DTOP_MODULATE, TEX, CUR, D3DTOP_SELECTARG1, CUR, CUR},
        {kRamp, 2, 0, D3DTOP_MODULATE, TEX, SPC, D3DTOP_SELECTARG1, CUR, CUR},
        {kNone, 0, 0, D3DTOP_ADD, TMP, CUR, D3DTOP_SELECTARG1, TMP, TMP},
        kFactorStage, kLastStage}},
      {"Toon1Flag1NoTempOpaque", 1, 0, 1, 0, 0, 0, 255, 1,
       {kStage0,
        {kRamp, 1, 0, D3DTOP_BLENDTEXTUREALPHA, TEX, CUR, D3DTOP_SELECTARG1, CUR, CUR},
        {kRamp, 2, 0, D3DTOP_ADD, TEX, CUR, D3DTOP_SELECTARG1, CUR, CUR},
        kLastStage}},
      // Operations with no row keep the description's values.
      {"Toon1OtherBlendAndFlag", 1, 0, 2, 1, 0, 0, 128, 1,
       {kStage0, {kRamp, 1, 0, K, K, K, K, K, K}, {kRamp, 2, 0, K, K, K, K, K, K}, kFactorStage, kLastStage}},
      {"Toon2SphereAddBlend11", 2, 1, 0, 2, 1, 0, 128, 11,
       {kStage0,
        {kSphereTex, 2, 0, D3DTOP_ADD, TEX, CUR, D3DTOP_SELECTARG1, CUR, CUR},
        {kRamp, 1, 0, D3DTOP_MODULATE, TEX, CUR, D3DTOP_SELECTARG1, CUR, CUR},
        {kNone, K, 0, D3DTOP_ADD, SPC, CUR, D3DTOP_SELECTARG1, CUR, CUR},
        {kNone, 0, 0, D3DTOP_BLENDFACTORALPHA, CUR, TF, D3DTOP_SELECTARG1, CUR, CUR},
        kLastStage}},
      {"Toon2SphereMode3", 2, 1, 0, 0, 3, 0, 128, 1,
       {kStage0,
        {kRamp, 1, 0, D3DTOP_BLENDTEXTUREALPHA, TEX, CUR, D3DTOP_SELECTARG1, CUR, CUR},
        {kNone, K, 0, D3DTOP_ADD, SPC, CUR, D3DTOP_SELECTARG1, CUR, CUR},
        kFactorStage, kLastStage}},
      {"OrdinarySubTexture", 0, 1, 0, 0, 0, 3, 128, 1,
       {kStage0, {kSubTex, 1, 0, D3DTOP_MODULATE2X, TEX, CUR, D3DTOP_SELECTARG1, CUR, CUR}, kFactorStage, kLastStage}},
      {"OrdinarySubTextureAlphaBlend", 0, 1, 0, 0, 0, 0, 255, 1,
       {kStage0, {kSubTex, 1, 0, D3DTOP_BLENDTEXTUREALPHA, TEX, CUR, D3DTOP_SELECTARG1, CUR, CUR}, kLastStage}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MakeToon(c.type);
    D3D9Start.TssArgTemp = c.temp;
    material_->specularGradFlag = c.flag;
    material_->gradBlendType = c.gradBlend;
    material_->sphereMapTexture = c.type == 2 ? 2 : -1;
    material_->sphereMode = c.sphereMode;
    material_->diffuseTextureCount = c.type == 0 ? 2 : 1;
    material_->subTexture = 1;
    material_->subTextureBlendType = c.subBlend;
    material_->blendParam = c.blendParam;
    material_->blendMode = c.blendMode;

    D3D9BlendDescription d = Prefilled();
    int i[4] = {}, specular = 0;
    ASSERT_EQ(MV1SetupMaterialD3D9(&i[0], &i[1], &i[2], &i[3], &d, mesh_, &specular), 1);
    ASSERT_EQ(MV1SetupTextureStagesD3D9(base_, &d, mesh_, 0, specular), 0);
    ASSERT_EQ(d.stageCount, static_cast<int>(c.stages.size()));
    const int graphOf[] = {0, graphs_[0], graphs_[1], graphs_[2], ramp, white};
    for (std::size_t s = 0; s < c.stages.size(); ++s) {
      SCOPED_TRACE(s);
      const StageExpect& e = c.stages[s];
      const D3D9StageRecord& r = d.stages[s];
      EXPECT_EQ(r.texture, Handle(graphOf[e.texture]));
      EXPECT_EQ(r.texCoordIndex, e.coord);
      EXPECT_EQ(r.resultToTemp, e.temp);
      EXPECT_EQ(r.colorOp, e.colorOp);
      EXPECT_EQ(r.colorArg1, e.c1);
      EXPECT_EQ(r.colorArg2, e.c2);
      EXPECT_EQ(r.alphaOp, e.alphaOp);
      EXPECT_EQ(r.alphaArg1, e.a1);
      EXPECT_EQ(r.alphaArg2, e.a2);
      // What the device's cache took, where the description set it.
      if (e.colorOp != K) {
        EXPECT_EQ(D3D9State.stages[s].colorOp, e.colorOp);
      }
    }
    // The stage after the last one written is left as the caller had it.
    EXPECT_EQ(d.stages[c.stages.size()].colorOp, K);
    // Toon materials draw their lit vertex colours with the specular in the stages.
    EXPECT_EQ(D3D9State.specularEnable, 0);
  }
}

// The plain stages of the outline pass: white on stage 0 modulated by the
// diffuse colour, the factor stage when there is a factor, the last stage;
// with shaders three stages with only the first holding a texture.
TEST_F(D3D9ModelSetupTest, PlainStagesDrawWhiteWithTheFactor) {
  ASSERT_NO_FATAL_FAILURE(StartWithModel());
  // Without a white graph one is made, and the scene is open again after it.
  if (ModelModule.whiteGraph >= 0) DeleteGraph(ModelModule.whiteGraph);
  EndSceneD3D9();
  D3D9BlendDescription first = Prefilled();
  ASSERT_EQ(MV1SetupPlainStagesD3D9(base_, &first, mesh_, 0), 0);
  const int white = ModelModule.whiteGraph;
  ASSERT_GT(white, 0);
  EXPECT_EQ(first.stages[0].texture, Handle(white));
  EXPECT_EQ(D3D9Start.InScene, 1);
  material_->blendParam = 128;
  material_->blendMode = 11;
  D3D9BlendDescription d = Prefilled();
  d.textureFactor = static_cast<int>(0x80FFFFFFu);
  ASSERT_EQ(MV1SetupPlainStagesD3D9(base_, &d, mesh_, 0), 0);
  ASSERT_EQ(d.stageCount, 3);
  EXPECT_EQ(d.stages[0].texture, Handle(white));
  EXPECT_EQ(d.stages[0].colorOp, D3DTOP_MODULATE);
  EXPECT_EQ(d.stages[0].colorArg2, static_cast<int>(D3DTA_DIFFUSE));
  EXPECT_EQ(d.stages[1].colorOp, D3DTOP_BLENDFACTORALPHA);
  EXPECT_EQ(d.stages[2].colorOp, D3DTOP_DISABLE);

  D3D9BlendDescription s = Prefilled();
  ASSERT_EQ(MV1SetupPlainStagesD3D9(base_, &s, mesh_, 1), 0);
  EXPECT_EQ(s.stageCount, 3);
  EXPECT_EQ(s.stages[0].texture, Handle(white));
  EXPECT_EQ(s.stages[0].texCoordIndex, 0);
  EXPECT_EQ(s.stages[1].texture, nullptr);
  EXPECT_EQ(s.stages[2].texture, nullptr);
  EXPECT_EQ(MV1SetupPlainStagesD3D9(base_, nullptr, mesh_, 0), -1);
}

// ---- shader stages -------------------------------------------------------------------

// With shaders: the fixed slots, constants 88/89 (the texture transform's
// first two columns: scales 2 and 0.5 give (2, 0, 0, 0) and (0, 0.5, 0, 0)),
// 6/7 (outline colour, 1 / width = 4), the stepped ramp on slot 3 and 4 for
// a toon 1 without gradation textures, white on 2, the brightness volume on
// slot 6 straight on the device, the second texture on 7 and eleven stages.
// A toon 2 takes white on slot 3.
TEST_F(D3D9ModelSetupTest, ShaderStagesPutTheModelTexturesInTheirSlots) {
  ASSERT_NO_FATAL_FAILURE(StartWithModel());
  MakeToon(1);
  material_->diffuseTextureCount = 2;
  material_->subTexture = 1;
  material_->outlineWidth = 0.25f;
  const float colour[4] = {0.1f, 0.2f, 0.3f, 0.4f};
  std::memcpy(material_->outlineColor, colour, sizeof colour);
  model_->textures[0].scaleU = 2.0f;
  model_->textures[0].scaleV = 0.5f;
  const int ramp = MV1GetBuiltinToonGraph(-1);
  ASSERT_EQ(MV1CreatePlainTextureGraphs(), 0);

  D3D9BlendDescription d = Prefilled();
  ASSERT_EQ(MV1SetupTextureStagesD3D9(nullptr, &d, mesh_, 1, 1), 0);
  EXPECT_EQ(d.stageCount, 11);
  EXPECT_EQ(d.stages[0].texture, Handle(graphs_[0]));
  EXPECT_EQ(d.stages[1].texture, nullptr);
  EXPECT_EQ(d.stages[2].texture, Handle(ModelModule.whiteGraph));
  EXPECT_EQ(d.stages[3].texture, Handle(ramp));
  EXPECT_EQ(d.stages[4].texture, Handle(ramp));
  EXPECT_EQ(d.stages[5].texture, nullptr);
  EXPECT_EQ(d.stages[6].texture, nullptr);
  EXPECT_EQ(d.stages[7].texture, Handle(graphs_[1]));
  EXPECT_EQ(d.stages[11].texture, nullptr);  // cleared too
  EXPECT_EQ(d.stages[12].texture, Handle(kUntouched));
  ASSERT_NE(BrightnessVolumeTextureD3D9, nullptr);
  EXPECT_EQ(D3D9State.stages[6].texture, static_cast<void*>(BrightnessVolumeTextureD3D9));
  EXPECT_EQ(D3D9State.specularEnable, 1);

  const float rows[2][4] = {{2.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.5f, 0.0f, 0.0f}};
  for (int k = 0; k < 4; ++k) {
    EXPECT_FLOAT_EQ(Register(kVertexFloat, 88)[k], rows[0][k]);
    EXPECT_FLOAT_EQ(Register(kVertexFloat, 89)[k], rows[1][k]);
    EXPECT_FLOAT_EQ(Register(kPixelFloat, 6)[k], colour[k]);
    EXPECT_FLOAT_EQ(Register(kPixelFloat, 7)[k], 4.0f);
  }

  material_->base->type = 2;
  D3D9BlendDescription t = Prefilled();
  ASSERT_EQ(MV1SetupTextureStagesD3D9(nullptr, &t, mesh_, 1, 1), 0);
  EXPECT_EQ(t.stages[3].texture, Handle(ModelModule.whiteGraph));
  EXPECT_EQ(MV1SetupTextureStagesD3D9(nullptr, nullptr, mesh_, 1, 1), -1);
  EXPECT_EQ(MV1SetupTextureStagesD3D9(nullptr, &t, nullptr, 1, 1), -1);
}

// ---- CPU vertex arrays ---------------------------------------------------------------

// The fixture's data: list vertex v uses mesh vertex m = v % 2, position
// (v + 0.5, 0, -2), normal (0, 0, m + 1), colours as stored (0x11, 0x22,
// 0x33, 0x44) and (0x55, 0x66, 0x77, 0x88), set s at (m + 0.25, s + 0.75).
// Stride (2 sets + 4) x 16 = 96; groups at 32, 48, 64, 80.
// - Ordinary: groups sets 0, 1, then set 0 twice.
// - Toon: set 0, the gradation (0, 0, 1, 1) twice, then set 1.
// - A skinned list: no position or normal (its skinning writes them).
TEST_F(D3D9ModelSetupTest, TheCpuVertexArrayKeepsEachStagesCoordinatesInItsGroup) {
  ASSERT_NO_FATAL_FAILURE(StartWithModel());
  struct Case {
    int type;
    int vertexType;
  } cases[] = {{0, MODEL_VERTEX_RIGID}, {1, MODEL_VERTEX_RIGID}, {0, MODEL_VERTEX_SKIN_4}};
  for (const Case& c : cases) {
    const int type = c.type;
    SCOPED_TRACE(type);
    SCOPED_TRACE(c.vertexType);
    material_->base->type = type;
    list_->vertexType = c.vertexType;
    ASSERT_TRUE(MV1BuildFixedVertexArrayD3D9(list_));
    ASSERT_EQ(list_->cpuVertexStride, 96);
    for (int v = 0; v < 3; ++v) {
      const float m = static_cast<float>(v % 2);
      model_fixture::ExpectedBytes e(96);
      if (c.vertexType == MODEL_VERTEX_RIGID) e.Floats(0, {v + 0.5f, 0.0f, -2.0f, 0.0f, 0.0f, m + 1.0f});
      e.Bytes(24, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88});
      const float u = m + 0.25f;
      if (type == 0) {
        e.Floats(32, {u, 0.75f, 1, 1, u, 1.75f, 1, 1, u, 0.75f, 1, 1, u, 0.75f, 1, 1});
      } else {
        e.Floats(32, {u, 0.75f, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, u, 1.75f, 1, 1});
      }
      const auto* at = static_cast<const std::uint8_t*>(list_->apiBlock[0]) + 96 * v;
      EXPECT_EQ(std::vector<std::uint8_t>(at, at + 96), e.bytes()) << "vertex " << v;
    }
    // Made once: a second call keeps the array.
    void* array = list_->apiBlock[0];
    EXPECT_TRUE(MV1BuildFixedVertexArrayD3D9(list_));
    EXPECT_EQ(list_->apiBlock[0], array);
    MV1ReleaseTriangleListMemoryD3D9(list_);
  }
  list_->vertexType = MODEL_VERTEX_RIGID;
}

// Outline positions: position + normal x the material's width 0.5, as (x,
// y, z, 1) from the first 16-byte boundary: z = -2 + (m + 1) x 0.5.
TEST_F(D3D9ModelSetupTest, OutlinePositionsMoveAlongTheNormalByTheWidth) {
  ASSERT_NO_FATAL_FAILURE(StartWithModel());
  material_->base->outlineWidth = 0.5f;
  ASSERT_TRUE(MV1BuildOutlinePositionsD3D9(list_));
  const auto address = reinterpret_cast<std::uintptr_t>(list_->apiBlock[1]);
  const auto* records = reinterpret_cast<const float*>(address + (16 - address % 16) % 16);
  const float z[3] = {-1.5f, -1.0f, -1.5f};
  for (int v = 0; v < 3; ++v) {
    EXPECT_FLOAT_EQ(records[4 * v + 0], v + 0.5f);
    EXPECT_FLOAT_EQ(records[4 * v + 1], 0.0f);
    EXPECT_FLOAT_EQ(records[4 * v + 2], z[v]);
    EXPECT_FLOAT_EQ(records[4 * v + 3], 1.0f);
  }
  void* block = list_->apiBlock[1];
  EXPECT_TRUE(MV1BuildOutlinePositionsD3D9(list_));
  EXPECT_EQ(list_->apiBlock[1], block);
}

// Records that point outside their arrays make nothing, and allocate nothing.
TEST_F(D3D9ModelSetupTest, InconsistentListsGetNoCpuArrays) {
  ASSERT_NO_FATAL_FAILURE(StartWithModel());
  const int blocks = GetMemoryBlockCount();
  struct Case {
    const char* name;
    void (*spoil)(ModelBaseTriangleList*);
  } cases[] = {
      {"MeshVertexOutOfRange", [](ModelBaseTriangleList* l) { l->meshVertexNumbers[1] = 2; }},
      {"NegativeMeshVertex", [](ModelBaseTriangleList* l) { l->meshVertexNumbers[1] = -1; }},
      {"NoNumbers", [](ModelBaseTriangleList* l) { l->meshVertexNumbers = nullptr; }},
      {"NoPositions", [](ModelBaseTriangleList* l) { l->positions = nullptr; }},
      {"NoMesh", [](ModelBaseTriangleList* l) { l->mesh = nullptr; }},
      {"NegativeCount", [](ModelBaseTriangleList* l) { l->vertexCount = -3; }},
      {"TooManySets", [](ModelBaseTriangleList* l) { l->mesh->textureSetCount = 9; }},
      {"ShortMeshRecords", [](ModelBaseTriangleList* l) { l->mesh->vertexStride = 20; }},
      {"NormalOutOfRange", [](ModelBaseTriangleList* l) { l->mesh->frame->normalCount = 1; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModelBaseTriangleList saved = *list_;
    ModelBaseMesh savedMesh = *list_->mesh;
    ModelBaseFrame savedFrame = *list_->mesh->frame;
    std::vector<std::int32_t> numbers(list_->meshVertexNumbers, list_->meshVertexNumbers + 3);
    c.spoil(list_);
    EXPECT_FALSE(MV1BuildFixedVertexArrayD3D9(list_));
    EXPECT_FALSE(MV1BuildOutlinePositionsD3D9(list_));
    EXPECT_EQ(list_->apiBlock[0], nullptr);
    EXPECT_EQ(list_->apiBlock[1], nullptr);
    EXPECT_EQ(GetMemoryBlockCount(), blocks);
    *list_ = saved;
    *list_->mesh = savedMesh;
    *list_->mesh->frame = savedFrame;
    std::memcpy(list_->meshVertexNumbers, numbers.data(), sizeof(std::int32_t) * 3);
  }
  EXPECT_FALSE(MV1BuildFixedVertexArrayD3D9(nullptr));
  EXPECT_FALSE(MV1BuildOutlinePositionsD3D9(nullptr));
  EXPECT_EQ(MV1LightVerticesOnCpuD3D9(mesh_, list_, 1, nullptr), 0);  // no array yet: nothing
}

// ---- CPU lighting --------------------------------------------------------------------

// A small model of the lighting rules, in doubles.
struct LightModel {
  int type;
  double diffuse[3], specular[3], ambient[3];
  double position[3], direction[3];
  double att[3];
  double theta, phi;
};

struct Lit {
  double diffuse[3], ambient[3], specular[3], intensity;
};

double Dot3(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
void Unit3(double* v) {
  const double length = std::sqrt(Dot3(v, v));
  for (int k = 0; k < 3; ++k) v[k] /= length;
}

Lit LightVertex(const std::vector<LightModel>& lights, const double* p, const double* n, const double* eye,
                double power) {
  Lit out{};
  double toEye[3] = {eye[0] - p[0], eye[1] - p[1], eye[2] - p[2]};
  Unit3(toEye);
  for (const LightModel& l : lights) {
    double toLight[3];
    double f = 1.0;
    if (l.type == 3) {
      for (int k = 0; k < 3; ++k) toLight[k] = -l.direction[k];
      Unit3(toLight);
    } else {
      for (int k = 0; k < 3; ++k) toLight[k] = l.position[k] - p[k];
      const double d = std::sqrt(Dot3(toLight, toLight));
      Unit3(toLight);
      f = 1.0 / (l.att[0] + l.att[1] * d + l.att[2] * d * d);
      if (l.type == 2) {
        double axis[3] = {l.direction[0], l.direction[1], l.direction[2]};
        Unit3(axis);
        const double rho = -Dot3(toLight, axis);
        const double inner = std::cos(l.theta / 2), outer = std::cos(l.phi / 2);
        f *= rho >= inner ? 1.0 : rho <= outer ? 0.0 : (rho - outer) / (inner - outer);
      }
    }
    const double nl = std::max(0.0, Dot3(n, toLight));
    double h[3] = {toLight[0] + toEye[0], toLight[1] + toEye[1], toLight[2] + toEye[2]};
    Unit3(h);
    const double highlight = nl > 0 ? std::pow(std::max(0.0, Dot3(n, h)), power) : 0.0;
    for (int k = 0; k < 3; ++k) {
      out.diffuse[k] += l.diffuse[k] * nl * f;
      out.ambient[k] += l.ambient[k] * f;
      out.specular[k] += l.specular[k] * highlight * f;
    }
    out.intensity += nl * f;
  }
  return out;
}

D3DLIGHT9 DeviceLight(const LightModel& l) {
  D3DLIGHT9 d{};
  d.Type = static_cast<D3DLIGHTTYPE>(l.type);
  d.Diffuse = {static_cast<float>(l.diffuse[0]), static_cast<float>(l.diffuse[1]), static_cast<float>(l.diffuse[2]), 1};
  d.Specular = {static_cast<float>(l.specular[0]), static_cast<float>(l.specular[1]),
                static_cast<float>(l.specular[2]), 1};
  d.Ambient = {static_cast<float>(l.ambient[0]), static_cast<float>(l.ambient[1]), static_cast<float>(l.ambient[2]), 1};
  d.Position = {static_cast<float>(l.position[0]), static_cast<float>(l.position[1]),
                static_cast<float>(l.position[2])};
  d.Direction = {static_cast<float>(l.direction[0]), static_cast<float>(l.direction[1]),
                 static_cast<float>(l.direction[2])};
  d.Range = 1000.0f;
  d.Attenuation0 = static_cast<float>(l.att[0]);
  d.Attenuation1 = static_cast<float>(l.att[1]);
  d.Attenuation2 = static_cast<float>(l.att[2]);
  d.Theta = static_cast<float>(l.theta);
  d.Phi = static_cast<float>(l.phi);
  return d;
}

int Byte(double value) { return static_cast<int>(std::clamp(value * 255.0, 0.0, 254.9999)); }

// Puts the lights into the device's first slots and turns the others off.
void UseDeviceLights(const std::vector<LightModel>& lights) {
  for (int i = 0; i < 8; ++i) SetCachedLightEnableD3D9(i, 0);
  for (std::size_t i = 0; i < lights.size(); ++i) {
    const D3DLIGHT9 d = DeviceLight(lights[i]);
    ASSERT_EQ(SetCachedLightD3D9(static_cast<int>(i), &d), 0);
    ASSERT_EQ(SetCachedLightEnableD3D9(static_cast<int>(i), 1), 0);
  }
}

// Writes three vertices' positions and normals (local[v][0], local[v][1])
// into a CPU vertex array of 96-byte vertices.
void PutPositionsAndNormals(std::uint8_t* array, const double (&local)[3][2][3]) {
  for (int v = 0; v < 3; ++v) {
    float values[6];
    for (int k = 0; k < 3; ++k) {
      values[k] = static_cast<float>(local[v][0][k]);
      values[3 + k] = static_cast<float>(local[v][1][k]);
    }
    std::memcpy(array + 96 * v, values, sizeof values);
  }
}

// One lit vertex against the model: its colours (red, green, blue, alpha;
// stored blue, green, red, alpha) within one step, its diffuse gradation
// group (grad1, grad1, 1, 1) and its second group (grad2, grad2, 1, 1).
void ExpectLitVertex(const std::uint8_t* out, const int (&diffuse)[4], const int (&specular)[4], double grad1,
                     double grad2) {
  const int order[4] = {2, 1, 0, 3};
  for (int k = 0; k < 4; ++k) {
    EXPECT_NEAR(out[24 + k], diffuse[order[k]], 1) << "diffuse byte " << k;
    EXPECT_NEAR(out[28 + k], specular[order[k]], 1) << "specular byte " << k;
  }
  float groups[8];
  std::memcpy(groups, out + 48, sizeof groups);
  EXPECT_NEAR(groups[0], grad1, 1e-4);
  EXPECT_NEAR(groups[1], grad1, 1e-4);
  EXPECT_FLOAT_EQ(groups[2], 1.0f);
  EXPECT_NEAR(groups[4], grad2, 1e-4);
  EXPECT_NEAR(groups[5], grad2, 1e-4);
  EXPECT_FLOAT_EQ(groups[6], 1.0f);
}

// A toon mesh under a directional, a point and a spot light (each alone,
// then all three), with a world that turns 90 degrees about y and moves by
// (1, 0, 0), checked against the model: bytes within 1 (float rounding),
// coordinates within 1e-4. Material colours are bytes: 0.5 -> 127 / 255.
// Type 2: diffuse = (global ambient + light ambients) x ambient + emissive
// + diffuse sum x diffuse; specular = sum x specular; gradation both = the
// N.L sum. Type 1: the hue of each sum at full brightness times the
// material colour; gradation = the largest component of each sum.
TEST_F(D3D9ModelSetupTest, CpuLightingMatchesTheLightingRules) {
  ASSERT_NO_FATAL_FAILURE(StartWithModel());
  const std::vector<LightModel> all = {
      {3, {0.9, 0.6, 0.3}, {1, 1, 1}, {0.1, 0.2, 0.1}, {0, 0, 0}, {-1, -0.5, 0.25}, {1, 0, 0}, 0, 0},
      {1, {0.2, 0.8, 0.4}, {0.5, 0.25, 1}, {0.05, 0.05, 0}, {3, 2, 1}, {0, 0, 1}, {0.5, 0.25, 0.05}, 0, 0},
      {2, {1, 1, 0.5}, {1, 0.5, 0.5}, {0, 0, 0.1}, {1, 5, 0}, {0.05, -1, 0.1}, {1, 0.1, 0}, 0.3, 0.9},
  };
  const double matDiffuse[4] = {0.5, 1.0, 0.75, 0.8}, matAmbient[3] = {0.25, 0.5, 1.0};
  const double matSpecular[4] = {1.0, 0.5, 0.25, 1.0}, matEmissive[3] = {0.1, 0.0, 0.2};
  const double power = 12.0;
  const double globalAmbient[3] = {0.2, 0.1, 0.0};
  for (int k = 0; k < 3; ++k) {
    material_->diffuse[k] = static_cast<float>(matDiffuse[k]);
    material_->ambient[k] = static_cast<float>(matAmbient[k]);
    material_->specular[k] = static_cast<float>(matSpecular[k]);
    material_->emissive[k] = static_cast<float>(matEmissive[k]);
  }
  material_->diffuse[3] = static_cast<float>(matDiffuse[3]);
  material_->specular[3] = static_cast<float>(matSpecular[3]);
  material_->power = static_cast<float>(power);
  D3D9State.ambientColor[0] = 0.2f;
  D3D9State.ambientColor[1] = 0.1f;
  D3D9State.ambientColor[2] = 0.0f;
  // The camera at (2, 3, -8) looking along +z: view translation -eye.
  Mat4F view{};
  SetIdentityMat4F(&view);
  view.m[3][0] = -2.0f;
  view.m[3][1] = -3.0f;
  view.m[3][2] = 8.0f;
  DrawTransforms.viewF = view;
  const double eye[3] = {2, 3, -8};
  // World: (x, y, z) -> (z + 1, y, -x), as a row-vector matrix.
  Mat4F world{};
  world.m[0][2] = -1.0f;
  world.m[1][1] = 1.0f;
  world.m[2][0] = 1.0f;
  world.m[3][0] = 1.0f;
  world.m[3][3] = 1.0f;
  const double local[3][2][3] = {{{0, 0, 0}, {0, 0, -1}}, {{1, 1, 0}, {0.6, 0.8, 0}}, {{0, 2, 1}, {-0.48, 0.6, -0.64}}};

  auto quantise = [](double v) { return static_cast<int>(std::clamp(v * 255.0, 0.0, 255.0)) / 255.0; };
  for (int type : {1, 2}) {
    std::vector<std::vector<LightModel>> sets = {{all[0]}, {all[1]}, {all[2]}, all};
    for (std::size_t set = 0; set < sets.size(); ++set) {
      SCOPED_TRACE(testing::Message() << "type " << type << " light set " << set);
      MakeToon(type);
      const auto& lights = sets[set];
      ASSERT_NO_FATAL_FAILURE(UseDeviceLights(lights));
      ASSERT_TRUE(MV1BuildFixedVertexArrayD3D9(list_));
      auto* array = static_cast<std::uint8_t*>(list_->apiBlock[0]);
      PutPositionsAndNormals(array, local);
      EXPECT_EQ(MV1LightVerticesOnCpuD3D9(mesh_, list_, 1, &world), 0);
      for (int v = 0; v < 3; ++v) {
        SCOPED_TRACE(v);
        const double* lp = local[v][0];
        const double* ln = local[v][1];
        const double p[3] = {lp[2] + 1, lp[1], -lp[0]};
        double n[3] = {ln[2], ln[1], -ln[0]};
        Unit3(n);
        const Lit lit = LightVertex(lights, p, n, eye, power);
        int diffuse[4], specular[4];
        double grad1 = 0, grad2 = 0;
        if (type == 2) {
          for (int k = 0; k < 3; ++k) {
            diffuse[k] = Byte((globalAmbient[k] + lit.ambient[k]) * quantise(matAmbient[k]) + quantise(matEmissive[k]) +
                              lit.diffuse[k] * quantise(matDiffuse[k]));
            specular[k] = Byte(lit.specular[k] * quantise(matSpecular[k]));
          }
          grad1 = grad2 = lit.intensity;
        } else {
          const double dMax = std::max({lit.diffuse[0], lit.diffuse[1], lit.diffuse[2]});
          const double sMax = std::max({lit.specular[0], lit.specular[1], lit.specular[2]});
          const double dMin = std::min({lit.diffuse[0], lit.diffuse[1], lit.diffuse[2]});
          const double sMin = std::min({lit.specular[0], lit.specular[1], lit.specular[2]});
          for (int k = 0; k < 3; ++k) {
            const double dHue = dMax - dMin < 1e-5 ? 1.0 : lit.diffuse[k] / dMax;
            const double sHue = sMax - sMin < 1e-5 ? 1.0 : lit.specular[k] / sMax;
            diffuse[k] = Byte(dHue * quantise(matDiffuse[k]));
            specular[k] = Byte(sHue * quantise(matSpecular[k]));
          }
          grad1 = dMax;
          grad2 = sMax;
        }
        diffuse[3] = Byte(quantise(matDiffuse[3]));
        specular[3] = Byte(quantise(matSpecular[3]));
        ExpectLitVertex(array + 96 * v, diffuse, specular, grad1, grad2);
      }
      MV1ReleaseTriangleListMemoryD3D9(list_);
    }
  }
}

// Directional lights without a specular colour leave the specular sum at
// zero, whatever their number (one, three, four): type 1 then takes the
// specular colour at the hue of white, (0, 0) as its specular gradation
// coordinate, and here the mesh's own vertex colours in place of the
// material's; type 2 a specular colour of 0 with the material's alpha.
// Checked against the model (no world: the array's normals are unit).
TEST_F(D3D9ModelSetupTest, LightsWithoutASpecularColourLeaveTheSpecularSumZero) {
  ASSERT_NO_FATAL_FAILURE(StartWithModel());
  const std::vector<LightModel> all = {
      {3, {0.9, 0.6, 0.3}, {0, 0, 0}, {0.1, 0.2, 0.1}, {0, 0, 0}, {-1, -0.5, 0.25}, {1, 0, 0}, 0, 0},
      {3, {0.2, 0.8, 0.4}, {0, 0, 0}, {0.05, 0.05, 0}, {0, 0, 0}, {0.3, -1, 0.5}, {1, 0, 0}, 0, 0},
      {3, {1, 1, 0.5}, {0, 0, 0}, {0, 0, 0.1}, {0, 0, 0}, {0.2, 0.1, 1}, {1, 0, 0}, 0, 0},
      {3, {0.1, 0.3, 0.9}, {0, 0, 0}, {0.1, 0, 0}, {0, 0, 0}, {-0.6, 0, -0.8}, {1, 0, 0}, 0, 0},
  };
  const double matDiffuse[4] = {0.5, 1.0, 0.75, 0.8}, matAmbient[3] = {0.25, 0.5, 1.0};
  const double matSpecular[4] = {1.0, 0.5, 0.25, 0.6}, matEmissive[3] = {0.1, 0.0, 0.2};
  const double globalAmbient[3] = {0.2, 0.1, 0.0};
  for (int k = 0; k < 3; ++k) {
    material_->diffuse[k] = static_cast<float>(matDiffuse[k]);
    material_->ambient[k] = static_cast<float>(matAmbient[k]);
    material_->specular[k] = static_cast<float>(matSpecular[k]);
    material_->emissive[k] = static_cast<float>(matEmissive[k]);
  }
  material_->diffuse[3] = static_cast<float>(matDiffuse[3]);
  material_->specular[3] = static_cast<float>(matSpecular[3]);
  material_->power = 12.0f;
  for (int k = 0; k < 3; ++k) D3D9State.ambientColor[k] = static_cast<float>(globalAmbient[k]);
  SetIdentityMat4F(&DrawTransforms.viewF);
  const double eye[3] = {0, 0, 0};
  const double local[3][2][3] = {{{0, 0, 0}, {0, 0, -1}}, {{1, 1, 0}, {0.6, 0.8, 0}}, {{0, 2, 1}, {-0.48, 0.6, -0.64}}};
  // The mesh's vertex colours (red, green, blue, alpha) by mesh vertex.
  const int vertexDiffuse[2][4] = {{200, 100, 50, 255}, {10, 250, 128, 77}};
  const int vertexSpecular[2][4] = {{255, 128, 0, 200}, {60, 70, 80, 90}};
  ModelBaseMesh& baseMesh = *list_->mesh;
  for (int n = 0; n < 2; ++n) {
    auto* record = reinterpret_cast<std::uint8_t*>(baseMesh.vertices) + static_cast<std::size_t>(n) * baseMesh.vertexStride;
    const int order[4] = {2, 1, 0, 3};  // stored blue, green, red, alpha
    for (int k = 0; k < 4; ++k) {
      record[offsetof(ModelBaseMeshVertex, diffuse) + k] = static_cast<std::uint8_t>(vertexDiffuse[n][order[k]]);
      record[offsetof(ModelBaseMeshVertex, specular) + k] = static_cast<std::uint8_t>(vertexSpecular[n][order[k]]);
    }
  }
  baseMesh.useVertexColor = 1;

  auto quantise = [](double v) { return static_cast<int>(std::clamp(v * 255.0, 0.0, 255.0)) / 255.0; };
  for (int type : {1, 2}) {
    for (std::size_t count : {std::size_t{1}, std::size_t{3}, std::size_t{4}}) {
      SCOPED_TRACE(testing::Message() << "type " << type << ", " << count << " lights");
      MakeToon(type);
      const std::vector<LightModel> lights(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(count));
      ASSERT_NO_FATAL_FAILURE(UseDeviceLights(lights));
      ASSERT_TRUE(MV1BuildFixedVertexArrayD3D9(list_));
      auto* array = static_cast<std::uint8_t*>(list_->apiBlock[0]);
      PutPositionsAndNormals(array, local);
      EXPECT_EQ(MV1LightVerticesOnCpuD3D9(mesh_, list_, 0, nullptr), 0);
      for (int v = 0; v < 3; ++v) {
        SCOPED_TRACE(v);
        const Lit lit = LightVertex(lights, local[v][0], local[v][1], eye, 12.0);
        const int number = list_->meshVertexNumbers[v];
        ASSERT_TRUE(number == 0 || number == 1);
        int diffuse[4], specular[4];
        double grad1 = 0, grad2 = 0;
        if (type == 2) {
          for (int k = 0; k < 3; ++k) {
            diffuse[k] = Byte((globalAmbient[k] + lit.ambient[k]) * quantise(matAmbient[k]) + quantise(matEmissive[k]) +
                              lit.diffuse[k] * quantise(matDiffuse[k]));
            specular[k] = 0;
          }
          diffuse[3] = Byte(quantise(matDiffuse[3]));
          specular[3] = Byte(quantise(matSpecular[3]));
          grad1 = grad2 = lit.intensity;
        } else {
          const double dMax = std::max({lit.diffuse[0], lit.diffuse[1], lit.diffuse[2]});
          const double dMin = std::min({lit.diffuse[0], lit.diffuse[1], lit.diffuse[2]});
          for (int k = 0; k < 4; ++k) {
            const double hue = k == 3 || dMax - dMin < 1e-5 ? 1.0 : lit.diffuse[k] / dMax;
            diffuse[k] = Byte(hue * vertexDiffuse[number][k] / 255.0);
            specular[k] = Byte(vertexSpecular[number][k] / 255.0);
          }
          grad1 = dMax;
          grad2 = 0.0;
        }
        ExpectLitVertex(array + 96 * v, diffuse, specular, grad1, grad2);
      }
      MV1ReleaseTriangleListMemoryD3D9(list_);
    }
  }
}

// Sphere coordinates of a toon 2 with a sphere map: u = 0.5 + 0.5 n . (view
// x axis), v = 0.5 - 0.5 n . (view y axis). A view turned 90 degrees about
// z (world x seen as view y, world y as view -x): the normal (0.6, 0.8, 0)
// gives n . x axis = -0.8, n . y axis = 0.6: (0.1, 0.2).
TEST_F(D3D9ModelSetupTest, SphereCoordinatesComeFromTheNormalInViewSpace) {
  ASSERT_NO_FATAL_FAILURE(StartWithModel());
  MakeToon(2);
  material_->sphereMapTexture = 2;
  Mat4F view{};
  view.m[0][1] = 1.0f;
  view.m[1][0] = -1.0f;
  view.m[2][2] = 1.0f;
  view.m[3][3] = 1.0f;
  DrawTransforms.viewF = view;
  ASSERT_TRUE(MV1BuildFixedVertexArrayD3D9(list_));
  auto* array = static_cast<std::uint8_t*>(list_->apiBlock[0]);
  const float normal[3] = {0.6f, 0.8f, 0.0f};
  std::memcpy(array + 12, normal, sizeof normal);
  EXPECT_EQ(MV1LightVerticesOnCpuD3D9(mesh_, list_, 0, nullptr), 0);
  float group[4];
  std::memcpy(group, array + 64, sizeof group);
  EXPECT_FLOAT_EQ(group[0], 0.1f);
  EXPECT_FLOAT_EQ(group[1], 0.2f);
  MV1ReleaseTriangleListMemoryD3D9(list_);
}

// A toon list of a mesh without texture sets has two groups (stride 64):
// the lighting writes the gradation group and nothing past the array. A
// white light of 0.5 straight onto the normal: gradation (0.5, 0.5).
TEST_F(D3D9ModelSetupTest, AToonListWithoutTextureSetsIsLitWithinItsArray) {
  ASSERT_NO_FATAL_FAILURE(StartWithModel());
  MakeToon(1);
  list_->mesh->textureSetCount = 0;
  ASSERT_TRUE(MV1BuildFixedVertexArrayD3D9(list_));
  ASSERT_EQ(list_->cpuVertexStride, 64);
  D3DLIGHT9 light{};
  light.Type = D3DLIGHT_DIRECTIONAL;
  light.Diffuse = {0.5f, 0.5f, 0.5f, 1};
  light.Direction = {0, 0, -1};
  for (int i = 1; i < 8; ++i) SetCachedLightEnableD3D9(i, 0);
  ASSERT_EQ(SetCachedLightD3D9(0, &light), 0);
  ASSERT_EQ(SetCachedLightEnableD3D9(0, 1), 0);
  // The fixture's normals are (0, 0, m + 1): normalised through an identity world.
  Mat4F identity{};
  SetIdentityMat4F(&identity);
  EXPECT_EQ(MV1LightVerticesOnCpuD3D9(mesh_, list_, 1, &identity), 0);
  for (int v = 0; v < 3; ++v) {
    float group[4];
    std::memcpy(group, static_cast<std::uint8_t*>(list_->apiBlock[0]) + 64 * v + 48, sizeof group);
    EXPECT_FLOAT_EQ(group[0], 0.5f);
    EXPECT_FLOAT_EQ(group[1], 0.5f);
  }
}

// ---- draws ---------------------------------------------------------------------------

// Draws the toon 1 mesh from its CPU array over the whole target (identity
// transforms, clip-space positions, normals facing the light) under one
// white directional light of the given brightness, onto a cleared target
// of the given grey; the centre pixel's three channels.
std::vector<int> DrawToonFrame(Model* model, ModelMesh* mesh, ModelBase* base, ModelBaseTriangleList* list,
                               float brightness, std::uint8_t background) {
  std::vector<int> none;
  if (!MV1BuildFixedVertexArrayD3D9(list)) return none;
  auto* array = static_cast<std::uint8_t*>(list->apiBlock[0]);
  const float corners[3][6] = {{-1, -1, 0.5f, 0, 0, -1}, {-1, 3, 0.5f, 0, 0, -1}, {3, -1, 0.5f, 0, 0, -1}};
  for (int v = 0; v < 3; ++v) std::memcpy(array + 96 * v, corners[v], sizeof corners[v]);

  if (MV1BeginModelDrawD3D9(model) != 0) return none;
  D3DMATRIX identity{};
  for (int k = 0; k < 4; ++k) identity.m[k][k] = 1.0f;
  Direct3DDevice9SetTransform(D3DTS_WORLD, &identity);
  Direct3DDevice9SetTransform(D3DTS_VIEW, &identity);
  Direct3DDevice9SetTransform(D3DTS_PROJECTION, &identity);
  SetCachedZEnableD3D9(0);
  D3DLIGHT9 light{};
  light.Type = D3DLIGHT_DIRECTIONAL;
  light.Diffuse = {brightness, brightness, brightness, 1};
  light.Direction = {0, 0, 1};
  for (int i = 1; i < 8; ++i) SetCachedLightEnableD3D9(i, 0);
  if (SetCachedLightD3D9(0, &light) != 0 || SetCachedLightEnableD3D9(0, 1) != 0) return none;

  D3D9BlendDescription d = Prefilled();
  int i[4] = {}, specular = 0;
  if (MV1SetupMaterialD3D9(&i[0], &i[1], &i[2], &i[3], &d, mesh, &specular) != 1 ||
      MV1SetupTextureStagesD3D9(base, &d, mesh, 0, specular) != 0 ||
      MV1LightVerticesOnCpuD3D9(mesh, list, 0, nullptr) != 0) {
    return none;
  }
  const D3DCOLOR clear = 0xFF000000u | background * 0x010101u;
  if (Direct3DDevice9Clear(0, nullptr, D3DCLEAR_TARGET, clear, 1.0f, 0) != D3D_OK) return none;
  const DWORD fvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | (4u << D3DFVF_TEXCOUNT_SHIFT) |
                    D3DFVF_TEXCOORDSIZE4(0) | D3DFVF_TEXCOORDSIZE4(1) | D3DFVF_TEXCOORDSIZE4(2) |
                    D3DFVF_TEXCOORDSIZE4(3);
  if (SetCachedFvfD3D9(fvf) != 0) return none;
  ResetCachedVertexShaderD3D9(0);
  ResetCachedPixelShaderD3D9(0);
  if (Direct3DDevice9DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 3, 1, list->indices, D3DFMT_INDEX16, array, 96) !=
      D3D_OK) {
    return none;
  }
  const d3d9_run::Readback frame = d3d9_run::ReadTarget();
  if (frame.width <= 0) return none;
  const std::uint32_t pixel = frame.At(frame.width / 2, frame.height / 2);
  return {static_cast<int>((pixel >> 16) & 0xFF), static_cast<int>((pixel >> 8) & 0xFF),
          static_cast<int>(pixel & 0xFF)};
}

void ExpectGrey(const std::vector<int>& pixel, int grey) {
  ASSERT_EQ(pixel.size(), 3u);
  for (int channel : pixel) EXPECT_NEAR(channel, grey, 2);
}

// A toon 1 mesh without gradation textures, specular-gradation flag 1:
// the light's brightness b becomes the gradation coordinate and the pixel
// the stepped ramp's value there (four steps of 64 texels: 0, 85, 170,
// 255): b = 0.6 reads texels 153/154 -> 170, b = 0.3 reads 76/77 -> 85,
// b = 0.9 -> 255. With temp support the ramp goes to TMP and comes back
// added to the specular gradation's black (no light specular); on a device
// without it the specular gradation's black is added straight. The
// material's alpha byte 254 over black takes at most 1 off.
void DrawRampCases(Model* model, ModelMesh* mesh, ModelBase* base, ModelBaseTriangleList* list) {
  mesh->material->base->type = 1;
  mesh->material->gradBlendType = 0;
  mesh->material->specularGradFlag = 1;
  mesh->material->diffuseTextureCount = 0;
  mesh->base->culling = 0;
  struct Case {
    float brightness;
    int expected;
  } cases[] = {{0.6f, 170}, {0.3f, 85}, {0.9f, 255}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.brightness);
    ExpectGrey(DrawToonFrame(model, mesh, base, list, c.brightness, 0), c.expected);
  }
}

TEST_F(D3D9ModelSetupTest, AToonMeshDrawsTheRampColourItsLightingSelects) {
  ASSERT_NO_FATAL_FAILURE(StartWithModel());
  ASSERT_EQ(D3D9Start.TssArgTemp, 1);
  DrawRampCases(model_, mesh_, base_, list_);
}

TEST_F(D3D9ModelSetupTest, AToonMeshDrawsTheRampColourWithoutTheTempRegister) {
  Platform::Direct3D9Profile profile;
  profile.noTssArgTemp = true;
  Offer(profile);
  ASSERT_NO_FATAL_FAILURE(StartWithModel());
  ASSERT_EQ(D3D9Start.TssArgTemp, 0);
  DrawRampCases(model_, mesh_, base_, list_);
}

// Flag 0 with temp support: the combining stage BLENDCURRENTALPHA(CUR, TMP)
// takes the specular gradation's black by the current alpha 254/255, the
// pass-through after it lets the factor stage run, and the factor's alpha
// 128 halves the opacity: over white, 0.996 x 0.502 = 0.5 of the source
// (about 0.3 of the ramp's 170 leaks through the 1/255) and 0.5 of 255
// give 128. Were the cascade to end at the stage after the combining one,
// the source would be nearly opaque black (1).
TEST_F(D3D9ModelSetupTest, TheFactorOpacityStillAppliesAfterTheTempCascade) {
  ASSERT_NO_FATAL_FAILURE(StartWithModel());
  MakeToon(1);
  material_->specularGradFlag = 0;
  material_->diffuseTextureCount = 0;
  material_->blendParam = 128;
  mesh_->base->culling = 0;
  D3D9Start.TssArgTemp = 1;
  ExpectGrey(DrawToonFrame(model_, mesh_, base_, list_, 0.6f, 255), 128);
}

}  // namespace

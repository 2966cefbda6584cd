// Drawing model meshes on Direct3D 9 (headless, "d3d9.dll" offered through
// the test seam), pixels read back from the target.
//
// The scene, worked by hand: the view is the identity (the camera at the
// origin looking along +z) and the projection an explicit orthographic one,
// x / 8 and y / 6 to clip space, z / 20 + 0.5 to depth. On the 640 x 480
// target one world unit is 40 pixels either way and world (0, 0) is pixel
// (320, 240): a point (x, y) lands on pixel (320 + 40 x, 240 - 40 y).
// Quads lie in the plane z = 0 with normals (0, 0, -1), toward the camera.
// The one light is directional along (0, 0.6, 0.8), white, without ambient
// or specular: N . L = -(0, 0.6, 0.8) . (0, 0, -1) = 0.8. A white material
// (ambient, specular and emissive 0) lit by it is 0.8 x 255 = 204 in each
// channel, on a target cleared to black. Depth testing is off.
//
// The programmable cases fill slots of the model shader tables with a test
// vertex program of the layer (ModelTestVertexShaderD3D9: matrices from
// register 94, then the view and the projection, white) and the base set's
// untextured pixel program. With lighting off, no fog, no shadow map and a
// material without specular, texture, bump or toon settings, the running
// indexes are 0 except the vertex type: vertex index 320 x type (slot 4 x
// type of the 12-entry unlit vertex table) and pixel index 0 (slot 0 of the
// 5-entry unlit pixel table).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "D3D9/MdGraphicsD3D9.h"
#include "D3D9/MdGraphicsD3D9Shader.h"
#include "D3D9/MdGraphicsD3D9State.h"
#include "D3D9/MdGraphicsD3D9Wrap.h"
#include "D3D9/MdModelD3D9.h"
#include "D3D9RunSupport.h"
#include "MdGraphics.h"
#include "MdGraphicsResource.h"
#include "MdGraphicsScreen.h"
#include "MdGraphicsState.h"
#include "MdMath.h"
#include "MdModel.h"
#include "ModelFixture.h"
#include "ShaderDescriptor.h"
#include "ShaderTable.h"

namespace MD_FILE_LOCAL {

using namespace MdLib;
using model_fixture::BaseSpec;
using model_fixture::CreateModel;
using model_fixture::CreateModelBase;
using model_fixture::FrameSpec;
using model_fixture::ListSpec;
using model_fixture::MaterialSpec;
using model_fixture::MeshSpec;

constexpr int kLit = 204;

// Pixel (320 + 40 x, 240 - 40 y) of world point (x, y).
int PixelX(float x) { return static_cast<int>(std::lround(320.0f + 40.0f * x)); }
int PixelY(float y) { return static_cast<int>(std::lround(240.0f - 40.0f * y)); }

Mat3x4F Translation(float x, float y, float z) {
  Mat3x4F m{};
  m.m[0][0] = m.m[1][1] = m.m[2][2] = 1.0f;
  m.m[0][3] = x;
  m.m[1][3] = y;
  m.m[2][3] = z;
  return m;
}

Mat3x4D ToDouble(const Mat3x4F& f) {
  Mat3x4D d{};
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 4; ++c) d.m[r][c] = f.m[r][c];
  }
  return d;
}

// ---- CPU skinning, on records made here ---------------------------------------------

// The frame's bone table: B0 moves by (+2, 0, 0), B1 by (-2, 0, 0) (their
// double matrices by +3 and -3, so that a result shows which precision it
// came from), B2 maps (x, y, z) to (-2y, 2x, 2z + 1): a quarter turn about z
// with scale 2, rows of squared length 4.
struct SkinScene {
  ModelBoneMatrix bones[3];
  ModelBoneMatrix* table[3];
  ModelBaseFrame baseFrame{};
  ModelFrame frame{};
  SkinScene() {
    bones[0].matrix = Translation(2, 0, 0);
    bones[0].matrixD = ToDouble(Translation(3, 0, 0));
    bones[1].matrix = Translation(-2, 0, 0);
    bones[1].matrixD = ToDouble(Translation(-3, 0, 0));
    Mat3x4F turn{};
    turn.m[0][1] = -2.0f;
    turn.m[1][0] = 2.0f;
    turn.m[2][2] = 2.0f;
    turn.m[2][3] = 1.0f;
    bones[2].matrix = turn;
    bones[2].matrixD = ToDouble(turn);
    for (int i = 0; i < 3; ++i) table[i] = &bones[i];
    baseFrame.boneCount = 3;
    frame.base = &baseFrame;
    frame.bones = table;
  }
};

struct Pair {
  std::int32_t bone;
  float weight;
};

struct SkinCase {
  const char* name;
  int type;
  std::vector<std::int32_t> listBones;  // places in the frame's table (types 1 and 2)
  std::vector<Pair> pairs;
  bool shaped;                          // shape position (5, 5, 5) in place of the record's
  bool precise;
  int stride;                           // of the skin records
  int result;
  Vec3F position, normal;
  int nonUnit;
};

// One vertex: record position (1, 2, 3), normal (0, 0, 1).
TEST(D3D9ModelSkinTest, RecordsAreBlendedIntoTheCpuVerticesByTheirBones) {
  const SkinCase cases[] = {
      // Halves of +2 and -2 cancel: the rest position.
      {"HalvesBetweenOpposedBonesStayAtRest", MODEL_VERTEX_SKIN_4, {0, 1}, {{0, 0.5f}, {1, 0.5f}, {0, 0}, {0, 0}},
       false, false, 64, 0, {1, 2, 3}, {0, 0, 1}, 0},
      // List bone 1 is frame bone 0 (+2); the second pair is not read.
      {"FirstWeightOneTakesThatBoneAlone", MODEL_VERTEX_SKIN_4, {1, 0}, {{1, 1.0f}, {0, 0.5f}, {0, 0}, {0, 0}},
       false, false, 64, 0, {3, 2, 3}, {0, 0, 1}, 0},
      // The eighth pair carries the other half.
      {"EightWeightsReachTheLastPair", MODEL_VERTEX_SKIN_8, {0, 1},
       {{0, 0.5f}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {1, 0.5f}}, false, false, 96, 0, {1, 2, 3},
       {0, 0, 1}, 0},
      // 0.25 x (3, 2, 3) + 0.75 x (-1, 2, 3) = (0, 2, 3); the pair after -1
      // is not read. The frame's table holds B2, so the scale flag is set.
      {"FreeWeightsStopAtMinusOne", MODEL_VERTEX_SKIN_FREE, {}, {{0, 0.25f}, {1, 0.75f}, {-1, 0}, {2, 5.0f}}, false,
       false, 64, 0, {0, 2, 3}, {0, 0, 1}, 1},
      // (-2 x 2, 2 x 1, 2 x 3 + 1); the normal turns and scales, without
      // translation and without being normalised again.
      {"ATurnedScaledBoneMovesTheNormalWithoutTranslation", MODEL_VERTEX_SKIN_FREE, {}, {{2, 1.0f}, {-1, 0}},
       false, false, 48, 0, {-4, 2, 7}, {0, 0, 2}, 1},
      {"ScaledListBonesSetTheFlag", MODEL_VERTEX_SKIN_4, {0, 2}, {{0, 1.0f}, {0, 0}, {0, 0}, {0, 0}}, false, false,
       64, 0, {3, 2, 3}, {0, 0, 1}, 1},
      {"ShapePositionsReplaceTheRecords", MODEL_VERTEX_SKIN_4, {0, 1}, {{0, 1.0f}, {0, 0}, {0, 0}, {0, 0}}, true,
       false, 64, 0, {7, 5, 5}, {0, 0, 1}, 0},
      {"DoublePrecisionBlendsTheDoubleMatrices", MODEL_VERTEX_SKIN_4, {0, 1},
       {{0, 0.75f}, {1, 0.25f}, {0, 0}, {0, 0}}, false, true, 64, 0, {2.5f, 2, 3}, {0, 0, 1}, 0},
      {"ABoneOutsideTheListFails", MODEL_VERTEX_SKIN_4, {0, 1}, {{0, 0.5f}, {2, 0.5f}, {0, 0}, {0, 0}}, false,
       false, 64, -1, {}, {}, 0},
      {"AFreeBoneOutsideTheFrameFails", MODEL_VERTEX_SKIN_FREE, {}, {{0, 0.5f}, {3, 0.5f}}, false, false, 48, -1,
       {}, {}, 0},
      {"AListBoneOutsideTheFrameFails", MODEL_VERTEX_SKIN_4, {0, 5}, {{0, 1.0f}, {0, 0}, {0, 0}, {0, 0}}, false,
       false, 64, -1, {}, {}, 0},
      // Eight pairs need 28 + 64 bytes.
      {"ARecordTooShortForItsPairsFails", MODEL_VERTEX_SKIN_8, {0, 1},
       {{0, 1.0f}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}}, false, false, 64, -1, {}, {}, 0},
      {"ARigidListIsNotSkinned", MODEL_VERTEX_RIGID, {}, {{0, 1.0f}}, false, false, 48, -1, {}, {}, 0},
  };
  for (const SkinCase& c : cases) {
    SCOPED_TRACE(c.name);
    SkinScene scene;
    std::vector<unsigned char> records(static_cast<std::size_t>(c.stride) + 128 + 16, 0);
    unsigned char* record = records.data() + (16 - reinterpret_cast<std::uintptr_t>(records.data()) % 16) % 16;
    const Vec3F position{1, 2, 3}, normal{0, 0, 1};
    std::memcpy(record, &position, sizeof position);
    std::memcpy(record + offsetof(ModelSkinFreeVertex, normal), &normal, sizeof normal);
    for (std::size_t p = 0; p < c.pairs.size(); ++p) {
      std::memcpy(record + offsetof(ModelSkinFreeVertex, weights) + 8 * p, &c.pairs[p], 8);
    }
    // The CPU vertex: 80 bytes (one texture set), position and normal
    // first; the rest must stay as it was.
    std::vector<unsigned char> cpu(80, 0xAB);
    std::vector<std::int32_t> listBones = c.listBones;
    ModelBaseTriangleList list{};
    list.vertexType = c.type;
    list.vertexCount = 1;
    list.positions = record;
    list.positionStride = c.stride;
    list.boneCount = static_cast<int>(listBones.size());
    list.bones = listBones.empty() ? nullptr : listBones.data();
    list.maxBoneWeights = static_cast<int>(c.pairs.size());
    list.cpuVertexStride = 80;
    list.apiBlock[0] = cpu.data();
    const Vec3F shape{5, 5, 5};

    SetMatrixDoublePrecisionFlag(c.precise ? 1 : 0);
    int nonUnit = -1;
    const int result = MV1SkinOnCpuD3D9(&scene.frame, &list, c.shaped ? &shape : nullptr, &nonUnit);
    SetMatrixDoublePrecisionFlag(0);
    ASSERT_EQ(result, c.result);
    if (c.result != 0) continue;
    float out[6];
    std::memcpy(out, cpu.data(), sizeof out);
    const float expected[6] = {c.position.x, c.position.y, c.position.z, c.normal.x, c.normal.y, c.normal.z};
    for (int k = 0; k < 6; ++k) EXPECT_NEAR(out[k], expected[k], 1e-5f) << "component " << k;
    for (std::size_t k = 24; k < cpu.size(); ++k) ASSERT_EQ(cpu[k], 0xAB) << "byte " << k;
    EXPECT_EQ(nonUnit, c.nonUnit);
  }
}

// ---- drawing ---------------------------------------------------------------------------

// The layer's bytes of a program of its registry.
std::vector<unsigned char> Program(Platform::D3D11::ShaderStage stage, const std::string& name,
                                   std::vector<std::string> defines, std::vector<Platform::D3D11::ShaderInput> inputs) {
  Platform::D3D11::ShaderDescriptor d;
  d.stage = stage;
  d.program = name;
  d.defines = std::move(defines);
  d.inputs = std::move(inputs);
  return Platform::D3D11::BuildShaderDescriptor(d);
}

std::vector<unsigned char> MemberCode(const std::string& name) {
  for (const MdShaderTool::FilterShaderMember& member : MdShaderTool::D3D9BaseShaderMembers()) {
    if (member.name == name) return Platform::D3D11::BuildShaderDescriptor(member.descriptor);
  }
  ADD_FAILURE() << "no member " << name;
  return {};
}

class D3D9ModelDrawTest : public d3d9_run::D3D9RunTest {
 protected:
  void TearDown() override {
    // Tables the test owns leave the records before the handles go.
    for (ModelFrame* frame : ownedBones_) frame->bones = nullptr;
    for (Model* model : ownedCopies_) model->multiInstanceMatrices = nullptr;
    SetMatrixDoublePrecisionFlag(0);
    MV1TermModule();
    D3D9RunTest::TearDown();  // the end releases the shader objects made
    for (const Filled& f : filled_) ModelShadersD3D9[f.table][f.slot] = ModelShaderEntryD3D9{};
  }

  // The library with shaders, the model module, the scene and the light.
  // Call through ASSERT_NO_FATAL_FAILURE.
  void Start() {
    ASSERT_NO_FATAL_FAILURE(StartWithShaders());
    ASSERT_EQ(MV1InitModule(), 0);
    Mat4D view{};
    SetIdentityMat4D(&view);
    SetViewTransform(&view);
    Mat4D projection{};
    projection.m[0][0] = 1.0 / 8.0;
    projection.m[1][1] = 1.0 / 6.0;
    projection.m[2][2] = 1.0 / 20.0;
    projection.m[3][2] = 0.5;
    projection.m[3][3] = 1.0;
    SetProjectionTransform(&projection);

    LightRecord* light = LookupLightRecord(DrawTransforms.defaultLight);
    ASSERT_NE(light, nullptr);
    LightParams params{};
    params.type = LIGHT_TYPE_DIRECTIONAL;
    params.diffuse[0] = params.diffuse[1] = params.diffuse[2] = params.diffuse[3] = 1.0f;
    params.direction = Vec3F{0.0f, 0.6f, 0.8f};
    light->params = params;
    light->changed = 1;
    DrawTransforms.lightsChanged = 1;
    ClearTarget();
  }

  static void ClearTarget() {
    IDirect3DSurface9* target = D3D9State.renderTargetSurface[0];
    if (target == nullptr) target = D3D9Start.BackBuffer;
    Direct3DDevice9ColorFill(target, nullptr, D3DCOLOR_ARGB(255, 0, 0, 0));
  }

  // A base of one frame (never culled) with one mesh of the given lists,
  // four mesh vertices and one texture set, and one white material; with
  // shapes, the frame has those shape records or, without any, a
  // placeholder of the base's.
  static int QuadBase(std::vector<ListSpec> lists, bool multiInstance = false, bool shapes = false,
                      std::vector<model_fixture::ShapeSpec> shapeRecords = {}) {
    MeshSpec mesh;
    mesh.vertices = 4;
    mesh.textureSets = 1;
    mesh.lists = std::move(lists);
    FrameSpec frame;
    frame.meshes = {mesh};
    frame.neverCull = true;
    frame.shapes = shapes;
    frame.shapeRecords = std::move(shapeRecords);
    BaseSpec spec;
    spec.frames = {frame};
    spec.materials = {MaterialSpec{}};
    spec.multiInstance = multiInstance;
    spec.shapeCount = shapes && frame.shapeRecords.empty() ? 1 : 0;
    return CreateModelBase(spec);
  }

  static ListSpec Quad(int type, int bones = 0, int copies = 1) {
    ListSpec list;
    list.vertexType = type;
    list.vertices = 4;
    list.indices = {0, 1, 2, 2, 1, 3};
    list.boneCount = bones;
    list.maxCopies = copies;
    return list;
  }

  // Puts list `index` of the base's mesh on the quad from (x0, y0) to (x1,
  // y1) at z = 0 (vertex 0 the top left, 3 the bottom right), and the
  // frame's position records 0..3 (those of mesh vertices 0..3, where shapes
  // start from) there too; every normal of the frame and of the skin records
  // points at the camera.
  static void PlaceQuad(ModelBase* base, int index, float x0, float y0, float x1, float y1) {
    ModelBaseTriangleList& list = base->triangleLists[index];
    auto* records = static_cast<unsigned char*>(list.positions);
    records += (16 - reinterpret_cast<std::uintptr_t>(records) % 16) % 16;
    const Vec3F corners[4] = {{x0, y0, 0}, {x1, y0, 0}, {x0, y1, 0}, {x1, y1, 0}};
    const Vec3F towardCamera{0, 0, -1};
    for (int v = 0; v < 4; ++v) {
      unsigned char* record = records + static_cast<std::size_t>(v) * static_cast<std::size_t>(list.positionStride);
      std::memcpy(record, &corners[v], sizeof(Vec3F));
      if (list.vertexType != MODEL_VERTEX_RIGID) {
        std::memcpy(record + offsetof(ModelSkinFreeVertex, normal), &towardCamera, sizeof(Vec3F));
      }
    }
    ModelBaseFrame& frame = base->frames[0];
    for (int i = 0; i < frame.normalCount; ++i) frame.normals[i].normal = towardCamera;
    for (int i = 0; i < 4 && i < frame.positionCount; ++i) {
      std::memcpy(static_cast<unsigned char*>(frame.positions) + static_cast<std::size_t>(i) * frame.positionStride,
                  &corners[i], sizeof(Vec3F));
    }
  }

  // A model of a base of one rigid quad from (-1, 1) to (1, -1); null when
  // it cannot be made.
  static Model* RigidQuadModel() {
    const int baseHandle = QuadBase({Quad(MODEL_VERTEX_RIGID)});
    if (baseHandle < 0) return nullptr;
    PlaceQuad(MV1GetModelBase(baseHandle), 0, -1, 1, 1, -1);
    return MV1GetModel(CreateModel(baseHandle));
  }

  // Gives every vertex of a four-bone quad list the same four pairs.
  static void PutPairs(ModelBaseTriangleList& list, const std::array<Pair, 4>& pairs) {
    auto* records = static_cast<unsigned char*>(list.positions);
    records += (16 - reinterpret_cast<std::uintptr_t>(records) % 16) % 16;
    for (int v = 0; v < 4; ++v) {
      std::memcpy(records + static_cast<std::size_t>(v) * list.positionStride + offsetof(ModelSkinFreeVertex, weights),
                  pairs.data(), sizeof(Pair) * pairs.size());
    }
  }

  // Draws the model's first mesh as a model draw would: the draw start, the
  // draw material worked out, then the mesh. The draw calls it made.
  static int DrawMesh(Model* model, int triangleList = -1) {
    model->zEnable = 0;
    MV1RefreshDrawMaterial(&model->frames[0], nullptr);
    MV1BeginModelDraw(model);
    const int before = GraphicsSystem.drawCallCount;
    MV1DrawMeshD3D9(&model->meshes[0], triangleList);
    return GraphicsSystem.drawCallCount - before;
  }

  static int Red(const d3d9_run::Readback& r, float x, float y) { return r.Red(PixelX(x), PixelY(y)); }

  // Fills the vertex slot of index `vertexIndex` with the test program and
  // the pixel slot of index 0 with the base set's untextured program.
  void FillShaders(int vertexIndex, bool rigid) {
    using Platform::D3D11::ShaderStage;
    std::vector<Platform::D3D11::ShaderInput> inputs = {{"POSITION", 0, 3}};
    if (!rigid) {
      inputs.push_back({"BLENDINDICES", 0, 4});
      inputs.push_back({"BLENDWEIGHT", 0, 4});
    }
    codes_.push_back(Program(ShaderStage::kVertex, "ModelTestVertexShaderD3D9",
                             rigid ? std::vector<std::string>{"RIGID"} : std::vector<std::string>{}, inputs));
    const ModelShaderSlotD3D9 vertex = ModelVertexShaderSlotD3D9(vertexIndex, D3D9Start.VertexShader30);
    ASSERT_EQ(vertex.Table, ModelShaderVertexUnlit);
    Fill(vertex, codes_.back());
    codes_.push_back(MemberCode("ps_nonetex_type0_ach0.pso"));
    const ModelShaderSlotD3D9 pixel = ModelPixelShaderSlotD3D9(0, D3D9Start.PixelShader30);
    ASSERT_EQ(pixel.Table, ModelShaderPixelUnlit);
    Fill(pixel, codes_.back());
  }

  void Fill(ModelShaderSlotD3D9 slot, const std::vector<unsigned char>& code) {
    ModelShaderEntryD3D9& e = ModelShadersD3D9[slot.Table][slot.Slot];
    e.Code = code.data();
    e.CodeSize = static_cast<std::uint32_t>(code.size());
    filled_.push_back({slot.Table, slot.Slot});
  }

  struct Filled {
    int table, slot;
  };
  std::vector<Filled> filled_;
  std::vector<std::vector<unsigned char>> codes_ = std::vector<std::vector<unsigned char>>();
  std::vector<ModelFrame*> ownedBones_;
  std::vector<Model*> ownedCopies_;
};

// The quad from (-1, 1) to (1, -1) on a frame moved by (x, 0, 0): pixels
// 280 + 40 x .. 359 + 40 x across, 200..279 down. Base buffers without a
// model shader for them leave the list on the fixed pipeline all the same,
// as in a running game, whose model shader tables are empty.
TEST_F(D3D9ModelDrawTest, ARigidMeshUnderOneLightDrawsOnTheFixedPipelineLitByNDotL) {
  ASSERT_NO_FATAL_FAILURE(Start());
  struct Case {
    const char* name;
    bool buffers;
    int frameX;
  };
  const Case cases[] = {
      {"WithoutBuffers", false, 0},
      {"BuffersButNoModelShaders", true, 0},
      {"FrameMovedOneUnit", false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int baseHandle = QuadBase({Quad(MODEL_VERTEX_RIGID)});
    ASSERT_GE(baseHandle, 0);
    ModelBase* base = MV1GetModelBase(baseHandle);
    PlaceQuad(base, 0, -1, 1, 1, -1);
    Model* model = MV1GetModel(CreateModel(baseHandle));
    ASSERT_NE(model, nullptr);
    if (c.buffers) {
      MV1SetupModelBaseVertexBuffersD3D9(baseHandle, 1, 0);
      ASSERT_NE(base->triangleLists[0].node, nullptr);
    }
    model->frames[0].localToWorld = Translation(static_cast<float>(c.frameX), 0, 0);

    ClearTarget();
    EXPECT_EQ(DrawMesh(model), 1);
    // Drawn from the CPU vertex array with the frame's world on the device.
    EXPECT_NE(base->triangleLists[0].apiBlock[0], nullptr);
    EXPECT_EQ(ModelModule.identityWorld, 0);
    const d3d9_run::Readback r = d3d9_run::ReadTarget();
    ASSERT_EQ(r.width, 640);
    const int shift = 40 * c.frameX;
    const std::uint32_t centre = r.At(320 + shift, 240);
    for (int channel : {16, 8, 0}) EXPECT_NEAR(static_cast<int>((centre >> channel) & 0xFF), kLit, 2) << channel;
    // The quad's edges: inside lit, outside black.
    EXPECT_NEAR(r.Red(281 + shift, 201), kLit, 2);
    EXPECT_NEAR(r.Red(358 + shift, 278), kLit, 2);
    EXPECT_EQ(r.At(278 + shift, 240), 0u);
    EXPECT_EQ(r.At(361 + shift, 240), 0u);
  }
}

// On a mesh of one triangle list: -1 and 0 draw it, any other index nothing.
TEST_F(D3D9ModelDrawTest, TheListArgumentPicksOneListOrAll) {
  ASSERT_NO_FATAL_FAILURE(Start());
  Model* model = RigidQuadModel();
  ASSERT_NE(model, nullptr);
  struct Case {
    int list;
    int draws;
  };
  for (const Case c : {Case{2, 0}, Case{1, 0}, Case{-2, 0}, Case{-1, 1}, Case{0, 1}}) {
    SCOPED_TRACE(c.list);
    ClearTarget();
    EXPECT_EQ(DrawMesh(model, c.list), c.draws);
    EXPECT_NEAR(d3d9_run::ReadTarget().Red(320, 240), c.draws != 0 ? kLit : 0, 2);
  }
}

// A four-weight list whose vertices hang on two bones, moved by (+2, 0, 0)
// and (-2, 0, 0): skinned on the CPU, drawn with an identity world.
TEST_F(D3D9ModelDrawTest, SkinnedVerticesAreBlendedOnTheCpuAndDrawnInWorldSpace) {
  ASSERT_NO_FATAL_FAILURE(Start());
  struct Case {
    const char* name;
    float w0, w1;
    float centreX;  // where the quad's middle lands
  };
  const Case cases[] = {
      {"HalvesStayAtRest", 0.5f, 0.5f, 0.0f},
      {"AllOnTheFirstBone", 1.0f, 0.0f, 2.0f},
      {"QuarterAndThreeQuarters", 0.25f, 0.75f, -1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int baseHandle = QuadBase({Quad(MODEL_VERTEX_SKIN_4, 2)});
    ASSERT_GE(baseHandle, 0);
    ModelBase* base = MV1GetModelBase(baseHandle);
    // A quad of half size 0.4 about the origin.
    PlaceQuad(base, 0, -0.4f, 0.4f, 0.4f, -0.4f);
    ModelBaseTriangleList& list = base->triangleLists[0];
    std::vector<std::int32_t> listBones = {0, 1};
    list.bones = listBones.data();
    PutPairs(list, {{{0, c.w0}, {1, c.w1}, {0, 0.0f}, {0, 0.0f}}});
    base->frames[0].boneCount = 2;
    ModelBoneMatrix bones[2];
    bones[0].matrix = Translation(2, 0, 0);
    bones[1].matrix = Translation(-2, 0, 0);
    ModelBoneMatrix* table[2] = {&bones[0], &bones[1]};
    Model* model = MV1GetModel(CreateModel(baseHandle));
    ASSERT_NE(model, nullptr);
    model->frames[0].bones = table;
    // The frame's own world would move the quad if the device kept it.
    model->frames[0].localToWorld = Translation(0, 3, 0);

    ClearTarget();
    EXPECT_EQ(DrawMesh(model), 1);
    EXPECT_EQ(ModelModule.identityWorld, 1);
    const d3d9_run::Readback r = d3d9_run::ReadTarget();
    for (float x : {-2.0f, -1.0f, 0.0f, 1.0f, 2.0f}) {
      EXPECT_NEAR(Red(r, x, 0), x == c.centreX ? kLit : 0, 2) << "x " << x;
    }
    // The tables live on this stack: the records let go of them.
    model->frames[0].bones = nullptr;
    list.bones = nullptr;
  }
}

// ---- the outline ---------------------------------------------------------------------

// The outline pass runs after the main pass for toon materials (kinds 1 and
// 2) with a width or a minimum, unless the model switches it off; the
// device's lighting comes back on after it whenever the pass was allowed
// (the toon material had switched it off), drawn or not.
TEST_F(D3D9ModelDrawTest, TheOutlinePassFollowsToonMaterialsAndPutsTheLightingBack) {
  ASSERT_NO_FATAL_FAILURE(Start());
  struct Case {
    const char* name;
    int type;
    float width, minimum;
    int outlineOff, skipMain;
    int draws, lightingAfter;
  };
  const Case cases[] = {
      {"ToonWithAWidth", 1, 0.1f, 0.0f, 0, 0, 2, 1},
      {"SecondToonKind", 2, 0.1f, 0.0f, 0, 0, 2, 1},
      {"AMinimumAlone", 1, 0.0f, 2.0f, 0, 0, 2, 1},
      {"NeitherWidthNorMinimum", 1, 0.0f, 0.0f, 0, 0, 1, 1},
      {"SwitchedOff", 1, 0.1f, 0.0f, 1, 0, 1, 0},
      {"NotAToon", 0, 0.1f, 0.0f, 0, 0, 1, 1},
      {"OutlineOnly", 1, 0.1f, 0.0f, 0, 1, 1, 1},
  };
  ListSpec quad = Quad(MODEL_VERTEX_RIGID);
  quad.outlineIndices = {0, 1, 2, 2, 1, 3};
  const int baseHandle = QuadBase({quad});
  ASSERT_GE(baseHandle, 0);
  ModelBase* base = MV1GetModelBase(baseHandle);
  PlaceQuad(base, 0, -1, 1, 1, -1);
  Model* model = MV1GetModel(CreateModel(baseHandle));
  ASSERT_NE(model, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    base->materials[0].type = c.type;
    model->materials[0].outlineWidth = c.width;
    model->materials[0].outlineMinWidth = c.minimum;
    model->outlineOff[0] = static_cast<std::uint8_t>(c.outlineOff);
    model->skipMainPass = static_cast<std::uint8_t>(c.skipMain);
    EXPECT_EQ(DrawMesh(model), c.draws);
    EXPECT_EQ(D3D9State.lightingEnable, c.lightingAfter);
  }
}

// On the fixed pipeline the outline is drawn unlit from its records, so
// each record carries the outline colour, here (1, 0.5, 0): (255, 128, 0)
// through the white plain stage. The records follow the vertices as this
// draw places them: a skinned quad moved by its bone to x = 2 has its
// outline there too, whether the main pass skinned it first or the outline
// pass alone draws. The outline indices wind the other way round, as an
// outline's hull does, so that the outline's front culling keeps them.
TEST_F(D3D9ModelDrawTest, AFixedPipelineOutlineHasItsColourWhereTheVerticesAreDrawn) {
  ASSERT_NO_FATAL_FAILURE(Start());
  struct Case {
    const char* name;
    int type;
    int skipMain;
    int draws;
    float centreX;  // where the quad and its outline land
  };
  const Case cases[] = {
      {"RigidOutlineOnly", MODEL_VERTEX_RIGID, 1, 1, 0.0f},
      {"RigidAfterItsMainPass", MODEL_VERTEX_RIGID, 0, 2, 0.0f},
      {"SkinnedOutlineOnly", MODEL_VERTEX_SKIN_4, 1, 1, 2.0f},
      {"SkinnedAfterItsMainPass", MODEL_VERTEX_SKIN_4, 0, 2, 2.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ListSpec quad = Quad(c.type, c.type == MODEL_VERTEX_RIGID ? 0 : 1);
    quad.outlineIndices = {0, 2, 1, 2, 3, 1};
    const int baseHandle = QuadBase({quad});
    ASSERT_GE(baseHandle, 0);
    ModelBase* base = MV1GetModelBase(baseHandle);
    PlaceQuad(base, 0, -0.4f, 0.4f, 0.4f, -0.4f);
    base->materials[0].type = 1;
    ModelBaseTriangleList& list = base->triangleLists[0];
    std::vector<std::int32_t> listBones = {0};
    ModelBoneMatrix bone{};
    bone.matrix = Translation(2, 0, 0);
    ModelBoneMatrix* table[1] = {&bone};
    if (c.type != MODEL_VERTEX_RIGID) {
      list.bones = listBones.data();
      PutPairs(list, {{{0, 1.0f}, {0, 0.0f}, {0, 0.0f}, {0, 0.0f}}});
      base->frames[0].boneCount = 1;
    }
    Model* model = MV1GetModel(CreateModel(baseHandle));
    ASSERT_NE(model, nullptr);
    if (c.type != MODEL_VERTEX_RIGID) model->frames[0].bones = table;
    ModelMaterial& material = model->materials[0];
    material.outlineWidth = 0.25f;
    material.outlineColor[0] = 1.0f;
    material.outlineColor[1] = 0.5f;
    material.outlineColor[2] = 0.0f;
    material.outlineColor[3] = 1.0f;
    model->skipMainPass = static_cast<std::uint8_t>(c.skipMain);

    ClearTarget();
    EXPECT_EQ(DrawMesh(model), c.draws);
    const d3d9_run::Readback r = d3d9_run::ReadTarget();
    const int x = PixelX(c.centreX), y = PixelY(0);
    EXPECT_NEAR(r.Red(x, y), 255, 2);
    EXPECT_NEAR(r.Green(x, y), 128, 2);
    EXPECT_NEAR(r.Blue(x, y), 0, 2);
    const float elsewhere = c.centreX == 0.0f ? 2.0f : 0.0f;
    EXPECT_EQ(Red(r, elsewhere, 0), 0);
    // The tables live on this stack: the records let go of them.
    model->frames[0].bones = nullptr;
    list.bones = nullptr;
  }
}

// The outline material receives the width widened to the minimum on
// screen: 40 pixels a unit, so a width w covers 40 w pixels; below the
// minimum m (1.125 when unset) it becomes w x m / (40 w), and below 1e-8
// pixels w x 1e7. The outline material hands it to the vertex programs in
// vertex float register 42 of the model's constant area (2).
TEST_F(D3D9ModelDrawTest, TheOutlineIsWidenedToItsMinimumOnScreen) {
  ASSERT_NO_FATAL_FAILURE(Start());
  struct Case {
    const char* name;
    float width, minimum;
    float expected;
  };
  const Case cases[] = {
      {"NarrowerThanTheMinimum", 0.01f, 2.0f, 0.05f},        // 0.4 px < 2: 0.01 x 2 / 0.4
      {"WideEnough", 0.1f, 2.0f, 0.1f},                      // 4 px
      {"UnsetMinimum", 0.01f, 0.0f, 0.028125f},              // 0.01 x 1.125 / 0.4
      {"BelowOneHundredMillionth", 1e-11f, 2.0f, 1e-4f},     // 4e-10 px: 1e-11 x 1e7
  };
  ListSpec quad = Quad(MODEL_VERTEX_RIGID);
  quad.outlineIndices = {0, 1, 2};
  const int baseHandle = QuadBase({quad});
  ASSERT_GE(baseHandle, 0);
  ModelBase* base = MV1GetModelBase(baseHandle);
  PlaceQuad(base, 0, -1, 1, 1, -1);
  base->materials[0].type = 1;
  Model* model = MV1GetModel(CreateModel(baseHandle));
  ASSERT_NE(model, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model->materials[0].outlineWidth = c.width;
    model->materials[0].outlineMinWidth = c.minimum;
    EXPECT_EQ(DrawMesh(model), 2);
    float width = 0.0f;
    std::memcpy(&width, &ShaderConstantsD3D9.Areas[0][2].Values[42 * 16], sizeof width);
    EXPECT_NEAR(width, c.expected, c.expected * 1e-4f);
  }
}

// ---- the programmable way --------------------------------------------------------------

// Ten copies of a rigid quad of half size 0.25, copy c moved to x = c - 5,
// with four copies a draw: draws of 4, 4 and 2 copies, three draw calls.
// The matrices of copies 10 and 11 (room the model has, copies it does not
// draw) would put quads at x = 5 and 6.
TEST_F(D3D9ModelDrawTest, CopiesAreDrawnInChunksOfTheMostADrawTakes) {
  ASSERT_NO_FATAL_FAILURE(Start());
  SetLightingEnable(0);
  ASSERT_NO_FATAL_FAILURE(FillShaders(320, false));
  const int baseHandle = QuadBase({Quad(MODEL_VERTEX_RIGID, 0, 4)}, true);
  ASSERT_GE(baseHandle, 0);
  ModelBase* base = MV1GetModelBase(baseHandle);
  PlaceQuad(base, 0, -0.25f, 0.25f, 0.25f, -0.25f);
  base->matricesPerCopy = 1;
  base->firstFrameMatrix = 0;
  Model* model = MV1GetModel(CreateModel(baseHandle));
  ASSERT_NE(model, nullptr);
  MV1SetupModelBaseVertexBuffersD3D9(baseHandle, 1, 0);
  ASSERT_NE(base->triangleLists[0].node, nullptr);

  std::vector<Mat3x4F> matrices;
  for (int c = 0; c < 12; ++c) matrices.push_back(Translation(static_cast<float>(c - 5), 0, 0));
  model->multiInstanceMatrices = matrices.data();
  ownedCopies_.push_back(model);
  model->multiInstanceCapacity = 12;
  model->multiInstanceCopies = 10;

  EXPECT_EQ(DrawMesh(model), 3);
  const d3d9_run::Readback r = d3d9_run::ReadTarget();
  for (int c = 0; c < 12; ++c) {
    EXPECT_EQ(Red(r, static_cast<float>(c - 5), 0), c < 10 ? 255 : 0) << "copy " << c;
  }
  // Nothing fell to the fixed pipeline.
  EXPECT_EQ(base->triangleLists[0].apiBlock[0], nullptr);
}

// A rigid list of a mesh with shapes draws from the model's own vertex
// buffer, which holds that list alone: from its vertex 0, not from the
// list's place in the base's buffer (vertex 4, after list 0). The base's
// buffer holds the list at x = -1; the own buffer is written here with the
// quad at x = 2.
TEST_F(D3D9ModelDrawTest, AShapedListDrawsFromItsOwnBufferFromVertexZero) {
  ASSERT_NO_FATAL_FAILURE(Start());
  SetLightingEnable(0);
  ASSERT_NO_FATAL_FAILURE(FillShaders(0, true));
  const int baseHandle = QuadBase({Quad(MODEL_VERTEX_RIGID), Quad(MODEL_VERTEX_RIGID)}, false, true);
  ASSERT_GE(baseHandle, 0);
  ModelBase* base = MV1GetModelBase(baseHandle);
  PlaceQuad(base, 0, -3.5f, 0.5f, -2.5f, -0.5f);
  PlaceQuad(base, 1, -1.5f, 0.5f, -0.5f, -0.5f);
  Model* model = MV1GetModel(CreateModel(baseHandle));
  ASSERT_NE(model, nullptr);
  MV1SetupModelBaseVertexBuffersD3D9(baseHandle, 1, 0);
  const ModelBaseTriangleList& list = base->triangleLists[1];
  ASSERT_NE(list.node, nullptr);
  ASSERT_EQ(list.firstVertexInNode, 4);
  IDirect3DVertexBuffer9* own = static_cast<ModelTriangleListD3D9*>(model->triangleLists[1].api)->vertexBuffer;
  ASSERT_NE(own, nullptr);

  void* data = nullptr;
  ASSERT_EQ(Direct3DVertexBuffer9Lock(own, 0, 0, &data, 0), D3D_OK);
  const Vec3F corners[4] = {{1.5f, 0.5f, 0}, {2.5f, 0.5f, 0}, {1.5f, -0.5f, 0}, {2.5f, -0.5f, 0}};
  for (int v = 0; v < 4; ++v) {
    std::memcpy(static_cast<unsigned char*>(data) + static_cast<std::size_t>(v) * list.node->vertexSize, &corners[v],
                sizeof(Vec3F));
  }
  ASSERT_EQ(Direct3DVertexBuffer9Unlock(own), D3D_OK);

  EXPECT_EQ(DrawMesh(model, 1), 1);
  const d3d9_run::Readback r = d3d9_run::ReadTarget();
  EXPECT_EQ(Red(r, 2, 0), 255);
  EXPECT_EQ(Red(r, -1, 0), 0);
  EXPECT_EQ(Red(r, -3, 0), 0);
}

// Double precision without shadow maps: the world goes up multiplied by the
// view on the CPU, in double, and the device's view is the identity for the
// draw. A quad of half size 0.25 on a frame 10^7 units along x, seen by a
// view moved by -10^7, lands at the origin: in float its corners would
// round onto one point. After the draw the view registers hold the front
// end's view again: register 6 is its first column, (1, 0, 0, -10^7).
TEST_F(D3D9ModelDrawTest, DoublePrecisionWorldsAreMadeCameraRelative) {
  ASSERT_NO_FATAL_FAILURE(Start());
  SetLightingEnable(0);
  ASSERT_NO_FATAL_FAILURE(FillShaders(0, true));
  const int baseHandle = QuadBase({Quad(MODEL_VERTEX_RIGID)});
  ASSERT_GE(baseHandle, 0);
  PlaceQuad(MV1GetModelBase(baseHandle), 0, -0.25f, 0.25f, 0.25f, -0.25f);
  Model* model = MV1GetModel(CreateModel(baseHandle));
  ASSERT_NE(model, nullptr);
  MV1SetupModelBaseVertexBuffersD3D9(baseHandle, 1, 0);
  ASSERT_NE(model->base->triangleLists[0].node, nullptr);
  model->frames[0].localToWorld = Translation(1e7f, 0, 0);
  model->frames[0].localToWorldD = ToDouble(Translation(1e7f, 0, 0));
  Mat4D view{};
  SetIdentityMat4D(&view);
  view.m[3][0] = -1e7;
  SetViewTransform(&view);
  SetMatrixDoublePrecisionFlag(1);

  EXPECT_EQ(DrawMesh(model), 1);
  SetMatrixDoublePrecisionFlag(0);
  const d3d9_run::Readback r = d3d9_run::ReadTarget();
  EXPECT_EQ(Red(r, 0, 0), 255);
  EXPECT_EQ(Red(r, 0.5f, 0), 0);
  float column[4];
  std::memcpy(column, &ShaderConstantsD3D9.Device[0].Values[6 * 16], sizeof column);
  EXPECT_EQ(column[0], 1.0f);
  EXPECT_EQ(column[3], -1e7f);
}

// On the fixed pipeline a mesh with shapes takes its lists' positions from
// the shape-applied ones (one per vertex) instead of the records: the
// records put the quad at x = -1, the shape positions at x = 2. The skinned
// list hangs on one bone that moves nothing.
TEST_F(D3D9ModelDrawTest, AShapedMeshOnTheFixedPipelineDrawsItsShapePositions) {
  ASSERT_NO_FATAL_FAILURE(Start());
  const Vec3F shaped[4] = {{1.5f, 0.5f, 0}, {2.5f, 0.5f, 0}, {1.5f, -0.5f, 0}, {2.5f, -0.5f, 0}};
  for (const int type : {MODEL_VERTEX_RIGID, MODEL_VERTEX_SKIN_4}) {
    SCOPED_TRACE(type);
    const int baseHandle = QuadBase({Quad(type, type == MODEL_VERTEX_RIGID ? 0 : 1)}, false, true);
    ASSERT_GE(baseHandle, 0);
    ModelBase* base = MV1GetModelBase(baseHandle);
    PlaceQuad(base, 0, -1.5f, 0.5f, -0.5f, -0.5f);
    ModelBaseTriangleList& list = base->triangleLists[0];
    std::int32_t listBones[1] = {0};
    ModelBoneMatrix bone{};
    bone.matrix = Translation(0, 0, 0);
    ModelBoneMatrix* table[1] = {&bone};
    if (type != MODEL_VERTEX_RIGID) {
      list.bones = listBones;
      base->frames[0].boneCount = 1;
    }
    Model* model = MV1GetModel(CreateModel(baseHandle));
    ASSERT_NE(model, nullptr);
    if (type != MODEL_VERTEX_RIGID) model->frames[0].bones = table;
    model->triangleLists[0].shapePositions = shaped;

    ClearTarget();
    EXPECT_EQ(DrawMesh(model), 1);
    const d3d9_run::Readback r = d3d9_run::ReadTarget();
    EXPECT_NEAR(Red(r, 2, 0), kLit, 2);
    EXPECT_EQ(Red(r, -1, 0), 0);
    // The tables live on this stack: the records let go of them.
    model->triangleLists[0].shapePositions = nullptr;
    model->frames[0].bones = nullptr;
    list.bones = nullptr;
  }
}

// A four-weight list from the buffers: its bones' matrices go up from
// register 94 in the list's bone order, each vertex naming its bones by
// their place in that order. The vertices hang wholly on list bone 0; frame
// bone 0 moves by (+2, 0, 0), frame bone 1 by (-2, 0, 0).
TEST_F(D3D9ModelDrawTest, SkinnedListsTakeTheirBonesMatricesInListOrder) {
  ASSERT_NO_FATAL_FAILURE(Start());
  SetLightingEnable(0);
  ASSERT_NO_FATAL_FAILURE(FillShaders(320, false));
  struct Case {
    const char* name;
    std::int32_t listBones[2];
    float landsAt;
  };
  const Case cases[] = {
      {"ListOrderAsTheFrames", {0, 1}, 2.0f},
      {"ListOrderReversed", {1, 0}, -2.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int baseHandle = QuadBase({Quad(MODEL_VERTEX_SKIN_4, 2)});
    ASSERT_GE(baseHandle, 0);
    ModelBase* base = MV1GetModelBase(baseHandle);
    PlaceQuad(base, 0, -0.4f, 0.4f, 0.4f, -0.4f);
    ModelBaseTriangleList& list = base->triangleLists[0];
    auto* records = static_cast<unsigned char*>(list.positions);
    records += (16 - reinterpret_cast<std::uintptr_t>(records) % 16) % 16;
    for (int v = 0; v < 4; ++v) {
      const Pair pairs[4] = {{0, 1.0f}, {1, 0.0f}, {0, 0.0f}, {0, 0.0f}};
      std::memcpy(records + static_cast<std::size_t>(v) * list.positionStride + offsetof(ModelSkinFreeVertex, weights),
                  pairs, sizeof pairs);
    }
    std::int32_t listBones[2] = {c.listBones[0], c.listBones[1]};
    list.bones = listBones;
    base->frames[0].boneCount = 2;
    ModelBoneMatrix bones[2];
    bones[0].matrix = Translation(2, 0, 0);
    bones[1].matrix = Translation(-2, 0, 0);
    ModelBoneMatrix* table[2] = {&bones[0], &bones[1]};
    Model* model = MV1GetModel(CreateModel(baseHandle));
    ASSERT_NE(model, nullptr);
    model->frames[0].bones = table;
    MV1SetupModelBaseVertexBuffersD3D9(baseHandle, 1, 0);
    ASSERT_NE(list.node, nullptr);

    ClearTarget();
    EXPECT_EQ(DrawMesh(model), 1);
    const d3d9_run::Readback r = d3d9_run::ReadTarget();
    for (float x : {-2.0f, 0.0f, 2.0f}) EXPECT_EQ(Red(r, x, 0), x == c.landsAt ? 255 : 0) << "x " << x;
    // Drawn by the model shaders, not blended on the CPU.
    EXPECT_EQ(list.apiBlock[0], nullptr);
    // The tables live on this stack: the records let go of them.
    model->frames[0].bones = nullptr;
    list.bones = nullptr;
  }
}

// ---- what a game draws: no model programs ----------------------------------------------

// A mesh with shapes drawn as a game draws it: the base's buffers set up
// (the model gets a buffer of its own for the shaped list), no model
// programs, one shape at rate 1 moving every vertex by (+3, 0, 0), the
// model drawn whole. The list falls to the fixed pipeline, which draws the
// shaped quad over x = 1.5 .. 2.5, not the rest pose over -1.5 .. -0.5, as
// Direct3D 11 draws the shaped buffer.
TEST_F(D3D9ModelDrawTest, AShapedMeshWithoutModelProgramsShowsItsShape) {
  ASSERT_NO_FATAL_FAILURE(Start());
  model_fixture::ShapeMeshSpec moved;
  moved.mesh = 0;
  for (int v = 0; v < 4; ++v) moved.deltas.push_back({v, {3.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}});
  const int baseHandle = QuadBase({Quad(MODEL_VERTEX_RIGID)}, false, true, {model_fixture::ShapeSpec{{moved}}});
  ASSERT_GE(baseHandle, 0);
  ModelBase* base = MV1GetModelBase(baseHandle);
  PlaceQuad(base, 0, -1.5f, 0.5f, -0.5f, -0.5f);
  const int handle = CreateModel(baseHandle);
  Model* model = MV1GetModel(handle);
  ASSERT_NE(model, nullptr);
  MV1SetupModelBaseVertexBuffers(baseHandle, 1, 0);
  ASSERT_NE(static_cast<ModelTriangleListD3D9*>(model->triangleLists[0].api)->vertexBuffer, nullptr);
  model->frames[0].shapes[0].rate = 1.0f;
  model->shapeChanged = 1;
  model->frames[0].shapeChanged = 1;
  model->zEnable = 0;

  const int before = GraphicsSystem.drawCallCount;
  EXPECT_EQ(MV1DrawModelNow(model), 0);
  EXPECT_EQ(GraphicsSystem.drawCallCount - before, 1);
  const d3d9_run::Readback r = d3d9_run::ReadTarget();
  EXPECT_NEAR(Red(r, 2, 0), kLit, 2);
  EXPECT_EQ(Red(r, -1, 0), 0);
}

// Copies of a model drawn together, without model programs: each copy is
// drawn on the fixed pipeline at its own matrices, one draw each, as the
// programmable way places them. Ten copies of a quad of half size 0.25,
// copy c at x = c - 5 (moved by its world for a rigid list, by its one bone
// for a four-bone list); copies 10 and 11, for which there is room but
// which are not asked for, would lie at x = 5 and 6. Lit: 204.
TEST_F(D3D9ModelDrawTest, CopiesWithoutModelProgramsAreEachDrawnAtTheirMatrices) {
  ASSERT_NO_FATAL_FAILURE(Start());
  for (const int type : {MODEL_VERTEX_RIGID, MODEL_VERTEX_SKIN_4}) {
    SCOPED_TRACE(type);
    const int baseHandle = QuadBase({Quad(type, type == MODEL_VERTEX_RIGID ? 0 : 1, 4)}, true);
    ASSERT_GE(baseHandle, 0);
    ModelBase* base = MV1GetModelBase(baseHandle);
    PlaceQuad(base, 0, -0.25f, 0.25f, 0.25f, -0.25f);
    base->matricesPerCopy = 1;
    base->firstFrameMatrix = 0;
    if (type != MODEL_VERTEX_RIGID) base->frames[0].boneCount = 1;
    model_fixture::ModelSpec modelSpec;
    modelSpec.multiInstanceCapacity = 12;
    Model* model = MV1GetModel(CreateModel(baseHandle, modelSpec));
    ASSERT_NE(model, nullptr);
    MV1SetupModelBaseVertexBuffersD3D9(baseHandle, 1, 0);
    for (int c = 0; c < 12; ++c) model->multiInstanceMatrices[c] = Translation(static_cast<float>(c - 5), 0, 0);
    model->multiInstanceCopies = 10;

    ClearTarget();
    EXPECT_EQ(DrawMesh(model), 10);
    const d3d9_run::Readback r = d3d9_run::ReadTarget();
    for (int c = 0; c < 12; ++c) {
      EXPECT_NEAR(Red(r, static_cast<float>(c - 5), 0), c < 10 ? kLit : 0, 2) << "copy " << c;
    }
    // Between the copies the target stays black.
    EXPECT_EQ(Red(r, 0.5f, 0), 0);
  }
}

// A blend mode without a blend of its own (5 to 9, 12, 13) leaves the
// device's blend as the mesh before left it, here mode 2's (blending on,
// SRCALPHA onto ONE, ADD), as Direct3D 11 leaves its blend state.
TEST_F(D3D9ModelDrawTest, BlendModesWithoutABlendOfTheirOwnLeaveTheDevicesBlend) {
  ASSERT_NO_FATAL_FAILURE(Start());
  Model* model = RigidQuadModel();
  ASSERT_NE(model, nullptr);
  for (const int mode : {5, 6, 7, 8, 9, 12, 13}) {
    SCOPED_TRACE(mode);
    model->materials[0].blendMode = 2;
    EXPECT_EQ(DrawMesh(model), 1);
    model->materials[0].blendMode = mode;
    EXPECT_EQ(DrawMesh(model), 1);
    const D3D9StateCache& s = D3D9State;
    EXPECT_EQ(s.alphaBlendEnable, 1);
    EXPECT_EQ(s.srcBlend, D3DBLEND_SRCALPHA);
    EXPECT_EQ(s.destBlend, D3DBLEND_ONE);
    EXPECT_EQ(s.blendOp, D3DBLENDOP_ADD);
  }
}

}  // namespace

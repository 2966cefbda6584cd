// CPU skinning of a free-weight model list: MV1SkinOnCpuD3D11 on 10,000
// vertices of four (bone, weight) pairs each, over a frame of 54 bones, into
// the list's per-model copy in the rigid layout (64 bytes a vertex). No
// device is started, so the row measures the skinning alone, not the upload.
//
// Baseline in the same run: a plain loop written here that does the same
// arithmetic on the same records (the four bone matrices blended by weight,
// position transformed with translation, normal without, both written into
// a 64-byte stride copy), with nothing else: no checks, no shape positions,
// no single-bone shortcut. Before the rows run, both are done once and
// their outputs compared; a difference fails the rows.
//
// The fixed-pipeline rows of Direct3D 9: a 10,000-vertex list of four
// weights a vertex (0.4, 0.3, 0.2, 0.1 over 16 bones) blended on the CPU by
// MV1SkinOnCpuD3D9 into its CPU vertex array, then lit for a toon material
// under three directional lights by MV1LightVerticesOnCpuD3D9 (the device
// lights read from the state cache, no device started). The lights are
// white without a specular colour, so that the lighting has no highlight
// term to work out and does the light sums the baseline does. Its baseline
// is a plain loop of the same blends and the same N . L sums per vertex,
// with nothing else (no colour scaling or packing); the position, normal
// and the gradation coordinate (the largest light sum) of both are compared
// first. BM_SkinOnCpuD3D9 is the skinning alone.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "MdMath.h"
#include "MdMemory.h"
#include "MdModel.h"
#include "D3D9/MdGraphicsD3D9State.h"
#include "MdGraphicsState.h"
#include "D3D11/MdModelD3D11.h"
#include "D3D9/MdModelD3D9.h"

namespace {

using namespace MdLib;

constexpr int kVertices = 10000;
constexpr int kWeights = 4;
constexpr int kBones = 54;
constexpr int kRecordStride = 64;  // 28 + 4 x 8 = 60 bytes, rounded up to 16
constexpr int kCopyStride = 64;

static_assert(28 + 8 * kWeights <= kRecordStride, "records hold the pairs");

// kVertices skin records of four pairs (weights 0.4, 0.3, 0.2, 0.1) at
// kRecordStride: positions along a line, one normal, bone (i x vertexStep
// + p x pairStep) mod boneCount for pair p of vertex i.
void FillSkinRecords(unsigned char* recordBase, Vec3F normal, int boneCount, int vertexStep, int pairStep) {
  const float weights[kWeights] = {0.4f, 0.3f, 0.2f, 0.1f};
  for (int i = 0; i < kVertices; ++i) {
    auto* r = reinterpret_cast<ModelSkinFreeVertex*>(recordBase + std::size_t(i) * kRecordStride);
    r->position = Vec3F{0.001f * i, 1.0f - 0.0005f * i, 0.25f * (i % 7)};
    r->normal = normal;
    for (int p = 0; p < kWeights; ++p) {
      r->weights[p].bone = (i * vertexStep + p * pairStep) % boneCount;
      r->weights[p].weight = weights[p];
    }
  }
}

struct Scene {
  std::vector<ModelBoneMatrix> bones = std::vector<ModelBoneMatrix>(kBones);
  std::vector<ModelBoneMatrix*> table;
  ModelBaseFrame baseFrame{};
  ModelFrame frame{};
  ModelBaseMesh mesh{};
  ModelBaseMeshVertex meshVertex{};
  std::vector<std::int32_t> meshVertexNumbers = std::vector<std::int32_t>(kVertices, 0);
  std::vector<unsigned char> records = std::vector<unsigned char>(std::size_t(kVertices) * kRecordStride + 16);
  unsigned char* recordBase = nullptr;
  ModelBaseTriangleList list{};
  ModelTriangleListD3D11 block{};
  ModelTriangleList instance{};

  Scene() {
    for (int b = 0; b < kBones; ++b) {
      const double angle = 0.1 * b;
      Mat3x4F& m = bones[b].matrix;
      m = Mat3x4F{};
      m.m[0][0] = static_cast<float>(std::cos(angle));
      m.m[0][1] = static_cast<float>(-std::sin(angle));
      m.m[1][0] = static_cast<float>(std::sin(angle));
      m.m[1][1] = static_cast<float>(std::cos(angle));
      m.m[2][2] = 1.0f;
      m.m[0][3] = 0.5f * b;
      m.m[1][3] = 1.0f - 0.25f * b;
      m.m[2][3] = 2.0f;
      table.push_back(&bones[b]);
    }
    baseFrame.boneCount = kBones;
    frame.base = &baseFrame;
    frame.bones = table.data();
    mesh.vertices = &meshVertex;
    mesh.vertexStride = sizeof meshVertex;
    mesh.vertexCount = 1;
    mesh.textureSetCount = 1;

    // The records must start 16-byte aligned.
    const auto address = reinterpret_cast<std::uintptr_t>(records.data());
    recordBase = records.data() + ((16 - address % 16) % 16);
    FillSkinRecords(recordBase, Vec3F{0.0f, 0.6f, 0.8f}, kBones, 7, 13);
    list.mesh = &mesh;
    list.vertexType = MODEL_VERTEX_SKIN_FREE;
    list.vertexCount = kVertices;
    list.meshVertexNumbers = meshVertexNumbers.data();
    list.positions = recordBase;
    list.positionStride = kRecordStride;
    list.maxBoneWeights = kWeights;
    instance.base = &list;
    instance.api = &block;
  }
  ~Scene() { FreeMemoryBlock(block.cpuCopy); }

  int Skin() {
    block.skinned = 0;
    return MV1SkinOnCpuD3D11(&baseFrame, &list, &frame, &instance);
  }
};

// A record's four bone matrices blended by weight, its position moved by
// the blend (with translation) and its normal turned by it (without):
// result = position, normal.
inline void BlendPlainly(const ModelSkinFreeVertex& r, const std::vector<ModelBoneMatrix>& bones, float* result) {
  float m[3][4] = {};
  for (int p = 0; p < kWeights; ++p) {
    const Mat3x4F& b = bones[r.weights[p].bone].matrix;
    const float w = r.weights[p].weight;
    for (int row = 0; row < 3; ++row) {
      for (int c = 0; c < 4; ++c) m[row][c] += b.m[row][c] * w;
    }
  }
  for (int row = 0; row < 3; ++row) {
    result[row] = m[row][0] * r.position.x + m[row][1] * r.position.y + m[row][2] * r.position.z + m[row][3];
    result[3 + row] = m[row][0] * r.normal.x + m[row][1] * r.normal.y + m[row][2] * r.normal.z;
  }
}

// The same blends, written plainly.
void PlainSkin(const Scene& scene, unsigned char* out) {
  for (int i = 0; i < kVertices; ++i) {
    const auto* r = reinterpret_cast<const ModelSkinFreeVertex*>(scene.recordBase + std::size_t(i) * kRecordStride);
    float result[6];
    BlendPlainly(*r, scene.bones, result);
    std::memcpy(out + std::size_t(i) * kCopyStride, result, sizeof result);
  }
}

Scene& TheScene() {
  static Scene scene;
  return scene;
}

// Both ways once, compared position and normal by position and normal.
bool SameResults() {
  static const bool same = [] {
    Scene& scene = TheScene();
    if (scene.Skin() != 0) return false;
    std::vector<unsigned char> plain(std::size_t(kVertices) * kCopyStride);
    PlainSkin(scene, plain.data());
    const auto* copy = static_cast<const unsigned char*>(scene.block.cpuCopy);
    for (int i = 0; i < kVertices; ++i) {
      float a[6], b[6];
      std::memcpy(a, copy + std::size_t(i) * kCopyStride, sizeof a);
      std::memcpy(b, plain.data() + std::size_t(i) * kCopyStride, sizeof b);
      for (int k = 0; k < 6; ++k) {
        if (std::fabs(a[k] - b[k]) > 1e-4f * (1.0f + std::fabs(b[k]))) return false;
      }
    }
    return true;
  }();
  return same;
}

// One row: `step` timed per iteration over the 10,000 vertices, or the
// row skipped with `why` when the compared outputs differ.
template <typename Step>
void RunRow(benchmark::State& state, bool same, const char* why, Step step) {
  if (!same) {
    state.SkipWithError(why);
    return;
  }
  for (auto _ : state) {
    step();
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kVertices);
}

constexpr const char* kSkinDiffers = "the skinning differs from the plain loop";

void BM_SkinOnCpu(benchmark::State& state) {
  Scene& scene = TheScene();
  RunRow(state, SameResults(), kSkinDiffers, [&scene] { benchmark::DoNotOptimize(scene.Skin()); });
}
BENCHMARK(BM_SkinOnCpu);

void BM_PlainBlendLoop(benchmark::State& state) {
  const Scene& scene = TheScene();
  std::vector<unsigned char> out(std::size_t(kVertices) * kCopyStride);
  RunRow(state, SameResults(), kSkinDiffers, [&scene, &out] {
    PlainSkin(scene, out.data());
    benchmark::DoNotOptimize(out.data());
  });
}
BENCHMARK(BM_PlainBlendLoop);

// ---- Direct3D 9: CPU skinning and toon lighting -----------------------------------------

constexpr int kSkinBones = 16;
constexpr int kLights = 3;
constexpr int kFixedStride = 80;      // one texture set: (1 + 4) x 16 bytes
constexpr int kGradationOffset = 48;  // the second 4-float group: the largest light sum

struct FixedScene {
  std::vector<ModelBoneMatrix> bones = std::vector<ModelBoneMatrix>(kSkinBones);
  std::vector<ModelBoneMatrix*> table;
  std::vector<std::int32_t> listBones = std::vector<std::int32_t>(kSkinBones);
  ModelBaseFrame baseFrame{};
  ModelFrame frame{};
  ModelBaseMaterial baseMaterial{};
  ModelMaterial material{};
  ModelBaseMesh baseMesh{};
  ModelMesh mesh{};
  ModelBaseMeshVertex meshVertex{};
  std::vector<std::int32_t> meshVertexNumbers = std::vector<std::int32_t>(kVertices, 0);
  std::vector<unsigned char> records = std::vector<unsigned char>(std::size_t(kVertices) * kRecordStride + 16);
  unsigned char* recordBase = nullptr;
  ModelBaseTriangleList list{};
  Vec3F lightDirections[kLights] = {{0.0f, 0.0f, 1.0f}, {0.6f, 0.0f, 0.8f}, {0.0f, -0.8f, 0.6f}};

  FixedScene() {
    for (int b = 0; b < kSkinBones; ++b) {
      const double angle = 0.2 * b;
      Mat3x4F& m = bones[b].matrix;
      m = Mat3x4F{};
      m.m[0][0] = static_cast<float>(std::cos(angle));
      m.m[0][2] = static_cast<float>(std::sin(angle));
      m.m[1][1] = 1.0f;
      m.m[2][0] = static_cast<float>(-std::sin(angle));
      m.m[2][2] = static_cast<float>(std::cos(angle));
      m.m[0][3] = 0.25f * b;
      m.m[1][3] = -0.5f * b;
      table.push_back(&bones[b]);
      listBones[b] = b;
    }
    baseFrame.boneCount = kSkinBones;
    frame.base = &baseFrame;
    frame.bones = table.data();
    baseMesh.vertices = &meshVertex;
    baseMesh.vertexStride = sizeof meshVertex;
    baseMesh.vertexCount = 1;
    baseMesh.textureSetCount = 1;
    baseMesh.frame = &baseFrame;
    baseMaterial.type = 1;
    material.base = &baseMaterial;
    for (int c = 0; c < 4; ++c) {
      material.diffuse[c] = 1.0f;
      material.specular[c] = 0.5f;
    }
    material.power = 10.0f;
    mesh.base = &baseMesh;
    mesh.material = &material;
    baseMesh.material = &baseMaterial;

    const auto address = reinterpret_cast<std::uintptr_t>(records.data());
    recordBase = records.data() + ((16 - address % 16) % 16);
    FillSkinRecords(recordBase, Vec3F{0.0f, 0.6f, -0.8f}, kSkinBones, 5, 3);
    list.mesh = &baseMesh;
    list.vertexType = MODEL_VERTEX_SKIN_4;
    list.vertexCount = kVertices;
    list.meshVertexNumbers = meshVertexNumbers.data();
    list.positions = recordBase;
    list.positionStride = kRecordStride;
    list.boneCount = kSkinBones;
    list.bones = listBones.data();
  }
  ~FixedScene() { MV1ReleaseTriangleListMemoryD3D9(&list); }

  // The three directional lights in the state cache, white without a
  // specular colour; the camera's view the identity.
  void UseLights() const {
    D3D9StateCache& s = D3D9State;
    for (int l = 0; l < kLights; ++l) {
      D3DLIGHT9 light{};
      light.Type = D3DLIGHT_DIRECTIONAL;
      light.Diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
      light.Direction = {lightDirections[l].x, lightDirections[l].y, lightDirections[l].z};
      s.lights[l] = light;
      s.lightEnable[l] = 1;
    }
    s.highestLight = kLights - 1;
    SetIdentityMat4F(&DrawTransforms.viewF);
  }

  int SkinAndLight() {
    int nonUnit = 0;
    if (MV1SkinOnCpuD3D9(&frame, &list, nullptr, &nonUnit) != 0) return -1;
    return MV1LightVerticesOnCpuD3D9(&mesh, &list, nonUnit, nullptr);
  }
};

// The same blends and N . L sums, written plainly.
void PlainSkinAndLight(const FixedScene& scene, unsigned char* out) {
  Vec3F toLight[kLights];
  for (int l = 0; l < kLights; ++l) {
    const Vec3F& d = scene.lightDirections[l];
    toLight[l] = Vec3F{-d.x, -d.y, -d.z};
  }
  for (int i = 0; i < kVertices; ++i) {
    const auto* r = reinterpret_cast<const ModelSkinFreeVertex*>(scene.recordBase + std::size_t(i) * kRecordStride);
    float result[6];
    BlendPlainly(*r, scene.bones, result);
    float sum = 0.0f;
    for (int l = 0; l < kLights; ++l) {
      const float nDotL = result[3] * toLight[l].x + result[4] * toLight[l].y + result[5] * toLight[l].z;
      sum += nDotL > 0.0f ? nDotL : 0.0f;
    }
    unsigned char* at = out + std::size_t(i) * kFixedStride;
    std::memcpy(at, result, sizeof result);
    const float gradation[4] = {sum, sum, 1.0f, 1.0f};
    std::memcpy(at + kGradationOffset, gradation, sizeof gradation);
  }
}

FixedScene& TheFixedScene() {
  static FixedScene scene;
  return scene;
}

bool SameFixedResults() {
  static const bool same = [] {
    FixedScene& scene = TheFixedScene();
    scene.UseLights();
    if (!MV1BuildFixedVertexArrayD3D9(&scene.list) || scene.list.cpuVertexStride != kFixedStride) return false;
    if (scene.SkinAndLight() != 0) return false;
    std::vector<unsigned char> plain(std::size_t(kVertices) * kFixedStride);
    PlainSkinAndLight(scene, plain.data());
    const auto* array = static_cast<const unsigned char*>(scene.list.apiBlock[0]);
    for (int i = 0; i < kVertices; ++i) {
      float a[7], b[7];
      std::memcpy(a, array + std::size_t(i) * kFixedStride, 24);
      std::memcpy(b, plain.data() + std::size_t(i) * kFixedStride, 24);
      std::memcpy(a + 6, array + std::size_t(i) * kFixedStride + kGradationOffset, 4);
      std::memcpy(b + 6, plain.data() + std::size_t(i) * kFixedStride + kGradationOffset, 4);
      for (int k = 0; k < 7; ++k) {
        if (std::fabs(a[k] - b[k]) > 1e-4f * (1.0f + std::fabs(b[k]))) return false;
      }
    }
    return true;
  }();
  return same;
}

constexpr const char* kFixedDiffers = "the skinning or lighting differs from the plain loop";

void BM_SkinAndToonLightOnCpuD3D9(benchmark::State& state) {
  FixedScene& scene = TheFixedScene();
  RunRow(state, SameFixedResults(), kFixedDiffers, [&scene] { benchmark::DoNotOptimize(scene.SkinAndLight()); });
}
BENCHMARK(BM_SkinAndToonLightOnCpuD3D9);

// The skinning alone, to tell its share from the lighting's.
void BM_SkinOnCpuD3D9(benchmark::State& state) {
  FixedScene& scene = TheFixedScene();
  RunRow(state, SameFixedResults(), kFixedDiffers, [&scene] {
    int nonUnit = 0;
    benchmark::DoNotOptimize(MV1SkinOnCpuD3D9(&scene.frame, &scene.list, nullptr, &nonUnit));
  });
}
BENCHMARK(BM_SkinOnCpuD3D9);

void BM_PlainBlendAndLightLoop(benchmark::State& state) {
  const FixedScene& scene = TheFixedScene();
  std::vector<unsigned char> out(std::size_t(kVertices) * kFixedStride);
  RunRow(state, SameFixedResults(), kFixedDiffers, [&scene, &out] {
    PlainSkinAndLight(scene, out.data());
    benchmark::DoNotOptimize(out.data());
  });
}
BENCHMARK(BM_PlainBlendAndLightLoop);

}  // namespace

BENCHMARK_MAIN();

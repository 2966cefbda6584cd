// The model vertex buffers on Direct3D 11 (headless, the layer's modules
// offered through the test seam), read back from the device.
//
// Worked by hand from the rules of the set-up and the fixture's data rules
// (ModelFixture.h):
// - Every list lands in format [kind][tangents][2]: kind 0 rigid and
//   free-weight, 1 four bones (and rigid under multi-instance drawing), 2
//   eight bones. Strides 64, 84, 104, 24 more with tangents.
// - One vertex, for list L, list vertex v, mesh vertex i = v % vertices:
//   position (v + 0.5, L, -2) at 0, normal (0, 0, i + 1) at 12, diffuse
//   stored (0x11, 0x22, 0x33, 0x44) written (0x33, 0x22, 0x11, 0x44) at 24,
//   specular (0x77, 0x66, 0x55, 0x88) at 28, set 0 (i + 0.25, 0.75, 1, 1) at
//   32 and set 1 at 48: (i + 0.25, 1.75, 1, 1) with two sets, set 0 again
//   with one, zeros (0, 0, 1, 1) in both without any. With tangents, tangent
//   (1, 0, i) at 64 and binormal (0, 1, i) at 76. Then the bone groups: four
//   bytes bone x 3 and four weights, pair j of the source having bone
//   j % boneCount and weight 0.5^(j+1) (the last doubled).
// - Multi-instance, 3 copies of a rigid 100-vertex list: 300 vertices; copy
//   c of vertex v at c x 100 + v with blend bytes (3c, 0, 0, 0) and weights
//   (1, 0, 0, 0); its indices are the first copy's plus 100c, the outline
//   indices following all main copies. A four-bone list with 5 bones in the
//   same node: copy 1's bone bytes are (j + 5) x 3.
// - Node limits: a node holds fewer than 393,216 vertices and 786,432
//   indices; six lists of 65,536 vertices put the sixth at vertex 0 of a
//   second node; five and one of 65,535 fit in one (393,215).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "D3D11/MdGraphicsD3D11Wrap.h"
#include "D3D11/MdModelD3D11.h"
#include "D3D11RunSupport.h"
#include "MdHandle.h"
#include "MdMemory.h"
#include "MdModel.h"
#include "ModelFixture.h"

namespace MD_FILE_LOCAL {

using namespace MdLib;
using model_fixture::BaseSpec;
using model_fixture::CreateModel;
using model_fixture::CreateModelBase;
using model_fixture::FrameSpec;
using model_fixture::ListSpec;
using model_fixture::MaterialSpec;
using model_fixture::MeshSpec;

int LiveBuffers() { return GetD3D11ObjectCount(D3D11ObjectType::Buffer); }

// The bytes of a device buffer, through a staging copy.
std::vector<std::uint8_t> ReadBuffer(ID3D11Buffer* buffer, UINT bytes) {
  std::vector<std::uint8_t> out;
  const D3D11_BUFFER_DESC desc{bytes, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ, 0, 0};
  ID3D11Buffer* staging = nullptr;
  if (buffer == nullptr || D3D11DeviceCreateBuffer(&desc, nullptr, &staging) != S_OK) return out;
  D3D11DeviceContextCopyResource(staging, buffer);
  D3D11_MAPPED_SUBRESOURCE mapped{};
  if (D3D11DeviceContextMap(staging, 0, D3D11_MAP_READ, 0, &mapped) == S_OK) {
    const auto* data = static_cast<const std::uint8_t*>(mapped.pData);
    out.assign(data, data + bytes);
    D3D11DeviceContextUnmapASync(staging, 0, 0);
  }
  D3D11BufferRelease(staging);
  return out;
}

std::vector<std::uint16_t> ReadIndices(const ModelVertexBufferNode& node) {
  const std::vector<std::uint8_t> bytes =
      ReadBuffer(node.api.d3d11.indexBuffer, static_cast<UINT>(node.indexCount) * 2u);
  std::vector<std::uint16_t> out(bytes.size() / 2);
  if (!out.empty()) std::memcpy(out.data(), bytes.data(), bytes.size());
  return out;
}

// Expected vertex bytes, laid out field by field from the input layout.
using VertexBytes = model_fixture::ExpectedBytes;

// The fixed part of a vertex (no bone groups) by the rules above.
VertexBytes Expected(int size, int list, int v, int meshVertices, int sets, bool tangents) {
  VertexBytes e(size);
  const int i = v % meshVertices;
  const float fi = static_cast<float>(i);
  e.Floats(0, {static_cast<float>(v) + 0.5f, static_cast<float>(list), -2.0f});
  e.Floats(12, {0.0f, 0.0f, fi + 1.0f});
  e.Bytes(24, {0x33, 0x22, 0x11, 0x44, 0x77, 0x66, 0x55, 0x88});
  if (sets == 0) {
    e.Floats(32, {0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f});
  } else {
    e.Floats(32, {fi + 0.25f, 0.75f, 1.0f, 1.0f, fi + 0.25f, sets >= 2 ? 1.75f : 0.75f, 1.0f, 1.0f});
  }
  if (tangents) e.Floats(64, {1.0f, 0.0f, fi, 0.0f, 1.0f, fi});
  return e;
}

std::vector<std::uint8_t> VertexAt(const std::vector<std::uint8_t>& buffer, int index, int stride) {
  const auto from = buffer.begin() + static_cast<std::ptrdiff_t>(index) * stride;
  if (buffer.size() < static_cast<std::size_t>(index + 1) * static_cast<std::size_t>(stride)) return {};
  return std::vector<std::uint8_t>(from, from + stride);
}

BaseSpec OneMeshBase(const MeshSpec& mesh, bool multiInstance = false) {
  BaseSpec spec;
  FrameSpec frame;
  frame.meshes = {mesh};
  spec.frames = {frame};
  spec.materials = {MaterialSpec{}};
  spec.multiInstance = multiInstance;
  return spec;
}

ListSpec List(int type, int vertices, std::vector<std::uint16_t> indices, int copies = 1, int bones = 0) {
  ListSpec list;
  list.vertexType = type;
  list.vertices = vertices;
  list.indices = std::move(indices);
  list.maxCopies = copies;
  list.boneCount = bones;
  return list;
}

// The position of the list's node in its chain, -1 for none.
int NodeNumber(const ModelBase& base, const ModelBaseTriangleList& list, int kind, int tangents, int slot) {
  int number = 0;
  for (const ModelVertexBufferNode* node = base.nodeHeads[kind][tangents][slot]; node != nullptr;
       node = node->next, ++number) {
    if (node == list.node) return number;
  }
  return -1;
}

class D3D11ModelVertexBufferTest : public d3d11_run::D3D11RunTest {
 protected:
  void TearDown() override {
    D3D11WrapFaultSeam = D3D11WrapFaults{};
    MV1TermModule();
    EXPECT_EQ(LiveBuffers(), buffersBefore_);
    EXPECT_EQ(GetMemoryBlockCount(), blocksBefore_);
    D3D11RunTest::TearDown();
  }

  // The library on Direct3D 11 with the model module started. Call through
  // ASSERT_NO_FATAL_FAILURE.
  void StartModels() {
    ASSERT_NO_FATAL_FAILURE(Start(true));
    buffersBefore_ = LiveBuffers();
    blocksBefore_ = GetMemoryBlockCount();
    ASSERT_EQ(MV1InitModule(), 0);
  }

  // A base made and set up through the dispatcher. Call through
  // ASSERT_NO_FATAL_FAILURE.
  static void SetUpBase(const BaseSpec& spec, int* handle, ModelBase** base) {
    *handle = CreateModelBase(spec);
    ASSERT_GE(*handle, 0);
    *base = MV1GetModelBase(*handle);
    MV1SetupModelBaseVertexBuffers(*handle, 1, 0);
  }

  int buffersBefore_ = 0;
  int blocksBefore_ = 0;
};

// ---- the vertex writer ---------------------------------------------------------------

TEST_F(D3D11ModelVertexBufferTest, TheVertexSizeFollowsTheTypeAndTheTangents) {
  struct Case {
    int bump, type, size;
  };
  const Case cases[] = {{0, 0, 64}, {0, 1, 84}, {0, 2, 104}, {0, 3, 64}, {1, 0, 88},
                        {1, 1, 108}, {1, 2, 128}, {1, 3, 88}, {0, 4, -1}, {1, -1, -1}};
  for (const Case& c : cases) {
    EXPECT_EQ(MV1VertexSizeD3D11(c.bump, c.type), c.size) << "bump " << c.bump << " type " << c.type;
  }
}

// The writer takes no more room than the groups passed, and a bone's byte is
// its number times 3 in eight bits: bone 90 gives 270 - 256 = 14.
TEST_F(D3D11ModelVertexBufferTest, TheWriterLaysOutOnlyTheGroupsPassed) {
  const Vec3F position{1.0f, 2.0f, 3.0f}, normal{4.0f, 5.0f, 6.0f}, tangent{7.0f, 8.0f, 9.0f},
      binormal{10.0f, 11.0f, 12.0f};
  const std::uint8_t diffuse[4] = {1, 2, 3, 4}, specular[4] = {5, 6, 7, 8};
  const float uv0[2] = {0.5f, 0.25f}, uv1[2] = {0.125f, 0.0625f};
  const std::int32_t bones0[4] = {0, 1, 53, 90}, bones1[4] = {2, 85, 86, 4};
  const float weights0[4] = {0.5f, 0.25f, 0.125f, 0.0625f}, weights1[4] = {0.03125f, 0.015625f, 0.0078125f, 0.0f};

  std::vector<std::uint8_t> out(200, 0xEE);
  std::uint8_t* end = MV1WriteVertexD3D11(out.data(), position, normal, diffuse, specular, uv0, uv1, &tangent,
                                          &binormal, bones0, weights0, bones1, weights1);
  ASSERT_EQ(end - out.data(), 128);
  VertexBytes e(128);
  e.Floats(0, {1, 2, 3, 4, 5, 6});
  e.Bytes(24, {3, 2, 1, 4, 7, 6, 5, 8});
  e.Floats(32, {0.5f, 0.25f, 1, 1, 0.125f, 0.0625f, 1, 1, 7, 8, 9, 10, 11, 12});
  e.Bytes(88, {0, 3, 159, 14});
  e.Floats(92, {0.5f, 0.25f, 0.125f, 0.0625f});
  e.Bytes(108, {6, 255, 2, 12});
  e.Floats(112, {0.03125f, 0.015625f, 0.0078125f, 0.0f});
  EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.begin() + 128), e.bytes());
  EXPECT_EQ(out[128], 0xEE);

  // Rigid, no sets: 64 bytes, coordinates (0, 0, 1, 1).
  std::fill(out.begin(), out.end(), 0xEE);
  end = MV1WriteVertexD3D11(out.data(), position, normal, diffuse, specular, nullptr, nullptr, nullptr, nullptr,
                            nullptr, nullptr, nullptr, nullptr);
  ASSERT_EQ(end - out.data(), 64);
  VertexBytes rigid(64);
  rigid.Floats(0, {1, 2, 3, 4, 5, 6});
  rigid.Bytes(24, {3, 2, 1, 4, 7, 6, 5, 8});
  rigid.Floats(32, {0, 0, 1, 1, 0, 0, 1, 1});
  EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.begin() + 64), rigid.bytes());
  EXPECT_EQ(out[64], 0xEE);
}

TEST_F(D3D11ModelVertexBufferTest, TheCommonBufferGrowsWithSlackAndIsKept) {
  ASSERT_NO_FATAL_FAILURE(StartModels());
  // 100 bytes: 100 + 16384 = 16484, rounded up to 16496.
  ASSERT_EQ(MV1SetupCommonBufferD3D11(100), 0);
  EXPECT_EQ(ModelWorkD3D11.size, 16496u);
  void* const first = ModelWorkD3D11.data;
  ASSERT_NE(first, nullptr);
  // Anything up to its size keeps it.
  EXPECT_EQ(MV1SetupCommonBufferD3D11(16496), 0);
  EXPECT_EQ(ModelWorkD3D11.data, first);
  EXPECT_EQ(MV1SetupCommonBufferD3D11(0), 0);
  EXPECT_EQ(ModelWorkD3D11.size, 16496u);
  // 16497: 32881, rounded up to 32896.
  EXPECT_EQ(MV1SetupCommonBufferD3D11(16497), 0);
  EXPECT_EQ(ModelWorkD3D11.size, 32896u);
  EXPECT_EQ(MV1SetupCommonBufferD3D11(-1), -1);
  EXPECT_EQ(ModelWorkD3D11.size, 32896u);
  EXPECT_EQ(MV1TerminateModelBackEndD3D11(), 0);
}

// ---- set-up ------------------------------------------------------------------------------

TEST_F(D3D11ModelVertexBufferTest, MultiInstanceCopiesRepeatVerticesAndIndices) {
  ASSERT_NO_FATAL_FAILURE(StartModels());
  MeshSpec mesh;
  mesh.vertices = 100;
  ListSpec rigid = List(MODEL_VERTEX_RIGID, 100, {0, 1, 2, 97, 98, 99}, 3);
  rigid.outlineIndices = {5, 6, 7};
  mesh.lists = {rigid, List(MODEL_VERTEX_SKIN_4, 4, {0, 1, 3}, 2, 5)};
  int handle = -1;
  ModelBase* base = nullptr;
  ASSERT_NO_FATAL_FAILURE(SetUpBase(OneMeshBase(mesh, true), &handle, &base));
  ASSERT_EQ(base->vertexBuffersSetUp, 1);
  EXPECT_EQ(base->vertexBufferMode, 1);
  EXPECT_EQ(base->vertexBufferNodeCount, 1);

  // Both lists share the four-bone format: 300 + 8 vertices, 27 + 6 indices.
  const ModelBaseTriangleList& first = base->triangleLists[0];
  const ModelBaseTriangleList& second = base->triangleLists[1];
  ModelVertexBufferNode* node = base->nodeHeads[1][0][2];
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(first.node, node);
  EXPECT_EQ(second.node, node);
  EXPECT_EQ(node->vertexCount, 308);
  EXPECT_EQ(node->indexCount, 33);
  EXPECT_EQ(node->vertexSize, 84);
  EXPECT_EQ(first.firstVertexInNode, 0);
  EXPECT_EQ(first.firstIndexInNode, 0);
  EXPECT_EQ(first.firstOutlineIndexInNode, 18);
  EXPECT_EQ(second.firstVertexInNode, 300);
  EXPECT_EQ(second.firstIndexInNode, 27);
  EXPECT_EQ(second.firstOutlineIndexInNode, 33);
  // The CPU copies went with the update.
  EXPECT_EQ(node->vertexData, nullptr);
  EXPECT_EQ(node->indexData, nullptr);

  const std::vector<std::uint16_t> expectedIndices = {
      0,   1,   2,   97,  98,  99,  100, 101, 102, 197, 198, 199, 200, 201, 202, 297, 298,
      299, 5,   6,   7,   105, 106, 107, 205, 206, 207, 0,   1,   3,   4,   5,   7};
  EXPECT_EQ(ReadIndices(*node), expectedIndices);

  const std::vector<std::uint8_t> vertices = ReadBuffer(node->api.d3d11.vertexBuffer, 308u * 84u);
  ASSERT_EQ(vertices.size(), 308u * 84u);
  for (int copy = 0; copy < 3; ++copy) {
    for (int v : {0, 7, 99}) {
      VertexBytes e = Expected(84, 0, v, 100, 1, false);
      e.Bytes(64, {3 * copy, 0, 0, 0});
      e.Floats(68, {1.0f, 0.0f, 0.0f, 0.0f});
      EXPECT_EQ(VertexAt(vertices, copy * 100 + v, 84), e.bytes()) << "copy " << copy << " vertex " << v;
    }
  }
  // The four-bone list: pairs j = 0..3 have bones 0..3 (fewer than 5 bones);
  // copy 1 moves them past the 5 bones of copy 0.
  for (int copy = 0; copy < 2; ++copy) {
    for (int v = 0; v < 4; ++v) {
      VertexBytes e = Expected(84, 1, v, 100, 1, false);
      const int b = 5 * copy;
      e.Bytes(64, {3 * b, 3 * (b + 1), 3 * (b + 2), 3 * (b + 3)});
      e.Floats(68, {0.5f, 0.25f, 0.125f, 0.125f});
      EXPECT_EQ(VertexAt(vertices, 300 + copy * 4 + v, 84), e.bytes()) << "copy " << copy << " vertex " << v;
    }
  }
}

struct LayoutCase {
  const char* name;
  int type;
  int sets;
  bool tangents;
  int kind;
  int stride;
};

// One list per case; vertex 1 of it read back (mesh vertex 1 of 2).
TEST_F(D3D11ModelVertexBufferTest, EachFormatIsWrittenAsTheInputLayoutReadsIt) {
  ASSERT_NO_FATAL_FAILURE(StartModels());
  const LayoutCase cases[] = {
      {"NoTextureSet", MODEL_VERTEX_RIGID, 0, false, 0, 64},
      {"OneSetIsAlsoTheSecond", MODEL_VERTEX_RIGID, 1, false, 0, 64},
      {"TwoSets", MODEL_VERTEX_RIGID, 2, false, 0, 64},
      {"RigidWithTangents", MODEL_VERTEX_RIGID, 1, true, 0, 88},
      {"FourBones", MODEL_VERTEX_SKIN_4, 2, false, 1, 84},
      {"EightBonesWithTangents", MODEL_VERTEX_SKIN_8, 1, true, 2, 128},
      {"FreeWeightsAsRigid", MODEL_VERTEX_SKIN_FREE, 1, false, 0, 64},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.name);
    MeshSpec mesh;
    mesh.vertices = 2;
    mesh.textureSets = c.sets;
    mesh.tangents = c.tangents;
    mesh.lists = {List(c.type, 3, {0, 1, 2}, 1, 3)};
    int handle = -1;
    ModelBase* base = nullptr;
    ASSERT_NO_FATAL_FAILURE(SetUpBase(OneMeshBase(mesh), &handle, &base));
    const ModelVertexBufferNode* node = base->nodeHeads[c.kind][c.tangents ? 1 : 0][2];
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(base->triangleLists[0].node, node);
    EXPECT_EQ(node->vertexSize, c.stride);
    const std::vector<std::uint8_t> vertices =
        ReadBuffer(node->api.d3d11.vertexBuffer, 3u * static_cast<UINT>(c.stride));

    // Vertex 1 uses mesh vertex 1 (of 2); pairs j have bones j % 3.
    VertexBytes e = Expected(c.stride, 0, 1, 2, c.sets, c.tangents);
    const int groupAt = c.tangents ? 88 : 64;
    if (c.kind >= 1) {
      e.Bytes(groupAt, {0, 3, 6, 0});
      e.Floats(groupAt + 4, {0.5f, 0.25f, 0.125f, c.kind == 1 ? 0.125f : 0.0625f});
    }
    if (c.kind == 2) {
      e.Bytes(groupAt + 20, {3, 6, 0, 3});
      e.Floats(groupAt + 24, {0.03125f, 0.015625f, 0.0078125f, 0.0078125f});
    }
    EXPECT_EQ(VertexAt(vertices, 1, c.stride), e.bytes());
    EXPECT_EQ(ReadIndices(*node), (std::vector<std::uint16_t>{0, 1, 2}));
    ASSERT_EQ(DestroyHandle(handle), 0);
  }
}

struct PlacementCase {
  const char* name;
  std::vector<int> vertices;       // per list
  std::vector<int> indices;        // per list
  std::vector<int> nodeOf;         // the list's node in the chain, -1 none
  std::vector<int> firstVertex;
  std::vector<int> firstIndex;
  int nodes;
};

std::vector<std::uint16_t> Triangles(int count) {
  std::vector<std::uint16_t> out(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) out[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(i % 3);
  return out;
}

TEST_F(D3D11ModelVertexBufferTest, ListsFillANodeUpToItsLimitsThenOpenTheNext) {
  ASSERT_NO_FATAL_FAILURE(StartModels());
  constexpr int k = 65536;
  const PlacementCase cases[] = {
      {"SixListsReachTheVertexLimit", {k, k, k, k, k, k}, {3, 3, 3, 3, 3, 3}, {0, 0, 0, 0, 0, 1},
       {0, k, 2 * k, 3 * k, 4 * k, 0}, {0, 3, 6, 9, 12, 0}, 2},
      {"OneVertexBelowTheLimit", {k, k, k, k, k, k - 1}, {3, 3, 3, 3, 3, 3}, {0, 0, 0, 0, 0, 0},
       {0, k, 2 * k, 3 * k, 4 * k, 5 * k}, {0, 3, 6, 9, 12, 15}, 1},
      {"IndicesReachTheLimit", {3, 3}, {786429, 3}, {0, 1}, {0, 0}, {0, 0}, 2},
      {"OneIndexBelowTheLimit", {3, 3}, {786428, 3}, {0, 0}, {0, 3}, {0, 786428}, 1},
      // The last list spills into a node of its own, which then holds no
      // index and goes: the list keeps no node.
      {"ATailWithoutIndicesIsDropped", {k, k, k, k, k, k}, {3, 3, 3, 3, 3, 0}, {0, 0, 0, 0, 0, -1},
       {0, k, 2 * k, 3 * k, 4 * k, 0}, {0, 3, 6, 9, 12, 0}, 1},
  };
  for (const PlacementCase& c : cases) {
    SCOPED_TRACE(c.name);
    MeshSpec mesh;
    mesh.vertices = 1;
    for (std::size_t l = 0; l < c.vertices.size(); ++l) {
      mesh.lists.push_back(List(MODEL_VERTEX_RIGID, c.vertices[l], Triangles(c.indices[l])));
    }
    const int buffers = LiveBuffers();
    int handle = -1;
    ModelBase* base = nullptr;
    ASSERT_NO_FATAL_FAILURE(SetUpBase(OneMeshBase(mesh), &handle, &base));
    ASSERT_EQ(base->vertexBuffersSetUp, 1);
    EXPECT_EQ(base->nodeCounts[0][0][2], c.nodes);
    EXPECT_EQ(base->vertexBufferNodeCount, c.nodes);
    EXPECT_EQ(LiveBuffers(), buffers + 2 * c.nodes);
    for (std::size_t l = 0; l < c.vertices.size(); ++l) {
      const ModelBaseTriangleList& list = base->triangleLists[l];
      EXPECT_EQ(NodeNumber(*base, list, 0, 0, 2), c.nodeOf[l]) << "list " << l;
      if (c.nodeOf[l] < 0) {
        EXPECT_EQ(list.node, nullptr) << "list " << l;
        continue;
      }
      EXPECT_EQ(list.firstVertexInNode, c.firstVertex[l]) << "list " << l;
      EXPECT_EQ(list.firstIndexInNode, c.firstIndex[l]) << "list " << l;
    }
    const ModelVertexBufferNode* tail = base->nodeTails[0][0][2];
    ASSERT_NE(tail, nullptr);
    EXPECT_EQ(tail->next, nullptr);
    // The first vertex of the last list placed reads back where it was put.
    const int last = c.nodeOf.back() >= 0 ? static_cast<int>(c.vertices.size()) - 1
                                          : static_cast<int>(c.vertices.size()) - 2;
    const ModelBaseTriangleList& list = base->triangleLists[last];
    const std::vector<std::uint8_t> vertices =
        ReadBuffer(list.node->api.d3d11.vertexBuffer, static_cast<UINT>(list.node->vertexCount) * 64u);
    EXPECT_EQ(VertexAt(vertices, list.firstVertexInNode, 64), Expected(64, last, 0, 1, 1, false).bytes());
    ASSERT_EQ(DestroyHandle(handle), 0);
    EXPECT_EQ(LiveBuffers(), buffers);
  }
}

struct FailureCase {
  const char* name;
  int refusedCreations;
  std::vector<ListSpec> lists;
};

// A refused creation, or a node that cannot have an index buffer (a first
// list without indices followed by one that fills the index limit leaves
// the first node with none), frees every node and leaves the base as never
// set up; a later set-up starts afresh.
TEST_F(D3D11ModelVertexBufferTest, AFailedCreationFreesEveryNodeAndLeavesTheBaseNotSetUp) {
  ASSERT_NO_FATAL_FAILURE(StartModels());
  const FailureCase cases[] = {
      {"FirstCreationRefused", 1, {List(MODEL_VERTEX_RIGID, 3, {0, 1, 2}), List(MODEL_VERTEX_SKIN_4, 3, {0, 1, 2})}},
      {"NodeWithoutIndices", 0,
       {List(MODEL_VERTEX_SKIN_4, 3, {0, 1, 2}), List(MODEL_VERTEX_RIGID, 3, {}),
        List(MODEL_VERTEX_RIGID, 3, Triangles(786432))}},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    MeshSpec mesh;
    mesh.vertices = 3;
    mesh.lists = c.lists;
    const int handle = CreateModelBase(OneMeshBase(mesh));
    ASSERT_GE(handle, 0);
    ModelBase* base = MV1GetModelBase(handle);
    const int buffers = LiveBuffers();
    const int blocks = GetMemoryBlockCount();
    D3D11WrapFaultSeam.FailBufferCreates = c.refusedCreations;

    MV1SetupModelBaseVertexBuffers(handle, 1, 0);

    EXPECT_EQ(base->vertexBuffersSetUp, 0);
    EXPECT_EQ(base->vertexBufferNodeCount, 0);
    EXPECT_EQ(LiveBuffers(), buffers);
    EXPECT_EQ(GetMemoryBlockCount(), blocks);
    for (int k = 0; k < MODEL_VB_KIND_NUM; ++k) {
      for (int t = 0; t < MODEL_VB_TANGENT_NUM; ++t) {
        for (int x = 0; x < MODEL_VB_TEXSET_NUM; ++x) {
          EXPECT_EQ(base->nodeHeads[k][t][x], nullptr);
          EXPECT_EQ(base->nodeTails[k][t][x], nullptr);
          EXPECT_EQ(base->nodeCounts[k][t][x], 0);
        }
      }
    }
    for (int l = 0; l < base->triangleListCount; ++l) EXPECT_EQ(base->triangleLists[l].node, nullptr) << l;

    if (c.refusedCreations > 0) {
      MV1SetupModelBaseVertexBuffers(handle, 1, 0);
      EXPECT_EQ(base->vertexBuffersSetUp, 1);
      EXPECT_EQ(base->vertexBufferNodeCount, 2);
      EXPECT_EQ(LiveBuffers(), buffers + 4);
    }
    ASSERT_EQ(DestroyHandle(handle), 0);
    EXPECT_EQ(LiveBuffers(), buffers);
  }
}

struct BadListCase {
  const char* name;
  void (*spoil)(ModelBase& base, ModelBaseTriangleList& list);
};

// Lists whose numbers point outside their arrays get no node; the good list
// beside them is placed and written as usual.
TEST_F(D3D11ModelVertexBufferTest, AListWithInconsistentDataGetsNoNode) {
  ASSERT_NO_FATAL_FAILURE(StartModels());
  const BadListCase cases[] = {
      {"IndexPastTheVertices", [](ModelBase&, ModelBaseTriangleList& l) { l.indices[1] = 3; }},
      {"OutlineIndexPastTheVertices", [](ModelBase&, ModelBaseTriangleList& l) { l.outlineIndices[0] = 60000; }},
      {"MeshVertexOutOfRange", [](ModelBase&, ModelBaseTriangleList& l) { l.meshVertexNumbers[2] = 2; }},
      {"NegativeMeshVertex", [](ModelBase&, ModelBaseTriangleList& l) { l.meshVertexNumbers[0] = -1; }},
      {"NormalOutOfRange",
       [](ModelBase&, ModelBaseTriangleList& l) {
         std::int32_t normal = 2;
         std::memcpy(l.mesh->vertices, &normal, 4);
       }},
      {"IndicesMissing", [](ModelBase&, ModelBaseTriangleList& l) { l.indices = nullptr; }},
      {"PositionsMissing", [](ModelBase&, ModelBaseTriangleList& l) { l.positions = nullptr; }},
      {"RecordsTooShortForFourBones",
       [](ModelBase&, ModelBaseTriangleList& l) {
         l.vertexType = MODEL_VERTEX_SKIN_4;
         l.positionStride = 48;
       }},
      {"NineTextureSets", [](ModelBase&, ModelBaseTriangleList& l) { l.mesh->textureSetCount = 9; }},
      {"UnknownVertexType", [](ModelBase&, ModelBaseTriangleList& l) { l.vertexType = 4; }},
      {"NoCopiesUnderMultiInstance",
       [](ModelBase& b, ModelBaseTriangleList& l) {
         b.multiInstance = 1;
         l.maxCopiesPerDraw = 0;
       }},
      {"CopiesBeyondSixteenBitIndices",
       [](ModelBase& b, ModelBaseTriangleList& l) {
         b.multiInstance = 1;
         l.maxCopiesPerDraw = 21846;  // 3 x 21846 = 65538 vertices
       }},
      {"NegativeCount", [](ModelBase&, ModelBaseTriangleList& l) { l.outlineIndexCount = -1; }},
  };
  for (const BadListCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Mesh 0 holds the list to spoil, mesh 1 a good one; one frame.
    MeshSpec bad;
    bad.vertices = 2;
    ListSpec spoilt = List(MODEL_VERTEX_RIGID, 3, {0, 1, 2});
    spoilt.outlineIndices = {2, 1, 0};
    bad.lists = {spoilt};
    MeshSpec good;
    good.vertices = 2;
    good.lists = {List(MODEL_VERTEX_RIGID, 3, {2, 1, 0}, 2)};
    BaseSpec spec;
    FrameSpec frame;
    frame.meshes = {bad, good};
    spec.frames = {frame};
    spec.materials = {MaterialSpec{}};
    const int handle = CreateModelBase(spec);
    ASSERT_GE(handle, 0);
    ModelBase* base = MV1GetModelBase(handle);
    c.spoil(*base, base->triangleLists[0]);

    MV1SetupModelBaseVertexBuffers(handle, 1, 0);

    ASSERT_EQ(base->vertexBuffersSetUp, 1);
    EXPECT_EQ(base->triangleLists[0].node, nullptr);
    const ModelBaseTriangleList& placed = base->triangleLists[1];
    ASSERT_NE(placed.node, nullptr);
    EXPECT_EQ(placed.firstVertexInNode, 0);
    const int stride = placed.node->vertexSize;
    const UINT count = static_cast<UINT>(placed.node->vertexCount);
    const std::vector<std::uint8_t> vertices = ReadBuffer(placed.node->api.d3d11.vertexBuffer, count * stride);
    // Without multi-instance one copy; with it (kind 1) two.
    EXPECT_EQ(placed.node->indexCount, base->multiInstance != 0 ? 6 : 3);
    VertexBytes e = Expected(stride, 1, 2, 2, 1, false);
    if (base->multiInstance != 0) {
      e.Bytes(64, {0, 0, 0, 0});
      e.Floats(68, {1.0f, 0.0f, 0.0f, 0.0f});
    }
    EXPECT_EQ(VertexAt(vertices, 2, stride), e.bytes());
    ASSERT_EQ(DestroyHandle(handle), 0);
  }
}

TEST_F(D3D11ModelVertexBufferTest, ASetUpBaseIsLeftAloneAndBadHandlesDoNothing) {
  ASSERT_NO_FATAL_FAILURE(StartModels());
  MeshSpec mesh;
  mesh.lists = {List(MODEL_VERTEX_RIGID, 3, {0, 1, 2})};
  int handle = -1;
  ModelBase* base = nullptr;
  ASSERT_NO_FATAL_FAILURE(SetUpBase(OneMeshBase(mesh), &handle, &base));
  ASSERT_EQ(base->vertexBuffersSetUp, 1);
  const ModelVertexBufferNode* node = base->triangleLists[0].node;
  const int buffers = LiveBuffers();
  const int blocks = GetMemoryBlockCount();

  MV1SetupModelBaseVertexBuffers(handle, 1, 0);
  const int model = CreateModel(handle);
  ASSERT_GE(model, 0);
  const int blocksWithModel = GetMemoryBlockCount();
  for (int bad : {-1, 0, model, handle ^ (1 << HANDLE_CHECK_SHIFT)}) MV1SetupModelBaseVertexBuffers(bad, 1, 0);

  EXPECT_EQ(base->triangleLists[0].node, node);
  EXPECT_EQ(LiveBuffers(), buffers);
  EXPECT_GE(blocksWithModel, blocks);
  EXPECT_EQ(GetMemoryBlockCount(), blocksWithModel);

  // A rebuild after a release makes them again, through the installed table.
  ASSERT_EQ(MV1ReleaseModelBaseVertexBuffers(handle), 0);
  EXPECT_EQ(LiveBuffers(), buffers - 2);
  ASSERT_EQ(MV1RebuildAllVertexBuffers(0), 0);
  EXPECT_EQ(base->vertexBuffersSetUp, 1);
  EXPECT_EQ(LiveBuffers(), buffers);
}

// ---- shape buffers -----------------------------------------------------------------------

// Frame 0 has shapes (mesh 0 with a rigid and a free-weight list), frame 1
// none. Each model gets a buffer of 64 x 4 bytes for the rigid list and the
// 4 positions of the free-weight one, which start as the list's own (v +
// 0.5, 1, -2) until shapes move them; nothing for frame 1.
BaseSpec ShapedBase() {
  MeshSpec shaped;
  shaped.vertices = 4;
  shaped.lists = {List(MODEL_VERTEX_RIGID, 4, {0, 1, 2, 2, 1, 3}), List(MODEL_VERTEX_SKIN_FREE, 4, {0, 1, 2})};
  MeshSpec plain;
  plain.vertices = 4;
  plain.lists = {List(MODEL_VERTEX_RIGID, 4, {0, 1, 2})};
  FrameSpec withShapes;
  withShapes.shapes = true;
  withShapes.meshes = {shaped};
  FrameSpec without;
  without.meshes = {plain};
  BaseSpec spec;
  spec.frames = {withShapes, without};
  spec.materials = {MaterialSpec{}};
  spec.shapeCount = 1;
  return spec;
}

ModelTriangleListD3D11* Block(int modelHandle, int list) {
  auto* model = reinterpret_cast<Model*>(GetHandleRecord(modelHandle));
  return static_cast<ModelTriangleListD3D11*>(model->triangleLists[list].api);
}

TEST_F(D3D11ModelVertexBufferTest, EachModelGetsItsOwnShapeBuffersAndIsMarkedChanged) {
  ASSERT_NO_FATAL_FAILURE(StartModels());
  const int handle = CreateModelBase(ShapedBase());
  ASSERT_GE(handle, 0);
  const int first = CreateModel(handle);
  const int second = CreateModel(handle);
  const int loading = CreateModel(handle);
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
  ASSERT_GE(loading, 0);
  auto* loadingRecord = reinterpret_cast<Model*>(GetHandleRecord(loading));
  loadingRecord->header.AsyncLoadCount = 1;
  const int buffers = LiveBuffers();

  MV1SetupModelBaseVertexBuffers(handle, 1, 0);

  // One node (the free-weight list shares the rigid format) with its two
  // buffers, plus one buffer per model for list 0.
  ModelBase* base = MV1GetModelBase(handle);
  ASSERT_EQ(base->vertexBuffersSetUp, 1);
  EXPECT_EQ(LiveBuffers(), buffers + 2 + 2);
  for (int model : {first, second}) {
    SCOPED_TRACE(model);
    auto* record = reinterpret_cast<Model*>(GetHandleRecord(model));
    EXPECT_NE(Block(model, 0)->buffer, nullptr);
    EXPECT_EQ(Block(model, 0)->cpuCopy, nullptr);
    EXPECT_EQ(Block(model, 1)->buffer, nullptr);
    EXPECT_EQ(Block(model, 1)->cpuCopy, nullptr);
    const Vec3F* positions = record->triangleLists[1].shapePositions;
    ASSERT_NE(positions, nullptr);
    for (int v = 0; v < 4; ++v) {
      EXPECT_FLOAT_EQ(positions[v].x, static_cast<float>(v) + 0.5f);
      EXPECT_FLOAT_EQ(positions[v].y, 1.0f);
      EXPECT_FLOAT_EQ(positions[v].z, -2.0f);
    }
    EXPECT_EQ(record->triangleLists[0].shapePositions, nullptr);
    EXPECT_EQ(Block(model, 2)->buffer, nullptr);
    EXPECT_EQ(Block(model, 2)->cpuCopy, nullptr);
    EXPECT_EQ(record->shapeChanged, 1);
    EXPECT_EQ(record->frames[0].shapeChanged, 1);
    EXPECT_EQ(record->frames[1].shapeChanged, 0);
  }
  EXPECT_NE(Block(first, 0)->buffer, Block(second, 0)->buffer);
  // The buffer takes the node's stride for the list's 4 vertices: 256
  // bytes. An update of exactly that size, copied out again through a
  // buffer of that size, comes back only from a buffer of that size.
  std::vector<std::uint8_t> pattern(256);
  for (std::size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<std::uint8_t>(i * 7 + 1);
  const D3D11_BOX box{0, 0, 0, 256, 1, 1};
  D3D11DeviceContextUpdateSubresource(Block(first, 0)->buffer, 0, &box, pattern.data(), 0, 0);
  EXPECT_EQ(ReadBuffer(Block(first, 0)->buffer, 256), pattern);
  EXPECT_EQ(Block(loading, 0)->buffer, nullptr);
  EXPECT_EQ(loadingRecord->shapeChanged, 0);

  // Asked again, a model makes nothing new and is not marked again.
  auto* firstRecord = reinterpret_cast<Model*>(GetHandleRecord(first));
  firstRecord->shapeChanged = 0;
  EXPECT_EQ(MV1CreateShapeVertexBuffers(first, 0), 0);
  EXPECT_EQ(firstRecord->shapeChanged, 0);
  EXPECT_EQ(LiveBuffers(), buffers + 4);

  // The loading model, once loaded, makes its own; a refused creation is -1
  // and keeps what was made before it.
  loadingRecord->header.AsyncLoadCount = 0;
  D3D11WrapFaultSeam.FailBufferCreates = 1;
  EXPECT_EQ(MV1CreateShapeVertexBuffers(loading, 0), -1);
  EXPECT_EQ(LiveBuffers(), buffers + 4);
  EXPECT_EQ(MV1CreateShapeVertexBuffers(loading, 0), 0);
  EXPECT_NE(Block(loading, 0)->buffer, nullptr);
  EXPECT_NE(loadingRecord->triangleLists[1].shapePositions, nullptr);
  EXPECT_EQ(loadingRecord->shapeChanged, 1);
  EXPECT_EQ(LiveBuffers(), buffers + 5);

  EXPECT_EQ(MV1CreateShapeVertexBuffers(handle, 0), -1);
  EXPECT_EQ(MV1CreateShapeVertexBuffers(-1, 0), -1);
  EXPECT_EQ(MV1CreateShapeVertexBuffers(first ^ (1 << HANDLE_CHECK_SHIFT), 0), -1);
  ASSERT_EQ(MV1TermModule(), 0);
  EXPECT_EQ(MV1CreateShapeVertexBuffersD3D11(first, 0), -1);
}

}  // namespace

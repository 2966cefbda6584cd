// The model vertex buffers on Direct3D 9 (headless, "d3d9.dll" offered
// through the test seam), read back by locking them.
//
// Worked by hand from the rules of the set-up and the fixture's data rules
// (ModelFixture.h). The texture-set slot k is the mesh's set count, one set
// counting as two; each set is four floats (u, v, 1, 1), a single set
// repeated as the second. Strides and byte offsets per kind and tangents:
//   rigid          64 + 16k: position 0, normal 12, diffuse 24, specular 28, sets 32
//   rigid, tangent 56 + 16k: position 0, tangent 12, binormal 24, normal 36, diffuse 48,
//                            specular 52, sets 56
//   4 bones        52 + 16k: position 0, bone bytes 12, weights 16, normal 32, diffuse 44,
//                            specular 48, sets 52
//   4 bones, tan.  76 + 16k: ... weights 16, tangent 32, binormal 44, normal 56, diffuse 68,
//                            specular 72, sets 76
//   8 bones        72 + 16k: bone bytes 12 and 16, weights 20, normal 52, diffuse 64,
//                            specular 68, sets 72
//   8 bones, tan.  96 + 16k: ... tangent 52, binormal 64, normal 76, diffuse 88, specular 92,
//                            sets 96
// Only the rigid format without tangents has a vertex format code: XYZ |
// NORMAL | DIFFUSE | SPECULAR = 0xD2, k << 8, and size-4 coordinates (2 <<
// (16 + 2s)) per set: two sets give 0xD2 | 0x200 | 0x20000 | 0x80000 =
// 0xA02D2, none 0xD2. Colours are copied as stored (blue first).
// Vertex v = 1 of list 0 uses mesh vertex 1 (of 2): position (1.5, 0, -2),
// normal (0, 0, 2), tangent (1, 0, 1), binormal (0, 1, 1), set s at (1.25,
// s + 0.75); pair j of a skinned source has bone j % 3, weight 0.5^(j+1) with
// the last doubled, written as bone byte 3 x bone.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "D3D9/MdGraphicsD3D9.h"
#include "D3D9/MdGraphicsD3D9Wrap.h"
#include "D3D9/MdModelD3D9.h"
#include "D3D9RunSupport.h"
#include "MdGraphics.h"
#include "MdGraphicsScreen.h"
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

std::vector<std::uint8_t> LockAndRead(IDirect3DVertexBuffer9* buffer) {
  std::vector<std::uint8_t> out;
  D3DVERTEXBUFFER_DESC desc{};
  void* data = nullptr;
  if (buffer == nullptr || buffer->GetDesc(&desc) != D3D_OK) return out;
  if (Direct3DVertexBuffer9Lock(buffer, 0, 0, &data, 0) != D3D_OK) return out;
  out.assign(static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + desc.Size);
  Direct3DVertexBuffer9Unlock(buffer);
  return out;
}

std::vector<std::uint16_t> LockAndReadIndices(IDirect3DIndexBuffer9* buffer) {
  std::vector<std::uint16_t> out;
  D3DINDEXBUFFER_DESC desc{};
  void* data = nullptr;
  if (buffer == nullptr || buffer->GetDesc(&desc) != D3D_OK) return out;
  if (Direct3DIndexBuffer9Lock(buffer, 0, 0, &data, 0) != D3D_OK) return out;
  out.resize(desc.Size / 2);
  std::memcpy(out.data(), data, out.size() * 2);
  Direct3DIndexBuffer9Unlock(buffer);
  return out;
}

using Expected = model_fixture::ExpectedBytes;

ListSpec List(int type, int vertices, std::vector<std::uint16_t> indices, int copies = 1, int bones = 0) {
  ListSpec list;
  list.vertexType = type;
  list.vertices = vertices;
  list.indices = std::move(indices);
  list.maxCopies = copies;
  list.boneCount = bones;
  return list;
}

MeshSpec Mesh(std::vector<ListSpec> lists, int sets = 1, bool tangents = false) {
  MeshSpec mesh;
  mesh.vertices = 2;
  mesh.textureSets = sets;
  mesh.tangents = tangents;
  mesh.lists = std::move(lists);
  return mesh;
}

BaseSpec Base(std::vector<MeshSpec> meshes, bool multiInstance = false, bool shapes = false) {
  BaseSpec spec;
  FrameSpec frame;
  frame.meshes = std::move(meshes);
  frame.shapes = shapes;
  spec.frames = {frame};
  spec.materials = {MaterialSpec{}};
  spec.multiInstance = multiInstance;
  spec.shapeCount = shapes ? 1 : 0;
  return spec;
}

class D3D9ModelVertexBufferTest : public d3d9_run::D3D9RunTest {
 protected:
  void TearDown() override {
    GraphicsSystem.shadersReady = 1;
    MV1TermModule();
    EXPECT_EQ(GetMemoryBlockCount(), blocksBefore_);
    // A buffer the set-up forgot to release would keep the device alive,
    // which the layer reports when the library lets the device go.
    const std::string debug = d3d9_run::DebugOutputOf([] { ShutdownLibrary(); });
    EXPECT_EQ(debug.find("default-pool"), std::string::npos) << debug;
    D3D9RunTest::TearDown();
  }

  // The library on Direct3D 9 with shaders and the model module started.
  // Call through ASSERT_NO_FATAL_FAILURE.
  void StartModels() {
    ASSERT_NO_FATAL_FAILURE(StartWithShaders());
    blocksBefore_ = GetMemoryBlockCount();
    ASSERT_EQ(MV1InitModule(), 0);
  }

  int blocksBefore_ = 0;
};

struct FormatCase {
  const char* name;
  int type;
  int sets;
  bool tangents;
  bool multiInstance;
  int kind, slot;
  int stride;
  DWORD fvf;
};

// Vertex 1 of the case's list (copy 1 under multi-instance drawing), every
// field at its offset; bytes a format does not describe stay as the fresh
// buffer had them (0).
std::vector<std::uint8_t> ExpectedVertex(const FormatCase& c) {
  Expected e(c.stride);
  e.Floats(0, {1.5f, 0.0f, -2.0f});
  const int kind = c.kind;
  int normal = 12, sets = 32, tangent = -1;
  if (kind == 0 && c.tangents) {
    tangent = 12;
    normal = 36;
    sets = 56;
  } else if (kind == 1) {
    normal = c.tangents ? 56 : 32;
    tangent = c.tangents ? 32 : -1;
    sets = c.tangents ? 76 : 52;
    if (c.type == MODEL_VERTEX_RIGID) {
      e.Bytes(12, {3, 0, 0, 0});
      e.Floats(16, {1.0f, 0.0f, 0.0f, 0.0f});
    } else {
      e.Bytes(12, {0, 3, 6, 0});
      e.Floats(16, {0.5f, 0.25f, 0.125f, 0.125f});
    }
  } else if (kind == 2) {
    normal = c.tangents ? 76 : 52;
    tangent = c.tangents ? 52 : -1;
    sets = c.tangents ? 96 : 72;
    e.Bytes(12, {0, 3, 6, 0, 3, 6, 0, 3});
    e.Floats(20, {0.5f, 0.25f, 0.125f, 0.0625f, 0.03125f, 0.015625f, 0.0078125f, 0.0078125f});
  }
  if (tangent >= 0) e.Floats(tangent, {1.0f, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f});
  e.Floats(normal, {0.0f, 0.0f, 2.0f});
  e.Bytes(normal + 12, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88});
  for (int s = 0; s < c.slot; ++s) {
    const int from = c.sets == 1 ? 0 : s;
    e.Floats(sets + 16 * s, {1.25f, static_cast<float>(from) + 0.75f, 1.0f, 1.0f});
  }
  return e.bytes();
}

TEST_F(D3D9ModelVertexBufferTest, EachFormatHasItsStrideVertexFormatCodeAndLayout) {
  ASSERT_NO_FATAL_FAILURE(StartModels());
  const FormatCase cases[] = {
      {"RigidTwoSets", MODEL_VERTEX_RIGID, 2, false, false, 0, 2, 96, 0xA02D2},
      {"RigidOneSetCountsAsTwo", MODEL_VERTEX_RIGID, 1, false, false, 0, 2, 96, 0xA02D2},
      {"RigidNoSet", MODEL_VERTEX_RIGID, 0, false, false, 0, 0, 64, 0xD2},
      {"RigidThreeSets", MODEL_VERTEX_RIGID, 3, false, false, 0, 3, 112, 0x2A03D2},
      {"RigidWithTangents", MODEL_VERTEX_RIGID, 1, true, false, 0, 2, 88, 0},
      {"FourBones", MODEL_VERTEX_SKIN_4, 2, false, false, 1, 2, 84, 0},
      {"FourBonesWithTangents", MODEL_VERTEX_SKIN_4, 0, true, false, 1, 0, 76, 0},
      {"EightBones", MODEL_VERTEX_SKIN_8, 1, false, false, 2, 2, 104, 0},
      {"EightBonesWithTangents", MODEL_VERTEX_SKIN_8, 2, true, false, 2, 2, 128, 0},
      {"RigidUnderMultiInstance", MODEL_VERTEX_RIGID, 1, false, true, 1, 2, 84, 0},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.name);
    const int copies = c.multiInstance ? 2 : 1;
    const int handle =
        CreateModelBase(Base({Mesh({List(c.type, 3, {0, 1, 2}, copies, 3)}, c.sets, c.tangents)}, c.multiInstance));
    ASSERT_GE(handle, 0);
    MV1SetupModelBaseVertexBuffers(handle, 1, 0);
    ModelBase* base = MV1GetModelBase(handle);
    ASSERT_EQ(base->vertexBuffersSetUp, 1);
    const ModelVertexBufferNode* node = base->nodeHeads[c.kind][c.tangents ? 1 : 0][c.slot];
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(base->triangleLists[0].node, node);
    EXPECT_EQ(node->vertexSize, c.stride);
    EXPECT_EQ(node->api.d3d9.fvf, c.fvf);
    EXPECT_EQ(node->vertexData, nullptr);

    D3DVERTEXBUFFER_DESC vertexDesc{};
    ASSERT_EQ(node->api.d3d9.vertexBuffer->GetDesc(&vertexDesc), D3D_OK);
    EXPECT_EQ(vertexDesc.Size, static_cast<UINT>(3 * copies * c.stride));
    EXPECT_EQ(vertexDesc.FVF, c.fvf);
    EXPECT_EQ(vertexDesc.Usage, static_cast<DWORD>(D3DUSAGE_WRITEONLY));
    EXPECT_EQ(vertexDesc.Pool, D3DPOOL_DEFAULT);
    D3DINDEXBUFFER_DESC indexDesc{};
    ASSERT_EQ(node->api.d3d9.indexBuffer->GetDesc(&indexDesc), D3D_OK);
    EXPECT_EQ(indexDesc.Format, D3DFMT_INDEX16);
    EXPECT_EQ(indexDesc.Usage, static_cast<DWORD>(D3DUSAGE_WRITEONLY));
    EXPECT_EQ(indexDesc.Pool, D3DPOOL_DEFAULT);

    const std::vector<std::uint8_t> vertices = LockAndRead(node->api.d3d9.vertexBuffer);
    const int at = (copies - 1) * 3 + 1;  // vertex 1 of the last copy
    ASSERT_GE(vertices.size(), static_cast<std::size_t>((at + 1) * c.stride));
    const std::vector<std::uint8_t> vertex(vertices.begin() + at * c.stride, vertices.begin() + (at + 1) * c.stride);
    EXPECT_EQ(vertex, ExpectedVertex(c));
    const std::vector<std::uint16_t> indices = LockAndReadIndices(node->api.d3d9.indexBuffer);
    const std::vector<std::uint16_t> oneCopy = {0, 1, 2}, twoCopies = {0, 1, 2, 3, 4, 5};
    EXPECT_EQ(indices, copies == 2 ? twoCopies : oneCopy);
    ASSERT_EQ(DestroyHandle(handle), 0);
  }
}

// Lists: 0 rigid (mesh 0), 1 rigid with tangents (mesh 1), 2 four bones
// (mesh 0), 3 free weights (mesh 0), which Direct3D 9 never puts in a buffer.
TEST_F(D3D9ModelVertexBufferTest, WithoutShadersOnlyRigidFormatsWithoutTangentsGetBuffers) {
  ASSERT_NO_FATAL_FAILURE(StartModels());
  struct Case {
    int shaders;
    bool listHasNode[4];
    int nodes;
  };
  const Case cases[] = {{0, {true, false, false, false}, 1}, {1, {true, true, true, false}, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shaders);
    MeshSpec first = Mesh({List(MODEL_VERTEX_RIGID, 3, {0, 1, 2})});
    MeshSpec second = Mesh({List(MODEL_VERTEX_RIGID, 3, {0, 1, 2})}, 1, true);
    first.lists.push_back(List(MODEL_VERTEX_SKIN_4, 3, {0, 1, 2}, 1, 2));
    first.lists.push_back(List(MODEL_VERTEX_SKIN_FREE, 3, {0, 1, 2}));
    const int handle = CreateModelBase(Base({first, second}, false, true));
    ASSERT_GE(handle, 0);
    const int model = CreateModel(handle);
    ASSERT_GE(model, 0);
    GraphicsSystem.shadersReady = c.shaders;

    MV1SetupModelBaseVertexBuffers(handle, 1, 0);

    GraphicsSystem.shadersReady = 1;
    ModelBase* base = MV1GetModelBase(handle);
    ASSERT_EQ(base->vertexBuffersSetUp, 1);
    EXPECT_EQ(base->vertexBufferNodeCount, c.nodes);
    // Base order: mesh 0's lists (rigid, four bones, free weights), then mesh 1's.
    const int order[4] = {0, 3, 1, 2};
    for (int i = 0; i < 4; ++i) {
      const ModelBaseTriangleList& list = base->triangleLists[order[i]];
      EXPECT_EQ(list.node != nullptr, c.listHasNode[i]) << "list " << i;
    }
    EXPECT_EQ(base->nodeCounts[0][0][2], 1);
    EXPECT_EQ(base->nodeCounts[0][1][2], c.nodes == 3 ? 1 : 0);
    EXPECT_EQ(base->nodeCounts[1][0][2], c.nodes == 3 ? 1 : 0);
    // The model's shape buffers follow: only for lists with a node.
    auto* record = reinterpret_cast<Model*>(GetHandleRecord(model));
    for (int i = 0; i < 4; ++i) {
      const auto* block = static_cast<const ModelTriangleListD3D9*>(record->triangleLists[order[i]].api);
      EXPECT_EQ(block->vertexBuffer != nullptr, c.listHasNode[i]) << "list " << i;
    }
    ASSERT_EQ(DestroyHandle(model), 0);
    ASSERT_EQ(DestroyHandle(handle), 0);
  }
}

TEST_F(D3D9ModelVertexBufferTest, ADeviceThatCannotRunTheBuffersGetsNone) {
  ASSERT_NO_FATAL_FAILURE(StartModels());
  struct Case {
    int hardwareVertexProcessing, vertexShader20;
    int setUp;
  };
  const Case cases[] = {{0, 0, 0}, {1, 0, 1}, {0, 1, 1}};
  const D3D9StartState saved = D3D9Start;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.hardwareVertexProcessing << " " << c.vertexShader20);
    const int handle = CreateModelBase(Base({Mesh({List(MODEL_VERTEX_RIGID, 3, {0, 1, 2})})}, false, true));
    ASSERT_GE(handle, 0);
    const int model = CreateModel(handle);
    ASSERT_GE(model, 0);
    D3D9Start.HardwareVertexProcessing = c.hardwareVertexProcessing;
    D3D9Start.VertexShader20 = c.vertexShader20;
    MV1SetupModelBaseVertexBuffers(handle, 1, 0);
    const int shapes = MV1CreateShapeVertexBuffers(model, 0);
    D3D9Start = saved;
    EXPECT_EQ(shapes, 0);
    ModelBase* base = MV1GetModelBase(handle);
    EXPECT_EQ(base->vertexBuffersSetUp, c.setUp);
    EXPECT_EQ(base->vertexBufferNodeCount, c.setUp);
    const auto* block = static_cast<const ModelTriangleListD3D9*>(MV1GetModel(model)->triangleLists[0].api);
    EXPECT_EQ(block->vertexBuffer != nullptr, c.setUp == 1);
    ASSERT_EQ(DestroyHandle(model), 0);
    ASSERT_EQ(DestroyHandle(handle), 0);
  }
}

// The set count picks the format's slot (0 to 8): a mesh claiming more, or
// fewer than none, gets no node, also for a list without vertices.
TEST_F(D3D9ModelVertexBufferTest, AMeshWithAnImpossibleSetCountGetsNoNode) {
  ASSERT_NO_FATAL_FAILURE(StartModels());
  for (int sets : {9, -1, 1000}) {
    SCOPED_TRACE(sets);
    const int handle = CreateModelBase(Base({Mesh({List(MODEL_VERTEX_RIGID, 0, {}), List(MODEL_VERTEX_RIGID, 3, {0, 1, 2})}),
                                             Mesh({List(MODEL_VERTEX_RIGID, 3, {0, 1, 2})})}));
    ASSERT_GE(handle, 0);
    ModelBase* base = MV1GetModelBase(handle);
    base->meshes[0].textureSetCount = sets;
    MV1SetupModelBaseVertexBuffers(handle, 1, 0);
    ASSERT_EQ(base->vertexBuffersSetUp, 1);
    EXPECT_EQ(base->triangleLists[0].node, nullptr);
    EXPECT_EQ(base->triangleLists[1].node, nullptr);
    ASSERT_NE(base->triangleLists[2].node, nullptr);
    EXPECT_EQ(base->triangleLists[2].node, base->nodeHeads[0][0][2]);
    EXPECT_EQ(base->vertexBufferNodeCount, 1);
    ASSERT_EQ(DestroyHandle(handle), 0);
  }
}

// A first rigid list without indices and a second that fills the index
// limit leave the first node with no index: its buffer cannot be made, and
// every node made or locked before goes with the failure.
TEST_F(D3D9ModelVertexBufferTest, AFailedCreationFreesEveryNodeAndLeavesTheBaseNotSetUp) {
  ASSERT_NO_FATAL_FAILURE(StartModels());
  std::vector<std::uint16_t> many(786432);
  for (std::size_t i = 0; i < many.size(); ++i) many[i] = static_cast<std::uint16_t>(i % 3);
  const int handle = CreateModelBase(Base({Mesh({List(MODEL_VERTEX_RIGID, 3, {}), List(MODEL_VERTEX_RIGID, 3, many)}),
                                           Mesh({List(MODEL_VERTEX_RIGID, 3, {0, 1, 2})}, 0)}));
  ASSERT_GE(handle, 0);
  ModelBase* base = MV1GetModelBase(handle);
  const int blocks = GetMemoryBlockCount();

  MV1SetupModelBaseVertexBuffers(handle, 1, 0);

  EXPECT_EQ(base->vertexBuffersSetUp, 0);
  EXPECT_EQ(base->vertexBufferNodeCount, 0);
  EXPECT_EQ(GetMemoryBlockCount(), blocks);
  for (int k = 0; k < MODEL_VB_KIND_NUM; ++k) {
    for (int t = 0; t < MODEL_VB_TANGENT_NUM; ++t) {
      for (int x = 0; x < MODEL_VB_TEXSET_NUM; ++x) {
        EXPECT_EQ(base->nodeHeads[k][t][x], nullptr);
        EXPECT_EQ(base->nodeCounts[k][t][x], 0);
      }
    }
  }
  for (int l = 0; l < 3; ++l) EXPECT_EQ(base->triangleLists[l].node, nullptr) << l;
}

TEST_F(D3D9ModelVertexBufferTest, ShapeBuffersAreDynamicAndTakeTheNodesFormat) {
  ASSERT_NO_FATAL_FAILURE(StartModels());
  const int handle = CreateModelBase(Base({Mesh({List(MODEL_VERTEX_RIGID, 3, {0, 1, 2})}, 2)}, false, true));
  ASSERT_GE(handle, 0);
  const int before = CreateModel(handle);
  ASSERT_GE(before, 0);
  MV1SetupModelBaseVertexBuffers(handle, 1, 0);
  const int after = CreateModel(handle);
  ASSERT_GE(after, 0);
  EXPECT_EQ(MV1CreateShapeVertexBuffers(after, 0), 0);

  IDirect3DVertexBuffer9* buffers[2] = {};
  int i = 0;
  for (int model : {before, after}) {
    SCOPED_TRACE(model);
    Model* record = MV1GetModel(model);
    IDirect3DVertexBuffer9* buffer = static_cast<ModelTriangleListD3D9*>(record->triangleLists[0].api)->vertexBuffer;
    ASSERT_NE(buffer, nullptr);
    buffers[i++] = buffer;
    D3DVERTEXBUFFER_DESC desc{};
    ASSERT_EQ(buffer->GetDesc(&desc), D3D_OK);
    EXPECT_EQ(desc.Usage, 0x208u);
    EXPECT_EQ(desc.FVF, 0xA02D2u);
    EXPECT_EQ(desc.Size, 3u * 96u);
    EXPECT_EQ(desc.Pool, D3DPOOL_DEFAULT);
    EXPECT_EQ(record->shapeChanged, 1);
    EXPECT_EQ(record->frames[0].shapeChanged, 1);
  }
  EXPECT_NE(buffers[0], buffers[1]);
  EXPECT_EQ(MV1CreateShapeVertexBuffers(-1, 0), -1);
  EXPECT_EQ(MV1CreateShapeVertexBuffers(handle, 0), -1);
}

}  // namespace

// The shape refresh on both back ends (headless), read back from the
// model's own vertex buffers and CPU position arrays.
//
// The scene, worked by hand from the fixture's rules (ModelFixture.h): a
// frame with shapes and one mesh of 2 mesh vertices; mesh vertex i has base
// position (i + 10, 3, -4) (its frame position record) and base normal
// (0, 0, i + 1). Shape 0 moves mesh vertex 1 by position (0.5, -1, 2048)
// and normal (0, 1, -1). At rate r mesh vertex 1 therefore becomes
//   position (11 + 0.5r, 3 - r, -4 + 2048r), normal (0, r, 2 - r)
// (every product and sum below is exact in floats), and mesh vertex 0 stays
// at (10, 3, -4), (0, 0, 1). List vertex v uses mesh vertex v % 2.
//
// Rates: kind 0 is the stored rate plus, per attached animation in use on
// the frame whose slot is not kept from shapes, its rate for the shape x its
// blend rate; kind 1 the stored rate alone; other kinds are skipped; a rate
// below 1e-7 (so any negative one) adds nothing; shapes off gives the base.
//
// Vertex layouts: Direct3D 9 rigid with one set (slot 2): stride 96,
// position 0, normal 12, diffuse 24, specular 28, sets 32 and 48; four bones
// with tangents and two sets: stride 108, position 0, bone bytes 12, weights
// 16, tangent 32, binormal 44, normal 56, diffuse 68, specular 72, sets 76
// and 92. Direct3D 11 rigid: stride 64, position 0, normal 12, diffuse 24,
// specular 28 (first and third bytes exchanged), sets 32 and 48; four bones
// with tangents: stride 108, tangent 64, binormal 76, bone bytes 88,
// weights 92. Other fields come from the base: mesh vertex i has diffuse
// (0x11, 0x22, 0x33, 0x44), specular (0x55, 0x66, 0x77, 0x88), set s at
// (i + 0.25, s + 0.75, 1, 1), tangent (1, 0, i), binormal (0, 1, i); pair j
// of a four-bone source with 3 bones has bone j % 3 (byte 3 x bone) and
// weight 0.5^(j+1), the last doubled: bytes (0, 3, 6, 0), weights (0.5,
// 0.25, 0.125, 0.125).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "D3D11/MdGraphicsD3D11Wrap.h"
#include "D3D11/MdModelD3D11.h"
#include "D3D11RunSupport.h"
#include "D3D9/MdGraphicsD3D9.h"
#include "D3D9/MdGraphicsD3D9Wrap.h"
#include "D3D9/MdModelD3D9.h"
#include "D3D9RunSupport.h"
#include "MdGraphics.h"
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
using model_fixture::ModelSpec;
using model_fixture::ShapeDeltaSpec;
using model_fixture::ShapeMeshSpec;
using model_fixture::ShapeSpec;
using Expected = model_fixture::ExpectedBytes;
using Bytes = std::vector<std::uint8_t>;

ListSpec List(int type, int vertices, std::vector<std::uint16_t> indices, int bones = 0) {
  ListSpec list;
  list.vertexType = type;
  list.vertices = vertices;
  list.indices = std::move(indices);
  list.boneCount = bones;
  return list;
}

ShapeSpec MoveVertexOne() {
  ShapeMeshSpec moved;
  moved.mesh = 0;
  moved.deltas = {ShapeDeltaSpec{1, {0.5f, -1.0f, 2048.0f}, {0.0f, 1.0f, -1.0f}}};
  ShapeSpec shape;
  shape.meshes = {moved};
  return shape;
}

// `frames` frames, each with shape 0 above and one mesh of 2 mesh vertices
// holding the lists.
BaseSpec ShapedBase(std::vector<ListSpec> lists, int sets = 1, bool tangents = false, int frames = 1) {
  MeshSpec mesh;
  mesh.vertices = 2;
  mesh.textureSets = sets;
  mesh.tangents = tangents;
  mesh.lists = std::move(lists);
  FrameSpec frame;
  frame.meshes = {mesh};
  frame.shapeRecords = {MoveVertexOne()};
  BaseSpec spec;
  spec.frames.assign(static_cast<std::size_t>(frames), frame);
  spec.materials = {MaterialSpec{}};
  return spec;
}

Model* Record(int handle) { return reinterpret_cast<Model*>(GetHandleRecord(handle)); }

struct Shaped {
  Vec3F position, normal;
};
// Mesh vertex 1 at rate r, by the formula at the top.
Shaped VertexOneAt(float r) {
  return Shaped{{11.0f + 0.5f * r, 3.0f - r, -4.0f + 2048.0f * r}, {0.0f, r, 2.0f - r}};
}

Vec3F FloatsAt(const Bytes& bytes, std::size_t offset) {
  Vec3F v{-999.0f, -999.0f, -999.0f};
  if (bytes.size() >= offset + sizeof(v)) std::memcpy(&v, bytes.data() + offset, sizeof(v));
  return v;
}

void ExpectVec(const Vec3F& got, const Vec3F& want, const std::string& what) {
  EXPECT_EQ(got.x, want.x) << what;
  EXPECT_EQ(got.y, want.y) << what;
  EXPECT_EQ(got.z, want.z) << what;
}

// One row of the rate table: the shape's state and up to two attached
// animations (slots 0 and 1, both driving frame 0).
struct SlotState {
  bool inUse;
  float blend;
  float animationRate;
  bool notForShapes;
};
struct RateCase {
  const char* name;
  int kind;
  float stored;
  std::vector<SlotState> slots;
  bool shapesOff;
  float expectedRate;
};

const RateCase kRateCases[] = {
    {"driven: 0.5 stored + 1.0 x blend 0.5", 0, 0.5f, {{true, 0.5f, 1.0f, false}}, false, 1.0f},
    {"driven: two animations add up", 0, 0.25f, {{true, 0.5f, 1.0f, false}, {true, 1.0f, 0.5f, false}}, false,
     1.25f},
    {"driven: an entry not in use adds nothing", 0, 0.5f, {{false, 1.0f, 1.0f, false}}, false, 0.5f},
    {"driven: a slot kept from shapes adds nothing", 0, 0.5f, {{true, 1.0f, 1.0f, true}}, false, 0.5f},
    {"a rate of 5e-8 adds nothing", 0, 5.0e-8f, {}, false, 0.0f},
    {"a negative total adds nothing", 0, 0.5f, {{true, 1.0f, -1.0f, false}}, false, 0.0f},
    {"fixed: the animations do not count", 1, 0.5f, {{true, 0.5f, 1.0f, false}}, false, 0.5f},
    {"another kind is skipped", 2, 0.5f, {{true, 0.5f, 1.0f, false}}, false, 0.0f},
    {"shapes off gives the base", 0, 1.0f, {{true, 1.0f, 1.0f, false}}, true, 0.0f},
};

// Sets the row's state on the model (capacity 2, both slots attached to
// frame 0) and marks it changed.
void ApplyRateCase(Model* model, const RateCase& c) {
  ModelFrame& frame = model->frames[0];
  frame.shapes[0].kind = c.kind;
  frame.shapes[0].rate = c.stored;
  for (int slot = 0; slot < 2; ++slot) {
    const SlotState state = slot < static_cast<int>(c.slots.size()) ? c.slots[slot] : SlotState{false, 0, 0, false};
    ModelFrameAnimEntry& entry = frame.animEntries[slot];
    entry.inUse = state.inUse ? 1 : 0;
    entry.blendRate = state.blend;
    static_cast<ModelAnimation*>(entry.animation)->shapeRates[0] = state.animationRate;
    model->animSlots[slot].notForShapes = state.notForShapes ? 1 : 0;
  }
  model->shapesOff = c.shapesOff ? 1 : 0;
  model->shapeChanged = 1;
  frame.shapeChanged = 1;
}

const ModelSpec kTwoAnimations{2, {{0}, {0}}, 0, false};

// Runs the rate table on a rigid two-vertex list, reading the model's list
// 0 with `read`, whose position and normal sit at 0 and `normalAt`.
void RunRateTable(int modelHandle, int normalAt, const std::function<Bytes(int, int)>& read) {
  Model* model = Record(modelHandle);
  for (const RateCase& c : kRateCases) {
    ApplyRateCase(model, c);
    MV1RefreshShapeVertices(modelHandle);
    const Bytes bytes = read(modelHandle, 0);
    const int stride = static_cast<int>(bytes.size()) / 2;
    const Shaped one = VertexOneAt(c.expectedRate);
    ExpectVec(FloatsAt(bytes, static_cast<std::size_t>(stride)), one.position, std::string(c.name) + ": position");
    ExpectVec(FloatsAt(bytes, static_cast<std::size_t>(stride + normalAt)), one.normal,
              std::string(c.name) + ": normal");
    ExpectVec(FloatsAt(bytes, 0), {10.0f, 3.0f, -4.0f}, std::string(c.name) + ": vertex 0");
    ExpectVec(FloatsAt(bytes, static_cast<std::size_t>(normalAt)), {0.0f, 0.0f, 1.0f},
              std::string(c.name) + ": vertex 0 normal");
    EXPECT_EQ(model->shapeChanged, 0) << c.name;
    EXPECT_EQ(model->frames[0].shapeChanged, 0) << c.name;
  }
}

// Two frames with a rigid list each: after a refresh that fills both, the
// buffers are overwritten with `mark`; then both shapes change to rate 1
// but only frame 1 is marked. Frame 0 keeps the mark; frame 1 gets rate 1.
// With the model's own byte clear nothing runs at all.
void RunUnchangedFrame(int modelHandle, const std::function<Bytes(int, int)>& read,
                       const std::function<void(int, int, std::uint8_t)>& mark) {
  Model* model = Record(modelHandle);
  MV1RefreshShapeVertices(modelHandle);
  EXPECT_EQ(model->shapeChanged, 0);
  EXPECT_EQ(model->frames[0].shapeChanged, 0);
  EXPECT_EQ(model->frames[1].shapeChanged, 0);
  mark(modelHandle, 0, 0xAB);
  mark(modelHandle, 1, 0xAB);
  for (int f = 0; f < 2; ++f) model->frames[f].shapes[0].rate = 1.0f;

  model->frames[1].shapeChanged = 1;
  MV1RefreshShapeVertices(modelHandle);
  EXPECT_EQ(model->frames[1].shapeChanged, 1) << "the model's byte was clear: nothing runs";
  EXPECT_EQ(read(modelHandle, 1), Bytes(read(modelHandle, 1).size(), 0xAB));

  model->shapeChanged = 1;
  MV1RefreshShapeVertices(modelHandle);
  const Bytes untouched = read(modelHandle, 0);
  EXPECT_EQ(untouched, Bytes(untouched.size(), 0xAB)) << "an unchanged frame uploads nothing";
  const Bytes moved = read(modelHandle, 1);
  const int stride = static_cast<int>(moved.size()) / 2;
  ExpectVec(FloatsAt(moved, static_cast<std::size_t>(stride)), VertexOneAt(1.0f).position, "frame 1");
  EXPECT_EQ(model->frames[1].shapeChanged, 0);
}

// ---- Direct3D 11 -----------------------------------------------------------------------

std::vector<std::uint8_t> ReadBufferD3D11(ID3D11Buffer* buffer, UINT bytes) {
  std::vector<std::uint8_t> out;
  if (buffer == nullptr) return out;
  const D3D11_BUFFER_DESC desc{bytes, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ, 0, 0};
  ID3D11Buffer* staging = nullptr;
  if (D3D11DeviceCreateBuffer(&desc, nullptr, &staging) != S_OK) return out;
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

ModelTriangleListD3D11* BlockD3D11(int modelHandle, int list) {
  return static_cast<ModelTriangleListD3D11*>(Record(modelHandle)->triangleLists[list].api);
}

// The size the shape-buffer set-up gives a list's own buffer.
UINT InstanceBytes(int modelHandle, int list) {
  const ModelBaseTriangleList* base = Record(modelHandle)->triangleLists[list].base;
  return static_cast<UINT>(base->node->vertexSize) * static_cast<UINT>(base->vertexCount);
}

Bytes ReadInstanceD3D11(int modelHandle, int list) {
  return ReadBufferD3D11(BlockD3D11(modelHandle, list)->buffer, InstanceBytes(modelHandle, list));
}

void MarkInstanceD3D11(int modelHandle, int list, std::uint8_t value) {
  ID3D11Buffer* buffer = BlockD3D11(modelHandle, list)->buffer;
  const UINT size = InstanceBytes(modelHandle, list);
  const Bytes bytes(size, value);
  const D3D11_BOX box{0, 0, 0, size, 1, 1};
  D3D11DeviceContextUpdateSubresource(buffer, 0, &box, bytes.data(), 0, 0);
}

class D3D11ModelShapeTest : public d3d11_run::D3D11RunTest {
 protected:
  void TearDown() override {
    MV1TermModule();
    EXPECT_EQ(GetD3D11ObjectCount(D3D11ObjectType::Buffer), buffersBefore_);
    EXPECT_EQ(GetMemoryBlockCount(), blocksBefore_);
    D3D11RunTest::TearDown();
  }

  // The library on Direct3D 11 with the model module started, then a base
  // built from `spec`, set up, and one model of it with its shape buffers. Call
  // through ASSERT_NO_FATAL_FAILURE.
  void StartWith(const BaseSpec& spec, const ModelSpec& modelSpec, int* model) {
    ASSERT_NO_FATAL_FAILURE(Start(true));
    buffersBefore_ = GetD3D11ObjectCount(D3D11ObjectType::Buffer);
    blocksBefore_ = GetMemoryBlockCount();
    ASSERT_EQ(MV1InitModule(), 0);
    const int base = CreateModelBase(spec);
    ASSERT_GE(base, 0);
    *model = CreateModel(base, modelSpec);
    ASSERT_GE(*model, 0);
    MV1SetupModelBaseVertexBuffers(base, 1, 0);
    ASSERT_EQ(Record(*model)->shapeChanged, 1);
  }

  int buffersBefore_ = 0;
  int blocksBefore_ = 0;
};

TEST_F(D3D11ModelShapeTest, RatesFollowTheKindTheAnimationsAndTheShapesOffSwitch) {
  int model = -1;
  ASSERT_NO_FATAL_FAILURE(StartWith(ShapedBase({List(MODEL_VERTEX_RIGID, 2, {0, 1, 1})}), kTwoAnimations, &model));
  ASSERT_NE(BlockD3D11(model, 0)->buffer, nullptr);
  RunRateTable(model, 12, ReadInstanceD3D11);
}

TEST_F(D3D11ModelShapeTest, AnUnchangedFrameUploadsNothing) {
  int model = -1;
  ASSERT_NO_FATAL_FAILURE(
      StartWith(ShapedBase({List(MODEL_VERTEX_RIGID, 2, {0, 1, 1})}, 1, false, 2), ModelSpec{}, &model));
  RunUnchangedFrame(model, ReadInstanceD3D11, MarkInstanceD3D11);
}

// The whole of list vertex 1 at rate 1, in the rigid and the four-bone
// tangent format: position and normal shaped, the rest from the base.
TEST_F(D3D11ModelShapeTest, TheWholeVertexIsWrittenInTheNodeFormat) {
  int model = -1;
  ASSERT_NO_FATAL_FAILURE(StartWith(ShapedBase({List(MODEL_VERTEX_RIGID, 2, {0, 1, 1}),
                                                List(MODEL_VERTEX_SKIN_4, 2, {0, 1, 1}, 3)},
                                               1, true),
                                    ModelSpec{}, &model));
  Record(model)->frames[0].shapes[0].rate = 1.0f;
  MV1RefreshShapeVertices(model);

  const Shaped one = VertexOneAt(1.0f);
  struct Case {
    int list, stride;
  };
  for (const Case c : {Case{0, 88}, Case{1, 108}}) {
    Expected e(c.stride);
    e.Floats(0, {one.position.x, one.position.y, one.position.z, one.normal.x, one.normal.y, one.normal.z});
    e.Bytes(24, {0x33, 0x22, 0x11, 0x44, 0x77, 0x66, 0x55, 0x88});
    e.Floats(32, {1.25f, 0.75f, 1.0f, 1.0f, 1.25f, 0.75f, 1.0f, 1.0f});
    e.Floats(64, {1.0f, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f});
    if (c.list == 1) {
      e.Bytes(88, {0, 3, 6, 0});
      e.Floats(92, {0.5f, 0.25f, 0.125f, 0.125f});
    }
    const Bytes bytes = ReadInstanceD3D11(model, c.list);
    ASSERT_EQ(bytes.size(), static_cast<std::size_t>(2 * c.stride)) << c.list;
    EXPECT_EQ(Bytes(bytes.begin() + c.stride, bytes.end()), e.bytes()) << "list " << c.list;
  }
}

// A free-weight list is skinned on the CPU from shapePositions: list
// vertices 0 to 2 use mesh vertices 0, 1, 0.
TEST_F(D3D11ModelShapeTest, AFreeWeightListGetsItsShapedPositions) {
  int model = -1;
  ASSERT_NO_FATAL_FAILURE(
      StartWith(ShapedBase({List(MODEL_VERTEX_SKIN_FREE, 3, {0, 1, 2})}), ModelSpec{}, &model));
  ModelTriangleList& list = Record(model)->triangleLists[0];
  ASSERT_NE(list.shapePositions, nullptr);
  Record(model)->frames[0].shapes[0].rate = 0.5f;
  MV1RefreshShapeVertices(model);
  ExpectVec(list.shapePositions[0], {10.0f, 3.0f, -4.0f}, "vertex 0");
  ExpectVec(list.shapePositions[1], VertexOneAt(0.5f).position, "vertex 1");
  ExpectVec(list.shapePositions[2], {10.0f, 3.0f, -4.0f}, "vertex 2");
}

// ---- Direct3D 9 ------------------------------------------------------------------------

IDirect3DVertexBuffer9* BufferD3D9(int modelHandle, int list) {
  return static_cast<ModelTriangleListD3D9*>(Record(modelHandle)->triangleLists[list].api)->vertexBuffer;
}

Bytes ReadInstanceD3D9(int modelHandle, int list) {
  Bytes out;
  IDirect3DVertexBuffer9* buffer = BufferD3D9(modelHandle, list);
  D3DVERTEXBUFFER_DESC desc{};
  void* data = nullptr;
  if (buffer == nullptr || buffer->GetDesc(&desc) != D3D_OK) return out;
  if (Direct3DVertexBuffer9Lock(buffer, 0, 0, &data, 0) != D3D_OK) return out;
  out.assign(static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + desc.Size);
  Direct3DVertexBuffer9Unlock(buffer);
  return out;
}

void MarkInstanceD3D9(int modelHandle, int list, std::uint8_t value) {
  IDirect3DVertexBuffer9* buffer = BufferD3D9(modelHandle, list);
  D3DVERTEXBUFFER_DESC desc{};
  void* data = nullptr;
  if (buffer == nullptr || buffer->GetDesc(&desc) != D3D_OK) return;
  if (Direct3DVertexBuffer9Lock(buffer, 0, 0, &data, 0) != D3D_OK) return;
  std::memset(data, value, desc.Size);
  Direct3DVertexBuffer9Unlock(buffer);
}

class D3D9ModelShapeTest : public d3d9_run::D3D9RunTest {
 protected:
  void TearDown() override {
    MV1TermModule();
    EXPECT_EQ(GetMemoryBlockCount(), blocksBefore_);
    // A buffer left behind keeps the device alive, which the layer reports
    // when the library lets the device go.
    const std::string debug = d3d9_run::DebugOutputOf([] { ShutdownLibrary(); });
    EXPECT_EQ(debug.find("default-pool"), std::string::npos) << debug;
    D3D9RunTest::TearDown();
  }

  // As on Direct3D 11, with the shaders in use.
  void StartWith(const BaseSpec& spec, const ModelSpec& modelSpec, int* model) {
    ASSERT_NO_FATAL_FAILURE(StartWithShaders());
    blocksBefore_ = GetMemoryBlockCount();
    ASSERT_EQ(MV1InitModule(), 0);
    ASSERT_NO_FATAL_FAILURE(MakeModel(spec, modelSpec, model));
  }

  // Another base built from `spec`, set up, and one model of it.
  static void MakeModel(const BaseSpec& spec, const ModelSpec& modelSpec, int* model) {
    const int base = CreateModelBase(spec);
    ASSERT_GE(base, 0);
    *model = CreateModel(base, modelSpec);
    ASSERT_GE(*model, 0);
    MV1SetupModelBaseVertexBuffers(base, 1, 0);
  }

  int blocksBefore_ = 0;
};

TEST_F(D3D9ModelShapeTest, RatesFollowTheKindTheAnimationsAndTheShapesOffSwitch) {
  int model = -1;
  ASSERT_NO_FATAL_FAILURE(StartWith(ShapedBase({List(MODEL_VERTEX_RIGID, 2, {0, 1, 1})}), kTwoAnimations, &model));
  ASSERT_NE(BufferD3D9(model, 0), nullptr);
  RunRateTable(model, 12, ReadInstanceD3D9);
}

TEST_F(D3D9ModelShapeTest, AnUnchangedFrameUploadsNothing) {
  int model = -1;
  ASSERT_NO_FATAL_FAILURE(
      StartWith(ShapedBase({List(MODEL_VERTEX_RIGID, 2, {0, 1, 1})}, 1, false, 2), ModelSpec{}, &model));
  RunUnchangedFrame(model, ReadInstanceD3D9, MarkInstanceD3D9);
}

TEST_F(D3D9ModelShapeTest, TheWholeVertexIsWrittenInTheNodeFormat) {
  int model = -1;
  ASSERT_NO_FATAL_FAILURE(StartWith(ShapedBase({List(MODEL_VERTEX_RIGID, 2, {0, 1, 1})}), ModelSpec{}, &model));
  // Tangents and texture sets belong to the mesh: the four-bone tangent
  // format with two sets needs a base of its own.
  const int tangentBase = CreateModelBase(ShapedBase({List(MODEL_VERTEX_SKIN_4, 2, {0, 1, 1}, 3)}, 2, true));
  ASSERT_GE(tangentBase, 0);
  const int skinned = CreateModel(tangentBase);
  ASSERT_GE(skinned, 0);
  MV1SetupModelBaseVertexBuffers(tangentBase, 1, 0);
  const Shaped one = VertexOneAt(1.0f);

  Record(model)->frames[0].shapes[0].rate = 1.0f;
  MV1RefreshShapeVertices(model);
  Expected rigid(96);
  rigid.Floats(0, {one.position.x, one.position.y, one.position.z, one.normal.x, one.normal.y, one.normal.z});
  rigid.Bytes(24, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88});
  rigid.Floats(32, {1.25f, 0.75f, 1.0f, 1.0f, 1.25f, 0.75f, 1.0f, 1.0f});
  Bytes bytes = ReadInstanceD3D9(model, 0);
  ASSERT_EQ(bytes.size(), 192u);
  // The stride's last 32 bytes are never written.
  const Bytes written(rigid.bytes().begin(), rigid.bytes().begin() + 64);
  EXPECT_EQ(Bytes(bytes.begin() + 96, bytes.begin() + 96 + 64), written);

  Record(skinned)->frames[0].shapes[0].rate = 1.0f;
  MV1RefreshShapeVertices(skinned);
  Expected four(108);
  four.Floats(0, {one.position.x, one.position.y, one.position.z});
  four.Bytes(12, {0, 3, 6, 0});
  four.Floats(16, {0.5f, 0.25f, 0.125f, 0.125f});
  four.Floats(32, {1.0f, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, one.normal.x, one.normal.y, one.normal.z});
  four.Bytes(68, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88});
  four.Floats(76, {1.25f, 0.75f, 1.0f, 1.0f, 1.25f, 1.75f, 1.0f, 1.0f});
  bytes = ReadInstanceD3D9(skinned, 0);
  ASSERT_EQ(bytes.size(), 216u);
  EXPECT_EQ(Bytes(bytes.begin() + 108, bytes.end()), four.bytes());
}

// Lists without an own buffer (free weights never get a node on Direct3D
// 9) get their shaped positions in shapePositions, made by the refresh;
// the model's buffer release frees them and marks the model, so the next
// refresh makes them again.
TEST_F(D3D9ModelShapeTest, ListsWithoutAnOwnBufferGetTheirShapedPositions) {
  int model = -1;
  ASSERT_NO_FATAL_FAILURE(
      StartWith(ShapedBase({List(MODEL_VERTEX_SKIN_FREE, 3, {0, 1, 2})}), ModelSpec{}, &model));
  Model* record = Record(model);
  ModelTriangleList& list = record->triangleLists[0];
  EXPECT_EQ(BufferD3D9(model, 0), nullptr);
  EXPECT_EQ(list.shapePositions, nullptr);
  record->frames[0].shapes[0].rate = 0.5f;
  record->shapeChanged = 1;
  record->frames[0].shapeChanged = 1;
  MV1RefreshShapeVertices(model);
  ASSERT_NE(list.shapePositions, nullptr);
  ExpectVec(list.shapePositions[0], {10.0f, 3.0f, -4.0f}, "vertex 0");
  ExpectVec(list.shapePositions[1], VertexOneAt(0.5f).position, "vertex 1");
  ExpectVec(list.shapePositions[2], {10.0f, 3.0f, -4.0f}, "vertex 2");

  EXPECT_EQ(MV1ReleaseModelVertexBuffers(model), 0);
  EXPECT_EQ(list.shapePositions, nullptr);
  EXPECT_EQ(record->shapeChanged, 1);
  EXPECT_EQ(record->frames[0].shapeChanged, 1);
  MV1RefreshShapeVertices(model);
  ASSERT_NE(list.shapePositions, nullptr);
  ExpectVec(list.shapePositions[1], VertexOneAt(0.5f).position, "vertex 1 again");
}

// Nothing runs for a bad handle or a stopped module: the bytes stay set
// and the buffer keeps its mark.
TEST_F(D3D9ModelShapeTest, BadHandlesAndAStoppedModuleDoNothing) {
  int model = -1;
  ASSERT_NO_FATAL_FAILURE(StartWith(ShapedBase({List(MODEL_VERTEX_RIGID, 2, {0, 1, 1})}), ModelSpec{}, &model));
  Model* record = Record(model);
  record->frames[0].shapes[0].rate = 1.0f;
  MarkInstanceD3D9(model, 0, 0xCD);

  MV1RefreshShapeVertices(-1);
  MV1RefreshShapeVertices(model ^ (1 << HANDLE_CHECK_SHIFT));
  ModelModule.started = 0;
  MV1RefreshShapeVertices(model);
  ModelModule.started = 1;
  EXPECT_EQ(record->shapeChanged, 1);
  EXPECT_EQ(record->frames[0].shapeChanged, 1);
  const Bytes bytes = ReadInstanceD3D9(model, 0);
  EXPECT_EQ(bytes, Bytes(bytes.size(), 0xCD));
}

// Inconsistent records never crash the refresh: what is broken is left
// out, the rest still applies. The shape here moves mesh vertex 1 as above
// and vertex 0 by nothing, and has a second shape mesh naming no mesh,
// which every row passes over. Outcomes: "shaped", vertex 1 at rate 1;
// "base", the shape could not apply; "kept", the list was not uploaded.
TEST_F(D3D9ModelShapeTest, InconsistentRecordsAreLeftOut) {
  enum Outcome { kShaped, kBase, kKept };
  struct Case {
    const char* name;
    std::function<void(Model*)> breakIt;
    Outcome outcome;
  };
  const auto shapeMesh = [](Model* m) -> ModelBaseShapeMesh& { return m->base->frames[0].shapes[0].meshes[0]; };
  const Case cases[] = {
      {"nothing broken", [](Model*) {}, kShaped},
      {"a delta of a vertex past the mesh", [&](Model* m) { shapeMesh(m).deltas[1].vertex = 7; }, kShaped},
      {"a delta of a negative vertex", [&](Model* m) { shapeMesh(m).deltas[1].vertex = -1; }, kShaped},
      {"a shape mesh without a mesh", [&](Model* m) { shapeMesh(m).mesh = nullptr; }, kBase},
      {"a shape mesh of another frame's mesh", [&](Model* m) { shapeMesh(m).mesh = m->base->meshes + 1; }, kBase},
      {"a shape mesh of no mesh of the base",
       [&](Model* m) { shapeMesh(m).mesh = reinterpret_cast<ModelBaseMesh*>(m->base->frames); }, kBase},
      {"deltas counted without an array", [&](Model* m) { shapeMesh(m).deltas = nullptr; }, kBase},
      {"shape meshes counted without an array",
       [](Model* m) {
         m->base->frames[0].shapes[0].meshes = nullptr;
         m->base->frames[0].shapes[0].meshCount = 3;
       },
       kBase},
      {"a state without a shape", [](Model* m) { m->frames[0].shapes[0].shape = nullptr; }, kBase},
      {"a mesh without a work buffer", [](Model* m) { m->meshes[0].shapeVertices = nullptr; }, kKept},
      {"a position number out of range", [](Model* m) { m->base->meshes[0].positionNumbers[1] = 99; }, kKept},
      {"a normal number out of range",
       [](Model* m) {
         const std::int32_t bad = 40;
         std::memcpy(m->base->meshes[0].vertices, &bad, sizeof(bad));
       },
       kKept},
      {"a list without its base record", [](Model* m) { m->triangleLists[0].base = nullptr; }, kKept},
      {"a mesh vertex number out of range", [](Model* m) { m->base->triangleLists[0].meshVertexNumbers[1] = 5; },
       kKept},
  };
  // Two frames, so that a shape can name the other frame's mesh.
  BaseSpec spec = ShapedBase({List(MODEL_VERTEX_RIGID, 2, {0, 1, 1})}, 1, false, 2);
  ShapeSpec& shape = spec.frames[0].shapeRecords[0];
  shape.meshes[0].deltas.push_back(ShapeDeltaSpec{0, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}});
  ShapeMeshSpec nowhere;
  nowhere.mesh = -1;
  shape.meshes.push_back(nowhere);

  ASSERT_NO_FATAL_FAILURE(StartWithShaders());
  blocksBefore_ = GetMemoryBlockCount();
  ASSERT_EQ(MV1InitModule(), 0);
  for (const Case& c : cases) {
    // A model of a base of its own per row, so that no row sees another's damage.
    int handle = -1;
    ASSERT_NO_FATAL_FAILURE(MakeModel(spec, ModelSpec{}, &handle)) << c.name;
    Model* record = Record(handle);
    ASSERT_NE(BufferD3D9(handle, 0), nullptr) << c.name;
    MarkInstanceD3D9(handle, 0, 0xEE);
    record->frames[0].shapes[0].rate = 1.0f;
    c.breakIt(record);
    MV1RefreshShapeVertices(handle);
    EXPECT_EQ(record->shapeChanged, 0) << c.name;
    const Bytes bytes = ReadInstanceD3D9(handle, 0);
    ASSERT_EQ(bytes.size(), 192u) << c.name;
    if (c.outcome == kKept) {
      EXPECT_EQ(bytes, Bytes(bytes.size(), 0xEE)) << c.name;
    } else {
      const float rate = c.outcome == kShaped ? 1.0f : 0.0f;
      ExpectVec(FloatsAt(bytes, 96), VertexOneAt(rate).position, c.name);
      ExpectVec(FloatsAt(bytes, 0), {10.0f, 3.0f, -4.0f}, c.name);
    }
  }
}

}  // namespace

// The vertex and index buffers of model bases, on both APIs, and the
// per-model vertex buffers of lists whose meshes have shapes.
//
// A base's triangle lists are packed by vertex format into a few large
// buffer pairs (nodes), so that a mesh draw only moves a base vertex and a
// first index instead of switching buffers per list. The set-up runs in
// three passes over the lists: placement (which node, where in it), buffer
// creation (all or nothing: a failure leaves the base as if never set up),
// and writing. Only the formats, the creation calls and how the bytes reach
// the device differ between the APIs: Direct3D 9 writes into locked
// buffers, Direct3D 11 into CPU copies that one update per buffer sends.
//
// Multi-instance bases draw several copies of a list in one call: each list
// then takes its vertices and indices once per copy, and each copy's
// vertices name the copy's own matrices through their blend indices.
//
// Main thread, or a loading thread with the async flag set: every device
// call then goes through the wrappers that hand it to the main thread.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "D3D11/MdGraphicsD3D11Wrap.h"
#include "D3D11/MdModelD3D11.h"
#include "D3D9/MdGraphicsD3D9.h"
#include "D3D9/MdGraphicsD3D9Wrap.h"
#include "MdGraphicsScreen.h"
#include "MdGraphicsState.h"
#include "MdHandle.h"
#include "MdMemory.h"
#include "MdModel.h"
#include "MdModelRelease.h"

namespace MdLib {

namespace {

enum class Api { D3D9, D3D11 };

// 16-bit indices address at most this many vertices of one list, all its
// copies included.
constexpr std::int64_t kIndexableVertices = 0x10000;
// Keeps a node's index bytes within 32 bits whatever the lists hold.
constexpr std::int64_t kListIndexSpaceMax = 0x10000000;

constexpr int kBonesPerGroup = 4;
// Where the (bone, weight) pairs of a skin source record start, and their size.
constexpr std::size_t kPairsOffset = offsetof(ModelSkinFreeVertex, weights);
constexpr std::size_t kPairBytes = sizeof(ModelSkinFreeVertex::weights[0]);
// The fixed head of a mesh vertex record, before its texture sets.
constexpr std::size_t kMeshVertexHead = offsetof(ModelBaseMeshVertex, uv);

ModelBaseMeshVertex MeshVertexHead(const std::uint8_t* record) {
  ModelBaseMeshVertex head{};
  std::memcpy(&head, record, kMeshVertexHead);
  return head;
}

struct FormatKey {
  int kind;      // -1: the list gets no node
  int tangents;
  int slot;
};

int CopiesOf(const ModelBase& base, const ModelBaseTriangleList& list) {
  return base.multiInstance != 0 ? list.maxCopiesPerDraw : 1;
}

// Bone groups of a skinned source record: 1 for type 1, 2 for type 2.
int BoneGroupsOf(int vertexType) {
  if (vertexType == MODEL_VERTEX_SKIN_4) return 1;
  if (vertexType == MODEL_VERTEX_SKIN_8) return 2;
  return 0;
}

// The least record a list of the type needs: the position, and for the
// bone-carrying types the (bone, weight) pairs after the skin head.
std::int64_t RecordBytesOf(int vertexType) {
  const int groups = BoneGroupsOf(vertexType);
  if (groups == 0) return static_cast<std::int64_t>(sizeof(Vec3F));
  return static_cast<std::int64_t>(kPairsOffset + kPairBytes * kBonesPerGroup * groups);
}

const std::uint8_t* MeshVertexRecord(const ModelBaseMesh& mesh, int number) {
  return static_cast<const std::uint8_t*>(mesh.vertices) +
         static_cast<std::ptrdiff_t>(number) * static_cast<std::ptrdiff_t>(mesh.vertexStride);
}

bool IndicesBelow(const std::uint16_t* indices, int count, int limit) {
  for (int i = 0; i < count; ++i) {
    if (indices[i] >= limit) return false;
  }
  return true;
}

// Whether every number the writer will follow stays inside its array.
bool ListIsUsable(const ModelBase& base, const ModelBaseTriangleList& list) {
  if (list.vertexType < MODEL_VERTEX_RIGID || list.vertexType > MODEL_VERTEX_SKIN_FREE) return false;
  const ModelBaseMesh* mesh = list.mesh;
  if (mesh == nullptr || mesh->frame == nullptr) return false;
  if (list.vertexCount < 0 || list.indexCount < 0 || list.outlineIndexCount < 0 || list.boneCount < 0) return false;
  if (list.indexCount > 0 && list.indices == nullptr) return false;
  if (list.outlineIndexCount > 0 && list.outlineIndices == nullptr) return false;
  const int copies = CopiesOf(base, list);
  if (copies < 1) return false;
  if (static_cast<std::int64_t>(list.vertexCount) * copies > kIndexableVertices) return false;
  if ((static_cast<std::int64_t>(list.indexCount) + list.outlineIndexCount) * copies > kListIndexSpaceMax) return false;
  if (!IndicesBelow(list.indices, list.indexCount, list.vertexCount) ||
      !IndicesBelow(list.outlineIndices, list.outlineIndexCount, list.vertexCount)) {
    return false;
  }
  // The set count also picks the format, so it is checked for every list.
  const int sets = mesh->textureSetCount;
  if (sets < 0 || sets > MODEL_TEXTURE_SET_MAX) return false;
  if (list.vertexCount == 0) return true;

  if (mesh->vertices == nullptr || mesh->vertexCount <= 0 ||
      mesh->vertexStride < static_cast<std::int64_t>(kMeshVertexHead) + 8 * sets) {
    return false;
  }
  if (list.meshVertexNumbers == nullptr || list.positions == nullptr ||
      list.positionStride < RecordBytesOf(list.vertexType)) {
    return false;
  }
  const ModelBaseFrame& frame = *mesh->frame;
  if (frame.normals == nullptr) return false;
  for (int v = 0; v < list.vertexCount; ++v) {
    const int number = list.meshVertexNumbers[v];
    if (number < 0 || number >= mesh->vertexCount) return false;
    const ModelBaseMeshVertex head = MeshVertexHead(MeshVertexRecord(*mesh, number));
    if (head.normalIndex < 0 || head.normalIndex >= frame.normalCount) return false;
  }
  return true;
}

FormatKey FormatOf(Api api, const ModelBase& base, const ModelBaseTriangleList& list) {
  FormatKey key{};
  switch (list.vertexType) {
    case MODEL_VERTEX_RIGID:
      key.kind = base.multiInstance != 0 ? 1 : 0;
      break;
    case MODEL_VERTEX_SKIN_4:
      key.kind = 1;
      break;
    case MODEL_VERTEX_SKIN_8:
      key.kind = 2;
      break;
    default:
      // Direct3D 9 skins free-weight lists on the CPU and draws them from
      // memory; Direct3D 11 uploads the skinned result into a rigid vertex.
      key.kind = api == Api::D3D11 ? 0 : -1;
      break;
  }
  key.tangents = list.mesh->tangents != 0 ? 1 : 0;
  if (api == Api::D3D11) {
    key.slot = 2;
  } else {
    const int sets = list.mesh->textureSetCount;
    key.slot = sets == 1 ? 2 : sets;
  }
  return key;
}

// ---- Direct3D 9 formats ----------------------------------------------------------

// Byte offsets of one Direct3D 9 vertex format; -1 where it has no such field.
struct LayoutD3D9 {
  int indices;           // 4 bone bytes (8 for eight bones)
  int weights;
  int tangent, binormal;
  int normal, diffuse, specular;
  int sets;              // the texture sets, 16 bytes each
  int stride;            // with no texture set
};

// [kind][tangents]. The rigid stride without tangents is 32 bytes more than
// its fields: the fixed-function declaration reads only the first part.
constexpr LayoutD3D9 kLayoutsD3D9[3][2] = {
    {{-1, -1, -1, -1, 12, 24, 28, 32, 64}, {-1, -1, 12, 24, 36, 48, 52, 56, 56}},
    {{12, 16, -1, -1, 32, 44, 48, 52, 52}, {12, 16, 32, 44, 56, 68, 72, 76, 76}},
    {{12, 20, -1, -1, 52, 64, 68, 72, 72}, {12, 20, 52, 64, 76, 88, 92, 96, 96}},
};

int StrideD3D9(const FormatKey& key) { return kLayoutsD3D9[key.kind][key.tangents].stride + 16 * key.slot; }

// Only the rigid format without tangents is drawn by the fixed-function
// pipeline, so only it carries a vertex format code.
DWORD FvfD3D9(const FormatKey& key) {
  if (key.kind != 0 || key.tangents != 0) return 0;
  DWORD fvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_SPECULAR;
  fvf |= static_cast<DWORD>(key.slot) << D3DFVF_TEXCOUNT_SHIFT;
  for (int set = 0; set < key.slot; ++set) fvf |= D3DFVF_TEXCOORDSIZE4(static_cast<unsigned>(set));
  return fvf;
}

// The device runs the vertex buffers: hardware drawing, and vertex
// processing in hardware or vertex shaders of model 2.0.
bool DeviceTakesBuffersD3D9() {
  return IsHardwareDrawing() != 0 && (D3D9Start.HardwareVertexProcessing == 1 || D3D9Start.VertexShader20 != 0);
}

bool ShadersInUse() { return GraphicsSystem.shadersReady != 0; }

// ---- the node chains ---------------------------------------------------------------

struct Chain {
  std::int32_t& count;
  ModelVertexBufferNode*& head;
  ModelVertexBufferNode*& tail;
};

Chain ChainOf(ModelBase& base, int kind, int tangents, int slot) {
  return Chain{base.nodeCounts[kind][tangents][slot], base.nodeHeads[kind][tangents][slot],
               base.nodeTails[kind][tangents][slot]};
}

template <class Visit>
void ForEachChain(Visit visit) {
  for (int kind = 0; kind < MODEL_VB_KIND_NUM; ++kind) {
    for (int tangents = 0; tangents < MODEL_VB_TANGENT_NUM; ++tangents) {
      for (int slot = 0; slot < MODEL_VB_TEXSET_NUM; ++slot) visit(kind, tangents, slot);
    }
  }
}

// A list placed in a node that goes must not keep pointing into it.
void ForgetNode(ModelBase& base, const ModelVertexBufferNode* node) {
  for (int i = 0; i < base.triangleListCount; ++i) {
    if (base.triangleLists[i].node == node) ForgetListPlace(base.triangleLists[i]);
  }
}

void Unlink(ModelBase& base, Chain chain, ModelVertexBufferNode* node) {
  if (node->previous != nullptr) node->previous->next = node->next;
  if (node->next != nullptr) node->next->previous = node->previous;
  if (chain.head == node) chain.head = node->next;
  if (chain.tail == node) chain.tail = node->previous;
  chain.count--;
  base.vertexBufferNodeCount--;
}

void ReleaseNodeBuffers(Api api, ModelVertexBufferNode* node, int async) {
  if (api == Api::D3D9) {
    auto& d3d9 = node->api.d3d9;
    if (d3d9.vertexBuffer != nullptr) {
      if (node->vertexData != nullptr) Direct3DVertexBuffer9UnlockASync(d3d9.vertexBuffer, async);
      ComObjectReleaseASync(d3d9.vertexBuffer, async);
    }
    if (d3d9.indexBuffer != nullptr) {
      if (node->indexData != nullptr) Direct3DIndexBuffer9UnlockASync(d3d9.indexBuffer, async);
      ComObjectReleaseASync(d3d9.indexBuffer, async);
    }
    d3d9.vertexBuffer = nullptr;
    d3d9.indexBuffer = nullptr;
  } else {
    auto& d3d11 = node->api.d3d11;
    FreeMemoryBlock(node->vertexData);
    FreeMemoryBlock(node->indexData);
    if (d3d11.vertexBuffer != nullptr) D3D11BufferReleaseASync(d3d11.vertexBuffer, async);
    if (d3d11.indexBuffer != nullptr) D3D11BufferReleaseASync(d3d11.indexBuffer, async);
    d3d11.vertexBuffer = nullptr;
    d3d11.indexBuffer = nullptr;
  }
  node->vertexData = nullptr;
  node->indexData = nullptr;
}

// Lets go of every node of the base: the state of a base never set up.
void FreeAllNodes(Api api, ModelBase& base, int async) {
  FreeModelBaseNodesWith(base, [api, async](ModelVertexBufferNode* node) { ReleaseNodeBuffers(api, node, async); });
}

bool HasBothBuffers(Api api, const ModelVertexBufferNode& node) {
  if (api == Api::D3D9) return node.api.d3d9.vertexBuffer != nullptr && node.api.d3d9.indexBuffer != nullptr;
  return node.api.d3d11.vertexBuffer != nullptr && node.api.d3d11.indexBuffer != nullptr;
}

// ---- placement ----------------------------------------------------------------------

bool PlaceLists(Api api, ModelBase& base) {
  for (int i = 0; i < base.triangleListCount; ++i) {
    ModelBaseTriangleList& list = base.triangleLists[i];
    ForgetListPlace(list);
    if (!ListIsUsable(base, list)) continue;
    const FormatKey key = FormatOf(api, base, list);
    if (key.kind < 0) continue;
    Chain chain = ChainOf(base, key.kind, key.tangents, key.slot);

    const int copies = CopiesOf(base, list);
    const int vertices = list.vertexCount * copies;
    const int indices = (list.indexCount + list.outlineIndexCount) * copies;
    ModelVertexBufferNode* tail = chain.tail;
    if (tail == nullptr || tail->vertexCount + static_cast<std::int64_t>(vertices) >= MODEL_VB_NODE_VERTEX_LIMIT ||
        tail->indexCount + static_cast<std::int64_t>(indices) >= MODEL_VB_NODE_INDEX_LIMIT) {
      auto* node = static_cast<ModelVertexBufferNode*>(
          AllocMemoryBlockZeroed(sizeof(ModelVertexBufferNode), __FILE__, __LINE__));
      if (node == nullptr) return false;
      node->apiBlockPointer = &node->api;
      if (api == Api::D3D9) {
        node->vertexSize = StrideD3D9(key);
        node->api.d3d9.fvf = FvfD3D9(key);
      } else {
        node->vertexSize = MV1VertexSizeD3D11(key.tangents, key.kind);
      }
      node->previous = tail;
      if (tail != nullptr) {
        tail->next = node;
      } else {
        chain.head = node;
      }
      chain.tail = node;
      chain.count++;
      base.vertexBufferNodeCount++;
      tail = node;
    }
    list.node = tail;
    list.firstVertexInNode = tail->vertexCount;
    list.firstIndexInNode = tail->indexCount;
    list.firstOutlineIndexInNode = tail->indexCount + list.indexCount * copies;
    tail->vertexCount += vertices;
    tail->indexCount += indices;
  }

  // A tail that took no indices draws nothing.
  ForEachChain([&](int kind, int tangents, int slot) {
    Chain chain = ChainOf(base, kind, tangents, slot);
    ModelVertexBufferNode* tail = chain.tail;
    if (tail == nullptr || tail->indexCount != 0) return;
    Unlink(base, chain, tail);
    ForgetNode(base, tail);
    FreeMemoryBlock(tail);
  });
  return true;
}

// ---- creation -------------------------------------------------------------------------

bool CreateNodeBuffersD3D9(const FormatKey& key, ModelVertexBufferNode& node, int async) {
  auto& d3d9 = node.api.d3d9;
  const UINT vertexBytes = static_cast<UINT>(node.vertexCount) * static_cast<UINT>(node.vertexSize);
  if (Direct3DDevice9CreateVertexBufferASync(vertexBytes, D3DUSAGE_WRITEONLY, FvfD3D9(key), D3DPOOL_DEFAULT,
                                             &d3d9.vertexBuffer, nullptr, async) != D3D_OK) {
    d3d9.vertexBuffer = nullptr;
    return false;
  }
  if (Direct3DVertexBuffer9LockASync(d3d9.vertexBuffer, 0, 0, &node.vertexData, 0, async) != D3D_OK) {
    node.vertexData = nullptr;
    return false;
  }
  const UINT indexBytes = static_cast<UINT>(node.indexCount) * 2u;
  if (Direct3DDevice9CreateIndexBufferASync(indexBytes, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_DEFAULT,
                                            &d3d9.indexBuffer, nullptr, async) != D3D_OK) {
    d3d9.indexBuffer = nullptr;
    return false;
  }
  if (Direct3DIndexBuffer9LockASync(d3d9.indexBuffer, 0, 0, &node.indexData, 0, async) != D3D_OK) {
    node.indexData = nullptr;
    return false;
  }
  return true;
}

bool CreateBufferD3D11(UINT bytes, UINT bind, ID3D11Buffer** buffer, void** copy, int async) {
  const D3D11_BUFFER_DESC desc{bytes, D3D11_USAGE_DEFAULT, bind, 0, 0, 0};
  if (D3D11DeviceCreateBufferASync(&desc, nullptr, buffer, async) != S_OK) {
    *buffer = nullptr;
    return false;
  }
  *copy = AllocMemoryBlock(bytes, __FILE__, __LINE__);
  return *copy != nullptr;
}

bool CreateNodeBuffersD3D11(ModelVertexBufferNode& node, int async) {
  auto& d3d11 = node.api.d3d11;
  const UINT vertexBytes = static_cast<UINT>(node.vertexCount) * static_cast<UINT>(node.vertexSize);
  const UINT indexBytes = static_cast<UINT>(node.indexCount) * 2u;
  return CreateBufferD3D11(vertexBytes, D3D11_BIND_VERTEX_BUFFER, &d3d11.vertexBuffer, &node.vertexData, async) &&
         CreateBufferD3D11(indexBytes, D3D11_BIND_INDEX_BUFFER, &d3d11.indexBuffer, &node.indexData, async);
}

// Buffers for every node (on Direct3D 9 only of the formats the device can
// draw). False at the first failure.
bool CreateAllBuffers(Api api, ModelBase& base, int async) {
  bool ok = true;
  ForEachChain([&](int kind, int tangents, int slot) {
    if (!ok) return;
    const FormatKey key{kind, tangents, slot};
    if (api == Api::D3D9 && !(kind == 0 && tangents == 0) && !ShadersInUse()) return;
    for (ModelVertexBufferNode* node = base.nodeHeads[kind][tangents][slot]; node != nullptr && ok;
         node = node->next) {
      ok = api == Api::D3D9 ? CreateNodeBuffersD3D9(key, *node, async) : CreateNodeBuffersD3D11(*node, async);
    }
  });
  return ok;
}

// ---- writing --------------------------------------------------------------------------

// What one vertex is made of, gathered from the list's and mesh's records.
struct SourceVertex {
  Vec3F position;
  const ModelBaseNormal* normal;
  std::uint8_t diffuse[4];
  std::uint8_t specular[4];
  float uv[MODEL_TEXTURE_SET_MAX][2];
  std::int32_t bones[2 * kBonesPerGroup];
  float weights[2 * kBonesPerGroup];
};

void ReadSource(const ModelBaseTriangleList& list, int v, SourceVertex* out) {
  const ModelBaseMesh& mesh = *list.mesh;
  const std::uint8_t* record =
      MV1FirstRecord(list.positions) + static_cast<std::ptrdiff_t>(v) * static_cast<std::ptrdiff_t>(list.positionStride);
  std::memcpy(&out->position, record, sizeof(Vec3F));
  const int groups = BoneGroupsOf(list.vertexType);
  for (int i = 0; i < kBonesPerGroup * groups; ++i) {
    const std::uint8_t* pair = record + kPairsOffset + kPairBytes * static_cast<std::size_t>(i);
    std::memcpy(&out->bones[i], pair, 4);
    std::memcpy(&out->weights[i], pair + 4, 4);
  }

  const std::uint8_t* meshVertex = MeshVertexRecord(mesh, list.meshVertexNumbers[v]);
  const ModelBaseMeshVertex head = MeshVertexHead(meshVertex);
  out->normal = &mesh.frame->normals[head.normalIndex];
  std::memcpy(out->diffuse, head.diffuse, 4);
  std::memcpy(out->specular, head.specular, 4);
  std::memcpy(out->uv, meshVertex + kMeshVertexHead, sizeof(float) * 2 * static_cast<std::size_t>(mesh.textureSetCount));
}

// Bones of copy `copy`: a rigid vertex names the copy's own matrix with
// full weight; a skinned vertex's bones move past the earlier copies' bones.
void BonesOfCopy(const ModelBaseTriangleList& list, const SourceVertex& source, int copy, std::int32_t* bones,
                 float* weights) {
  if (list.vertexType == MODEL_VERTEX_RIGID) {
    for (int i = 0; i < 2 * kBonesPerGroup; ++i) {
      bones[i] = 0;
      weights[i] = 0.0f;
    }
    bones[0] = copy;
    weights[0] = 1.0f;
    return;
  }
  for (int i = 0; i < 2 * kBonesPerGroup; ++i) {
    bones[i] = source.bones[i] + list.boneCount * copy;
    weights[i] = source.weights[i];
  }
}

void PutD3D9(std::uint8_t* at, int offset, const void* data, std::size_t bytes) {
  if (offset >= 0) std::memcpy(at + offset, data, bytes);
}

void WriteVertexD3D9(std::uint8_t* at, const FormatKey& key, const ModelBaseTriangleList& list,
                     const SourceVertex& source, const std::int32_t* bones, const float* weights) {
  const LayoutD3D9& layout = kLayoutsD3D9[key.kind][key.tangents];
  PutD3D9(at, 0, &source.position, sizeof(Vec3F));
  if (key.kind > 0) {
    // Kinds 1 and 2: one or two groups of four bones.
    const int count = key.kind >= 2 ? 2 * kBonesPerGroup : kBonesPerGroup;
    std::uint8_t rows[2 * kBonesPerGroup];
    for (int i = 0; i < count; ++i) rows[i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(bones[i]) * 3u);
    PutD3D9(at, layout.indices, rows, static_cast<std::size_t>(count));
    PutD3D9(at, layout.weights, weights, sizeof(float) * static_cast<std::size_t>(count));
  }
  if (key.tangents != 0) {
    PutD3D9(at, layout.tangent, &source.normal->tangent, sizeof(Vec3F));
    PutD3D9(at, layout.binormal, &source.normal->binormal, sizeof(Vec3F));
  }
  PutD3D9(at, layout.normal, &source.normal->normal, sizeof(Vec3F));
  PutD3D9(at, layout.diffuse, source.diffuse, 4);
  PutD3D9(at, layout.specular, source.specular, 4);
  const int sets = list.mesh->textureSetCount;
  for (int set = 0; set < key.slot; ++set) {
    // A single set is also the second one.
    const float* uv = source.uv[set < sets ? set : 0];
    const float values[4] = {uv[0], uv[1], 1.0f, 1.0f};
    PutD3D9(at, layout.sets + 16 * set, values, sizeof(values));
  }
}

void WriteVertexD3D11(std::uint8_t* at, const FormatKey& key, const ModelBaseTriangleList& list,
                      const SourceVertex& source, const std::int32_t* bones, const float* weights) {
  const int sets = list.mesh->textureSetCount;
  const float* coords0 = sets >= 1 ? source.uv[0] : nullptr;
  const float* coords1 = sets >= 2 ? source.uv[1] : coords0;
  const bool bump = key.tangents != 0;
  MV1WriteVertexD3D11(at, source.position, source.normal->normal, source.diffuse, source.specular, coords0, coords1,
                      bump ? &source.normal->tangent : nullptr, bump ? &source.normal->binormal : nullptr,
                      key.kind >= 1 ? bones : nullptr, key.kind >= 1 ? weights : nullptr,
                      key.kind >= 2 ? bones + kBonesPerGroup : nullptr,
                      key.kind >= 2 ? weights + kBonesPerGroup : nullptr);
}

void WriteIndices(std::uint16_t* at, const std::uint16_t* indices, int count, int copies, int vertexCount) {
  for (int copy = 0; copy < copies; ++copy) {
    const int offset = copy * vertexCount;
    for (int i = 0; i < count; ++i) *at++ = static_cast<std::uint16_t>(indices[i] + offset);
  }
}

void WriteList(Api api, const ModelBase& base, const ModelBaseTriangleList& list) {
  ModelVertexBufferNode& node = *list.node;
  const FormatKey key = FormatOf(api, base, list);
  const int copies = CopiesOf(base, list);
  const std::size_t stride = static_cast<std::size_t>(node.vertexSize);
  auto* vertices = static_cast<std::uint8_t*>(node.vertexData);
  SourceVertex source{};
  std::int32_t bones[2 * kBonesPerGroup];
  float weights[2 * kBonesPerGroup];
  for (int v = 0; v < list.vertexCount; ++v) {
    ReadSource(list, v, &source);
    for (int copy = 0; copy < copies; ++copy) {
      BonesOfCopy(list, source, copy, bones, weights);
      const std::size_t at = static_cast<std::size_t>(list.firstVertexInNode) +
                             static_cast<std::size_t>(copy) * static_cast<std::size_t>(list.vertexCount) +
                             static_cast<std::size_t>(v);
      if (api == Api::D3D9) {
        WriteVertexD3D9(vertices + at * stride, key, list, source, bones, weights);
      } else {
        WriteVertexD3D11(vertices + at * stride, key, list, source, bones, weights);
      }
    }
  }
  auto* indices = static_cast<std::uint16_t*>(node.indexData);
  WriteIndices(indices + list.firstIndexInNode, list.indices, list.indexCount, copies, list.vertexCount);
  WriteIndices(indices + list.firstOutlineIndexInNode, list.outlineIndices, list.outlineIndexCount, copies,
               list.vertexCount);
}

// A list's own copy of its vertices, moved by shapes: the first copy's
// vertices in the node's format, the position and normal of each from the
// shaped entry of its mesh vertex, everything else as WriteList writes it.
bool WriteShapedList(Api api, const ModelBase* base, const ModelBaseTriangleList* list,
                     const ModelShapeVertex* shaped, int shapedCount, void* out) {
  if (base == nullptr || list == nullptr || list->node == nullptr || shaped == nullptr) return false;
  if (!ListIsUsable(*base, *list) || shapedCount < list->mesh->vertexCount) return false;
  const FormatKey key = FormatOf(api, *base, *list);
  if (key.kind < 0) return false;
  const int stride = api == Api::D3D9 ? StrideD3D9(key) : MV1VertexSizeD3D11(key.tangents, key.kind);
  if (stride != list->node->vertexSize) return false;
  if (out == nullptr) return true;

  auto* vertices = static_cast<std::uint8_t*>(out);
  SourceVertex source{};
  std::int32_t bones[2 * kBonesPerGroup];
  float weights[2 * kBonesPerGroup];
  for (int v = 0; v < list->vertexCount; ++v) {
    ReadSource(*list, v, &source);
    const ModelShapeVertex& moved = shaped[list->meshVertexNumbers[v]];
    ModelBaseNormal normal = *source.normal;
    normal.normal = moved.normal;
    source.position = moved.position;
    source.normal = &normal;
    BonesOfCopy(*list, source, 0, bones, weights);
    std::uint8_t* at = vertices + static_cast<std::size_t>(v) * static_cast<std::size_t>(stride);
    if (api == Api::D3D9) {
      WriteVertexD3D9(at, key, *list, source, bones, weights);
    } else {
      WriteVertexD3D11(at, key, *list, source, bones, weights);
    }
  }
  return true;
}

// Sends the written bytes to the device (Direct3D 11) or closes the locks
// (Direct3D 9); nodes left without buffers go.
void FinishNodes(Api api, ModelBase& base, int async) {
  ForEachChain([&](int kind, int tangents, int slot) {
    Chain chain = ChainOf(base, kind, tangents, slot);
    ModelVertexBufferNode* node = chain.head;
    while (node != nullptr) {
      ModelVertexBufferNode* next = node->next;
      if (!HasBothBuffers(api, *node)) {
        Unlink(base, chain, node);
        ReleaseNodeBuffers(api, node, async);
        ForgetNode(base, node);
        FreeMemoryBlock(node);
      } else if (api == Api::D3D9) {
        Direct3DVertexBuffer9UnlockASync(node->api.d3d9.vertexBuffer, async);
        Direct3DIndexBuffer9UnlockASync(node->api.d3d9.indexBuffer, async);
        node->vertexData = nullptr;
        node->indexData = nullptr;
      } else {
        const UINT vertexBytes = static_cast<UINT>(node->vertexCount) * static_cast<UINT>(node->vertexSize);
        const UINT indexBytes = static_cast<UINT>(node->indexCount) * 2u;
        const D3D11_BOX vertexBox{0, 0, 0, vertexBytes, 1, 1};
        const D3D11_BOX indexBox{0, 0, 0, indexBytes, 1, 1};
        D3D11DeviceContextUpdateSubresourceASync(node->api.d3d11.vertexBuffer, 0, &vertexBox, node->vertexData, 0,
                                                 0, async);
        D3D11DeviceContextUpdateSubresourceASync(node->api.d3d11.indexBuffer, 0, &indexBox, node->indexData, 0, 0,
                                                 async);
        FreeMemoryBlock(node->vertexData);
        FreeMemoryBlock(node->indexData);
        node->vertexData = nullptr;
        node->indexData = nullptr;
      }
      node = next;
    }
  });
}

// ---- the operations -------------------------------------------------------------------

// A loading thread sets up the base it is loading: waiting for that load
// would wait for itself.
ModelBase* BaseRecord(int handle, int async) {
  return async == 0 ? MV1GetModelBase(handle) : MV1GetModelBaseNoWait(handle);
}

int CreateShapeVertexBuffers(Api api, int modelHandle, int async);

void SetupModelBaseVertexBuffers(Api api, int baseHandle, int mode, int async) {
  if (api == Api::D3D9 && !DeviceTakesBuffersD3D9()) return;
  ModelBase* base = BaseRecord(baseHandle, async);
  if (base == nullptr || base->vertexBuffersSetUp != 0) return;
  if (base->triangleListCount > 0 && base->triangleLists == nullptr) return;

  base->vertexBufferMode = mode;
  ForEachChain([&](int kind, int tangents, int slot) {
    base->nodeCounts[kind][tangents][slot] = 0;
    base->nodeHeads[kind][tangents][slot] = nullptr;
    base->nodeTails[kind][tangents][slot] = nullptr;
  });
  base->vertexBufferNodeCount = 0;

  if (!PlaceLists(api, *base) || !CreateAllBuffers(api, *base, async)) {
    FreeAllNodes(api, *base, async);
    return;
  }
  for (int i = 0; i < base->triangleListCount; ++i) {
    const ModelBaseTriangleList& list = base->triangleLists[i];
    if (list.node != nullptr && HasBothBuffers(api, *list.node)) WriteList(api, *base, list);
  }
  FinishNodes(api, *base, async);
  base->vertexBuffersSetUp = 1;

  // Models made before the buffers existed get their shape buffers now.
  ForEachHandleRecord(HANDLETYPE_MODEL, [&](HandleHeader* header) {
    if (header->AsyncLoadCount == 0 && reinterpret_cast<const Model*>(header)->base == base) {
      CreateShapeVertexBuffers(api, header->Handle, async);
    }
  });
}

int CreateShapeVertexBuffers(Api api, int modelHandle, int async) {
  if (ModelModule.started == 0) return -1;
  Model* model = async == 0 ? MV1GetModel(modelHandle) : MV1GetModelNoWait(modelHandle);
  if (model == nullptr) return -1;
  const ModelBase* base = model->base;
  if (base == nullptr || model->frames == nullptr) return 0;

  const bool rigidTaken = api == Api::D3D11 || DeviceTakesBuffersD3D9();
  const bool skinnedTaken = api == Api::D3D11 || ShadersInUse();
  if (!rigidTaken && !skinnedTaken) return 0;

  for (int f = 0; f < base->frameCount; ++f) {
    ModelFrame& frame = model->frames[f];
    const ModelBaseFrame* baseFrame = frame.base;
    if (baseFrame == nullptr || baseFrame->hasShapes == 0 || frame.meshes == nullptr) continue;
    for (int m = 0; m < baseFrame->meshCount; ++m) {
      ModelMesh& mesh = frame.meshes[m];
      if (mesh.base == nullptr || mesh.base->hasShapes == 0 || mesh.triangleLists == nullptr) continue;
      for (int l = 0; l < mesh.base->triangleListCount; ++l) {
        ModelTriangleList& instance = mesh.triangleLists[l];
        const ModelBaseTriangleList* list = instance.base;
        // An empty list has nothing a shape could move.
        if (list == nullptr || instance.api == nullptr || list->vertexCount <= 0) continue;
        bool made = false;
        if (api == Api::D3D9) {
          if (!(list->vertexType == MODEL_VERTEX_RIGID ? rigidTaken : skinnedTaken)) continue;
          auto* block = static_cast<ModelTriangleListD3D9*>(instance.api);
          if (block->vertexBuffer != nullptr || list->node == nullptr) continue;
          const ModelVertexBufferNode& node = *list->node;
          const UINT bytes = static_cast<UINT>(node.vertexSize) * static_cast<UINT>(list->vertexCount);
          if (Direct3DDevice9CreateVertexBufferASync(bytes, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY,
                                                     static_cast<DWORD>(node.api.d3d9.fvf), D3DPOOL_DEFAULT,
                                                     &block->vertexBuffer, nullptr, async) != D3D_OK) {
            block->vertexBuffer = nullptr;
            continue;
          }
          made = true;
        } else if (list->vertexType == MODEL_VERTEX_SKIN_FREE) {
          // The CPU skinning reads its positions from here once shapes
          // have moved them; until then they are the list's own.
          if (instance.shapePositions != nullptr) continue;
          auto* positions = static_cast<Vec3F*>(
              AllocMemoryBlockZeroed(static_cast<std::size_t>(list->vertexCount) * sizeof(Vec3F), __FILE__, __LINE__));
          if (positions == nullptr) return -1;
          if (list->positions != nullptr && list->positionStride >= static_cast<int>(sizeof(Vec3F))) {
            const std::uint8_t* record = MV1FirstRecord(list->positions);
            for (int v = 0; v < list->vertexCount; ++v) {
              std::memcpy(&positions[v], record + static_cast<std::ptrdiff_t>(v) * list->positionStride,
                          sizeof(Vec3F));
            }
          }
          instance.shapePositions = positions;
          made = true;
        } else {
          auto* block = static_cast<ModelTriangleListD3D11*>(instance.api);
          if (block->buffer != nullptr || list->node == nullptr) continue;
          const UINT bytes = static_cast<UINT>(list->node->vertexSize) * static_cast<UINT>(list->vertexCount);
          const D3D11_BUFFER_DESC desc{bytes, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0};
          if (D3D11DeviceCreateBufferASync(&desc, nullptr, &block->buffer, async) != S_OK) {
            block->buffer = nullptr;
            return -1;
          }
          made = true;
        }
        // The next draw fills the new buffer from the current shape weights.
        if (made) {
          model->shapeChanged = 1;
          frame.shapeChanged = 1;
        }
      }
    }
  }
  return 0;
}

}  // namespace

void MV1SetupModelBaseVertexBuffersD3D9(int baseHandle, int mode, int async) {
  SetupModelBaseVertexBuffers(Api::D3D9, baseHandle, mode, async);
}

void MV1SetupModelBaseVertexBuffersD3D11(int baseHandle, int mode, int async) {
  SetupModelBaseVertexBuffers(Api::D3D11, baseHandle, mode, async);
}

bool MV1WriteShapedVerticesD3D9(const ModelBase* base, const ModelBaseTriangleList* list,
                                const ModelShapeVertex* shaped, int shapedCount, void* out) {
  return WriteShapedList(Api::D3D9, base, list, shaped, shapedCount, out);
}

bool MV1WriteShapedVerticesD3D11(const ModelBase* base, const ModelBaseTriangleList* list,
                                 const ModelShapeVertex* shaped, int shapedCount, void* out) {
  return WriteShapedList(Api::D3D11, base, list, shaped, shapedCount, out);
}

bool MV1DrawsFromBuffersD3D9(int vertexType) {
  if (vertexType == MODEL_VERTEX_RIGID) return DeviceTakesBuffersD3D9();
  if (vertexType == MODEL_VERTEX_SKIN_4 || vertexType == MODEL_VERTEX_SKIN_8) return ShadersInUse();
  return false;
}

int MV1CreateShapeVertexBuffersD3D9(int modelHandle, int async) {
  return CreateShapeVertexBuffers(Api::D3D9, modelHandle, async);
}

int MV1CreateShapeVertexBuffersD3D11(int modelHandle, int async) {
  return CreateShapeVertexBuffers(Api::D3D11, modelHandle, async);
}

}  // namespace MdLib

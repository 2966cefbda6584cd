// The model builder for tests (see ModelFixture.h). Each base's data block
// starts with a small layout record of the builder's own (parents and change
// bits), which the model builder reads back: the library's base records keep
// no parent links.
#include "ModelFixture.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "MdHandle.h"
#include "MdMemory.h"
#include "MdModel.h"

namespace model_fixture {

using namespace MdLib;

namespace {

// Places arrays one after the other in one block, each aligned for its type.
class BlockLayout {
 public:
  // Rounds the running size up to T's alignment, returns that offset and reserves count elements
  // after it. For example, a size of 6 with a 4-byte int becomes 8, the call returns 8, and three
  // ints move the size to 20. Offsets are aligned relative to the block's start, so the block must
  // itself be at least as aligned as the strictest type added.
  template <typename T>
  std::size_t Add(std::size_t count) {
    size_ = (size_ + alignof(T) - 1) / alignof(T) * alignof(T);
    const std::size_t at = size_;
    size_ += sizeof(T) * count;
    return at;
  }
  // An empty layout still reports one byte, so the allocation size asked for is never zero.
  std::size_t Size() const { return size_ > 0 ? size_ : 1; }

 private:
  // Running byte count of everything added so far, alignment padding included.
  std::size_t size_ = 0;
};

// Turns a byte offset from Add into a typed pointer inside the allocated block.
template <typename T>
T* At(void* block, std::size_t offset) {
  return reinterpret_cast<T*>(static_cast<unsigned char*>(block) + offset);
}

// The builder's record at the start of a base's data block.
struct BaseLayout {
  // These counts mirror the base, so CreateModel can size a model's arrays from this record alone.
  int frameCount;
  int meshCount;
  int triangleListCount;
  int totalBits;
  // Per frame, this holds the parent frame's index, or -1 for a top-level frame. ValidSpec keeps
  // every parent below its child.
  int* parents;
  int* firstMesh;       // per frame: its first mesh in the base's order
  int* firstList;       // per mesh: its first triangle list
  int* frameBit;        // draw-material run of each frame: [frameBit, frameEnd)
  int* frameEnd;
  int* meshBit;
  int* matrixBit;       // matrix run of each frame: [matrixBit, matrixEnd)
  int* matrixEnd;
  // Indices 0 to frameCount - 1 hold draw material, the next meshCount hold meshes, and the last
  // frameCount hold matrices.
  ChangeFlagInfo* infos;  // frames' draw material, meshes', frames' matrices
  Vec3F* positions;       // per frame: the translation of its local-to-world matrix
  MaterialSpec* materials;  // what each model's materials start as
};

// Bit numbers from AssignBits, indexed by frame or by mesh in the base's order. total is one past
// the last bit used, bit 0 included.
struct Bits {
  std::vector<int> frameBit, frameEnd, meshBit, matrixBit, matrixEnd;
  int total = 0;
};

// Depth-first runs: a frame's bit, its meshes' bits, then its children's
// runs, so a frame's subtree is one run of bits.
Bits AssignBits(const BaseSpec& spec, const std::vector<int>& firstMesh) {
  const int frames = static_cast<int>(spec.frames.size());
  Bits bits;
  bits.frameBit.assign(frames, 0);
  bits.frameEnd.assign(frames, 0);
  // firstMesh holds frames + 1 prefix sums, so its last entry is the total mesh count.
  bits.meshBit.assign(firstMesh.empty() ? 0 : firstMesh.back(), 0);
  bits.matrixBit.assign(frames, 0);
  bits.matrixEnd.assign(frames, 0);
  int next = 1;  // bit 0: the whole model
  // Children in array order; iterative to take trees of any depth.
  const auto walk = [&](bool matrix) {
    std::vector<std::pair<int, bool>> stack;  // frame, children done
    // Top-level frames are pushed last-first, so popping visits them in array order.
    for (int top = frames - 1; top >= 0; --top) {
      if (spec.frames[top].parent == -1) stack.push_back({top, false});
    }
    while (!stack.empty()) {
      auto [frame, done] = stack.back();
      stack.pop_back();
      // A frame popped the second time has had its whole subtree numbered, so next is the
      // exclusive end of its run.
      if (done) {
        (matrix ? bits.matrixEnd : bits.frameEnd)[frame] = next;
        continue;
      }
      if (matrix) {
        bits.matrixBit[frame] = next++;
      } else {
        bits.frameBit[frame] = next++;
        const int count = static_cast<int>(spec.frames[frame].meshes.size());
        for (int i = 0; i < count; ++i) bits.meshBit[firstMesh[frame] + i] = next++;
      }
      // The done marker goes under the children, so it is popped only after all of them.
      stack.push_back({frame, true});
      // Only frames after this one are searched, which relies on ValidSpec's rule that a parent
      // comes before its children. Pushing in reverse keeps the children in array order.
      for (int child = frames - 1; child > frame; --child) {
        if (spec.frames[child].parent == frame) stack.push_back({child, false});
      }
    }
  };
  walk(false);
  walk(true);
  bits.total = next;
  return bits;
}

// Counts the 32-bit words that the bits [begin, end) touch; end must exceed begin. For [30, 35):
// 34 / 32 - 30 / 32 + 1 = 2.
int MaskWords(int begin, int end) { return (end - 1) / 32 - begin / 32 + 1; }

// Sets the info of a node whose run is [begin, end); the mask goes at *mask.
void FillInfo(ChangeFlagInfo* info, int begin, int end, std::uint32_t** mask) {
  // checkBit is the node's first bit within the word that holds it. The ChangeFlagSet built in
  // CreateModel points at that same word.
  info->checkBit = 1u << (begin % 32);
  // A run of one bit needs no mask. This covers every mesh, and any frame whose run holds only its
  // own bit.
  if (end - begin <= 1) {
    info->fillMask = nullptr;
    info->fillMaskWords = 0;
    return;
  }
  // The mask starts at the shared cursor, which is moved past it at the end. Masks therefore pack
  // back to back in the area that CreateModelBase sized with the same more-than-one-bit test.
  const int words = MaskWords(begin, end);
  std::uint32_t* words0 = *mask;
  std::memset(words0, 0, sizeof(std::uint32_t) * static_cast<std::size_t>(words));
  // Mask words count from begin's word: for [30, 35), the first word gets bits 30 and 31 and the
  // second gets bits 0 to 2.
  for (int bit = begin; bit < end; ++bit) words0[bit / 32 - begin / 32] |= 1u << (bit % 32);
  info->fillMask = words0;
  info->fillMaskWords = words;
  *mask += words;
}

// Zero-filled block; each one is tagged with this file and this line.
void* AllocZeroed(std::size_t bytes) { return AllocMemoryBlockZeroed(bytes, __FILE__, __LINE__); }

// Visible, with unscaled colour and full opacity; every other field stays zero.
DrawMaterialState DefaultDrawMaterial() {
  DrawMaterialState state{};
  state.visible = 1;
  state.colorScaleUsed = 0;
  for (float& scale : state.colorScale) scale = 1.0f;
  state.opacity = 1.0f;
  return state;
}

int ListCountOf(const MeshSpec& mesh) {
  // Explicit list specs take precedence over the bare triangleLists count.
  return mesh.lists.empty() ? mesh.triangleLists : static_cast<int>(mesh.lists.size());
}

// True only when some list has at least one vertex. A mesh without list specs never has vertex
// data.
bool HasVertexData(const MeshSpec& mesh) {
  for (const ListSpec& list : mesh.lists) {
    if (list.vertices > 0) return true;
  }
  return false;
}

// Bone-weight pairs in each source record: a fixed 4 or 8 for the skinned types, maxBoneWeights
// for the free type, and 0 otherwise, including a free type with no weights.
int PairsOf(const ListSpec& s) {
  if (s.vertexType == MODEL_VERTEX_SKIN_4) return 4;
  if (s.vertexType == MODEL_VERTEX_SKIN_8) return 8;
  if (s.vertexType == MODEL_VERTEX_SKIN_FREE && s.maxBoneWeights > 0) return s.maxBoneWeights;
  return 0;
}

// Bytes between a list's source records.
int RecordStrideOf(const ListSpec& s) {
  if (s.vertexType == MODEL_VERTEX_SKIN_4) return 64;
  if (s.vertexType == MODEL_VERTEX_SKIN_8) return 96;
  // A free-weight record is the header up to weights plus 8 bytes per pair, rounded up to 16
  // bytes, as in (70 + 15) / 16 * 16 = 80. Rigid lists use 32.
  if (PairsOf(s) > 0) {
    const int bytes = static_cast<int>(offsetof(ModelSkinFreeVertex, weights)) + 8 * PairsOf(s);
    return (bytes + 15) / 16 * 16;
  }
  return 32;
}

// The list's own block: mesh vertex numbers, indices, outline indices and
// the 16-byte aligned source records.
bool FillListData(ModelBaseTriangleList& list, const ListSpec& s, int listNumber, int meshVertices) {
  const std::size_t numbers = static_cast<std::size_t>(s.vertices);
  const std::size_t stride = static_cast<std::size_t>(RecordStrideOf(s));
  const bool namesBones =
      (s.vertexType == MODEL_VERTEX_SKIN_4 || s.vertexType == MODEL_VERTEX_SKIN_8) && s.boneCount > 0;
  const std::size_t boneNumbers = namesBones ? static_cast<std::size_t>(s.boneCount) : 0;
  // The byte count covers 32-bit vertex numbers and bone numbers, 16-bit indices and outline
  // indices, 16 spare bytes for the alignment step below, and one record per vertex.
  const std::size_t bytes = sizeof(std::int32_t) * (numbers + boneNumbers) +
                            sizeof(std::uint16_t) * (s.indices.size() + s.outlineIndices.size()) + 16 +
                            stride * numbers;
  // Replaces the 16-byte placeholder that CreateModelBase hung on the list. The field is null if
  // the new allocation fails, and the caller then destroys the handle.
  FreeMemoryBlock(list.ownedVertexArray);
  list.ownedVertexArray = AllocZeroed(bytes);
  if (list.ownedVertexArray == nullptr) return false;
  auto* at = static_cast<unsigned char*>(list.ownedVertexArray);
  list.vertexType = s.vertexType;
  list.vertexCount = s.vertices;
  list.maxCopiesPerDraw = s.maxCopies;
  list.boneCount = s.boneCount;
  list.meshVertexNumbers = reinterpret_cast<std::int32_t*>(at);
  // Vertex numbers wrap over the mesh's vertices: 5 list vertices over a 3-vertex mesh give 0, 1,
  // 2, 0, 1. A mesh with no vertices gives all zeros.
  for (int v = 0; v < s.vertices; ++v) list.meshVertexNumbers[v] = meshVertices > 0 ? v % meshVertices : 0;
  at += sizeof(std::int32_t) * numbers;
  // Only the two fixed skinned types with bones get a bone table, numbered 0, 1, 2 and so on.
  if (namesBones) {
    list.bones = reinterpret_cast<std::int32_t*>(at);
    for (int b = 0; b < s.boneCount; ++b) list.bones[b] = b;
    at += sizeof(std::int32_t) * boneNumbers;
  }
  list.indexCount = static_cast<int>(s.indices.size());
  // The pointer is set even when there are no indices; it then points at whatever follows.
  list.indices = reinterpret_cast<std::uint16_t*>(at);
  if (!s.indices.empty()) std::memcpy(at, s.indices.data(), sizeof(std::uint16_t) * s.indices.size());
  at += sizeof(std::uint16_t) * s.indices.size();
  list.outlineIndexCount = static_cast<int>(s.outlineIndices.size());
  list.outlineIndices = reinterpret_cast<std::uint16_t*>(at);
  if (!s.outlineIndices.empty()) {
    std::memcpy(at, s.outlineIndices.data(), sizeof(std::uint16_t) * s.outlineIndices.size());
  }
  at += sizeof(std::uint16_t) * s.outlineIndices.size();
  // Pads to the next 16-byte address. An address ending in 6 moves 10 bytes and an aligned one
  // moves 0, and the 16 spare bytes cover the largest pad of 15.
  at += (16 - reinterpret_cast<std::uintptr_t>(at) % 16) % 16;
  list.positions = at;
  list.positionStride = static_cast<int>(stride);
  const int pairs = PairsOf(s);
  // maxBoneWeights is set only for the free type.
  list.maxBoneWeights = s.vertexType == MODEL_VERTEX_SKIN_FREE ? pairs : 0;
  for (int v = 0; v < s.vertices; ++v) {
    unsigned char* record = at + stride * static_cast<std::size_t>(v);
    // Positions missing from the spec default to (v + 0.5, list index across the whole base, -2),
    // so vertices of different lists differ.
    const Vec3F position = static_cast<std::size_t>(v) < s.positions.size()
                               ? s.positions[static_cast<std::size_t>(v)]
                               : Vec3F{static_cast<float>(v) + 0.5f, static_cast<float>(listNumber), -2.0f};
    std::memcpy(record, &position, sizeof(position));
    // The normal goes at the free-weight record's normal offset, whatever the list's type.
    if (static_cast<std::size_t>(v) < s.normals.size()) {
      std::memcpy(record + offsetof(ModelSkinFreeVertex, normal), &s.normals[static_cast<std::size_t>(v)],
                  sizeof(Vec3F));
    }
    // Weights halve pair by pair and the last repeats the one before, so they sum to 1: four pairs
    // get 0.5, 0.25, 0.125 and 0.125. Bones cycle through the list's bone count, or are all 0 when
    // there are no bones.
    float weight = 1.0f;
    for (int i = 0; i < pairs; ++i) {
      if (i + 1 < pairs) weight *= 0.5f;
      const std::int32_t bone = s.boneCount > 0 ? i % s.boneCount : 0;
      unsigned char* pair = record + offsetof(ModelSkinFreeVertex, weights) + 8 * static_cast<std::size_t>(i);
      std::memcpy(pair, &bone, 4);
      std::memcpy(pair + 4, &weight, 4);
    }
  }
  return true;
}

// Mesh vertex records by the rules of MeshSpec, in the mesh's owned array.
bool FillMeshVertices(ModelBaseMesh& mesh, const MeshSpec& s) {
  // Negative texture-set or vertex counts are treated as 0.
  const int sets = s.textureSets < 0 ? 0 : s.textureSets;
  const std::size_t head = offsetof(ModelBaseMeshVertex, uv);
  // Each record is the fixed head up to uv plus 8 bytes, two floats, per texture set.
  const std::size_t stride = head + 8 * static_cast<std::size_t>(sets);
  const int count = s.vertices < 0 ? 0 : s.vertices;
  FreeMemoryBlock(mesh.ownedArray);
  // Frees the placeholder from CreateModelBase. The 16 extra bytes keep the request nonzero when
  // there are no vertices.
  mesh.ownedArray = AllocZeroed(stride * static_cast<std::size_t>(count) + 16);
  if (mesh.ownedArray == nullptr) return false;
  mesh.vertices = mesh.ownedArray;
  mesh.vertexStride = static_cast<int>(stride);
  mesh.vertexCount = count;
  for (int i = 0; i < count; ++i) {
    auto* record = static_cast<unsigned char*>(mesh.ownedArray) + stride * static_cast<std::size_t>(i);
    ModelBaseMeshVertex vertex{};
    // Each record points at the normal of the same number and carries fixed diffuse and specular
    // bytes.
    vertex.normalIndex = i;
    const std::uint8_t diffuse[4] = {0x11, 0x22, 0x33, 0x44}, specular[4] = {0x55, 0x66, 0x77, 0x88};
    std::memcpy(vertex.diffuse, diffuse, 4);
    std::memcpy(vertex.specular, specular, 4);
    // Only the head is copied. The uv pairs after it are written separately, each as (i + 0.25,
    // set + 0.75).
    std::memcpy(record, &vertex, head);
    for (int set = 0; set < sets; ++set) {
      const float uv[2] = {static_cast<float>(i) + 0.25f, static_cast<float>(set) + 0.75f};
      std::memcpy(record + head + 8 * static_cast<std::size_t>(set), uv, sizeof(uv));
    }
  }
  return true;
}

// Rejects specs the builder would index out of range. A parent must be -1 or an earlier frame, and
// a shape's mesh must be -1 or a mesh of its own frame. A mesh's material must exist, and so must
// a material's texture unless it is -1. No list vertex count or base count may be negative.
bool ValidSpec(const BaseSpec& spec) {
  const int frames = static_cast<int>(spec.frames.size());
  const int materials = static_cast<int>(spec.materials.size());
  const int textures = static_cast<int>(spec.textures.size());
  for (int f = 0; f < frames; ++f) {
    const FrameSpec& frame = spec.frames[f];
    if (frame.parent < -1 || frame.parent >= f) return false;
    for (const ShapeSpec& shape : frame.shapeRecords) {
      for (const ShapeMeshSpec& moved : shape.meshes) {
        if (moved.mesh < -1 || moved.mesh >= static_cast<int>(frame.meshes.size())) return false;
      }
    }
    for (const MeshSpec& mesh : frame.meshes) {
      if (mesh.material < 0 || mesh.material >= materials || ListCountOf(mesh) < 0) return false;
      for (const ListSpec& list : mesh.lists) {
        if (list.vertices < 0) return false;
      }
    }
  }
  for (const MaterialSpec& material : spec.materials) {
    if (material.texture < -1 || material.texture >= textures) return false;
  }
  return spec.shapeCount >= 0 && spec.rigidBodyCount >= 0 && spec.jointCount >= 0 && spec.vertexBufferNodes >= 0;
}

}  // namespace

// Returns a model-base handle. It returns -1 when the model module has not started, the spec is
// invalid, or an allocation fails.
int CreateModelBase(const BaseSpec& spec) {
  if (!ModelModule.started || !ValidSpec(spec)) return -1;
  const int frames = static_cast<int>(spec.frames.size());
  std::vector<int> firstMesh(frames + 1, 0);
  // Prefix sums: frames with 2, 0 and 1 meshes give 0, 2, 2, 3, so frame f owns meshes
  // [firstMesh[f], firstMesh[f + 1]).
  for (int f = 0; f < frames; ++f) firstMesh[f + 1] = firstMesh[f] + static_cast<int>(spec.frames[f].meshes.size());
  const int meshes = firstMesh[frames];
  std::vector<int> firstList(meshes + 1, 0);
  std::vector<const MeshSpec*> meshSpecs;
  for (const FrameSpec& frame : spec.frames) {
    for (const MeshSpec& mesh : frame.meshes) meshSpecs.push_back(&mesh);
  }
  // The same prefix sums for lists, taken over meshes in frame order, which is the base's mesh
  // order.
  for (int m = 0; m < meshes; ++m) firstList[m + 1] = firstList[m] + ListCountOf(*meshSpecs[m]);
  const int lists = firstList[meshes];
  const int materials = static_cast<int>(spec.materials.size());
  const int textures = static_cast<int>(spec.textures.size());
  const Bits bits = AssignBits(spec, firstMesh);

  // Counts mask words only for runs longer than one bit, the same test FillInfo uses. Mesh runs
  // are always one bit and take no mask.
  int maskWords = 0;
  for (int f = 0; f < frames; ++f) {
    if (bits.frameEnd[f] - bits.frameBit[f] > 1) maskWords += MaskWords(bits.frameBit[f], bits.frameEnd[f]);
    if (bits.matrixEnd[f] - bits.matrixBit[f] > 1) maskWords += MaskWords(bits.matrixBit[f], bits.matrixEnd[f]);
  }

  // Shapes: the frames' position records (one per normal record), the
  // meshes' position numbers, and the shape records after the placeholders.
  std::vector<int> normalsOf(frames, 1);
  int totalNormals = 0;
  int totalMeshVertices = 0;
  // Shape records start with shapeCount placeholders, followed by each frame's records.
  int totalShapes = spec.shapeCount;
  // Each frame's normal count starts at 1 and grows to the largest vertex count among its meshes
  // with vertex data. Only those meshes add position numbers.
  for (int f = 0; f < frames; ++f) {
    for (const MeshSpec& ms : spec.frames[f].meshes) {
      if (!HasVertexData(ms)) continue;
      if (ms.vertices > normalsOf[f]) normalsOf[f] = ms.vertices;
      if (ms.vertices > 0) totalMeshVertices += ms.vertices;
    }
    totalNormals += normalsOf[f];
    totalShapes += static_cast<int>(spec.frames[f].shapeRecords.size());
  }

  BlockLayout layout;
  // BaseLayout must stay first, because CreateModel reads it at offset 0 of the data block.
  const std::size_t layoutAt = layout.Add<BaseLayout>(1);
  // Five per-frame arrays, plus firstMesh's frames + 1 entries, meshBit's meshes entries and
  // firstList's meshes + 1 entries, make 6 * frames + 2 * meshes + 2.
  const std::size_t intsAt = layout.Add<int>(static_cast<std::size_t>(frames) * 6 + meshes * 2 + 2);
  const std::size_t framesAt = layout.Add<ModelBaseFrame>(frames);
  const std::size_t meshesAt = layout.Add<ModelBaseMesh>(meshes);
  const std::size_t materialsAt = layout.Add<ModelBaseMaterial>(materials);
  const std::size_t listsAt = layout.Add<ModelBaseTriangleList>(lists);
  const std::size_t shapesAt = layout.Add<ModelBaseShape>(totalShapes);
  const std::size_t infosAt = layout.Add<ChangeFlagInfo>(static_cast<std::size_t>(frames) * 2 + meshes);
  const std::size_t masksAt = layout.Add<std::uint32_t>(maskWords);
  const std::size_t positionsAt = layout.Add<Vec3F>(frames);
  const std::size_t materialSpecsAt = layout.Add<MaterialSpec>(materials);
  const std::size_t shapePositionsAt = layout.Add<float>(static_cast<std::size_t>(totalNormals) * 4);
  const std::size_t positionNumbersAt = layout.Add<std::int32_t>(totalMeshVertices);

  // From here on, failures go through fail, which destroys the handle and returns -1. Blocks
  // already stored in the record are not freed in this function.
  const int handle = CreateHandle(HANDLETYPE_MODELBASE, 0, -1);
  if (handle < 0) return -1;
  auto* base = reinterpret_cast<ModelBase*>(GetHandleRecord(handle));
  const auto fail = [handle]() {
    DestroyHandle(handle);
    return -1;
  };
  // The base starts with one use, before any model counts itself in CreateModel.
  base->useCount = 1;
  base->dataBlock = AllocZeroed(layout.Size());
  if (base->dataBlock == nullptr) return fail();
  void* block = base->dataBlock;

  // The builder's own record.
  auto* own = At<BaseLayout>(block, layoutAt);
  int* ints = At<int>(block, intsAt);
  own->frameCount = frames;
  own->meshCount = meshes;
  own->triangleListCount = lists;
  // totalBits sizes each model's change-flag words in CreateModel.
  own->totalBits = bits.total;
  own->parents = ints;
  own->frameBit = ints + frames;
  own->frameEnd = ints + frames * 2;
  own->matrixBit = ints + frames * 3;
  own->matrixEnd = ints + frames * 4;
  own->firstMesh = ints + frames * 5;        // frames + 1 entries
  // meshBit starts after firstMesh's extra entry, and firstList starts after meshBit.
  own->meshBit = ints + frames * 6 + 1;
  own->firstList = ints + frames * 6 + 1 + meshes;  // meshes + 1 entries
  for (int f = 0; f < frames; ++f) {
    own->parents[f] = spec.frames[f].parent;
    own->frameBit[f] = bits.frameBit[f];
    own->frameEnd[f] = bits.frameEnd[f];
    own->matrixBit[f] = bits.matrixBit[f];
    own->matrixEnd[f] = bits.matrixEnd[f];
  }
  own->infos = At<ChangeFlagInfo>(block, infosAt);
  own->positions = At<Vec3F>(block, positionsAt);
  for (int f = 0; f < frames; ++f) own->positions[f] = spec.frames[f].position;
  own->materials = At<MaterialSpec>(block, materialSpecsAt);
  for (int i = 0; i < materials; ++i) own->materials[i] = spec.materials[i];
  for (int f = 0; f <= frames; ++f) own->firstMesh[f] = firstMesh[f];
  for (int m = 0; m < meshes; ++m) own->meshBit[m] = bits.meshBit[m];
  for (int m = 0; m <= meshes; ++m) own->firstList[m] = firstList[m];

  base->multiInstance = spec.multiInstance ? 1 : 0;
  base->matricesPerCopy = spec.matricesPerCopy;
  base->firstFrameMatrix = spec.firstFrameMatrix;
  base->sortByMaterial = spec.sortByMaterial ? 1 : 0;
  base->frameCount = frames;
  base->frames = At<ModelBaseFrame>(block, framesAt);
  base->meshCount = meshes;
  base->meshes = At<ModelBaseMesh>(block, meshesAt);
  base->materialCount = materials;
  base->materials = At<ModelBaseMaterial>(block, materialsAt);
  base->triangleListCount = lists;
  base->triangleLists = At<ModelBaseTriangleList>(block, listsAt);
  base->shapeCount = totalShapes;
  base->shapes = At<ModelBaseShape>(block, shapesAt);
  base->rigidBodyCount = spec.rigidBodyCount;
  base->jointCount = spec.jointCount;

  // Change-flag infos: frames' draw material, meshes', frames' matrices.
  ChangeFlagInfo* infos = own->infos;
  auto* mask = At<std::uint32_t>(block, masksAt);
  // Info slots follow BaseLayout's order, and the mask cursor advances only for multi-bit runs.
  for (int f = 0; f < frames; ++f) FillInfo(&infos[f], bits.frameBit[f], bits.frameEnd[f], &mask);
  for (int m = 0; m < meshes; ++m) FillInfo(&infos[frames + m], bits.meshBit[m], bits.meshBit[m] + 1, &mask);
  for (int f = 0; f < frames; ++f) FillInfo(&infos[frames + meshes + f], bits.matrixBit[f], bits.matrixEnd[f], &mask);

  // No material has a normal map.
  for (int i = 0; i < materials; ++i) base->materials[i].normalMapTexture = -1;

  int normalsUsed = 0;
  int numbersUsed = 0;
  for (int f = 0; f < frames; ++f) {
    const FrameSpec& s = spec.frames[f];
    ModelBaseFrame& frame = base->frames[f];
    frame.meshCount = static_cast<int>(s.meshes.size());
    frame.meshes = base->meshes + firstMesh[f];
    frame.boxMin = s.boxMin;
    frame.boxMax = s.boxMax;
    frame.neverCull = s.neverCull ? 1 : 0;
    frame.hasShapes = s.shapes || !s.shapeRecords.empty() ? 1 : 0;
    // Recomputes normalsOf[f]: the largest vertex count among meshes with vertex data, and at
    // least 1.
    int normals = 1;
    for (const MeshSpec& ms : s.meshes) {
      if (HasVertexData(ms) && ms.vertices > normals) normals = ms.vertices;
    }
    frame.ownedArray = AllocZeroed(sizeof(ModelBaseNormal) * static_cast<std::size_t>(normals));
    if (frame.ownedArray == nullptr) return fail();
    frame.ownedArrayFlag = 1;
    frame.normalCount = normals;
    frame.normals = static_cast<ModelBaseNormal*>(frame.ownedArray);
    for (int i = 0; i < normals; ++i) {
      const float n = static_cast<float>(i);
      // Default vectors vary with the record number. Spec normals, when given, replace the normal
      // field cyclically: three normals over five records give 0, 1, 2, 0, 1.
      frame.normals[i] = ModelBaseNormal{{0.0f, 0.0f, n + 1.0f}, {1.0f, 0.0f, n}, {0.0f, 1.0f, n}};
      if (!s.normals.empty()) frame.normals[i].normal = s.normals[static_cast<std::size_t>(i) % s.normals.size()];
    }
    frame.positionCount = normals;
    frame.positionStride = 16;
    // All frames share one float area at four floats per record (the 16-byte stride), each frame
    // starting after the records used before it. The fourth float stays zero.
    frame.positions = At<float>(block, shapePositionsAt) + 4 * static_cast<std::size_t>(normalsUsed);
    for (int i = 0; i < normals; ++i) {
      float* record = static_cast<float*>(frame.positions) + 4 * i;
      record[0] = static_cast<float>(i) + 10.0f;
      record[1] = 3.0f;
      record[2] = -4.0f;
    }
    normalsUsed += normals;
    // A negative bone count is read as no bones.
    frame.boneCount = s.boneCount > 0 ? s.boneCount : 0;
    for (int i = 0; i < frame.meshCount; ++i) {
      const int m = firstMesh[f] + i;
      const MeshSpec& ms = s.meshes[i];
      ModelBaseMesh& mesh = base->meshes[m];
      mesh.frame = &frame;
      mesh.material = &base->materials[ms.material];
      mesh.useVertexColor = ms.vertexColors ? 1 : 0;
      mesh.vertexColorHasAlpha = ms.vertexColorAlpha ? 1 : 0;
      mesh.lateDraw = ms.lateDraw ? 1 : 0;
      mesh.hasShapes = s.shapes || !s.shapeRecords.empty() ? 1 : 0;
      mesh.textureSetCount = ms.textureSets;
      mesh.tangents = ms.tangents ? 1 : 0;
      mesh.triangleListCount = ListCountOf(ms);
      mesh.triangleLists = base->triangleLists + firstList[m];
      // Every mesh and list gets a 16-byte placeholder, which FillMeshVertices and FillListData
      // free and replace when the spec has data.
      mesh.ownedArray = AllocZeroed(16);
      if (mesh.ownedArray == nullptr) return fail();
      mesh.ownedArrayFlag = 1;
      if (HasVertexData(ms) && !FillMeshVertices(mesh, ms)) return fail();
      // Position numbers run 0 to vertices - 1, packed across meshes in the shared area.
      if (HasVertexData(ms) && ms.vertices > 0) {
        mesh.positionNumbers = At<std::int32_t>(block, positionNumbersAt) + numbersUsed;
        for (int v = 0; v < ms.vertices; ++v) mesh.positionNumbers[v] = v;
        numbersUsed += ms.vertices;
      }
      for (int l = firstList[m]; l < firstList[m + 1]; ++l) {
        ModelBaseTriangleList& list = base->triangleLists[l];
        list.mesh = &mesh;
        // These are the defaults for a list counted by triangleLists alone. With list specs,
        // FillListData overwrites them; it gets the global list index l and the mesh vertex count,
        // which is still 0 when the mesh has no vertex data.
        list.vertexType = MODEL_VERTEX_RIGID;
        list.maxCopiesPerDraw = 1;
        list.ownedVertexArray = AllocZeroed(16);
        if (list.ownedVertexArray == nullptr) return fail();
        if (!ms.lists.empty() && !FillListData(list, ms.lists[l - firstList[m]], l, mesh.vertexCount)) return fail();
      }
    }
  }

  // Placeholder shapes get only a 16-byte owned array.
  for (int i = 0; i < spec.shapeCount; ++i) {
    base->shapes[i].ownedArray = AllocZeroed(16);
    if (base->shapes[i].ownedArray == nullptr) return fail();
  }
  // Each shape's mesh array, then its deltas, in the shape's owned array.
  int nextShape = spec.shapeCount;
  // Each frame's shapes are contiguous after the placeholders, in frame order, matching the count
  // made above.
  for (int f = 0; f < frames; ++f) {
    const FrameSpec& s = spec.frames[f];
    ModelBaseFrame& frame = base->frames[f];
    if (s.shapeRecords.empty()) continue;
    frame.shapes = &base->shapes[nextShape];
    frame.shapeCount = static_cast<int>(s.shapeRecords.size());
    for (const ShapeSpec& shapeSpec : s.shapeRecords) {
      ModelBaseShape& shape = base->shapes[nextShape++];
      std::size_t deltas = 0;
      for (const ShapeMeshSpec& moved : shapeSpec.meshes) deltas += moved.deltas.size();
      const std::size_t meshBytes = sizeof(ModelBaseShapeMesh) * shapeSpec.meshes.size();
      // One block holds the shape's mesh records followed by all their deltas. The 16 extra bytes
      // keep the request nonzero.
      shape.ownedArray = AllocZeroed(meshBytes + sizeof(ModelShapeDelta) * deltas + 16);
      if (shape.ownedArray == nullptr) return fail();
      shape.meshCount = static_cast<int>(shapeSpec.meshes.size());
      shape.meshes = static_cast<ModelBaseShapeMesh*>(shape.ownedArray);
      auto* delta = At<ModelShapeDelta>(shape.ownedArray, meshBytes);
      for (int m = 0; m < shape.meshCount; ++m) {
        const ShapeMeshSpec& moved = shapeSpec.meshes[m];
        ModelBaseShapeMesh& record = shape.meshes[m];
        // A mesh index of -1 leaves the record without a mesh.
        record.mesh = moved.mesh >= 0 ? frame.meshes + moved.mesh : nullptr;
        record.vertexCount = static_cast<int>(moved.deltas.size());
        record.deltas = delta;
        // Deltas are packed in order, and each mesh record points at the start of its own slice.
        for (const ShapeDeltaSpec& d : moved.deltas) *delta++ = ModelShapeDelta{d.vertex, d.position, d.normal};
      }
    }
  }

  if (textures > 0) {
    base->textures = static_cast<ModelBaseTexture*>(AllocZeroed(sizeof(ModelBaseTexture) * textures));
    if (base->textures == nullptr) return fail();
    base->texturesOwned = 1;
    base->textureCount = textures;
    // Graph numbers start at -1 and are then overwritten from the spec. Each texture gets three
    // 16-byte placeholder images.
    for (int i = 0; i < textures; ++i) {
      base->textures[i].graph = -1;
      base->textures[i].alphaImageGraph = -1;
    }
    for (int i = 0; i < textures; ++i) {
      const TextureSpec& s = spec.textures[i];
      ModelBaseTexture& texture = base->textures[i];
      texture.graph = s.graph;
      texture.hasAlpha = s.hasAlpha ? 1 : 0;
      texture.alphaFromSeparateImage = s.separateAlpha ? 1 : 0;
      texture.alphaImageHasAlpha = s.separateAlphaHasAlpha ? 1 : 0;
      texture.fileImagesOwned = 1;
      texture.image = AllocZeroed(16);
      texture.alphaImage = AllocZeroed(16);
      texture.ownedBlocks[0] = AllocZeroed(16);
      if (texture.image == nullptr || texture.alphaImage == nullptr || texture.ownedBlocks[0] == nullptr) {
        return fail();
      }
    }
  }

  // Two blocks are pushed at the head of the owned chain, so the second one ends up first.
  for (int i = 0; i < 2; ++i) {
    auto* chained = static_cast<ModelOwnedBlock*>(AllocZeroed(sizeof(ModelOwnedBlock) + 16));
    if (chained == nullptr) return fail();
    chained->next = base->ownedChain;
    base->ownedChain = chained;
  }
  base->ownedArrays[0] = AllocZeroed(16);
  if (base->ownedArrays[0] == nullptr) return fail();

  // Nodes form a doubly linked list in the [0][0][0] slot, with its head, tail and count kept.
  // Every triangle list points at the head node.
  if (spec.vertexBufferNodes > 0) {
    ModelVertexBufferNode* previous = nullptr;
    for (int i = 0; i < spec.vertexBufferNodes; ++i) {
      auto* node = static_cast<ModelVertexBufferNode*>(AllocZeroed(sizeof(ModelVertexBufferNode)));
      if (node == nullptr) return fail();
      node->apiBlockPointer = &node->api;
      node->previous = previous;
      if (previous != nullptr) {
        previous->next = node;
      } else {
        base->nodeHeads[0][0][0] = node;
      }
      base->nodeTails[0][0][0] = node;
      base->nodeCounts[0][0][0]++;
      base->vertexBufferNodeCount++;
      previous = node;
    }
    base->vertexBuffersSetUp = 1;
    base->vertexBufferMode = 1;
    for (int l = 0; l < lists; ++l) base->triangleLists[l].node = base->nodeHeads[0][0][0];
  }
  return handle;
}

// Returns a model handle or -1. The base handle must come from CreateModelBase, because its
// BaseLayout is read from the start of the data block.
int CreateModel(int baseHandle, const ModelSpec& spec) {
  ModelBase* base = MV1GetModelBase(baseHandle);
  if (base == nullptr || base->dataBlock == nullptr || spec.animSlotCapacity < 0 || spec.chunksPerBlock < 0 ||
      spec.multiInstanceCapacity < 0) {
    return -1;
  }
  // More attached animation sets than slots are rejected. A frame index of -1 is allowed and
  // leaves that animation without a frame.
  if (static_cast<int>(spec.attachedAnimations.size()) > spec.animSlotCapacity) return -1;
  const BaseLayout* own = At<BaseLayout>(base->dataBlock, 0);
  const int frames = own->frameCount;
  const int meshes = own->meshCount;
  const int lists = own->triangleListCount;
  for (const std::vector<int>& set : spec.attachedAnimations) {
    for (int frame : set) {
      if (frame < -1 || frame >= frames) return -1;
    }
  }
  // Rounds the bits up to whole words: 8 bits take 1 word and 33 bits take 2.
  const int words = (own->totalBits + 31) / 32;
  const int capacity = spec.animSlotCapacity;
  // Each list's API area is sized for the larger of the two API structs. It is carved from one
  // area counted in pointer units, so that area gets pointer alignment.
  const std::size_t apiBytes = sizeof(ModelTriangleListD3D9) > sizeof(ModelTriangleListD3D11)
                                   ? sizeof(ModelTriangleListD3D9)
                                   : sizeof(ModelTriangleListD3D11);

  BlockLayout layout;
  const std::size_t framesAt = layout.Add<ModelFrame>(frames);
  const std::size_t meshesAt = layout.Add<ModelMesh>(meshes);
  const std::size_t materialsAt = layout.Add<ModelMaterial>(base->materialCount);
  const std::size_t listsAt = layout.Add<ModelTriangleList>(lists);
  const std::size_t apiAt = layout.Add<void*>(apiBytes / sizeof(void*) * lists);
  const std::size_t flagsAt = layout.Add<std::uint32_t>(words);
  // One row of capacity entries per frame.
  const std::size_t entriesAt = layout.Add<ModelFrameAnimEntry>(static_cast<std::size_t>(frames) * capacity);
  const std::size_t bodiesAt = layout.Add<ModelRigidBody>(base->rigidBodyCount);
  const std::size_t jointsAt = layout.Add<ModelJoint>(base->jointCount);
  int shapeStates = 0;
  int workVertices = 0;
  // Shape states count every frame's shapes; work vertices count only meshes that have shapes.
  for (int f = 0; f < frames; ++f) shapeStates += base->frames[f].shapeCount;
  for (int m = 0; m < meshes; ++m) {
    if (base->meshes[m].hasShapes != 0) workVertices += base->meshes[m].vertexCount;
  }
  const std::size_t shapeStatesAt = layout.Add<ModelFrameShape>(shapeStates);
  const std::size_t workAt = layout.Add<ModelShapeVertex>(workVertices);
  int bones = 0;
  for (int f = 0; f < frames; ++f) bones += base->frames[f].boneCount;
  const std::size_t boneMatricesAt = layout.Add<ModelBoneMatrix>(bones);
  const std::size_t boneTablesAt = layout.Add<ModelBoneMatrix*>(bones);
  // Multi-instance matrices exist only when both the capacity and the base's matrices per copy are
  // positive.
  const std::size_t copies = spec.multiInstanceCapacity > 0 && base->matricesPerCopy > 0
                                 ? static_cast<std::size_t>(spec.multiInstanceCapacity) *
                                       static_cast<std::size_t>(base->matricesPerCopy)
                                 : 0;
  const std::size_t copyMatricesAt = layout.Add<Mat3x4F>(copies);

  const int handle = CreateHandle(HANDLETYPE_MODEL, 0, -1);
  if (handle < 0) return -1;
  auto* model = reinterpret_cast<Model*>(GetHandleRecord(handle));
  const auto fail = [handle]() {
    DestroyHandle(handle);
    return -1;
  };
  model->dataBlock = AllocZeroed(layout.Size());
  // This failure comes before the model is linked into the base, so the base's use count and
  // instance list are untouched.
  if (model->dataBlock == nullptr) {
    DestroyHandle(handle);
    return -1;
  }
  // Linked first: from here the delete callback releases whatever is built.
  model->baseHandle = baseHandle;
  // The model is appended at the tail of the base's instance list and counted in both useCount and
  // instanceCount.
  model->base = base;
  base->useCount++;
  model->previousInstance = base->lastInstance;
  if (base->lastInstance != nullptr) {
    base->lastInstance->nextInstance = model;
  } else {
    base->firstInstance = model;
  }
  base->lastInstance = model;
  base->instanceCount++;

  void* block = model->dataBlock;
  model->frames = At<ModelFrame>(block, framesAt);
  model->meshes = At<ModelMesh>(block, meshesAt);
  model->materials = At<ModelMaterial>(block, materialsAt);
  model->triangleLists = At<ModelTriangleList>(block, listsAt);
  // changeFlagBytes covers whole words. The loop below sets only bits 0 to totalBits - 1, so 8
  // bits leave a single word of 0xFF.
  model->changeFlags = At<std::uint32_t>(block, flagsAt);
  model->changeFlagBytes = words * 4;
  model->rigidBodies = At<ModelRigidBody>(block, bodiesAt);
  model->joints = At<ModelJoint>(block, jointsAt);
  model->drawMaterial = DefaultDrawMaterial();
  model->zEnable = 1;
  model->zWriteEnable = 1;
  model->maxAnisotropy = 1;
  // Never drawn: everything is dirty.
  for (int bit = 0; bit < own->totalBits; ++bit) model->changeFlags[bit / 32] |= 1u << (bit % 32);

  for (int i = 0; i < base->materialCount; ++i) {
    ModelMaterial& material = model->materials[i];
    material.base = &base->materials[i];
    // Diffuse colour is white with the spec's alpha. A texture index of -1 gives no diffuse
    // texture.
    material.diffuse[0] = material.diffuse[1] = material.diffuse[2] = 1.0f;
    const MaterialSpec& ms = own->materials[i];
    material.diffuse[3] = ms.diffuseAlpha;
    material.diffuseTextureCount = ms.texture >= 0 ? 1 : 0;
    material.diffuseTexture = ms.texture;
    material.subTexture = -1;
    material.specularMap = -1;
    material.diffuseGradTexture = -1;
    material.specularGradTexture = -1;
    material.sphereMapTexture = -1;
    material.blendMode = ms.blendMode;
    material.blendParam = ms.blendParam;
  }

  // Shape states are packed in frame order, each pointing at the matching base shape.
  int statesUsed = 0;
  for (int f = 0; f < frames; ++f) {
    ModelFrame& frame = model->frames[f];
    const ModelBaseFrame& baseFrame = base->frames[f];
    if (baseFrame.shapeCount > 0) {
      frame.shapes = At<ModelFrameShape>(block, shapeStatesAt) + statesUsed;
      for (int i = 0; i < baseFrame.shapeCount; ++i) frame.shapes[i].shape = &baseFrame.shapes[i];
      statesUsed += baseFrame.shapeCount;
    }
  }
  int workUsed = 0;
  for (int m = 0; m < meshes; ++m) {
    // Skips meshes without shapes or vertices, the same meshes that add nothing to the work count
    // above.
    if (base->meshes[m].hasShapes == 0 || base->meshes[m].vertexCount <= 0) continue;
    model->meshes[m].shapeVertices = At<ModelShapeVertex>(block, workAt) + workUsed;
    workUsed += base->meshes[m].vertexCount;
  }
  for (int f = 0; f < frames; ++f) {
    ModelFrame& frame = model->frames[f];
    const int parent = own->parents[f];
    frame.model = model;
    frame.base = &base->frames[f];
    frame.parent = parent >= 0 ? &model->frames[parent] : nullptr;
    frame.meshes = model->meshes + own->firstMesh[f];
    frame.drawMaterial = DefaultDrawMaterial();
    // animEntries stays null without slots; otherwise it points at row f of the entries area.
    if (capacity > 0) {
      frame.animEntries = At<ModelFrameAnimEntry>(block, entriesAt) + static_cast<std::size_t>(f) * capacity;
    }
  }
  // Children and siblings in array order; top-level frames are siblings too.
  for (int f = frames - 1; f >= 0; --f) {
    ModelFrame& frame = model->frames[f];
    ModelFrame* parent = frame.parent;
    // Walking backwards and pushing at the head leaves children in array order. For children 1 and
    // 3 of frame 0, f = 3 sets firstChild to 3, then f = 1 sets it to 1 with next pointing at 3.
    if (parent != nullptr) {
      frame.next = parent->firstChild;
      parent->firstChild = &frame;
    }
  }
  // Top-level frames are chained through next the same way, in array order.
  ModelFrame* nextTop = nullptr;
  for (int f = frames - 1; f >= 0; --f) {
    if (model->frames[f].parent != nullptr) continue;
    model->frames[f].next = nextTop;
    nextTop = &model->frames[f];
  }

  for (int m = 0; m < meshes; ++m) {
    ModelMesh& mesh = model->meshes[m];
    mesh.base = &base->meshes[m];
    // The base mesh's frame and material pointers become indices by pointer difference, which then
    // pick the model's matching records.
    mesh.frame = &model->frames[base->meshes[m].frame - base->frames];
    mesh.material = &model->materials[base->meshes[m].material - base->materials];
    mesh.drawMaterial = DefaultDrawMaterial();
    mesh.blendModeOverride = -1;
    mesh.blendParamOverride = -1;
    mesh.triangleLists = model->triangleLists + own->firstList[m];
    for (int l = own->firstList[m]; l < own->firstList[m + 1]; ++l) {
      ModelTriangleList& list = model->triangleLists[l];
      list.mesh = &mesh;
      list.base = &base->triangleLists[l];
      // Each list gets its own apiBytes slice, chosen by global list index.
      list.api = At<unsigned char>(block, apiAt) + apiBytes * static_cast<std::size_t>(l);
    }
  }

  // The change-flag sets: each node's info in the base and its word here.
  const ChangeFlagInfo* baseInfos = own->infos;
  for (int f = 0; f < frames; ++f) {
    ModelFrame& frame = model->frames[f];
    // Each set pairs the node's base info with the flag word holding its first bit. A frame bit of
    // 37 gives word 1, matching the info's checkBit of 1 << 5.
    frame.drawMaterialChange = ChangeFlagSet{&baseInfos[f], model->changeFlags + own->frameBit[f] / 32};
    frame.matrixChange =
        ChangeFlagSet{&baseInfos[frames + meshes + f], model->changeFlags + own->matrixBit[f] / 32};
    // The local-to-world matrix: a translation (row r holds column r).
    const Vec3F& t = own->positions[f];
    const float translation[3] = {t.x, t.y, t.z};
    // Identity rotation with the translation in the last column, written into both the float and
    // the double matrices.
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) {
        frame.localToWorld.m[r][c] = r == c ? 1.0f : 0.0f;
        frame.localToWorldD.m[r][c] = r == c ? 1.0 : 0.0;
      }
      frame.localToWorld.m[r][3] = translation[r];
      frame.localToWorldD.m[r][3] = translation[r];
    }
  }
  for (int m = 0; m < meshes; ++m) {
    model->meshes[m].drawMaterialChange =
        ChangeFlagSet{&baseInfos[frames + m], model->changeFlags + own->meshBit[m] / 32};
  }

  // Skinning records and the frames' bone tables, identities.
  const auto identityF = [](Mat3x4F* m) {
    *m = Mat3x4F{};
    for (int r = 0; r < 3; ++r) m->m[r][r] = 1.0f;
  };
  // Bone matrices are packed across frames in frame order. Each frame's bones pointer points into
  // its slice of the table, and table entry n points at matrix n.
  if (bones > 0) {
    model->boneMatrices = At<ModelBoneMatrix>(block, boneMatricesAt);
    model->boneMatrixCount = bones;
    ModelBoneMatrix** tables = At<ModelBoneMatrix*>(block, boneTablesAt);
    int next = 0;
    for (int f = 0; f < frames; ++f) {
      const int count = base->frames[f].boneCount;
      if (count <= 0) continue;
      model->frames[f].bones = tables + next;
      for (int b = 0; b < count; ++b, ++next) {
        ModelBoneMatrix& bone = model->boneMatrices[next];
        identityF(&bone.matrix);
        // Only the double matrix's diagonal is set; the rest is zero from the allocation.
        for (int r = 0; r < 3; ++r) bone.matrixD.m[r][r] = 1.0;
        tables[next] = &bone;
      }
    }
  }
  // Every copy's matrix starts as the identity.
  if (copies > 0) {
    model->multiInstanceMatrices = At<Mat3x4F>(block, copyMatricesAt);
    model->multiInstanceCapacity = spec.multiInstanceCapacity;
    for (std::size_t i = 0; i < copies; ++i) identityF(&model->multiInstanceMatrices[i]);
  }

  if (base->textureCount > 0) {
    model->textures = static_cast<ModelTexture*>(AllocZeroed(sizeof(ModelTexture) * base->textureCount));
    if (model->textures == nullptr) return fail();
    model->texturesOwned = 1;
    // Textures start with no user or replacement graph, address mode 1 on both axes, unit scale
    // and filter mode 1.
    for (int i = 0; i < base->textureCount; ++i) {
      ModelTexture& texture = model->textures[i];
      texture.base = &base->textures[i];
      texture.userGraph = -1;
      texture.replacementGraph = -1;
      texture.addressU = texture.addressV = 1;
      texture.scaleU = texture.scaleV = 1.0f;
      texture.filterMode = 1;
    }
  }

  if (capacity > 0) {
    model->animSlots = static_cast<ModelAnimSlot*>(AllocZeroed(sizeof(ModelAnimSlot) * capacity));
    if (model->animSlots == nullptr) return fail();
    model->animSlotCapacity = capacity;
    // Each attached slot gets one block: the set, then its animations, then shape-rate floats for
    // the driven frames that have shapes. For frames {0, -1, 2} with three shapes on frame 2, that
    // is three animations and three rates, and only the third animation gets shapeRates.
    for (int slot = 0; slot < static_cast<int>(spec.attachedAnimations.size()); ++slot) {
      const std::vector<int>& driven = spec.attachedAnimations[slot];
      const int count = static_cast<int>(driven.size());
      std::size_t rates = 0;
      for (int frame : driven) {
        if (frame >= 0) rates += static_cast<std::size_t>(base->frames[frame].shapeCount);
      }
      auto* set = static_cast<ModelAnimationSet*>(AllocZeroed(sizeof(ModelAnimationSet) +
                                                              sizeof(ModelAnimation) * static_cast<std::size_t>(count) +
                                                              sizeof(float) * rates));
      if (set == nullptr) return fail();
      set->animationCount = count;
      set->animations = reinterpret_cast<ModelAnimation*>(set + 1);
      float* nextRates = reinterpret_cast<float*>(set->animations + count);
      model->animSlots[slot].set = set;
      model->animSlots[slot].inUse = 1;
      model->animSlotCount++;
      for (int i = 0; i < count; ++i) {
        if (driven[i] < 0) continue;
        ModelFrame& frame = model->frames[driven[i]];
        set->animations[i].frame = &frame;
        // The frame's entry for this slot links back to the animation at full blend rate.
        // animEntries exists here because capacity is positive.
        frame.animEntries[slot].inUse = 1;
        frame.animEntries[slot].animation = &set->animations[i];
        frame.animEntries[slot].blendRate = 1.0f;
        if (frame.base->shapeCount > 0) {
          set->animations[i].shapeRates = nextRates;
          nextRates += frame.base->shapeCount;
        }
      }
    }
  }
  // The matrices set above are current.
  model->matricesValid = 1;

  if (spec.chunksPerBlock > 0) {
    // Gives one owner a chunked block with chunksPerBlock chunks, each pushed at the head. The
    // block is stored before its chunks, so a failure leaves what was already built attached.
    const auto chain = [&spec](ModelChunkedBlock** slot) {
      auto* chunked = static_cast<ModelChunkedBlock*>(AllocZeroed(sizeof(ModelChunkedBlock)));
      if (chunked == nullptr) return false;
      *slot = chunked;
      for (int i = 0; i < spec.chunksPerBlock; ++i) {
        auto* chunk = static_cast<ModelChunk*>(AllocZeroed(sizeof(ModelChunk) + 16));
        if (chunk == nullptr) return false;
        chunk->next = chunked->first;
        chunked->first = chunk;
      }
      return true;
    };
    // The model gets a chain first, then each frame, then each mesh.
    if (!chain(&model->chunked)) return fail();
    for (int f = 0; f < frames; ++f) {
      if (!chain(&model->frames[f].chunked)) return fail();
    }
    for (int m = 0; m < meshes; ++m) {
      if (!chain(&model->meshes[m].chunked)) return fail();
    }
  }

  // The model and each frame get four derived blocks and each mesh gets two, each holding 16 bytes
  // and marked in use.
  if (spec.derivedBlocks) {
    const auto fill = [](ModelDerivedBlock* blocks, int count) {
      for (int i = 0; i < count; ++i) {
        blocks[i].data = AllocZeroed(16);
        if (blocks[i].data == nullptr) return false;
        blocks[i].inUse = 1;
      }
      return true;
    };
    if (!fill(model->derived, 4)) return fail();
    for (int f = 0; f < frames; ++f) {
      if (!fill(model->frames[f].derived, 4)) return fail();
    }
    for (int m = 0; m < meshes; ++m) {
      if (!fill(model->meshes[m].derived, 2)) return fail();
    }
  }
  // The model is fully built, with every bit below totalBits marked changed.
  return handle;
}

}  // namespace model_fixture

// Builds model bases and models as a loader would, for tests: the library
// itself has no loader. The records are real handles of the two model types
// (the model module must be started), and every block the builder allocates
// is one the handles' delete callbacks free, so a callback that forgets one
// shows as a leak under AddressSanitizer.
//
// Frame trees: a frame's parent comes before it in the list. Meshes belong to
// their frame; the base's mesh order is the frames' order, each frame's
// meshes in turn. Change flags: bit 0 of word 0 is the whole-model bit; each
// frame and its meshes take the next draw-material bits in depth-first
// order, so a frame's fill mask (its own bit and every bit below it) is one
// run of bits; the frames' matrix bits follow in the same order. A new model
// has the whole-model bit and every node bit set, as a model that has never
// been drawn.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "MdMath.h"

namespace model_fixture {

// A triangle list with vertex data. Its data is made by these rules, so
// that a test can work out every byte a writer should produce:
// - list vertex v uses mesh vertex v % (the mesh's `vertices`);
// - its source record (16-byte aligned; 32 bytes apart for rigid and
//   free-weight lists, 64 for four bones, 96 for eight) holds the position
//   (v + 0.5, L, -2) with L the list's number in the base, and for four or
//   eight bones (bone, weight) pairs after the skin head (position, pad,
//   normal: 28 bytes): pair i has
//   bone i % boneCount (0 without bones) and weight 0.5^(i+1), the last
//   pair's weight doubled so that they add up to 1.
struct ListSpec {
  int vertexType = 0;              // MODEL_VERTEX_*
  int vertices = 0;
  std::vector<std::uint16_t> indices = {};
  std::vector<std::uint16_t> outlineIndices = {};
  int maxCopies = 1;               // copies per draw under multi-instance drawing
  int boneCount = 0;
  // Additions for drawing. When not empty, vertex v's source record holds
  // positions[v] in place of the rule's position, and normals[v] as its
  // normal (the skin head's; zeros otherwise). A free-weight list with
  // maxBoneWeights above 0 gets that many pairs by the rule of four and
  // eight bones, its records 28 + 8 x pairs bytes rounded up to 16 apart.
  // A list of four or eight bones names places 0 .. boneCount - 1 of its
  // frame's bone table, in that order.
  std::vector<MdLib::Vec3F> positions = {};
  std::vector<MdLib::Vec3F> normals = {};
  int maxBoneWeights = 0;
};

struct MeshSpec {
  int material = 0;
  bool vertexColors = false;
  bool vertexColorAlpha = false;   // some vertex colour has alpha below one
  bool lateDraw = false;
  int triangleLists = 1;
  // Vertex data (additions for the vertex buffers). When `lists` is not
  // empty the mesh has those lists and `triangleLists` is not read. Mesh
  // vertex record i (stride 20 + 8 x textureSets) has normal number i,
  // diffuse bytes (0x11, 0x22, 0x33, 0x44) and specular bytes (0x55, 0x66,
  // 0x77, 0x88) as stored (blue first), and texture set s at (i + 0.25,
  // s + 0.75). The frame's normal record i holds normal (0, 0, i + 1),
  // tangent (1, 0, i) and binormal (0, 1, i); a frame has as many as the
  // largest `vertices` of its meshes (at least one).
  std::vector<ListSpec> lists = {};
  int vertices = 1;                // mesh vertex records, when some list has vertices
  int textureSets = 1;
  bool tangents = false;
};

// Shapes (additions for the shape refresh). A frame with shapes has the
// shape records given here, after the base's `shapeCount` placeholders in
// the base's shape array, frame after frame; the frame and all its meshes
// then have shapes. The frame's position record i (16 bytes apart) holds
// (i + 10, 3, -4), one per normal record; mesh vertex i names position
// record i. A model starts with every shape of kind 0 at rate 0, a zeroed
// work buffer in every mesh with shapes, its attached animations at blend
// rate 1 and with shape rate 0 for every shape of the frame they drive.
struct ShapeDeltaSpec {
  int vertex = 0;
  MdLib::Vec3F position{};
  MdLib::Vec3F normal{};
};
struct ShapeMeshSpec {
  int mesh = 0;                    // among the frame's meshes; -1 gives no mesh
  std::vector<ShapeDeltaSpec> deltas;
};
struct ShapeSpec {
  std::vector<ShapeMeshSpec> meshes;
};

struct FrameSpec {
  int parent = -1;
  std::vector<MeshSpec> meshes;
  MdLib::Vec3F boxMin{-1.0f, -1.0f, -1.0f};
  MdLib::Vec3F boxMax{1.0f, 1.0f, 1.0f};
  MdLib::Vec3F position{0.0f, 0.0f, 0.0f};  // the frame's local-to-world translation
  bool neverCull = false;
  bool shapes = false;
  std::vector<ShapeSpec> shapeRecords = {};
  // When not empty, normal record i holds normals[i % size] as its normal
  // (tangent and binormal by the rule of MeshSpec).
  std::vector<MdLib::Vec3F> normals = {};
  // Entries of each model frame's bone table. A model's skinning records
  // are its frames' bones, frame after frame, each an identity in both
  // precisions; the frame's table points at its own run.
  int boneCount = 0;
};

struct MaterialSpec {
  float diffuseAlpha = 1.0f;
  int blendMode = 1;
  int blendParam = 255;
  int texture = -1;                // the first diffuse texture, -1 none
};

struct TextureSpec {
  int graph = -1;                  // owned by the base from now on
  bool hasAlpha = false;
  bool separateAlpha = false;      // alpha from a separate image ...
  bool separateAlphaHasAlpha = false;  // ... that has alpha
};

struct BaseSpec {
  std::vector<FrameSpec> frames;
  std::vector<MaterialSpec> materials;
  std::vector<TextureSpec> textures;
  int shapeCount = 0;
  int rigidBodyCount = 0;
  int jointCount = 0;
  bool multiInstance = false;
  bool sortByMaterial = false;
  // Vertex-buffer nodes chained as if set up (every triangle list points at
  // the first). They are the back end's to release: only for tests whose
  // model table frees them.
  int vertexBufferNodes = 0;
  // Multi-instance drawing: the matrices of one copy and where the frames'
  // worlds start among them.
  int matricesPerCopy = 0;
  int firstFrameMatrix = 0;
};

struct ModelSpec {
  int animSlotCapacity = 0;
  // Attached animation sets, slot by slot: the frames each set drives.
  std::vector<std::vector<int>> attachedAnimations;
  // Chunks chained in the model's, every frame's and every mesh's chunked block.
  int chunksPerBlock = 0;
  // One derived block in every position of the model, its frames and meshes.
  bool derivedBlocks = false;
  // Room for this many copies' matrices (the base's matricesPerCopy each),
  // every one an identity; no copies are asked for yet.
  int multiInstanceCapacity = 0;
};

// The base's handle, or -1 for a spec that does not describe a tree (a
// parent not before its frame, a material or texture index out of range) or
// when the module is not started.
int CreateModelBase(const BaseSpec& spec);
// A model of the base (one more use of the base), or -1.
int CreateModel(int baseHandle, const ModelSpec& spec = {});

// Expected bytes of a vertex or buffer, written field by field at their offsets.
class ExpectedBytes {
 public:
  explicit ExpectedBytes(int size) : bytes_(static_cast<std::size_t>(size), 0) {}
  void Floats(int offset, std::initializer_list<float> values) {
    for (float value : values) {
      std::memcpy(&bytes_[static_cast<std::size_t>(offset)], &value, 4);
      offset += 4;
    }
  }
  void Bytes(int offset, std::initializer_list<int> values) {
    for (int value : values) bytes_[static_cast<std::size_t>(offset++)] = static_cast<std::uint8_t>(value);
  }
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

}  // namespace model_fixture

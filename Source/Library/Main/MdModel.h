// The 3-D model module: the handle types of model bases (the shared data of
// a loaded model) and models (drawable instances of a base), the change
// flags and the draw-material inheritance down a model's frame tree, the
// semi-transparency decision, the draw of one model, the pending-draw slot
// that every state change flushes, the built-in toon and plain graphs, the
// vertex-buffer release and rebuild around device loss, and the release of
// everything a model owns when its handle goes.
//
// The library holds no model loader: nothing here creates a base or a model,
// so at run time the module starts and ends with the library and every flush
// finds the slot empty. The records below are what a loader fills. Whatever
// touches a graphics API goes through one table of model back-end operations
// per API (`Direct3D9ModelBackEnd`, `Direct3D11ModelBackEnd`), chosen by
// `GraphicsApiType`; a null entry answers 0, as a back end without the
// facility would.
#pragma once

#include <cstdint>

#include "MdHandle.h"
#include "MdMath.h"

struct IDirect3DVertexBuffer9;
struct IDirect3DIndexBuffer9;
struct ID3D11Buffer;
class btCollisionShape;
class btRigidBody;
class btMotionState;
class btTypedConstraint;
class btCollisionConfiguration;
class btDispatcher;
class btBroadphaseInterface;
class btConstraintSolver;
class btDiscreteDynamicsWorld;
struct btOverlapFilterCallback;

namespace MdLib {

struct Model;
struct ModelBase;
struct ModelFrame;
struct ModelMesh;
struct ModelBaseMesh;
struct ModelBaseTriangleList;
struct ModelVertexBufferNode;

constexpr int MODEL_HANDLE_MAX = 32768;

// ---- change flags -------------------------------------------------------------

// Per frame and mesh of a base. The fill mask covers the node's own bit and
// the bits of every node below it, starting at the node's target word, so
// one pass dirties or cleans a whole subtree; null when the node has no
// descendants sharing its flags (then only the check bit is touched).
struct ChangeFlagInfo {
  const std::uint32_t* fillMask;
  std::int32_t fillMaskWords;
  std::uint32_t checkBit;             // a single bit
};

// Per frame and mesh of a model: the node's info and its word inside the
// model's change-flag area. The node is dirty while its check bit is set.
struct ChangeFlagSet {
  const ChangeFlagInfo* info;
  std::uint32_t* target;
};

// Bit 0 of the first word of a model's change-flag area: the whole model is dirty.
constexpr std::uint32_t MODEL_CHANGE_WHOLE_MODEL = 1;

// ---- draw material ------------------------------------------------------------

// Indexes of the colour scale: four RGBA scales one after the other.
enum : int {
  MODEL_SCALE_DIFFUSE = 0,
  MODEL_SCALE_AMBIENT = 4,
  MODEL_SCALE_SPECULAR = 8,
  MODEL_SCALE_EMISSIVE = 12,
  MODEL_SCALE_COUNT = 16,
};

struct DrawMaterialState {
  std::uint8_t visible;
  std::uint8_t colorScaleUsed;
  float colorScale[MODEL_SCALE_COUNT];
  float opacity;
};

// ---- the base -----------------------------------------------------------------

// A block owned by a base or a model outside its data block; the chain is
// freed block by block when the record goes.
struct ModelOwnedBlock {
  ModelOwnedBlock* next;
};

struct ModelBaseMaterial {
  std::int32_t type;                  // 0 ordinary, 1 and 2 toon, 3..8 special
  std::int32_t normalMapCount;
  std::int32_t normalMapTexture;
  float outlineWidth;
};

struct ModelBaseTexture {
  std::uint8_t fileImagesOwned;
  void* image;                        // the file images, freed when owned
  void* alphaImage;
  std::int32_t graph;                 // the texture's graph handle, -1 none
  std::uint8_t noImage;
  std::uint8_t hasAlpha;
  std::uint8_t alphaFromSeparateImage;
  std::int32_t alphaImageGraph;
  std::uint8_t alphaImageHasAlpha;
  void* ownedBlocks[2];               // further blocks, freed when present
};

// Normal records of a base frame: normal, tangent and binormal.
struct ModelBaseNormal {
  Vec3F normal, tangent, binormal;
};

// ---- shapes (morph targets) ---------------------------------------------------
//
// A base frame's shapes move the vertices of its meshes: each shape names,
// per mesh it touches, the mesh vertices it moves and by how much. A model
// blends them with per-shape rates (stored, or stored plus what attached
// animations drive) into a per-mesh work buffer of shaped positions and
// normals, which the back end's shape refresh sends to the model's own
// vertex buffers or CPU copies.
//
// Ownership, as a loader lays them out: the shape records are the base's
// `shapes` array (in its data block), each frame pointing at its first one;
// a shape's mesh array and delta arrays live in that shape's `ownedArray`
// (freed with the base). A frame's position records and a mesh's position
// numbers live in the base's data block. The per-shape state of a model
// frame and the work buffer of a model mesh live in the model's data block;
// an animation's shape rates in its attached set's block (freed on detach).

struct ModelBaseShape;

// One moved mesh vertex: packed, 28 bytes.
struct ModelShapeDelta {
  std::int32_t vertex;                // the mesh vertex it moves
  Vec3F position;                     // added times the rate
  Vec3F normal;
};
static_assert(sizeof(ModelShapeDelta) == 28, "shape deltas are packed");

// The part of a shape that moves one mesh.
struct ModelBaseShapeMesh {
  ModelBaseMesh* mesh;                // the base mesh it moves
  std::int32_t vertexCount;           // vertices moved: one delta each
  ModelShapeDelta* deltas;
  void* reserved;
};

// A model frame's state of one shape of its base frame.
enum : int {
  MODEL_SHAPE_DRIVEN = 0,             // stored rate plus the attached animations'
  MODEL_SHAPE_FIXED = 1,              // stored rate only
};
struct ModelFrameShape {
  std::int32_t reserved;
  ModelBaseShape* shape;
  std::int32_t kind;                  // MODEL_SHAPE_*; any other kind is skipped
  float rate;                         // the stored rate
};

// One entry of a model mesh's shape work buffer, per mesh vertex.
struct ModelShapeVertex {
  Vec3F position;
  Vec3F normal;
};

// Shapes below this rate add nothing.
constexpr float MODEL_SHAPE_RATE_MIN = 1.0e-7f;

struct ModelBaseFrame {
  std::int32_t meshCount;
  std::int32_t boneCount;             // entries of each model frame's bone table
  ModelBaseMesh* meshes;       // the frame's first mesh in the base's array
  Vec3F boxMin, boxMax;               // bounding box in the frame's local space
  std::uint8_t neverCull;
  std::uint8_t hasShapes;             // some mesh of the frame has shapes
  std::int32_t normalCount;
  ModelBaseNormal* normals;
  void* ownedArray;
  std::uint8_t ownedArrayFlag;
  // Shapes: the frame's shapes (its first in the base's array), and the
  // position records its meshes' vertices name, at positionStride bytes,
  // the position first.
  std::int32_t shapeCount;
  ModelBaseShape* shapes;
  std::int32_t positionCount;
  std::int32_t positionStride;
  void* positions;
};

struct ModelBaseMesh {
  ModelBaseFrame* frame;
  ModelBaseMaterial* material;
  std::uint8_t useVertexColor;
  std::uint8_t vertexColorHasAlpha;   // some vertex colour has alpha below one
  std::uint8_t lateDraw;              // semi-transparent: drawn after the others
  std::uint8_t culling;
  std::uint8_t hasShapes;
  std::uint8_t tangents;              // the material has a normal map
  std::int32_t textureSetCount;
  std::int32_t triangleListCount;
  ModelBaseTriangleList* triangleLists;  // the mesh's first list in the base's array
  std::int32_t vertexStride;          // mesh vertex records
  std::int32_t vertexCount;
  void* vertices;
  void* ownedArray;
  std::uint8_t ownedArrayFlag;
  // Shapes: per mesh vertex its position record in the frame.
  std::int32_t* positionNumbers;
};

// A mesh vertex record, at the mesh's vertex stride: its normal record in
// the frame, the diffuse and specular colours as D3DCOLOR values (bytes
// blue, green, red, alpha), two words the vertex buffers do not read, then
// one (u, v) pair per texture set of the mesh (from the sixth word on).
struct ModelBaseMeshVertex {
  std::int32_t normalIndex;           // into the frame's normals
  std::uint8_t diffuse[4];
  std::uint8_t specular[4];
  std::int32_t reserved[2];
  float uv[1][2];                     // textureSetCount pairs
};
// A mesh has at most this many texture-coordinate sets.
constexpr int MODEL_TEXTURE_SET_MAX = 8;

// A skin source record of a skinned list (types 1 to 3), at the list's
// position stride (a multiple of 16): position, normal, then (bone, weight)
// pairs: four for type 1, eight for type 2, and for type 3 up to the list's
// maximum weight count or up to a bone of -1. For types 1 and 2 the bone is
// a position in the list's bone list; for type 3 a place in the frame's
// bone table. A rigid list's source record is its position alone (records
// 32 bytes apart).
struct ModelSkinFreeVertex {
  Vec3F position;
  float pad;
  Vec3F normal;
  struct {
    std::int32_t bone;
    float weight;
  } weights[1];                       // maxBoneWeights pairs
};

// The records of a block of source records (and of a list's CPU outline
// records) start at its first 16-byte boundary; every reader finds them here.
inline const std::uint8_t* MV1FirstRecord(const void* block) {
  const auto at = reinterpret_cast<std::uintptr_t>(block);
  return static_cast<const std::uint8_t*>(block) + (16 - at % 16) % 16;
}
inline std::uint8_t* MV1FirstRecord(void* block) {
  const auto at = reinterpret_cast<std::uintptr_t>(block);
  return static_cast<std::uint8_t*>(block) + (16 - at % 16) % 16;
}

// Vertex types of a triangle list.
enum : int {
  MODEL_VERTEX_RIGID = 0,
  MODEL_VERTEX_SKIN_4 = 1,            // up to four bones
  MODEL_VERTEX_SKIN_8 = 2,            // up to eight bones
  MODEL_VERTEX_SKIN_FREE = 3,         // any number of bones, skinned on the CPU
};

struct ModelBaseTriangleList {
  ModelBaseMesh* mesh;
  std::int32_t vertexType;            // MODEL_VERTEX_*
  std::int32_t vertexCount;
  std::int32_t indexCount;
  std::uint16_t* indices;
  std::int32_t outlineIndexCount;
  std::uint16_t* outlineIndices;
  std::int32_t maxCopiesPerDraw;      // multi-instance drawing
  std::int32_t* meshVertexNumbers;    // per vertex: its mesh vertex record
  void* positions;                    // position or skin source records
  std::int32_t positionStride;
  // The bones the list's vertices name, as places in the frame's bone
  // table; a skinned vertex's bone number is a position in this list.
  std::int32_t boneCount;
  std::int32_t* bones;
  std::int32_t maxBoneWeights;        // free-weight lists: pairs per skin record
  // Bytes per vertex of the Direct3D 9 CPU vertex array (apiBlock[0]);
  // set when the array is made.
  std::int32_t cpuVertexStride;
  // Where the list lies in the base's vertex buffers.
  ModelVertexBufferNode* node;
  std::int32_t firstVertexInNode;
  std::int32_t firstIndexInNode;
  std::int32_t firstOutlineIndexInNode;
  // Per-API memory: Direct3D 9 owns both (its CPU vertex array for
  // fixed-function drawing, then its outline positions); Direct3D 11 uses
  // the second only.
  void* apiBlock[2];
  void* ownedVertexArray;             // freed with the base when set
};

// One vertex and index buffer pair holding the lists of one format.
struct ModelVertexBufferNode {
  std::int32_t vertexCount;
  std::int32_t indexCount;
  void* vertexData;                   // Direct3D 9: locked memory; Direct3D 11: CPU copy
  void* indexData;
  std::int32_t vertexSize;
  void* apiBlockPointer;              // points at `api` below
  ModelVertexBufferNode* next;
  ModelVertexBufferNode* previous;
  union {
    struct {
      std::uintptr_t fvf;
      IDirect3DVertexBuffer9* vertexBuffer;
      IDirect3DIndexBuffer9* indexBuffer;
    } d3d9;
    struct {
      ID3D11Buffer* vertexBuffer;
      ID3D11Buffer* indexBuffer;
      void* unused;
    } d3d11;
  } api;
};

// The vertex-buffer chains are kept per [kind][tangents][texture-set slot].
constexpr int MODEL_VB_KIND_NUM = 3;
constexpr int MODEL_VB_TANGENT_NUM = 2;
constexpr int MODEL_VB_TEXSET_NUM = 9;

struct ModelBaseShape {
  void* ownedArray;
  // The meshes the shape moves (in ownedArray).
  std::int32_t meshCount;
  ModelBaseShapeMesh* meshes;
};

struct ModelBase {
  HandleHeader header;
  void* dataBlock;
  std::int32_t instanceCount;
  Model* firstInstance;
  Model* lastInstance;
  std::int32_t useCount;              // one for the base's own handle, one per instance
  std::uint8_t multiInstance;         // instances drawn several at a time: no frustum culling
  // Multi-instance drawing: the matrices of one copy (its bones' skinning
  // matrices and its frames' worlds), and where the frames' worlds start
  // among them.
  std::int32_t matricesPerCopy;
  std::int32_t firstFrameMatrix;
  std::uint8_t sortByMaterial;        // one list of visible meshes ordered by material
  std::int32_t frameCount;
  ModelBaseFrame* frames;
  std::int32_t materialCount;
  ModelBaseMaterial* materials;
  std::int32_t textureCount;
  ModelBaseTexture* textures;
  std::uint8_t texturesOwned;
  std::int32_t meshCount;
  ModelBaseMesh* meshes;
  std::int32_t triangleListCount;
  ModelBaseTriangleList* triangleLists;
  std::int32_t shapeCount;
  ModelBaseShape* shapes;
  std::int32_t rigidBodyCount;        // of the physics description
  std::int32_t jointCount;
  // Vertex buffers.
  std::int32_t vertexBufferNodeCount;
  std::uint8_t vertexBuffersSetUp;
  std::int32_t vertexBufferMode;      // of the last set-up (always 1)
  std::int32_t nodeCounts[MODEL_VB_KIND_NUM][MODEL_VB_TANGENT_NUM][MODEL_VB_TEXSET_NUM];
  ModelVertexBufferNode* nodeHeads[MODEL_VB_KIND_NUM][MODEL_VB_TANGENT_NUM][MODEL_VB_TEXSET_NUM];
  ModelVertexBufferNode* nodeTails[MODEL_VB_KIND_NUM][MODEL_VB_TANGENT_NUM][MODEL_VB_TEXSET_NUM];
  ModelOwnedBlock* ownedChain;
  void* ownedArrays[4];               // freed when set
};

// ---- the model ----------------------------------------------------------------

struct ModelMaterial {
  ModelBaseMaterial* base;
  float diffuse[4], ambient[4], specular[4], emissive[4];
  float power;
  float typeParams[4];
  std::int32_t diffuseTextureCount;
  std::int32_t diffuseTexture;        // index into the model's textures
  std::int32_t subTexture;
  std::int32_t subTextureBlendType;
  std::int32_t specularMapCount;
  std::int32_t specularMap;
  std::int32_t diffuseGradTexture;    // -1 or -2 pick a built-in graph
  std::int32_t specularGradTexture;
  std::int32_t sphereMapTexture;      // -1 none
  std::int32_t gradBlendType;
  std::int32_t specularGradFlag;
  std::int32_t sphereMode;
  float outlineWidth, outlineMinWidth;
  float outlineColor[4];
  std::int32_t alphaTestEnable, alphaFunc, alphaRef;
  std::int32_t blendMode;             // 1 the ordinary alpha mode
  std::int32_t blendParam;            // 255 opaque
  std::int32_t addColor[3];
};

struct ModelTexture {
  ModelBaseTexture* base;
  std::uint8_t userGraphSet;
  std::int32_t userGraph;
  std::uint8_t userGraphHasAlpha;
  std::uint8_t replaced;
  std::int32_t replacementGraph;
  std::uint8_t replacementHasAlpha;
  void* ownedBlocks[6];
  std::int32_t addressU, addressV;
  float scaleU, scaleV;
  std::int32_t filterMode;            // 0 point, 1 linear, 2 anisotropic
};

// The per-API block of a model's triangle list.
struct ModelTriangleListD3D9 {
  IDirect3DVertexBuffer9* vertexBuffer;
  std::uint8_t skinned;               // its CPU vertex array holds this model's skinning, in this mesh draw
};
struct ModelTriangleListD3D11 {
  void* cpuCopy;
  ID3D11Buffer* buffer;
  std::uint8_t skinned;               // skinned on the CPU in this mesh draw
};

// One per triangle list of the base, in base order.
struct ModelTriangleList {
  ModelMesh* mesh;
  ModelBaseTriangleList* base;
  std::int32_t reserved;
  void* api;                          // ModelTriangleListD3D9 or ModelTriangleListD3D11
  // The list's vertex positions moved by the mesh's shapes, one per vertex;
  // null while the mesh has none. For free-weight lists on Direct3D 11 the
  // shape-buffer set-up allocates it (freed with the model's buffers).
  const Vec3F* shapePositions;
};

// A block of data derived from a node (four per model and frame, two per
// mesh) and a chain of memory chunks (one per model, frame and mesh).
struct ModelDerivedBlock {
  void* data;
  std::uint8_t inUse;
};
struct ModelChunk {
  ModelChunk* next;
};
struct ModelChunkedBlock {
  ModelChunk* first;
};

// The per-slot entry of a frame for an attached animation.
struct ModelFrameAnimEntry {
  std::uint8_t inUse;
  void* animation;                    // ModelAnimation
  float blendRate;                    // how much of the animation applies (shapes)
};

// One animation of an attached set and the frame it drives (null: none).
struct ModelAnimation {
  ModelFrame* frame;
  // The rate the animation gives each shape of its frame (one per shape,
  // in the set's block); null when it drives none.
  float* shapeRates;
};
struct ModelAnimationSet {
  std::int32_t animationCount;
  ModelAnimation* animations;
};
struct ModelAnimSlot {
  std::uint8_t inUse;
  ModelAnimationSet* set;             // freed on detach
  std::uint8_t notForShapes;          // the slot's animation drives no shapes
};

// A bone's skinning matrix (its offset times its frame's local to world),
// in both precisions as the frames' own matrices are.
struct ModelBoneMatrix {
  Mat3x4F matrix;
  Mat3x4D matrixD;
};

struct ModelFrame {
  Model* model;
  ModelBaseFrame* base;
  ModelFrame* parent;
  ModelFrame* firstChild;
  ModelFrame* next;
  // Local to world: Mat3x4D while the double-precision matrix flag is set.
  Mat3x4F localToWorld;
  Mat3x4D localToWorldD;
  ChangeFlagSet matrixChange;
  ChangeFlagSet drawMaterialChange;
  ModelMesh* meshes;                  // base->meshCount of them
  DrawMaterialState drawMaterial;     // the user's own
  DrawMaterialState effective;
  std::uint8_t shapeChanged;
  std::uint8_t further;               // cleared by the draw-material walk
  ModelFrameAnimEntry* animEntries;   // one per animation slot
  ModelDerivedBlock derived[4];
  ModelChunkedBlock* chunked;
  ModelBoneMatrix** bones;            // base->boneCount entries
  // The world as a row-vector 4 x 4 for the fixed pipeline, made from
  // localToWorld on first use; worldF4Cached is cleared whenever
  // localToWorld changes.
  std::uint8_t worldF4Cached;
  Mat4F worldF4;
  // The frame's own texture-coordinate transform; identity while not set.
  std::uint8_t textureMatrixSet;
  Mat4F textureMatrix;
  // Shapes: one state per shape of the base frame (base->shapeCount).
  ModelFrameShape* shapes;
};

struct ModelMesh {
  ModelFrame* frame;
  ModelBaseMesh* base;
  ModelMaterial* material;
  ChangeFlagSet drawMaterialChange;
  DrawMaterialState drawMaterial;
  DrawMaterialState effective;
  std::uint8_t semiTransDecided;
  std::uint8_t semiTrans;
  std::int32_t blendModeOverride;     // -1 the material's
  std::int32_t blendParamOverride;
  ModelTriangleList* triangleLists;   // base->triangleListCount of them
  ModelDerivedBlock derived[2];
  ModelChunkedBlock* chunked;
  // Shapes: the shaped position and normal of each mesh vertex
  // (base->vertexCount entries) while the mesh has shapes.
  ModelShapeVertex* shapeVertices;
};

// Physics of a model: the library only releases what a physics builder made.
// An owned record owns its body (in the model's world or outside any), the
// body's motion state and its collision shape; a body that another world
// holds stays with that world, and its shape with it.
struct ModelRigidBody {
  std::uint8_t notOwned;
  btCollisionShape* shape;
  btRigidBody* body;
  btMotionState* motionState;         // the body's
};
// The world deletes the constraints it holds; an owned record deletes its
// constraint when no world holds it.
struct ModelJoint {
  std::uint8_t notOwned;
  btTypedConstraint* constraint;
};
// A library-heap block (`MV1ReleaseModelPhysics` frees it) holding Bullet
// objects made with new.
struct ModelPhysicsWorld {
  btCollisionConfiguration* configuration;   // first
  btDispatcher* dispatcher;                  // second
  btBroadphaseInterface* broadphase;         // third
  btConstraintSolver* solver;                // fourth
  btDiscreteDynamicsWorld* world;            // fifth
  btOverlapFilterCallback* filter;           // sixth
};

struct Model {
  HandleHeader header;
  void* dataBlock;
  Model* nextInstance;
  Model* previousInstance;
  std::int32_t baseHandle;
  ModelBase* base;
  std::uint32_t* changeFlags;
  std::int32_t changeFlagBytes;
  DrawMaterialState drawMaterial;     // the root of the inheritance
  ModelFrame* frames;                 // base->frameCount
  ModelMesh* meshes;                  // base->meshCount
  ModelMaterial* materials;           // base->materialCount
  ModelTexture* textures;             // base->textureCount
  std::uint8_t texturesOwned;
  ModelTriangleList* triangleLists;   // base->triangleListCount
  // Attached animations.
  std::int32_t animSlotCapacity;
  std::int32_t animSlotCount;
  ModelAnimSlot* animSlots;
  std::uint8_t matricesValid;
  std::uint8_t further;               // cleared by detaching
  std::uint8_t shapeChanged;
  std::int32_t multiInstanceCopies;   // 0 after every draw
  // The copies' matrices, copy after copy (base->matricesPerCopy each), room
  // for multiInstanceCapacity copies.
  Mat3x4F* multiInstanceMatrices;
  std::int32_t multiInstanceCapacity;
  // The model's skinning records; the frames' bone tables point into it.
  // A bone's place here is its matrix's place in a multi-instance copy.
  ModelBoneMatrix* boneMatrices;
  std::int32_t boneMatrixCount;
  // The mesh draws: no main pass (outlines only), and the outline off for
  // the model shaders [0] or the user's shaders [1].
  std::uint8_t skipMainPass;
  std::uint8_t outlineOff[2];
  ModelDerivedBlock derived[4];
  ModelChunkedBlock* chunked;
  // Physics.
  ModelRigidBody* rigidBodies;        // base->rigidBodyCount
  ModelJoint* joints;                 // base->jointCount
  ModelPhysicsWorld* physics;
  // Draw settings read when a draw begins.
  std::int32_t zEnable, zWriteEnable, zFunc, depthBias, maxAnisotropy;
  std::uint8_t wireframe;
  std::uint8_t multiplyAlphaColor;
  // Shapes off: every shaped mesh shows its base vertices.
  std::uint8_t shapesOff;
};

// ---- back-end operations ------------------------------------------------------

struct ModelBackEndHooks {
  int (*beginModelDraw)(Model* model);
  // Draws one triangle list of the mesh, or all of them for -1.
  void (*drawMesh)(ModelMesh* mesh, int triangleList);
  int (*endModelDraw)();
  void (*refreshShapeVertices)(int modelHandle);
  void (*setupModelBaseVertexBuffers)(int baseHandle, int mode, int async);
  int (*createShapeVertexBuffers)(int modelHandle, int async);
  int (*onDeleteModelBase)();
  int (*releaseTriangleListMemory)(ModelBaseTriangleList* list);
  int (*releaseModelBaseVertexBuffers)(int baseHandle);
  int (*releaseModelVertexBuffers)(int modelHandle);
  int (*terminateModelBackEnd)();
};
extern ModelBackEndHooks Direct3D9ModelBackEnd;
extern ModelBackEndHooks Direct3D11ModelBackEnd;

// The dispatchers: the table of the active API; 0 without one.
int MV1BeginModelDraw(Model* model);
void MV1DrawMesh(ModelMesh* mesh, int triangleList);
int MV1EndModelDraw();
void MV1RefreshShapeVertices(int modelHandle);
void MV1SetupModelBaseVertexBuffers(int baseHandle, int mode, int async);
int MV1CreateShapeVertexBuffers(int modelHandle, int async);
int MV1OnDeleteModelBase();
int MV1ReleaseTriangleListMemory(ModelBaseTriangleList* list);
int MV1ReleaseModelBaseVertexBuffers(int baseHandle);
int MV1ReleaseModelVertexBuffers(int modelHandle);
int MV1TerminateModelBackEnd();

// ---- model vertex buffers (MdModelVertexBuffer.cpp) ----------------------------
//
// A base's triangle lists are packed into a few vertex and index buffer
// pairs, one chain of nodes per format key [kind][tangents][texture-set
// slot], and written once; each model of a base whose meshes have shapes
// gets its own vertex buffer per list of those meshes, refreshed per draw.
// Lists whose data is inconsistent (counts without arrays, a mesh vertex,
// normal or index number out of range, a multi-instance list that 16-bit
// indices cannot address) get no node, as lists that draw from CPU memory.

// Limits of one node: a list that would bring a node to either opens the next.
constexpr int MODEL_VB_NODE_VERTEX_LIMIT = 0x60000;
constexpr int MODEL_VB_NODE_INDEX_LIMIT = 0xc0000;

// Packs and writes the base's buffers (nothing when already set up, the
// handle is bad, or, on Direct3D 9, the device cannot run them), then makes
// the shape buffers of its models. A failed creation frees every node and
// leaves the base not set up.
void MV1SetupModelBaseVertexBuffersD3D9(int baseHandle, int mode, int async);
void MV1SetupModelBaseVertexBuffersD3D11(int baseHandle, int mode, int async);
// Gives the model a vertex buffer (a position array for CPU-skinned lists on
// Direct3D 11) for each list of its shaped meshes that has none, and marks
// the model and the frame as shape-changed. 0; -1 for a stopped module, a
// bad handle, or (Direct3D 11) a failed allocation or creation.
int MV1CreateShapeVertexBuffersD3D9(int modelHandle, int async);
int MV1CreateShapeVertexBuffersD3D11(int modelHandle, int async);
// Writes the list's vertices (its first copy) in the format of its node
// into `out`, as the set-up writes them, but with each vertex's position
// and normal taken from `shaped` (one entry per mesh vertex, reached
// through the list's mesh vertex numbers). With `out` null it only checks.
// false, writing nothing, for a list without a node, one whose records the
// set-up would refuse, a node of another format, or fewer `shaped` entries
// than the mesh has vertices.
bool MV1WriteShapedVerticesD3D9(const ModelBase* base, const ModelBaseTriangleList* list,
                                const ModelShapeVertex* shaped, int shapedCount, void* out);
bool MV1WriteShapedVerticesD3D11(const ModelBase* base, const ModelBaseTriangleList* list,
                                 const ModelShapeVertex* shaped, int shapedCount, void* out);
// Whether Direct3D 9 draws lists of the vertex type from vertex buffers:
// rigid lists when the device runs the buffers, skinned ones (four or eight
// bones) with the shaders in use, free-weight lists never.
bool MV1DrawsFromBuffersD3D9(int vertexType);

// ---- shape refresh (MdModelShape.cpp) -------------------------------------------
//
// Blends the shapes of every shape-changed frame of the model into its
// meshes' work buffers and sends the result where the mesh draws read it:
// the model's own vertex buffer of a list, and the list's shapePositions for
// the lists skinned or drawn from CPU memory (on Direct3D 9 every list, as
// any may be drawn on the fixed pipeline). Nothing for a stopped module,
// a bad handle, or a model whose shape-changed byte is clear; both bytes
// are cleared before any upload, so a failed upload leaves the old
// vertices until the next change.
void MV1RefreshShapeVerticesD3D9(int modelHandle);
void MV1RefreshShapeVerticesD3D11(int modelHandle);

// ---- module -------------------------------------------------------------------

struct ModelModuleState {
  std::int32_t started;
  Model* pendingDraw;                 // a deferred draw; nothing here fills it
  ModelMesh** drawWork;               // three lists of meshCount pointers each
  std::int32_t drawWorkCapacity;      // in meshes
  std::int32_t semiTransparentDrawMode;  // 0 both, 1 semi-transparent only, 2 opaque only
  std::int32_t whiteGraph, blackGraph, toonGraph, greyRampGraph;
  std::int32_t useUserShader;         // read by the back ends' begin
  // A shading mode of the model shaders' own (blend mode 0, the special
  // shader pair); nothing in the library turns it on.
  std::int32_t specialShadingMode;
  std::int32_t identityWorld;         // the device's world is the identity (vertices in world space)
  double loaderAngle;                 // loader settings nothing here reads
  std::int32_t loaderOptions[9];
};
extern ModelModuleState ModelModule;

int MV1InitModule();
int MV1TermModule();
int MV1DeleteAllModels();
int MV1DeleteAllModelBases();
int MV1FlushPendingModelDraw();
int MV1RebuildAllVertexBuffers(int async);
int MV1ReleaseAllVertexBuffers();

// The validated record of a handle, its pending load finished first; null
// for a bad handle or a failed load.
ModelBase* MV1GetModelBase(int handle);
Model* MV1GetModel(int handle);
// The same for a live record as it is, without finishing a pending load.
ModelBase* MV1GetModelBaseNoWait(int handle);
Model* MV1GetModelNoWait(int handle);

int MV1SetChangeFlags(const ChangeFlagSet* set);
int MV1ClearChangeFlags(const ChangeFlagSet* set);
// Whether the set's node is dirty.
int MV1IsChanged(const ChangeFlagSet* set);
int MV1RefreshDrawMaterial(ModelFrame* frame, ModelMesh* mesh);
int MV1DecideMeshSemiTransparency(int modelHandle, int meshIndex);
int MV1DrawModelNow(Model* model);
// out = a then b for matrices in the 3 x 4 form (row r is column r of the
// row-vector 4 x 4 matrix, the translation in the fourth column): the
// rotation parts multiplied, b's translation added. out may be a or b.
void MV1MultiplyMatrix3x4D(Mat3x4D* out, const Mat3x4D* a, const Mat3x4D* b);
// 1 while the front end draws into a shadow map.
int MV1DrawingIntoShadowMap();
// 1 while some shadow-map slot of the front end holds a map: world and
// bone matrices then go to the shaders as they are, never camera-relative.
int MV1ShadowMapsInUse();
// Whether a mesh may have an outline: the model's outline is on for the
// shaders in use, the material is a toon one, and no shadow map is being
// drawn.
int MV1OutlineAllowed(const ModelMesh* mesh);
// Whether the outline pass draws: allowed, and the outline has a width or
// a minimum above 1e-6.
int MV1OutlinePassWanted(const ModelMesh* mesh);
// The outline width the pass draws with: the material's, widened so that
// it covers at least the minimum on screen (1.125 units when the minimum is
// unset), measured from the frame's origin along the camera's right axis.
float MV1OutlineDrawWidth(const ModelMesh* mesh);
int MV1DetachAnimationSlot(int modelHandle, int slot);
int MV1FreeDerivedBlock(int modelHandle, int frameIndex, int flagA, int flagB, int meshIndex);
int MV1FreeChunkedBlock(int modelHandle, int frameIndex, int meshIndex);

// Handle callbacks.
int MV1DeleteModelBaseRecord(HandleHeader* record);
int MV1DeleteModelRecord(HandleHeader* record);

// Physics (MdModelPhysics.cpp).
int MV1ReleaseModelPhysics(Model* model);
int ReleasePhysicsWorld(ModelPhysicsWorld* physics);

// Built-in graphs (MdModelGraph.cpp). Kind -2 the grey ramp, -1 the stepped
// toon ramp; anything else -1.
int MV1GetBuiltinToonGraph(int kind);
int MV1MakeGreyRampGraph();
// Makes whichever of the white and the black graph is missing (a live one
// keeps its handle); 0, or -1 when one cannot be made.
int MV1CreatePlainTextureGraphs();
// The run-length TGA files of the white, black and stepped toon graphs, and
// their size; null (size 0) for any other number.
enum : int { MODEL_BUILTIN_WHITE_TGA = 0, MODEL_BUILTIN_BLACK_TGA = 1, MODEL_BUILTIN_TOON_TGA = 2 };
const std::uint8_t* MV1GetBuiltinTgaBytes(int which, int* size);

// Fills the library's model entries: start and end with the library, the
// pending-draw flush, and the graphics end's deletion of every model. Each
// back end fills its own model table from its installer.
void InstallModelSystem();

}  // namespace MdLib

// The small device resources beside graphs: the light table and its mapping
// onto the device's light slots, user shaders, shader constant buffers,
// vertex and index buffers, shadow maps, and the three growable scratch
// buffers that the primitive builders share.
//
// The device objects behind these handles belong to the back end; the front
// end keeps the records, the bindings that the back ends read, and the
// bookkeeping that decides what a back end is told. Everything here runs on
// the main thread, except shader creation, which may run as a loading job.
#pragma once

#include <cstddef>
#include <cstdint>

#include "MdHandle.h"
#include "MdMath.h"

namespace MdLib {

struct AsyncLoadJob;

// ---- lights ------------------------------------------------------------------

constexpr int LIGHT_TYPE_POINT = 1;
constexpr int LIGHT_TYPE_SPOT = 2;
constexpr int LIGHT_TYPE_DIRECTIONAL = 3;

// The handle type number of lights; their handles use the common bit layout
// over the light table's own slots.
constexpr int HANDLETYPE_LIGHT = 11;
constexpr int LIGHT_TABLE_MAX = 4096;
constexpr int LIGHT_DEVICE_SLOT_MAX = 256;
constexpr int SHADOWMAP_BINDING_NUM = 3;

// What the back end is given for one device light slot.
struct LightParams {
  std::int32_t type;                  // 1 point, 2 spot, 3 directional
  float diffuse[4];                   // red, green, blue, alpha
  float specular[4];
  float ambient[4];
  Vec3F position;
  Vec3F direction;
  float range;
  float falloff;
  float attenuation0, attenuation1, attenuation2;
  float theta;                        // inner cone angle of a spot light
  float phi;                          // outer cone angle
};
static_assert(sizeof(LightParams) == 104, "the device light record is 104 bytes");

struct LightRecord {
  std::int32_t checkNumber;
  std::int32_t handle;
  LightParams params;
  std::int32_t deviceSlot;            // -1 while the light has none
  std::int32_t enabled;               // 1: takes part in lighting
  std::int32_t changed;               // 1: its parameters must be sent again
  // 1 where the light casts into the shadow map of that slot; a new light
  // casts into every one.
  std::int32_t shadowMapUse[SHADOWMAP_BINDING_NUM];
};

struct LightTableState {
  LightRecord* lights[LIGHT_TABLE_MAX];
  std::int32_t nextIndex;             // one past the highest index handed out since the table was last empty
  std::int32_t count;                 // live lights
  std::int32_t nextCheckNumber;       // 0..254
  std::int32_t slotLights[LIGHT_DEVICE_SLOT_MAX];  // table index of the light in each device slot
  std::int32_t slotsUsed;             // device slots given in the last assignment
  std::int32_t highestSlot;           // highest device slot enabled by the last assignment, -1 none
  // Set when the device lost what it was sent (a new device): every light
  // is sent again at the next assignment. The lights-changed word is the
  // transform state's lightsChanged.
  std::int32_t resendAll;
};
extern LightTableState LightTable;

// A new light with the default parameters (type 0 until its creator sets
// one), enabled and marked changed; -1 when the table is full (nothing is
// allocated then) or memory runs out (logged).
int CreateLightRecord();
// The record of a valid light handle, or null.
LightRecord* LookupLightRecord(int handle);
// The light table's answers for the transform state: a directional light
// along the given (unit) direction, the deletion of one light, and of every
// light but the default one. -1 for an invalid handle.
int CreateDirectionalLightRecord(Vec3F direction);
int DeleteLightRecord(int handle);
int DeleteAllLightRecords();
// Sends the changed lights to the back end, directional lights in the
// lowest device slots, then spot lights, then point lights, and disables the
// slots that fell out of use. 0.
int ApplyLightsToDevice();
// Empties the table's device-slot bookkeeping (the device ended). 0.
int ResetLightDeviceSlots();

// ---- scratch buffers ---------------------------------------------------------

constexpr int DRAW_SCRATCH_BUFFER_NUM = 3;

struct DrawScratchBuffer {
  void* data;
  std::size_t capacity;               // bytes
};
extern DrawScratchBuffer DrawScratchBuffers[DRAW_SCRATCH_BUFFER_NUM];

// Makes buffer index (0..2) hold at least size bytes: a buffer large enough
// is kept as it is, else it is reallocated to exactly size bytes. -1 for
// another index, a negative size, or when memory runs out (the old buffer
// and its capacity stay).
int ReserveDrawScratchBuffer(int index, int size);
// Frees the three buffers. 0.
int FreeDrawScratchBuffers();

// ---- handle records ----------------------------------------------------------

// Room for the back end's device objects of one record; what the slots hold
// is the back end's own.
struct DeviceObjectHolder {
  void* slots[8];
};

constexpr int SHADER_HANDLE_MAX = 4096;
constexpr int SHADER_CONSTANT_BUFFER_HANDLE_MAX = 32768;
constexpr int VERTEX_BUFFER_HANDLE_MAX = 16384;
constexpr int INDEX_BUFFER_HANDLE_MAX = 16384;
constexpr int SHADOWMAP_HANDLE_MAX = 8192;

constexpr int SHADER_KIND_VERTEX = 0;
constexpr int SHADER_KIND_PIXEL = 1;
constexpr int SHADER_KIND_GEOMETRY = 2;

struct ShaderRecord {
  HandleHeader header;
  std::int32_t kind;                  // 0 vertex, 1 pixel, 2 geometry
  void* code;                         // the back end's copy of the byte code (a library memory block), freed with the record
  std::int32_t codeSize;
  DeviceObjectHolder device;
  void* data;                         // the record's inline area, after the record
};

struct ShaderConstantBufferRecord {
  HandleHeader header;
  std::int32_t size;                  // bytes
  DeviceObjectHolder device;
  void* data;                         // the record's inline area, after the record
};

// A vertex or an index buffer.
struct BufferObjectRecord {
  HandleHeader header;
  std::int32_t elementSize;           // vertex stride or index size, bytes
  std::int32_t elementCount;
  std::int32_t elementType;           // the creator's vertex or index type
  DeviceObjectHolder device;
  // The system copy of the buffer's data: the record's inline area, after
  // the record, unless its creator points it elsewhere; writes never pass
  // dataBytes.
  void* data;
  std::size_t dataBytes;
};

struct ShadowMapRecord {
  HandleHeader header;
  std::int32_t width, height;
  std::int32_t floatFormat;           // 1: a float depth format
  std::int32_t bitDepth;              // 16, or 32
  // The texture-format class and depth-format index (0 16-bit, 1 24-bit, 2
  // 32-bit) the back end made the map's objects in.
  std::int32_t formatIndex;
  std::int32_t depthFormatIndex;
  std::int32_t drawingActive;         // 1 while the shadow map is the draw target being drawn into
  std::int32_t targetSlot;            // -1 none
  std::int32_t textureSlot;           // -1 none
  Mat4D lightRotation;                // columns: side, up, light direction
  Mat4D view;                         // the light rotation, translated by FitShadowMapProjection
  Mat4D projection;
  Mat4D viewProjection;
  float depthBias;                    // 0.002
  float secondBias;                   // 0.0007
  float scale[2];                     // 1.0, 1.0
  void* data;                         // the record's inline area, after the record
  Vec3F lightDirection;               // as given, not normalised
  Vec3F drawAreaMin, drawAreaMax;     // the box the shadow map covers
  int* lostFlag;                      // receives 1 when the shadow map is deleted
  DeviceObjectHolder device;
};

// Registers the five handle types (those not registered yet); -1, with none
// of them left registered, when one fails.
int InitializeGraphicsResourceHandles();
// Deletes every vertex and index buffer, then every constant buffer and
// shader. 0.
int DeleteGraphicsResourceHandles();
// Unregisters shadow maps, vertex buffers, index buffers, shaders and
// constant buffers, in that order (deleting what is still alive). 0.
int TerminateGraphicsResourceHandles();

// The record of a valid handle of the type, completing a pending load first
// unless noWait; null otherwise (also when the load failed).
ShaderRecord* LookupShaderRecord(int handle, int noWait);
ShadowMapRecord* LookupShadowMapRecord(int handle, int noWait);
ShaderConstantBufferRecord* LookupConstantBufferRecord(int handle, int noWait);
BufferObjectRecord* LookupVertexBufferRecord(int handle, int noWait);
BufferObjectRecord* LookupIndexBufferRecord(int handle, int noWait);

// The handle types' callbacks.
int InitShaderRecord(HandleHeader* record);
int ReleaseShaderRecord(HandleHeader* record);
int InitConstantBufferRecord(HandleHeader* record);
int ReleaseConstantBufferRecord(HandleHeader* record);
int InitBufferRecord(HandleHeader* record);
int ReleaseBufferRecord(HandleHeader* record);
int InitShadowMapRecord(HandleHeader* record);
int ReleaseShadowMapRecord(HandleHeader* record);

// ---- shaders -----------------------------------------------------------------

// A shader handle made from byte code by the back end: kind 0 vertex, 1
// pixel, 2 geometry. -1 without a created device with shader support, before
// graphics start, or when the back end refuses the code. Asynchronous (when
// requested and not already inside a loading job) the data is not copied:
// the caller keeps it until the handle's load has ended.
int CreateShaderHandleFromMem(int kind, const void* data, int size, int option, int asyncRequested,
                              void* asyncContext);
// A pixel shader, asynchronous while asynchronous loading is enabled.
int CreatePixelShaderFromMem(const void* data, int size);

// ---- bindings read by the back ends -------------------------------------------

constexpr int SHADER_TEXTURE_SLOT_NUM = 16;

struct UserShaderBindings {
  std::int32_t vertexShader;          // shader handle, 0 none
  std::int32_t pixelShader;
  std::int32_t geometryShader;
  std::int32_t textureSlots[SHADER_TEXTURE_SLOT_NUM];  // graph or shadow-map handles, 0 none
  std::int32_t shadowMaps[SHADOWMAP_BINDING_NUM];      // shadow-map handles, 0 none
  std::int32_t shadowMapsInUse;
};
extern UserShaderBindings UserShaders;

// A handle above 0 must be a shader of the matching kind (its load is
// completed first), else -1; 0 or below selects none. 0.
int SelectUserVertexShader(int handle);
int SelectUserPixelShader(int handle);
// Slot 0..15; handle -1 empties the slot; a graph or a shadow map is
// stored; anything else is -1.
int BindShaderTextureSlot(int slot, int handle);
// Copies count elements from data into the buffer's system copy at element
// first, then hands them to the back end. -1 for an invalid handle, a range
// outside the buffer, or a back-end failure.
int WriteVertexBufferData(int first, const void* data, int count, int handle);
int WriteIndexBufferData(int first, const void* data, int count, int handle);

// ---- shadow maps -------------------------------------------------------------

// Aims the shadow map's light along direction (normalised for the rotation,
// kept as given); while the shadow map is being drawn into, its projection is
// fitted again. -1 for an invalid handle or a zero direction.
int SetShadowMapLightDirection(int handle, Vec3F direction);
// Fits the light's orthographic projection around the shadow map's draw-area
// box seen along the light; while the shadow map is being drawn into, the
// projection becomes the transform state's. -1 (nothing changed) when the box
// is flat along an axis of the light's view.
int FitShadowMapProjection(ShadowMapRecord* shadowMap);

}  // namespace MdLib

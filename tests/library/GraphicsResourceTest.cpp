// The light table and its device slots, the draw scratch buffers, and the
// shader, buffer and shadow-map handles with the bindings the back ends read.
// The device path is reached through a recording back-end table standing in
// for Direct3D 11; the graphics-start test runs the real library headless.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "GraphicsRunSupport.h"
#include "MdASyncLoad.h"
#include "MdGraphics.h"
#include "MdGraphicsResource.h"
#include "MdGraphicsScreen.h"
#include "MdGraphicsState.h"
#include "MdHandle.h"
#include "MdMemory.h"
#include "MdSystem.h"
#include "MdThreadWin.h"

namespace MD_FILE_LOCAL {

using namespace MdLib;

// ---- the recording back end ----

struct Call {
  // Names the back-end hook that ran. a and b hold the two integers that hook chose to keep, so
  // what they mean depends on the name: slot and flag for "enable", slot and light type for
  // "state", kind and inJob for "shader", first element and count for "vertex" and "index".
  std::string name;
  int a = 0;
  int b = 0;
  // Member-wise equality on name, a and b lets EXPECT_EQ compare whole vectors of calls, so a test
  // checks both which calls came and in what order.
  bool operator==(const Call&) const = default;
};
// Every recording hook appends here, so the vector is the call order. Tests clear it just before
// the step they watch, because earlier set-up steps also reach the hooks.
std::vector<Call> g_calls;
std::vector<int> g_sentLightTypes;   // the type of each light sent, in order
// When negative, RecCreateShader returns this value before it touches the record, which acts out a
// device that refuses the shader. SetUp puts it back to 0.
int g_shaderResult = 0;
// Both write hooks return this one value, so a single switch makes vertex and index writes fail
// alike.
int g_writeResult = 0;
// Read by RecIsDeviceCreated. The shader-creation cases set it to 0 to show a refusal when no
// device exists.
int g_isDeviceCreated = 1;
// Read by RecShaderLevel. SetUp uses 500, and the "no shader support" case uses 0.
int g_shaderLevel = 500;
// Thread id of the last RecCreateShader call. The asynchronous test compares it with the caller's
// id to prove the creation ran on another thread.
DWORD g_shaderThread = 0;

// Gives gtest a readable form, name(a, b), when two call vectors differ.
std::ostream& operator<<(std::ostream& out, const Call& c) {
  return out << c.name << "(" << c.a << ", " << c.b << ")";
}

int RecIsDeviceCreated() { return g_isDeviceCreated; }
int RecShaderLevel() { return g_shaderLevel; }
// A flag of 0 is a disable. The assignments below send one for the slot a light leaves when the
// lights move down.
int RecLightEnable(int slot, int flag) {
  g_calls.push_back({"enable", slot, flag});
  return 0;
}
// Only the flag is kept, in a. b stays 0 so the expected calls can be written as {"lighting",
// flag, 0}.
int RecLightingEnable(int flag) {
  g_calls.push_back({"lighting", flag, 0});
  return 0;
}
// Keeps the slot and the light's type. In the expectations below, the directional, spot and point
// lights arrive as types 3, 2 and 1.
int RecLightState(int slot, const LightParams* light) {
  g_calls.push_back({"state", slot, light->type});
  return 0;
}
// After an assignment this is the last call made, as the lighting-switch test checks through
// g_calls.back().
int RecUploadParams() {
  g_calls.push_back({"params", 0, 0});
  return 0;
}
// Seen when a shadow map is destroyed, right after the shader-state invalidation.
int RecUploadMatrices() {
  g_calls.push_back({"matrices", 0, 0});
  return 0;
}
int RecInvalidate() {
  g_calls.push_back({"invalidate", 0, 0});
  return 0;
}
// Records two calls per creation: first kind and inJob, then size and option. That way one vector
// shows both where the shader was made and what was passed through.
int RecCreateShader(ShaderRecord* shader, int kind, const void* code, int size, int option, int inJob) {
  g_calls.push_back({"shader", kind, inJob});
  g_calls.push_back({"shader-size", size, option});
  g_shaderThread = GetCallingThreadId();
  // A refusal returns before anything is allocated, so a refused record carries no code.
  if (g_shaderResult < 0) return g_shaderResult;
  // The back end keeps its own copy of the code; the record frees it.
  shader->code = MD_ALLOC(static_cast<std::size_t>(size));
  std::memcpy(shader->code, code, static_cast<std::size_t>(size));
  shader->codeSize = size;
  return 0;
}
// The released record's handle is kept, so tests can check that exactly the destroyed handle
// reached the back end.
int RecReleaseShader(ShaderRecord* shader) {
  g_calls.push_back({"release-shader", shader->header.Handle, 0});
  return 0;
}
// The hook copies nothing itself. The bytes the buffer test finds in its array were written by the
// library, and the hook only sees first and count.
int RecWriteVertex(BufferObjectRecord*, int first, const void*, int count) {
  g_calls.push_back({"vertex", first, count});
  return g_writeResult;
}
int RecWriteIndex(BufferObjectRecord*, int first, const void*, int count) {
  g_calls.push_back({"index", first, count});
  return g_writeResult;
}
// Records the handle of the buffer being released; the buffer test expects exactly one such call
// per destroyed handle.
int RecReleaseBuffer(BufferObjectRecord* buffer) {
  g_calls.push_back({"release-buffer", buffer->header.Handle, 0});
  return 0;
}
int RecReleaseConstantBuffer(ShaderConstantBufferRecord* buffer) {
  g_calls.push_back({"release-constant", buffer->header.Handle, 0});
  return 0;
}
int RecReleaseShadowMap(ShadowMapRecord* shadow) {
  g_calls.push_back({"release-shadow", shadow->header.Handle, 0});
  return 0;
}

// Fixture for the resource tests. It routes device work to the recording hooks and leaves the
// light table, user shader bindings and handle tables empty at the start of each test.
class GraphicsResourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Taken before anything is changed, so TearDown can put back every transform field the tests
    // touch, including the projection a shadow map may overwrite.
    savedTransforms_ = DrawTransforms;
    ClearLightTable();
    // -1 means no default light. A test that makes one must store its handle here, or
    // DeleteAllLightRecords gives it no special treatment.
    DrawTransforms.defaultLight = -1;
    DrawTransforms.lightsChanged = 0;
    DrawTransforms.lightingOff = 0;
    UserShaders = UserShaderBindings{};
    g_calls.clear();
    g_shaderResult = 0;
    g_writeResult = 0;
    g_isDeviceCreated = 1;
    g_shaderLevel = 500;
    // The table is reset before the hooks are set, so no hook left by an earlier test stays in a
    // slot this fixture does not fill.
    Direct3D11BackEnd = GraphicsBackEndHooks{};
    GraphicsBackEndHooks& b = Direct3D11BackEnd;
    b.isDeviceCreated = RecIsDeviceCreated;
    b.queryShaderModelLevel = RecShaderLevel;
    b.setLightEnable = RecLightEnable;
    b.setLightingEnable = RecLightingEnable;
    b.setLightState = RecLightState;
    b.uploadShadowMapParams = RecUploadParams;
    b.uploadShadowMapMatrices = RecUploadMatrices;
    b.invalidateShaderState = RecInvalidate;
    b.createUserShader = RecCreateShader;
    b.releaseUserShader = RecReleaseShader;
    b.writeVertexBuffer = RecWriteVertex;
    b.writeIndexBuffer = RecWriteIndex;
    b.releaseBufferObject = RecReleaseBuffer;
    b.releaseConstantBuffer = RecReleaseConstantBuffer;
    b.releaseShadowMap = RecReleaseShadowMap;
    // The "software path" shader case sets this to 0 and gets a refusal, so 2 is the value under
    // which these tests reach the recording table.
    GraphicsApiType = 2;
    GraphicsSystem.initialised = 1;
    // The handle tables start after the hooks are in place, and TearDown ends them in the reverse
    // order.
    ASSERT_EQ(InitializeGraphHandles(), 0);
    ASSERT_EQ(InitializeGraphicsResourceHandles(), 0);
  }

  void TearDown() override {
    // Resource handles end before graph handles, the reverse of SetUp. Lights and scratch buffers
    // are freed after that, and DrawTransforms is restored last.
    TerminateGraphicsResourceHandles();
    TerminateGraphHandles();
    ClearLightTable();
    FreeDrawScratchBuffers();
    UserShaders = UserShaderBindings{};
    GraphicsApiType = 0;
    GraphicsSystem.initialised = 0;
    Direct3D11BackEnd = GraphicsBackEndHooks{};
    DrawTransforms = savedTransforms_;
  }

  // Each allocated light is freed and its pointer nulled before the table is reset. highestSlot -1
  // marks that no device slot is in use; three assigned lights bring it to 2.
  static void ClearLightTable() {
    for (LightRecord*& light : LightTable.lights) {
      if (light != nullptr) MD_FREE(light);
      light = nullptr;
    }
    LightTable = LightTableState{};
    LightTable.highestSlot = -1;
  }

  // A light of the type, created through the table.
  static int MakeLight(int type) {
    // On a full table the handle is passed through as returned, and the lookup decides whether a
    // type can be set.
    const int handle = CreateLightRecord();
    LightRecord* light = LookupLightRecord(handle);
    if (light != nullptr) light->params.type = type;
    return handle;
  }

  static int Slot(int handle) {
    const LightRecord* light = LookupLightRecord(handle);
    // -100 stands for an unknown handle. It differs from -1, which a live light holds while it has
    // no device slot.
    return light != nullptr ? light->deviceSlot : -100;
  }

  // The light calls of one assignment (the lighting switch and the final
  // upload left out).
  static std::vector<Call> Assign() {
    // Clearing first keeps only this assignment's calls. The filter then drops the lighting switch
    // and the parameter upload, which come with every assignment.
    g_calls.clear();
    EXPECT_EQ(ApplyLightsToDevice(), 0);
    std::vector<Call> out;
    for (const Call& c : g_calls) {
      if (c.name == "state" || c.name == "enable") out.push_back(c);
    }
    return out;
  }

  // Copy of the transform state from before the test, restored in TearDown.
  DrawTransformsInfo savedTransforms_;
};

// ---- lights ----

TEST_F(GraphicsResourceTest, NewLightHasTheDefaultsAndTheLightHandleLayout) {
  const int first = CreateLightRecord();
  const int second = CreateLightRecord();
  // Index 0 with check number 0, then index 1 with check number 1, type 11 above.
  EXPECT_EQ(first, 0x2C000000);
  EXPECT_EQ(second, 0x2C040001);
  const LightRecord* light = LookupLightRecord(first);
  ASSERT_NE(light, nullptr);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(light->params.diffuse[i], 1.0f);
    EXPECT_EQ(light->params.specular[i], 1.0f);
    EXPECT_EQ(light->params.ambient[i], 0.33f);
  }
  EXPECT_EQ(light->params.range, 2000.0f);
  EXPECT_EQ(light->params.falloff, 1.0f);
  EXPECT_EQ(light->params.attenuation0, 0.1f);
  EXPECT_EQ(light->params.attenuation1, 0.0f);
  EXPECT_EQ(light->params.attenuation2, 0.0f);
  EXPECT_EQ(light->params.theta, 2.0f);
  EXPECT_EQ(light->params.phi, 2.0f);
  EXPECT_EQ(light->deviceSlot, -1);
  EXPECT_EQ(light->enabled, 1);
  EXPECT_EQ(light->changed, 1);
  // Creating a light marks the table changed, so the next ApplyLightsToDevice has work to do.
  EXPECT_EQ(DrawTransforms.lightsChanged, 1);
  EXPECT_EQ(LightTable.count, 2);

  // A stale check number or another type is refused.
  EXPECT_EQ(LookupLightRecord(first + (5 << HANDLE_CHECK_SHIFT)), nullptr);
  // Only the type bits are swapped, with index and check number kept, so the refusal comes from
  // the type test alone.
  EXPECT_EQ(LookupLightRecord((first & ~HANDLE_TYPE_MASK) | (HANDLETYPE_GRAPH << HANDLE_TYPE_SHIFT)), nullptr);
  EXPECT_EQ(DeleteLightRecord(first), 0);
  // The second delete finds the entry already gone and fails rather than freeing it twice.
  EXPECT_EQ(DeleteLightRecord(first), -1);
  EXPECT_EQ(LookupLightRecord(first), nullptr);
}

TEST_F(GraphicsResourceTest, DirectionalLightsTakeTheLowestSlotsThenSpotThenPoint) {
  const int point = MakeLight(LIGHT_TYPE_POINT);
  const int spot = MakeLight(LIGHT_TYPE_SPOT);
  // The spot light is created after the point light, yet it gets slot 0. The slots follow the
  // light type, not creation order, and each slot gets its state and then its enable.
  EXPECT_EQ(Assign(), (std::vector<Call>{{"state", 0, 2}, {"enable", 0, 1}, {"state", 1, 1}, {"enable", 1, 1}}));
  EXPECT_EQ(Slot(spot), 0);
  EXPECT_EQ(Slot(point), 1);

  // Nothing changed: nothing is sent.
  EXPECT_EQ(Assign(), std::vector<Call>{});

  // A new directional light goes ahead of both; the two move and are sent again.
  const int directional = CreateDirectionalLightRecord(Vec3F{0.0f, -1.0f, 0.0f});
  // The new directional light takes slot 0 and pushes the other two up by one, so all three are
  // sent again even though only one is new.
  EXPECT_EQ(Assign(), (std::vector<Call>{{"state", 0, 3},
                                         {"enable", 0, 1},
                                         {"state", 1, 2},
                                         {"enable", 1, 1},
                                         {"state", 2, 1},
                                         {"enable", 2, 1}}));
  EXPECT_EQ(Slot(directional), 0);
  EXPECT_EQ(Slot(spot), 1);
  EXPECT_EQ(Slot(point), 2);
  // Three lights occupy slots 0 to 2. The assignment also clears lightsChanged.
  EXPECT_EQ(LightTable.highestSlot, 2);
  EXPECT_EQ(DrawTransforms.lightsChanged, 0);

  // Deleting the directional light leaves the others where they are until
  // the next assignment, which moves them down and disables the last slot.
  EXPECT_EQ(DeleteLightRecord(directional), 0);
  // Deleting does not reassign: the slots move only at the next ApplyLightsToDevice.
  EXPECT_EQ(Slot(spot), 1);
  EXPECT_EQ(Slot(point), 2);
  // The lights drop to slots 0 and 1, and slot 2, the old highest slot, now holds nothing and is
  // sent a disable.
  EXPECT_EQ(Assign(), (std::vector<Call>{{"state", 0, 2},
                                         {"enable", 0, 1},
                                         {"state", 1, 1},
                                         {"enable", 1, 1},
                                         {"enable", 2, 0}}));
  EXPECT_EQ(Slot(spot), 0);
  EXPECT_EQ(Slot(point), 1);
}

TEST_F(GraphicsResourceTest, AssignmentSendsLightingSwitchAndResendsOnlyWhatChanged) {
  const int a = MakeLight(LIGHT_TYPE_DIRECTIONAL);
  const int b = MakeLight(LIGHT_TYPE_DIRECTIONAL);
  // A first assignment leaves both lights clean, so the calls below show only what each change
  // causes.
  Assign();

  // One light's parameters changed: only it is sent.
  LookupLightRecord(b)->changed = 1;
  // Both the light's own changed flag and the table-wide flag are set, as every change in these
  // tests does.
  DrawTransforms.lightsChanged = 1;
  EXPECT_EQ(Assign(), (std::vector<Call>{{"state", 1, 3}, {"enable", 1, 1}}));

  // The resend-all word sends both.
  LightTable.resendAll = 1;
  EXPECT_EQ(Assign(), (std::vector<Call>{{"state", 0, 3}, {"enable", 0, 1}, {"state", 1, 3}, {"enable", 1, 1}}));
  // The resend-all word is used once: the assignment clears it again.
  EXPECT_EQ(LightTable.resendAll, 0);

  // A disabled light gives up its slot.
  LookupLightRecord(a)->enabled = 0;
  DrawTransforms.lightsChanged = 1;
  // With a disabled, b moves from slot 1 to slot 0 and slot 1 is switched off. a keeps no slot.
  EXPECT_EQ(Assign(), (std::vector<Call>{{"state", 0, 3}, {"enable", 0, 1}, {"enable", 1, 0}}));
  EXPECT_EQ(Slot(a), -1);

  // The lighting switch is the inverse of lighting-off, told every time,
  // and the shadow-map parameters follow an assignment.
  DrawTransforms.lightingOff = 1;
  DrawTransforms.lightsChanged = 1;
  g_calls.clear();
  ApplyLightsToDevice();
  ASSERT_FALSE(g_calls.empty());
  // lightingOff 1 is sent as lighting 0. The switch comes first and the shadow-map parameters
  // last.
  EXPECT_EQ(g_calls.front(), (Call{"lighting", 0, 0}));
  EXPECT_EQ(g_calls.back(), (Call{"params", 0, 0}));
}

TEST_F(GraphicsResourceTest, FullLightTableRefusesWithoutAllocatingAndReusesAFreedEntry) {
  // Filling the table to LIGHT_TABLE_MAX must succeed for every entry; the index in the message
  // shows which one failed.
  for (int i = 0; i < LIGHT_TABLE_MAX; ++i) ASSERT_GE(CreateLightRecord(), 0) << i;
  const int blocks = GetMemoryBlockCount();
  EXPECT_EQ(CreateLightRecord(), -1);
  // The refused creation allocates no block, so a full table costs nothing.
  EXPECT_EQ(GetMemoryBlockCount(), blocks);
  EXPECT_EQ(LightTable.count, LIGHT_TABLE_MAX);

  // The entry at index 100 is the only free one after this delete, so the next creation must land
  // there.
  const int freed = LightTable.lights[100]->handle;
  ASSERT_EQ(DeleteLightRecord(freed), 0);
  const int again = CreateLightRecord();
  ASSERT_GE(again, 0);
  EXPECT_EQ(again & HANDLE_INDEX_MASK, 100);
  // The reused index comes with a new check number, so the deleted handle stays refused.
  EXPECT_NE(again, freed);   // a new check number
}

TEST_F(GraphicsResourceTest, DeleteAllKeepsTheDefaultLightAndAnEmptyTableStartsAgainAtZero) {
  MakeLight(LIGHT_TYPE_POINT);
  DrawTransforms.defaultLight = CreateDirectionalLightRecord(Vec3F{1.0f, 0.0f, 0.0f});
  MakeLight(LIGHT_TYPE_SPOT);
  EXPECT_EQ(DeleteAllLightRecords(), 0);
  // Only the light whose handle is in DrawTransforms.defaultLight survives: three were made and
  // one is left.
  EXPECT_EQ(LightTable.count, 1);
  EXPECT_NE(LookupLightRecord(DrawTransforms.defaultLight), nullptr);

  EXPECT_EQ(DeleteLightRecord(DrawTransforms.defaultLight), 0);
  EXPECT_EQ(LightTable.count, 0);
  // With the table empty again, numbering restarts, so the next light gets index 0.
  EXPECT_EQ(LightTable.nextIndex, 0);
  EXPECT_EQ(CreateLightRecord() & HANDLE_INDEX_MASK, 0);
}

// ---- scratch buffers ----

TEST_F(GraphicsResourceTest, ScratchBufferGrowsOnlyWhenAskedForMore) {
  struct Case {
    int index, size, result;
  };
  // Slot 3 and slot -1 are refused, as is a negative size. Slots 0 to 2 are the ones used in this
  // file.
  const Case refused[] = {{3, 16, -1}, {-1, 16, -1}, {0, -5, -1}};
  for (const Case& c : refused) {
    EXPECT_EQ(ReserveDrawScratchBuffer(c.index, c.size), c.result) << c.index << " " << c.size;
  }

  ASSERT_EQ(ReserveDrawScratchBuffer(1, 64), 0);
  DrawScratchBuffer& buffer = DrawScratchBuffers[1];
  ASSERT_NE(buffer.data, nullptr);
  EXPECT_EQ(buffer.capacity, 64u);
  std::memset(buffer.data, 0x5A, 64);
  void* first = buffer.data;

  // A request below the capacity keeps the same block and the same capacity.
  EXPECT_EQ(ReserveDrawScratchBuffer(1, 32), 0);
  EXPECT_EQ(buffer.data, first);
  EXPECT_EQ(buffer.capacity, 64u);

  // Growing from 64 to 4096 bytes moves to a new capacity but keeps the first 64 bytes, which the
  // loop checks against the 0x5A fill.
  EXPECT_EQ(ReserveDrawScratchBuffer(1, 4096), 0);
  EXPECT_EQ(buffer.capacity, 4096u);
  const auto* bytes = static_cast<const std::uint8_t*>(buffer.data);
  for (int i = 0; i < 64; ++i) ASSERT_EQ(bytes[i], 0x5A) << i;   // growth keeps the content
  // Slot 1's growth leaves slot 0 unallocated.
  EXPECT_EQ(DrawScratchBuffers[0].data, nullptr);

  // Freeing resets both pointer and capacity, so a later reserve starts from nothing.
  FreeDrawScratchBuffers();
  EXPECT_EQ(buffer.data, nullptr);
  EXPECT_EQ(buffer.capacity, 0u);
}

// ---- shaders ----

const std::uint8_t kCode[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};

// Each case breaks one precondition. The checks must refuse before any hook runs and before a
// handle is registered, so the call list stays empty and the shader live count stays 0.
TEST_F(GraphicsResourceTest, ShaderCreationNeedsADeviceWithShaderSupport) {
  struct Case {
    const char* name;
    int apiType, deviceCreated, level, initialised;
    const void* code;
    int size;
  };
  const Case cases[] = {
      {"software path", 0, 1, 500, 1, kCode, 12},
      {"no device", 2, 0, 500, 1, kCode, 12},
      {"no shader support", 2, 1, 0, 1, kCode, 12},
      {"graphics not started", 2, 1, 500, 0, kCode, 12},
      {"no code", 2, 1, 500, 1, nullptr, 12},
      {"empty code", 2, 1, 500, 1, kCode, 0},
  };
  for (const Case& c : cases) {
    GraphicsApiType = c.apiType;
    g_isDeviceCreated = c.deviceCreated;
    g_shaderLevel = c.level;
    GraphicsSystem.initialised = c.initialised;
    g_calls.clear();
    // The arguments are kind, code, size, option, asynchronous flag and job pointer. Here the call
    // is synchronous with no job.
    EXPECT_EQ(CreateShaderHandleFromMem(SHADER_KIND_PIXEL, c.code, c.size, 0, 0, nullptr), -1) << c.name;
    EXPECT_TRUE(g_calls.empty()) << c.name;
    EXPECT_EQ(HandleTypeTable[HANDLETYPE_SHADER].LiveCount, 0) << c.name;
  }
}

TEST_F(GraphicsResourceTest, ShaderFromTheDeviceAndItsRefusal) {
  // Option 7 is passed through unchanged, and the back end sees it as the second field of
  // "shader-size".
  const int pixel = CreateShaderHandleFromMem(SHADER_KIND_PIXEL, kCode, 12, 7, 0, nullptr);
  ASSERT_GE(pixel, 0);
  EXPECT_EQ((pixel & HANDLE_TYPE_MASK) >> HANDLE_TYPE_SHIFT, HANDLETYPE_SHADER);
  EXPECT_EQ(g_calls, (std::vector<Call>{{"shader", 1, 0}, {"shader-size", 12, 7}}));
  const ShaderRecord* record = LookupShaderRecord(pixel, 0);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->kind, SHADER_KIND_PIXEL);
  // data points just past the record, at its inline area.
  EXPECT_EQ(record->data, static_cast<const void*>(record + 1));
  ASSERT_NE(record->code, nullptr);
  // The record holds its own copy of the code, made by the hook from the caller's bytes.
  EXPECT_EQ(std::memcmp(record->code, kCode, 12), 0);

  // Inside a loading job the creation runs at once and ends the handle's load.
  int fakeJob = 0;
  g_calls.clear();
  // With the asynchronous flag set and a job pointer given, the back end runs at once with inJob
  // 1, and the handle is not left loading.
  const int vertex = CreateShaderHandleFromMem(SHADER_KIND_VERTEX, kCode, 12, 0, 1, &fakeJob);
  ASSERT_GE(vertex, 0);
  EXPECT_EQ(g_calls.front(), (Call{"shader", 0, 1}));
  EXPECT_EQ(IsHandleAsyncLoading(vertex), 0);

  // A refused creation leaves no handle.
  g_shaderResult = -1;
  EXPECT_EQ(CreateShaderHandleFromMem(SHADER_KIND_PIXEL, kCode, 12, 0, 0, nullptr), -1);
  // The two live shaders are the pixel and vertex ones made earlier; the refused third left no
  // handle.
  EXPECT_EQ(HandleTypeTable[HANDLETYPE_SHADER].LiveCount, 2);
}

TEST_F(GraphicsResourceTest, AsynchronousShaderIsMadeOnAWorker) {
  // The calling thread is registered as the main thread, then two worker threads start, so an
  // asynchronous creation without a job pointer is queued to them.
  ASSERT_EQ(InitializeAsyncLoad(GetCallingThreadId()), 0);
  ASSERT_EQ(StartAsyncLoadThreads(2), 0);
  const int handle = CreateShaderHandleFromMem(SHADER_KIND_VERTEX, kCode, 12, 3, 1, nullptr);
  ASSERT_GE(handle, 0);
  // The lookup completes the pending load.
  const ShaderRecord* record = LookupShaderRecord(handle, 0);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->kind, SHADER_KIND_VERTEX);
  EXPECT_EQ(record->header.AsyncResult, 0);
  EXPECT_EQ(IsHandleAsyncLoading(handle), 0);
  // Proof of the worker: the hook recorded a thread id other than the test's.
  EXPECT_NE(g_shaderThread, GetCallingThreadId());
  EXPECT_EQ(g_calls, (std::vector<Call>{{"shader", 0, 1}, {"shader-size", 12, 3}}));

  // A refused asynchronous creation deletes the handle once the job ran.
  g_shaderResult = -1;
  const int refused = CreateShaderHandleFromMem(SHADER_KIND_PIXEL, kCode, 12, 0, 1, nullptr);
  ASSERT_GE(refused, 0);
  // The handle was given out, but once the refused job has run, the lookup finds nothing.
  EXPECT_EQ(LookupShaderRecord(refused, 0), nullptr);
  // The workers stop here, before TearDown ends the handle tables they could still touch.
  TerminateAsyncLoad();
}

TEST_F(GraphicsResourceTest, UserShaderSelectionChecksTheKindAndDeletionClearsTheBinding) {
  const int pixel = CreateShaderHandleFromMem(SHADER_KIND_PIXEL, kCode, 12, 0, 0, nullptr);
  const int vertex = CreateShaderHandleFromMem(SHADER_KIND_VERTEX, kCode, 12, 0, 0, nullptr);
  ASSERT_GE(pixel, 0);
  ASSERT_GE(vertex, 0);

  struct Case {
    const char* name;
    int (*select)(int);
    int handle, result;
    const std::int32_t* binding;
    int bound;
  };
  // The cases run in order, and each expects the binding the earlier ones left. For example, the
  // vertex shader offered as a pixel shader is refused, and the pixel binding from the first case
  // remains.
  const Case cases[] = {
      {"pixel shader as pixel", SelectUserPixelShader, pixel, 0, &UserShaders.pixelShader, pixel},
      {"vertex shader as pixel", SelectUserPixelShader, vertex, -1, &UserShaders.pixelShader, pixel},
      {"vertex shader as vertex", SelectUserVertexShader, vertex, 0, &UserShaders.vertexShader, vertex},
      {"pixel shader as vertex", SelectUserVertexShader, pixel, -1, &UserShaders.vertexShader, vertex},
      {"not a shader", SelectUserVertexShader, 0x12345, -1, &UserShaders.vertexShader, vertex},
      {"zero selects none", SelectUserVertexShader, 0, 0, &UserShaders.vertexShader, 0},
      {"negative selects none", SelectUserVertexShader, -7, 0, &UserShaders.vertexShader, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.select(c.handle), c.result) << c.name;
    EXPECT_EQ(*c.binding, c.bound) << c.name;
  }

  // The last cases cleared the vertex binding, so it is bound again to show that deleting the
  // pixel shader leaves it alone.
  ASSERT_EQ(SelectUserVertexShader(vertex), 0);
  g_calls.clear();
  // Destroying the pixel shader clears only its own binding and sends one release with its handle.
  ASSERT_EQ(DestroyHandle(pixel), 0);
  EXPECT_EQ(UserShaders.pixelShader, 0);
  EXPECT_EQ(UserShaders.vertexShader, vertex);
  EXPECT_EQ(g_calls, (std::vector<Call>{{"release-shader", pixel, 0}}));
}

// ---- texture slots and buffers ----

TEST_F(GraphicsResourceTest, TextureSlotTakesGraphsAndShadowMaps) {
  const int graph = CreateHandle(HANDLETYPE_GRAPH, 0, -1);
  const int shadow = CreateHandle(HANDLETYPE_SHADOWMAP, 0, -1);
  ASSERT_GE(graph, 0);
  ASSERT_GE(shadow, 0);
  struct Case {
    int slot, handle, result, stored;
  };
  // Slots 0 to 15 are accepted and 16 is refused. Handle -1 clears a slot to 0. A non-handle is
  // refused and leaves slot 4 at 0. A stored value of -1 marks an out-of-range slot, where there
  // is nothing to read.
  const Case cases[] = {
      {3, graph, 0, graph},   {15, shadow, 0, shadow}, {16, graph, -1, -1},
      {-1, graph, -1, -1},    {3, -1, 0, 0},           {4, 0x12345, -1, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BindShaderTextureSlot(c.slot, c.handle), c.result) << c.slot << " " << c.handle;
    if (c.stored >= 0) {
      EXPECT_EQ(UserShaders.textureSlots[c.slot], c.stored) << c.slot << " " << c.handle;
    }
  }
}

TEST_F(GraphicsResourceTest, BufferWritesStayInsideTheBuffer) {
  for (const bool vertex : {true, false}) {
    SCOPED_TRACE(vertex ? "vertex buffer" : "index buffer");
    const int handle = CreateHandle(vertex ? HANDLETYPE_VERTEX_BUFFER : HANDLETYPE_INDEX_BUFFER, 0, -1);
    ASSERT_GE(handle, 0);
    BufferObjectRecord* buffer =
        vertex ? LookupVertexBufferRecord(handle, 0) : LookupIndexBufferRecord(handle, 0);
    ASSERT_NE(buffer, nullptr);
    // The registered record has no inline room: nothing can be written.
    EXPECT_EQ(buffer->data, static_cast<void*>(buffer + 1));
    EXPECT_EQ(buffer->dataBytes, 0u);

    // Four elements of 8 bytes in a system copy of the test's own.
    std::uint8_t copy[32] = {};
    buffer->elementSize = 8;
    buffer->elementCount = 4;
    // The test points the record at its own 32-byte array, which holds four elements of 8 bytes.
    buffer->data = copy;
    buffer->dataBytes = sizeof(copy);
    std::uint8_t source[40];
    for (int i = 0; i < 40; ++i) source[i] = static_cast<std::uint8_t>(i + 1);
    const auto write = vertex ? WriteVertexBufferData : WriteIndexBufferData;
    const char* name = vertex ? "vertex" : "index";

    struct Case {
      int first, count, result;
    };
    // first plus count must stay within the 4 elements, and neither may be negative. For example,
    // {3, 1} writes bytes 24 to 31 from source bytes 1 to 8, while {3, 2} would reach a fifth
    // element and is refused.
    const Case cases[] = {{0, 4, 0}, {0, 5, -1}, {-1, 1, -1}, {3, 1, 0}, {3, 2, -1}, {1, -1, -1}};
    for (const Case& c : cases) {
      std::memset(copy, 0, sizeof(copy));
      g_calls.clear();
      EXPECT_EQ(write(c.first, source, c.count, handle), c.result) << c.first << " " << c.count;
      // On success the back end hears first and count once, and only the addressed bytes change.
      // On refusal nothing is sent and the array stays all zero.
      if (c.result == 0) {
        EXPECT_EQ(g_calls, (std::vector<Call>{{name, c.first, c.count}}));
        for (int i = 0; i < 32; ++i) {
          const bool inside = i >= c.first * 8 && i < (c.first + c.count) * 8;
          ASSERT_EQ(copy[i], inside ? source[i - c.first * 8] : 0) << i;
        }
      } else {
        EXPECT_TRUE(g_calls.empty());
        for (std::uint8_t byte : copy) ASSERT_EQ(byte, 0);
      }
    }
    // Adding one to the check number makes a stale handle, which is refused even though the index
    // is live.
    EXPECT_EQ(write(0, source, 1, handle + (1 << HANDLE_CHECK_SHIFT)), -1);   // a stale handle

    // A back-end failure is reported.
    g_writeResult = -1;
    // All checks pass here, so the -1 comes from the back end's write result.
    EXPECT_EQ(write(0, source, 1, handle), -1);
    g_writeResult = 0;

    g_calls.clear();
    // The record is pointed away from the stack array before the handle is destroyed.
    buffer->data = nullptr;
    ASSERT_EQ(DestroyHandle(handle), 0);
    EXPECT_EQ(g_calls, (std::vector<Call>{{"release-buffer", handle, 0}}));
  }
}

// ---- shadow maps ----

void ExpectMatrix(const Mat4D& actual, const double (&expected)[4][4], const char* what) {
  // The tolerance is very tight, since every expected entry is a simple value the double
  // arithmetic should reach almost exactly.
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(actual.m[r][c], expected[r][c], 1e-12) << what << " [" << r << "][" << c << "]";
  }
}

TEST_F(GraphicsResourceTest, NewShadowMapHasTheDefaults) {
  const int handle = CreateHandle(HANDLETYPE_SHADOWMAP, 0, -1);
  const ShadowMapRecord* shadow = LookupShadowMapRecord(handle, 0);
  ASSERT_NE(shadow, nullptr);
  // -1 in both slots marks a new map as bound to nothing.
  EXPECT_EQ(shadow->targetSlot, -1);
  EXPECT_EQ(shadow->textureSlot, -1);
  EXPECT_EQ(shadow->depthBias, 0.002f);
  EXPECT_EQ(shadow->secondBias, 0.0007f);
  EXPECT_EQ(shadow->scale[0], 1.0f);
  EXPECT_EQ(shadow->scale[1], 1.0f);
  EXPECT_EQ(shadow->data, static_cast<const void*>(shadow + 1));
  EXPECT_EQ(shadow->lightDirection.x, 0.0f);
  EXPECT_EQ(shadow->lightDirection.y, -1.0f);
  EXPECT_EQ(shadow->lightDirection.z, 0.0f);
  const double identity[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
  ExpectMatrix(shadow->viewProjection, identity, "view-projection");
  ExpectMatrix(shadow->projection, identity, "projection");
  // Light straight down: side (0, 0, -1), up (1, 0, 0), direction (0, -1, 0) as columns.
  const double down[4][4] = {{0, 1, 0, 0}, {0, 0, -1, 0}, {-1, 0, 0, 0}, {0, 0, 0, 1}};
  ExpectMatrix(shadow->lightRotation, down, "rotation");
  // The view starts equal to the rotation because no draw area has been fitted yet, so there is no
  // translation.
  ExpectMatrix(shadow->view, down, "view");
}

TEST_F(GraphicsResourceTest, LightDirectionBuildsTheLightRotation) {
  const int handle = CreateHandle(HANDLETYPE_SHADOWMAP, 0, -1);
  struct Case {
    const char* name;
    Vec3F direction;
    double rotation[4][4];
  };
  const Case cases[] = {
      // d (0, 0, 1): side = (0, 1, 0) x d = (1, 0, 0), up = d x side = (0, 1, 0).
      {"along z, unnormalised", {0.0f, 0.0f, 2.0f}, {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}},
      // d (0, 1, 0) parallel to the first axis: side = (1, 0, 0) x d = (0, 0, 1), up = d x side = (1, 0, 0).
      {"along y", {0.0f, 5.0f, 0.0f}, {{0, 1, 0, 0}, {0, 0, 1, 0}, {1, 0, 0, 0}, {0, 0, 0, 1}}},
      // d (1, 0, 0): side = (0, 1, 0) x d = (0, 0, -1), up = d x side = (0, 1, 0).
      {"along x", {3.0f, 0.0f, 0.0f}, {{0, 0, 1, 0}, {0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 0, 1}}},
  };
  for (const Case& c : cases) {
    // The direction is stored as given, unnormalised, as the checks below show. The rotation comes
    // out the same as for the unit vector.
    ASSERT_EQ(SetShadowMapLightDirection(handle, c.direction), 0) << c.name;
    const ShadowMapRecord* shadow = LookupShadowMapRecord(handle, 0);
    ExpectMatrix(shadow->lightRotation, c.rotation, c.name);
    EXPECT_EQ(shadow->lightDirection.x, c.direction.x) << c.name;
    EXPECT_EQ(shadow->lightDirection.y, c.direction.y) << c.name;
    EXPECT_EQ(shadow->lightDirection.z, c.direction.z) << c.name;
  }
  // A zero direction has no rotation and is refused, as is a handle that is not a shadow map.
  EXPECT_EQ(SetShadowMapLightDirection(handle, Vec3F{0.0f, 0.0f, 0.0f}), -1);
  EXPECT_EQ(SetShadowMapLightDirection(0x12345, Vec3F{0.0f, 0.0f, 1.0f}), -1);
}

TEST_F(GraphicsResourceTest, ProjectionFitsTheDrawAreaSeenAlongTheLight) {
  const int handle = CreateHandle(HANDLETYPE_SHADOWMAP, 0, -1);
  ShadowMapRecord* shadow = LookupShadowMapRecord(handle, 0);
  ASSERT_NE(shadow, nullptr);
  shadow->drawAreaMin = Vec3F{-10.0f, 0.0f, -20.0f};
  shadow->drawAreaMax = Vec3F{10.0f, 5.0f, 20.0f};

  struct Case {
    const char* name;
    Vec3F direction;
    double view[4][4], projection[4][4], viewProjection[4][4];
  };
  const Case cases[] = {
      // Along z the light sees x -10..10, y 0..5, z -20..20: view moves by
      // (0, -2.5, 20), the projection scales by 2/20, 2/5, 1/40.
      {"along z",
       {0.0f, 0.0f, 1.0f},
       {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, -2.5, 20, 1}},
       {{0.1, 0, 0, 0}, {0, 0.4, 0, 0}, {0, 0, 0.025, 0}, {0, 0, 0, 1}},
       {{0.1, 0, 0, 0}, {0, 0.4, 0, 0}, {0, 0, 0.025, 0}, {0, -1, 0.5, 1}}},
      // Straight down the light sees (-z, x, -y): -20..20, -10..10, -5..0;
      // view moves by (0, 0, 5), the projection scales by 2/40, 2/20, 1/5.
      {"down",
       {0.0f, -1.0f, 0.0f},
       {{0, 1, 0, 0}, {0, 0, -1, 0}, {-1, 0, 0, 0}, {0, 0, 5, 1}},
       {{0.05, 0, 0, 0}, {0, 0.1, 0, 0}, {0, 0, 0.2, 0}, {0, 0, 0, 1}},
       {{0, 0.1, 0, 0}, {0, 0, -0.2, 0}, {-0.05, 0, 0, 0}, {0, 0, 1, 1}}},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(SetShadowMapLightDirection(handle, c.direction), 0);
    ASSERT_EQ(FitShadowMapProjection(shadow), 0) << c.name;
    ExpectMatrix(shadow->view, c.view, c.name);
    ExpectMatrix(shadow->projection, c.projection, c.name);
    // The combined matrix is view times projection. For "along z", the translation (0, -2.5, 20)
    // scaled by (0.1, 0.4, 0.025) gives the last row (0, -1, 0.5, 1).
    ExpectMatrix(shadow->viewProjection, c.viewProjection, c.name);
  }

  // A flat box has no fit; nothing changes.
  const Mat4D before = shadow->viewProjection;
  shadow->drawAreaMax.y = 0.0f;
  // A box with no height cannot be scaled to fit, so the call fails and the earlier matrix stays
  // byte for byte.
  EXPECT_EQ(FitShadowMapProjection(shadow), -1);
  EXPECT_EQ(std::memcmp(&before, &shadow->viewProjection, sizeof(before)), 0);
  shadow->drawAreaMax.y = 5.0f;

  // Only while the shadow map is drawn into does its projection become the
  // transform state's, refitted on each new light direction.
  const Mat4D projectionBefore = DrawTransforms.projection;
  ASSERT_EQ(SetShadowMapLightDirection(handle, Vec3F{0.0f, 0.0f, 1.0f}), 0);
  // With drawingActive 0, a new direction leaves the transform state's projection untouched.
  EXPECT_EQ(std::memcmp(&projectionBefore, &DrawTransforms.projection, sizeof(Mat4D)), 0);
  shadow->drawingActive = 1;
  // With drawingActive set, the refit on this direction is copied into the transform state; the
  // expected value is the "down" case's projection.
  ASSERT_EQ(SetShadowMapLightDirection(handle, Vec3F{0.0f, -1.0f, 0.0f}), 0);
  ExpectMatrix(DrawTransforms.projection, cases[1].projection, "transform state");
  shadow->drawingActive = 0;
}

TEST_F(GraphicsResourceTest, DeletedShadowMapLeavesItsBindingAndSetsItsLostFlag) {
  const int handle = CreateHandle(HANDLETYPE_SHADOWMAP, 0, -1);
  ShadowMapRecord* shadow = LookupShadowMapRecord(handle, 0);
  ASSERT_NE(shadow, nullptr);
  int lost = 0;
  // The lost flag points at the test's own int, so setting it can be seen directly.
  shadow->lostFlag = &lost;
  UserShaders.shadowMaps[1] = handle;
  UserShaders.shadowMapsInUse = 1;
  g_calls.clear();
  ASSERT_EQ(DestroyHandle(handle), 0);
  // Destruction clears the slot that held the map, drops the in-use count and sets the lost flag.
  EXPECT_EQ(UserShaders.shadowMaps[1], 0);
  EXPECT_EQ(UserShaders.shadowMapsInUse, 0);
  EXPECT_EQ(lost, 1);
  // The lights are unchanged, so their assignment only tells the lighting switch.
  EXPECT_EQ(g_calls, (std::vector<Call>{{"invalidate", 0, 0},
                                        {"matrices", 0, 0},
                                        {"lighting", 1, 0},
                                        {"params", 0, 0},
                                        {"release-shadow", handle, 0}}));
}

TEST_F(GraphicsResourceTest, ConstantBufferReleaseReachesTheBackEnd) {
  const int handle = CreateHandle(HANDLETYPE_SHADER_CONSTANT_BUFFER, 0, -1);
  const ShaderConstantBufferRecord* buffer = LookupConstantBufferRecord(handle, 0);
  ASSERT_NE(buffer, nullptr);
  // data points just past the record, at its inline area.
  EXPECT_EQ(buffer->data, static_cast<const void*>(buffer + 1));
  g_calls.clear();
  ASSERT_EQ(DestroyHandle(handle), 0);
  EXPECT_EQ(g_calls, (std::vector<Call>{{"release-constant", handle, 0}}));
}

// ---- graphics start and end ----

class GraphicsResourceRunTest : public graphics_run::GraphicsRunTest {};

TEST_F(GraphicsResourceRunTest, DefaultLightAfterStartAndNoHandleAfterTheEnd) {
  // Starting the library creates the default light; its handle is then found through
  // DrawTransforms.defaultLight.
  ASSERT_EQ(InitializeLibrary(), 0);
  const LightRecord* light = LookupLightRecord(DrawTransforms.defaultLight);
  ASSERT_NE(light, nullptr);
  EXPECT_EQ(light->params.type, LIGHT_TYPE_DIRECTIONAL);
  // The expected direction is (1, -1, 1) scaled to unit length: each part is 1/sqrt(3), about
  // 0.577.
  const float unit = 1.0f / std::sqrt(3.0f);
  EXPECT_NEAR(light->params.direction.x, unit, 1e-6);
  EXPECT_NEAR(light->params.direction.y, -unit, 1e-6);
  EXPECT_NEAR(light->params.direction.z, unit, 1e-6);

  const int types[] = {HANDLETYPE_SHADER, HANDLETYPE_SHADER_CONSTANT_BUFFER, HANDLETYPE_VERTEX_BUFFER,
                       HANDLETYPE_INDEX_BUFFER, HANDLETYPE_SHADOWMAP};
  std::vector<int> handles;
  for (const int type : types) {
    // Each resource handle type must be initialised by the start before a handle of it can be
    // made.
    ASSERT_EQ(HandleTypeTable[type].Initialized, 1) << type;
    const int handle = CreateHandle(type, 0, -1);
    ASSERT_GE(handle, 0) << type;
    handles.push_back(handle);
  }
  // Slot 2 is reserved here so that the end of the library can be shown to free it.
  ASSERT_EQ(ReserveDrawScratchBuffer(2, 100), 0);

  // Releasing all graphs takes every shadow map with them, nothing else.
  const int shadow = CreateHandle(HANDLETYPE_SHADOWMAP, 0, -1);
  // Releasing all graphs removes both shadow maps, the extra one and handles[4]. The shader,
  // constant buffer and the two buffers stay.
  ASSERT_EQ(ReleaseAllGraphs(), 0);
  EXPECT_EQ(GetHandleRecord(shadow), nullptr);
  EXPECT_EQ(GetHandleRecord(handles[4]), nullptr);
  for (int i = 0; i < 4; ++i) EXPECT_NE(GetHandleRecord(handles[i]), nullptr) << i;

  // The end marks every resource type uninitialised, empties the light table, drops the default
  // light to -1 and frees the scratch buffers.
  ShutdownLibrary();
  for (const int type : types) EXPECT_EQ(HandleTypeTable[type].Initialized, 0) << type;
  for (const int handle : handles) EXPECT_EQ(GetHandleRecord(handle), nullptr);
  EXPECT_EQ(LightTable.count, 0);
  EXPECT_EQ(DrawTransforms.defaultLight, -1);
  EXPECT_EQ(DrawScratchBuffers[2].data, nullptr);
}

}  // namespace

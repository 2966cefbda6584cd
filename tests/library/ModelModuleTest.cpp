// The model module on the CPU: start and end with and without a hardware
// back end, the life of a base shared by models, the change flags, the
// draw-material inheritance and semi-transparency, and the draw of one model
// through a model table that only records its calls. Models come from the
// test builder (ModelFixture.h): the library has no loader.
//
// Each test runs as if a hardware back end were up (GraphicsHardwareActive 1,
// GraphicsApiType 2) with the front end's tables emptied, so nothing reaches
// a device; the model table of API 2 is the recording one.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "MdASyncLoad.h"
#include "MdGraphics.h"
#include "MdGraphicsScreen.h"
#include "MdGraphicsState.h"
#include "MdHandle.h"
#include "MdLive2DCubism4.h"
#include "MdMath.h"
#include "MdMemory.h"
#include "MdModel.h"
#include "MdSystem.h"
#include "MdThreadWin.h"
#include "MemoryTestSupport.h"
#include "ModelFixture.h"

namespace MD_FILE_LOCAL {

using namespace MdLib;
using model_fixture::BaseSpec;
using model_fixture::CreateModel;
using model_fixture::CreateModelBase;
using model_fixture::FrameSpec;
using model_fixture::MaterialSpec;
using model_fixture::MeshSpec;
using model_fixture::ModelSpec;
using model_fixture::TextureSpec;

// ---- the recording model table ---------------------------------------------------

std::vector<std::string> g_calls;
// When it holds text, Record puts that text and a space before each entry; SetUp empties it, so
// entries normally stand bare, such as "begin 5" or "end".
const char* g_tableName = "";
// When true, RecBegin changes the add colour to 200, 100, 50, so a test can check that the draw
// puts the caller's add colour back afterwards.
bool g_beginChangesAddColor = false;
// When true, RecDrawMesh runs MV1FlushPendingModelDraw from inside the draw and keeps what it saw
// in the two globals below.
bool g_flushInsideDraw = false;
Model* g_slotSeenInDraw = nullptr;
// SetUp resets this to -2, which no flush answer in these tests equals, so a flush that never ran
// inside the draw shows up as a mismatch against the expected 0.
int g_flushResultInDraw = -2;

// Takes a long so that a pointer difference, such as the mesh index in RecDrawMesh, prints through
// the same helper as handles and flags.
std::string Num(long value) { return std::to_string(value); }

void Record(const std::string& call) {
  // rfind-free check on the first character: an empty name leaves the call text as it is.
  g_calls.push_back(*g_tableName != '\0' ? std::string(g_tableName) + " " + call : call);
}

int RecBegin(Model* model) {
  Record("begin " + Num(model->header.Handle));
  if (g_beginChangesAddColor) SetAddColorRGB(200, 100, 50);
  return 0;
}
void RecDrawMesh(ModelMesh* mesh, int list) {
  // The mesh index is its distance from the start of its model's mesh array: the third mesh of a
  // model logs as "mesh 2".
  Record("mesh " + Num(mesh - mesh->frame->model->meshes) + " list " + Num(list));
  if (g_flushInsideDraw) {
    // The pending slot is read before the nested flush, so the log shows whether the outer flush
    // had already emptied it when the draw began.
    g_slotSeenInDraw = ModelModule.pendingDraw;
    g_flushResultInDraw = MV1FlushPendingModelDraw();
  }
}
int RecEnd() {
  Record("end");
  return 0;
}
void RecShapes(int model) { Record("shapes " + Num(model)); }
void RecSetup(int base, int mode, int async) { Record("setup " + Num(base) + " " + Num(mode) + " " + Num(async)); }
int RecCreateShapes(int model, int async) {
  Record("createShapes " + Num(model) + " " + Num(async));
  // The 7 is a marker: DispatchFollowsTheApiSelector expects it back to show that a present
  // entry's own result is passed through.
  return 7;
}
int RecOnDeleteBase() {
  Record("onDeleteBase");
  return 0;
}
int RecReleaseList(ModelBaseTriangleList* list) {
  // Logs 1 when the list still points at a mesh, 0 when it does not.
  Record("releaseList " + Num(list->mesh != nullptr ? 1 : 0));
  return 0;
}
int RecReleaseBase(int base) {
  Record("releaseBase " + Num(base));
  return 0;
}
int RecReleaseModel(int model) {
  Record("releaseModel " + Num(model));
  return 0;
}
int RecTerminate() {
  Record("terminate");
  return 0;
}

ModelBackEndHooks RecordingTable() {
  // Value-initialised, so any entry not set below stays null; every entry that is set logs its
  // call into g_calls.
  ModelBackEndHooks t{};
  t.beginModelDraw = RecBegin;
  t.drawMesh = RecDrawMesh;
  t.endModelDraw = RecEnd;
  t.refreshShapeVertices = RecShapes;
  t.setupModelBaseVertexBuffers = RecSetup;
  t.createShapeVertexBuffers = RecCreateShapes;
  t.onDeleteModelBase = RecOnDeleteBase;
  t.releaseTriangleListMemory = RecReleaseList;
  t.releaseModelBaseVertexBuffers = RecReleaseBase;
  t.releaseModelVertexBuffers = RecReleaseModel;
  t.terminateModelBackEnd = RecTerminate;
  return t;
}

// Only the draw calls of the log, without the handles of begin.
std::vector<std::string> DrawCalls() {
  std::vector<std::string> out;
  for (const std::string& call : g_calls) {
    // rfind(prefix, 0) == 0 is a starts-with check; begin entries lose their handle so the
    // expected lists need no handle numbers.
    if (call.rfind("begin", 0) == 0) {
      out.push_back("begin");
    } else if (call.rfind("mesh", 0) == 0 || call == "end" || call.rfind("shapes", 0) == 0) {
      // Shapes entries also drop their model handle; release, setup and other entries are left out
      // of the result.
      out.push_back(call.rfind("shapes", 0) == 0 ? "shapes" : call);
    }
  }
  return out;
}

// The meshes drawn, in order.
std::vector<int> DrawnMeshes() {
  std::vector<int> out;
  for (const std::string& call : g_calls) {
    // substr(5) skips "mesh " and stoi stops at the space before "list", so "mesh 3 list -1" gives
    // 3.
    if (call.rfind("mesh ", 0) == 0) out.push_back(std::stoi(call.substr(5)));
  }
  return out;
}

// ---- the harness ---------------------------------------------------------------------

class ModelTest : public testing::Test {
 protected:
  void SetUp() override {
    // Every global that a test below changes is saved here and put back in TearDown, so one test's
    // settings cannot reach the next.
    savedActive_ = GraphicsHardwareActive;
    savedApi_ = GraphicsApiType;
    savedBackEnd9_ = Direct3D9BackEnd;
    savedBackEnd11_ = Direct3D11BackEnd;
    savedModel9_ = Direct3D9ModelBackEnd;
    savedModel11_ = Direct3D11ModelBackEnd;
    savedSettings_ = DrawSettings;
    savedTransforms_ = DrawTransforms;
    savedGraphServices_ = GraphHandleServices;
    savedDouble_ = GetMatrixDoublePrecisionFlag();

    // Hardware active with API 2 is what lets MV1InitModule start the module and send its calls to
    // the Direct3D11 table, which is the recording one; both graphics tables and the Direct3D9
    // model table are emptied.
    GraphicsHardwareActive = 1;
    GraphicsApiType = 2;
    Direct3D9BackEnd = GraphicsBackEndHooks{};
    Direct3D11BackEnd = GraphicsBackEndHooks{};
    Direct3D9ModelBackEnd = ModelBackEndHooks{};
    Direct3D11ModelBackEnd = RecordingTable();
    DrawSettings = DrawSettingsInfo{};
    // A view that holds everything: every plane passes every point.
    for (PlaneD& plane : DrawTransforms.frustumPlanes) plane = PlaneD{0.0, 0.0, 0.0, 1.0};
    // Single precision unless a case turns double precision on; FrameBehindTheCameraIsCulled turns
    // it on for one case and off again straight after its draw.
    SetMatrixDoublePrecisionFlag(0);
    g_calls.clear();
    g_tableName = "";
    g_beginChangesAddColor = false;
    g_flushInsideDraw = false;
    g_slotSeenInDraw = nullptr;
    g_flushResultInDraw = -2;
    // Reset before the module starts, because SemiTransparentDrawModes changes it and the module's
    // value would otherwise carry over.
    ModelModule.semiTransparentDrawMode = 0;
    // Counted before MV1InitModule, so TearDown's comparison after MV1TermModule also covers
    // blocks made by the start of the module.
    blocksBefore_ = GetMemoryBlockCount();
    ASSERT_EQ(MV1InitModule(), 0);
  }

  void TearDown() override {
    // Ended first, so that every model and base is gone before the block count is compared and
    // before the saved tables come back.
    MV1TermModule();
    // Every block the builder made went with the handles' delete callbacks
    // (the library heap keeps its blocks listed, out of the leak checker's sight).
    EXPECT_EQ(GetMemoryBlockCount(), blocksBefore_);
    ModelModule.semiTransparentDrawMode = 0;
    GraphicsHardwareActive = savedActive_;
    GraphicsApiType = savedApi_;
    Direct3D9BackEnd = savedBackEnd9_;
    Direct3D11BackEnd = savedBackEnd11_;
    Direct3D9ModelBackEnd = savedModel9_;
    Direct3D11ModelBackEnd = savedModel11_;
    DrawSettings = savedSettings_;
    DrawTransforms = savedTransforms_;
    GraphHandleServices = savedGraphServices_;
    SetMatrixDoublePrecisionFlag(savedDouble_);
  }

  // Two blank graphs, made on the software path (no device here) while the
  // model module believes a back end runs; the test ends the graph handles.
  static void MakeTwoSoftwareGraphs(int side, int* first, int* second) {
    // With the hardware flags off, graph creation takes the software path; they are set back
    // before returning so the model module keeps its view. The ASSERTs in this void helper only
    // leave the helper, which is why callers wrap it in ASSERT_NO_FATAL_FAILURE.
    GraphicsHardwareActive = 0;
    GraphicsApiType = 0;
    ResetGraphCreateSettings();
    ASSERT_EQ(InitializeGraphHandles(), 0);
    *first = MakeBlankGraph(side, side, 0);
    *second = MakeBlankGraph(side, side, 0);
    GraphicsHardwareActive = 1;
    GraphicsApiType = 2;
    ASSERT_GT(*first, 0);
    ASSERT_GT(*second, 0);
  }

  // A planes-of-the-view setting where only z >= 1 is in view: a box wholly
  // at z < 1 lies behind the camera.
  static void ViewFacingPositiveZ() {
    for (PlaneD& plane : DrawTransforms.frustumPlanes) plane = PlaneD{0.0, 0.0, 0.0, 1.0};
    // Plane 4 becomes 0x + 0y + 1z - 1, which is zero at z = 1; every other plane keeps 0, 0, 0, 1
    // and passes all points.
    DrawTransforms.frustumPlanes[4] = PlaneD{0.0, 0.0, 1.0, -1.0};
  }

  // Copies taken in SetUp and restored in TearDown, one for each global the harness or a test
  // changes.
  int savedActive_ = 0;
  int savedApi_ = 0;
  GraphicsBackEndHooks savedBackEnd9_{};
  GraphicsBackEndHooks savedBackEnd11_{};
  ModelBackEndHooks savedModel9_{};
  ModelBackEndHooks savedModel11_{};
  DrawSettingsInfo savedSettings_{};
  DrawTransformsInfo savedTransforms_{};
  GraphHandleHooks savedGraphServices_{};
  int savedDouble_ = 0;
  // Library block count before the module started; TearDown expects the same count after the
  // module ends.
  int blocksBefore_ = 0;
};

BaseSpec OneMesh() {
  // One root frame holding one mesh, and one material for that mesh to use.
  BaseSpec spec;
  spec.frames = {FrameSpec{}};
  spec.frames[0].meshes = {MeshSpec{}};
  spec.materials = {MaterialSpec{}};
  return spec;
}

// root(0) -> child(1) -> grandchild(2), and root -> second child(3); one
// mesh each (meshes 0, 1, 2, 3 in frame order).
BaseSpec SmallTree() {
  BaseSpec spec;
  // Frame 0 keeps the builder's default parent, which makes it the root; each other frame names a
  // parent with a lower index, as the builder requires.
  spec.frames.resize(4);
  spec.frames[1].parent = 0;
  spec.frames[2].parent = 1;
  spec.frames[3].parent = 0;
  for (FrameSpec& frame : spec.frames) frame.meshes = {MeshSpec{}};
  spec.materials = {MaterialSpec{}};
  return spec;
}

// ---- module ----------------------------------------------------------------------------

using ModelModuleTest = ModelTest;

TEST_F(ModelModuleTest, WithoutHardwareBackEndNothingIsRegistered) {
  struct Case {
    int active;
    int api;
  };
  // Each pair misses "active 1 with API 1 or 2": hardware off, no API, API without hardware, and
  // an API number past the two tables.
  const Case cases[] = {{0, 0}, {1, 0}, {0, 2}, {1, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "active " << c.active << " api " << c.api);
    // Ends the module that SetUp or the previous case started, so each MV1InitModule below runs
    // from a stopped module.
    MV1TermModule();
    g_calls.clear();
    GraphicsHardwareActive = c.active;
    GraphicsApiType = c.api;
    EXPECT_EQ(MV1InitModule(), 0);
    EXPECT_EQ(ModelModule.started, 0);
    EXPECT_EQ(HandleTypeTable[HANDLETYPE_MODELBASE].Initialized, 0);
    EXPECT_EQ(HandleTypeTable[HANDLETYPE_MODEL].Initialized, 0);
    // While the module has not started, rebuild and draw refuse with -1, a flush does nothing and
    // answers 0, and no base can be made because its handle type is not registered.
    EXPECT_EQ(MV1RebuildAllVertexBuffers(0), -1);
    EXPECT_EQ(MV1FlushPendingModelDraw(), 0);
    EXPECT_EQ(CreateModelBase(OneMesh()), -1);
    // A zeroed record that no handle owns; the draw refuses it before reading anything in it.
    Model stray{};
    EXPECT_EQ(MV1DrawModelNow(&stray), -1);
    EXPECT_EQ(MV1TermModule(), 0);
    // No case may reach the recording table, not even its terminate entry at the end.
    EXPECT_TRUE(g_calls.empty());
  }
}

TEST_F(ModelModuleTest, HardwareBackEndRegistersBothTypes) {
  // API 1 runs against the empty Direct3D9 table and API 2 against the recording one; both must
  // register the two handle types.
  for (int api : {1, 2}) {
    SCOPED_TRACE(api);
    MV1TermModule();
    GraphicsApiType = api;
    // Set to 5 first, so that the -1 values checked below show that the start writes these fields
    // rather than leaving them as they were.
    ModelModule.whiteGraph = ModelModule.blackGraph = ModelModule.toonGraph = ModelModule.greyRampGraph = 5;
    ASSERT_EQ(MV1InitModule(), 0);
    EXPECT_EQ(ModelModule.started, 1);
    const HandleTypeInfo& bases = HandleTypeTable[HANDLETYPE_MODELBASE];
    const HandleTypeInfo& models = HandleTypeTable[HANDLETYPE_MODEL];
    ASSERT_EQ(bases.Initialized, 1);
    ASSERT_EQ(models.Initialized, 1);
    // Both types are registered with room for 32768 records; HandlesAreValidatedByType relies on
    // an index of 40000 lying past that limit.
    EXPECT_EQ(bases.MaxCount, 32768);
    EXPECT_EQ(models.MaxCount, 32768);
    EXPECT_EQ(bases.RecordSize, static_cast<int>(sizeof(ModelBase)));
    EXPECT_EQ(models.RecordSize, static_cast<int>(sizeof(Model)));
    EXPECT_EQ(std::u16string(bases.NameUTF16), u"ModelBase");
    EXPECT_EQ(std::u16string(models.NameUTF16), u"Model");
    EXPECT_EQ(ModelModule.whiteGraph, -1);
    EXPECT_EQ(ModelModule.blackGraph, -1);
    EXPECT_EQ(ModelModule.toonGraph, -1);
    EXPECT_EQ(ModelModule.greyRampGraph, -1);
    // 89.5 degrees in radians.
    EXPECT_NEAR(ModelModule.loaderAngle, 1.562069680534925, 1e-12);
    // A second start changes nothing.
    EXPECT_EQ(MV1InitModule(), 0);
    // Answers 0 because the module is up and no base exists; on a stopped module the same call
    // answers -1.
    EXPECT_EQ(MV1RebuildAllVertexBuffers(0), 0);
  }
  // GraphicsApiType is still 2 here, so the end reaches the recording table; the end inside the
  // loop at API 1 went to the empty Direct3D9 table and logged nothing.
  MV1TermModule();
  EXPECT_EQ(HandleTypeTable[HANDLETYPE_MODELBASE].Initialized, 0);
  EXPECT_EQ(HandleTypeTable[HANDLETYPE_MODEL].Initialized, 0);
  EXPECT_EQ(ModelModule.started, 0);
  // The end let the API's table free its work data.
  EXPECT_EQ(g_calls.back(), "terminate");
}

// The base keeps its record while any use remains: its own handle and one
// per model; the last deletion frees it.
int g_baseCallbackResults[8];
int g_baseCallbackCount = 0;
// Wraps the real delete callback to keep its answers: the test expects 1 while a use of the base
// remains and 0 when the last use goes and the record is freed.
int CountingBaseCallback(HandleHeader* record) {
  const int result = MV1DeleteModelBaseRecord(record);
  // Only the first eight answers are kept, so the array cannot overrun, but the count keeps going
  // and shows extra calls.
  if (g_baseCallbackCount < 8) g_baseCallbackResults[g_baseCallbackCount] = result;
  ++g_baseCallbackCount;
  return result;
}

TEST_F(ModelModuleTest, BaseSharedByTwoModelsGoesWithTheSecondModel) {
  BaseSpec spec = OneMesh();
  spec.textures = {TextureSpec{}};
  const int base = CreateModelBase(spec);
  ASSERT_GT(base, 0);
  const int first = CreateModel(base);
  const int second = CreateModel(base);
  ASSERT_GT(first, 0);
  ASSERT_GT(second, 0);
  ModelBase* record = MV1GetModelBase(base);
  ASSERT_NE(record, nullptr);
  // Three uses: the base's own handle plus one for each of the two models; the models also form a
  // list from firstInstance to lastInstance.
  EXPECT_EQ(record->useCount, 3);
  EXPECT_EQ(record->instanceCount, 2);
  EXPECT_EQ(record->firstInstance, MV1GetModel(first));
  EXPECT_EQ(record->lastInstance, MV1GetModel(second));

  g_baseCallbackCount = 0;
  // Installed after the models exist; each deletion below reaches the base's callback, giving
  // three calls in all.
  HandleTypeTable[HANDLETYPE_MODELBASE].DeleteCallback = CountingBaseCallback;

  EXPECT_EQ(DestroyHandle(base), 0);
  // The user's handle is gone, but the lookup still answers the same record, because two models
  // still use it.
  EXPECT_EQ(MV1GetModelBase(base), record);
  EXPECT_EQ(DestroyHandle(first), 0);
  EXPECT_EQ(MV1GetModel(first), nullptr);
  ASSERT_EQ(MV1GetModelBase(base), record);
  EXPECT_EQ(record->instanceCount, 1);
  EXPECT_EQ(record->firstInstance, MV1GetModel(second));
  EXPECT_EQ(record->lastInstance, MV1GetModel(second));
  // The second model is now the head of the list, so it has no previous instance.
  EXPECT_EQ(MV1GetModel(second)->previousInstance, nullptr);
  EXPECT_EQ(DestroyHandle(second), 0);
  EXPECT_EQ(MV1GetModelBase(base), nullptr);

  ASSERT_EQ(g_baseCallbackCount, 3);
  EXPECT_EQ(g_baseCallbackResults[0], 1);
  EXPECT_EQ(g_baseCallbackResults[1], 1);
  // The third answer is the one that freed the record.
  EXPECT_EQ(g_baseCallbackResults[2], 0);
  // Each model released its buffers; the base released its own, then its
  // one triangle list, once it went.
  const std::vector<std::string> expected = {
      "releaseModel " + Num(first), "releaseModel " + Num(second), "releaseBase " + Num(base), "onDeleteBase",
      "releaseList 1"};
  EXPECT_EQ(g_calls, expected);
}

TEST_F(ModelModuleTest, LibraryEndLeavesNoModelOrLive2DHandle) {
  // The Live2D type is registered here only when nothing has registered it yet, and is
  // unregistered at the end under the same condition.
  const bool ownLive2DType = !HandleTypeTable[HANDLETYPE_LIVE2D_MODEL].Initialized;
  if (ownLive2DType) {
    // A record is the header plus 16 bytes, with room for 16 handles; no callbacks are given.
    ASSERT_EQ(RegisterHandleType(HANDLETYPE_LIVE2D_MODEL, static_cast<int>(sizeof(HandleHeader)) + 16, 16,
                                 nullptr, nullptr, nullptr, u"Live2DModel"),
              0);
  }
  // A model with animation slots, chunked blocks and derived blocks, on a base with a shape, rigid
  // bodies, a joint and a texture, so the deletion runs through every part the builder can make.
  ModelSpec withEverything;
  withEverything.animSlotCapacity = 2;
  withEverything.attachedAnimations = {{0}};
  withEverything.chunksPerBlock = 2;
  withEverything.derivedBlocks = true;
  BaseSpec spec = SmallTree();
  spec.shapeCount = 1;
  spec.rigidBodyCount = 2;
  spec.jointCount = 1;
  spec.textures = {TextureSpec{}};
  const int keptBase = CreateModelBase(spec);
  // A base that no model uses, so the end must also delete a base whose only use is its own
  // handle.
  const int lonelyBase = CreateModelBase(OneMesh());
  ASSERT_GT(keptBase, 0);
  ASSERT_GT(lonelyBase, 0);
  ASSERT_GT(CreateModel(keptBase, withEverything), 0);
  ASSERT_GT(CreateModel(keptBase, withEverything), 0);
  // The user deleted the base; its models still hold it.
  ASSERT_EQ(DestroyHandle(keptBase), 0);
  ASSERT_NE(MV1GetModelBase(keptBase), nullptr);
  // A Live2D handle that nothing else deletes; the end checks below expect it gone.
  ASSERT_GE(CreateHandle(HANDLETYPE_LIVE2D_MODEL, 0, -1), 0);

  // InstallModelSystem overwrites these three tables, so they are saved here and put back after
  // the library end has run.
  const GraphicsStartHooks savedStart = GraphicsStart;
  const LibraryComponentHooks savedComponents = LibraryComponents;
  const GraphicsStateHooks savedState = GraphicsStateServices;
  InstallModelSystem();
  EXPECT_EQ(LibraryComponents.startModelModule, &MV1InitModule);
  EXPECT_EQ(LibraryComponents.endModelModule, &MV1TermModule);
  EXPECT_EQ(GraphicsStateServices.flushPendingModelDraw, &MV1FlushPendingModelDraw);
  ASSERT_NE(GraphicsStart.deleteAllModels, nullptr);
  // The library's end: the model module ends, then graphics end deletes
  // what is left.
  EXPECT_EQ(LibraryComponents.endModelModule(), 0);
  // Run after the model module has ended, so deleteAllModels must work on a module that is already
  // stopped.
  EXPECT_EQ(GraphicsStart.deleteAllModels(), 0);
  GraphicsStart = savedStart;
  LibraryComponents = savedComponents;
  GraphicsStateServices = savedState;

  // No base, model or Live2D handle is left, and the base type is unregistered.
  EXPECT_EQ(HandleTypeTable[HANDLETYPE_MODELBASE].LiveCount, 0);
  EXPECT_EQ(HandleTypeTable[HANDLETYPE_MODEL].LiveCount, 0);
  EXPECT_EQ(HandleTypeTable[HANDLETYPE_LIVE2D_MODEL].LiveCount, 0);
  EXPECT_EQ(HandleTypeTable[HANDLETYPE_MODELBASE].Initialized, 0);
  if (ownLive2DType) UnregisterHandleType(HANDLETYPE_LIVE2D_MODEL);
}

TEST_F(ModelModuleTest, HandlesAreValidatedByType) {
  const int base = CreateModelBase(OneMesh());
  ASSERT_GT(base, 0);
  const int model = CreateModel(base);
  ASSERT_GT(model, 0);
  // A handle of one type is refused by the other type's lookup, even though both records are
  // alive.
  EXPECT_EQ(MV1GetModel(base), nullptr);
  EXPECT_EQ(MV1GetModelBase(model), nullptr);
  EXPECT_EQ(MV1GetModel(-1), nullptr);
  // Flipping one bit of the check number makes the handle stale, although its slot still holds a
  // live model.
  EXPECT_EQ(MV1GetModel(model ^ (1 << HANDLE_CHECK_SHIFT)), nullptr);  // another check number
  // Keeps the handle's type and check bits but puts 40000 in the index, past the 32768 records
  // registered.
  EXPECT_EQ(MV1GetModel((model & ~HANDLE_INDEX_MASK) | 40000), nullptr);  // slot beyond the maximum
  EXPECT_EQ(CreateModel(model), -1);
  // A base handle is refused where a model is needed; the model has one mesh, so mesh 1 and mesh
  // -1 are both out of range.
  EXPECT_EQ(MV1DecideMeshSemiTransparency(base, 0), -1);
  EXPECT_EQ(MV1DecideMeshSemiTransparency(model, 1), -1);
  EXPECT_EQ(MV1DecideMeshSemiTransparency(model, -1), -1);
  EXPECT_EQ(MV1DetachAnimationSlot(base, 0), -1);
  // Detach and both block frees check the handle's type before reading any index.
  EXPECT_EQ(MV1FreeDerivedBlock(base, -1, 0, 0, -1), -1);
  EXPECT_EQ(MV1FreeChunkedBlock(base, -1, -1), -1);
}

// A load job of a model handle: fills what the load brings, or fails (the
// handle goes when the load ends).
std::atomic<int> g_loadingHandle{-1};
std::atomic<int> g_loadFails{0};
void ModelLoadJob(AsyncLoadJob*) {
  // Read from the atomic because the job runs on a load thread, not on the thread that queued it.
  const int handle = g_loadingHandle;
  HandleHeader* record = GetHandleRecord(handle);
  if (g_loadFails) {
    // Marks the handle to go when its load ends, so EndHandleAsyncLoad deletes it.
    record->DeleteWhenLoaded = 1;
  } else {
    // The 42 only marks that the job ran; the lookup must show it, proving the lookup waited for
    // the job.
    reinterpret_cast<Model*>(record)->multiInstanceCopies = 42;
  }
  EndHandleAsyncLoad(handle);
}

TEST_F(ModelModuleTest, LookupFinishesAPendingLoadFirst) {
  // Cleared before the load system starts; StartAsyncLoadThreads then starts two load threads.
  AsyncLoadData.PresetThreadCountFlag = 0;
  ASSERT_EQ(InitializeAsyncLoad(GetCallingThreadId()), 0);
  ASSERT_EQ(StartAsyncLoadThreads(2), 0);
  const int base = CreateModelBase(OneMesh());
  // Case 0 is a load that succeeds and case 1 a load that fails; the job reads both globals when
  // it runs.
  for (int fails : {0, 1}) {
    SCOPED_TRACE(fails);
    const int model = CreateModel(base);
    ASSERT_GT(model, 0);
    g_loadingHandle = model;
    g_loadFails = fails;
    AsyncLoadJob* job = AllocateAsyncLoadJob(0);
    ASSERT_NE(job, nullptr);
    job->Function = ModelLoadJob;
    // Queued against the model handle, so the handle counts as loading until the job calls
    // EndHandleAsyncLoad.
    ASSERT_GE(QueueHandleAsyncLoadJob(job, &model, 1), 0);
    // Whether the job has run yet or not, the lookup sees its end.
    Model* record = MV1GetModel(model);
    if (fails) {
      // The failed load deleted the handle, so both the model lookup and the plain handle lookup
      // answer null.
      EXPECT_EQ(record, nullptr);
      EXPECT_EQ(GetHandleRecord(model), nullptr);
    } else {
      ASSERT_NE(record, nullptr);
      EXPECT_EQ(record->multiInstanceCopies, 42);
      // A load count of 0 shows the lookup waited for the load to end before answering.
      EXPECT_EQ(record->header.AsyncLoadCount, 0);
    }
  }
  // The failed model dropped its use of the base: the base's own and the
  // first model's remain.
  EXPECT_EQ(MV1GetModelBase(base)->useCount, 2);
  // Ends the load threads before TearDown ends the module and counts blocks.
  TerminateAsyncLoad();
}

TEST_F(ModelModuleTest, FixtureRefusesSpecsThatAreNotTrees) {
  // Four specs, each broken in one way: a parent listed after its child, a frame that is its own
  // parent, a mesh naming material 1 when only material 0 exists, and a material naming texture 0
  // when there are no textures.
  BaseSpec parentAfter = SmallTree();
  parentAfter.frames[1].parent = 2;
  BaseSpec selfParent = SmallTree();
  selfParent.frames[2].parent = 2;
  BaseSpec badMaterial = OneMesh();
  badMaterial.frames[0].meshes[0].material = 1;
  BaseSpec badTexture = OneMesh();
  badTexture.materials[0].texture = 0;
  for (const BaseSpec* spec : {&parentAfter, &selfParent, &badMaterial, &badTexture}) {
    EXPECT_EQ(CreateModelBase(*spec), -1);
  }
  // A refused spec leaves no base handle behind.
  EXPECT_EQ(HandleTypeTable[HANDLETYPE_MODELBASE].LiveCount, 0);
}

// ---- dispatch -----------------------------------------------------------------------------

int Answer9() { return 9; }
// 9 and 11 are markers: each terminate answer shows which table ran.
int Answer11() { return 11; }

TEST_F(ModelModuleTest, DispatchFollowsTheApiSelector) {
  // The Direct3D9 table also records, so a release logs the same line under either API and only
  // the terminate answer tells the tables apart.
  Direct3D9ModelBackEnd = RecordingTable();
  Direct3D9ModelBackEnd.terminateModelBackEnd = Answer9;
  Direct3D11ModelBackEnd.terminateModelBackEnd = Answer11;
  struct Case {
    int api;
    int expected;  // the answer of the table that runs; 0 without one
  };
  // API 1 chooses the Direct3D9 table and API 2 the Direct3D11 table; any other value, including
  // 0, 3 and -1, reaches no table and answers 0.
  const Case cases[] = {{1, 9}, {2, 11}, {0, 0}, {3, 0}, {-1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.api);
    GraphicsApiType = c.api;
    g_calls.clear();
    EXPECT_EQ(MV1TerminateModelBackEnd(), c.expected);
    // A release has no result to check, so its log line shows whether any table ran.
    MV1ReleaseModelVertexBuffers(77);
    if (c.expected != 0) {
      EXPECT_EQ(g_calls, std::vector<std::string>{"releaseModel 77"});
    } else {
      EXPECT_TRUE(g_calls.empty());
    }
  }
  // A present entry answers its own result; a null one answers 0.
  GraphicsApiType = 2;
  // The 7 is RecCreateShapes's own answer; once the entry is null, the same call answers 0
  // instead.
  EXPECT_EQ(MV1CreateShapeVertexBuffers(5, 1), 7);
  Direct3D11ModelBackEnd.createShapeVertexBuffers = nullptr;
  Direct3D11ModelBackEnd.drawMesh = nullptr;
  EXPECT_EQ(MV1CreateShapeVertexBuffers(5, 1), 0);
  // With drawMesh null, the call reaches no hook, so the null mesh is never read.
  MV1DrawMesh(nullptr, -1);
}

// ---- change flags ----------------------------------------------------------------------

using ModelFlagsTest = ModelTest;

// Lists the frames whose draw-material change flag is set, in index order.
std::vector<int> DirtyFrames(const Model* model) {
  std::vector<int> out;
  for (int i = 0; i < model->base->frameCount; ++i) {
    if (MV1IsChanged(&model->frames[i].drawMaterialChange)) out.push_back(i);
  }
  return out;
}

// The same list for meshes, by index in the model's mesh array.
std::vector<int> DirtyMeshes(const Model* model) {
  std::vector<int> out;
  for (int i = 0; i < model->base->meshCount; ++i) {
    if (MV1IsChanged(&model->meshes[i].drawMaterialChange)) out.push_back(i);
  }
  return out;
}

TEST_F(ModelFlagsTest, OneSetDirtiesTheSubtreeAndARefreshCleansIt) {
  const int model = CreateModel(CreateModelBase(SmallTree()));
  Model* m = MV1GetModel(model);
  ASSERT_NE(m, nullptr);
  // A new model is dirty as a whole; the first refresh cleans every word.
  ASSERT_EQ(DirtyFrames(m), (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(MV1RefreshDrawMaterial(&m->frames[0], nullptr), 0);
  for (int i = 0; i < m->changeFlagBytes / 4; ++i) EXPECT_EQ(m->changeFlags[i], 0u) << i;

  m->frames[1].drawMaterial.opacity = 0.5f;
  // Setting frame 1 raises frame 1 and its child, frame 2, and the meshes of both; the root and
  // its other child, frame 3, stay clean.
  EXPECT_EQ(MV1SetChangeFlags(&m->frames[1].drawMaterialChange), 0);
  EXPECT_EQ(DirtyFrames(m), (std::vector<int>{1, 2}));
  EXPECT_EQ(DirtyMeshes(m), (std::vector<int>{1, 2}));

  // Refreshing from the grandchild climbs to the highest dirty frame.
  EXPECT_EQ(MV1RefreshDrawMaterial(&m->frames[2], nullptr), 0);
  EXPECT_TRUE(DirtyFrames(m).empty());
  EXPECT_TRUE(DirtyMeshes(m).empty());
  // The 0.5 set on frame 1 reaches frame 2 and frame 2's mesh, while frame 3, on another branch,
  // keeps the default 1.0.
  EXPECT_EQ(m->frames[2].effective.opacity, 0.5f);
  EXPECT_EQ(m->meshes[2].effective.opacity, 0.5f);
  EXPECT_EQ(m->frames[3].effective.opacity, 1.0f);

  // The matrix flags are a set of their own.
  EXPECT_EQ(MV1SetChangeFlags(&m->frames[0].matrixChange), 0);
  EXPECT_TRUE(DirtyFrames(m).empty());
  for (int i = 0; i < 4; ++i) EXPECT_EQ(MV1IsChanged(&m->frames[i].matrixChange), 1) << i;
  // Clearing at frame 1 clears frame 1 and its child, frame 2; the root and frame 3 stay set.
  EXPECT_EQ(MV1ClearChangeFlags(&m->frames[1].matrixChange), 0);
  EXPECT_EQ(MV1IsChanged(&m->frames[0].matrixChange), 1);
  EXPECT_EQ(MV1IsChanged(&m->frames[1].matrixChange), 0);
  EXPECT_EQ(MV1IsChanged(&m->frames[2].matrixChange), 0);
  EXPECT_EQ(MV1IsChanged(&m->frames[3].matrixChange), 1);
}

TEST_F(ModelFlagsTest, SubtreeAcrossWordBoundaries) {
  // A root with 40 leaf frames: the root's mask runs over bits 1 to 41,
  // two words.
  BaseSpec spec;
  // Frame 0 is the root and frames 1 to 40 are its children; only frame 40 has a mesh, which makes
  // it mesh 0.
  spec.frames.resize(41);
  for (int i = 1; i < 41; ++i) spec.frames[i].parent = 0;
  spec.frames[40].meshes = {MeshSpec{}};
  spec.materials = {MaterialSpec{}};
  const int model = CreateModel(CreateModelBase(spec));
  Model* m = MV1GetModel(model);
  ASSERT_NE(m, nullptr);
  // The first refresh clears the flags every new model starts with, so the set below is the only
  // change.
  ASSERT_EQ(MV1RefreshDrawMaterial(&m->frames[0], nullptr), 0);
  ASSERT_TRUE(DirtyFrames(m).empty());
  ASSERT_EQ(MV1SetChangeFlags(&m->frames[0].drawMaterialChange), 0);
  // Setting the root raises all 41 frames across the word boundary, plus the one mesh.
  EXPECT_EQ(DirtyFrames(m).size(), 41u);
  EXPECT_EQ(DirtyMeshes(m), std::vector<int>{0});
  ASSERT_EQ(MV1ClearChangeFlags(&m->frames[0].drawMaterialChange), 0);
  EXPECT_TRUE(DirtyFrames(m).empty());
  EXPECT_TRUE(DirtyMeshes(m).empty());
  // A null flag or frame is refused with -1.
  EXPECT_EQ(MV1SetChangeFlags(nullptr), -1);
  EXPECT_EQ(MV1ClearChangeFlags(nullptr), -1);
  EXPECT_EQ(MV1RefreshDrawMaterial(nullptr, nullptr), -1);
}

// ---- inheritance --------------------------------------------------------------------

using ModelInheritanceTest = ModelTest;

TEST_F(ModelInheritanceTest, HiddenFrameHidesItsSubtree) {
  const int model = CreateModel(CreateModelBase(SmallTree()));
  Model* m = MV1GetModel(model);
  ASSERT_NE(m, nullptr);
  // Frame 2 and its mesh are asked to be visible, but they sit under frame 1, so their effective
  // state is hidden and only meshes 0 and 3 are drawn.
  m->frames[1].drawMaterial.visible = 0;
  m->frames[2].drawMaterial.visible = 1;
  m->meshes[2].drawMaterial.visible = 1;
  ASSERT_EQ(MV1DrawModelNow(m), 0);
  EXPECT_EQ(DrawnMeshes(), (std::vector<int>{0, 3}));
  EXPECT_EQ(m->frames[2].effective.visible, 0);
  EXPECT_EQ(m->meshes[2].effective.visible, 0);
  // The model's own state is the root of it all.
  g_calls.clear();
  m->drawMaterial.visible = 0;
  // Both the whole-model bit in the first flag word and the root's set are raised, so the next
  // draw takes up the model's own visibility.
  m->changeFlags[0] |= MODEL_CHANGE_WHOLE_MODEL;
  MV1SetChangeFlags(&m->frames[0].drawMaterialChange);
  ASSERT_EQ(MV1DrawModelNow(m), 0);
  EXPECT_TRUE(DrawnMeshes().empty());
}

TEST_F(ModelInheritanceTest, ColourScaleAndOpacityMultiplyDownTheTree) {
  struct Case {
    const char* name;
    bool parentUsed;
    bool childUsed;
    bool expectUsed;
    float expectDiffuseRed;
    float expectDiffuseAlpha;
  };
  // Parent scales 0.5 (diffuse alpha 0.25), child scales 0.5 (diffuse alpha
  // 0.75); a scale not in use leaves the other side's as it is.
  const Case cases[] = {
      {"parent only", true, false, true, 0.5f, 0.25f},
      {"both", true, true, true, 0.25f, 0.1875f},
      {"child only", false, true, true, 0.5f, 0.75f},
      {"neither", false, false, false, 0.5f, 0.75f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int model = CreateModel(CreateModelBase(SmallTree()));
    Model* m = MV1GetModel(model);
    ASSERT_NE(m, nullptr);
    DrawMaterialState& parent = m->frames[1].drawMaterial;
    DrawMaterialState& child = m->frames[2].drawMaterial;
    // Every scale entry starts at 0.5; the diffuse alpha entries are then given different values
    // so the case table can tell which side they came from.
    for (int i = 0; i < MODEL_SCALE_COUNT; ++i) parent.colorScale[i] = child.colorScale[i] = 0.5f;
    parent.colorScale[MODEL_SCALE_DIFFUSE + 3] = 0.25f;
    child.colorScale[MODEL_SCALE_DIFFUSE + 3] = 0.75f;
    parent.colorScaleUsed = c.parentUsed;
    child.colorScaleUsed = c.childUsed;
    parent.opacity = 0.5f;
    child.opacity = 0.5f;
    // The refresh starts at the root so that both frames' effective states are rebuilt from their
    // parents.
    ASSERT_EQ(MV1RefreshDrawMaterial(&m->frames[0], nullptr), 0);
    const DrawMaterialState& got = m->frames[2].effective;
    EXPECT_EQ(got.colorScaleUsed, c.expectUsed ? 1 : 0);
    EXPECT_EQ(got.colorScale[MODEL_SCALE_DIFFUSE], c.expectDiffuseRed);
    EXPECT_EQ(got.colorScale[MODEL_SCALE_DIFFUSE + 3], c.expectDiffuseAlpha);
    if (c.parentUsed && !c.childUsed) {
      // With only the parent in use, the grandchild's scale block equals frame 1's effective block
      // byte for byte.
      EXPECT_EQ(std::memcmp(got.colorScale, m->frames[1].effective.colorScale, sizeof(got.colorScale)), 0);
    }
    // Opacity multiplies whether or not the scales are in use: 0.5 × 0.5 = 0.25 in every case.
    EXPECT_EQ(got.opacity, 0.25f);
    // The grandchild's mesh takes the grandchild's scale when that is in
    // use, else keeps its own (1.0).
    EXPECT_EQ(m->meshes[2].effective.colorScale[MODEL_SCALE_DIFFUSE + 3], c.expectUsed ? c.expectDiffuseAlpha : 1.0f);
    EXPECT_EQ(m->meshes[2].effective.opacity, 0.25f);
    // Each case makes its own base and model; DeleteAllModelBases frees the base once the model's
    // handle is gone.
    DestroyHandle(model);
    MV1DeleteAllModelBases();
  }
}

TEST_F(ModelInheritanceTest, WalkReachesTheBottomOfAVeryDeepTree) {
  // 1,100 levels, each a frame continuing the chain (the first child) and a
  // leaf (its sibling): the walk holds one pending leaf per level.
  constexpr int kLevels = 1100;
  BaseSpec spec;
  // 1 + 2 × 1100 = 2201 frames. Level 0 puts frames 1 and 2 under the root; level 1 puts frames 3
  // and 4 under frame 1, and so on. The last level adds chain frame 2199 and leaf frame 2200.
  spec.frames.resize(1 + 2 * kLevels);
  for (int level = 0; level < kLevels; ++level) {
    const int parent = level == 0 ? 0 : 1 + 2 * (level - 1);
    spec.frames[1 + 2 * level].parent = parent;
    spec.frames[2 + 2 * level].parent = parent;
  }
  // Only the last leaf, frame 2200, has a mesh, so mesh 0 sits at the bottom of the tree.
  spec.frames.back().meshes = {MeshSpec{}};
  spec.materials = {MaterialSpec{}};
  const int model = CreateModel(CreateModelBase(spec));
  Model* m = MV1GetModel(model);
  ASSERT_NE(m, nullptr);
  // The 0.5 is set on the model itself, so it has to pass through all 1,100 levels to reach frame
  // 2200 and its mesh.
  m->drawMaterial.opacity = 0.5f;
  ASSERT_EQ(MV1RefreshDrawMaterial(&m->frames[0], nullptr), 0);
  EXPECT_EQ(m->frames[2 * kLevels - 1].effective.opacity, 0.5f);
  EXPECT_EQ(m->frames[2 * kLevels].effective.opacity, 0.5f);
  EXPECT_EQ(m->meshes[0].effective.opacity, 0.5f);
  EXPECT_EQ(m->meshes[0].effective.visible, 1);
}

// ---- semi-transparency ---------------------------------------------------------------

TEST_F(ModelInheritanceTest, SemiTransparencyDecision) {
  struct Case {
    const char* name;
    void (*change)(Model* m);
    int expected;
  };
  // Each case starts from an opaque mesh whose material uses texture 0, changes one thing, and
  // gives the expected decision: 1 for semi-transparent, 0 for opaque.
  const Case cases[] = {
      {"opaque", [](Model*) {}, 0},
      {"diffuse alpha scale 0.999",
       [](Model* m) {
         m->meshes[0].drawMaterial.colorScaleUsed = 1;
         m->meshes[0].drawMaterial.colorScale[MODEL_SCALE_DIFFUSE + 3] = 0.999f;
       },
       1},
      {"red scale only",
       [](Model* m) {
         m->meshes[0].drawMaterial.colorScaleUsed = 1;
         // Only the diffuse alpha entry counts: scaling red alone leaves the mesh opaque.
         m->meshes[0].drawMaterial.colorScale[MODEL_SCALE_DIFFUSE] = 0.5f;
       },
       0},
      {"blend mode override 2", [](Model* m) { m->meshes[0].blendModeOverride = 2; }, 1},
      {"material blend mode 0", [](Model* m) { m->materials[0].blendMode = 0; }, 1},
      {"blend parameter 254", [](Model* m) { m->materials[0].blendParam = 254; }, 1},
      {"override back to 255",
       [](Model* m) {
         m->materials[0].blendParam = 100;
         // The mesh's override replaces the material's blend parameter, so 255 makes the mesh
         // opaque again.
         m->meshes[0].blendParamOverride = 255;
       },
       0},
      {"material diffuse alpha 0.5", [](Model* m) { m->materials[0].diffuse[3] = 0.5f; }, 1},
      {"vertex colours without alpha",
       [](Model* m) {
         // With vertex colours in use, the material's diffuse alpha of 0.5 no longer counts; only
         // the vertex colours' alpha does.
         m->base->meshes[0].useVertexColor = 1;
         m->materials[0].diffuse[3] = 0.5f;
       },
       0},
      {"vertex colours with alpha",
       [](Model* m) {
         m->base->meshes[0].useVertexColor = 1;
         m->base->meshes[0].vertexColorHasAlpha = 1;
       },
       1},
      {"opacity 0.999", [](Model* m) { m->meshes[0].drawMaterial.opacity = 0.999f; }, 1},
      {"texture with alpha", [](Model* m) { m->base->textures[0].hasAlpha = 1; }, 1},
      {"user graph without alpha over it",
       [](Model* m) {
         m->base->textures[0].hasAlpha = 1;
         // With a user graph set on the texture, the base texture's alpha no longer counts, and
         // this case expects opaque.
         m->textures[0].userGraphSet = 1;
       },
       0},
      {"replacement with alpha",
       [](Model* m) {
         m->textures[0].replaced = 1;
         m->textures[0].replacementHasAlpha = 1;
       },
       1},
      {"separate alpha image with alpha",
       [](Model* m) {
         m->base->textures[0].alphaFromSeparateImage = 1;
         m->base->textures[0].alphaImageHasAlpha = 1;
       },
       1},
      {"separate alpha image without alpha",
       [](Model* m) {
         m->base->textures[0].hasAlpha = 1;
         // With the alpha taken from a separate image, it is that image's alpha that counts, not
         // the texture's own.
         m->base->textures[0].alphaFromSeparateImage = 1;
       },
       0},
      {"texture index past the model's textures", [](Model* m) { m->materials[0].diffuseTexture = 1; }, 1},
  };
  BaseSpec spec = OneMesh();
  // One texture, used by material 0, so the texture cases have a texture to change.
  spec.textures = {TextureSpec{}};
  spec.materials[0].texture = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int model = CreateModel(CreateModelBase(spec));
    Model* m = MV1GetModel(model);
    ASSERT_NE(m, nullptr);
    c.change(m);
    EXPECT_EQ(MV1DecideMeshSemiTransparency(model, 0), c.expected);
    // Every decision marks the mesh as decided, whatever the answer.
    EXPECT_EQ(m->meshes[0].semiTransDecided, 1);
    DestroyHandle(model);
    MV1DeleteAllModelBases();
  }
}

TEST_F(ModelInheritanceTest, SemiTransparencyIsKeptUntilTheMaterialChanges) {
  const int model = CreateModel(CreateModelBase(OneMesh()));
  Model* m = MV1GetModel(model);
  ASSERT_NE(m, nullptr);
  // The first decision is kept; the opacity change alone does not reopen it.
  ASSERT_EQ(MV1DecideMeshSemiTransparency(model, 0), 0);
  m->meshes[0].drawMaterial.opacity = 0.5f;
  EXPECT_EQ(MV1DecideMeshSemiTransparency(model, 0), 0);  // not told of the change
  MV1SetChangeFlags(&m->meshes[0].drawMaterialChange);
  // Once the mesh's flag is set, the decision runs again and clears the flag.
  EXPECT_EQ(MV1DecideMeshSemiTransparency(model, 0), 1);
  EXPECT_EQ(MV1IsChanged(&m->meshes[0].drawMaterialChange), 0);
}

// ---- draw of one model ---------------------------------------------------------------

using ModelDrawTest = ModelTest;

// One frame with four meshes of materials 2, 0, 2, 1; material 0 is
// semi-transparent.
BaseSpec FourMeshes(bool sortByMaterial) {
  // MeshSpec's first field is the material index. Material 0's diffuse alpha of 0.5 makes mesh 1
  // the only semi-transparent mesh.
  BaseSpec spec;
  spec.frames = {FrameSpec{}};
  spec.frames[0].meshes = {MeshSpec{2}, MeshSpec{0}, MeshSpec{2}, MeshSpec{1}};
  spec.materials.resize(3);
  spec.materials[0].diffuseAlpha = 0.5f;
  spec.sortByMaterial = sortByMaterial;
  return spec;
}

TEST_F(ModelDrawTest, ListOrder) {
  struct Case {
    const char* name;
    bool sort;
    std::vector<int> expected;
  };
  const Case cases[] = {
      // Sorted: materials 0, 1, 2, 2; the two meshes of material 2 in frame
      // order; the semi-transparent mesh of material 0 is not deferred.
      {"by material", true, {1, 3, 0, 2}},
      {"opaque first", false, {0, 2, 3, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_calls.clear();
    const int model = CreateModel(CreateModelBase(FourMeshes(c.sort)));
    ASSERT_EQ(MV1DrawModelNow(MV1GetModel(model)), 0);
    EXPECT_EQ(DrawnMeshes(), c.expected);
    // Sorting by material decides nothing about transparency.
    EXPECT_EQ(MV1GetModel(model)->meshes[1].semiTransDecided, c.sort ? 0 : 1);
    DestroyHandle(model);
    MV1DeleteAllModelBases();
  }
}

TEST_F(ModelDrawTest, SemiTransparentDrawModes) {
  // Meshes: 0 opaque, 1 semi-transparent drawn late, 2 semi-transparent, 3 opaque.
  BaseSpec spec;
  spec.frames = {FrameSpec{}};
  // Meshes 0 and 3 use material 0, which is opaque; meshes 1 and 2 use material 1, whose blend
  // parameter of 128 makes them semi-transparent.
  spec.frames[0].meshes = {MeshSpec{0}, MeshSpec{1}, MeshSpec{1}, MeshSpec{0}};
  spec.frames[0].meshes[1].lateDraw = true;
  spec.materials.resize(2);
  spec.materials[1].blendParam = 128;
  struct Case {
    int mode;
    std::vector<int> expected;
  };
  // Mode 0 draws opaque meshes, then semi-transparent ones, with the late mesh 1 last; mode 1
  // draws only the semi-transparent ones; mode 2 draws only the opaque ones.
  const Case cases[] = {{0, {0, 3, 2, 1}}, {1, {2, 1}}, {2, {0, 3}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    g_calls.clear();
    const int model = CreateModel(CreateModelBase(spec));
    ModelModule.semiTransparentDrawMode = c.mode;
    ASSERT_EQ(MV1DrawModelNow(MV1GetModel(model)), 0);
    EXPECT_EQ(DrawnMeshes(), c.expected);
    // Every list was built, drawn or not.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(MV1GetModel(model)->meshes[i].semiTransDecided, 1) << i;
    DestroyHandle(model);
    MV1DeleteAllModelBases();
  }
}

TEST_F(ModelDrawTest, CallsInOrderWithTheAddColourPutBack) {
  // Without shapes the draw begins at once; with two shapes the shape refresh is logged first,
  // before begin.
  for (int shapes : {0, 2}) {
    SCOPED_TRACE(shapes);
    g_calls.clear();
    BaseSpec spec = SmallTree();
    spec.shapeCount = shapes;
    const int model = CreateModel(CreateModelBase(spec));
    Model* m = MV1GetModel(model);
    ASSERT_NE(m, nullptr);
    // Set to 5 to check that the draw resets it: the check below expects 0 afterwards.
    m->multiInstanceCopies = 5;
    // The caller's add colour is 1, 2, 3; RecBegin changes it to 200, 100, 50, and the draw must
    // put back 1, 2, 3.
    DrawSettings.addColor[0] = 1;
    DrawSettings.addColor[1] = 2;
    DrawSettings.addColor[2] = 3;
    g_beginChangesAddColor = true;
    ASSERT_EQ(MV1DrawModelNow(m), 0);
    std::vector<std::string> expected;
    if (shapes) expected.push_back("shapes");
    expected.insert(expected.end(), {"begin", "mesh 0 list -1", "mesh 1 list -1", "mesh 2 list -1",
                                     "mesh 3 list -1", "end"});
    EXPECT_EQ(DrawCalls(), expected);
    if (shapes) {
      // The shape refresh gets the model's handle.
      EXPECT_EQ(g_calls[0], "shapes " + Num(model));
    }
    EXPECT_EQ(g_calls[shapes ? 1 : 0], "begin " + Num(model));
    int red = 0, green = 0, blue = 0;
    GetAddColorRGB(&red, &green, &blue);
    EXPECT_EQ(red, 1);
    EXPECT_EQ(green, 2);
    EXPECT_EQ(blue, 3);
    EXPECT_EQ(m->multiInstanceCopies, 0);
    DestroyHandle(model);
    MV1DeleteAllModelBases();
  }
}

TEST_F(ModelDrawTest, FrameBehindTheCameraIsCulled) {
  // Only z >= 1 is in view. Frame 0 sits at z = 10, frame 1 at z = -10;
  // both boxes span +-1 around their frame.
  struct Case {
    const char* name;
    bool multiInstance;
    bool neverCull;
    bool doublePrecisionInFront;  // the double matrix puts frame 1 at z = 10
    std::vector<int> expected;
  };
  // Multi-instance drawing, the frame's never-cull flag, and a double-precision matrix that moves
  // frame 1 in front each keep frame 1 from being culled.
  const Case cases[] = {
      {"culled", false, false, false, {0}},
      {"several instances at a time", true, false, false, {0, 1}},
      {"never cull", false, true, false, {0, 1}},
      {"double-precision matrix", false, false, true, {0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_calls.clear();
    ViewFacingPositiveZ();
    BaseSpec spec;
    spec.frames.resize(2);
    for (FrameSpec& frame : spec.frames) frame.meshes = {MeshSpec{}};
    spec.frames[0].position = Vec3F{0.0f, 0.0f, 10.0f};
    spec.frames[1].position = Vec3F{0.0f, 0.0f, -10.0f};
    spec.frames[1].neverCull = c.neverCull;
    spec.multiInstance = c.multiInstance;
    spec.materials = {MaterialSpec{}};
    const int model = CreateModel(CreateModelBase(spec));
    Model* m = MV1GetModel(model);
    ASSERT_NE(m, nullptr);
    if (c.doublePrecisionInFront) {
      SetMatrixDoublePrecisionFlag(1);
      // Row 2, column 3 is the z translation here: frame 1 is placed at z = 10, and only the
      // double matrix says so.
      m->frames[1].localToWorldD.m[2][3] = 10.0;
    }
    ASSERT_EQ(MV1DrawModelNow(m), 0);
    // Turned off right after the draw, so the rest of the test and the next case use single
    // precision.
    SetMatrixDoublePrecisionFlag(0);
    EXPECT_EQ(DrawnMeshes(), c.expected);
    DestroyHandle(model);
    MV1DeleteAllModelBases();
  }
}

TEST_F(ModelDrawTest, FlushEmptiesTheSlotBeforeDrawing) {
  // An empty slot flushes to nothing: answer 0 and no call logged.
  EXPECT_EQ(MV1FlushPendingModelDraw(), 0);
  EXPECT_TRUE(g_calls.empty());
  const int model = CreateModel(CreateModelBase(OneMesh()));
  Model* m = MV1GetModel(model);
  ASSERT_NE(m, nullptr);
  ModelModule.pendingDraw = m;
  g_flushInsideDraw = true;
  EXPECT_EQ(MV1FlushPendingModelDraw(), 0);
  // The flush empties the slot before drawing, so the flush nested in the draw finds nothing and
  // answers 0; the log shows one draw, not two.
  EXPECT_EQ(g_slotSeenInDraw, nullptr);
  EXPECT_EQ(g_flushResultInDraw, 0);
  EXPECT_EQ(DrawCalls(), (std::vector<std::string>{"begin", "mesh 0 list -1", "end"}));
  EXPECT_EQ(ModelModule.pendingDraw, nullptr);

  // A model deleted while waiting is never drawn.
  ModelModule.pendingDraw = m;
  // Deleting the model clears the slot that still points at it.
  DestroyHandle(model);
  EXPECT_EQ(ModelModule.pendingDraw, nullptr);
}

TEST_F(ModelDrawTest, WorkBufferGrowsToTheLargestModel) {
  BaseSpec large;
  large.frames = {FrameSpec{}};
  large.frames[0].meshes.resize(6);
  large.materials = {MaterialSpec{}};
  const int small = CreateModel(CreateModelBase(OneMesh()));
  const int big = CreateModel(CreateModelBase(large));
  ASSERT_EQ(MV1DrawModelNow(MV1GetModel(small)), 0);
  // The work buffer grows to the mesh count of the largest model drawn: 1, then 6, and it does not
  // shrink for the later one-mesh model.
  EXPECT_EQ(ModelModule.drawWorkCapacity, 1);
  ASSERT_EQ(MV1DrawModelNow(MV1GetModel(big)), 0);
  EXPECT_EQ(ModelModule.drawWorkCapacity, 6);
  ASSERT_EQ(MV1DrawModelNow(MV1GetModel(small)), 0);
  EXPECT_EQ(ModelModule.drawWorkCapacity, 6);
  // The draws log meshes 0, then 0 to 5, then 0, in that order.
  EXPECT_EQ(DrawnMeshes(), (std::vector<int>{0, 0, 1, 2, 3, 4, 5, 0}));
  // Ending the module frees the work buffer and sets its capacity back to 0.
  MV1TermModule();
  EXPECT_EQ(ModelModule.drawWork, nullptr);
  EXPECT_EQ(ModelModule.drawWorkCapacity, 0);
}

// Frames that hold more meshes than their base counts (inconsistent data)
// would fill the draw's work lists past their end: such a model is not
// drawn, not even begun, and the log says why. Four frames of one mesh each
// against a base that counts three.
TEST_F(ModelDrawTest, FramesHoldingMoreMeshesThanTheirBaseAreNotDrawn) {
  std::filesystem::path folder;
  WCHAR oldFolder[1024] = {};
  // The library log goes to a fresh folder made from this template; oldFolder keeps the previous
  // folder so LeaveLogFolder can put it back.
  ASSERT_NO_FATAL_FAILURE(memory_test::EnterLogFolder("/tmp/mdmodel_test_XXXXXX", folder, oldFolder));
  Model* m = MV1GetModel(CreateModel(CreateModelBase(SmallTree())));
  ASSERT_NE(m, nullptr);
  // The base now counts three meshes while its frames still hold four.
  m->base->meshCount = 3;
  EXPECT_EQ(MV1DrawModelNow(m), -1);
  // Set back at once so that the draw below sees the count its frames hold.
  m->base->meshCount = 4;
  const std::string log = memory_test::ReadLogFile(folder);
  // The log is read, then the old folder is put back, before anything is checked.
  memory_test::LeaveLogFolder(folder, oldFolder);
  EXPECT_TRUE(g_calls.empty());
  EXPECT_NE(log.find("MV1DrawModelNow: the frames of the model hold more meshes than its base"), std::string::npos)
      << log;

  // Counted right, the model draws.
  EXPECT_EQ(MV1DrawModelNow(m), 0);
  EXPECT_EQ(DrawnMeshes(), (std::vector<int>{0, 1, 2, 3}));
}

int g_movieUpdates[4];
int g_movieUpdateCount = 0;
int RecordMovieUpdate(int movie, int flag) {
  // Encodes each update as movie × 10 + flag, so movie 3 with flag 0 gives 30; only the first four
  // updates are kept, but the count keeps going.
  if (g_movieUpdateCount < 4) g_movieUpdates[g_movieUpdateCount] = movie * 10 + flag;
  ++g_movieUpdateCount;
  return 0;
}

TEST_F(ModelDrawTest, MovieTextureAdvancesBeforeTheDraw) {
  // Graphs made on the software path, then used as the model's texture.
  int movieGraph = -1, stillGraph = -1;
  ASSERT_NO_FATAL_FAILURE(MakeTwoSoftwareGraphs(8, &movieGraph, &stillGraph));
  // Gives the first graph movie 3 as its source, so drawing with it asks for that movie to
  // advance.
  LookupGraphRecord(movieGraph, 0)->source->movie = 3;

  BaseSpec spec = OneMesh();
  spec.textures = {TextureSpec{}, TextureSpec{}, TextureSpec{}};
  const int model = CreateModel(CreateModelBase(spec));
  Model* m = MV1GetModel(model);
  ASSERT_NE(m, nullptr);
  m->textures[0].userGraphSet = 1;
  m->textures[0].userGraph = stillGraph;
  // Texture 1 names the movie graph but has no user graph set, so the draw ignores it; texture 0's
  // graph has no movie.
  m->textures[1].userGraph = movieGraph;  // not set: not the texture's
  m->textures[2].userGraphSet = 1;
  m->textures[2].userGraph = movieGraph;
  GraphHandleServices.updateMovieFrame = RecordMovieUpdate;
  g_movieUpdateCount = 0;
  ASSERT_EQ(MV1DrawModelNow(m), 0);
  // Only texture 2 leads to an update, exactly once: movie 3 with flag 0, logged as 30.
  ASSERT_EQ(g_movieUpdateCount, 1);
  EXPECT_EQ(g_movieUpdates[0], 30);

  // The models end while the graphs they name still exist; the movie is set back to -1 before the
  // test ends the graph handles it started.
  MV1TermModule();
  LookupGraphRecord(movieGraph, 0)->source->movie = -1;
  TerminateGraphHandles();
}

TEST_F(ModelDrawTest, ReleaseAndRebuildVisitEveryBaseAndModel) {
  const int first = CreateModelBase(OneMesh());
  const int second = CreateModelBase(SmallTree());
  const int a = CreateModel(first);
  const int b = CreateModel(second);
  const int c = CreateModel(second);
  ASSERT_GT(c, 0);
  ModelModule.pendingDraw = MV1GetModel(a);
  // The pending draw of model a runs first (begin, mesh, end); then the bases release in creation
  // order, then the models do.
  EXPECT_EQ(MV1ReleaseAllVertexBuffers(), 0);
  const std::vector<std::string> released = {
      "begin " + Num(a),         "mesh 0 list -1",          "end",
      "releaseBase " + Num(first), "releaseBase " + Num(second), "releaseModel " + Num(a),
      "releaseModel " + Num(b),  "releaseModel " + Num(c)};
  EXPECT_EQ(g_calls, released);

  g_calls.clear();
  EXPECT_EQ(MV1RebuildAllVertexBuffers(1), 0);
  // Rebuild sets up each base, in creation order, logged with "1 1", and logs nothing for the
  // models.
  const std::vector<std::string> rebuilt = {"setup " + Num(first) + " 1 1", "setup " + Num(second) + " 1 1"};
  EXPECT_EQ(g_calls, rebuilt);
}

// ---- detach and owned blocks ------------------------------------------------------------

using ModelBlocksTest = ModelTest;

TEST_F(ModelBlocksTest, DetachingASlotDirtiesTheDrivenFrames) {
  BaseSpec spec = SmallTree();
  spec.frames[2].shapes = true;
  ModelSpec modelSpec;
  modelSpec.animSlotCapacity = 2;
  // Slot 0 drives frame 1 and the entry -1, and slot 1 drives frame 3. Frame 2, under frame 1, has
  // shapes.
  modelSpec.attachedAnimations = {{1, -1}, {3}};
  const int model = CreateModel(CreateModelBase(spec), modelSpec);
  Model* m = MV1GetModel(model);
  ASSERT_NE(m, nullptr);
  // All change flags are cleared and further is set to 1, so each flag and field checked below
  // shows a change the detach made.
  std::memset(m->changeFlags, 0, static_cast<std::size_t>(m->changeFlagBytes));
  m->further = 1;
  ASSERT_EQ(m->animSlotCount, 2);

  EXPECT_EQ(MV1DetachAnimationSlot(model, 0), 0);
  // Frame 1's matrix set covers frame 2 below it.
  EXPECT_EQ(MV1IsChanged(&m->frames[0].matrixChange), 0);
  EXPECT_EQ(MV1IsChanged(&m->frames[1].matrixChange), 1);
  EXPECT_EQ(MV1IsChanged(&m->frames[2].matrixChange), 1);
  EXPECT_EQ(MV1IsChanged(&m->frames[3].matrixChange), 0);
  EXPECT_EQ(m->animSlots[0].inUse, 0);
  EXPECT_EQ(m->animSlots[0].set, nullptr);
  EXPECT_EQ(m->frames[1].animEntries[0].inUse, 0);
  EXPECT_EQ(m->frames[1].animEntries[0].animation, nullptr);
  // Slot 1's entry on frame 3 stays in use.
  EXPECT_EQ(m->frames[3].animEntries[1].inUse, 1);
  EXPECT_EQ(m->animSlotCount, 1);
  // Frame 2 has shapes and lies under the detached frame, so both it and the model are marked as
  // shape-changed; frame 1 has no shapes and is not.
  EXPECT_EQ(m->shapeChanged, 1);
  EXPECT_EQ(m->frames[2].shapeChanged, 1);
  EXPECT_EQ(m->frames[1].shapeChanged, 0);
  EXPECT_EQ(m->matricesValid, 0);
  EXPECT_EQ(m->further, 0);

  // An empty slot changes no count; slots past the capacity are refused.
  EXPECT_EQ(MV1DetachAnimationSlot(model, 0), 0);
  EXPECT_EQ(m->animSlotCount, 1);
  // With a capacity of 2, slot 2 is out of range, and so is slot -1.
  EXPECT_EQ(MV1DetachAnimationSlot(model, 2), -1);
  EXPECT_EQ(MV1DetachAnimationSlot(model, -1), -1);
  // Slot 1 is left attached: the delete detaches it (AddressSanitizer
  // would report its set otherwise).
}

// The derived blocks of a model, as (owner, position) pairs still held.
int CountDerived(const Model* m) {
  int count = 0;
  // The model holds four derived blocks, each frame four and each mesh two; only blocks whose data
  // is still held are counted.
  for (const ModelDerivedBlock& block : m->derived) count += block.data != nullptr;
  for (int f = 0; f < m->base->frameCount; ++f) {
    for (const ModelDerivedBlock& block : m->frames[f].derived) count += block.data != nullptr;
  }
  for (int i = 0; i < m->base->meshCount; ++i) {
    for (const ModelDerivedBlock& block : m->meshes[i].derived) count += block.data != nullptr;
  }
  return count;
}

TEST_F(ModelBlocksTest, FreeDerivedBlockPicksItsBlock) {
  // Two frames (frame 1 a child of frame 0) with two meshes each: meshes 0
  // and 1 in frame 0, 2 and 3 in frame 1.
  BaseSpec spec;
  spec.frames.resize(2);
  spec.frames[1].parent = 0;
  for (FrameSpec& frame : spec.frames) frame.meshes = {MeshSpec{}, MeshSpec{}};
  spec.materials = {MaterialSpec{}};
  ModelSpec modelSpec;
  modelSpec.derivedBlocks = true;
  struct Case {
    int frame, flagA, flagB, mesh;
    ModelDerivedBlock* (*pick)(Model* m);  // null: refused
  };
  // With no frame and no mesh, the model's block is picked at index flagA × 2 + flagB, so flags 1
  // and 0 pick block 2; a frame's block is picked the same way. For a mesh, these cases pick by
  // flagA alone, with the mesh index counted inside the frame when a frame is given.
  const Case cases[] = {
      {-1, 0, 0, -1, [](Model* m) { return &m->derived[0]; }},
      {-1, 0, 1, -1, [](Model* m) { return &m->derived[1]; }},
      {-1, 1, 0, -1, [](Model* m) { return &m->derived[2]; }},
      {-1, 1, 1, -1, [](Model* m) { return &m->derived[3]; }},
      {1, 1, 0, -1, [](Model* m) { return &m->frames[1].derived[2]; }},
      {0, 0, 1, -1, [](Model* m) { return &m->frames[0].derived[1]; }},
      {1, 1, 0, 1, [](Model* m) { return &m->meshes[3].derived[1]; }},   // frame 1's second mesh
      {-1, 0, 1, 2, [](Model* m) { return &m->meshes[2].derived[0]; }},  // the model's third mesh
      {2, 0, 0, -1, nullptr},
      {1, 0, 0, 2, nullptr},
      {-1, 0, 0, 4, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.frame << " " << c.flagA << " " << c.flagB << " " << c.mesh);
    const int model = CreateModel(CreateModelBase(spec), modelSpec);
    Model* m = MV1GetModel(model);
    ASSERT_NE(m, nullptr);
    const int before = CountDerived(m);
    // 4 + 2 × 4 + 4 × 2 = 20 blocks before each free.
    ASSERT_EQ(before, 4 + 2 * 4 + 4 * 2);
    const int result = MV1FreeDerivedBlock(model, c.frame, c.flagA, c.flagB, c.mesh);
    if (c.pick == nullptr) {
      EXPECT_EQ(result, -1);
      EXPECT_EQ(CountDerived(m), before);
    } else {
      EXPECT_EQ(result, 0);
      EXPECT_EQ(c.pick(m)->data, nullptr);
      EXPECT_EQ(c.pick(m)->inUse, 0);
      EXPECT_EQ(CountDerived(m), before - 1);
    }
    DestroyHandle(model);
    MV1DeleteAllModelBases();
  }
}

TEST_F(ModelBlocksTest, FreeChunkedBlockPicksItsChain) {
  BaseSpec spec;
  spec.frames.resize(2);
  spec.frames[1].parent = 0;
  for (FrameSpec& frame : spec.frames) frame.meshes = {MeshSpec{}, MeshSpec{}};
  spec.materials = {MaterialSpec{}};
  ModelSpec modelSpec;
  modelSpec.chunksPerBlock = 3;
  struct Case {
    int frame, mesh;
    ModelChunkedBlock* (*pick)(Model* m);
  };
  // Frame 1's mesh 0 is the model's mesh 2; with no frame, mesh 1 is counted across the whole
  // model. Frame 2 and frame 0's mesh 2 do not exist.
  const Case cases[] = {
      {-1, -1, [](Model* m) { return m->chunked; }},
      {1, -1, [](Model* m) { return m->frames[1].chunked; }},
      {1, 0, [](Model* m) { return m->meshes[2].chunked; }},
      {-1, 1, [](Model* m) { return m->meshes[1].chunked; }},
      {2, -1, nullptr},
      {0, 2, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.frame << " " << c.mesh);
    const int model = CreateModel(CreateModelBase(spec), modelSpec);
    Model* m = MV1GetModel(model);
    ASSERT_NE(m, nullptr);
    const int result = MV1FreeChunkedBlock(model, c.frame, c.mesh);
    if (c.pick == nullptr) {
      EXPECT_EQ(result, -1);
    } else {
      EXPECT_EQ(result, 0);
      EXPECT_EQ(c.pick(m), nullptr);
      // Freeing it again finds nothing to free.
      EXPECT_EQ(MV1FreeChunkedBlock(model, c.frame, c.mesh), 0);
    }
    // Frame 0's chain is never among those freed, so every case must leave it in place.
    EXPECT_NE(m->frames[0].chunked, nullptr);
    DestroyHandle(model);
    MV1DeleteAllModelBases();
  }
}

TEST_F(ModelBlocksTest, DeletionDisposesReplacementAndTextureGraphs) {
  int textureGraph = -1, replacement = -1;
  ASSERT_NO_FATAL_FAILURE(MakeTwoSoftwareGraphs(4, &textureGraph, &replacement));

  BaseSpec spec = OneMesh();
  // The base's texture uses the first graph; the model then replaces that texture with the second
  // graph.
  spec.textures = {TextureSpec{textureGraph}};
  const int base = CreateModelBase(spec);
  const int model = CreateModel(base);
  Model* m = MV1GetModel(model);
  ASSERT_NE(m, nullptr);
  m->textures[0].replaced = 1;
  m->textures[0].replacementGraph = replacement;
  // Library blocks that the model's texture owns; TearDown's block count shows whether the
  // deletion freed them.
  for (void*& block : m->textures[0].ownedBlocks) block = AllocMemoryBlock(8, __FILE__, __LINE__);

  ASSERT_EQ(DestroyHandle(model), 0);
  // The model's deletion disposes of its replacement graph, while the base's texture graph lives
  // on until the base itself goes.
  EXPECT_EQ(LookupGraphRecord(replacement, 0), nullptr);
  ASSERT_NE(LookupGraphRecord(textureGraph, 0), nullptr);  // the base still holds it
  ASSERT_EQ(DestroyHandle(base), 0);
  EXPECT_EQ(LookupGraphRecord(textureGraph, 0), nullptr);
  TerminateGraphHandles();
}

}  // namespace

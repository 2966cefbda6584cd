// The Live2D module's start and end over the test cores (our stand-ins for the
// user's Live2D Cubism core, copied into the game folder as the player finds
// one): the core loader's log lines, the shader archive of each hardware API,
// the refusal on the software path, and ends that release each thing once.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "MdArchive_.h"
#include "MdBaseImage.h"
#include "MdGraphics.h"
#include "MdGraphicsScreen.h"
#include "MdGraphicsState.h"
#include "MdHandle.h"
#include "MdLive2DCubism4.h"
#include "MdMemory.h"
#include "MdModel.h"
#include "MdSystem.h"
#include "MemoryTestSupport.h"

namespace MD_FILE_LOCAL {

using namespace MdLib;
namespace fs = std::filesystem;

// Log text written after a successful core load; tests count the lines containing it to see how
// many loads took place, and kNotLoaded marks a load from a set core path that failed.
const char kLoaded[] = "Live2DCubismCore.dll の読み込みに成功しました";
const char kNotLoaded[] = "Live2DCubismCore.dll の読み込みに失敗しました";

// The ten members of each shader archive, in their order.
const char* const kShaderNames[] = {
    "Live2DShader_PixelMasked.pso",       "Live2DShader_PixelMaskedInverted.pso",
    "Live2DShader_PixelMaskedInvertedPremult.pso", "Live2DShader_PixelMaskedPremult.pso",
    "Live2DShader_PixelNormal.pso",       "Live2DShader_PixelNormalPremult.pso",
    "Live2DShader_PixelSetupMask.pso",    "Live2DShader_VertMasked.vso",
    "Live2DShader_VertNormal.vso",        "Live2DShader_VertSetupMask.vso",
};

int g_firstStageCalls = 0;
// First-stage hook that counts its calls and reports success with 0.
int FirstStageSucceeds() {
  ++g_firstStageCalls;
  return 0;
}

class Live2DModuleTest : public memory_test::LogFolderTest {
 protected:
  void SetUp() override {
    LogFolderTest::SetUp();
    // The game folder is the test's own folder, so a core copied there by PlaceCore is the one the
    // loader finds.
    Platform::SetGameFolder(memory_test::WindowsPath(folder_).c_str());
    savedD3D11_ = Direct3D11BackEnd;
    savedD3D9_ = Direct3D9BackEnd;
    GraphicsApiType = 0;
    // Zeroed so that no core path set by the program applies; only the last test writes one.
    std::memset(CubismCore.corePath, 0, sizeof(CubismCore.corePath));
    baseBlocks_ = GetMemoryBlockCount();
  }
  void TearDown() override {
    // Runs even after tests that already ended the module, so every test also checks that an extra
    // end is harmless.
    TermLive2DModule();
    EXPECT_EQ(CubismCore.module, nullptr);
    EXPECT_EQ(GetMemoryBlockCount(), baseBlocks_);
    std::memset(CubismCore.corePath, 0, sizeof(CubismCore.corePath));
    Direct3D11BackEnd = savedD3D11_;
    Direct3D9BackEnd = savedD3D9_;
    GraphicsApiType = 0;
    SetScreenColorCodeMode(0, 32);
    Platform::SetGameFolder(nullptr);
    LogFolderTest::TearDown();
  }

  // Puts a test core into the game folder under the name the player looks for,
  // as a new file (the system's loader knows a library by its file).
  void PlaceCore(const char* core) {
    // Removed first, since copy_file fails when the target exists, and so each case loads the file
    // it just placed.
    fs::remove(folder_ / "libLive2DCubismCore.so");
    fs::copy_file(core, folder_ / "libLive2DCubismCore.so");
  }

  // Starts the recording back end as the graphics start-up does: its first
  // stage succeeds under GraphicsApiType 2.
  void StartDirect3D11() {
    g_firstStageCalls = 0;
    // Both back ends are emptied, so the only hook in place is the first stage that succeeds.
    Direct3D11BackEnd = {};
    Direct3D9BackEnd = {};
    Direct3D11BackEnd.initializeFirstStage = FirstStageSucceeds;
    // Forbidden flags cleared so the selection may pick the hardware path and Direct3D 11.
    HardwareForbiddenFlag = 0;
    Direct3D11ForbiddenFlag = 0;
    ASSERT_EQ(SelectAndStartBackEnd(), 0);
    ASSERT_EQ(g_firstStageCalls, 1);
    ASSERT_EQ(GraphicsApiType, 2);
  }

  int LinesContaining(const std::string& text) const {
    int count = 0;
    // Counts lines containing the text, not the number of times it occurs.
    for (const std::string& line : LogLines()) count += line.find(text) != std::string::npos ? 1 : 0;
    return count;
  }

  static bool AllEntriesSet() {
    // Reads the api struct as kCubismCoreEntryCount function pointers in a row; after a load all
    // are set, after an unload none.
    const FARPROC* entries = reinterpret_cast<const FARPROC*>(&CubismCore.api);
    for (int i = 0; i < kCubismCoreEntryCount; ++i) {
      if (entries[i] == nullptr) return false;
    }
    return true;
  }
  static bool NoEntrySet() {
    const FARPROC* entries = reinterpret_cast<const FARPROC*>(&CubismCore.api);
    for (int i = 0; i < kCubismCoreEntryCount; ++i) {
      if (entries[i] != nullptr) return false;
    }
    return true;
  }

  // The bytes of a member of the module's open shader archive; empty when absent.
  static std::string Member(const char* name) {
    std::uint64_t position = 0, size = 0;
    // A nonzero result means the member is absent, which Member reports as an empty string.
    if (LocateArchiveMember(&Live2DModule.shaderArchive, 932, name, &position, &size) != 0) return {};
    const char* image = static_cast<const char*>(GetArchiveImagePointer(&Live2DModule.shaderArchive));
    // Position and size locate the member inside the archive's in-memory image.
    return std::string(image + position, static_cast<std::size_t>(size));
  }

  GraphicsBackEndHooks savedD3D11_{};
  GraphicsBackEndHooks savedD3D9_{};
  int baseBlocks_ = 0;
};

TEST_F(Live2DModuleTest, TheCoreLoadsWithEveryEntryPointAndUnloadsClean) {
  PlaceCore(MD_TEST_CUBISM_CORE);
  ASSERT_EQ(LoadCubismCoreDll(), 0);
  EXPECT_NE(CubismCore.module, nullptr);
  EXPECT_TRUE(AllEntriesSet());
  EXPECT_EQ(CubismCore.api.csmGetVersion(), 0x04020000u);  // the test core's answer
  EXPECT_EQ(LinesContaining(kLoaded), 1);
  // Loaded already: nothing again.
  EXPECT_EQ(LoadCubismCoreDll(), 0);
  EXPECT_EQ(LinesContaining(kLoaded), 1);
  EXPECT_EQ(UnloadCubismCoreDll(), 0);
  EXPECT_EQ(CubismCore.module, nullptr);
  EXPECT_TRUE(NoEntrySet());
  // After the unload the system holds no module under the core's name, so the library really was
  // freed.
  EXPECT_EQ(GetModuleHandleW(u"Live2DCubismCore.dll"), nullptr);
}

TEST_F(Live2DModuleTest, OnTheSoftwarePathTheStartLoadsTheCoreThenTearsDown) {
  PlaceCore(MD_TEST_CUBISM_CORE);
  ASSERT_EQ(GraphicsApiType, 0);
  // The software path (GraphicsApiType 0) loads the core and then refuses with -1.
  EXPECT_EQ(InitLive2DModule(), -1);
  EXPECT_EQ(LinesContaining(kLoaded), 1);
  // No missing-entry line: the refusal comes from the graphics path, not from the core.
  EXPECT_EQ(LinesContaining("Error : Live2D API"), 0);
  // Everything is released again: the core, its entries, handle type 20, the
  // shared values, the registry, the archive.
  EXPECT_EQ(CubismCore.module, nullptr);
  EXPECT_TRUE(NoEntrySet());
  EXPECT_EQ(HandleTypeTable[HANDLETYPE_LIVE2D_MODEL].Initialized, 0);
  EXPECT_EQ(Live2DModule.initialised, 0);
  EXPECT_EQ(Live2DModule.useDirect3D11Shaders, 0);
  EXPECT_EQ(Live2DModule.idRegistry, nullptr);
  EXPECT_EQ(Live2DModule.shaderArchiveImage, nullptr);
  EXPECT_EQ(JsonStatics.errorValue, nullptr);
  EXPECT_EQ(GetMemoryBlockCount(), baseBlocks_);
}

TEST_F(Live2DModuleTest, UnderDirect3D11TheArchiveOpensAndASecondStartRegistersNothing) {
  PlaceCore(MD_TEST_CUBISM_CORE);
  StartDirect3D11();
  ASSERT_EQ(InitLive2DModule(), 0);
  EXPECT_EQ(Live2DModule.initialised, 1);
  EXPECT_EQ(Live2DModule.useDirect3D11Shaders, 1);
  EXPECT_NE(Live2DModule.idRegistry, nullptr);
  EXPECT_NE(JsonStatics.errorValue, nullptr);
  EXPECT_TRUE(AllEntriesSet());
  EXPECT_EQ(Live2DShaderBlobD3D11.decoded, 1);
  const std::string vertNormal = Member("Live2DShader_VertNormal.vso");
  // Each member of the test archive carries its own name and the API it was built for.
  EXPECT_NE(vertNormal.find("Live2DShader_VertNormal.vso"), std::string::npos) << vertNormal;
  EXPECT_NE(vertNormal.find("Direct3D 11"), std::string::npos) << vertNormal;
  for (const char* name : kShaderNames) EXPECT_FALSE(Member(name).empty()) << name;
  EXPECT_TRUE(Member("Live2DShader_Missing.pso").empty());

  const HandleTypeInfo& type = HandleTypeTable[HANDLETYPE_LIVE2D_MODEL];
  ASSERT_EQ(type.Initialized, 1);
  EXPECT_EQ(type.MaxCount, 32768);
  EXPECT_EQ(type.RecordSize, static_cast<int>(sizeof(Live2DModel)));
  EXPECT_EQ(std::u16string(type.NameUTF16), u"Live2DModel");
  HandleHeader** slots = type.Slots;
  D_Live2DIdRegistry* registry = Live2DModule.idRegistry;
  // Snapshot of the slot table, the registry and the block count, so the second start can be shown
  // to replace and allocate nothing.
  const int blocks = GetMemoryBlockCount();

  EXPECT_EQ(InitLive2DModule(), 0);
  EXPECT_EQ(HandleTypeTable[HANDLETYPE_LIVE2D_MODEL].Slots, slots);
  EXPECT_EQ(Live2DModule.idRegistry, registry);
  EXPECT_EQ(GetMemoryBlockCount(), blocks);
  // The core was not loaded a second time.
  EXPECT_EQ(LinesContaining(kLoaded), 1);
}

TEST_F(Live2DModuleTest, AfterAnEndTheArchiveOpensAgainFromTheDecodedBytes) {
  PlaceCore(MD_TEST_CUBISM_CORE);
  StartDirect3D11();
  ASSERT_EQ(InitLive2DModule(), 0);
  ASSERT_EQ(Live2DShaderBlobD3D11.decoded, 1);
  // A copy of the decoded bytes, to compare after the module is started again.
  const std::vector<char> decoded(Live2DShaderBlobD3D11.bytes, Live2DShaderBlobD3D11.bytes + Live2DShaderBlobD3D11.size);
  const std::string member = Member("Live2DShader_PixelMasked.pso");
  ASSERT_FALSE(member.empty());

  EXPECT_EQ(TermLive2DModule(), 0);
  EXPECT_EQ(Live2DModule.shaderArchiveImage, nullptr);
  EXPECT_EQ(HandleTypeTable[HANDLETYPE_LIVE2D_MODEL].Initialized, 0);
  // The end closes the archive and unregisters the handle type but keeps the decoded blob and its
  // flag.
  EXPECT_EQ(Live2DShaderBlobD3D11.decoded, 1);

  // Decoding the Base64 text again would have turned the bytes into others,
  // and the archive would not open.
  ASSERT_EQ(InitLive2DModule(), 0);
  EXPECT_EQ(std::vector<char>(Live2DShaderBlobD3D11.bytes, Live2DShaderBlobD3D11.bytes + Live2DShaderBlobD3D11.size),
            decoded);
  EXPECT_EQ(Member("Live2DShader_PixelMasked.pso"), member);
  // Two success lines, because the core is loaded again on each start.
  EXPECT_EQ(LinesContaining(kLoaded), 2);
}

TEST_F(Live2DModuleTest, UnderDirect3D9TheDirect3D9ArchiveOpens) {
  PlaceCore(MD_TEST_CUBISM_CORE);
  // Set directly, without starting a back end, to select the Direct3D 9 shader archive.
  GraphicsApiType = 1;
  ASSERT_EQ(InitLive2DModule(), 0);
  EXPECT_EQ(Live2DModule.useDirect3D11Shaders, 0);
  EXPECT_EQ(Live2DShaderBlobD3D9.decoded, 1);
  for (const char* name : kShaderNames) {
    const std::string member = Member(name);
    EXPECT_NE(member.find(name), std::string::npos) << name;
    EXPECT_NE(member.find("Direct3D 9"), std::string::npos) << name;
  }
}

TEST_F(Live2DModuleTest, AMissingEntryPointIsReportedForTheFirstInTableOrder) {
  struct Case {
    const char* core;
    std::string line;  // without the line feed the log turns into CR LF
  };
  const Case cases[] = {
      {MD_TEST_CUBISM_CORE_WITHOUT_RESET,
       "Error : Live2D API _csmResetDrawableDynamicFlags@4\tを取得できませんでした"},
      {MD_TEST_CUBISM_CORE_WITHOUT_VERSION, "Error : Live2D API _csmGetVersion@0\t\t\t\t\tを取得できませんでした"},
  };
  for (const Case& c : cases) {
    // Each case starts a new log, so its lines are counted on their own.
    RestartLog();
    PlaceCore(c.core);
    StartDirect3D11();
    EXPECT_EQ(InitLive2DModule(), -1) << c.core;
    const std::vector<std::string> lines = LogLines();
    EXPECT_EQ(LinesContaining(kLoaded), 1) << c.core;
    // Exactly one error line: only the first missing entry in table order is reported.
    EXPECT_EQ(LinesContaining("Error : Live2D API"), 1) << c.core;
    bool found = false;
    // The whole line must match, including its tab padding.
    for (const std::string& line : lines) found = found || line == c.line;
    EXPECT_TRUE(found) << c.core << "\n" << ReadLog();
    // The core is unloaded by the tear-down.
    EXPECT_EQ(CubismCore.module, nullptr);
    EXPECT_EQ(HandleTypeTable[HANDLETYPE_LIVE2D_MODEL].Initialized, 0);
  }
}

TEST_F(Live2DModuleTest, WithoutACoreTheStartFailsSilently) {
  StartDirect3D11();
  // A marker line written first; the unchanged log after the failed start proves the start wrote
  // nothing.
  AddLogTextUTF16(u"before\n");
  const std::string before = ReadLog();
  EXPECT_EQ(InitLive2DModule(), -1);
  EXPECT_EQ(ReadLog(), before);
  EXPECT_EQ(CubismCore.module, nullptr);
  EXPECT_EQ(HandleTypeTable[HANDLETYPE_LIVE2D_MODEL].Initialized, 0);
  EXPECT_EQ(GetMemoryBlockCount(), baseBlocks_);

  // A core path the program set that does not load is reported.
  const char16_t path[] = u"Z:\\no\\such\\folder\\Live2DCubismCore.dll";
  // sizeof of the array copies the terminator as well.
  std::memcpy(CubismCore.corePath, path, sizeof(path));
  EXPECT_EQ(InitLive2DModule(), -1);
  EXPECT_EQ(LinesContaining(kNotLoaded), 1);
}

TEST_F(Live2DModuleTest, ABrokenCoreInTheGameFolderFailsWithoutACrash) {
  // Ten bytes that start like an ELF header but cannot be loaded: the start fails, writes no
  // success line and leaves no module behind.
  memory_test::WriteHostFile(folder_ / "libLive2DCubismCore.so", {0x7F, 'E', 'L', 'F', 2, 1, 1, 0, 0, 0});
  StartDirect3D11();
  EXPECT_EQ(InitLive2DModule(), -1);
  EXPECT_EQ(LinesContaining(kLoaded), 0);
  EXPECT_EQ(CubismCore.module, nullptr);
}

TEST_F(Live2DModuleTest, EndingWithoutAStartOrTwiceReleasesNothingTwice) {
  // An end with no start returns 0 and frees nothing.
  EXPECT_EQ(TermLive2DModule(), 0);
  EXPECT_EQ(GetMemoryBlockCount(), baseBlocks_);
  PlaceCore(MD_TEST_CUBISM_CORE);
  StartDirect3D11();
  ASSERT_EQ(InitLive2DModule(), 0);
  EXPECT_EQ(TermLive2DModule(), 0);
  EXPECT_EQ(GetMemoryBlockCount(), baseBlocks_);
  // A second end after a real one also returns 0 and frees nothing.
  EXPECT_EQ(TermLive2DModule(), 0);
  EXPECT_EQ(GetMemoryBlockCount(), baseBlocks_);
  EXPECT_EQ(CheckMemoryBlocks(), 0);
}

int g_modelObjectsDestroyed = 0;
class CountingModelObject : public D_Live2DModelObject {
 public:
  // Counts destructions so the handle deletion can be shown to delete the model object exactly
  // once.
  ~CountingModelObject() override { ++g_modelObjectsDestroyed; }
};

TEST_F(Live2DModuleTest, ModelHandlesStartWithTheirValuesAndOwnTheirModelObject) {
  PlaceCore(MD_TEST_CUBISM_CORE);
  StartDirect3D11();
  ASSERT_EQ(InitLive2DModule(), 0);
  g_modelObjectsDestroyed = 0;
  const int before = GetMemoryBlockCount();
  const int first = CreateHandle(HANDLETYPE_LIVE2D_MODEL, 0, -1);
  const int second = CreateHandle(HANDLETYPE_LIVE2D_MODEL, 0, -1);
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
  // The handle carries its type in bits 26 to 30.
  EXPECT_EQ((first >> 26) & 31, HANDLETYPE_LIVE2D_MODEL);
  Live2DModel* model = reinterpret_cast<Live2DModel*>(GetHandleRecord(first));
  ASSERT_NE(model, nullptr);
  // A new record starts with zero values, scales of 1, index -1 and no model object.
  EXPECT_EQ(model->loaderValueA, 0);
  EXPECT_EQ(model->loaderValueB, 0);
  EXPECT_EQ(model->loaderScaleA, 1.0f);
  EXPECT_EQ(model->loaderScaleB, 1.0f);
  EXPECT_EQ(model->loaderValueC, 0);
  EXPECT_EQ(model->loaderIndex, -1);
  EXPECT_EQ(model->modelObject, nullptr);
  // Only the first handle gets a model object; the second is deleted with none.
  model->modelObject = new CountingModelObject;
  ASSERT_NE(model->modelObject, nullptr);

  // The graphics end's deletion: the model system's installer hooks one
  // routine that ends with the Live2D models; the Live2D installer leaves
  // that entry alone.
  const GraphicsStartHooks savedStart = GraphicsStart;
  const LibraryComponentHooks savedComponents = LibraryComponents;
  const GraphicsStateHooks savedState = GraphicsStateServices;
  // Cleared so the check after InstallLive2D shows that installer leaves this entry unset.
  GraphicsStart.deleteAllModels = nullptr;
  InstallLive2D();
  EXPECT_EQ(LibraryComponents.startLive2D, &InitLive2DModule);
  EXPECT_EQ(LibraryComponents.endLive2D, &TermLive2DModule);
  EXPECT_EQ(GraphicsStart.deleteAllModels, nullptr);
  InstallModelSystem();
  ASSERT_NE(GraphicsStart.deleteAllModels, nullptr);
  // Deletes both model handles, destroying the one model object and freeing both records, so the
  // count returns to its value before the handles were created.
  EXPECT_EQ(GraphicsStart.deleteAllModels(), 0);
  GraphicsStart = savedStart;
  LibraryComponents = savedComponents;
  GraphicsStateServices = savedState;

  EXPECT_EQ(g_modelObjectsDestroyed, 1);
  EXPECT_EQ(GetHandleRecord(first), nullptr);
  EXPECT_EQ(GetHandleRecord(second), nullptr);
  EXPECT_EQ(GetMemoryBlockCount(), before);
}

}  // namespace

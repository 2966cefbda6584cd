// The one native module: "Live2DCubismCore.dll" opens the user's
// libLive2DCubismCore.so from the game folder (any case of the file, any
// folder or case in the asked name), counts its references, and answers
// GetProcAddress from the library's own symbols. The test core is our
// stand-in, built only for tests.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "TempFolder.h"
#include "Win32.h"
#include "Win32Platform.h"

namespace {

namespace fs = std::filesystem;

class NativeModuleTest : public TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    Platform::SetGameFolder(windows_.c_str());
  }
  void TearDown() override {
    // Nothing of a test stays loaded for the next.
    EXPECT_EQ(GetModuleHandleW(u"Live2DCubismCore.dll"), nullptr);
    Platform::SetGameFolder(nullptr);
    TempFolderTest::TearDown();
  }
  void PlaceCore(const std::string& fileName, const char* core = MD_TEST_CUBISM_CORE) {
    fs::copy_file(core, Host(fileName));
  }
};

using VersionFunction = std::uint32_t (*)();

TEST_F(NativeModuleTest, WithoutACoreTheModuleIsMissing) {
  SetLastError(0);
  EXPECT_EQ(LoadLibraryW(u"Live2DCubismCore.dll"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  EXPECT_EQ(LoadLibraryA("Live2DCubismCore.dll"), nullptr);
  EXPECT_EQ(GetModuleHandleW(u"Live2DCubismCore.dll"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}

TEST_F(NativeModuleTest, EveryFormOfTheNameOpensTheOneLibraryWithCountedReferences) {
  PlaceCore("libLive2DCubismCore.so");
  const char16_t* const names[] = {
      u"Live2DCubismCore.dll",
      u"LIVE2DCUBISMCORE.DLL",
      u"live2dcubismcore",
      u"C:\\Program Files\\Game\\Live2DCubismCore.dll",
      u"Z:\\ゲーム\\Live2DCubismCore.dll",
      u"./Live2DCubismCore.dll",
  };
  HMODULE first = LoadLibraryW(names[0]);
  ASSERT_NE(first, nullptr);
  for (const char16_t* name : names) {
    EXPECT_EQ(LoadLibraryW(name), first) << Platform::Utf16ToUtf8(name);
  }
  EXPECT_EQ(LoadLibraryA("Live2DCubismCore.DLL"), first);
  // 1 + 6 + 1 references: 7 frees leave it loaded, the 8th closes it.
  EXPECT_EQ(GetModuleHandleW(u"live2dcubismcore.dll"), first);
  EXPECT_EQ(GetModuleHandleA("Live2DCubismCore.dll"), first);
  for (int i = 0; i < 7; ++i) ASSERT_TRUE(FreeLibrary(first)) << i;
  EXPECT_EQ(GetModuleHandleW(u"Live2DCubismCore.dll"), first);
  EXPECT_TRUE(FreeLibrary(first));
  EXPECT_EQ(GetModuleHandleW(u"Live2DCubismCore.dll"), nullptr);
  SetLastError(0);
  EXPECT_FALSE(FreeLibrary(first));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(NativeModuleTest, GetProcAddressFindsTheCoresPlainNames) {
  PlaceCore("libLive2DCubismCore.so");
  HMODULE core = LoadLibraryW(u"Live2DCubismCore.dll");
  ASSERT_NE(core, nullptr);
  FARPROC version = GetProcAddress(core, "csmGetVersion");
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(reinterpret_cast<VersionFunction>(reinterpret_cast<void (*)()>(version))(), 0x04020000u);
  EXPECT_NE(GetProcAddress(core, "csmResetDrawableDynamicFlags"), nullptr);
  for (const char* absent : {"_csmGetVersion@0", "csmgetversion", "CreateThread", ""}) {
    SetLastError(0);
    EXPECT_EQ(GetProcAddress(core, absent), nullptr) << absent;
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND) << absent;
  }
  // Ordinals find nothing.
  EXPECT_EQ(GetProcAddress(core, reinterpret_cast<LPCSTR>(static_cast<std::uintptr_t>(1))), nullptr);
  EXPECT_TRUE(FreeLibrary(core));
  SetLastError(0);
  EXPECT_EQ(GetProcAddress(core, "csmGetVersion"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(NativeModuleTest, TheFileNameMatchesInAnyCase) {
  PlaceCore("LIBLIVE2DCUBISMCORE.SO", MD_TEST_CUBISM_CORE_WITHOUT_RESET);
  HMODULE core = LoadLibraryW(u"Live2DCubismCore.dll");
  ASSERT_NE(core, nullptr);
  EXPECT_NE(GetProcAddress(core, "csmGetVersion"), nullptr);
  EXPECT_EQ(GetProcAddress(core, "csmResetDrawableDynamicFlags"), nullptr);
  EXPECT_TRUE(FreeLibrary(core));
}

TEST_F(NativeModuleTest, ABrokenFileInTheGameFolderFailsTheLoad) {
  WriteHostFile("libLive2DCubismCore.so", std::string("\x7F" "ELF not really a library", 25));
  SetLastError(0);
  EXPECT_EQ(LoadLibraryW(u"Live2DCubismCore.dll"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_BAD_EXE_FORMAT);
  // A folder of that name is not a library either.
  fs::remove(Host("libLive2DCubismCore.so"));
  fs::create_directory(Host("libLive2DCubismCore.so"));
  EXPECT_EQ(LoadLibraryW(u"Live2DCubismCore.dll"), nullptr);
}

TEST_F(NativeModuleTest, TheWorkingFolderIsNeverSearched) {
  // The core lies in the working folder; the game folder is another, empty one.
  fs::create_directory(Host("work"));
  fs::create_directory(Host("game"));
  PlaceCore("work/libLive2DCubismCore.so");
  Platform::SetGameFolder(Win(u"game").c_str());
  const fs::path hostBefore = fs::current_path();
  fs::current_path(Host("work"));
  ASSERT_TRUE(SetCurrentDirectoryW(Win(u"work").c_str()));
  EXPECT_EQ(LoadLibraryW(u"Live2DCubismCore.dll"), nullptr);
  EXPECT_EQ(LoadLibraryW(u"libLive2DCubismCore.so"), nullptr);
  fs::current_path(hostBefore);
}

// The system's search: the loader reads LD_LIBRARY_PATH when a process starts, so the
// check runs in a child of this test program started with the core's folder on it.
constexpr char kChildMark[] = "MD_NATIVE_MODULE_CHILD";

TEST_F(NativeModuleTest, WithoutACopyInTheGameFolderTheSystemSearchIsUsed) {
  fs::create_directory(Host("lib"));
  PlaceCore("lib/libLive2DCubismCore.so");
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    if (text.rfind("LD_LIBRARY_PATH=", 0) != 0) environment.push_back(text);
  }
  environment.push_back("LD_LIBRARY_PATH=" + Host("lib"));
  environment.push_back(std::string(kChildMark) + "=1");
  std::vector<char*> envp;
  for (std::string& text : environment) envp.push_back(text.data());
  envp.push_back(nullptr);
  std::string program = "/proc/self/exe";
  std::string filter = "--gtest_filter=NativeModuleSystemSearch.ChildLoadsTheCoreFromTheLibraryPath";
  char* argv[] = {program.data(), filter.data(), nullptr};
  pid_t child = 0;
  ASSERT_EQ(posix_spawn(&child, program.c_str(), nullptr, nullptr, argv, envp.data()), 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Runs only as that child: the game folder is empty, the core lies on the library path.
TEST(NativeModuleSystemSearch, ChildLoadsTheCoreFromTheLibraryPath) {
  if (std::getenv(kChildMark) == nullptr) GTEST_SKIP() << "runs as a child of the test above";
  std::string pattern = (fs::temp_directory_path() / "mdnative-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  Platform::SetGameFolder(Platform::FromHostPath(pattern).c_str());
  HMODULE core = LoadLibraryW(u"Live2DCubismCore.dll");
  EXPECT_NE(core, nullptr);
  if (core != nullptr) {
    FARPROC version = GetProcAddress(core, "csmGetVersion");
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(reinterpret_cast<VersionFunction>(reinterpret_cast<void (*)()>(version))(), 0x04020000u);
    EXPECT_TRUE(FreeLibrary(core));
  }
  Platform::SetGameFolder(nullptr);
  fs::remove_all(pattern);
}

}  // namespace

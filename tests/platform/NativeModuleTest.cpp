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
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "TempFolder.h"
#include "Win32.h"
#include "Win32Platform.h"

namespace MD_FILE_LOCAL {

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
// checks run in a child of this test program started with the given LD_LIBRARY_PATH,
// in the given working folder, running the one test `childTest`; `expect` tells the
// child what it should find. The child's exit status.
constexpr char kChildMark[] = "MD_NATIVE_MODULE_CHILD";

int RunChild(const std::string& libraryPath, const std::string& workingFolder, const std::string& childTest,
             const std::string& expect) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    if (text.rfind("LD_LIBRARY_PATH=", 0) != 0) environment.push_back(text);
  }
  environment.push_back("LD_LIBRARY_PATH=" + libraryPath);
  environment.push_back(std::string(kChildMark) + "=" + expect);
  std::vector<char*> envp;
  for (std::string& text : environment) envp.push_back(text.data());
  envp.push_back(nullptr);
  std::string program = "/proc/self/exe";
  std::string filter = "--gtest_filter=NativeModuleSystemSearch." + childTest;
  char* argv[] = {program.data(), filter.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!workingFolder.empty()) posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
  pid_t child = 0;
  const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST_F(NativeModuleTest, WithoutACopyInTheGameFolderTheSystemSearchIsUsed) {
  fs::create_directory(Host("lib"));
  PlaceCore("lib/libLive2DCubismCore.so");
  EXPECT_EQ(RunChild(Host("lib"), "", "ChildLoadsTheExpectedCore", "full"), 0);
}

// An empty entry of LD_LIBRARY_PATH, and a relative one, stand for the working folder (or
// a folder under it) to the loader. "work" holds a core without
// csmResetDrawableDynamicFlags; "lib" holds the whole core, "empty" none: the core comes
// from "lib" or from nowhere. The loader also takes ';' between entries.
TEST_F(NativeModuleTest, TheLibraryPathsEntriesForTheWorkingFolderAreSkipped) {
  fs::create_directory(Host("work"));
  fs::create_directory(Host("lib"));
  fs::create_directory(Host("empty"));
  PlaceCore("work/libLive2DCubismCore.so", MD_TEST_CUBISM_CORE_WITHOUT_RESET);
  PlaceCore("lib/libLive2DCubismCore.so");
  const std::string work = Host("work");
  const std::string lib = Host("lib");
  const std::string empty = Host("empty");
  struct Row {
    std::string libraryPath;
    std::string workingFolder;
    const char* expect;  // "full": the core of "lib"; "none": no core
  };
  const Row rows[] = {
      {":" + lib, work, "full"},
      {lib + ":", work, "full"},
      {empty + "::" + lib, work, "full"},
      {":" + empty, work, "none"},
      {empty + ":", work, "none"},
      {".:" + empty, work, "none"},
      {"work;" + lib, host_, "full"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.libraryPath);
    EXPECT_EQ(RunChild(row.libraryPath, row.workingFolder, "ChildLoadsTheExpectedCore", row.expect), 0);
  }
}

// A loader cache image in glibc's format: a 48-byte header ("glibc-ld.so.cache1.1", the
// entry count at 20), 24-byte entries (flags, name offset, path offset, OS version,
// hardware capabilities), then the NUL-terminated texts; offsets from the image's start.
// `count` overrides the entry count written; `cut` drops bytes at the end.
std::string CacheImage(const std::vector<std::pair<std::string, std::string>>& entries, std::uint32_t count = ~0u,
                       std::size_t cut = 0) {
  const auto put32 = [](std::string& out, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>(value >> (8 * i));
  };
  std::string image(48 + 24 * entries.size(), '\0');
  image.replace(0, 20, "glibc-ld.so.cache1.1");
  put32(image, 20, count != ~0u ? count : static_cast<std::uint32_t>(entries.size()));
  std::string texts;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::size_t entry = 48 + 24 * i;
    put32(image, entry, 0x0303);
    put32(image, entry + 4, static_cast<std::uint32_t>(image.size() + texts.size()));
    texts += entries[i].first + '\0';
    put32(image, entry + 8, static_cast<std::uint32_t>(image.size() + texts.size()));
    texts += entries[i].second + '\0';
  }
  put32(image, 24, static_cast<std::uint32_t>(texts.size()));
  image += texts;
  image.resize(image.size() - cut);
  return image;
}

TEST(LoaderCacheTest, ListsTheCachedPathsOfAName) {
  const std::string core = "libLive2DCubismCore.so";
  using Paths = std::vector<std::string>;
  struct Row {
    const char* name;
    std::string image;
    Paths expected;
  };
  std::string otherMagic = CacheImage({{core, "/opt/a/" + core}});
  otherMagic[19] = '0';
  std::string nameOutside = CacheImage({{core, "/opt/a/" + core}, {core, "/opt/b/" + core}});
  nameOutside[48 + 4 + 3] = 0x7F;   // the first entry's name offset far past the end
  const Row rows[] = {
      {"in the cache's order, other names left out",
       CacheImage({{core, "/opt/a/" + core}, {"libz.so.1", "/lib/libz.so.1"}, {core, "/opt/b/" + core}}),
       {"/opt/a/" + core, "/opt/b/" + core}},
      {"a relative path is no place", CacheImage({{core, "opt/c/" + core}, {core, "/opt/d/" + core}}),
       {"/opt/d/" + core}},
      {"not listed", CacheImage({{"libz.so.1", "/lib/libz.so.1"}}), {}},
      {"more entries counted than there are", CacheImage({{core, "/opt/a/" + core}}, 1000), {}},
      {"a name outside the image", nameOutside, {"/opt/b/" + core}},
      {"the last path cut before its end", CacheImage({{core, "/opt/a/" + core}, {core, "/opt/b/" + core}}, ~0u, 1),
       {"/opt/a/" + core}},
      {"another format", otherMagic, {}},
      {"shorter than a header", CacheImage({}).substr(0, 40), {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Platform::LoaderCachePaths(row.image, core.c_str()), row.expected);
  }
}

// Our reading of the cache against the loader's own file: the C library is in it.
TEST(LoaderCacheTest, TheSystemsCacheListsTheCLibrary) {
  std::ifstream in("/etc/ld.so.cache", std::ios::binary);
  const std::string image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (image.empty()) GTEST_SKIP() << "no loader cache";
  const std::vector<std::string> paths = Platform::LoaderCachePaths(image, "libc.so.6");
  ASSERT_FALSE(paths.empty());
  for (const std::string& path : paths) EXPECT_TRUE(fs::is_regular_file(path)) << path;
}

// Runs only as a child of the tests above: the game folder is empty, the core is found
// by the system's search or not at all, as the parent expects.
TEST(NativeModuleSystemSearch, ChildLoadsTheExpectedCore) {
  const char* expect = std::getenv(kChildMark);
  if (expect == nullptr) GTEST_SKIP() << "runs as a child of the tests above";
  std::string pattern = (fs::temp_directory_path() / "mdnative-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  Platform::SetGameFolder(Platform::FromHostPath(pattern).c_str());
  HMODULE core = LoadLibraryW(u"Live2DCubismCore.dll");
  if (std::string(expect) == "none") {
    EXPECT_EQ(core, nullptr);
  } else {
    ASSERT_NE(core, nullptr);
    FARPROC version = GetProcAddress(core, "csmGetVersion");
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(reinterpret_cast<VersionFunction>(reinterpret_cast<void (*)()>(version))(), 0x04020000u);
    // Only the whole core has this one.
    EXPECT_NE(GetProcAddress(core, "csmResetDrawableDynamicFlags"), nullptr);
  }
  if (core != nullptr) {
    EXPECT_TRUE(FreeLibrary(core));
  }
  Platform::SetGameFolder(nullptr);
  fs::remove_all(pattern);
}

}  // namespace

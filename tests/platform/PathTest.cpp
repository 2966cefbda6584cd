// Windows paths on drive Z:, resolved case-insensitively against the real folders.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <string>

#include "TempFolder.h"

namespace MD_FILE_LOCAL {

class PathTest : public TempFolderTest {
 protected:
  // The content of a file opened through the layer, or "<error N>".
  static std::string ReadThrough(const std::u16string& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return "<error " + std::to_string(GetLastError()) + ">";
    char buffer[256];
    DWORD read = 0;
    EXPECT_TRUE(ReadFile(file, buffer, sizeof(buffer), &read, nullptr));
    CloseHandle(file);
    return std::string(buffer, read);
  }
};

TEST_F(PathTest, ComponentsMatchWhateverTheirCaseAndSeparators) {
  WriteHostFile("Data/BasicData/Game.dat", "basic");
  // The drive letter in lower case, every component in another case, '\' and '/' mixed.
  std::u16string absolute = windows_;
  absolute[0] = u'z';
  EXPECT_EQ(ReadThrough(absolute + u"\\DATA\\basicdata\\GAME.DAT"), "basic");
  EXPECT_EQ(ReadThrough(absolute + u"/data/BASICDATA\\game.Dat"), "basic");
  EXPECT_EQ(ReadThrough(windows_ + u"\\Data\\.\\Other\\..\\BasicData\\Game.dat"), "basic");

  ASSERT_TRUE(SetCurrentDirectoryW(windows_.c_str()));
  EXPECT_EQ(ReadThrough(u"data\\BasicData\\game.dat"), "basic");
  EXPECT_EQ(ReadThrough(u".\\DATA/basicDATA/GAME.dat"), "basic");
  ASSERT_TRUE(SetCurrentDirectoryW(u"DATA\\BASICDATA"));
  EXPECT_EQ(ReadThrough(u"..\\BasicData\\GAME.DAT"), "basic");
  EXPECT_EQ(ReadThrough(u"Z:game.dat"), "basic");   // drive-relative: the current folder of Z:
}

TEST_F(PathTest, MissingFileAndMissingFolderGiveTheirOwnErrors) {
  WriteHostFile("Data/a.txt", "a");
  const struct {
    std::u16string path;
    DWORD error;
  } cases[] = {
      {Win(u"data\\b.txt"), ERROR_FILE_NOT_FOUND},
      {Win(u"nodata\\a.txt"), ERROR_PATH_NOT_FOUND},
      {Win(u"data\\a.txt\\inside"), ERROR_PATH_NOT_FOUND},   // a file is no folder
      {u"C:\\Windows\\win.ini", ERROR_PATH_NOT_FOUND},       // only drive Z: exists
      {u"\\\\server\\share\\a.txt", ERROR_PATH_NOT_FOUND},
      {u"", ERROR_PATH_NOT_FOUND},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path.begin(), c.path.end()));
    SetLastError(0);
    EXPECT_EQ(GetFileAttributesW(c.path.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), c.error);
  }
}

// Why a file cannot be opened for reading, in the system's words, for the reports that
// name it; nothing for one that opens. A file without read permission says so only to a
// user the system holds to it (not root).
TEST_F(PathTest, OpenProblemsAreSaidInTheSystemsWords) {
  WriteHostFile("Data/a.txt", "a");
  WriteHostFile("Data/Locked.txt", "locked");
  std::filesystem::create_directories(Host("Data/Folder"));
  std::filesystem::permissions(Host("Data/Locked.txt"), std::filesystem::perms::none);
  ASSERT_TRUE(SetCurrentDirectoryW(windows_.c_str()));
  const struct {
    std::u16string path;
    std::string problem;
  } cases[] = {
      {Win(u"DATA\\A.TXT"), ""},
      {u"data/a.txt", ""},   // from the current folder
      {Win(u"data\\b.txt"), "No such file or directory"},
      {u"Data\\b.txt", "No such file or directory"},
      {Win(u"nodata\\a.txt"), "No such file or directory"},
      {Win(u"data/folder"), "Is a directory"},
      {Win(u"data\\locked.txt"), geteuid() == 0 ? "" : "Permission denied"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path.begin(), c.path.end()));
    EXPECT_EQ(Platform::HostFileOpenProblem(c.path), c.problem);
  }
}

// The listing of a folder is cached; a file that appears after the first
// lookup (here at once, within the file system's timestamp granularity) must
// still be found.
TEST_F(PathTest, ListingCacheSeesFilesCreatedAfterTheFirstLookup) {
  WriteHostFile("Data/Old.txt", "old");
  EXPECT_EQ(ReadThrough(Win(u"DATA\\OLD.TXT")), "old");
  EXPECT_EQ(GetFileAttributesW(Win(u"DATA\\NEW.TXT").c_str()), INVALID_FILE_ATTRIBUTES);

  WriteHostFile("Data/New.txt", "new");   // behind the layer's back
  EXPECT_EQ(ReadThrough(Win(u"DATA\\NEW.TXT")), "new");

  // Made within the same tick of the folder's clock as the listing: the
  // folder's modification time stays as it was.
  EXPECT_EQ(GetFileAttributesW(Win(u"DATA\\SAMETICK.TXT").c_str()), INVALID_FILE_ATTRIBUTES);
  struct stat before {};
  ASSERT_EQ(stat(Host("Data").c_str(), &before), 0);
  WriteHostFile("Data/SameTick.txt", "tick");
  const struct timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(utimensat(AT_FDCWD, Host("Data").c_str(), times, 0), 0);
  EXPECT_EQ(ReadThrough(Win(u"data\\sametick.txt")), "tick");

  // Renamed by the host: the old case-insensitive name is gone, the new one found.
  std::filesystem::rename(Host("Data/New.txt"), Host("Data/Renamed.txt"));
  EXPECT_EQ(GetFileAttributesW(Win(u"DATA\\NEW.TXT").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(ReadThrough(Win(u"data\\RENAMED.txt")), "new");

  // Made through the layer.
  HANDLE file = CreateFileW(Win(u"data\\Made.txt").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  CloseHandle(file);
  EXPECT_NE(GetFileAttributesW(Win(u"DATA\\MADE.TXT").c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(PathTest, NewFilesKeepTheCaseTheyAreGivenInTheRealFolder) {
  std::filesystem::create_directories(Host("Save"));
  HANDLE file = CreateFileW(Win(u"SAVE\\SaveData01.sav").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  CloseHandle(file);
  EXPECT_TRUE(std::filesystem::exists(Host("Save/SaveData01.sav")));
  EXPECT_FALSE(std::filesystem::exists(Host("SAVE")));
}

TEST_F(PathTest, FullPathNamesAreLexical) {
  ASSERT_TRUE(SetCurrentDirectoryW(windows_.c_str()));
  const struct {
    std::u16string path;
    std::u16string full;
    std::u16string filePart;   // empty: no file part
  } cases[] = {
      {u"..\\data\\x.png", windows_.substr(0, windows_.find_last_of(u'\\')) + u"\\data\\x.png", u"x.png"},
      {u"a/./b\\..\\c.txt", windows_ + u"\\a\\c.txt", u"c.txt"},
      {u"\\tmp\\x", u"Z:\\tmp\\x", u"x"},
      {u"z:\\a\\..\\..\\b", u"Z:\\b", u"b"},
      {u"C:\\Games\\x.dat", u"C:\\Games\\x.dat", u"x.dat"},
      {u"sub\\", windows_ + u"\\sub\\", u""},
      {u"Z:\\", u"Z:\\", u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path.begin(), c.path.end()));
    WCHAR buffer[1024];
    LPWSTR filePart = nullptr;
    const DWORD length = GetFullPathNameW(c.path.c_str(), 1024, buffer, &filePart);
    EXPECT_EQ(std::u16string(buffer), c.full);
    EXPECT_EQ(length, c.full.size());
    if (c.filePart.empty()) {
      EXPECT_EQ(filePart, nullptr);
    } else {
      EXPECT_EQ(filePart != nullptr ? std::u16string(filePart) : u"<null>", c.filePart);
    }
  }
  // A buffer too small is left alone and the size needed (with terminator) returned.
  WCHAR small[4] = {u'x', 0, 0, 0};
  EXPECT_EQ(GetFullPathNameW(u"\\abcdef", 4, small, nullptr), 10u);   // "Z:\\abcdef" + terminator
  EXPECT_EQ(small[0], u'x');
}

TEST_F(PathTest, CurrentFolderFollowsWindowsSizeRulesAndMovesTheProcess) {
  std::filesystem::create_directories(Host("Game Folder/Sub"));
  ASSERT_TRUE(SetCurrentDirectoryW(Win(u"GAME FOLDER\\sub").c_str()));
  const std::u16string expected = Win(u"Game Folder\\Sub");   // the real case is kept

  const DWORD needed = GetCurrentDirectoryW(0, nullptr);
  EXPECT_EQ(needed, expected.size() + 1);
  std::u16string buffer(needed, u'#');
  EXPECT_EQ(GetCurrentDirectoryW(needed, buffer.data()), expected.size());
  EXPECT_EQ(buffer.c_str(), expected);
  // One unit short: the size needed again, nothing written.
  std::u16string shortBuffer(needed - 1, u'#');
  EXPECT_EQ(GetCurrentDirectoryW(needed - 1, shortBuffer.data()), needed);
  EXPECT_EQ(shortBuffer[0], u'#');

  char cwd[PATH_MAX];
  ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
  EXPECT_EQ(std::filesystem::path(cwd), std::filesystem::path(Host("Game Folder/Sub")));

  EXPECT_FALSE(SetCurrentDirectoryW(Win(u"missing").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  WriteHostFile("file.txt", "x");
  EXPECT_FALSE(SetCurrentDirectoryW(Win(u"FILE.TXT").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
  // A failed change leaves the current folder where it was.
  buffer.assign(needed, u'#');
  GetCurrentDirectoryW(needed, buffer.data());
  EXPECT_EQ(buffer.c_str(), expected);
}

TEST_F(PathTest, HostAndWindowsPathsConvertBothWays) {
  WriteHostFile("Data/Map/Map001.mps", "m");
  EXPECT_EQ(Platform::ToHostPath(Win(u"data\\MAP\\map001.MPS").c_str()), Host("Data/Map/Map001.mps"));
  EXPECT_EQ(Platform::ToHostPath(Win(u"data\\map\\New.mps").c_str()), Host("Data/Map/New.mps"));
  EXPECT_EQ(Platform::ToHostPath(Win(u"nothing\\New.mps").c_str()), "");
  EXPECT_EQ(Platform::ToHostPath(u"Z:\\"), "/");
  EXPECT_EQ(Platform::FromHostPath("/"), u"Z:\\");
  EXPECT_EQ(Platform::FromHostPath("/usr/share/"), u"Z:\\usr\\share");
  EXPECT_EQ(Platform::FromHostPath("/a/b/../c"), u"Z:\\a\\c");
  // Names beyond ASCII pass through UTF-8 on the host.
  WriteHostFile("データ/Ünïcode.txt", "u");
  EXPECT_EQ(Platform::ToHostPath(Win(u"データ\\üNÏCODE.TXT").c_str()), Host("データ/Ünïcode.txt"));
}

TEST_F(PathTest, ModuleFileNameIsGameExeInTheGameFolder) {
  Platform::SetGameFolder(windows_.c_str());
  const std::u16string expected = windows_ + u"\\Game.exe";
  WCHAR buffer[1024];
  EXPECT_EQ(GetModuleFileNameW(nullptr, buffer, 1024), expected.size());
  EXPECT_EQ(std::u16string(buffer), expected);
  EXPECT_EQ(Platform::GetGameFolder(), windows_);

  // Too small: truncated, terminated, the size returned and the error set.
  WCHAR small[5];
  EXPECT_EQ(GetModuleFileNameW(nullptr, small, 5), 5u);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(std::u16string(small), expected.substr(0, 4));

  char ansi[1024];
  EXPECT_EQ(GetModuleFileNameA(nullptr, ansi, sizeof(ansi)), expected.size());
  EXPECT_EQ(std::string(ansi).substr(std::string(ansi).size() - 9), "\\Game.exe");

  Platform::SetGameFolder(nullptr);
  EXPECT_NE(Platform::GetGameFolder(), windows_);
  EXPECT_EQ(Platform::GetGameFolder().substr(0, 2), u"Z:");
}

}  // namespace

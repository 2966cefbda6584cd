// The Windows function table and the wrappers' ANSI fallbacks.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "MdBase.h"
#include "MdMemory.h"
#include "MdSystem.h"
#include "MdWinAPI.h"

namespace MD_FILE_LOCAL {

using namespace MdLib;
namespace fs = std::filesystem;

// After the table is made present it must be marked loaded with the wide path chosen; each module
// the layer provides has a handle, and an entry is filled only where that module exports the
// function, so entries such as CreateWindowExAFunc stay null even though user32 itself loaded.
TEST(WinApiTableTest, LoadsTheModulesOurLayerProvides) {
  MakeWinApiTablePresent();
  ASSERT_EQ(WinAPIData.LoadedFlag, 1);
  EXPECT_EQ(WinAPIData.UseWideFlag, 1);

  EXPECT_NE(WinAPIData.Kernel32DLL, nullptr);
  EXPECT_NE(WinAPIData.WinmmDLL, nullptr);
  EXPECT_NE(WinAPIData.CreateFileWFunc, nullptr);
  EXPECT_NE(WinAPIData.GetCurrentDirectoryWFunc, nullptr);
  EXPECT_NE(WinAPIData.CreateThreadFunc, nullptr);
  EXPECT_NE(WinAPIData.ResumeThreadFunc, nullptr);
  EXPECT_NE(WinAPIData.EnterCriticalSectionFunc, nullptr);
  EXPECT_NE(WinAPIData.MultiByteToWideCharFunc, nullptr);
  EXPECT_NE(WinAPIData.timeGetTimeFunc, nullptr);
  EXPECT_NE(WinAPIData.timeSetEventFunc, nullptr);

  // user32, gdi32 and ole32 are provided; functions they do not export stay null.
  EXPECT_NE(WinAPIData.User32DLL, nullptr);
  EXPECT_NE(WinAPIData.CreateWindowExWFunc, nullptr);
  EXPECT_NE(WinAPIData.MessageBoxWFunc, nullptr);
  EXPECT_EQ(WinAPIData.CreateWindowExAFunc, nullptr);
  EXPECT_EQ(WinAPIData.CharLowerBuffWFunc, nullptr);
  EXPECT_EQ(WinAPIData.GetRawInputDeviceInfoAFunc, nullptr);
  EXPECT_NE(WinAPIData.Gdi32DLL, nullptr);
  EXPECT_NE(WinAPIData.GetDeviceCapsFunc, nullptr);
  EXPECT_NE(WinAPIData.Ole32DLL, nullptr);
  EXPECT_NE(WinAPIData.CoCreateInstanceFunc, nullptr);
  EXPECT_NE(WinAPIData.Ole32_2DLL, nullptr);
  EXPECT_EQ(WinAPIData.CoSetProxyBlanketFunc, nullptr);
  EXPECT_EQ(WinAPIData.PropVariantClearFunc, nullptr);

  // ws2_32 gives stream sockets, not name resolution or datagrams.
  EXPECT_NE(WinAPIData.Ws2_32DLL, nullptr);
  EXPECT_NE(WinAPIData.socketFunc, nullptr);
  EXPECT_NE(WinAPIData.WSAAsyncSelectFunc, nullptr);
  EXPECT_EQ(WinAPIData.getaddrinfoFunc, nullptr);
  EXPECT_EQ(WinAPIData.sendtoFunc, nullptr);
  // Modules the layer does not provide stay null, with all of their entries.
  EXPECT_EQ(WinAPIData.DwmapiDLL, nullptr);
  EXPECT_EQ(WinAPIData.DwmGetWindowAttributeFunc, nullptr);
  // shcore gives the per-monitor DPI only.
  EXPECT_NE(WinAPIData.ShcoreDLL, nullptr);
  EXPECT_NE(WinAPIData.GetDpiForMonitorFunc, nullptr);
  EXPECT_EQ(WinAPIData.SetProcessDpiAwarenessFunc, nullptr);
}

TEST(WinApiTableTest, FreeClearsEverythingAndTheNextUserReloads) {
  MakeWinApiTablePresent();
  // UseWideFlag is kept to show that freeing leaves it as it was; only the loaded state and the
  // handles are cleared.
  const int useWide = WinAPIData.UseWideFlag;
  EXPECT_EQ(LoadWinApiTable(), 0);   // already loaded: nothing changes
  EXPECT_NE(WinAPIData.Kernel32DLL, nullptr);

  EXPECT_EQ(FreeWinApiTable(), 0);
  EXPECT_EQ(WinAPIData.LoadedFlag, 0);
  EXPECT_EQ(WinAPIData.UseWideFlag, useWide);
  EXPECT_EQ(WinAPIData.Kernel32DLL, nullptr);
  EXPECT_EQ(WinAPIData.WinmmDLL, nullptr);
  EXPECT_EQ(WinAPIData.CreateFileWFunc, nullptr);
  EXPECT_EQ(WinAPIData.GetModuleHandleAFunc, nullptr);
  EXPECT_EQ(WinAPIData.MultiByteToWideCharFunc, nullptr);
  EXPECT_EQ(WinAPIData.timeGetTimeFunc, nullptr);
  EXPECT_EQ(FreeWinApiTable(), 0);   // freeing twice does nothing

  // Any table user makes the table present again.
  EXPECT_GE(GetMillisecondCount(), 0);
  // GetMillisecondCount must have reloaded the whole table, modules beyond kernel32 included,
  // while dwmapi stays null as on the first load.
  EXPECT_EQ(WinAPIData.LoadedFlag, 1);
  EXPECT_NE(WinAPIData.Kernel32DLL, nullptr);
  EXPECT_NE(WinAPIData.WinmmDLL, nullptr);
  EXPECT_NE(WinAPIData.CreateFileWFunc, nullptr);
  EXPECT_NE(WinAPIData.timeGetTimeFunc, nullptr);
  EXPECT_NE(WinAPIData.User32DLL, nullptr);
  EXPECT_EQ(WinAPIData.DwmapiDLL, nullptr);
}

// Builds the Windows form of a host path under drive Z: by decoding each UTF-8 sequence to a code
// point and writing it as UTF-16 with slashes turned into backslashes; "/tmp/a" becomes
// "Z:\tmp\a".
std::u16string WindowsPath(const fs::path& host) {
  std::u16string path = u"Z:";
  const std::u8string text = host.u8string();
  // The host path is UTF-8; the Windows path is UTF-16 with backslashes.
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = static_cast<unsigned char>(text[i]);
    // The lead byte gives the count of continuation bytes: from 0xF0 three, from 0xE0 two, from
    // 0xC0 one; any lower byte, a stray continuation byte included, is taken as it stands.
    int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    // Keeps only the lead byte's payload bits, masking with 0x3F shifted right by the count; for 漢
    // (E6 BC A2) the count is 2 and c = 0xE6 & 0x0F = 6, and the loop below gives (6 << 6 | 0x3C)
    // << 6 | 0x22 = 0x6F22.
    if (more > 0) c &= (0x3F >> more);
    ++i;
    // Stops at the end of the text, so a cut-off sequence yields the bits read so far without
    // reading past the end.
    for (; more > 0 && i < text.size(); --more, ++i) c = (c << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
    // Code points above 0xFFFF become a surrogate pair: the first unit carries the top ten bits of
    // c - 0x10000, the second the low ten.
    if (c >= 0x10000) {
      path += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      path += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      path += c == u'/' ? u'\\' : static_cast<char16_t>(c);
    }
  }
  return path;
}

// Uses the UTF-8 constructor of the path, so the Japanese names do not depend on the narrow
// encoding of the test's own locale.
fs::path HostPath(const std::u8string& utf8) {
  return fs::path(utf8);
}

// A count of zero or less gives an empty string.
std::u8string Repeat(const std::u8string& text, int count) {
  std::u8string result;
  for (int i = 0; i < count; ++i) result += text;
  return result;
}

// Every wrapper takes its ANSI path, as on a system without working wide
// functions. The system runs in a Japanese locale (ANSI code page 932) and the
// library character code is that code page, so that the texts the wrappers
// convert are the ones the ANSI functions read.
class WinApiAnsiPathTest : public testing::Test {
 protected:
  void SetUp() override {
    MakeWinApiTablePresent();
    const char* locale = std::getenv("LC_ALL");
    hadLocale_ = locale != nullptr;
    if (hadLocale_) savedLocale_ = locale;
    // LC_ALL is replaced only after its old value and whether it existed were saved, so TearDown
    // can restore it or unset it.
    setenv("LC_ALL", "ja_JP.UTF-8", 1);
    // The layer is expected to take its ANSI code page from this locale; if it does not report 932
    // the fixture stops here, before the table is touched.
    ASSERT_EQ(GetACP(), 932u);
    // A saved code of 0 tells TearDown that SetUp stopped before switching the library code.
    savedLibraryCode_ = GetLibraryCharCode();
    SetCharCodeFormatPublic(932);

    // mkdtemp replaces the six X characters in place, so the pattern has to be a writable array;
    // TearDown removes the folder with everything in it.
    char pattern[] = "/tmp/mdwinapi_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;

    // The wide entries are taken away as well, so that a wrapper that still
    // called one would fail instead of passing unnoticed.
    saved_ = WinAPIData;
    // The whole table was copied just before, so TearDown restores every entry changed here with
    // one assignment.
    WinAPIData.UseWideFlag = 0;
    WinAPIData.CreateFileWFunc = nullptr;
    WinAPIData.DeleteFileWFunc = nullptr;
    WinAPIData.FindFirstFileWFunc = nullptr;
    WinAPIData.FindNextFileWFunc = nullptr;
    WinAPIData.GetCurrentDirectoryWFunc = nullptr;
    WinAPIData.SetCurrentDirectoryWFunc = nullptr;
    WinAPIData.GetTempPathWFunc = nullptr;
    WinAPIData.GetTempFileNameWFunc = nullptr;
    WinAPIData.GetModuleHandleWFunc = nullptr;
    WinAPIData.OutputDebugStringWFunc = nullptr;
    WinAPIData.lstrlenWFunc = nullptr;
    WinAPIData.lstrcmpWFunc = nullptr;
    WinAPIData.lstrcpyWFunc = nullptr;
    WinAPIData.lstrcpynWFunc = nullptr;
    // Set only after the copy was taken, so a SetUp assertion failing earlier cannot make TearDown
    // overwrite the live table with an empty saved_.
    tableChanged_ = true;
  }

  void TearDown() override {
    if (tableChanged_) WinAPIData = saved_;
    if (savedLibraryCode_ != 0) SetCharCodeFormatPublic(savedLibraryCode_);
    if (hadLocale_) {
      setenv("LC_ALL", savedLocale_.c_str(), 1);
    } else {
      unsetenv("LC_ALL");
    }
    std::error_code error;
    // The error_code form does not throw, so a folder that was never made does not turn TearDown
    // into a failure.
    fs::remove_all(folder_, error);
  }

  fs::path folder_;
  int savedLibraryCode_ = 0;
  bool hadLocale_ = false;
  std::string savedLocale_;
  WinApiTable saved_{};
  bool tableChanged_ = false;
};

// A file with a Japanese name is made through the ANSI path and must appear on the host under its
// UTF-8 name, come back as wide text from the find wrappers, and be gone after the delete.
TEST_F(WinApiAnsiPathTest, JapaneseFileNameRoundTrip) {
  const std::u8string name = u8"日本語のファイル.txt";
  const std::u16string path = WindowsPath(folder_) + u"\\日本語のファイル.txt";

  HANDLE file = WinCreateFile(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  WinAPIData.CloseHandleFunc(file);
  EXPECT_TRUE(fs::exists(folder_ / HostPath(name)));

  WIN32_FIND_DATAW found{};
  HANDLE find = WinFindFirstFile((WindowsPath(folder_) + u"\\*.txt").c_str(), &found);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  EXPECT_EQ(std::u16string(found.cFileName), u"日本語のファイル.txt");
  EXPECT_EQ(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
  // False here shows the folder holds no .txt file but the one just made.
  EXPECT_FALSE(WinFindNextFile(find, &found));
  WinAPIData.FindCloseFunc(find);

  EXPECT_TRUE(WinDeleteFile(path.c_str()));
  EXPECT_FALSE(fs::exists(folder_ / HostPath(name)));
}

TEST_F(WinApiAnsiPathTest, PathLongerThan512BytesUsesABlockThatIsGivenBack) {
  // Two folders of 80 kanji and a name of 40: far beyond the 512-byte stack
  // buffer in any multi-byte code.
  const std::u8string first = Repeat(u8"漢", 80);
  const std::u8string second = Repeat(u8"字", 80);
  const std::u8string name = Repeat(u8"長", 40) + u8".txt";
  const fs::path hostFolder = folder_ / HostPath(first) / HostPath(second);
  ASSERT_TRUE(fs::create_directories(hostFolder));
  const std::u16string path = WindowsPath(hostFolder / HostPath(name));
  // Makes sure the path is long enough to overflow the 512-byte buffer even when every unit is
  // counted at six bytes, so the wrapper has to take a heap block.
  ASSERT_GT(path.size() * 6 + 16, 512u);

  // Counted after the folders exist and checked right after both the create and the delete, so a
  // block taken for the long path must be given back within the same call.
  const int blocks = GetMemoryBlockCount();
  HANDLE file = WinCreateFile(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_EQ(GetMemoryBlockCount(), blocks);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  WinAPIData.CloseHandleFunc(file);
  EXPECT_TRUE(fs::exists(hostFolder / HostPath(name)));

  EXPECT_TRUE(WinDeleteFile(path.c_str()));
  EXPECT_EQ(GetMemoryBlockCount(), blocks);
  EXPECT_FALSE(fs::exists(hostFolder / HostPath(name)));
}

TEST_F(WinApiAnsiPathTest, CurrentDirectoryRoundTrip) {
  WCHAR saved[1024];
  // The starting directory is read through the wrapper and restored at the end through the saved
  // wide entry, since the table's own wide entry is null during the test.
  ASSERT_GT(WinGetCurrentDirectory(1024, saved), 0u);

  const fs::path hostFolder = folder_ / HostPath(u8"フォルダ");
  ASSERT_TRUE(fs::create_directory(hostFolder));
  const std::u16string path = WindowsPath(hostFolder);
  ASSERT_TRUE(WinSetCurrentDirectory(path.c_str()));

  WCHAR current[1024];
  // On success the count excludes the terminator.
  EXPECT_EQ(WinGetCurrentDirectory(1024, current), path.size());
  EXPECT_EQ(std::u16string(current), path);

  // Too small a buffer: the units needed with the terminator, buffer untouched.
  WCHAR small[4] = {u'q', 0, 0, 0};
  EXPECT_EQ(WinGetCurrentDirectory(4, small), path.size() + 1);
  EXPECT_EQ(small[0], u'q');

  ASSERT_TRUE(saved_.SetCurrentDirectoryWFunc(saved));
}

TEST_F(WinApiAnsiPathTest, TempPathAndTempFileName) {
  WCHAR wideTemp[MAX_PATH + 1];
  // The saved wide entry gives the reference; the ANSI path must report the same length and the
  // same text.
  const DWORD wideLength = saved_.GetTempPathWFunc(MAX_PATH + 1, wideTemp);
  ASSERT_GT(wideLength, 0u);
  WCHAR ansiTemp[MAX_PATH + 1];
  EXPECT_EQ(WinGetTempPath(MAX_PATH + 1, ansiTemp), wideLength);
  EXPECT_EQ(std::u16string(ansiTemp), std::u16string(wideTemp));

  const fs::path hostFolder = folder_ / HostPath(u8"一時");
  ASSERT_TRUE(fs::create_directory(hostFolder));
  const std::u16string path = WindowsPath(hostFolder);
  WCHAR name[MAX_PATH];
  // With 0 as the unique number a name is chosen and the file made, which the single directory
  // entry confirms; the name starts with the folder, a backslash and the prefix.
  EXPECT_NE(WinGetTempFileName(path.c_str(), u"tmp", 0, name), 0u);
  const std::u16string made(name);
  EXPECT_EQ(made.substr(0, path.size() + 4), path + u"\\tmp");
  EXPECT_EQ(std::distance(fs::directory_iterator(hostFolder), fs::directory_iterator()), 1);
  EXPECT_TRUE(WinDeleteFile(name));
}

TEST_F(WinApiAnsiPathTest, ModuleHandleByName) {
  // The ANSI path must find kernel32 by name and return the handle the table already holds; an
  // unknown name gives null.
  EXPECT_EQ(WinGetModuleHandle(u"kernel32.dll"), WinAPIData.Kernel32DLL);
  EXPECT_EQ(WinGetModuleHandle(u"no_such_module.dll"), nullptr);
}

TEST_F(WinApiAnsiPathTest, StringFunctionsWorkOnWideTextThemselves) {
  // The lstr wide entries are null here, so these wrappers must do the work on UTF-16 text
  // themselves; length counts units, so 日本語abc is 6, and null counts as empty.
  EXPECT_EQ(WinLstrlen(u""), 0);
  EXPECT_EQ(WinLstrlen(u"日本語abc"), 6);
  EXPECT_EQ(WinLstrlen(nullptr), 0);

  struct CompareCase {
    const char16_t* a;
    const char16_t* b;
    int expected;
  };
  // Results are reduced to -1, 0 and 1, and U+FFFF ranks above 'a', so the order follows unit
  // values.
  const CompareCase compares[] = {
      {u"abc", u"abc", 0}, {u"abc", u"abd", -1}, {u"abd", u"abc", 1},
      {u"ab", u"abc", -1}, {u"abc", u"ab", 1},   {u"\uFFFF", u"a", 1},
      {u"", u"", 0},
  };
  for (const CompareCase& c : compares) {
    SCOPED_TRACE(std::u16string(c.a).size());
    EXPECT_EQ(WinLstrcmp(c.a, c.b), c.expected);
  }

  WCHAR buffer[8];
  EXPECT_EQ(WinLstrcpy(buffer, u"日本"), buffer);
  EXPECT_EQ(std::u16string(buffer), u"日本");

  struct CopyCase {
    int max;
    const char16_t* expected;
  };
  // At most max - 1 units are copied and a terminator follows: max 1 gives an empty string, 3
  // gives "ab", and 7 or 8 give all six letters.
  const CopyCase copies[] = {{1, u""}, {3, u"ab"}, {7, u"abcdef"}, {8, u"abcdef"}};
  for (const CopyCase& c : copies) {
    SCOPED_TRACE(c.max);
    for (WCHAR& unit : buffer) unit = u'#';
    EXPECT_EQ(WinLstrcpyn(buffer, u"abcdef", c.max), buffer);
    EXPECT_EQ(std::u16string(buffer), c.expected);
  }
  for (WCHAR& unit : buffer) unit = u'#';
  // A max of 0 writes nothing, not even a terminator.
  WinLstrcpyn(buffer, u"abcdef", 0);
  EXPECT_EQ(buffer[0], u'#');

  // Only A..Z change, and nothing beyond the given length.
  WCHAR text[] = u"AbÄZ-XY";
  // The length 6 covers "AbÄZ-X" and leaves the final Y; Ä keeping its case shows only A..Z are
  // lowered.
  EXPECT_EQ(WinCharLowerBuff(text, 6), 6u);
  EXPECT_EQ(std::u16string(text), u"abÄz-xY");
}

}  // namespace

// File access: the active table and its forwarders, plain files through the
// stream table and through file handles (immediate and asynchronous), memory
// streams, searches with wildcards and the path utilities.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "MdASyncLoad.h"
#include "MdBase.h"
#include "MdFile.h"
#include "MdHandle.h"
#include "MdMemory.h"
#include "MdThreadWin.h"
#include "MemoryTestSupport.h"

namespace MD_FILE_LOCAL {

using namespace MdLib;
namespace fs = std::filesystem;

// Builds a deterministic byte pattern from a linear congruential generator, taking the top 8 bits
// of the 32-bit state for each byte, so the same size and seed always give the same bytes; for
// seed 3 the first state is 1018897798 and the first byte is 1018897798 >> 24 = 60.
std::vector<unsigned char> PatternBytes(std::size_t size, std::uint32_t seed) {
  std::vector<unsigned char> bytes(size);
  std::uint32_t x = seed;
  for (auto& b : bytes) {
    x = x * 1664525u + 1013904223u;
    b = static_cast<unsigned char>(x >> 24);
  }
  return bytes;
}

using memory_test::WriteHostFile;


// Runs each test with the plain stream table active and reinstalls whatever table was active
// before, so the table a test picks cannot leak into later tests.
class FileStreamTest : public memory_test::LogFolderTest {
 protected:
  void SetUp() override {
    LogFolderTest::SetUp();
    // The active table is copied by value before it is replaced, because the pointer may refer to
    // a table that a test changes or that goes away.
    saved_ = *GetActiveFileStreamFunctions();
    SetFileStreamFunctionsW(GetPlainFileStreamFunctions());
    // Windows form of the test folder; WinPath builds every path the library is given from it.
    winFolder_ = memory_test::WindowsPath(folder_);
  }
  void TearDown() override {
    // The saved table is reinstalled before the base fixture tears down its folder.
    SetFileStreamFunctionsW(&saved_);
    LogFolderTest::TearDown();
  }

  // Appends the relative path to winFolder_ after a backslash, turning '/' into '\\' and widening
  // each byte on its own, so it suits only ASCII names; "find/a.txt" becomes winFolder_ +
  // "\\find\\a.txt".
  std::u16string WinPath(const std::string& relative) const {
    std::u16string path = winFolder_ + u"\\";
    for (char c : relative) path += c == '/' ? u'\\' : static_cast<char16_t>(c);
    return path;
  }

  FileStreamFunctions saved_{};
  std::u16string winFolder_;
};

// ---- memory streams ----

TEST(MemoryStreamTest, SeekClampsAndHandlesEveryOrigin) {
  // Contents never matter here, only positions within the 10 bytes.
  const unsigned char data[10] = {};
  struct Case {
    std::int64_t start;
    std::int64_t offset;
    int origin;
    std::int64_t expected;
  };
  // Each case seeks to 4 first, and every result must land in [0, 10]: {4, -9, CUR} gives -5 and
  // clamps to 0, {4, -3, END} gives 10 - 3 = 7, the unknown origins 3 and -1 leave 0, and
  // INT64_MAX from 4 must clamp to 10 instead of wrapping negative.
  const Case cases[] = {
      {4, -5, FILE_SEEK_SET, 0},  {4, 25, FILE_SEEK_SET, 10}, {4, 3, FILE_SEEK_CUR, 7},
      {4, -9, FILE_SEEK_CUR, 0},  {4, -3, FILE_SEEK_END, 7},  {4, 1, FILE_SEEK_END, 10},
      {4, 6, 3, 0},               {4, 6, -1, 0},              {4, INT64_MIN, FILE_SEEK_END, 0},
      {4, INT64_MAX, FILE_SEEK_CUR, 10},
  };
  for (const Case& c : cases) {
    // A fresh stream for each case keeps the cases independent, including the end flag.
    MemoryStream* stream = OpenMemoryStream(data, sizeof(data));
    ASSERT_NE(stream, nullptr);
    ASSERT_EQ(SeekMemoryStream(stream, c.start, FILE_SEEK_SET), 0);
    // Every seek returns 0, even with an unknown origin or an out-of-range offset.
    EXPECT_EQ(SeekMemoryStream(stream, c.offset, c.origin), 0);
    EXPECT_EQ(TellMemoryStream(stream), c.expected) << c.offset << " from origin " << c.origin;
    CloseMemoryStream(stream);
  }
}

TEST(MemoryStreamTest, ReadOfPartialElementsAndTheEndFlag) {
  std::vector<unsigned char> data = PatternBytes(16, 3);
  MemoryStream* stream = OpenMemoryStream(data.data(), data.size());
  ASSERT_NE(stream, nullptr);
  unsigned char out[16];

  // 6 bytes left, 4-byte elements asked for 3: one element, 4 bytes.
  SeekMemoryStream(stream, 10, FILE_SEEK_SET);
  // Filling the output with 0xEE first lets the out[4] check prove that no byte past the copied
  // element was written.
  std::memset(out, 0xEE, sizeof(out));
  EXPECT_EQ(ReadMemoryStream(out, 4, 3, stream), 1u);
  EXPECT_EQ(TellMemoryStream(stream), 14);
  EXPECT_EQ(0, std::memcmp(out, data.data() + 10, 4));
  EXPECT_EQ(out[4], 0xEE);

  // 2 bytes left, less than an element: both copied, counted as one.
  std::memset(out, 0xEE, sizeof(out));
  EXPECT_EQ(ReadMemoryStream(out, 4, 1, stream), 1u);
  EXPECT_EQ(0, std::memcmp(out, data.data() + 14, 2));
  EXPECT_EQ(out[2], 0xEE);
  // A short read that reaches the end does not set the flag; only a read that finds nothing does,
  // as the next step shows.
  EXPECT_EQ(GetMemoryStreamEof(stream), 0);

  // At the end: 0 and the flag; a seek clears it.
  EXPECT_EQ(ReadMemoryStream(out, 1, 1, stream), 0u);
  EXPECT_NE(GetMemoryStreamEof(stream), 0);
  SeekMemoryStream(stream, 0, FILE_SEEK_SET);
  EXPECT_EQ(GetMemoryStreamEof(stream), 0);

  // A whole read through the memory callback table.
  const StreamCallbackTable* table = GetMemoryStreamCallbacks();
  // After the seek to 0, 8 elements of 2 bytes take all 16 bytes, so the whole count comes back.
  EXPECT_EQ(table->Read(out, 2, 8, stream), 8u);
  EXPECT_EQ(0, std::memcmp(out, data.data(), 16));
  // The memory stream reports itself idle, and Close returns 0; the stream is not touched
  // afterwards.
  EXPECT_EQ(table->IdleCheck(stream), 1);
  EXPECT_EQ(table->Close(stream), 0);
}

// ---- the table ----

int g_fakeOpens = 0;
// Counts its calls and opens nothing, so a test can tell from g_fakeOpens which table's Open ran
// without touching the disk.
void* FakeOpen(const WCHAR*, int, int, int) {
  ++g_fakeOpens;
  return nullptr;
}
// Always reports 1, so a table carrying it can be recognised by this function pointer.
int FakeInArchive(void*) { return 1; }

TEST_F(FileStreamTest, ActiveTableSelectionAndArchiveRegistration) {
  FileStreamFunctions custom = *GetPlainFileStreamFunctions();
  custom.Open = FakeOpen;
  custom.IsInArchive = FakeInArchive;
  // From the state at load: archive use on and no archive set (a library
  // started earlier in this process registered its own).
  RegisterArchiveFileStreamFunctions(nullptr);
  SelectDefaultFileStreamFunctions(1);
  // With no archive set registered, passing NULL installs the plain default.
  SetFileStreamFunctions(nullptr);

  // A default set is active: the plain one while no archive set exists.
  EXPECT_EQ(IsDefaultFileStreamFunctions(), 1);

  // The archive set registered while a default is active takes over at once.
  ASSERT_EQ(RegisterArchiveFileStreamFunctions(&custom), 0);
  // The active table is identified by comparing function pointers with FakeOpen.
  EXPECT_EQ(GetActiveFileStreamFunctions()->Open, FakeOpen);
  EXPECT_EQ(IsDefaultFileStreamFunctions(), 1);
  // Reset so the count covers only the open below.
  g_fakeOpens = 0;
  // The null result comes from FakeOpen itself; the count of 1 proves the call was routed through
  // the archive set.
  EXPECT_EQ(OpenFileStream(u"x", 0, 1, 0), nullptr);
  EXPECT_EQ(g_fakeOpens, 1);

  // Archive use off: the plain set; back on: the archive set.
  SelectDefaultFileStreamFunctions(0);
  EXPECT_EQ(GetActiveFileStreamFunctions()->Open, GetPlainFileStreamFunctions()->Open);
  SelectDefaultFileStreamFunctions(1);
  EXPECT_EQ(GetActiveFileStreamFunctions()->Open, FakeOpen);

  // A caller's table is not a default, and a setting change leaves it alone.
  FileStreamFunctions other = *GetPlainFileStreamFunctions();
  other.IsInArchive = FakeInArchive;
  // A table supplied by a caller replaces the default, so the default flag drops to 0.
  SetFileStreamFunctionsW(&other);
  EXPECT_EQ(IsDefaultFileStreamFunctions(), 0);
  SelectDefaultFileStreamFunctions(0);
  // FakeInArchive still being active proves that switching archive use off did not replace the
  // caller's table.
  EXPECT_EQ(GetActiveFileStreamFunctions()->IsInArchive, FakeInArchive);
  SelectDefaultFileStreamFunctions(1);

  // NULL installs the default of the setting.
  SetFileStreamFunctions(nullptr);
  EXPECT_EQ(GetActiveFileStreamFunctions()->Open, FakeOpen);
  // Unregistering the archive set while a default is active falls back to the plain set at once.
  RegisterArchiveFileStreamFunctions(nullptr);
  EXPECT_EQ(GetActiveFileStreamFunctions()->Open, GetPlainFileStreamFunctions()->Open);
  EXPECT_EQ(IsDefaultFileStreamFunctions(), 1);
}

// ---- plain files through the stream table ----

TEST_F(FileStreamTest, PlainFileReadsInElementsUpToTheEnd) {
  const std::vector<unsigned char> data = PatternBytes(1000, 11);
  // Written with a lowercase name and opened below in uppercase, so the open must match names
  // without regard to case.
  WriteHostFile(folder_ / "plain.bin", data);

  void* stream = OpenFileStream(WinPath("PLAIN.BIN").c_str(), 0, 1, 0);   // any case
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(CheckFileStreamInArchive(stream), 0);
  EXPECT_EQ(CheckFileStreamIdle(stream), 1);

  std::vector<unsigned char> out(1000, 0xEE);
  // 3-byte elements: 333 whole ones fit, the last byte is not handed out.
  EXPECT_EQ(ReadFileStream(out.data(), 3, 400, stream), 333u);
  EXPECT_EQ(TellFileStream(stream), 999);
  EXPECT_EQ(0, std::memcmp(out.data(), data.data(), 999));
  EXPECT_EQ(GetFileStreamEof(stream), 0);
  // Less than one element left: nothing, and the end flag.
  EXPECT_EQ(ReadFileStream(out.data(), 3, 1, stream), 0u);
  // The file stream reports the end as -1, where the memory stream's test only asks for a non-zero
  // value.
  EXPECT_EQ(GetFileStreamEof(stream), -1);
  // With 1-byte elements the single remaining byte is handed out even though 5 were asked for.
  EXPECT_EQ(ReadFileStream(out.data(), 1, 5, stream), 1u);
  EXPECT_EQ(out[0], data[999]);

  // Seeks clamp to the file and clear the flag; an unknown origin fails.
  EXPECT_EQ(SeekFileStream(stream, -10, FILE_SEEK_END), 0);
  EXPECT_EQ(TellFileStream(stream), 990);
  // From 990, +5000 clamps to the size, 1000, and -5000 from there clamps to 0.
  EXPECT_EQ(SeekFileStream(stream, 5000, FILE_SEEK_CUR), 0);
  EXPECT_EQ(TellFileStream(stream), 1000);
  EXPECT_EQ(SeekFileStream(stream, -5000, FILE_SEEK_CUR), 0);
  EXPECT_EQ(TellFileStream(stream), 0);
  // An unknown origin fails here with -1 and leaves the position at 0, unlike the memory stream,
  // where it returns 0.
  EXPECT_EQ(SeekFileStream(stream, 5, 7), -1);
  EXPECT_EQ(TellFileStream(stream), 0);
  SeekFileStream(stream, 123, FILE_SEEK_SET);
  // 10 elements of 7 bytes copy the 70 bytes from offset 123.
  EXPECT_EQ(ReadFileStream(out.data(), 7, 10, stream), 10u);
  EXPECT_EQ(0, std::memcmp(out.data(), data.data() + 123, 70));
  EXPECT_EQ(CloseFileStream(stream), 0);

  EXPECT_EQ(OpenFileStream(WinPath("missing.bin").c_str(), 0, 1, 0), nullptr);
}

TEST_F(FileStreamTest, CurrentFolderThroughTheTable) {
  fs::create_directory(folder_ / "inner");
  WCHAR buffer[1024];
  // The size argument is in bytes: sizeof gives 2048 for 1024 WCHARs.
  ASSERT_EQ(GetCurrentFolder(buffer, sizeof(buffer)), 0);
  EXPECT_EQ(std::u16string(buffer), winFolder_);
  // Too small a buffer fails and never writes past it.
  WCHAR small[4] = {u'x', u'x', u'x', u'x'};
  // 8 bytes hold only 4 units, too few for the folder; the call fails and leaves an empty string.
  EXPECT_EQ(GetCurrentFolder(small, sizeof(small)), -1);
  EXPECT_EQ(small[0], 0);

  // A relative name is resolved against the current folder, which the first check shows starts as
  // winFolder_.
  ASSERT_EQ(SetCurrentFolder(u"inner"), 0);
  ASSERT_EQ(GetCurrentFolder(buffer, sizeof(buffer)), 0);
  EXPECT_EQ(std::u16string(buffer), WinPath("inner"));
  EXPECT_EQ(SetCurrentFolder(u"no_such_folder"), -1);

  // Without a sized slot the unsized one is used.
  FileStreamFunctions table = *GetPlainFileStreamFunctions();
  // With the sized slot empty, the forwarder has to fall back and must still report the folder
  // changed above.
  table.GetCurrentFolderSized = nullptr;
  SetFileStreamFunctionsW(&table);
  ASSERT_EQ(GetCurrentFolder(buffer, sizeof(buffer)), 0);
  EXPECT_EQ(std::u16string(buffer), WinPath("inner"));
}

// ---- searches ----

TEST_F(FileStreamTest, FindWithWildcardsListsMatchingEntries) {
  fs::create_directory(folder_ / "find");
  WriteHostFile(folder_ / "find" / "a.txt", PatternBytes(5, 1));
  WriteHostFile(folder_ / "find" / "B.TXT", PatternBytes(70000, 2));
  WriteHostFile(folder_ / "find" / "c.dat", PatternBytes(1, 3));
  fs::create_directory(folder_ / "find" / "sub.txt");

  std::string pattern;
  // FindFirstFileEntry takes a narrow pattern, so each UTF-16 unit is narrowed; this holds only
  // while every unit of the path fits in one byte.
  for (char16_t c : WinPath("find\\*.txt")) pattern += static_cast<char>(c);

  std::set<std::string> names;
  std::map<std::string, FindFileData> found;
  FindFileData data{};
  // Returns -1 when nothing matches; otherwise data already holds the first entry, which is why
  // the loop is do-while and records it before asking for the next.
  const FileSearchHandle search = FindFirstFileEntry(pattern.c_str(), &data);
  ASSERT_NE(search, -1);
  do {
    names.insert(data.Name);
    found[data.Name] = data;
  } while (FindNextFileEntry(search, &data) == 0);
  EXPECT_EQ(CloseFileSearch(search), 0);

  // B.TXT matches *.txt without regard to case, a folder whose name matches is listed too, c.dat
  // is left out, and the exact set shows no "." or ".." entries.
  EXPECT_EQ(names, (std::set<std::string>{"a.txt", "B.TXT", "sub.txt"}));
  EXPECT_EQ(found["a.txt"].Size, 5);
  EXPECT_EQ(found["a.txt"].DirectoryFlag, 0);
  // 70000 is above 65535, so Size must hold more than 16 bits.
  EXPECT_EQ(found["B.TXT"].Size, 70000);
  EXPECT_EQ(found["sub.txt"].DirectoryFlag, 1);

  // The last-write time is the file's modification time as a local date.
  struct stat st {};
  ASSERT_EQ(stat((folder_ / "find" / "B.TXT").c_str(), &st), 0);
  std::tm local{};
  // tm_year counts from 1900 and tm_mon from 0, hence the +1900 and +1 below.
  localtime_r(&st.st_mtime, &local);
  const FileDate& date = found["B.TXT"].LastWriteTime;
  EXPECT_EQ(date.Year, local.tm_year + 1900);
  EXPECT_EQ(date.Month, local.tm_mon + 1);
  EXPECT_EQ(date.Day, local.tm_mday);
  EXPECT_EQ(date.Hour, local.tm_hour);
  EXPECT_EQ(date.Minute, local.tm_min);
  EXPECT_EQ(date.Second, local.tm_sec);

  std::string none;
  for (char16_t c : WinPath("find\\*.png")) none += static_cast<char>(c);
  // A pattern with no match returns -1 straight away, leaving no search to close.
  EXPECT_EQ(FindFirstFileEntry(none.c_str(), &data), -1);
}

// ---- file handles ----

class FileHandleTest : public FileStreamTest {
 protected:
  // Terminating first makes the initialisation below start fresh even if an earlier test left file
  // access running.
  void SetUp() override {
    FileStreamTest::SetUp();
    TerminateFileAccess();
    ASSERT_EQ(InitializeFileAccess(), 0);
  }
  void TearDown() override {
    TerminateFileAccess();
    // File access is terminated first, then the async query is cleared, and the loader is
    // terminated only if a test started it.
    SetFileAsyncLoadQuery(nullptr);
    if (AsyncLoadData.Initialized) TerminateAsyncLoad();
    FileStreamTest::TearDown();
  }

  // Query callback that answers 1, which the tests use to send file opens to the loader threads.
  static int AsyncOn() { return 1; }

  // Initialises the loader with the calling thread's id and starts 4 threads before switching the
  // query on, so no open is queued before the threads exist.
  void StartAsync() {
    ASSERT_EQ(InitializeAsyncLoad(GetCallingThreadId()), 0);
    ASSERT_EQ(StartAsyncLoadThreads(4), 0);
    SetFileAsyncLoadQuery(AsyncOn);
  }

  // Waits for the handle's loads; false when the handle went away.
  static bool WaitLoaded(int handle) { return WaitHandleAsyncLoad(handle) == 0; }
};

TEST_F(FileHandleTest, InitialisingTwiceFailsAndLogsTheSetUp) {
  // A second initialisation without a termination in between fails.
  EXPECT_EQ(InitializeFileAccess(), -1);
  EXPECT_TRUE(LogContains("ファイルアクセス処理の初期化...成功"));
}

TEST_F(FileHandleTest, ImmediateOpenReadAndSize) {
  const std::vector<unsigned char> data = PatternBytes(5000, 21);
  fs::create_directory(folder_ / "Data");
  WriteHostFile(folder_ / "Data" / "Map001.mps", data);

  // The lookup ignores case in both the folder and the file name.
  EXPECT_EQ(GetFileSizeByName("data\\MAP001.mps"), 5000);
  EXPECT_EQ(GetFileSizeByName("Data\\missing.mps"), -1);
  // In immediate mode a missing file gives handle 0, not a positive handle.
  EXPECT_EQ(OpenFileForRead("Data\\missing.mps", 0), 0);

  // '/' is accepted as a separator as well as '\\'.
  const int handle = OpenFileForRead("Data/map001.MPS", 0);
  ASSERT_GT(handle, 0);
  std::vector<unsigned char> out(6000, 0xEE);
  EXPECT_EQ(ReadFileHandle(out.data(), 4000, handle), 4000);
  // 4000 bytes were taken, so only 5000 - 4000 = 1000 remain and the 0xEE at out[5000] must
  // survive.
  EXPECT_EQ(ReadFileHandle(out.data() + 4000, 2000, handle), 1000);   // only 1000 left
  EXPECT_EQ(0, std::memcmp(out.data(), data.data(), 5000));
  EXPECT_EQ(out[5000], 0xEE);
  EXPECT_EQ(ReadFileHandle(out.data(), 10, handle), 0);
  // A null buffer or a negative size is refused with -1, which differs from the 0 returned at the
  // end of the file.
  EXPECT_EQ(ReadFileHandle(nullptr, 10, handle), -1);
  EXPECT_EQ(ReadFileHandle(out.data(), -1, handle), -1);

  EXPECT_EQ(DestroyHandle(handle), 0);
  // A destroyed handle and a number that was never a handle both give -1.
  EXPECT_EQ(ReadFileHandle(out.data(), 10, handle), -1);
  EXPECT_EQ(ReadFileHandle(out.data(), 10, 12345), -1);
}

TEST_F(FileHandleTest, MemoryImageHandleFreesAnOwnedImage) {
  // The memory block count before the allocation; matching it after DestroyHandle shows the handle
  // freed the image it was given with ownership flag 1.
  const int before = GetMemoryBlockCount();
  unsigned char* image = static_cast<unsigned char*>(AllocMemoryBlock(64, __FILE__, __LINE__));
  for (int i = 0; i < 64; ++i) image[i] = static_cast<unsigned char>(i * 3);
  const int handle = OpenMemoryImageFileHandle(image, 64, 1);
  ASSERT_GT(handle, 0);
  unsigned char out[64];
  // 100 bytes are asked for, but the image holds only 64.
  EXPECT_EQ(ReadFileHandle(out, 100, handle), 64);
  // The image is still readable here because it is freed only by DestroyHandle.
  EXPECT_EQ(0, std::memcmp(out, image, 64));
  EXPECT_EQ(DestroyHandle(handle), 0);
  EXPECT_EQ(GetMemoryBlockCount(), before);
}

TEST_F(FileHandleTest, AsynchronousOpensAndReadsDeliverTheBytes) {
  StartAsync();
  // File i holds 100 + 37 * i bytes, from 100 up to 2431.
  constexpr int kFiles = 64;
  std::vector<std::vector<unsigned char>> contents;
  for (int i = 0; i < kFiles; ++i) {
    contents.push_back(PatternBytes(static_cast<std::size_t>(100 + i * 37), static_cast<std::uint32_t>(i)));
    WriteHostFile(folder_ / ("f" + std::to_string(i) + ".bin"), contents.back());
  }

  std::vector<int> handles;
  for (int i = 0; i < kFiles; ++i) {
    const int handle = OpenFileForRead(("f" + std::to_string(i) + ".bin").c_str(), 0);
    ASSERT_GT(handle, 0);
    handles.push_back(handle);
  }
  // A missing file gives a handle that goes away once its open has failed.
  const int missing = OpenFileForRead("nothing_here.bin", 0);
  // With the query on, even a missing file gets a positive handle, because its open only fails
  // later on a loader thread.
  ASSERT_GT(missing, 0);

  std::vector<std::vector<unsigned char>> outs(kFiles);
  for (int i = 0; i < kFiles; ++i) {
    // 10 extra bytes of 0xEE catch any write past the file's length (checked below).
    outs[static_cast<std::size_t>(i)].assign(contents[static_cast<std::size_t>(i)].size() + 10, 0xEE);
    // The pending open is finished first, then the read is queued.
    EXPECT_EQ(ReadFileHandle(outs[static_cast<std::size_t>(i)].data(),
                             static_cast<std::int64_t>(outs[static_cast<std::size_t>(i)].size()), handles[static_cast<std::size_t>(i)]),
              0);
  }
  for (int i = 0; i < kFiles; ++i) {
    const int handle = handles[static_cast<std::size_t>(i)];
    // A false result means the handle went away; its AsyncResult then holds the byte count the
    // read delivered.
    ASSERT_TRUE(WaitLoaded(handle));
    const HandleHeader* header = GetHandleRecord(handle);
    ASSERT_NE(header, nullptr);
    const auto& expected = contents[static_cast<std::size_t>(i)];
    EXPECT_EQ(header->AsyncResult, static_cast<int>(expected.size())) << i;
    EXPECT_EQ(0, std::memcmp(outs[static_cast<std::size_t>(i)].data(), expected.data(), expected.size())) << i;
    EXPECT_EQ(outs[static_cast<std::size_t>(i)][expected.size()], 0xEE);
    EXPECT_EQ(DestroyHandle(handle), 0);
  }

  unsigned char byte = 0;
  // The test expects the failed open to have removed the handle by this point.
  EXPECT_EQ(ReadFileHandle(&byte, 1, missing), -1);
  EXPECT_EQ(GetHandleRecord(missing), nullptr);
}

TEST_F(FileHandleTest, DeletingAHandleWhileItsOpenIsPendingIsSafe) {
  StartAsync();
  WriteHostFile(folder_ / "x.bin", PatternBytes(10, 5));
  // 50 rounds give the destroy many chances to meet an open that is still pending.
  for (int round = 0; round < 50; ++round) {
    const int handle = OpenFileForRead("x.bin", 0);
    ASSERT_GT(handle, 0);
    EXPECT_EQ(DestroyHandle(handle), 0);
    // The record is gone at once, even while its open may still be queued.
    EXPECT_EQ(GetHandleRecord(handle), nullptr);
  }
  // Drains the queued jobs before TearDown terminates the loader, serving main-thread requests
  // between polls.
  while (GetAsyncLoadJobCount() > 0) {
    ServeMainThreadRequests();
    SleepMilliseconds(1);
  }
}

// ---- path utilities ----

TEST(PathTest, MakeAbsolutePathW) {
  struct Case {
    const char16_t* path;
    const char16_t* current;
    const char16_t* expected;
  };
  // Traced cases: "..\\data" from C:\\work\\bin drops bin; "\\tmp" keeps only the current drive;
  // "D:x" on another drive starts at D:'s root; ".." past the root stops at C:\\; UNC paths keep
  // their leading pair; a trailing separator is dropped, and an empty path gives the current
  // folder without one.
  const Case cases[] = {
      {u"..\\data\\x.png", u"C:\\work\\bin", u"C:\\work\\data\\x.png"},
      {u"\\tmp", u"C:\\work\\bin", u"C:\\tmp"},
      {u"D:x", u"C:\\work\\bin", u"D:\\x"},
      {u"D:\\a\\.\\b\\..\\c", u"C:\\w", u"D:\\a\\c"},
      {u"a/b/./c", u"C:\\w\\", u"C:\\w\\a\\b\\c"},
      {u"a\\\\b", u"C:\\w", u"C:\\w\\a\\b"},
      {u"..\\..\\..\\x", u"C:\\w", u"C:\\x"},
      {u"\\\\server\\share\\f.txt", u"C:\\w", u"\\\\server\\share\\f.txt"},
      {u"//server/share", u"C:\\w", u"\\\\server\\share"},
      {u"sub\\..", u"C:\\w", u"C:\\w\\sub\\.."},   // the last component is kept as it is
      {u"sub\\", u"C:\\w", u"C:\\w\\sub"},
      {u"", u"C:\\w\\", u"C:\\w"},
      {u"Z:/tmp/a", u"C:\\w", u"Z:\\tmp\\a"},
      {u"\U0001F600:x", u"C:\\w", u"\U0001F600:\\x"},   // a surrogate pair counts as a letter
      {u"a\U0001F600b\\c", u"C:\\w", u"C:\\w\\a\U0001F600b\\c"},
  };
  for (const Case& c : cases) {
    WCHAR out[256];
    // The size is in bytes: 512 for 256 units.
    ASSERT_EQ(MakeAbsolutePathW(c.path, out, sizeof(out), c.current), 0);
    EXPECT_EQ(std::u16string(out), std::u16string(c.expected));
  }

  WCHAR out[256];
  // A null path gives the current folder itself.
  ASSERT_EQ(MakeAbsolutePathW(nullptr, out, sizeof(out), u"C:\\w"), 0);
  EXPECT_EQ(std::u16string(out), u"C:\\w");

  // A result that does not fit fails without writing past the buffer.
  WCHAR small[8];
  // "C:\\w\\abcdefgh" needs 13 units and the end, more than 8, so the call fails and leaves an
  // empty string.
  EXPECT_EQ(MakeAbsolutePathW(u"abcdefgh", small, sizeof(small), u"C:\\w"), -1);
  EXPECT_EQ(small[0], 0);
  WCHAR exact[8];
  EXPECT_EQ(MakeAbsolutePathW(u"ab", exact, sizeof(exact), u"C:\\w"), 0);   // 7 units and the end
  EXPECT_EQ(std::u16string(exact), u"C:\\w\\ab");
}

TEST_F(FileStreamTest, MakeAbsolutePathWithoutFolderUsesTheActiveTable) {
  WCHAR out[1024];
  // With no folder given, the current folder comes from the active table, which is winFolder_
  // here.
  ASSERT_EQ(MakeAbsolutePathW(u"Data\\a.png", out, sizeof(out), nullptr), 0);
  EXPECT_EQ(std::u16string(out), WinPath("Data\\a.png"));
}

// Shift-JIS text whose trail bytes are 0x5C ('\'): 表 is 95 5C, ソ is 83 5C.
TEST(PathTest, MakeAbsolutePathWalksWholeShiftJisCharacters) {
  const int savedCode = GetLibraryCharCode();
  // The character code is library-wide, so it is saved and set back after the cases.
  SetCharCodeFormatPublic(932);
  struct Case {
    const char* path;
    const char* current;
    const char* expected;
  };
  // The path must be walked by whole characters: a 0x5C trail byte is part of 表 or ソ, never a
  // separator, so "ソソ\\..\\b" drops the whole two-character component and gives C:\\w\\b.
  const Case cases[] = {
      // The current folder ends in a trail byte, not in a separator.
      {"x", "C:\\\x95\x5C", "C:\\\x95\x5C\\x"},
      {"..\\x", "C:\\w\\\x95\x5C", "C:\\w\\x"},
      {"\x95\x5C\\a.png", "C:\\w", "C:\\w\\\x95\x5C\\a.png"},
      {"\x83\x5C\x83\x5C\\..\\b", "C:\\w", "C:\\w\\b"},
      {"d\\\x83\x5C", "C:\\w", "C:\\w\\d\\\x83\x5C"},
      {"\\\x95\x5C", "C:\\w", "C:\\\x95\x5C"},
  };
  for (const Case& c : cases) {
    char out[256];
    // The narrow form takes the same arguments as MakeAbsolutePathW, with the size in bytes.
    ASSERT_EQ(MakeAbsolutePath(c.path, out, sizeof(out), c.current), 0);
    EXPECT_EQ(std::string(out), std::string(c.expected)) << c.path;
  }
  SetCharCodeFormatPublic(savedCode);
}

TEST(PathTest, SplitPathNameAndExtension) {
  struct Case {
    const char16_t* path;
    const char16_t* folder;
    const char16_t* file;
    const char16_t* name;
    const char16_t* extension;
  };
  // The folder is everything before the last separator, where ':' also counts ("C:file" gives
  // folder "C"); the extension follows the last dot of the file part only, so "dir.d\\noext" has
  // none and ".hidden" has an empty name.
  const Case cases[] = {
      {u"a/b\\c.txt", u"a/b", u"c.txt", u"c", u"txt"},
      {u"C:file.tar.gz", u"C", u"file.tar.gz", u"file.tar", u"gz"},
      {u"noext", u"", u"noext", u"noext", u""},
      {u"dir.d\\noext", u"dir.d", u"noext", u"noext", u""},
      {u"x\\", u"x", u"", u"", u""},
      {u"\\.hidden", u"", u".hidden", u"", u"hidden"},
      {u"a\\\U0001F600.png", u"a", u"\U0001F600.png", u"\U0001F600", u"png"},
  };
  for (const Case& c : cases) {
    WCHAR folder[64], file[64], name[64], extension[64];
    // File part first, then folder, each with its size in bytes.
    ASSERT_EQ(SplitPathNameW(c.path, file, sizeof(file), folder, sizeof(folder)), 0);
    EXPECT_EQ(std::u16string(folder), std::u16string(c.folder));
    EXPECT_EQ(std::u16string(file), std::u16string(c.file));
    ASSERT_EQ(SplitPathExtensionW(c.path, name, sizeof(name), extension, sizeof(extension)), 0);
    EXPECT_EQ(std::u16string(name), std::u16string(c.name));
    EXPECT_EQ(std::u16string(extension), std::u16string(c.extension));
  }

  // Either output may be NULL; small outputs are cut, never overrun, and a
  // surrogate pair is not split.
  WCHAR tiny[3];
  // 6 bytes hold 3 units; "a" and the pair would need 4 with the end, so the pair is dropped whole
  // and only "a" is kept.
  ASSERT_EQ(SplitPathNameW(u"dir\\a\U0001F600", tiny, sizeof(tiny), nullptr, 0), 0);
  EXPECT_EQ(std::u16string(tiny), u"a");

  // Parts are limited to 255 units.
  std::u16string longName(300, u'n');
  longName += u".ext";
  std::vector<WCHAR> name(400), extension(400);
  // Sizes are in bytes, twice the unit counts.
  ASSERT_EQ(SplitPathExtensionW(longName.c_str(), name.data(), name.size() * 2, extension.data(),
                                extension.size() * 2),
            0);
  // The 300-unit name is cut to 255 units while the extension is still found whole.
  EXPECT_EQ(std::u16string(name.data()).size(), 255u);
  EXPECT_EQ(std::u16string(extension.data()), u"ext");
}

}  // namespace

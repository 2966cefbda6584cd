// The Windows back end of the file layer: the read thread with its 128 KB
// read-ahead cache, asynchronous thread reads, short reads, write-only files
// with 64-bit seeks, and temporary files.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "MdFile.h"
#include "MdFileWin.h"
#include "MdMemory.h"
#include "MdThreadWin.h"
#include "MdWinAPI.h"
#include "MemoryTestSupport.h"

namespace MD_FILE_LOCAL {

using namespace MdLib;
namespace fs = std::filesystem;

std::vector<unsigned char> PatternBytes(std::size_t size, std::uint32_t seed) {
  std::vector<unsigned char> bytes(size);
  std::uint32_t x = seed;
  for (auto& b : bytes) {
    x = x * 1103515245u + 12345u;
    b = static_cast<unsigned char>(x >> 16);
  }
  return bytes;
}

using memory_test::ReadHostFile;
using memory_test::WriteHostFile;

class FileWinTest : public memory_test::LogFolderTest {
 protected:
  std::u16string WinPath(const std::string& name) const { return memory_test::WindowsPath(folder_ / name); }

  // Waits until the read thread has filled its cache as far as the file
  // allows from the cache's position.
  static void WaitForReadAhead(ReadOnlyFile* file) {
    for (int i = 0; i < 2000; ++i) {
      const std::int64_t position = std::atomic_ref<std::int64_t>(file->Win.CachePosition).load();
      const std::int64_t held = std::atomic_ref<std::int64_t>(file->Win.CacheHeld).load();
      const std::int64_t room = file->Size - position;
      const std::int64_t full = room < static_cast<std::int64_t>(READONLYFILE_CACHE_SIZE)
                                    ? room
                                    : static_cast<std::int64_t>(READONLYFILE_CACHE_SIZE);
      if (held == full && CheckReadOnlyFileIdle(file) == 1) return;
      SleepMilliseconds(10);
    }
    FAIL() << "the read thread never filled its cache";
  }
};

// A long walk through a 3 MB file in odd-sized reads and seeks, checked
// against the file's bytes, with idle periods that let the cache fill.
TEST_F(FileWinTest, CachedReadThreadMatchesTheFileThroughReadsAndSeeks) {
  const std::vector<unsigned char> data = PatternBytes(3 * 1024 * 1024 + 77, 99);
  WriteHostFile(folder_ / "big.bin", data);
  const std::int64_t size = static_cast<std::int64_t>(data.size());

  ReadOnlyFile* file = static_cast<ReadOnlyFile*>(OpenReadOnlyFile(WinPath("big.bin").c_str(), 1, 1, 0));
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(file->Win.ThreadMode, 1);
  ASSERT_NE(file->Win.Cache, nullptr);
  ASSERT_EQ(file->Size, size);

  // A read at the cache position of more than the cache holds: the cached
  // bytes followed by bytes from the file, all counted.
  WaitForReadAhead(file);
  std::vector<unsigned char> out(400000);
  EXPECT_EQ(ReadReadOnlyFile(out.data(), 1, 200000, file), 200000u);
  EXPECT_EQ(0, std::memcmp(out.data(), data.data(), 200000));

  const std::size_t sizes[] = {1, 3, 999, 4097, 65535, 131071, 131072, 131073, 300001};
  std::int64_t position = 200000;
  std::uint32_t x = 12345;
  auto next = [&x] {
    x = x * 214013u + 2531011u;
    return (x >> 16) & 0x7FFF;
  };
  for (int step = 0; step < 300; ++step) {
    const unsigned pick = next() % 10;
    if (pick < 6) {
      const std::size_t element = (next() % 3 == 0) ? 7 : 1;
      const std::size_t count = sizes[next() % 9] / element + 1;
      const std::int64_t left = size - position;
      std::size_t expected = static_cast<std::size_t>(left) / element;
      if (expected > count) expected = count;
      std::memset(out.data(), 0xEE, out.size());
      ASSERT_EQ(ReadReadOnlyFile(out.data(), element, count, file), expected) << "step " << step;
      ASSERT_EQ(0, std::memcmp(out.data(), data.data() + position, expected * element)) << "step " << step;
      position += static_cast<std::int64_t>(expected * element);
      ASSERT_EQ(TellReadOnlyFile(file), position);
      if (expected == 0) {
        EXPECT_EQ(GetReadOnlyFileEof(file), -1);
      }
    } else if (pick < 9) {
      const int origin = static_cast<int>(next() % 3);
      const std::int64_t offset = static_cast<std::int64_t>(next() * 97) - 1000000 + (origin == 0 ? 1500000 : 0);
      std::int64_t target = (origin == 0 ? 0 : origin == 1 ? position : size) + offset;
      target = target < 0 ? 0 : (target > size ? size : target);
      ASSERT_EQ(SeekReadOnlyFile(file, offset, origin), 0);
      position = target;
      ASSERT_EQ(TellReadOnlyFile(file), position);
      EXPECT_EQ(GetReadOnlyFileEof(file), 0);
    } else {
      // An idle period: the thread reads ahead from where the last request left it.
      WaitForReadAhead(file);
    }
  }
  EXPECT_EQ(CloseReadOnlyFile(file), 0);
}

TEST_F(FileWinTest, AsynchronousThreadReadCompletesWhenIdle) {
  const std::vector<unsigned char> data = PatternBytes(700000, 7);
  WriteHostFile(folder_ / "async.bin", data);
  ReadOnlyFile* file = static_cast<ReadOnlyFile*>(OpenReadOnlyFile(WinPath("async.bin").c_str(), 0, 1, 1));
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->Win.ThreadMode, 1);
  EXPECT_EQ(file->Win.Cache, nullptr);

  std::vector<unsigned char> out(data.size());
  // The read only starts: the requested count comes back at once.
  EXPECT_EQ(ReadReadOnlyFile(out.data(), 4, 100000, file), 100000u);
  EXPECT_EQ(TellReadOnlyFile(file), 400000);
  while (CheckReadOnlyFileIdle(file) != 1) SleepMilliseconds(1);
  EXPECT_EQ(0, std::memcmp(out.data(), data.data(), 400000));

  // A seek and a second read queue behind each other.
  EXPECT_EQ(SeekReadOnlyFile(file, 10, FILE_SEEK_SET), 0);
  EXPECT_EQ(ReadReadOnlyFile(out.data(), 1, 1000, file), 1000u);
  while (CheckReadOnlyFileIdle(file) != 1) SleepMilliseconds(1);
  EXPECT_EQ(0, std::memcmp(out.data(), data.data() + 10, 1000));
  EXPECT_EQ(CloseReadOnlyFile(file), 0);
}

// The file shrinks after it was opened: a read returns what it really got
// (from the cache, when the thread filled it, and from the file).
TEST_F(FileWinTest, ReadReturnsTheBytesActuallyRead) {
  const std::vector<unsigned char> data = PatternBytes(300000, 3);
  for (int useCache = 0; useCache <= 1; ++useCache) {
    WriteHostFile(folder_ / "shrink.bin", data);
    void* stream = OpenReadOnlyFile(WinPath("shrink.bin").c_str(), useCache, 1, 0);
    ASSERT_NE(stream, nullptr);
    ReadOnlyFile* file = static_cast<ReadOnlyFile*>(stream);
    EXPECT_EQ(file->Win.ThreadMode, useCache);
    fs::resize_file(folder_ / "shrink.bin", 200000);
    ASSERT_EQ(SeekReadOnlyFile(file, 150000, FILE_SEEK_SET), 0);
    std::vector<unsigned char> out(150000, 0xEE);
    EXPECT_EQ(ReadReadOnlyFile(out.data(), 1, 150000, file), 50000u) << "cache " << useCache;
    EXPECT_EQ(0, std::memcmp(out.data(), data.data() + 150000, 50000));
    EXPECT_EQ(TellReadOnlyFile(file), 200000);
    EXPECT_EQ(CloseReadOnlyFile(stream), 0);
  }
}

TEST_F(FileWinTest, MissingFileInThreadModeFailsWithItsMessage) {
  const int blocks = GetMemoryBlockCount();
  EXPECT_EQ(OpenReadOnlyFile(WinPath("missing.bin").c_str(), 1, 1, 0), nullptr);
  EXPECT_EQ(OpenReadOnlyFile(WinPath("missing.bin").c_str(), 0, 1, 0), nullptr);
  EXPECT_EQ(GetMemoryBlockCount(), blocks);
  CloseLogFile();
  EXPECT_TRUE(LogContains("ファイルのオープンに失敗しました"));
}

TEST_F(FileWinTest, WriteOnlyFileReplacesWritesAndSeeks) {
  WriteHostFile(folder_ / "out.bin", PatternBytes(5000, 1));
  HANDLE file = OpenWriteOnlyFile(WinPath("out.bin").c_str());
  ASSERT_NE(file, nullptr);
  std::size_t written = 0;
  EXPECT_EQ(WriteWriteOnlyFile(file, "abcdef", 6, &written), 0);
  EXPECT_EQ(written, 6u);
  EXPECT_EQ(SeekWriteOnlyFile(file, -4, 1), 0);   // from the position
  EXPECT_EQ(WriteWriteOnlyFile(file, "XY", 2, nullptr), 0);
  EXPECT_EQ(SeekWriteOnlyFile(file, 0, 2), 0);    // the end
  EXPECT_EQ(WriteWriteOnlyFile(file, "!", 1, &written), 0);
  EXPECT_EQ(SeekWriteOnlyFile(file, 1, 0), 0);    // the start
  EXPECT_EQ(WriteWriteOnlyFile(file, "b", 1, &written), 0);
  EXPECT_EQ(SeekWriteOnlyFile(file, 1, 9), -1);
  EXPECT_EQ(CloseWriteOnlyFile(file), 0);
  const std::vector<unsigned char> bytes = ReadHostFile(folder_ / "out.bin");
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "abXYef!");

  EXPECT_EQ(DeleteFileByName(WinPath("out.bin").c_str()), 0);
  EXPECT_FALSE(fs::exists(folder_ / "out.bin"));
}

// A seek past 4 GB keeps its high word (a sparse file; nothing is written there).
TEST_F(FileWinTest, WriteSeekUsesTheWholeOffset) {
  HANDLE file = OpenWriteOnlyFile(WinPath("far.bin").c_str());
  ASSERT_NE(file, nullptr);
  const std::int64_t far = (static_cast<std::int64_t>(1) << 32) + 3;
  EXPECT_EQ(SeekWriteOnlyFile(file, far, 0), 0);
  EXPECT_EQ(WriteWriteOnlyFile(file, "z", 1, nullptr), 0);
  EXPECT_EQ(CloseWriteOnlyFile(file), 0);
  EXPECT_EQ(static_cast<std::int64_t>(fs::file_size(folder_ / "far.bin")), far + 1);
  fs::remove(folder_ / "far.bin");
}

TEST_F(FileWinTest, TemporaryFileWithExtension) {
  WCHAR path[1024] = {};
  HANDLE file = MakeTemporaryFile(path, sizeof(path), u"png");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(CloseWriteOnlyFile(file), 0);

  const std::u16string name(path);
  WCHAR temp[1024] = {};
  ASSERT_GT(WinGetTempPath(1024, temp), 0u);
  std::u16string folder(temp);
  if (folder.back() != u'\\') folder += u'\\';
  EXPECT_EQ(name.compare(0, folder.size(), folder), 0);
  EXPECT_EQ(name.compare(folder.size(), 3, u"tmp"), 0);
  ASSERT_GT(name.size(), 4u);
  EXPECT_EQ(name.substr(name.size() - 4), u".png");

  // An empty file, readable through the plain set.
  void* stream = OpenReadOnlyFile(path, 0, 1, 0);
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(static_cast<ReadOnlyFile*>(stream)->Size, 0);
  CloseReadOnlyFile(stream);

  WinDeleteFile(path);
  const std::u16string reserved = name.substr(0, name.size() - 4);
  WinDeleteFile(reserved.c_str());

  // A path buffer too small for the name gives nothing.
  WCHAR small[4];
  EXPECT_EQ(MakeTemporaryFile(small, sizeof(small), nullptr), nullptr);
}

}  // namespace

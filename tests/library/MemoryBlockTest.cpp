// The library memory layer: the heap chosen by size, the count and total of
// live blocks, a long randomised run against a model of what must be live,
// refused addresses, and several threads at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "MdHeap.h"
#include "MdMemory.h"
#include "MdSystem.h"
#include "MemoryTestSupport.h"

namespace MD_FILE_LOCAL {

using namespace MdLib;
using memory_test::TagOf;

class MemoryBlockTest : public memory_test::LogFolderTest {
 protected:
  void SetUp() override {
    LogFolderTest::SetUp();
    // The baseline is taken after the base fixture's setup, so blocks that were already live
    // before the test are left out of every comparison below.
    baseCount_ = GetMemoryBlockCount();
    baseTotal_ = GetMemoryBlockTotalSize();
  }

  void TearDown() override {
    // Any block a test leaves live shows up here as a count or total mismatch, including blocks
    // left behind when an ASSERT returns from the test early.
    EXPECT_EQ(GetMemoryBlockCount(), baseCount_);
    EXPECT_EQ(GetMemoryBlockTotalSize(), baseTotal_);
    EXPECT_EQ(CheckMemoryBlocks(), 0);
    LogFolderTest::TearDown();
  }

  int baseCount_ = 0;
  std::uint32_t baseTotal_ = 0;
};

// The 16-byte and 1 MiB reference blocks give the small-heap and large-heap pointers that every
// other size is compared with.
TEST_F(MemoryBlockTest, SizeChoosesTheHeapAndABlockNeverChangesHeap) {
  void* smallReference = AllocMemoryBlock(16, __FILE__, __LINE__);
  void* largeReference = AllocMemoryBlock(1 << 20, __FILE__, __LINE__);
  ASSERT_TRUE(smallReference && largeReference);
  HeapInfo* small = TagOf(smallReference)->Heap;
  HeapInfo* large = TagOf(largeReference)->Heap;
  EXPECT_NE(small, large);

  struct Case {
    std::size_t size;
    bool small;
  };
  // 65536 is the largest size expected in the small heap and 65537 the smallest expected in the
  // large one; 0 is also expected to go to the small heap.
  const Case cases[] = {{0, true}, {1, true}, {65535, true}, {65536, true}, {65537, false}, {300000, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    void* p = AllocMemoryBlock(c.size, __FILE__, __LINE__);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(TagOf(p)->Heap, c.small ? small : large);
    EXPECT_EQ(FreeMemoryBlock(p), 0);
  }

  // Grown past the small limit, a block stays in the small-block heap (which
  // obtains a unit for it), and a large block shrunk to a few bytes stays large.
  void* grown = ReallocMemoryBlock(smallReference, 5 * 1024 * 1024, __FILE__, __LINE__);
  ASSERT_NE(grown, nullptr);
  EXPECT_EQ(TagOf(grown)->Heap, small);
  void* shrunk = ReallocMemoryBlock(largeReference, 8, __FILE__, __LINE__);
  ASSERT_NE(shrunk, nullptr);
  EXPECT_EQ(TagOf(shrunk)->Heap, large);
  EXPECT_EQ(FreeMemoryBlock(grown), 0);
  EXPECT_EQ(FreeMemoryBlock(shrunk), 0);
}

// A zero-byte request still yields a live block of one byte, and that byte counts toward the
// total.
TEST_F(MemoryBlockTest, ZeroBytesGiveABlockOfOneByte) {
  void* p = AllocMemoryBlock(0, __FILE__, __LINE__);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(GetAllocSize(p), 1u);
  EXPECT_EQ(GetMemoryBlockCount(), baseCount_ + 1);
  EXPECT_EQ(GetMemoryBlockTotalSize(), baseTotal_ + 1);
  EXPECT_EQ(FreeMemoryBlock(p), 0);
  // Freeing nullptr returns 0, and the TearDown check confirms it changes neither the count nor
  // the total.
  EXPECT_EQ(FreeMemoryBlock(nullptr), 0);
}

// The 0xFF fill is written while `keep` is live, so the freed memory is dirty when the zeroed
// request of the same size arrives.
TEST_F(MemoryBlockTest, ZeroedBlockIsZeroWhereAnOldBlockLay) {
  auto* dirty = static_cast<unsigned char*>(AllocMemoryBlock(1000, __FILE__, __LINE__));
  ASSERT_NE(dirty, nullptr);
  void* keep = AllocMemoryBlock(10, __FILE__, __LINE__);   // keeps the unit
  std::memset(dirty, 0xFF, 1000);
  EXPECT_EQ(FreeMemoryBlock(dirty), 0);
  auto* clean = static_cast<unsigned char*>(AllocMemoryBlockZeroed(1000, __FILE__, __LINE__));
  ASSERT_NE(clean, nullptr);
  EXPECT_TRUE(std::all_of(clean, clean + 1000, [](unsigned char b) { return b == 0; }));
  EXPECT_EQ(FreeMemoryBlock(clean), 0);
  EXPECT_EQ(FreeMemoryBlock(keep), 0);
}

// Mixed allocations, resizes and frees of 0 bytes to 700 KiB with several
// alignments. Each block holds a pattern that is verified before it is freed
// and after it is resized; the heaps are checked every 1,000 calls, and the
// layer's count and total must match the model of the live blocks.
TEST_F(MemoryBlockTest, RandomisedRunKeepsDataCountsAndHeapsIntact) {
  // One entry per block the test believes is live; the layer's count and total are checked against
  // this list.
  struct Live {
    unsigned char* address;
    std::size_t size;        // user size
    std::size_t alignment;
    std::size_t key;         // where the block's pattern starts in `pattern`
  };
  // The pattern has 4096 spare bytes because a key reaches at most 4095 and a size at most
  // kLargest - 1, so key + size never runs past the buffer.
  constexpr std::size_t kLargest = 700 * 1024;
  // The fixed seed makes a failing run repeat exactly, and each failure message names the call it
  // happened at.
  std::mt19937 random(20240611);
  std::vector<unsigned char> pattern(kLargest + 4096);
  for (unsigned char& byte : pattern) byte = static_cast<unsigned char>(random());

  auto randomSize = [&]() -> std::size_t {
    const unsigned pick = random() % 100;
    // About 70% of sizes are 0 to 1024, 22% are 1025 to 65599 (just across the 65536 limit), and
    // 8% are 65537 to kLargest - 1.
    if (pick < 70) return random() % 1025;                       // 0 to 1 KiB
    if (pick < 92) return 1025 + random() % (65536 + 64 - 1025);   // up to just past the small limit
    return 65537 + random() % (kLargest - 65537);
  };
  const std::size_t alignments[] = {0, 0, 0, 16, 32, 64, 256, 4096};

  std::vector<Live> live;
  std::uint32_t modelTotal = 0;
  auto expectPattern = [&](const Live& block, std::size_t bytes) {
    return std::memcmp(block.address, pattern.data() + block.key, bytes) == 0;
  };

  constexpr int kCalls = 100000;
  for (int call = 1; call <= kCalls; ++call) {
    const unsigned action = random() % 100;
    // Below 400 live blocks, actions 0–44 allocate, 45–74 free and 75–99 resize. At 400, actions
    // 0–44 fall through to the free branch, so 75% of calls free.
    if (live.empty() || (action < 45 && live.size() < 400)) {
      const std::size_t size = randomSize();
      const std::size_t alignment = alignments[random() % 8];
      auto* p = static_cast<unsigned char*>(AllocMemoryBlockBase(size, alignment, __FILE__, __LINE__));
      ASSERT_NE(p, nullptr) << "call " << call;
      ASSERT_EQ(reinterpret_cast<std::uintptr_t>(p) % std::max<std::size_t>(alignment, 16), 0u);
      // A size of 0 is recorded as 1 because the layer makes a one-byte block and counts it in its
      // total.
      const Live block{p, std::max<std::size_t>(size, 1), alignment, random() % 4096};
      std::memcpy(p, pattern.data() + block.key, block.size);
      live.push_back(block);
      modelTotal += static_cast<std::uint32_t>(block.size);
    } else if (action < 75) {
      const std::size_t index = random() % live.size();
      ASSERT_TRUE(expectPattern(live[index], live[index].size)) << "call " << call;
      ASSERT_EQ(FreeMemoryBlock(live[index].address), 0);
      modelTotal -= static_cast<std::uint32_t>(live[index].size);
      // Moves the last entry into the freed slot and removes the last entry, since the order of
      // live blocks does not matter.
      live[index] = live.back();
      live.pop_back();
    } else {
      Live& block = live[random() % live.size()];
      // Resizes use at least one byte because resizing to 0 fails and keeps the block, as
      // RefusedAddressesLeaveCountAndTotalAlone shows.
      const std::size_t size = std::max<std::size_t>(randomSize(), 1);
      // One resize in four picks a new alignment; the others keep the block's current alignment.
      const std::size_t alignment = random() % 4 == 0 ? alignments[random() % 8] : block.alignment;
      auto* p = static_cast<unsigned char*>(ReallocMemoryBlockBase(block.address, size, alignment, __FILE__, __LINE__));
      ASSERT_NE(p, nullptr) << "call " << call;
      ASSERT_EQ(reinterpret_cast<std::uintptr_t>(p) % std::max<std::size_t>(alignment, 16), 0u);
      block.address = p;
      // Only the first min(old, new) bytes must survive the move. Shrinking 1000 to 10 checks 10
      // bytes, and growing checks the old size. The next line then rewrites the whole new size
      // from the same key.
      ASSERT_TRUE(expectPattern(block, std::min(block.size, size))) << "call " << call;
      std::memcpy(p, pattern.data() + block.key, size);
      // When the block shrinks, the uint32 difference wraps around and the sum is still right: old
      // 100, new 10 adds 4294967206, which lowers the total by 90 modulo 2^32.
      modelTotal += static_cast<std::uint32_t>(size) - static_cast<std::uint32_t>(block.size);
      block.size = size;
      block.alignment = alignment;
    }
    // Heap integrity, count and total are compared 100 times over the run.
    if (call % 1000 == 0) {
      ASSERT_EQ(CheckMemoryBlocks(), 0) << "call " << call;
      ASSERT_EQ(GetMemoryBlockCount() - baseCount_, static_cast<int>(live.size())) << "call " << call;
      ASSERT_EQ(GetMemoryBlockTotalSize() - baseTotal_, modelTotal) << "call " << call;
    }
  }
  // Every block still in the model is verified and freed, so TearDown finds the baseline again.
  for (const Live& block : live) {
    ASSERT_TRUE(expectPattern(block, block.size));
    ASSERT_EQ(FreeMemoryBlock(block.address), 0);
  }
  EXPECT_EQ(CheckMemoryBlocks(), 0);
}

TEST_F(MemoryBlockTest, BrokenEndGuardIsFoundWithTheOwnersFileAndLine) {
  // The recorded line is the line of the AllocMemoryBlock call below, which is the line the error
  // log must name.
  const int line = __LINE__ + 1;
  auto* p = static_cast<unsigned char*>(AllocMemoryBlock(100, __FILE__, line));
  ASSERT_NE(p, nullptr);
  p[112] ^= 0xFF;   // the first byte after the 112 bytes of user area: the end guard
  // The expected text holds only the tail of the file name, padded with spaces before "line:", as
  // the log writes it.
  const std::string owner = "file:moryBlockTest.cpp           line:" + std::to_string(line);

  RestartLog();
  // The damaged block is refused and stays live. Both the free and the following check each log an
  // error line followed by the owner's line.
  EXPECT_EQ(FreeMemoryBlock(p), -1);
  EXPECT_EQ(GetMemoryBlockCount(), baseCount_ + 1);   // still live
  EXPECT_EQ(CheckMemoryBlocks(), -1);
  std::vector<std::string> lines = LogLines();
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0], "FreeMemory Error : デバッグ領域の破壊を確認しました、メモリの不正なアクセスが発生したことが考えられます");
  EXPECT_NE(lines[1].find(owner), std::string::npos) << lines[1];
  EXPECT_EQ(lines[2], "HeapErrorCheck Error : デバッグ領域の破壊を確認しました、メモリの不正なアクセスが発生したことが考えられます");
  EXPECT_NE(lines[3].find(owner), std::string::npos) << lines[3];

  // Restoring the byte makes the block whole again, so the check passes and the free succeeds.
  p[112] ^= 0xFF;
  EXPECT_EQ(CheckMemoryBlocks(), 0);
  EXPECT_EQ(FreeMemoryBlock(p), 0);
}

TEST_F(MemoryBlockTest, RefusedAddressesLeaveCountAndTotalAlone) {
  // A stack address that the layer never handed out.
  char local[64] = {};
  void* p = AllocMemoryBlock(100, __FILE__, __LINE__);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(FreeMemoryBlock(p), 0);
  void* keep = AllocMemoryBlock(100, __FILE__, __LINE__);
  ASSERT_NE(keep, nullptr);
  const int count = GetMemoryBlockCount();
  const std::uint32_t total = GetMemoryBlockTotalSize();

  RestartLog();
  // Both the free and the resize of the foreign address fail without touching the count or total
  // of the live block `keep`.
  EXPECT_EQ(FreeMemoryBlock(local + 16), -1);
  EXPECT_EQ(ReallocMemoryBlock(local + 16, 10, __FILE__, __LINE__), nullptr);
  EXPECT_EQ(GetMemoryBlockCount(), count);
  EXPECT_EQ(GetMemoryBlockTotalSize(), total);
  // A failed resize logs the dump of every live block.
  EXPECT_TRUE(LogContains("Alloc memory dump"));

  // Resizing to 0 fails and keeps the block.
  std::memset(keep, 0x42, 100);
  // The zero-size resize returns nullptr but leaves the size, contents and total as they were.
  EXPECT_EQ(ReallocMemoryBlock(keep, 0, __FILE__, __LINE__), nullptr);
  EXPECT_EQ(GetAllocSize(keep), 100u);
  EXPECT_EQ(static_cast<unsigned char*>(keep)[99], 0x42);
  EXPECT_EQ(GetMemoryBlockTotalSize(), total);
  EXPECT_EQ(FreeMemoryBlock(keep), 0);
}

TEST_F(MemoryBlockTest, DumpListsEveryLiveBlockAndTheTotals) {
  auto* p = static_cast<unsigned char*>(AllocMemoryBlock(20, "dump/Owner.cpp", 77));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 20; ++i) p[i] = static_cast<unsigned char>(0xA0 + i);
  // 20 / 1024 = 0.01953125: the digits 0.019 and a remainder of 5.3125 in the
  // next place, more than 5, so the line shows 0.020.

  RestartLog();
  EXPECT_EQ(DumpMemoryBlocks(), 0);
  const std::vector<std::string> lines = LogLines();
  const int count = GetMemoryBlockCount();
  // "", the header, one line per live block, the totals, "".
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(count) + 4);
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[1], "Alloc memory dump");
  EXPECT_EQ(lines.back(), "");
  int found = 0;
  for (int i = 0; i < count; ++i) {
    if (lines[2 + i].find("file:dump/Owner.cpp") != std::string::npos) {
      ++found;
      // The size is right-aligned in ten characters, and the kilobytes are shown with three
      // decimals.
      EXPECT_NE(lines[2 + i].find("user size:        20(     0.020kb)"), std::string::npos) << lines[2 + i];
      EXPECT_NE(lines[2 + i].find("line:77 "), std::string::npos);
      // Only the first 16 of the 20 bytes appear, in lower-case hex.
      EXPECT_NE(lines[2 + i].find("data:[a0 a1 a2 a3 a4 a5 a6 a7 a8 a9 aa ab ac ad ae af]"), std::string::npos);
    }
  }
  EXPECT_EQ(found, 1);
  // The totals line is a tab, the byte total, the kilobytes with three decimals and the block
  // count; groups 1 and 3 are checked against the layer.
  const std::regex totals("^\tTotal size:([0-9]+)\\(([0-9]+\\.[0-9]{3})kb\\)  Alloc num:([0-9]+)$");
  std::smatch match;
  const std::string& totalsLine = lines[lines.size() - 2];
  ASSERT_TRUE(std::regex_match(totalsLine, match, totals)) << totalsLine;
  EXPECT_EQ(std::stoul(match[1].str()), GetMemoryBlockTotalSize());
  EXPECT_EQ(std::stoi(match[3].str()), count);

  RestartLog();
  // LogMemoryBlockTotals writes the same totals line on its own, without the per-block lines.
  EXPECT_EQ(LogMemoryBlockTotals(), 0);
  EXPECT_EQ(LogLines().at(0), totalsLine);
  EXPECT_EQ(FreeMemoryBlock(p), 0);
}

TEST_F(MemoryBlockTest, ClockStampsWholeSecondsOfTheMillisecondCounter) {
  // The heaps come into being with the first allocation and start with a clock
  // of 0; the clock is set on the heaps that exist.
  FreeMemoryBlock(AllocMemoryBlock(1, __FILE__, __LINE__));
  UpdateMemoryBlockClock();
  const int before = GetMillisecondCount() / 1000;
  void* p = AllocMemoryBlock(10, __FILE__, __LINE__);
  const int after = GetMillisecondCount() / 1000;
  ASSERT_NE(p, nullptr);
  // Time keeps only 16 bits, so each second count is masked: 70000 seconds would be stored as
  // 70000 & 0xFFFF = 4464.
  const int time = TagOf(p)->Time;
  // The clock was set just before `before` was read.
  EXPECT_TRUE(time == ((before - 1) & 0xFFFF) || time == (before & 0xFFFF) || time == (after & 0xFFFF)) << time;
  EXPECT_EQ(FreeMemoryBlock(p), 0);
}

TEST_F(MemoryBlockTest, ThreadsAllocateAndFreeAtOnce) {
  constexpr int kThreads = 4;
  constexpr int kCallsPerThread = 20000;
  std::vector<std::thread> threads;
  // Each thread counts its failures in its own slot and never asserts. The counts are reported
  // only after all threads are joined.
  std::vector<int> failures(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &failures] {
      std::mt19937 random(777 + t);
      std::vector<std::pair<unsigned char*, std::size_t>> mine;
      // The marks are 0x11, 0x22, 0x33 and 0x44, so bytes overwritten by another thread's block
      // show a different value.
      const unsigned char mark = static_cast<unsigned char>(0x11 * (t + 1));
      for (int call = 0; call < kCallsPerThread; ++call) {
        if (mine.empty() || (random() % 2 == 0 && mine.size() < 64)) {
          // One size in eight is 65537 to 265536, which lands in the large heap; the rest are 1 to
          // 2000 bytes.
          const std::size_t size = random() % 8 == 0 ? 65537 + random() % 200000 : 1 + random() % 2000;
          auto* p = static_cast<unsigned char*>(AllocMemoryBlock(size, __FILE__, __LINE__));
          if (p == nullptr) {
            ++failures[t];
            continue;
          }
          std::memset(p, mark, size);
          mine.emplace_back(p, size);
        } else {
          const std::size_t index = random() % mine.size();
          auto [p, size] = mine[index];
          // The first, middle and last bytes must all still hold this thread's mark before the
          // block is freed.
          if (p[0] != mark || p[size - 1] != mark || p[size / 2] != mark) ++failures[t];
          if (FreeMemoryBlock(p) != 0) ++failures[t];
          mine[index] = mine.back();
          mine.pop_back();
        }
      }
      // The blocks still held are checked and freed so the fixture's count and total return to the
      // baseline.
      for (auto [p, size] : mine) {
        if (p[size - 1] != mark || FreeMemoryBlock(p) != 0) ++failures[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
  // The heaps must be intact after all four threads have finished.
  EXPECT_EQ(CheckMemoryBlocks(), 0);
}

}  // namespace

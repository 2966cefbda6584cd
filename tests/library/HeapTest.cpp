// The tagged TLSF heap: block layout, splitting and merging, units from the
// system and from callers, resizing, stamps, the consistency check, the dump,
// and bad input that must be reported without touching the heap.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "MdHeap.h"
#include "MemoryTestSupport.h"

namespace MD_FILE_LOCAL {

using namespace MdLib;
using memory_test::Distance;
using memory_test::TagIdOf;
using memory_test::TagLineOf;
using memory_test::TagOf;

constexpr std::uint32_t kMiB = 1024 * 1024;

// System memory handed out by the test: records every request and can refuse
// those above a size.
struct TestSystemMemory {
  // Every size the heap asks for, in order, refused ones included, so a test can compare the whole
  // sequence of growth attempts.
  std::vector<std::uint32_t> requests;
  // A request larger than this fails with -1. The default accepts every size, and 0 refuses every
  // nonzero size.
  std::uint32_t refuseAbove = 0xFFFFFFFFu;
  // Addresses handed out and not yet returned. TearDown expects this to be empty, and TestFree
  // expects each return to remove exactly one entry.
  std::set<void*> live;
  int frees = 0;
};

// Records the size before deciding whether to refuse it, so a refused attempt still shows in
// requests.
int TestAlloc(void* userValue, HeapSystemMemoryRecord* record, std::uint32_t size) {
  auto* system = static_cast<TestSystemMemory*>(userValue);
  system->requests.push_back(size);
  if (size > system->refuseAbove) return -1;
  // aligned_alloc wants a size that is a multiple of the alignment, so the size is rounded up to
  // whole 4096-byte pages. For example, 5,243,008 becomes 1,281 pages, or 5,246,976 bytes.
  void* memory = std::aligned_alloc(4096, (static_cast<std::size_t>(size) + 4095) / 4096 * 4096);
  if (memory == nullptr) return -1;
  // Word[1] keeps the size the heap asked for, not the rounded one, so TestSize reports exactly
  // what was requested.
  record->Word[0] = reinterpret_cast<std::uintptr_t>(memory);
  record->Word[1] = size;
  system->live.insert(memory);
  return 0;
}

void* TestAddress(void*, HeapSystemMemoryRecord* record) {
  return reinterpret_cast<void*>(record->Word[0]);
}

std::uint32_t TestSize(void*, HeapSystemMemoryRecord* record) {
  return static_cast<std::uint32_t>(record->Word[1]);
}

// EXPECT_EQ on erase fails the test if the heap returns an address twice or one this object never
// gave out.
int TestFree(void* userValue, HeapSystemMemoryRecord* record) {
  auto* system = static_cast<TestSystemMemory*>(userValue);
  void* memory = reinterpret_cast<void*>(record->Word[0]);
  EXPECT_EQ(system->live.erase(memory), 1u);
  std::free(memory);
  system->frees += 1;
  return 0;
}

// A 16-aligned caller region.
struct Region {
  // The 32 spare bytes leave room for a case that starts the heap 8 bytes into the storage. Every
  // region size used here is a multiple of 16, as aligned_alloc wants.
  explicit Region(std::size_t size) : storage(static_cast<unsigned char*>(std::aligned_alloc(16, size + 32))) {}
  ~Region() { std::free(storage); }
  unsigned char* storage;
};

// Each test gets heap_, which grows by taking units from system_. TearDown then checks that every
// unit went back.
class HeapTest : public memory_test::LogFolderTest {
 protected:
  void SetUp() override {
    LogFolderTest::SetUp();
    InitializeAutoHeap(&heap_, &system_);
  }

  void TearDown() override {
    // Terminating comes before the check on live, because termination is what hands the units back
    // to the system.
    TerminateHeapCore(&heap_);
    EXPECT_TRUE(system_.live.empty()) << "units left with the system";
    LogFolderTest::TearDown();
  }

  // Uses the TLSF type, alignment 16, 4 MiB units, system_ as the user value passed to the four
  // hooks, and no caller region. ASSERT_EQ needs a function that returns void.
  static void InitializeAutoHeap(HeapInfo* heap, TestSystemMemory* system) {
    ASSERT_EQ(InitializeHeapCore(heap, HEAP_TYPE_TLSF, 16, 1, 4 * kMiB, system, TestAlloc, TestAddress, TestSize,
                                 TestFree, nullptr, 0),
              0);
  }

  // A heap of one caller region and no automatic units.
  static int InitializeRegionHeap(HeapInfo* heap, void* region, std::uint32_t size) {
    // Passes no system hooks, so this heap never grows by itself. The result is returned so
    // callers can check whether the region was accepted.
    return InitializeHeapCore(heap, HEAP_TYPE_TLSF, 16, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, region,
                              size);
  }

  // Alignment 0 is asked for here, and the alignment test shows it is lifted to 16.
  void* Alloc(std::size_t size, const char* file = "HeapTest.cpp", int line = 1) {
    return AllocHeapMemory(&heap_, size, 0, file, line);
  }

  HeapInfo heap_;
  TestSystemMemory system_;
};

TEST_F(HeapTest, FirstBlockOfAnEmptyHeapGrowsItByTheUnitRule) {
  void* p = Alloc(100);
  ASSERT_NE(p, nullptr);
  // R = 112; e = 112 + 1 MiB = 1,048,688 (first-level index 20 > 6); plus the
  // 4 MiB unit = 5,242,992; plus 31 rounded down to 16 = 5,243,008.
  ASSERT_EQ(system_.requests, std::vector<std::uint32_t>{5243008u});

  MemoryTag* tag = TagOf(p);
  EXPECT_EQ(Distance(tag, p), 144);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 16, 0u);
  // The unit record takes 112 bytes: the usable area is 5,242,896 bytes.
  EXPECT_EQ(Distance(heap_.FirstUnit, heap_.FirstUnit->TagStart), 112);
  EXPECT_EQ(heap_.FirstUnit->UsableSize, 5242896u);
  // 144 + 112 + 16 = 272 bytes of block; the rest, 5,242,624, is split off.
  EXPECT_EQ(tag->Size, 272u);
  EXPECT_EQ(tag->UserSize, 100u);
  EXPECT_EQ(heap_.TotalUseSize, 272u);
  EXPECT_EQ(heap_.TotalFreeSize, 5242624u);
  EXPECT_EQ(heap_.UseTagNum, 1);
  EXPECT_EQ(heap_.FreeTagNum, 1);
  // IDs: the unit's free tag 0, the block 1, the split-off rest 2.
  EXPECT_EQ(TagIdOf(tag), 1u);
  EXPECT_EQ(TagIdOf(tag->Next), 2u);
  EXPECT_EQ(heap_.NextID, 3u);
  // GetAllocSize reports the caller's 100 bytes, not the 272-byte block.
  EXPECT_EQ(GetAllocSize(p), 100u);
  EXPECT_EQ(HeapErrorCheck(&heap_), 0);
  EXPECT_EQ(FreeMemory(p), 0);
}

TEST_F(HeapTest, ZeroBytesGiveNullAndFreeingNullIsAccepted) {
  EXPECT_EQ(Alloc(0), nullptr);
  // No unit is requested for a zero-byte block.
  EXPECT_TRUE(system_.requests.empty());
  EXPECT_EQ(FreeMemory(nullptr), 0);
  // ReallocMemory of null returns null; it does not act as an allocation.
  EXPECT_EQ(ReallocMemory(nullptr, 10, 0, "x", 1), nullptr);
}

TEST_F(HeapTest, GrowthHalvesTheUnitUntilTheSystemGivesOne) {
  // e = 1,048,688 for 100 bytes; e + 4, 2 and 1 MiB, plus 31 rounded down to 16.
  system_.refuseAbove = 2500000;
  void* p = Alloc(100);
  ASSERT_NE(p, nullptr);
  // 1,048,688 + 2 MiB + 31 rounded down to 16 gives 3,145,856, which is still above 2,500,000.
  // 1,048,688 + 1 MiB gives 2,097,280, which is accepted.
  EXPECT_EQ(system_.requests, (std::vector<std::uint32_t>{5243008u, 3145856u, 2097280u}));
  EXPECT_EQ(FreeMemory(p), 0);

  system_.requests.clear();
  // With 0 every request is refused. The attempts stop after the 1 MiB one, so exactly three sizes
  // are tried.
  system_.refuseAbove = 0;
  RestartLog();
  EXPECT_EQ(Alloc(100), nullptr);
  EXPECT_EQ(system_.requests, (std::vector<std::uint32_t>{5243008u, 3145856u, 2097280u}));
  int failures = 0;
  // One failure line is logged for each refused request.
  for (const std::string& line : LogLines()) failures += line == "ヒープ用メモリの確保に失敗しました";
  EXPECT_EQ(failures, 3);
  EXPECT_EQ(HeapErrorCheck(&heap_), 0);
}

TEST_F(HeapTest, UserAddressHonoursTheAlignment) {
  struct Case {
    std::uint32_t alignment;
    std::uint32_t effective;
  };
  // Alignments 0, 1 and 8 are lifted to 16. 48 is not a power of two, yet the address is still a
  // multiple of 48.
  const Case cases[] = {{0, 16}, {1, 16}, {8, 16}, {16, 16}, {32, 32}, {64, 64}, {48, 48}, {4096, 4096}};
  std::vector<void*> blocks;
  for (const Case& c : cases) {
    for (std::size_t size : {1u, 17u, 1000u}) {
      SCOPED_TRACE(testing::Message() << "alignment " << c.alignment << " size " << size);
      void* p = AllocHeapMemory(&heap_, size, c.alignment, "align.cpp", 1);
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % c.effective, 0u);
      MemoryTag* tag = TagOf(p);
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(tag) % 16, 0u);
      // The first multiple of the alignment at or above the tag plus 132.
      const std::ptrdiff_t offset = Distance(tag, p);
      EXPECT_GE(offset, 132);
      EXPECT_LT(offset, 132 + static_cast<std::ptrdiff_t>(c.effective));
      // The tag is 16-aligned, so tag + 132 rounds up to tag + 144 when the alignment is 16.
      if (c.effective == 16) {
        EXPECT_EQ(offset, 144);
      }
      // Filling the whole user area means any write past it would break a guard and fail the
      // HeapErrorCheck below.
      std::memset(p, 0x5A, size);
      blocks.push_back(p);
    }
  }
  EXPECT_EQ(HeapErrorCheck(&heap_), 0);
  for (void* p : blocks) EXPECT_EQ(FreeMemory(p), 0);
}

TEST_F(HeapTest, RemainderBelowTheSmallestSplitStaysWithTheBlock) {
  // One caller unit with a usable area of 1,136 bytes (112 bytes of unit record before it).
  struct Case {
    std::size_t size;
    std::uint32_t blockSize;
    int freeTags;
    std::uint32_t freeBytes;
  };
  const Case cases[] = {
      // 144 + 784 + 16 = 944; 1,136 - 944 = 192 is split off.
      {784, 944, 1, 192},
      // 144 + 800 + 16 = 960; the 176 bytes left are too few and stay with the block.
      {800, 1136, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    // 1,248 bytes minus the 112-byte unit record leaves the 1,136 usable bytes checked below.
    Region region(1248);
    HeapInfo heap;
    ASSERT_EQ(InitializeRegionHeap(&heap, region.storage, 1248), 0);
    EXPECT_EQ(heap.TotalFreeSize, 1136u);
    void* p = AllocHeapMemory(&heap, c.size, 0, "split.cpp", 1);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(TagOf(p)->Size, c.blockSize);
    // In the 800-byte case no free tag is left, since the block took the whole area.
    EXPECT_EQ(heap.FreeTagNum, c.freeTags);
    EXPECT_EQ(heap.TotalFreeSize, c.freeBytes);
    EXPECT_EQ(heap.TotalUseSize, c.blockSize);
    EXPECT_EQ(HeapErrorCheck(&heap), 0);
    // A caller region stays in the heap when it empties.
    EXPECT_EQ(FreeMemory(p), 0);
    EXPECT_EQ(heap.FreeTagNum, 1);
    EXPECT_EQ(heap.TotalFreeSize, 1136u);
    EXPECT_EQ(HeapErrorCheck(&heap), 0);
    // The heap is terminated before the region's storage is freed at the end of the iteration.
    TerminateHeapCore(&heap);
  }
}

TEST_F(HeapTest, CallerRegionBelowTheSmallestUnitIsRefused) {
  struct Case {
    std::size_t offset;
    std::uint32_t size;
    int result;
    const char* message;
  };
  // 300 rounds down to 288. At offset 8 the start rounds up to 16: an end at 320 leaves 304 bytes,
  // but an end at 319 rounds down to 304 and leaves only 288. Size 0 is refused without a message
  // being checked.
  const Case cases[] = {
      {0, 300, -1, "ヒープのサイズ( 288byte )が小さすぎます、最低でも 304byte 必要です"},
      {0, 304, 0, nullptr},
      {8, 312, 0, nullptr},   // rounded inward: 16 to 320
      {8, 311, -1, "ヒープのサイズ( 288byte )が小さすぎます、最低でも 304byte 必要です"},
      {0, 0, -1, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.offset << " + " << c.size);
    Region region(400);
    HeapInfo heap;
    // A heap with no region and size 0 still initializes; units are added afterwards.
    ASSERT_EQ(InitializeRegionHeap(&heap, nullptr, 0), 0);
    RestartLog();
    EXPECT_EQ(AddHeapMemoryBlock(&heap, region.storage + c.offset, c.size), c.result);
    if (c.message != nullptr) {
      EXPECT_EQ(LogLines().at(0), c.message);
    }
    // The heap gains a unit only when the region is accepted.
    EXPECT_EQ(heap.FirstUnit != nullptr, c.result == 0);
    EXPECT_EQ(HeapErrorCheck(&heap), 0);
    TerminateHeapCore(&heap);
  }
}

TEST_F(HeapTest, FreeingTheMiddleBlockMergesThreeIntoOne) {
  void* a = Alloc(100);
  void* b = Alloc(100);
  void* c = Alloc(100);
  void* d = Alloc(100);
  ASSERT_TRUE(a && b && c && d);
  MemoryTag* tagA = TagOf(a);
  EXPECT_EQ(FreeMemory(a), 0);
  EXPECT_EQ(FreeMemory(c), 0);
  EXPECT_EQ(heap_.FreeTagNum, 3);   // a, c and the rest of the unit
  EXPECT_EQ(FreeMemory(b), 0);
  EXPECT_EQ(heap_.FreeTagNum, 2);
  EXPECT_FALSE(tagA->Flags & MEMTAG_FLAG_USE);
  // a, b and c were adjacent 272-byte blocks, so the merged free block is 816 bytes and ends where
  // d begins.
  EXPECT_EQ(tagA->Size, 3u * 272u);
  EXPECT_EQ(tagA->Next, TagOf(d));
  EXPECT_EQ(heap_.UseTagNum, 1);
  EXPECT_EQ(HeapErrorCheck(&heap_), 0);
  EXPECT_EQ(FreeMemory(d), 0);
}

TEST_F(HeapTest, LastBlockOfAnAutomaticUnitReturnsTheUnit) {
  // Both blocks fit in the first 4 MiB unit, so only one unit is live.
  void* x = Alloc(1000);
  void* y = Alloc(50000);
  ASSERT_TRUE(x && y);
  EXPECT_EQ(system_.live.size(), 1u);
  EXPECT_EQ(FreeMemory(x), 0);
  // The unit stays while y still uses it.
  EXPECT_EQ(system_.live.size(), 1u);
  EXPECT_EQ(FreeMemory(y), 0);
  EXPECT_TRUE(system_.live.empty());
  // Freeing the last used block hands the unit back at once and leaves the heap with no units,
  // tags or first-level bits.
  EXPECT_EQ(system_.frees, 1);
  EXPECT_EQ(heap_.FirstUnit, nullptr);
  EXPECT_EQ(heap_.FirstTag, nullptr);
  EXPECT_EQ(heap_.FreeTagNum, 0);
  EXPECT_EQ(heap_.TotalFreeSize, 0u);
  EXPECT_EQ(heap_.FLIBitmap, 0u);
  EXPECT_EQ(HeapErrorCheck(&heap_), 0);
  // The next block obtains a unit again.
  void* z = Alloc(10);
  ASSERT_NE(z, nullptr);
  // A second request to the system, because the first unit was returned.
  EXPECT_EQ(system_.requests.size(), 2u);
  EXPECT_EQ(FreeMemory(z), 0);
}

TEST_F(HeapTest, ResizeKeepsTheAddressWhenTheBlockOrItsFreeNeighbourHoldsIt) {
  auto* p = static_cast<unsigned char*>(Alloc(100, "first.cpp", 10));
  void* neighbour = Alloc(100);
  void* keep = Alloc(100);
  ASSERT_TRUE(p && neighbour && keep);
  for (int i = 0; i < 100; ++i) p[i] = static_cast<unsigned char>(i);

  // Same size: same address, a fresh stamp.
  const std::uint32_t nextId = heap_.NextID;
  // The same size keeps the address but restamps the block with a new ID, file and line.
  EXPECT_EQ(ReallocMemory(p, 100, 0, "second.cpp", 20), p);
  EXPECT_EQ(TagIdOf(TagOf(p)), nextId);
  EXPECT_STREQ(TagOf(p)->FileName, "second.cpp");
  EXPECT_EQ(TagLineOf(TagOf(p)), 20);

  // Size 0: null, and the block stays as it was.
  EXPECT_EQ(ReallocMemory(p, 0, 0, "third.cpp", 30), nullptr);
  // The failed size-0 call did not free or shrink the block.
  EXPECT_EQ(GetAllocSize(p), 100u);

  // Growing into the free block that follows: capacity 272 - 16 - 144 = 112,
  // plus the neighbour's 272 = 384, holds 300 (304 rounded). 544 - 464 = 80
  // bytes would remain, too few to split: the block takes both.
  EXPECT_EQ(FreeMemory(neighbour), 0);
  // The free neighbour sits between p and keep, so it cannot merge with the unit's free rest:
  // there are two free tags.
  EXPECT_EQ(heap_.FreeTagNum, 2);
  EXPECT_EQ(ReallocMemory(p, 300, 0, "grow.cpp", 40), p);
  EXPECT_EQ(TagOf(p)->Size, 544u);
  EXPECT_EQ(TagOf(p)->UserSize, 300u);
  // The neighbour was absorbed whole, leaving only the unit's rest free.
  EXPECT_EQ(heap_.FreeTagNum, 1);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(p[i], i);

  // Shrinking stays in place and gives the tail back: 144 + 16 + 16 = 176.
  EXPECT_EQ(ReallocMemory(p, 10, 0, "shrink.cpp", 50), p);
  EXPECT_EQ(TagOf(p)->Size, 176u);
  // The 368-byte tail (544 - 176) becomes a free tag of its own.
  EXPECT_EQ(heap_.FreeTagNum, 2);
  for (int i = 0; i < 10; ++i) ASSERT_EQ(p[i], i);

  // Growing past a used neighbour moves the block and keeps its data.
  auto* q = static_cast<unsigned char*>(Alloc(100));
  void* wall = Alloc(100);
  for (int i = 0; i < 100; ++i) q[i] = static_cast<unsigned char>(255 - i);
  const int used = heap_.UseTagNum;
  // wall follows q and is in use, so 5000 bytes cannot fit in place. The count of used tags stays
  // the same because the old block is freed when the new one is taken.
  auto* moved = static_cast<unsigned char*>(ReallocMemory(q, 5000, 0, "move.cpp", 60));
  ASSERT_NE(moved, nullptr);
  EXPECT_NE(moved, q);
  EXPECT_EQ(heap_.UseTagNum, used);
  EXPECT_EQ(GetAllocSize(moved), 5000u);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(moved[i], 255 - i);

  // A new alignment that the address does not have moves the block too.
  void* aligned = ReallocMemory(moved, 6000, 4096, "align.cpp", 70);
  ASSERT_NE(aligned, nullptr);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(aligned) % 4096, 0u);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(static_cast<unsigned char*>(aligned)[i], 255 - i);

  EXPECT_EQ(HeapErrorCheck(&heap_), 0);
  for (void* block : {static_cast<void*>(p), keep, wall, aligned}) EXPECT_EQ(FreeMemory(block), 0);
}

TEST_F(HeapTest, StampsKeepTheLast17CharactersOfTheFileAndAn18BitLine) {
  struct Case {
    const char* file;
    int line;
    const char* storedFile;
    int storedLine;
  };
  // 26 characters keep their last 17. Null becomes "NoName". A negative line is stored as 0. Lines
  // are kept to 18 bits, so 262,144 + 3 is stored as 3.
  const Case cases[] = {
      {"tests/library/HeapTest.cpp", 7, "rary/HeapTest.cpp", 7},
      {"ABCDEFGHIJKLMNOPQ", 1, "ABCDEFGHIJKLMNOPQ", 1},
      {"ABCDEFGHIJKLMNOPQR", 2, "BCDEFGHIJKLMNOPQR", 2},
      {nullptr, 3, "NoName", 3},
      {"x.cpp", -5, "x.cpp", 0},
      {"x.cpp", 200000, "x.cpp", 200000},
      {"x.cpp", 262144 + 3, "x.cpp", 3},
      {"x.cpp", 65535, "x.cpp", 65535},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.storedFile);
    void* p = Alloc(40, c.file, c.line);
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(TagOf(p)->FileName, c.storedFile);
    EXPECT_EQ(TagLineOf(TagOf(p)), c.storedLine);
    // The block split off after it is a free tag.
    EXPECT_STREQ(TagOf(p)->Next->FileName, "Free");
    EXPECT_EQ(TagLineOf(TagOf(p)->Next), 0);
    EXPECT_EQ(FreeMemory(p), 0);
  }
}

TEST_F(HeapTest, IdsWrapToZeroAfter0xFFFFFF) {
  // Allocated first so the unit already exists; the next allocation then uses only two IDs, its
  // own and the split-off rest's.
  void* first = Alloc(100);
  ASSERT_NE(first, nullptr);
  heap_.NextID = 0xFFFFFF;
  void* p = Alloc(100);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(TagIdOf(TagOf(p)), 0xFFFFFFu);
  // The ID after 0xFFFFFF is 0, so the rest takes 0 and NextID moves on to 1.
  EXPECT_EQ(TagIdOf(TagOf(p)->Next), 0u);   // the rest split off after it
  EXPECT_EQ(heap_.NextID, 1u);
  EXPECT_EQ(ReallocMemory(p, 100, 0, "again.cpp", 2), p);
  // Restamping on resize takes the next ID after the wrap.
  EXPECT_EQ(TagIdOf(TagOf(p)), 1u);
  EXPECT_EQ(FreeMemory(p), 0);
  EXPECT_EQ(FreeMemory(first), 0);
}

TEST_F(HeapTest, BrokenGuardIsReportedWithItsOwnerAndTheBlockIsKept) {
  struct Case {
    const char* name;
    int at;   // from the user address
  };
  // A 100-byte block: tag at P - 144, front guard P - 32 to P - 17, back
  // offset P - 4 to P - 1, end guard P + 112 to P + 127.
  const Case cases[] = {
      {"first end guard byte", 112}, {"last end guard byte", 127}, {"first front guard byte", -32},
      {"last front guard byte", -17}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* p = static_cast<unsigned char*>(Alloc(100, "owner/file/BlockOwner.cpp", 4321));
    void* other = Alloc(100);
    ASSERT_TRUE(p && other);
    const int at = c.at;
    const std::uint32_t useSize = heap_.TotalUseSize;
    const unsigned char saved = p[at];
    // Any change to one guard byte is enough for the heap to reject the block.
    p[at] = 0x00;

    RestartLog();
    // Each of the three calls logs two lines: the error and a line naming the block's owner. That
    // is why errors sit at the even indexes and owner lines at the odd ones.
    EXPECT_EQ(FreeMemory(p), -1);
    EXPECT_EQ(ReallocMemory(p, 200, 0, "resize.cpp", 1), nullptr);
    EXPECT_EQ(HeapErrorCheck(&heap_), -1);
    const std::vector<std::string> lines = LogLines();
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(lines[0], "FreeMemory Error : デバッグ領域の破壊を確認しました、メモリの不正なアクセスが発生したことが考えられます");
    EXPECT_EQ(lines[2], "ReallocMemory Error : デバッグ領域の破壊を確認しました、メモリの不正なアクセスが発生したことが考えられます");
    EXPECT_EQ(lines[4], "HeapErrorCheck Error : デバッグ領域の破壊を確認しました、メモリの不正なアクセスが発生したことが考えられます");
    for (int i : {1, 3, 5}) {
      // le/BlockOwner.cpp is the last 17 characters of owner/file/BlockOwner.cpp, padded to a
      // fixed width.
      EXPECT_NE(lines[i].find("file:le/BlockOwner.cpp           line:4321  "), std::string::npos) << lines[i];
    }
    // Nothing was freed or resized.
    EXPECT_EQ(heap_.UseTagNum, 2);
    EXPECT_EQ(heap_.TotalUseSize, useSize);
    EXPECT_TRUE(TagOf(p)->Flags & MEMTAG_FLAG_USE);

    // Restoring the byte lets the check pass and the block be freed normally.
    p[at] = saved;
    EXPECT_EQ(HeapErrorCheck(&heap_), 0);
    EXPECT_EQ(FreeMemory(p), 0);
    EXPECT_EQ(FreeMemory(other), 0);
  }
}

TEST_F(HeapTest, FreedAndForeignAddressesAreRefusedWithoutHarm) {
  void* p = Alloc(100);
  void* keep = Alloc(100);
  ASSERT_TRUE(p && keep);
  ASSERT_EQ(FreeMemory(p), 0);
  const int freeTags = heap_.FreeTagNum;

  RestartLog();
  // A second free is reported as freeing freed memory, not as a bad address.
  EXPECT_EQ(FreeMemory(p), -1);
  EXPECT_EQ(GetAllocSize(p), 0u);
  EXPECT_EQ(ReallocMemory(p, 100, 0, "same.cpp", 1), nullptr);   // not even at its old size
  EXPECT_EQ(ReallocMemory(p, 50, 0, "other.cpp", 1), nullptr);
  std::vector<std::string> lines = LogLines();
  ASSERT_GE(lines.size(), 8u);
  EXPECT_EQ(lines[0], "FreeMemory Error : 解放済みのメモリに対して再度解放しようとしました");
  EXPECT_EQ(lines[2], "GetAllocSize Error : 解放済みのメモリに対して確保メモリサイズの取得を行おうとしました");
  EXPECT_EQ(lines[4], "ReallocMemory Error : 解放済みのメモリに対して再確保をしようとしました");
  EXPECT_EQ(lines[6], "ReallocMemory Error : 解放済みのメモリに対して再確保をしようとしました");
  // The refused calls changed neither count.
  EXPECT_EQ(heap_.FreeTagNum, freeTags);
  EXPECT_EQ(heap_.UseTagNum, 1);
  EXPECT_EQ(HeapErrorCheck(&heap_), 0);

  // Addresses that are no block: on the stack, in the C heap, inside a block,
  // in a unit that went back to the system. None of them is read through.
  char local[64] = {};
  void* cBlock = std::malloc(64);
  HeapInfo gone;
  TestSystemMemory goneSystem;
  InitializeAutoHeap(&gone, &goneSystem);
  void* returned = AllocHeapMemory(&gone, 100, 0, "gone.cpp", 1);
  ASSERT_NE(returned, nullptr);
  ASSERT_EQ(FreeMemory(returned), 0);
  ASSERT_TRUE(goneSystem.live.empty());

  // keep + 16 and keep + 1 lie inside a live block, and returned lies in a unit that went back to
  // the system.
  void* foreign[] = {local + 32, cBlock, static_cast<char*>(keep) + 16, static_cast<char*>(keep) + 1, returned};
  for (void* address : foreign) {
    RestartLog();
    EXPECT_EQ(FreeMemory(address), -1);
    EXPECT_EQ(GetAllocSize(address), 0u);
    EXPECT_EQ(ReallocMemory(address, 10, 0, "x.cpp", 1), nullptr);
    // PrintMemoryTag also refuses, though only the first three log lines are checked.
    EXPECT_EQ(PrintMemoryTag(address), -1);
    lines = LogLines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "FreeMemory Error : メモリタグの MagicID が不正です、誤ったメモリアドレスが渡されたか、メモリが破壊されています");
    EXPECT_EQ(lines[1], "GetAllocSize Error : メモリタグの MagicID が不正です、誤ったメモリアドレスが渡されたか、メモリが破壊されています");
    EXPECT_EQ(lines[2], "ReallocMemory Error : メモリタグの MagicID が不正です、誤ったメモリアドレスが渡されたか、メモリが破壊されています");
  }
  std::free(cBlock);
  TerminateHeapCore(&gone);
  EXPECT_EQ(heap_.UseTagNum, 1);
  EXPECT_EQ(HeapErrorCheck(&heap_), 0);
  EXPECT_EQ(FreeMemory(keep), 0);
}

TEST_F(HeapTest, ConsistencyCheckNamesTheFirstBrokenRule) {
  void* a = Alloc(100);
  void* b = Alloc(100);
  void* c = Alloc(100);
  ASSERT_TRUE(a && b && c);
  MemoryTag* tagA = TagOf(a);
  MemoryTag* tagB = TagOf(b);
  MemoryTag* tagC = TagOf(c);
  ASSERT_EQ(FreeMemory(b), 0);
  // Tags: a used, b free (272 bytes: class 8/2), c used, the rest free.
  ASSERT_EQ(HeapErrorCheck(&heap_), 0);
  // 16-aligned like a real tag, but outside every unit of heap_.
  alignas(16) static unsigned char outside[256];

  struct Case {
    const char* name;
    std::function<void()> corrupt;
    std::function<void()> restore;
    const char* message;
  };
  // The 5,242,896 in the sizes case is the unit's usable size; adding 16 to the use total makes
  // the sum 5,242,912. The counts are 2 free (b and the rest) and 2 used (a and c). The bits set
  // in SLIBitmap[5] and in first-level class 3 have no free tag behind them.
  const Case cases[] = {
      {"magic", [&] { tagA->MagicID ^= 1; }, [&] { tagA->MagicID ^= 1; },
       "HeapErrorCheck Error : メモリタグの MagicID が不正です、誤ったメモリアドレスが渡されたか、メモリが破壊されています"},
      {"link out of the heap", [&] { tagA->Next = reinterpret_cast<MemoryTag*>(outside); },
       [&] { tagA->Next = tagB; },
       "HeapErrorCheck Error : メモリタグが確保したヒープメモリの範囲にありません  Heap->UseSeparateInfo = FALSE"},
      {"free neighbours left unmerged", [&] { tagC->Flags &= static_cast<std::uint8_t>(~MEMTAG_FLAG_USE); },
       [&] { tagC->Flags |= MEMTAG_FLAG_USE; },
       "HeapErrorCheck Error : 空きメモリタグが上位メモリアドレス方向に連続しています"},
      {"sum of sizes", [&] { heap_.TotalUseSize += 16; }, [&] { heap_.TotalUseSize -= 16; },
       "HeapErrorCheck Error : 総メモリサイズが一致しません  TotalSize:5242896   ( Heap->TotalUseSize + "
       "Heap->TotalFreeSize ):5242912"},
      {"used count", [&] { heap_.UseTagNum += 1; }, [&] { heap_.UseTagNum -= 1; },
       "HeapErrorCheck Error : 使用メモリタグの数が一致しません  UseNum:2  Heap->UseTagNum:3"},
      {"second-level bit", [&] { heap_.SLIBitmap[5] |= 1; }, [&] { heap_.SLIBitmap[5] &= ~1u; },
       "HeapErrorCheck Error : TLSFエラー　　カテゴリ２テーブルエラー"},
      {"stored class", [&] { tagB->SLI = 3; }, [&] { tagB->SLI = 2; },
       "HeapErrorCheck Error : TLSFエラー　　空きメモリタグカテゴリ情報エラー  MemTag->FLI:8  MSB:8  "
       "MemTag->SLI:3  SLI:2"},
      {"used tag in a free list", [&] { tagB->Flags |= MEMTAG_FLAG_USE; },
       [&] { tagB->Flags &= static_cast<std::uint8_t>(~MEMTAG_FLAG_USE); },
       "HeapErrorCheck Error : TLSFエラー　　空きメモリタグリストに使用メモリタグが含まれていました"},
      {"first-level bit", [&] { heap_.FLIBitmap |= 1u << 3; }, [&] { heap_.FLIBitmap &= ~(1u << 3); },
       "HeapErrorCheck Error : TLSFエラー　　カテゴリ１テーブルエラー"},
      {"free count", [&] { heap_.FreeTagNum += 1; }, [&] { heap_.FreeTagNum -= 1; },
       "HeapErrorCheck Error : 空きメモリタグの数が一致しません  FreeNum:2  Heap->FreeTagNum:3"},
  };
  // Each corruption is undone and the check passes again before the next one, so every message
  // comes from exactly one broken rule.
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    test.corrupt();
    RestartLog();
    EXPECT_EQ(HeapErrorCheck(&heap_), -1);
    const std::vector<std::string> lines = LogLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], test.message);
    test.restore();
    EXPECT_EQ(HeapErrorCheck(&heap_), 0);
  }
  EXPECT_EQ(FreeMemory(a), 0);
  EXPECT_EQ(FreeMemory(c), 0);
}

TEST_F(HeapTest, DumpShowsEveryUsedBlockInOrder) {
  // Only the low 16 bits are kept, so 65,536 + 77 is shown as 00077.
  SetHeapClock(&heap_, 65536 + 77);   // the low 16 bits
  auto* p = static_cast<unsigned char*>(Alloc(100, "tests/library/HeapTest.cpp", 1234));
  auto* q = static_cast<unsigned char*>(Alloc(3, "q.cpp", 5));
  ASSERT_TRUE(p && q);
  for (int i = 0; i < 100; ++i) p[i] = static_cast<unsigned char>(i);
  q[0] = 0xDE;
  q[1] = 0xAD;
  q[2] = 0xBE;
  char addressP[16];
  char addressQ[16];
  // The address is printed as the low 32 bits in 8 hex digits, as the dump shows it.
  std::snprintf(addressP, sizeof(addressP), "%08x", static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(p)));
  std::snprintf(addressQ, sizeof(addressQ), "%08x", static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(q)));

  // p: 272 bytes (0.265625 kb, shown 0.266), user 100 (0.09765625, shown 0.098), ID 1.
  // q: 144 + 16 + 16 = 176 bytes (0.171875 -> 0.172), user 3 (0.0029296875 -> 0.003), ID 3.
  const std::string lineP = std::string("\tsize:       272(     0.266kb)  user size:       100(     0.098kb)  time:00077  ") +
                            "file:rary/HeapTest.cpp           line:1234    ID:1      addr:" + addressP +
                            "  data:[00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f]";
  const std::string lineQ = std::string("\tsize:       176(     0.172kb)  user size:         3(     0.003kb)  time:00077  ") +
                            "file:q.cpp                       line:5       ID:3      addr:" + addressQ +
                            "  data:[de ad be]";
  RestartLog();
  // The dump lists used blocks in address order, and PrintMemoryTag repeats q's line, so there are
  // three lines in all.
  EXPECT_EQ(DumpHeapBlocks(&heap_), 0);
  EXPECT_EQ(PrintMemoryTag(q), 0);
  const std::vector<std::string> lines = LogLines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], lineP);
  EXPECT_EQ(lines[1], lineQ);
  EXPECT_EQ(lines[2], lineQ);
  EXPECT_EQ(FreeMemory(p), 0);
  EXPECT_EQ(FreeMemory(q), 0);
}

TEST_F(HeapTest, UnitWithUsedBlocksStaysInTheHeap) {
  Region region(4096);
  HeapInfo heap;
  ASSERT_EQ(InitializeRegionHeap(&heap, region.storage, 4096), 0);
  void* p = AllocHeapMemory(&heap, 100, 0, "sub.cpp", 1);
  ASSERT_NE(p, nullptr);

  RestartLog();
  // A unit cannot be removed while one of its blocks is used; the log gives the count of used
  // tags.
  EXPECT_EQ(SubHeapMemory(&heap, region.storage), -1);
  EXPECT_EQ(LogLines().at(0),
            "SubHeapMemory Error : 使用しているメモリタグがある状態でヒープメモリを外そうとしました  "
            "HeapMemInfo->UseMemTagCount:1");
  EXPECT_NE(heap.FirstUnit, nullptr);
  EXPECT_EQ(HeapErrorCheck(&heap), 0);
  // Only the exact start of a unit names it.
  EXPECT_EQ(SubHeapMemory(&heap, region.storage + 2048), -1);   // no unit starts there

  EXPECT_EQ(FreeMemory(p), 0);
  EXPECT_EQ(SubHeapMemory(&heap, region.storage), 0);
  EXPECT_EQ(heap.FirstUnit, nullptr);
  EXPECT_EQ(heap.FirstTag, nullptr);
  EXPECT_EQ(heap.FreeTagNum, 0);
  EXPECT_EQ(heap.TotalFreeSize, 0u);
  EXPECT_EQ(HeapErrorCheck(&heap), 0);
  // With its only unit removed and no automatic units, the heap can no longer allocate.
  EXPECT_EQ(AllocHeapMemory(&heap, 100, 0, "sub.cpp", 2), nullptr);
  TerminateHeapCore(&heap);
}

TEST_F(HeapTest, TerminateGivesBackEveryUnitTheHeapObtained) {
  void* small = Alloc(100);
  // 6 MiB exceeds the first unit's usable 5,242,896 bytes, so a second unit is taken from the
  // system.
  void* large = Alloc(6 * kMiB);   // more than the first unit holds: a second unit
  ASSERT_TRUE(small && large);
  EXPECT_EQ(system_.live.size(), 2u);
  EXPECT_EQ(TerminateHeapCore(&heap_), 0);
  EXPECT_TRUE(system_.live.empty());
  EXPECT_EQ(heap_.FirstUnit, nullptr);
  // The units are gone from the library's view as well.
  RestartLog();
  EXPECT_EQ(FreeMemory(small), -1);
  EXPECT_EQ(LogLines().at(0),
            "FreeMemory Error : メモリタグの MagicID が不正です、誤ったメモリアドレスが渡されたか、メモリが破壊されています");
  // heap_ is initialized again so that TearDown's TerminateHeapCore and live check run on a valid
  // heap.
  InitializeAutoHeap(&heap_, &system_);
}

}  // namespace

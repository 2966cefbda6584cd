// Virtual memory regions, the process heap and global memory blocks.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "Win32.h"

namespace MD_FILE_LOCAL {

// Queries the host page size on every call, so the tests make no assumption about its value.
SIZE_T Page() { return static_cast<SIZE_T>(sysconf(_SC_PAGESIZE)); }

// Rounds up to a whole number of pages. With 4096-byte pages, 4097 gives (4097+4095)/4096*4096 =
// 8192, 1 gives 4096, and 0 stays 0.
SIZE_T RoundUpToPage(SIZE_T size) { return (size + Page() - 1) / Page() * Page(); }

// Returns true for size 0, because the loop never runs.
bool AllZero(const void* memory, SIZE_T size) {
  const auto* bytes = static_cast<const unsigned char*>(memory);
  for (SIZE_T i = 0; i < size; ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

// Records a test failure unless VirtualQuery fills the whole structure. On failure it still
// returns the zero-initialised info.
MEMORY_BASIC_INFORMATION Query(const void* address) {
  MEMORY_BASIC_INFORMATION info{};
  EXPECT_EQ(VirtualQuery(address, &info, sizeof(info)), sizeof(info));
  return info;
}

// The heap's system-memory callback: commit, then ask for the region's size.
TEST(MemoryTest, CommittedRegionsAreAlignedZeroedAndQueriedWhole) {
  // The sizes cover one byte, exactly one page, one byte past a page boundary, and two larger
  // sizes that are not page-aligned.
  for (SIZE_T size : {SIZE_T{1}, Page(), Page() + 1, SIZE_T{5243008}, SIZE_T{(1u << 20) + 31}}) {
    SCOPED_TRACE(size);
    auto* memory = static_cast<unsigned char*>(VirtualAlloc(nullptr, size, MEM_COMMIT, PAGE_READWRITE));
    ASSERT_NE(memory, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(memory) % Page(), 0u);
    // Commitment is page-granular, so the whole rounded-up span must read as zero, not just the
    // requested bytes.
    EXPECT_TRUE(AllZero(memory, RoundUpToPage(size)));
    std::memset(memory, 0x5A, size);

    const MEMORY_BASIC_INFORMATION whole = Query(memory);
    EXPECT_EQ(whole.BaseAddress, memory);
    EXPECT_EQ(whole.AllocationBase, memory);
    // Queried from its base, the region reports its full rounded size. For example, Page()+1 bytes
    // report two pages.
    EXPECT_EQ(whole.RegionSize, RoundUpToPage(size));
    EXPECT_EQ(whole.State, MEM_COMMIT);
    EXPECT_EQ(whole.Protect, PAGE_READWRITE);
    EXPECT_EQ(whole.AllocationProtect, PAGE_READWRITE);
    EXPECT_EQ(whole.Type, MEM_PRIVATE);

    // From inside the region: from that page to the end.
    const MEMORY_BASIC_INFORMATION last = Query(memory + RoundUpToPage(size) - 1);
    // The last byte lies in the final page, so the region reported from there starts at that page
    // and is exactly one page long.
    EXPECT_EQ(last.BaseAddress, memory + RoundUpToPage(size) - Page());
    EXPECT_EQ(last.AllocationBase, memory);
    EXPECT_EQ(last.RegionSize, Page());

    EXPECT_TRUE(VirtualFree(memory, 0, MEM_RELEASE));
  }
}

TEST(MemoryTest, ReservedPagesCommitAndDecommitInPlace) {
  const SIZE_T page = Page();
  // Reserving eight pages gives address space without backing storage. The region is queried
  // whole, then committed piece by piece.
  auto* base = static_cast<unsigned char*>(VirtualAlloc(nullptr, 8 * page, MEM_RESERVE, PAGE_READWRITE));
  ASSERT_NE(base, nullptr);
  MEMORY_BASIC_INFORMATION info = Query(base);
  EXPECT_EQ(info.State, MEM_RESERVE);
  EXPECT_EQ(info.RegionSize, 8 * page);

  // Commit pages 2..4 (a range that starts and ends inside pages).
  auto* committed = static_cast<unsigned char*>(VirtualAlloc(base + 2 * page + 10, 2 * page, MEM_COMMIT, PAGE_READWRITE));
  // The range runs from base+2p+10 to base+4p+10. The start rounds down to page 2 and the end
  // rounds up to take in page 4, and the return value is the page start.
  ASSERT_EQ(committed, base + 2 * page);
  // Writing three full pages proves that pages 2, 3 and 4 all became writable.
  std::memset(committed, 0x77, 3 * page);

  info = Query(base);
  EXPECT_EQ(info.State, MEM_RESERVE);
  // Committing split the reservation into three regions: reserved pages 0–1, committed pages 2–4
  // and reserved pages 5–7. Each query reports only the region that holds the address.
  EXPECT_EQ(info.RegionSize, 2 * page);
  info = Query(base + 3 * page);
  EXPECT_EQ(info.State, MEM_COMMIT);
  EXPECT_EQ(info.BaseAddress, base + 3 * page);
  EXPECT_EQ(info.RegionSize, 2 * page);
  EXPECT_EQ(info.AllocationBase, base);
  info = Query(base + 5 * page);
  EXPECT_EQ(info.State, MEM_RESERVE);
  EXPECT_EQ(info.RegionSize, 3 * page);

  // Committing again keeps the contents.
  EXPECT_EQ(VirtualAlloc(base + 2 * page, page, MEM_COMMIT, PAGE_READWRITE), base + 2 * page);
  EXPECT_EQ(committed[0], 0x77);

  // A decommitted page reads as zero once committed again.
  EXPECT_TRUE(VirtualFree(base + 3 * page, page, MEM_DECOMMIT));
  EXPECT_EQ(Query(base + 3 * page).State, MEM_RESERVE);
  ASSERT_EQ(VirtualAlloc(base + 3 * page, page, MEM_COMMIT, PAGE_READWRITE), base + 3 * page);
  EXPECT_TRUE(AllZero(base + 3 * page, page));
  // Decommitting page 3 left page 4 untouched.
  EXPECT_EQ(base[4 * page], 0x77);

  // Committing outside any region of ours fails.
  EXPECT_EQ(VirtualAlloc(base + 8 * page, page, MEM_COMMIT, PAGE_READWRITE), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_ADDRESS);
  // This range starts on the last reserved page but runs one page beyond it, so the whole call is
  // refused.
  EXPECT_EQ(VirtualAlloc(base + 7 * page, 2 * page, MEM_COMMIT, PAGE_READWRITE), nullptr);
  EXPECT_TRUE(VirtualFree(base, 0, MEM_RELEASE));
}

TEST(MemoryTest, ReleaseNeedsTheRegionBaseAndSizeZero) {
  const SIZE_T page = Page();
  auto* base = static_cast<unsigned char*>(VirtualAlloc(nullptr, 4 * page, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
  ASSERT_NE(base, nullptr);
  SetLastError(0);
  // Releasing must name the allocation base; an address inside the allocation gives
  // ERROR_INVALID_ADDRESS.
  EXPECT_FALSE(VirtualFree(base + page, 0, MEM_RELEASE));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_ADDRESS);
  // MEM_RELEASE needs size 0 even when the size given matches the region, and otherwise fails with
  // ERROR_INVALID_PARAMETER.
  EXPECT_FALSE(VirtualFree(base, 4 * page, MEM_RELEASE));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(VirtualFree(base, 0, MEM_RELEASE | MEM_DECOMMIT));
  int local = 0;
  // An address that did not come from VirtualAlloc, here a stack variable, is refused.
  EXPECT_FALSE(VirtualFree(&local, 0, MEM_RELEASE));
  // The failed calls left the region whole.
  EXPECT_EQ(Query(base).RegionSize, 4 * page);
  // Writing the last byte shows the region is still committed after the refused calls.
  base[4 * page - 1] = 1;

  EXPECT_TRUE(VirtualFree(base, 0, MEM_RELEASE));
  MEMORY_BASIC_INFORMATION info{};
  // Once released, the address is no longer known to VirtualQuery, and a second release fails.
  EXPECT_EQ(VirtualQuery(base, &info, sizeof(info)), 0u);
  EXPECT_FALSE(VirtualFree(base, 0, MEM_RELEASE));
}

TEST(MemoryTest, BadVirtualAllocArgumentsAreRefused) {
  struct Case {
    SIZE_T size;
    DWORD type;
    DWORD protect;
  };
  // The cases are: zero size, no allocation type, MEM_RELEASE used as an allocation type, an
  // unknown protection value, and a size of all ones. The all-ones size cannot be rounded to pages
  // without overflowing.
  for (const Case& c : {Case{0, MEM_COMMIT, PAGE_READWRITE}, Case{4096, 0, PAGE_READWRITE},
                        Case{4096, MEM_RELEASE, PAGE_READWRITE}, Case{4096, MEM_COMMIT, 0x1234},
                        Case{~SIZE_T{0}, MEM_COMMIT, PAGE_READWRITE}}) {
    // The error is cleared first, so a code left over from an earlier call cannot satisfy the
    // nonzero check.
    SetLastError(0);
    EXPECT_EQ(VirtualAlloc(nullptr, c.size, c.type, c.protect), nullptr) << c.size << " " << c.type;
    EXPECT_NE(GetLastError(), 0u);
  }
  MEMORY_BASIC_INFORMATION info{};
  void* memory = VirtualAlloc(nullptr, 1, MEM_COMMIT, PAGE_READWRITE);
  // A buffer one byte too small, or a null buffer, makes VirtualQuery return 0.
  EXPECT_EQ(VirtualQuery(memory, &info, sizeof(info) - 1), 0u);
  EXPECT_EQ(VirtualQuery(memory, nullptr, sizeof(info)), 0u);
  VirtualFree(memory, 0, MEM_RELEASE);
}

TEST(MemoryTest, ProcessHeapZeroesOnRequestAndRefusesForeignPointers) {
  HANDLE heap = GetProcessHeap();
  ASSERT_NE(heap, nullptr);
  // Every call returns the same process heap handle.
  EXPECT_EQ(GetProcessHeap(), heap);
  auto* zeroed = static_cast<unsigned char*>(HeapAlloc(heap, HEAP_ZERO_MEMORY, 1000));
  ASSERT_NE(zeroed, nullptr);
  EXPECT_TRUE(AllZero(zeroed, 1000));
  // A zero-byte request still returns a non-null pointer, and that pointer is freed at the end.
  void* empty = HeapAlloc(heap, 0, 0);
  EXPECT_NE(empty, nullptr);

  int local = 0;
  SetLastError(0);
  EXPECT_FALSE(HeapFree(heap, 0, &local));
  EXPECT_NE(GetLastError(), 0u);
  // A pointer that is not a heap handle makes HeapAlloc return null.
  EXPECT_EQ(HeapAlloc(&local, 0, 16), nullptr);
  // Freeing null succeeds. Freeing the same block twice fails the second time.
  EXPECT_TRUE(HeapFree(heap, 0, nullptr));
  EXPECT_TRUE(HeapFree(heap, 0, zeroed));
  EXPECT_FALSE(HeapFree(heap, 0, zeroed));   // already freed
  EXPECT_TRUE(HeapFree(heap, 0, empty));
}

TEST(MemoryTest, FixedGlobalBlockIsItsOwnPointer) {
  // With GMEM_FIXED the handle is the memory itself. GlobalSize reports the exact 37 bytes
  // requested, and GlobalUnlock returns FALSE because there is no lock count to drop.
  HGLOBAL block = GlobalAlloc(GMEM_FIXED, 37);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(GlobalLock(block), block);
  EXPECT_EQ(GlobalSize(block), 37u);
  std::memset(block, 0xAB, 37);
  EXPECT_FALSE(GlobalUnlock(block));
  // GlobalFree returns null on success.
  EXPECT_EQ(GlobalFree(block), nullptr);

  // GPTR gives a fixed block whose contents start zeroed.
  HGLOBAL zeroed = GlobalAlloc(GPTR, 64);
  ASSERT_NE(zeroed, nullptr);
  EXPECT_TRUE(AllZero(zeroed, 64));
  EXPECT_EQ(GlobalFree(zeroed), nullptr);
}

TEST(MemoryTest, MoveableGlobalBlockIsReachedThroughLock) {
  // A GHND block is moveable and zeroed, so its handle differs from the pointer that GlobalLock
  // returns.
  HGLOBAL handle = GlobalAlloc(GHND, 100);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(GlobalSize(handle), 100u);
  auto* first = static_cast<unsigned char*>(GlobalLock(handle));
  ASSERT_NE(first, nullptr);
  EXPECT_NE(static_cast<void*>(first), handle);
  EXPECT_TRUE(AllZero(first, 100));
  first[99] = 7;
  // A second lock returns the same pointer and raises the lock count to two.
  auto* second = static_cast<unsigned char*>(GlobalLock(handle));
  EXPECT_EQ(second, first);

  EXPECT_TRUE(GlobalUnlock(handle));   // still locked once
  // The error is seeded with 1234 first. This shows that FALSE from the unlock that reaches zero
  // comes with ERROR_SUCCESS, which tells it apart from a real failure.
  SetLastError(1234);
  EXPECT_FALSE(GlobalUnlock(handle));
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  EXPECT_FALSE(GlobalUnlock(handle));
  // Unlocking again with the count already at zero gives ERROR_NOT_LOCKED.
  EXPECT_EQ(GetLastError(), ERROR_NOT_LOCKED);
  // The lock pointer is not a handle.
  EXPECT_EQ(GlobalSize(first), 0u);

  EXPECT_EQ(GlobalFree(handle), nullptr);
  // A second free returns the handle itself and sets ERROR_INVALID_HANDLE. After that, locking the
  // freed handle gives null, and freeing null returns null.
  EXPECT_EQ(GlobalFree(handle), handle);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(GlobalLock(handle), nullptr);
  EXPECT_EQ(GlobalFree(nullptr), nullptr);
}

}  // namespace

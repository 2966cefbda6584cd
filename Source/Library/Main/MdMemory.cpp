// The library's memory layer: two heaps, one for small and one for large
// blocks, and the count and total size of the live blocks.
#include "MdMemory.h"

#include <cstring>

#include "MdHeap.h"
#include "MdLog.h"
#include "MdSystem.h"
#include "MdThreadWin.h"

#define MD_MEMORY_LOCK() EnterCriticalLock(MemoryLock(), __FILE__, __LINE__)
#define MD_MEMORY_UNLOCK() LeaveCriticalLock(MemoryLock())

namespace MdLib {

namespace {

constexpr std::size_t kSmallBlockLimit = 0x10000;        // at most this many bytes: the small-block heap
constexpr std::uint32_t kSmallHeapUnitSize = 0x400000;   // 4 MiB
constexpr std::uint32_t kLargeHeapUnitSize = 0x2000000;  // 32 MiB

bool HeapsInitialized = false;
HeapInfo SmallBlockHeap;
HeapInfo LargeBlockHeap;
std::uint32_t TotalUserSize = 0;
int BlockCount = 0;

// Created by the first operation of the layer, whichever thread runs it.
CriticalLock* MemoryLock() {
  static CriticalLock* lock = [] {
    static CriticalLock instance;
    InitializeCriticalLock(&instance);
    return &instance;
  }();
  return lock;
}

// The platform's preparation before the heaps exist; nothing is needed here.
int PrepareMemoryPlatform() {
  return 0;
}

int LogTotalsLine() {
  return AddLogFormatW(u"\tTotal size:%d(%.3fkb)  Alloc num:%d", static_cast<int>(TotalUserSize),
                       static_cast<double>(static_cast<float>(TotalUserSize) / 1024.0f), BlockCount);
}

}  // namespace

void* AllocMemoryBlock(std::size_t size, const char* fileName, int line) {
  return AllocMemoryBlockBase(size, 0, fileName, line);
}

void* AllocMemoryBlockBase(std::size_t size, std::size_t alignment, const char* fileName, int line) {
  MD_MEMORY_LOCK();
  if (!HeapsInitialized && InitializeMemoryBlocks() != 0) {
    MD_MEMORY_UNLOCK();
    return nullptr;
  }
  if (size == 0) size = 1;
  void* block = nullptr;
  // Sizes and alignments beyond 32 bits cannot be held by a heap's blocks.
  if (alignment <= 0xFFFFFFFFu) {
    HeapInfo* heap = size <= kSmallBlockLimit ? &SmallBlockHeap : &LargeBlockHeap;
    block = AllocHeapMemory(heap, size, static_cast<std::uint32_t>(alignment), fileName, line);
  }
  if (block != nullptr) {
    // The heap keeps exactly the size that was asked for as the block's user size.
    TotalUserSize += static_cast<std::uint32_t>(size);
    BlockCount += 1;
  } else {
    DumpMemoryBlocks();
    CheckMemoryBlocks();
  }
  MD_MEMORY_UNLOCK();
  return block;
}

void* AllocMemoryBlockZeroed(std::size_t size, const char* fileName, int line) {
  void* block = AllocMemoryBlock(size, fileName, line);
  if (block != nullptr) std::memset(block, 0, size);
  return block;
}

int FreeMemoryBlock(void* address) {
  if (address == nullptr) return 0;
  MD_MEMORY_LOCK();
  std::uint32_t size = 0;
  // A refused block (reported by the heap) stays counted: it was not freed.
  const int result = FreeMemoryAndGetSize(address, &size);
  if (result == 0) {
    TotalUserSize -= size;
    BlockCount -= 1;
  }
  MD_MEMORY_UNLOCK();
  return result;
}

void* ReallocMemoryBlock(void* address, std::size_t newSize, const char* fileName, int line) {
  return ReallocMemoryBlockBase(address, newSize, 0, fileName, line);
}

void* ReallocMemoryBlockBase(void* address, std::size_t newSize, std::size_t alignment, const char* fileName,
                             int line) {
  if (address == nullptr) return AllocMemoryBlockBase(newSize, alignment, fileName, line);
  MD_MEMORY_LOCK();
  const std::uint32_t oldSize = GetAllocSize(address);
  void* block = nullptr;
  if (alignment <= 0xFFFFFFFFu) {
    // The block stays in the heap that holds it, whatever its new size.
    block = ReallocMemory(address, newSize, static_cast<std::uint32_t>(alignment), fileName, line);
  }
  if (block != nullptr) {
    TotalUserSize += static_cast<std::uint32_t>(newSize) - oldSize;
  } else {
    DumpMemoryBlocks();
  }
  MD_MEMORY_UNLOCK();
  return block;
}

int GetMemoryBlockCount() {
  MD_MEMORY_LOCK();
  const int count = BlockCount;
  MD_MEMORY_UNLOCK();
  return count;
}

std::uint32_t GetMemoryBlockTotalSize() {
  MD_MEMORY_LOCK();
  const std::uint32_t total = TotalUserSize;
  MD_MEMORY_UNLOCK();
  return total;
}

int LogMemoryBlockTotals() {
  MD_MEMORY_LOCK();
  LogTotalsLine();
  MD_MEMORY_UNLOCK();
  return 0;
}

int DumpMemoryBlocks() {
  MD_MEMORY_LOCK();
  AddLogTextW(u"\n");
  AddLogTextW(u"Alloc memory dump\n");
  if (HeapsInitialized) {
    DumpHeapBlocks(&SmallBlockHeap);
    DumpHeapBlocks(&LargeBlockHeap);
  }
  LogTotalsLine();
  AddLogTextW(u"\n");
  MD_MEMORY_UNLOCK();
  return 0;
}

int CheckMemoryBlocks() {
  MD_MEMORY_LOCK();
  int result = 0;
  if (HeapsInitialized) {
    if (HeapErrorCheck(&SmallBlockHeap) != 0 || HeapErrorCheck(&LargeBlockHeap) != 0) result = -1;
  }
  MD_MEMORY_UNLOCK();
  return result;
}

int InitializeMemoryBlocks() {
  MD_MEMORY_LOCK();
  if (HeapsInitialized) {
    MD_MEMORY_UNLOCK();
    return -1;
  }
  HeapsInitialized = true;
  int result = PrepareMemoryPlatform();
  if (result == 0) {
    result = InitializeHeapCore(&SmallBlockHeap, HEAP_TYPE_TLSF, 16, 1, kSmallHeapUnitSize, nullptr,
                                AllocSystemMemory, GetSystemMemoryAddress, GetSystemMemorySize, FreeSystemMemory,
                                nullptr, 0);
  }
  if (result == 0) {
    result = InitializeHeapCore(&LargeBlockHeap, HEAP_TYPE_TLSF, 16, 1, kLargeHeapUnitSize, nullptr,
                                AllocSystemMemory, GetSystemMemoryAddress, GetSystemMemorySize, FreeSystemMemory,
                                nullptr, 0);
  }
  MD_MEMORY_UNLOCK();
  return result;
}

int UpdateMemoryBlockClock() {
  MD_MEMORY_LOCK();
  // Whole seconds of the millisecond counter (kept below 2^31).
  const int milliseconds = GetMillisecondCount();
  const int seconds = milliseconds > 0 ? milliseconds / 1000 : 0;
  SetHeapClock(&SmallBlockHeap, seconds);
  SetHeapClock(&LargeBlockHeap, seconds);
  MD_MEMORY_UNLOCK();
  return 0;
}

int TerminateMemoryBlocks() {
  MD_MEMORY_LOCK();
  if (HeapsInitialized) {
    HeapsInitialized = false;
    TerminateHeapCore(&SmallBlockHeap);
    TerminateHeapCore(&LargeBlockHeap);
    // Every block went with its heap.
    TotalUserSize = 0;
    BlockCount = 0;
  }
  MD_MEMORY_UNLOCK();
  return 0;
}

}  // namespace MdLib

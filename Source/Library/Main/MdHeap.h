// The library's own allocator: heaps made of memory units, split into blocks
// that are found through a two-level segregated-fit index. Every block, free
// or used, starts with a MemoryTag naming the file and line that asked for it,
// and 16 guard bytes at each end of a block catch overruns.
#pragma once

#include <cstddef>
#include <cstdint>

#include "MdThreadWin.h"

namespace MdLib {

struct HeapInfo;
struct HeapMemoryInfo;

// Bytes 'D','M','E','M' in memory.
constexpr std::uint32_t MEMTAG_MAGIC_ID = 0x4D454D44u;

// The only kind of heap the library creates.
constexpr int HEAP_TYPE_TLSF = 0;

// MemoryTag flag bits. Bits 0-1 hold bits 16-17 of the line.
constexpr std::uint8_t MEMTAG_FLAG_LINE_HIGH_MASK = 0x03;
constexpr std::uint8_t MEMTAG_FLAG_USE = 0x04;
constexpr std::uint8_t MEMTAG_FLAG_NEXT_ADJACENT = 0x08;   // Next is the physically following block
constexpr std::uint8_t MEMTAG_FLAG_PREV_ADJACENT = 0x10;   // Prev is the physically preceding block

// HeapMemoryInfo flag bit: the heap obtained the unit from the system itself.
constexpr std::uint32_t HEAPMEM_FLAG_AUTO_ALLOC = 0x01;

// What the allocation callback of a heap fills in: the region's address in
// the first word and its size in the second, the rest zero.
struct HeapSystemMemoryRecord {
  std::uintptr_t Word[32 / sizeof(std::uintptr_t)];
};
static_assert(sizeof(HeapSystemMemoryRecord) == 32, "the system-memory record is 32 bytes");

// The four system-memory callbacks of a heap; each gets the heap's user value.
// Allocation gives a negative result on failure.
using HeapAllocSystemMemoryFunc = int (*)(void* userValue, HeapSystemMemoryRecord* record, std::uint32_t size);
using HeapGetSystemMemoryAddressFunc = void* (*)(void* userValue, HeapSystemMemoryRecord* record);
using HeapGetSystemMemorySizeFunc = std::uint32_t (*)(void* userValue, HeapSystemMemoryRecord* record);
using HeapFreeSystemMemoryFunc = int (*)(void* userValue, HeapSystemMemoryRecord* record);

// The head of every block, 16-aligned. The fields end in the 16-byte front
// guard; the back offset of a used block lies right below its user address.
struct MemoryTag {
  std::uint32_t MagicID;         // MEMTAG_MAGIC_ID
  char FileName[18];             // last 17 characters of the source file, "NoName", or "Free"
  std::uint8_t Flags;            // MEMTAG_FLAG_*
  std::uint8_t FLI;              // size class of a free tag
  std::uint8_t SLI;
  std::uint8_t IDHigh;           // ID bits 16-23
  std::uint16_t IDLow;           // ID bits 0-15
  std::uint16_t Time;            // heap clock when last stamped
  std::uint16_t Line;            // line bits 0-15
  std::uint32_t Size;            // bytes from this tag to the next block, tag included
  void* AllocAddress;            // not used by these heaps (always null)
  void* UserAddress;
  std::uint32_t UserSize;        // the size that was asked for
  MemoryTag* Prev;               // heap's tag list
  MemoryTag* Next;
  MemoryTag* ListPrev;           // used list, or the free list of the size class
  MemoryTag* ListNext;
  HeapInfo* Heap;                // owning heap
  HeapMemoryInfo* UseHeapMem;    // owning unit
  std::uint8_t Guard[16];        // front guard, 0xAA
};

// One memory unit of a heap, at the unit's first 16-aligned address.
struct HeapMemoryInfo {
  void* RegionAddress;           // as obtained
  std::uint32_t RegionSize;
  void* AlignedAddress;          // the region rounded inward to 16 bytes
  std::uint32_t AlignedSize;
  MemoryTag* TagStart;           // first tag
  std::uint32_t UsableSize;      // from the first tag to the region's end, rounded down to 16
  std::uint32_t UseMemTagCount;  // used blocks in this unit
  MemoryTag* FirstTag;
  HeapMemoryInfo* PrevUnit;
  HeapMemoryInfo* NextUnit;
  std::uint32_t Flags;           // HEAPMEM_FLAG_*
  HeapSystemMemoryRecord SystemMemory;
};

constexpr int HEAP_FLI_COUNT = 32;
constexpr int HEAP_SLI_COUNT = 32;

struct HeapInfo {
  int AutoAlloc;
  std::uint32_t AutoAllocUnitSize;
  void* SystemMemoryUserValue;
  HeapAllocSystemMemoryFunc AllocSystemMemoryCallback;
  HeapGetSystemMemoryAddressFunc GetSystemMemoryAddressCallback;
  HeapGetSystemMemorySizeFunc GetSystemMemorySizeCallback;
  HeapFreeSystemMemoryFunc FreeSystemMemoryCallback;
  int Type;                      // HEAP_TYPE_TLSF
  std::uint32_t Aligned;         // default user alignment
  std::uint32_t NextID;          // 0 to 0xFFFFFF, then back to 0
  std::uint16_t Clock;           // seconds, set by SetHeapClock
  int UseSeparateInfo;           // FALSE: the tags lie inside the heap memory
  HeapMemoryInfo* FirstUnit;     // most recently added first
  int FreeTagNum;
  std::uint32_t TotalFreeSize;
  MemoryTag* FirstTag;           // every tag of every unit
  MemoryTag* LastTag;
  int UseTagNum;
  std::uint32_t TotalUseSize;
  MemoryTag* FirstUseTag;        // the used tags, in tag-list order
  MemoryTag* LastUseTag;
  CriticalLock Lock;
  std::uint32_t FLIBitmap;
  std::uint32_t SLIBitmap[HEAP_FLI_COUNT];
  MemoryTag* FreeListFirst[HEAP_FLI_COUNT][HEAP_SLI_COUNT];
  MemoryTag* FreeListLast[HEAP_FLI_COUNT][HEAP_SLI_COUNT];
};

// ---- the block layout, following from the record sizes ----
constexpr std::uint32_t MEMTAG_ALIGN = 16;
constexpr std::uint32_t MEMTAG_GUARD_SIZE = 16;
constexpr std::uint8_t MEMTAG_GUARD_BYTE = 0xAA;
// The tag area: the tag's fields, ending in the front guard.
constexpr std::uint32_t MEMTAG_AREA_SIZE = sizeof(MemoryTag);
// The lowest user address of a block lies this far above its tag (tag area and back offset).
constexpr std::uint32_t MEMTAG_USER_OFFSET_MIN = MEMTAG_AREA_SIZE + sizeof(std::uint32_t);
// The user address at the default alignment.
constexpr std::uint32_t MEMTAG_USER_OFFSET = (MEMTAG_USER_OFFSET_MIN + MEMTAG_ALIGN - 1) / MEMTAG_ALIGN * MEMTAG_ALIGN;
// The smallest used block: tag area, back offset, 16 user bytes and the end guard.
constexpr std::uint32_t MEMTAG_MIN_BLOCK_SIZE = MEMTAG_USER_OFFSET + 16 + MEMTAG_GUARD_SIZE;
// The smallest remainder that is split off as a free block: the smallest block and one more granule.
constexpr std::uint32_t MEMTAG_MIN_SPLIT_SIZE = MEMTAG_MIN_BLOCK_SIZE + MEMTAG_ALIGN;
// Where the first tag of a unit lies, from the unit's aligned start.
constexpr std::uint32_t HEAPMEM_INFO_AREA_SIZE =
    (sizeof(HeapMemoryInfo) + MEMTAG_ALIGN - 1) / MEMTAG_ALIGN * MEMTAG_ALIGN;
// The smallest aligned size of a caller region.
constexpr std::uint32_t HEAPMEM_MIN_UNIT_SIZE = HEAPMEM_INFO_AREA_SIZE + MEMTAG_MIN_SPLIT_SIZE;
// The smallest automatic unit.
constexpr std::uint32_t HEAPMEM_MIN_AUTO_UNIT_SIZE = 1024 * 1024;

static_assert(offsetof(MemoryTag, Guard) + MEMTAG_GUARD_SIZE == MEMTAG_AREA_SIZE,
              "the tag area ends in the front guard");
static_assert(MEMTAG_USER_OFFSET - sizeof(std::uint32_t) >= MEMTAG_AREA_SIZE,
              "the back offset lies between the front guard and the user address");
static_assert(MEMTAG_MIN_SPLIT_SIZE >= 128, "every free block has a first-level index of at least 7");
#if UINTPTR_MAX == 0xFFFFFFFFu
// 4-byte pointers: the tag's pointer fields shrink to 4 bytes each, and the sizes
// below are what the same fields and order come to.
static_assert(MEMTAG_AREA_SIZE == 88 && MEMTAG_USER_OFFSET == 96, "32-bit tag area");
static_assert(sizeof(HeapMemoryInfo) == 76 && HEAPMEM_INFO_AREA_SIZE == 80, "32-bit unit record");
static_assert(MEMTAG_MIN_SPLIT_SIZE == 144 && HEAPMEM_MIN_UNIT_SIZE == 224, "32-bit split and unit minimums");
#else
// 8-byte pointers: the tag area is a whole number of granules.
static_assert(MEMTAG_AREA_SIZE == 128 && MEMTAG_AREA_SIZE % MEMTAG_ALIGN == 0, "64-bit tag area");
static_assert(MEMTAG_USER_OFFSET_MIN == 132 && MEMTAG_USER_OFFSET == 144, "64-bit user address at tag + 144");
static_assert(sizeof(HeapMemoryInfo) == 112 && HEAPMEM_INFO_AREA_SIZE == 112, "64-bit unit record");
static_assert(MEMTAG_MIN_BLOCK_SIZE == 176 && MEMTAG_MIN_SPLIT_SIZE == 192, "64-bit smallest block and split");
static_assert(HEAPMEM_MIN_UNIT_SIZE == 304, "64-bit smallest unit");
#endif

// ---- operations ----
int InitializeHeapCore(HeapInfo* heap, int type, std::uint32_t alignment, int autoAlloc, std::uint32_t unitSize,
                       void* userValue, HeapAllocSystemMemoryFunc allocate, HeapGetSystemMemoryAddressFunc addressOf,
                       HeapGetSystemMemorySizeFunc sizeOf, HeapFreeSystemMemoryFunc free, void* memory,
                       std::uint32_t memorySize);
int AddHeapMemoryBlock(HeapInfo* heap, void* address, std::uint32_t size);
void* AllocHeapMemory(HeapInfo* heap, std::size_t size, std::uint32_t alignment, const char* fileName, int line);
// 0; -1 when the block was refused (reported to the log, left as it is).
int FreeMemory(void* userAddress);
// As FreeMemory, and on success stores the block's user size in *userSize.
int FreeMemoryAndGetSize(void* userAddress, std::uint32_t* userSize);
// The user size; 0 for a block that was refused (reported to the log).
std::uint32_t GetAllocSize(void* userAddress);
void* ReallocMemory(void* userAddress, std::size_t newSize, std::uint32_t alignment, const char* fileName, int line);
int SubHeapMemory(HeapInfo* heap, void* unitAddress);
int HeapErrorCheck(HeapInfo* heap);
int DumpHeapBlocks(HeapInfo* heap);
int PrintMemoryTag(void* userAddress);
int SetHeapClock(HeapInfo* heap, int seconds);
int TerminateHeapCore(HeapInfo* heap);

// System-memory callbacks over VirtualAlloc (the Windows function table).
int AllocSystemMemory(void* userValue, HeapSystemMemoryRecord* record, std::uint32_t size);
int FreeSystemMemory(void* userValue, HeapSystemMemoryRecord* record);
void* GetSystemMemoryAddress(void* userValue, HeapSystemMemoryRecord* record);
std::uint32_t GetSystemMemorySize(void* userValue, HeapSystemMemoryRecord* record);

}  // namespace MdLib

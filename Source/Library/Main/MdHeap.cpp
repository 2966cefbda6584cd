// The library's own allocator: tagged blocks in memory units, found through a
// two-level segregated-fit index (TLSF).
#include "MdHeap.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <numeric>
#include <thread>

#include "MdChar.h"
#include "MdLog.h"
#include "MdPrintf.h"
#include "MdWinAPI.h"

// Each lock records the line that takes it, so a dump shows who holds a heap.
#define MD_HEAP_LOCK(heap) EnterCriticalLock(&(heap)->Lock, __FILE__, __LINE__)
// Pairs with MD_HEAP_LOCK. Every path that takes the lock, error paths included, must pass through
// this exactly once.
#define MD_HEAP_UNLOCK(heap) LeaveCriticalLock(&(heap)->Lock)

namespace MdLib {

namespace {

constexpr std::uint32_t kLineMask = 0x3FFFF;   // 18 bits of a line are kept
// Block IDs have 24 bits, split by StampTag over IDHigh (8 bits) and IDLow (16 bits).
constexpr std::uint32_t kIdMask = 0xFFFFFF;
// The limit of every 32-bit size field. Larger requests are refused before any arithmetic stores
// into such a field.
constexpr std::uint64_t kU32Max = 0xFFFFFFFFu;

// Written at both ends of every block and compared by GuardsIntact; a difference means something
// wrote outside its block.
const std::uint8_t kGuardPattern[MEMTAG_GUARD_SIZE] = {
    MEMTAG_GUARD_BYTE, MEMTAG_GUARD_BYTE, MEMTAG_GUARD_BYTE, MEMTAG_GUARD_BYTE,
    MEMTAG_GUARD_BYTE, MEMTAG_GUARD_BYTE, MEMTAG_GUARD_BYTE, MEMTAG_GUARD_BYTE,
    MEMTAG_GUARD_BYTE, MEMTAG_GUARD_BYTE, MEMTAG_GUARD_BYTE, MEMTAG_GUARD_BYTE,
    MEMTAG_GUARD_BYTE, MEMTAG_GUARD_BYTE, MEMTAG_GUARD_BYTE, MEMTAG_GUARD_BYTE,
};

inline std::uintptr_t AddressOf(const void* pointer) {
  return reinterpret_cast<std::uintptr_t>(pointer);
}

template <typename T>
inline T* PointerAt(std::uintptr_t address) {
  return reinterpret_cast<T*>(address);
}

// Power-of-two alignments take the mask path; others, such as 48 from UserAlignment, divide.
// RoundUpTo(100, 16) is 112, and RoundUpTo(100, 48) is 147 / 48 * 48 = 144.
inline std::uint64_t RoundUpTo(std::uint64_t value, std::uint64_t alignment) {
  if ((alignment & (alignment - 1)) == 0) return (value + alignment - 1) & ~(alignment - 1);
  return (value + alignment - 1) / alignment * alignment;
}

// RoundDownTo(100, 16) is 96, and RoundDownTo(100, 48) is also 96.
inline std::uint64_t RoundDownTo(std::uint64_t value, std::uint64_t alignment) {
  if ((alignment & (alignment - 1)) == 0) return value & ~(alignment - 1);
  return value / alignment * alignment;
}

// The user alignment of a request: 0 means the heap's default. Anything else
// becomes a multiple of 16 that is also a multiple of what was asked for, so
// tags, guards and user addresses keep their 16-byte grid.
inline std::uint64_t UserAlignment(const HeapInfo* heap, std::uint32_t alignment) {
  // Worked cases: a request for 8 gives 16, and a request for 24 gives lcm(24, 16) = 48, so the
  // address satisfies both.
  if (alignment == 0) return heap->Aligned;
  if (alignment <= MEMTAG_ALIGN) return MEMTAG_ALIGN;
  return std::lcm<std::uint64_t>(alignment, MEMTAG_ALIGN);
}

// ---- size classes ----
// FLI: the highest set bit; SLI: the five bits below it.
inline int FirstLevelOf(std::uint64_t size) {
  // size must be nonzero, since countl_zero(0) is 64 and the result would be -1. For 100 the
  // result is 6, because 64 <= 100 < 128.
  return 63 - std::countl_zero(size);
}

inline int SecondLevelOf(std::uint64_t size, int fli) {
  const std::uint64_t rest = size - (std::uint64_t{1} << fli);
  // Worked case: 100 has fli 6 and rest 36, and 36 >> 1 = 18, giving class (6, 18). Below 32 the
  // rest is shifted up instead: 24 has fli 4 and rest 8, giving class (4, 16).
  return fli >= 5 ? static_cast<int>(rest >> (fli - 5)) : static_cast<int>(rest << (5 - fli));
}

// The class after the class of `size`: every block in it or above is at least `size`.
inline void NextClassOf(std::uint64_t size, int* fli, int* sli) {
  *fli = FirstLevelOf(size);
  *sli = SecondLevelOf(size, *fli) + 1;
  // Past the last class of a row, the next class is the first class of the row above. For 100,
  // class (6, 18) gives (6, 19).
  if (*sli == HEAP_SLI_COUNT) {
    *fli += 1;
    *sli = 0;
  }
}

// ---- the process-wide table of units ----
// Every unit of every heap is entered here with its address range, so that an
// address handed to FreeMemory and its kin is known to lie in heap memory
// before anything is read through it: a foreign or stale pointer is refused
// instead of being followed. Readers take no lock: the table is a sequence
// lock (writers make the count odd while they change it, and readers retry
// when it changed under them); writers serialise on a critical lock.
struct UnitEntry {
  // Entries are kept sorted by Begin and never overlap, which LookupUnit's binary search needs.
  std::atomic<std::uintptr_t> Begin;   // the unit's aligned start (its HeapMemoryInfo)
  std::atomic<std::uintptr_t> End;     // the aligned end
  // Unit is the HeapMemoryInfo at Begin, and Heap is the heap that owns the unit.
  std::atomic<HeapMemoryInfo*> Unit;
  std::atomic<HeapInfo*> Heap;
};

// A plain copy of one entry, taken under the sequence check so its four fields belong together.
struct UnitLookup {
  std::uintptr_t Begin;
  std::uintptr_t End;
  HeapMemoryInfo* Unit;
  HeapInfo* Heap;
};

// Fixed capacity: once every entry is used, RegisterUnit refuses, and AddUnitLocked fails.
constexpr std::uint32_t kMaxUnits = 16384;
UnitEntry UnitTable[kMaxUnits];
// UnitCount is the number of sorted entries in use. UnitSequence is odd while a writer is changing
// the table.
std::atomic<std::uint32_t> UnitCount{0};
std::atomic<std::uint32_t> UnitSequence{0};

// A function-local static creates the lock on first use, so it exists before any heap registers a
// unit, whatever the order of static initialisation.
CriticalLock* UnitTableLock() {
  static CriticalLock* lock = [] {
    static CriticalLock instance;
    InitializeCriticalLock(&instance);
    return &instance;
  }();
  return lock;
}

// Returns false when no entry covers the address. The loop retries until it sees the same even
// sequence before and after its reads, so it never returns an entry half old and half new.
bool LookupUnit(std::uintptr_t address, UnitLookup* found) {
  for (;;) {
    const std::uint32_t sequence = UnitSequence.load(std::memory_order_acquire);
    if ((sequence & 1) != 0) {
      std::this_thread::yield();
      continue;
    }
    const std::uint32_t count = std::min(UnitCount.load(std::memory_order_relaxed), kMaxUnits);
    // The last unit that starts at or below the address.
    std::uint32_t low = 0;
    std::uint32_t high = count;
    // Upper-bound search. Worked case: with units starting at 100 and 500 and address 300, low
    // ends at 1, so entry 0 is the candidate, accepted only if 300 lies below its End.
    while (low < high) {
      const std::uint32_t middle = (low + high) / 2;
      if (UnitTable[middle].Begin.load(std::memory_order_relaxed) <= address) {
        low = middle + 1;
      } else {
        high = middle;
      }
    }
    UnitLookup entry{};
    if (low > 0) {
      const UnitEntry& candidate = UnitTable[low - 1];
      entry.Begin = candidate.Begin.load(std::memory_order_relaxed);
      entry.End = candidate.End.load(std::memory_order_relaxed);
      entry.Unit = candidate.Unit.load(std::memory_order_relaxed);
      entry.Heap = candidate.Heap.load(std::memory_order_relaxed);
    }
    // The fence keeps the entry loads ahead of the second sequence read.
    std::atomic_thread_fence(std::memory_order_acquire);
    if (UnitSequence.load(std::memory_order_relaxed) != sequence) continue;
    if (low == 0 || address < entry.Begin || address >= entry.End) return false;
    *found = entry;
    return true;
  }
}

void CopyUnitEntry(UnitEntry& to, const UnitEntry& from) {
  to.Begin.store(from.Begin.load(std::memory_order_relaxed), std::memory_order_relaxed);
  to.End.store(from.End.load(std::memory_order_relaxed), std::memory_order_relaxed);
  to.Unit.store(from.Unit.load(std::memory_order_relaxed), std::memory_order_relaxed);
  to.Heap.store(from.Heap.load(std::memory_order_relaxed), std::memory_order_relaxed);
}

// Enters a unit; false when the table is full or the range overlaps a unit already entered.
bool RegisterUnit(std::uintptr_t begin, std::uintptr_t end, HeapMemoryInfo* unit, HeapInfo* heap) {
  CriticalLock* lock = UnitTableLock();
  EnterCriticalLock(lock, __FILE__, __LINE__);
  const std::uint32_t count = UnitCount.load(std::memory_order_relaxed);
  // position is the first entry whose Begin is not below begin; the entries on either side of it
  // decide whether the new range overlaps.
  std::uint32_t position = 0;
  while (position < count && UnitTable[position].Begin.load(std::memory_order_relaxed) < begin) ++position;
  const bool overlapsBelow = position > 0 && UnitTable[position - 1].End.load(std::memory_order_relaxed) > begin;
  const bool overlapsAbove = position < count && UnitTable[position].Begin.load(std::memory_order_relaxed) < end;
  if (count >= kMaxUnits || overlapsBelow || overlapsAbove) {
    LeaveCriticalLock(lock);
    return false;
  }
  // The odd sequence is stored and then fenced before any entry moves, so a reader sees the change
  // as in progress.
  const std::uint32_t sequence = UnitSequence.load(std::memory_order_relaxed);
  UnitSequence.store(sequence + 1, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
  // Entries from position upward shift up one place to keep the table sorted.
  for (std::uint32_t i = count; i > position; --i) CopyUnitEntry(UnitTable[i], UnitTable[i - 1]);
  UnitTable[position].Begin.store(begin, std::memory_order_relaxed);
  UnitTable[position].End.store(end, std::memory_order_relaxed);
  UnitTable[position].Unit.store(unit, std::memory_order_relaxed);
  UnitTable[position].Heap.store(heap, std::memory_order_relaxed);
  UnitCount.store(count + 1, std::memory_order_relaxed);
  // Publishing the next even value with release lets any reader that sees it also see the new
  // entry and count.
  UnitSequence.store(sequence + 2, std::memory_order_release);
  LeaveCriticalLock(lock);
  return true;
}

// A unit not in the table is ignored. Otherwise the entries after it shift down under the same
// odd/even protocol.
void UnregisterUnit(HeapMemoryInfo* unit) {
  CriticalLock* lock = UnitTableLock();
  EnterCriticalLock(lock, __FILE__, __LINE__);
  const std::uint32_t count = UnitCount.load(std::memory_order_relaxed);
  std::uint32_t position = 0;
  while (position < count && UnitTable[position].Unit.load(std::memory_order_relaxed) != unit) ++position;
  if (position < count) {
    const std::uint32_t sequence = UnitSequence.load(std::memory_order_relaxed);
    UnitSequence.store(sequence + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    for (std::uint32_t i = position; i + 1 < count; ++i) CopyUnitEntry(UnitTable[i], UnitTable[i + 1]);
    UnitCount.store(count - 1, std::memory_order_relaxed);
    UnitSequence.store(sequence + 2, std::memory_order_release);
  }
  LeaveCriticalLock(lock);
}

// The unit of `heap` that holds the whole tag area at `address`, or false.
bool LookupTagUnit(const HeapInfo* heap, const void* address, UnitLookup* unit) {
  const std::uintptr_t tag = AddressOf(address);
  if (!LookupUnit(tag, unit) || unit->Heap != heap) return false;
  // The tag must lie past the unit's HeapMemoryInfo area, with its whole fixed area inside the
  // unit, so reading its fields stays within heap memory.
  return tag >= unit->Begin + HEAPMEM_INFO_AREA_SIZE && tag + MEMTAG_AREA_SIZE <= unit->End;
}

// ---- tags ----
std::uint32_t TagId(const MemoryTag* tag) {
  // Rebuilds the 24-bit ID that StampTag split across two fields.
  return (static_cast<std::uint32_t>(tag->IDHigh) << 16) | tag->IDLow;
}

int TagLine(const MemoryTag* tag) {
  return static_cast<int>(tag->Line | (static_cast<std::uint32_t>(tag->Flags & MEMTAG_FLAG_LINE_HIGH_MASK) << 16));
}

bool InUse(const MemoryTag* tag) {
  return (tag->Flags & MEMTAG_FLAG_USE) != 0;
}

// The last 17 characters of the name and a terminating NUL.
void CopyTagFileName(char* to, const char* fileName) {
  if (fileName == nullptr) fileName = "NoName";
  const std::size_t length = std::strlen(fileName);
  const std::size_t keep = sizeof(MemoryTag::FileName) - 1;
  // A longer name keeps its tail, where the file's own name is. A shorter name is copied whole.
  const char* from = length > keep ? fileName + (length - keep) : fileName;
  const std::size_t copied = std::min(length, keep);
  std::memcpy(to, from, copied);
  to[copied] = '\0';
}

// Every stamp, a restamp of the same block included, takes a new ID from NextID and the heap's
// current Clock.
void StampTag(HeapInfo* heap, MemoryTag* tag, const char* fileName, int line, bool inUse) {
  tag->MagicID = MEMTAG_MAGIC_ID;
  CopyTagFileName(tag->FileName, fileName);
  const std::uint32_t kept = line < 0 ? 0 : static_cast<std::uint32_t>(line) & kLineMask;
  // Flags other than the line's high bits and the in-use bit, such as the adjacency flags, survive
  // the restamp.
  std::uint8_t flags = tag->Flags & static_cast<std::uint8_t>(~(MEMTAG_FLAG_LINE_HIGH_MASK | MEMTAG_FLAG_USE));
  flags |= static_cast<std::uint8_t>(kept >> 16);
  if (inUse) flags |= MEMTAG_FLAG_USE;
  tag->Flags = flags;
  tag->Line = static_cast<std::uint16_t>(kept & 0xFFFF);
  const std::uint32_t id = heap->NextID & kIdMask;
  tag->IDHigh = static_cast<std::uint8_t>(id >> 16);
  tag->IDLow = static_cast<std::uint16_t>(id & 0xFFFF);
  // Wraps to 0 after kIdMask, so IDs repeat after 2^24 stamps.
  heap->NextID = id + 1 > kIdMask ? 0 : id + 1;
  tag->Time = heap->Clock;
}

void FillGuards(MemoryTag* tag) {
  std::memcpy(tag->Guard, kGuardPattern, MEMTAG_GUARD_SIZE);
  // The end guard is the last MEMTAG_GUARD_SIZE bytes of the block, so Size must already be final
  // when this runs.
  std::memcpy(reinterpret_cast<std::uint8_t*>(tag) + tag->Size - MEMTAG_GUARD_SIZE, kGuardPattern,
              MEMTAG_GUARD_SIZE);
}

// The block's size must be checked (BlockFitsUnit) before its end guard is read.
bool GuardsIntact(const MemoryTag* tag) {
  return std::memcmp(tag->Guard, kGuardPattern, MEMTAG_GUARD_SIZE) == 0 &&
         std::memcmp(reinterpret_cast<const std::uint8_t*>(tag) + tag->Size - MEMTAG_GUARD_SIZE, kGuardPattern,
                     MEMTAG_GUARD_SIZE) == 0;
}

// The block's size is a whole number of granules and the block ends inside its unit.
bool BlockFitsUnit(const MemoryTag* tag, const UnitLookup& unit) {
  // Checked before GuardsIntact, because the end guard is located through Size.
  return tag->Size >= MEMTAG_USER_OFFSET_MIN + MEMTAG_GUARD_SIZE && tag->Size % MEMTAG_ALIGN == 0 &&
         AddressOf(tag) + tag->Size <= unit.End;
}

// A used block's user area lies between its back offset and its end guard.
bool UserAreaFitsBlock(const MemoryTag* tag) {
  const std::uintptr_t user = AddressOf(tag->UserAddress);
  const std::uintptr_t tagAddress = AddressOf(tag);
  // A block whose UserAddress or UserSize was overwritten fails here, instead of having its user
  // area point outside the block.
  return user >= tagAddress + MEMTAG_USER_OFFSET_MIN &&
         user + tag->UserSize <= tagAddress + tag->Size - MEMTAG_GUARD_SIZE;
}

// One block's dump line through the log. Only bytes inside the block's unit are shown.
void LogTagLine(const MemoryTag* tag, const UnitLookup* unit) {
  // FileName is copied with room for one extra byte, so the text ends in a NUL even if the tag's
  // field does not.
  char fileName[sizeof(MemoryTag::FileName) + 1];
  std::memcpy(fileName, tag->FileName, sizeof(MemoryTag::FileName));
  fileName[sizeof(MemoryTag::FileName)] = '\0';

  char line[512];
  int length = FormatStringNByCode(
      MD_CHARCODE_ASCII, 0, MD_CHARCODE_ASCII, MD_CHARCODE_UTF16LE, line, sizeof(line),
      "\tsize:%10d(%10.3fkb)  user size:%10d(%10.3fkb)  time:%05d  file:%-26s  line:%-6d  ID:%-5d  addr:%08x",
      static_cast<int>(tag->Size), static_cast<double>(static_cast<float>(tag->Size) / 1024.0f),
      static_cast<int>(tag->UserSize), static_cast<double>(static_cast<float>(tag->UserSize) / 1024.0f),
      static_cast<int>(tag->Time), fileName, TagLine(tag), static_cast<int>(TagId(tag)),
      // The line keeps its 8-digit form: the address's low 32 bits.
      static_cast<unsigned int>(AddressOf(tag->UserAddress) & 0xFFFFFFFFu));
  // A negative format result counts as empty, and a longer one is cut to fit the buffer.
  if (length < 0) length = 0;
  std::size_t at = std::min<std::size_t>(static_cast<std::size_t>(length), sizeof(line) - 1);

  auto append = [&](const char* text) {
    for (; *text != '\0' && at + 1 < sizeof(line); ++text) line[at++] = *text;
    line[at] = '\0';
  };
  append("  data:[");
  const std::uintptr_t user = AddressOf(tag->UserAddress);
  std::uint32_t shown = std::min<std::uint32_t>(tag->UserSize, 16);
  // Up to 16 user bytes are shown, and none when the user address lies outside the unit or too
  // close to its end.
  if (unit == nullptr || user < unit->Begin || user >= unit->End || unit->End - user < shown) shown = 0;
  static const char kHex[] = "0123456789abcdef";
  // Each byte takes three characters, so four free positions leave room for one byte and the
  // terminator.
  for (std::uint32_t i = 0; i < shown && at + 4 < sizeof(line); ++i) {
    const std::uint8_t byte = PointerAt<const std::uint8_t>(user)[i];
    line[at++] = kHex[byte >> 4];
    line[at++] = kHex[byte & 15];
    line[at++] = ' ';
  }
  if (at > 0 && line[at - 1] == ' ') --at;   // the last blank becomes the closing bracket
  line[at] = '\0';
  append("]\n");
  AddLogTextSJIS(line);
}

// ---- lists ----
void InsertFreeTag(HeapInfo* heap, MemoryTag* tag) {
  // Pushes the free tag onto the front of its size class and sets both bitmap bits. FLI and SLI
  // are stored so that RemoveFreeTag reads them back instead of recomputing them from Size.
  const int fli = FirstLevelOf(tag->Size);
  const int sli = SecondLevelOf(tag->Size, fli);
  tag->FLI = static_cast<std::uint8_t>(fli);
  tag->SLI = static_cast<std::uint8_t>(sli);
  MemoryTag* first = heap->FreeListFirst[fli][sli];
  tag->ListPrev = nullptr;
  tag->ListNext = first;
  if (first != nullptr) {
    first->ListPrev = tag;
  } else {
    heap->FreeListLast[fli][sli] = tag;
  }
  heap->FreeListFirst[fli][sli] = tag;
  heap->SLIBitmap[fli] |= 1u << sli;
  heap->FLIBitmap |= 1u << fli;
}

// A class bit is cleared only when its list becomes empty, and the row bit only when the whole row
// is empty.
void RemoveFreeTag(HeapInfo* heap, MemoryTag* tag) {
  const int fli = tag->FLI;
  const int sli = tag->SLI;
  if (tag->ListPrev != nullptr) {
    tag->ListPrev->ListNext = tag->ListNext;
  } else {
    heap->FreeListFirst[fli][sli] = tag->ListNext;
  }
  if (tag->ListNext != nullptr) {
    tag->ListNext->ListPrev = tag->ListPrev;
  } else {
    heap->FreeListLast[fli][sli] = tag->ListPrev;
  }
  tag->ListPrev = nullptr;
  tag->ListNext = nullptr;
  if (heap->FreeListFirst[fli][sli] == nullptr) {
    heap->SLIBitmap[fli] &= ~(1u << sli);
    if (heap->SLIBitmap[fli] == 0) heap->FLIBitmap &= ~(1u << fli);
  }
}

// A used tag follows the nearest used tag before it in the tag list. Free
// neighbours are always merged, so at most one free tag per unit lies between.
void InsertUsedTag(HeapInfo* heap, MemoryTag* tag) {
  MemoryTag* before = tag->Prev;
  while (before != nullptr && !InUse(before)) before = before->Prev;
  tag->ListPrev = before;
  // When no used tag comes before it, the tag becomes FirstUseTag and the old first used tag
  // follows it.
  tag->ListNext = before != nullptr ? before->ListNext : heap->FirstUseTag;
  if (tag->ListNext != nullptr) {
    tag->ListNext->ListPrev = tag;
  } else {
    heap->LastUseTag = tag;
  }
  if (before != nullptr) {
    before->ListNext = tag;
  } else {
    heap->FirstUseTag = tag;
  }
}

void RemoveUsedTag(HeapInfo* heap, MemoryTag* tag) {
  if (tag->ListPrev != nullptr) {
    tag->ListPrev->ListNext = tag->ListNext;
  } else {
    heap->FirstUseTag = tag->ListNext;
  }
  if (tag->ListNext != nullptr) {
    tag->ListNext->ListPrev = tag->ListPrev;
  } else {
    heap->LastUseTag = tag->ListPrev;
  }
  tag->ListPrev = nullptr;
  tag->ListNext = nullptr;
}

void InsertTagAfter(HeapInfo* heap, MemoryTag* after, MemoryTag* tag) {
  // Changes tag-list links only; the caller sets the adjacency flags.
  tag->Prev = after;
  tag->Next = after->Next;
  if (after->Next != nullptr) {
    after->Next->Prev = tag;
  } else {
    heap->LastTag = tag;
  }
  after->Next = tag;
}

// A new unit's first tag goes to the front of the whole tag list. Splits and merges stay inside a
// unit, so each unit remains one contiguous run of the list.
void InsertTagFront(HeapInfo* heap, MemoryTag* tag) {
  tag->Prev = nullptr;
  tag->Next = heap->FirstTag;
  if (heap->FirstTag != nullptr) {
    heap->FirstTag->Prev = tag;
  } else {
    heap->LastTag = tag;
  }
  heap->FirstTag = tag;
}

// The removed tag's own Prev and Next are left as they were.
void RemoveTag(HeapInfo* heap, MemoryTag* tag) {
  if (tag->Prev != nullptr) {
    tag->Prev->Next = tag->Next;
  } else {
    heap->FirstTag = tag->Next;
  }
  if (tag->Next != nullptr) {
    tag->Next->Prev = tag->Prev;
  } else {
    heap->LastTag = tag->Prev;
  }
}

// ---- blocks ----
// Makes the free tag `tag` a used block of `rounded` bytes at `user`, splitting
// off the rest as a free block when it is big enough to be one.
void CarveBlock(HeapInfo* heap, MemoryTag* tag, std::uintptr_t user, std::uint64_t rounded, std::uint32_t size,
                const char* fileName, int line) {
  HeapMemoryInfo* unit = tag->UseHeapMem;
  heap->UseTagNum += 1;
  unit->UseMemTagCount += 1;
  tag->UserSize = size;
  tag->UserAddress = PointerAt<void>(user);
  // The distance from the tag to the user address is stored in the four bytes just below the user
  // address. FindTagLocked reads it back to find the tag.
  const std::uint32_t backOffset = static_cast<std::uint32_t>(user - AddressOf(tag));
  std::memcpy(PointerAt<void>(user - sizeof(std::uint32_t)), &backOffset, sizeof(backOffset));
  // Removed from its free class before Size changes, while its stored FLI and SLI still match it.
  RemoveFreeTag(heap, tag);

  StampTag(heap, tag, fileName, line, true);
  InsertUsedTag(heap, tag);

  const std::uintptr_t blockEnd = AddressOf(tag) + tag->Size;
  // The used block ends at the first 16-byte boundary after the user area and the 16-byte end
  // guard. Worked case: with the user area 48 bytes into the block and rounded 112, end is 48 +
  // 112 + 16 = 176 bytes in.
  const std::uintptr_t end = RoundUpTo(user + rounded + MEMTAG_GUARD_SIZE, MEMTAG_ALIGN);
  // A remainder too small for a block stays inside the used block. The free tag then disappears
  // entirely, so FreeTagNum drops by one. After a split, one free tag replaces another and the
  // count is unchanged.
  if (blockEnd - end >= MEMTAG_MIN_SPLIT_SIZE) {
    MemoryTag* rest = PointerAt<MemoryTag>(end);
    // The remainder starts right after the used block and takes over the old block's link to
    // whatever follows it.
    rest->Flags = static_cast<std::uint8_t>(MEMTAG_FLAG_PREV_ADJACENT | (tag->Flags & MEMTAG_FLAG_NEXT_ADJACENT));
    StampTag(heap, rest, "Free", 0, false);
    rest->Size = static_cast<std::uint32_t>(blockEnd - end);
    rest->AllocAddress = nullptr;
    rest->UserAddress = nullptr;
    rest->UserSize = 0;
    rest->Heap = heap;
    rest->UseHeapMem = unit;
    FillGuards(rest);
    InsertTagAfter(heap, tag, rest);
    InsertFreeTag(heap, rest);
    tag->Flags |= MEMTAG_FLAG_NEXT_ADJACENT;
    tag->Size = static_cast<std::uint32_t>(end - AddressOf(tag));
  } else {
    heap->FreeTagNum -= 1;
  }
  FillGuards(tag);
  // The totals move by the final Size, which already reflects any split.
  heap->TotalFreeSize -= tag->Size;
  heap->TotalUseSize += tag->Size;
}

// Declared ahead so ReleaseBlock can hand an emptied automatic unit back.
int SubHeapMemoryLocked(HeapInfo* heap, void* unitAddress);

// Turns a used block back into a free one, merging it with free neighbours.
// Returns the free tag that now covers it.
MemoryTag* ReleaseBlock(HeapInfo* heap, MemoryTag* tag, bool mergeBackwards, bool returnUnit) {
  HeapMemoryInfo* unit = tag->UseHeapMem;
  heap->UseTagNum -= 1;
  unit->UseMemTagCount -= 1;
  // The block first counts as a new free tag; each merge below removes one.
  heap->FreeTagNum += 1;
  heap->TotalUseSize -= tag->Size;
  heap->TotalFreeSize += tag->Size;
  tag->Flags &= static_cast<std::uint8_t>(~MEMTAG_FLAG_USE);
  RemoveUsedTag(heap, tag);

  // The previous free tag absorbs this one. The absorbed tag leaves the tag list, and the survivor
  // inherits its link to the next block.
  if (mergeBackwards && (tag->Flags & MEMTAG_FLAG_PREV_ADJACENT) != 0 && !InUse(tag->Prev)) {
    MemoryTag* previous = tag->Prev;
    RemoveFreeTag(heap, previous);
    previous->Size += tag->Size;
    previous->Flags = static_cast<std::uint8_t>((previous->Flags & ~MEMTAG_FLAG_NEXT_ADJACENT) |
                                                (tag->Flags & MEMTAG_FLAG_NEXT_ADJACENT));
    RemoveTag(heap, tag);
    heap->FreeTagNum -= 1;
    tag = previous;
  }
  // The forward merge always runs; with both merges, three tags become one free tag.
  if ((tag->Flags & MEMTAG_FLAG_NEXT_ADJACENT) != 0 && !InUse(tag->Next)) {
    MemoryTag* next = tag->Next;
    RemoveFreeTag(heap, next);
    tag->Size += next->Size;
    tag->Flags = static_cast<std::uint8_t>((tag->Flags & ~MEMTAG_FLAG_NEXT_ADJACENT) |
                                           (next->Flags & MEMTAG_FLAG_NEXT_ADJACENT));
    RemoveTag(heap, next);
    heap->FreeTagNum -= 1;
  }
  InsertFreeTag(heap, tag);

  // Only units obtained from the system go back, and only when their last used block is freed. A
  // unit the caller added stays.
  if (returnUnit && unit->UseMemTagCount == 0 && (unit->Flags & HEAPMEM_FLAG_AUTO_ALLOC) != 0) {
    SubHeapMemoryLocked(heap, unit->RegionAddress);
  }
  return tag;
}

// ---- units ----
int AddUnitLocked(HeapInfo* heap, void* address, std::uint64_t size) {
  HeapSystemMemoryRecord record{};
  std::uint32_t flags = 0;
  // A null address asks the system for a new unit of at least size bytes. Otherwise the caller's
  // region is used, and the caller keeps owning it.
  if (address == nullptr) {
    if (!heap->AutoAlloc) return -1;
    // The extra 16 to 31 bytes cover the 16-byte alignment of both ends. Worked case: a request of
    // 1000 bytes, if it is at least the minimum, becomes 1031 & ~15 = 1024.
    const std::uint64_t regionSize = (std::max<std::uint64_t>(size, HEAPMEM_MIN_AUTO_UNIT_SIZE) + 31) & ~std::uint64_t{15};
    if (regionSize > kU32Max || heap->AllocSystemMemoryCallback == nullptr ||
        heap->GetSystemMemoryAddressCallback == nullptr || heap->GetSystemMemorySizeCallback == nullptr ||
        heap->AllocSystemMemoryCallback(heap->SystemMemoryUserValue, &record,
                                        static_cast<std::uint32_t>(regionSize)) < 0) {
      AddLogFormatUTF16(u"ヒープ用メモリの確保に失敗しました");
      return -1;
    }
    address = heap->GetSystemMemoryAddressCallback(heap->SystemMemoryUserValue, &record);
    // The system may give more than was asked; the unit uses the size the system reports.
    size = heap->GetSystemMemorySizeCallback(heap->SystemMemoryUserValue, &record);
    flags = HEAPMEM_FLAG_AUTO_ALLOC;
    if (address == nullptr) {
      if (heap->FreeSystemMemoryCallback != nullptr) heap->FreeSystemMemoryCallback(heap->SystemMemoryUserValue, &record);
      AddLogFormatUTF16(u"ヒープ用メモリの確保に失敗しました");
      return -1;
    }
  } else if (size == 0) {
    return -1;
  }

  // Both ends move inward to the 16-byte grid, so a region that starts 8 bytes past a boundary
  // loses those 8 bytes at the front.
  const std::uintptr_t begin = RoundUpTo(AddressOf(address), MEMTAG_ALIGN);
  const std::uintptr_t end = RoundDownTo(AddressOf(address) + size, MEMTAG_ALIGN);
  const std::uint64_t alignedSize = end > begin ? end - begin : 0;
  auto giveBack = [&] {
    if (flags != 0 && heap->FreeSystemMemoryCallback != nullptr) {
      heap->FreeSystemMemoryCallback(heap->SystemMemoryUserValue, &record);
    }
  };
  if (alignedSize < HEAPMEM_MIN_UNIT_SIZE) {
    if (flags != 0) {
      // The system gave less than was asked for.
      giveBack();
      AddLogFormatUTF16(u"ヒープ用メモリの確保に失敗しました");
      return -1;
    }
    AddLogFormatUTF16(u"ヒープのサイズ( %dbyte )が小さすぎます、最低でも %dbyte 必要です",
                      static_cast<int>(alignedSize), static_cast<int>(HEAPMEM_MIN_UNIT_SIZE));
    return -1;
  }

  HeapMemoryInfo* unit = PointerAt<HeapMemoryInfo>(begin);
  // A region that overlaps a unit already in some heap (or a full unit table) is refused.
  if (!RegisterUnit(begin, end, unit, heap)) {
    if (flags != 0) {
      giveBack();
      AddLogFormatUTF16(u"ヒープ用メモリの確保に失敗しました");
    }
    return -1;
  }

  // The unit's memory is written only after registration succeeds, so a refused region is never
  // touched.
  std::memset(unit, 0, sizeof(HeapMemoryInfo));
  unit->RegionAddress = address;
  // RegionSize is clamped to 32 bits. The heap works only with the aligned and usable sizes.
  unit->RegionSize = static_cast<std::uint32_t>(std::min<std::uint64_t>(size, kU32Max));
  unit->AlignedAddress = PointerAt<void>(begin);
  unit->AlignedSize = static_cast<std::uint32_t>(alignedSize);
  unit->TagStart = PointerAt<MemoryTag>(begin + HEAPMEM_INFO_AREA_SIZE);
  unit->UsableSize = static_cast<std::uint32_t>(end - AddressOf(unit->TagStart));
  unit->Flags = flags;
  unit->SystemMemory = record;
  // Units form a list, newest first.
  unit->NextUnit = heap->FirstUnit;
  if (heap->FirstUnit != nullptr) heap->FirstUnit->PrevUnit = unit;
  heap->FirstUnit = unit;

  // A new unit holds exactly one free tag covering all its usable bytes. It has no adjacency
  // flags, since nothing lies beside it yet.
  MemoryTag* tag = unit->TagStart;
  std::memset(tag, 0, sizeof(MemoryTag));
  StampTag(heap, tag, "Free", 0, false);
  tag->Size = unit->UsableSize;
  tag->Heap = heap;
  tag->UseHeapMem = unit;
  FillGuards(tag);
  InsertTagFront(heap, tag);
  unit->FirstTag = tag;
  heap->FreeTagNum += 1;
  heap->TotalFreeSize += tag->Size;
  InsertFreeTag(heap, tag);
  return 0;
}

// Obtains a unit big enough that a block of `rounded` bytes is found in it.
int GrowHeapLocked(HeapInfo* heap, std::uint64_t rounded) {
  // A free block of extent bytes must fall in the class after the class of `rounded`, or higher,
  // where AllocLocked's search will look.
  if (!heap->AutoAlloc) return -1;
  int targetFli = 0;
  int targetSli = 0;
  NextClassOf(rounded, &targetFli, &targetSli);
  std::uint64_t extent = rounded;
  do {
    // Each step adds 1% of extent or the minimum automatic unit size, whichever is larger, until
    // the class of extent reaches the target.
    extent += std::max<std::uint64_t>(extent / 100, HEAPMEM_MIN_AUTO_UNIT_SIZE);
  } while (!(FirstLevelOf(extent) > targetFli || SecondLevelOf(extent, FirstLevelOf(extent)) >= targetSli));

  std::uint64_t unitSize = heap->AutoAllocUnitSize;
  for (;;) {
    // The configured unit size is tried on top of extent first; on each failure it is halved, down
    // to the minimum, before growth gives up.
    const std::uint64_t size = extent + unitSize;
    // The 31 spare bytes match the slack AddUnitLocked adds, so the rounded region still fits 32
    // bits.
    if (size + 31 <= kU32Max && AddUnitLocked(heap, nullptr, size) == 0) return 0;
    unitSize /= 2;
    if (unitSize < HEAPMEM_MIN_AUTO_UNIT_SIZE) return -1;
  }
}

void* AllocLocked(HeapInfo* heap, std::size_t size, std::uint32_t alignment, const char* fileName, int line,
                  bool mayGrow) {
  // A zero size returns null without touching the heap.
  if (size == 0) return nullptr;
  const std::uint64_t align = UserAlignment(heap, alignment);
  if (size > kU32Max || align > kU32Max) return nullptr;
  const std::uint64_t rounded = RoundUpTo(size, align);
  // The search size adds room for a split and for moving the user address up to the alignment.
  // Worked case: size 100 with align 16 gives rounded 112, and search = RoundDownTo(143 +
  // MEMTAG_MIN_SPLIT_SIZE, 16).
  const std::uint64_t search = RoundDownTo(rounded + MEMTAG_MIN_SPLIT_SIZE + 2 * align - 1, align);
  // Every size of a block must fit its u32 field.
  if (search > kU32Max) return nullptr;

  int fli = 0;
  int sli = 0;
  // Because the search starts at the class after the class of search, every block found is at
  // least search bytes, and no list has to be walked.
  NextClassOf(search, &fli, &sli);
  if (fli >= HEAP_FLI_COUNT) return nullptr;
  // The classes at or above sli in the same row; bits below sli are masked off.
  std::uint32_t bits = heap->SLIBitmap[fli] & (~0u << sli);
  if (bits == 0) {
    if (fli == HEAP_FLI_COUNT - 1) return nullptr;
    // Otherwise the lowest non-empty row above is used, and its smallest class is taken.
    const std::uint32_t firstBits = heap->FLIBitmap & (~0u << (fli + 1));
    if (firstBits == 0) {
      // The growth is followed by one more search; a heap that still has no
      // room then (the system gave less than hoped) fails instead of growing on.
      if (!mayGrow || GrowHeapLocked(heap, rounded) != 0) return nullptr;
      // The retry passes mayGrow false, so it cannot grow the heap again.
      return AllocLocked(heap, size, alignment, fileName, line, false);
    }
    fli = std::countr_zero(firstBits);
    bits = heap->SLIBitmap[fli];
  }
  sli = std::countr_zero(bits);

  // Takes the first tag of the class. The size check below only catches a damaged class list.
  MemoryTag* tag = heap->FreeListFirst[fli][sli];
  // The user address is the first aligned address at least MEMTAG_USER_OFFSET_MIN into the block,
  // leaving room for the tag and the back offset.
  const std::uintptr_t user = RoundUpTo(AddressOf(tag) + MEMTAG_USER_OFFSET_MIN, align);
  if (static_cast<std::int64_t>(tag->Size) - static_cast<std::int64_t>(user - AddressOf(tag)) <
      static_cast<std::int64_t>(rounded + MEMTAG_GUARD_SIZE)) {
    AddLogFormatUTF16(u"TLSF カテゴリ構造エラー 2  MemTag->Size %d", static_cast<int>(tag->Size));
    return nullptr;
  }
  CarveBlock(heap, tag, user, rounded, static_cast<std::uint32_t>(size), fileName, line);
  return PointerAt<void>(user);
}

int SubHeapMemoryLocked(HeapInfo* heap, void* unitAddress) {
  const std::uintptr_t infoAddress = RoundUpTo(AddressOf(unitAddress), MEMTAG_ALIGN);
  UnitLookup entry{};
  // The given address, rounded up to the 16-byte grid, must be the start of a unit registered to
  // this heap.
  if (!LookupUnit(infoAddress, &entry) || entry.Heap != heap || AddressOf(entry.Unit) != infoAddress) return -1;
  HeapMemoryInfo* unit = entry.Unit;
  // A unit that still holds any used block stays in the heap.
  if (unit->UseMemTagCount != 0) {
    AddLogFormatUTF16(
        u"SubHeapMemory Error : 使用しているメモリタグがある状態でヒープメモリを外そうとしました  "
        u"HeapMemInfo->UseMemTagCount:%d",
        static_cast<int>(unit->UseMemTagCount));
    return -1;
  }
  MemoryTag* tag = unit->FirstTag;
  if (!LookupTagUnit(heap, tag, &entry) || entry.Unit != unit) {
    AddLogFormatUTF16(
        u"SubHeapMemory Error : ヒープメモリを使用している先頭タグが使用しているヒープメモリ情報と一致しません "
        u"MemTag->UseHeapMem:0x%ll016x  HeapMemInfo:0x%ll016x",
        0ull, static_cast<unsigned long long>(AddressOf(unit)));
    return -1;
  }
  if (InUse(tag)) {
    AddLogFormatUTF16(u"SubHeapMemory Error : ヒープメモリを使用している先頭タグが使用メモリタグでした");
    LogTagLine(tag, &entry);
    return -1;
  }
  if (tag->UseHeapMem != unit) {
    AddLogFormatUTF16(
        u"SubHeapMemory Error : ヒープメモリを使用している先頭タグが使用しているヒープメモリ情報と一致しません "
        u"MemTag->UseHeapMem:0x%ll016x  HeapMemInfo:0x%ll016x",
        static_cast<unsigned long long>(AddressOf(tag->UseHeapMem)), static_cast<unsigned long long>(AddressOf(unit)));
    LogTagLine(tag, &entry);
    return -1;
  }
  // An empty unit is a single free tag of the full usable size with nothing after it; anything
  // else means a block is still there.
  if (tag->Size != unit->UsableSize || (tag->Flags & MEMTAG_FLAG_NEXT_ADJACENT) != 0) {
    AddLogFormatUTF16(u"SubHeapMemory Error : ヒープメモリを使用している使用メモリタグが二つ以上あります");
    LogTagLine(tag, &entry);
    return -1;
  }

  // The free tag leaves the tag list and its size class before the unit leaves the heap's unit
  // list.
  heap->TotalFreeSize -= tag->Size;
  heap->FreeTagNum -= 1;
  RemoveTag(heap, tag);
  RemoveFreeTag(heap, tag);
  if (unit->PrevUnit != nullptr) {
    unit->PrevUnit->NextUnit = unit->NextUnit;
  } else {
    heap->FirstUnit = unit->NextUnit;
  }
  if (unit->NextUnit != nullptr) unit->NextUnit->PrevUnit = unit->PrevUnit;
  // Unregistered before the memory is freed, so no lookup can land in released memory.
  UnregisterUnit(unit);
  if ((unit->Flags & HEAPMEM_FLAG_AUTO_ALLOC) != 0 && heap->FreeSystemMemoryCallback != nullptr) {
    // The record lives in the unit that is being given back.
    HeapSystemMemoryRecord record = unit->SystemMemory;
    heap->FreeSystemMemoryCallback(heap->SystemMemoryUserValue, &record);
  }
  return 0;
}

// ---- looking up a user address ----
enum class BlockFault { None, Damaged, NotInUse };

// Under the heap's lock: the tag of a user address of that heap, found only
// through memory that lies in one of the heap's units. A used block must also
// name the same user address, heap and unit.
MemoryTag* FindTagLocked(HeapInfo* heap, void* userAddress, UnitLookup* unit) {
  const std::uintptr_t user = AddressOf(userAddress);
  // The four bytes below the user address must lie in a unit of this heap before they are read.
  if (user < sizeof(std::uint32_t) || !LookupUnit(user - sizeof(std::uint32_t), unit) || unit->Heap != heap) {
    return nullptr;
  }
  std::uint32_t backOffset = 0;
  std::memcpy(&backOffset, PointerAt<const void>(user - sizeof(std::uint32_t)), sizeof(backOffset));
  // The offset must be at least the minimum and must not reach below the start of the unit.
  if (backOffset < MEMTAG_USER_OFFSET_MIN || backOffset > user - unit->Begin) return nullptr;
  MemoryTag* tag = PointerAt<MemoryTag>(user - backOffset);
  // The tag must be 16-byte aligned and lie wholly inside a unit of this heap.
  if (!LookupTagUnit(heap, tag, unit) || AddressOf(tag) % MEMTAG_ALIGN != 0) return nullptr;
  // A freed block that was not merged away keeps its UserAddress. It is therefore still found
  // here, and callers report it as not in use rather than unknown.
  if (tag->MagicID != MEMTAG_MAGIC_ID || tag->UserAddress != userAddress || tag->Heap != heap ||
      tag->UseHeapMem != unit->Unit) {
    return nullptr;
  }
  return tag;
}

// Finds and locks the heap of a user address, and its tag. Null (and no lock
// held) when the address is no block of any heap.
MemoryTag* LockBlock(void* userAddress, HeapInfo** heapOut, UnitLookup* unit) {
  const std::uintptr_t user = AddressOf(userAddress);
  UnitLookup first{};
  // This first, unlocked lookup only names the heap whose lock must be taken.
  if (user < sizeof(std::uint32_t) || !LookupUnit(user - sizeof(std::uint32_t), &first)) return nullptr;
  HeapInfo* heap = first.Heap;
  // Once the heap's lock is held its units stay; the address is looked up again under it.
  MD_HEAP_LOCK(heap);
  MemoryTag* tag = FindTagLocked(heap, userAddress, unit);
  if (tag == nullptr) {
    MD_HEAP_UNLOCK(heap);
    return nullptr;
  }
  *heapOut = heap;
  return tag;
}

// Guards and in-use bit of a block that LockBlock found.
BlockFault CheckBlockLocked(const MemoryTag* tag, const UnitLookup& unit) {
  // Size and guards are checked before the in-use bit, so a damaged freed block is reported as
  // damaged.
  if (!BlockFitsUnit(tag, unit) || !GuardsIntact(tag)) return BlockFault::Damaged;
  if (!InUse(tag)) return BlockFault::NotInUse;
  if (!UserAreaFitsBlock(tag)) return BlockFault::Damaged;
  return BlockFault::None;
}

}  // namespace

// ---- interfaces ----

int InitializeHeapCore(HeapInfo* heap, int type, std::uint32_t alignment, int autoAlloc, std::uint32_t unitSize,
                       void* userValue, HeapAllocSystemMemoryFunc allocate, HeapGetSystemMemoryAddressFunc addressOf,
                       HeapGetSystemMemorySizeFunc sizeOf, HeapFreeSystemMemoryFunc free, void* memory,
                       std::uint32_t memorySize) {
  // The whole HeapInfo is zeroed, lists, bitmaps and totals included, before the lock is created.
  std::memset(static_cast<void*>(heap), 0, sizeof(HeapInfo));
  InitializeCriticalLock(&heap->Lock);
  MD_HEAP_LOCK(heap);
  heap->AutoAlloc = autoAlloc;
  heap->AutoAllocUnitSize = unitSize;
  heap->SystemMemoryUserValue = userValue;
  heap->AllocSystemMemoryCallback = allocate;
  heap->GetSystemMemoryAddressCallback = addressOf;
  heap->GetSystemMemorySizeCallback = sizeOf;
  heap->FreeSystemMemoryCallback = free;
  heap->Type = type;
  // A default alignment is rounded up to the 16-byte grid rather than taken through
  // UserAlignment's lcm. Worked cases: 20 becomes 32, 24 becomes 32 and 0 becomes 16.
  heap->Aligned = alignment == 0 ? MEMTAG_ALIGN : static_cast<std::uint32_t>(RoundUpTo(alignment, MEMTAG_ALIGN));
  heap->NextID = 0;
  heap->Clock = 0;
  heap->UseSeparateInfo = FALSE;
  int result = 0;
  // Only the TLSF type is accepted, and the lock is created even when a type is refused. A null
  // memory or zero size starts the heap with no unit.
  if (type != HEAP_TYPE_TLSF) {
    result = -1;
  } else if (memory != nullptr && memorySize != 0) {
    result = AddUnitLocked(heap, memory, memorySize);
  }
  MD_HEAP_UNLOCK(heap);
  return result;
}

int AddHeapMemoryBlock(HeapInfo* heap, void* address, std::uint32_t size) {
  MD_HEAP_LOCK(heap);
  const int result = AddUnitLocked(heap, address, size);
  MD_HEAP_UNLOCK(heap);
  return result;
}

void* AllocHeapMemory(HeapInfo* heap, std::size_t size, std::uint32_t alignment, const char* fileName, int line) {
  MD_HEAP_LOCK(heap);
  void* result = AllocLocked(heap, size, alignment, fileName, line, true);
  MD_HEAP_UNLOCK(heap);
  return result;
}

int FreeMemoryAndGetSize(void* userAddress, std::uint32_t* userSize) {
  // A null address is not an error and frees nothing.
  if (userAddress == nullptr) return 0;
  HeapInfo* heap = nullptr;
  UnitLookup unit{};
  MemoryTag* tag = LockBlock(userAddress, &heap, &unit);
  // Null from LockBlock means no lock is held, so this path logs and returns without unlocking.
  if (tag == nullptr) {
    AddLogFormatUTF16(
        u"FreeMemory Error : メモリタグの MagicID "
        u"が不正です、誤ったメモリアドレスが渡されたか、メモリが破壊されています");
    return -1;
  }
  switch (CheckBlockLocked(tag, unit)) {
    case BlockFault::None:
      break;
    case BlockFault::Damaged:
      AddLogFormatUTF16(
          u"FreeMemory Error : "
          u"デバッグ領域の破壊を確認しました、メモリの不正なアクセスが発生したことが考えられます");
      LogTagLine(tag, &unit);
      MD_HEAP_UNLOCK(heap);
      return -1;
    case BlockFault::NotInUse:
      AddLogFormatUTF16(u"FreeMemory Error : 解放済みのメモリに対して再度解放しようとしました");
      LogTagLine(tag, &unit);
      MD_HEAP_UNLOCK(heap);
      return -1;
  }
  // UserSize is read before ReleaseBlock, which may merge the tag away.
  if (userSize != nullptr) *userSize = tag->UserSize;
  // Merges in both directions and may give an emptied automatic unit back to the system.
  ReleaseBlock(heap, tag, true, true);
  MD_HEAP_UNLOCK(heap);
  return 0;
}

int FreeMemory(void* userAddress) {
  return FreeMemoryAndGetSize(userAddress, nullptr);
}

std::uint32_t GetAllocSize(void* userAddress) {
  if (userAddress == nullptr) return 0;
  HeapInfo* heap = nullptr;
  UnitLookup unit{};
  MemoryTag* tag = LockBlock(userAddress, &heap, &unit);
  if (tag == nullptr) {
    AddLogFormatUTF16(
        u"GetAllocSize Error : メモリタグの MagicID "
        u"が不正です、誤ったメモリアドレスが渡されたか、メモリが破壊されています");
    return 0;
  }
  std::uint32_t size = tag->UserSize;
  // A freed block is still found through its old address, but its stale UserSize is not returned.
  if (!InUse(tag)) {
    AddLogFormatUTF16(u"GetAllocSize Error : 解放済みのメモリに対して確保メモリサイズの取得を行おうとしました");
    LogTagLine(tag, &unit);
    size = 0;
  }
  MD_HEAP_UNLOCK(heap);
  return size;
}

void* ReallocMemory(void* userAddress, std::size_t newSize, std::uint32_t alignment, const char* fileName, int line) {
  if (userAddress == nullptr) return nullptr;
  HeapInfo* heap = nullptr;
  UnitLookup unit{};
  MemoryTag* tag = LockBlock(userAddress, &heap, &unit);
  if (tag == nullptr) {
    AddLogFormatUTF16(
        u"ReallocMemory Error : メモリタグの MagicID "
        u"が不正です、誤ったメモリアドレスが渡されたか、メモリが破壊されています");
    return nullptr;
  }
  // A size of 0 or one beyond 32 bits returns null and leaves the block as it was.
  if (newSize == 0 || newSize > kU32Max) {
    MD_HEAP_UNLOCK(heap);
    return nullptr;
  }

  // A freed block is never stamped as used again, even at its old size.
  if (!InUse(tag)) {
    AddLogFormatUTF16(u"ReallocMemory Error : 解放済みのメモリに対して再確保をしようとしました");
    LogTagLine(tag, &unit);
    MD_HEAP_UNLOCK(heap);
    return nullptr;
  }
  // Same size: only the tag is restamped with the new file, line, ID and time, and the guards are
  // not checked on this path.
  if (newSize == tag->UserSize) {
    StampTag(heap, tag, fileName, line, true);
    MD_HEAP_UNLOCK(heap);
    return userAddress;
  }
  if (CheckBlockLocked(tag, unit) != BlockFault::None) {
    AddLogFormatUTF16(
        u"ReallocMemory Error : "
        u"デバッグ領域の破壊を確認しました、メモリの不正なアクセスが発生したことが考えられます");
    LogTagLine(tag, &unit);
    MD_HEAP_UNLOCK(heap);
    return nullptr;
  }

  const std::uintptr_t user = AddressOf(userAddress);
  // capacity is the number of bytes from the user address to the end guard, which the block
  // already holds.
  const std::uint64_t capacity = AddressOf(tag) + tag->Size - MEMTAG_GUARD_SIZE - user;
  const std::uint64_t align = UserAlignment(heap, alignment);
  const std::uint64_t rounded = RoundUpTo(newSize, align);
  bool fits = RoundDownTo(capacity, align) >= rounded;
  // Failing that, a free block right after this one may supply the rest.
  if (!fits && (tag->Flags & MEMTAG_FLAG_NEXT_ADJACENT) != 0 && !InUse(tag->Next)) {
    fits = RoundDownTo(capacity + tag->Next->Size, align) >= rounded;
  }
  // The block stays where it is only when its address also has the new alignment.
  if (fits && user % align == 0) {
    // Skipping the backward merge keeps the tag at its address, and skipping the unit return keeps
    // the unit alive. The forward merge joins the following free block, and CarveBlock re-splits
    // the result.
    ReleaseBlock(heap, tag, false, false);
    CarveBlock(heap, tag, user, rounded, static_cast<std::uint32_t>(newSize), fileName, line);
    MD_HEAP_UNLOCK(heap);
    return userAddress;
  }

  // Otherwise a new block is allocated, possibly growing the heap. The old block is freed only if
  // that allocation succeeds, so on failure the old address stays valid.
  void* moved = AllocLocked(heap, newSize, alignment, fileName, line, true);
  if (moved != nullptr) {
    // Copies the smaller of the old capacity and the new rounded size.
    std::memcpy(moved, userAddress, static_cast<std::size_t>(std::min(capacity, rounded)));
    ReleaseBlock(heap, tag, true, true);
  }
  MD_HEAP_UNLOCK(heap);
  return moved;
}

int SubHeapMemory(HeapInfo* heap, void* unitAddress) {
  MD_HEAP_LOCK(heap);
  const int result = SubHeapMemoryLocked(heap, unitAddress);
  MD_HEAP_UNLOCK(heap);
  return result;
}

// Runs the checks in order and stops at the first failure, logging it and unlocking through fail.
int HeapErrorCheck(HeapInfo* heap) {
  MD_HEAP_LOCK(heap);
  auto fail = [heap] {
    MD_HEAP_UNLOCK(heap);
    return -1;
  };
  auto outOfRange = [] {
    AddLogFormatUTF16(
        u"HeapErrorCheck Error : メモリタグが確保したヒープメモリの範囲にありません  Heap->UseSeparateInfo = "
        u"FALSE");
  };

  // The units first: they bound every walk below, so a damaged link never loops.
  std::uint64_t unitCount = 0;
  std::uint32_t usableTotal = 0;
  std::uint64_t usableBytes = 0;
  for (HeapMemoryInfo* unit = heap->FirstUnit; unit != nullptr; unit = unit->NextUnit) {
    UnitLookup entry{};
    // More units than the table can hold means the unit links form a loop.
    if (++unitCount > kMaxUnits || !LookupUnit(AddressOf(unit), &entry) || entry.Unit != unit ||
        entry.Heap != heap) {
      outOfRange();
      return fail();
    }
    usableTotal += unit->UsableSize;
    usableBytes += unit->UsableSize;
  }
  // Each tag covers at least 16 bytes, so a heap cannot hold more tags than this. Every walk below
  // stops past this bound instead of looping on a damaged link.
  const std::uint64_t maxTags = usableBytes / MEMTAG_ALIGN + 1;

  // Every tag of the tag list.
  std::uint32_t tagTotal = 0;
  std::uint64_t tagCount = 0;
  for (MemoryTag* tag = heap->FirstTag; tag != nullptr; tag = tag->Next) {
    UnitLookup entry{};
    if (++tagCount > maxTags || !LookupTagUnit(heap, tag, &entry)) {
      outOfRange();
      return fail();
    }
    if (tag->MagicID != MEMTAG_MAGIC_ID) {
      AddLogFormatUTF16(
          u"HeapErrorCheck Error : メモリタグの MagicID "
          u"が不正です、誤ったメモリアドレスが渡されたか、メモリが破壊されています");
      return fail();
    }
    if (tag->UseHeapMem != entry.Unit || AddressOf(tag) < AddressOf(entry.Unit->TagStart) ||
        !BlockFitsUnit(tag, entry)) {
      outOfRange();
      LogTagLine(tag, &entry);
      return fail();
    }
    if (!GuardsIntact(tag)) {
      AddLogFormatUTF16(
          u"HeapErrorCheck Error : "
          u"デバッグ領域の破壊を確認しました、メモリの不正なアクセスが発生したことが考えられます");
      LogTagLine(tag, &entry);
      return fail();
    }
    if (AddressOf(tag) % MEMTAG_ALIGN != 0) {
      AddLogFormatUTF16(u"HeapErrorCheck Error : メモリタグのアラインが不正です  Heap->UseSeparateInfo = FALSE");
      LogTagLine(tag, &entry);
      return fail();
    }
    tagTotal += tag->Size;
  }
  const std::uint32_t heapTotal = heap->TotalUseSize + heap->TotalFreeSize;
  // Two totals must agree with the tag sizes: the heap's counters and the units' usable bytes.
  if (tagTotal != heapTotal) {
    AddLogFormatUTF16(
        u"HeapErrorCheck Error : 総メモリサイズが一致しません  TotalSize:%lld   ( Heap->TotalUseSize + "
        u"Heap->TotalFreeSize ):%lld",
        static_cast<long long>(tagTotal), static_cast<long long>(heapTotal));
    return fail();
  }
  if (tagTotal != usableTotal) {
    AddLogFormatUTF16(u"HeapErrorCheck Error : 総メモリサイズが一致しません  TotalSize:%lld   TotalSize2:%lld",
                      static_cast<long long>(tagTotal), static_cast<long long>(usableTotal));
    return fail();
  }

  // Physical neighbours; every tag of the list has been checked above.
  for (MemoryTag* tag = heap->FirstTag; tag != nullptr; tag = tag->Next) {
    UnitLookup entry{};
    LookupTagUnit(heap, tag, &entry);
    const bool prevAdjacent = (tag->Flags & MEMTAG_FLAG_PREV_ADJACENT) != 0;
    const bool nextAdjacent = (tag->Flags & MEMTAG_FLAG_NEXT_ADJACENT) != 0;
    UnitLookup previousUnit{};
    const bool previousKnown = tag->Prev != nullptr && LookupTagUnit(heap, tag->Prev, &previousUnit);
    if (prevAdjacent && (!previousKnown || AddressOf(tag->Prev) + tag->Prev->Size != AddressOf(tag))) {
      const std::uintptr_t reached = previousKnown ? AddressOf(tag->Prev) + tag->Prev->Size : 0;
      AddLogFormatUTF16(
          u"HeapErrorCheck Error : メモリタグの連結情報が不正です  ( MemTag->Prev + MemTag->Prev->Size "
          u"):0x%ll016x  MemTag:0x%ll016x",
          static_cast<unsigned long long>(reached), static_cast<unsigned long long>(AddressOf(tag)));
      LogTagLine(tag, &entry);
      return fail();
    }
    if (nextAdjacent && AddressOf(tag->Next) != AddressOf(tag) + tag->Size) {
      AddLogFormatUTF16(
          u"HeapErrorCheck Error : メモリタグの連結情報が不正です  MemTag->Next:0x%ll016x  ( MemTag + "
          u"MemTag->Size ):0x%ll016x",
          static_cast<unsigned long long>(AddressOf(tag->Next)),
          static_cast<unsigned long long>(AddressOf(tag) + tag->Size));
      LogTagLine(tag, &entry);
      return fail();
    }
    // Two adjacent free tags are an error, because ReleaseBlock always merges them.
    if (!InUse(tag) && prevAdjacent && !InUse(tag->Prev)) {
      AddLogFormatUTF16(u"HeapErrorCheck Error : 空きメモリタグが下位メモリアドレス方向に連続しています");
      LogTagLine(tag, &entry);
      return fail();
    }
    if (!InUse(tag) && nextAdjacent && !InUse(tag->Next)) {
      AddLogFormatUTF16(u"HeapErrorCheck Error : 空きメモリタグが上位メモリアドレス方向に連続しています");
      LogTagLine(tag, &entry);
      return fail();
    }
  }

  // The used list.
  std::uint64_t useCount = 0;
  std::uint32_t useTotal = 0;
  for (MemoryTag* tag = heap->FirstUseTag; tag != nullptr; tag = tag->ListNext) {
    UnitLookup entry{};
    // The bound is checked before counting, so useCount can reach maxTags but never pass it.
    if (useCount >= maxTags || !LookupTagUnit(heap, tag, &entry) || tag->MagicID != MEMTAG_MAGIC_ID) {
      outOfRange();
      return fail();
    }
    if (!InUse(tag)) {
      AddLogFormatUTF16(u"HeapErrorCheck Error : 使用メモリタグのリストの中に空きメモリタグがありました");
      LogTagLine(tag, &entry);
      return fail();
    }
    ++useCount;
    useTotal += tag->Size;
  }
  if (useCount != static_cast<std::uint64_t>(static_cast<std::int64_t>(heap->UseTagNum))) {
    AddLogFormatUTF16(u"HeapErrorCheck Error : 使用メモリタグの数が一致しません  UseNum:%d  Heap->UseTagNum:%d",
                      static_cast<int>(useCount), heap->UseTagNum);
    return fail();
  }
  if (useTotal != heap->TotalUseSize) {
    AddLogFormatUTF16(
        u"HeapErrorCheck Error : 使用メモリのサイズが一致しません  TotalUseSize:%lld  Heap->TotalUseSize:%lld",
        static_cast<long long>(useTotal), static_cast<long long>(heap->TotalUseSize));
    return fail();
  }

  // The free lists and their bitmaps.
  std::uint64_t freeCount = 0;
  std::uint32_t freeTotal = 0;
  for (int i = 0; i < HEAP_FLI_COUNT; ++i) {
    for (int j = 0; j < HEAP_SLI_COUNT; ++j) {
      const bool bit = (heap->SLIBitmap[i] & (1u << j)) != 0;
      // A class bit must be set exactly when its list is non-empty. Every tag in the list must
      // belong to that class both by size and by its stored FLI and SLI.
      if (bit != (heap->FreeListFirst[i][j] != nullptr)) {
        AddLogFormatUTF16(u"HeapErrorCheck Error : TLSFエラー　　カテゴリ２テーブルエラー");
        return fail();
      }
      for (MemoryTag* tag = heap->FreeListFirst[i][j]; tag != nullptr; tag = tag->ListNext) {
        UnitLookup entry{};
        if (freeCount >= maxTags || !LookupTagUnit(heap, tag, &entry) || tag->MagicID != MEMTAG_MAGIC_ID) {
          outOfRange();
          return fail();
        }
        const int msb = FirstLevelOf(tag->Size != 0 ? tag->Size : 1);
        const int sli = SecondLevelOf(tag->Size != 0 ? tag->Size : 1, msb);
        if (msb != i || sli != j) {
          AddLogFormatUTF16(u"HeapErrorCheck Error : TLSFエラー　　空きメモリタグサイズエラー  MSB:%d  i:%d  SLI:%d  j:%d",
                            msb, i, sli, j);
          return fail();
        }
        if (tag->FLI != msb || tag->SLI != sli) {
          AddLogFormatUTF16(
              u"HeapErrorCheck Error : TLSFエラー　　空きメモリタグカテゴリ情報エラー  MemTag->FLI:%d  MSB:%d  "
              u"MemTag->SLI:%d  SLI:%d",
              static_cast<int>(tag->FLI), msb, static_cast<int>(tag->SLI), sli);
          return fail();
        }
        if (InUse(tag)) {
          AddLogFormatUTF16(u"HeapErrorCheck Error : TLSFエラー　　空きメモリタグリストに使用メモリタグが含まれていました");
          LogTagLine(tag, &entry);
          return fail();
        }
        ++freeCount;
        freeTotal += tag->Size;
      }
    }
  }
  for (int i = 0; i < HEAP_FLI_COUNT; ++i) {
    const bool bit = (heap->FLIBitmap & (1u << i)) != 0;
    // A row bit must be set exactly when the row has any class bit set.
    if (bit != (heap->SLIBitmap[i] != 0)) {
      AddLogFormatUTF16(u"HeapErrorCheck Error : TLSFエラー　　カテゴリ１テーブルエラー");
      return fail();
    }
  }
  if (freeCount != static_cast<std::uint64_t>(static_cast<std::int64_t>(heap->FreeTagNum))) {
    AddLogFormatUTF16(u"HeapErrorCheck Error : 空きメモリタグの数が一致しません  FreeNum:%d  Heap->FreeTagNum:%d",
                      static_cast<int>(freeCount), heap->FreeTagNum);
    return fail();
  }
  if (freeTotal != heap->TotalFreeSize) {
    AddLogFormatUTF16(
        u"HeapErrorCheck Error : 空きメモリのサイズが一致しません  TotalFreeSize:%lld  Heap->TotalFreeSize:%lld",
        static_cast<long long>(freeTotal), static_cast<long long>(heap->TotalFreeSize));
    return fail();
  }

  // User addresses of the used blocks.
  for (MemoryTag* tag = heap->FirstUseTag; tag != nullptr; tag = tag->ListNext) {
    UnitLookup entry{};
    LookupTagUnit(heap, tag, &entry);
    if (AddressOf(tag->UserAddress) % std::max<std::uint32_t>(heap->Aligned, 1) != 0) {
      AddLogFormatUTF16(
          u"HeapErrorCheck Error : ユーザーメモリのアラインが指定されたアラインと異なります  "
          u"MemTag->UserAddress:0x%ll016x  Heap->Aligned:0x%08x",
          static_cast<unsigned long long>(AddressOf(tag->UserAddress)), heap->Aligned);
      LogTagLine(tag, &entry);
      return fail();
    }
    std::uint32_t backOffset = 0;
    // The back offset below the user address must lead back to the tag. It is read only after the
    // user area is known to lie inside the block.
    const bool inBlock = UserAreaFitsBlock(tag);
    if (inBlock) {
      std::memcpy(&backOffset, PointerAt<const void>(AddressOf(tag->UserAddress) - sizeof(std::uint32_t)),
                  sizeof(backOffset));
    }
    if (!inBlock || AddressOf(tag->UserAddress) - backOffset != AddressOf(tag)) {
      AddLogFormatUTF16(
          u"HeapErrorCheck Error : ユーザーメモリが確保したヒープメモリの範囲にありません  "
          u"Heap->UseSeparateInfo = FALSE");
      LogTagLine(tag, &entry);
      return fail();
    }
  }

  MD_HEAP_UNLOCK(heap);
  return 0;
}

int DumpHeapBlocks(HeapInfo* heap) {
  MD_HEAP_LOCK(heap);
  // left caps the walk at one more than the used count, so a looping list cannot keep the dump
  // going.
  std::int64_t left = static_cast<std::int64_t>(heap->UseTagNum) + 1;
  for (MemoryTag* tag = heap->FirstUseTag; tag != nullptr && left > 0; tag = tag->ListNext, --left) {
    UnitLookup entry{};
    // A damaged list ends the dump rather than being followed out of the heap.
    if (!LookupTagUnit(heap, tag, &entry) || tag->MagicID != MEMTAG_MAGIC_ID) break;
    LogTagLine(tag, &entry);
  }
  MD_HEAP_UNLOCK(heap);
  return 0;
}

// Logs one block, used or free; returns -1 for a null or unknown address.
int PrintMemoryTag(void* userAddress) {
  HeapInfo* heap = nullptr;
  UnitLookup unit{};
  MemoryTag* tag = userAddress != nullptr ? LockBlock(userAddress, &heap, &unit) : nullptr;
  if (tag == nullptr) return -1;
  LogTagLine(tag, &unit);
  MD_HEAP_UNLOCK(heap);
  return 0;
}

int SetHeapClock(HeapInfo* heap, int seconds) {
  // Only the low 16 bits are kept, and StampTag copies them into each tag's Time. No lock is
  // taken.
  heap->Clock = static_cast<std::uint16_t>(seconds & 0xFFFF);
  return 0;
}

// Each registered unit is removed from the table. Only units from the system are freed, and a
// caller's region is left as it was. The walk stops at the first unit not registered to this heap.
int TerminateHeapCore(HeapInfo* heap) {
  MD_HEAP_LOCK(heap);
  HeapMemoryInfo* unit = heap->FirstUnit;
  for (std::uint32_t count = 0; unit != nullptr && count < kMaxUnits; ++count) {
    UnitLookup entry{};
    if (!LookupUnit(AddressOf(unit), &entry) || entry.Unit != unit || entry.Heap != heap) break;
    HeapMemoryInfo* next = unit->NextUnit;
    UnregisterUnit(unit);
    if ((unit->Flags & HEAPMEM_FLAG_AUTO_ALLOC) != 0 && heap->FreeSystemMemoryCallback != nullptr) {
      HeapSystemMemoryRecord record = unit->SystemMemory;
      heap->FreeSystemMemoryCallback(heap->SystemMemoryUserValue, &record);
    }
    unit = next;
  }
  MD_HEAP_UNLOCK(heap);
  // The lock goes with the heap: a cleared HeapInfo must not keep a live lock object.
  DeleteCriticalLock(&heap->Lock);
  std::memset(static_cast<void*>(heap), 0, sizeof(HeapInfo));
  return 0;
}

// ---- system memory ----

int AllocSystemMemory(void* /*userValue*/, HeapSystemMemoryRecord* record, std::uint32_t size) {
  // VirtualAlloc with a null address and MEM_COMMIT reserves and commits a new region.
  // VirtualQuery then reports how many bytes from its base share the same attributes, and that
  // becomes the unit size.
  MakeWinApiTablePresent();
  if (WinAPIData.VirtualAllocFunc == nullptr || WinAPIData.VirtualQueryFunc == nullptr) return -1;
  void* address = WinAPIData.VirtualAllocFunc(nullptr, size, MEM_COMMIT, PAGE_READWRITE);
  if (address == nullptr) return -1;
  record->Word[0] = AddressOf(address);
  MEMORY_BASIC_INFORMATION information{};
  if (WinAPIData.VirtualQueryFunc(address, &information, sizeof(information)) == 0) {
    // A region whose size cannot be read is released again, and the record is cleared.
    if (WinAPIData.VirtualFreeFunc != nullptr) WinAPIData.VirtualFreeFunc(address, 0, MEM_RELEASE);
    record->Word[0] = 0;
    return -1;
  }
  record->Word[1] = information.RegionSize;
  return 0;
}

int FreeSystemMemory(void* /*userValue*/, HeapSystemMemoryRecord* record) {
  MakeWinApiTablePresent();
  if (WinAPIData.VirtualFreeFunc == nullptr) return -1;
  // With size 0, MEM_RELEASE frees the whole region from its base address.
  WinAPIData.VirtualFreeFunc(PointerAt<void>(record->Word[0]), 0, MEM_RELEASE);
  return 0;
}

void* GetSystemMemoryAddress(void* /*userValue*/, HeapSystemMemoryRecord* record) {
  return PointerAt<void>(record->Word[0]);
}

std::uint32_t GetSystemMemorySize(void* /*userValue*/, HeapSystemMemoryRecord* record) {
  // Sizes above 32 bits are clamped to fit the heap's size fields.
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(record->Word[1], kU32Max));
}

}  // namespace MdLib

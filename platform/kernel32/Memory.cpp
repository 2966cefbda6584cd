// Virtual memory over mmap, the process heap and global memory blocks.
//
// Every VirtualAlloc region is kept in a table with the state of each of its
// pages, so that VirtualQuery can report the region sizes a Windows caller
// relies on and VirtualFree refuses an address that is not a region's base.
// Only regions made here are known: VirtualQuery fails for other addresses.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Win32Kernel.h"

namespace {

// ---- virtual memory ----

constexpr DWORD kMemTopDown = 0x100000;   // a placement wish, ignored

struct Region {
  std::size_t size = 0;          // bytes, whole pages
  DWORD allocationProtect = 0;
  // Per page: 0 while only reserved, else the PAGE_* protection it was committed with.
  std::vector<BYTE> pageProtect;
};

struct RegionTable {
  std::mutex lock;
  std::map<std::uintptr_t, Region> regions;   // by base address
};

RegionTable& Regions() {
  static RegionTable* table = new RegionTable;   // never destroyed: used until exit
  return *table;
}

std::uintptr_t PageSize() {
  static const std::uintptr_t size = [] {
    const long value = sysconf(_SC_PAGESIZE);
    return value > 0 ? static_cast<std::uintptr_t>(value) : std::uintptr_t{4096};
  }();
  return size;
}

std::uintptr_t RoundDown(std::uintptr_t value) { return value & ~(PageSize() - 1); }

// False on overflow.
bool RoundUp(std::uintptr_t value, std::uintptr_t* rounded) {
  const std::uintptr_t mask = PageSize() - 1;
  if (value > UINTPTR_MAX - mask) return false;
  *rounded = (value + mask) & ~mask;
  return true;
}

// PAGE_* to PROT_*; false for protections the layer does not offer.
bool ProtectionFlags(DWORD protect, int* flags) {
  switch (protect) {
    case PAGE_NOACCESS: *flags = PROT_NONE; return true;
    case PAGE_READONLY: *flags = PROT_READ; return true;
    case PAGE_READWRITE: *flags = PROT_READ | PROT_WRITE; return true;
    case PAGE_EXECUTE: *flags = PROT_EXEC; return true;
    case PAGE_EXECUTE_READ: *flags = PROT_READ | PROT_EXEC; return true;
    case PAGE_EXECUTE_READWRITE: *flags = PROT_READ | PROT_WRITE | PROT_EXEC; return true;
    default: return false;
  }
}

// The region that holds all of [start, end), or null. Table lock held.
std::map<std::uintptr_t, Region>::iterator FindRegion(RegionTable& table, std::uintptr_t start, std::uintptr_t end) {
  auto after = table.regions.upper_bound(start);
  if (after == table.regions.begin()) return table.regions.end();
  auto found = std::prev(after);
  if (start < found->first || end > found->first + found->second.size) return table.regions.end();
  return found;
}

bool Overlaps(RegionTable& table, std::uintptr_t start, std::uintptr_t end) {
  auto after = table.regions.lower_bound(end);
  if (after == table.regions.begin()) return false;
  auto last = std::prev(after);   // the last region starting below `end`
  return last->first + last->second.size > start;
}

bool CommitPages(Region& region, std::uintptr_t base, std::uintptr_t start, std::uintptr_t end, DWORD protect,
                 int flags) {
  if (mprotect(reinterpret_cast<void*>(start), end - start, flags) != 0) return false;
  for (std::uintptr_t page = start; page < end; page += PageSize()) {
    region.pageProtect[(page - base) / PageSize()] = static_cast<BYTE>(protect);
  }
  return true;
}

// ---- process heap ----

struct ProcessHeap {
  std::mutex lock;
  std::unordered_set<void*> blocks;   // so that a foreign pointer is refused
};

ProcessHeap& TheProcessHeap() {
  static ProcessHeap* heap = new ProcessHeap;
  return *heap;
}

// ---- global memory ----

struct GlobalBlock {
  void* data = nullptr;
  SIZE_T size = 0;
  bool moveable = false;
  DWORD lockCount = 0;
};

struct GlobalTable {
  std::mutex lock;
  // By handle: the data pointer itself for fixed blocks, the block record for
  // moveable ones (so a moveable handle is never mistaken for its memory).
  std::unordered_map<void*, GlobalBlock*> blocks;
};

GlobalTable& Globals() {
  static GlobalTable* table = new GlobalTable;
  return *table;
}

GlobalBlock* FindGlobalLocked(GlobalTable& table, HGLOBAL handle) {
  auto found = table.blocks.find(handle);
  return found == table.blocks.end() ? nullptr : found->second;
}

}  // namespace

LPVOID VirtualAlloc(LPVOID address, SIZE_T size, DWORD allocationType, DWORD protect) {
  int flags = 0;
  const DWORD kinds = allocationType & ~kMemTopDown;
  if (size == 0 || kinds == 0 || (kinds & ~(MEM_COMMIT | MEM_RESERVE)) != 0 || !ProtectionFlags(protect, &flags)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const auto wanted = reinterpret_cast<std::uintptr_t>(address);
  const std::uintptr_t start = RoundDown(wanted);
  std::uintptr_t end = 0;
  if (wanted > UINTPTR_MAX - size || !RoundUp(wanted + size, &end)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const std::size_t length = end - start;
  const bool commit = (kinds & MEM_COMMIT) != 0;
  RegionTable& table = Regions();
  std::lock_guard<std::mutex> guard(table.lock);

  if (address != nullptr && (kinds & MEM_RESERVE) == 0) {
    // Committing pages of a region reserved earlier; committed pages keep
    // their contents, fresh ones read as zero.
    auto region = FindRegion(table, start, end);
    if (region == table.regions.end()) {
      SetLastError(ERROR_INVALID_ADDRESS);
      return nullptr;
    }
    if (!CommitPages(region->second, region->first, start, end, protect, flags)) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    return reinterpret_cast<LPVOID>(start);
  }

  // A new region, anywhere or at the wanted address.
  if (address != nullptr && Overlaps(table, start, end)) {
    SetLastError(ERROR_INVALID_ADDRESS);
    return nullptr;
  }
  int mapFlags = MAP_PRIVATE | MAP_ANONYMOUS | (commit ? 0 : MAP_NORESERVE);
  if (address != nullptr) mapFlags |= MAP_FIXED_NOREPLACE;
  void* mapped = mmap(address != nullptr ? reinterpret_cast<void*>(start) : nullptr, length,
                      commit ? flags : PROT_NONE, mapFlags, -1, 0);
  if (mapped == MAP_FAILED) {
    SetLastError(address != nullptr ? ERROR_INVALID_ADDRESS : ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if (address != nullptr && mapped != reinterpret_cast<void*>(start)) {   // a kernel that took it as a hint
    munmap(mapped, length);
    SetLastError(ERROR_INVALID_ADDRESS);
    return nullptr;
  }
  Region region;
  region.size = length;
  region.allocationProtect = protect;
  region.pageProtect.assign(length / PageSize(), commit ? static_cast<BYTE>(protect) : BYTE{0});
  table.regions.emplace(reinterpret_cast<std::uintptr_t>(mapped), std::move(region));
  return mapped;
}

BOOL VirtualFree(LPVOID address, SIZE_T size, DWORD freeType) {
  const auto base = reinterpret_cast<std::uintptr_t>(address);
  RegionTable& table = Regions();
  std::lock_guard<std::mutex> guard(table.lock);
  if (freeType == MEM_RELEASE) {
    auto region = table.regions.find(base);
    if (size != 0 || region == table.regions.end()) {
      SetLastError(size != 0 ? ERROR_INVALID_PARAMETER : ERROR_INVALID_ADDRESS);
      return FALSE;
    }
    munmap(address, region->second.size);
    table.regions.erase(region);
    return TRUE;
  }
  if (freeType == MEM_DECOMMIT) {
    std::uintptr_t start = RoundDown(base);
    std::uintptr_t end = 0;
    if (size == 0) {
      // Size 0 decommits the whole region and needs its base.
      auto region = table.regions.find(base);
      if (region == table.regions.end()) {
        SetLastError(ERROR_INVALID_ADDRESS);
        return FALSE;
      }
      end = base + region->second.size;
    } else if (base > UINTPTR_MAX - size || !RoundUp(base + size, &end)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    auto region = FindRegion(table, start, end);
    if (region == table.regions.end()) {
      SetLastError(ERROR_INVALID_ADDRESS);
      return FALSE;
    }
    // The pages give their memory back and read as zero when committed again.
    madvise(reinterpret_cast<void*>(start), end - start, MADV_DONTNEED);
    mprotect(reinterpret_cast<void*>(start), end - start, PROT_NONE);
    for (std::uintptr_t page = start; page < end; page += PageSize()) {
      region->second.pageProtect[(page - region->first) / PageSize()] = 0;
    }
    return TRUE;
  }
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}

SIZE_T VirtualQuery(LPCVOID address, MEMORY_BASIC_INFORMATION* buffer, SIZE_T length) {
  if (buffer == nullptr || length < sizeof(MEMORY_BASIC_INFORMATION)) {
    SetLastError(ERROR_BAD_LENGTH);
    return 0;
  }
  const std::uintptr_t page = RoundDown(reinterpret_cast<std::uintptr_t>(address));
  RegionTable& table = Regions();
  std::lock_guard<std::mutex> guard(table.lock);
  auto region = FindRegion(table, page, page + 1);
  if (region == table.regions.end()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const std::vector<BYTE>& pages = region->second.pageProtect;
  const std::size_t first = (page - region->first) / PageSize();
  std::size_t last = first + 1;
  while (last < pages.size() && pages[last] == pages[first]) ++last;
  std::memset(buffer, 0, sizeof(*buffer));
  buffer->BaseAddress = reinterpret_cast<PVOID>(page);
  buffer->AllocationBase = reinterpret_cast<PVOID>(region->first);
  buffer->AllocationProtect = region->second.allocationProtect;
  buffer->RegionSize = (last - first) * PageSize();
  buffer->State = pages[first] != 0 ? MEM_COMMIT : MEM_RESERVE;
  buffer->Protect = pages[first];
  buffer->Type = MEM_PRIVATE;
  return sizeof(MEMORY_BASIC_INFORMATION);
}

// The process heap is the C library's allocator; its handle is a token.
HANDLE GetProcessHeap() {
  return &TheProcessHeap();
}

LPVOID HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes) {
  ProcessHeap& processHeap = TheProcessHeap();
  if (heap != &processHeap) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  const SIZE_T size = bytes == 0 ? 1 : bytes;   // a zero-byte block is still a block
  void* memory = (flags & HEAP_ZERO_MEMORY) != 0 ? std::calloc(1, size) : std::malloc(size);
  if (memory == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  std::lock_guard<std::mutex> guard(processHeap.lock);
  processHeap.blocks.insert(memory);
  return memory;
}

BOOL HeapFree(HANDLE heap, DWORD, LPVOID memory) {
  ProcessHeap& processHeap = TheProcessHeap();
  if (heap != &processHeap) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (memory == nullptr) return TRUE;
  {
    std::lock_guard<std::mutex> guard(processHeap.lock);
    if (processHeap.blocks.erase(memory) == 0) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
  }
  std::free(memory);
  return TRUE;
}

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
  const SIZE_T size = bytes == 0 ? 1 : bytes;
  void* data = (flags & GMEM_ZEROINIT) != 0 ? std::calloc(1, size) : std::malloc(size);
  if (data == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  auto* block = new GlobalBlock;
  block->data = data;
  block->size = bytes;
  block->moveable = (flags & GMEM_MOVEABLE) != 0;
  HGLOBAL handle = block->moveable ? static_cast<HGLOBAL>(block) : data;
  GlobalTable& table = Globals();
  std::lock_guard<std::mutex> guard(table.lock);
  table.blocks.emplace(handle, block);
  return handle;
}

HGLOBAL GlobalFree(HGLOBAL memory) {
  if (memory == nullptr) return nullptr;
  GlobalBlock* block = nullptr;
  {
    GlobalTable& table = Globals();
    std::lock_guard<std::mutex> guard(table.lock);
    auto found = table.blocks.find(memory);
    if (found != table.blocks.end()) {
      block = found->second;
      table.blocks.erase(found);
    }
  }
  if (block == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return memory;
  }
  std::free(block->data);
  delete block;
  return nullptr;
}

LPVOID GlobalLock(HGLOBAL memory) {
  GlobalTable& table = Globals();
  std::lock_guard<std::mutex> guard(table.lock);
  GlobalBlock* block = FindGlobalLocked(table, memory);
  if (block == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (block->moveable) ++block->lockCount;
  return block->data;
}

// TRUE while the block stays locked; FALSE with ERROR_SUCCESS when this call
// unlocked it, with ERROR_NOT_LOCKED when it was not locked (fixed blocks never are).
BOOL GlobalUnlock(HGLOBAL memory) {
  GlobalTable& table = Globals();
  std::lock_guard<std::mutex> guard(table.lock);
  GlobalBlock* block = FindGlobalLocked(table, memory);
  if (block == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (block->lockCount == 0) {
    SetLastError(ERROR_NOT_LOCKED);
    return FALSE;
  }
  if (--block->lockCount > 0) return TRUE;
  SetLastError(ERROR_SUCCESS);
  return FALSE;
}

SIZE_T GlobalSize(HGLOBAL memory) {
  GlobalTable& table = Globals();
  std::lock_guard<std::mutex> guard(table.lock);
  GlobalBlock* block = FindGlobalLocked(table, memory);
  if (block == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return block->size;
}

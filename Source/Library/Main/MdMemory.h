// The library's memory layer: every library allocation goes through here,
// tagged with the requesting source file and line.
#pragma once

#include <cstddef>
#include <cstdint>

namespace MdLib {

// Requests of at most 65,536 bytes come from the small-block heap, larger ones
// from the large-block heap; 0 bytes give a block of 1 byte.
void* AllocMemoryBlock(std::size_t size, const char* fileName, int line);
void* AllocMemoryBlockBase(std::size_t size, std::size_t alignment, const char* fileName, int line);
void* AllocMemoryBlockZeroed(std::size_t size, const char* fileName, int line);
// 0; -1 when the heap refused the address (reported to the log; the block,
// the count and the total stay as they were). Null is ignored.
int FreeMemoryBlock(void* address);
void* ReallocMemoryBlock(void* address, std::size_t newSize, const char* fileName, int line);
void* ReallocMemoryBlockBase(void* address, std::size_t newSize, std::size_t alignment, const char* fileName, int line);
int GetMemoryBlockCount();
std::uint32_t GetMemoryBlockTotalSize();
int LogMemoryBlockTotals();
int DumpMemoryBlocks();
int CheckMemoryBlocks();
int InitializeMemoryBlocks();
int UpdateMemoryBlockClock();
int TerminateMemoryBlocks();

}  // namespace MdLib

#define MD_ALLOC(size) ::MdLib::AllocMemoryBlock((size), __FILE__, __LINE__)
#define MD_ALLOC_ZEROED(size) ::MdLib::AllocMemoryBlockZeroed((size), __FILE__, __LINE__)
#define MD_REALLOC(address, size) ::MdLib::ReallocMemoryBlock((address), (size), __FILE__, __LINE__)
#define MD_FREE(address) ::MdLib::FreeMemoryBlock(address)

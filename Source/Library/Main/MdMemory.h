// The library's memory layer: every library allocation goes through here,
// tagged with the requesting source file and line.
#pragma once

#include <cstddef>
#include <cstdint>

namespace MdLib {

void* AllocMemoryBlock(std::size_t size, const char* fileName, int line);
void* AllocMemoryBlockBase(std::size_t size, std::size_t alignment, const char* fileName, int line);
void* AllocMemoryBlockZeroed(std::size_t size, const char* fileName, int line);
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

// The library's heap under the fuzzers. The library takes its blocks from heaps of its
// own over large system regions, which AddressSanitizer sees as one allocation each: a
// write past a library block, or a block never freed, is not reported by it. The heaps
// guard every block with a 16-byte pattern before and after it and count the live
// blocks, so after each input a target checks the heaps (a damaged guard or tag aborts
// with the heap's log line) and the count: when an input leaves more live blocks, it is
// run once more, and a second growth is a leak (the first may be a table the library
// builds once, on first use).
//
// The heaps take their regions from the system through the library's function table
// (VirtualAlloc), which libFuzzer's limit on single allocations does not see either: a
// header that makes a reader ask for a region beyond LargestSystemRequest aborts too, as
// a single malloc beyond -malloc_limit_mb does (scripts/fuzz sets the same 512 MB).
#pragma once

#include <cstdio>
#include <cstdlib>

#include "MdMemory.h"
#include "MdWinAPI.h"

namespace fuzz {

inline constexpr SIZE_T LargestSystemRequest = SIZE_T{512} << 20;
inline decltype(&::VirtualAlloc) SystemVirtualAlloc = nullptr;

inline LPVOID GuardedVirtualAlloc(LPVOID address, SIZE_T size, DWORD allocationType, DWORD protect)
{
    if (size > LargestSystemRequest) {
        std::fprintf(stderr, "==fuzz== the library asked the system for %zu bytes at once\n", static_cast<std::size_t>(size));
        std::abort();
    }
    return SystemVirtualAlloc(address, size, allocationType, protect);
}

inline bool GuardSystemRequests()
{
    MdLib::MakeWinApiTablePresent();
    SystemVirtualAlloc = MdLib::WinAPIData.VirtualAllocFunc;
    if (SystemVirtualAlloc != nullptr)
        MdLib::WinAPIData.VirtualAllocFunc = &GuardedVirtualAlloc;
    return true;
}

// run() returns false when the input ended in a way that legitimately leaves blocks
// behind (a process end cut short by the target), so that no leak is looked for.
//
// One small and one large block stay allocated for the whole run, so that the heaps keep
// their first units instead of taking them from the system and giving them back on every
// input (which is most of the time of a short input).
template <typename Run>
int RunChecked(Run run)
{
    static const bool guarded = GuardSystemRequests();
    (void)guarded;
    static void* const keptSmall = MD_ALLOC(16);
    static void* const keptLarge = MD_ALLOC(0x10001);
    (void)keptSmall;
    (void)keptLarge;
    const int before = MdLib::GetMemoryBlockCount();
    bool countLeaks = run();
    if (MdLib::CheckMemoryBlocks() != 0) {
        std::fprintf(stderr, "==fuzz== the library heap is damaged (see Log.txt in the game folder)\n");
        std::abort();
    }
    const int after = MdLib::GetMemoryBlockCount();
    if (countLeaks && after > before) {
        countLeaks = run();
        const int again = MdLib::GetMemoryBlockCount();
        if (countLeaks && again > after) {
            std::fprintf(stderr, "==fuzz== library blocks leaked: %d, then %d more\n", after - before, again - after);
            std::abort();
        }
    }
    return 0;
}

}  // namespace fuzz

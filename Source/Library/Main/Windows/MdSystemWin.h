// The Windows side of the library's life cycle: the two system readings that
// start-up takes. The clocks, the frame wait, the clipboard and the fatal exit
// live beside them in MdSystemWin.cpp and are declared in MdSystem.h.
#pragma once

#include <cstdint>

namespace MdLib {

// Counts per second of the performance counter; 0 when there is none.
std::uint64_t ReadPerformanceFrequency();

// Bits per pixel of the desktop (planes times bits of the screen device
// context); 0 when the system cannot say.
int GetDesktopBitsPerPixel();

}  // namespace MdLib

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

// The part of a frame wait that is spun, not slept, in microseconds. The wait
// pumps messages and rests at most 1 ms at a time on a high-resolution timer
// until this much is left; its last rest is cut to end there, so the margin
// only has to hold how late this platform wakes from a rest (the timer's
// slack and the wake-up, about 0.09 ms at the median); the rest is spun to the
// exact deadline.
//
// Found with frame_bench's BM_WaitSpinMargin (300 waits of 17 ms for each
// margin from 0 to 1 ms, on two cores each kept busy by another process, and
// on the whole machine under other builds; two runs each). Without a margin
// the median period was 0.09 ms too long, with 50 us 0.03 ms; from 100 us on
// it stayed within 0.013 ms. 150 us keeps half as much again for a slower
// wake-up; each 50 us more spins about 0.05 ms of processor time a wait
// (150 us spent 0.44 to 0.49 ms a 17 ms wait, 1 ms 1.23 ms, the rests and
// pumps included). The 99th percentile (17.0 to 20.5 ms) did not depend on the
// margin under that load: the waiting thread is preempted for whole time
// slices, spinning or not. Where the timer is missing, the wait sleeps whole
// milliseconds while at least 1 ms is left and spins the rest, margin included.
constexpr int kWaitSpinMarginMicroseconds = 150;

// WaitMilliseconds with the given margin in place of this platform's; for
// measuring the margin and for tests.
int WaitWithSpinMargin(int milliseconds, int spinMarginMicroseconds);

}  // namespace MdLib

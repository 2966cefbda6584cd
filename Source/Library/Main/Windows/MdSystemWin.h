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
// pumps messages and sleeps 1 ms at a time until at most this much is left,
// so the margin has to hold the last sleep's 1 ms plus however late this
// platform wakes from it (about 0.06 ms, well under 0.2 ms); the rest is spun
// to the exact deadline.
//
// Found with frame_bench's BM_WaitSpinMargin (300 waits of 17 ms for each
// margin from 0 to 4 ms, on two cores each kept busy by another process, four
// runs). Below 0.8 ms the last sleep ran over the deadline (the median period
// 0.05 to 0.7 ms too long); from 0.8 ms on the median stayed within 0.03 ms. A
// margin under 1 ms leaves part of the last sleep's own millisecond uncovered,
// so a sleep begun just before the spin would start overruns by up to
// 1 ms - margin + the wake-up: 1 ms is the smallest margin that keeps that
// under 0.2 ms. The 99th percentile (about 21 ms at every margin) did not
// depend on the margin under that load: the waiting thread is preempted for
// whole time slices, spinning or not, and a larger margin only adds spinning
// (4 ms spent 3.6 ms of processor time a frame, 1 ms 1.2 ms).
constexpr int kWaitSpinMarginMicroseconds = 200;

// WaitMilliseconds with the given margin in place of this platform's; for
// measuring the margin and for tests.
int WaitWithSpinMargin(int milliseconds, int spinMarginMicroseconds);

}  // namespace MdLib

#pragma once

// How the demo's greeting (the field under the framed message and its choice) drawn on a
// Direct3D back end may differ from the software path's picture of it, per channel.
//
// 3 everywhere: 2 where the device rounds what the software shifts, 3 for the panorama,
// the window skin and the cursor, images with an alpha channel blended below 255. The
// text of the message (x 16 .. 297, rows 305 .. 353) and of the choice (centred at x 480
// with its top at y 168: x 392 .. 565, rows 184 .. 256) within 26: a pixel of an 8 x 8
// antialiased glyph covering n of 64 samples has alpha 4 (n - 1) in the device's
// 65-level glyph texture and 16 (n / 4 - 1) (0 below n = 8) from the software path's
// 17-level memory cache, so the device's is 12 to 24 higher wherever n >= 8 (24 at most
// below), and white text on the dark window moves by as much, plus the blend rounding
// of 2. Left out: the sun's lowest partly transparent rows (x 573 .. 618, rows 64 and
// 65), blended over the panorama, itself faded at 254 by the software path and not by
// the device, so the two differences add up to 4.

#include "EndToEndSupport.h"

namespace e2e {

inline FrameTolerance DemoGreetingTolerance()
{
    constexpr int Out = FrameTolerance::NotCompared;
    constexpr int Text = 24 + 2;
    return FrameTolerance{3, {{16, 304, 300, 356, Text}, {390, 182, 568, 258, Text}, {570, 64, 622, 66, Out}}};
}

}  // namespace e2e

// The image subsystem's parts of library start-up and shut-down.
#pragma once

namespace MdLib {

// Fills the library's component hooks of the image subsystem: the image
// module's start and end, the soft-image manager's start, end and release, and
// the window start-up's seeding of the Mersenne Twister. Called once before the
// library starts.
void InstallImageComponents();

}  // namespace MdLib

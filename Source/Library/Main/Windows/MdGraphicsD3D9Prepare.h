// The Direct3D 9 back end's draw preparation: puts the cached draw settings
// (blend mode, stages, shaders, depth and the rest) onto the device before a
// draw of the given kind.
#pragma once

#include <cstdint>

namespace MdLib {

// flags: the kind of the coming draw (0x20 an untextured 2-D primitive).
// Records them as the last preparation. 0, -1 without a device.
int PrepareDrawStateD3D9(std::uint32_t flags);

}  // namespace MdLib

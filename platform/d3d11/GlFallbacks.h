// Layer-internal: makes the devices created from now on behave as if the GL
// context lacked clip control and image copies, so that the paths a plain
// OpenGL 3.3 core context takes can be exercised on a richer one. Devices
// made before keep what they found.
#pragma once

namespace Platform::D3D11 {

void UseGl33Fallbacks(bool on);

}  // namespace Platform::D3D11

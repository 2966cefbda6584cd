// The brightness volume that both Direct3D back ends load into a volume
// texture: for every colour, the colour of the same hue and saturation at
// full brightness, for shaders that look it up instead of computing it per
// pixel. The table never changes, so it is computed once per process.
#pragma once

#include <cstdint>

namespace MdLib {

// The colour of the same hue and saturation at full brightness (integer
// arithmetic); greys and black give white. Inputs are clamped to 0..255.
void ConvertRgbToMaxBrightness(int r, int g, int b, std::uint8_t* outR, std::uint8_t* outG, std::uint8_t* outB);

// The volume is BRIGHTNESS_VOLUME_SIZE texels along each side: texel
// (x, y, z) holds ConvertRgbToMaxBrightness of the colour (2x, 2y, 2z), or
// white when all three are below 16; blue in byte 0, red in byte 2, 255 in
// byte 3.
constexpr int BRIGHTNESS_VOLUME_SIZE = 128;

// Fills one texel block of the volume (BRIGHTNESS_VOLUME_SIZE^3 x 4 bytes).
void FillBrightnessVolumeD3D11(std::uint8_t* texels);

}  // namespace MdLib

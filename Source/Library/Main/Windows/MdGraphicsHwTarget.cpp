// The pixel read and the image copy of the hardware back ends' targets (see
// the header).
#include "MdGraphicsHwTarget.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "MdGraphicsResource.h"

namespace MdLib {

namespace {

int FloatChannelByte(float value) {
  // The negated test sends NaN and negative values to 0. Values in between are truncated, so 0.5
  // gives 127.
  if (!(value > 0.0f)) return 0;
  if (value >= 1.0f) return 255;
  return static_cast<int>(value * 255.0f);
}

}  // namespace

int LockedPixelColorHw(const BASEIMAGE& image) {
  const ColorFormat& format = image.format;
  const auto* pixel = static_cast<const std::uint8_t*>(image.pixels);
  int red = 0, green = 0, blue = 0;
  if (format.floatFlag) {
    // Memory order red, green, blue, alpha; a channel the format lacks is 1.0.
    float channels[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    // Channels past the format's count stay 1.0: a one-channel red float format reads green and
    // blue as 255.
    const int count = std::min<int>(format.channelCount, 4);
    for (int i = 0; i < count; ++i) {
      if (format.channelBits == 16) {
        std::uint16_t half = 0;
        std::memcpy(&half, pixel + i * 2, 2);
        channels[i] = HalfToFloat(half);
      } else {
        std::memcpy(&channels[i], pixel + i * 4, 4);
      }
    }
    red = FloatChannelByte(channels[0]);
    green = FloatChannelByte(channels[1]);
    blue = FloatChannelByte(channels[2]);
  } else if (format.bytesPerPixel == 2 || format.bytesPerPixel == 4) {
    std::uint32_t value = 0;
    std::memcpy(&value, pixel, format.bytesPerPixel);
    int alpha = 0;
    SplitFormatColorCodeF(&format, value, &red, &green, &blue, &alpha);
  }
  // Alpha is forced to 0xFF, so the returned int is always negative.
  return static_cast<int>(0xFF000000u | static_cast<std::uint32_t>(red) << 16 |
                          static_cast<std::uint32_t>(green) << 8 | static_cast<std::uint32_t>(blue));
}

int CopyRectThroughImageHw(const GraphRecord* source, const GraphRecord* dest, const BaseImageRect* sourceRect,
                           int destX, int destY, int passA, int passB) {
  const int width = sourceRect->right - sourceRect->left;
  const int height = sourceRect->bottom - sourceRect->top;
  BASEIMAGE image{};
  const int sourceHandle = source != nullptr ? source->header.Handle : -1;
  if (LockGraphPixelsForRead(sourceRect, &image, sourceHandle, -1, -1, passA, passB) < 0) return -1;
  // The lock holds just sourceRect, so the image is passed whole from (0,0) to (width, height).
  const BaseImageRect whole{0, 0, width, height};
  const int result = TransferImageToGraph(&whole, destX, destY, dest->header.Handle, &image, nullptr, 0, 0, 0, nullptr);
  // The pixels are unlocked before the transfer's result is checked, so a failed transfer still
  // releases the lock.
  UnlockGraphPixels();
  return result < 0 ? -1 : 0;
}

void ShadowMapLightEnablesHw(int slot, float* enables) {
  // All three start at 1, and a slot outside the shadow map bindings leaves them so.
  enables[0] = enables[1] = enables[2] = 1.0f;
  if (slot < 0 || slot >= SHADOWMAP_BINDING_NUM) return;
  const LightTableState& lights = LightTable;
  const int count = std::min(lights.slotsUsed, 3);
  // Only the first three used light slots are looked at. A light index outside the table or a null
  // light keeps its 1. For example, slotsUsed 2 with the light in slot 1 not using this shadow map
  // gives {1, 0, 1}.
  for (int j = 0; j < count; ++j) {
    const int index = lights.slotLights[j];
    const LightRecord* light = index >= 0 && index < LIGHT_TABLE_MAX ? lights.lights[index] : nullptr;
    if (light != nullptr && light->shadowMapUse[slot] == 0) enables[j] = 0.0f;
  }
}

}  // namespace MdLib

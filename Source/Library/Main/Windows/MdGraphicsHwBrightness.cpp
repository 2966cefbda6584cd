// The brightness volume's colours (see the header).
#include "MdGraphicsHwBrightness.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace MdLib {

void ConvertRgbToMaxBrightness(int r, int g, int b, std::uint8_t* outR, std::uint8_t* outG, std::uint8_t* outB) {
  const auto clamp = [](int value) { return value < 0 ? 0 : value > 255 ? 255 : value; };
  int channel[3] = {clamp(r), clamp(g), clamp(b)};
  int result[3] = {255, 255, 255};
  int maxValue = channel[0];
  int minValue = channel[0];
  for (int value : channel) {
    if (value > maxValue) maxValue = value;
    if (value < minValue) minValue = value;
  }
  if (maxValue != minValue) {  // black and greys stay white
    const int s = (maxValue - minValue) * 255 / maxValue;
    for (int i = 0; i < 3; ++i) {
      if (channel[i] == maxValue) {
        result[i] = 255;
      } else if (channel[i] == minValue) {
        result[i] = 255 - s;
      } else {
        const int t = ((255 + (minValue - channel[i]) * 255 / (maxValue - minValue)) * s) / 255;
        result[i] = 255 - t;
      }
    }
  }
  *outR = static_cast<std::uint8_t>(result[0]);
  *outG = static_cast<std::uint8_t>(result[1]);
  *outB = static_cast<std::uint8_t>(result[2]);
}

namespace {

// a x 255 / b for 0 <= a <= b <= 255, b >= 1: the two divisions by varying
// values of the conversion, looked up instead of computed two million times
// at every device start. The integers are the conversion's own.
struct ScaledRatioTable {
  std::uint8_t ratio[256][256];  // [b][a]
  ScaledRatioTable() : ratio{} {
    for (int b = 1; b < 256; ++b) {
      for (int a = 0; a <= b; ++a) ratio[b][a] = static_cast<std::uint8_t>(a * 255 / b);
    }
  }
};

const ScaledRatioTable& TheScaledRatioTable() {
  static const ScaledRatioTable table;
  return table;
}

// ConvertRgbToMaxBrightness for components already in 0..255. A middle
// component's (min - c) x 255 / (max - min) truncates toward zero, so it is
// minus the table's (c - min) x 255 / (max - min).
void ConvertInRangeToMaxBrightness(const ScaledRatioTable& table, const int channel[3], std::uint8_t out[3]) {
  const int maxValue = std::max({channel[0], channel[1], channel[2]});
  const int minValue = std::min({channel[0], channel[1], channel[2]});
  if (maxValue == minValue) {
    out[0] = out[1] = out[2] = 255;
    return;
  }
  const int range = maxValue - minValue;
  const int s = table.ratio[maxValue][range];
  for (int i = 0; i < 3; ++i) {
    if (channel[i] == maxValue) {
      out[i] = 255;
    } else if (channel[i] == minValue) {
      out[i] = static_cast<std::uint8_t>(255 - s);
    } else {
      const int u = table.ratio[range][channel[i] - minValue];
      out[i] = static_cast<std::uint8_t>(255 - (255 - u) * s / 255);
    }
  }
}

}  // namespace

namespace {

void ComputeBrightnessVolume(std::uint8_t* texels) {
  constexpr int n = BRIGHTNESS_VOLUME_SIZE;
  const ScaledRatioTable& table = TheScaledRatioTable();
  for (int z = 0; z < n; ++z) {
    for (int y = 0; y < n; ++y) {
      std::uint8_t* texel = texels + (static_cast<std::size_t>(z) * n + y) * n * 4;
      for (int x = 0; x < n; ++x, texel += 4) {
        std::uint8_t rgb[3] = {255, 255, 255};
        if (x * 2 >= 16 || y * 2 >= 16 || z * 2 >= 16) {
          const int channel[3] = {x * 2, y * 2, z * 2};
          ConvertInRangeToMaxBrightness(table, channel, rgb);
        }
        texel[0] = rgb[2];
        texel[1] = rgb[1];
        texel[2] = rgb[0];
        texel[3] = 255;
      }
    }
  }
}

}  // namespace

// The volume never changes: it is computed once per process and copied at
// every device start after the first.
void FillBrightnessVolumeD3D11(std::uint8_t* texels) {
  static const std::vector<std::uint8_t> volume = [] {
    std::vector<std::uint8_t> made(static_cast<std::size_t>(BRIGHTNESS_VOLUME_SIZE) * BRIGHTNESS_VOLUME_SIZE *
                                   BRIGHTNESS_VOLUME_SIZE * 4);
    ComputeBrightnessVolume(made.data());
    return made;
  }();
  std::memcpy(texels, volume.data(), volume.size());
}

}  // namespace MdLib

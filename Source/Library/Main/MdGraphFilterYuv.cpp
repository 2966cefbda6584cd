// YUV to RGB: a graph holding luminance in its first byte coloured with the
// chroma of a second graph (U in the first byte, V in the second), BT.601
// full range in 15-bit fixed point, optionally with an alpha picture held as
// a second YUV picture in the right half of both graphs.
//
// The chroma graph may be as large as the luminance graph, half as wide and
// high, half as wide, half as high or a quarter as wide; the chroma of
// column k and row r of the rectangle is the chroma pixel (k / wr, r / hr),
// without interpolation, or the nearest one where an odd last column or row
// has no sample of its own.
#include "MdGraphFilterWork.h"
#include "MdGraphics.h"

namespace MdLib {

using namespace filter_work;

namespace {

// (Y x 32768 + term) >> 15, clamped to a byte before the shift.
inline std::uint8_t YuvChannel(int yTerm, int chromaTerm) {
  const int sum = yTerm + chromaTerm;
  if (sum < 0) return 0;
  if (sum > 8355840) return 255;
  return static_cast<std::uint8_t>(sum >> 15);
}

}  // namespace

int ApplyYuvToRgbFilter(GraphFilterContext* context, int uvGraph) {
  if (ShadersReady()) {
    return DispatchFilterYuvToRgb(context, uvGraph);
  }
  // Without a chroma graph the CPU has nothing to convert with.
  if (uvGraph < 0) return -1;
  const bool alphaHalf =
      context->type == GRAPH_FILTER_YUV_TO_RGB_ALPHA || context->type == GRAPH_FILTER_YUV_TO_RGB_ALPHA_UV;
  int yWidth = 0, yHeight = 0;
  if (QueryGraphSize(context->sourceHandle, &yWidth, &yHeight) < 0) return -1;
  if (alphaHalf) {
    if (context->left != 0 || context->top != 0 || context->right != yWidth / 2 || context->bottom != yHeight) {
      return -1;
    }
    const BaseImageRect whole{0, 0, yWidth, yHeight};
    if (BeginFilterWork(context, 1, yWidth / 2, yHeight, &whole) < 0) return -1;
  } else if (BeginFilterWork(context, 1, -1, -1, nullptr) < 0) {
    return -1;
  }
  BASEIMAGE uv{};
  if (ReadGraphRectToBaseImage(uvGraph, &uv, nullptr) < 0) {
    DiscardFilterWork(context);
    return -1;
  }
  static constexpr int kRatios[5][2] = {{1, 1}, {2, 2}, {2, 1}, {1, 2}, {4, 1}};
  int wr = 0, hr = 0;
  for (const auto& ratio : kRatios) {
    if (yWidth / ratio[0] == uv.width && yHeight / ratio[1] == uv.height) {
      wr = ratio[0];
      hr = ratio[1];
      break;
    }
  }
  if (wr == 0) {
    // A size the CPU cannot pair with the luminance: the destination stays as it was.
    DisposeBaseImage(&uv);
    DiscardFilterWork(context);
    return -1;
  }
  const int uvColourWidth = alphaHalf ? uv.width / 2 : uv.width;
  const int uvAlphaOffset = alphaHalf ? uv.width / 2 : 0;
  const int yAlphaOffset = yWidth / 2;
  if (uvColourWidth <= 0 || uv.height <= 0) {
    DisposeBaseImage(&uv);
    DiscardFilterWork(context);
    return -1;
  }
  for (int r = 0; r < context->workHeight; ++r) {
    const int uy = r / hr < uv.height ? r / hr : uv.height - 1;
    const std::uint8_t* uvRow = Row(uv, uy);
    const std::uint8_t* yRow = Row(context->sourceImage, r);
    std::uint8_t* out = Row(context->destImage, r);
    for (int k = 0; k < context->workWidth; ++k, out += 4) {
      const int ux = k / wr < uvColourWidth ? k / wr : uvColourWidth - 1;
      const int u = uvRow[ux * 4] - 128;
      const int v = uvRow[ux * 4 + 1] - 128;
      const int yTerm = yRow[k * 4] * 32768;
      out[0] = YuvChannel(yTerm, 58064 * u);
      out[1] = YuvChannel(yTerm, -11272 * u - 23396 * v);
      out[2] = YuvChannel(yTerm, 45940 * v);
      if (alphaHalf) {
        const int alphaY = yRow[(k + yAlphaOffset) * 4];
        const int alphaV = uvRow[(ux + uvAlphaOffset) * 4 + 1] - 128;
        out[3] = YuvChannel(alphaY * 32768, 45940 * alphaV);
      } else {
        out[3] = 255;
      }
    }
  }
  DisposeBaseImage(&uv);
  return EndFilterWork(context);
}

}  // namespace MdLib

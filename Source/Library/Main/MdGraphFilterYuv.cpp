// YUV to RGB: a graph holding luminance in its first byte coloured with the
// chroma of a second graph (U in the first byte, V in the second), BT.601
// full range in 15-bit fixed point (or video range in the image module's
// 14-bit fixed point, for movie frames), optionally with an alpha picture
// held as a second YUV picture in the right half of both graphs.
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

constexpr YuvCoefficients kFullRange{32768, 0, 15, 58064, -11272, -23396, 45940};
// The image module's limited-range table factors.
constexpr YuvCoefficients kVideoRange{19070, 16, 14, 33062, -6406, -13320, 26148};

int g_yuvRange = YUV_RANGE_FULL;

// (luma term + chroma term) >> shift, clamped to a byte.
inline std::uint8_t YuvChannel(int lumaTerm, int chromaTerm, int shift) {
  const int value = (lumaTerm + chromaTerm) >> shift;
  return static_cast<std::uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
}

}  // namespace

const YuvCoefficients& YuvCoefficientsOf(int range) {
  return range == YUV_RANGE_VIDEO ? kVideoRange : kFullRange;
}

int SetYuvFilterRange(int range) {
  const int before = g_yuvRange;
  g_yuvRange = range == YUV_RANGE_VIDEO ? YUV_RANGE_VIDEO : YUV_RANGE_FULL;
  return before;
}

int ApplyYuvToRgbFilter(GraphFilterContext* context, int uvGraph) {
  context->yuvRange = g_yuvRange;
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
  const YuvCoefficients& m = YuvCoefficientsOf(context->yuvRange);
  for (int r = 0; r < context->workHeight; ++r) {
    const int uy = r / hr < uv.height ? r / hr : uv.height - 1;
    const std::uint8_t* uvRow = Row(uv, uy);
    const std::uint8_t* yRow = Row(context->sourceImage, r);
    std::uint8_t* out = Row(context->destImage, r);
    for (int k = 0; k < context->workWidth; ++k, out += 4) {
      const int ux = k / wr < uvColourWidth ? k / wr : uvColourWidth - 1;
      const int u = uvRow[ux * 4] - 128;
      const int v = uvRow[ux * 4 + 1] - 128;
      const int yTerm = m.lumaScale * (yRow[k * 4] - m.lumaOffset);
      out[0] = YuvChannel(yTerm, m.blueU * u, m.shift);
      out[1] = YuvChannel(yTerm, m.greenU * u + m.greenV * v, m.shift);
      out[2] = YuvChannel(yTerm, m.redV * v, m.shift);
      if (alphaHalf) {
        const int alphaY = yRow[(k + yAlphaOffset) * 4];
        const int alphaV = uvRow[(ux + uvAlphaOffset) * 4 + 1] - 128;
        out[3] = YuvChannel(m.lumaScale * (alphaY - m.lumaOffset), m.redV * alphaV, m.shift);
      } else {
        out[3] = 255;
      }
    }
  }
  DisposeBaseImage(&uv);
  return EndFilterWork(context);
}

}  // namespace MdLib

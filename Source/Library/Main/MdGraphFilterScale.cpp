// The down-scale filter: the rectangle shrunk by 2, 4 or 8 in both
// directions, each output pixel the truncated mean of its square block.
// Remainder columns and rows of the source are not used.
#include "MdGraphFilterWork.h"

namespace MdLib {

using namespace filter_work;

namespace {

template <int Divisor, int Shift>
void Shrink(BASEIMAGE& source, BASEIMAGE& dest, int outWidth, int outHeight) {
  for (int y = 0; y < outHeight; ++y) {
    std::uint8_t* d = Row(dest, y);
    for (int x = 0; x < outWidth; ++x, d += 4) {
      int sum[4] = {0, 0, 0, 0};
      for (int dy = 0; dy < Divisor; ++dy) {
        const std::uint8_t* s = Row(source, y * Divisor + dy) + x * Divisor * 4;
        for (int dx = 0; dx < Divisor; ++dx, s += 4) {
          sum[0] += s[0];
          sum[1] += s[1];
          sum[2] += s[2];
          sum[3] += s[3];
        }
      }
      for (int k = 0; k < 4; ++k) d[k] = static_cast<std::uint8_t>(sum[k] >> Shift);
    }
  }
}

}  // namespace

int ApplyDownScaleFilter(GraphFilterContext* context, int divisor) {
  if (ShadersReady()) {
    return DispatchFilterDownScale(context, divisor);
  }
  if (divisor != 2 && divisor != 4 && divisor != 8) return -1;
  const unsigned width = static_cast<unsigned>(context->right - context->left);
  const unsigned height = static_cast<unsigned>(context->bottom - context->top);
  const int outWidth = static_cast<int>(width / static_cast<unsigned>(divisor));
  const int outHeight = static_cast<int>(height / static_cast<unsigned>(divisor));
  // A rectangle smaller than one block has no output pixel: nothing is touched.
  if (outWidth <= 0 || outHeight <= 0) return 0;
  if (BeginFilterWork(context, 1, outWidth, outHeight, nullptr) < 0) return -1;
  switch (divisor) {
    case 2: Shrink<2, 2>(context->sourceImage, context->destImage, outWidth, outHeight); break;
    case 4: Shrink<4, 4>(context->sourceImage, context->destImage, outWidth, outHeight); break;
    default: Shrink<8, 6>(context->sourceImage, context->destImage, outWidth, outHeight); break;
  }
  // In place, the vacated rectangle becomes transparent before the result
  // lands in its top-left corner.
  if (IsInPlaceDownScalePass(context)) ClearFilterSourceRect(context);
  return EndFilterWork(context);
}

}  // namespace MdLib

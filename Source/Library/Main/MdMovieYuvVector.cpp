// The movie frames' scalar YUV row and the choice of its vector form.
#include "MdMovieYuvVector.h"

#include "MdBaseImageModule.h"
#include "MdMemImgDrawBlitVector.h"

namespace MdLib {

// Pixels 2k and 2k+1 share the pair at uv[2k] and uv[2k+1]: for x = 5, x & ~1 is 4, so U is uv[4]
// and V is uv[5].
int MovieYuvRowScalar(const std::uint8_t* y, const std::uint8_t* uv, std::uint8_t* out, int count) {
  const std::int32_t* vr = YuvToRgbTables[YUV_TABLE_V_TO_RED];
  const std::int32_t* ug = YuvToRgbTables[YUV_TABLE_U_TO_GREEN];
  const std::int32_t* vg = YuvToRgbTables[YUV_TABLE_V_TO_GREEN];
  const std::int32_t* ub = YuvToRgbTables[YUV_TABLE_U_TO_BLUE];
  const std::int32_t* yt = YuvToRgbTables[YUV_TABLE_Y];
  for (int x = 0; x < count; ++x) {
    const int u = uv[x & ~1], v = uv[(x & ~1) + 1];
    const int luma = yt[y[x]];
    std::uint8_t* px = out + 4 * static_cast<std::ptrdiff_t>(x);
    px[0] = ByteClamp((luma + ub[u]) >> YUV_TO_RGB_SHIFT);
    px[1] = ByteClamp((luma + ug[u] + vg[v]) >> YUV_TO_RGB_SHIFT);
    px[2] = ByteClamp((luma + vr[v]) >> YUV_TO_RGB_SHIFT);
    px[3] = 255;
  }
  return count;
}

// A null result, at the scalar level or where the build lacks the instruction set, leaves the
// whole row to MovieYuvRowScalar.
MovieYuvRowFn MovieYuvRow() {
  switch (SoftVectorCurrentLevel()) {
    case SoftVectorLevel::kAvx2: return MovieYuvRowAvx2();
    case SoftVectorLevel::kSse2: return MovieYuvRowSse2();
    case SoftVectorLevel::kScalar: break;
  }
  return nullptr;
}

}  // namespace MdLib

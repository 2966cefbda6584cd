// The scaled blit's walk: its loops of 32-bit destinations.
#include "MdMemImgDrawBlitLoops.h"

namespace MdLib::SoftBlitDetail {

void RunScaledWalk32(const BlitJob& job, const Variant& variant) {
  RunVariant<ScaledWalker, SoftPixel32>(job, variant);
}

}  // namespace MdLib::SoftBlitDetail

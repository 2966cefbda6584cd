// The scaled blit's walk: its loops of R5G6B5 destinations.
#include "MdMemImgDrawBlitLoops.h"

namespace MdLib::SoftBlitDetail {

void RunScaledWalk16(const BlitJob& job, const Variant& variant) {
  RunVariant<ScaledWalker, SoftPixel16>(job, variant);
}

}  // namespace MdLib::SoftBlitDetail

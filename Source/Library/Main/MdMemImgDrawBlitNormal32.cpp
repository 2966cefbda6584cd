// The 1:1 blit's normal walk: its loops of 32-bit destinations.
#include "MdMemImgDrawBlitLoops.h"

namespace MdLib::SoftBlitDetail {

void RunNormalWalk32(const BlitJob& job, const Variant& variant) {
  RunVariant<NormalWalker, SoftPixel32>(job, variant);
}

}  // namespace MdLib::SoftBlitDetail

// The 1:1 blit's normal walk: its loops of R5G6B5 destinations.
#include "MdMemImgDrawBlitLoops.h"

namespace MdLib::SoftBlitDetail {

void RunNormalWalk16(const BlitJob& job, const Variant& variant) {
  RunVariant<NormalWalker, SoftPixel16>(job, variant);
}

}  // namespace MdLib::SoftBlitDetail

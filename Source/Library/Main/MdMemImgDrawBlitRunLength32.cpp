// The 1:1 blit's run-length walk: its loops of 32-bit destinations.
#include "MdMemImgDrawBlitLoops.h"

namespace MdLib::SoftBlitDetail {

void RunRunLengthWalk32(const BlitJob& job, const Variant& variant) {
  RunVariant<RunLengthWalker, SoftPixel32>(job, variant);
}

}  // namespace MdLib::SoftBlitDetail

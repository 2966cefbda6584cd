// The 1:1 blit's run-length walk: its loops of R5G6B5 destinations.
#include "MdMemImgDrawBlitLoops.h"

namespace MdLib::SoftBlitDetail {

void RunRunLengthWalk16(const BlitJob& job, const Variant& variant) {
  RunVariant<RunLengthWalker, SoftPixel16>(job, variant);
}

}  // namespace MdLib::SoftBlitDetail

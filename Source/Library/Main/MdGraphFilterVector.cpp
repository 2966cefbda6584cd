// Choice of the graph filters' vector rows: the software renderer's level.
#include "MdGraphFilterVector.h"

#include "MdMemImgDrawBlitVector.h"

namespace MdLib {

// The level is read on every call, so a test that forces the scalar level switches the filters to
// their scalar rows. At kAvx2 or kSse2 the result is still null if the build lacks that set.
HsbRowFn GraphFilterHsbRow() {
  switch (SoftVectorCurrentLevel()) {
    case SoftVectorLevel::kAvx2: return GraphFilterHsbRowAvx2();
    case SoftVectorLevel::kSse2: return GraphFilterHsbRowSse2();
    case SoftVectorLevel::kScalar: break;
  }
  // The scalar level, or any value outside the three cases, gives null.
  return nullptr;
}

BrightScaleRowFn GraphFilterBrightScaleRow() {
  switch (SoftVectorCurrentLevel()) {
    case SoftVectorLevel::kAvx2: return GraphFilterBrightScaleRowAvx2();
    case SoftVectorLevel::kSse2: return GraphFilterBrightScaleRowSse2();
    case SoftVectorLevel::kScalar: break;
  }
  return nullptr;
}

MonoRowFn GraphFilterMonoRow() {
  switch (SoftVectorCurrentLevel()) {
    case SoftVectorLevel::kAvx2: return GraphFilterMonoRowAvx2();
    case SoftVectorLevel::kSse2: return GraphFilterMonoRowSse2();
    case SoftVectorLevel::kScalar: break;
  }
  return nullptr;
}

}  // namespace MdLib

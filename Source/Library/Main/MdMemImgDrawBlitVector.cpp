// Choice of the blits' vector level: the best the CPU runs, found once, or
// the level a test forced.
#include "MdMemImgDrawBlitVector.h"

namespace MdLib {

namespace {

SoftVectorLevel DetectLevel() {
#if (defined(__x86_64__) || defined(_M_X64)) && defined(__GNUC__)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) return SoftVectorLevel::kAvx2;
  return SoftVectorLevel::kSse2;
#else
  return SoftVectorLevel::kScalar;
#endif
}

SoftVectorLevel& Forced() {
  static SoftVectorLevel level = SoftVectorBestLevel();
  return level;
}

}  // namespace

SoftVectorLevel SoftVectorBestLevel() {
  static const SoftVectorLevel best = DetectLevel();
  return best;
}

SoftVectorLevel SoftVectorCurrentLevel() { return Forced(); }

void SoftVectorForceLevel(SoftVectorLevel level) {
  const SoftVectorLevel best = SoftVectorBestLevel();
  Forced() = static_cast<int>(level) > static_cast<int>(best) ? best : level;
}

SoftVectorSpan SoftVectorSpanFor(const SoftVectorVariant& variant) {
  switch (Forced()) {
    case SoftVectorLevel::kAvx2: return SoftVectorSpanAvx2(variant);
    case SoftVectorLevel::kSse2: return SoftVectorSpanSse2(variant);
    case SoftVectorLevel::kScalar: break;
  }
  return nullptr;
}

SoftVectorRunWalk SoftVectorRunWalkFor(const SoftVectorVariant& variant) {
  switch (Forced()) {
    case SoftVectorLevel::kAvx2: return SoftVectorRunWalkAvx2(variant);
    case SoftVectorLevel::kSse2: return SoftVectorRunWalkSse2(variant);
    case SoftVectorLevel::kScalar: break;
  }
  return nullptr;
}

}  // namespace MdLib

// Choice of the blits' vector level: the best the CPU runs, found once, or
// the level a test forced; and the lookup of a variant's loops at a level.
#include "MdMemImgDrawBlitVector.h"

#include "MdMemImg.h"

namespace MdLib {

namespace {

using SoftVectorPick = SoftVectorLoops (*)(const SoftVectorVariant&);

// The lookup of each destination format (R5G6B5, 32-bit) and source kind
// (palette, direct, alpha) at one level.
using SoftVectorPicks = SoftVectorPick[2][3];

// Rows are the destination format (0 R5G6B5, 1 32-bit XRGB8) and columns the source kind (0
// palette, 1 direct, 2 alpha), the order LoopsOf indexes them in.
constexpr SoftVectorPicks kSse2Picks = {
    {SoftVectorLoopsSse2Palette16, SoftVectorLoopsSse2Direct16, SoftVectorLoopsSse2Alpha16},
    {SoftVectorLoopsSse2Palette32, SoftVectorLoopsSse2Direct32, SoftVectorLoopsSse2Alpha32}};
constexpr SoftVectorPicks kAvx2Picks = {
    {SoftVectorLoopsAvx2Palette16, SoftVectorLoopsAvx2Direct16, SoftVectorLoopsAvx2Alpha16},
    {SoftVectorLoopsAvx2Palette32, SoftVectorLoopsAvx2Direct32, SoftVectorLoopsAvx2Alpha32}};

// Turns the variant's colour type into a row and its source kind into a column, then calls that
// entry. Any other colour type, or a kind outside 0..2, gives both loops null, which leaves the
// draw to the scalar loops.
SoftVectorLoops LoopsOf(const SoftVectorPicks& picks, const SoftVectorVariant& variant) {
  int format;
  if (variant.colorType == MEMIMG_COLORTYPE_R5G6B5) format = 0;
  else if (variant.colorType == MEMIMG_COLORTYPE_XRGB8) format = 1;
  else return {nullptr, nullptr};
  if (variant.sourceKind < 0 || variant.sourceKind > 2) return {nullptr, nullptr};
  return picks[format][variant.sourceKind](variant);
}

// Only x86-64 builds with a GCC-style compiler probe the CPU. SSE2 is always present on that
// target, so a CPU without AVX2 gets kSse2. Every other build gets kScalar.
SoftVectorLevel DetectLevel() {
#if (defined(__x86_64__) || defined(_M_X64)) && defined(__GNUC__)
  // Fills in the CPU data that __builtin_cpu_supports reads.
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) return SoftVectorLevel::kAvx2;
  return SoftVectorLevel::kSse2;
#else
  return SoftVectorLevel::kScalar;
#endif
}

// Starts at the best level on first use. SoftVectorForceLevel overwrites it, and SoftVectorSpanFor
// and SoftVectorRunWalkFor read it on every call.
SoftVectorLevel& Forced() {
  static SoftVectorLevel level = SoftVectorBestLevel();
  return level;
}

}  // namespace

SoftVectorLevel SoftVectorBestLevel() {
  // Detected on the first call only; later calls return the stored value.
  static const SoftVectorLevel best = DetectLevel();
  return best;
}

SoftVectorLevel SoftVectorCurrentLevel() { return Forced(); }

void SoftVectorForceLevel(SoftVectorLevel level) {
  const SoftVectorLevel best = SoftVectorBestLevel();
  // Clamps by the enum's order (kScalar < kSse2 < kAvx2). Forcing kAvx2 on a CPU whose best is
  // kSse2 stores kSse2, while a lower level is stored as given.
  Forced() = static_cast<int>(level) > static_cast<int>(best) ? best : level;
}

SoftVectorSpan SoftVectorSpanFor(const SoftVectorVariant& variant) {
  switch (Forced()) {
    case SoftVectorLevel::kAvx2: return SoftVectorSpanAvx2(variant);
    case SoftVectorLevel::kSse2: return SoftVectorSpanSse2(variant);
    // The scalar level has no span. The null result makes the caller draw the whole row with its
    // scalar loop.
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

// These per-set lookups pick by the named instruction set and ignore the forced level.
SoftVectorSpan SoftVectorSpanSse2(const SoftVectorVariant& variant) { return LoopsOf(kSse2Picks, variant).span; }
SoftVectorSpan SoftVectorSpanAvx2(const SoftVectorVariant& variant) { return LoopsOf(kAvx2Picks, variant).span; }
SoftVectorRunWalk SoftVectorRunWalkSse2(const SoftVectorVariant& variant) {
  return LoopsOf(kSse2Picks, variant).runWalk;
}
SoftVectorRunWalk SoftVectorRunWalkAvx2(const SoftVectorVariant& variant) {
  return LoopsOf(kAvx2Picks, variant).runWalk;
}

}  // namespace MdLib

// Linear fog's two shader terms, shared by the Direct3D 9 and Direct3D 11
// back ends: the programs compute the part of a colour that the fog leaves
// as f = offset + slope x distance, clamped to 0..1 (1 keeps the colour, 0
// is all fog), which for fog from start to end is offset = end / (end -
// start) and slope = -1 / (end - start).
#pragma once

#include <algorithm>
#include <cmath>

namespace MdLib {

struct LinearFogTerms {
  float offset;
  float slope;
};

// Fog whose start equals its end takes the limit of the formula: no fog
// before the distance, all fog from it. Its range becomes a step of about a
// millionth of the distances (2^-20 of the largest, at least 2^-20), and so
// does any range narrower than that, so that the terms stay finite however
// far the fog lies; the ramp is moved half a step nearer, so that the
// distance itself is all fog whatever the rounding of offset + slope x
// distance (each near 2^20 there, off by at most a few eighths). The
// programs then fog along a ramp narrower than their own depth precision.
// Other ranges keep the formula's terms.
inline LinearFogTerms LinearFogTermsOf(float start, float end) {
  constexpr float kStepFraction = 1.0f / 1048576.0f;   // 2^-20
  const float step = std::max({std::fabs(start), std::fabs(end), 1.0f}) * kStepFraction;
  const float range = end - start;
  if (std::fabs(range) >= step) return LinearFogTerms{end / range, -1.0f / range};
  return LinearFogTerms{end / step - 0.5f, -1.0f / step};
}

}  // namespace MdLib

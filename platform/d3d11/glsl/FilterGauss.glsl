// Stage: pixel
// One direction of the separable Gaussian blur. Weight j (constants 0..3,
// four to a register) applies to the centre for j = 0 and, for j >= 1, to
// the two bilinear fetches at +-offset j (constants 4..11, two (x, y) pairs
// to a register). The offsets lie half way between the texels 2j - 1 and 2j
// away, so each fetch is their mean and one weight covers four texels, as
// the CPU blur pairs its taps. KERNEL (8, 16 or 32) gives KERNEL / 2 weights.
// With D3D9_REGISTERS the Direct3D 9 layout: c0 the texture size, the
// weights in c1..c4 and offset j alone in register 5 + j (c5, offset 0, is
// the centre's).
//
// The CPU blur works in 16.16 fixed point with truncated weights and
// truncates each pass's result to a byte. The weights are truncated the same
// way here and the sum is truncated before it is stored (a small allowance
// keeps float rounding from taking a whole value one down), so the two differ
// only where a fetch between two texels is not exactly their mean.
#include "FilterBytes.glsl"

#ifdef D3D9_REGISTERS
#define WEIGHTS 1
vec2 Offset(int j) { return c[5 + j].xy; }
#else
#define WEIGHTS 0
vec2 Offset(int j) { return (j % 2) == 0 ? c[4 + j / 2].xy : c[4 + j / 2].zw; }
#endif

#define TAPS (KERNEL / 2)

float Weight(int j) { return floor(c[WEIGHTS + j / 4][j % 4] * 65536.0) / 65536.0; }

void main() {
  vec4 sum = texture(Texture0, v_TEXCOORD0) * Weight(0);
  for (int j = 1; j < TAPS; ++j) {
    vec2 offset = Offset(j);
    sum += (texture(Texture0, v_TEXCOORD0 + offset) + texture(Texture0, v_TEXCOORD0 - offset)) * Weight(j);
  }
  o_Target0 = floor(sum * 255.0 + 0.0005) / 255.0;
}

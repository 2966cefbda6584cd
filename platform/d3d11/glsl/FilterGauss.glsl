// Stage: pixel
// One direction of the separable Gaussian blur. Weight j (constants 0..3,
// four to a register) applies to the centre for j = 0 and, for j >= 1, to
// the two bilinear fetches at +-offset j (constants 4..11, two (x, y) pairs
// to a register). The offsets lie half way between the texels 2j - 1 and 2j
// away, so each fetch is their mean and one weight covers four texels, as
// the CPU blur pairs its taps. KERNEL (8, 16 or 32) gives KERNEL / 2 weights.
//
// The CPU blur works in 16.16 fixed point with truncated weights and
// truncates each pass's result to a byte. The weights are truncated the same
// way here and the sum is truncated before it is stored (a small allowance
// keeps float rounding from taking a whole value one down), so the two differ
// only where a fetch between two texels is not exactly their mean.
in vec2 v_TEXCOORD0;
uniform sampler2D Texture0;
layout(std140) uniform PsConstants3 {
  vec4 c[80];
};
out vec4 o_Target0;

#define TAPS (KERNEL / 2)

float Weight(int j) { return floor(c[j / 4][j % 4] * 65536.0) / 65536.0; }

void main() {
  vec4 sum = texture(Texture0, v_TEXCOORD0) * Weight(0);
  for (int j = 1; j < TAPS; ++j) {
    vec4 offsets = c[4 + j / 2];
    vec2 offset = (j % 2) == 0 ? offsets.xy : offsets.zw;
    sum += (texture(Texture0, v_TEXCOORD0 + offset) + texture(Texture0, v_TEXCOORD0 - offset)) * Weight(j);
  }
  o_Target0 = floor(sum * 255.0 + 0.0005) / 255.0;
}

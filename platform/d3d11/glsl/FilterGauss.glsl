// Stage: pixel
// One direction of the separable Gaussian blur. Weight j (constants 0..3,
// four to a register) applies to the centre for j = 0 and, for j >= 1, to
// the two bilinear fetches at +-offset j (constants 4..11, two (x, y) pairs
// to a register). The offsets lie half way between the texels 2j - 1 and 2j
// away, so each fetch is their mean and one weight covers four texels, as
// the CPU blur pairs its taps. KERNEL (8, 16 or 32) gives KERNEL / 2 weights.
//
// The CPU blur works in 16.16 fixed point with truncated weights and
// truncates each pass's result to a byte. The program does the same sums in
// integers: a fetch between two texels is their mean, so 510 times it is
// their byte sum, and the weights are truncated to 16.16 as the CPU does.
// The coordinate is put back on its texel's centre first: interpolation may
// leave it a little off, which would tilt the fetches between two texels.
in vec2 v_TEXCOORD0;
uniform sampler2D Texture0;
layout(std140) uniform PsConstants3 {
  vec4 c[80];
};
out vec4 o_Target0;

#define TAPS (KERNEL / 2)

int Weight(int j) { return int(c[j / 4][j % 4] * 65536.0); }

void main() {
  vec2 size = vec2(textureSize(Texture0, 0));
  vec2 here = (floor(v_TEXCOORD0 * size) + 0.5) / size;
  ivec4 centre = ivec4(texture(Texture0, here) * 255.0 + 0.5);
  ivec4 pairs = ivec4(0);
  for (int j = 1; j < TAPS; ++j) {
    vec4 offsets = c[4 + j / 2];
    vec2 offset = (j % 2) == 0 ? offsets.xy : offsets.zw;
    vec4 both = texture(Texture0, here + offset) + texture(Texture0, here - offset);
    pairs += Weight(j) * ivec4(both * 510.0 + 0.5);
  }
  o_Target0 = vec4(((pairs >> 1) + Weight(0) * centre) >> 16) / 255.0;
}

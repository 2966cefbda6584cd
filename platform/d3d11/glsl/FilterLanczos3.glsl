// Stage: pixel
// Lanczos-3 scaling over the 6 x 6 texels around the sample point: weight
// sinc(x) sinc(x / 3) for a texel x texels from the point, normalised so that
// the 36 weights add up to one. The coordinate pairs name the column half a
// texel left of the point with the rows from 2.5 above to 2.5 below, and
// constant 0.z (one texel) steps across the columns. The point and its
// fraction come from the pair half a texel left and above (texture 2), in
// texels through constant 0.xy (the texture size); every fetch then goes to
// a texel centre, so that a point on a texel boundary picks one set of texels
// and the weights that belong to it. Only c0.xy is read, so the Direct3D 9
// layout (c0 = (width, height, 0, 0), the step in c1) takes the same
// program.
#include "FilterBytes.glsl"
in vec2 v_TEXCOORD1;
in vec2 v_TEXCOORD2;
in vec2 v_TEXCOORD3;
in vec2 v_TEXCOORD4;
in vec2 v_TEXCOORD5;
in vec2 v_TEXCOORD6;
in vec2 v_TEXCOORD7;

const float kPi = 3.14159265358979;

float Lanczos3(float x) {
  if (abs(x) < 1e-5) return 1.0;
  if (abs(x) >= 3.0) return 0.0;
  float a = kPi * x;
  return 3.0 * sin(a) * sin(a / 3.0) / (a * a);
}

void main() {
  vec2 size = c[0].xy;
  vec2 point = v_TEXCOORD2 * size;  // in texels, 0 at the first texel's centre
  vec2 base = floor(point);
  vec2 fraction = point - base;
  float wx[6];
  float wy[6];
  for (int k = 0; k < 6; ++k) {
    wx[k] = Lanczos3(fraction.x - float(k - 2));
    wy[k] = Lanczos3(fraction.y - float(k - 2));
  }
  vec4 sum = vec4(0.0);
  float total = 0.0;
  for (int row = 0; row < 6; ++row) {
    vec4 line = vec4(0.0);
    float lineTotal = 0.0;
    for (int column = 0; column < 6; ++column) {
      vec2 texel = base + vec2(float(column - 2), float(row - 2)) + 0.5;
      line += texture(Texture0, texel / size) * wx[column];
      lineTotal += wx[column];
    }
    sum += line * wy[row];
    total += lineTotal * wy[row];
  }
  o_Target0 = clamp(sum / total, 0.0, 1.0);
}

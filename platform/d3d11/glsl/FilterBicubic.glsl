// Stage: pixel
// Bicubic scaling as Catmull-Rom over the 4 x 4 texels around the sample
// point. The eight coordinate pairs name those texels: the columns 1.5 and
// 0.5 texels left of the point, the rows 1.5 and 0.5 above and 0.5 and 1.5
// below, and constant 0.z (two texels) reaches the two columns right of it.
// The point itself and its fraction come from the pair half a texel left and
// above (texture 5), in texels through constant 0.xy (the texture size); every
// fetch then goes to a texel centre, so that a point on a texel boundary
// picks one set of texels and the weights that belong to it. Only c0.xy is
// read, so the Direct3D 9 layout (c0 = (width, height, 0, 0), the step in
// c1) takes the same program.
#include "FilterBytes.glsl"
in vec2 v_TEXCOORD1;
in vec2 v_TEXCOORD2;
in vec2 v_TEXCOORD3;
in vec2 v_TEXCOORD4;
in vec2 v_TEXCOORD5;
in vec2 v_TEXCOORD6;
in vec2 v_TEXCOORD7;

// The Catmull-Rom weights of the texels at -1, 0, +1 and +2 from the texel
// before the point, for the fraction f of the way to the next one.
vec4 CatmullRom(float f) {
  float f2 = f * f;
  float f3 = f2 * f;
  return 0.5 * vec4(-f3 + 2.0 * f2 - f, 3.0 * f3 - 5.0 * f2 + 2.0, -3.0 * f3 + 4.0 * f2 + f, f3 - f2);
}

void main() {
  vec2 size = c[0].xy;
  vec2 point = v_TEXCOORD5 * size;  // in texels, 0 at the first texel's centre
  vec2 base = floor(point);
  vec2 fraction = point - base;
  vec4 wx = CatmullRom(fraction.x);
  vec4 wy = CatmullRom(fraction.y);
  vec4 sum = vec4(0.0);
  for (int row = 0; row < 4; ++row) {
    vec4 line = vec4(0.0);
    for (int column = 0; column < 4; ++column) {
      vec2 texel = base + vec2(float(column - 1), float(row - 1)) + 0.5;
      line += texture(Texture0, texel / size) * wx[column];
    }
    sum += line * wy[row];
  }
  o_Target0 = clamp(sum, 0.0, 1.0);
}

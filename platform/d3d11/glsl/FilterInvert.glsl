// Stage: pixel
// Invert: each colour channel becomes 255 minus itself, of the straight
// colour when PMA (premultiplied again by the kept alpha). No constants.
// Point sampling.
#include "FilterBytes.glsl"

void main() {
  ivec4 p = ToBytes(texture(Texture0, v_TEXCOORD0));
#if PMA
  WriteBytes(ivec4(Premultiply(ivec3(255) - Straighten(p), p.a), p.a));
#else
  WriteBytes(ivec4(ivec3(255) - p.rgb, p.a));
#endif
}

// Stage: pixel
// Straightens a premultiplied image: each colour channel x 255 / alpha,
// truncated, at most 255; 0 where alpha is 0. No constants. Point sampling.
#include "FilterBytes.glsl"

void main() {
  ivec4 p = ToBytes(texture(Texture0, v_TEXCOORD0));
  WriteBytes(ivec4(Straighten(p), p.a));
}

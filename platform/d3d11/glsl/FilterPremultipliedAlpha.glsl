// Stage: pixel
// Premultiplies a straight image: each colour channel times alpha, >> 8
// (so 255 at alpha 255 becomes 254, as on the CPU path). No constants.
// Point sampling.
#include "FilterBytes.glsl"

void main() {
  ivec4 p = ToBytes(texture(Texture0, v_TEXCOORD0));
  WriteBytes(ivec4((p.rgb * p.a) >> 8, p.a));
}

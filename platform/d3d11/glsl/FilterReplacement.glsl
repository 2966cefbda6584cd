// Stage: pixel
// Replacement: a pixel equal to the colour to find, all four bytes (its
// straight colour when PMA), becomes the replacement colour (premultiplied
// by its own alpha when PMA); every other pixel passes unchanged.
// c0: the colour to find, c1: the replacement, each (r, g, b, a) / 255.
// Point sampling.
#include "FilterBytes.glsl"

void main() {
  ivec4 p = ToBytes(texture(Texture0, v_TEXCOORD0));
  ivec4 find = ToBytes(c[0]);
  ivec4 put = ToBytes(c[1]);
#if PMA
  bool match = Straighten(p) == find.rgb && p.a == find.a;
  put.rgb = Premultiply(put.rgb, put.a);
#else
  bool match = p == find;
#endif
  WriteBytes(match ? put : p);
}

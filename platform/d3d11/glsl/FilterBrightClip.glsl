// Stage: pixel
// Bright clip: a pixel whose luminance (of its straight colour when PMA) is
// below the threshold (GREATER 0) or above it (GREATER 1) is clipped; the
// others pass unchanged. A clipped pixel becomes the fill colour (FILL 1,
// premultiplied when PMA) or is not written at all (FILL 0), so the target
// keeps what it held, as the CPU filter leaves its destination.
// c0.x: the threshold 0..1; c1.xyz: the luminance weights; c2: the fill
// colour. Point sampling.
#include "FilterBytes.glsl"

void main() {
  ivec4 p = ToBytes(texture(Texture0, v_TEXCOORD0));
#if PMA
  int y = Luma(Straighten(p), LumaWeights(c[1]));
#else
  int y = Luma(p.rgb, LumaWeights(c[1]));
#endif
  int limit = int(c[0].x * 255.0 * 4096.0);
#if GREATER
  bool clipped = y > limit;
#else
  bool clipped = y < limit;
#endif
  if (!clipped) {
    WriteBytes(p);
    return;
  }
#if FILL
  WriteBytes(ColourBytes(c[2], PMA != 0));
#else
  discard;
#endif
}

// Stage: pixel
// Two colour: a pixel whose luminance (of its straight colour when PMA) is
// below the threshold becomes the dark colour, any other the bright one
// (each premultiplied by its own alpha when PMA).
// c0.xyz: the luminance weights, c0.w: the threshold 0..255 / 255; c1: the
// dark colour; c2: the bright colour. Point sampling.
#include "FilterBytes.glsl"

void main() {
  ivec4 p = ToBytes(texture(Texture0, v_TEXCOORD0));
#if PMA
  int y = Luma(Straighten(p), LumaWeights(c[0]));
#else
  int y = Luma(p.rgb, LumaWeights(c[0]));
#endif
  // The threshold in 1/4096 units, rounded back from its fraction of 255
  // (kept within int range: past 255 every pixel is dark anyway).
  float limit = floor(clamp(c[0].w * 255.0, -600.0, 600.0) * 4096.0 + 0.5);
  WriteBytes(float(y) < limit ? ColourBytes(c[1], PMA != 0) : ColourBytes(c[2], PMA != 0));
}

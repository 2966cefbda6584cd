// Stage: pixel
// Gradient map: the pixel's luminance (of its straight colour when PMA),
// 0..254 after >> 12, picks entry Y of 256 taken along the gradient graph's
// first row, entry i at x = i x width >> 8 (entry 255 - i with REVERSE); the
// entry's colour is premultiplied by its own alpha when PMA. The gradient
// graph in texture 1 fills its texture from the left.
// c0.xyz: the luminance weights. Point sampling.
#include "FilterBytes.glsl"
uniform sampler2D Texture1;

void main() {
  ivec4 p = ToBytes(texture(Texture0, v_TEXCOORD0));
#if PMA
  int y = Luma(Straighten(p), LumaWeights(c[0])) >> 12;
#else
  int y = Luma(p.rgb, LumaWeights(c[0])) >> 12;
#endif
  int entry = clamp(y, 0, 255);
#if REVERSE
  entry = 255 - entry;
#endif
  int width = textureSize(Texture1, 0).x;
  ivec4 colour = ToBytes(texelFetch(Texture1, ivec2((entry * width) >> 8, 0), 0));
#if PMA
  colour.rgb = Premultiply(colour.rgb, colour.a);
#endif
  WriteBytes(colour);
}

// Stage: pixel
// Monochrome: every colour channel becomes the pixel's luminance plus a
// tint offset per channel, in 1/4096 units, truncated; alpha is kept.
// c0.xyz: the luminance weights; c1.x = Cr x 1.402, c1.z = Cb x 1.772. The
// green offset, -0.34414 Cb - 0.71414 Cr, is worked out here from Cb and Cr
// themselves. Point sampling.
#include "FilterBytes.glsl"

void main() {
  ivec4 p = ToBytes(texture(Texture0, v_TEXCOORD0));
  int y = Luma(p.rgb, LumaWeights(c[0]));
  float cr = c[1].x / 1.402;
  float cb = c[1].z / 1.772;
  int redOffset = int(c[1].x * 255.0 * 4096.0);
  int greenOffset = int((-cb * 0.34414 - cr * 0.71414) * 255.0 * 4096.0);
  int blueOffset = int(c[1].z * 255.0 * 4096.0);
  WriteBytes(ivec4(ClampByte((y + redOffset) >> 12), ClampByte((y + greenOffset) >> 12),
                   ClampByte((y + blueOffset) >> 12), p.a));
}

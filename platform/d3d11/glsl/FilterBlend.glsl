// Stage: pixel
// The basic graph blends: the source (texture 0) combined with the blend
// graph (texture 1) by blend type TYPE (0 normal, 2 multiply, 3 difference,
// 4 add, 5 screen, 6 overlay, 7 dodge, 8 burn, 9 darken, 10 lighten, 11 soft
// light, 12 hard light, 13 exclusion, 14 normal with alpha, 15 add with
// alpha, 16 multiply alpha only), in the CPU blends' integer arithmetic.
// The colour types mix the blended colour into the source by the blend
// graph's alpha times the ratio and keep the source's alpha; the alpha
// types compose alpha too, and a pixel that ends with no weight is
// transparent black. With PMA both images are straightened first and the
// result premultiplied by its alpha.
// c0.x: the blend ratio 0..1. Linear sampling at texel centres.
#include "FilterBytes.glsl"
in vec2 v_TEXCOORD1;
uniform sampler2D Texture1;

int Blend(int s, int d) {
#if TYPE == 0
  return d;
#elif TYPE == 2
  return (s * d) >> 8;
#elif TYPE == 3
  return max(s - d, 0);
#elif TYPE == 4
  return min(s + d, 255);
#elif TYPE == 5
  return 255 - (((255 - d) * (255 - s)) >> 8);
#elif TYPE == 6
  if (s < 128) return (2 * s * d) >> 8;
  return ClampByte(((2 * ((256 - d) * s + 256 * d)) >> 8) - 255);
#elif TYPE == 7
  if (d == 255) return 255;
  return min(s * 256 / (255 - d), 255);
#elif TYPE == 8
  // (s - 255) x 256 is never positive: divided rounding towards zero.
  return max(255 - ((255 - s) * 256) / (d + 1), 0);
#elif TYPE == 9
  return min(s, d);
#elif TYPE == 10
  return max(s, d);
#elif TYPE == 11
  float dn = float(d) / 255.0;
  float e = d < 128 ? 2.0 * (1.0 - dn) : 0.5 / dn;
  float v = s == 0 ? 0.0 : exp2(log2(float(s) / 255.0) * e) * 255.0;
  return v <= 0.0 ? 0 : v >= 255.0 ? 255 : int(v);
#elif TYPE == 12
  if (d < 128) return (2 * s * d) >> 8;
  return ClampByte(((2 * ((256 - d) * s + 256 * d)) >> 8) - 255);
#elif TYPE == 13
  return ClampByte((2 * ((128 - d) * s + 128 * d)) >> 8);
#else
  return s;
#endif
}

void main() {
  ivec4 sp = ToBytes(texture(Texture0, v_TEXCOORD0));
  ivec4 bp = ToBytes(texture(Texture1, v_TEXCOORD1));
#if PMA
  ivec3 s = Straighten(sp);
  ivec3 d = Straighten(bp);
#else
  ivec3 s = sp.rgb;
  ivec3 d = bp.rgb;
#endif
  int sA = sp.a;
  int dA = bp.a;
  int ratio = int(c[0].x * 256.0);
  ivec3 colour;
  int alpha;
#if TYPE == 14
  int ka = (dA * ratio) >> 8;
  int kb = 256 - ka;
  int w = sA * kb + ka * 256;
  if (w == 0) {
    o_Target0 = vec4(0.0);
    return;
  }
  colour = (s * sA * kb + d * ka * 256) / w;
  alpha = w >> 8;
#elif TYPE == 15
  int ka = (dA * ratio) >> 8;
  int w = ((256 - ka) * sA + ka * 256) >> 8;
  if (w == 0) {
    o_Target0 = vec4(0.0);
    return;
  }
  colour = min((d * ka + s * sA) / w, ivec3(255));
  alpha = ClampByte(w);
#elif TYPE == 16
  colour = s;
  alpha = ClampByte((sA * 65536 + (((sA * dA) >> 8) - sA) * ratio * 255) >> 16);
#else
  int k = dA * ratio;
  for (int i = 0; i < 3; ++i) colour[i] = (s[i] * 65536 + (Blend(s[i], d[i]) - s[i]) * k) >> 16;
  alpha = sA;
#endif
  colour = clamp(colour, 0, 255);
#if PMA
  colour = Premultiply(colour, alpha);
#endif
  WriteBytes(ivec4(colour, alpha));
}

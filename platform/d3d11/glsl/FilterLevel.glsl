// Stage: pixel
// Level: each colour channel (straight when PMA, premultiplied again by the
// kept alpha) is mapped through the input range, the gamma curve and the
// output range: q = (c - lo) x 256 / (hi - lo) picks entry q of the curve
// (the first entry below the range, the last above it; an empty range is a
// step at lo), and the entry v becomes (v x (outHi - outLo) + outLo x 256)
// >> 8. The curve is the 256 x 1 lookup graph in texture 1, whose entry i
// is read exactly at texel i (the graph fills its texture from the left).
// c0 = (input min, 1 / (input max - input min), output min, output max),
// all 0..1.
#include "FilterBytes.glsl"
uniform sampler2D Texture1;

int Curve(int index) { return ToBytes(texelFetch(Texture1, ivec2(index, 0), 0)).r; }

int Level(int value, int lo, int range, int outLo, int outRange) {
  int v;
  if (range == 0) {
    v = value < lo ? Curve(0) : Curve(255);
  } else if (value < lo) {
    v = Curve(0);
  } else {
    v = Curve(min(255, (value - lo) * 256 / range));
  }
  return ClampByte((v * outRange + outLo * 256) >> 8);
}

void main() {
  ivec4 p = ToBytes(texture(Texture0, v_TEXCOORD0));
#if PMA
  ivec3 colour = Straighten(p);
#else
  ivec3 colour = p.rgb;
#endif
  int lo = int(c[0].x * 255.0);
  // The input maximum is rebuilt from the reciprocal of the range (1 / 0
  // is infinite: an empty range); rounding keeps a whole byte whole.
  float high = c[0].x + 1.0 / c[0].y;
  int range = max(0, int(floor(high * 255.0 + 0.5)) - lo);
  int outLo = int(c[0].z * 255.0);
  int outRange = int(c[0].w * 255.0) - outLo;
  ivec3 result = ivec3(Level(colour.r, lo, range, outLo, outRange), Level(colour.g, lo, range, outLo, outRange),
                       Level(colour.b, lo, range, outLo, outRange));
#if PMA
  result = Premultiply(result, p.a);
#endif
  WriteBytes(ivec4(result, p.a));
}

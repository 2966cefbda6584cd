// Stage: pixel
// Brightness scale: the lightness range min..max is stretched to 0..255
// ((L - min) x (1044480 / (max - min)) >> 12, clamped), keeping the pixel's
// hue and saturation; of the straight colour when PMA, premultiplied again
// by the kept alpha. c0 = (min / 255, 255 / (max - min)). Point sampling.
#include "FilterBytes.glsl"
#include "FilterHsl.glsl"

void main() {
  ivec4 p = ToBytes(texture(Texture0, v_TEXCOORD0));
#if PMA
  ivec3 colour = Straighten(p);
#else
  ivec3 colour = p.rgb;
#endif
  int minimum = int(floor(c[0].x * 255.0 + 0.5));
  int spread = max(1, int(floor(255.0 / c[0].y + 0.5)));
  int scale = 1044480 / spread;
  Hsl m = Measure(colour);
  int lifted = (m.lightness - minimum) * scale;
  int l = lifted < 0 ? 0 : ClampByte(lifted >> 12);
  ivec3 pure = ivec3(0);
  if (m.maxValue != m.minValue) {
    ivec3 d = Distances(colour, m);
    if (colour.r == m.maxValue) {
      pure.r = 255;
      if (d.b - d.g > 0) pure.g = d.b - d.g; else pure.b = d.g - d.b;
    } else if (colour.g == m.maxValue) {
      pure.g = 255;
      if (d.r - d.b > 0) pure.b = d.r - d.b; else pure.r = d.b - d.r;
    } else {
      pure.b = 255;
      if (d.g - d.r > 0) pure.r = d.g - d.r; else pure.g = d.r - d.g;
    }
  }
  ivec3 result = Finish3(pure, m.saturation, l);
#if PMA
  result = Premultiply(result, p.a);
#endif
  WriteBytes(ivec4(result, p.a));
}

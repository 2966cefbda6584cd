// Stage: pixel
// Hue, saturation and brightness: each channel is first moved towards 255
// (brightness above 0) or towards 0 (below), then the pixel's hue is turned
// by the hue offset (HLOCK 0) or replaced by it (HLOCK 1), its saturation
// scaled by the factor (capped at full) and its lightness kept; of the
// straight colour when PMA, premultiplied again by the kept alpha.
// c0 = (hue in sixths of a turn, saturation factor - 1 (x 5 above 0),
// brightness, 0). Point sampling.
#include "FilterBytes.glsl"
#include "FilterHsl.glsl"

void main() {
  ivec4 p = ToBytes(texture(Texture0, v_TEXCOORD0));
#if PMA
  ivec3 colour = Straighten(p);
#else
  ivec3 colour = p.rgb;
#endif
  int hueOffset = int(c[0].x * 256.0);
#if HLOCK
  if (hueOffset == 1536) hueOffset = 0;
#endif
  int factor = int(c[0].y * 256.0) + 256;
  int brightness = int(clamp(c[0].z * 256.0, -65536.0, 65536.0));
  for (int k = 0; k < 3; ++k) {
    int v = colour[k];
    v = brightness > 0 ? v + (((255 - v) * brightness) >> 8) : (v * (brightness + 256)) >> 8;
    colour[k] = ClampByte(v);
  }
  Hsl m = Measure(colour);
#if HLOCK
  int hue = hueOffset;
#else
  int own = 0;
  if (m.maxValue != m.minValue) {
    ivec3 d = Distances(colour, m);
    if (colour.r == m.maxValue) {
      own = d.b - d.g;
    } else if (colour.g == m.maxValue) {
      own = d.r - d.b + 512;
    } else {
      own = d.g - d.r + 1024;
    }
    if (own < 0) own += 1536;
  }
  int hue = own + hueOffset;
  if (hue < 0) {
    hue += 1536;
  } else if (hue >= 1536) {
    hue -= 1536;
  }
#endif
  int saturation = min(256, (factor * m.saturation) >> 8);
  ivec3 result = Finish3(PureColor(hue), saturation, m.lightness);
#if PMA
  result = Premultiply(result, p.a);
#endif
  WriteBytes(ivec4(result, p.a));
}

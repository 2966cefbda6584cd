// Stage: pixel
// Hue, saturation and brightness: each channel is first moved towards 255
// (brightness above 0) or towards 0 (below), then the pixel's hue is turned
// by the hue offset (HLOCK 0) or replaced by it (HLOCK 1), its saturation
// scaled by the factor (capped at full) and its lightness kept; of the
// straight colour when PMA, premultiplied again by the kept alpha.
// c0 = (hue in sixths of a turn, saturation factor - 1 (x 5 above 0),
// brightness, 0). Point sampling.
//
// STEP 0 (or none) does it all in one pass. The Direct3D 9 back end splits
// the turning filter in two passes through an 8-bit work target, both with
// the same constants:
// - STEP 1 brightens and measures, and writes the model as bytes: red the
//   hue / 6 rounded (0..255, 256 wrapping to 0), green the spread max - min,
//   blue the largest channel max, alpha the pixel's alpha. Max and min give
//   the lightness and the saturation exactly as the CPU finds them; only the
//   hue loses precision, by at most 3 of 1536.
// - STEP 2 reads those bytes back, turns the hue, scales the saturation and
//   rebuilds the colour. A hue off by 3 moves a channel of the pure colour by
//   at most 3, and desaturating and lighting never widen a difference, so
//   the result stays within 3 of the one-pass filter's on every channel.
#include "FilterBytes.glsl"
#include "FilterHsl.glsl"

#ifndef STEP
#define STEP 0
#endif

int HueOffset() {
  int offset = int(c[0].x * 256.0);
#if HLOCK
  if (offset == 1536) offset = 0;
#endif
  return offset;
}

// The brightness step, on each channel before the model measures them.
ivec3 Brighten(ivec3 colour) {
  int brightness = int(clamp(c[0].z * 256.0, -65536.0, 65536.0));
  for (int k = 0; k < 3; ++k) {
    int v = colour[k];
    v = brightness > 0 ? v + (((255 - v) * brightness) >> 8) : (v * (brightness + 256)) >> 8;
    colour[k] = ClampByte(v);
  }
  return colour;
}

// The pixel's own hue 0..1535; 0 for a grey.
int OwnHue(ivec3 colour, Hsl m) {
  if (m.maxValue == m.minValue) return 0;
  ivec3 d = Distances(colour, m);
  int own;
  if (colour.r == m.maxValue) {
    own = d.b - d.g;
  } else if (colour.g == m.maxValue) {
    own = d.r - d.b + 512;
  } else {
    own = d.g - d.r + 1024;
  }
  return own < 0 ? own + 1536 : own;
}

// The finished colour of a pixel with own hue `own` and measures m: the hue
// turned or set, the saturation scaled.
ivec3 Rebuild(int own, Hsl m) {
  int offset = HueOffset();
#if HLOCK
  int hue = offset;
#else
  int hue = own + offset;
  if (hue < 0) {
    hue += 1536;
  } else if (hue >= 1536) {
    hue -= 1536;
  }
#endif
  int factor = int(c[0].y * 256.0) + 256;
  int saturation = min(256, (factor * m.saturation) >> 8);
  return Finish3(PureColor(hue), saturation, m.lightness);
}

// Writes a finished colour with the pixel's alpha, premultiplied when PMA.
void Emit(ivec3 result, int alpha) {
#if PMA
  result = Premultiply(result, alpha);
#endif
  WriteBytes(ivec4(result, alpha));
}

void main() {
  ivec4 p = ToBytes(texture(Texture0, v_TEXCOORD0));
#if STEP == 2
  // The model's bytes back: max and min as measured, the hue to within 3.
  Emit(Rebuild(p.r * 6, FromExtremes(p.b, max(0, p.b - p.g))), p.a);
#else
#if PMA
  ivec3 colour = Brighten(Straighten(p));
#else
  ivec3 colour = Brighten(p.rgb);
#endif
  Hsl m = Measure(colour);
#if STEP == 1
  int hueByte = (OwnHue(colour, m) + 3) / 6;
  WriteBytes(ivec4(hueByte == 256 ? 0 : hueByte, m.maxValue - m.minValue, m.maxValue, p.a));
#else
  Emit(Rebuild(OwnHue(colour, m), m), p.a);
#endif
#endif
}

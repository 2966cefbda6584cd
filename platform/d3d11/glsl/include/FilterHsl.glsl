// The integer hue, saturation and lightness model of the hue/saturation/
// brightness and brightness scale filters, on channels 0..255: lightness
// (max + min) >> 1, saturation in 1/256, hue in 1/256 of a sixth of the
// circle (0..1535). Every division is of non-negative ints, as on the CPU.

struct Hsl {
  int maxValue, minValue, lightness, saturation;
};

// The model of a pixel whose largest channel is maxValue and smallest
// minValue.
Hsl FromExtremes(int maxValue, int minValue) {
  Hsl m;
  m.maxValue = maxValue;
  m.minValue = minValue;
  m.lightness = (maxValue + minValue) >> 1;
  m.saturation = 0;
  if (maxValue != minValue) {
    int divisor = m.lightness <= 128 ? maxValue + minValue : 512 - maxValue - minValue;
    m.saturation = (maxValue - minValue) * 256 / divisor;
  }
  return m;
}

Hsl Measure(ivec3 rgb) { return FromExtremes(max(rgb.r, max(rgb.g, rgb.b)), min(rgb.r, min(rgb.g, rgb.b))); }

// How far each channel stands below the largest, in 1/256 of the spread
// (max - min, not 0).
ivec3 Distances(ivec3 rgb, Hsl m) { return (ivec3(m.maxValue) - rgb) * 256 / (m.maxValue - m.minValue); }

// The pure colour of a hue 0..1535.
ivec3 PureColor(int hue) {
  int f = hue & 255;
  if (hue < 256) return ivec3(255, f, 0);
  if (hue < 512) return ivec3(255 - f, 255, 0);
  if (hue < 768) return ivec3(0, 255, f);
  if (hue < 1024) return ivec3(0, 255 - f, 255);
  if (hue < 1280) return ivec3(f, 0, 255);
  return ivec3(255, 0, 255 - f);
}

// A channel of a pure colour desaturated by s and given lightness l
// (>> on a negative int floors, as on the CPU).
int Finish(int p, int s, int l) {
  int q = p + (((128 - p) * (256 - s)) >> 8);
  int v = l <= 128 ? (2 * l * q) >> 8 : q + (((255 - q) * (l - 128) * 2) >> 8);
  return ClampByte(v);
}
ivec3 Finish3(ivec3 pure, int s, int l) {
  return ivec3(Finish(pure.r, s, l), Finish(pure.g, s, l), Finish(pure.b, s, l));
}

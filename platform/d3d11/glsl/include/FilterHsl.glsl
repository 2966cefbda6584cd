// The integer hue, saturation and lightness model of the hue/saturation/
// brightness and brightness scale filters, on channels 0..255: lightness
// (max + min) >> 1, saturation in 1/256, hue in 1/256 of a sixth of the
// circle (0..1535). Every division is of non-negative ints, as on the CPU.

struct Hsl {
  int maxValue, minValue, lightness, saturation;
};

Hsl Measure(ivec3 c) {
  Hsl m;
  m.maxValue = max(c.r, max(c.g, c.b));
  m.minValue = min(c.r, min(c.g, c.b));
  m.lightness = (m.maxValue + m.minValue) >> 1;
  m.saturation = 0;
  if (m.maxValue != m.minValue) {
    int divisor = m.lightness <= 128 ? m.maxValue + m.minValue : 512 - m.maxValue - m.minValue;
    m.saturation = (m.maxValue - m.minValue) * 256 / divisor;
  }
  return m;
}

// How far each channel stands below the largest, in 1/256 of the spread
// (max - min, not 0).
ivec3 Distances(ivec3 c, Hsl m) { return (ivec3(m.maxValue) - c) * 256 / (m.maxValue - m.minValue); }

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

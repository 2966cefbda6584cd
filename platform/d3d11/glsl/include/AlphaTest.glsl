// Whether a pixel of this alpha passes the alpha test of the pixel
// constants: reference / 255 in AlphaTestValues.y, the comparison in
// AlphaTestFlags.x when the test is a custom one, else "greater".
bool PassesAlphaTest(float alpha) {
  int value = int(floor(clamp(alpha, 0.0, 1.0) * 255.0 + 0.5));
  int reference = int(floor(AlphaTestValues.y * 255.0 + 0.5));
#if CUSTOM_ALPHA_TEST
  switch (AlphaTestFlags.x) {
    case 1: return false;
    case 2: return value < reference;
    case 3: return value == reference;
    case 4: return value <= reference;
    case 5: return value > reference;
    case 6: return value != reference;
    case 7: return value >= reference;
    default: return true;
  }
#else
  return value > reference;
#endif
}

// How much of a vertex's colour the fog leaves (1 all, 0 none) at a
// view-space depth, by FOG_KIND: 0 no fog, 1 exponential, 2 squared
// exponential, 3 linear. fog: (linear offset, linear slope, density, -).
float FogFactor(float depth, vec4 fog) {
#if FOG_KIND == 1
  return exp(-depth * fog.z);
#elif FOG_KIND == 2
  return exp(-(depth * fog.z) * (depth * fog.z));
#elif FOG_KIND == 3
  return clamp(fog.x + depth * fog.y, 0.0, 1.0);
#else
  return 1.0;
#endif
}

// One light's share of the diffuse, specular and ambient sums at view-space
// point P with normal N: kind 1 point, 2 spot, 3 directional. The light
// records are 7 vectors each in LIGHT_CONSTANTS, which the including
// program names (its common constants).
void AddLight(int i, int kind, vec3 P, vec3 N, inout vec3 diffuse, inout vec3 specular, inout vec3 ambient) {
  int at = 7 * i;
  vec3 L;
  float attenuation = 1.0;
  if (kind == 3) {
    L = normalize(-LIGHT_CONSTANTS[at + 2].xyz);
  } else {
    vec3 toLight = LIGHT_CONSTANTS[at + 1].xyz - P;
    float d2 = dot(toLight, toLight);
    if (d2 > LIGHT_CONSTANTS[at + 1].w) return;
    float d = sqrt(d2);
    L = d > 0.0 ? toLight / d : vec3(0.0, 0.0, 1.0);
    vec3 a = LIGHT_CONSTANTS[at + 6].xyz;
    float denominator = a.x + a.y * d + a.z * d2;
    attenuation = denominator > 0.0 ? 1.0 / denominator : 1.0;
    if (kind == 2) {
      float rho = dot(-L, normalize(LIGHT_CONSTANTS[at + 2].xyz));
      float cosHalfPhi = LIGHT_CONSTANTS[at + 3].w;
      float spot = rho <= cosHalfPhi ? 0.0
                                     : pow(clamp((rho - cosHalfPhi) * LIGHT_CONSTANTS[at + 4].w, 0.0, 1.0), LIGHT_CONSTANTS[at + 2].w);
      attenuation *= spot;
    }
  }
  ambient += LIGHT_CONSTANTS[at + 5].rgb * attenuation;
  float NdotL = dot(N, L);
  if (NdotL > 0.0) {
    diffuse += LIGHT_CONSTANTS[at + 3].rgb * NdotL * attenuation;
#if SPECULAR
    vec3 H = normalize(L - normalize(P));
    specular += LIGHT_CONSTANTS[at + 4].rgb * pow(max(dot(N, H), 0.0), LIGHT_CONSTANTS[kMaterialPower].x) * attenuation;
#endif
  }
}

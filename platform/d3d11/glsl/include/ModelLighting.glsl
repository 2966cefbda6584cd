// One light of the common constants (seven vectors each in LIGHT_CONSTANTS,
// which the including program names) at view-space point P: kind 1 point,
// 2 spot, 3 directional. LightVector gives the direction to the light and
// its attenuation (0 outside a point or spot light's range);
// AddLightTerms adds its diffuse and, when specular is on, its specular
// share for normal N. The ambient share is the light's ambient times the
// attenuation.
float LightVector(int i, int kind, vec3 P, out vec3 L) {
  int at = 7 * i;
  if (kind == 3) {
    vec3 direction = LIGHT_CONSTANTS[at + 2].xyz;
    L = dot(direction, direction) > 0.0 ? normalize(-direction) : vec3(0.0, 0.0, 1.0);
    return 1.0;
  }
  vec3 toLight = LIGHT_CONSTANTS[at + 1].xyz - P;
  float d2 = dot(toLight, toLight);
  float d = sqrt(d2);
  L = d > 0.0 ? toLight / d : vec3(0.0, 0.0, 1.0);
  if (d2 > LIGHT_CONSTANTS[at + 1].w) return 0.0;
  vec3 a = LIGHT_CONSTANTS[at + 6].xyz;
  float denominator = a.x + a.y * d + a.z * d2;
  float attenuation = denominator > 0.0 ? 1.0 / denominator : 1.0;
  if (kind == 2) {
    vec3 axis = LIGHT_CONSTANTS[at + 2].xyz;
    float rho = dot(-L, dot(axis, axis) > 0.0 ? normalize(axis) : vec3(0.0, 0.0, 1.0));
    float cosHalfPhi = LIGHT_CONSTANTS[at + 3].w;
    attenuation *= rho <= cosHalfPhi
                       ? 0.0
                       : pow(clamp((rho - cosHalfPhi) * LIGHT_CONSTANTS[at + 4].w, 0.0, 1.0), LIGHT_CONSTANTS[at + 2].w);
  }
  return attenuation;
}

// The specular highlight's strength (0..1) of a light from direction L.
float HighlightOf(vec3 L, vec3 N, vec3 P) {
  vec3 eye = dot(P, P) > 0.0 ? normalize(P) : vec3(0.0, 0.0, 1.0);
  vec3 H = L - eye;
  H = dot(H, H) > 0.0 ? normalize(H) : N;
  return pow(max(dot(N, H), 0.0), LIGHT_CONSTANTS[45].x);
}

void AddLightTerms(int i, vec3 L, float attenuation, vec3 N, vec3 P, bool specularOn, inout vec3 diffuse,
                   inout vec3 specular) {
  int at = 7 * i;
  float NdotL = dot(N, L);
  if (NdotL <= 0.0 || attenuation <= 0.0) return;
  diffuse += LIGHT_CONSTANTS[at + 3].rgb * NdotL * attenuation;
  if (specularOn) specular += LIGHT_CONSTANTS[at + 4].rgb * HighlightOf(L, N, P) * attenuation;
}

// Stage: pixel
// The model pixel programs of ordinary and toon type 2 materials. MODE: 0
// unlit (also the outline), 1 lit per vertex (without BUMP the vertex
// program's sums; with BUMP the three slots of LIGHT_CLASS0..2, 0 empty, 1
// point or spot, 2 directional, lit here with the normal map of texture 1),
// 2 lit per pixel by the first LIGHT_COUNT light slots, their kinds read
// from the constants, 3 the depth of a shadow map. The texel of texture 0 meets the lit colour;
// SECOND_TEXTURE 1..4 first lays the second texture (texture 7, second
// coordinates) over it: 1 by its alpha, 2 added, 3 multiplied, 4 multiplied
// twice over. The specular term is tinted by the specular map (texture 2).
// SHADOW: each light's diffuse and specular share is dropped where a shadow
// map (textures 8..10) holds a nearer depth. Then the factor colour's alpha,
// the multiplied alpha, the fog, the alpha test and the add colour.
//
// MATERIAL 1 and 2 are the toon types. Their shading comes from the diffuse
// gradation ramp (texture 3, lit at its top row, unlit at its bottom)
// looked up by the largest N . L of the lights (1 unlit, 0 in a shadow).
// Type 1 without TOON_GRADATION lights the material by the lights' colours
// times the ramp, in place of N . L; with it (the gradation multiplies) the
// lit colour is the ordinary one and the ramp multiplies it; with
// TOON_SPECULAR the specular term is the specular ramp (texture 4) at the
// strongest highlight times the lights' specular colours. Type 2 lights the
// material by the lights' colours without N . L and multiplies by the ramp
// after the sphere map (texture 5, looked up by the view-space normal):
// SPHERE 1 multiplies by it, SPHERE 2 adds it; its specular term comes
// after the ramp. Lit per vertex without BUMP, toon lights are lit again
// here by class (a point light for class 1), the normal coming from the
// vertex program. Drawn into a shadow map, only a multiplying sphere map
// changes anything: its alpha takes part in the alpha test.
#define VARYING in
#include "ModelVaryings.glsl"

layout(std140) uniform PsConstants0 {
  vec4 PsCommon[48];
};
layout(std140) uniform PsConstants1 {
  vec4 FactorColor;
  vec4 AlphaTestValues;   // x: multiply the colour by the alpha, y: reference / 255
  ivec4 AlphaTestFlags;   // x: comparison
  vec4 IgnoreFlags;
  vec4 AddColor;
};
// Per shadow map two vectors: x the depth bias.
layout(std140) uniform PsConstants2 {
  vec4 ShadowParams[6];
};

uniform sampler2D Texture0;
#if BUMP
uniform sampler2D Texture1;
#endif
uniform sampler2D Texture2;
#if SECOND_TEXTURE
uniform sampler2D Texture7;
#endif
#if MATERIAL != 0
uniform sampler2D Texture3;
#endif
#if MATERIAL == 1 && TOON_SPECULAR
uniform sampler2D Texture4;
#endif
#if MATERIAL == 2 && SPHERE
uniform sampler2D Texture5;
#endif
#if SHADOW && (MODE == 1 || MODE == 2)
uniform sampler2D Texture8;
uniform sampler2D Texture9;
uniform sampler2D Texture10;
#endif
out vec4 o_Target0;

const int kGlobalAmbient = 44;
const int kFogColor = 47;

#include "AlphaTest.glsl"

#if MODE == 1 || MODE == 2
#define LIGHT_CONSTANTS PsCommon
#include "ModelLighting.glsl"
#endif

#if SHADOW && (MODE == 1 || MODE == 2)
// 0 where shadow map `map` keeps a depth nearer than this point's (less its
// bias), else 1. Points outside the map are lit.
float ShadowOf(sampler2D map, vec4 position, float bias) {
  if (position.w <= 0.0) return 1.0;
  vec3 p = position.xyz / position.w;
  vec2 uv = vec2(p.x * 0.5 + 0.5, 0.5 - p.y * 0.5);
  if (any(lessThan(uv, vec2(0.0))) || any(greaterThan(uv, vec2(1.0)))) return 1.0;
  return p.z - bias > texture(map, uv).r ? 0.0 : 1.0;
}

float Shadow() {
  return ShadowOf(Texture8, v_SHADOWPOS0, ShadowParams[0].x) * ShadowOf(Texture9, v_SHADOWPOS1, ShadowParams[2].x) *
         ShadowOf(Texture10, v_SHADOWPOS2, ShadowParams[4].x);
}
#else
float Shadow() { return 1.0; }
#endif

#if (MODE == 1 || MODE == 2)
vec3 SurfaceNormal() {
  vec3 N = dot(v_VIEWNORMAL, v_VIEWNORMAL) > 0.0 ? normalize(v_VIEWNORMAL) : vec3(0.0);
#if BUMP
  vec3 n = texture(Texture1, v_TEXCOORD0).rgb * 2.0 - 1.0;
  vec3 bumped = v_VIEWTANGENT * n.x + v_VIEWBINORMAL * n.y + N * n.z;
  N = dot(bumped, bumped) > 0.0 ? normalize(bumped) : N;
#endif
  return N;
}
#endif

#if MATERIAL != 0
// The diffuse gradation ramp at light strength t.
vec3 ToonRamp(float t) { return texture(Texture3, vec2(0.5, 1.0 - clamp(t, 0.0, 1.0))).rgb; }
#endif

#if MATERIAL == 2 && SPHERE && MODE != 3
vec3 ToonSphereNormal() {
#if MODE == 1 || MODE == 2
  return SurfaceNormal();
#else
  return vec3(0.0, 0.0, -1.0);
#endif
}
#endif

#if MODE == 1 || MODE == 2
// Light i of the device lit per pixel at P: false when its slot holds no
// kind known here; else its direction L and attenuation, with its ambient
// share added.
bool PixelLight(int i, vec3 P, out vec3 L, out float attenuation, inout vec3 ambient) {
  int kind = floatBitsToInt(PsCommon[7 * i].x);
  if (kind < 1 || kind > 3) return false;
  attenuation = LightVector(i, kind, P, L);
  ambient += PsCommon[7 * i + 5].rgb * attenuation;
  return true;
}

// A light vector the vertex program passed on: its direction, or the
// camera's axis where it came out as nothing.
vec3 PassedDirection(vec4 v) { return dot(v.xyz, v.xyz) > 0.0 ? normalize(v.xyz) : vec3(0.0, 0.0, 1.0); }
#endif

void main() {
  vec4 texel = texture(Texture0, v_TEXCOORD0);
#if SECOND_TEXTURE
  vec4 second = texture(Texture7, v_TEXCOORD1);
#if SECOND_TEXTURE == 1
  texel.rgb = mix(texel.rgb, second.rgb, second.a);
#elif SECOND_TEXTURE == 2
  texel.rgb = clamp(texel.rgb + second.rgb, 0.0, 1.0);
#elif SECOND_TEXTURE == 3
  texel.rgb = texel.rgb * second.rgb;
#else
  texel.rgb = clamp(texel.rgb * second.rgb * 2.0, 0.0, 1.0);
#endif
#endif
#if MODE == 3
  float shadowAlpha = texel.a * v_COLOR0.a * FactorColor.a;
#if MATERIAL == 2 && SPHERE == 1
  // A multiplying sphere map takes part in the alpha the shadow is cut by;
  // without a normal here it is read straight on.
  shadowAlpha *= texture(Texture5, vec2(0.5, 0.5)).a;
#endif
  if (!PassesAlphaTest(shadowAlpha)) discard;
  o_Target0 = vec4(v_DEPTH, v_DEPTH, v_DEPTH, 1.0);
#else
#if MODE == 0
  vec4 lit = v_COLOR0;
  vec3 specularColour = vec3(0.0);
#else
  float shadow = Shadow();
  float diffuseShadow = shadow;
  vec3 ambient = vec3(0.0);
  vec3 diffuse = vec3(0.0);
  vec3 specular = vec3(0.0);
  bool specularOn = v_SPECULAR > 0.5;
#if MATERIAL != 0
  // Toon: per light its colour, its N . L share and its highlight.
  vec3 N = SurfaceNormal();
  vec3 lightColour = vec3(0.0);
  vec3 specularLight = vec3(0.0);
  float strongest = 0.0;
  float highlight = 0.0;
#if MODE == 1
  ambient = v_LIGHTAMBIENT;
  const int classes[3] = int[3](LIGHT_CLASS0, LIGHT_CLASS1, LIGHT_CLASS2);
#if BUMP
  vec4 vectors[3] = vec4[3](v_LIGHTVECTOR0, v_LIGHTVECTOR1, v_LIGHTVECTOR2);
#endif
  for (int i = 0; i < 3; ++i) {
    if (classes[i] == 0) continue;
#if BUMP
    vec3 L = PassedDirection(vectors[i]);
    float attenuation = vectors[i].w;
#else
    vec3 L;
    float attenuation = LightVector(i, classes[i] == 2 ? 3 : 1, v_VIEWPOSITION, L);
#endif
#else
  for (int i = 0; i < LIGHT_COUNT; ++i) {
    vec3 L;
    float attenuation;
    if (!PixelLight(i, v_VIEWPOSITION, L, attenuation, ambient)) continue;
#endif
    lightColour += PsCommon[7 * i + 3].rgb * attenuation;
    float facing = clamp(dot(N, L), 0.0, 1.0) * attenuation;
    strongest = max(strongest, facing);
    if (facing > 0.0 && specularOn) {
      specularLight += PsCommon[7 * i + 4].rgb * attenuation;
      highlight = max(highlight, HighlightOf(L, N, v_VIEWPOSITION) * attenuation);
    }
    AddLightTerms(i, L, attenuation, N, v_VIEWPOSITION, specularOn, diffuse, specular);
  }
  float toonLight = strongest * shadow;
#if MATERIAL == 2 || !TOON_GRADATION
  // The ramp takes the place of N . L and of the shadow.
  diffuse = lightColour;
  diffuseShadow = 1.0;
#endif
#if MATERIAL == 1 && !TOON_GRADATION
  diffuse *= ToonRamp(toonLight);
#endif
#elif MODE == 1 && !BUMP
  ambient = v_LIGHTAMBIENT;
  diffuse = v_LIGHTDIFFUSE;
  specular = v_LIGHTSPECULAR;
#elif MODE == 1
  vec3 N = SurfaceNormal();
  ambient = v_LIGHTAMBIENT;
  const int classes[3] = int[3](LIGHT_CLASS0, LIGHT_CLASS1, LIGHT_CLASS2);
  vec4 vectors[3] = vec4[3](v_LIGHTVECTOR0, v_LIGHTVECTOR1, v_LIGHTVECTOR2);
  for (int i = 0; i < 3; ++i) {
    if (classes[i] == 0) continue;
    vec3 L = PassedDirection(vectors[i]);
    AddLightTerms(i, L, vectors[i].w, N, v_VIEWPOSITION, specularOn, diffuse, specular);
  }
#else
  vec3 N = SurfaceNormal();
  for (int i = 0; i < LIGHT_COUNT; ++i) {
    vec3 L;
    float attenuation;
    if (!PixelLight(i, v_VIEWPOSITION, L, attenuation, ambient)) continue;
    AddLightTerms(i, L, attenuation, N, v_VIEWPOSITION, specularOn, diffuse, specular);
  }
#endif
  vec4 lit = vec4(clamp(PsCommon[kGlobalAmbient].rgb + ambient + diffuse * diffuseShadow * v_COLOR0.rgb, 0.0, 1.0),
                  v_COLOR0.a);
  vec3 specularColour = specularOn ? clamp(specular * shadow * v_COLOR1.rgb, 0.0, 1.0) : vec3(0.0);
#if MATERIAL == 1 && TOON_SPECULAR
  specularColour = specularOn ? clamp(texture(Texture4, vec2(0.5, 1.0 - clamp(highlight * shadow, 0.0, 1.0))).rgb *
                                          specularLight * v_COLOR1.rgb, 0.0, 1.0)
                              : vec3(0.0);
#endif
  specularColour *= texture(Texture2, v_TEXCOORD0).rgb;
#endif
#if MATERIAL != 0 && MODE == 0
  float toonLight = 1.0;
#endif
#if MATERIAL == 2
  vec3 colour = clamp(texel.rgb * lit.rgb, 0.0, 1.0);
  float alpha = texel.a * lit.a * FactorColor.a;
#if SPHERE
  vec3 sphereNormal = ToonSphereNormal();
  vec4 sphere = texture(Texture5, vec2(sphereNormal.x * 0.5 + 0.5, 0.5 - sphereNormal.y * 0.5));
#if SPHERE == 1
  colour *= sphere.rgb;
  alpha *= sphere.a;
#else
  colour = clamp(colour + sphere.rgb, 0.0, 1.0);
#endif
#endif
  colour *= ToonRamp(toonLight);
  colour = clamp(colour + specularColour, 0.0, 1.0);
#elif MATERIAL == 1
  vec3 colour = clamp(texel.rgb * lit.rgb, 0.0, 1.0);
#if MODE == 0 || TOON_GRADATION
  colour *= ToonRamp(toonLight);
#endif
  colour = clamp(colour + specularColour, 0.0, 1.0);
  float alpha = texel.a * lit.a * FactorColor.a;
#else
  vec3 colour = clamp(texel.rgb * lit.rgb + specularColour, 0.0, 1.0);
  float alpha = texel.a * lit.a * FactorColor.a;
#endif
  if (AlphaTestValues.x > 0.5) colour *= alpha;
  colour = mix(PsCommon[kFogColor].rgb, colour, clamp(v_FOG, 0.0, 1.0));
  if (!PassesAlphaTest(alpha)) discard;
  o_Target0 = vec4(clamp(colour + AddColor.rgb, 0.0, 1.0), alpha);
#endif
}

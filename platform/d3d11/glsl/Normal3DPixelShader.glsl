// Stage: pixel
// The Normal3D pixel programs. MODE: 0 unlit and 1 lit per vertex (the
// vertex program's colours), 2 lit per pixel with the LIGHT_COUNT slots of
// kinds LIGHT_KIND0.. (1 point, 2 spot, 3 directional, 0 empty), 3 the depth
// of a shadow map. The texel of texture 0 meets the colour as in the 2-D
// programs' KIND 0..6 (with the ignore-colour and ignore-texture-alpha
// constants), SPECULAR adds the specular colour, then the fog colour is laid
// over by the vertex program's factor. The alpha test is the 2-D programs'.
in vec4 v_COLOR0;
in vec4 v_COLOR1;
in vec2 v_TEXCOORD0;
in vec2 v_TEXCOORD1;
in vec3 v_VIEWPOSITION;
in vec3 v_VIEWNORMAL;
in float v_FOG;
in float v_DEPTH;

layout(std140) uniform PsConstants0 {
  vec4 PsCommon[48];
};
layout(std140) uniform PsConstants1 {
  vec4 FactorColor;
  vec4 AlphaTestValues;   // y: reference / 255
  ivec4 AlphaTestFlags;   // x: comparison
  vec4 IgnoreFlags;       // xyz: ignore colour, w: ignore texture alpha
  vec4 AddColor;
};

uniform sampler2D Texture0;
out vec4 o_Target0;

const int kGlobalAmbient = 44;
const int kMaterialPower = 45;
const int kFogColor = 47;

#include "AlphaTest.glsl"

#if MODE == 2
#define LIGHT_CONSTANTS PsCommon
#include "Lighting.glsl"
#endif

void main() {
  vec4 texel = texture(Texture0, v_TEXCOORD0);
  texel.rgb = mix(texel.rgb, vec3(1.0), IgnoreFlags.xyz);
  texel.a = mix(texel.a, 1.0, IgnoreFlags.w);
#if MODE == 3
  float shadowAlpha = texel.a * v_COLOR0.a;
  if (!PassesAlphaTest(shadowAlpha)) discard;
  o_Target0 = vec4(v_DEPTH, v_DEPTH, v_DEPTH, 1.0);
#else
#if MODE == 2
  vec3 N = dot(v_VIEWNORMAL, v_VIEWNORMAL) > 0.0 ? normalize(v_VIEWNORMAL) : vec3(0.0);
  vec3 diffuse = vec3(0.0);
  vec3 specular = vec3(0.0);
  vec3 ambient = vec3(0.0);
#if LIGHT_COUNT > 0 && LIGHT_KIND0 > 0
  AddLight(0, LIGHT_KIND0, v_VIEWPOSITION, N, diffuse, specular, ambient);
#endif
#if LIGHT_COUNT > 1 && LIGHT_KIND1 > 0
  AddLight(1, LIGHT_KIND1, v_VIEWPOSITION, N, diffuse, specular, ambient);
#endif
#if LIGHT_COUNT > 2 && LIGHT_KIND2 > 0
  AddLight(2, LIGHT_KIND2, v_VIEWPOSITION, N, diffuse, specular, ambient);
#endif
#if LIGHT_COUNT > 3 && LIGHT_KIND3 > 0
  AddLight(3, LIGHT_KIND3, v_VIEWPOSITION, N, diffuse, specular, ambient);
#endif
#if LIGHT_COUNT > 4 && LIGHT_KIND4 > 0
  AddLight(4, LIGHT_KIND4, v_VIEWPOSITION, N, diffuse, specular, ambient);
#endif
#if LIGHT_COUNT > 5 && LIGHT_KIND5 > 0
  AddLight(5, LIGHT_KIND5, v_VIEWPOSITION, N, diffuse, specular, ambient);
#endif
  vec4 lit = vec4(clamp(PsCommon[kGlobalAmbient].rgb + ambient + diffuse * v_COLOR0.rgb, 0.0, 1.0), v_COLOR0.a);
  vec3 specularColour = clamp(specular * v_COLOR1.rgb, 0.0, 1.0);
#else
  vec4 lit = v_COLOR0;
  vec3 specularColour = v_COLOR1.rgb;
#endif
  vec3 colour;
#if KIND == 2 || KIND == 5
  colour = (vec3(1.0) - texel.rgb) * lit.rgb;
#elif KIND == 3 || KIND == 6
  colour = clamp(texel.rgb * lit.rgb * 4.0, 0.0, 1.0);
#else
  colour = texel.rgb * lit.rgb;
#endif
#if SPECULAR || MODE == 1
  colour = clamp(colour + specularColour, 0.0, 1.0);
#endif
  float alpha = texel.a * lit.a;
#if KIND == 1
  colour = colour * alpha + vec3(1.0) * (1.0 - alpha);
#elif KIND >= 4
  colour *= lit.a;
#endif
  colour = mix(PsCommon[kFogColor].rgb, colour, clamp(v_FOG, 0.0, 1.0));
  if (!PassesAlphaTest(alpha)) discard;
  o_Target0 = vec4(clamp(colour + AddColor.rgb, 0.0, 1.0), alpha);
#endif
}

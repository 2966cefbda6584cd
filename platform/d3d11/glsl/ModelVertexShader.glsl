// Stage: vertex
// The model vertex programs, for the model vertex format: position, normal,
// diffuse and specular colour, two coordinate sets of four floats, with BUMP
// a tangent and a binormal, and VERTEX_TYPE 1 (2) one (two) groups of four
// bone indices and weights. A bone index is the first of the bone's three
// rows in the local matrices, which are stored like the world matrix (the
// columns of the row-vector matrix as rows); skinned vertices take the
// blend of their bones as local-to-world, rigid ones the world matrix.
//
// MODE: 0 unlit, 1 lit per vertex by the three slots of kinds LIGHT_KIND0..2
// (1 point, 2 spot, 3 directional, 0 empty; with BUMP the lights' directions
// go on to the pixel program, which lights with the normal map), 2 lit per
// pixel (view-space position, normal and frame go on), 3 drawing into a
// shadow map, 4 the outline: the position moved out along the normal by the
// outline width, coloured by the material's diffuse. FOG_KIND: 0 none, 1
// exponential, 2 squared exponential, 3 linear, by the view-space depth.
// SHADOW: the point is carried into the clip space of the three shadow maps.
in vec3 in_POSITION0;
in vec3 in_NORMAL0;
in vec4 in_COLOR0;
in vec4 in_COLOR1;
in vec4 in_TEXCOORD0;
in vec4 in_TEXCOORD1;
#if BUMP
in vec3 in_TANGENT0;
in vec3 in_BINORMAL0;
#endif
#if VERTEX_TYPE >= 1
in uvec4 in_BLENDINDICES0;
in vec4 in_BLENDWEIGHT0;
#endif
#if VERTEX_TYPE >= 2
in uvec4 in_BLENDINDICES1;
in vec4 in_BLENDWEIGHT1;
#endif

// Lights (seven vectors each), material, fog.
layout(std140) uniform VsConstants0 {
  vec4 VsCommon[48];
};
#include "TransformConstants.glsl"
layout(std140) uniform VsConstants2 {
  vec4 ShadowMapTransform[12];  // per shadow map four rows: world to its clip space
  vec4 TextureTransform[2];     // rows giving u and v from (u, v, 1, 1)
};
layout(std140) uniform VsConstants3 {
  vec4 LocalMatrix[162];        // 54 matrices of three rows
};

#define VARYING out
#include "ModelVaryings.glsl"

const int kMaterialDiffuse = 42;
const int kMaterialSpecular = 43;
const int kFog = 46;
// The last bone that still has three rows in the local matrices.
const int kLastBoneRow = 159;

vec4 Transform4(vec4 p, vec4 m[4]) { return vec4(dot(p, m[0]), dot(p, m[1]), dot(p, m[2]), dot(p, m[3])); }
vec3 Transform3(vec4 p, vec4 m[3]) { return vec3(dot(p, m[0]), dot(p, m[1]), dot(p, m[2])); }
vec3 SafeNormalize(vec3 v) { return dot(v, v) > 0.0 ? normalize(v) : vec3(0.0); }

#include "Fog.glsl"

#if MODE == 1
#define LIGHT_CONSTANTS VsCommon
#include "ModelLighting.glsl"
#endif

#if VERTEX_TYPE >= 1
void AddBones(uvec4 bones, vec4 weights, inout vec4 rows[3]) {
  for (int i = 0; i < 4; ++i) {
    if (weights[i] == 0.0) continue;
    int at = min(int(bones[i]), kLastBoneRow);
    rows[0] += LocalMatrix[at] * weights[i];
    rows[1] += LocalMatrix[at + 1] * weights[i];
    rows[2] += LocalMatrix[at + 2] * weights[i];
  }
}
#endif

#if SHADOW && (MODE == 1 || MODE == 2)
vec4 ShadowPosition(int map, vec3 world) {
  vec4 p = vec4(world, 1.0);
  int at = map * 4;
  return vec4(dot(p, ShadowMapTransform[at]), dot(p, ShadowMapTransform[at + 1]), dot(p, ShadowMapTransform[at + 2]),
              dot(p, ShadowMapTransform[at + 3]));
}
#endif

void main() {
#if VERTEX_TYPE == 0
  vec4 rows[3] = vec4[3](World[0], World[1], World[2]);
#else
  vec4 rows[3] = vec4[3](vec4(0.0), vec4(0.0), vec4(0.0));
  AddBones(in_BLENDINDICES0, in_BLENDWEIGHT0, rows);
#if VERTEX_TYPE >= 2
  AddBones(in_BLENDINDICES1, in_BLENDWEIGHT1, rows);
#endif
#endif
  vec3 world = Transform3(vec4(in_POSITION0, 1.0), rows);
  vec3 worldNormal = Transform3(vec4(in_NORMAL0, 0.0), rows);
#if MODE == 4
  world += SafeNormalize(worldNormal) * OutlineWidth.x;
#endif
  vec3 view = Transform3(vec4(world, 1.0), View);
  gl_Position = Transform4(vec4(view, 1.0), Projection);
  vec3 normal = SafeNormalize(Transform3(vec4(worldNormal, 0.0), View));

#if MODE == 4
  v_COLOR0 = VsCommon[kMaterialDiffuse];
  v_COLOR1 = vec4(0.0);
#else
  v_COLOR0 = VertexFlags.x > 0.5 ? in_COLOR0 : VsCommon[kMaterialDiffuse];
  v_COLOR1 = VertexFlags.y > 0.5 ? in_COLOR1 : VsCommon[kMaterialSpecular];
#endif
  v_TEXCOORD0 = vec2(dot(in_TEXCOORD0, TextureTransform[0]), dot(in_TEXCOORD0, TextureTransform[1]));
  v_TEXCOORD1 = in_TEXCOORD1.xy;
  v_DEPTH = gl_Position.w != 0.0 ? gl_Position.z / gl_Position.w : 0.0;
  v_SPECULAR = VertexFlags.z > 0.5 ? 1.0 : 0.0;

#if MODE == 1 || MODE == 2
  v_VIEWPOSITION = view;
  v_VIEWNORMAL = normal;
#if BUMP
  v_VIEWTANGENT = SafeNormalize(Transform3(vec4(Transform3(vec4(in_TANGENT0, 0.0), rows), 0.0), View));
  v_VIEWBINORMAL = SafeNormalize(Transform3(vec4(Transform3(vec4(in_BINORMAL0, 0.0), rows), 0.0), View));
#endif
#endif

#if MODE == 1
  vec3 ambient = vec3(0.0);
  vec3 L;
#if BUMP
  // The directions go on; the pixel program takes N . L with its own normal.
  vec4 vectors[3] = vec4[3](vec4(0.0), vec4(0.0), vec4(0.0));
  const int kinds[3] = int[3](LIGHT_KIND0, LIGHT_KIND1, LIGHT_KIND2);
  for (int i = 0; i < 3; ++i) {
    if (kinds[i] == 0) continue;
    float attenuation = LightVector(i, kinds[i], view, L);
    ambient += VsCommon[7 * i + 5].rgb * attenuation;
    vectors[i] = vec4(L, attenuation);
  }
  v_LIGHTVECTOR0 = vectors[0];
  v_LIGHTVECTOR1 = vectors[1];
  v_LIGHTVECTOR2 = vectors[2];
#else
  vec3 diffuse = vec3(0.0);
  vec3 specular = vec3(0.0);
  const int kinds[3] = int[3](LIGHT_KIND0, LIGHT_KIND1, LIGHT_KIND2);
  for (int i = 0; i < 3; ++i) {
    if (kinds[i] == 0) continue;
    float attenuation = LightVector(i, kinds[i], view, L);
    ambient += VsCommon[7 * i + 5].rgb * attenuation;
    AddLightTerms(i, L, attenuation, normal, view, v_SPECULAR > 0.5, diffuse, specular);
  }
  v_LIGHTDIFFUSE = diffuse;
  v_LIGHTSPECULAR = specular;
#endif
  v_LIGHTAMBIENT = ambient;
#endif

#if SHADOW && (MODE == 1 || MODE == 2)
  v_SHADOWPOS0 = ShadowPosition(0, world);
  v_SHADOWPOS1 = ShadowPosition(1, world);
  v_SHADOWPOS2 = ShadowPosition(2, world);
#endif

  v_FOG = FogFactor(abs(view.z), VsCommon[kFog]);
}

// Stage: vertex
// The Normal3D vertex programs for VERTEX3D vertices. MODE: 0 unlit, 1 lit
// per vertex (the LIGHT_COUNT slots of kinds LIGHT_KIND0.. are lit here), 2
// lit per pixel (the pixel program lights; this one hands on the view-space
// position and normal and the colour sources), 3 drawing into a shadow map.
// FOG_KIND: 0 none, 1 exponential, 2 squared exponential, 3 linear, by the
// view-space depth; SPECULAR adds the specular term. Light kinds: 1 point,
// 2 spot, 3 directional (0 an empty slot).
in vec3 in_POSITION0;
in vec3 in_NORMAL0;
in vec4 in_COLOR0;
in vec4 in_COLOR1;
in vec2 in_TEXCOORD0;
in vec2 in_TEXCOORD1;

// Lights (seven vectors each), material, fog.
layout(std140) uniform VsConstants0 {
  vec4 VsCommon[48];
};
#include "TransformConstants.glsl"

out vec4 v_COLOR0;        // lit colour, or the diffuse source when lit per pixel
out vec4 v_COLOR1;        // specular, or the specular source when lit per pixel
out vec2 v_TEXCOORD0;
out vec2 v_TEXCOORD1;
out vec3 v_VIEWPOSITION;
out vec3 v_VIEWNORMAL;
out float v_FOG;          // 1 keeps the colour, 0 is all fog
out float v_DEPTH;

const int kMaterialDiffuse = 42;
const int kMaterialSpecular = 43;
const int kGlobalAmbient = 44;
const int kMaterialPower = 45;
const int kFog = 46;

vec4 Transform4(vec4 p, vec4 m[4]) { return vec4(dot(p, m[0]), dot(p, m[1]), dot(p, m[2]), dot(p, m[3])); }
vec3 Transform3(vec4 p, vec4 m[3]) { return vec3(dot(p, m[0]), dot(p, m[1]), dot(p, m[2])); }

#include "Fog.glsl"

#if MODE == 1
#define LIGHT_CONSTANTS VsCommon
#include "Lighting.glsl"
#endif

void main() {
  vec3 world = Transform3(vec4(in_POSITION0, 1.0), World);
  vec3 view = Transform3(vec4(world, 1.0), View);
  gl_Position = Transform4(vec4(view, 1.0), Projection);
  vec3 normal = Transform3(vec4(Transform3(vec4(in_NORMAL0, 0.0), World), 0.0), View);
  normal = dot(normal, normal) > 0.0 ? normalize(normal) : vec3(0.0);
  vec4 diffuseSource = VertexFlags.x > 0.5 ? in_COLOR0 : VsCommon[kMaterialDiffuse];
  vec4 specularSource = VertexFlags.y > 0.5 ? in_COLOR1 : VsCommon[kMaterialSpecular];
  v_TEXCOORD0 = in_TEXCOORD0;
  v_TEXCOORD1 = in_TEXCOORD1;
  v_VIEWPOSITION = view;
  v_VIEWNORMAL = normal;
  v_DEPTH = gl_Position.w != 0.0 ? gl_Position.z / gl_Position.w : 0.0;
#if MODE == 0
  v_COLOR0 = in_COLOR0;
  v_COLOR1 = vec4(0.0);
#elif MODE == 1
  vec3 diffuse = vec3(0.0);
  vec3 specular = vec3(0.0);
  vec3 ambient = vec3(0.0);
#if LIGHT_COUNT > 0 && LIGHT_KIND0 > 0
  AddLight(0, LIGHT_KIND0, view, normal, diffuse, specular, ambient);
#endif
#if LIGHT_COUNT > 1 && LIGHT_KIND1 > 0
  AddLight(1, LIGHT_KIND1, view, normal, diffuse, specular, ambient);
#endif
#if LIGHT_COUNT > 2 && LIGHT_KIND2 > 0
  AddLight(2, LIGHT_KIND2, view, normal, diffuse, specular, ambient);
#endif
  v_COLOR0 = vec4(clamp(VsCommon[kGlobalAmbient].rgb + ambient + diffuse * diffuseSource.rgb, 0.0, 1.0),
                  diffuseSource.a);
  v_COLOR1 = vec4(clamp(specular * specularSource.rgb, 0.0, 1.0), 0.0);
#else
  v_COLOR0 = diffuseSource;
  v_COLOR1 = specularSource;
#endif
  // Fog by the view-space depth.
  v_FOG = FogFactor(abs(view.z), VsCommon[kFog]);
}

// Stage: vertex
// The built-in vertex program of base vertex type VERTEX_TYPE (0..6). Types
// 0-2 carry screen pixels (x, y, z, rhw) and go to clip space through the
// inverse of the draw area's viewport matrix; types 3-6 carry 3-D positions
// and go through the world, view and projection matrices. Every type hands
// on two colours and two texture coordinates (zero where it has none), so
// that any built-in pixel program can follow it.
// With D3D9_REGISTERS the program is the Direct3D 9 back end's 2-D vertex
// program (type 2 only): its matrix is vertex float registers 2..5, read from
// the uniform array the Direct3D 9 layer fills with its constant registers.
#if defined(D3D9_REGISTERS) && VERTEX_TYPE != 2
#error the Direct3D 9 registers serve the 2-D vertex program of type 2 only
#endif
#if VERTEX_TYPE <= 2
in vec4 in_POSITION0;
#else
in vec3 in_POSITION0;
#endif
#if VERTEX_TYPE == 6
in vec4 in_POSITION1;
in vec3 in_TANGENT0;
in vec3 in_BINORMAL0;
#endif
#if VERTEX_TYPE >= 5
in vec3 in_NORMAL0;
#endif
in vec4 in_COLOR0;
#if VERTEX_TYPE == 2 || VERTEX_TYPE >= 5
in vec4 in_COLOR1;
#endif
#if VERTEX_TYPE == 1 || VERTEX_TYPE == 2 || VERTEX_TYPE >= 4
in vec2 in_TEXCOORD0;
#endif
#if VERTEX_TYPE == 2 || VERTEX_TYPE >= 5
in vec2 in_TEXCOORD1;
#endif

// Matrices are stored with the columns of the row-vector matrix as rows.
#ifdef D3D9_REGISTERS
uniform vec4 VsConstF[256];
#else
#include "TransformConstants.glsl"
#endif

out vec4 v_COLOR0;
out vec4 v_COLOR1;
out vec2 v_TEXCOORD0;
out vec2 v_TEXCOORD1;

vec4 Transform4(vec4 p, vec4 m[4]) { return vec4(dot(p, m[0]), dot(p, m[1]), dot(p, m[2]), dot(p, m[3])); }
vec4 Transform3(vec4 p, vec4 m[3]) { return vec4(dot(p, m[0]), dot(p, m[1]), dot(p, m[2]), 1.0); }

void main() {
// Matrices are stored with the columns of the row-vector matrix as rows.
#ifdef D3D9_REGISTERS
  vec4 screenToClip[4] = vec4[4](VsConstF[2], VsConstF[3], VsConstF[4], VsConstF[5]);
  gl_Position = Transform4(vec4(in_POSITION0.xyz, 1.0), screenToClip);
#elif VERTEX_TYPE <= 2
  gl_Position = Transform4(vec4(in_POSITION0.xyz, 1.0), InverseViewport);
#else
  gl_Position = Transform4(Transform3(Transform3(vec4(in_POSITION0, 1.0), World), View), Projection);
#endif
  v_COLOR0 = in_COLOR0;
#if VERTEX_TYPE == 2 || VERTEX_TYPE >= 5
  v_COLOR1 = in_COLOR1;
#else
  v_COLOR1 = vec4(0.0);
#endif
#if VERTEX_TYPE == 1 || VERTEX_TYPE == 2 || VERTEX_TYPE >= 4
  v_TEXCOORD0 = in_TEXCOORD0;
#else
  v_TEXCOORD0 = vec2(0.0);
#endif
#if VERTEX_TYPE == 2 || VERTEX_TYPE >= 5
  v_TEXCOORD1 = in_TEXCOORD1;
#else
  v_TEXCOORD1 = vec2(0.0);
#endif
}

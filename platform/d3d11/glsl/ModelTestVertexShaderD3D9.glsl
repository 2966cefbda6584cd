// Stage: vertex
// A vertex program for the tests of the Direct3D 9 model drawing; nothing
// the player draws uses it. It reads the registers the model drawing fills
// and nothing else: the 3 x 4 matrices from vertex float register 94 on,
// three registers each (the columns of the row-vector matrix as rows), the
// view in registers 6..9 and the projection in 2..5, stored the same way.
// The position goes through the blend of the four matrices that
// BLENDINDICES0 names with the weights of BLENDWEIGHT0 (the model buffers
// hold each bone as its first register past 94, three times its number);
// with RIGID the vertex has neither and takes the matrix at register 94
// alone. The colour is opaque white, so that the pixel program
// shows where the vertices went.
in vec3 in_POSITION0;
#ifndef RIGID
in vec4 in_BLENDINDICES0;
in vec4 in_BLENDWEIGHT0;
#endif

uniform vec4 VsConstF[256];

out vec4 v_COLOR0;
out vec4 v_COLOR1;
out vec2 v_TEXCOORD0;
out vec2 v_TEXCOORD1;

vec3 ThroughMatrix(vec4 p, int first) {
  return vec3(dot(p, VsConstF[first]), dot(p, VsConstF[first + 1]), dot(p, VsConstF[first + 2]));
}

void main() {
  vec4 p = vec4(in_POSITION0, 1.0);
#ifdef RIGID
  vec3 world = ThroughMatrix(p, 94);
#else
  vec3 world = vec3(0.0);
  for (int i = 0; i < 4; ++i) {
    world += in_BLENDWEIGHT0[i] * ThroughMatrix(p, 94 + int(in_BLENDINDICES0[i] + 0.5));
  }
#endif
  vec4 w = vec4(world, 1.0);
  vec4 view = vec4(dot(w, VsConstF[6]), dot(w, VsConstF[7]), dot(w, VsConstF[8]), dot(w, VsConstF[9]));
  gl_Position = vec4(dot(view, VsConstF[2]), dot(view, VsConstF[3]), dot(view, VsConstF[4]), dot(view, VsConstF[5]));
  v_COLOR0 = vec4(1.0);
  v_COLOR1 = vec4(0.0);
  v_TEXCOORD0 = vec2(0.0);
  v_TEXCOORD1 = vec2(0.0);
}

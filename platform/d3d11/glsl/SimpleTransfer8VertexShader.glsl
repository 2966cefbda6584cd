// Stage: vertex
// A quad already in clip space with eight texture coordinates per corner.
in vec2 in_POSITION0;
in vec2 in_TEXCOORD0;
in vec2 in_TEXCOORD1;
in vec2 in_TEXCOORD2;
in vec2 in_TEXCOORD3;
in vec2 in_TEXCOORD4;
in vec2 in_TEXCOORD5;
in vec2 in_TEXCOORD6;
in vec2 in_TEXCOORD7;
out vec2 v_TEXCOORD0;
out vec2 v_TEXCOORD1;
out vec2 v_TEXCOORD2;
out vec2 v_TEXCOORD3;
out vec2 v_TEXCOORD4;
out vec2 v_TEXCOORD5;
out vec2 v_TEXCOORD6;
out vec2 v_TEXCOORD7;

void main() {
  gl_Position = vec4(in_POSITION0, 0.0, 1.0);
  v_TEXCOORD0 = in_TEXCOORD0;
  v_TEXCOORD1 = in_TEXCOORD1;
  v_TEXCOORD2 = in_TEXCOORD2;
  v_TEXCOORD3 = in_TEXCOORD3;
  v_TEXCOORD4 = in_TEXCOORD4;
  v_TEXCOORD5 = in_TEXCOORD5;
  v_TEXCOORD6 = in_TEXCOORD6;
  v_TEXCOORD7 = in_TEXCOORD7;
}

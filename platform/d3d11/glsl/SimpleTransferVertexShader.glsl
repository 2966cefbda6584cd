// Stage: vertex
// A quad already in clip space with two texture coordinates per corner.
in vec2 in_POSITION0;
in vec2 in_TEXCOORD0;
in vec2 in_TEXCOORD1;
out vec2 v_TEXCOORD0;
out vec2 v_TEXCOORD1;

void main() {
  gl_Position = vec4(in_POSITION0, 0.0, 1.0);
  v_TEXCOORD0 = in_TEXCOORD0;
  v_TEXCOORD1 = in_TEXCOORD1;
}

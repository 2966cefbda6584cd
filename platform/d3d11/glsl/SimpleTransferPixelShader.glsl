// Stage: pixel
// Texture 0 through sampler 0 at the first texture coordinate.
in vec2 v_TEXCOORD0;
uniform sampler2D Texture0;
out vec4 o_Target0;

void main() {
  o_Target0 = texture(Texture0, v_TEXCOORD0);
}

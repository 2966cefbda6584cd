// Stage: pixel
// Float colour scale: the texel times c0 plus c1, channel by channel, in
// floats (for float targets; an 8-bit target clamps). Point sampling.
in vec2 v_TEXCOORD0;
uniform sampler2D Texture0;
layout(std140) uniform PsConstants3 {
  vec4 c[80];
};
out vec4 o_Target0;

void main() { o_Target0 = texture(Texture0, v_TEXCOORD0) * c[0] + c[1]; }

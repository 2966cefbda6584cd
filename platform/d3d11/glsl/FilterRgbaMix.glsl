// Stage: pixel
// The RGBA channel mix of the graph blends: each output channel is one
// channel of the source (texture 0, selectors 0..3 = R, G, B, A) or of the
// blend graph (texture 1, selectors 4..7); any other selector gives 0. With
// GENERIC the four selectors come from filter constant 0 (each + 0.5), else
// RED, GREEN, BLUE and ALPHA name them. Premultiplied images mix their bytes
// as they are, like the CPU blend. With D3D9_REGISTERS the selectors are
// in constant 1 (constant 0 holds the blend ratio there).
#include "FilterBytes.glsl"
in vec2 v_TEXCOORD1;
uniform sampler2D Texture1;

#ifdef D3D9_REGISTERS
#define SELECTORS 1
#else
#define SELECTORS 0
#endif

float Pick(int selector, vec4 source, vec4 blend) {
  if (selector < 0 || selector > 7) return 0.0;
  return selector < 4 ? source[selector] : blend[selector - 4];
}

void main() {
  vec4 source = texture(Texture0, v_TEXCOORD0);
  vec4 blend = texture(Texture1, v_TEXCOORD1);
#if GENERIC
  ivec4 selector = ivec4(floor(c[SELECTORS]));
#else
  ivec4 selector = ivec4(RED, GREEN, BLUE, ALPHA);
#endif
  o_Target0 = vec4(Pick(selector.x, source, blend), Pick(selector.y, source, blend), Pick(selector.z, source, blend),
                   Pick(selector.w, source, blend));
}

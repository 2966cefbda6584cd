// Stage: pixel
// The built-in 2-D pixel programs. SET: 0 untextured, 1 textured, 2..4 a
// texture with a blend texture of blend-graph type 0 (crossfade), 1 (wipe
// with a border) or 2 (the blend texture's alpha as a mask). KIND 0..6 is
// the blend-mode kind, computed as the fixed-function texture stages of the
// Direct3D 9 back end compute it, so that both back ends draw alike:
//   0 texel x diffuse
//   1 as 0, then the colour faded to white as the alpha falls (for
//     multiplying blend modes)
//   2 the complement of the texel colour x diffuse
//   3 texel x diffuse x 4, saturated
//   4..6 as 0, 2 and 3, then the colour x diffuse alpha (premultiplied)
// Without a texture the texel is white. IGNORE_COLOR takes white for the
// texel colour, IGNORE_TEXTURE_ALPHA 1 for its alpha. The alpha test is done
// here: GREATER against the reference (pixel constant 5), or with
// CUSTOM_ALPHA_TEST the comparison of pixel constant 8 (1 never .. 8
// always), both on 0..255 values.
// With D3D9_REGISTERS the program reads the Direct3D 9 back end's pixel float
// registers instead, from the uniform array the Direct3D 9 layer fills: the
// texture factor in register 5, held as (blue, green, red, alpha), and the
// add colour in register 22. That back end tests alpha with render states,
// so the program tests nothing (CUSTOM_ALPHA_TEST is then without effect).
in vec4 v_COLOR0;
in vec4 v_COLOR1;
in vec2 v_TEXCOORD0;
in vec2 v_TEXCOORD1;

#ifdef D3D9_REGISTERS
uniform vec4 PsConstF[224];
#define FactorColor (PsConstF[5].zyxw)
#define AddColor (PsConstF[22])
#else
layout(std140) uniform PsConstants1 {
  vec4 FactorColor;
  vec4 AlphaTestValues;   // y: reference / 255
  ivec4 AlphaTestFlags;   // x: comparison
  vec4 IgnoreFlags;       // xyz: ignore colour, w: ignore texture alpha
  vec4 AddColor;
};
#endif

#if SET >= 1
uniform sampler2D Texture0;
#endif
#if SET >= 2
uniform sampler2D Texture1;
#endif

out vec4 o_Target0;

#ifndef D3D9_REGISTERS
#include "AlphaTest.glsl"
#endif

void main() {
  vec4 diffuse = v_COLOR0;
#if SET == 0
  vec4 texel = vec4(1.0);
#elif SET == 1
  vec4 texel = texture(Texture0, v_TEXCOORD0);
#else
  // The blend texture's coordinates come first, the graph's own second.
  vec4 texel = texture(Texture0, v_TEXCOORD1);
  vec4 blend = texture(Texture1, v_TEXCOORD0);
#endif
#if SET >= 1
#if IGNORE_COLOR
  texel.rgb = vec3(1.0);
#endif
#if IGNORE_TEXTURE_ALPHA
  texel.a = 1.0;
#endif
#endif
#if SET == 2
  // Crossfade: the blend texture's share is the factor alpha.
  texel = mix(texel, blend, FactorColor.a);
#elif SET == 3
  // Wipe: the blend texture's alpha moved by w and scaled by z.
  texel.a *= clamp(clamp(blend.a + FactorColor.w, 0.0, 1.0) * FactorColor.z, 0.0, 1.0);
#elif SET == 4
  texel.a *= blend.a;
#endif

  vec3 colour;
#if KIND == 2 || KIND == 5
  colour = (vec3(1.0) - texel.rgb) * diffuse.rgb;
  #if SET == 0
  colour = vec3(1.0) - diffuse.rgb;
  #endif
#elif KIND == 3 || KIND == 6
  colour = clamp(texel.rgb * diffuse.rgb * 4.0, 0.0, 1.0);
#else
  colour = texel.rgb * diffuse.rgb;
#endif
  float alpha = texel.a * diffuse.a;
#if KIND == 1
  colour = colour * alpha + vec3(1.0) * (1.0 - alpha);
#elif KIND >= 4
  colour *= diffuse.a;
#endif
#ifndef D3D9_REGISTERS
  if (!PassesAlphaTest(alpha)) discard;
#endif
  o_Target0 = vec4(clamp(colour + AddColor.rgb, 0.0, 1.0), alpha);
}

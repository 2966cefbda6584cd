// What the filter and blend programs share: the source, the constants and
// the output. The colour filters and blends compute on whole colour bytes
// with the integer arithmetic of the library's CPU filters, so that both
// paths give the same pixels: a texel is turned back into its bytes, worked
// on with ints, and written as bytes / 255 (which the 8-bit target stores
// exactly).
//
// The constants are c[0], c[1], ...: on Direct3D 11 the filter constant
// buffer (slot 3); with D3D9_REGISTERS the Direct3D 9 back end's pixel float
// registers c0, c1, ..., the uniform array the Direct3D 9 layer fills. GLSL
// has no references, so there c names that array.
in vec2 v_TEXCOORD0;
uniform sampler2D Texture0;
#ifdef D3D9_REGISTERS
uniform vec4 PsConstF[224];
#define c PsConstF
#else
layout(std140) uniform PsConstants3 {
  vec4 c[80];
};
#endif
out vec4 o_Target0;

// The bytes (r, g, b, a) of a texel.
ivec4 ToBytes(vec4 texel) { return ivec4(floor(clamp(texel, 0.0, 1.0) * 255.0 + 0.5)); }

void WriteBytes(ivec4 bytes) { o_Target0 = vec4(clamp(bytes, 0, 255)) / 255.0; }

int ClampByte(int value) { return clamp(value, 0, 255); }

// value x alpha / 255 and its inverse, 0 for alpha 0 and at most 255: the
// library's premultiplying and straightening tables.
int AlphaMul(int value, int alpha) { return value * alpha / 255; }
int AlphaDiv(int value, int alpha) { return alpha == 0 ? 0 : min(255, value * 255 / alpha); }

ivec3 Straighten(ivec4 p) { return ivec3(AlphaDiv(p.r, p.a), AlphaDiv(p.g, p.a), AlphaDiv(p.b, p.a)); }
ivec3 Premultiply(ivec3 colour, int alpha) {
  return ivec3(AlphaMul(colour.r, alpha), AlphaMul(colour.g, alpha), AlphaMul(colour.b, alpha));
}

// The luminance weights in 1/4096, truncated from the weights given as reals
// (0.299, 0.587, 0.114 give 1224, 2404, 466: white is 4094 x 255).
ivec3 LumaWeights(vec4 weights) { return ivec3(weights.xyz * 4096.0); }
int Luma(ivec3 colour, ivec3 weights) { return colour.r * weights.r + colour.g * weights.g + colour.b * weights.b; }

// A colour given as reals 0..1 as bytes, truncated like the CPU filters'
// colour arguments; premultiplied by its own alpha when asked.
int RealByte(float value) {
  float scaled = value * 255.0;
  if (!(scaled > 0.0)) return 0;
  if (scaled >= 255.0) return 255;
  return int(scaled);
}
ivec4 ColourBytes(vec4 colour, bool premultiplied) {
  ivec4 bytes = ivec4(RealByte(colour.r), RealByte(colour.g), RealByte(colour.b), RealByte(colour.a));
  if (premultiplied) bytes.rgb = Premultiply(bytes.rgb, bytes.a);
  return bytes;
}

// Stage: pixel
// YUV to RGB, BT.601 in the same fixed point as the CPU filter, so both give
// the same bytes: a channel is (1.x (Y - 1.y) + its chroma terms) >> 1.z,
// clamped to a byte, with the chroma terms' factors in 2 (blue of U, green of
// U, green of V, red of V); full range or video range by those constants. With UV_GRAPH the luminance is the
// first channel of the source (a one-channel graph) and the chroma the first
// two channels of the UV graph (texture 1), found by scaling the source
// coordinate with constant 0.xy (the UV graph's share of its texture over
// the source's); point sampling picks the UV pixel that covers the source
// pixel, without interpolation. Without it each source pixel carries its own
// chroma, laid out like a 4:4:4 AYUV pixel: V, U, Y in red, green, blue.
//
// With ALPHA_HALF the right half of the source (and of the UV graph) holds a
// second picture whose red result is the output's alpha: it lies constant
// 0.z to the right in the source and 0.w in the UV graph. Otherwise alpha is
// opaque.
//
// The Direct3D 9 registers (D3D9_REGISTERS) hold the same three constants:
// c0 as above, c1 = (scale, offset, shift, 0), c2 = the chroma factors; but
// that back end writes none for the plain form (no UV graph, no alpha half),
// which then reads its bytes as BT.601 full range, the library's default.
#include "FilterBytes.glsl"
#if UV_GRAPH
uniform sampler2D Texture1;
#endif

#if defined(D3D9_REGISTERS) && !UV_GRAPH && !ALPHA_HALF
const vec4 kRange = vec4(32768.0, 0.0, 15.0, 0.0);
const vec4 kChroma = vec4(58064.0, -11272.0, -23396.0, 45940.0);
#else
#define kRange c[1]
#define kChroma c[2]
#endif

int Byte(float value) { return int(value * 255.0 + 0.5); }

int Whole(float value) { return int(floor(value + 0.5)); }

// (scale (Y - offset) + chroma) >> shift clamped to a byte, as a texture value.
float Channel(int luminance, int chroma) {
  int term = Whole(kRange.x) * (luminance - Whole(kRange.y));
  return float(clamp((term + chroma) >> Whole(kRange.z), 0, 255)) / 255.0;
}

// Luminance and the centred chroma (U - 128, V - 128) of the source pixel at
// `coordinate`, moved right by `shift` in the source and `uvShift` in the UV
// graph.
ivec3 Sample(vec2 coordinate, float shift, float uvShift) {
  vec4 source = texture(Texture0, coordinate + vec2(shift, 0.0));
#if UV_GRAPH
  vec4 uv = texture(Texture1, coordinate * c[0].xy + vec2(uvShift, 0.0));
  return ivec3(Byte(source.r), Byte(uv.r) - 128, Byte(uv.g) - 128);
#else
  return ivec3(Byte(source.b), Byte(source.g) - 128, Byte(source.r) - 128);
#endif
}

void main() {
  ivec3 yuv = Sample(v_TEXCOORD0, 0.0, 0.0);
  ivec4 k = ivec4(Whole(kChroma.x), Whole(kChroma.y), Whole(kChroma.z), Whole(kChroma.w));
  float blue = Channel(yuv.x, k.x * yuv.y);
  float green = Channel(yuv.x, k.y * yuv.y + k.z * yuv.z);
  float red = Channel(yuv.x, k.w * yuv.z);
#if ALPHA_HALF
  ivec3 alpha = Sample(v_TEXCOORD0, c[0].z, c[0].w);
  o_Target0 = vec4(red, green, blue, Channel(alpha.x, k.w * alpha.z));
#else
  o_Target0 = vec4(red, green, blue, 1.0);
#endif
}

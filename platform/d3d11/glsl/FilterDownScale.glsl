// Stage: pixel
// The down-scale by FACTOR (2, 4 or 8): each output pixel the mean of the
// FACTOR x FACTOR source block under it. The quad shrinks the source by
// FACTOR, so the output pixel's coordinate lands on the block's centre; each
// bilinear fetch at an offset of constants 0.. ((x, y) pairs, two to a
// register, in texture units) lands on a texel corner and is the mean of
// 2 x 2 texels: one fetch covers a 2 x 2 block, 4 a 4 x 4 block and 16 an
// 8 x 8 block. 1020 times a fetch is the byte sum of its four texels, and
// the block's sum is shifted like the CPU's: the truncated mean. With
// D3D9_REGISTERS the Direct3D 9 layout: one offset to a register, as
// (x, y, 0, 0).
#include "FilterBytes.glsl"

#ifdef D3D9_REGISTERS
vec2 Offset(int i) { return c[i].xy; }
#else
vec2 Offset(int i) { return (i % 2) == 0 ? c[i / 2].xy : c[i / 2].zw; }
#endif

#if FACTOR == 8
#define FETCHES 16
#define SHIFT 6
#elif FACTOR == 4
#define FETCHES 4
#define SHIFT 4
#else
#define FETCHES 1
#define SHIFT 2
#endif

void main() {
  ivec4 sum = ivec4(0);
  for (int i = 0; i < FETCHES; ++i) {
    sum += ivec4(texture(Texture0, v_TEXCOORD0 + Offset(i)) * 1020.0 + 0.5);
  }
  o_Target0 = vec4(sum >> SHIFT) / 255.0;
}

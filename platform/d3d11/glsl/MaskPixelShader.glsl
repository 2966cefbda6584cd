// Stage: pixel
// The mask screen's copy of the masked-drawing buffer (texture 0) back onto
// the real target. CHANNEL -1: texture 1 is the mask image, one byte per
// pixel; the buffer's pixel is kept where the byte is 0 (with REVERSE where
// it is not) and the target's elsewhere, by discarding (blending is off).
// CHANNEL 0..3: texture 1 is a mask graph; the buffer's pixel goes out with
// an alpha of one minus that channel (with REVERSE the channel itself), and
// alpha blending lays it over the target.
in vec2 v_TEXCOORD0;
in vec2 v_TEXCOORD1;
uniform sampler2D Texture0;
uniform sampler2D Texture1;
out vec4 o_Target0;

void main() {
  vec4 buffer = texture(Texture0, v_TEXCOORD0);
#if CHANNEL < 0
  // The one-byte image is a one-channel texture: the byte reads as red.
  bool masked = texture(Texture1, v_TEXCOORD1).r > 0.0;
#if REVERSE
  masked = !masked;
#endif
  if (masked) discard;
  o_Target0 = buffer;
#else
  float weight = texture(Texture1, v_TEXCOORD1)[CHANNEL];
#if !REVERSE
  weight = 1.0 - weight;
#endif
  o_Target0 = vec4(buffer.rgb, weight);
#endif
}

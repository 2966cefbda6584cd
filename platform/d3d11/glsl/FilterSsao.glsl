// Stage: pixel
// Screen-space ambient occlusion in three passes (STAGE 0, 1, 2).
//
// STAGE 0, occlusion: the depth graph's depth buffer (texture 1) gives each
// pixel its view-space position through the inverse projection (constants
// 6..9, one column each); the normal comes from the neighbours on the side
// whose depth is closer, so that a depth step does not tilt it. The 64
// hemisphere vectors (constants 10..73, z towards the normal) are turned
// about the normal by the 4 x 4 noise (texture 2, repeated over the target),
// scaled by the kernel radius (constant 0.x), put around the position and
// projected (constants 2..5). A sample counts as occluded when the surface
// seen there lies in front of it by more than the minimum distance (0.y)
// and less than the maximum distance (0.z); the occlusion is the occluded
// share times the strength (0.w). A pixel without geometry (depth 1) is not
// occluded, and a flat surface never occludes itself: a sample must be at
// least a hundredth of the radius behind the surface.
//
// STAGE 1, blur: the occlusion (texture 0) averaged over the 4 x 4 texels
// that one noise tile covers (constant 1.xy: the texture size), leaving out
// neighbours whose stored depth differs from the pixel's by more than
// constant 0.x, so that occlusion does not bleed across a depth step.
//
// STAGE 2, mix: the colour graph (texture 1) with the occlusion colour
// (constant 0.rgb) mixed in by the occlusion times the occlusion power
// (constant 1.x); the colour graph's alpha is kept.
//
// The occlusion passes between the stages in the red channel.
in vec2 v_TEXCOORD0;
in vec2 v_TEXCOORD1;
uniform sampler2D Texture0;
uniform sampler2D Texture1;
#if STAGE == 0
uniform sampler2D Texture2;
#endif
layout(std140) uniform PsConstants3 {
  vec4 c[80];
};
out vec4 o_Target0;

#if STAGE == 0

// Depth-buffer coordinates (0..1, y down) to normalized device coordinates.
vec4 DeviceCoordinates(vec2 coordinate, float depth) {
  return vec4(coordinate.x * 2.0 - 1.0, 1.0 - coordinate.y * 2.0, depth, 1.0);
}

vec3 ViewPosition(vec2 coordinate) {
  vec4 device = DeviceCoordinates(coordinate, texture(Texture1, coordinate).r);
  vec4 view = vec4(dot(device, c[6]), dot(device, c[7]), dot(device, c[8]), dot(device, c[9]));
  return view.xyz / view.w;
}

// The nearer of the two differences to the neighbours along one axis.
vec3 Tangent(vec3 centre, vec3 before, vec3 after) {
  vec3 forward = after - centre;
  vec3 backward = centre - before;
  return abs(forward.z) < abs(backward.z) ? forward : backward;
}

void main() {
  vec2 coordinate = v_TEXCOORD1;
  float depth = texture(Texture1, coordinate).r;
  if (depth >= 1.0) {
    o_Target0 = vec4(0.0, 0.0, 0.0, 1.0);
    return;
  }
  vec2 texel = 1.0 / vec2(textureSize(Texture1, 0));
  vec3 centre = ViewPosition(coordinate);
  vec3 across = Tangent(centre, ViewPosition(coordinate - vec2(texel.x, 0.0)),
                        ViewPosition(coordinate + vec2(texel.x, 0.0)));
  vec3 down = Tangent(centre, ViewPosition(coordinate - vec2(0.0, texel.y)),
                      ViewPosition(coordinate + vec2(0.0, texel.y)));
  vec3 normal = normalize(cross(across, down));
  if (normal.z > 0.0) normal = -normal;  // towards the viewer

  float turn = texture(Texture2, gl_FragCoord.xy * 0.25).r * 3.14159265358979;
  vec3 random = vec3(cos(turn), sin(turn), 0.0);
  vec3 tangent = random - normal * dot(random, normal);
  if (dot(tangent, tangent) < 1e-6) tangent = vec3(0.0, 1.0, 0.0) - normal * normal.y;
  tangent = normalize(tangent);
  mat3 frame = mat3(tangent, cross(normal, tangent), normal);

  float radius = c[0].x;
  float nearest = max(c[0].y, radius * 0.01);
  float farthest = c[0].z;
  float occluded = 0.0;
  for (int i = 0; i < 64; ++i) {
    vec3 probe = centre + frame * c[10 + i].xyz * radius;
    vec4 clip = vec4(dot(vec4(probe, 1.0), c[2]), dot(vec4(probe, 1.0), c[3]), dot(vec4(probe, 1.0), c[4]),
                     dot(vec4(probe, 1.0), c[5]));
    if (clip.w <= 0.0) continue;
    vec2 seen = vec2(clip.x / clip.w * 0.5 + 0.5, 0.5 - clip.y / clip.w * 0.5);
    float gap = probe.z - ViewPosition(seen).z;
    if (gap > nearest && gap < farthest) occluded += 1.0;
  }
  float occlusion = clamp(occluded / 64.0 * c[0].w, 0.0, 1.0);
  o_Target0 = vec4(occlusion, occlusion, occlusion, 1.0);
}

#elif STAGE == 1

void main() {
  vec2 texel = 1.0 / c[1].xy;
  vec2 depthTexel = 1.0 / vec2(textureSize(Texture1, 0));
  float depth = texture(Texture1, v_TEXCOORD1).r;
  float sum = 0.0;
  float count = 0.0;
  for (int y = -2; y < 2; ++y) {
    for (int x = -2; x < 2; ++x) {
      vec2 offset = vec2(float(x), float(y));
      if (abs(texture(Texture1, v_TEXCOORD1 + offset * depthTexel).r - depth) > c[0].x) continue;
      sum += texture(Texture0, v_TEXCOORD0 + offset * texel).r;
      count += 1.0;
    }
  }
  float occlusion = count > 0.0 ? sum / count : texture(Texture0, v_TEXCOORD0).r;
  o_Target0 = vec4(occlusion, occlusion, occlusion, 1.0);
}

#else

void main() {
  vec4 colour = texture(Texture1, v_TEXCOORD1);
  float amount = clamp(texture(Texture0, v_TEXCOORD0).r * c[1].x, 0.0, 1.0);
  o_Target0 = vec4(mix(colour.rgb, c[0].rgb, amount), colour.a);
}

#endif

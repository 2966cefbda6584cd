// Transforms, camera, frustum and lights of the draw target. The front end
// draws in 2-D; this 3-D view exists for the model system and the back ends,
// which read the matrices kept here. Every transform setter recomputes the
// combined matrices and the frustum at once, so readers never see a stale
// product; the inverse is computed lazily, on the first unprojection.
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "MdBase.h"
#include "MdGraphics.h"
#include "MdGraphicsState.h"

namespace MdLib {

// Shared with the model system and the back ends, which read the matrices and flags directly.
DrawTransformsInfo DrawTransforms{};

namespace {

// tan(30 degrees) in single precision: the camera distance that lets a
// 60-degree view show the target's full height.
constexpr float kTan30 = 0.5773502588f;
// Sixty degrees in radians, the field of view that ResetViewForTarget installs.
constexpr double kFieldOfView60 = 1.0471975803375244;

Mat4D Identity() {
  Mat4D m;
  SetIdentityMat4D(&m);
  return m;
}

Vec3D Subtract(const Vec3D& a, const Vec3D& b) {
  Vec3D out;
  SubtractVec3D(&out, &a, &b);
  return out;
}

void BuildPlane(PlaneD* plane, const Vec3D& point, const Vec3D& u, const Vec3D& v) {
  Vec3D normal;
  CrossVec3D(&normal, &u, &v);
  BuildPlaneD(plane, &point, &normal);
}

void UpdateFrustum() {
  DrawTransformsInfo& t = DrawTransforms;
  // A suspended draw area zeroes every plane. TestBoxOutsideFrustum then finds each corner's code
  // to be 0 and culls nothing.
  if (DrawSettings.drawingSuspended) {
    std::memset(t.frustumCorners, 0, sizeof t.frustumCorners);
    std::memset(t.frustumPlanes, 0, sizeof t.frustumPlanes);
    return;
  }
  const float* a = DrawSettings.drawAreaF;
  // Corners follow the draw area in the order (left, top), (right, top), (left, bottom), (right,
  // bottom). Depth 0 fills p[0..3] and depth 1 fills p[4..7].
  const double xs[4] = {a[0], a[2], a[0], a[2]};
  const double ys[4] = {a[1], a[1], a[3], a[3]};
  Vec3D* p = t.frustumCorners;
  for (int depth = 0; depth < 2; ++depth) {
    for (int i = 0; i < 4; ++i) UnprojectScreenPoint(&p[depth * 4 + i], Vec3D{xs[i], ys[i], double(depth)});
  }
  PlaneD* planes = t.frustumPlanes;
  // Each normal is the cross product of two edges from one corner, so the order of the edges fixes
  // which side counts as negative in the box test.
  BuildPlane(&planes[0], p[0], Subtract(p[4], p[0]), Subtract(p[2], p[0]));  // left
  BuildPlane(&planes[1], p[1], Subtract(p[3], p[1]), Subtract(p[5], p[1]));  // right
  BuildPlane(&planes[2], p[2], Subtract(p[6], p[2]), Subtract(p[3], p[2]));  // bottom
  BuildPlane(&planes[3], p[0], Subtract(p[1], p[0]), Subtract(p[4], p[0]));  // top
  BuildPlane(&planes[4], p[0], Subtract(p[2], p[0]), Subtract(p[1], p[0]));  // near
  BuildPlane(&planes[5], p[4], Subtract(p[5], p[4]), Subtract(p[6], p[4]));  // far
}

// (x, y, z, 1) x matrix divided by w; false when w is 0.
bool TransformHomogeneous(Vec3D* out, const Vec3D& point, const Mat4D& matrix) {
  Vec3D result;
  double w = 0.0;
  TransformVec4D(&result, &w, &point, 1.0, &matrix);
  if (w == 0.0) return false;
  *out = Vec3D{result.x / w, result.y / w, result.z / w};
  return true;
}

}  // namespace

// Products are taken as view x projection x viewport, then world x that, matching points
// multiplied as row vectors. The inverse is only marked stale here.
int UpdateCombinedMatrices() {
  DrawTransformsInfo& t = DrawTransforms;
  Mat4D viewProjection;
  MultiplyMat4D(&viewProjection, &t.view, &t.projection);
  MultiplyMat4D(&t.viewProjectionViewport, &viewProjection, &t.viewport);
  MultiplyMat4D(&t.combined, &t.world, &t.viewProjectionViewport);
  ConvertMat4DToF(&t.combinedF, &t.combined);
  t.inverseValid = 0;
  t.combinedValid = 1;
  UpdateFrustum();
  return 0;
}

int SetWorldTransform(const Mat4D* matrix) {
  DrawTransformsInfo& t = DrawTransforms;
  // Batched draws are flushed first so they keep the old matrix.
  FlushDrawBatch();
  t.world = *matrix;
  ConvertMat4DToF(&t.worldF, &t.world);
  t.combinedValid = 0;
  UpdateCombinedMatrices();
  if (IsHardwareDrawing()) {
    // The applied flag is set only where a device received the matrix.
    SetWorldMatrixHw(&t.worldF.m[0][0]);
    t.worldApplied = 1;
  }
  return 0;
}

int SetWorldTransformF(const Mat4F* matrix) {
  Mat4D world;
  ConvertMat4FToD(&world, matrix);
  return SetWorldTransform(&world);
}

int SetViewTransform(const Mat4D* matrix) {
  DrawTransformsInfo& t = DrawTransforms;
  FlushDrawBatch();
  t.view = *matrix;
  ConvertMat4DToF(&t.viewF, &t.view);
  t.combinedValid = 0;
  UpdateCombinedMatrices();
  if (IsHardwareDrawing()) {
    SetViewMatrixHw(&t.viewF.m[0][0]);
    t.viewApplied = 1;
  }
  return 0;
}

int SetViewTransformF(const Mat4F* matrix) {
  Mat4D view;
  ConvertMat4FToD(&view, matrix);
  return SetViewTransform(&view);
}

int SetViewportTransform(const Mat4D* matrix) {
  DrawTransformsInfo& t = DrawTransforms;
  FlushDrawBatch();
  t.viewport = *matrix;
  ConvertMat4DToF(&t.viewportF, &t.viewport);
  t.combinedValid = 0;
  UpdateCombinedMatrices();
  if (IsHardwareDrawing()) {
    // The back end combines the projection with the new viewport itself.
    UploadCombinedMatrixHw(&t.projectionF.m[0][0]);
    t.viewApplied = 1;
  }
  return 0;
}

int SetProjectionTransform(const Mat4D* matrix) {
  // Mode 2 makes RebuildProjection use the stored matrix as given, since it rebuilds only for
  // modes 0 and 1.
  DrawTransforms.projectionMode = 2;
  DrawTransforms.projectionSource = *matrix;
  return RebuildProjection();
}

int ApplyProjectionMatrix(const Mat4D* matrix) {
  DrawTransformsInfo& t = DrawTransforms;
  FlushDrawBatch();
  t.projection = *matrix;
  ConvertMat4DToF(&t.projectionF, &t.projection);
  t.combinedValid = 0;
  UpdateCombinedMatrices();
  if (IsHardwareDrawing()) {
    FlushDrawBatch();
    t.device2DMode = 0;
    t.projectionApplied = 1;
    UploadCombinedMatrixHw(&t.projectionF.m[0][0]);
  }
  return 0;
}

int RebuildProjection() {
  DrawTransformsInfo& t = DrawTransforms;
  // A target without size takes the default screen's proportions.
  const int width = DrawSettings.targetWidth > 0 ? DrawSettings.targetWidth : 640;
  const int height = DrawSettings.targetHeight > 0 ? DrawSettings.targetHeight : 480;
  // Aspect is height over width. A 640x480 target with multiplier 1 gives 0.75.
  const double aspect = static_cast<double>(height) / width * t.aspectMultiplier;
  if (t.projectionMode == 0) {
    BuildPerspectiveFovMat4D(&t.projectionSource, t.fieldOfView, t.projectionNear, t.projectionFar, aspect);
  } else if (t.projectionMode == 1) {
    BuildOrthoMat4D(&t.projectionSource, t.orthoSize, t.projectionNear, t.projectionFar, aspect);
  }
  const Mat4D source = t.projectionSource;
  return ApplyProjectionMatrix(&source);
}

int ApplyWorldMatrixDirect(const Mat4F* matrix) {
  // Setting the device state directly clears the applied flags, so the next Enter3DDrawMode
  // restores the stored world matrix unless told to keep it.
  SetWorldMatrixStateHw(&matrix->m[0][0]);
  DrawTransforms.worldApplied = 0;
  DrawTransforms.applied3D = 0;
  return 0;
}

int SetTextureCoordTransform(int useFlag, const Mat4F* matrix, int sampler) {
  DrawTransformsInfo& t = DrawTransforms;
  t.textureTransformUse = useFlag;
  if (matrix != nullptr) t.textureTransform = *matrix;
  // Uploaded at once for the given sampler, yet still marked unapplied, so the next
  // Enter3DDrawMode uploads it again with sampler -1.
  SetTextureTransformHw(useFlag, &t.textureTransform.m[0][0], sampler);
  t.textureTransformApplied = 0;
  t.applied3D = 0;
  return 0;
}

int Enter2DDrawMode() {
  DrawTransformsInfo& t = DrawTransforms;
  // Does nothing on the software path or when the 2-D matrix is already current. Switching clears
  // the 3-D flags so the projection returns on the next 3-D entry.
  if (!IsHardwareDrawing() || t.device2DMode) return 0;
  FlushDrawBatch();
  t.device2DMode = 1;
  t.applied3D = 0;
  t.projectionApplied = 0;
  UploadCombinedMatrixHw(&t.matrix2D.m[0][0]);
  return 0;
}

int Enter3DDrawMode(int keepWorld) {
  DrawTransformsInfo& t = DrawTransforms;
  if (t.applied3D || !IsHardwareDrawing()) return 0;
  if (!t.worldApplied && !keepWorld) {
    SetWorldMatrixStateHw(&t.worldF.m[0][0]);
    t.worldApplied = 1;
  }
  if (!t.viewApplied) {
    SetViewMatrixStateHw(&t.viewF.m[0][0]);
    t.viewApplied = 1;
  }
  if (!t.projectionApplied) {
    FlushDrawBatch();
    t.device2DMode = 0;
    t.projectionApplied = 1;
    UploadCombinedMatrixHw(&t.projectionF.m[0][0]);
  }
  if (!t.textureTransformApplied) {
    SetTextureTransformHw(t.textureTransformUse, &t.textureTransform.m[0][0], -1);
    t.textureTransformApplied = 1;
  }
  // With the world left unapplied, 3-D mode stays marked unapplied and the next call checks every
  // matrix again.
  t.applied3D = t.worldApplied ? 1 : 0;
  return 0;
}

int SetCameraPositionAndTargetAndUpVec(Vec3F position, Vec3F target, Vec3F up) {
  return SetCameraPositionAndTargetAndUpVecD(Vec3D{position.x, position.y, position.z},
                                             Vec3D{target.x, target.y, target.z}, Vec3D{up.x, up.y, up.z});
}

int SetCameraPositionAndTargetAndUpVecD(Vec3D position, Vec3D target, Vec3D up) {
  DrawTransformsInfo& t = DrawTransforms;
  // The up vector is made perpendicular to the view direction: side is forward x up, and the true
  // up is side x forward, normalised.
  const Vec3D forward = Subtract(target, position);
  Vec3D side;
  CrossVec3D(&side, &forward, &up);
  Vec3D trueUp;
  CrossVec3D(&trueUp, &side, &forward);
  Vec3D upNormal;
  NormalizeVec3D(&upNormal, &trueUp);
  t.cameraPosition = position;
  t.cameraTarget = target;
  t.cameraUp = upNormal;
  Mat4D view;
  BuildLookAtMat4D(&view, &position, &target, &upNormal);
  return SetViewTransform(&view);
}

int SetCameraScreenCenterD(double x, double y) {
  DrawTransformsInfo& t = DrawTransforms;
  t.screenCenterX = x;
  t.screenCenterY = y;
  Mat4D viewport;
  // The viewport is centred on (x, y) with the target's size scaled by viewportScale.
  BuildViewportMat4D(&viewport, x, y, DrawSettings.targetWidth * static_cast<double>(t.viewportScale),
                     DrawSettings.targetHeight * static_cast<double>(t.viewportScale));
  return SetViewportTransform(&viewport);
}

Vec3D* UnprojectScreenPoint(Vec3D* out, Vec3D point) {
  DrawTransformsInfo& t = DrawTransforms;
  if (!t.inverseValid) {
    Mat4D inverse;
    // A singular combined matrix yields (-1, -1, -1) and leaves the cache invalid, so the next
    // call tries again.
    if (InvertMat4D(&inverse, &t.combined) < 0) {
      *out = Vec3D{-1.0, -1.0, -1.0};
      return out;
    }
    t.combinedInverse = inverse;
    ConvertMat4DToF(&t.combinedInverseF, &inverse);
    t.inverseValid = 1;
  }
  if (!TransformHomogeneous(out, point, t.combinedInverse)) *out = Vec3D{-1.0, -1.0, -1.0};
  return out;
}

Vec3D* ProjectPointHomogeneous(Vec3D* out, Vec3D point) {
  // Recomputes the products first when a setter left them invalid.
  if (!DrawTransforms.combinedValid) UpdateCombinedMatrices();
  if (!TransformHomogeneous(out, point, DrawTransforms.combined)) *out = Vec3D{-1.0, -1.0, -1.0};
  return out;
}

int TestBoxOutsideFrustum(const Vec3F corners[8]) {
  // The out-code bit of each plane: left, right, bottom, top, near, far.
  static constexpr unsigned kPlaneBits[6] = {0x02, 0x01, 0x08, 0x04, 0x20, 0x10};
  const PlaneD* planes = DrawTransforms.frustumPlanes;
  // A box is reported outside only when all eight corners lie outside one and the same plane. A
  // single corner inside every plane returns 0 at once. Corners spread across different planes
  // also return 0.
  unsigned common = 0x3F;
  for (int i = 0; i < 8; ++i) {
    const Vec3F& c = corners[i];
    unsigned code = 0;
    for (int p = 0; p < 6; ++p) {
      const PlaneD& plane = planes[p];
      if (plane.a * c.x + plane.b * c.y + plane.c * c.z + plane.d < 0.0) code |= kPlaneBits[p];
    }
    if (code == 0) return 0;
    common &= code;
  }
  return common != 0 ? 1 : 0;
}

int CreateDirectionalLightHandle(Vec3F direction) {
  if (GraphicsStateServices.createDirectionalLight == nullptr) return -1;
  const float length = std::sqrt(DotVec3F(direction, direction));
  // A zero-length or NaN direction fails the comparison and is refused.
  if (!(length > 0.0f)) return -1;  // no direction to normalise
  const Vec3F unit{direction.x / length, direction.y / length, direction.z / length};
  return GraphicsStateServices.createDirectionalLight(unit);
}

int DeleteLightHandle(int handle) {
  if (GraphicsStateServices.deleteLight == nullptr) return -1;
  if (GraphicsStateServices.deleteLight(handle) < 0) return -1;
  // Both change flags are raised only after the service reports success.
  DrawTransforms.lightsChanged = 1;
  DrawSettings.stateChanged = 1;
  return 0;
}

int DeleteAllLightHandles() {
  if (GraphicsStateServices.deleteAllLights == nullptr) return 0;
  GraphicsStateServices.deleteAllLights();
  DrawTransforms.lightsChanged = 1;
  DrawSettings.stateChanged = 1;
  return 0;
}

int SetLightingEnable(int flag) {
  // Stored inverted: lightingOff is 1 exactly when flag is 0.
  DrawTransforms.lightingOff = flag == 0 ? 1 : 0;
  SetLightingEnableHw(flag);
  DrawTransforms.lightsChanged = 1;
  DrawSettings.stateChanged = 1;
  return 0;
}

void TableSinCos(float angle, float* sine, float* cosine) {
  // Angles beyond 10 in magnitude go to ComputeSinCos instead of the table.
  if (angle > 10.0f || angle < -10.0f) {
    ComputeSinCos(angle, sine, cosine);
    return;
  }
  // Adding 3 x 2^22 leaves the rounded product in the low mantissa bits.
  const float shifted = angle * 10430.378f + 12582912.0f;
  const std::uint32_t index = std::bit_cast<std::uint32_t>(shifted) & 0xFFFFu;
  *sine = SineTableFloat[index];
  *cosine = SineTableFloat[(index + 0x4000u) & 0xFFFFu];
}

int ResetViewForTarget(int width, int height) {
  DrawTransformsInfo& t = DrawTransforms;
  t.aspectMultiplier = 1.0;
  // The first rebuild uses whatever projection mode is current, so the world and camera setters
  // below combine with a valid projection.
  RebuildProjection();
  const Mat4D identity = Identity();
  SetWorldTransform(&identity);
  SetCameraScreenCenterD(width * 0.5, height * 0.5);
  // For a 640x480 target the distance is about 415.7, which places the camera at (320, 240,
  // -415.7) looking along +z. The centre uses integer halves, so a 641-wide target centres at 320.
  const float distance = static_cast<float>(height / 2) / kTan30;
  const double centerX = width / 2;
  const double centerY = height / 2;
  SetCameraPositionAndTargetAndUpVecD(Vec3D{centerX, centerY, -static_cast<double>(distance)},
                                      Vec3D{centerX, centerY, -static_cast<double>(distance) + 1.0},
                                      Vec3D{0.0, 1.0, 0.0});
  t.projectionMode = 0;
  t.fieldOfView = kFieldOfView60;
  // Rebuilt again after near and far are set, so the final projection uses near of about 41.6 and
  // far of about 20415.7 for 480 rows.
  RebuildProjection();
  t.projectionNear = distance * 0.1f;
  t.projectionFar = distance + 20000.0f;
  RebuildProjection();
  // Clearing these forces the next 2-D or 3-D entry to upload its matrices to the device.
  t.device2DMode = 0;
  t.applied3D = 0;
  t.projectionApplied = 0;
  return 0;
}

}  // namespace MdLib

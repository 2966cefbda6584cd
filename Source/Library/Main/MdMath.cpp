// Vector and matrix math (row vectors, left-handed, depth 0..1).
#include "MdMath.h"

#include <atomic>
#include <cmath>
#include <cstring>

#include "MdBase.h"

namespace MdLib {

namespace {

// DefaultAspect reads these when a caller passes a negative aspect, and SetProjectionScreenSize
// stores them. Relaxed order keeps each value whole but does not order the width against the
// height.
std::atomic<int> g_screenWidth{640};
std::atomic<int> g_screenHeight{480};
// Decides whether ConvertMat3x4ToMat4F reads its untyped input as doubles or as floats.
std::atomic<int> g_matrixDoublePrecision{0};

// The determinant of the 3 x 3 that is left once row skipRow and column skipColumn are dropped,
// expanded along its first row. rr moves on only after a kept row, and cc starts again at 0 for
// each row.
template <typename T>
T Minor3(const T (&a)[4][4], int skipRow, int skipColumn) {
  T s[3][3];
  for (int r = 0, rr = 0; r < 4; ++r) {
    if (r == skipRow) continue;
    for (int c = 0, cc = 0; c < 4; ++c) {
      if (c == skipColumn) continue;
      s[rr][cc++] = a[r][c];
    }
    ++rr;
  }
  return s[0][0] * (s[1][1] * s[2][2] - s[1][2] * s[2][1]) - s[0][1] * (s[1][0] * s[2][2] - s[1][2] * s[2][0]) +
         s[0][2] * (s[1][0] * s[2][1] - s[1][1] * s[2][0]);
}

// Adjugate over determinant; the output is written only on success.
template <typename T, typename M>
int Invert(M* out, const M* in, T threshold) {
  if (out == nullptr || in == nullptr) return -1;
  T cofactor[4][4];
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      const T minor = Minor3<T>(in->m, r, c);
      // The cofactor sign (-1)^(r+c). For example, r = 0 and c = 1 is odd, so that minor is
      // negated.
      cofactor[r][c] = ((r + c) & 1) ? -minor : minor;
    }
  }
  T det = 0;
  // Laplace expansion along row 0, which reuses the cofactors already computed for the adjugate.
  for (int c = 0; c < 4; ++c) det += in->m[0][c] * cofactor[0][c];
  // The same 1e-7 bound serves float and double. A singular or nearly singular input returns
  // before out is touched.
  if (std::fabs(det) < threshold) return -1;
  M result;
  for (int r = 0; r < 4; ++r) {
    // The adjugate is the transpose of the cofactor matrix, hence [c][r]. Building it in a local
    // lets out alias in.
    for (int c = 0; c < 4; ++c) result.m[r][c] = cofactor[c][r] / det;
  }
  *out = result;
  return 0;
}

template <typename M>
int Multiply(M* out, const M* a, const M* b) {
  if (out == nullptr) return 0;
  // Each product is gathered in a local and copied out at the end, because writing into out
  // directly would change a or b mid-sum when they are the same matrix.
  M result;
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      // Row r of a times column c of b. With row vectors, a point meets a before b.
      result.m[r][c] = a->m[r][0] * b->m[0][c] + a->m[r][1] * b->m[1][c] + a->m[r][2] * b->m[2][c] +
                       a->m[r][3] * b->m[3][c];
    }
  }
  *out = result;
  return 0;
}

// A non-negative aspect passes through unchanged. Otherwise the result is height / width, e.g. 480
// / 640 = 0.75, and 0.75 is also the answer when either size is 0.
double DefaultAspect(double aspect) {
  if (aspect >= 0.0) return aspect;
  const int width = g_screenWidth.load(std::memory_order_relaxed);
  const int height = g_screenHeight.load(std::memory_order_relaxed);
  if (width != 0 && height != 0) return static_cast<double>(height) / static_cast<double>(width);
  return 0.75;
}

double Dot(const Vec3D& a, const Vec3D& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

}  // namespace

int ConvertMat4DToF(Mat4F* out, const Mat4D* in) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) out->m[r][c] = static_cast<float>(in->m[r][c]);
  return 0;
}

int ConvertMat4FToD(Mat4D* out, const Mat4F* in) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) out->m[r][c] = in->m[r][c];
  return 0;
}

int SetIdentityMat4F(Mat4F* out) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) out->m[r][c] = r == c ? 1.0f : 0.0f;
  return 0;
}

int SetIdentityMat4D(Mat4D* out) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) out->m[r][c] = r == c ? 1.0 : 0.0;
  return 0;
}

int InvertMat4F(Mat4F* out, const Mat4F* in) { return Invert<float>(out, in, 1e-7f); }

int InvertMat4D(Mat4D* out, const Mat4D* in) { return Invert<double>(out, in, 1e-7); }

int MultiplyMat4F(Mat4F* out, const Mat4F* a, const Mat4F* b) { return Multiply(out, a, b); }

int MultiplyMat4D(Mat4D* out, const Mat4D* a, const Mat4D* b) { return Multiply(out, a, b); }

int TransposeMat4F(Mat4F* out, const Mat4F* in) {
  Mat4F result;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) result.m[r][c] = in->m[c][r];
  *out = result;
  return 0;
}

int BuildLookAtMat4D(Mat4D* out, const Vec3D* eye, const Vec3D* target, const Vec3D* up) {
  Vec3D z, x, y, t;
  // z is the unit forward vector (target - eye). x is up x z, the right axis in a left-handed
  // system. y = z x x is the recomputed up. For eye (0,0,-5), target the origin and up (0,1,0),
  // this gives x = (1,0,0), y = (0,1,0) and z = (0,0,1).
  SubtractVec3D(&t, target, eye);
  NormalizeVec3D(&z, &t);
  CrossVec3D(&t, up, &z);
  NormalizeVec3D(&x, &t);
  CrossVec3D(&t, &z, &x);
  NormalizeVec3D(&y, &t);
  // The axes are written as columns, so a world point times this matrix gives its coordinates
  // along x, y and z.
  out->m[0][0] = x.x; out->m[0][1] = y.x; out->m[0][2] = z.x; out->m[0][3] = 0.0;
  out->m[1][0] = x.y; out->m[1][1] = y.y; out->m[1][2] = z.y; out->m[1][3] = 0.0;
  out->m[2][0] = x.z; out->m[2][1] = y.z; out->m[2][2] = z.z; out->m[2][3] = 0.0;
  // Row 3 is minus each axis dotted with eye, which moves the eye to the origin. In the example
  // above, row 3 is (0, 0, 5).
  out->m[3][0] = -Dot(x, *eye);
  out->m[3][1] = -Dot(y, *eye);
  out->m[3][2] = -Dot(z, *eye);
  out->m[3][3] = 1.0;
  return 0;
}

int BuildPlaneD(PlaneD* out, const Vec3D* point, const Vec3D* normal) {
  const double squared = Dot(*normal, *normal);
  // A degenerate normal yields the all -1 plane but still returns 0, so only the plane's values
  // show the failure.
  if (squared < 1e-9) {
    *out = {-1.0, -1.0, -1.0, -1.0};
    return 0;
  }
  const double length = std::sqrt(squared);
  out->a = normal->x / length;
  out->b = normal->y / length;
  out->c = normal->z / length;
  // d is chosen so that the point lies on the plane. For normal (0,2,0) and point (0,3,0), the
  // normal is scaled to (0,1,0) and d = -3.
  out->d = -(out->a * point->x + out->b * point->y + out->c * point->z);
  return 0;
}

int BuildOrthoMat4D(Mat4D* out, double height, double nearZ, double farZ, double aspect) {
  // Returns before out is cleared, so on failure out keeps whatever it held.
  if (std::fabs(nearZ - farZ) < 1e-4) return -1;
  aspect = DefaultAspect(aspect);
  std::memset(out, 0, sizeof *out);
  // Aspect is height / width, so height / aspect is the view width. For height 480 and aspect 0.75
  // the width is 640, and x from -320..320 maps to -1..1.
  out->m[0][0] = 2.0 / (height / aspect);
  out->m[1][1] = 2.0 / height;
  // Depth becomes (z - near) / (far - near): z = near gives 0 and z = far gives 1.
  out->m[2][2] = 1.0 / (farZ - nearZ);
  out->m[3][2] = nearZ / (nearZ - farZ);
  out->m[3][3] = 1.0;
  return 0;
}

int BuildPerspectiveFovMat4D(Mat4D* out, double fovY, double nearZ, double farZ, double aspect) {
  double s = 0.0;
  double c = 0.0;
  // The cotangent of half the field of view is c / s. A sine near 0, as at a field of view near 0,
  // makes it unbounded, so that case returns -1.
  ComputeSinCosDouble(fovY / 2.0, &s, &c);
  if (std::fabs(farZ - nearZ) < 1e-4 || std::fabs(s) < 1e-4) return -1;
  aspect = DefaultAspect(aspect);
  const double cot = c / s;
  std::memset(out, 0, sizeof *out);
  // For a 90-degree field of view cot is 1, so with aspect 0.75 the x scale is 0.75 and the y
  // scale is 1.
  out->m[0][0] = aspect * cot;
  out->m[1][1] = cot;
  out->m[2][2] = farZ / (farZ - nearZ);
  // Copies view z into w for the perspective division. After dividing, z = near gives depth 0 and
  // z = far gives depth f(f - n) / ((f - n) f) = 1.
  out->m[2][3] = 1.0;
  out->m[3][2] = -nearZ * farZ / (farZ - nearZ);
  return 0;
}

int BuildViewportMat4D(Mat4D* out, double offsetX, double offsetY, double width, double height) {
  std::memset(out, 0, sizeof *out);
  // Clip x from -1 to 1 maps to offsetX - width/2 .. offsetX + width/2, so the offsets are the
  // centre. For width 640 and offsetX 320, the range is 0..640.
  out->m[0][0] = width / 2.0;
  out->m[1][1] = -height / 2.0;  // screen y grows downwards
  out->m[2][2] = 1.0;
  out->m[3][3] = 1.0;
  out->m[3][0] = offsetX;
  out->m[3][1] = offsetY;
  return 0;
}

int SetProjectionScreenSize(int width, int height) {
  g_screenWidth.store(width, std::memory_order_relaxed);
  g_screenHeight.store(height, std::memory_order_relaxed);
  return 0;
}

Vec3F NormalizeVec3F(Vec3F v) {
  const float squared = v.x * v.x + v.y * v.y + v.z * v.z;
  if (squared < 1e-7f) return {-1.0f, -1.0f, -1.0f};
  const float length = SqrtFloat(squared);
  return {v.x / length, v.y / length, v.z / length};
}

float LengthVec3F(Vec3F v) {
  const float squared = v.x * v.x + v.y * v.y + v.z * v.z;
  if (squared < 1e-7f) return 0.0f;
  return SqrtFloat(squared);
}

float DotVec3F(Vec3F a, Vec3F b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

int NormalizeVec3D(Vec3D* out, const Vec3D* in) {
  const double length = std::sqrt(Dot(*in, *in));
  *out = {in->x / length, in->y / length, in->z / length};
  return 0;
}

int CrossVec3D(Vec3D* out, const Vec3D* a, const Vec3D* b) {
  *out = {a->y * b->z - a->z * b->y, a->z * b->x - a->x * b->z, a->x * b->y - a->y * b->x};
  return 0;
}

int SubtractVec3D(Vec3D* out, const Vec3D* a, const Vec3D* b) {
  *out = {a->x - b->x, a->y - b->y, a->z - b->z};
  return 0;
}

int TransformVec4D(Vec3D* out, double* outW, const Vec3D* in, double inW, const Mat4D* matrix) {
  const double v[4] = {in->x, in->y, in->z, inW};
  double r[4];
  for (int c = 0; c < 4; ++c) {
    // Output component c is the 4-vector dotted with column c. A null out or outW skips that part
    // of the result.
    r[c] = v[0] * matrix->m[0][c] + v[1] * matrix->m[1][c] + v[2] * matrix->m[2][c] + v[3] * matrix->m[3][c];
  }
  if (out != nullptr) *out = {r[0], r[1], r[2]};
  if (outW != nullptr) *outW = r[3];
  return 0;
}

int TransformVec3F(Vec3F* out, const Vec3F* in, const Mat4F* matrix) {
  const Vec3F v = *in;
  const auto& m = matrix->m;
  *out = {v.x * m[0][0] + v.y * m[1][0] + v.z * m[2][0] + m[3][0],
          v.x * m[0][1] + v.y * m[1][1] + v.z * m[2][1] + m[3][1],
          v.x * m[0][2] + v.y * m[1][2] + v.z * m[2][2] + m[3][2]};
  return 0;
}

// Row 3 never takes part, so directions and normals are turned but not moved.
int TransformVec3FNoTranslate(Vec3F* out, const Vec3F* in, const Mat4F* matrix) {
  const Vec3F v = *in;
  const auto& m = matrix->m;
  *out = {v.x * m[0][0] + v.y * m[1][0] + v.z * m[2][0],
          v.x * m[0][1] + v.y * m[1][1] + v.z * m[2][1],
          v.x * m[0][2] + v.y * m[1][2] + v.z * m[2][2]};
  return 0;
}

int ConvertMat3x4DToF(Mat3x4F* out, const Mat3x4D* in) {
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) out->m[r][c] = static_cast<float>(in->m[r][c]);
  return 0;
}

int ConvertMat3x4FToMat4F(Mat4F* out, const Mat3x4F* in) {
  Mat4F result;
  for (int r = 0; r < 4; ++r) {
    // Column c of rows 0 to 3 comes from row c of the input. For example, result.m[3][0] takes
    // in->m[0][3], the x translation.
    for (int c = 0; c < 3; ++c) result.m[r][c] = in->m[c][r];
    result.m[r][3] = r == 3 ? 1.0f : 0.0f;
  }
  *out = result;
  return 0;
}

int ConvertMat3x4ToMat4F(Mat4F* out, const void* in) {
  // The pointer must hold the type that the flag names. A double input is narrowed to float first,
  // then spread to 4 x 4.
  if (g_matrixDoublePrecision.load(std::memory_order_relaxed) != 0) {
    Mat3x4F single;
    ConvertMat3x4DToF(&single, static_cast<const Mat3x4D*>(in));
    return ConvertMat3x4FToMat4F(out, &single);
  }
  return ConvertMat3x4FToMat4F(out, static_cast<const Mat3x4F*>(in));
}

// Rows 0 to 2 take columns 0 to 2 of the input; its fourth column is not kept.
int ConvertMat4DToMat3x4D(Mat3x4D* out, const Mat4D* in) {
  Mat3x4D result;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) result.m[r][c] = in->m[c][r];
  *out = result;
  return 0;
}

int GetMatrixDoublePrecisionFlag() { return g_matrixDoublePrecision.load(std::memory_order_relaxed); }

void SetMatrixDoublePrecisionFlag(int flag) { g_matrixDoublePrecision.store(flag, std::memory_order_relaxed); }

}  // namespace MdLib

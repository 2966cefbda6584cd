// Three-dimensional math for the graphics back ends. Row vectors: a point is
// transformed as (x, y, z, 1) x M, so the translation sits in the fourth row
// and A x B applies A first. View and projection are left-handed with depth
// mapped to 0..1.
#pragma once

namespace MdLib {

struct Vec3F {
  float x, y, z;
};

struct Vec3D {
  double x, y, z;
};

// Row-major: m[row][column]; rows 0 to 2 are the transformed axes, row 3 the translation.
struct Mat4F {
  float m[4][4];
};

struct Mat4D {
  double m[4][4];
};

// Three rows of four: row r holds (m0r, m1r, m2r, m3r) of the matching Mat4F,
// the first three columns transposed; the fourth column is (0, 0, 0, 1).
struct Mat3x4F {
  float m[3][4];
};

struct Mat3x4D {
  double m[3][4];
};

// a x + b y + c z + d = 0 with (a, b, c) of unit length.
struct PlaneD {
  double a, b, c, d;
};

int ConvertMat4DToF(Mat4F* out, const Mat4D* in);
int ConvertMat4FToD(Mat4D* out, const Mat4F* in);
int SetIdentityMat4F(Mat4F* out);
int SetIdentityMat4D(Mat4D* out);
// -1 (out untouched) when the absolute determinant is below 1e-7.
int InvertMat4F(Mat4F* out, const Mat4F* in);
int InvertMat4D(Mat4D* out, const Mat4D* in);
// out = a x b (out may be a or b); with no out nothing is done.
int MultiplyMat4F(Mat4F* out, const Mat4F* a, const Mat4F* b);
int MultiplyMat4D(Mat4D* out, const Mat4D* a, const Mat4D* b);
int TransposeMat4F(Mat4F* out, const Mat4F* in);

int BuildLookAtMat4D(Mat4D* out, const Vec3D* eye, const Vec3D* target, const Vec3D* up);
// (-1, -1, -1, -1) when the squared length of the normal is below 1e-9.
int BuildPlaneD(PlaneD* out, const Vec3D* point, const Vec3D* normal);
// A negative aspect takes the stored screen's height / width (0.75 when
// either is 0). -1 when near and far are too close.
int BuildOrthoMat4D(Mat4D* out, double height, double nearZ, double farZ, double aspect);
int BuildPerspectiveFovMat4D(Mat4D* out, double fovY, double nearZ, double farZ, double aspect);
int BuildViewportMat4D(Mat4D* out, double offsetX, double offsetY, double width, double height);
// The screen size that gives the default aspect; 640 x 480 at start.
int SetProjectionScreenSize(int width, int height);

// (-1, -1, -1) when the squared length is below 1e-7.
Vec3F NormalizeVec3F(Vec3F v);
// 0 when the squared length is below 1e-7.
float LengthVec3F(Vec3F v);
float DotVec3F(Vec3F a, Vec3F b);
int NormalizeVec3D(Vec3D* out, const Vec3D* in);
int CrossVec3D(Vec3D* out, const Vec3D* a, const Vec3D* b);
int SubtractVec3D(Vec3D* out, const Vec3D* a, const Vec3D* b);
// (x, y, z, w) x M.
int TransformVec4D(Vec3D* out, double* outW, const Vec3D* in, double inW, const Mat4D* matrix);
// (x, y, z, 1) x M, first three components, no division by w.
int TransformVec3F(Vec3F* out, const Vec3F* in, const Mat4F* matrix);
// (x, y, z, 0) x M.
int TransformVec3FNoTranslate(Vec3F* out, const Vec3F* in, const Mat4F* matrix);

int ConvertMat3x4DToF(Mat3x4F* out, const Mat3x4D* in);
int ConvertMat3x4FToMat4F(Mat4F* out, const Mat3x4F* in);
// Reads `in` as Mat3x4D when the double-precision matrix flag is set, else as Mat3x4F.
int ConvertMat3x4ToMat4F(Mat4F* out, const void* in);
int ConvertMat4DToMat3x4D(Mat3x4D* out, const Mat4D* in);

// The draw state's double-precision matrix flag (the 3 x 4 matrices that
// graphics and models hand around are Mat3x4D when it is non-zero). Held here
// until the graphics state takes it over.
int GetMatrixDoublePrecisionFlag();
void SetMatrixDoublePrecisionFlag(int flag);

}  // namespace MdLib

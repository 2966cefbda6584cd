// Row-vector matrix math: inverses, products, the view, projection and
// viewport builders on hand-worked cases, and the 3 x 4 conversions.
#include <gtest/gtest.h>

#include <cmath>

#include "MdMath.h"

namespace MD_FILE_LOCAL {

using namespace MdLib;

Mat4D MakeMat4D(std::initializer_list<double> values) {
  Mat4D m{};
  int i = 0;
  for (double v : values) {
    m.m[i / 4][i % 4] = v;
    ++i;
  }
  return m;
}

void ExpectMat4DNear(const Mat4D& actual, const Mat4D& expected, double tolerance) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(actual.m[r][c], expected.m[r][c], tolerance) << "m" << r << c;
}

Mat4D Identity() {
  Mat4D m;
  SetIdentityMat4D(&m);
  return m;
}

// Keeps the stored projection screen at its start value for the other tests.
class MathTest : public testing::Test {
 protected:
  void TearDown() override { SetProjectionScreenSize(640, 480); }
};

// Each matrix is checked in both orders, inverse x m and m x inverse, to 1e-12. The float path is
// then checked to 1e-5, since single precision cannot hold 1e-12. The third matrix only permutes
// axes, so its inverse is its transpose.
TEST_F(MathTest, InverseTimesMatrixIsIdentity) {
  const Mat4D matrices[] = {
      MakeMat4D({1, 2, 3, 4, 0, 1, 4, 2, 5, 6, 0, 1, 2, 0, 1, 3}),
      MakeMat4D({0.5, -0.25, 0, 0, 0.25, 0.5, 0, 0, 0, 0, 2, 0, 10, -20, 30, 1}),
      MakeMat4D({0, 0, 1, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1}),
  };
  for (const Mat4D& m : matrices) {
    Mat4D inverse;
    ASSERT_EQ(InvertMat4D(&inverse, &m), 0);
    Mat4D product;
    MultiplyMat4D(&product, &inverse, &m);
    ExpectMat4DNear(product, Identity(), 1e-12);
    MultiplyMat4D(&product, &m, &inverse);
    ExpectMat4DNear(product, Identity(), 1e-12);

    Mat4F single;
    Mat4F singleInverse;
    Mat4F singleProduct;
    ConvertMat4DToF(&single, &m);
    ASSERT_EQ(InvertMat4F(&singleInverse, &single), 0);
    MultiplyMat4F(&singleProduct, &singleInverse, &single);
    Mat4D widened;
    ConvertMat4FToD(&widened, &singleProduct);
    ExpectMat4DNear(widened, Identity(), 1e-5);
  }
}

// Rows 0 to 2 scale by 2, 4 and 0.5, and row 3 translates by (1, 2, 3). The inverse scales by 0.5,
// 0.25 and 2. Its translation is minus the old one times the new scales: -1 x 0.5 = -0.5, -2 x
// 0.25 = -0.5, -3 x 2 = -6.
TEST_F(MathTest, InverseOfTranslationAndScaleByHand) {
  const Mat4D m = MakeMat4D({2, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0.5, 0, 1, 2, 3, 1});
  Mat4D inverse;
  ASSERT_EQ(InvertMat4D(&inverse, &m), 0);
  ExpectMat4DNear(inverse, MakeMat4D({0.5, 0, 0, 0, 0, 0.25, 0, 0, 0, 0, 2, 0, -0.5, -0.5, -6, 1}), 1e-15);
}

// The float matrix's determinant is 5e-8, and the inverse is refused with -1. The 7.0 fill shows
// that a refused inverse writes nothing to its output.
TEST_F(MathTest, NearlySingularMatrixIsRefusedAndOutputKept) {
  Mat4F m{};
  m.m[0][0] = 5e-8f;
  m.m[1][1] = m.m[2][2] = m.m[3][3] = 1.0f;
  Mat4F out;
  for (auto& row : out.m)
    for (float& v : row) v = 7.0f;
  EXPECT_EQ(InvertMat4F(&out, &m), -1);
  for (auto& row : out.m)
    for (float v : row) EXPECT_EQ(v, 7.0f);

  // Row 1 is twice row 0, so the determinant is exactly 0. The identity placed in outD must come
  // back bit for bit, which is why the tolerance is 0.
  Mat4D singular = MakeMat4D({1, 2, 3, 4, 2, 4, 6, 8, 0, 0, 1, 0, 0, 0, 0, 1});
  Mat4D outD = Identity();
  EXPECT_EQ(InvertMat4D(&outD, &singular), -1);
  ExpectMat4DNear(outD, Identity(), 0);
}

// With row vectors, a product applies its left matrix first. A point is translated by (1, 2, 3)
// and then doubled, so row 3 of the product becomes (2, 4, 6) and m00 becomes 2.
TEST_F(MathTest, ProductAppliesTheLeftMatrixFirst) {
  Mat4F translate;
  SetIdentityMat4F(&translate);
  translate.m[3][0] = 1;
  translate.m[3][1] = 2;
  translate.m[3][2] = 3;
  Mat4F scale{};
  scale.m[0][0] = scale.m[1][1] = scale.m[2][2] = 2;
  scale.m[3][3] = 1;
  Mat4F out;
  EXPECT_EQ(MultiplyMat4F(&out, &translate, &scale), 0);
  EXPECT_EQ(out.m[3][0], 2);
  EXPECT_EQ(out.m[3][1], 4);
  EXPECT_EQ(out.m[3][2], 6);
  EXPECT_EQ(out.m[3][3], 1);
  EXPECT_EQ(out.m[0][0], 2);

  // The output may be one of the inputs.
  EXPECT_EQ(MultiplyMat4F(&translate, &translate, &scale), 0);
  EXPECT_EQ(translate.m[3][2], 6);
  // A null output is accepted and the call still returns 0.
  EXPECT_EQ(MultiplyMat4F(nullptr, &translate, &scale), 0);

  Mat4F transposed;
  // Transposing moves the translation from row 3 into column 3, so out.m[3][0] = 2 reappears at
  // m[0][3].
  TransposeMat4F(&transposed, &out);
  EXPECT_EQ(transposed.m[0][3], 2);
  EXPECT_EQ(transposed.m[2][3], 6);
}

TEST_F(MathTest, LookAtByHand) {
  // From (3, 0, 0) towards the origin: the view z axis is world -x.
  const Vec3D eye{3, 0, 0};
  const Vec3D target{0, 0, 0};
  const Vec3D up{0, 1, 0};
  Mat4D view;
  EXPECT_EQ(BuildLookAtMat4D(&view, &eye, &target, &up), 0);
  // The x axis is up x z = (0, 1, 0) x (-1, 0, 0) = (0, 0, 1), so world z feeds view x (row 2) and
  // world x feeds view z as -1 (row 0). Row 3 holds -dot(eye, axis) for each axis: for z that is
  // -(3 x -1) = 3.
  ExpectMat4DNear(view, MakeMat4D({0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 3, 1}), 1e-15);

  Vec3D out;
  double w = 0;
  const Vec3D point{3, 0, 1};  // beside the eye, to its right in a left-handed view
  // For (3, 0, 1): view x = 1 x 1 = 1, and view z = 3 x -1 + 3 = 0. w stays 1 because column 3 is
  // (0, 0, 0, 1).
  TransformVec4D(&out, &w, &point, 1.0, &view);
  EXPECT_NEAR(out.x, 1, 1e-15);
  EXPECT_NEAR(out.y, 0, 1e-15);
  EXPECT_NEAR(out.z, 0, 1e-15);
  EXPECT_EQ(w, 1);

  const Vec3D eye2{0, 0, -5};
  Mat4D view2;
  BuildLookAtMat4D(&view2, &eye2, &target, &up);
  // From (0, 0, -5), the view z axis is world +z, so the rotation is the identity. Row 3 z = -(-5
  // x 1) = 5.
  ExpectMat4DNear(view2, MakeMat4D({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 5, 1}), 1e-15);
}

TEST_F(MathTest, PerspectiveMapsNearAndFarToZeroAndOne) {
  Mat4D p;
  ASSERT_EQ(BuildPerspectiveFovMat4D(&p, M_PI / 2, 1, 101, 0.75), 0);
  // At 90 degrees, y scale = 1 / tan(45) = 1, and x scale = 1 x 0.75. m22 = far / (far - near) =
  // 101 / 100 = 1.01, and m32 = -near x far / (far - near) = -1.01.
  ExpectMat4DNear(p, MakeMat4D({0.75, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1.01, 1, 0, 0, -1.01, 0}), 1e-12);
  Vec3D out;
  double w = 0;
  const Vec3D nearPoint{0, 0, 1};
  // Near: z = 1.01 - 1.01 = 0 with w = 1. Far: z = 101 x 1.01 - 1.01 = 101 with w = 101, giving 1.
  TransformVec4D(&out, &w, &nearPoint, 1, &p);
  EXPECT_NEAR(out.z / w, 0, 1e-12);
  const Vec3D farPoint{0, 0, 101};
  TransformVec4D(&out, &w, &farPoint, 1, &p);
  EXPECT_NEAR(out.z / w, 1, 1e-12);

  Mat4D untouched = Identity();
  // Two refusals leave the output untouched: near and far only 5e-5 apart, and a zero field of
  // view.
  EXPECT_EQ(BuildPerspectiveFovMat4D(&untouched, M_PI / 2, 1, 1.00005, 0.75), -1);
  EXPECT_EQ(BuildPerspectiveFovMat4D(&untouched, 0, 1, 100, 0.75), -1);
  ExpectMat4DNear(untouched, Identity(), 0);

  // A negative aspect takes the stored screen's.
  SetProjectionScreenSize(1280, 720);
  // The stored screen gives 720 / 1280 = 0.5625, and with y scale 1 this becomes m00.
  ASSERT_EQ(BuildPerspectiveFovMat4D(&p, M_PI / 2, 1, 101, -1), 0);
  EXPECT_NEAR(p.m[0][0], 0.5625, 1e-12);
}

TEST_F(MathTest, OrthographicAspectDefaults) {
  Mat4D o;
  // With aspect 0.75, the width is 480 / 0.75 = 640. m22 = 1 / (far - near) = 0.01, and m32 =
  // -near / (far - near) = 0.
  ASSERT_EQ(BuildOrthoMat4D(&o, 480, 0, 100, -1), 0);  // 640 x 480 stored: 0.75
  ExpectMat4DNear(o, MakeMat4D({2.0 / 640, 0, 0, 0, 0, 2.0 / 480, 0, 0, 0, 0, 0.01, 0, 0, 0, 0, 1}), 1e-15);

  // A stored width of 0 yields no usable aspect, and the result is still 2 / 640, as at 640 x 480.
  SetProjectionScreenSize(0, 480);
  ASSERT_EQ(BuildOrthoMat4D(&o, 480, 0, 100, -1), 0);
  EXPECT_NEAR(o.m[0][0], 2.0 / 640, 1e-15);

  SetProjectionScreenSize(1280, 720);
  // The width is 480 / 0.5625 = 853.33, so m00 = 2 / 853.33 = 0.5625 / 240. m32 = -10 / 100 =
  // -0.1.
  ASSERT_EQ(BuildOrthoMat4D(&o, 480, 10, 110, -1), 0);
  EXPECT_NEAR(o.m[0][0], 0.5625 / 240, 1e-15);
  EXPECT_NEAR(o.m[3][2], -0.1, 1e-15);

  // Near and far 1e-5 apart are refused even with an explicit aspect.
  EXPECT_EQ(BuildOrthoMat4D(&o, 480, 5, 5.00001, 1), -1);
}

TEST_F(MathTest, ViewportMapsTheCornersWithYDown) {
  Mat4D v;
  ASSERT_EQ(BuildViewportMat4D(&v, 320, 240, 640, 480), 0);
  // x scales by half the width and y by minus half the height, then both are offset by (320, 240).
  // Thus (-1, 1) lands at (0, 0) and (1, -1) at (640, 480), with z passed through.
  ExpectMat4DNear(v, MakeMat4D({320, 0, 0, 0, 0, -240, 0, 0, 0, 0, 1, 0, 320, 240, 0, 1}), 0);
  Vec3D out;
  double w = 0;
  const Vec3D topLeft{-1, 1, 0.5};
  TransformVec4D(&out, &w, &topLeft, 1, &v);
  EXPECT_EQ(out.x, 0);
  EXPECT_EQ(out.y, 0);
  EXPECT_EQ(out.z, 0.5);
  const Vec3D bottomRight{1, -1, 0};
  TransformVec4D(&out, &w, &bottomRight, 1, &v);
  EXPECT_EQ(out.x, 640);
  EXPECT_EQ(out.y, 480);
}

TEST_F(MathTest, PlanesAndVectors) {
  PlaneD plane;
  const Vec3D point{0, 0, 5};
  const Vec3D normal{0, 0, 2};
  // The normal (0, 0, 2) is normalised to (0, 0, 1), and d = -dot(normal, point) = -5.
  BuildPlaneD(&plane, &point, &normal);
  EXPECT_EQ(plane.a, 0);
  EXPECT_EQ(plane.b, 0);
  EXPECT_EQ(plane.c, 1);
  EXPECT_EQ(plane.d, -5);
  const Vec3D tiny{1e-5, 0, 0};
  // A normal of length 1e-5 is not normalised, and the test pins the results a = -1 and d = -1.
  BuildPlaneD(&plane, &point, &tiny);
  EXPECT_EQ(plane.a, -1);
  EXPECT_EQ(plane.d, -1);

  // Below the length cut-off, normalising gives (-1, -1, -1) and the length reads 0. The test pins
  // both values.
  const Vec3F small = NormalizeVec3F({0.0001f, 0, 0});
  EXPECT_EQ(small.x, -1);
  EXPECT_EQ(small.y, -1);
  EXPECT_EQ(small.z, -1);
  EXPECT_EQ(LengthVec3F({0.0001f, 0, 0}), 0);
  const Vec3F unit = NormalizeVec3F({3, 4, 0});
  EXPECT_FLOAT_EQ(unit.x, 0.6f);
  EXPECT_FLOAT_EQ(unit.y, 0.8f);
  EXPECT_FLOAT_EQ(LengthVec3F({3, 4, 0}), 5);
  // 1 x 4 + 2 x -5 + 3 x 6 = 12.
  EXPECT_FLOAT_EQ(DotVec3F({1, 2, 3}, {4, -5, 6}), 12);

  Vec3D cross;
  const Vec3D x{1, 0, 0};
  const Vec3D y{0, 1, 0};
  CrossVec3D(&cross, &x, &y);
  EXPECT_EQ(cross.z, 1);
  Vec3D diff;
  SubtractVec3D(&diff, &x, &y);
  EXPECT_EQ(diff.y, -1);
  Vec3D n;
  const Vec3D v{0, 3, 4};
  NormalizeVec3D(&n, &v);
  EXPECT_DOUBLE_EQ(n.z, 0.8);
}

TEST_F(MathTest, TransformVec3FIgnoresTheFourthColumn) {
  Mat4F m;
  SetIdentityMat4F(&m);
  m.m[0][3] = 1;  // would change w; no division by w is made
  m.m[3][0] = 10;
  Vec3F out;
  const Vec3F in{1, 0, 0};
  // Rows 0 to 2 are weighted by the input and row 3 is added: x = 1 x 1 + 10 = 11. The row-free
  // variant leaves row 3 out and gives 1.
  TransformVec3F(&out, &in, &m);
  EXPECT_EQ(out.x, 11);
  EXPECT_EQ(out.y, 0);
  TransformVec3FNoTranslate(&out, &in, &m);
  EXPECT_EQ(out.x, 1);
}

TEST_F(MathTest, ThreeByFourConversions) {
  Mat3x4F affine;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) affine.m[r][c] = static_cast<float>(r * 4 + c + 1);
  Mat4F full;
  ConvertMat3x4FToMat4F(&full, &affine);
  // Row r of the 3 x 4 form is column r of the 4 x 4 one.
  EXPECT_EQ(full.m[3][0], 4);   // translation x
  EXPECT_EQ(full.m[0][1], 5);
  EXPECT_EQ(full.m[2][2], 11);
  EXPECT_EQ(full.m[0][3], 0);
  EXPECT_EQ(full.m[3][3], 1);

  Mat4D doubled;
  // These small integers are exact in float and double, so the trip back to 3 x 4 must match
  // exactly.
  ConvertMat4FToD(&doubled, &full);
  Mat3x4D back;
  ConvertMat4DToMat3x4D(&back, &doubled);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_EQ(back.m[r][c], affine.m[r][c]);

  Mat3x4F narrowed;
  ConvertMat3x4DToF(&narrowed, &back);
  Mat4F viaFlag;
  // The flag is global. It decides whether ConvertMat3x4ToMat4F reads a double or a float form, so
  // it is reset to 0 before the float form is passed.
  SetMatrixDoublePrecisionFlag(1);
  ConvertMat3x4ToMat4F(&viaFlag, &back);
  SetMatrixDoublePrecisionFlag(0);
  EXPECT_EQ(viaFlag.m[3][0], 4);
  EXPECT_EQ(viaFlag.m[2][2], 11);
  ConvertMat3x4ToMat4F(&viaFlag, &narrowed);
  EXPECT_EQ(viaFlag.m[0][1], 5);
}

}  // namespace

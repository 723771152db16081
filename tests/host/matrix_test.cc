// SPDX-License-Identifier: Apache-2.0
// Vec3d and Matrix: the row-vector convention, products, transpose, inverse.
#include "host/mojoutil/matrix.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <numbers>
#include <random>

#include "host/mojoutil/vec3d.h"

namespace {

constexpr double kEps = DBL_EPSILON;

// Fills only columns 0 to 2, so column 3 keeps the identity's 0, 0, 0, 1 and the map stays affine.
// Nothing rejects a nearly singular result; callers must allow for that in their tolerance.
Matrix RandomAffine(std::mt19937& rng) {
  std::uniform_real_distribution<double> u(-3.0, 3.0);
  Matrix m;
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 3; ++c) m.m[r][c] = u(rng);
  }
  return m;
}

void ExpectNear(const Matrix& a, const Matrix& b, double tolerance) {
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(a.m[r][c], b.m[r][c], tolerance) << r << "," << c;
  }
}

void ExpectNear(const Vec3d& a, const Vec3d& b, double tolerance) {
  EXPECT_NEAR(a.x, b.x, tolerance);
  EXPECT_NEAR(a.y, b.y, tolerance);
  EXPECT_NEAR(a.z, b.z, tolerance);
}

TEST(MatrixTest, RowVectorConventionCarriesPointsWithTranslation) {
  // Rows 0..2 are the images of the axes, row 3 the translation.
  Matrix m;
  m.SetRow(0, {0, 1, 0});
  m.SetRow(1, {-1, 0, 0});
  m.SetRow(2, {0, 0, 2});
  m.SetRow(3, {10, 20, 30});
  const Vec3d p{1, 2, 3};
  // By rows: x = 2 * -1 + 10 = 8, y = 1 * 1 + 20 = 21, z = 3 * 2 + 30 = 36. Small integers carry
  // no rounding, so exact equality holds.
  EXPECT_EQ(p * m, Vec3d(10 - 2, 20 + 1, 30 + 6));
  // Both spellings mean the row-vector product; m * p is not a column-vector product with the
  // translation left out.
  EXPECT_EQ(m * p, p * m);
  Vec3d q = p;
  q *= m;
  EXPECT_EQ(q, p * m);
  // Directions skip the translation.
  EXPECT_EQ(m.TransformDirection(p), Vec3d(-2, 1, 6));
}

TEST(MatrixTest, ProductAppliesLeftFactorFirst) {
  const Matrix move = Matrix::Translation({1, 0, 0});
  const Matrix turn = Matrix::Rotation({0, 0, 1}, std::numbers::pi / 2);
  const Vec3d p{1, 0, 0};
  // p * move * turn: first to (2, 0, 0), then a quarter turn to (0, 2, 0).
  ExpectNear(p * (move * turn), {0, 2, 0}, 4 * kEps);
  // The other order turns (1, 0, 0) to (0, 1, 0) first and then moves it to (1, 1, 0), so swapped
  // factors cannot pass both checks.
  ExpectNear(p * (turn * move), {1, 1, 0}, 4 * kEps);
  Matrix inPlace = move;
  inPlace *= turn;
  EXPECT_EQ(inPlace, move * turn);
  Matrix identity;
  // Moves the matrix off the identity first, so that SetIdentity has something to undo.
  identity.SetRow(3, {5, 5, 5});
  identity.SetIdentity();
  EXPECT_EQ(identity, Matrix());
}

TEST(MatrixTest, RotationIsRightHandedAndOrthonormal) {
  struct Case {
    const char* name;
    Vec3d axis;
    Vec3d from;
    Vec3d to;
  };
  const Case cases[] = {
      {"z turns x to y", {0, 0, 1}, {1, 0, 0}, {0, 1, 0}},
      {"x turns y to z", {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
      {"y turns z to x", {0, 5, 0}, {0, 0, 1}, {1, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The y case passes an axis of length 5: the result is orthonormal only if Rotation normalises
    // its axis.
    const Matrix r = Matrix::Rotation(c.axis, std::numbers::pi / 2);
    ExpectNear(c.from * r, c.to, 4 * kEps);
    ExpectNear(r * r.Transpose(), Matrix(), 4 * kEps);
  }
  // A zero axis has no direction to normalise; the result is exactly the identity, not NaN.
  EXPECT_EQ(Matrix::Rotation({0, 0, 0}, 1.0), Matrix());
}

TEST(MatrixTest, TransposeByValue) {
  Matrix m;
  for (int r = 0; r < 4; ++r) {
    // Gives each entry its own value, such as 12 at [1][2] and 21 at [2][1], so a misplaced entry
    // shows.
    for (int c = 0; c < 4; ++c) m.m[r][c] = 10 * r + c;
  }
  const Matrix copy = m;
  const Matrix t = m.Transpose();
  EXPECT_EQ(m, copy);
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) EXPECT_EQ(t.m[r][c], m.m[c][r]);
  }
  EXPECT_EQ(t.Transpose(), m);
}

TEST(MatrixTest, InvertUndoesRandomAffineMaps) {
  std::mt19937 rng(20240601);
  for (int i = 0; i < 200; ++i) {
    const Matrix m = RandomAffine(rng);
    const Matrix copy = m;
    const Matrix inv = m.Invert();
    EXPECT_EQ(m, copy);
    // Random matrices can be badly conditioned; the tolerance scales with
    // the size of the inverse.
    double size = 1.0;
    for (const auto& row : inv.m) {
      for (double v : row) size = std::max(size, std::fabs(v));
    }
    // The factor 3.0 is the bound on the entries of m. With a largest inverse entry of 10 the
    // tolerance is 64 * 10 * 3 = 1920 epsilons.
    ExpectNear(inv * m, Matrix(), 64 * kEps * size * 3.0);
    ExpectNear(m * inv, Matrix(), 64 * kEps * size * 3.0);
  }
}

TEST(MatrixTest, InvertNeedsPivotingAndGivesIdentityWhenSingular) {
  // A zero on the diagonal: without a row swap elimination divides by zero.
  Matrix swap;
  swap.SetRow(0, {0, 1, 0});
  swap.SetRow(1, {1, 0, 0});
  swap.SetRow(3, {4, 5, 6});
  const Matrix inv = swap.Invert();
  ExpectNear(inv * swap, Matrix(), kEps);
  // The translation row is the image of the origin, so the inverse must carry it back to zero.
  ExpectNear(Vec3d(4, 5, 6) * inv, {0, 0, 0}, 8 * kEps);

  Matrix flat;
  // A zero row makes the determinant 0, so no inverse exists.
  flat.SetRow(2, {0, 0, 0});
  EXPECT_EQ(flat.Invert(), Matrix());
}

TEST(Vec3dTest, Length) {
  EXPECT_EQ(Vec3d(3, 4, 12).Length(), 13.0);
  EXPECT_EQ(Vec3d().Length(), 0.0);
}

}  // namespace

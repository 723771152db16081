// SPDX-License-Identifier: Apache-2.0
// Matrix: the host's 4x4 transform of doubles, row-vector convention.
//
// Rows 0 to 2 are the images of the x, y and z axes, row 3 the translation:
// a point is carried as the row (x, y, z, 1) times the matrix, so
// `p * A * B` applies A first. Column 3 is (0, 0, 0, 1) for every affine
// transform the host and the objects write.
#pragma once

#include "host/mojoutil/mojo_util_api.h"
#include "host/mojoutil/vec3d.h"

class MOJOUTIL_API Matrix {
 public:
  double m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};

  Matrix() = default;

  void SetIdentity();
  // Pure translation by t.
  static Matrix Translation(const Vec3d& t);
  // Scaling along the axes by the components of s.
  static Matrix Scaling(const Vec3d& s);
  // Right-handed rotation by `angleRadians` about `axis` through the origin
  // (Rodrigues' formula). A zero-length axis gives the identity.
  static Matrix Rotation(const Vec3d& axis, double angleRadians);

  // The point carried by the matrix, the same as `v * matrix`.
  Vec3d operator*(const Vec3d& v) const;
  // The direction carried by the matrix: rows 0 to 2 only, no translation.
  Vec3d TransformDirection(const Vec3d& v) const;
  // this = this * o (apply this first, then o).
  Matrix& operator*=(const Matrix& o);
  Matrix operator*(const Matrix& o) const;
  bool operator==(const Matrix& o) const;

  // By value; the matrix itself is unchanged.
  Matrix Transpose() const;
  // General 4x4 inverse by Gauss-Jordan elimination with partial pivoting.
  // A singular matrix gives the identity (the host editor never hands one in).
  Matrix Invert() const;

  Vec3d Row(int r) const { return {m[r][0], m[r][1], m[r][2]}; }
  void SetRow(int r, const Vec3d& v) {
    m[r][0] = v.x;
    m[r][1] = v.y;
    m[r][2] = v.z;
  }
};

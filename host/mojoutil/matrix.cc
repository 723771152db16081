// SPDX-License-Identifier: Apache-2.0
// Matrix: products, transpose and the Gauss-Jordan inverse.
#include "host/mojoutil/matrix.h"

#include <cmath>
#include <utility>

void Matrix::SetIdentity() { *this = Matrix(); }

Matrix Matrix::Translation(const Vec3d& t) {
  Matrix r;
  r.SetRow(3, t);
  return r;
}

Matrix Matrix::Scaling(const Vec3d& s) {
  Matrix r;
  r.m[0][0] = s.x;
  r.m[1][1] = s.y;
  r.m[2][2] = s.z;
  return r;
}

Matrix Matrix::Rotation(const Vec3d& axis, double angleRadians) {
  const double length = axis.Length();
  if (!(length > 0.0)) return Matrix();
  const Vec3d k = axis / length;
  const double c = std::cos(angleRadians);
  const double s = std::sin(angleRadians);
  const double t = 1.0 - c;
  // Rodrigues for column vectors: Rc = c I + s [k]x + (1 - c) k k^T. Points
  // here are rows, so the matrix is its transpose: m[i][j] = Rc[j][i].
  Matrix r;
  r.m[0][0] = c + t * k.x * k.x;
  r.m[0][1] = t * k.x * k.y + s * k.z;
  r.m[0][2] = t * k.x * k.z - s * k.y;
  r.m[1][0] = t * k.y * k.x - s * k.z;
  r.m[1][1] = c + t * k.y * k.y;
  r.m[1][2] = t * k.y * k.z + s * k.x;
  r.m[2][0] = t * k.z * k.x + s * k.y;
  r.m[2][1] = t * k.z * k.y - s * k.x;
  r.m[2][2] = c + t * k.z * k.z;
  return r;
}

Vec3d Matrix::operator*(const Vec3d& v) const { return v * *this; }

Vec3d Matrix::TransformDirection(const Vec3d& v) const {
  return {v.x * m[0][0] + v.y * m[1][0] + v.z * m[2][0],
          v.x * m[0][1] + v.y * m[1][1] + v.z * m[2][1],
          v.x * m[0][2] + v.y * m[1][2] + v.z * m[2][2]};
}

Matrix Matrix::operator*(const Matrix& o) const {
  Matrix r;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      double sum = 0.0;
      for (int k = 0; k < 4; ++k) sum += m[i][k] * o.m[k][j];
      r.m[i][j] = sum;
    }
  }
  return r;
}

Matrix& Matrix::operator*=(const Matrix& o) {
  *this = *this * o;
  return *this;
}

bool Matrix::operator==(const Matrix& o) const {
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      if (m[i][j] != o.m[i][j]) return false;
    }
  }
  return true;
}

Matrix Matrix::Transpose() const {
  Matrix r;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) r.m[i][j] = m[j][i];
  }
  return r;
}

Matrix Matrix::Invert() const {
  // Gauss-Jordan on [a | inv]: for each column pick the row with the largest
  // magnitude at or below the diagonal (partial pivoting), swap it up, scale
  // it to a unit pivot and clear the column in every other row. The same row
  // operations turn the identity into the inverse.
  Matrix a = *this;
  Matrix inv;
  for (int col = 0; col < 4; ++col) {
    int pivot = col;
    double best = std::fabs(a.m[col][col]);
    for (int r = col + 1; r < 4; ++r) {
      const double mag = std::fabs(a.m[r][col]);
      if (mag > best) {
        best = mag;
        pivot = r;
      }
    }
    // Exactly zero (or NaN) column: singular. The editor never hands one in;
    // answer the identity rather than infinities.
    if (!(best > 0.0)) return Matrix();
    if (pivot != col) {
      std::swap(a.m[pivot], a.m[col]);
      std::swap(inv.m[pivot], inv.m[col]);
    }
    const double scale = 1.0 / a.m[col][col];
    for (int j = 0; j < 4; ++j) {
      a.m[col][j] *= scale;
      inv.m[col][j] *= scale;
    }
    a.m[col][col] = 1.0;
    for (int r = 0; r < 4; ++r) {
      if (r == col) continue;
      const double f = a.m[r][col];
      if (f == 0.0) continue;
      for (int j = 0; j < 4; ++j) {
        a.m[r][j] -= f * a.m[col][j];
        inv.m[r][j] -= f * inv.m[col][j];
      }
      a.m[r][col] = 0.0;
    }
  }
  // Singular to working precision (a pivot that was only rounding residue,
  // or one whose reciprocal overflows): the same answer as for an exactly
  // singular matrix.
  for (const auto& row : inv.m) {
    for (double v : row) {
      if (!std::isfinite(v)) return Matrix();
    }
  }
  return inv;
}

// A point carried by a matrix, as the vector's own operators declare it.
Vec3d Vec3d::operator*(const Matrix& m) const {
  // Row vector (x, y, z, 1) times the matrix; column 3 is ignored, as every
  // transform the host writes is affine.
  return {x * m.m[0][0] + y * m.m[1][0] + z * m.m[2][0] + m.m[3][0],
          x * m.m[0][1] + y * m.m[1][1] + z * m.m[2][1] + m.m[3][1],
          x * m.m[0][2] + y * m.m[1][2] + z * m.m[2][2] + m.m[3][2]};
}

Vec3d& Vec3d::operator*=(const Matrix& m) {
  *this = *this * m;
  return *this;
}

// Vec3d: the operations that are not constexpr (length, matrix products).
#include "host/mojoutil/vec3d.h"

#include <cmath>

#include "host/mojoutil/matrix.h"

double Vec3d::Length() const { return std::sqrt(LengthSquared()); }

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

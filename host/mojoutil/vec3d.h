// SPDX-License-Identifier: Apache-2.0
// Vec3d: three doubles, the host's point and direction type.
#pragma once

#include "host/mojoutil/mojo_util_api.h"

class Matrix;

class MOJOUTIL_API Vec3d {
 public:
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;

  constexpr Vec3d() = default;
  constexpr Vec3d(double xv, double yv, double zv) : x(xv), y(yv), z(zv) {}

  constexpr Vec3d operator+(const Vec3d& o) const { return {x + o.x, y + o.y, z + o.z}; }
  constexpr Vec3d operator-(const Vec3d& o) const { return {x - o.x, y - o.y, z - o.z}; }
  constexpr Vec3d operator-() const { return {-x, -y, -z}; }
  constexpr Vec3d operator*(double s) const { return {x * s, y * s, z * s}; }
  constexpr Vec3d operator/(double s) const { return {x / s, y / s, z / s}; }
  constexpr Vec3d& operator+=(const Vec3d& o) {
    x += o.x;
    y += o.y;
    z += o.z;
    return *this;
  }
  constexpr Vec3d& operator-=(const Vec3d& o) {
    x -= o.x;
    y -= o.y;
    z -= o.z;
    return *this;
  }
  constexpr Vec3d& operator*=(double s) {
    x *= s;
    y *= s;
    z *= s;
    return *this;
  }
  constexpr Vec3d& operator/=(double s) {
    x /= s;
    y /= s;
    z /= s;
    return *this;
  }
  // Exact, component by component.
  constexpr bool operator==(const Vec3d& o) const { return x == o.x && y == o.y && z == o.z; }
  constexpr bool operator!=(const Vec3d& o) const { return !(*this == o); }

  constexpr double Dot(const Vec3d& o) const { return x * o.x + y * o.y + z * o.z; }
  constexpr Vec3d Cross(const Vec3d& o) const {
    return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x};
  }
  constexpr double LengthSquared() const { return x * x + y * y + z * z; }
  double Length() const;
  // Component by component product.
  constexpr Vec3d Scaled(const Vec3d& s) const { return {x * s.x, y * s.y, z * s.z}; }

  // The point carried by the matrix: the row (x, y, z, 1) times m, translation
  // included. Defined with the matrix (matrix.cc).
  Vec3d operator*(const Matrix& m) const;
  Vec3d& operator*=(const Matrix& m);
};

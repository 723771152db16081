// SPDX-License-Identifier: Apache-2.0
// The transform test of scene files: rows that span space, and an inverse within double.
#include "tools/qvhost/scene/transform_check.h"

#include <algorithm>
#include <cmath>

namespace qv::qvhost {

namespace {

// The row scaled so that its largest component has magnitude 1 (exact: a
// division by the largest magnitude never rounds that one); a zero row
// stays zero.
Vec3d Scaled(const Vec3d& row) {
  const double largest = std::max({std::fabs(row.x), std::fabs(row.y), std::fabs(row.z)});
  return largest > 0.0 ? Vec3d(row.x / largest, row.y / largest, row.z / largest) : row;
}

}  // namespace

TransformFault FaultOfTransform(const Matrix& m) {
  for (const auto& row : m.m) {
    for (double v : row) {
      if (!std::isfinite(v)) return TransformFault::kOutOfRange;
    }
  }
  // With components of magnitude at most 1 (and one of each row exactly 1)
  // the lengths lie in [1, sqrt 3] and the volume cannot overflow; relative
  // to the lengths, so that the test is the same at any scale.
  const Vec3d x = Scaled(m.Row(0));
  const Vec3d y = Scaled(m.Row(1));
  const Vec3d z = Scaled(m.Row(2));
  const double volume = std::fabs(x.Cross(y).Dot(z));
  if (!(volume > 1e-12 * x.Length() * y.Length() * z.Length())) return TransformFault::kSingular;
  // Invert answers the identity when an inverse would overflow (or the
  // elimination meets a pivot that is only rounding): for any other matrix
  // than the identity that is a failure, not an inverse.
  const Matrix inverse = m.Invert();
  if (inverse == Matrix() && !(m == Matrix())) return TransformFault::kOutOfRange;
  for (const auto& row : inverse.m) {
    for (double v : row) {
      if (!std::isfinite(v)) return TransformFault::kOutOfRange;
    }
  }
  return TransformFault::kNone;
}

bool CameraPoseFits(const Vec3d& position, const Vec3d& view, const Vec3d& up) {
  for (const Vec3d* v : {&position, &view, &up}) {
    if (!std::isfinite(v->x) || !std::isfinite(v->y) || !std::isfinite(v->z)) return false;
  }
  const Vec3d v = Scaled(view);
  const Vec3d u = Scaled(up);
  return v.Length() > 0.0 && v.Cross(u).Length() > 1e-12 * v.Length() * u.Length();
}

}  // namespace qv::qvhost

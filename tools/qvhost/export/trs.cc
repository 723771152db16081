// SPDX-License-Identifier: Apache-2.0
// Trs: rotations from orthonormal columns (geo's Shepperd's method), transforms and camera poses
// split.
#include "tools/qvhost/export/trs.h"

#include <cmath>

#include "tools/qvhost/geo/geo.h"

namespace qv::qvhost {

namespace {

// A zero vector stays zero instead of becoming NaN, which FromTransform's test for collapsed rows
// relies on.
Vec3d Unit(const Vec3d& v) {
  const double l = v.Length();
  return l > 0.0 ? v / l : Vec3d{0, 0, 0};
}

}  // namespace

// Shepperd's method, in one place: geo's.
Quaternion FromColumns(const Vec3d& c0, const Vec3d& c1, const Vec3d& c2) {
  const geo::Quaternion q = geo::QuaternionFromColumns(c0, c1, c2);
  return {q.X, q.Y, q.Z, q.W};
}

Trs FromTransform(const Matrix& m) {
  Trs t;
  t.Translation = m.Row(3);
  const Vec3d r0 = m.Row(0);
  const Vec3d r1 = m.Row(1);
  const Vec3d r2 = m.Row(2);
  Vec3d u0 = Unit(r0);
  Vec3d u1 = Unit(r1 - u0 * u0.Dot(r1));
  if (u0.LengthSquared() == 0.0 || u1.LengthSquared() == 0.0) return t;  // collapsed: identity
  // The third axis comes from the first two, so the set is right-handed whatever r2 is. A mirrored
  // r2 shows only in the sign of the scale: rows (1,0,0), (0,1,0), (0,0,-2) give the identity
  // rotation and a z scale of -2.
  const Vec3d u2 = u0.Cross(u1);
  t.Scale = {r0.Length(), r1.Length(), r2.Length()};
  if (u2.Dot(r2) < 0.0) t.Scale.z = -t.Scale.z;
  t.Rotation = FromColumns(u0, u1, u2);
  return t;
}

Trs FromCameraPose(const Vec3d& position, const Vec3d& view, const Vec3d& up) {
  Trs t;
  t.Translation = position;
  const Vec3d v = Unit(view);
  const Vec3d u = Unit(up - v * v.Dot(up));
  t.Rotation = FromColumns(v.Cross(u), u, -v);
  return t;
}

bool FlipsToward(const Quaternion& previous, const Quaternion& q) {
  const double dot =
      previous[0] * q[0] + previous[1] * q[1] + previous[2] * q[2] + previous[3] * q[3];
  if (dot != 0.0) return dot < 0.0;
  // The dot product is exactly zero, so the first non-zero product decides: (1,0,0,0) then
  // (0,-1,0,0) gives -1, a flip.
  for (double a : previous) {
    for (double b : q) {
      if (a * b != 0.0) return a * b < 0.0;
    }
  }
  return false;
}

}  // namespace qv::qvhost

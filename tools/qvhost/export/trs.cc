// SPDX-License-Identifier: Apache-2.0
// Trs: rotations from orthonormal columns (Shepperd's method), transforms and camera poses split.
#include "tools/qvhost/export/trs.h"

#include <cmath>

namespace qv::qvhost {

namespace {

Vec3d Unit(const Vec3d& v) {
  const double l = v.Length();
  return l > 0.0 ? v / l : Vec3d{0, 0, 0};
}

}  // namespace

// Shepperd's method: divide by the largest of the four candidates for
// numerical safety.
Quaternion FromColumns(const Vec3d& c0, const Vec3d& c1, const Vec3d& c2) {
  // r[i][j]: row i, column j.
  const double r[3][3] = {{c0.x, c1.x, c2.x}, {c0.y, c1.y, c2.y}, {c0.z, c1.z, c2.z}};
  const double trace = r[0][0] + r[1][1] + r[2][2];
  Quaternion q;
  if (trace > 0.0) {
    const double s = 2.0 * std::sqrt(trace + 1.0);
    q = {(r[2][1] - r[1][2]) / s, (r[0][2] - r[2][0]) / s, (r[1][0] - r[0][1]) / s, 0.25 * s};
  } else if (r[0][0] > r[1][1] && r[0][0] > r[2][2]) {
    const double s = 2.0 * std::sqrt(1.0 + r[0][0] - r[1][1] - r[2][2]);
    q = {0.25 * s, (r[0][1] + r[1][0]) / s, (r[0][2] + r[2][0]) / s, (r[2][1] - r[1][2]) / s};
  } else if (r[1][1] > r[2][2]) {
    const double s = 2.0 * std::sqrt(1.0 + r[1][1] - r[0][0] - r[2][2]);
    q = {(r[0][1] + r[1][0]) / s, 0.25 * s, (r[1][2] + r[2][1]) / s, (r[0][2] - r[2][0]) / s};
  } else {
    const double s = 2.0 * std::sqrt(1.0 + r[2][2] - r[0][0] - r[1][1]);
    q = {(r[0][2] + r[2][0]) / s, (r[1][2] + r[2][1]) / s, 0.25 * s, (r[1][0] - r[0][1]) / s};
  }
  const double n = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
  for (double& v : q) v /= n;
  return q;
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

}  // namespace qv::qvhost

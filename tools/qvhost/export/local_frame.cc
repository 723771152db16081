// SPDX-License-Identifier: Apache-2.0
// LocalFrame: the east-up-south frame at a point and the samples mapped into it.
#include "tools/qvhost/export/local_frame.h"

#include <cmath>

namespace qv::qvhost {

LocalFrame LocalFrameAt(const Vec3d& origin) {
  LocalFrame frame;
  frame.Origin = origin;
  // The direction is taken from the origin scaled to its largest component
  // first, so that an origin beyond 1e154 m (whose squared length would
  // overflow) still has one.
  const double largest =
      std::fmax(std::fabs(origin.x), std::fmax(std::fabs(origin.y), std::fabs(origin.z)));
  const Vec3d scaled = largest > 0.0 && std::isfinite(largest) ? origin / largest : origin;
  const double r = scaled.Length();
  // Longitude 0 along +y, growing towards +x; latitude from the x-y plane.
  const double lon = std::atan2(origin.x, origin.y);
  const double lat =
      r > 0.0 ? std::asin(std::fmax(-1.0, std::fmin(1.0, scaled.z / r))) : std::acos(0.0);
  const Vec3d up =
      r > 0.0 ? scaled / r
              : Vec3d(std::sin(lon) * std::cos(lat), std::cos(lon) * std::cos(lat), std::sin(lat));
  // The direction of increasing longitude; north = that x up (the frame a
  // scene's "at" gives: x north, y increasing longitude, z up).
  const Vec3d increasingLongitude{std::cos(lon), -std::sin(lon), 0.0};
  const Vec3d north = increasingLongitude.Cross(up);
  frame.Y = up;
  frame.Z = -north;
  frame.X = up.Cross(frame.Z);
  return frame;
}

ObjectSample ToLocalFrame(const ObjectSample& sample, const LocalFrame& frame) {
  ObjectSample out = sample;
  for (int r = 0; r < 3; ++r) out.Transform.SetRow(r, frame.ToLocalVector(sample.Transform.Row(r)));
  out.Transform.SetRow(3, frame.ToLocalPoint(sample.Transform.Row(3)));
  out.View = frame.ToLocalVector(sample.View);
  out.Up = frame.ToLocalVector(sample.Up);
  return out;
}

}  // namespace qv::qvhost

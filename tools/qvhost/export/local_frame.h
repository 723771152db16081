// SPDX-License-Identifier: Apache-2.0
// LocalFrame: the frame the glTF scene is written in, a local east-up-south frame at a point near
// the action, and the mapping of sampled transforms into it.
//
// glTF scenes are Y up, and viewers and editors hold node matrices in
// single precision; so the export does not write planet coordinates (origin
// at the planet centre, +z the pole) but coordinates in a local frame:
//   origin  a point of the planet frame (the local origin, near the action);
//   +Y      up: away from the planet centre, through the origin;
//   -Z      north: towards the north pole, along the ground;
//   +X      east: +Y x +Z (right-handed, as glTF is), to the right when
//           looking north. On this planet longitude grows from +y towards
//           +x, clockwise seen from above the north pole, so +X is the
//           direction of decreasing longitude.
// A planet point p is written as ((p - O).X, (p - O).Y, (p - O).Z); a
// local point g maps back as O + g.x X + g.y Y + g.z Z. At the planet
// centre (no direction to call up) the frame is that of the north pole.
//
// Uses: MojoUtil's vectors and matrices and the samples.
#pragma once

#include <vector>

#include "host/mojoutil/vec3d.h"
#include "tools/qvhost/export/frame_samples.h"

namespace qv::qvhost {

struct LocalFrame {
  // In planet coordinates (metres); X, Y, Z are orthonormal, right-handed.
  Vec3d Origin;
  Vec3d X;  // east
  Vec3d Y;  // up
  Vec3d Z;  // south

  // Inline: they run for every sample of every frame.
  Vec3d ToLocalPoint(const Vec3d& planetPoint) const { return ToLocalVector(planetPoint - Origin); }
  Vec3d ToLocalVector(const Vec3d& v) const { return {v.Dot(X), v.Dot(Y), v.Dot(Z)}; }
  Vec3d ToPlanetPoint(const Vec3d& localPoint) const { return Origin + ToPlanetVector(localPoint); }
  Vec3d ToPlanetVector(const Vec3d& g) const { return X * g.x + Y * g.y + Z * g.z; }
};

// The frame at `origin` (planet coordinates, metres).
LocalFrame LocalFrameAt(const Vec3d& origin);

// `sample` with its transform (axes and position) and a camera's view and
// up written in `frame`.
ObjectSample ToLocalFrame(const ObjectSample& sample, const LocalFrame& frame);

// The ground around the local origin as a grid of `n` x `n` points (n >= 2)
// in local coordinates, from the south-west corner, row by row northwards
// (towards -Z), each row eastwards (towards +X): the points
// (x, z) of the square of half side `halfSideMetres` about the origin, each
// put on the ground straight below or above it, that is along the planet
// direction of O + x X + z Z at the distance `groundRadius(direction)` from
// the planet centre (the host core's PlanetHeight(direction, 1)).
template <typename GroundRadius>
std::vector<Vec3d> GroundGrid(const LocalFrame& frame, double halfSideMetres, int n,
                              GroundRadius groundRadius) {
  std::vector<Vec3d> points;
  points.reserve(static_cast<std::size_t>(n) * static_cast<std::size_t>(n));
  for (int row = 0; row < n; ++row) {
    const double z = halfSideMetres * (1.0 - 2.0 * row / (n - 1));
    for (int column = 0; column < n; ++column) {
      const double x = halfSideMetres * (2.0 * column / (n - 1) - 1.0);
      const Vec3d planet = frame.ToPlanetPoint({x, 0.0, z});
      const Vec3d direction = planet / planet.Length();
      points.push_back(frame.ToLocalPoint(direction * groundRadius(direction)));
    }
  }
  return points;
}

}  // namespace qv::qvhost

// SPDX-License-Identifier: Apache-2.0
// PreviewObject's default hit test: a camera's ray through a screen point
// against the object's box.
//
// It reads the camera's view, so it lives above both PreviewObject and Camera
// (Camera is a PreviewObject) rather than in preview_object.cc.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "host/mojo/camera.h"
#include "host/mojo/preview_object.h"

int PreviewObject::HitTest(Camera* camera, Vec2d screen, HitInfo& hit) {
  // `screen` is in normalised view coordinates: x right, y up, both -1 .. 1
  // across a square view of the camera's vertical field of view.
  if (camera == nullptr || BBoxMin == BBoxMax) return 0;
  const Vec3d right = camera->ViewDirection.Cross(camera->Up);
  const double halfHeight = std::tan(camera->FieldOfViewDegrees * (std::numbers::pi / 360.0));
  const Vec3d worldDirection = camera->ViewDirection + right * (screen.x * halfHeight) +
                               camera->Up * (screen.y * halfHeight);
  // Into the local frame, where the box is axis-aligned; the ray parameter
  // is the same in both frames since the map is affine.
  const Vec3d origin = InverseMatrix * camera->Position;
  const Vec3d direction = InverseMatrix.TransformDirection(worldDirection);
  // Slab test: the ray is inside the box between the latest entry and the
  // earliest exit over the three axes.
  double entry = 0.0;
  double exit = HUGE_VAL;
  const double o[3] = {origin.x, origin.y, origin.z};
  const double d[3] = {direction.x, direction.y, direction.z};
  const double lo[3] = {BBoxMin.x, BBoxMin.y, BBoxMin.z};
  const double hi[3] = {BBoxMax.x, BBoxMax.y, BBoxMax.z};
  for (int a = 0; a < 3; ++a) {
    if (!(lo[a] <= hi[a])) return 0;
    if (d[a] == 0.0) {
      if (o[a] < lo[a] || o[a] > hi[a]) return 0;
      continue;
    }
    double t0 = (lo[a] - o[a]) / d[a];
    double t1 = (hi[a] - o[a]) / d[a];
    if (t0 > t1) std::swap(t0, t1);
    entry = std::max(entry, t0);
    exit = std::min(exit, t1);
    if (entry > exit) return 0;
  }
  hit.Distance = entry * worldDirection.Length();
  hit.Part = 0;
  return 1;
}

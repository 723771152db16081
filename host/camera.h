// Camera: the host's camera, placed and aimed by objects that drive it.
#pragma once

#include "host/preview_object.h"

// The pose is a position and an orthonormal (view direction, up) pair in
// world coordinates. The camera keeps its own matrices in step with its pose:
// local x = view direction x up (right), local y = view direction,
// local z = up, row 3 = position.
class MOJO_API Camera : public PreviewObject {
 public:
  Camera();
  ~Camera() override;

  std::string GetTypeName() override;
  int Load(MojoInputStream& in) override;
  int Save(MojoOutputStream& out) override;

  // Moves the camera to `position` (world); the aim is kept.
  virtual void PlaceCamera(Vec3d position, FunContext* ctx);
  // Aims the camera: `direction` becomes the view direction, `up` is made
  // perpendicular to it (in their plane). Directions of zero length, or up
  // parallel to direction, leave the aim as it was.
  virtual void AimCamera(Vec3d& direction, Vec3d& up, FunContext* ctx);

  Vec3d Position;
  Vec3d ViewDirection{0.0, 1.0, 0.0};
  Vec3d Up{0.0, 0.0, 1.0};
  // Vertical field of view, degrees.
  double FieldOfViewDegrees = 45.0;

  // Rewrites ObjectMatrix and InverseMatrix from the pose (see above).
  void SyncMatrices();
};

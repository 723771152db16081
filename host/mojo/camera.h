// SPDX-License-Identifier: Apache-2.0
// Camera: the host's camera, placed and aimed by objects that drive it.
#pragma once

#include <cstdint>

#include "host/mojo/preview_object.h"

// Plug identity of the built-in "Camera" (the host's own numbering).
inline constexpr uint32_t kCameraPlugId = 0x00000102;
inline constexpr int kCameraPlugClass = 3;

// The pose is a position and an orthonormal (view direction, up) pair in
// world coordinates. The camera keeps its own matrices in step with its pose:
// local x = view direction x up (right), local y = view direction,
// local z = up, row 3 = position.
class MOJO_API Camera : public PreviewObject {
 public:
  Camera();
  ~Camera() override;

  uint32_t GetPlugId() override;
  int GetPlugClass() override;
  std::string GetTypeName() override;
  int Load(MojoInputStream& in) override;
  int Save(MojoOutputStream& out) override;

  // The editor's operations move the camera as they move any object; the
  // pose is then taken from the edited matrix (position from row 3, aim
  // from rows 1 and 2, scale dropped) and the matrices rebuilt from it.
  void Translate(Vec3d by, Matrix* before, Matrix* after) override;
  void Scale(Vec3d s, Matrix* before, Matrix* after) override;
  void Rotate(Vec3d axis, double angleRadians, Matrix* before, Matrix* after) override;
  void SetUnitScale() override;
  int SetTransform(Vec3d by, FunContext* ctx, Matrix* m) override;
  int SetPosition(Vec3d p, FunContext* ctx) override;
  void DropToGround() override;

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
  // Takes the pose from ObjectMatrix (see the editor's operations), then
  // rebuilds both matrices from it. An aim that the matrix no longer holds
  // (collapsed rows) is kept as it was.
  void PoseFromMatrix();

 private:
  // The last aim AimCamera made, with the arguments it was made from, bit
  // for bit: the aim is a function of those alone, so the same arguments
  // give this aim again (an object that aims the camera at every
  // evaluation mostly passes what it passed the last time).
  struct AimSeen {
    bool valid = false;
    Vec3d direction;
    Vec3d up;
    Vec3d view;
    Vec3d upright;
  };
  AimSeen aimSeen_;
};

// True when view and up are unit vectors at right angles (to rounding).
MOJO_API bool IsOrthonormalAim(const Vec3d& view, const Vec3d& up);
// Normalises view and turns up perpendicular to it, in their plane, as
// AimCamera does. False, leaving both as they were, when view is zero or up
// is zero or parallel to it.
MOJO_API bool MakeOrthonormalAim(Vec3d& view, Vec3d& up);

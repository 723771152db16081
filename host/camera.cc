// Camera: pose keeping and the matrices that follow it.
#include "host/camera.h"

#include <cmath>

Camera::Camera() { SyncMatrices(); }
Camera::~Camera() = default;

std::string Camera::GetTypeName() { return "Camera"; }

void Camera::PlaceCamera(Vec3d position, FunContext*) {
  Position = position;
  SyncMatrices();
}

void Camera::AimCamera(Vec3d& direction, Vec3d& up, FunContext*) {
  const double directionLength = direction.Length();
  if (!(directionLength > 0.0)) return;
  const Vec3d view = direction / directionLength;
  // Gram-Schmidt: up loses its component along the view, in their plane.
  const Vec3d perpendicular = up - view * view.Dot(up);
  const double upLength = perpendicular.Length();
  // Up along the view (or zero) has no perpendicular part to keep.
  if (!(upLength > 1e-12 * up.Length())) return;
  ViewDirection = view;
  Up = perpendicular / upLength;
  SyncMatrices();
}

void Camera::SyncMatrices() {
  const Vec3d right = ViewDirection.Cross(Up);
  ObjectMatrix.SetIdentity();
  ObjectMatrix.SetRow(0, right);
  ObjectMatrix.SetRow(1, ViewDirection);
  ObjectMatrix.SetRow(2, Up);
  ObjectMatrix.SetRow(3, Position);
  // The rotation part is orthonormal: its inverse is its transpose, and the
  // translation goes back as -position carried by that transpose.
  InverseMatrix = ObjectMatrix;
  InverseMatrix.SetRow(3, {0.0, 0.0, 0.0});
  InverseMatrix = InverseMatrix.Transpose();
  InverseMatrix.SetRow(3, InverseMatrix.TransformDirection(-Position));
}

// Camera: pose keeping and the matrices that follow it.
#include "host/camera.h"

#include <cmath>

#include "host/host_objects.h"

Camera::Camera() {
  ObjectName = "Camera";
  SyncMatrices();
}
Camera::~Camera() = default;

uint32_t Camera::GetPlugId() { return kCameraPlugId; }
int Camera::GetPlugClass() { return kCameraPlugClass; }
std::string Camera::GetTypeName() { return "Camera"; }

void Camera::Translate(Vec3d by, Matrix* before, Matrix* after) {
  PreviewObject::Translate(by, before, after);
  PoseFromMatrix();
}

void Camera::Scale(Vec3d s, Matrix* before, Matrix* after) {
  PreviewObject::Scale(s, before, after);
  PoseFromMatrix();
}

void Camera::Rotate(Vec3d axis, double angleRadians, Matrix* before, Matrix* after) {
  PreviewObject::Rotate(axis, angleRadians, before, after);
  PoseFromMatrix();
}

void Camera::SetUnitScale() {
  PreviewObject::SetUnitScale();
  PoseFromMatrix();
}

int Camera::SetTransform(Vec3d by, FunContext* ctx, Matrix* m) {
  const int result = PreviewObject::SetTransform(by, ctx, m);
  PoseFromMatrix();
  return result;
}

int Camera::SetPosition(Vec3d p, FunContext* ctx) {
  const int result = PreviewObject::SetPosition(p, ctx);
  PoseFromMatrix();
  return result;
}

void Camera::DropToGround() {
  PreviewObject::DropToGround();
  PoseFromMatrix();
}

void Camera::PoseFromMatrix() {
  Position = ObjectMatrix.Row(3);
  Vec3d view = ObjectMatrix.Row(1);
  Vec3d up = ObjectMatrix.Row(2);
  if (MakeOrthonormalAim(view, up)) {
    ViewDirection = view;
    Up = up;
  }
  SyncMatrices();
}

void Camera::PlaceCamera(Vec3d position, FunContext*) {
  Position = position;
  SyncMatrices();
}

bool IsOrthonormalAim(const Vec3d& view, const Vec3d& up) {
  constexpr double kTolerance = 1e-12;
  return std::fabs(view.LengthSquared() - 1.0) <= kTolerance &&
         std::fabs(up.LengthSquared() - 1.0) <= kTolerance && std::fabs(view.Dot(up)) <= kTolerance;
}

bool MakeOrthonormalAim(Vec3d& view, Vec3d& up) {
  const double viewLength = view.Length();
  if (!(viewLength > 0.0)) return false;
  const Vec3d unitView = view / viewLength;
  // Gram-Schmidt: up loses its component along the view, in their plane.
  const Vec3d perpendicular = up - unitView * unitView.Dot(up);
  const double upLength = perpendicular.Length();
  // Up along the view (or zero) has no perpendicular part to keep; the
  // relative threshold treats "parallel up to rounding" as parallel.
  if (!(upLength > 1e-12 * up.Length())) return false;
  view = unitView;
  up = perpendicular / upLength;
  return true;
}

void Camera::AimCamera(Vec3d& direction, Vec3d& up, FunContext*) {
  Vec3d view = direction;
  Vec3d upright = up;
  if (!MakeOrthonormalAim(view, upright)) return;
  ViewDirection = view;
  Up = upright;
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

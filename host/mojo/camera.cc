// SPDX-License-Identifier: Apache-2.0
// Camera: pose keeping and the matrices that follow it, and the pose's part
// of the camera's record.
#include "host/mojo/camera.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "host/mojo/record_fields.h"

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

bool IsOrthonormalAim(const Vec3d& view, const Vec3d& up) {
  constexpr double kTolerance = 1e-12;
  return std::fabs(view.LengthSquared() - 1.0) <= kTolerance &&
         std::fabs(up.LengthSquared() - 1.0) <= kTolerance && std::fabs(view.Dot(up)) <= kTolerance;
}

namespace {

// Bit for bit: -0 and +0 are different arguments, a NaN the same as itself.
bool SameBits(const Vec3d& a, const Vec3d& b) {
  return std::bit_cast<uint64_t>(a.x) == std::bit_cast<uint64_t>(b.x) &&
         std::bit_cast<uint64_t>(a.y) == std::bit_cast<uint64_t>(b.y) &&
         std::bit_cast<uint64_t>(a.z) == std::bit_cast<uint64_t>(b.z);
}

// `v` scaled by the power of two (exact) that brings its largest component
// into [1, 2): lengths of very long or very short vectors are then formed
// without overflow or underflow, and for any other vector a normalisation
// gives the same bits as without the scaling. Zero and non-finite vectors
// are returned as they are.
// std::fmax inline: the larger of a and b, a number where one is NaN.
double Larger(double a, double b) { return (b > a || a != a) ? b : a; }

// |v|, as Vec3d::Length forms it.
double LengthOf(const Vec3d& v) { return std::sqrt(v.LengthSquared()); }

[[gnu::always_inline]] inline Vec3d ScaledNearOne(const Vec3d& v) {
  const double largest = Larger(std::fabs(v.x), Larger(std::fabs(v.y), std::fabs(v.z)));
  if (!(largest > 0.0) || !std::isfinite(largest)) return v;
  // The exponent straight from the bits of a normal `largest` (what ilogb
  // gives), and the scaling as a product with the power of two 2^-exponent:
  // both that product and ldexp are the exact value correctly rounded, so
  // they agree bit for bit, subnormal results included. Subnormal `largest`
  // (whose power of two would overflow) keeps ilogb and ldexp.
  uint64_t bits = 0;
  std::memcpy(&bits, &largest, sizeof bits);
  const int biased = static_cast<int>(bits >> 52);  // the sign bit is clear
  if (biased == 0) {
    const int exponent = std::ilogb(largest);
    return {std::ldexp(v.x, -exponent), std::ldexp(v.y, -exponent), std::ldexp(v.z, -exponent)};
  }
  const int exponent = biased - 1023;  // -1022 ... 1023
  // 2^-exponent: a normal number for exponent < 1023, the subnormal 2^-1023 for 1023.
  const double factor = exponent < 1023
                            ? std::bit_cast<double>(static_cast<uint64_t>(1023 - exponent) << 52)
                            : std::bit_cast<double>(uint64_t{1} << 51);
  return {v.x * factor, v.y * factor, v.z * factor};
}

// MakeOrthonormalAim's work, inline here: the camera's own calls then skip
// the exported symbol's indirection, and the view's and up's scalings and
// lengths overlap.
[[gnu::always_inline]] inline bool OrthonormaliseAim(Vec3d& view, Vec3d& up) {
  const Vec3d scaledView = ScaledNearOne(view);
  const double viewLength = LengthOf(scaledView);
  if (!(viewLength > 0.0) || !std::isfinite(viewLength)) return false;
  const Vec3d unitView = scaledView / viewLength;
  // Gram-Schmidt: up loses its component along the view, in their plane.
  // Twice: for an up nearly along the view, one pass leaves the rounding of
  // the removed part, which is large beside what remains (up to 1e-4 of it
  // at the threshold below); the second pass takes that out.
  const Vec3d scaledUp = ScaledNearOne(up);
  Vec3d perpendicular = scaledUp - unitView * unitView.Dot(scaledUp);
  perpendicular = perpendicular - unitView * unitView.Dot(perpendicular);
  const double upLength = LengthOf(perpendicular);
  // Up along the view (or zero) has no perpendicular part to keep; the
  // relative threshold treats "parallel up to rounding" as parallel.
  if (!(upLength > 1e-12 * LengthOf(scaledUp))) return false;
  view = unitView;
  up = perpendicular / upLength;
  return true;
}

// The camera's matrices from its pose: rows right = view x up, view, up,
// position; the inverse is the transpose of the rotation with -position
// carried by it in row 3. Written entry by entry; each number is the product
// or sum the matrix operations would form (TransformDirection's sums in its
// order). Inline, with the pose passed as values: the callers that have
// just set the pose hand over their registers instead of reading back what
// they stored.
[[gnu::always_inline]] inline void WriteCameraMatrices(Matrix& objectMatrix, Matrix& inverseMatrix,
                                                       const Vec3d position, const Vec3d view,
                                                       const Vec3d up) {
  const Vec3d right = view.Cross(up);
  const Vec3d back = -position;
  auto& o = objectMatrix.m;
  auto& v = inverseMatrix.m;
  auto setRow = [](double* row, double a, double b, double c, double d) {
    row[0] = a;
    row[1] = b;
    row[2] = c;
    row[3] = d;
  };
  auto carried = [&back](const Vec3d& r) { return back.x * r.x + back.y * r.y + back.z * r.z; };
  setRow(o[0], right.x, right.y, right.z, 0.0);
  setRow(o[1], view.x, view.y, view.z, 0.0);
  setRow(o[2], up.x, up.y, up.z, 0.0);
  setRow(o[3], position.x, position.y, position.z, 1.0);
  setRow(v[0], right.x, view.x, up.x, 0.0);
  setRow(v[1], right.y, view.y, up.y, 0.0);
  setRow(v[2], right.z, view.z, up.z, 0.0);
  setRow(v[3], carried(right), carried(view), carried(up), 1.0);
}

}  // namespace

bool MakeOrthonormalAim(Vec3d& view, Vec3d& up) { return OrthonormaliseAim(view, up); }

void Camera::PlaceCamera(Vec3d position, FunContext*) {
  Position = position;
  WriteCameraMatrices(ObjectMatrix, InverseMatrix, position, ViewDirection, Up);
}

void Camera::AimCamera(Vec3d& direction, Vec3d& up, FunContext*) {
  Vec3d view;
  Vec3d upright;
  AimSeen& seen = aimSeen_;
  if (seen.valid && SameBits(seen.direction, direction) && SameBits(seen.up, up)) {
    view = seen.view;
    upright = seen.upright;
  } else {
    view = direction;
    upright = up;
    if (!OrthonormaliseAim(view, upright)) return;
    seen = {true, direction, up, view, upright};
  }
  ViewDirection = view;
  Up = upright;
  WriteCameraMatrices(ObjectMatrix, InverseMatrix, Position, view, upright);
}

void Camera::SyncMatrices() {
  WriteCameraMatrices(ObjectMatrix, InverseMatrix, Position, ViewDirection, Up);
}

// ---- record ------------------------------------------------------------------

namespace {

// What a Camera adds to its record: its pose. The pose decides; the matrices
// that the layers below read follow it.
struct CameraFields {
  Vec3d position;
  Vec3d view;
  Vec3d up;
  double fieldOfViewDegrees = 0.0;
};

template <typename IO>
void MapFields(IO& io, CameraFields& f) {
  io.Group("camera", "{\"position\", \"view\", \"up\": 3 numbers each, \"fov\": a number}",
           [&](auto& pose) {
             pose.Field("position", f.position);
             pose.Field("view", f.view);
             pose.Field("up", f.up);
             pose.Field("fov", f.fieldOfViewDegrees);
           });
  if constexpr (IO::kReading) {
    // A hand-written aim need not be orthonormal: it is made so as AimCamera
    // would. One that is saved already is, and is kept bit for bit.
    if (!io.Failed() && !IsOrthonormalAim(f.view, f.up) && !MakeOrthonormalAim(f.view, f.up)) {
      io.Fail("camera: view and up must be non-zero and not parallel");
    }
  }
}

}  // namespace

int Camera::Save(MojoOutputStream& out) {
  if (PreviewObject::Save(out) == 0) return 0;
  CameraFields fields{Position, ViewDirection, Up, FieldOfViewDegrees};
  return mojo::record::WriteOwnFields(out, fields);
}

int Camera::Load(MojoInputStream& in) {
  CameraFields fields;
  if (!mojo::record::ReadOwnFields(in, *this, fields)) return 0;
  if (PreviewObject::Load(in) == 0) return 0;
  Position = fields.position;
  ViewDirection = fields.view;
  Up = fields.up;
  FieldOfViewDegrees = fields.fieldOfViewDegrees;
  SyncMatrices();
  return 1;
}

// SPDX-License-Identifier: Apache-2.0
// Object: the editor's transforms, applied to both matrices in step, and the
// matrices' part of the object's record.
#include "host/mojo/object.h"

#include <cmath>
#include <optional>

#include "host/mojo/record_fields.h"

Object::Object() = default;
Object::~Object() = default;

void Object::ApplyWorldTransform(const Matrix& t, const Matrix& tInverse, Matrix* before,
                                 Matrix* after) {
  if (before != nullptr) *before = ObjectMatrix;
  ObjectMatrix = ObjectMatrix * t;
  InverseMatrix = tInverse * InverseMatrix;
  if (after != nullptr) *after = ObjectMatrix;
}

void Object::Translate(Vec3d by, Matrix* before, Matrix* after) {
  ApplyWorldTransform(Matrix::Translation(by), Matrix::Translation(-by), before, after);
}

void Object::Scale(Vec3d s, Matrix* before, Matrix* after) {
  // About the origin o: move o to the world origin, scale, move back.
  const Vec3d origin = ObjectMatrix.Row(3);
  const Matrix toOrigin = Matrix::Translation(-origin);
  const Matrix back = Matrix::Translation(origin);
  const Matrix t = toOrigin * Matrix::Scaling(s) * back;
  if (s.x != 0.0 && s.y != 0.0 && s.z != 0.0) {
    const Matrix tInverse = toOrigin * Matrix::Scaling({1.0 / s.x, 1.0 / s.y, 1.0 / s.z}) * back;
    ApplyWorldTransform(t, tInverse, before, after);
  } else {
    // A flattening scale has no inverse; the inverse follows the matrix as
    // ConformMatrices makes it (the identity for a singular matrix).
    ApplyWorldTransform(t, Matrix(), before, after);
    InverseMatrix = ObjectMatrix.Invert();
  }
}

void Object::Rotate(Vec3d axis, double angleRadians, Matrix* before, Matrix* after) {
  const Vec3d origin = ObjectMatrix.Row(3);
  const Matrix toOrigin = Matrix::Translation(-origin);
  const Matrix back = Matrix::Translation(origin);
  const Matrix rotation = Matrix::Rotation(axis, angleRadians);
  // A rotation's inverse is its transpose.
  ApplyWorldTransform(toOrigin * rotation * back, toOrigin * rotation.Transpose() * back, before,
                      after);
}

void Object::SetUnitScale() {
  for (int r = 0; r < 3; ++r) {
    const Vec3d row = ObjectMatrix.Row(r);
    const double length = row.Length();
    // A collapsed axis has no direction to keep; it stays as it is.
    if (length > 0.0) ObjectMatrix.SetRow(r, row / length);
  }
  InverseMatrix = ObjectMatrix.Invert();
}

void Object::TransformEnd() {
  if (GestureDepth > 0) --GestureDepth;
}

void Object::TransformStart() { ++GestureDepth; }

void Object::ConformMatrices() { InverseMatrix = ObjectMatrix.Invert(); }

void Object::TranslatePivot(Vec3d by) { Pivot += by; }

void Object::RotatePivot(Vec3d axis, double angleRadians) {
  PivotOrientation *= Matrix::Rotation(axis, angleRadians);
}

int Object::Op54(int, int, int) { return 0; }
int Object::Op55() { return 0; }
void Object::WireOverlay(DrawingContext*) {}
void Object::ShadeOverlay(DrawingContext*) {}
int Object::Op58() { return 0; }
int Object::Op59() { return 0; }
int Object::Op60() { return 0; }

int Object::SetTransform(Vec3d by, FunContext*, Matrix* m) {
  if (m != nullptr) {
    ObjectMatrix = *m;
    InverseMatrix = m->Invert();
  }
  Object::Translate(by, nullptr, nullptr);
  return 1;
}

int Object::AcknowledgeVector(Vec3d, FunContext*) { return 1; }

int Object::SetPosition(Vec3d p, FunContext*) {
  // Moves the origin onto p; orientation and scale stay.
  Object::Translate(p - ObjectMatrix.Row(3), nullptr, nullptr);
  return 1;
}

void Object::UpdateAppearance(int, FunContext*) {}

int Object::RefreshAppearance(int what, FunContext* ctx) {
  UpdateAppearance(what, ctx);
  return 1;
}

void Object::Op66() {}

// ---- record ------------------------------------------------------------------

namespace {

// What an Object adds to its record: its two matrices. A record without
// "inverse" still loads; the inverse is then computed.
struct ObjectFields {
  Matrix matrix;
  std::optional<Matrix> inverse;
};

template <typename IO>
void MapFields(IO& io, ObjectFields& f) {
  io.Field("matrix", f.matrix);
  io.Optional("inverse", f.inverse);
}

}  // namespace

int Object::Save(MojoOutputStream& out) {
  if (ParamObj::Save(out) == 0) return 0;
  ObjectFields fields{ObjectMatrix, InverseMatrix};
  return mojo::record::WriteOwnFields(out, fields);
}

int Object::Load(MojoInputStream& in) {
  ObjectFields fields;
  if (!mojo::record::ReadOwnFields(in, *this, fields)) return 0;
  if (ParamObj::Load(in) == 0) return 0;
  ObjectMatrix = fields.matrix;
  InverseMatrix = fields.inverse ? *fields.inverse : fields.matrix.Invert();
  return 1;
}

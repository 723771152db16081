// SPDX-License-Identifier: Apache-2.0
// Object: a scene object with a transform that the editor can change.
#pragma once

#include "host/mojo/param_obj.h"
#include "host/mojoutil/matrix.h"

class MOJO_API Object : public ParamObj {
 public:
  Object();
  ~Object() override;

  int Load(MojoInputStream& in) override;
  int Save(MojoOutputStream& out) override;

  // The editor's transforms. Each edits both matrices as an editor would:
  // ObjectMatrix = ObjectMatrix * T and InverseMatrix = T^-1 * InverseMatrix
  // for the world-space transform T of the operation. `before` and `after`,
  // when not null, receive ObjectMatrix as it was and as it is.
  // Translate: T moves by `by` (world units); on identities
  // Translate(p, null, null) is a pure translation by p.
  virtual void Translate(Vec3d by, Matrix* before, Matrix* after);  // 45
  // Scale: T scales by s about the object's origin (its row 3).
  virtual void Scale(Vec3d s, Matrix* before, Matrix* after);  // 46
  // Rotate: T turns by `angleRadians` about the world axis `axis` through
  // the object's origin (right-handed).
  virtual void Rotate(Vec3d axis, double angleRadians, Matrix* before, Matrix* after);  // 47
  // Rescales rows 0 to 2 of ObjectMatrix to unit length; the inverse follows.
  virtual void SetUnitScale();  // 48
  // Ends an editor gesture that TransformStart began.
  virtual void TransformEnd();    // 49
  virtual void TransformStart();  // 50
  // Recomputes InverseMatrix as the inverse of ObjectMatrix.
  virtual void ConformMatrices();  // 51
  // Moves the pivot (the local point that Translate carries) by `by`.
  virtual void TranslatePivot(Vec3d by);                      // 52
  virtual void RotatePivot(Vec3d axis, double angleRadians);  // 53
  virtual int Op54(int a, int b, int c);                      // 54
  virtual int Op55();                                         // 55
  // Preview overlays, drawn after the object with the host's OpenGL context
  // current and the object's ObjectMatrix loaded as the modelview transform.
  virtual void WireOverlay(DrawingContext* dc);                    // 56
  virtual void ShadeOverlay(DrawingContext* dc);                   // 57
  virtual int Op58();                                              // 58
  virtual int Op59();                                              // 59
  virtual int Op60();                                              // 60
  virtual int SetTransform(Vec3d by, FunContext* ctx, Matrix* m);  // 61
  virtual int AcknowledgeVector(Vec3d v, FunContext* ctx);         // 62
  virtual int SetPosition(Vec3d p, FunContext* ctx);               // 63
  virtual void UpdateAppearance(int what, FunContext* ctx);        // 64
  virtual int RefreshAppearance(int what, FunContext* ctx);        // 65
  virtual void Op66();                                             // 66

  // Local to world.
  Matrix ObjectMatrix;
  // World to local.
  Matrix InverseMatrix;
  // Editor gestures in progress (TransformStart .. TransformEnd).
  int GestureDepth = 0;
  // The pivot: a local point and the orientation of its frame, moved by
  // TranslatePivot and turned by RotatePivot (local axes).
  Vec3d Pivot;
  Matrix PivotOrientation;

 protected:
  // ObjectMatrix = ObjectMatrix * t, InverseMatrix = tInverse * InverseMatrix,
  // reporting the matrix as it was and as it is.
  void ApplyWorldTransform(const Matrix& t, const Matrix& tInverse, Matrix* before, Matrix* after);
};

// SPDX-License-Identifier: Apache-2.0
// SpaceCurveObject: what the host asks of a preview object that holds a space curve.
//
// A curve plug-in's objects derive from this class, so that the host, and
// any module, measures and evaluates a curve object knowing only the host's
// interface: `dynamic_cast<SpaceCurveObject*>` on a `Plugged*` finds one,
// whichever module made it. A plug-in may add a class of its own between
// this one and its objects (QV_Nurbs does), adding no virtual operation.
//
// Like every host class with virtual operations, this one has a key
// function in mojo (its destructor, in space_curve_object.cc): its vtable
// and type_info are emitted there and exported as all of mojo is, so every
// module that names the class refers to mojo's one copy.
//
// Slots: the curve operations follow PreviewObject's, as Camera's do
// (106 to 110; tests/host/slot_order_test.cc pins them).
//
// All distances are in the object's own length unit (metres), in its own,
// untransformed coordinates; ObjectMatrix carries them into the scene.
#pragma once

#include <string>

#include "host/mojo/preview_object.h"
#include "host/mojoutil/vec3d.h"

class MOJO_API SpaceCurveObject : public PreviewObject {
 public:
  ~SpaceCurveObject() override;

  // The total arc length of the curve; 0.0 while the curve is not valid.
  virtual double CurveLength() = 0;  // 106
  // True when the curve can be measured and evaluated: a usable definition
  // and a positive, finite length.
  virtual bool IsCurveValid() = 0;  // 107
  // Writes into *point the point at arc length `s` from the curve's start
  // (`s` clamped to 0 .. CurveLength()), into *tangent the unit tangent
  // there and into *extra the curvature vector d2C/ds2 (zero where the
  // speed vanishes). Returns the curve parameter at `s`. Null pointers are
  // skipped. On an invalid curve nothing is written and the result is 0.0.
  // Allocates nothing.
  virtual double PointAtLength(double s, Vec3d* point, Vec3d* tangent, Vec3d* extra) = 0;  // 108

  // The curve at parameter `u` (clamped to the parameter domain): the point
  // and, when `derivative` is not null, dC/du. Returns false, writing
  // nothing, on an invalid curve. Allocates nothing.
  virtual bool PointAtParameter(double u, Vec3d* point, Vec3d* derivative) = 0;  // 109

  // Why the curve cannot be evaluated, in words for the person who wrote its
  // parameters ("3 control points, degree 3 needs 4"); empty while
  // IsCurveValid() is true.
  virtual std::string CurveProblem() = 0;  // 110

 protected:
  SpaceCurveObject();
};

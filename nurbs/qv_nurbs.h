// SPDX-License-Identifier: Apache-2.0
// QV_Nurbs: the interface of the curve plug-in's path objects, as other modules see it.
//
// A QV_Nurbs is a host preview object that holds a space curve and answers
// questions about it by arc length. Other modules (the path follower) hold a
// `Plugged*` from the host and recognise a curve object with
// `dynamic_cast<QV_Nurbs*>`; the object itself is created by QV_Nurbs.so.
//
// Why this class has no key function: every virtual operation here is pure
// (or, for the destructor, defined inline), so no translation unit "owns" the
// class and each shared library that names it emits its own copy of the
// type_info with vague linkage. Both modules are built with hidden visibility
// and the curve plug-in keeps only its five entry points in its dynamic
// symbol table, so those copies are never merged by the dynamic linker.
// dynamic_cast still works, because libstdc++ compares type_info objects by
// their mangled name string (they are unequal only when the name starts with
// '*', which the compiler emits for types with internal linkage: keep this
// class out of anonymous namespaces). Were a virtual defined out of line in
// QV_Nurbs.so, the follower's module would need an undefined reference to
// that library's hidden type_info and would fail to load.
//
// All distances are in the object's own length unit (metres), in its own,
// untransformed coordinates; ObjectMatrix carries them into the scene.
#pragma once

#include <cstdint>
#include <string>

#include "host/mojo/preview_object.h"
#include "host/mojoutil/vec3d.h"

class QV_Nurbs : public PreviewObject {
 public:
  // The curve plug-in's identity as the host tells plug kinds apart; stored
  // in scene files, so it never changes. A module that accepts curve objects
  // as references lists the pair (kPlugClass, kPlugType).
  static constexpr std::uint32_t kPlugId = 0x80000310u;
  static constexpr int kPlugClass = 25;
  static constexpr int kPlugType = 16;
  static constexpr const char* kTypeName = "QV_Nurbs";

  ~QV_Nurbs() override = default;

  // The total arc length of the curve; 0.0 while the curve is not valid.
  virtual double CurveLength() = 0;
  // True when the curve can be measured and evaluated: a usable definition
  // and a positive, finite length.
  virtual bool IsCurveValid() = 0;
  // Writes into *point the point at arc length `s` from the curve's start
  // (`s` clamped to 0 .. CurveLength()), into *tangent the unit tangent
  // there and into *extra the curvature vector d2C/ds2 (zero where the
  // speed vanishes). Returns the curve parameter at `s`. Null pointers are
  // skipped. On an invalid curve nothing is written and the result is 0.0.
  // Allocates nothing.
  virtual double PointAtLength(double s, Vec3d* point, Vec3d* tangent, Vec3d* extra) = 0;

  // The curve at parameter `u` (clamped to the parameter domain): the point
  // and, when `derivative` is not null, dC/du. Returns false, writing
  // nothing, on an invalid curve. Allocates nothing.
  virtual bool PointAtParameter(double u, Vec3d* point, Vec3d* derivative) = 0;

  // Why the curve cannot be evaluated, in words for the person who wrote its
  // parameters ("3 control points, degree 3 needs 4"); empty while
  // IsCurveValid() is true.
  virtual std::string CurveProblem() = 0;

 protected:
  QV_Nurbs() = default;
};

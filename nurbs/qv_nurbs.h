// SPDX-License-Identifier: Apache-2.0
// QV_Nurbs: the interface of the curve plug-in's path objects, as other modules see it.
//
// A QV_Nurbs is a host space-curve object (SpaceCurveObject: a preview
// object that holds a space curve and answers questions about it by arc
// length) of this plug-in's kind. The host reaches its curve through
// SpaceCurveObject alone; other modules (the path follower) hold a
// `Plugged*` from the host and recognise this plug-in's curves with
// `dynamic_cast<QV_Nurbs*>`; the object itself is created by QV_Nurbs.so.
// The curve operations (CurveLength, IsCurveValid, PointAtLength,
// PointAtParameter, CurveProblem) are SpaceCurveObject's, in its slots;
// this class adds the plug-in's identity and no virtual operation.
//
// Why this class has no key function: it declares no virtual operation but
// its destructor, defined inline, so no translation unit "owns" the class
// and each shared library that names it emits its own copy of the
// type_info with vague linkage. Both modules are built with hidden
// visibility and the curve plug-in keeps only its five entry points in its
// dynamic symbol table, so those copies are never merged by the dynamic
// linker. dynamic_cast still works, because libstdc++ compares type_info
// objects by their mangled name string (they are unequal only when the name
// starts with '*', which the compiler emits for types with internal
// linkage: keep this class out of anonymous namespaces). Were a virtual
// defined out of line in QV_Nurbs.so, the follower's module would need an
// undefined reference to that library's hidden type_info and would fail to
// load. The base's type_info is not in question: SpaceCurveObject's key
// function is in mojo, which exports it, as it does every host class's.
#pragma once

#include <cstdint>

#include "host/mojo/space_curve_object.h"

class QV_Nurbs : public SpaceCurveObject {
 public:
  // The curve plug-in's identity as the host tells plug kinds apart; stored
  // in scene files, so it never changes. A module that accepts curve objects
  // as references lists the pair (kPlugClass, kPlugType).
  static constexpr std::uint32_t kPlugId = 0x80000310u;
  static constexpr int kPlugClass = 25;
  static constexpr int kPlugType = 16;
  static constexpr const char* kTypeName = "QV_Nurbs";

  ~QV_Nurbs() override = default;

 protected:
  QV_Nurbs() = default;
};

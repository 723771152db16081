// SPDX-License-Identifier: Apache-2.0
// The curve plug-in's five entry points and its one plug factory.
//
// Built with hidden visibility and a version script (qv_nurbs.map), so the
// dynamic symbol table holds exactly these five functions.
#include <cstdint>
#include <new>
#include <string>

#include "host/mojo/plugin.h"
#include "nurbs/nurbs_object.h"

#if defined(_WIN32)
#define QV_NURBS_EXPORT __declspec(dllexport)
#else
#define QV_NURBS_EXPORT __attribute__((visibility("default")))
#endif

namespace {

constexpr const char kAboutText[] =
    "NURBS path curve plugin.\n"
    "Rational B-spline curves of degree 1 to 3, measured and evaluated by arc length.";
constexpr const char kVersionText[] = "v1.0.0";
constexpr float kVersion = 1.0f;

// Creates QV_NurbsObject; stateless, and never freed by the host.
class QV_NurbsPlug final : public Plugin {
 public:
  uint32_t GetPlugId() override { return QV_NurbsObject::kPlugId; }
  int GetPlugClass() override { return QV_NurbsObject::kPlugClass; }
  int GetPlugType() override { return QV_NurbsObject::kPlugType; }
  // Null when memory runs out; an exception from the constructor travels on
  // after the memory is released.
  Plugged* CreateObject() override { return new (std::nothrow) QV_NurbsObject(); }
  std::string GetTypeName() override { return QV_NurbsObject::kTypeName; }
  int GetPlugExtra() override { return 0; }
};

}  // namespace

extern "C" {

QV_NURBS_EXPORT const char* AboutString() { return kAboutText; }

QV_NURBS_EXPORT const char* VersionString() { return kVersionText; }

QV_NURBS_EXPORT float Version() { return kVersion; }

QV_NURBS_EXPORT int NumPlugs() { return 1; }

// The host's loader looks this function up by the name of its factory class;
// the name clash is the host's convention, hence `class Plugin` and the
// silenced -Wshadow (the function hides the class's constructor).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
QV_NURBS_EXPORT class Plugin* Plugin(int index) {
  if (index != 0) return nullptr;
  return new (std::nothrow) QV_NurbsPlug();
}
#pragma GCC diagnostic pop

}  // extern "C"

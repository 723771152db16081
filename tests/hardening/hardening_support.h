// SPDX-License-Identifier: Apache-2.0
// Objects for the hardening tests, made as the host makes them: through the modules' factories in a
// PluginRegistry.
//
// The registry is the fuzz targets' (fuzz/object_pool.h): every module in
// QV_PLUGIN_DIR, loaded once per process. Movers and followers are held as
// the host holds them (PreviewObject) and used through the virtual
// operations; their own state only through the read-only views
// (qv::mover::StateOf, qv::path::StateOf). No symbol of a module is used.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fuzz/object_pool.h"
#include "host/mojo/core.h"
#include "host/mojo/curve.h"
#include "host/mojo/param.h"
#include "host/mojo/param_obj.h"
#include "host/mojo/plugin_registry.h"
#include "host/mojoutil/enum_string_parser.h"
#include "mover/qv_mover.h"
#include "path/qv_path.h"

namespace qv::hardening {

// A new object of `typeName` from the registry's factory (the host's
// built-ins "Camera" and "Object" included).
template <typename T = Plugged>
std::unique_ptr<T> Make(const std::string& typeName) {
  Plugged* object = qv::fuzz::Modules().Create(typeName);
  EXPECT_NE(object, nullptr) << "no " << typeName;
  return std::unique_ptr<T>(static_cast<T*>(object));
}

// A mover past its first PostLoad: its write-backs are on, as in a running scene.
inline std::unique_ptr<PreviewObject> ReadyMover() {
  auto mover = Make<PreviewObject>("QV_Mover");
  if (mover != nullptr) mover->PostLoad(nullptr);
  return mover;
}

template <typename T>
SParam<T>& ParamOf(ParamObj& object, int index) {
  return *static_cast<SParam<T>*>(object.Params.Items[index]);
}

template <typename T>
void Set(ParamObj& object, int index, const T& value) {
  ParamOf<T>(object, index).SetValue(value, nullptr);
}

// The "Speed Unit" value that selects `index` (0 "m/s", 1 "km/h", 2 "path_length/s").
inline std::string UnitString(int index) {
  EnumStringParser units;
  units.Append("m/s");
  units.Append("km/h");
  units.Append("path_length/s");
  units.SetSelection(index);
  return units.GetEnumString();
}

// The profile `v` everywhere (held beyond its two points).
inline void SetFlatProfile(ParamObj& follower, double v) {
  const double points[2][6] = {{0.0, v, -0.1, v, 0.1, v}, {1.0, v, 0.9, v, 1.1, v}};
  follower.CurveHolders.Items[0]->GetCurve(1)->SetPoints(points, 2);
}

// A follower in "m/s" on a straight path of QV_Nurbs from (0, 0, 0) to
// (100, 0, 0); the path is destroyed after the follower.
struct FollowerOnPath {
  FollowerOnPath() {
    curve = Make<ParamObj>("QV_Nurbs");
    follower = Make<PreviewObject>("QV_Path");
    if (curve == nullptr || follower == nullptr) return;
    Set<int>(*curve, 0, 1);
    Set<std::string>(*curve, 1, "0 0 0; 100 0 0");
    curve->Update(kUpdateEverything, nullptr);
    follower->SetSubPlug(0, curve.get());
    Set<std::string>(*follower, QV_Path::kSpeedUnitParam, UnitString(QV_Path::kMetresPerSecond));
  }
  ~FollowerOnPath() { follower.reset(); }
  FollowerOnPath(const FollowerOnPath&) = delete;
  FollowerOnPath& operator=(const FollowerOnPath&) = delete;

  std::unique_ptr<ParamObj> curve;
  std::unique_ptr<PreviewObject> follower;
};

// Counts the change messages of the objects it depends on: one per
// evaluation of an object that notified its dependants.
class Listener final : public ParamObj {
 public:
  void HandleDependsOnMessage(DependMessage msg, void* /*object*/, FunContext* /*ctx*/) override {
    if (msg == kDependChanged) ++messages;
  }
  void Update(int /*change*/, FunContext* /*ctx*/) override {}
  int messages = 0;
};

}  // namespace qv::hardening

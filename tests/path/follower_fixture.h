// SPDX-License-Identifier: Apache-2.0
// FollowerFixture: a path follower from the QV_Mover module on a 100 m straight QV_Nurbs path.
//
// Both modules are opened by path as the host opens them. The follower is
// held as the host holds it, a PreviewObject: every call goes through the
// virtual operations the host calls, and its own state is read through
// qv::path::StateOf (the layout is the header's; no symbol of the module is
// linked). A listener that depends on the follower counts its change
// notifications.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "host/mojo/core.h"
#include "host/mojo/curve.h"
#include "host/mojo/param.h"
#include "host/mojo/preview_object.h"
#include "host/mojoutil/enum_string_parser.h"
#include "nurbs/qv_nurbs.h"
#include "path/qv_path.h"
#include "tests/support/plugin_library.h"

inline PluginLibrary& MoverLibrary() {
  static PluginLibrary* library = new PluginLibrary("QV_Mover");
  return *library;
}

inline PluginLibrary& NurbsLibrary() {
  static PluginLibrary* library = new PluginLibrary("QV_Nurbs");
  return *library;
}

// Counts the kDependChanged messages of the objects it depends on.
class Listener final : public ParamObj {
 public:
  void HandleDependsOnMessage(DependMessage msg, void* /*object*/, FunContext* /*ctx*/) override {
    if (msg == kDependChanged) ++messages;
  }
  void Update(int /*change*/, FunContext* /*ctx*/) override {}
  int messages = 0;
};

// The "Speed Unit" value that selects `index`, in the host's format.
inline std::string UnitString(int index) {
  EnumStringParser parser;
  parser.Append("m/s");
  parser.Append("km/h");
  parser.Append("path_length/s");
  parser.SetSelection(index);
  return parser.GetEnumString();
}

// A new curve object of the QV_Nurbs module holding the given definition.
inline std::unique_ptr<QV_Nurbs> NewNurbs(int degree, const std::string& points) {
  Plugged* object = NurbsLibrary().Create(0);
  auto* curve = dynamic_cast<QV_Nurbs*>(object);
  if (curve == nullptr) {
    delete object;
    return nullptr;
  }
  static_cast<SParam<int>*>(curve->Params.Items[0])->SetValue(degree, nullptr);
  static_cast<SParam<std::string>*>(curve->Params.Items[1])->SetValue(points, nullptr);
  curve->Update(kUpdateEverything, nullptr);
  return std::unique_ptr<QV_Nurbs>(curve);
}

class FollowerFixture : public ::testing::Test {
 protected:
  static constexpr double kPathLength = 100.0;

  void SetUp() override {
    ASSERT_TRUE(MoverLibrary().Loaded()) << MoverLibrary().Error();
    ASSERT_TRUE(NurbsLibrary().Loaded()) << NurbsLibrary().Error();
    globalCore->SetTime(0.0);
    globalCore->SuppressOverlay = 0;
    globalCore->SceneEvaluation = false;
    curve_ = NewNurbs(1, "0 0 0; 100 0 0");
    ASSERT_NE(curve_, nullptr);
    ASSERT_TRUE(curve_->IsCurveValid());
    object_.reset(MoverLibrary().Create(1));
    ASSERT_NE(object_, nullptr);
    ASSERT_EQ(object_->GetTypeName(), "QV_Path");
    path_ = static_cast<PreviewObject*>(object_.get());
    ASSERT_EQ(path_->SetSubPlug(0, curve_.get()), 1);
    listener_.AddDependsOn(path_);
  }

  void TearDown() override {
    // The follower goes before the curve it refers to.
    object_.reset();
    curve_.reset();
  }

  // Moves the clock to `seconds` and evaluates the follower with `change`.
  void EvaluateAt(double seconds, int change) {
    globalCore->SetTime(seconds);
    path_->Update(change, globalCore->CurrentContext);
  }

  Vec3d Position() const { return path_->ObjectMatrix.Row(3); }
  // What the follower's last evaluation left (read-only).
  const qv::path::FollowerState& State() const { return qv::path::StateOf(*path_); }

  void SetDouble(int index, double value) {
    static_cast<SParam<double>*>(path_->Params.Items[index])->SetValue(value, nullptr);
  }
  void SetInt(int index, int value) {
    static_cast<SParam<int>*>(path_->Params.Items[index])->SetValue(value, nullptr);
  }
  void SetUnit(int unit) {
    static_cast<SParam<std::string>*>(path_->Params.Items[QV_Path::kSpeedUnitParam])
        ->SetValue(UnitString(unit), nullptr);
  }

  CurveHolder& Profile() { return *path_->CurveHolders.Items[0]; }
  // The profile replaced by these control points (point, incoming, outgoing handle).
  void SetProfile(const std::vector<std::array<double, 6>>& points) {
    std::vector<double> flat;
    for (const auto& p : points) flat.insert(flat.end(), p.begin(), p.end());
    Profile().GetCurve(1)->SetPoints(reinterpret_cast<const double(*)[6]>(flat.data()),
                                     static_cast<int>(points.size()));
  }
  // The constant `v` over 0 .. 1 (and held beyond).
  void SetFlatProfile(double v) {
    SetProfile({{0.0, v, -0.1, v, 0.1, v}, {1.0, v, 0.9, v, 1.1, v}});
  }

  std::unique_ptr<QV_Nurbs> curve_;
  std::unique_ptr<Plugged> object_;
  PreviewObject* path_ = nullptr;
  Listener listener_;
};

// SPDX-License-Identifier: Apache-2.0
// Test support for the mover: movers made by the loaded module, host objects and cameras to refer
// to.
//
// Movers come from the factory of the loaded QV_Mover module and are held
// as what the host sees, PreviewObjects: tests observe them through the
// host's interface (parameters, matrices, references, cameras, pair
// queries) and read what only the mover keeps through its read-only view,
// qv::mover::StateOf (inline in mover/qv_mover.h). They never call a
// symbol of the module, whose type information stays inside it.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "host/mojo/camera.h"
#include "host/mojo/core.h"
#include "host/mojo/host_objects.h"
#include "host/mojo/param.h"
#include "host/mojo/preview_object.h"
#include "host/mojoutil/matrix.h"
#include "mover/qv_mover.h"
#include "tests/support/plugin_library.h"

namespace qv::mover::test {

using qv::mover::StateOf;

// The double's machine epsilon, and the tolerance of a computed unit vector
// against its exact value: a few units in the last place (1.1e-15).
inline constexpr double kEpsilon = std::numeric_limits<double>::epsilon();
inline constexpr double kUnitTolerance = 5 * kEpsilon;

// A new mover from the module's factory, as the host creates one; still
// loading.
inline std::unique_ptr<PreviewObject> NewMover() {
  static Plugin* factory = MoverModule().Factory(0);
  if (factory == nullptr) {
    ADD_FAILURE() << "no mover factory: " << MoverModule().Error();
    return nullptr;
  }
  return std::unique_ptr<PreviewObject>(static_cast<PreviewObject*>(factory->CreateObject()));
}

// A mover past its first PostLoad (nothing to resolve), as in a running
// scene: its write-backs are on.
inline std::unique_ptr<PreviewObject> NewReadyMover() {
  std::unique_ptr<PreviewObject> mover = NewMover();
  if (mover != nullptr) mover->PostLoad(nullptr);
  return mover;
}

inline SParam<Vec3d>& VecParam(ParamObj& mover, int index) {
  return *static_cast<SParam<Vec3d>*>(mover.Params.Items[index]);
}
inline SParam<int>& IntParam(ParamObj& mover, int index) {
  return *static_cast<SParam<int>*>(mover.Params.Items[index]);
}
// The parameter's own keys at the core's current time.
inline Vec3d Stored(PreviewObject& mover, int index) {
  Vec3d v;
  VecParam(mover, index).GetStoredValue(v);
  return v;
}
inline void SetVec(PreviewObject& mover, int index, const Vec3d& v) {
  VecParam(mover, index).SetValue(v, nullptr);
}
inline void SetInt(PreviewObject& mover, int index, int v) {
  IntParam(mover, index).SetIntValue(v, nullptr);
}

// Drives a parameter from keys of its own: its value becomes `value`.
inline void DriveVec(PreviewObject& mover, int index, const Vec3d& value) {
  auto* link = new ParamDriver;
  auto source = std::make_unique<SParam<Vec3d>>(nullptr, value);
  link->Source = source.get();
  link->OwnedSource = std::move(source);
  delete mover.Params.Items[index]->DriverLink;
  mover.Params.Items[index]->DriverLink = link;
}

// A rotation about `axis` by `angleRadians`, then a translation.
inline Matrix Pose(const Vec3d& axis, double angleRadians, const Vec3d& translation) {
  Matrix m = Matrix::Rotation(axis, angleRadians);
  m.SetRow(3, translation);
  return m;
}

// A host object at `pose`, its InverseMatrix inverting it.
inline std::unique_ptr<HostObject> NewHostObject(const Matrix& pose) {
  auto object = std::make_unique<HostObject>();
  object->ObjectMatrix = pose;
  object->InverseMatrix = pose.Invert();
  return object;
}

// A camera that records what it is told, then does it.
class RecordingCamera : public Camera {
 public:
  struct Call {
    bool place;  // PlaceCamera, else AimCamera
    Vec3d first;
    Vec3d second;
    FunContext* ctx;
  };
  void PlaceCamera(Vec3d where, FunContext* ctx) override {
    calls.push_back({true, where, Vec3d(), ctx});
    Camera::PlaceCamera(where, ctx);
  }
  void AimCamera(Vec3d& direction, Vec3d& up, FunContext* ctx) override {
    calls.push_back({false, direction, up, ctx});
    Camera::AimCamera(direction, up, ctx);
  }
  std::vector<Call> calls;
};

// Sets the planet for a scope and puts the default one back (radius
// 6371 km, sea level 0, no mountains).
class PlanetScope {
 public:
  PlanetScope(double radiusMetres, double seaLevelMetres, std::vector<Mountain> mountains) {
    globalCore->SetPlanet(radiusMetres, seaLevelMetres, std::move(mountains));
  }
  ~PlanetScope() { globalCore->SetPlanet(kDefaultRadius, 0.0, {}); }
  PlanetScope(const PlanetScope&) = delete;
  PlanetScope& operator=(const PlanetScope&) = delete;

  static constexpr double kDefaultRadius = 6371000.0;
};

inline ::testing::AssertionResult VecNear(const Vec3d& actual, const Vec3d& expected,
                                          double tolerance) {
  const Vec3d d = actual - expected;
  if (std::fabs(d.x) <= tolerance && std::fabs(d.y) <= tolerance && std::fabs(d.z) <= tolerance) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure()
         << "(" << actual.x << ", " << actual.y << ", " << actual.z << ") is not within "
         << tolerance << " of (" << expected.x << ", " << expected.y << ", " << expected.z << ")";
}

inline bool MatrixIsFinite(const Matrix& m) {
  for (const auto& row : m.m) {
    for (double v : row) {
      if (!std::isfinite(v)) return false;
    }
  }
  return true;
}

}  // namespace qv::mover::test

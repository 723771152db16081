// SPDX-License-Identifier: Apache-2.0
// Tests of both object kinds of the loaded module when a host replaces a referenced object by a
// new one made in the same storage.
//
// A host that destroys an object and makes another of the same size may
// get the same address back from its allocator; the new object is made
// here in the very storage of the old one (placement new), so the address
// is the same every time. For each reference of the mover and the
// follower's "Path", the object that had the replaced one is compared with
// a witness that went through the same steps with the new object at another
// address (an ordinary switch): the two must end alike, and both must use
// the new object.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>
#include <string>

#include "host/mojo/camera.h"
#include "host/mojo/core.h"
#include "host/mojo/host_objects.h"
#include "host/mojo/param.h"
#include "host/mojo/preview_object.h"
#include "host/mojoutil/matrix.h"
#include "mover/qv_mover.h"
#include "nurbs/qv_nurbs.h"
#include "path/qv_path.h"
#include "tests/support/plugin_library.h"

namespace {

using qv::mover::StateOf;

// A straight path of the curve plug-in's kind: 100 m from the origin along
// `direction` (a unit vector), in its own coordinates.
class StraightCurve final : public QV_Nurbs {
 public:
  explicit StraightCurve(const Vec3d& direction) : direction_(direction) {}
  double CurveLength() override { return kLength; }
  bool IsCurveValid() override { return true; }
  double PointAtLength(double s, Vec3d* point, Vec3d* tangent, Vec3d* extra) override {
    const double along = std::clamp(s, 0.0, kLength);
    if (point != nullptr) *point = direction_ * along;
    if (tangent != nullptr) *tangent = direction_;
    if (extra != nullptr) *extra = Vec3d();
    return along / kLength;
  }
  bool PointAtParameter(double u, Vec3d* point, Vec3d* derivative) override {
    if (point != nullptr) *point = direction_ * (std::clamp(u, 0.0, 1.0) * kLength);
    if (derivative != nullptr) *derivative = direction_ * kLength;
    return true;
  }
  std::string CurveProblem() override { return {}; }

  static constexpr double kLength = 100.0;

 private:
  Vec3d direction_;
};

// What a reference holds before and after the replacement.
enum class Kind { kHostObject, kCamera, kCurveAlongX, kCurveAlongY };

// Storage that any of the kinds fits in.
struct alignas(HostObject) alignas(Camera) alignas(StraightCurve) Storage {
  std::byte bytes[std::max({sizeof(HostObject), sizeof(Camera), sizeof(StraightCurve)})];
};

// A new object of `kind` at `where` (placement new), or on the heap for a
// null `where`; a host object or a camera stands at `pose`.
PreviewObject* Make(Kind kind, const Matrix& pose, void* where) {
  PreviewObject* object = nullptr;
  switch (kind) {
    case Kind::kHostObject:
      object = where != nullptr ? new (where) HostObject : new HostObject;
      break;
    case Kind::kCamera:
      object = where != nullptr ? new (where) Camera : new Camera;
      break;
    case Kind::kCurveAlongX:
    case Kind::kCurveAlongY: {
      const Vec3d direction = kind == Kind::kCurveAlongX ? Vec3d(1, 0, 0) : Vec3d(0, 1, 0);
      object =
          where != nullptr ? new (where) StraightCurve(direction) : new StraightCurve(direction);
      break;
    }
  }
  if (kind != Kind::kCamera) {
    object->ObjectMatrix = pose;
    object->InverseMatrix = pose.Invert();
  }
  return object;
}

Matrix Pose(const Vec3d& axis, double angleRadians, const Vec3d& translation) {
  Matrix m = Matrix::Rotation(axis, angleRadians);
  m.SetRow(3, translation);
  return m;
}

// A mover past its first PostLoad with an offset in each group, or a
// follower with its defaults, from the module's factories.
std::unique_ptr<PreviewObject> NewOwner(bool follower) {
  Plugin* factory = MoverModule().Factory(follower ? 1 : 0);
  if (factory == nullptr) {
    ADD_FAILURE() << MoverModule().Error();
    return nullptr;
  }
  std::unique_ptr<PreviewObject> owner(static_cast<PreviewObject*>(factory->CreateObject()));
  if (follower) return owner;
  owner->PostLoad(nullptr);
  auto setOffset = [&owner](int index, const Vec3d& v) {
    static_cast<SParam<Vec3d>*>(owner->Params.Items[index])->SetValue(v, nullptr);
  };
  setOffset(QV_Mover::kPointsToOffsetParam, Vec3d(25, 40, 5));
  setOffset(QV_Mover::kVerticalOffsetParam, Vec3d(3, -2, -50));
  setOffset(QV_Mover::kRelativeOffsetParam, Vec3d(7, 8, 9));
  return owner;
}

struct Case {
  const char* name;
  bool follower;  // the follower's "Path", else the mover's reference `slot`
  int slot;
  Kind before;
  Kind after;
  bool told;  // the host sets the slot to the new object (SetSubPlug)
};

// What one side of the comparison ends with.
struct Outcome {
  std::unique_ptr<PreviewObject> owner;
  PreviewObject* after = nullptr;
};

// The owner refers to a `before` object, is evaluated, the object is
// destroyed and an `after` object made (in `storage`, where the old one was,
// or for the witness on the heap, at another address); then the owner is
// evaluated again. The scene time stays 5 s.
Outcome Replace(const Case& c, Storage* storage) {
  Outcome out;
  out.owner = NewOwner(c.follower);
  if (out.owner == nullptr) return out;
  const Matrix first = Pose(Vec3d(0, 0, 1), 0.5, Vec3d(100, 200, 300));
  const Matrix second = Pose(Vec3d(1, 0, 0), -0.7, Vec3d(-40, 60, 80));
  PreviewObject* before = Make(c.before, first, storage);
  out.owner->SetSubPlug(c.slot, before);
  out.owner->Update(kUpdateEverything, nullptr);
  if (storage != nullptr) {
    before->~PreviewObject();  // tells the owner, if it depends on it
    out.after = Make(c.after, second, storage);
    EXPECT_EQ(static_cast<void*>(out.after), static_cast<void*>(before));
    if (c.told) out.owner->SetSubPlug(c.slot, out.after);
  } else {
    out.after = Make(c.after, second, nullptr);  // before the old one goes: another address
    delete before;
    out.owner->SetSubPlug(c.slot, out.after);
  }
  out.owner->Update(kUpdateEverything, nullptr);
  return out;
}

// Whether `o`'s owner took up its new object in the slot of `c`.
::testing::AssertionResult UsesTheNewObject(const Case& c, const Outcome& o) {
  if (c.follower) {
    auto* curve = dynamic_cast<StraightCurve*>(o.after);
    const auto& state = qv::path::StateOf(*o.owner);
    if (state.pathCurve != curve) return ::testing::AssertionFailure() << "pathCurve is not it";
    if (curve == nullptr) return ::testing::AssertionSuccess();
    Vec3d point;
    curve->PointAtLength(state.lastDistance, &point, nullptr, nullptr);
    point *= curve->ObjectMatrix;
    if (!(o.owner->ObjectMatrix.Row(3) == point)) {
      return ::testing::AssertionFailure() << "the follower is not on the new curve";
    }
    return ::testing::AssertionSuccess();
  }
  const auto& state = StateOf(*o.owner);
  if (c.slot == QV_Mover::kObjectRef) {
    auto* camera = dynamic_cast<Camera*>(o.after);
    if (state.objectRef != o.after || state.objectCamera != camera) {
      return ::testing::AssertionFailure() << "\"Object\" is not cached as what it is";
    }
    if (camera != nullptr && !(camera->Position == state.position)) {
      return ::testing::AssertionFailure() << "the camera was not placed";
    }
    return ::testing::AssertionSuccess();
  }
  const Object* cached = c.slot == QV_Mover::kPointsToRef   ? state.pointsToRef
                         : c.slot == QV_Mover::kVerticalRef ? state.verticalRef
                                                            : state.relativeRef;
  if (cached != o.after) return ::testing::AssertionFailure() << "the reference is not cached";
  if (!o.owner->DependsOn(o.after)) {
    return ::testing::AssertionFailure() << "the mover does not depend on the new object";
  }
  return ::testing::AssertionSuccess();
}

void Destroy(const Case& c, Outcome& o, Storage* storage) {
  if (o.owner != nullptr) o.owner->SetSubPlug(c.slot, nullptr);
  o.owner.reset();
  if (storage != nullptr) {
    o.after->~PreviewObject();
  } else {
    delete o.after;
  }
}

TEST(ReusedStorage, AnObjectMadeWhereTheReferencedOneWasIsTakenUp) {
  globalCore->SetTime(5.0);
  const Case cases[] = {
      {"Object: a host object, then a camera", false, QV_Mover::kObjectRef, Kind::kHostObject,
       Kind::kCamera, true},
      {"Object: the same, the host not telling", false, QV_Mover::kObjectRef, Kind::kHostObject,
       Kind::kCamera, false},
      {"Points to", false, QV_Mover::kPointsToRef, Kind::kHostObject, Kind::kHostObject, true},
      {"Vertical above", false, QV_Mover::kVerticalRef, Kind::kHostObject, Kind::kHostObject, true},
      {"Position relative to", false, QV_Mover::kRelativeRef, Kind::kHostObject, Kind::kHostObject,
       true},
      {"Path: another curve", true, 0, Kind::kCurveAlongX, Kind::kCurveAlongY, true},
      {"Path: another curve, the host not telling", true, 0, Kind::kCurveAlongX, Kind::kCurveAlongY,
       false},
      {"Path: a host object, then a curve", true, 0, Kind::kHostObject, Kind::kCurveAlongY, true},
      {"Path: a curve, then a host object", true, 0, Kind::kCurveAlongX, Kind::kHostObject, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Storage storage;
    Outcome reused = Replace(c, &storage);
    Outcome witness = Replace(c, nullptr);
    ASSERT_NE(reused.owner, nullptr);
    ASSERT_NE(witness.owner, nullptr);
    EXPECT_TRUE(UsesTheNewObject(c, reused));
    EXPECT_TRUE(UsesTheNewObject(c, witness));
    // Alike, bit for bit: the transform, and for a mover its points, axes
    // and "Position relative to" offset and triple, and what it drives.
    EXPECT_TRUE(reused.owner->ObjectMatrix == witness.owner->ObjectMatrix);
    if (!c.follower) {
      const auto& r = StateOf(*reused.owner);
      const auto& w = StateOf(*witness.owner);
      EXPECT_EQ(r.position, w.position);
      EXPECT_EQ(r.pointsToTarget, w.pointsToTarget);
      EXPECT_EQ(r.verticalTarget, w.verticalTarget);
      EXPECT_EQ(r.axisSide, w.axisSide);
      for (int p : {QV_Mover::kRelativeOffsetParam, QV_Mover::kRelativeLongLatHeightParam}) {
        Vec3d rv;
        Vec3d wv;
        static_cast<SParam<Vec3d>*>(reused.owner->Params.Items[p])->GetStoredValue(rv);
        static_cast<SParam<Vec3d>*>(witness.owner->Params.Items[p])->GetStoredValue(wv);
        EXPECT_EQ(rv, wv) << "parameter " << p;
      }
      EXPECT_TRUE(reused.after->ObjectMatrix == witness.after->ObjectMatrix);
    }
    Destroy(c, reused, &storage);
    Destroy(c, witness, nullptr);
  }
  globalCore->SetTime(0.0);
}

}  // namespace

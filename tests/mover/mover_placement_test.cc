// SPDX-License-Identifier: Apache-2.0
// Tests of the mover's placement: intake, references, frame, transform, driving, write-backs.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <numbers>
#include <random>
#include <vector>

#include "host/mojo/streams.h"
#include "tests/mover/mover_support.h"

namespace {

using qv::mover::StateOf;

using qv::mover::test::DriveVec;
using qv::mover::test::kUnitTolerance;
using qv::mover::test::MatrixIsFinite;
using qv::mover::test::NewHostObject;
using qv::mover::test::NewMover;
using qv::mover::test::NewReadyMover;
using qv::mover::test::PlanetScope;
using qv::mover::test::Pose;
using qv::mover::test::RecordingCamera;
using qv::mover::test::SetInt;
using qv::mover::test::SetVec;
using qv::mover::test::Stored;
using qv::mover::test::VecNear;
using qv::mover::test::VecParam;

constexpr double kFrameTolerance = 1e-12;

// (side, pointing, vertical) is right-handed and orthonormal.
::testing::AssertionResult IsRightHandedFrame(const PreviewObject& m) {
  const Vec3d& s = StateOf(m).axisSide;
  const Vec3d& p = StateOf(m).axisPointsTo;
  const Vec3d& v = StateOf(m).axisVertical;
  const double checks[] = {s.Dot(s) - 1.0, p.Dot(p) - 1.0, v.Dot(v) - 1.0,
                           s.Dot(p),       s.Dot(v),       p.Dot(v)};
  for (double c : checks) {
    if (!(std::fabs(c) <= kFrameTolerance)) {
      return ::testing::AssertionFailure() << "not orthonormal (" << c << ")";
    }
  }
  if (!VecNear(s.Cross(p), v, kFrameTolerance)) {
    return ::testing::AssertionFailure() << "not right-handed";
  }
  return ::testing::AssertionSuccess();
}

// The unit direction from the mover's position to `target` as the
// placement forms it (+z for a zero one), negated when `opposite`.
Vec3d ExactDirection(const Vec3d& target, const Vec3d& from, bool opposite) {
  Vec3d d = target - from;
  if (d.LengthSquared() == 0.0) d.z = 1e-10;
  d /= d.Length();
  return opposite ? -d : d;
}

::testing::AssertionResult PrimaryIsExact(const PreviewObject& m) {
  const Vec3d expected = StateOf(m).verticalIsPrimary
                             ? ExactDirection(StateOf(m).verticalTarget, StateOf(m).position,
                                              StateOf(m).verticalOpposite)
                             : ExactDirection(StateOf(m).pointsToTarget, StateOf(m).position,
                                              StateOf(m).pointsToOpposite);
  const Vec3d& actual =
      StateOf(m).verticalIsPrimary ? StateOf(m).axisVertical : StateOf(m).axisPointsTo;
  if (actual == expected) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "primary axis (" << actual.x << ", " << actual.y << ", "
                                       << actual.z << ") is not the exact direction";
}

struct Offsets {
  Vec3d pointsTo;
  Vec3d vertical;
  Vec3d relative;
  int pointsToOpposite = 0;
  int verticalOpposite = 1;
  int verticalIsPrimary = 1;
};

void Apply(PreviewObject& m, const Offsets& o) {
  SetVec(m, QV_Mover::kPointsToOffsetParam, o.pointsTo);
  SetVec(m, QV_Mover::kVerticalOffsetParam, o.vertical);
  SetVec(m, QV_Mover::kRelativeOffsetParam, o.relative);
  SetInt(m, QV_Mover::kPointsToOppositeParam, o.pointsToOpposite);
  SetInt(m, QV_Mover::kVerticalOppositeParam, o.verticalOpposite);
  SetInt(m, QV_Mover::kVerticalIsPrimaryParam, o.verticalIsPrimary);
}

TEST(MoverPlacement, BuildsTheFrameFromTheTwoDirections) {
  struct Case {
    const char* name;
    Offsets offsets;
    Vec3d position;
    Vec3d pointing;
    Vec3d vertical;
    Vec3d side;
  };
  const double r5 = std::sqrt(5.0);
  const double r29 = std::sqrt(29.0);
  const Case cases[] = {
      {"worked example",
       {{10, 5, 0}, {0, 0, 0}, {10, 0, 0}, 0, 1, 1},
       {10, 0, 0},
       {0, 1, 0},
       {1, 0, 0},
       {0, 0, -1}},
      {"vertical not opposite",
       {{10, 5, 0}, {0, 0, 0}, {10, 0, 0}, 0, 0, 1},
       {10, 0, 0},
       {0, 1, 0},
       {-1, 0, 0},
       {0, 0, 1}},
      {"pointing opposite",
       {{10, 5, 0}, {0, 0, 0}, {10, 0, 0}, 1, 1, 1},
       {10, 0, 0},
       {0, -1, 0},
       {1, 0, 0},
       {0, 0, 1}},
      {"vertical primary turns pointing",
       {{12, 5, 0}, {0, 0, 0}, {10, 0, 0}, 0, 1, 1},
       {10, 0, 0},
       {0, 1, 0},
       {1, 0, 0},
       {0, 0, -1}},
      {"pointing primary keeps its direction",
       {{12, 5, 0}, {0, 0, 0}, {10, 0, 0}, 0, 1, 0},
       {10, 0, 0},
       {2 / r29, 5 / r29, 0},
       {5 / r29, -2 / r29, 0},
       {0, 0, -1}},
      {"target on the position gives +z",
       {{10, 0, 0}, {0, 0, 0}, {10, 0, 0}, 0, 1, 1},
       {10, 0, 0},
       {0, 0, 1},
       {1, 0, 0},
       {0, 1, 0}},
      {"equal directions, vertical primary: pointing swapped",
       {{1, 2, 0}, {1, 2, 0}, {0, 0, 0}, 0, 1, 1},
       {0, 0, 0},
       {2 / r5, -1 / r5, 0},
       {-1 / r5, -2 / r5, 0},
       {0, 0, -1}},
      {"equal directions, pointing primary: vertical swapped",
       {{1, 2, 0}, {1, 2, 0}, {0, 0, 0}, 0, 1, 0},
       {0, 0, 0},
       {1 / r5, 2 / r5, 0},
       {-2 / r5, 1 / r5, 0},
       {0, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto mover = NewReadyMover();
    ASSERT_NE(mover, nullptr);
    Apply(*mover, c.offsets);
    mover->Update(kUpdateEverything, nullptr);
    EXPECT_TRUE(VecNear(StateOf(*mover).position, c.position, 1e-15));
    EXPECT_TRUE(VecNear(StateOf(*mover).axisPointsTo, c.pointing, kUnitTolerance));
    EXPECT_TRUE(VecNear(StateOf(*mover).axisVertical, c.vertical, kUnitTolerance));
    EXPECT_TRUE(VecNear(StateOf(*mover).axisSide, c.side, kUnitTolerance));
    EXPECT_TRUE(IsRightHandedFrame(*mover));
    // The transform: local x, y, z are side, pointing, vertical; the origin
    // is the position (zero pivot, unit scale).
    EXPECT_EQ(mover->ObjectMatrix.Row(0), StateOf(*mover).axisSide);
    EXPECT_EQ(mover->ObjectMatrix.Row(1), StateOf(*mover).axisPointsTo);
    EXPECT_EQ(mover->ObjectMatrix.Row(2), StateOf(*mover).axisVertical);
    EXPECT_TRUE(VecNear(mover->ObjectMatrix.Row(3), c.position, 1e-15));
  }
}

// Parallel directions leave pointing x vertical zero: the frame falls back
// to a fixed choice, finite and orthonormal with the primary axis exact,
// and nothing else than finite numbers reaches a driven object or camera.
TEST(MoverPlacement, DegenerateFrameFallsBackToAFiniteOrthonormalFrame) {
  // The two points are the origins of the "Points to" and "Vertical above"
  // objects (zero offsets, which pass the full update unchanged); the mover
  // is at the world origin.
  struct Case {
    const char* name;
    bool fresh;  // straight from the factory, no references, still loading
    Vec3d pointsToAt{};
    Vec3d verticalAt{};
    int pointsToOpposite;
    int verticalOpposite;
    int verticalIsPrimary;
    bool checkAxes;
    Vec3d pointing{};
    Vec3d vertical{};
    Vec3d side{};
  };
  const Case cases[] = {
      // Both directions fall back to +z; vertical becomes -z.
      {.name = "new mover, all offsets zero",
       .fresh = true,
       .pointsToOpposite = 0,
       .verticalOpposite = 1,
       .verticalIsPrimary = 1,
       .checkAxes = true,
       .pointing = {1, 0, 0},
       .vertical = {0, 0, -1},
       .side = {0, 1, 0}},
      {.name = "opposite directions, vertical primary",
       .fresh = false,
       .pointsToAt = {0, 0, 5},
       .verticalAt = {0, 0, -5},
       .pointsToOpposite = 0,
       .verticalOpposite = 1,
       .verticalIsPrimary = 1,
       .checkAxes = true,
       .pointing = {1, 0, 0},
       .vertical = {0, 0, 1},
       .side = {0, -1, 0}},
      {.name = "opposite directions, pointing primary",
       .fresh = false,
       .pointsToAt = {3, 4, 0},
       .verticalAt = {-3, -4, 0},
       .pointsToOpposite = 0,
       .verticalOpposite = 1,
       .verticalIsPrimary = 0,
       .checkAxes = true,
       .pointing = {0.6, 0.8, 0},
       .vertical = {0, 0, 1},
       .side = {0.8, -0.6, 0}},
      // Equal along z, where swapping x and y changes nothing.
      {.name = "equal along z, pointing primary",
       .fresh = false,
       .pointsToAt = {0, 0, 5},
       .verticalAt = {0, 0, 5},
       .pointsToOpposite = 0,
       .verticalOpposite = 0,
       .verticalIsPrimary = 0,
       .checkAxes = true,
       .pointing = {0, 0, 1},
       .vertical = {1, 0, 0},
       .side = {0, 1, 0}},
      // |pointing x vertical|^2 is subnormal: too inexact to normalise by.
      {.name = "nearly parallel",
       .fresh = false,
       .pointsToAt = {-1, 0, 0},
       .verticalAt = {1, 1e-160, 0},
       .pointsToOpposite = 0,
       .verticalOpposite = 0,
       .verticalIsPrimary = 1,
       .checkAxes = false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool camera : {false, true}) {
      SCOPED_TRACE(camera ? "driving a camera" : "driving an object");
      auto mover = c.fresh ? NewMover() : NewReadyMover();
      ASSERT_NE(mover, nullptr);
      RecordingCamera driven;
      HostObject object;
      auto pointsTo = NewHostObject(Matrix::Translation(c.pointsToAt));
      auto vertical = NewHostObject(Matrix::Translation(c.verticalAt));
      mover->SetSubPlug(QV_Mover::kObjectRef, camera ? static_cast<Plugged*>(&driven) : &object);
      if (!c.fresh) {
        mover->SetSubPlug(QV_Mover::kPointsToRef, pointsTo.get());
        mover->SetSubPlug(QV_Mover::kVerticalRef, vertical.get());
        SetInt(*mover, QV_Mover::kPointsToOppositeParam, c.pointsToOpposite);
        SetInt(*mover, QV_Mover::kVerticalOppositeParam, c.verticalOpposite);
        SetInt(*mover, QV_Mover::kVerticalIsPrimaryParam, c.verticalIsPrimary);
      }
      mover->Update(kUpdateEverything, nullptr);
      ASSERT_EQ(StateOf(*mover).pointsToTarget, c.pointsToAt);
      ASSERT_EQ(StateOf(*mover).verticalTarget, c.verticalAt);
      EXPECT_TRUE(IsRightHandedFrame(*mover));
      EXPECT_TRUE(PrimaryIsExact(*mover));
      if (c.checkAxes) {
        EXPECT_TRUE(VecNear(StateOf(*mover).axisPointsTo, c.pointing, kUnitTolerance));
        EXPECT_TRUE(VecNear(StateOf(*mover).axisVertical, c.vertical, kUnitTolerance));
        EXPECT_TRUE(VecNear(StateOf(*mover).axisSide, c.side, kUnitTolerance));
      }
      EXPECT_TRUE(MatrixIsFinite(mover->ObjectMatrix));
      EXPECT_TRUE(MatrixIsFinite(mover->InverseMatrix));
      if (camera) {
        ASSERT_EQ(driven.calls.size(), 2u);
        EXPECT_EQ(driven.calls[1].first, StateOf(*mover).axisPointsTo);
        EXPECT_EQ(driven.calls[1].second, StateOf(*mover).axisVertical);
        EXPECT_TRUE(MatrixIsFinite(driven.ObjectMatrix));
      } else {
        EXPECT_TRUE(MatrixIsFinite(object.ObjectMatrix));
      }
    }
  }
}

// Seeded random scenes: references with rotated and moved frames (or
// none), random offsets and options. Every placement is a right-handed
// orthonormal frame whose primary axis is exactly the normalised direction
// to its world point, and the world points are the offsets carried by the
// references' matrices.
TEST(MoverPlacement, EveryFrameIsRightHandedOrthonormalWithAnExactPrimaryAxis) {
  std::mt19937_64 random(4242);
  std::uniform_real_distribution<double> coordinate(-100.0, 100.0);
  std::uniform_real_distribution<double> angle(-std::numbers::pi, std::numbers::pi);
  std::bernoulli_distribution coin(0.5);
  auto randomVector = [&] {
    return Vec3d(coordinate(random), coordinate(random), coordinate(random));
  };
  auto randomObject = [&] {
    return NewHostObject(Pose(randomVector(), angle(random), randomVector()));
  };

  for (int i = 0; i < 3000; ++i) {
    SCOPED_TRACE(i);
    auto mover = NewReadyMover();
    ASSERT_NE(mover, nullptr);
    std::unique_ptr<HostObject> refs[4];
    for (int r = 1; r < 4; ++r) {
      if (coin(random)) {
        refs[r] = randomObject();
        mover->SetSubPlug(r, refs[r].get());
      }
    }
    // Take the references up first: a switch rewrites the relative offset.
    mover->Update(kUpdateEverything, nullptr);
    Offsets o;
    o.pointsTo = randomVector();
    o.vertical = randomVector();
    o.relative = randomVector();
    o.pointsToOpposite = coin(random);
    o.verticalOpposite = coin(random);
    o.verticalIsPrimary = coin(random);
    Apply(*mover, o);
    mover->Update(kUpdateEverything, nullptr);

    auto world = [&](int r, const Vec3d& offset) {
      return refs[r] != nullptr ? offset * refs[r]->ObjectMatrix : offset;
    };
    ASSERT_TRUE(VecNear(StateOf(*mover).pointsToTarget, world(1, o.pointsTo), 1e-9));
    ASSERT_TRUE(VecNear(StateOf(*mover).verticalTarget, world(2, o.vertical), 1e-9));
    ASSERT_TRUE(VecNear(StateOf(*mover).position, world(3, o.relative), 1e-9));
    ASSERT_TRUE(IsRightHandedFrame(*mover));
    ASSERT_TRUE(PrimaryIsExact(*mover));
    ASSERT_TRUE(VecNear(mover->ObjectMatrix.Row(3), StateOf(*mover).position, 1e-12));
  }
}

// A camera as "Object" is placed, then aimed, with the mover's position,
// pointing axis and vertical axis and the evaluation's context; its
// matrices follow its own pose, not the mover's (scaled) transform. Any
// other object ends with exactly the mover's two matrices.
TEST(MoverPlacement, DrivesACameraOrCopiesTheMatrices) {
  FunContext ctx;
  ctx.Time = 0.0;
  {
    auto mover = NewReadyMover();
    ASSERT_NE(mover, nullptr);
    RecordingCamera camera;
    mover->SetSubPlug(QV_Mover::kObjectRef, &camera);
    Apply(*mover, {{10, 5, 3}, {0, 0, 0}, {10, 0, 0}, 0, 1, 1});
    SetVec(*mover, QV_Mover::kScaleParam, Vec3d(2, 2, 2));
    mover->Update(kUpdateEverything, &ctx);
    EXPECT_TRUE(StateOf(*mover).objectIsCamera);
    ASSERT_EQ(camera.calls.size(), 2u);
    EXPECT_TRUE(camera.calls[0].place);
    EXPECT_EQ(camera.calls[0].first, StateOf(*mover).position);
    EXPECT_EQ(camera.calls[0].ctx, &ctx);
    EXPECT_FALSE(camera.calls[1].place);
    EXPECT_EQ(camera.calls[1].first, StateOf(*mover).axisPointsTo);
    EXPECT_EQ(camera.calls[1].second, StateOf(*mover).axisVertical);
    EXPECT_EQ(camera.calls[1].ctx, &ctx);
    EXPECT_TRUE(VecNear(camera.Position, StateOf(*mover).position, 1e-15));
    EXPECT_TRUE(VecNear(camera.ViewDirection, StateOf(*mover).axisPointsTo, kUnitTolerance));
    EXPECT_TRUE(VecNear(camera.Up, StateOf(*mover).axisVertical, kUnitTolerance));
    // The camera's own unit rows, not the mover's doubled ones.
    EXPECT_TRUE(VecNear(camera.ObjectMatrix.Row(1), StateOf(*mover).axisPointsTo, kUnitTolerance));
    EXPECT_TRUE(VecNear(mover->ObjectMatrix.Row(1), StateOf(*mover).axisPointsTo * 2.0, 1e-15));
  }
  {
    auto mover = NewReadyMover();
    ASSERT_NE(mover, nullptr);
    HostObject object;
    mover->SetSubPlug(QV_Mover::kObjectRef, &object);
    Apply(*mover, {{10, 5, 3}, {0, 0, 0}, {10, 0, 0}, 0, 1, 1});
    SetVec(*mover, QV_Mover::kScaleParam, Vec3d(2, 3, 4));
    SetVec(*mover, QV_Mover::kPivotParam, Vec3d(1, 1, 1));
    mover->Update(kUpdateEverything, &ctx);
    EXPECT_FALSE(StateOf(*mover).objectIsCamera);
    EXPECT_TRUE(object.ObjectMatrix == mover->ObjectMatrix);
    EXPECT_TRUE(object.InverseMatrix == mover->InverseMatrix);
    // The mover never depends on what it drives.
    EXPECT_FALSE(mover->DependsOn(&object));
  }
}

// The mover depends on each of references 1 to 3 exactly while it is
// cached; a reference that is no host Object counts as none.
TEST(MoverPlacement, DependsOnItsReferencesWhileTheyAreSet) {
  auto mover = NewReadyMover();
  ASSERT_NE(mover, nullptr);
  const int baseline = mover->DependsOnCount();  // the core's scene objects
  HostObject a;
  HostObject b;
  for (int r : {QV_Mover::kPointsToRef, QV_Mover::kVerticalRef, QV_Mover::kRelativeRef}) {
    SCOPED_TRACE(r);
    mover->SetSubPlug(r, &a);
    mover->Update(kUpdateEverything, nullptr);
    EXPECT_TRUE(mover->DependsOn(&a));
    mover->SetSubPlug(r, &b);
    mover->Update(kUpdateEverything, nullptr);
    EXPECT_FALSE(mover->DependsOn(&a));
    EXPECT_TRUE(mover->DependsOn(&b));
    mover->SetSubPlug(r, nullptr);
    mover->Update(kUpdateEverything, nullptr);
    EXPECT_FALSE(mover->DependsOn(&b));
    EXPECT_EQ(mover->DependsOnCount(), baseline);
  }
  // Another mover's factory object is a host Object; a bare Plugged is not.
  auto other = NewMover();
  mover->SetSubPlug(QV_Mover::kPointsToRef, other.get());
  mover->Update(kUpdateEverything, nullptr);
  EXPECT_EQ(StateOf(*mover).pointsToRef, other.get());
}

// An object the mover refers to goes away before the host clears the
// reference, and the mover is evaluated in between (by the editor, the push
// button, a full update): the mover lets go of it when the object's
// destruction tells it, as of a cleared reference (keeping its world
// position for "Position relative to"), and never reads the gone object,
// whose address stays in the slot until the host sets it.
TEST(MoverPlacement, AReferenceWhoseObjectWentAwayIsDropped) {
  const int references[] = {QV_Mover::kPointsToRef, QV_Mover::kVerticalRef, QV_Mover::kRelativeRef};
  for (int r : references) {
    SCOPED_TRACE(r);
    auto mover = NewReadyMover();
    ASSERT_NE(mover, nullptr);
    const int baseline = mover->DependsOnCount();
    auto gone = NewHostObject(Pose(Vec3d(0, 0, 1), 0.5, Vec3d(100, 200, 300)));
    mover->SetSubPlug(r, gone.get());
    SetVec(*mover, QV_Mover::kPointsToOffsetParam, Vec3d(4, 5, 6));
    SetVec(*mover, QV_Mover::kVerticalOffsetParam, Vec3d(-1, 0, 9));
    SetVec(*mover, QV_Mover::kRelativeOffsetParam, Vec3d(1, 2, 3));
    mover->Update(kUpdateEverything, nullptr);
    const Vec3d world = StateOf(*mover).position;
    ASSERT_TRUE(mover->DependsOn(gone.get()));

    gone.reset();  // the slot still holds its address
    EXPECT_EQ(StateOf(*mover).pointsToRef, nullptr);
    EXPECT_EQ(StateOf(*mover).verticalRef, nullptr);
    EXPECT_EQ(StateOf(*mover).relativeRef, nullptr);
    EXPECT_EQ(mover->DependsOnCount(), baseline);
    if (r == QV_Mover::kRelativeRef) {
      EXPECT_TRUE(VecNear(Stored(*mover, QV_Mover::kRelativeOffsetParam), world, 1e-9));
    }
    for (int change :
         {int{kUpdateEditorMove}, QV_Mover::kZeroOffsetParam, int{kUpdateEverything}}) {
      mover->Update(change, nullptr);
      EXPECT_TRUE(VecNear(StateOf(*mover).position, world, 1e-9)) << "change " << change;
      EXPECT_TRUE(MatrixIsFinite(mover->ObjectMatrix));
    }
    mover->SetSubPlug(r, nullptr);
  }
}

// Switching "Position relative to" keeps the mover's world position and
// rewrites that group's "Offset" (in the new frame) and triple.
TEST(MoverPlacement, SwitchingPositionRelativeToKeepsTheWorldPosition) {
  auto mover = NewReadyMover();
  ASSERT_NE(mover, nullptr);
  auto a = NewHostObject(Pose(Vec3d(0, 0, 1), 0.7, Vec3d(100, -20, 5)));
  auto b = NewHostObject(Pose(Vec3d(1, 1, 0), -1.3, Vec3d(-40, 60, 80)));
  SetVec(*mover, QV_Mover::kRelativeOffsetParam, Vec3d(7, 8, 9));
  mover->Update(kUpdateEverything, nullptr);
  // Without a reference the offset passes through longitude, latitude and
  // height over the ground and back: equal to rounding.
  const Vec3d world = StateOf(*mover).position;
  ASSERT_TRUE(VecNear(world, Vec3d(7, 8, 9), 1e-9));

  struct Step {
    const char* name;
    HostObject* reference;
  };
  const Step steps[] = {{"none to a", a.get()}, {"a to b", b.get()}, {"b to none", nullptr}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    mover->SetSubPlug(QV_Mover::kRelativeRef, s.reference);
    mover->Update(kUpdateEverything, nullptr);
    EXPECT_TRUE(VecNear(StateOf(*mover).position, world, 1e-12));
    const Vec3d offset = Stored(*mover, QV_Mover::kRelativeOffsetParam);
    const Vec3d expectedOffset =
        s.reference != nullptr ? s.reference->InverseMatrix * world : world;
    EXPECT_TRUE(VecNear(offset, expectedOffset, 1e-12));
    // With a reference the height is the distance from its origin.
    const Vec3d llh = Stored(*mover, QV_Mover::kRelativeLongLatHeightParam);
    if (s.reference != nullptr) {
      EXPECT_NEAR(llh.z, offset.Length(), 1e-12);
    }
  }
}

// While loading (between Load and PostLoad, and in a mover made new before
// its first PostLoad) a switch to an object keeps the "Offset", which is
// measured in that object's frame, and places the mover by it at once; a
// mover past its PostLoad keeps its world position instead and has its
// offset rewritten.
TEST(MoverPlacement, SwitchWhileLoadingKeepsTheLoadedOffset) {
  enum class Origin { kLoading, kMadeNew, kPastPostLoad };
  struct Case {
    const char* name;
    Origin origin;
    Vec3d offset;    // "Offset" after the switch
    Vec3d position;  // world position after the switch
  };
  const Case cases[] = {
      {"loading", Origin::kLoading, {1, 2, 3}, {51, 2, 3}},
      {"made new, before its first PostLoad", Origin::kMadeNew, {1, 2, 3}, {51, 2, 3}},
      {"past its PostLoad", Origin::kPastPostLoad, {-49, 2, 3}, {1, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto mover = c.origin == Origin::kPastPostLoad ? NewReadyMover() : NewMover();
    ASSERT_NE(mover, nullptr);
    auto a = NewHostObject(Matrix::Translation(Vec3d(50, 0, 0)));
    SetVec(*mover, QV_Mover::kRelativeOffsetParam, Vec3d(1, 2, 3));
    mover->Update(kUpdateEverything, nullptr);
    if (c.origin == Origin::kLoading) {
      MojoOutputStream out;
      ASSERT_EQ(mover->Save(out), 1);
      MojoInputStream in(out.Records());
      ASSERT_EQ(mover->Load(in), 1) << in.Error;
    }
    EXPECT_EQ(StateOf(*mover).loading, c.origin != Origin::kPastPostLoad);
    mover->SetSubPlug(QV_Mover::kRelativeRef, a.get());
    mover->Update(kUpdateQuiet, nullptr);
    EXPECT_EQ(Stored(*mover, QV_Mover::kRelativeOffsetParam), c.offset);
    EXPECT_EQ(StateOf(*mover).position, c.position);
    // The triple follows the offset, as a distance from a's origin.
    EXPECT_TRUE(VecNear(
        Stored(*mover, QV_Mover::kRelativeLongLatHeightParam),
        Vec3d(std::atan2(c.offset.x, c.offset.y) * 57.29577951308232,
              std::asin(c.offset.z / c.offset.Length()) * 57.29577951308232, c.offset.Length()),
        1e-9));
  }
}

TEST(MoverPlacement, ZeroOffsetPutsTheMoverOnItsReferencesOrigin) {
  auto a = NewHostObject(Pose(Vec3d(0, 1, 0), 0.4, Vec3d(30, 40, 50)));
  for (bool withReference : {true, false}) {
    SCOPED_TRACE(withReference ? "with a reference" : "without one");
    auto mover = NewReadyMover();
    ASSERT_NE(mover, nullptr);
    if (withReference) mover->SetSubPlug(QV_Mover::kRelativeRef, a.get());
    mover->Update(kUpdateEverything, nullptr);
    SetVec(*mover, QV_Mover::kRelativeOffsetParam, Vec3d(3, 0, 4));
    mover->Update(kUpdateEverything, nullptr);
    const Vec3d before = StateOf(*mover).position;
    const Vec3d offsetBefore = Stored(*mover, QV_Mover::kRelativeOffsetParam);
    const int writes = mover->ParameterWrites();
    mover->Update(QV_Mover::kZeroOffsetParam, nullptr);
    if (withReference) {
      EXPECT_TRUE(VecNear(StateOf(*mover).position, Vec3d(30, 40, 50), 1e-12));
      EXPECT_EQ(Stored(*mover, QV_Mover::kRelativeOffsetParam), Vec3d(0, 0, 0));
      EXPECT_EQ(Stored(*mover, QV_Mover::kRelativeLongLatHeightParam), Vec3d(0, 0, 0));
      EXPECT_EQ(mover->ParameterWrites(), writes + 2);
    } else {
      EXPECT_EQ(StateOf(*mover).position, before);
      EXPECT_EQ(Stored(*mover, QV_Mover::kRelativeOffsetParam), offsetBefore);
      EXPECT_EQ(mover->ParameterWrites(), writes);
    }
  }
}

// Counts the change messages the mover sends its dependants.
class Listener : public HostObject {
 public:
  void HandleDependsOnMessage(DependMessage msg, void* object, FunContext*) override {
    if (msg == kDependChanged) ++messages;
  }
  int messages = 0;
};

// A quiet re-evaluation (kUpdateQuiet) tells the host only when something changed;
// every other change code always does. No "Object" counts as a change.
TEST(MoverPlacement, QuietEvaluationNotifiesOnlyOnChange) {
  auto mover = NewReadyMover();
  ASSERT_NE(mover, nullptr);
  Listener listener;
  listener.AddDependsOn(mover.get());
  HostObject object;
  HostObject target;
  mover->SetSubPlug(QV_Mover::kObjectRef, &object);
  mover->Update(kUpdateEverything, nullptr);

  struct Step {
    const char* name;
    std::function<void()> before;
    int change;
    int messages;
  };
  const Step steps[] = {
      {"nothing changed", [] {}, -3, 0},
      {"nothing changed, full update", [] {}, -1, 1},
      {"nothing changed, a parameter", [] {}, QV_Mover::kPivotParam, 1},
      {"a new Points to", [&] { mover->SetSubPlug(QV_Mover::kPointsToRef, &target); }, -3, 1},
      {"quiet again", [] {}, -3, 0},
      {"no Object", [&] { mover->SetSubPlug(QV_Mover::kObjectRef, nullptr); }, -3, 1},
      {"still no Object", [] {}, -3, 1},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    s.before();
    listener.messages = 0;
    mover->Update(s.change, nullptr);
    EXPECT_EQ(listener.messages, s.messages);
  }
}

// A driven partner of a pair is its master: it is never written, and a
// change of the other form alone is a no-op.
TEST(MoverPlacement, DrivenParameterIsTheMasterOfItsPair) {
  PlanetScope planet(6371000.0, 0.0, {});
  const Vec3d drivenLlh(30, 45, 100);
  {
    SCOPED_TRACE("driven Long / Lat / Height");
    auto mover = NewReadyMover();
    ASSERT_NE(mover, nullptr);
    const Vec3d ownKeys = Stored(*mover, QV_Mover::kPointsToLongLatHeightParam);
    DriveVec(*mover, QV_Mover::kPointsToLongLatHeightParam, drivenLlh);
    mover->Update(kUpdateEverything, nullptr);
    const Vec3d fromDriven = Stored(*mover, QV_Mover::kPointsToOffsetParam);
    EXPECT_NEAR(fromDriven.Length(), 6371100.0, 1e-6);

    SetVec(*mover, QV_Mover::kPointsToOffsetParam, Vec3d(1, 2, 3));
    const int writes = mover->ParameterWrites();
    mover->Update(QV_Mover::kPointsToOffsetParam, nullptr);
    EXPECT_EQ(StateOf(*mover).pointsToOffset, fromDriven) << "the change is a no-op";
    EXPECT_EQ(mover->ParameterWrites(), writes);

    mover->Update(kUpdateEverything, nullptr);
    EXPECT_EQ(Stored(*mover, QV_Mover::kPointsToOffsetParam), fromDriven);
    EXPECT_EQ(StateOf(*mover).pointsToOffset, fromDriven);
    // Never written: its own keys keep the value they had before it was driven.
    EXPECT_EQ(Stored(*mover, QV_Mover::kPointsToLongLatHeightParam), ownKeys);
  }
  {
    SCOPED_TRACE("driven Offset");
    auto mover = NewReadyMover();
    ASSERT_NE(mover, nullptr);
    const Vec3d drivenOffset(0, 6371050.0, 0);
    DriveVec(*mover, QV_Mover::kPointsToOffsetParam, drivenOffset);
    mover->Update(kUpdateEverything, nullptr);
    EXPECT_EQ(StateOf(*mover).pointsToOffset, drivenOffset);
    EXPECT_TRUE(
        VecNear(Stored(*mover, QV_Mover::kPointsToLongLatHeightParam), Vec3d(0, 0, 50), 1e-9));
    EXPECT_EQ(Stored(*mover, QV_Mover::kPointsToOffsetParam), Vec3d(0, 0, 0)) << "not written";

    SetVec(*mover, QV_Mover::kPointsToLongLatHeightParam, drivenLlh);
    const int writes = mover->ParameterWrites();
    mover->Update(QV_Mover::kPointsToLongLatHeightParam, nullptr);
    EXPECT_EQ(StateOf(*mover).pointsToOffset, drivenOffset);
    // A sea-level change keeps the triple as it is while the offset is driven.
    SetInt(*mover, QV_Mover::kPointsToSeaLevelParam, 1);
    mover->Update(QV_Mover::kPointsToSeaLevelParam, nullptr);
    EXPECT_FALSE(StateOf(*mover).pointsToUseSeaLevel);
    EXPECT_EQ(mover->ParameterWrites(), writes);
  }
}

// A "Long / Lat / Height" animated by keys of its own beside an "Offset"
// with one key leads the pair, as a driven one does: at every time the
// offset follows the triple the host interpolates, its keys are never
// written (a write at the current time would add one), and a change of the
// offset alone is a no-op. Once the offset has keys of its own too, the
// offset leads again, as without keys.
TEST(MoverPlacement, ATripleAnimatedByItsKeysLeadsItsPair) {
  PlanetScope planet(6371000.0, 0.0, {});
  auto mover = NewReadyMover();
  ASSERT_NE(mover, nullptr);
  SetInt(*mover, QV_Mover::kPointsToSeaLevelParam, 1);
  mover->Update(QV_Mover::kPointsToSeaLevelParam, nullptr);
  SParam<Vec3d>& triple = VecParam(*mover, QV_Mover::kPointsToLongLatHeightParam);
  triple.SetKeys({{0.0, Vec3d(10, 46, 2000)}, {10.0, Vec3d(20, 46, 2000)}});
  const std::vector<ParamKey<Vec3d>> keys = triple.Keys();
  for (double t : {0.0, 2.5, 5.0, 7.5, 10.0, 12.0}) {
    SCOPED_TRACE(t);
    globalCore->SetTime(t);
    mover->Update(kUpdateEverything, nullptr);
    const Vec3d llh = triple.OwnValueAt(t);
    EXPECT_NEAR(StateOf(*mover).pointsToOffset.Length(), 6371000.0 + 2000, 1e-6);
    EXPECT_TRUE(VecNear(StateOf(*mover).pointsToLongLatHeight, llh, 0.0));
    EXPECT_EQ(Stored(*mover, QV_Mover::kPointsToOffsetParam), StateOf(*mover).pointsToOffset);
  }
  EXPECT_EQ(triple.Keys().size(), keys.size());
  EXPECT_TRUE(std::equal(keys.begin(), keys.end(), triple.Keys().begin(),
                         [](const ParamKey<Vec3d>& a, const ParamKey<Vec3d>& b) {
                           return a.Time == b.Time && a.Value == b.Value;
                         }))
      << "the keys were written";

  const Vec3d followed = StateOf(*mover).pointsToOffset;
  SetVec(*mover, QV_Mover::kPointsToOffsetParam, Vec3d(1, 2, 3));
  const int writes = mover->ParameterWrites();
  mover->Update(QV_Mover::kPointsToOffsetParam, nullptr);
  EXPECT_EQ(StateOf(*mover).pointsToOffset, followed) << "the change is a no-op";
  EXPECT_EQ(mover->ParameterWrites(), writes);

  // An offset animated too leads, as it does beside a triple of one key.
  VecParam(*mover, QV_Mover::kPointsToOffsetParam)
      .SetKeys({{0.0, Vec3d(0, 6371100, 0)}, {10.0, Vec3d(6371100, 0, 0)}});
  globalCore->SetTime(5.0);
  mover->Update(kUpdateEverything, nullptr);
  EXPECT_EQ(StateOf(*mover).pointsToOffset, Vec3d(3185550, 3185550, 0));
  globalCore->SetTime(0.0);
}

// "Scale" is written back only when the effective scale changed, "Scale"
// does not hold it already (an editor gesture's factor, not a value typed
// in), and the mover is not loading (between a Load and its PostLoad).
TEST(MoverPlacement, ScaleIsWrittenBackOnlyWhatItDoesNotHoldAfterLoading) {
  enum class Origin { kLoading, kLoaded, kMadeNew };
  struct Case {
    const char* name;
    Origin origin;
    bool gesture;  // an editor's Scale, else the value typed into "Scale"
    bool written;  // "Scale" holds the gesture's factor
  };
  const Case cases[] = {
      {"typed, loading", Origin::kLoading, false, false},
      {"typed, loaded", Origin::kLoaded, false, false},
      {"typed, made new", Origin::kMadeNew, false, false},
      {"gesture, loading", Origin::kLoading, true, false},
      {"gesture, loaded", Origin::kLoaded, true, true},
      {"gesture, made new", Origin::kMadeNew, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto mover = c.origin == Origin::kLoaded ? NewReadyMover() : NewMover();
    ASSERT_NE(mover, nullptr);
    if (c.origin == Origin::kLoading) {
      MojoOutputStream out;
      ASSERT_EQ(mover->Save(out), 1);
      MojoInputStream in(out.Records());
      ASSERT_EQ(mover->Load(in), 1) << in.Error;
      ASSERT_TRUE(StateOf(*mover).loading);
    }
    if (c.gesture) {
      mover->Scale(Vec3d(2, 3, 4), nullptr, nullptr);
    } else {
      SetVec(*mover, QV_Mover::kScaleParam, Vec3d(2, 3, 4));
      // Only "Scale" changed: the update has nothing to write.
      const int writes = mover->ParameterWrites();
      mover->Update(QV_Mover::kScaleParam, nullptr);
      EXPECT_EQ(mover->ParameterWrites(), writes) << "a typed value written back";
    }
    EXPECT_EQ(StateOf(*mover).effectiveScale, Vec3d(2, 3, 4));
    EXPECT_EQ(Stored(*mover, QV_Mover::kScaleParam),
              c.gesture && !c.written ? Vec3d(1, 1, 1) : Vec3d(2, 3, 4));
    EXPECT_TRUE(VecNear(mover->ObjectMatrix.Row(1), StateOf(*mover).axisPointsTo * 3.0, 1e-15));
  }
}

// An animated "Scale" is followed at every time and never written: a write
// at the time evaluated would add a key there, so the animation would take
// a new shape (and a new key) at every frame.
TEST(MoverPlacement, AnAnimatedScaleIsFollowedNotWritten) {
  auto mover = NewReadyMover();
  ASSERT_NE(mover, nullptr);
  SetVec(*mover, QV_Mover::kRelativeOffsetParam, Vec3d(0, 0, 6371000));
  SParam<Vec3d>& scale = VecParam(*mover, QV_Mover::kScaleParam);
  scale.SetKeys({{0.0, Vec3d(1, 1, 1)}, {10.0, Vec3d(3, 2, 5)}});
  for (double t : {0.0, 2.5, 5.0, 7.5, 10.0, 12.0, 5.0}) {
    SCOPED_TRACE(t);
    globalCore->SetTime(t);
    mover->Update(kUpdateEverything, nullptr);
    EXPECT_EQ(StateOf(*mover).effectiveScale, scale.OwnValueAt(t));
    EXPECT_TRUE(VecNear(mover->ObjectMatrix.Row(2),
                        StateOf(*mover).axisVertical * scale.OwnValueAt(t).z, 1e-9));
  }
  globalCore->SetTime(0.0);
  ASSERT_EQ(scale.Keys().size(), 2u) << "a key was added";
  EXPECT_EQ(scale.Keys()[1].Value, Vec3d(3, 2, 5));
}

// The pivot point of the drawn object sits on the position; the position
// itself stays.
TEST(MoverPlacement, PivotMovesTheObjectNotThePosition) {
  auto mover = NewReadyMover();
  ASSERT_NE(mover, nullptr);
  Apply(*mover, {{10, 5, 3}, {0, 0, 0}, {10, 0, 0}, 0, 1, 1});
  SetVec(*mover, QV_Mover::kScaleParam, Vec3d(2, 1, 3));
  mover->Update(kUpdateEverything, nullptr);
  const Vec3d position = StateOf(*mover).position;
  SetVec(*mover, QV_Mover::kPivotParam, Vec3d(1, 2, 3));
  mover->Update(QV_Mover::kPivotParam, nullptr);
  EXPECT_EQ(StateOf(*mover).position, position);
  EXPECT_TRUE(VecNear(Vec3d(1, 2, 3) * mover->ObjectMatrix, position, 1e-12));
  EXPECT_FALSE(VecNear(mover->ObjectMatrix.Row(3), position, 1e-3)) << "the origin moved";
}

// A mover 1 m from its "Points to" target, both given as longitude,
// latitude and height over the mountainous ground of a 6371 km planet, sits
// where the conversion puts it (to 1e-6 m; the reference points are
// computed in long double) and aims at the target to 1e-9 rad: along the
// direction between its two world points, which the subtraction of two
// 6.4e6 m vectors must not spoil. Against the exact long double points the
// aim is as good as the double coordinates allow: each carries a few ulp of
// 6.4e6 m (1 ulp = 9.3e-10 m), a few 1e-9 rad over the 1 m baseline.
TEST(MoverPlacement, AimsAcrossOneMetreOnAPlanet) {
  PlanetScope planet(6371000.0, 0.0, {Mountain{12.0, 47.0, 3000.0, 0.5}});
  using Point = std::array<long double, 3>;
  const long double kRadiansPerDegreeL = 3.14159265358979323846264338327950288L / 180.0L;
  const double lon = 12.3;
  const double lat = 46.9;
  const double h = 2.0;
  // One metre east along the sphere of radius R at that latitude, nearly.
  const double lonStep =
      1.0 / (6371000.0 * std::cos(lat * 0.017453292519943295)) * 57.29577951308232;
  auto where = [&](double longitude, double latitude, double height) {
    const long double l = longitude * kRadiansPerDegreeL;
    const long double p = latitude * kRadiansPerDegreeL;
    const long double d[3] = {std::sin(l) * std::cos(p), std::cos(l) * std::cos(p), std::sin(p)};
    const long double sphere = 6371000.0L + height;
    const double ground = globalCore->PlanetHeight(
        Vec3d(static_cast<double>(d[0] * sphere), static_cast<double>(d[1] * sphere),
              static_cast<double>(d[2] * sphere)),
        1.0);
    const long double rho = ground + static_cast<long double>(height);
    return Point{d[0] * rho, d[1] * rho, d[2] * rho};
  };
  // Sine of the angle between the unit vector a and b - from: |a x d| / |d|.
  auto sineOfAngle = [](const Vec3d& a, const Point& from, const Point& to) {
    const long double dx = to[0] - from[0];
    const long double dy = to[1] - from[1];
    const long double dz = to[2] - from[2];
    const long double cx = a.y * dz - a.z * dy;
    const long double cy = a.z * dx - a.x * dz;
    const long double cz = a.x * dy - a.y * dx;
    EXPECT_GT(a.x * dx + a.y * dy + a.z * dz, 0.0L) << "towards the target, not away";
    return static_cast<double>(std::sqrt(cx * cx + cy * cy + cz * cz) /
                               std::sqrt(dx * dx + dy * dy + dz * dz));
  };
  const Point self = where(lon, lat, h);
  const Point target = where(lon + lonStep, lat, h);

  auto mover = NewReadyMover();
  ASSERT_NE(mover, nullptr);
  SetInt(*mover, QV_Mover::kVerticalIsPrimaryParam, 0);  // the pointing axis is primary
  SetVec(*mover, QV_Mover::kRelativeLongLatHeightParam, Vec3d(lon, lat, h));
  SetVec(*mover, QV_Mover::kPointsToLongLatHeightParam, Vec3d(lon + lonStep, lat, h));
  mover->Update(QV_Mover::kRelativeLongLatHeightParam, nullptr);
  mover->Update(QV_Mover::kPointsToLongLatHeightParam, nullptr);
  mover->Update(kUpdateEverything, nullptr);

  const Vec3d& p = StateOf(*mover).position;
  const Vec3d& t = StateOf(*mover).pointsToTarget;
  auto distance = [](const Vec3d& v, const Point& q) {
    const long double dx = v.x - q[0];
    const long double dy = v.y - q[1];
    const long double dz = v.z - q[2];
    return static_cast<double>(std::sqrt(dx * dx + dy * dy + dz * dz));
  };
  EXPECT_LT(distance(p, self), 1e-6);
  EXPECT_LT(distance(t, target), 1e-6);
  const Point pointL{p.x, p.y, p.z};
  const Point targetL{t.x, t.y, t.z};
  const double dx = static_cast<double>(targetL[0] - pointL[0]);
  const double dy = static_cast<double>(targetL[1] - pointL[1]);
  const double dz = static_cast<double>(targetL[2] - pointL[2]);
  EXPECT_NEAR(std::sqrt(dx * dx + dy * dy + dz * dz), 1.0, 1e-3) << "one metre apart";
  EXPECT_LT(sineOfAngle(StateOf(*mover).axisPointsTo, pointL, targetL), 1e-9);
  EXPECT_LT(sineOfAngle(StateOf(*mover).axisPointsTo, self, target), 1e-8);
  EXPECT_TRUE(IsRightHandedFrame(*mover));
}

}  // namespace

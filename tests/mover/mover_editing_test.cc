// SPDX-License-Identifier: Apache-2.0
// Tests of the mover's answers to the editor: moves, rotations, scaling, commanded transforms, pair
// queries.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/mover/mover_support.h"

namespace {

using qv::mover::StateOf;

using qv::mover::test::DriveVec;
using qv::mover::test::NewHostObject;
using qv::mover::test::NewReadyMover;
using qv::mover::test::PlanetScope;
using qv::mover::test::Pose;
using qv::mover::test::SetVec;
using qv::mover::test::Stored;
using qv::mover::test::VecNear;

constexpr double kRadius = 6371000.0;

// How a mover came to be: loaded (past its PostLoad), or made new in the
// editor and never loaded, so that the host never calls PostLoad.
enum class Origin { kLoaded, kMadeNew };

// A mover 100 m above the ground on +y, aiming at a point beside it,
// standing upright over the planet centre.
std::unique_ptr<PreviewObject> PlacedMover(Origin origin = Origin::kLoaded) {
  auto mover = origin == Origin::kLoaded ? NewReadyMover() : qv::mover::test::NewMover();
  SetVec(*mover, QV_Mover::kRelativeOffsetParam, Vec3d(0, kRadius + 100, 0));
  SetVec(*mover, QV_Mover::kPointsToOffsetParam, Vec3d(50, kRadius + 100, 20));
  mover->Update(kUpdateEverything, nullptr);
  return mover;
}

// Interactive scaling goes through baseScale: "Scale" follows at once, and
// the end of the gesture makes the factor the mover's own, also for a mover
// made new that has had no PostLoad yet (no record was loaded into it, so
// its scale is written back and survives the next full update).
TEST(MoverEditing, ScaleThenTransformEndKeepsTheNewScale) {
  for (Origin origin : {Origin::kLoaded, Origin::kMadeNew}) {
    SCOPED_TRACE(origin == Origin::kLoaded ? "loaded" : "made new");
    auto mover = PlacedMover(origin);
    ASSERT_NE(mover, nullptr);
    EXPECT_EQ(StateOf(*mover).loading, origin == Origin::kMadeNew);
    const Vec3d position = StateOf(*mover).position;
    mover->Scale(Vec3d(2, 2, 2), nullptr, nullptr);
    EXPECT_EQ(StateOf(*mover).baseScale, Vec3d(2, 2, 2));
    EXPECT_EQ(StateOf(*mover).effectiveScale, Vec3d(2, 2, 2));
    EXPECT_EQ(Stored(*mover, QV_Mover::kScaleParam), Vec3d(2, 2, 2));
    EXPECT_TRUE(VecNear(StateOf(*mover).position, position, 1e-9)) << "scaled about the position";
    // A later step of the same gesture is relative to its start.
    mover->Scale(Vec3d(3, 3, 3), nullptr, nullptr);
    EXPECT_EQ(Stored(*mover, QV_Mover::kScaleParam), Vec3d(3, 3, 3));
    mover->Scale(Vec3d(2, 2, 2), nullptr, nullptr);

    mover->TransformEnd();
    EXPECT_EQ(StateOf(*mover).scale, Vec3d(2, 2, 2));
    EXPECT_EQ(StateOf(*mover).baseScale, Vec3d(1, 1, 1));
    EXPECT_EQ(Stored(*mover, QV_Mover::kScaleParam), Vec3d(2, 2, 2));
    const int writes = mover->ParameterWrites();
    mover->Update(QV_Mover::kScaleParam, nullptr);
    EXPECT_EQ(StateOf(*mover).effectiveScale, Vec3d(2, 2, 2));
    EXPECT_EQ(mover->ParameterWrites(), writes) << "nothing more to write back";
    EXPECT_TRUE(VecNear(mover->ObjectMatrix.Row(0), StateOf(*mover).axisSide * 2.0, 1e-15));
    mover->Update(kUpdateEverything, nullptr);
    EXPECT_EQ(StateOf(*mover).effectiveScale, Vec3d(2, 2, 2)) << "kept through a full update";
    EXPECT_EQ(Stored(*mover, QV_Mover::kScaleParam), Vec3d(2, 2, 2));
  }
}

// An editor rotation moves the position only as far as the pivot moved; the
// axes are computed again from the targets.
TEST(MoverEditing, RotateChangesOnlyThePosition) {
  auto mover = PlacedMover();
  ASSERT_NE(mover, nullptr);
  SetVec(*mover, QV_Mover::kPivotParam, Vec3d(0, 0, 3));
  mover->Update(QV_Mover::kPivotParam, nullptr);
  const Vec3d origin = mover->ObjectMatrix.Row(3);
  const Vec3d before = StateOf(*mover).position;
  const Vec3d axis(0.3, -0.2, 1.0);
  const double angle = 0.6;
  mover->Rotate(axis, angle, nullptr, nullptr);

  // The pivot's world point turned about the object's origin.
  const Vec3d expected = origin + (before - origin) * Matrix::Rotation(axis, angle);
  ASSERT_FALSE(VecNear(expected, before, 1e-3)) << "the pivot is off the origin, so it moves";
  EXPECT_TRUE(VecNear(StateOf(*mover).position, expected, 1e-6));
  EXPECT_TRUE(
      VecNear(Stored(*mover, QV_Mover::kRelativeOffsetParam), StateOf(*mover).position, 1e-6));

  // The same targets seen from that position by a mover that was never
  // rotated: the same frame.
  auto fresh = NewReadyMover();
  SetVec(*fresh, QV_Mover::kRelativeOffsetParam, StateOf(*mover).position);
  SetVec(*fresh, QV_Mover::kPointsToOffsetParam, Vec3d(50, kRadius + 100, 20));
  fresh->Update(kUpdateEverything, nullptr);
  EXPECT_TRUE(VecNear(StateOf(*mover).axisPointsTo, StateOf(*fresh).axisPointsTo, 1e-12));
  EXPECT_TRUE(VecNear(StateOf(*mover).axisVertical, StateOf(*fresh).axisVertical, 1e-12));
  EXPECT_TRUE(VecNear(StateOf(*mover).axisSide, StateOf(*fresh).axisSide, 1e-12));
}

// A move is kept as the Position relative to "Offset", in the frame of that
// group's object.
TEST(MoverEditing, TranslateRewritesTheOffsetInTheReferencesFrame) {
  auto reference = NewHostObject(Pose(Vec3d(0, 0, 1), 1.1, Vec3d(100, 200, 300)));
  auto mover = NewReadyMover();
  ASSERT_NE(mover, nullptr);
  mover->SetSubPlug(QV_Mover::kRelativeRef, reference.get());
  mover->Update(kUpdateEverything, nullptr);
  SetVec(*mover, QV_Mover::kRelativeOffsetParam, Vec3d(1, 2, 3));
  mover->Update(kUpdateEverything, nullptr);
  const Vec3d world = StateOf(*mover).position;
  mover->Translate(Vec3d(10, -5, 7), nullptr, nullptr);
  EXPECT_TRUE(VecNear(StateOf(*mover).position, world + Vec3d(10, -5, 7), 1e-12));
  const Vec3d offset = Stored(*mover, QV_Mover::kRelativeOffsetParam);
  EXPECT_TRUE(VecNear(offset, reference->InverseMatrix * (world + Vec3d(10, -5, 7)), 1e-12));
  EXPECT_NEAR(Stored(*mover, QV_Mover::kRelativeLongLatHeightParam).z, offset.Length(), 1e-12);
}

TEST(MoverEditing, DropToGroundPutsThePositionOnTheGround) {
  PlanetScope planet(kRadius, 0.0, {Mountain{0.0, 0.0, 700.0, 3.0}});  // summit on +y
  auto mover = PlacedMover();
  ASSERT_NE(mover, nullptr);
  mover->DropToGround();
  EXPECT_TRUE(VecNear(StateOf(*mover).position, Vec3d(0, kRadius + 700, 0), 1e-6));
  EXPECT_TRUE(VecNear(Stored(*mover, QV_Mover::kRelativeLongLatHeightParam), Vec3d(0, 0, 0), 1e-6));
}

// SetPosition makes p the Position relative to offset (in the reference's
// frame if there is one) and runs a full update; it writes the parameter
// even when driven, and the driver then wins.
TEST(MoverEditing, SetPositionSetsTheOffsetAndEvaluates) {
  auto reference = NewHostObject(Pose(Vec3d(1, 0, 0), 0.5, Vec3d(-10, 0, 40)));
  struct Case {
    const char* name;
    bool withReference;
    bool driven;
  };
  const Case cases[] = {
      {"no reference", false, false}, {"with a reference", true, false}, {"driven", false, true}};
  const Vec3d p(3, 4, 12);
  const Vec3d drivenOffset(0, 0, 5);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto mover = NewReadyMover();
    ASSERT_NE(mover, nullptr);
    if (c.withReference) mover->SetSubPlug(QV_Mover::kRelativeRef, reference.get());
    if (c.driven) DriveVec(*mover, QV_Mover::kRelativeOffsetParam, drivenOffset);
    mover->Update(kUpdateEverything, nullptr);
    EXPECT_EQ(mover->SetPosition(p, nullptr), 1);
    EXPECT_TRUE(VecNear(Stored(*mover, QV_Mover::kRelativeOffsetParam), p, 1e-9));
    const Vec3d expectedOffset = c.driven ? drivenOffset : p;
    EXPECT_TRUE(VecNear(StateOf(*mover).relativeOffset, expectedOffset, 1e-9));
    const Vec3d expectedWorld =
        c.withReference ? reference->ObjectMatrix * expectedOffset : expectedOffset;
    EXPECT_TRUE(VecNear(StateOf(*mover).position, expectedWorld, 1e-9));
  }
}

// SetTransform takes the matrix and its inverse, then moves by v through the
// mover's Translate: the placement keeps the moved position and rebuilds
// both matrices from the parameters.
TEST(MoverEditing, SetTransformMovesTheMoverThere) {
  auto mover = PlacedMover();
  ASSERT_NE(mover, nullptr);
  Matrix m = Pose(Vec3d(0, 1, 1), 0.9, Vec3d(5, kRadius + 20, -7));
  m.m[0][0] *= 3.0;  // scale does not survive either
  const Vec3d v(1, 2, 3);
  EXPECT_EQ(mover->SetTransform(v, nullptr, &m), 1);
  EXPECT_TRUE(VecNear(StateOf(*mover).position, m.Row(3) + v, 1e-6));
  EXPECT_TRUE(VecNear(Stored(*mover, QV_Mover::kRelativeOffsetParam), m.Row(3) + v, 1e-6));
  // Orientation and scale come from the parameters again, not from m.
  EXPECT_EQ(mover->ObjectMatrix.Row(0), StateOf(*mover).axisSide);
  EXPECT_EQ(mover->ObjectMatrix.Row(1), StateOf(*mover).axisPointsTo);
  EXPECT_EQ(mover->ObjectMatrix.Row(2), StateOf(*mover).axisVertical);
}

// Forgetting the scale in the matrix has no lasting effect: the mover's
// scale comes from "Scale".
TEST(MoverEditing, SetUnitScaleLeavesTheScale) {
  auto mover = PlacedMover();
  ASSERT_NE(mover, nullptr);
  SetVec(*mover, QV_Mover::kScaleParam, Vec3d(2, 3, 4));
  mover->Update(QV_Mover::kScaleParam, nullptr);
  mover->SetUnitScale();
  EXPECT_EQ(Stored(*mover, QV_Mover::kScaleParam), Vec3d(2, 3, 4));
  EXPECT_NEAR(mover->ObjectMatrix.Row(2).Length(), 4.0, 1e-12);
}

// A driven object that answers the pair queries with fixed vectors.
class PairObject : public HostObject {
 public:
  int QueryVectorPair(int what, Vec3d* first, Vec3d* second) override {
    lastWhat = what;
    *first = Vec3d(1, 2, 3);
    *second = Vec3d(4, 6, 8);
    return answer;
  }
  VectorPair GetVectorPair(int what) override {
    lastWhat = what;
    return {Vec3d(7, 8, 9), Vec3d(-1, -2, -3)};
  }
  int answer = 1;
  int lastWhat = -1;
};

// Not a PreviewObject: the queries are not passed on.
class PlainObject : public Object {};

TEST(MoverEditing, PairQueriesArePassedToTheDrivenPreviewObject) {
  auto mover = NewReadyMover();
  ASSERT_NE(mover, nullptr);
  struct Case {
    const char* name;
    int driven;  // 0 none, 1 pair object, 2 pair object answering 0, 3 plain Object
    int result;
    Vec3d first;
    Vec3d second;
    VectorPair pair;
  };
  const Vec3d untouched(-5, -5, -5);
  const Case cases[] = {
      {"pair object", 1, 1, {1, 2, 3}, {3, 4, 5}, {{7, 8, 9}, {-1, -2, -3}}},
      {"pair object answering 0", 2, 0, {1, 2, 3}, {4, 6, 8}, {{7, 8, 9}, {-1, -2, -3}}},
      {"no Object", 0, 0, untouched, untouched, {}},
      {"an Object but no PreviewObject", 3, 0, untouched, untouched, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PairObject pairObject;
    pairObject.answer = c.driven == 2 ? 0 : 1;
    PlainObject plain;
    Plugged* driven = c.driven == 0   ? nullptr
                      : c.driven == 3 ? static_cast<Plugged*>(&plain)
                                      : &pairObject;
    mover->SetSubPlug(QV_Mover::kObjectRef, driven);
    mover->Update(kUpdateEverything, nullptr);
    Vec3d first = untouched;
    Vec3d second = untouched;
    EXPECT_EQ(mover->QueryVectorPair(42, &first, &second), c.result);
    EXPECT_EQ(first, c.first);
    EXPECT_EQ(second, c.second);
    const VectorPair pair = mover->GetVectorPair(43);
    EXPECT_EQ(pair.First, c.pair.First);
    EXPECT_EQ(pair.Second, c.pair.Second);
    if (c.driven == 1) {
      EXPECT_EQ(pairObject.lastWhat, 43);
    }
    mover->SetSubPlug(QV_Mover::kObjectRef, nullptr);
    mover->Update(kUpdateEverything, nullptr);
  }
}

}  // namespace

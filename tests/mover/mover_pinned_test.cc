// SPDX-License-Identifier: Apache-2.0
// The mover's results pinned bit for bit over a table of configurations, so that work on the
// speed of an evaluation cannot move a single bit of what it produces.
//
// Each case builds a mover (references, parameters, driven object), then runs a fixed script of
// evaluations: a full one, quiet ones after its references moved, single-parameter ones. After
// every step the matrices, points and axes of the mover, every vector parameter's stored value
// and the driven object's pose go into an FNV-1a hash of their bit patterns; the table holds
// the hash of each case as the module computes it. A change that is meant to change results
// re-pins the table and says why in its commit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <ios>
#include <memory>
#include <vector>

#include "tests/mover/mover_support.h"

namespace qv::mover::test {
namespace {

using qv::mover::StateOf;

class BitHash {
 public:
  void Add(double x) {
    uint64_t bits = 0;
    std::memcpy(&bits, &x, sizeof bits);
    for (int byte = 0; byte < 8; ++byte) {
      hash_ ^= (bits >> (8 * byte)) & 0xff;
      hash_ *= 0x100000001b3ULL;
    }
  }
  void Add(const Vec3d& v) {
    Add(v.x);
    Add(v.y);
    Add(v.z);
  }
  void Add(const Matrix& m) {
    for (const auto& row : m.m) {
      for (double v : row) Add(v);
    }
  }
  uint64_t Value() const { return hash_; }

 private:
  uint64_t hash_ = 0xcbf29ce484222325ULL;
};

// What a case works on: the mover, three host objects to refer to, and the driven objects.
struct Fixture {
  std::unique_ptr<PreviewObject> mover = NewReadyMover();
  std::unique_ptr<HostObject> pointsTo =
      NewHostObject(Pose(Vec3d(1, 2, 3), 0.3, Vec3d(6371000.0, 0.0, 0.0)));
  std::unique_ptr<HostObject> vertical =
      NewHostObject(Pose(Vec3d(1, 2, 3), 0.6, Vec3d(6371010.0, 100.0, -50.0)));
  std::unique_ptr<HostObject> relative =
      NewHostObject(Pose(Vec3d(-2, 1, 0.5), 1.1, Vec3d(6371020.0, 200.0, -100.0)));
  Camera camera;
  HostObject driven;

  void HashState(BitHash& h) {
    PreviewObject& m = *mover;
    h.Add(m.ObjectMatrix);
    h.Add(m.InverseMatrix);
    for (const Vec3d* v :
         {&StateOf(m).position, &StateOf(m).pointsToTarget, &StateOf(m).verticalTarget,
          &StateOf(m).axisSide, &StateOf(m).axisPointsTo, &StateOf(m).axisVertical,
          &StateOf(m).effectiveScale, &StateOf(m).pointsToOffset, &StateOf(m).verticalOffset,
          &StateOf(m).relativeOffset, &StateOf(m).pointsToLongLatHeight,
          &StateOf(m).verticalLongLatHeight, &StateOf(m).relativeLongLatHeight}) {
      h.Add(*v);
    }
    for (int index : {QV_Mover::kPointsToOffsetParam, QV_Mover::kVerticalOffsetParam,
                      QV_Mover::kRelativeOffsetParam, QV_Mover::kPivotParam, QV_Mover::kScaleParam,
                      QV_Mover::kRelativeLongLatHeightParam, QV_Mover::kVerticalLongLatHeightParam,
                      QV_Mover::kPointsToLongLatHeightParam}) {
      h.Add(Stored(m, index));
    }
    h.Add(camera.Position);
    h.Add(camera.ViewDirection);
    h.Add(camera.Up);
    h.Add(camera.ObjectMatrix);
    h.Add(camera.InverseMatrix);
    h.Add(driven.ObjectMatrix);
    h.Add(driven.InverseMatrix);
  }

  // Moves one of the referenced objects, as an animation would between frames.
  void MoveReferences(double t) {
    pointsTo->ObjectMatrix = Pose(Vec3d(1, 2, 3), 0.3 + t, Vec3d(6371000.0, 10.0 * t, 0.0));
    pointsTo->InverseMatrix = pointsTo->ObjectMatrix.Invert();
    relative->ObjectMatrix =
        Pose(Vec3d(-2, 1, 0.5), 1.1 - t, Vec3d(6371020.0 + t, 200.0, -100.0 * t));
    relative->InverseMatrix = relative->ObjectMatrix.Invert();
  }
};

// The hashes hold the bits of the GNU C library's atan2, asin, sin, cos and exp, which the
// geographic conversions and the ground's height call; another C library (the Windows build's)
// rounds some of them otherwise, so the table is built with that library only.
#if defined(__GLIBC__)
TEST(MoverPinned, ResultsAreUnchangedBitForBit) {
  struct Case {
    const char* name;
    std::function<void(Fixture&)> setUp;
    uint64_t hash;
  };
  const Case cases[] = {
      {"three references driving a camera",
       [](Fixture& f) {
         PreviewObject& m = *f.mover;
         m.SetSubPlug(QV_Mover::kObjectRef, &f.camera);
         m.SetSubPlug(QV_Mover::kPointsToRef, f.pointsTo.get());
         m.SetSubPlug(QV_Mover::kVerticalRef, f.vertical.get());
         m.SetSubPlug(QV_Mover::kRelativeRef, f.relative.get());
         SetVec(m, QV_Mover::kPointsToOffsetParam, Vec3d(25, 40, 5));
       },
       0x2b6fcee26ed13a33ULL},
      {"no references, world offsets, an object driven",
       [](Fixture& f) {
         PreviewObject& m = *f.mover;
         m.SetSubPlug(QV_Mover::kObjectRef, &f.driven);
         SetVec(m, QV_Mover::kPointsToOffsetParam, Vec3d(6371000.0, 500.0, 20.0));
         SetVec(m, QV_Mover::kVerticalOffsetParam, Vec3d(6371100.0, 0.0, 0.0));
         SetVec(m, QV_Mover::kRelativeOffsetParam, Vec3d(6370900.0, -300.0, 10.0));
       },
       0x20bb644fbc64de04ULL},
      {"pivot, scale, both opposites, pointing primary",
       [](Fixture& f) {
         PreviewObject& m = *f.mover;
         m.SetSubPlug(QV_Mover::kObjectRef, &f.driven);
         m.SetSubPlug(QV_Mover::kPointsToRef, f.pointsTo.get());
         m.SetSubPlug(QV_Mover::kRelativeRef, f.relative.get());
         SetVec(m, QV_Mover::kPivotParam, Vec3d(0.5, -2.0, 3.0));
         SetVec(m, QV_Mover::kScaleParam, Vec3d(2.0, 0.5, 3.0));
         SetInt(m, QV_Mover::kPointsToOppositeParam, 1);
         SetInt(m, QV_Mover::kVerticalOppositeParam, 0);
         SetInt(m, QV_Mover::kVerticalIsPrimaryParam, 0);
         SetVec(m, QV_Mover::kVerticalOffsetParam, Vec3d(6371000.0, 3.0, 4.0));
       },
       0xae0c14227c67f5eaULL},
      {"geographic offsets over sea level and ground, a camera",
       [](Fixture& f) {
         PreviewObject& m = *f.mover;
         m.SetSubPlug(QV_Mover::kObjectRef, &f.camera);
         m.SetSubPlug(QV_Mover::kVerticalRef, f.vertical.get());
         SetInt(m, QV_Mover::kPointsToSeaLevelParam, 1);
         SetInt(m, QV_Mover::kRelativeSeaLevelParam, 0);
         SetVec(m, QV_Mover::kPointsToLongLatHeightParam, Vec3d(12.5, 46.0, 300.0));
         SetVec(m, QV_Mover::kRelativeLongLatHeightParam, Vec3d(12.4, 45.9, 1500.0));
         m.Update(QV_Mover::kPointsToLongLatHeightParam, globalCore->CurrentContext);
         m.Update(QV_Mover::kRelativeLongLatHeightParam, globalCore->CurrentContext);
       },
       0xf70e543ca575b502ULL},
      {"a driven offset, the mover relative to a moving object",
       [](Fixture& f) {
         PreviewObject& m = *f.mover;
         m.SetSubPlug(QV_Mover::kObjectRef, &f.camera);
         m.SetSubPlug(QV_Mover::kPointsToRef, f.pointsTo.get());
         m.SetSubPlug(QV_Mover::kRelativeRef, f.relative.get());
         DriveVec(m, QV_Mover::kRelativeOffsetParam, Vec3d(30.0, -20.0, 10.0));
       },
       0x66cc9f1f16b3887eULL},
  };
  PlanetScope planet(6371000.0, 20.0, {{90.0, 0.0, 500.0, 2.0}, {12.45, 45.95, 900.0, 0.5}});
  FunContext* ctx = globalCore->CurrentContext;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    ASSERT_NE(f.mover, nullptr);
    c.setUp(f);
    BitHash h;
    f.mover->Update(kUpdateEverything, ctx);
    f.HashState(h);
    for (int frame = 1; frame <= 3; ++frame) {
      f.MoveReferences(0.01 * frame);
      f.mover->Update(kUpdateQuiet, ctx);
      f.HashState(h);
      f.mover->Update(kUpdateEverything, ctx);
      f.HashState(h);
    }
    SetVec(*f.mover, QV_Mover::kVerticalOffsetParam, Vec3d(6371000.0, -7.0, 12.0));
    f.mover->Update(QV_Mover::kVerticalOffsetParam, ctx);
    f.HashState(h);
    f.mover->Update(kUpdateQuiet, ctx);
    f.HashState(h);
    // Detached references: the mover falls back to world offsets.
    f.mover->SetSubPlug(QV_Mover::kPointsToRef, nullptr);
    f.mover->SetSubPlug(QV_Mover::kRelativeRef, nullptr);
    f.mover->Update(kUpdateEverything, ctx);
    f.HashState(h);
    EXPECT_EQ(h.Value(), c.hash) << std::hex << "0x" << h.Value();
  }
}

#endif  // defined(__GLIBC__)

// A full update converts each offset to its triple again only when something the conversion
// reads has changed: after each edit below, a mover that has been updated all along holds the
// triples, bit for bit, of a fresh mover updated as often in the edited state.
TEST(MoverPinned, TriplesFollowEveryInputOfTheirConversion) {
  struct State {
    double radius = 6371000.0;
    double seaLevel = 20.0;
    std::vector<Mountain> mountains = {{90.0, 0.0, 500.0, 2.0}};
    bool seaLevelChoice = false;
    bool relative = false;
    Vec3d offset{6371000.0, 500.0, 20.0};
  };
  struct Case {
    const char* name;
    void (*edit)(State&);
  };
  const Case cases[] = {
      {"nothing", [](State&) {}},
      {"the radius", [](State& s) { s.radius = 6371500.0; }},
      {"the sea level", [](State& s) { s.seaLevel = -3.0; }},
      {"a mountain's height", [](State& s) { s.mountains[0].HeightMetres = 800.0; }},
      {"a mountain's width", [](State& s) { s.mountains[0].WidthDegrees = 3.0; }},
      {"a mountain more",
       [](State& s) {
         s.mountains.push_back({95.0, 1.0, 300.0, 1.0});
       }},
      {"no mountains", [](State& s) { s.mountains.clear(); }},
      {"sea level instead of the ground", [](State& s) { s.seaLevelChoice = true; }},
      {"a Position relative to reference", [](State& s) { s.relative = true; }},
      {"the offset by one ulp", [](State& s) { s.offset.y = std::nextafter(s.offset.y, 1e9); }},
  };
  auto prepare = [](Fixture& f, const State& s) {
    globalCore->SetPlanet(s.radius, s.seaLevel, s.mountains);
    SetInt(*f.mover, QV_Mover::kPointsToSeaLevelParam, s.seaLevelChoice ? 1 : 0);
    SetInt(*f.mover, QV_Mover::kVerticalSeaLevelParam, s.seaLevelChoice ? 1 : 0);
    f.mover->SetSubPlug(QV_Mover::kRelativeRef, s.relative ? f.relative.get() : nullptr);
    SetVec(*f.mover, QV_Mover::kPointsToOffsetParam, s.offset);
    SetVec(*f.mover, QV_Mover::kVerticalOffsetParam, s.offset + Vec3d(0.0, 0.0, 100.0));
  };
  PlanetScope planet(6371000.0, 20.0, {});
  FunContext* ctx = globalCore->CurrentContext;
  State state;
  Fixture kept;
  ASSERT_NE(kept.mover, nullptr);
  prepare(kept, state);
  kept.mover->Update(kUpdateEverything, ctx);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.edit(state);
    prepare(kept, state);
    kept.mover->Update(kUpdateEverything, ctx);
    kept.mover->Update(kUpdateEverything, ctx);
    Fixture fresh;
    ASSERT_NE(fresh.mover, nullptr);
    prepare(fresh, state);
    // Twice, as the kept one: a reference set since the last update is taken up after the
    // intake, so the triples reckon with it from the second update on.
    fresh.mover->Update(kUpdateEverything, ctx);
    fresh.mover->Update(kUpdateEverything, ctx);
    for (int index : {QV_Mover::kPointsToLongLatHeightParam, QV_Mover::kVerticalLongLatHeightParam,
                      QV_Mover::kRelativeLongLatHeightParam}) {
      BitHash keptHash;
      BitHash freshHash;
      keptHash.Add(Stored(*kept.mover, index));
      freshHash.Add(Stored(*fresh.mover, index));
      EXPECT_EQ(keptHash.Value(), freshHash.Value()) << "parameter " << index;
    }
  }
}

// An evaluation builds the frame again, and the camera aims again, only when something they
// read has changed: after each edit below, a mover that has been evaluated all along (fully,
// then quietly) holds the frame, matrices and camera pose, bit for bit, of a fresh mover
// evaluated once in the edited state.
TEST(MoverPinned, FramesFollowEveryInputOfTheFrame) {
  struct State {
    int pointsToOpposite = 0;
    int verticalOpposite = 1;
    int verticalIsPrimary = 1;
    Vec3d pointsToOffset{25.0, 40.0, 5.0};
    Vec3d verticalOffset{0.0, 0.0, 0.0};
    Vec3d relativeOffset{6371020.0, 0.0, -100.0};
    double pointsToX = 6371000.0;  // where the "Points to" object stands
  };
  struct Case {
    const char* name;
    void (*edit)(State&);
  };
  const Case cases[] = {
      {"nothing", [](State&) {}},
      {"Opposite? of Points to", [](State& s) { s.pointsToOpposite = 1; }},
      {"Opposite? of Vertical above", [](State& s) { s.verticalOpposite = 0; }},
      {"Is Primary Direction?", [](State& s) { s.verticalIsPrimary = 0; }},
      {"all three flags back", [](State& s) { s = State{}; }},
      {"the target's offset by one ulp",
       [](State& s) { s.pointsToOffset.z = std::nextafter(s.pointsToOffset.z, 1e9); }},
      {"the vertical's offset by one ulp",
       [](State& s) { s.verticalOffset.x = std::nextafter(0.0, 1.0); }},
      {"the position by one ulp",
       [](State& s) { s.relativeOffset.x = std::nextafter(s.relativeOffset.x, 1e9); }},
      {"the Points to object by one ulp",
       [](State& s) { s.pointsToX = std::nextafter(s.pointsToX, 1e9); }},
      {"a zero of the vertical direction made -0",
       [](State& s) {
         s.verticalOffset = Vec3d(0.0, -0.0, 0.0);
         s.relativeOffset.y = 0.0;
       }},
      {"the vertical on the position (a zero direction)",
       [](State& s) { s.verticalOffset = s.relativeOffset; }},
      {"the target on the vertical's line (a degenerate frame)",
       [](State& s) {
         s.pointsToX = 0.0;
         s.pointsToOffset = Vec3d(0.0, 0.0, 0.0);
         s.verticalOffset = Vec3d(6371040.0, 0.0, -200.0);
       }},
  };
  auto prepare = [](Fixture& f, const State& s) {
    PreviewObject& m = *f.mover;
    f.pointsTo->ObjectMatrix = Pose(Vec3d(1, 2, 3), 0.3, Vec3d(s.pointsToX, 0.0, 0.0));
    f.pointsTo->InverseMatrix = f.pointsTo->ObjectMatrix.Invert();
    m.SetSubPlug(QV_Mover::kObjectRef, &f.camera);
    m.SetSubPlug(QV_Mover::kPointsToRef, f.pointsTo.get());
    SetInt(m, QV_Mover::kPointsToOppositeParam, s.pointsToOpposite);
    SetInt(m, QV_Mover::kVerticalOppositeParam, s.verticalOpposite);
    SetInt(m, QV_Mover::kVerticalIsPrimaryParam, s.verticalIsPrimary);
    SetVec(m, QV_Mover::kPointsToOffsetParam, s.pointsToOffset);
    SetVec(m, QV_Mover::kVerticalOffsetParam, s.verticalOffset);
    SetVec(m, QV_Mover::kRelativeOffsetParam, s.relativeOffset);
  };
  auto hashOf = [](Fixture& f) {
    BitHash h;
    const MoverState& s = StateOf(*f.mover);
    for (const Vec3d* v : {&s.axisSide, &s.axisPointsTo, &s.axisVertical, &s.position}) h.Add(*v);
    h.Add(f.mover->ObjectMatrix);
    h.Add(f.mover->InverseMatrix);
    h.Add(f.camera.ViewDirection);
    h.Add(f.camera.Up);
    h.Add(f.camera.ObjectMatrix);
    h.Add(f.camera.InverseMatrix);
    return h.Value();
  };
  PlanetScope planet(6371000.0, 0.0, {});
  FunContext* ctx = globalCore->CurrentContext;
  State state;
  Fixture kept;
  ASSERT_NE(kept.mover, nullptr);
  prepare(kept, state);
  kept.mover->Update(kUpdateEverything, ctx);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.edit(state);
    prepare(kept, state);
    kept.mover->Update(kUpdateEverything, ctx);
    kept.mover->Update(kUpdateQuiet, ctx);
    Fixture fresh;
    ASSERT_NE(fresh.mover, nullptr);
    prepare(fresh, state);
    fresh.mover->Update(kUpdateEverything, ctx);
    EXPECT_EQ(hashOf(kept), hashOf(fresh));
  }
}

}  // namespace
}  // namespace qv::mover::test

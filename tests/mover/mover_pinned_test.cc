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

#include <cstdint>
#include <cstring>
#include <functional>
#include <ios>
#include <memory>

#include "tests/mover/mover_support.h"

namespace mover_test {
namespace {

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
  std::unique_ptr<QV_Mover> mover = NewReadyMover();
  std::unique_ptr<HostObject> pointsTo =
      NewHostObject(Pose(Vec3d(1, 2, 3), 0.3, Vec3d(6371000.0, 0.0, 0.0)));
  std::unique_ptr<HostObject> vertical =
      NewHostObject(Pose(Vec3d(1, 2, 3), 0.6, Vec3d(6371010.0, 100.0, -50.0)));
  std::unique_ptr<HostObject> relative =
      NewHostObject(Pose(Vec3d(-2, 1, 0.5), 1.1, Vec3d(6371020.0, 200.0, -100.0)));
  Camera camera;
  HostObject driven;

  void HashState(BitHash& h) {
    QV_Mover& m = *mover;
    h.Add(m.ObjectMatrix);
    h.Add(m.InverseMatrix);
    for (const Vec3d* v : {&m.position, &m.pointsToTarget, &m.verticalTarget, &m.axisSide,
                           &m.axisPointsTo, &m.axisVertical, &m.effectiveScale, &m.pointsToOffset,
                           &m.verticalOffset, &m.relativeOffset, &m.pointsToLongLatHeight,
                           &m.verticalLongLatHeight, &m.relativeLongLatHeight}) {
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

TEST(MoverPinned, ResultsAreUnchangedBitForBit) {
  struct Case {
    const char* name;
    std::function<void(Fixture&)> setUp;
    uint64_t hash;
  };
  const Case cases[] = {
      {"three references driving a camera",
       [](Fixture& f) {
         QV_Mover& m = *f.mover;
         m.SetSubPlug(QV_Mover::kObjectRef, &f.camera);
         m.SetSubPlug(QV_Mover::kPointsToRef, f.pointsTo.get());
         m.SetSubPlug(QV_Mover::kVerticalRef, f.vertical.get());
         m.SetSubPlug(QV_Mover::kRelativeRef, f.relative.get());
         SetVec(m, QV_Mover::kPointsToOffsetParam, Vec3d(25, 40, 5));
       },
       0x2b6fcee26ed13a33ULL},
      {"no references, world offsets, an object driven",
       [](Fixture& f) {
         QV_Mover& m = *f.mover;
         m.SetSubPlug(QV_Mover::kObjectRef, &f.driven);
         SetVec(m, QV_Mover::kPointsToOffsetParam, Vec3d(6371000.0, 500.0, 20.0));
         SetVec(m, QV_Mover::kVerticalOffsetParam, Vec3d(6371100.0, 0.0, 0.0));
         SetVec(m, QV_Mover::kRelativeOffsetParam, Vec3d(6370900.0, -300.0, 10.0));
       },
       0x20bb644fbc64de04ULL},
      {"pivot, scale, both opposites, pointing primary",
       [](Fixture& f) {
         QV_Mover& m = *f.mover;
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
         QV_Mover& m = *f.mover;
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
         QV_Mover& m = *f.mover;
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
    f.mover->Update(-1, ctx);
    f.HashState(h);
    for (int frame = 1; frame <= 3; ++frame) {
      f.MoveReferences(0.01 * frame);
      f.mover->Update(-3, ctx);
      f.HashState(h);
      f.mover->Update(-1, ctx);
      f.HashState(h);
    }
    SetVec(*f.mover, QV_Mover::kVerticalOffsetParam, Vec3d(6371000.0, -7.0, 12.0));
    f.mover->Update(QV_Mover::kVerticalOffsetParam, ctx);
    f.HashState(h);
    f.mover->Update(-3, ctx);
    f.HashState(h);
    // Detached references: the mover falls back to world offsets.
    f.mover->SetSubPlug(QV_Mover::kPointsToRef, nullptr);
    f.mover->SetSubPlug(QV_Mover::kRelativeRef, nullptr);
    f.mover->Update(-1, ctx);
    f.HashState(h);
    EXPECT_EQ(h.Value(), c.hash) << std::hex << "0x" << h.Value();
  }
}

}  // namespace
}  // namespace mover_test

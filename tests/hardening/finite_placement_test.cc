// SPDX-License-Identifier: Apache-2.0
// No NaN where it does not belong: finite inputs give finite matrices and camera poses, for movers
// and followers alike.
//
// The domain: every number handed in (offsets, longitudes, latitudes and
// heights, pivots, scales, the entries of the referenced objects' matrices,
// times, profile values, the planet) is 0 or has a magnitude between the
// smallest denormal and qv::fuzz::kDomainLimit (1e30), and the editor's
// factors and matrices keep their inverses in that range too. Within it,
// products of a few factors and their squares stay below the largest double;
// beyond it the squared lengths of the placement (offsets and directions,
// formed as x^2 + y^2 + z^2) overflow as written, so, for instance, a world
// point near 1e155 is outside what this promises. Referenced matrices are
// arbitrary within the domain: singular, zero, not inverse to each other.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "fuzz/invariants.h"
#include "host/mojo/camera.h"
#include "host/mojo/host_objects.h"
#include "tests/hardening/hardening_support.h"

namespace qv::hardening {
namespace {

using qv::fuzz::IsFinite;

// Numbers of the domain: zeros, ones, denormals and magnitudes spread
// evenly over the decades up to the limit, either sign.
class DomainRandom {
 public:
  explicit DomainRandom(uint64_t seed) : random_(seed) {}

  double Number() {
    const int kind = Below(10);
    const double sign = Below(2) == 0 ? 1.0 : -1.0;
    switch (kind) {
      case 0:
      case 1:
        return 0.0;
      case 2:
        return sign;
      case 3:
        return sign * std::numeric_limits<double>::denorm_min() * (1 + Below(1000));
      case 4:
        return sign * Uniform(0.0, 10.0);
      default:
        return sign * std::pow(10.0, Uniform(-320.0, std::log10(qv::fuzz::kDomainLimit)));
    }
  }
  Vec3d Vector() {
    const double x = Number();
    const double y = Number();
    return {x, y, Number()};
  }
  // A scale: sometimes with zero components.
  Vec3d Scale() {
    Vec3d s = Vector();
    if (Below(3) == 0) s = Vec3d(1.0, 1.0, 1.0);
    return s;
  }
  Matrix AnyMatrix() {
    Matrix m;
    switch (Below(4)) {
      case 0:  // a rigid pose
        m = Matrix::Rotation(Vector(), Uniform(-10.0, 10.0));
        m.SetRow(3, Vector());
        break;
      case 1:  // singular: a zero axis
        m.SetRow(Below(3), Vec3d());
        m.SetRow(3, Vector());
        break;
      default:  // anything, column 3 included
        for (auto& row : m.m) {
          for (double& v : row) v = Number();
        }
        break;
    }
    return m;
  }
  // An editor transform: a rotation with a moderate scaling and a move.
  Matrix EditorMatrix() {
    Matrix m = Matrix::Rotation(Vector(), Uniform(-10.0, 10.0));
    m *= Matrix::Scaling(Vec3d(Factor(), Factor(), Factor()));
    m.SetRow(3, Vector());
    return m;
  }
  // A factor whose inverse stays in the domain: 1e-10 .. 1e10, or 0.
  double Factor() {
    if (Below(8) == 0) return 0.0;
    return (Below(2) == 0 ? 1.0 : -1.0) * std::pow(10.0, Uniform(-10.0, 10.0));
  }
  int Below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
  double Uniform(double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(random_);
  }

 private:
  std::mt19937_64 random_;
};

std::string Text(const Vec3d& v) {
  char text[96];
  std::snprintf(text, sizeof text, "(%.17g, %.17g, %.17g)", v.x, v.y, v.z);
  return text;
}

// The matrices, and a mover's inputs and results, for a failure message.
std::string Describe(const qv::fuzz::Slot& s) {
  std::string text;
  for (int r = 0; r < 4; ++r)
    text += "\n  matrix row " + std::to_string(r) + " " + Text(s.shown->ObjectMatrix.Row(r));
  for (int r = 0; r < 4; ++r)
    text += "\n  inverse row " + std::to_string(r) + " " + Text(s.shown->InverseMatrix.Row(r));
  if (const qv::mover::MoverState* m = s.moverState()) {
    text += "\n  position " + Text(m->position) + " points to " + Text(m->pointsToTarget) +
            " vertical " + Text(m->verticalTarget) + "\n  relative offset " +
            Text(m->relativeOffset) + " pivot " + Text(m->pivot) + " scale " +
            Text(m->effectiveScale) + "\n  axes " + Text(m->axisSide) + " " +
            Text(m->axisPointsTo) + " " + Text(m->axisVertical);
  }
  return text;
}

std::string DescribeAll(const std::vector<qv::fuzz::Slot>& objects) {
  std::string text;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    const qv::fuzz::Slot& s = objects[i];
    text += "\nobject " + std::to_string(i) + " (" + qv::fuzz::KindName(s.kind) + ")";
    for (int r = 0; r < s.params->ObjectRefs.Count; ++r) {
      int target = -1;
      for (std::size_t k = 0; k < objects.size(); ++k) {
        if (objects[k].object == s.params->ObjectRefs.Refs[r]) target = static_cast<int>(k);
      }
      text += " ref" + std::to_string(r) + "=" + std::to_string(target);
    }
    text += Describe(s);
  }
  return text;
}

::testing::AssertionResult AllFinite(const std::vector<qv::fuzz::Slot>& objects) {
  for (std::size_t i = 0; i < objects.size(); ++i) {
    const qv::fuzz::Slot& s = objects[i];
    if (!IsFinite(s.shown->ObjectMatrix) || !IsFinite(s.shown->InverseMatrix)) {
      return ::testing::AssertionFailure() << "object " << i << " (" << qv::fuzz::KindName(s.kind)
                                           << ") has a non-finite matrix" << DescribeAll(objects);
    }
    if (const Camera* c = s.camera()) {
      if (!IsFinite(c->Position) || !IsFinite(c->ViewDirection) || !IsFinite(c->Up)) {
        return ::testing::AssertionFailure() << "camera " << i << " has a non-finite pose";
      }
    }
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult OrthonormalFrame(const qv::mover::MoverState& m) {
  const Vec3d& x = m.axisSide;
  const Vec3d& y = m.axisPointsTo;
  const Vec3d& z = m.axisVertical;
  for (const Vec3d* a : {&x, &y, &z}) {
    if (!(std::fabs(a->Length() - 1.0) <= 1e-12)) {
      return ::testing::AssertionFailure() << "an axis of length " << a->Length();
    }
  }
  if (!(std::fabs(x.Dot(y)) <= 1e-12 && std::fabs(y.Dot(z)) <= 1e-12 &&
        std::fabs(z.Dot(x)) <= 1e-12 && x.Cross(y).Dot(z) > 0.0)) {
    return ::testing::AssertionFailure() << "axes not right-handed orthonormal";
  }
  return ::testing::AssertionSuccess();
}

// The objects of one random configuration, destroyed as the host does.
class Config {
 public:
  ~Config() {
    for (auto& s : slots) {
      for (int r = 0; r < s.params->ObjectRefs.Count; ++r) s.params->SetSubPlug(r, nullptr);
    }
    for (auto it = owned.rbegin(); it != owned.rend(); ++it) it->reset();
  }
  Plugged* Add(std::unique_ptr<Plugged> object, qv::fuzz::Kind kind) {
    Plugged* p = object.get();
    owned.push_back(std::move(object));
    slots.push_back({p, dynamic_cast<ParamObj*>(p), dynamic_cast<PreviewObject*>(p), kind});
    return p;
  }
  std::vector<std::unique_ptr<Plugged>> owned;
  std::vector<qv::fuzz::Slot> slots;
};

// Thousands of random configurations: host objects with arbitrary finite
// matrices, cameras, up to four movers referring to any of them and to each
// other (themselves and cycles included), with random offsets, geographic
// triples, pivots, scales (zero components included), options, planets and
// times; and the degenerate layouts on purpose: the target on the position,
// the two directions exactly opposite or equal. Each is evaluated with
// every kind of change code and editor operation; after every step every
// matrix and camera pose is finite and every mover's frame orthonormal.
TEST(FinitePlacement, FiniteInputsGiveFiniteTransforms) {
  DomainRandom random(20240611);
  for (int config = 0; config < 3000; ++config) {
    SCOPED_TRACE("configuration " + std::to_string(config));
    std::vector<Mountain> mountains(static_cast<std::size_t>(random.Below(3)));
    for (Mountain& m : mountains) {
      m.LongitudeDegrees = random.Below(2) == 0 ? 0.0 : random.Number();
      m.LatitudeDegrees = random.Below(2) == 0 ? 90.0 : random.Number();
      m.HeightMetres = random.Number();
      m.WidthDegrees = random.Number();
    }
    globalCore->SetPlanet(random.Below(2) == 0 ? 6371000.0 : std::fabs(random.Number()),
                          random.Number(), mountains);
    globalCore->SetTime(random.Number());

    Config c;
    const int objects = random.Below(3);
    for (int i = 0; i < objects; ++i) {
      auto* o =
          static_cast<PreviewObject*>(c.Add(Make<Plugged>("Object"), qv::fuzz::Kind::kObject));
      o->ObjectMatrix = random.AnyMatrix();
      o->InverseMatrix = random.Below(2) == 0 ? o->ObjectMatrix.Invert() : random.AnyMatrix();
      if (!qv::fuzz::InDomain(o->InverseMatrix)) o->InverseMatrix = random.AnyMatrix();
    }
    if (random.Below(2) == 0) c.Add(Make<Plugged>("Camera"), qv::fuzz::Kind::kCamera);
    const int firstMover = static_cast<int>(c.slots.size());
    const int movers = 1 + random.Below(4);
    for (int i = 0; i < movers; ++i) {
      auto mover = Make<PreviewObject>("QV_Mover");
      ASSERT_NE(mover, nullptr);
      if (random.Below(4) != 0) mover->PostLoad(nullptr);
      c.Add(std::move(mover), qv::fuzz::Kind::kMover);
    }
    const int count = static_cast<int>(c.slots.size());
    for (int i = firstMover; i < count; ++i) {
      PreviewObject& m = *c.slots[static_cast<std::size_t>(i)].shown;
      for (int r = 0; r < QV_Mover::kRefCount; ++r) {
        const int pick = random.Below(count + 2);
        m.SetSubPlug(r, pick < count ? c.slots[static_cast<std::size_t>(pick)].object : nullptr);
      }
      for (int index : {QV_Mover::kPointsToOffsetParam, QV_Mover::kVerticalOffsetParam,
                        QV_Mover::kRelativeOffsetParam, QV_Mover::kRelativeLongLatHeightParam,
                        QV_Mover::kVerticalLongLatHeightParam,
                        QV_Mover::kPointsToLongLatHeightParam, QV_Mover::kPivotParam}) {
        if (random.Below(2) == 0) Set<Vec3d>(m, index, random.Vector());
      }
      Set<Vec3d>(m, QV_Mover::kScaleParam, random.Scale());
      for (int index : {QV_Mover::kPointsToOppositeParam, QV_Mover::kVerticalOppositeParam,
                        QV_Mover::kVerticalIsPrimaryParam, QV_Mover::kRelativeSeaLevelParam,
                        QV_Mover::kVerticalSeaLevelParam, QV_Mover::kPointsToSeaLevelParam}) {
        Set<int>(m, index, random.Below(2));
      }
      // The degenerate layouts: no references for the three groups, the
      // targets placed on the position or on a line through it.
      switch (random.Below(6)) {
        case 0: {
          for (int r = 1; r < QV_Mover::kRefCount; ++r) m.SetSubPlug(r, nullptr);
          const Vec3d p = random.Vector();
          Set<Vec3d>(m, QV_Mover::kRelativeOffsetParam, p);
          Set<Vec3d>(m, QV_Mover::kPointsToOffsetParam, p);
          break;
        }
        case 1: {
          for (int r = 1; r < QV_Mover::kRefCount; ++r) m.SetSubPlug(r, nullptr);
          const Vec3d p = random.Vector();
          const Vec3d d = random.Vector();
          const double sign = random.Below(2) == 0 ? 1.0 : -1.0;
          Set<Vec3d>(m, QV_Mover::kRelativeOffsetParam, p);
          Set<Vec3d>(m, QV_Mover::kPointsToOffsetParam, p + d);
          Set<Vec3d>(m, QV_Mover::kVerticalOffsetParam, p + d * sign);
          break;
        }
        default:
          break;
      }
    }

    for (int step = 0; step < 6; ++step) {
      SCOPED_TRACE("step " + std::to_string(step));
      const int which = firstMover + random.Below(movers);
      PreviewObject& m = *c.slots[static_cast<std::size_t>(which)].shown;
      FunContext ctx;
      ctx.Time = random.Number();
      switch (random.Below(9)) {
        case 0:
          m.Update(kUpdateEverything, globalCore->CurrentContext);
          break;
        case 1:
          m.Update(kUpdateEditorMove, &ctx);
          break;
        case 2:
          m.Update(kUpdateQuiet, nullptr);
          break;
        case 3:
          m.Update(random.Below(QV_Mover::kParamCount), &ctx);
          break;
        case 4:
          m.Translate(random.Vector(), nullptr, nullptr);
          break;
        case 5:
          m.Rotate(random.Vector(), random.Uniform(-10.0, 10.0), nullptr, nullptr);
          break;
        case 6:
          m.Scale(Vec3d(random.Factor(), random.Factor(), random.Factor()), nullptr, nullptr);
          m.TransformEnd();
          break;
        case 7: {
          Matrix e = random.EditorMatrix();
          m.SetTransform(random.Vector(), &ctx, &e);
          break;
        }
        default:
          m.SetPosition(random.Vector(), &ctx);
          break;
      }
      ASSERT_TRUE(AllFinite(c.slots));
      for (int i = firstMover; i < count; ++i) {
        const qv::mover::MoverState& placed = *c.slots[static_cast<std::size_t>(i)].moverState();
        if (placed.axisSide == Vec3d() && placed.axisPointsTo == Vec3d())
          continue;  // not placed yet
        ASSERT_TRUE(OrthonormalFrame(placed)) << "mover " << i;
      }
    }
  }
  globalCore->SetPlanet(6371000.0, 0.0, {});
  globalCore->SetTime(0.0);
}

// At the edge of the promise, worked cases of a full evaluation that stay
// finite: a lone mover with its offsets at 1e150 (squared lengths near
// 1e301), one whose position, pivot and scale multiply to 1e300, and offsets
// of 1e75 carried by matrices of 1e75.
TEST(FinitePlacement, LargeNumbersAtTheEdgeOfTheDomainStayFinite) {
  struct Case {
    const char* name;
    double offset;
    double pivot;
    double scale;
    double referenceEntry;  // 0: no references
  };
  const Case cases[] = {
      {"lone mover, offsets and pivot 1e150", 1e150, 1e150, 1.0, 0.0},
      // InverseMatrix holds position x pivot x scale: 1e300.
      {"lone mover, every number 1e100", 1e100, 1e100, 1e100, 0.0},
      {"lone mover, offsets 1e150, scale 1e-300", 1e150, 1e150, 1e-300, 0.0},
      {"offsets 1e75 through matrices 1e75", 1e75, 1e75, 1.0, 1e75},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto mover = ReadyMover();
    ASSERT_NE(mover, nullptr);
    auto reference = std::make_unique<HostObject>();
    for (auto& row : reference->ObjectMatrix.m) {
      for (double& v : row) v = c.referenceEntry;
    }
    reference->InverseMatrix = reference->ObjectMatrix;
    if (c.referenceEntry != 0.0) {
      for (int r = 1; r < QV_Mover::kRefCount; ++r) mover->SetSubPlug(r, reference.get());
    }
    Set<Vec3d>(*mover, QV_Mover::kPointsToOffsetParam, Vec3d(c.offset, -c.offset, 0.5 * c.offset));
    Set<Vec3d>(*mover, QV_Mover::kVerticalOffsetParam, Vec3d(-c.offset, 0.0, c.offset));
    Set<Vec3d>(*mover, QV_Mover::kRelativeOffsetParam, Vec3d(0.25 * c.offset, c.offset, c.offset));
    Set<Vec3d>(*mover, QV_Mover::kPivotParam, Vec3d(c.pivot, c.pivot, -c.pivot));
    Set<Vec3d>(*mover, QV_Mover::kScaleParam, Vec3d(c.scale, 0.0, c.scale));
    mover->Update(kUpdateEverything, globalCore->CurrentContext);
    EXPECT_TRUE(IsFinite(mover->ObjectMatrix));
    EXPECT_TRUE(IsFinite(mover->InverseMatrix));
    EXPECT_TRUE(OrthonormalFrame(qv::mover::StateOf(*mover)));
    for (int r = 1; r < QV_Mover::kRefCount; ++r) mover->SetSubPlug(r, nullptr);
  }
}

// A finite input that reached the placement as NaN through the host: the
// ground under a mountain too narrow for 1 / (2 sigma^2) to be finite, on
// the summit's own direction, where the exponent was 0 * inf. The NaN
// offset then read back as the planet centre (a squared length that is not
// above 1e-10 converts to (0, 0, 0)), so the mover lost its place. On the
// summit the ground is the mountain's height; a width whose radians
// underflow to 0 makes no mountain. (The other such input, an editor's
// inverse of a transform singular to working precision, is among the random
// configurations above: numbers 359 and 1574 of the seed.)
TEST(FinitePlacement, NarrowMountainsKeepTheMoverInPlace) {
  struct Case {
    const char* name;
    double widthDegrees;
    double groundAboveSphere;  // metres
  };
  const Case cases[] = {
      {"1e-300 degrees wide", 1e-300, 500.0},
      {"the smallest denormal wide", 5e-324, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    constexpr double kRadius = 6371000.0;
    globalCore->SetPlanet(kRadius, 0.0, {{0.0, 90.0, 500.0, c.widthDegrees}});
    auto mover = ReadyMover();
    ASSERT_NE(mover, nullptr);
    Set<Vec3d>(*mover, QV_Mover::kPointsToOffsetParam, Vec3d(1.0, 2.0, 3.0));
    // Longitude 0, latitude 90, 100 m above the ground: the summit's direction.
    Set<Vec3d>(*mover, QV_Mover::kRelativeLongLatHeightParam, Vec3d(0.0, 90.0, 100.0));
    mover->Update(QV_Mover::kRelativeLongLatHeightParam, globalCore->CurrentContext);
    mover->Update(kUpdateEverything, globalCore->CurrentContext);
    EXPECT_NEAR(qv::mover::StateOf(*mover).position.z, kRadius + c.groundAboveSphere + 100.0, 1e-6);
    EXPECT_NEAR(qv::mover::StateOf(*mover).relativeLongLatHeight.z, 100.0, 1e-6);
    EXPECT_TRUE(IsFinite(mover->ObjectMatrix));
    EXPECT_TRUE(IsFinite(mover->InverseMatrix));
  }
  globalCore->SetPlanet(6371000.0, 0.0, {});
}

// Followers on random finite paths, profiles, units, offsets and times:
// the placement is finite. Position-mode times stay below 1 s (at most
// 10 000 Euler steps each; the long times are bounded_work_test's), time
// mode takes any time of the domain.
TEST(FinitePlacement, FollowersStayFiniteOnFiniteInputs) {
  DomainRandom random(77);
  for (int config = 0; config < 1500; ++config) {
    SCOPED_TRACE("configuration " + std::to_string(config));
    FollowerOnPath f;
    ASSERT_NE(f.follower, nullptr);
    std::string points;
    const int count = 2 + random.Below(4);
    for (int i = 0; i < count; ++i) {
      for (int k = 0; k < 3; ++k) points += std::to_string(random.Uniform(-1e6, 1e6)) + " ";
      points += ";";
    }
    Set<int>(*f.curve, 0, 1 + random.Below(3));
    Set<std::string>(*f.curve, 1, points);
    f.curve->Update(kUpdateEverything, nullptr);
    static_cast<PreviewObject&>(*f.curve).ObjectMatrix = random.AnyMatrix();

    std::vector<double> profile;
    const int profilePoints = 1 + random.Below(4);
    double x = random.Number();
    for (int i = 0; i < profilePoints; ++i) {
      for (int k = 0; k < 6; ++k) profile.push_back(k == 0 ? x : random.Number());
      x += std::fabs(random.Number()) + 1e-3;
    }
    f.follower->CurveHolders.Items[0]->GetCurve(1)->SetPoints(
        reinterpret_cast<const double(*)[6]>(profile.data()), profilePoints);
    Set<std::string>(*f.follower, QV_Path::kSpeedUnitParam, UnitString(random.Below(3)));
    Set<double>(*f.follower, QV_Path::kPositionOffsetParam, random.Number());
    const bool timeBased = random.Below(2) == 0;
    Set<int>(*f.follower, QV_Path::kTimeBasedParam, timeBased ? 1 : 0);
    Set<double>(*f.follower, QV_Path::kTimeOffsetParam, timeBased ? random.Number() : 0.0);
    for (int step = 0; step < 3; ++step) {
      globalCore->SetTime(timeBased ? random.Number() : random.Uniform(-1.0, 1.0));
      f.follower->Update(step == 0 ? -1 : random.Below(5) - 3, globalCore->CurrentContext);
      ASSERT_TRUE(IsFinite(f.follower->ObjectMatrix));
      ASSERT_TRUE(IsFinite(f.follower->InverseMatrix));
    }
  }
  globalCore->SetTime(0.0);
}

}  // namespace
}  // namespace qv::hardening

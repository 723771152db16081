// SPDX-License-Identifier: Apache-2.0
// Bounded work: the follower's Euler loop, the integrator and dependency cycles end, for every time
// and every reference graph.
//
// Work is counted, not timed: the profile samples of the follower through
// the interposed CurveHolder::EvalGrey (eval_grey_counter.h), the
// integrator's samples through a counting integrand, the evaluations of
// movers in a cycle through a listener's change messages.
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "numerics/integrator.h"
#include "tests/hardening/eval_grey_counter.h"
#include "tests/hardening/hardening_support.h"

namespace qv::hardening {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

class ClockScope {
 public:
  ClockScope() = default;
  ~ClockScope() { globalCore->SetTime(0.0); }
  ClockScope(const ClockScope&) = delete;
  ClockScope& operator=(const ClockScope&) = delete;
};

// The interposer is in effect: a follower's evaluation at 1 s in position
// mode samples its profile once per 1e-4 s step (10 000 steps, one more
// when the rounded sum of the steps falls short of 1 s).
TEST(BoundedWork, ProfileSamplesAreCounted) {
  ClockScope clock;
  FollowerOnPath f;
  ASSERT_NE(f.follower, nullptr);
  SetFlatProfile(*f.follower, 0.1);
  globalCore->SetTime(1.0);
  const int64_t before = EvalGreyCalls();
  f.follower->Update(kUpdateEverything, globalCore->CurrentContext);
  const int64_t steps = EvalGreyCalls() - before;
  EXPECT_GE(steps, 10000);
  EXPECT_LE(steps, 10001);
}

// Position mode takes t / 1e-4 steps below 100 s and about a million from
// 100 s on, whatever t is; none for a time that is not positive (NaN
// included), one for +inf. The follower ends where the distance puts it:
// flat profile 0.1 m/s, so 0.1 * t clamped to the 100 m path, the start for
// no step (the offset 0), the end for an infinite distance.
TEST(BoundedWork, PositionModeEndsForEveryTime) {
  struct Case {
    const char* name;
    double clockSeconds;
    double timeOffsetSeconds;
    int64_t minSteps;
    int64_t maxSteps;
    double expectedX;  // metres along the path
  };
  const Case cases[] = {
      {"zero", 0.0, 0.0, 0, 0, 0.0},
      {"negative", -5.0, 0.0, 0, 0, 0.0},
      {"minus infinity", -kInf, 0.0, 0, 0, 0.0},
      {"NaN", kNaN, 0.0, 0, 0, 0.0},
      {"NaN from an infinite clock and offset", kInf, -kInf, 0, 0, 0.0},
      {"smallest denormal", std::numeric_limits<double>::denorm_min(), 0.0, 1, 1, 1e-5},
      {"denormal 1e-310", 1e-310, 0.0, 1, 1, 1e-5},
      {"one step exactly", 1e-4, 0.0, 1, 2, 1e-5},
      {"just below 100 s", 99.99, 0.0, 999900, 999901, 9.999},
      {"100 s", 100.0, 0.0, 1000000, 1000001, 10.0},
      {"1e6 s", 1e6, 0.0, 1000000, 1000001, 100.0},
      {"1e308 s by the time offset", 0.0, 1e308, 1000000, 1000001, 100.0},
      {"largest double", DBL_MAX, 0.0, 999999, 1000001, 100.0},
      {"plus infinity", kInf, 0.0, 1, 1, 100.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClockScope clock;
    FollowerOnPath f;
    ASSERT_NE(f.follower, nullptr);
    SetFlatProfile(*f.follower, 0.1);
    Set<double>(*f.follower, QV_Path::kTimeOffsetParam, c.timeOffsetSeconds);
    globalCore->SetTime(c.clockSeconds);
    const int64_t before = EvalGreyCalls();
    f.follower->Update(kUpdateEverything, globalCore->CurrentContext);
    const int64_t steps = EvalGreyCalls() - before;
    EXPECT_GE(steps, c.minSteps);
    EXPECT_LE(steps, c.maxSteps);
    const Vec3d at = f.follower->ObjectMatrix.Row(3);
    EXPECT_NEAR(at.x, c.expectedX, 1e-9 + 1e-6 * c.expectedX);
    EXPECT_EQ(at.y, 0.0);
    EXPECT_EQ(at.z, 0.0);
  }
}

// Time mode samples the profile 9, 17 or 33 times, also over intervals
// that are infinite or not a number; the follower then keeps a finite
// place (no placement for a NaN distance).
TEST(BoundedWork, TimeModeSamplesAtMost33ForEveryTime) {
  const double times[] = {kInf, -kInf, kNaN, DBL_MAX, -DBL_MAX, 1e308, 5e-324, 0.0, 1.0};
  for (double t : times) {
    SCOPED_TRACE(t);
    ClockScope clock;
    FollowerOnPath f;
    ASSERT_NE(f.follower, nullptr);
    SetFlatProfile(*f.follower, 0.1);
    Set<int>(*f.follower, QV_Path::kTimeBasedParam, 1);
    globalCore->SetTime(t);
    const int64_t before = EvalGreyCalls();
    f.follower->Update(kUpdateEverything, globalCore->CurrentContext);
    const int64_t samples = EvalGreyCalls() - before;
    EXPECT_TRUE(samples == 9 || samples == 17 || samples == 33) << samples << " samples";
    const Matrix& m = f.follower->ObjectMatrix;
    for (const auto& row : m.m) {
      for (double v : row) EXPECT_TRUE(std::isfinite(v));
    }
  }
}

// An integrand that counts its samples; `value` gives the sample at x and
// the number of the sample (1 for the first).
class CountingIntegrand final : public qv::numerics::IntegratorFunction {
 public:
  using ValueFn = double (*)(double x, int sample);
  explicit CountingIntegrand(ValueFn value) : value_(value) {}
  double Evaluate(double x, void* /*data*/) override { return value_(x, ++samples); }
  int samples = 0;

 private:
  ValueFn value_;
};

// The integrator ends after 9, 17 or 33 samples on limits and integrands
// that are not finite; a result that is not a number comes with a negative
// error report (the caller's sign test for failure).
TEST(BoundedWork, IntegratorTakesAtMost33SamplesOnNonFiniteInput) {
  struct Case {
    const char* name;
    double a;
    double b;
    CountingIntegrand::ValueFn f;
  };
  const auto one = [](double, int) { return 1.0; };
  const Case cases[] = {
      {"infinite upper limit", 0.0, kInf, one},
      {"infinite lower limit", -kInf, 0.0, one},
      {"both limits infinite", -kInf, kInf, one},
      {"NaN limit", kNaN, 1.0, one},
      {"interval overflowing to infinity", -DBL_MAX, DBL_MAX, one},
      {"NaN everywhere", 0.0, 1.0, [](double, int) { return kNaN; }},
      {"NaN from the tenth sample on", 0.0, 1.0,
       [](double x, int n) { return n >= 10 ? kNaN : x * x; }},
      {"NaN from the eighteenth sample on", 0.0, 1.0,
       [](double x, int n) { return n >= 18 ? kNaN : std::fabs(x - 0.3); }},
      {"infinite at an end", 0.0, 1.0, [](double x, int) { return 1.0 / x; }},
      {"infinity inside", -1.0, 1.0, [](double x, int) { return 1.0 / (x - 0.3); }},
      {"largest doubles of alternating sign", 0.0, 1.0,
       [](double, int n) { return n % 2 == 0 ? DBL_MAX : -DBL_MAX; }},
      {"denormal interval", 0.0, 5e-324, [](double x, int) { return x; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CountingIntegrand integrand(c.f);
    qv::numerics::IntegratorWorkspace workspace(&integrand);
    double err = 0.0;
    const double result = workspace.Integrate(nullptr, c.a, c.b, 1e-8, &err);
    EXPECT_TRUE(integrand.samples == 9 || integrand.samples == 17 || integrand.samples == 33)
        << integrand.samples << " samples";
    if (std::isnan(result)) {
      EXPECT_LT(err, 0.0);
    }
  }
}

// One mover's references, by index (QV_Mover::kPointsToRef ...), to
// another mover of the same cycle (by its number) or to none (-1).
struct CycleCase {
  const char* name;
  int movers;
  int refs[3][4];  // [mover][reference]
  // Evaluations of each member when one changes: the simple paths to it.
  int maxEvaluations = 1;
};

// Movers whose references form a cycle, each one past PostLoad, each with a
// listener counting its evaluations.
class Cycle {
 public:
  explicit Cycle(const CycleCase& c) {
    for (int i = 0; i < c.movers; ++i) {
      movers_.push_back(ReadyMover());
      listeners_.push_back(std::make_unique<Listener>());
    }
    for (int i = 0; i < c.movers; ++i) {
      if (movers_[i] == nullptr) return;
      for (int r = 0; r < QV_Mover::kRefCount; ++r) {
        const int target = c.refs[i][r];
        movers_[i]->SetSubPlug(r, target >= 0 ? movers_[target].get() : nullptr);
      }
      Set<Vec3d>(*movers_[i], QV_Mover::kPointsToOffsetParam, Vec3d(1.0 + i, 2.0, 0.5));
      Set<Vec3d>(*movers_[i], QV_Mover::kVerticalOffsetParam, Vec3d(0.0, -1.0, -3.0 - i));
      Set<Vec3d>(*movers_[i], QV_Mover::kRelativeOffsetParam, Vec3d(0.25 * i, 1.0, 2.0));
      listeners_[i]->AddDependsOn(movers_[i].get());
    }
  }
  ~Cycle() {
    for (auto& mover : movers_) {
      for (int r = 0; mover != nullptr && r < QV_Mover::kRefCount; ++r)
        mover->SetSubPlug(r, nullptr);
    }
    listeners_.clear();
    movers_.clear();
  }
  Cycle(const Cycle&) = delete;
  Cycle& operator=(const Cycle&) = delete;

  PreviewObject& Mover(int i) { return *movers_[i]; }
  int Count() const { return static_cast<int>(movers_.size()); }
  int Evaluations(int i) const { return listeners_[i]->messages; }
  void ResetCounts() {
    for (auto& l : listeners_) l->messages = 0;
  }

 private:
  std::vector<std::unique_ptr<PreviewObject>> movers_;
  std::vector<std::unique_ptr<Listener>> listeners_;
};

// Equal bits in every entry (-0.0 and 0.0 differ, a NaN equals itself).
bool SameBits(const Matrix& a, const Matrix& b) {
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      if (std::bit_cast<std::uint64_t>(a.m[r][c]) != std::bit_cast<std::uint64_t>(b.m[r][c])) {
        return false;
      }
    }
  }
  return true;
}

// A change of one mover in a cycle re-evaluates the others along the
// dependencies: the host re-evaluates a dependant unless it is already
// being evaluated further up, so every walk stops when it comes back round.
// A member is reached once per simple path to it, at least once and at most
// (n - 1)! times in a cycle of n (once each in a ring); a mover never
// depends on itself. The same history gives the same counts and bits. (No
// "Object" is set, so every evaluation notifies and is counted.)
TEST(BoundedWork, DependencyCyclesEndAndAreDeterministic) {
  const CycleCase cases[] = {
      {"a mover referencing itself", 1, {{-1, 0, 0, 0}}},
      {"two movers pointing at each other", 2, {{-1, 1, -1, -1}, {-1, 0, -1, -1}}},
      {"two movers, every position reference the other", 2, {{-1, 1, 1, 1}, {-1, 0, 0, 0}}},
      {"three in a ring", 3, {{-1, 1, -1, -1}, {-1, -1, 2, -1}, {-1, -1, -1, 0}}},
      {"three, each referencing both others", 3, {{-1, 1, 2, 1}, {-1, 2, 0, 2}, {-1, 0, 1, 0}}, 2},
  };
  for (const CycleCase& c : cases) {
    SCOPED_TRACE(c.name);
    Cycle first(c);
    Cycle second(c);
    ASSERT_EQ(first.Count(), c.movers);
    for (Cycle* cycle : {&first, &second}) {
      // Take the references up (this registers the dependencies).
      for (int i = 0; i < cycle->Count(); ++i) {
        cycle->Mover(i).Update(kUpdateEverything, globalCore->CurrentContext);
      }
    }
    for (int round = 0; round < 50; ++round) {
      first.ResetCounts();
      second.ResetCounts();
      const int changed = round % c.movers;
      const int code = round % 2 == 0 ? -1 : -3;
      first.Mover(changed).Update(code, globalCore->CurrentContext);
      second.Mover(changed).Update(code, globalCore->CurrentContext);
      for (int i = 0; i < c.movers; ++i) {
        SCOPED_TRACE(i);
        ASSERT_GE(first.Evaluations(i), 1) << "round " << round;
        ASSERT_LE(first.Evaluations(i), c.maxEvaluations) << "round " << round;
        ASSERT_EQ(first.Evaluations(i), second.Evaluations(i)) << "round " << round;
        ASSERT_TRUE(SameBits(first.Mover(i).ObjectMatrix, second.Mover(i).ObjectMatrix));
        for (const auto& row : first.Mover(i).ObjectMatrix.m) {
          for (double v : row) ASSERT_TRUE(std::isfinite(v));
        }
      }
    }
  }
}

// "Object" references in a loop (a mover driving itself, movers driving
// each other): the pair queries, which pass on to the driven object, end
// with the answer for no driven object.
TEST(BoundedWork, PairQueriesEndOnALoopOfDrivenObjects) {
  const CycleCase cases[] = {
      {"a mover driving itself", 1, {{0, -1, -1, -1}}},
      {"two movers driving each other", 2, {{1, -1, -1, -1}, {0, -1, -1, -1}}},
      {"three driving round a ring", 3, {{1, -1, -1, -1}, {2, -1, -1, -1}, {0, -1, -1, -1}}},
  };
  for (const CycleCase& c : cases) {
    SCOPED_TRACE(c.name);
    Cycle cycle(c);
    ASSERT_EQ(cycle.Count(), c.movers);
    for (int i = 0; i < cycle.Count(); ++i)
      cycle.Mover(i).Update(kUpdateEverything, globalCore->CurrentContext);
    Vec3d first(1.0, 2.0, 3.0);
    Vec3d second(4.0, 6.0, 8.0);
    EXPECT_EQ(cycle.Mover(0).QueryVectorPair(1, &first, &second), 0);
    EXPECT_EQ(first, Vec3d(1.0, 2.0, 3.0));
    EXPECT_EQ(second, Vec3d(4.0, 6.0, 8.0));
    const VectorPair pair = cycle.Mover(0).GetVectorPair(1);
    EXPECT_EQ(pair.First, Vec3d());
    EXPECT_EQ(pair.Second, Vec3d());
  }
}

}  // namespace
}  // namespace qv::hardening

// SPDX-License-Identifier: Apache-2.0
// Benchmarks of the path follower's evaluation and of the host curve evaluation it is built on.
//
// The follower comes from QV_Mover.so and its path (a 100 m line) from
// QV_Nurbs.so, both opened as the host opens them. In position mode one
// full evaluation runs one EvalGrey per Euler step, so the figure to read is
// ns_per_step beside bare_ns_per_step: the same sequence of EvalGrey calls
// (the same arguments, each depending on the one before, as in the Euler
// recurrence) in a loop of their own, timed in the same iterations.
// overhead_percent is the follower's own cost per step relative to that.
// Each timed evaluation computes its sum from t = 0 (frames played forward
// continue the sum instead; scene_benchmark's BM_PositionModePathFrames
// shows that).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "host/mojo/core.h"
#include "host/mojo/curve.h"
#include "host/mojo/param.h"
#include "nurbs/qv_nurbs.h"
#include "path/distance.h"
#include "path/qv_path.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/plugin_library.h"

namespace {

using Clock = std::chrono::steady_clock;

PluginLibrary& MoverLibrary() {
  static PluginLibrary* library = new PluginLibrary("QV_Mover");
  return *library;
}

PluginLibrary& NurbsLibrary() {
  static PluginLibrary* library = new PluginLibrary("QV_Nurbs");
  return *library;
}

// A follower on a 100 m straight path, at scene time `seconds`.
struct Scene {
  std::unique_ptr<QV_Nurbs> curve;
  std::unique_ptr<Plugged> object;
  QV_Path* path = nullptr;

  bool Make(double seconds, qv::path::ProfileMode mode, std::string* error) {
    if (!MoverLibrary().Loaded() || !NurbsLibrary().Loaded()) {
      *error = MoverLibrary().Error() + " " + NurbsLibrary().Error();
      return false;
    }
    curve.reset(dynamic_cast<QV_Nurbs*>(NurbsLibrary().Create(0)));
    object.reset(MoverLibrary().Create(1));
    if (curve == nullptr || object == nullptr) {
      *error = "cannot create the objects";
      return false;
    }
    static_cast<SParam<int>*>(curve->Params.Items[0])->SetValue(1, nullptr);
    static_cast<SParam<std::string>*>(curve->Params.Items[1])->SetValue("0 0 0; 100 0 0", nullptr);
    curve->Update(kUpdateEverything, nullptr);
    // The layout is path/qv_path.h's; its state is read through qv::path::StateOf only.
    path = static_cast<QV_Path*>(object.get());
    path->SetSubPlug(0, curve.get());
    static_cast<SParam<int>*>(path->Params.Items[QV_Path::kTimeBasedParam])
        ->SetValue(mode == qv::path::ProfileMode::kOverTime ? 1 : 0, nullptr);
    globalCore->SetTime(seconds);
    path->Update(kUpdateEverything, globalCore->CurrentContext);
    return true;
  }

  ~Scene() {
    object.reset();
    curve.reset();
  }
};

// The Euler steps a position-mode evaluation at `seconds` takes.
long EulerSteps(double seconds) {
  return static_cast<long>(qv::path::EulerStepCount(seconds, qv::path::EulerStepSeconds(seconds)));
}

// The EvalGrey calls of the Euler recurrence and nothing else.
double BareEvalGreyLoop(const CurveHolder& profile, long steps, double h) {
  double x = 0.0;
  for (long i = 0; i < steps; ++i) x += profile.EvalGrey(x) * h;
  return x;
}

double Nanoseconds(Clock::duration d) {
  return std::chrono::duration<double, std::nano>(d).count();
}

void BM_FollowerUpdatePositionMode(benchmark::State& state) {
  const double seconds = static_cast<double>(state.range(0));
  Scene scene;
  std::string error;
  if (!scene.Make(seconds, qv::path::ProfileMode::kOverPosition, &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  const long steps = EulerSteps(seconds);
  const double h = qv::path::EulerStepSeconds(seconds);
  const CurveHolder& profile = *scene.path->CurveHolders.Items[0];
  // Checked once: the bare loop follows the same recurrence.
  const double expected =
      BareEvalGreyLoop(profile, steps, h) * qv::path::StateOf(*scene.path).speedFactor;
  if (std::abs(scene.path->ObjectMatrix.Row(3).x - std::fmin(expected, 100.0)) > 1e-9) {
    state.SkipWithError("the bare loop does not follow the follower's recurrence");
    return;
  }

  double followerNs = 0.0;
  double bareNs = 0.0;
  long allocations = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    const long before = AllocationCount();
    scene.path->Update(kUpdateEverything, globalCore->CurrentContext);
    allocations += AllocationCount() - before;
    const auto t1 = Clock::now();
    state.PauseTiming();
    const auto b0 = Clock::now();
    benchmark::DoNotOptimize(BareEvalGreyLoop(profile, steps, h));
    const auto b1 = Clock::now();
    // An evaluation at 0 s, untimed, leaves no Euler sum to continue: the
    // next timed one computes every step from t = 0 again.
    globalCore->SetTime(0.0);
    scene.path->Update(kUpdateEverything, globalCore->CurrentContext);
    globalCore->SetTime(seconds);
    state.ResumeTiming();
    followerNs += Nanoseconds(t1 - t0);
    bareNs += Nanoseconds(b1 - b0);
  }
  const double iterations = static_cast<double>(state.iterations());
  const double perStep = followerNs / (iterations * static_cast<double>(steps));
  const double barePerStep = bareNs / (iterations * static_cast<double>(steps));
  state.counters["steps"] = static_cast<double>(steps);
  state.counters["ns_per_update"] = followerNs / iterations;
  state.counters["ns_per_step"] = perStep;
  state.counters["bare_ns_per_step"] = barePerStep;
  state.counters["overhead_percent"] = 100.0 * (perStep / barePerStep - 1.0);
  state.counters["allocs_per_update"] = static_cast<double>(allocations) / iterations;
}
BENCHMARK(BM_FollowerUpdatePositionMode)->Arg(5)->Arg(50)->Arg(500)->Unit(benchmark::kMillisecond);

// A position-mode evaluation at 100 s (a million Euler steps, one EvalGrey
// each) on a speed profile of n points: with the profile's segment found by
// bisection the cost per step grows with log n, not with n.
void BM_FollowerUpdateLongProfile(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  constexpr double kSeconds = 100.0;
  Scene scene;
  std::string error;
  if (!scene.Make(kSeconds, qv::path::ProfileMode::kOverPosition, &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  // n points from x = 0 to 200 m at 0.5 m/s with a ripple, handles flat.
  std::unique_ptr<double[][6]> points(new double[n][6]);
  for (int i = 0; i < n; ++i) {
    const double x = 200.0 * i / (n - 1);
    const double y = 0.5 + 0.1 * std::sin(0.3 * i);
    const double reach = 200.0 / (3.0 * (n - 1));
    double* p = points[i];
    p[0] = x;
    p[1] = y;
    p[2] = x - reach;
    p[3] = y;
    p[4] = x + reach;
    p[5] = y;
  }
  CurveHolder& profile = *scene.path->CurveHolders.Items[0];
  profile.GetCurve(1)->SetPoints(points.get(), n);
  const long steps = EulerSteps(kSeconds);
  const double h = qv::path::EulerStepSeconds(kSeconds);
  // Checked once: the follower follows the recurrence on this profile.
  scene.path->Update(kUpdateEverything, globalCore->CurrentContext);
  const double expected =
      BareEvalGreyLoop(profile, steps, h) * qv::path::StateOf(*scene.path).speedFactor;
  if (std::abs(scene.path->ObjectMatrix.Row(3).x - std::fmin(expected, 100.0)) > 1e-9) {
    state.SkipWithError("the follower does not follow the recurrence on the long profile");
    return;
  }
  for (auto _ : state) {
    // From t = 0 each time: an evaluation at 0 s leaves no sum to continue.
    state.PauseTiming();
    globalCore->SetTime(0.0);
    scene.path->Update(kUpdateEverything, globalCore->CurrentContext);
    globalCore->SetTime(kSeconds);
    state.ResumeTiming();
    scene.path->Update(kUpdateEverything, globalCore->CurrentContext);
    benchmark::DoNotOptimize(scene.path->ObjectMatrix);
  }
  state.counters["points"] = n;
  state.counters["time_per_step"] =
      benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}
BENCHMARK(BM_FollowerUpdateLongProfile)
    ->Arg(2)
    ->Arg(1 << 7)
    ->Arg(1 << 10)
    ->Arg(1 << 14)
    ->Unit(benchmark::kMillisecond);

// change: -1 re-reads the unit (the host's parser allocates), 2 re-reads nothing.
void BM_FollowerUpdateTimeMode(benchmark::State& state) {
  const int change = static_cast<int>(state.range(0));
  Scene scene;
  std::string error;
  if (!scene.Make(5.0, qv::path::ProfileMode::kOverTime, &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  // Checked once: 0.1 path lengths per second for 5 s is half the path.
  if (std::abs(scene.path->ObjectMatrix.Row(3).x - 50.0) > 1e-9) {
    state.SkipWithError("the follower is not half way along at 5 s");
    return;
  }
  long allocations = 0;
  for (auto _ : state) {
    const long before = AllocationCount();
    scene.path->Update(change, globalCore->CurrentContext);
    allocations += AllocationCount() - before;
  }
  state.counters["allocs_per_update"] =
      static_cast<double>(allocations) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_FollowerUpdateTimeMode)->Arg(-1)->Arg(2)->Unit(benchmark::kNanosecond);

// EvalGrey alone on a profile of n points, at a sweep of x over its range
// (independent calls).
void BM_EvalGrey(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  CurveHolder holder(1, "Speed Profile");
  Curve* curve = holder.GetCurve(1);
  std::unique_ptr<double[][6]> points(new double[n][6]);
  for (int i = 0; i < n; ++i) {
    const double x = static_cast<double>(i) / (n - 1);
    const double y = 0.5 + 0.4 * std::sin(3.0 * x + i);
    const double reach = 0.3 / (n - 1);
    const double slope = 0.7 * std::cos(2.0 * i);
    double* p = points[i];
    p[0] = x;
    p[1] = y;
    p[2] = x - reach;
    p[3] = y - slope * reach;
    p[4] = x + reach;
    p[5] = y + slope * reach;
  }
  curve->SetPoints(points.get(), n);
  constexpr int kSweep = 1024;
  double sum = 0.0;
  for (auto _ : state) {
    for (int i = 0; i < kSweep; ++i) sum += holder.EvalGrey((i + 0.5) / kSweep);
    benchmark::DoNotOptimize(sum);
  }
  // Seconds per call, shown with an SI prefix ("70n" is 70 ns).
  state.counters["time_per_call"] = benchmark::Counter(
      kSweep, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_EvalGrey)->Arg(2)->Arg(8);

}  // namespace

BENCHMARK_MAIN();

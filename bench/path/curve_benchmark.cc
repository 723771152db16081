// SPDX-License-Identifier: Apache-2.0
// Benchmarks of the host curve under long speed profiles: setting n points and evaluating among
// them, n from 16 to about a million.
//
// Setting sorts the points once (O(n log n)); evaluating finds the segment
// by bisection (O(log n)) and allocates nothing, so the time per call
// grows with log n only: read time_per_point for SetPoints and
// time_per_call beside allocs_per_call for EvalGrey.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "host/mojo/curve.h"
#include "tests/support/allocation_counter.h"

namespace {

// n points over x in [0, n), shuffled (SetPoints sorts them), with handles
// a third of the way to the neighbours.
std::unique_ptr<double[][6]> ProfilePoints(int n) {
  std::unique_ptr<double[][6]> points(new double[n][6]);
  for (int i = 0; i < n; ++i) {
    const double x = i;
    const double y = 1.0 + 0.5 * std::sin(0.01 * i);
    double* p = points[i];
    p[0] = x;
    p[1] = y;
    p[2] = x - 1.0 / 3.0;
    p[3] = y;
    p[4] = x + 1.0 / 3.0;
    p[5] = y;
  }
  std::mt19937 random(7);
  for (int i = n - 1; i > 0; --i) {
    const int j = static_cast<int>(random() % static_cast<unsigned>(i + 1));
    for (int k = 0; k < 6; ++k) std::swap(points[i][k], points[j][k]);
  }
  return points;
}

void BM_CurveSetPoints(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const auto points = ProfilePoints(n);
  Curve curve;
  // Checked once: sorted, and every point kept.
  curve.SetPoints(points.get(), n);
  int count = 0;
  double previous = -1.0;
  for (const CurvePoint* p = curve.FirstPoint(); p != nullptr; p = p->Next, ++count) {
    if (!(p->Values[0] > previous)) {
      state.SkipWithError("SetPoints left the points out of order");
      return;
    }
    previous = p->Values[0];
  }
  if (count != n) {
    state.SkipWithError("SetPoints lost points");
    return;
  }
  for (auto _ : state) {
    curve.SetPoints(points.get(), n);
    benchmark::DoNotOptimize(curve.FirstPoint());
  }
  state.counters["time_per_point"] = benchmark::Counter(
      n, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CurveSetPoints)->RangeMultiplier(8)->Range(16, 1 << 20)->Unit(benchmark::kMillisecond);

// EvalGrey at increasing x across the whole profile, as a follower's Euler
// steps call it, and at x in random order.
void BM_CurveEvaluate(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const bool increasing = state.range(1) != 0;
  CurveHolder holder(1, "Speed Profile");
  holder.GetCurve(1)->SetPoints(ProfilePoints(n).get(), n);
  constexpr int kCalls = 4096;
  std::vector<double> xs(kCalls);
  std::mt19937 random(11);
  for (int i = 0; i < kCalls; ++i) {
    xs[i] = increasing ? (i + 0.5) * (n - 1) / kCalls
                       : std::uniform_real_distribution<double>(0.0, n - 1)(random);
  }
  // Checked once: at a point, the point's y.
  const int middlePoint = n / 2;
  const double middle = middlePoint;  // a point's x
  const double atPoint = holder.EvalGrey(middle);
  if (std::abs(atPoint - (1.0 + 0.5 * std::sin(0.01 * middle))) > 1e-12) {
    state.SkipWithError("EvalGrey does not pass through the points");
    return;
  }
  double sum = 0.0;
  long allocations = 0;
  for (auto _ : state) {
    const long before = AllocationCount();
    for (double x : xs) sum += holder.EvalGrey(x);
    allocations += AllocationCount() - before;
    benchmark::DoNotOptimize(sum);
  }
  state.counters["time_per_call"] = benchmark::Counter(
      kCalls, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["allocs_per_call"] =
      static_cast<double>(allocations) / (static_cast<double>(state.iterations()) * kCalls);
}
BENCHMARK(BM_CurveEvaluate)
    ->ArgsProduct({benchmark::CreateRange(16, 1 << 20, 8), {1, 0}})
    ->ArgNames({"points", "increasing"});

}  // namespace

BENCHMARK_MAIN();

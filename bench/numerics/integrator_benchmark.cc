// SPDX-License-Identifier: Apache-2.0
// Benchmark of the automatic integrator against GSL's non-adaptive Gauss-Kronrod-Patterson
// integrator gsl_integration_qng, at relative tolerance 1e-8, on three integrands.
//
// Counters per integral: evaluations of the integrand, the true error |result - exact|, the
// integrator's own error report (ours: err, negative when not converged; GSL: abserr) and
// whether it converged (ours: err >= 0; GSL: status GSL_SUCCESS). BM_Integrate builds a
// workspace for every integral, as the path follower does; BM_IntegrateReusedWorkspace shows
// the integration alone and BM_BuildWeightTable the table build alone.
#include <benchmark/benchmark.h>
#include <gsl/gsl_errno.h>
#include <gsl/gsl_integration.h>

#include <cmath>
#include <iterator>

#include "numerics/integrator.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kEps = 1e-8;

struct Integrand {
  const char* name;
  double (*f)(double);
  double a, b;
  double exact;
};

double Square(double x) { return x * x; }
double SinePi(double x) { return std::sin(kPi * x); }
double Runge(double x) { return 1 / (1 + 25 * x * x); }

const Integrand kIntegrands[] = {
    {"x^2 on [0,1]", Square, 0, 1, 1.0 / 3},
    {"sin(pi x) on [0,1]", SinePi, 0, 1, 2 / kPi},
    {"1/(1+25x^2) on [-1,1]", Runge, -1, 1, 0.54936030677800634434},  // 2 atan(5) / 5
};

// Counts its calls; the count is the only work beside the function itself.
class Counted final : public qv::numerics::IntegratorFunction {
 public:
  explicit Counted(double (*function)(double)) : f(function) {}
  double Evaluate(double x, void*) override {
    ++calls;
    return f(x);
  }
  double (*f)(double);
  long calls = 0;
};

struct GslCounted {
  double (*f)(double);
  long calls;
};

double GslEvaluate(double x, void* params) {
  auto* counted = static_cast<GslCounted*>(params);
  ++counted->calls;
  return counted->f(x);
}

void Report(benchmark::State& state, const Integrand& integrand, double result, double err,
            bool converged, long calls) {
  state.SetLabel(integrand.name);
  const double iterations = static_cast<double>(state.iterations());
  state.counters["evals"] = static_cast<double>(calls) / iterations;
  state.counters["trueErr"] = std::fabs(result - integrand.exact);
  state.counters["err"] = err;
  state.counters["converged"] = converged ? 1 : 0;
}

void BM_Integrate(benchmark::State& state) {
  const Integrand& integrand = kIntegrands[state.range(0)];
  Counted f(integrand.f);
  double result = 0;
  double err = 0;
  for (auto _ : state) {
    qv::numerics::IntegratorWorkspace ws(&f);
    result = ws.Integrate(nullptr, integrand.a, integrand.b, kEps, &err);
    benchmark::DoNotOptimize(result);
  }
  Report(state, integrand, result, err, err >= 0, f.calls);
}

void BM_IntegrateReusedWorkspace(benchmark::State& state) {
  const Integrand& integrand = kIntegrands[state.range(0)];
  Counted f(integrand.f);
  qv::numerics::IntegratorWorkspace ws(&f);
  double result = 0;
  double err = 0;
  for (auto _ : state) {
    result = ws.Integrate(nullptr, integrand.a, integrand.b, kEps, &err);
    benchmark::DoNotOptimize(result);
  }
  Report(state, integrand, result, err, err >= 0, f.calls);
}

// The table build alone: the part of BM_Integrate's cost that does not depend on the integrand.
void BM_BuildWeightTable(benchmark::State& state) {
  double W[qv::numerics::kTableLength];
  for (auto _ : state) {
    qv::numerics::BuildWeightTable(qv::numerics::kTableTop, W);
    benchmark::DoNotOptimize(W);
    benchmark::ClobberMemory();
  }
}

void BM_GslQng(benchmark::State& state) {
  const Integrand& integrand = kIntegrands[state.range(0)];
  GslCounted counted{integrand.f, 0};
  gsl_function f{GslEvaluate, &counted};
  double result = 0;
  double abserr = 0;
  size_t neval = 0;
  int status = 0;
  for (auto _ : state) {
    status = gsl_integration_qng(&f, integrand.a, integrand.b, 0, kEps, &result, &abserr, &neval);
    benchmark::DoNotOptimize(result);
  }
  Report(state, integrand, result, abserr, status == GSL_SUCCESS, counted.calls);
}

}  // namespace

// Ours and the peer alternate per integrand.
int main(int argc, char** argv) {
  gsl_set_error_handler_off();  // qng reports failure by status, not by aborting
  benchmark::RegisterBenchmark("BM_BuildWeightTable", BM_BuildWeightTable);
  for (int i = 0; i < static_cast<int>(std::size(kIntegrands)); ++i) {
    benchmark::RegisterBenchmark("BM_Integrate", BM_Integrate)->Arg(i);
    benchmark::RegisterBenchmark("BM_IntegrateReusedWorkspace", BM_IntegrateReusedWorkspace)
        ->Arg(i);
    benchmark::RegisterBenchmark("BM_GslQng", BM_GslQng)->Arg(i);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

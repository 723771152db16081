// Benchmark of DctI against FFTW's REDFT00 (same transform), n = 2^4 ... 2^20, with the
// accuracy of both against FFTW's long double REDFT00 as counters.
//
// REDFT00 computes X_k = x_0 + (-1)^k x_n + 2 sum_{j=1}^{n-1} x_j cos(pi j k / n); DctI has
// the interior terms with weight 1, so the peer receives the interior inputs halved (exact in
// binary) and both then produce the same numbers. Both transforms run in place and both timed
// loops refresh their array from the input first (an O(n) copy beside the O(n log n) work).
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "numerics/cosine_transform.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

std::vector<double> RandomInput(int n) {
  std::mt19937_64 rng(12345 + n);
  std::uniform_real_distribution<double> uniform(-1.0, 1.0);
  std::vector<double> x(n + 1);
  for (double& v : x) v = uniform(rng);
  return x;
}

// An array from fftw_malloc, for ours as for the peer: the refreshing copy then runs between
// the same kind of addresses in both loops (a destination a few bytes above its source in the
// same 4 KiB page offset, as two neighbouring vectors give, makes the copy several times slower
// on some processors and would be charged to one side only).
struct Buffer {
  explicit Buffer(int count) : data(static_cast<double*>(fftw_malloc(sizeof(double) * count))) {}
  ~Buffer() { fftw_free(data); }
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  double* data;
};

// The input as REDFT00 wants it: interior entries halved.
template <typename T>
void HalveInterior(int n, T* x) {
  for (int j = 1; j < n; ++j) x[j] /= 2;
}

// Largest |out - ref| over the largest |ref|.
double RelativeError(const double* out, const long double* ref, int count) {
  long double maxDiff = 0;
  long double maxRef = 0;
  for (int i = 0; i < count; ++i) {
    maxDiff = std::max(maxDiff, std::fabs(out[i] - ref[i]));
    maxRef = std::max(maxRef, std::fabs(ref[i]));
  }
  return static_cast<double>(maxDiff / maxRef);
}

// The reference: REDFT00 in long double on the same (double) input.
std::vector<long double> LongDoubleReference(const std::vector<double>& x) {
  const int n = static_cast<int>(x.size()) - 1;
  long double* buffer = static_cast<long double*>(fftwl_malloc(sizeof(long double) * (n + 1)));
  fftwl_plan plan = fftwl_plan_r2r_1d(n + 1, buffer, buffer, FFTW_REDFT00, FFTW_ESTIMATE);
  std::copy(x.begin(), x.end(), buffer);
  HalveInterior(n, buffer);
  fftwl_execute(plan);
  std::vector<long double> ref(buffer, buffer + n + 1);
  fftwl_destroy_plan(plan);
  fftwl_free(buffer);
  return ref;
}

void BM_DctI(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::vector<double> x = RandomInput(n);
  Buffer a(n + 1);
  const double wr = std::cos(kPi / n);
  const double wi = std::sin(kPi / n);
  std::memcpy(a.data, x.data(), sizeof(double) * (n + 1));
  qv::numerics::DctI(n, wr, wi, a.data);
  const std::vector<long double> ref = LongDoubleReference(x);
  const double error = RelativeError(a.data, ref.data(), n + 1);
  if (!(error < 1e-12)) {
    state.SkipWithError("DctI disagrees with the long double reference");
    return;
  }
  for (auto _ : state) {
    std::memcpy(a.data, x.data(), sizeof(double) * (n + 1));
    qv::numerics::DctI(n, wr, wi, a.data);
    benchmark::DoNotOptimize(a.data);
    benchmark::ClobberMemory();
  }
  state.counters["relErr"] = error;
}

void BM_FftwRedft00(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::vector<double> x = RandomInput(n);
  const std::vector<long double> ref = LongDoubleReference(x);
  HalveInterior(n, x.data());
  double* a = static_cast<double*>(fftw_malloc(sizeof(double) * (n + 1)));
  // Planning with FFTW_MEASURE overwrites the array, so the input goes in afterwards.
  fftw_plan plan = fftw_plan_r2r_1d(n + 1, a, a, FFTW_REDFT00, FFTW_MEASURE);
  std::memcpy(a, x.data(), sizeof(double) * (n + 1));
  fftw_execute(plan);
  const double error = RelativeError(a, ref.data(), n + 1);
  if (!(error < 1e-12)) {
    state.SkipWithError("REDFT00 disagrees with the long double reference");
  } else {
    for (auto _ : state) {
      std::memcpy(a, x.data(), sizeof(double) * (n + 1));
      fftw_execute(plan);
      benchmark::DoNotOptimize(a);
      benchmark::ClobberMemory();
    }
    state.counters["relErr"] = error;
  }
  fftw_destroy_plan(plan);
  fftw_free(a);
}

}  // namespace

// Ours and the peer alternate per size, so each ratio can be read off neighbouring lines.
int main(int argc, char** argv) {
  for (int n = 16; n <= (1 << 20); n *= 2) {
    benchmark::RegisterBenchmark("BM_DctI", BM_DctI)->Arg(n);
    benchmark::RegisterBenchmark("BM_FftwRedft00", BM_FftwRedft00)->Arg(n);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

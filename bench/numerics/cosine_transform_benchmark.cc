// SPDX-License-Identifier: Apache-2.0
// Benchmark of the transforms against FFTW, n = 2^4 ... 2^20: DctI against REDFT00, DctIII
// against REDFT01 and RealDft against the real-to-complex transform, with the accuracy of
// both sides against FFTW's long double variant of the same transform as counters.
//
// REDFT00 computes X_k = x_0 + (-1)^k x_n + 2 sum_{j=1}^{n-1} x_j cos(pi j k / n) and REDFT01
// X_k = x_0 + 2 sum_{j=1}^{n-1} x_j cos(pi j (2k+1) / (2n)); DctI and DctIII have the interior
// terms with weight 1, so the peer receives those inputs halved (exact in binary) and both then
// produce the same numbers. The real-to-complex transform has the minus sign and gives
// n/2 + 1 complex values; RealDft's packed spectrum (R0, R(n/2), then R(k), I(k)) has the plus
// sign, so I(k) = -Im Y(k), and the comparison rearranges FFTW's output (outside the timed
// loop). Every transform runs in place (the real-to-complex one in FFTW's padded layout, n + 2
// doubles) and every timed loop refreshes its array from the input first (an O(n) copy beside
// the O(n log n) work), into arrays from fftw_malloc on both sides. Beside them, each kernel
// set on its own (numerics/cosine_transform_kernels.h): the public routines run only the one
// this processor picks, and the sets must keep their speeds apart from their (equal) bits.
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "numerics/cosine_transform.h"
#include "numerics/cosine_transform_kernels.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

enum class Kind { kDctI, kDctIII, kRealDft };

// Entries the transform reads: n + 1 for DctI, n otherwise.
int InputCount(Kind kind, int n) { return kind == Kind::kDctI ? n + 1 : n; }

std::vector<double> RandomInput(int count) {
  std::mt19937_64 rng(12345 + count);
  std::uniform_real_distribution<double> uniform(-1.0, 1.0);
  std::vector<double> x(count);
  for (double& v : x) v = uniform(rng);
  return x;
}

// An array from fftw_malloc, for ours as for the peer: the refreshing copy then runs between
// the same kind of addresses in both loops (a destination a few bytes above its source in the
// same 4 KiB page offset, as two neighbouring vectors give, makes the copy several times slower
// on some processors and would be charged to one side only).
template <typename T>
struct Buffer {
  explicit Buffer(int count) : data(static_cast<T*>(fftw_malloc(sizeof(T) * count))) {}
  ~Buffer() { fftw_free(data); }
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  T* data;
};

// The input as the peer wants it: for the cosine transforms, the entries 1 .. n-1 halved.
template <typename T>
void PrepareForPeer(Kind kind, int n, T* x) {
  if (kind == Kind::kRealDft) return;
  for (int j = 1; j < n; ++j) x[j] /= 2;
}

// The peer's output in ours' layout, in place: for the real-to-complex transform, from
// (Re Y0, Im Y0, Re Y1, Im Y1, ..., Re Y(n/2), Im Y(n/2)) to the packed spectrum.
template <typename T>
void PeerToOurLayout(Kind kind, int n, T* y) {
  if (kind != Kind::kRealDft) return;
  const T top = y[n];
  for (int k = 1; k < n / 2; ++k) y[2 * k + 1] = -y[2 * k + 1];
  y[1] = top;
}

// Largest |out - ref| over the largest |ref|.
template <typename T>
double RelativeError(const T* out, const long double* ref, int count) {
  long double maxDiff = 0;
  long double maxRef = 0;
  for (int i = 0; i < count; ++i) {
    maxDiff = std::max(maxDiff, std::fabs(out[i] - ref[i]));
    maxRef = std::max(maxRef, std::fabs(ref[i]));
  }
  return static_cast<double>(maxDiff / maxRef);
}

// Plans the peer's transform of size n, in place on `a` (n + 2 doubles for real-to-complex).
fftw_plan PlanPeer(Kind kind, int n, double* a, unsigned flags) {
  switch (kind) {
    case Kind::kDctI:
      return fftw_plan_r2r_1d(n + 1, a, a, FFTW_REDFT00, flags);
    case Kind::kDctIII:
      return fftw_plan_r2r_1d(n, a, a, FFTW_REDFT01, flags);
    case Kind::kRealDft:
      return fftw_plan_dft_r2c_1d(n, a, reinterpret_cast<fftw_complex*>(a), flags);
  }
  return nullptr;
}

// The reference: the peer's transform in long double on the same (double) input, in our layout.
std::vector<long double> LongDoubleReference(Kind kind, int n, const std::vector<double>& x) {
  const int count = InputCount(kind, n);
  Buffer<long double> buffer(n + 2);
  fftwl_plan plan = nullptr;
  switch (kind) {
    case Kind::kDctI:
      plan = fftwl_plan_r2r_1d(n + 1, buffer.data, buffer.data, FFTW_REDFT00, FFTW_ESTIMATE);
      break;
    case Kind::kDctIII:
      plan = fftwl_plan_r2r_1d(n, buffer.data, buffer.data, FFTW_REDFT01, FFTW_ESTIMATE);
      break;
    case Kind::kRealDft:
      plan = fftwl_plan_dft_r2c_1d(n, buffer.data, reinterpret_cast<fftwl_complex*>(buffer.data),
                                   FFTW_ESTIMATE);
      break;
  }
  std::copy(x.begin(), x.end(), buffer.data);
  PrepareForPeer(kind, n, buffer.data);
  fftwl_execute(plan);
  PeerToOurLayout(kind, n, buffer.data);
  std::vector<long double> ref(buffer.data, buffer.data + count);
  fftwl_destroy_plan(plan);
  return ref;
}

// The three timed routines of one kernel set, or the public ones.
struct Routines {
  using Routine = void (*)(int, double, double, double*);
  Routine dctI;
  Routine dctIII;
  Routine realDft;
};
constexpr Routines kPublic = {qv::numerics::DctI, qv::numerics::DctIII, qv::numerics::RealDft};
constexpr Routines kBaseline = {qv::numerics::baseline::DctI, qv::numerics::baseline::DctIII,
                                qv::numerics::baseline::RealDft};
constexpr Routines kAvx2 = {qv::numerics::avx2::DctI, qv::numerics::avx2::DctIII,
                            qv::numerics::avx2::RealDft};

void RunOurs(const Routines& routines, Kind kind, int n, double wr, double wi, double* a) {
  switch (kind) {
    case Kind::kDctI:
      routines.dctI(n, wr, wi, a);
      return;
    case Kind::kDctIII:
      routines.dctIII(n, wr, wi, a);
      return;
    case Kind::kRealDft:
      routines.realDft(n, wr, wi, a);
      return;
  }
}

void BM_Ours(benchmark::State& state, Kind kind, const Routines* routines) {
  if (routines == &kAvx2 && !qv::numerics::Avx2KernelsAvailable()) {
    state.SkipWithError("this processor has no AVX2 (or the AVX2 set was not built)");
    return;
  }
  const int n = static_cast<int>(state.range(0));
  const int count = InputCount(kind, n);
  const std::vector<double> x = RandomInput(count);
  Buffer<double> a(count);
  // The angle each routine is documented with: pi/n, or pi/(2n) for DctIII.
  const double angle = kind == Kind::kDctIII ? kPi / (2 * n) : kPi / n;
  const double wr = std::cos(angle);
  const double wi = std::sin(angle);
  std::memcpy(a.data, x.data(), sizeof(double) * count);
  RunOurs(*routines, kind, n, wr, wi, a.data);
  const std::vector<long double> ref = LongDoubleReference(kind, n, x);
  const double error = RelativeError(a.data, ref.data(), count);
  if (!(error < 1e-12)) {
    state.SkipWithError("the transform disagrees with the long double reference");
    return;
  }
  for (auto _ : state) {
    std::memcpy(a.data, x.data(), sizeof(double) * count);
    RunOurs(*routines, kind, n, wr, wi, a.data);
    benchmark::DoNotOptimize(a.data);
    benchmark::ClobberMemory();
  }
  state.counters["relErr"] = error;
}

void BM_Peer(benchmark::State& state, Kind kind) {
  const int n = static_cast<int>(state.range(0));
  const int count = InputCount(kind, n);
  std::vector<double> x = RandomInput(count);
  const std::vector<long double> ref = LongDoubleReference(kind, n, x);
  PrepareForPeer(kind, n, x.data());
  Buffer<double> a(n + 2);
  // Planning with FFTW_MEASURE overwrites the array, so the input goes in afterwards.
  fftw_plan plan = PlanPeer(kind, n, a.data, FFTW_MEASURE);
  std::memcpy(a.data, x.data(), sizeof(double) * count);
  fftw_execute(plan);
  PeerToOurLayout(kind, n, a.data);
  const double error = RelativeError(a.data, ref.data(), count);
  if (!(error < 1e-12)) {
    state.SkipWithError("the peer disagrees with the long double reference");
  } else {
    for (auto _ : state) {
      std::memcpy(a.data, x.data(), sizeof(double) * count);
      fftw_execute(plan);
      benchmark::DoNotOptimize(a.data);
      benchmark::ClobberMemory();
    }
    state.counters["relErr"] = error;
  }
  fftw_destroy_plan(plan);
}

}  // namespace

// Ours and the peer alternate per size, so each ratio can be read off neighbouring lines; the
// two kernel sets follow, also alternating per size.
int main(int argc, char** argv) {
  const struct {
    const char* ours;
    const char* peer;
    const char* baseline;
    const char* avx2;
    Kind kind;
  } pairs[] = {
      {"BM_DctI", "BM_FftwRedft00", "BM_DctIBaseline", "BM_DctIAvx2", Kind::kDctI},
      {"BM_DctIII", "BM_FftwRedft01", "BM_DctIIIBaseline", "BM_DctIIIAvx2", Kind::kDctIII},
      {"BM_RealDft", "BM_FftwR2c", "BM_RealDftBaseline", "BM_RealDftAvx2", Kind::kRealDft},
  };
  for (const auto& pair : pairs) {
    for (int n = 16; n <= (1 << 20); n *= 2) {
      benchmark::RegisterBenchmark(pair.ours, BM_Ours, pair.kind, &kPublic)->Arg(n);
      benchmark::RegisterBenchmark(pair.peer, BM_Peer, pair.kind)->Arg(n);
    }
    for (int n = 16; n <= (1 << 20); n *= 2) {
      benchmark::RegisterBenchmark(pair.baseline, BM_Ours, pair.kind, &kBaseline)->Arg(n);
      benchmark::RegisterBenchmark(pair.avx2, BM_Ours, pair.kind, &kAvx2)->Arg(n);
    }
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

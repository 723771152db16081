// SPDX-License-Identifier: Apache-2.0
// Tests of the in-place cosine and Fourier transforms against hand-evaluated sums and against
// their defining sums evaluated in long double.
#include "numerics/cosine_transform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "numerics/cosine_transform_kernels.h"

namespace qv::numerics {
namespace {

constexpr double kEps = std::numeric_limits<double>::epsilon();
constexpr long double kPiL = 3.141592653589793238462643383279502884L;
constexpr double kPi = 3.14159265358979323846;

// Largest |out - ref| over the largest |ref|, in units of the double epsilon.
double RelativeErrorUlps(const std::vector<double>& out, const std::vector<long double>& ref) {
  long double maxDiff = 0;
  long double maxRef = 0;
  for (size_t i = 0; i < ref.size(); ++i) {
    maxDiff = std::max(maxDiff, std::fabs(static_cast<long double>(out[i]) - ref[i]));
    maxRef = std::max(maxRef, std::fabs(ref[i]));
  }
  return static_cast<double>(maxDiff / maxRef) / kEps;
}

// The index whose `bits` low bits are those of i reversed.
int Reversed(int i, int bits) {
  int r = 0;
  for (int b = 0; b < bits; ++b) r |= ((i >> b) & 1) << (bits - 1 - b);
  return r;
}

// The index of complex value k's real part in an interleaved array (its imaginary part is the
// next one), computed in size_t.
size_t RealAt(int k) { return 2 * static_cast<size_t>(k); }

// Worked examples whose results follow from the definitions by hand (small exact sums; cos(pi/4)
// and exp(2*pi*i*k/8) are the only irrational values involved).
TEST(CosineTransformTest, WorkedExamples) {
  const double c4 = std::cos(kPi / 4);
  struct Case {
    const char* name;
    void (*routine)(int, double, double, double*);
    int n;
    double wr, wi;
    std::vector<double> input;
    std::vector<double> expected;
  };
  const Case cases[] = {
      {"DctI n=2 of (1,2,4): (a0+a1+a2, a0-a2, a0-a1+a2)", DctI, 2, 0, 1, {1, 2, 4}, {7, -3, 3}},
      {"DctI n=2 of the first moments (1/4, -1/6, -1/60) gives the 5-point weights",
       DctI,
       2,
       0,
       1,
       {0.25, -1.0 / 6, -1.0 / 60},
       {1.0 / 15, 4.0 / 15, 2.0 / 5}},
      {"DctI n=4 of five ones",
       DctI,
       4,
       std::cos(kPi / 4),
       std::sin(kPi / 4),
       {1, 1, 1, 1, 1},
       {5, 0, 1, 0, 1}},
      {"DctIII n=2: (a0 + a1 cos(pi/4), a0 - a1 cos(pi/4))",
       DctIII,
       2,
       c4,
       c4,
       {3, 2},
       {3 + 2 * c4, 3 - 2 * c4}},
      {"RealDft n=4 of (1,2,3,4): R0, R2, R1, I1",
       RealDft,
       4,
       c4,
       c4,
       {1, 2, 3, 4},
       {10, -2, -2, -2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> a = c.input;
    c.routine(c.n, c.wr, c.wi, a.data());
    ASSERT_EQ(a.size(), c.expected.size());
    double scale = 0;
    for (double e : c.expected) scale = std::max(scale, std::fabs(e));
    for (size_t i = 0; i < a.size(); ++i) {
      EXPECT_NEAR(a[i], c.expected[i], 4 * kEps * scale) << "index " << i;
    }
  }
}

// A unit impulse at A[1] transforms into the powers of exp(+2*pi*i/8): the exponent is
// positive and the output is in natural order.
TEST(CosineTransformTest, ComplexDftOfImpulseHasPositiveExponent) {
  std::vector<double> a(16, 0.0);
  a[2] = 1;
  ComplexDft(16, std::cos(2 * kPi / 16), std::sin(2 * kPi / 16), a.data());
  for (int k = 0; k < 8; ++k) {
    SCOPED_TRACE(k);
    EXPECT_NEAR(a[RealAt(k)], std::cos(2 * kPi * k / 8), 4 * kEps);
    EXPECT_NEAR(a[RealAt(k) + 1], std::sin(2 * kPi * k / 8), 4 * kEps);
  }
}

// Both permutations against the bit-reversal definition, for every size up to 65536 (the larger
// ones through the tiled walk), and the involution property; n = 8 against the listed result.
TEST(CosineTransformTest, BitReversalPermutations) {
  std::vector<double> eight = {0, 1, 2, 3, 4, 5, 6, 7};
  BitReverse(8, eight.data());
  EXPECT_EQ(eight, (std::vector<double>{0, 4, 2, 6, 1, 5, 3, 7}));

  for (int bits = 0; bits <= 16; ++bits) {
    const int n = 1 << bits;
    SCOPED_TRACE(n);
    std::vector<double> identity(n);
    for (int i = 0; i < n; ++i) identity[i] = i;

    std::vector<double> a = identity;
    BitReverse(n, a.data());
    for (int i = 0; i < n; ++i) ASSERT_EQ(a[Reversed(i, bits)], i) << "BitReverse, entry " << i;
    BitReverse(n, a.data());
    EXPECT_EQ(a, identity) << "BitReverse twice";

    if (n < 4) continue;
    a = identity;
    BitReversePairs(n, a.data());
    for (int p = 0; p < n / 2; ++p) {
      const int r = Reversed(p, bits - 1);
      ASSERT_EQ(a[RealAt(r)], 2 * p) << "BitReversePairs, real part of pair " << p;
      ASSERT_EQ(a[RealAt(r) + 1], 2 * p + 1) << "BitReversePairs, imaginary part of pair " << p;
    }
    BitReversePairs(n, a.data());
    EXPECT_EQ(a, identity) << "BitReversePairs twice";
  }
}

// Defining sums in long double. cosl/sinl tables of one period make them O(n^2) multiply-adds.
std::vector<long double> CosTable(int period) {
  std::vector<long double> t(period);
  for (int m = 0; m < period; ++m) t[m] = std::cos(2 * kPiL * m / period);
  return t;
}
std::vector<long double> SinTable(int period) {
  std::vector<long double> t(period);
  for (int m = 0; m < period; ++m) t[m] = std::sin(2 * kPiL * m / period);
  return t;
}

// C[k] = sum_{j=0..n} a[j] cos(pi j k / n): the cosine has period 2n in j*k.
std::vector<long double> DctISum(int n, const std::vector<double>& a) {
  const std::vector<long double> c = CosTable(2 * n);
  std::vector<long double> out(n + 1);
  for (int k = 0; k <= n; ++k) {
    long double sum = 0;
    for (int j = 0; j <= n; ++j)
      sum += a[j] * c[static_cast<int64_t>(j) * k % (2 * static_cast<int64_t>(n))];
    out[k] = sum;
  }
  return out;
}

// C[k] = sum_{j<n} a[j] cos(pi j (2k+1) / (2n)): period 4n in j*(2k+1).
std::vector<long double> DctIIISum(int n, const std::vector<double>& a) {
  const std::vector<long double> c = CosTable(4 * n);
  std::vector<long double> out(n);
  for (int k = 0; k < n; ++k) {
    long double sum = 0;
    for (int j = 0; j < n; ++j)
      sum += a[j] * c[static_cast<int64_t>(j) * (2 * k + 1) % (4 * static_cast<int64_t>(n))];
    out[k] = sum;
  }
  return out;
}

// R[k], I[k] = sum_{j<n} a[j] (cos, sin)(2 pi j k / n), packed: R0, R(n/2), then R(k), I(k).
std::vector<long double> RealDftSum(int n, const std::vector<double>& a) {
  const std::vector<long double> c = CosTable(n);
  const std::vector<long double> s = SinTable(n);
  auto r = [&](int k) {
    long double sum = 0;
    for (int j = 0; j < n; ++j) sum += a[j] * c[static_cast<int64_t>(j) * k % n];
    return sum;
  };
  std::vector<long double> out(n);
  out[0] = r(0);
  out[1] = r(n / 2);
  for (int k = 1; k < n / 2; ++k) {
    long double im = 0;
    for (int j = 0; j < n; ++j) im += a[j] * s[static_cast<int64_t>(j) * k % n];
    out[RealAt(k)] = r(k);
    out[RealAt(k) + 1] = im;
  }
  return out;
}

// A[k] = sum_{j<N} A[j] exp(+2 pi i j k / N), N = n/2, interleaved real and imaginary parts.
std::vector<long double> ComplexDftSum(int n, const std::vector<double>& a) {
  const int N = n / 2;
  const std::vector<long double> c = CosTable(N);
  const std::vector<long double> s = SinTable(N);
  std::vector<long double> out(n);
  for (int k = 0; k < N; ++k) {
    long double re = 0;
    long double im = 0;
    for (int j = 0; j < N; ++j) {
      const int m = static_cast<int>(static_cast<int64_t>(j) * k % N);
      re += a[RealAt(j)] * c[m] - a[RealAt(j) + 1] * s[m];
      im += a[RealAt(j)] * s[m] + a[RealAt(j) + 1] * c[m];
    }
    out[RealAt(k)] = re;
    out[RealAt(k) + 1] = im;
  }
  return out;
}

// Every transform against its defining sum for n = 2 ... 4096 on fixed-seed random input in
// [-1, 1). The errors of these recurrence-driven radix-2 transforms grow slowly with n; the
// bound allows a few ulps per halving level (log2 n), relative to the largest output.
TEST(CosineTransformTest, MatchesLongDoubleDefiningSums) {
  struct Case {
    const char* name;
    void (*routine)(int, double, double, double*);
    int minN;
    int extraEntries;       // DctI works on n + 1 entries
    double angleNumerator;  // (wr, wi) = (cos, sin)(angleNumerator * pi / (angleDenom * n))
    double angleDenom;
    std::vector<long double> (*reference)(int, const std::vector<double>&);
  };
  const Case cases[] = {
      {"DctI", DctI, 2, 1, 1, 1, DctISum},
      {"DctIII", DctIII, 2, 0, 1, 2, DctIIISum},
      {"RealDft", RealDft, 2, 0, 1, 1, RealDftSum},
      {"ComplexDft", ComplexDft, 4, 0, 2, 1, ComplexDftSum},
  };
  constexpr double kUlpsPerLevel = 2;
  std::mt19937_64 rng(20240611);
  std::uniform_real_distribution<double> uniform(-1.0, 1.0);
  for (const Case& c : cases) {
    for (int bits = 1; bits <= 12; ++bits) {
      const int n = 1 << bits;
      if (n < c.minN) continue;
      SCOPED_TRACE(testing::Message() << c.name << " n=" << n);
      std::vector<double> a(n + c.extraEntries);
      for (double& x : a) x = uniform(rng);
      const std::vector<long double> ref = c.reference(n, a);
      const double angle = c.angleNumerator * kPi / (c.angleDenom * n);
      c.routine(n, std::cos(angle), std::sin(angle), a.data());
      const double errorUlps = RelativeErrorUlps(a, ref);
      EXPECT_LE(errorUlps, kUlpsPerLevel * bits) << "relative error " << errorUlps << " ulps";
    }
  }
}

// The transforms' outputs are pinned bit for bit: every rewrite of a kernel for speed must
// leave each output double unchanged. The input comes from an integer generator (splitmix64,
// 53 bits to [-1, 1)) and the angles from the correctly rounded cos/sin of the platform's
// library, so the table holds for any build without contracted multiply-adds. Each entry is
// the FNV-1a hash of the output's bit patterns, taken from the transforms as first written.
uint64_t SplitMix64(uint64_t& state) {
  uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

uint64_t HashBits(const std::vector<double>& a) {
  uint64_t h = 0xcbf29ce484222325ULL;
  for (double x : a) {
    uint64_t bits = 0;
    std::memcpy(&bits, &x, sizeof bits);
    for (int byte = 0; byte < 8; ++byte) {
      h ^= (bits >> (8 * byte)) & 0xff;
      h *= 0x100000001b3ULL;
    }
  }
  return h;
}

// One kernel set's routines (see numerics/cosine_transform_kernels.h), by name.
struct KernelSet {
  using Routine = void (*)(int, double, double, double*);
  const char* name;
  Routine dctI;
  Routine dctIII;
  Routine realDft;
  Routine complexDft;

  Routine Named(const std::string& routine) const {
    if (routine == "DctI") return dctI;
    if (routine == "DctIII") return dctIII;
    if (routine == "RealDft") return realDft;
    return complexDft;
  }
};
const KernelSet kBaselineKernels = {"baseline", baseline::DctI, baseline::DctIII, baseline::RealDft,
                                    baseline::ComplexDft};
const KernelSet kAvx2Kernels = {"avx2", avx2::DctI, avx2::DctIII, avx2::RealDft, avx2::ComplexDft};

TEST(CosineTransformTest, OutputsArePinnedBitForBit) {
  struct Case {
    const char* name;
    void (*routine)(int, double, double, double*);
    int n;
    int extraEntries;
    double angleNumerator;  // as in MatchesLongDoubleDefiningSums
    double angleDenom;
    uint64_t hash;
  };
  const Case cases[] = {
      {"DctI", DctI, 2, 1, 1, 1, 0xf2d50bb07cf12050ULL},
      {"DctI", DctI, 4, 1, 1, 1, 0x39f112abf8db68a5ULL},
      {"DctI", DctI, 8, 1, 1, 1, 0xee5c2e1e213721faULL},
      {"DctI", DctI, 16, 1, 1, 1, 0xb2c35b60c80e4517ULL},
      {"DctI", DctI, 64, 1, 1, 1, 0x40e8a49a4eb39028ULL},
      {"DctI", DctI, 256, 1, 1, 1, 0x5d517fd785ebcf81ULL},
      {"DctI", DctI, 1024, 1, 1, 1, 0xa471ce5e98854dc6ULL},
      {"DctI", DctI, 4096, 1, 1, 1, 0x6029f06074fa80efULL},
      {"DctI", DctI, 8192, 1, 1, 1, 0x16a02799d7b4ef31ULL},
      {"DctI", DctI, 65536, 1, 1, 1, 0x990bca611784f24aULL},
      {"DctI", DctI, 1048576, 1, 1, 1, 0xb2df292c3f9c3b65ULL},
      {"DctIII", DctIII, 2, 0, 1, 2, 0x2ef24fc730b64171ULL},
      {"DctIII", DctIII, 4, 0, 1, 2, 0x9c07fed70dc3c2ceULL},
      {"DctIII", DctIII, 8, 0, 1, 2, 0x87fd640a4d3a8743ULL},
      {"DctIII", DctIII, 16, 0, 1, 2, 0x6972c9168f3cfec9ULL},
      {"DctIII", DctIII, 64, 0, 1, 2, 0x9cbf179384e03e2cULL},
      {"DctIII", DctIII, 256, 0, 1, 2, 0x855b0c168c4965f0ULL},
      {"DctIII", DctIII, 1024, 0, 1, 2, 0xe456d98702498827ULL},
      {"DctIII", DctIII, 4096, 0, 1, 2, 0xff6da70ec61743a7ULL},
      {"DctIII", DctIII, 8192, 0, 1, 2, 0xc9afd09693f3ce4ULL},
      {"DctIII", DctIII, 65536, 0, 1, 2, 0xed9b7e8f10caf50bULL},
      {"DctIII", DctIII, 1048576, 0, 1, 2, 0x54450e755f2e7680ULL},
      {"RealDft", RealDft, 2, 0, 1, 1, 0xd6e6e46f0506d48aULL},
      {"RealDft", RealDft, 4, 0, 1, 1, 0xfc41304c691efed5ULL},
      {"RealDft", RealDft, 8, 0, 1, 1, 0x808fa36ff6ceb2bdULL},
      {"RealDft", RealDft, 16, 0, 1, 1, 0x75013a9789fc9b49ULL},
      {"RealDft", RealDft, 64, 0, 1, 1, 0xbb95d6778d8e0813ULL},
      {"RealDft", RealDft, 256, 0, 1, 1, 0x1b98e48b67e52bULL},
      {"RealDft", RealDft, 1024, 0, 1, 1, 0x843fe13d7945f647ULL},
      {"RealDft", RealDft, 4096, 0, 1, 1, 0xf727b3c1d35e625dULL},
      {"RealDft", RealDft, 8192, 0, 1, 1, 0x6c7bb0a4973246caULL},
      {"RealDft", RealDft, 65536, 0, 1, 1, 0x42d9aaa07709356dULL},
      {"RealDft", RealDft, 1048576, 0, 1, 1, 0x102cbb501a4fa81eULL},
      {"ComplexDft", ComplexDft, 4, 0, 2, 1, 0x8bd54592f3f25863ULL},
      {"ComplexDft", ComplexDft, 8, 0, 2, 1, 0x8d5f9fcf18983ed5ULL},
      {"ComplexDft", ComplexDft, 16, 0, 2, 1, 0x1eaeb3df60e32ab3ULL},
      {"ComplexDft", ComplexDft, 64, 0, 2, 1, 0x220817f0e55a7a19ULL},
      {"ComplexDft", ComplexDft, 256, 0, 2, 1, 0x7aaf67217d36642cULL},
      {"ComplexDft", ComplexDft, 1024, 0, 2, 1, 0xc574b8d90b6f250bULL},
      {"ComplexDft", ComplexDft, 4096, 0, 2, 1, 0xe2c11933b22116bcULL},
      {"ComplexDft", ComplexDft, 8192, 0, 2, 1, 0xa7fb4d035709ed2aULL},
      {"ComplexDft", ComplexDft, 65536, 0, 2, 1, 0x8c7fa043719d35a2ULL},
      {"ComplexDft", ComplexDft, 1048576, 0, 2, 1, 0xb134939fe5c8655fULL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << " n=" << c.n);
    uint64_t state = 0x51ed2701u + static_cast<uint64_t>(c.n);
    std::vector<double> a(c.n + c.extraEntries);
    for (double& x : a) {
      x = static_cast<double>(SplitMix64(state) >> 11) * 0x1p-52 - 1;
    }
    const double angle = c.angleNumerator * kPi / (c.angleDenom * c.n);
    const std::vector<double> input = a;
    c.routine(c.n, std::cos(angle), std::sin(angle), a.data());
    EXPECT_EQ(HashBits(a), c.hash) << std::hex << "0x" << HashBits(a);

    // Each kernel set on its own (the public routine ran only the one this processor picks):
    // the same bits.
    const KernelSet* sets[] = {&kBaselineKernels, &kAvx2Kernels};
    for (const KernelSet* set : sets) {
      if (set == &kAvx2Kernels && !Avx2KernelsAvailable()) continue;
      SCOPED_TRACE(set->name);
      std::vector<double> b = input;
      set->Named(c.name)(c.n, std::cos(angle), std::sin(angle), b.data());
      EXPECT_EQ(HashBits(b), c.hash) << std::hex << "0x" << HashBits(b);
    }
  }
}

// Entries that are not finite, signed zeros and sums that overflow. The transforms make NaNs of
// infinities (inf - inf, inf * 0) and carry NaN entries along; where two different NaNs meet,
// the kernel sets' instructions would pick different ones (other signs and payloads), so every
// NaN output is the processor's default NaN. Every other output bit, signed zeros and
// infinities included, follows from the lanes' IEEE operations and is the same in every set.
// The rows plant their values into fixed-seed random entries in [-1, 1) (as the pinned table
// makes them), into zeros, or fill the array with huge finite values; the sizes reach the tiled
// bit reversals (from 256 doubles in the AVX2 set, 8192 in the baseline) and the depth-first
// stages (above 4096).
const KernelSet kPublicRoutines = {"public", DctI, DctIII, RealDft, ComplexDft};

struct TransformRoutine {
  const char* name;
  int minN;
  int extraEntries;
  double angleNumerator;  // as in MatchesLongDoubleDefiningSums
  double angleDenom;
};
constexpr TransformRoutine kTransformRoutines[] = {
    {"DctI", 2, 1, 1, 1},
    {"DctIII", 2, 0, 1, 2},
    {"RealDft", 2, 0, 1, 1},
    {"ComplexDft", 4, 0, 2, 1},
};
constexpr int kNonFiniteSizes[] = {4, 16, 128, 1024, 16384};

enum class Background {
  kRandom,
  kZeros,
  kNegativeZeros,
  kHuge,       // 3/4 of the largest double everywhere: the first output overflows too
  kHugePairs,  // a quarter of it in pairs of signs (+ + - - ...): some outputs overflow
};

// What every output, or one at least, must be.
enum class Outputs {
  kSomeNaN,
  kSomeNotFinite,
  kAllZero,
  kAny,  // depends on the size
};

struct NonFiniteCase {
  const char* name;
  Background background;
  // (index, value); a negative index counts from the end, -1 being the last entry.
  std::vector<std::pair<int, double>> planted;
  Outputs outputs;
  // FNV-1a over the outputs of all four routines at all sizes, in the order of the test below,
  // each NaN folded in as the bits of std::numeric_limits<double>::quiet_NaN() (its own bits
  // are the processor's and are checked above); taken from these routines when both kernel
  // sets agreed on every bit.
  uint64_t hash;
};

std::vector<NonFiniteCase> NonFiniteCases() {
  const double inf = std::numeric_limits<double>::infinity();
  const double nanWithPayload = std::bit_cast<double>(uint64_t{0x7ff8000000012345});
  const double negativeNaN = std::bit_cast<double>(uint64_t{0xfff8000000000abc});
  return {
      {"+inf at entry 1",
       Background::kRandom,
       {{1, inf}},
       Outputs::kSomeNotFinite,
       0xd0ea0554826dd11cULL},
      {"-inf at the last entry",
       Background::kRandom,
       {{-1, -inf}},
       Outputs::kSomeNotFinite,
       0xb334da7e95cd6a39ULL},
      {"+inf and -inf",
       Background::kRandom,
       {{0, inf}, {-1, -inf}},
       Outputs::kSomeNaN,
       0x9f0ba8ddb0c1c400ULL},
      {"NaN with payload 0x12345",
       Background::kRandom,
       {{2, nanWithPayload}},
       Outputs::kSomeNaN,
       0xa7814e7a17ae6daaULL},
      {"negative NaN beside +inf: meets the default NaN",
       Background::kRandom,
       {{1, negativeNaN}, {2, inf}},
       Outputs::kSomeNaN,
       0xac0015004c9e7bb8ULL},
      {"two NaNs of different signs and payloads",
       Background::kRandom,
       {{0, nanWithPayload}, {-1, negativeNaN}},
       Outputs::kSomeNaN,
       0xac362b4dd4ad6920ULL},
      {"-0 at two entries among +0",
       Background::kZeros,
       {{1, -0.0}, {-1, -0.0}},
       Outputs::kAllZero,
       0xf792676cf40107c5ULL},
      {"-0 everywhere", Background::kNegativeZeros, {}, Outputs::kAllZero, 0x14310282051e28c5ULL},
      {"3/4 of the largest double everywhere",
       Background::kHuge,
       {},
       Outputs::kSomeNotFinite,
       0xc35f2b00ff3056f4ULL},
      {"a quarter of the largest double in pairs of signs",
       Background::kHugePairs,
       {},
       Outputs::kAny,
       0x5619ad25b4988ae6ULL},
  };
}

std::vector<double> NonFiniteInput(const NonFiniteCase& c, int count) {
  constexpr double kLargest = std::numeric_limits<double>::max();
  std::vector<double> a(count);
  uint64_t state = 0x51ed2701u + static_cast<uint64_t>(count);
  for (int i = 0; i < count; ++i) {
    switch (c.background) {
      case Background::kRandom:
        a[i] = static_cast<double>(SplitMix64(state) >> 11) * 0x1p-52 - 1;
        break;
      case Background::kZeros:
        a[i] = 0.0;
        break;
      case Background::kNegativeZeros:
        a[i] = -0.0;
        break;
      case Background::kHuge:
        a[i] = 0.75 * kLargest;
        break;
      case Background::kHugePairs:
        a[i] = (i % 4 < 2 ? 0.25 : -0.25) * kLargest;
        break;
    }
  }
  for (const auto& [index, value] : c.planted) a[index >= 0 ? index : count + index] = value;
  return a;
}

// The NaN that this processor makes of inf - inf, computed at run time (a compiler folding it
// might choose another).
uint64_t DefaultNaNBits() {
  volatile double inf = std::numeric_limits<double>::infinity();
  return std::bit_cast<uint64_t>(inf - inf);
}

// The outputs of every available kernel set and of the public routines: each NaN is exactly
// the default NaN; the row's outputs are as it says (NaN entries do reach the output, so the
// first check is not empty); finite entries leave finite outputs unless they are huge. The
// pairs row must keep reaching NaNs beside a finite first output (at n = 16: DctIII, RealDft,
// ComplexDft), made by overflow alone.
TEST(CosineTransformTest, NonFiniteEntriesLeaveTheDefaultNaN) {
  const uint64_t defaultNaN = DefaultNaNBits();
  const KernelSet* sets[] = {&kPublicRoutines, &kBaselineKernels, &kAvx2Kernels};
  for (const NonFiniteCase& c : NonFiniteCases()) {
    bool nonFiniteEntry = false;
    for (const auto& entry : c.planted) nonFiniteEntry |= !std::isfinite(entry.second);
    const bool huge = c.background == Background::kHuge || c.background == Background::kHugePairs;
    int nanBesideFiniteFirst = 0;
    for (const TransformRoutine& routine : kTransformRoutines) {
      for (int n : kNonFiniteSizes) {
        if (n < routine.minN) continue;
        const std::vector<double> input = NonFiniteInput(c, n + routine.extraEntries);
        const double angle = routine.angleNumerator * kPi / (routine.angleDenom * n);
        for (const KernelSet* set : sets) {
          if (set == &kAvx2Kernels && !Avx2KernelsAvailable()) continue;
          SCOPED_TRACE(testing::Message()
                       << c.name << ", " << routine.name << " n=" << n << ", " << set->name);
          std::vector<double> a = input;
          set->Named(routine.name)(n, std::cos(angle), std::sin(angle), a.data());
          int nans = 0;
          int otherNaNs = 0;  // NaNs with other bits than the default NaN
          int nonFinite = 0;
          int nonZero = 0;
          for (size_t i = 0; i < a.size(); ++i) {
            if (std::isnan(a[i])) {
              ++nans;
              if (std::bit_cast<uint64_t>(a[i]) != defaultNaN && ++otherNaNs == 1) {
                ADD_FAILURE() << "output " << i << " is the NaN 0x" << std::hex
                              << std::bit_cast<uint64_t>(a[i]);
              }
            }
            if (!std::isfinite(a[i])) ++nonFinite;
            if (a[i] != 0) ++nonZero;
          }
          EXPECT_EQ(otherNaNs, 0);
          switch (c.outputs) {
            case Outputs::kSomeNaN:
              EXPECT_GT(nans, 0) << "no NaN reached the output";
              break;
            case Outputs::kSomeNotFinite:
              EXPECT_GT(nonFinite, 0);
              break;
            case Outputs::kAllZero:
              EXPECT_EQ(nonZero, 0) << "zeros transformed into something else";
              break;
            case Outputs::kAny:
              break;
          }
          if (!nonFiniteEntry && !huge) {
            EXPECT_EQ(nonFinite, 0);
          }
          if (nans > 0 && std::isfinite(a[0])) ++nanBesideFiniteFirst;
        }
      }
    }
    if (c.background == Background::kHugePairs) {
      EXPECT_GT(nanBesideFiniteFirst, 0) << c.name << ": no NaN beside a finite first output";
    }
  }
}

// The same rows pinned bit for bit: the public routines' outputs against the row's hash, and
// each kernel set's outputs against the public routines', every bit (NaNs, signed zeros and the
// infinities' signs included). Without the AVX2 set (a processor without it, or a build for
// Windows or another architecture, which has the baseline set alone) the hash still holds the
// baseline set to the bits that both sets gave where both ran.
TEST(CosineTransformTest, NonFiniteOutputsArePinnedBitForBit) {
  const uint64_t quietNaN = std::bit_cast<uint64_t>(std::numeric_limits<double>::quiet_NaN());
  const KernelSet* sets[] = {&kBaselineKernels, &kAvx2Kernels};
  for (const NonFiniteCase& c : NonFiniteCases()) {
    uint64_t hash = 0xcbf29ce484222325ULL;
    for (const TransformRoutine& routine : kTransformRoutines) {
      for (int n : kNonFiniteSizes) {
        if (n < routine.minN) continue;
        SCOPED_TRACE(testing::Message() << c.name << ", " << routine.name << " n=" << n);
        const std::vector<double> input = NonFiniteInput(c, n + routine.extraEntries);
        const double angle = routine.angleNumerator * kPi / (routine.angleDenom * n);
        std::vector<double> expected = input;
        kPublicRoutines.Named(routine.name)(n, std::cos(angle), std::sin(angle), expected.data());
        for (double x : expected) {
          const uint64_t bits = std::isnan(x) ? quietNaN : std::bit_cast<uint64_t>(x);
          for (int byte = 0; byte < 8; ++byte) {
            hash ^= (bits >> (8 * byte)) & 0xff;
            hash *= 0x100000001b3ULL;
          }
        }
        for (const KernelSet* set : sets) {
          if (set == &kAvx2Kernels && !Avx2KernelsAvailable()) continue;
          SCOPED_TRACE(set->name);
          std::vector<double> a = input;
          set->Named(routine.name)(n, std::cos(angle), std::sin(angle), a.data());
          int differing = 0;
          for (size_t i = 0; i < a.size(); ++i) {
            if (std::bit_cast<uint64_t>(a[i]) != std::bit_cast<uint64_t>(expected[i]) &&
                ++differing == 1) {
              ADD_FAILURE() << "output " << i << ": 0x" << std::hex << std::bit_cast<uint64_t>(a[i])
                            << ", the public routine 0x" << std::bit_cast<uint64_t>(expected[i]);
            }
          }
          EXPECT_EQ(differing, 0) << "outputs differing from the public routine's";
        }
      }
    }
    EXPECT_EQ(hash, c.hash) << c.name << std::hex << ": 0x" << hash;
  }
}

}  // namespace
}  // namespace qv::numerics

// SPDX-License-Identifier: Apache-2.0
// Tests of the Clenshaw-Curtis weight table and the automatic integrator: node placement and
// order, evaluation counts, results and the error report, non-numbers and exceptions.
#include "numerics/integrator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

namespace qv::numerics {
namespace {

constexpr double kEps = std::numeric_limits<double>::epsilon();
constexpr double kPi = 3.14159265358979323846;
constexpr long double kPiL = 3.141592653589793238462643383279502884L;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// An integrand that records every abscissa and data pointer it is given and can be told to
// return NaN or to throw at a given call (counted from 1; 0 = never).
class Recorder final : public IntegratorFunction {
 public:
  explicit Recorder(std::function<double(double)> function) : f(std::move(function)) {}

  double Evaluate(double x, void* data) override {
    xs.push_back(x);
    dataSeen.push_back(data);
    const int call = static_cast<int>(xs.size());
    if (call == throwAtCall) throw std::runtime_error("integrand failed");
    if (call == nanAtCall) return kNaN;
    return f(x);
  }

  std::function<double(double)> f;
  std::vector<double> xs;
  std::vector<void*> dataSeen;
  int nanAtCall = 0;
  int throwAtCall = 0;
};

double Runge(double x) { return 1 / (1 + 25 * x * x); }

// Weight of node k of the classical Clenshaw-Curtis rule with N intervals on [-1, 1] (nodes
// -cos(k pi / N)), from the closed form
//   w_k = (c_k / N) (1 - sum_{j=1}^{N/2} b_j cos(2 j k pi / N) / (4 j^2 - 1)),
// c_0 = c_N = 1, c_k = 2 otherwise, b_{N/2} = 1, b_j = 2 otherwise (Davis and Rabinowitz,
// Methods of Numerical Integration, 2nd ed. 1984, 2.5.5), in long double with cosl: a reference
// that shares nothing with the table builder.
long double ClassicalWeight(int N, int k) {
  long double sum = 0;
  for (int j = 1; j <= N / 2; ++j) {
    const long double bj = (2 * j == N) ? 1 : 2;
    sum += bj * std::cos(2 * j * k * kPiL / N) / (4.0L * j * j - 1);
  }
  const long double ck = (k == 0 || k == N) ? 1 : 2;
  return ck / N * (1 - sum);
}

// The classical rule with N intervals on [a, b], nodes and weights in long double.
long double ClassicalRule(const std::function<double(double)>& f, double a, double b, int N) {
  const long double mid = 0.5L * (static_cast<long double>(a) + b);
  const long double half = 0.5L * (static_cast<long double>(b) - a);
  long double sum = 0;
  for (int k = 0; k <= N; ++k) {
    const double x = static_cast<double>(mid - half * std::cos(k * kPiL / N));
    sum += ClassicalWeight(N, k) * f(x);
  }
  return half * sum;
}

// The report on convergence, |b - a| * eps * eref, with eref = half the sum of the magnitudes of
// the first five samples, the ends halved, at the closed-form nodes
// a, b, a + x, b - x, (a + b)/2 with x = (b - a)/2 * (1 - cos(pi/4)).
double ConvergedReport(const std::function<double(double)>& f, double a, double b, double eps) {
  const double x = 0.5 * (b - a) * (1 - std::cos(kPi / 4));
  const double eref = 0.5 * (std::fabs(f(a)) / 2 + std::fabs(f(b)) / 2 + std::fabs(f(a + x)) +
                             std::fabs(f(b - x)) + std::fabs(f(0.5 * (a + b))));
  return std::fabs(b - a) * eps * eref;
}

// The error report after the 33-point rule fails: -|b - a| * 10 * 8 * |I33 - I17|, with the
// rules' sums I = rule / (b - a), that is -80 |Q33 - Q17| for the rules' integrals Q.
double FailureReport(long double q33, long double q17) {
  return static_cast<double>(-80 * std::fabs(q33 - q17));
}

// Both tables' shared blocks: start index of level l = 2, 4, 8, 16.
struct Block {
  int l;
  int start;
};
constexpr Block kBlocks[] = {{2, 100}, {4, 96}, {8, 90}, {16, 80}};

// Entries of a fresh table that follow from the closed forms: the half-angle values
// 1 - cos(pi/(2l)) (cosl) and the 5-point weights 1/15, 2/5, 4/15 (from the moments by hand).
TEST(WeightTableTest, FreshTableEntries) {
  Recorder never([](double) { return 0.0; });
  IntegratorWorkspace ws(&never);
  EXPECT_EQ(ws.top, 100);
  EXPECT_EQ(ws.function, &never);
  struct Case {
    const char* name;
    int index;
    double expected;
  };
  const Case cases[] = {
      {"W[100] = 1 - cos(pi/4)", 100, static_cast<double>(1 - std::cos(kPiL / 4))},
      {"W[99] = 1/15", 99, 1.0 / 15},
      {"W[98] = 2/5", 98, 2.0 / 5},
      {"W[97] = 4/15", 97, 4.0 / 15},
      {"W[96] = 1 - cos(pi/8)", 96, static_cast<double>(1 - std::cos(kPiL / 8))},
      {"W[90] = 1 - cos(pi/16)", 90, static_cast<double>(1 - std::cos(kPiL / 16))},
      {"W[80] = 1 - cos(pi/32)", 80, static_cast<double>(1 - std::cos(kPiL / 32))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(ws.weights[c.index], c.expected, 4 * kEps * c.expected);
  }
  for (int i = ws.top + 1; i < kTableLength; ++i) EXPECT_EQ(ws.weights[i], 0) << "entry " << i;
}

// Every weight of every block against the classical closed form, in the storage order that
// the integration relies on (ends, midpoint, then the node pairs level by level), and the rule
// of the constant: end weight + midpoint weight + twice the pair weights = 1.
TEST(WeightTableTest, BlocksHoldClassicalWeightsInStorageOrder) {
  double W[kTableTop + 1];
  BuildWeightTable(kTableTop, W);
  for (const Block& block : kBlocks) {
    SCOPED_TRACE(testing::Message() << "level " << block.l);
    const int N = 2 * block.l;
    // Angle indices j (node angle j pi / N) in storage order below the block's first entry.
    std::vector<int> order = {0, block.l};
    for (int m = block.l / 2; m >= 1; m /= 2) {
      for (int j = m; j <= block.l - m; j += 2 * m) order.push_back(j);
    }
    ASSERT_EQ(static_cast<int>(order.size()), block.l + 1);
    double sum = 0;
    for (size_t i = 0; i < order.size(); ++i) {
      const int j = order[i];
      // Index 0 weights the end half-sum (f(a) + f(b))/2: the full end weight. The midpoint
      // and the pairs f(a + x) + f(b - x) take half a classical weight, as does everything
      // once the factor (b - a) replaces the classical (b - a)/2.
      const long double expected = (j == 0) ? ClassicalWeight(N, 0) : ClassicalWeight(N, j) / 2;
      const double got = W[block.start - 1 - static_cast<int>(i)];
      EXPECT_NEAR(got, static_cast<double>(expected), 4 * kEps * 0.5)
          << "angle index " << j << " at W[" << block.start - 1 - static_cast<int>(i) << "]";
      sum += (j == 0 || j == block.l) ? got : 2 * got;
    }
    EXPECT_NEAR(sum, 1.0, 8 * kEps);
  }
}

// x^2 on [0, 1]: the five-point rule and the first refinement are exact to rounding, so the
// integration ends after 9 samples, taken in a fixed order at the Chebyshev points
// (1 -+ cos(j pi / 8)) / 2 (closed forms via std::cos); the data pointer reaches every call.
TEST(IntegratorTest, SquareSamplesNineNodesInOrder) {
  Recorder square([](double x) { return x * x; });
  IntegratorWorkspace ws(&square);
  int token = 0;
  double err = 0;
  const double result = ws.Integrate(&token, 0, 1, 1e-8, &err);
  const double c4 = std::cos(kPi / 4);
  const double c8 = std::cos(kPi / 8);
  const double c38 = std::cos(3 * kPi / 8);
  const std::vector<double> expected = {0,
                                        1,
                                        (1 - c4) / 2,
                                        (1 + c4) / 2,
                                        0.5,
                                        (1 - c8) / 2,
                                        (1 + c8) / 2,
                                        (1 - c38) / 2,
                                        (1 + c38) / 2};
  ASSERT_EQ(square.xs.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_NEAR(square.xs[i], expected[i], 2 * kEps) << "sample " << i;
    EXPECT_EQ(square.dataSeen[i], &token) << "sample " << i;
  }
  EXPECT_NEAR(result, 1.0 / 3, 2 * kEps);
  // eref = (0/2 + 1/4 + 1/2 + ((1 - c4)^2 + (1 + c4)^2)/4) / 2 = (1/4 + 1/2 + 3/4) / 2 = 0.75.
  EXPECT_NEAR(err, 0.75e-8, 4 * kEps * 0.75e-8);
}

// All 33 nodes of a failing integration, for a few intervals (reversed included): the five
// first, then l new pairs per refinement at the angles (2j - 1) pi / (4l) halfway between the
// old ones, l = 2, 4, 8, left node first. Expected positions from std::cos; the recurrence
// that places them may drift by a few ulps of the interval.
TEST(IntegratorTest, RefinementsSampleChebyshevPointsInOrder) {
  struct Case {
    const char* name;
    double a, b;
  };
  const Case cases[] = {{"[0, 1]", 0, 1}, {"[-1, 1]", -1, 1}, {"[7, 2]", 7, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A kink at an irrational position defeats every rule, so all 33 samples are taken.
    const double kink = c.a + (c.b - c.a) / std::sqrt(2.0);
    Recorder kinked([kink](double x) { return std::fabs(x - kink); });
    IntegratorWorkspace ws(&kinked);
    double err = 0;
    ws.Integrate(nullptr, c.a, c.b, 1e-8, &err);
    EXPECT_LT(err, 0);
    const double ba = 0.5 * (c.b - c.a);
    auto left = [&](double angle) { return c.a + ba * (1 - std::cos(angle)); };
    auto right = [&](double angle) { return c.b - ba * (1 - std::cos(angle)); };
    std::vector<double> expected = {c.a, c.b, left(kPi / 4), right(kPi / 4), c.a + ba};
    for (int l = 2; l <= 8; l *= 2) {
      for (int j = 1; j <= l; ++j) {
        const double angle = (2 * j - 1) * kPi / (4 * l);
        expected.push_back(left(angle));
        expected.push_back(right(angle));
      }
    }
    ASSERT_EQ(kinked.xs.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
      EXPECT_NEAR(kinked.xs[i], expected[i], 4 * kEps * std::fabs(c.b - c.a)) << "sample " << i;
    }
  }
}

// Results, evaluation counts and error reports. References: closed-form integrals; the
// converged report |b - a| * eps * eref with eref = half the sum of the first five samples'
// magnitudes (ends halved), evaluated by hand; the failure report from the classical 17- and
// 33-point rules in long double (ClassicalRule).
TEST(IntegratorTest, ResultsCountsAndErrorReports) {
  auto square = [](double x) { return x * x; };
  auto one = [](double) { return 1.0; };
  auto three = [](double) { return 3.0; };
  auto sine = [](double x) { return std::sin(kPi * x); };
  auto kink = [](double x) { return std::fabs(x - 0.3); };
  auto exponential = [](double x) { return std::exp(x); };
  auto root = [](double x) { return std::sqrt(1 + x); };
  // sin(pi x) at 0, 1, (1 -+ cos(pi/4))/2, 1/2: 0, 0, s, s, 1.
  const double sineEref = 0.5 * (1 + 2 * std::sin(kPi * (1 - std::cos(kPi / 4)) / 2));
  const long double runge33 = ClassicalRule(Runge, -1, 1, 32);
  const long double runge17 = ClassicalRule(Runge, -1, 1, 16);
  const long double kink33 = ClassicalRule(kink, 0, 1, 32);
  const long double kink17 = ClassicalRule(kink, 0, 1, 16);
  struct Case {
    const char* name;
    std::function<double(double)> f;
    double a, b, eps;
    size_t evaluations;
    double result, resultTolerance;
    double err, errTolerance;
  };
  const Case cases[] = {
      {"x^2 on [0, 1]: eref 0.75", square, 0, 1, 1e-8, 9, 1.0 / 3, 2 * kEps, 7.5e-9,
       4 * kEps * 7.5e-9},
      {"x^2 on [1, 0]: sign of the result only", square, 1, 0, 1e-8, 9, -1.0 / 3, 2 * kEps, 7.5e-9,
       4 * kEps * 7.5e-9},
      {"3 on [2, 5]: eref 6, err 3 * 1e-8 * 6", three, 2, 5, 1e-8, 9, 9, 8 * kEps, 1.8e-7,
       4 * kEps * 1.8e-7},
      // For f = 1 the 9-point sum repeats the 5-point sum bit for bit (the rounded weights
      // happen to add up to exactly 1), so even a zero tolerance is met. Not so for every
      // constant: for 3 the two sums round apart by an ulp and it takes 17 samples.
      {"1 on [2, 5] with eps = 0: the change is exactly 0", one, 2, 5, 0, 9, 3, 0, 0, 0},
      {"a = b: empty interval", square, 0.7, 0.7, 1e-8, 9, 0, 0, 0, 0},
      {"sin(pi x) on [0, 1]: 2/pi", sine, 0, 1, 1e-8, 17, 2 / kPi, 1e-13, 1e-8 * sineEref,
       8 * kEps * 1e-8},
      // Rows decided by the sample-sum measure |T - 2 Tprev| * (1/16, 1/64, 1/256), not by the
      // change of the rule: after 9 samples it is at 0.8 of its bound for sqrt and at 1.8 for
      // exp, while the change of the rule is well inside its own bound in both.
      {"sqrt(1 + x) on [0, 1], eps 6e-9: sample sums inside their bound", root, 0, 1, 6e-9, 9,
       (2 * std::sqrt(8.0) - 2) / 3, 1e-10, ConvergedReport(root, 0, 1, 6e-9), 8 * kEps * 1e-8},
      {"exp(x) on [0, 1], eps 1e-10: sample sums outside their bound", exponential, 0, 1, 1e-10, 17,
       std::exp(1.0) - 1, 4 * kEps, ConvergedReport(exponential, 0, 1, 1e-10), 8 * kEps * 1e-10},
      {"1/(1 + 25x^2) on [-1, 1]: fails, the 33-point rule is returned", Runge, -1, 1, 1e-8, 33,
       static_cast<double>(runge33), 4 * kEps, FailureReport(runge33, runge17), 1e-12},
      {"|x - 0.3| on [0, 1]: fails", kink, 0, 1, 1e-8, 33, static_cast<double>(kink33), 4 * kEps,
       FailureReport(kink33, kink17), 1e-14},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Recorder f(c.f);
    IntegratorWorkspace ws(&f);
    double err = kNaN;
    const double result = ws.Integrate(nullptr, c.a, c.b, c.eps, &err);
    EXPECT_EQ(f.xs.size(), c.evaluations);
    EXPECT_NEAR(result, c.result, c.resultTolerance);
    EXPECT_NEAR(err, c.err, c.errTolerance);
    EXPECT_EQ(std::signbit(err), std::signbit(c.err)) << "err " << err;
  }
}

// The edges of the tolerance, eps = 0, a tiny eps, 1e-12, 1 and 3, on a constant, a
// polynomial of degree 5 (integrated exactly by every rule, the 5-point one included) and
// exp(x). eps = 0 asks for exact agreement of the rules and of their sample sums, which
// rounding denies all three: each takes 33 samples and is reported as failed, with an err of
// rounding size and a result accurate to rounding. 1e-300 is no different. From eps = 1 on no
// digit is asked for and 9 samples, the fewest there are, suffice. References: the closed-form
// integrals; the 9-point rule in long double (ClassicalRule, N = 8) for exp after 9 samples;
// the converged report from ConvergedReport. A failure's |err| = 80 |I33 - I17| is bounded by
// 80 times a few ulps of the integral.
TEST(IntegratorTest, ToleranceAtItsEdges) {
  auto tenth = [](double) { return 0.1; };
  auto quintic = [](double x) { return x * x * x * x * x; };
  auto exponential = [](double x) { return std::exp(x); };
  const double e1 = std::exp(1.0) - 1;
  const double exp9 = static_cast<double>(ClassicalRule(exponential, 0, 1, 8));
  struct Case {
    const char* name;
    std::function<double(double)> f;
    double eps;
    size_t evaluations;
    bool failed;
    double result;
  };
  const Case cases[] = {
      // 0.1: the rules' sums round apart by an ulp of 0.1 (the 1 of the table above does not).
      {"0.1, eps 0", tenth, 0, 33, true, 0.1},
      {"0.1, eps 1e-300", tenth, 1e-300, 33, true, 0.1},
      {"0.1, eps 1e-12", tenth, 1e-12, 9, false, 0.1},
      {"0.1, eps 1", tenth, 1, 9, false, 0.1},
      {"0.1, eps 3: the fewest samples, not more", tenth, 3, 9, false, 0.1},
      // x^5: the rules agree exactly, the sample sums do not.
      {"x^5, eps 0", quintic, 0, 33, true, 1.0 / 6},
      {"x^5, eps 1e-300", quintic, 1e-300, 33, true, 1.0 / 6},
      {"x^5, eps 1e-12", quintic, 1e-12, 9, false, 1.0 / 6},
      {"x^5, eps 1", quintic, 1, 9, false, 1.0 / 6},
      {"x^5, eps 3", quintic, 3, 9, false, 1.0 / 6},
      {"exp, eps 0", exponential, 0, 33, true, e1},
      {"exp, eps 1e-300", exponential, 1e-300, 33, true, e1},
      {"exp, eps 1e-12", exponential, 1e-12, 17, false, e1},
      {"exp, eps 1: the 9-point rule", exponential, 1, 9, false, exp9},
      {"exp, eps 3: the 9-point rule", exponential, 3, 9, false, exp9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Recorder f(c.f);
    IntegratorWorkspace ws(&f);
    double err = kNaN;
    const double result = ws.Integrate(nullptr, 0, 1, c.eps, &err);
    EXPECT_EQ(f.xs.size(), c.evaluations);
    EXPECT_NEAR(result, c.result, 4 * kEps * std::fabs(c.result));
    if (c.failed) {
      EXPECT_LT(err, 0);
      EXPECT_GE(err, -80 * 4 * kEps * std::fabs(c.result)) << "not of rounding size";
    } else {
      const double report = ConvergedReport(c.f, 0, 1, c.eps);
      EXPECT_NEAR(err, report, 8 * kEps * report);
    }
  }
}

// The Runge function against its exact integral 2 atan(5) / 5: the 33-point rule is within
// about 4e-6 but the rules still disagree by about 2e-3, reported as err of about -0.18.
TEST(IntegratorTest, RungeFunctionIsAccurateButReportedAsFailure) {
  Recorder f(Runge);
  IntegratorWorkspace ws(&f);
  double err = 0;
  const double result = ws.Integrate(nullptr, -1, 1, 1e-8, &err);
  EXPECT_NEAR(result, 2 * std::atan(5.0) / 5, 4.5e-6);
  EXPECT_NEAR(err, -0.18, 0.01);
}

// With the first five samples all 0 the reference magnitude and so both tolerances are 0,
// whatever eps is: only exact agreement could converge. The integrand is 1 everywhere except
// at those five nodes (recognised exactly through the table's 1 - cos(pi/4)). Expected figures:
// the classical rules summed over the nodes where the integrand is 1.
TEST(IntegratorTest, ZeroFirstSamplesMeanZeroTolerance) {
  Recorder f(nullptr);
  IntegratorWorkspace ws(&f);
  const double offset = 0.5 * ws.weights[100];
  f.f = [offset](double x) {
    return (x == 0 || x == 1 || x == 0.5 || x == offset || x == 1 - offset) ? 0.0 : 1.0;
  };
  double err = 0;
  const double result = ws.Integrate(nullptr, 0, 1, 1.0, &err);
  EXPECT_EQ(f.xs.size(), 33u);
  // Zeros at angle indices 0, N/4, N/2, 3N/4, N of the N-interval rule.
  auto rule = [](int N) {
    long double sum = 0;
    for (int k = 0; k <= N; ++k) {
      if (k % (N / 4) != 0) sum += ClassicalWeight(N, k);
    }
    return sum / 2;
  };
  EXPECT_NEAR(result, static_cast<double>(rule(32)), 4 * kEps);
  EXPECT_NEAR(err, FailureReport(rule(32), rule(16)), 1e-12);
  EXPECT_LT(err, 0);
}

// A sample that is not a number ends the integration in the refinement where it first enters
// (9, 17 or 33 samples, as for the comparisons with a NaN) and is reported as failure with
// err = -infinity. The Runge function would otherwise take all 33 samples.
TEST(IntegratorTest, NotANumberSampleIsReportedAsFailure) {
  struct Case {
    const char* name;
    int nanAtCall;
    size_t evaluations;
  };
  const Case cases[] = {
      {"f(a), first sample", 1, 9},
      {"f(a + x), third sample", 3, 9},
      {"midpoint, fifth sample", 5, 9},
      {"first node of the first refinement", 6, 9},
      {"last node of the first refinement", 9, 9},
      {"first node of the second refinement", 10, 17},
      {"right node of the second refinement", 13, 17},
      {"first node of the third refinement", 18, 33},
      {"last sample", 33, 33},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Recorder f(Runge);
    f.nanAtCall = c.nanAtCall;
    IntegratorWorkspace ws(&f);
    double err = 0;
    const double result = ws.Integrate(nullptr, -1, 1, 1e-8, &err);
    EXPECT_EQ(f.xs.size(), c.evaluations);
    EXPECT_TRUE(std::isnan(result)) << result;
    EXPECT_EQ(err, -std::numeric_limits<double>::infinity());
  }
}

// A result that is not finite is a failure (err = -infinity) like a NaN one, whatever the
// tolerance; a negative or NaN eps is taken as 0, so err is never NaN, a converged err is never
// negative (not even -0.0) and a failed one is strictly negative. References: the closed forms
// (f(0) is infinite for the two end singularities, so every rule is); 3 on [2, 5] converges
// with eps = 0 after 17 samples (see the table above) with err = 3 * 0 * 6 = +0.
TEST(IntegratorTest, NonFiniteResultsAndBadTolerancesAreReportedSoundly) {
  const double inf = std::numeric_limits<double>::infinity();
  auto inverseRoot = [](double x) { return 1 / std::sqrt(x); };
  auto logarithm = [](double x) { return std::log(x); };
  auto three = [](double) { return 3.0; };
  auto huge = [](double) { return std::numeric_limits<double>::max(); };
  struct Case {
    const char* name;
    std::function<double(double)> f;
    double eps;
    double result;  // expected; NaN: any non-finite value
    bool failed;
  };
  const Case cases[] = {
      {"1/sqrt(x) on [0, 1]", inverseRoot, 1e-8, inf, true},
      {"1/sqrt(x) on [0, 1], eps = 0", inverseRoot, 0, inf, true},
      {"log x on [0, 1]", logarithm, 1e-8, -inf, true},
      {"log x on [0, 1], eps = -1", logarithm, -1, -inf, true},
      {"the largest double on [2, 5]: the result overflows", huge, 1e-8, inf, true},
      {"3 on [2, 5], eps = -1e-8: taken as 0", three, -1e-8, 9, false},
      {"3 on [2, 5], eps = NaN: taken as 0", three, kNaN, 9, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Recorder f(c.f);
    IntegratorWorkspace ws(&f);
    double err = kNaN;
    const bool unitInterval = c.result != 9;
    const double result =
        ws.Integrate(nullptr, unitInterval ? 0 : 2, unitInterval ? 1 : 5, c.eps, &err);
    if (std::isfinite(c.result)) {
      EXPECT_NEAR(result, c.result, 8 * kEps);
    } else {
      EXPECT_EQ(result, c.result);
    }
    EXPECT_FALSE(std::isnan(err));
    if (c.failed) {
      EXPECT_EQ(err, -inf);
    } else {
      EXPECT_EQ(err, 0.0);
      EXPECT_FALSE(std::signbit(err)) << "not -0.0";
    }
  }
}

// An exception from the integrand passes through unchanged, part-way through a refinement; the
// same workspace then integrates exactly as a fresh one, and neither the integrations nor the
// exception touched the table outside its scratch entries W[0..16].
TEST(IntegratorTest, ExceptionPassesThroughAndWorkspaceStaysUsable) {
  Recorder fresh(Runge);
  IntegratorWorkspace freshWs(&fresh);
  const std::vector<double> table(freshWs.weights, freshWs.weights + kTableLength);
  double freshErr = 0;
  const double freshResult = freshWs.Integrate(nullptr, -1, 1, 1e-8, &freshErr);

  Recorder f(Runge);
  f.throwAtCall = 20;
  IntegratorWorkspace ws(&f);
  double err = 0;
  EXPECT_THROW(ws.Integrate(nullptr, -1, 1, 1e-8, &err), std::runtime_error);
  EXPECT_EQ(f.xs.size(), 20u);

  f.throwAtCall = 0;
  f.xs.clear();
  const double result = ws.Integrate(nullptr, -1, 1, 1e-8, &err);
  EXPECT_EQ(f.xs.size(), 33u);
  EXPECT_EQ(result, freshResult);
  EXPECT_EQ(err, freshErr);
  for (int i = 17; i < kTableLength; ++i) {
    EXPECT_EQ(ws.weights[i], table[i]) << "entry " << i;
    EXPECT_EQ(freshWs.weights[i], table[i]) << "entry " << i;
  }
}

// Every workspace reads one table, the same bits as a table built by hand, and workspaces on
// several threads at once integrate exactly as one alone does (each keeps its sample sums on
// its own stack, so none can disturb another's).
TEST(IntegratorTest, WorkspacesShareOneTableAndIntegrateConcurrently) {
  double W[kTableLength] = {};
  BuildWeightTable(kTableTop, W);
  Recorder never([](double) { return 0.0; });
  IntegratorWorkspace first(&never);
  IntegratorWorkspace second(&never);
  EXPECT_EQ(first.weights, second.weights);
  for (int i = 17; i <= kTableTop; ++i) EXPECT_EQ(first.weights[i], W[i]) << "entry " << i;

  struct Counted final : IntegratorFunction {
    double Evaluate(double x, void*) override { return Runge(x); }
  };
  Counted alone;
  double aloneErr = 0;
  const double aloneResult = IntegratorWorkspace(&alone).Integrate(nullptr, -1, 1, 1e-8, &aloneErr);
  constexpr int kThreads = 4;
  constexpr int kRounds = 2000;
  int mismatches[kThreads] = {};
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      Counted f;
      for (int round = 0; round < kRounds; ++round) {
        IntegratorWorkspace ws(&f);
        double err = 0;
        const double result = ws.Integrate(nullptr, -1, 1, 1e-8, &err);
        if (result != aloneResult || err != aloneErr) ++mismatches[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

// Results and error reports pinned bit for bit (hex literals from the integrator as first
// written), so that work on its speed cannot move a single bit; the integrands use only
// arithmetic, so the values hold for any build without contracted multiply-adds. The weight
// table is pinned beside them by the FNV-1a hash of the bit patterns of W[17..100].
double PinSquare(double x) { return x * x; }
double PinRunge(double x) { return 1 / (1 + 25 * x * x); }
double PinKink(double x) { return std::fabs(x - 0.3); }
double PinQuintic(double x) { return ((x * x) * (x * x)) * x - 2 * x + 0.25; }
double PinReciprocal(double x) { return 1 / (2 + x); }

TEST(IntegratorTest, ResultsArePinnedBitForBit) {
  double W[kTableLength] = {};
  BuildWeightTable(kTableTop, W);
  uint64_t hash = 0xcbf29ce484222325ULL;
  for (int i = 17; i <= kTableTop; ++i) {
    uint64_t bits = 0;
    std::memcpy(&bits, &W[i], sizeof bits);
    for (int byte = 0; byte < 8; ++byte) {
      hash ^= (bits >> (8 * byte)) & 0xff;
      hash *= 0x100000001b3ULL;
    }
  }
  EXPECT_EQ(hash, 0x9a5e81eabfe385c7ULL) << "weight table";

  struct Case {
    const char* name;
    double (*f)(double);
    double a, b, eps;
    double result, err;
  };
  const Case cases[] = {
      {"Square", PinSquare, 0, 1, 1e-08, 0x1.5555555555555p-2, 0x1.01b2b29a4692cp-27},
      {"Square", PinSquare, -1, 1, 0, 0x1.5555555555554p-1, 0x0p+0},
      {"Square", PinSquare, 7, 2, 1e-08, -0x1.beaaaaaaaaaacp+6, 0x1.39bbe3707d40ap-19},
      {"Square", PinSquare, 0, 5, 0.001, 0x1.4d55555555556p+5, 0x1.8p-4},
      {"Runge", PinRunge, 0, 1, 1e-08, 0x1.1945c10eaa10ap-2, 0x1.d35aa257642ffp-28},
      {"Runge", PinRunge, -1, 1, 0, 0x1.19464251f19b2p-1, -0x1.673a492c3c4cp-3},
      {"Runge", PinRunge, 7, 2, 1e-08, -0x1.d1fe62a9539e4p-7, 0x1.77f0a4b88cfa8p-32},
      {"Runge", PinRunge, 0, 5, 0.001, 0x1.3982f437ed21ap-2, 0x1.7b4e248286576p-10},
      {"Kink", PinKink, 0, 1, 1e-08, 0x1.28ee6d5c9705cp-2, -0x1.a886e02e6ecp-5},
      {"Kink", PinKink, -1, 1, 0, 0x1.16df1f19b1f4ep+0, -0x1.20dcb25af5b8p-2},
      {"Kink", PinKink, 7, 2, 1e-08, -0x1.5p+4, 0x1.c2f8b88dfb80dp-22},
      {"Kink", PinKink, 0, 5, 0.001, 0x1.630502becc37fp+3, 0x1.74bc6a7ef9db4p-6},
      {"Quintic", PinQuintic, 0, 1, 1e-08, -0x1.2aaaaaaaaaaabp-1, 0x1.853b3dc3afedap-27},
      {"Quintic", PinQuintic, -1, 1, 0, 0x1p-1, 0x0p+0},
      {"Quintic", PinQuintic, 7, 2, 1e-08, -0x1.3187000000001p+14, 0x1.06ddc7c6d38e9p-11},
      {"Quintic", PinQuintic, 0, 5, 0.001, 0x1.428d555555556p+11, 0x1.e978014f86b26p+2},
      {"Reciprocal", PinReciprocal, 0, 1, 1e-08, 0x1.9f323ecbf1ecp-2, 0x1.188bcce30c82ep-27},
      {"Reciprocal", PinReciprocal, -1, 1, 0, 0x1.193ea7aad030bp+0, -0x1.8bfp-36},
      {"Reciprocal", PinReciprocal, 7, 2, 1e-08, -0x1.9f323ecbf9842p-1, 0x1.1e5526864011p-26},
      {"Reciprocal", PinReciprocal, 0, 5, 0.001, 0x1.40b50b3c3f1d4p+0, 0x1.5e5ad9586014dp-9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.name << " on [" << c.a << ", " << c.b << "], eps " << c.eps);
    Recorder f(c.f);
    IntegratorWorkspace ws(&f);
    double err = 0;
    const double result = ws.Integrate(nullptr, c.a, c.b, c.eps, &err);
    EXPECT_EQ(result, c.result) << std::hexfloat << result;
    EXPECT_EQ(err, c.err) << std::hexfloat << err;
  }
}

}  // namespace
}  // namespace qv::numerics

// SPDX-License-Identifier: Apache-2.0
// Clenshaw-Curtis weight table and the automatic integration over nested Chebyshev grids.
#include "numerics/integrator.h"

#include <cassert>
#include <cmath>
#include <limits>

#include "numerics/cosine_transform.h"

namespace qv::numerics {

void BuildWeightTable(int L, double* W) {
  assert(W != nullptr && "BuildWeightTable needs a table");
  // On entry to level l: c = 2cos(pi/l), s1 = sin(pi/l), s2 = 1 - cos(pi/l). One half-angle
  // step per level takes them to pi/(2l): 2cos(t/2) = sqrt(2 + 2cos t),
  // sin(t/2) = sin t / (2cos(t/2)) and 1 - cos(t/2) = (1 - cos t) / (2 + 2cos(t/2)).
  double c = 0;
  double s1 = 1;
  double s2 = 1;
  double h = 0.5;  // half the interval length of the reference rule, halved per level
  int k = L;       // next free table index, written downward
  int l = 2;
  while (l < k - l - 1) {
    // Chebyshev moments of the level-l rule: h/(1 - 4j^2), the first and the last halved.
    W[0] = h / 2;
    for (int j = 1; j <= l; ++j) W[j] = h / (1 - 4 * j * j);
    W[l] /= 2;
    DctI(l, c / 2, s1, W);  // W[j] = weight of the node at angle j*pi/(2l), j = 0..l
    c = std::sqrt(2 + c);
    s1 /= c;
    s2 /= 2 + c;
    W[k] = s2;
    W[k - 1] = W[0];
    W[k - 2] = W[l];
    k -= 3;
    // The order in which ClenshawCurtis stores its sample sums: coarser levels first.
    for (int m = l / 2; m >= 1; m /= 2) {
      for (int j = m; j <= l - m; j += 2 * m) {
        W[k] = W[j];
        --k;
      }
    }
    h /= 2;
    l *= 2;
  }
}

namespace {

// Entries the integration writes below the first block: the sample sums, at most 2*8 + 1 for
// the three refinements a table of top 100 allows.
constexpr int kScratchLength = 17;

// ClenshawCurtis with the table W read only and its scratch entries in s instead of W[0..16]:
// s[i] is the sample sum weighted by W[blockStart - 1 - i].
void IntegrateOnTable(IntegratorFunction* function, void* data, double a, double b, double eps,
                      int L, const double* W, double* s, double* result, double* err) {
  assert(function != nullptr && W != nullptr && s != nullptr && result != nullptr &&
         err != nullptr && "ClenshawCurtis needs an integrand, a table and two outputs");
  // A negative tolerance asks for nothing sensible and a NaN one would pass
  // every test below; both are taken as 0, exact agreement.
  if (!(eps > 0)) eps = 0;
  const double ba = 0.5 * (b - a);
  // sw = 2(1 - cos(2t)) for the current node spacing t; it drives the second-difference
  // recurrence of the node offsets below.
  double sw = 2 * W[L];
  double x = ba * W[L];

  // The five-point rule; the order of the samples is part of the contract.
  const double fa = function->Evaluate(a, data);
  const double fb = function->Evaluate(b, data);
  const double fLeft = function->Evaluate(a + x, data);
  const double fRight = function->Evaluate(b - x, data);
  const double fMid = function->Evaluate(a + ba, data);
  const double p = fa / 2;
  const double q = fb / 2;
  // Reference magnitude for both tolerances, from these five samples only.
  const double eref =
      0.5 * (std::fabs(p) + std::fabs(fMid) + std::fabs(fLeft) + std::fabs(q) + std::fabs(fRight));
  s[0] = p + q;
  s[1] = fMid;
  s[2] = fLeft + fRight;
  double T = s[1] + s[2] + s[0];  // sum of all samples so far, the ends halved
  double I = s[1] * W[L - 2] + s[2] * W[L - 3] + s[0] * W[L - 1];  // rule without (b - a)

  const double erra = std::sqrt(eps) * eref;
  const double epsref = eps * eref;
  double fac = 0.25;
  int k = L - 5;  // the current block starts at k + 1
  int l = 2;
  double errest = 0;
  double ss = 0;
  for (;;) {
    const double Iprev = I;
    const double Tprev = T;
    // New nodes at x_j = ba*(1 - cos((2j - 1)t)), t = pi/(4l), j = 1..l. With y_j the step
    // x_{j+1} - x_j: y_0 = 0 (x_0 = x_1 by symmetry) and
    // y_j = y_{j-1} + (ba - x_j)*2(1 - cos(2t)).
    x = ba * W[k + 1];
    double y = 0;
    I = s[0] * W[k];
    for (int j = 1; j <= l; ++j) {
      x += y;
      y += (ba - x) * sw;
      const double fl = function->Evaluate(a + x, data);
      const double fr = function->Evaluate(b - x, data);
      const double v = fl + fr;
      T += v;
      I += s[j] * W[k - j];
      I += v * W[k - l - j];
      s[l + j] = v;
    }
    sw = 2 * W[k + 1];
    // Two error measures: the change of the rule, amplified, against sqrt(eps)*eref, and the
    // change of the sample mean (the new samples against the old ones) against eps*eref. The
    // tests are written so that a NaN ends the loop here.
    errest = 10 * l * std::fabs(I - Iprev);
    fac *= 0.25;
    ss = std::fabs(T - 2 * Tprev) * fac;
    l *= 2;
    k -= l + 2;
    if (!(errest > erra) && !(ss > epsref)) break;  // converged
    if (!(k > 4 * l)) break;                        // table exhausted
  }
  *result = I * (b - a);
  if (errest > erra || ss > epsref) {
    *err = -std::fabs(b - a) * errest;
    // Failure stays negative when the rule did not move and only the sample mean did.
    if (!(*err < 0)) *err = -std::numeric_limits<double>::denorm_min();
  } else {
    *err = std::fabs(b - a) * epsref;
  }
  // A result that is not finite (an infinite or NaN sample, or an overflow) is a failure,
  // whatever the comparisons above made of it; so is a report that is not a number (a tolerance
  // 0 * infinity, from samples too large to add up).
  if (!std::isfinite(*result) || std::isnan(*err)) *err = -std::numeric_limits<double>::infinity();
}

// The one table of every workspace, built on first use by whichever thread comes first (a
// function-local static is initialised exactly once, the others wait) and never written
// afterwards: each integration keeps its sample sums on its own stack. Built by
// BuildWeightTable, so it holds the same bits as any table built by hand; a trivially
// destructible aggregate, so nothing runs at load or unload of the library.
const double* SharedWeightTable() {
  struct Table {
    double w[kTableLength];
  };
  static const Table table = [] {
    Table t{};
    BuildWeightTable(kTableTop, t.w);
    return t;
  }();
  return table.w;
}

}  // namespace

void ClenshawCurtis(IntegratorFunction* function, void* data, double a, double b, double eps, int L,
                    double* W, double* result, double* err) {
  IntegrateOnTable(function, data, a, b, eps, L, W, W, result, err);
}

IntegratorWorkspace::IntegratorWorkspace(IntegratorFunction* integrand)
    : weights(SharedWeightTable()), top(kTableTop), function(integrand) {}

double IntegratorWorkspace::Integrate(void* data, double a, double b, double eps, double* err) {
  assert(top == kTableTop && "a workspace's table always has top 100");
  double scratch[kScratchLength];
  double result = 0;
  IntegrateOnTable(function, data, a, b, eps, top, weights, scratch, &result, err);
  return result;
}

}  // namespace qv::numerics

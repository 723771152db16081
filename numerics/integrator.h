// SPDX-License-Identifier: Apache-2.0
// Automatic Clenshaw-Curtis integrator with nested 5-, 9-, 17- and 33-point rules.
//
// Integrates a smooth function over a finite interval to a requested relative accuracy,
// doubling the number of Chebyshev points (every earlier sample reused) until two error measures
// fall below the tolerance or the 33-point rule has been used. It suits integrands that are
// smooth on the closed interval (the error falls geometrically with the number of points for
// analytic integrands); kinks, steps or end singularities defeat it after 33 samples and are
// reported as failure, never hidden. Nothing here calls a trigonometric function: the weight
// table is built by half-angle recurrences and DctI, the nodes are placed by a second-difference
// recurrence on the cosines the table holds.
//
// Reference: C. W. Clenshaw and A. R. Curtis, "A method for numerical integration on an
// automatic computer", Numer. Math. 2 (1960) 197-205; the weights are the type-I cosine
// transform of the Chebyshev moments.
#ifndef QV_NUMERICS_INTEGRATOR_H_
#define QV_NUMERICS_INTEGRATOR_H_

#include <cstdint>

namespace qv::numerics {

// The integrand. Evaluate receives the abscissa and the opaque pointer that the caller of
// Integrate passed, unchanged and uninterpreted. Exceptions from Evaluate pass through the
// integrator. The destructor is protected and non-virtual, so Evaluate stays the only virtual
// operation and nobody deletes an integrand through this interface; mark derived classes
// `final` (or give them a virtual destructor) to keep -Wnon-virtual-dtor quiet.
class IntegratorFunction {
 public:
  virtual double Evaluate(double x, void* data) = 0;

 protected:
  IntegratorFunction() = default;
  IntegratorFunction(const IntegratorFunction&) = default;
  IntegratorFunction& operator=(const IntegratorFunction&) = default;
  ~IntegratorFunction() = default;
};

// Highest index of the weight table, and the table's length (entries above kTableTop
// are never touched).
inline constexpr int32_t kTableTop = 100;
inline constexpr int kTableLength = 110;

// Fills W[0..L] with the nested rules' table. Blocks are written downward, one per level
// l = 2, 4, 8, ... while they fit (for L = 100: l = 2, 4, 8, 16 at 100, 96, 90, 80); a block
// holds, from its start s downward, 1 - cos(pi/(2l)), the weight of the end half-sum, the
// weight of the midpoint, then the weights of the node pairs at angles j*pi/(2l) for
// m = l/2, l/4, ..., 1 and j = m, 3m, ..., l - m. W[0..16] is scratch while it builds.
void BuildWeightTable(int L, double* W);

// The integration proper: samples function->Evaluate(x, data) on nested Chebyshev grids over
// [a, b] (b < a allowed, the result changes sign) and writes *result, the integral, and *err:
// |b - a|*eps*eref >= 0 on convergence (the requested absolute tolerance, eref the mean
// magnitude of the first five samples), negative -|b - a|*10*l*|I - Iprev| (never -0.0) after
// the last rule without convergence, and -infinity whenever *result is not finite (an infinite
// or NaN sample, an end singularity such as 1/sqrt(x) or log x at 0). So *err < 0 exactly when
// the integration failed, and *err is never NaN. eps is the relative tolerance; a negative or
// NaN eps is taken as 0 (only exact agreement converges). Uses W as built by
// BuildWeightTable(L, W) and overwrites its scratch entries W[0..16], so W is not const. Calls
// Evaluate 9, 17 or 33 times for L = 100.
//
// The tolerance. After each refinement (l = 2, 4, 8 new node pairs) two changes are held
// against eps, both relative to eref: the change of the rule, amplified to 10*l*|I - Iprev|
// (I the rule's sum before the factor b - a), against sqrt(eps)*eref, and the change of the
// sample sums, |T - 2*Tprev| times 1/16, 1/64, 1/256, against eps*eref. Both within their
// bounds is convergence. The first test follows the 9-point rule, so no eps takes fewer than
// 9 samples.
// - eps = 0 asks for exact agreement: both changes must be exactly 0, and a change of rounding
//   size cannot meet that, so whether an integrand converges depends on how its sums round.
//   The constant 1 does after 9 samples (its 5- and 9-point sums round alike), 3 over [2, 5]
//   after 17; 0.1 over [0, 1] takes all 33 and is reported as failed with err = -1.1e-15
//   (80 ulps of 0.1: its last two rules round apart by one ulp), and so are x^5 and exp(x)
//   over [0, 1], whose last two rules agree exactly but whose sample sums do not (err is then
//   -denorm_min: the rule did not move). Such a failure says that exactness was not shown,
//   nothing more; the result is the 33-point rule, for these accurate to rounding. A tiny eps
//   (1e-300) fares the same. The smallest tolerance that agreement to rounding meets is about
//   the double epsilon: with eps = 1e-15 those three converge after 9, 9 and 17 samples.
// - eps >= 1 asks for no correct digit and is taken as given, not clamped. Smooth integrands
//   converge after the minimum of 9 samples (the result is the 9-point rule), with
//   err = |b - a|*eps*eref >= |b - a|*eref, about twice the integral of |f|: the report itself
//   says that the result may be wholly wrong. An integrand that the 9-point rule does not
//   settle may still take 17 or 33 samples (1/(1 + 25x^2) over [-1, 1]: 33 with eps = 3).
void ClenshawCurtis(IntegratorFunction* function, void* data, double a, double b, double eps, int L,
                    double* W, double* result, double* err);

// The weight table bound to one integrand. Every workspace reads the one table of the process,
// built by BuildWeightTable on the first construction (thread-safely) and never written again:
// constructing a workspace allocates nothing and cannot fail, and any number of workspaces may
// integrate at the same time, on any threads. One workspace serves any number of Integrate
// calls; each keeps its sample sums on its own stack. The fields are public for inspection.
class IntegratorWorkspace {
 public:
  // `integrand` is not owned and must outlive every Integrate call.
  explicit IntegratorWorkspace(IntegratorFunction* integrand);
  IntegratorWorkspace(const IntegratorWorkspace&) = delete;
  IntegratorWorkspace& operator=(const IntegratorWorkspace&) = delete;

  // Integral of function over [a, b] to relative accuracy eps; *err as for ClenshawCurtis
  // (negative: not converged). An exception from Evaluate passes through and leaves the
  // workspace usable.
  double Integrate(void* data, double a, double b, double eps, double* err);

  const double* weights;         // kTableLength doubles, shared, not owned; W[0..top] used
  int32_t top;                   // L, always kTableTop
  IntegratorFunction* function;  // the integrand, not owned
};

}  // namespace qv::numerics

#endif  // QV_NUMERICS_INTEGRATOR_H_

// SPDX-License-Identifier: Apache-2.0
// NurbsCurve: definition checks, evaluation, arc-length table and its inversion.
#include "nurbs/nurbs_curve.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>

namespace qv::nurbs {

namespace {

// 10-point Gauss-Legendre rule on [-1, 1]: the positive nodes and their
// weights (Abramowitz and Stegun, table 25.4); exact for polynomials of
// degree 19.
constexpr int kGaussHalf = 5;
constexpr double kGaussNode[kGaussHalf] = {0.1488743389816312108848260, 0.4333953941292471907992659,
                                           0.6794095682990244062343274, 0.8650633666889845107320967,
                                           0.9739065285171717200779640};
constexpr double kGaussWeight[kGaussHalf] = {
    0.2955242247147528701738930, 0.2692667193099963550912269, 0.2190863625159820439955349,
    0.1494513491505805931457763, 0.0666713443086881375935688};

// Newton on the arc length stops when the length is met to this fraction of
// the curve's length; bisection alone would need about 60 halvings.
constexpr double kInversionTolerance = 4.0 * std::numeric_limits<double>::epsilon();
constexpr int kMaxInversionSteps = 100;
// Two rules over an interval that agree to a few roundings of their sum
// cannot be told apart any better.
constexpr double kRoundingFloor = 8.0 * std::numeric_limits<double>::epsilon();

bool AllFinite(const Vec3d& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Basis functions N_{span-p+j,p}(u) and their derivatives up to `order`
// (A2.3): ders[k][j] is the k-th derivative of the j-th non-zero function.
// Derivatives above the degree are zero.
void BasisDerivatives(int span, double u, int p, int order, const double* knots,
                      double ders[3][NurbsCurve::kMaxDegree + 1]) {
  constexpr int kN = NurbsCurve::kMaxDegree + 1;
  double ndu[kN][kN];
  double left[kN];
  double right[kN];
  ndu[0][0] = 1.0;
  for (int j = 1; j <= p; ++j) {
    left[j] = u - knots[span + 1 - j];
    right[j] = knots[span + j] - u;
    double saved = 0.0;
    for (int r = 0; r < j; ++r) {
      // Lower triangle: knot differences; upper triangle: basis functions.
      ndu[j][r] = right[r + 1] + left[j - r];
      const double temp = ndu[r][j - 1] / ndu[j][r];
      ndu[r][j] = saved + right[r + 1] * temp;
      saved = left[j - r] * temp;
    }
    ndu[j][j] = saved;
  }
  for (int j = 0; j <= p; ++j) ders[0][j] = ndu[j][p];
  for (int k = 1; k <= 2; ++k) {
    for (int j = 0; j <= p; ++j) ders[k][j] = 0.0;
  }
  const int top = std::min(order, p);
  double a[2][kN];
  for (int r = 0; r <= p; ++r) {
    int s1 = 0;
    int s2 = 1;
    a[0][0] = 1.0;
    for (int k = 1; k <= top; ++k) {
      double d = 0.0;
      const int rk = r - k;
      const int pk = p - k;
      if (r >= k) {
        a[s2][0] = a[s1][0] / ndu[pk + 1][rk];
        d = a[s2][0] * ndu[rk][pk];
      }
      const int j1 = rk >= -1 ? 1 : -rk;
      const int j2 = (r - 1 <= pk) ? k - 1 : p - r;
      for (int j = j1; j <= j2; ++j) {
        a[s2][j] = (a[s1][j] - a[s1][j - 1]) / ndu[pk + 1][rk + j];
        d += a[s2][j] * ndu[rk + j][pk];
      }
      if (r <= pk) {
        a[s2][k] = -a[s1][k - 1] / ndu[pk + 1][r];
        d += a[s2][k] * ndu[r][pk];
      }
      ders[k][r] = d;
      std::swap(s1, s2);
    }
  }
  double factor = p;
  for (int k = 1; k <= top; ++k) {
    for (int j = 0; j <= p; ++j) ders[k][j] *= factor;
    factor *= (p - k);
  }
}

}  // namespace

double LengthOf(const Vec3d& v) {
  const double squares = v.LengthSquared();
  if (squares >= std::numeric_limits<double>::min() &&
      squares <= std::numeric_limits<double>::max()) {
    return std::sqrt(squares);
  }
  if (std::isnan(squares)) return squares;
  const double largest = std::max({std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)});
  if (largest == 0.0 || std::isinf(largest)) return largest;
  const Vec3d u(v.x / largest, v.y / largest, v.z / largest);
  return largest * std::sqrt(u.LengthSquared());
}

NurbsCurve::Status NurbsCurve::Define(int degree, std::vector<Vec3d> points,
                                      std::vector<double> weights, std::vector<double> knots) {
  status_ = Status::kTooFewPoints;
  length_ = 0.0;
  table_.clear();
  degree_ = degree;
  points_ = std::move(points);
  knots_ = std::move(knots);
  homogeneous_.clear();

  if (degree < 1 || degree > kMaxDegree) return status_ = Status::kBadDegree;
  const int count = static_cast<int>(points_.size());
  if (count < degree + 1) return status_ = Status::kTooFewPoints;
  if (!std::all_of(points_.begin(), points_.end(), AllFinite)) return status_ = Status::kBadPoint;

  if (weights.empty()) weights.assign(points_.size(), 1.0);
  if (weights.size() != points_.size() ||
      !std::all_of(weights.begin(), weights.end(),
                   [](double w) { return std::isfinite(w) && w > 0.0; })) {
    return status_ = Status::kBadWeights;
  }

  const int n = count - 1;
  const int p = degree;
  if (knots_.empty()) {
    // Clamped uniform: p + 1 zeros, n - p interior knots, p + 1 ones.
    const int interior = n - p;
    knots_.assign(static_cast<std::size_t>(p) + 1, 0.0);
    for (int i = 1; i <= interior; ++i) {
      knots_.push_back(static_cast<double>(i) / static_cast<double>(interior + 1));
    }
    knots_.insert(knots_.end(), static_cast<std::size_t>(p) + 1, 1.0);
  }
  if (static_cast<int>(knots_.size()) != n + p + 2) return status_ = Status::kBadKnots;
  if (!std::all_of(knots_.begin(), knots_.end(), [](double k) { return std::isfinite(k); }) ||
      !std::is_sorted(knots_.begin(), knots_.end())) {
    return status_ = Status::kBadKnots;
  }
  domainLow_ = knots_[static_cast<std::size_t>(p)];
  domainHigh_ = knots_[static_cast<std::size_t>(n) + 1];
  if (!(domainLow_ < domainHigh_)) return status_ = Status::kBadKnots;
  // A knot inside the domain repeated p + 1 times would break the curve in
  // two; anywhere, p + 2 times leaves a basis function that is zero.
  for (std::size_t i = 0; i < knots_.size();) {
    std::size_t j = i;
    while (j < knots_.size() && knots_[j] == knots_[i]) ++j;
    const int multiplicity = static_cast<int>(j - i);
    const bool inside = knots_[i] > domainLow_ && knots_[i] < domainHigh_;
    if (multiplicity > p + 1 || (inside && multiplicity > p)) return status_ = Status::kBadKnots;
    i = j;
  }

  // Coincident points give a curve of length 0 whose derivative is rounding
  // noise; it is not measured.
  if (std::all_of(points_.begin(), points_.end(),
                  [&](const Vec3d& q) { return q == points_.front(); })) {
    return status_ = Status::kZeroLength;
  }

  homogeneous_.reserve(4 * points_.size());
  for (std::size_t i = 0; i < points_.size(); ++i) {
    const double w = weights[i];
    homogeneous_.insert(homogeneous_.end(),
                        {w * points_[i].x, w * points_[i].y, w * points_[i].z, w});
  }
  // Derivatives() and Speed() need a curve that counts as valid while it is measured.
  status_ = Status::kValid;
  return status_ = Measure();
}

int NurbsCurve::FindSpan(double u) const {
  // The span [U_i, U_{i+1}) holding u, i in p .. n; the domain's end belongs
  // to the last non-empty span.
  const int n = static_cast<int>(points_.size()) - 1;
  const auto first = knots_.begin() + degree_;
  const auto last = knots_.begin() + n + 2;
  int span = static_cast<int>(std::upper_bound(first, last, u) - knots_.begin()) - 1;
  span = std::clamp(span, degree_, n);
  while (span > degree_ &&
         knots_[static_cast<std::size_t>(span)] == knots_[static_cast<std::size_t>(span) + 1]) {
    --span;
  }
  return span;
}

void NurbsCurve::Derivatives(double u, int order, Vec3d* out) const {
  constexpr int kN = kMaxDegree + 1;
  u = std::clamp(u, domainLow_, domainHigh_);
  const int span = FindSpan(u);
  double ders[3][kN];
  BasisDerivatives(span, u, degree_, order, knots_.data(), ders);

  // Homogeneous derivatives A^(k) (the first three coordinates) and w^(k).
  double a[3][3] = {};
  double w[3] = {};
  // The span's degree + 1 control points, four doubles each, from this one.
  const double* spanPoints = &homogeneous_[4 * static_cast<std::size_t>(span - degree_)];
  for (int k = 0; k <= order; ++k) {
    for (int j = 0; j <= degree_; ++j) {
      const double* pw = spanPoints + 4 * static_cast<std::ptrdiff_t>(j);
      const double n = ders[k][j];
      a[k][0] += n * pw[0];
      a[k][1] += n * pw[1];
      a[k][2] += n * pw[2];
      w[k] += n * pw[3];
    }
  }
  // A4.2: C^(k) = (A^(k) - sum_{i=1..k} binom(k, i) w^(i) C^(k-i)) / w.
  const Vec3d c0 = Vec3d(a[0][0], a[0][1], a[0][2]) / w[0];
  out[0] = c0;
  if (order >= 1) {
    const Vec3d c1 = (Vec3d(a[1][0], a[1][1], a[1][2]) - c0 * w[1]) / w[0];
    out[1] = c1;
    if (order >= 2) {
      out[2] = (Vec3d(a[2][0], a[2][1], a[2][2]) - c1 * (2.0 * w[1]) - c0 * w[2]) / w[0];
    }
  }
}

double NurbsCurve::Speed(double u) const {
  Vec3d d[2];
  Derivatives(u, 1, d);
  return LengthOf(d[1]);
}

double NurbsCurve::SpeedIntegral(double a, double b) const {
  const double half = 0.5 * (b - a);
  const double mid = 0.5 * (a + b);
  double sum = 0.0;
  for (int i = 0; i < kGaussHalf; ++i) {
    const double dx = half * kGaussNode[i];
    sum += kGaussWeight[i] * (Speed(mid - dx) + Speed(mid + dx));
  }
  return sum * half;
}

NurbsCurve::Status NurbsCurve::Measure() {
  const int n = static_cast<int>(points_.size()) - 1;
  // A first estimate, one rule per span, sets the absolute tolerance.
  double estimate = 0.0;
  for (int i = degree_; i <= n; ++i) {
    const double a = knots_[static_cast<std::size_t>(i)];
    const double b = knots_[static_cast<std::size_t>(i) + 1];
    if (a < b) estimate += SpeedIntegral(a, b);
  }
  if (!(estimate > 0.0) || !std::isfinite(estimate)) {
    length_ = 0.0;
    return Status::kZeroLength;
  }
  const double tolerancePerParameter = kRelativeTolerance * estimate / (domainHigh_ - domainLow_);

  struct Pending {
    double a;
    double b;
    double integral;
    int depth;
  };
  std::vector<Pending> stack;
  double s = 0.0;
  for (int i = degree_; i <= n; ++i) {
    const double a = knots_[static_cast<std::size_t>(i)];
    const double b = knots_[static_cast<std::size_t>(i) + 1];
    if (!(a < b)) continue;
    stack.push_back({a, b, SpeedIntegral(a, b), 0});
    // Left halves are taken first, so the table grows in order of u.
    while (!stack.empty()) {
      const Pending e = stack.back();
      stack.pop_back();
      const double m = 0.5 * (e.a + e.b);
      const double left = SpeedIntegral(e.a, m);
      const double right = SpeedIntegral(m, e.b);
      const double change = std::abs(left + right - e.integral);
      const bool converged = change <= tolerancePerParameter * (e.b - e.a) ||
                             change <= kRoundingFloor * (left + right);
      const bool exhausted = e.depth >= kMaxDepth || !(e.a < m && m < e.b) ||
                             table_.size() + 2 * stack.size() + 4 > kMaxTableEntries;
      if (converged || exhausted) {
        table_.push_back({e.a, m, s});
        s += left;
        table_.push_back({m, e.b, s});
        s += right;
      } else {
        stack.push_back({m, e.b, right, e.depth + 1});
        stack.push_back({e.a, m, left, e.depth + 1});
      }
    }
  }
  length_ = s;
  if (!(length_ > 0.0) || !std::isfinite(length_)) {
    length_ = 0.0;
    table_.clear();
    return Status::kZeroLength;
  }
  return Status::kValid;
}

double NurbsCurve::ParameterAtLength(double s) const {
  if (!(s > 0.0)) return table_.front().u0;
  if (!(s < length_)) return table_.back().u1;
  // The last entry starting at or before s.
  const auto next = std::upper_bound(table_.begin(), table_.end(), s,
                                     [](double v, const TableEntry& e) { return v < e.s0; });
  const TableEntry& e = *(next - 1);
  const double target = s - e.s0;
  const double entryLength = (next == table_.end() ? length_ : next->s0) - e.s0;
  if (!(entryLength > 0.0)) return e.u0;

  const double tolerance = kInversionTolerance * length_;
  double lo = e.u0;
  double hi = e.u1;
  double u = e.u0 + (e.u1 - e.u0) * std::clamp(target / entryLength, 0.0, 1.0);
  for (int i = 0; i < kMaxInversionSteps; ++i) {
    // f(u) = arc length from u0 to u, minus the target; increasing in u.
    const double f = SpeedIntegral(e.u0, u) - target;
    if (std::abs(f) <= tolerance) break;
    if (f < 0.0) {
      lo = u;
    } else {
      hi = u;
    }
    const double speed = Speed(u);
    double step = speed > 0.0 ? u - f / speed : lo - 1.0;
    if (!(step > lo && step < hi)) step = 0.5 * (lo + hi);
    if (step == u) break;
    u = step;
  }
  return u;
}

}  // namespace qv::nurbs

// SPDX-License-Identifier: Apache-2.0
// Curve and CurveHolder: the host's piecewise cubic Bezier function curves.
//
// Evaluation at x, on the segment P0 .. P1 with P0.x <= x < P1.x:
//   1. Handles are brought into the segment in x. A handle whose x lies past
//      the far end is shortened along its own direction until its x is the
//      far end (the slope at the point is kept); one that points backwards
//      (outgoing handle left of P0, incoming handle right of P1) collapses
//      onto its point. With all four x coordinates inside [P0.x, P1.x] the
//      cubic x(t) is non-decreasing (its derivative, a quadratic in Bernstein
//      form with coefficients a, b, c, has a, c >= 0 and b >= -sqrt(ac)), so
//      every x has exactly one value, also when the handles fold over.
//   2. x(t) = x is solved for t in [0, 1] by Newton's method inside a
//      bracket that every step narrows; a step that would leave the bracket,
//      or a vanishing derivative, is replaced by bisection.
//   3. The value is y(t), by de Casteljau, so a flat segment gives exactly
//      its y.
// Outside the points the ends are held: the first point's y left of it, the
// last point's y right of it. A NaN x gives NaN. Nothing here allocates
// except the control points themselves, which lie in one array in x order:
// setting n of them sorts them (O(n log n)), and evaluation finds its
// segment by bisection (O(log n)), so a long profile costs little more
// than a short one.
#include "host/mojo/curve.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace {

// Offsets into CurvePoint::Values.
constexpr int kX = 0;
constexpr int kY = 1;
constexpr int kInX = 2;
constexpr int kInY = 3;
constexpr int kOutX = 4;
constexpr int kOutY = 5;

// Newton converges in a handful of steps; bisection alone reaches the
// resolution of a double on [0, 1] in about 60 halvings.
constexpr int kMaxSolveIterations = 100;
constexpr double kNewtonStepDone = 1e-12;

struct Handle {
  double x;
  double y;
};

// The handle (hx, hy) of `point` (px, py), brought to x in [lo, hi] along
// the line from the point, or onto the point when it leaves the segment on
// the point's own side.
Handle ClampHandle(double px, double py, double hx, double hy, double lo, double hi) {
  double k = 1.0;
  if (hx > hi) {
    k = px < hi ? (hi - px) / (hx - px) : 0.0;
  } else if (hx < lo) {
    k = px > lo ? (px - lo) / (px - hx) : 0.0;
  }
  if (k == 1.0) return {hx, hy};
  return {px + (hx - px) * k, py + (hy - py) * k};
}

// The value at x on the segment from p0 to p1, p0.x <= x < p1.x.
double EvaluateSegment(const CurvePoint& p0, const CurvePoint& p1, double x) {
  const double x0 = p0.Values[kX];
  const double y0 = p0.Values[kY];
  const double x3 = p1.Values[kX];
  const double y3 = p1.Values[kY];
  const Handle h1 = ClampHandle(x0, y0, p0.Values[kOutX], p0.Values[kOutY], x0, x3);
  const Handle h2 = ClampHandle(x3, y3, p1.Values[kInX], p1.Values[kInY], x0, x3);

  // x(t) - x in power form, c3 t^3 + c2 t^2 + c1 t + c0.
  const double c0 = x0 - x;
  const double c1 = 3.0 * (h1.x - x0);
  const double c2 = 3.0 * (x0 - 2.0 * h1.x + h2.x);
  const double c3 = x3 - x0 + 3.0 * (h1.x - h2.x);

  // g(0) = x0 - x <= 0 and g(1) = x3 - x > 0, and g never decreases.
  // Stop when g is down to the rounding of x itself, or after a Newton step
  // below kNewtonStepDone: where the derivative is not small the next error
  // is of the order of that step squared.
  const double residualDone =
      2.0 * std::numeric_limits<double>::epsilon() * std::max(std::abs(x0), std::abs(x3));
  double lo = 0.0;
  double hi = 1.0;
  double t = (x - x0) / (x3 - x0);
  for (int i = 0; i < kMaxSolveIterations; ++i) {
    const double g = ((c3 * t + c2) * t + c1) * t + c0;
    if (std::abs(g) <= residualDone) break;
    if (g < 0.0) {
      lo = t;
    } else {
      hi = t;
    }
    const double slope = (3.0 * c3 * t + 2.0 * c2) * t + c1;
    const double newton = slope > 0.0 ? t - g / slope : lo - 1.0;
    if (newton > lo && newton < hi) {
      const bool done = std::abs(newton - t) <= kNewtonStepDone;
      t = newton;
      if (done) break;
    } else {
      t = 0.5 * (lo + hi);
      if (!(hi - lo > std::numeric_limits<double>::epsilon())) break;
    }
  }

  // y(t) by de Casteljau.
  const double s = t;
  const double a = y0 + (h1.y - y0) * s;
  const double b = h1.y + (h2.y - h1.y) * s;
  const double c = h2.y + (y3 - h2.y) * s;
  const double ab = a + (b - a) * s;
  const double bc = b + (c - b) * s;
  return ab + (bc - ab) * s;
}

// x order for sorting: numbers ascending, NaN after all of them (a strict
// weak order, which `<` alone is not once a NaN is among the points).
bool BeforeInX(const CurvePoint& a, const CurvePoint& b) {
  const double ax = a.Values[kX];
  const double bx = b.Values[kX];
  if (std::isnan(ax)) return false;
  return std::isnan(bx) || ax < bx;
}

// Links each point of the array to the one after it.
void LinkInOrder(CurvePoint* points, int count) {
  for (int i = 0; i < count; ++i) points[i].Next = i + 1 < count ? &points[i + 1] : nullptr;
}

}  // namespace

Curve::Curve() {
  constexpr double kThird = 1.0 / 3.0;
  points_ = new CurvePoint[2]{
      {{0.0, 0.0, -kThird, -kThird, kThird, kThird}, nullptr},
      {{1.0, 1.0, 2.0 * kThird, 2.0 * kThird, 1.0 + kThird, 1.0 + kThird}, nullptr}};
  count_ = 2;
  numbered_ = 2;
  LinkInOrder(points_, count_);
}

Curve::~Curve() { delete[] points_; }

bool Curve::SetPoints(const double (*points)[6], int count) {
  if (points == nullptr || count < 1) return false;
  // Built apart, so that a failed allocation leaves the curve as it was.
  std::unique_ptr<CurvePoint[]> sorted(new CurvePoint[static_cast<std::size_t>(count)]);
  for (int i = 0; i < count; ++i) std::copy(points[i], points[i] + 6, sorted[i].Values);
  std::stable_sort(sorted.get(), sorted.get() + count, BeforeInX);
  LinkInOrder(sorted.get(), count);
  int numbered = count;
  while (numbered > 0 && std::isnan(sorted[numbered - 1].Values[kX])) --numbered;
  delete[] points_;
  points_ = sorted.release();
  count_ = count;
  numbered_ = numbered;
  return true;
}

double Curve::Evaluate(double x) const {
  if (std::isnan(x)) return x;
  if (count_ == 0) return 0.0;
  const CurvePoint* first = points_;
  if (!(x > first->Values[kX])) return first->Values[kY];
  // The segment ends at the first point after the first one whose x is
  // above x, as a walk along the list finds it: among the points whose x is
  // a number, sorted, by bisection (a NaN x, sorted last, is never above
  // x). None: the last point's y is held.
  const CurvePoint* numberedEnd = points_ + std::max(numbered_, 1);
  const CurvePoint* p1 = std::upper_bound(
      first + 1, numberedEnd, x, [](double v, const CurvePoint& p) { return v < p.Values[kX]; });
  if (p1 == numberedEnd) return points_[count_ - 1].Values[kY];
  return EvaluateSegment(p1[-1], *p1, x);
}

CurveHolder::CurveHolder(int type, const std::string& name) : type_(type), name_(name) {}

CurveHolder::~CurveHolder() { delete curve_; }

void CurveHolder::SetInputRange(double low, double high) {
  InputLow = low;
  InputHigh = high;
}

void CurveHolder::SetOutputRange(double low, double high) {
  OutputLow = low;
  OutputHigh = high;
}

Curve* CurveHolder::GetCurve(int type) {
  if (type != 1) return nullptr;
  if (curve_ == nullptr) curve_ = new Curve;
  return curve_;
}

// Before the curve exists its value is that of a fresh curve: x held to 0 .. 1.
double CurveHolder::EvalGrey(double x) const {
  if (curve_ == nullptr) return std::isnan(x) ? x : std::clamp(x, 0.0, 1.0);
  return curve_->Evaluate(x);
}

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
// except the control points themselves.
#include "host/mojo/curve.h"

#include <algorithm>
#include <cmath>
#include <limits>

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

void FreePoints(CurvePoint* point) {
  while (point != nullptr) {
    CurvePoint* next = point->Next;
    delete point;
    point = next;
  }
}

}  // namespace

Curve::Curve() {
  constexpr double kThird = 1.0 / 3.0;
  auto* first = new CurvePoint{{0.0, 0.0, -kThird, -kThird, kThird, kThird}, nullptr};
  try {
    first->Next =
        new CurvePoint{{1.0, 1.0, 2.0 * kThird, 2.0 * kThird, 1.0 + kThird, 1.0 + kThird}, nullptr};
  } catch (...) {
    delete first;
    throw;
  }
  first_ = first;
}

Curve::~Curve() { FreePoints(first_); }

int Curve::PointCount() const {
  int count = 0;
  for (const CurvePoint* p = first_; p != nullptr; p = p->Next) ++count;
  return count;
}

bool Curve::SetPoints(const double (*points)[6], int count) {
  if (points == nullptr || count < 1) return false;
  // Build the new list apart, sorted by x (equal x keep their order), so
  // that a failed allocation leaves the curve as it was.
  CurvePoint* head = nullptr;
  try {
    for (int i = 0; i < count; ++i) {
      auto* point = new CurvePoint;
      std::copy(points[i], points[i] + 6, point->Values);
      CurvePoint** link = &head;
      while (*link != nullptr && !(point->Values[kX] < (*link)->Values[kX])) link = &(*link)->Next;
      point->Next = *link;
      *link = point;
    }
  } catch (...) {
    FreePoints(head);
    throw;
  }
  FreePoints(first_);
  first_ = head;
  return true;
}

double Curve::Evaluate(double x) const {
  if (std::isnan(x)) return x;
  const CurvePoint* p0 = first_;
  if (p0 == nullptr) return 0.0;
  if (!(x > p0->Values[kX])) return p0->Values[kY];
  for (const CurvePoint* p1 = p0->Next; p1 != nullptr; p0 = p1, p1 = p1->Next) {
    if (x < p1->Values[kX]) return EvaluateSegment(*p0, *p1, x);
  }
  return p0->Values[kY];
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

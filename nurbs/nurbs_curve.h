// SPDX-License-Identifier: Apache-2.0
// NurbsCurve: a rational B-spline space curve of degree 1 to 3 with its arc-length table.
//
// C(u) = sum_i N_{i,p}(u) w_i P_i / sum_i N_{i,p}(u) w_i on the domain
// [U_p, U_{n+1}], for n + 1 control points P_i with weights w_i > 0 and the
// non-decreasing knot vector U of n + p + 2 values. Basis functions and their
// derivatives follow Piegl and Tiller, "The NURBS Book" (2nd ed., 1997),
// algorithms A2.1 (span), A2.3 (basis derivatives) and A4.2 (rational
// derivatives).
//
// Arc length: s(u) = integral of |C'(v)| dv from U_p to u. Define() measures
// each non-empty knot span by adaptive 10-point Gauss-Legendre quadrature:
// an interval is split in two until the two halves agree with the whole to
// kRelativeTolerance of the curve's length (pro rata of the parameter width),
// or to the rounding of their own sum, and the halves are kept as one entry
// each of the table. |C'| is smooth
// inside a knot span, so the rule converges fast there; at a point where the
// speed vanishes (a cusp, repeated control points) |C'| has a kink and the
// splitting homes in on it algebraically, bounded by kMaxDepth.
//
// Inverting: ParameterAtLength(s) finds the table entry holding s and solves
// s_a + integral_{u_a}^{u} |C'| = s for u by Newton's method (the derivative
// is |C'(u)|), inside a bracket that every step narrows, with bisection when
// a step would leave it or the speed is zero. The partial integral uses the
// same 10-point rule on [u_a, u], which is at least as accurate as on the
// whole entry. Nothing after Define() allocates.
#pragma once

#include <vector>

#include "host/mojoutil/vec3d.h"

namespace qv::nurbs {

// |v|, also where the sum of squares would overflow or underflow (a
// derivative of 1e160 m, or of 1e-160 m, per unit parameter): there from v
// scaled to its largest component. Elsewhere exactly Vec3d::Length.
double LengthOf(const Vec3d& v);

class NurbsCurve {
 public:
  static constexpr int kMaxDegree = 3;
  // Relative accuracy of the length and of the table.
  static constexpr double kRelativeTolerance = 1e-13;
  // Deepest halving of a knot span while measuring, and the most entries the
  // table takes; both bound the work on curves whose length cannot be
  // resolved to the tolerance (rounding noise on a nearly degenerate curve).
  static constexpr int kMaxDepth = 40;
  static constexpr int kMaxTableEntries = 1 << 14;

  enum class Status {
    kValid,
    kBadDegree,     // not 1 .. kMaxDegree
    kTooFewPoints,  // fewer than degree + 1
    kBadPoint,      // a coordinate that is not finite
    kBadWeights,    // wrong count, or a weight not finite and positive
    kBadKnots,      // wrong count, decreasing, not finite, a knot repeated more
                    // than degree + 1 times (degree times inside the domain),
                    // or an empty domain
    kZeroLength,    // all points in one place, or measures 0 (or not finitely)
  };

  // An invalid curve (kTooFewPoints) until Define succeeds.
  NurbsCurve() = default;

  // Replaces the curve. `weights` empty means every weight 1; `knots` empty
  // means the clamped uniform vector (degree + 1 zeros, n - p evenly spaced
  // interior knots, degree + 1 ones). On any status but kValid the curve is
  // invalid and measures 0. Allocates the tables.
  Status Define(int degree, std::vector<Vec3d> points, std::vector<double> weights,
                std::vector<double> knots);

  Status GetStatus() const { return status_; }
  bool IsValid() const { return status_ == Status::kValid; }
  int Degree() const { return degree_; }
  const std::vector<Vec3d>& Points() const { return points_; }
  const std::vector<double>& Knots() const { return knots_; }
  double DomainLow() const { return domainLow_; }
  double DomainHigh() const { return domainHigh_; }
  // Total arc length; 0 for an invalid curve.
  double Length() const { return length_; }
  // Entries of the arc-length table (for the benchmark and tests).
  int TableSize() const { return static_cast<int>(table_.size()); }

  // C(u) and its first `order` derivatives by u into out[0 .. order]
  // (order 0 to 2), u clamped to the domain. The curve must be valid.
  void Derivatives(double u, int order, Vec3d* out) const;
  // The parameter at arc length s, s clamped to 0 .. Length() (NaN as 0).
  // The curve must be valid.
  double ParameterAtLength(double s) const;

 private:
  struct TableEntry {
    double u0;  // parameter interval of the entry
    double u1;
    double s0;  // arc length at u0
  };

  int FindSpan(double u) const;
  double Speed(double u) const;
  // 10-point Gauss-Legendre rule for the integral of |C'| over [a, b].
  double SpeedIntegral(double a, double b) const;
  Status Measure();

  Status status_ = Status::kTooFewPoints;
  int degree_ = 0;
  std::vector<Vec3d> points_;
  std::vector<double> knots_;
  // Homogeneous control points (w x, w y, w z, w), four doubles each.
  std::vector<double> homogeneous_;
  double domainLow_ = 0.0;
  double domainHigh_ = 0.0;
  double length_ = 0.0;
  std::vector<TableEntry> table_;
};

}  // namespace qv::nurbs

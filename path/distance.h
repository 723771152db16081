// SPDX-License-Identifier: Apache-2.0
// The distance a path follower has travelled by a time: pure functions of its speed profile.
//
// The follower's evaluation (path_motion.cc) and the tests compute the same
// numbers here; nothing in this file reads a scene, a parameter or the clock.
// Units: times in seconds; the integrated value x in profile units (the
// selected speed unit times one second); distances in metres, x times the
// speed factor (metres per profile unit). Position mode integrates
// dx/dt = max(profile(x), 1e-10) by forward Euler from x(0) = offset; time
// mode adds the oriented Clenshaw-Curtis integral of profile(t) over 0 .. t
// to the offset. Uses the host's curves and the project's integrator only.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

class Curve;
class CurveHolder;

namespace qv::path {

// The type of the "Speed Profile" holder's curve (the host's function curve).
inline constexpr int kProfileCurveType = 1;

// What the "Speed Profile" is a function of ("Profile is time based?").
enum class ProfileMode { kOverPosition, kOverTime };

// The follower's cached inputs of one distance, besides the time.
struct Travel {
  const CurveHolder* profile = nullptr;  // "Speed Profile", profile units per second
  ProfileMode mode = ProfileMode::kOverPosition;
  double offset = 0.0;       // "Position Offset", profile units
  double speedFactor = 1.0;  // metres per profile unit
};

// Position mode's Euler step for a time t (seconds): a millionth of t, but
// never below 1e-4 s, so that any time takes at most about a million steps.
inline constexpr double kEulerStepPerSecond = 1e-6;
inline constexpr double kMinEulerStepSeconds = 1e-4;
inline double EulerStepSeconds(double t) {
  return std::max(kEulerStepPerSecond * t, kMinEulerStepSeconds);
}

// The number of Euler steps of length h that cover 0 .. t: the least n with
// n h >= t (the last step is not shortened). 0 for t <= 0 or a NaN time; 1
// for an infinite one. Taken of the exact product: a running sum of h
// drifts by rounding and takes a step too many or too few at exact
// multiples of h.
inline std::int64_t EulerStepCount(double t, double h) {
  if (!(t > 0.0)) return 0;
  if (!std::isfinite(t)) return 1;
  // t / h <= t / 1e-4 for t < 100 s, and about 1e6 above, so the count is
  // far inside the integer range; the quotient is off by at most one step,
  // which the exact sign of n*h - t (one rounding of the fused product)
  // puts right.
  auto n = static_cast<std::int64_t>(std::ceil(t / h));
  while (n > 1 && std::fma(static_cast<double>(n - 1), h, -t) >= 0.0) --n;
  while (std::fma(static_cast<double>(n), h, -t) < 0.0) ++n;
  return n;
}

// x after `steps` forward Euler steps of length h from `x` on `profile`
// (raised to 1e-10 where it is not above it). Allocates nothing.
double EulerSteps(const CurveHolder& profile, double x, double h, std::int64_t steps);

// The oriented integral of `profile` over 0 .. t (negative for t < 0), to a
// relative tolerance of 1e-8 where the integrator converges; its error
// estimate is not looked at (distance.cc says what a kink costs).
// Allocates nothing: the workspace reads the process's one weight table.
double TimeIntegral(const CurveHolder& profile, double t);

// The integrated value x at t seconds (profile units), from t = 0.
double IntegratedValueAt(const Travel& travel, double t);

// The distance along the path at t seconds, metres, unclamped: x times the
// speed factor. What the follower's placement clamps to 0 .. the path length.
double DistanceAt(const Travel& travel, double t);

// Position mode's Euler sum kept from one evaluation to the next. At(...)
// gives EulerSteps(profile, offset, h, steps) bit for bit; where the last
// call had the same offset, step and profile (the same curve with the same
// control points, bit for bit) and no more steps, it continues from that
// call's sum instead of starting again at t = 0: each step depends only on
// the one before, so the bits are the same. Profiles of more than
// kMaxResumablePoints control points are never continued.
class EulerSum {
 public:
  static constexpr int kMaxResumablePoints = 32;

  double At(const CurveHolder& profile, double offset, double h, std::int64_t steps);

 private:
  // Whether the saved sum was computed on `curve` as it is now.
  bool MatchesProfile(const Curve* curve) const;

  bool valid_ = false;
  double offset_ = 0.0;
  double step_ = 0.0;  // h, seconds
  std::int64_t steps_ = 0;
  double x_ = 0.0;
  const Curve* curve_ = nullptr;
  int pointCount_ = 0;
  double points_[kMaxResumablePoints][6] = {};
};

}  // namespace qv::path

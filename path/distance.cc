// SPDX-License-Identifier: Apache-2.0
// The distance travelled along the path: Euler steps, the time integral and the resumable sum.
#include "path/distance.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "host/mojo/curve.h"
#include "numerics/integrator.h"
#include "path/speed_fcn.h"

namespace qv::path {
namespace {

// Position mode raises the profile to this, so the follower never stalls.
constexpr double kMinPositionSpeed = 1e-10;
constexpr double kTimeModeTolerance = 1e-8;

// Equal bit for bit: a NaN equals the same NaN, 0.0 differs from -0.0.
bool SameBits(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

bool SameBits(const double (&a)[6], const double (&b)[6]) {
  return std::equal(std::begin(a), std::end(a), std::begin(b),
                    [](double u, double v) { return SameBits(u, v); });
}

}  // namespace

double EulerSteps(const CurveHolder& profile, double x, double h, std::int64_t steps) {
  // x_{k+1} = x_k + max(profile(x_k), 1e-10) h.
  for (std::int64_t k = 0; k < steps; ++k) {
    double v = profile.EvalGrey(x);
    if (!(v > kMinPositionSpeed)) v = kMinPositionSpeed;
    x += v * h;
  }
  return x;
}

double TimeIntegral(const CurveHolder& profile, double t) {
  // The estimate is not looked at: a result that missed the tolerance is
  // still the best one there is, so where the integrator does not converge
  // the distance carries its error. It converges for a profile that is
  // smooth over 0 .. t; a kink in the profile (between two of its pieces,
  // or at its last key, beyond which the curve holds its value) makes it
  // fail, and the follower then drifts from the exact distance: for a
  // linear ramp from 0 to 1 m/s over 5 s, then held, by +4.0 mm at 10 s and
  // -3.2 cm at 100 s.
  SpeedFcn speed;
  qv::numerics::IntegratorWorkspace workspace(&speed);
  SpeedFcnData data{&profile};
  double errorEstimate = 0.0;
  return workspace.Integrate(&data, 0.0, t, kTimeModeTolerance, &errorEstimate);
}

double IntegratedValueAt(const Travel& travel, double t) {
  if (travel.mode == ProfileMode::kOverTime)
    return TimeIntegral(*travel.profile, t) + travel.offset;
  const double h = EulerStepSeconds(t);
  return EulerSteps(*travel.profile, travel.offset, h, EulerStepCount(t, h));
}

double DistanceAt(const Travel& travel, double t) {
  return IntegratedValueAt(travel, t) * travel.speedFactor;
}

bool EulerSum::MatchesProfile(const Curve* curve) const {
  if (curve == nullptr || curve != curve_) return false;
  int count = 0;
  for (const CurvePoint* p = curve->FirstPoint(); p != nullptr; p = p->Next, ++count) {
    if (count >= pointCount_ || !SameBits(p->Values, points_[count])) return false;
  }
  return count == pointCount_;
}

double EulerSum::At(const CurveHolder& profile, double offset, double h, std::int64_t steps) {
  // The holder made its curve at construction, so this creates nothing; the
  // host's accessor is not const, the curve is only read.
  const Curve* curve = const_cast<CurveHolder&>(profile).GetCurve(kProfileCurveType);
  const bool sameProfile = valid_ && MatchesProfile(curve);
  double x = offset;
  std::int64_t done = 0;
  if (sameProfile && SameBits(offset_, offset) && SameBits(step_, h) && steps_ <= steps) {
    x = x_;
    done = steps_;
  }
  x = EulerSteps(profile, x, h, steps - done);
  if (!sameProfile) {
    // Snapshot of the profile the sum now belongs to.
    valid_ = false;
    curve_ = curve;
    int count = 0;
    for (const CurvePoint* p = curve != nullptr ? curve->FirstPoint() : nullptr; p != nullptr;
         p = p->Next, ++count) {
      if (count == kMaxResumablePoints) return x;
      std::copy(std::begin(p->Values), std::end(p->Values), std::begin(points_[count]));
    }
    pointCount_ = count;
    valid_ = curve != nullptr;
  }
  offset_ = offset;
  step_ = h;
  steps_ = steps;
  x_ = x;
  return x;
}

}  // namespace qv::path

// QV_Path::Update: the distance travelled by the current time, and the placement on the path.
//
// The integrated value x is in profile units (the selected speed unit times
// one second); speedFactor turns it into metres along the path. Position
// mode integrates dx/dt = profile(x) by forward Euler from time 0; time mode
// integrates profile(t) over 0 .. t by Clenshaw-Curtis quadrature.
#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "host/mojo/core.h"
#include "host/mojo/curve.h"
#include "host/mojo/param.h"
#include "numerics/integrator.h"
#include "nurbs/qv_nurbs.h"
#include "path/qv_path.h"
#include "path/speed_fcn.h"

namespace {

// Metres per profile unit for "km/h" (1 / 3.6).
constexpr double kKilometresPerHourFactor = 0.2777777777777778;
// Euler step: a millionth of the time, but never below 1e-4 s, so that any
// time takes at most about a million steps.
constexpr double kEulerStepPerSecond = 1e-6;
constexpr double kMinEulerStepSeconds = 1e-4;
// Position mode raises the profile to this, so the follower never stalls.
constexpr double kMinPositionSpeed = 1e-10;
constexpr double kTimeModeTolerance = 1e-8;

// The number of Euler steps of length h that cover 0 .. t: the least n
// with n*h >= t, taken of the exact product (a running sum of h drifts by
// rounding and takes a step too many or too few at exact multiples of h).
// 0 for t <= 0 or a NaN time; 1 for an infinite one (h is infinite too).
std::int64_t EulerStepCount(double t, double h) {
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

template <typename T>
SParam<T>& ParamAt(QV_Path& path, int index) {
  Param* param = path.Params.Items[index];
  assert(param->Type() == ParamTypeOf<T>() && "follower parameter of an unexpected type");
  return *static_cast<SParam<T>*>(param);
}

// The value of a string parameter at the context's time, by reference:
// SParam::GetStringValue returns a copy, and an enumeration string is longer
// than the short-string buffer, so reading it that way would allocate in
// every full refresh. Same rule as SParam::ValueAt: a driver of the same type
// decides, else the last key at or before the time (the first key before it).
const std::string& StringValueRef(const SParam<std::string>& param, FunContext* ctx) {
  const SParam<std::string>* source = &param;
  while (source->DriverLink != nullptr && source->DriverLink->Source != nullptr &&
         source->DriverLink->Source->Type() == ParamType::kString) {
    source = static_cast<const SParam<std::string>*>(source->DriverLink->Source);
  }
  const auto& keys = source->Keys();
  const double time = ContextTime(ctx);
  if (keys.size() == 1 || !(time > keys.front().Time)) return keys.front().Value;
  if (!(time < keys.back().Time)) return keys.back().Value;
  const auto after =
      std::upper_bound(keys.begin(), keys.end(), time,
                       [](double t, const ParamKey<std::string>& key) { return t < key.Time; });
  return (after - 1)->Value;
}

}  // namespace

void QV_Path::Update(int change, FunContext* ctx) {
  bool changed = false;

  // 1. The path: only a QV_Nurbs in the "Path" reference counts.
  // The cast only when the reference is another pointer than at the last
  // look: across libraries it ends in a comparison of type names.
  Plugged* reference = ObjectRefs.Count > 0 ? ObjectRefs.Refs[0] : nullptr;
  if (reference != seenReference_) {
    seenReference_ = reference;
    seenCurve_ = dynamic_cast<QV_Nurbs*>(reference);
  }
  QV_Nurbs* curve = seenCurve_;
  if (curve != pathCurve) {
    pathCurve = curve;
    changed = true;
  }

  // 2. Its length, metres; 0 while there is nothing to measure.
  const bool pathValid = pathCurve != nullptr && pathCurve->IsCurveValid();
  const double pathLength = pathValid ? pathCurve->CurveLength() : 0.0;

  // 3. The cached parameters that this change concerns: unit, offset, mode.
  if (change == kUpdateEverything || change == kSpeedUnitParam) {
    // The parser's answer is not needed: an unknown string keeps the
    // selection it had.
    speedUnits.SetSelection(StringValueRef(ParamAt<std::string>(*this, kSpeedUnitParam), ctx));
    const int selected = speedUnits.GetSelection();
    if (selected != unitIndex) changed = true;
    unitIndex = selected;
    switch (unitIndex) {
      case kMetresPerSecond:
        speedFactor = 1.0;
        break;
      case kKilometresPerHour:
        speedFactor = kKilometresPerHourFactor;
        break;
      case kPathLengthsPerSecond:
        speedFactor = pathLength;
        break;
      default:
        break;
    }
  }
  if (change == kUpdateEverything || change == kPositionOffsetParam) {
    const double offset = ParamAt<double>(*this, kPositionOffsetParam).GetDoubleValue();
    if (offset != offsetValue) changed = true;
    offsetValue = offset;
  }
  if (change == kUpdateEverything || change == kTimeBasedParam) {
    const bool mode = ParamAt<int>(*this, kTimeBasedParam).GetIntValue() != 0;
    if (mode != timeBased) changed = true;
    timeBased = mode;
  }

  if (pathValid) {
    // 4. The integrated value x at t = scene time + "Time Offset", seconds.
    const double t =
        globalCore->CurrentTime + ParamAt<double>(*this, kTimeOffsetParam).GetDoubleValue();
    const CurveHolder* profile = CurveHolders.Items[0];
    double x = offsetValue;
    if (!timeBased) {
      // dx/dt = max(profile(x), 1e-10), x(0) = offset. The last step is not
      // shortened: the steps cover the first multiple of h that reaches t.
      // No step for t <= 0 (or a NaN time).
      // Frames played forward with an unchanged step continue the sum of the
      // frame before (see EulerDistance).
      const double h = std::max(kEulerStepPerSecond * t, kMinEulerStepSeconds);
      x = EulerDistance(*profile, offsetValue, h, EulerStepCount(t, h));
    } else {
      // The oriented integral of the profile over 0 .. t (negative for
      // t < 0). The estimate is not looked at: a result that missed the
      // tolerance is still the best one there is, so where the integrator
      // does not converge the distance carries its error. It converges for a
      // profile that is smooth over 0 .. t; a kink in the profile (between
      // two of its pieces, or at its last key, beyond which the curve holds
      // its value) makes it fail, and the follower then drifts from the
      // exact distance: for a linear ramp from 0 to 1 m/s over 5 s, then
      // held, by +4.0 mm at 10 s and -3.2 cm at 100 s. The workspace reads
      // the process's one weight table, so making it allocates nothing.
      SpeedFcn speed;
      qv::numerics::IntegratorWorkspace workspace(&speed);
      SpeedFcnData data{this};
      double errorEstimate = 0.0;
      x = workspace.Integrate(&data, 0.0, t, kTimeModeTolerance, &errorEstimate) + offsetValue;
    }

    // 5. Placement, only when the distance (metres) moved; NaN places nothing.
    const double d = x * speedFactor;
    if (d != lastDistance && !std::isnan(d)) {
      changed = true;
      Vec3d point;
      Vec3d tangent;
      Vec3d extra;
      const double s = d >= pathLength ? pathLength : (d < 0.0 ? 0.0 : d);
      pathCurve->PointAtLength(s, &point, &tangent, &extra);
      point *= pathCurve->ObjectMatrix;
      ObjectMatrix.SetIdentity();
      InverseMatrix.SetIdentity();
      // The base translation: the follower's own Translate would evaluate again.
      Object::Translate(point, nullptr, nullptr);
      lastDistance = d;
    }
  }

  // 6. Notify, unless a quiet re-evaluation found nothing new.
  if (changed || change != kUpdateQuiet) {
    UpdateAppearance(0, ctx);
    ParamObj::Update(change, ctx);
  }
}

bool QV_Path::StateMatchesProfile(const Curve* curve) const {
  if (curve == nullptr || curve != euler_.curve) return false;
  int count = 0;
  for (const CurvePoint* p = curve->FirstPoint(); p != nullptr; p = p->Next, ++count) {
    if (count >= euler_.pointCount ||
        std::memcmp(p->Values, euler_.points[count], sizeof p->Values) != 0) {
      return false;
    }
  }
  return count == euler_.pointCount;
}

double QV_Path::EulerDistance(const CurveHolder& profile, double offset, double h,
                              std::int64_t steps) {
  // The holder made its curve at construction, so this creates nothing.
  const Curve* curve = const_cast<CurveHolder&>(profile).GetCurve(kProfileCurveType);
  const bool sameProfile = euler_.valid && StateMatchesProfile(curve);
  double x = offset;
  std::int64_t done = 0;
  if (sameProfile && std::memcmp(&euler_.offset, &offset, sizeof offset) == 0 &&
      std::memcmp(&euler_.step, &h, sizeof h) == 0 && euler_.steps <= steps) {
    x = euler_.x;
    done = euler_.steps;
  }
  // dx/dt = max(profile(x), 1e-10), one step of length h at a time.
  for (; done < steps; ++done) {
    double v = profile.EvalGrey(x);
    if (!(v > kMinPositionSpeed)) v = kMinPositionSpeed;
    x += v * h;
  }
  if (!sameProfile) {
    // Snapshot of the profile the state now belongs to.
    euler_.valid = false;
    euler_.curve = curve;
    int count = 0;
    for (const CurvePoint* p = curve != nullptr ? curve->FirstPoint() : nullptr; p != nullptr;
         p = p->Next, ++count) {
      if (count == kMaxResumableProfilePoints) return x;
      std::memcpy(euler_.points[count], p->Values, sizeof p->Values);
    }
    euler_.pointCount = count;
    euler_.valid = curve != nullptr;
  }
  euler_.offset = offset;
  euler_.step = h;
  euler_.steps = steps;
  euler_.x = x;
  return x;
}

// SPDX-License-Identifier: Apache-2.0
// QV_Path::Update: the distance travelled by the current time, and the placement on the path.
//
// The integrated value x is in profile units (the selected speed unit times
// one second); speedFactor turns it into metres along the path. The numbers
// themselves are distance.cc's; this file reads the follower's parameters
// and the clock, and places the follower.
#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <string>

#include "host/mojo/core.h"
#include "host/mojo/curve.h"
#include "host/mojo/param.h"
#include "nurbs/qv_nurbs.h"
#include "path/distance.h"
#include "path/qv_path.h"

namespace {

// Metres per profile unit for "km/h" (1 / 3.6).
constexpr double kKilometresPerHourFactor = 0.2777777777777778;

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

// The steps of Update, inline where they are called (once each): an
// evaluation in time mode takes a couple of hundred nanoseconds, of which
// calls between the steps would be a tenth.
[[gnu::always_inline]] inline void QV_Path::ResolvePath(bool& changed) {
  // The memo casts only when the reference holds another object than at
  // the last look (by address and serial).
  Plugged* reference = ObjectRefs.Count > 0 ? ObjectRefs.Refs[0] : nullptr;
  const auto seen = pathReference_.Look(reference);
  if (seen.object != nullptr && seen.another) {
    // Another curve, perhaps in the storage of the one before: the
    // follower's place on the old one says nothing about the new one, so it
    // is placed again whatever the distance.
    lastDistance = qv::path::kNotPlaced;
    changed = true;
  }
  if (seen.object != pathCurve) {
    pathCurve = seen.object;
    changed = true;
  }
}

[[gnu::always_inline]] inline void QV_Path::TakeIn(int change, double pathLengthMetres,
                                                   FunContext* ctx, bool& changed) {
  for (const qv::path::IntakeStep& step : qv::path::kIntake) {
    if (change != kUpdateEverything && change != step.index) continue;
    switch (step.role) {
      case qv::path::Role::kSpeedUnit:
        TakeInSpeedUnit(pathLengthMetres, ctx, changed);
        break;
      case qv::path::Role::kPositionOffset:
        TakeInPositionOffset(changed);
        break;
      case qv::path::Role::kTimeBased:
        TakeInTimeBased(changed);
        break;
      case qv::path::Role::kTimeOffset:
        break;
    }
  }
}

[[gnu::always_inline]] inline void QV_Path::TakeInSpeedUnit(double pathLengthMetres,
                                                            FunContext* ctx, bool& changed) {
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
      speedFactor = pathLengthMetres;
      break;
    default:
      break;
  }
}

[[gnu::always_inline]] inline void QV_Path::TakeInPositionOffset(bool& changed) {
  const double offset = ParamAt<double>(*this, kPositionOffsetParam).GetDoubleValue();
  if (offset != offsetValue) changed = true;
  offsetValue = offset;
}

[[gnu::always_inline]] inline void QV_Path::TakeInTimeBased(bool& changed) {
  const bool mode = ParamAt<int>(*this, kTimeBasedParam).GetIntValue() != 0;
  if (mode != timeBased) changed = true;
  timeBased = mode;
}

[[gnu::always_inline]] inline double QV_Path::IntegratedValueAt(double t) {
  const CurveHolder& profile = *CurveHolders.Items[0];
  if (timeBased) return qv::path::TimeIntegral(profile, t) + offsetValue;
  // Frames played forward with an unchanged step continue the sum of the
  // frame before; the result is the same as from t = 0.
  const double h = qv::path::EulerStepSeconds(t);
  return eulerSum_.At(profile, offsetValue, h, qv::path::EulerStepCount(t, h));
}

[[gnu::always_inline]] inline void QV_Path::PlaceAt(double d, double pathLengthMetres,
                                                    bool& changed) {
  // Only when the distance moved; NaN places nothing.
  if (d == lastDistance || std::isnan(d)) return;
  changed = true;
  Vec3d point;
  Vec3d tangent;
  Vec3d extra;
  const double s = d >= pathLengthMetres ? pathLengthMetres : (d < 0.0 ? 0.0 : d);
  pathCurve->PointAtLength(s, &point, &tangent, &extra);
  point *= pathCurve->ObjectMatrix;
  ObjectMatrix.SetIdentity();
  InverseMatrix.SetIdentity();
  // The host's translation: the follower's own Translate would evaluate again.
  HostTranslate(point, nullptr, nullptr);
  lastDistance = d;
}

void QV_Path::Update(int change, FunContext* ctx) {
  bool changed = false;

  // Step 1: the path, a QV_Nurbs in the "Path" reference or none.
  ResolvePath(changed);

  // Step 2: its length, metres; 0 while there is nothing to measure.
  const bool pathValid = pathCurve != nullptr && pathCurve->IsCurveValid();
  const double pathLengthMetres = pathValid ? pathCurve->CurveLength() : 0.0;

  // Step 3: the cached parameters that this change concerns.
  TakeIn(change, pathLengthMetres, ctx, changed);

  if (pathValid) {
    // Step 4: the integrated value at t = scene time + "Time Offset", seconds.
    const double t =
        globalCore->CurrentTime + ParamAt<double>(*this, kTimeOffsetParam).GetDoubleValue();
    const double x = IntegratedValueAt(t);

    // Step 5: the placement, metres along the path.
    PlaceAt(x * speedFactor, pathLengthMetres, changed);
  }

  // Step 6: notification, unless a quiet re-evaluation found nothing new.
  if (changed || change != kUpdateQuiet) {
    UpdateAppearance(0, ctx);
    NotifyHostOfUpdate(change, ctx);
  }
}

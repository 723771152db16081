// SPDX-License-Identifier: Apache-2.0
// SpeedFcn: the follower's "Speed Profile" as the integrand of the time-based mode.
#pragma once

#include "numerics/integrator.h"

class CurveHolder;

namespace qv::path {

// What the integrator hands to SpeedFcn::Evaluate as its opaque data: the
// follower's "Speed Profile" holder (not owned).
struct SpeedFcnData {
  const CurveHolder* profile = nullptr;
};

// The profile value at x (seconds in time-based mode), in the follower's
// speed unit, unclamped. `data` points to a SpeedFcnData. Allocates nothing.
class SpeedFcn final : public qv::numerics::IntegratorFunction {
 public:
  double Evaluate(double x, void* data) override;
};

}  // namespace qv::path

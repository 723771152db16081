// SpeedFcn: the follower's "Speed Profile" as the integrand of the time-based mode.
#pragma once

#include "numerics/integrator.h"

class QV_Path;

// What the integrator hands to SpeedFcn::Evaluate as its opaque data.
struct SpeedFcnData {
  QV_Path* path = nullptr;
};

// The profile value at x (seconds in time-based mode), in the follower's
// speed unit, unclamped. `data` points to a SpeedFcnData whose follower has
// its "Speed Profile" as the first curve holder. Allocates nothing.
class SpeedFcn final : public qv::numerics::IntegratorFunction {
 public:
  double Evaluate(double x, void* data) override;
};

// SPDX-License-Identifier: Apache-2.0
// SpeedFcn: evaluation of the speed profile for the integrator.
#include "path/speed_fcn.h"

#include "host/mojo/curve.h"

namespace qv::path {

double SpeedFcn::Evaluate(double x, void* data) {
  return static_cast<const SpeedFcnData*>(data)->profile->EvalGrey(x);
}

}  // namespace qv::path

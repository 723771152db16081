// SpeedFcn: evaluation of the speed profile for the integrator.
#include "path/speed_fcn.h"

#include "host/mojo/curve.h"
#include "path/qv_path.h"

double SpeedFcn::Evaluate(double x, void* data) {
  const QV_Path* path = static_cast<const SpeedFcnData*>(data)->path;
  return path->CurveHolders.Items[0]->EvalGrey(x);
}

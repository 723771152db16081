// SPDX-License-Identifier: Apache-2.0
// ExtremeHelper: the limits a new parameter takes for its value type.
#include "host/mojoutil/extreme_helper.h"

#include <cfloat>
#include <climits>

void ExtremeHelper::GetExtremes(int& low, int& high) {
  low = INT_MIN;
  high = INT_MAX;
}

void ExtremeHelper::GetExtremes(double& low, double& high) {
  low = -DBL_MAX;
  high = DBL_MAX;
}

void ExtremeHelper::GetExtremes(Vec3d& low, Vec3d& high) {
  low = {-DBL_MAX, -DBL_MAX, -DBL_MAX};
  high = {DBL_MAX, DBL_MAX, DBL_MAX};
}

void ExtremeHelper::GetExtremes(std::string& low, std::string& high) {
  low.clear();
  high.assign(1, '\xff');
}

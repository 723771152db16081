// SPDX-License-Identifier: Apache-2.0
// ExtremeHelper: the lowest and highest values of a parameter's value type.
#pragma once

#include <string>

#include "host/mojoutil/mojo_util_api.h"
#include "host/mojoutil/vec3d.h"

struct MOJOUTIL_API ExtremeHelper {
  // int: INT_MIN .. INT_MAX; double: -DBL_MAX .. DBL_MAX; Vec3d: those of
  // double in every component; string: "" .. "\xff" (no text sorts above it
  // in byte order unless it starts with that byte).
  static void GetExtremes(int& low, int& high);
  static void GetExtremes(double& low, double& high);
  static void GetExtremes(Vec3d& low, Vec3d& high);
  static void GetExtremes(std::string& low, std::string& high);
};

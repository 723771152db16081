// SPDX-License-Identifier: Apache-2.0
// Vec3d: the operations that are not constexpr. Its products with a matrix
// are the matrix's (matrix.cc), which sits above the vector.
#include "host/mojoutil/vec3d.h"

#include <cmath>

double Vec3d::Length() const { return std::sqrt(LengthSquared()); }

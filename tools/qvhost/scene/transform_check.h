// SPDX-License-Identifier: Apache-2.0
// Which transforms a scene file can hold: the one test the loader refuses a "matrix" by and the
// writer leaves a matrix out by, so that every scene qvhost save writes loads.
//
// Uses MojoUtil's Matrix and Vec3d only.
#pragma once

#include "host/mojoutil/matrix.h"
#include "host/mojoutil/vec3d.h"

namespace qv::qvhost {

enum class TransformFault {
  kNone,
  // Rows 0 to 2 (the images of the local axes) are zero or lie in one
  // plane, relative to their lengths: no axes and no inverse.
  kSingular,
  // A number of the matrix, or of its inverse, is beyond the range of
  // double (or not finite).
  kOutOfRange,
};

// What keeps `m` from being an object's transform. The test of the rows is
// made on each row scaled by its largest component, so that no product of
// lengths overflows or underflows: a scale of 1e300 or 1e-300 along every
// axis is a transform like any other, a scale of 0 along one is singular.
TransformFault FaultOfTransform(const Matrix& m);

// Whether a camera pose can stand in a scene file: every number finite, the
// view direction not zero and not parallel to up (tested on both scaled to
// their largest component, as above).
bool CameraPoseFits(const Vec3d& position, const Vec3d& view, const Vec3d& up);

}  // namespace qv::qvhost

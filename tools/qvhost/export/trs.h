// SPDX-License-Identifier: Apache-2.0
// Trs: an object's transform as translation, rotation (a unit quaternion) and scale; uses
// MojoUtil's vectors and matrices and geo/ (the quaternions).
//
// Our matrices are row-vector (rows 0 to 2 the images of the local axes,
// row 3 the position). Formats that animate nodes (glTF) take a rotation R
// in the column-vector convention: R's columns are those rows normalised
// and the scale their lengths (a left-handed set of rows gives a negative z
// scale). Quaternions are ordered x, y, z, w.
#pragma once

#include <array>

#include "host/mojoutil/matrix.h"
#include "host/mojoutil/vec3d.h"

namespace qv::qvhost {

using Quaternion = std::array<double, 4>;  // x, y, z, w

struct Trs {
  Vec3d Translation;
  Quaternion Rotation{0, 0, 0, 1};
  Vec3d Scale{1, 1, 1};
};

// The rotation whose matrix (column-vector convention) has columns c0, c1,
// c2, an orthonormal right-handed set.
Quaternion FromColumns(const Vec3d& c0, const Vec3d& c1, const Vec3d& c2);

// `m` as translation, rotation and scale. The rows are made orthonormal
// (Gram-Schmidt in row order) for the rotation; objects write orthogonal
// rows, so nothing is lost but rounding. Collapsed rows give the identity
// rotation and scale.
Trs FromTransform(const Matrix& m);

// A camera at `position` looking along `view` with `up`, as a node that
// looks down its local -Z with +Y up (glTF's camera): the rotation's
// columns are (view x up, up, -view), no scale.
Trs FromCameraPose(const Vec3d& position, const Vec3d& view, const Vec3d& up);

// Whether `q` is to be negated to sit on the side of `previous` (q and -q
// are one rotation; neighbouring samples on one side interpolate the short
// way): when their dot product is negative, and for an exact half turn (a
// zero dot product) when the first non-zero product of their components,
// in order, is. Negating `previous` negates every product, so the answer
// flips with it, and negating `q` changes nothing: a chain of samples
// started from -q is the negation of the chain started from q.
bool FlipsToward(const Quaternion& previous, const Quaternion& q);

}  // namespace qv::qvhost

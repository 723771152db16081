// SPDX-License-Identifier: Apache-2.0
// QV_Mover's conversions between cartesian offsets and longitude, latitude and height.
//
// The geographic frame: z is the polar axis, latitude is measured from the
// x-y plane (+90 at +z), longitude is atan2(x, y), 0 along +y and +90 along
// +x. Height is measured from one of three surfaces: the frame origin when
// the mover has a "Position relative to" reference, else the sea surface
// (radius PlanetRadius + SeaLevel) or the ground (radius PlanetHeight in the
// point's direction). The two conversions are inverse to each other up to
// rounding for each of the three, for every point and whatever the relief:
// points near the frame origin and below the ground included.
#include <cmath>
#include <numbers>

#include "host/mojo/core.h"
#include "mover/qv_mover.h"

namespace {

// Both round to the same doubles as the decimal constants 57.29577951308232
// and 0.017453292519943295.
constexpr double kDegreesPerRadian = 180.0 / std::numbers::pi;
constexpr double kRadiansPerDegree = std::numbers::pi / 180.0;
// Below this squared length a vector counts as the frame origin.
constexpr double kSmallestSquaredLength = 1e-10;
// The direction the frame origin is given: longitude 0, latitude 0.
constexpr Vec3d kOriginDirection(0.0, 1.0, 0.0);
// PlanetHeight's relief scale: the ground as the core models it.
constexpr double kReliefScale = 1.0;

}  // namespace

using qv::mover::HeightSurface;

Vec3d QV_Mover::ToLongLatHeight(const Vec3d& offset, HeightSurface surface) const {
  const bool useSeaLevel = surface == HeightSurface::kSeaLevel;
  const double r2 = offset.x * offset.x + offset.y * offset.y + offset.z * offset.z;
  if (!(r2 > kSmallestSquaredLength)) {
    // The frame origin has no direction; it is given longitude 0 and
    // latitude 0 and the height of the origin itself, which is 0 from the
    // frame origin but minus the surface radius over the sea or the ground,
    // so that FromLongLatHeight brings it back to the origin.
    if (relativeRef != nullptr) return Vec3d(0.0, 0.0, 0.0);
    const double surfaceRadius = useSeaLevel
                                     ? globalCore->PlanetRadius() + globalCore->SeaLevel()
                                     : globalCore->PlanetHeight(kOriginDirection, kReliefScale);
    return Vec3d(0.0, 0.0, -surfaceRadius);
  }
  const double r = std::sqrt(r2);
  const double longitude = std::atan2(offset.x / r, offset.y / r);
  // |z| <= r holds in floating point too (r2 >= z*z as rounded), so asin
  // stays defined.
  const double latitude = std::asin(offset.z / r);
  double height;
  if (relativeRef != nullptr) {
    height = r;
  } else if (useSeaLevel) {
    height = r - (globalCore->PlanetRadius() + globalCore->SeaLevel());
  } else {
    height = r - globalCore->PlanetHeight(offset, kReliefScale);
  }
  return Vec3d(longitude * kDegreesPerRadian, latitude * kDegreesPerRadian, height);
}

Vec3d QV_Mover::FromLongLatHeight(const Vec3d& longLatHeight, HeightSurface surface) const {
  const bool useSeaLevel = surface == HeightSurface::kSeaLevel;
  const double lon = longLatHeight.x;
  const double lat = longLatHeight.y;
  const double h = longLatHeight.z;
  // Every triple is a point: one near (0, 0, 0) lies near longitude 0,
  // latitude 0 on the sea or the ground (or near the frame origin when the
  // height is a plain distance). The origin of the frame is the triple
  // whose radius below comes out 0.
  const double lambda = lon * kRadiansPerDegree;
  const double phi = lat * kRadiansPerDegree;
  const Vec3d direction(std::sin(lambda) * std::cos(phi), std::cos(lambda) * std::cos(phi),
                        std::sin(phi));
  double rho;
  if (relativeRef != nullptr) {
    rho = h;
  } else if (useSeaLevel) {
    rho = h + globalCore->PlanetRadius() + globalCore->SeaLevel();
  } else {
    // The ground radius is asked for in the direction d, at the point the
    // height would give over the bare sphere; for ground that depends on
    // direction only this is H + h. Deeper than the planet radius below the
    // sphere that point lies on the far side of the centre, where the ground
    // is another one than ToLongLatHeight measured from, so d itself is
    // asked instead.
    const double sphereRadius = globalCore->PlanetRadius() + h;
    const Vec3d query = sphereRadius > 0.0 ? direction * sphereRadius : direction;
    const double ground = globalCore->PlanetHeight(query, kReliefScale);
    rho = ground + sphereRadius - globalCore->PlanetRadius();
  }
  return direction * rho;
}

// QV_Mover's conversions between cartesian offsets and longitude, latitude and height.
//
// The geographic frame: z is the polar axis, latitude is measured from the
// x-y plane (+90 at +z), longitude is atan2(x, y), 0 along +y and +90 along
// +x. Height is measured from one of three surfaces: the frame origin when
// the mover has a "Position relative to" reference, else the sea surface
// (radius PlanetRadius + SeaLevel) or the ground (radius PlanetHeight in the
// point's direction). The two conversions are inverse to each other up to
// rounding for each of the three.
#include <cmath>

#include "host/mojo/core.h"
#include "mover/qv_mover.h"

namespace {

constexpr double kDegreesPerRadian = 57.29577951308232;
constexpr double kRadiansPerDegree = 0.017453292519943295;
// Below this squared length a vector counts as the frame origin.
constexpr double kSmallestSquaredLength = 1e-10;
// PlanetHeight's relief scale: the ground as the core models it.
constexpr double kReliefScale = 1.0;

}  // namespace

Vec3d QV_Mover::ToLongLatHeight(const Vec3d& offset, bool useSeaLevel) const {
  const double r2 = offset.x * offset.x + offset.y * offset.y + offset.z * offset.z;
  if (!(r2 > kSmallestSquaredLength)) return Vec3d(0.0, 0.0, 0.0);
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

Vec3d QV_Mover::FromLongLatHeight(const Vec3d& longLatHeight, bool useSeaLevel) const {
  const double lon = longLatHeight.x;
  const double lat = longLatHeight.y;
  const double h = longLatHeight.z;
  // The test is on the triple's own numbers: (0, 0, 0) is the frame
  // origin, not a point on the planet.
  if (lon * lon + lat * lat + h * h < kSmallestSquaredLength) return Vec3d(0.0, 0.0, 0.0);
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
    // The ground radius is asked for at the point the height would give
    // over the bare sphere; for ground that depends on direction only this
    // is H + h.
    const double sphereRadius = globalCore->PlanetRadius() + h;
    const double ground = globalCore->PlanetHeight(direction * sphereRadius, kReliefScale);
    rho = ground + sphereRadius - globalCore->PlanetRadius();
  }
  return direction * rho;
}

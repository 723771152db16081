// SPDX-License-Identifier: Apache-2.0
// Core: the planet's terrain, the scene clock and the one global instance.
#include "host/mojo/core.h"

#include <cmath>
#include <numbers>
#include <utility>

namespace {

constexpr double kRadiansPerDegree = std::numbers::pi / 180.0;

// The unit direction of a longitude and latitude (longitude 0 along +y,
// growing towards +x; latitude from the x-y plane, +90 at +z).
Vec3d DirectionOf(double longitudeDegrees, double latitudeDegrees) {
  const double lon = longitudeDegrees * kRadiansPerDegree;
  const double lat = latitudeDegrees * kRadiansPerDegree;
  return {std::sin(lon) * std::cos(lat), std::cos(lon) * std::cos(lat), std::sin(lat)};
}

}  // namespace

Core& ProcessCore() {
  static Core* core = new Core;
  return *core;
}

// Set while the library loads, so that no caller ever sees null.
Core* globalCore = &ProcessCore();

Core::Core() = default;
Core::~Core() = default;

double Core::PlanetHeight(Vec3d point, double reliefScale) const {
  if (point.LengthSquared() == 0.0) return planetRadius_;
  double relief = 0.0;
  for (const MountainCache& m : cache_) {
    // The angle between the two directions; atan2 of |a x b| and a . b keeps
    // full precision near 0 and pi, where acos of the dot product loses it.
    const double angle = std::atan2(point.Cross(m.Direction).Length(), point.Dot(m.Direction));
    // On the summit's direction (to working precision) the exponent is 0
    // even for a bump so narrow that 1 / (2 sigma^2) overflowed, where the
    // product would be 0 * inf.
    const double angleSquared = angle * angle;
    const double exponent = angleSquared == 0.0 ? 0.0 : angleSquared * m.InvTwoSigmaSquared;
    relief += m.HeightMetres * std::exp(-exponent);
  }
  return planetRadius_ + reliefScale * relief;
}

void Core::SetPlanet(double radiusMetres, double seaLevelMetres, std::vector<Mountain> mountains) {
  planetRadius_ = radiusMetres;
  seaLevel_ = seaLevelMetres;
  mountains_ = std::move(mountains);
  cache_.clear();
  cache_.reserve(mountains_.size());
  for (const Mountain& m : mountains_) {
    const double sigma = m.WidthDegrees * kRadiansPerDegree;
    // A bump without width (zero, negative or NaN) has no extent: it adds
    // nothing anywhere rather than a NaN at its summit.
    if (!(sigma > 0.0)) {
      cache_.push_back({DirectionOf(m.LongitudeDegrees, m.LatitudeDegrees), 0.0, 0.0});
      continue;
    }
    cache_.push_back({DirectionOf(m.LongitudeDegrees, m.LatitudeDegrees), m.HeightMetres,
                      1.0 / (2.0 * sigma * sigma)});
  }
  // What depends on the ground evaluates again.
  if (planetChanged_ != nullptr) planetChanged_(*this);
}

void Core::SetTime(double seconds) {
  CurrentTime = seconds;
  context_.Time = seconds;
  if (CurrentContext != nullptr) CurrentContext->Time = seconds;
}

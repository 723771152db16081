// SPDX-License-Identifier: Apache-2.0
// The geographic mathematics of the outputs, in closed form: planet places, WGS84, attitudes.
#include "tools/qvhost/geo/geo.h"

#include <cmath>
#include <numbers>

namespace qv::qvhost::geo {

namespace {

// Looking within this (the horizontal part of a unit forward) of the vertical, heading and
// roll are one turn. 1e-12 rad is 6e-11 degrees: setting the roll to 0 there moves nothing
// that six decimals of a degree show.
constexpr double kVerticalTolerance = 1e-12;

bool IsFinite(const Vec3d& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

double Degrees(double radians) { return radians * kDegreesPerRadian; }

}  // namespace

Enu PlanetEnuAt(double longitudeDegrees, double latitudeDegrees) {
  // Degrees * pi / 180 in that order (not times pi / 180 rounded once): the rounding scenes
  // have always been placed with, which pinned outputs keep.
  const double lon = longitudeDegrees * std::numbers::pi / 180.0;
  const double lat = latitudeDegrees * std::numbers::pi / 180.0;
  const Vec3d up{std::sin(lon) * std::cos(lat), std::cos(lon) * std::cos(lat), std::sin(lat)};
  // The derivative of up by longitude, made unit: towards increasing longitude, which is west.
  const Vec3d west{std::cos(lon), -std::sin(lon), 0.0};
  // (west, north, up) is "at"'s frame turned: x north = west x up, y west, z up.
  const Vec3d north = west.Cross(up);
  return {-west, north, up};
}

bool PlanetLongLatHeightOf(const Vec3d& point, double surfaceRadiusMetres, LongLatHeight* out) {
  if (!IsFinite(point)) return false;
  const double horizontal = std::hypot(point.x, point.y);
  const double r = std::hypot(horizontal, point.z);
  if (!(r >= kCentreMetres)) return false;
  // atan2 of the latitude rather than asin(z / r): asin loses half the digits near the poles.
  out->LongitudeDegrees = Degrees(std::atan2(point.x, point.y));
  out->LatitudeDegrees = Degrees(std::atan2(point.z, horizontal));
  out->HeightMetres = r - surfaceRadiusMetres;
  return true;
}

Vec3d PlanetPointAt(const LongLatHeight& place, double surfaceRadiusMetres) {
  return PlanetEnuAt(place.LongitudeDegrees, place.LatitudeDegrees).Up *
         (surfaceRadiusMetres + place.HeightMetres);
}

LongLatHeight GeographicOf(const LongLatHeight& planet) {
  return {-planet.LongitudeDegrees, planet.LatitudeDegrees, planet.HeightMetres};
}

Vec3d EarthFixedPointAt(const LongLatHeight& geographic) {
  // The prime vertical radius of curvature N = a / sqrt(1 - e^2 sin^2 phi); a point h along
  // the normal from the ellipsoid is ((N + h) cos phi cos lambda, (N + h) cos phi sin lambda,
  // (N (1 - e^2) + h) sin phi).
  const double lon = geographic.LongitudeDegrees * kRadiansPerDegree;
  const double lat = geographic.LatitudeDegrees * kRadiansPerDegree;
  const double sinLat = std::sin(lat);
  const double cosLat = std::cos(lat);
  const double n =
      kWgs84SemiMajorMetres / std::sqrt(1.0 - kWgs84EccentricitySquared * sinLat * sinLat);
  const double h = geographic.HeightMetres;
  return {(n + h) * cosLat * std::cos(lon), (n + h) * cosLat * std::sin(lon),
          (n * (1.0 - kWgs84EccentricitySquared) + h) * sinLat};
}

Enu EarthEnuAt(double eastLongitudeDegrees, double latitudeDegrees) {
  const double lon = eastLongitudeDegrees * kRadiansPerDegree;
  const double lat = latitudeDegrees * kRadiansPerDegree;
  const Vec3d up{std::cos(lat) * std::cos(lon), std::cos(lat) * std::sin(lon), std::sin(lat)};
  const Vec3d east{-std::sin(lon), std::cos(lon), 0.0};
  return {east, up.Cross(east), up};
}

GlobePlace GlobePlaceOf(const Vec3d& planetPoint, double seaRadiusMetres) {
  GlobePlace place;
  place.HasPlace = PlanetLongLatHeightOf(planetPoint, seaRadiusMetres, &place.Planet);
  if (!place.HasPlace) place.Planet = {0.0, 0.0, -seaRadiusMetres};
  place.Geographic = GeographicOf(place.Planet);
  place.EarthFixedPoint = EarthFixedPointAt(place.Geographic);
  place.PlanetFrame = PlanetEnuAt(place.Planet.LongitudeDegrees, place.Planet.LatitudeDegrees);
  place.EarthFrame =
      EarthEnuAt(place.Geographic.LongitudeDegrees, place.Geographic.LatitudeDegrees);
  return place;
}

bool AttitudeAxes(const Vec3d& forward, const Vec3d& up, Vec3d* x, Vec3d* y, Vec3d* z) {
  if (!IsFinite(forward) || !IsFinite(up)) return false;
  const double forwardLength = forward.Length();
  if (!(forwardLength > 0.0)) return false;
  const Vec3d f = forward / forwardLength;
  const Vec3d across = up - f * f.Dot(up);
  const double acrossLength = across.Length();
  // Relative to up's own length: an up along the forward leaves only rounding across it.
  if (!(acrossLength > 1e-12 * up.Length())) return false;
  *x = f;
  *z = across / acrossLength;
  *y = z->Cross(f);
  return true;
}

bool HeadingPitchRollOf(const Vec3d& forwardEnu, const Vec3d& upEnu, HeadingPitchRoll* out) {
  Vec3d f;
  Vec3d left;
  Vec3d u;
  if (!AttitudeAxes(forwardEnu, upEnu, &f, &left, &u)) return false;
  const Vec3d right = -left;
  // Components: x east, y north, z up. With heading h, pitch p and roll r the forward is
  // (sin h cos p, cos h cos p, sin p); the level right R0 = (cos h, -sin h, 0), the level up
  // U0 = R0 x f; the up is cos r U0 + sin r R0 and the right cos r R0 - sin r U0, whose up
  // components are cos r cos p and -sin r cos p: roll = atan2(-right.z, up.z) while cos p > 0.
  const double horizontal = std::hypot(f.x, f.y);
  out->PitchDegrees = Degrees(std::atan2(f.z, horizontal));
  double heading;
  if (horizontal > kVerticalTolerance) {
    heading = std::atan2(f.x, f.y);
    out->RollDegrees = Degrees(std::atan2(-right.z, u.z));
  } else {
    // Vertical: roll 0, so the right is the level R0 = (cos h, -sin h, 0).
    heading = std::atan2(-right.y, right.x);
    out->RollDegrees = 0.0;
  }
  double degrees = Degrees(heading);
  if (degrees < 0.0) degrees += 360.0;
  // A heading a rounding below 0 comes out as 360 after the addition.
  if (degrees >= 360.0) degrees = 0.0;
  out->HeadingDegrees = degrees;
  // atan2 gives -180 for a roll of exactly half a turn seen from below: the range is (-180, 180].
  if (out->RollDegrees == -180.0) out->RollDegrees = 180.0;
  return true;
}

Quaternion QuaternionFromColumns(const Vec3d& c0, const Vec3d& c1, const Vec3d& c2) {
  // r[i][j]: row i, column j.
  const double r[3][3] = {{c0.x, c1.x, c2.x}, {c0.y, c1.y, c2.y}, {c0.z, c1.z, c2.z}};
  const double trace = r[0][0] + r[1][1] + r[2][2];
  Quaternion q;
  if (trace > 0.0) {
    const double s = 2.0 * std::sqrt(trace + 1.0);
    q = {(r[2][1] - r[1][2]) / s, (r[0][2] - r[2][0]) / s, (r[1][0] - r[0][1]) / s, 0.25 * s};
  } else if (r[0][0] > r[1][1] && r[0][0] > r[2][2]) {
    const double s = 2.0 * std::sqrt(1.0 + r[0][0] - r[1][1] - r[2][2]);
    q = {0.25 * s, (r[0][1] + r[1][0]) / s, (r[0][2] + r[2][0]) / s, (r[2][1] - r[1][2]) / s};
  } else if (r[1][1] > r[2][2]) {
    const double s = 2.0 * std::sqrt(1.0 + r[1][1] - r[0][0] - r[2][2]);
    q = {(r[0][1] + r[1][0]) / s, 0.25 * s, (r[1][2] + r[2][1]) / s, (r[0][2] - r[2][0]) / s};
  } else {
    const double s = 2.0 * std::sqrt(1.0 + r[2][2] - r[0][0] - r[1][1]);
    q = {(r[0][2] + r[2][0]) / s, (r[1][2] + r[2][1]) / s, 0.25 * s, (r[1][0] - r[0][1]) / s};
  }
  const double n = std::sqrt(q.X * q.X + q.Y * q.Y + q.Z * q.Z + q.W * q.W);
  return {q.X / n, q.Y / n, q.Z / n, q.W / n};
}

Quaternion NearerSign(const Quaternion& q, const Quaternion& previous) {
  const double dot = q.X * previous.X + q.Y * previous.Y + q.Z * previous.Z + q.W * previous.W;
  bool negate = dot < 0.0;
  if (dot == 0.0) {
    const double a[4] = {previous.X, previous.Y, previous.Z, previous.W};
    const double b[4] = {q.X, q.Y, q.Z, q.W};
    for (int i = 0; i < 16 && !negate; ++i) {
      const double product = a[i / 4] * b[i % 4];
      if (product != 0.0) {
        negate = product < 0.0;
        break;
      }
    }
  }
  return negate ? Quaternion{-q.X, -q.Y, -q.Z, -q.W} : q;
}

}  // namespace qv::qvhost::geo

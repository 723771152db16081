// SPDX-License-Identifier: Apache-2.0
// The geographic mathematics of the outputs: the planet's longitude, latitude and height, its
// local east-north-up frames, the mapping onto the WGS84 globe, heading/pitch/roll, quaternions.
//
// The planet frame: metres from the planet centre, +z towards the north pole, longitude 0 along
// +y and growing towards +x (clockwise seen from above the north pole), latitude from the x-y
// plane. So facing north, increasing longitude is on the left, and *east*, here as in every
// geographic format, is the direction of decreasing longitude.
//
// The globe is WGS84 (semi-major axis 6378137 m, flattening 1/298.257223563), its Earth-fixed
// frame the usual one (+X at east longitude 0 on the equator, +Y at 90 E, +Z the north pole),
// its longitudes positive to the east. A planet place maps onto the globe by
//   east longitude = -(planet longitude),  latitude = latitude,
//   height above the ellipsoid = height above the planet's sea,
// and a planet direction at that place by its components in the planet's east-north-up frame,
// kept in the globe's east-north-up frame at the mapped place. East-north-up is right-handed on
// both sides, so the mapping of directions is a rotation, never a mirror: what a camera sees on
// the planet it sees on the globe. (On the sphere it is even one constant rotation, planet +y to
// Earth +X, planet +x to Earth -Y, +z to +Z: the globe's frame at the mapped place is that
// rotation of the planet's, since geodetic latitude is measured along the ellipsoid's normal.)
// Example: planet longitude -7.5, latitude 46.5, 100 m above the sea lands at 7.5 E, 46.5 N,
// 100 m above the ellipsoid.
//
// Heading, pitch and roll describe an attitude given by a forward and an up direction in an
// east-north-up frame: heading the angle of the forward direction clockwise from north towards
// east, [0, 360); pitch its angle above the horizontal, [-90, 90]; roll the angle about the
// forward direction from the level up (the up that a forward of that heading and pitch has
// when its right side is horizontal) to the up, positive when the up leans to the right (the
// right side down, as an aircraft banks right), (-180, 180]. Looking straight up or down
// (within 1e-12 of the vertical) heading and roll are one turn: roll is 0 and heading the
// direction the right side points, less 90 degrees.
//
// Uses: MojoUtil's vectors; closed forms only (no iteration, no other library).
#pragma once

#include <numbers>

#include "host/mojoutil/vec3d.h"

namespace qv::qvhost::geo {

inline constexpr double kDegreesPerRadian = 180.0 / std::numbers::pi;
inline constexpr double kRadiansPerDegree = std::numbers::pi / 180.0;
// Closer than this to the planet centre a point has no longitude, latitude or height.
inline constexpr double kCentreMetres = 1e-5;

// The WGS84 ellipsoid.
inline constexpr double kWgs84SemiMajorMetres = 6378137.0;
inline constexpr double kWgs84Flattening = 1.0 / 298.257223563;
inline constexpr double kWgs84EccentricitySquared = kWgs84Flattening * (2.0 - kWgs84Flattening);

struct LongLatHeight {
  double LongitudeDegrees = 0.0;
  double LatitudeDegrees = 0.0;
  double HeightMetres = 0.0;
};

// A local frame: unit vectors, orthonormal and right-handed (East x North = Up).
struct Enu {
  Vec3d East;
  Vec3d North;
  Vec3d Up;
  // The components of `v` along East, North and Up.
  Vec3d Components(const Vec3d& v) const { return {v.Dot(East), v.Dot(North), v.Dot(Up)}; }
  // The vector whose components are `c`.
  Vec3d Vector(const Vec3d& c) const { return East * c.x + North * c.y + Up * c.z; }
};

// ---- the planet ----------------------------------------------------------------------------

// The planet's frame at a longitude and latitude (degrees). At a pole, where north is any
// direction along the ground, north is the direction of longitude 180 (from the north pole)
// or of longitude 0 (from the south pole) measured from the given longitude, as a scene's
// "at" takes it. The scene loader places "at" objects with it (x north, y west, z up).
Enu PlanetEnuAt(double longitudeDegrees, double latitudeDegrees);

// The planet longitude, latitude and height of `point` (planet frame, metres) over a sphere of
// `surfaceRadiusMetres`; longitude in [-180, 180]. False, leaving `out` as it was, for a point
// within kCentreMetres of the centre or not finite.
bool PlanetLongLatHeightOf(const Vec3d& point, double surfaceRadiusMetres, LongLatHeight* out);

// The point at `place` over a sphere of `surfaceRadiusMetres` (the inverse of the above).
Vec3d PlanetPointAt(const LongLatHeight& place, double surfaceRadiusMetres);

// ---- the globe -----------------------------------------------------------------------------

// The globe's place of a planet place: longitude negated (east positive), latitude and height
// kept.
LongLatHeight GeographicOf(const LongLatHeight& planet);

// The Earth-fixed point (metres) of a geographic place over WGS84.
Vec3d EarthFixedPointAt(const LongLatHeight& geographic);

// The globe's east-north-up frame at an east longitude and geodetic latitude (degrees), in
// the Earth-fixed frame. At a pole north is, as on the planet, the direction of the longitude
// 180 degrees away (from the north pole) or of the given longitude (from the south pole).
Enu EarthEnuAt(double eastLongitudeDegrees, double latitudeDegrees);

// A planet point mapped onto the globe, with the two frames that carry its directions.
struct GlobePlace {
  // False for a point at the planet centre (or not finite): then it stands at longitude 0,
  // latitude 0, the centre's height below the sea (-seaRadius), as the host's Long / Lat /
  // Height gives the centre, and the frames are those at longitude 0, latitude 0.
  bool HasPlace = false;
  LongLatHeight Planet;
  LongLatHeight Geographic;
  Vec3d EarthFixedPoint;
  Enu PlanetFrame;
  Enu EarthFrame;
  // A planet vector at the place as an Earth-fixed vector.
  Vec3d ToEarthFixed(const Vec3d& planetVector) const {
    return EarthFrame.Vector(PlanetFrame.Components(planetVector));
  }
};

// `planetPoint` (metres) with heights above the sea at `seaRadiusMetres` from the centre.
GlobePlace GlobePlaceOf(const Vec3d& planetPoint, double seaRadiusMetres);

// ---- attitudes -----------------------------------------------------------------------------

struct HeadingPitchRoll {
  double HeadingDegrees = 0.0;
  double PitchDegrees = 0.0;
  double RollDegrees = 0.0;
};

// An attitude as three axes: x the unit forward, z the unit part of `up` across it, y = z x x
// (to the left). False, leaving the axes as they were, when `forward` is zero, `up` is along
// it or either is not finite.
bool AttitudeAxes(const Vec3d& forward, const Vec3d& up, Vec3d* x, Vec3d* y, Vec3d* z);

// Heading, pitch and roll (see the top) of the attitude whose forward and up are given by
// their components in an east-north-up frame. False, leaving `out` as it was, when the
// attitude is degenerate (AttitudeAxes).
bool HeadingPitchRollOf(const Vec3d& forwardEnu, const Vec3d& upEnu, HeadingPitchRoll* out);

// A rotation as a unit quaternion, the vector part first (x, y, z, w: CZML's and glTF's order).
struct Quaternion {
  double X = 0.0;
  double Y = 0.0;
  double Z = 0.0;
  double W = 1.0;
};

// The rotation whose matrix (column-vector convention) has the columns c0, c1, c2, an
// orthonormal right-handed set: it carries the unit x, y, z onto them. Shepperd's method,
// dividing by the largest of the four candidates; w is not made positive.
Quaternion QuaternionFromColumns(const Vec3d& c0, const Vec3d& c1, const Vec3d& c2);

// `q` or -q (the same rotation), whichever is nearer `previous` (so that interpolation
// between neighbouring samples takes the short way): -q when their dot product is negative,
// and for an exact half turn (a zero dot product) when the first non-zero product of their
// components, in order, is. The answer for -previous is the negation of that for previous,
// and the answer for -q that for q: a chain of samples started from -q is the negation of
// the chain started from q, so the parts of a split run are joined by negating a part's.
Quaternion NearerSign(const Quaternion& q, const Quaternion& previous);

}  // namespace qv::qvhost::geo

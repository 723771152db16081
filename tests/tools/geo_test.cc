// SPDX-License-Identifier: Apache-2.0
// Tests of tools/qvhost/geo against GeographicLib and Eigen (geo_reference.h): planet places,
// the WGS84 mapping, east-north-up frames, heading/pitch/roll and quaternions.
#include "tools/qvhost/geo/geo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "tests/tools/geo_reference.h"

namespace qv::qvhost::geo {

namespace {

using test::AngleDifference;
using test::Reference;
using test::ReferenceOf;

constexpr double kSea = 6371000.0 + 120.0;

Eigen::Vector3d E(const Vec3d& v) { return {v.x, v.y, v.z}; }

// Points over the whole planet with fixed seeds: both poles, longitude +-180, the equator,
// heights from deep below the sea to orbit, and random attitudes.
struct Sample {
  Vec3d Point;
  Vec3d Forward;
  Vec3d Up;
};

std::vector<Sample> Samples() {
  std::vector<Sample> out;
  std::mt19937_64 random(20240611);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  auto direction = [&] {
    Vec3d d{unit(random), unit(random), unit(random)};
    return d / d.Length();
  };
  const double places[][3] = {{0, 90, 0},      {0, -90, 5},       {180, 0, 100},
                              {-180, 10, 1e3}, {179.9999, 46, 0}, {-7.5, 46.5, 351},
                              {90, 0, -50},    {45, 89.999, 2e4}, {-120, -33, 4e5}};
  for (const auto& p : places) {
    const Vec3d point = PlanetPointAt({p[0], p[1], p[2]}, kSea);
    out.push_back({point, direction(), direction()});
  }
  for (int i = 0; i < 200; ++i) {
    out.push_back({direction() * (kSea + 1e4 * unit(random)), direction(), direction()});
  }
  return out;
}

TEST(Geo, PlanetPlacesAgreeWithGeographicLib) {
  double worstAngle = 0.0;
  double worstHeight = 0.0;
  for (const Sample& s : Samples()) {
    LongLatHeight place;
    ASSERT_TRUE(PlanetLongLatHeightOf(s.Point, kSea, &place));
    const Reference r = ReferenceOf(E(s.Point), E(s.Forward), E(s.Up), kSea);
    worstAngle = std::fmax(worstAngle, AngleDifference(place.LongitudeDegrees, r.PlanetLongitude) *
                                           std::cos(place.LatitudeDegrees * kRadiansPerDegree));
    worstAngle = std::fmax(worstAngle, std::fabs(place.LatitudeDegrees - r.Latitude));
    worstHeight = std::fmax(worstHeight, std::fabs(place.HeightMetres - r.Height));
    // And back to the point.
    const Vec3d back = PlanetPointAt(place, kSea);
    EXPECT_LT((back - s.Point).Length(), 1e-8);
  }
  // About 1e-15 degrees (a few rounding errors of atan2) and 1e-9 m at 6.4e6 m.
  EXPECT_LT(worstAngle, 1e-12);
  EXPECT_LT(worstHeight, 1e-8);
}

TEST(Geo, CentreAndNonFinitePointsHaveNoPlace) {
  LongLatHeight place{1, 2, 3};
  for (const Vec3d& p :
       {Vec3d(0, 0, 0), Vec3d(1e-6, 0, 0), Vec3d(NAN, 0, 0), Vec3d(INFINITY, 1, 1)}) {
    EXPECT_FALSE(PlanetLongLatHeightOf(p, kSea, &place));
    EXPECT_EQ(place.LongitudeDegrees, 1.0) << "left as it was";
  }
  const GlobePlace centre = GlobePlaceOf({0, 0, 0}, kSea);
  EXPECT_FALSE(centre.HasPlace);
  EXPECT_EQ(centre.Geographic.LongitudeDegrees, 0.0);
  EXPECT_EQ(centre.Geographic.LatitudeDegrees, 0.0);
  EXPECT_EQ(centre.Geographic.HeightMetres, -kSea);
}

// The globe's point and frame: GeographicLib's WGS84 Forward, its matrix the east, north and
// up columns; and the mapped directions are one rotation (det +1), never a mirror.
TEST(Geo, GlobePlacesAndFramesAgreeWithGeographicLib) {
  double worstPoint = 0.0;
  double worstFrame = 0.0;
  double worstRotation = 0.0;
  // On the sphere the mapping of directions is the constant rotation planet +y -> Earth +X,
  // +x -> -Y, +z -> +Z (geo.h).
  Eigen::Matrix3d constant;
  constant << 0, 1, 0, -1, 0, 0, 0, 0, 1;
  for (const Sample& s : Samples()) {
    const GlobePlace g = GlobePlaceOf(s.Point, kSea);
    const Reference r = ReferenceOf(E(s.Point), E(s.Forward), E(s.Up), kSea);
    worstPoint = std::fmax(worstPoint, (E(g.EarthFixedPoint) - r.EarthFixed).norm());
    Eigen::Matrix3d planet;
    Eigen::Matrix3d earth;
    planet << E(g.PlanetFrame.East), E(g.PlanetFrame.North), E(g.PlanetFrame.Up);
    earth << E(g.EarthFrame.East), E(g.EarthFrame.North), E(g.EarthFrame.Up);
    worstFrame = std::fmax(worstFrame, (planet - r.PlanetEnu).cwiseAbs().maxCoeff());
    worstFrame = std::fmax(worstFrame, (earth - r.EarthEnu).cwiseAbs().maxCoeff());
    Eigen::Matrix3d mapped;
    mapped << E(g.ToEarthFixed({1, 0, 0})), E(g.ToEarthFixed({0, 1, 0})),
        E(g.ToEarthFixed({0, 0, 1}));
    EXPECT_NEAR(mapped.determinant(), 1.0, 1e-14);
    worstRotation = std::fmax(worstRotation, (mapped - constant).cwiseAbs().maxCoeff());
  }
  // GeographicLib's Forward and ours round differently: 1e-9 m at 6.4e6 m.
  EXPECT_LT(worstPoint, 1e-8);
  EXPECT_LT(worstFrame, 1e-14);
  EXPECT_LT(worstRotation, 1e-14);
}

// The landmark of docs/qvhost.md: typed at planet longitude -7.5 it lands at 7.5 E.
TEST(Geo, PlanetLongitudeIsNegatedOntoTheGlobe) {
  const GlobePlace g = GlobePlaceOf(PlanetPointAt({-7.5, 46.5, 351}, kSea), kSea);
  EXPECT_NEAR(g.Geographic.LongitudeDegrees, 7.5, 1e-12);
  EXPECT_NEAR(g.Geographic.LatitudeDegrees, 46.5, 1e-12);
  EXPECT_NEAR(g.Geographic.HeightMetres, 351.0, 1e-8);
}

// Worked attitudes in east-north-up components: each value follows from the definition.
TEST(Geo, HeadingPitchRollOfWorkedAttitudes) {
  const double s = std::sqrt(0.5);
  struct Case {
    const char* name;
    Vec3d forward;
    Vec3d up;
    double heading, pitch, roll;
  } cases[] = {
      {"level north", {0, 1, 0}, {0, 0, 1}, 0, 0, 0},
      {"level east", {1, 0, 0}, {0, 0, 1}, 90, 0, 0},
      {"level west", {-1, 0, 0}, {0, 0, 1}, 270, 0, 0},
      {"south, 45 up", {0, -s, s}, {0, s, s}, 180, 45, 0},
      {"north, banked right 30", {0, 1, 0}, {0.5, 0, std::sqrt(0.75)}, 0, 0, 30},
      {"north, upside down", {0, 1, 0}, {0, 0, -1}, 0, 0, 180},
      {"straight down, top of image east", {0, 0, -1}, {1, 0, 0}, 90, -90, 0},
      {"straight up, top of image south", {0, 0, 1}, {0, -1, 0}, 0, 90, 0},
      {"scaled and not perpendicular", {0, 10, 0}, {0, 3, 2}, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HeadingPitchRoll hpr;
    ASSERT_TRUE(HeadingPitchRollOf(c.forward, c.up, &hpr));
    EXPECT_NEAR(hpr.HeadingDegrees, c.heading, 1e-12);
    EXPECT_NEAR(hpr.PitchDegrees, c.pitch, 1e-12);
    EXPECT_NEAR(hpr.RollDegrees, c.roll, 1e-12);
  }
  HeadingPitchRoll hpr;
  EXPECT_FALSE(HeadingPitchRollOf({0, 0, 0}, {0, 0, 1}, &hpr));
  EXPECT_FALSE(HeadingPitchRollOf({0, 1, 0}, {0, 2, 0}, &hpr));
  EXPECT_FALSE(HeadingPitchRollOf({0, 1, NAN}, {0, 0, 1}, &hpr));
}

// Random attitudes: heading/pitch/roll agree with the reference's, and rebuilding the forward
// and up from them (the formulas of geo.cc's comment) gives the attitude back.
TEST(Geo, HeadingPitchRollRebuildTheAttitude) {
  double worstAngle = 0.0;
  double worstAxis = 0.0;
  for (const Sample& s : Samples()) {
    const GlobePlace g = GlobePlaceOf(s.Point, kSea);
    HeadingPitchRoll hpr;
    ASSERT_TRUE(HeadingPitchRollOf(g.PlanetFrame.Components(s.Forward),
                                   g.PlanetFrame.Components(s.Up), &hpr));
    const Reference r = ReferenceOf(E(s.Point), E(s.Forward), E(s.Up), kSea);
    worstAngle = std::fmax(worstAngle, AngleDifference(hpr.HeadingDegrees, r.Heading));
    worstAngle = std::fmax(worstAngle, std::fabs(hpr.PitchDegrees - r.Pitch));
    worstAngle = std::fmax(worstAngle, AngleDifference(hpr.RollDegrees, r.Roll));
    const double h = hpr.HeadingDegrees * kRadiansPerDegree;
    const double p = hpr.PitchDegrees * kRadiansPerDegree;
    const double rr = hpr.RollDegrees * kRadiansPerDegree;
    const Eigen::Vector3d forward(std::sin(h) * std::cos(p), std::cos(h) * std::cos(p),
                                  std::sin(p));
    const Eigen::Vector3d levelRight(std::cos(h), -std::sin(h), 0.0);
    const Eigen::Vector3d levelUp = levelRight.cross(forward);
    const Eigen::Vector3d up = std::cos(rr) * levelUp + std::sin(rr) * levelRight;
    Vec3d x;
    Vec3d y;
    Vec3d z;
    ASSERT_TRUE(AttitudeAxes(g.PlanetFrame.Components(s.Forward), g.PlanetFrame.Components(s.Up),
                             &x, &y, &z));
    worstAxis = std::fmax(worstAxis, (forward - E(x)).norm());
    worstAxis = std::fmax(worstAxis, (up - E(z)).norm());
  }
  EXPECT_LT(worstAngle, 1e-10);
  EXPECT_LT(worstAxis, 1e-13);
}

// Quaternions: Eigen's of the same Earth-fixed axes, up to sign, over every branch of
// Shepperd's method (the random set reaches all four), and NearerSign keeps neighbours close.
TEST(Geo, QuaternionsAgreeWithEigen) {
  double worst = 0.0;
  for (const Sample& s : Samples()) {
    const GlobePlace g = GlobePlaceOf(s.Point, kSea);
    Vec3d x;
    Vec3d y;
    Vec3d z;
    ASSERT_TRUE(AttitudeAxes(s.Forward, s.Up, &x, &y, &z));
    const Quaternion q =
        QuaternionFromColumns(g.ToEarthFixed(x), g.ToEarthFixed(y), g.ToEarthFixed(z));
    const Reference r = ReferenceOf(E(s.Point), E(s.Forward), E(s.Up), kSea);
    const double dot = std::fabs(q.X * r.Orientation.x() + q.Y * r.Orientation.y() +
                                 q.Z * r.Orientation.z() + q.W * r.Orientation.w());
    worst = std::fmax(worst, 2.0 * std::acos(std::fmin(1.0, dot)));
  }
  EXPECT_LT(worst, 1e-7) << "radians";
  const Quaternion a{0.1, 0.2, 0.3, std::sqrt(1 - 0.14)};
  const Quaternion b = NearerSign({-a.X, -a.Y, -a.Z, -a.W}, a);
  EXPECT_EQ(b.W, a.W);
  EXPECT_EQ(NearerSign(a, a).X, a.X);
}

}  // namespace

}  // namespace qv::qvhost::geo

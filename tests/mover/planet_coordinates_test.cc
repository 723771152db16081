// SPDX-License-Identifier: Apache-2.0
// Tests of the mover's conversions between offsets and longitude, latitude and height.
//
// The conversions are reached through the parameters: a full update derives
// each group's "Long / Lat / Height" from its "Offset" by ToLongLatHeight
// (and leaves the offset as it is); a change of the triple alone runs
// FromLongLatHeight into the offset.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "tests/mover/mover_support.h"

namespace {

using qv::mover::test::NewReadyMover;
using qv::mover::test::PlanetScope;
using qv::mover::test::SetInt;
using qv::mover::test::SetVec;
using qv::mover::test::Stored;
using qv::mover::test::VecNear;

constexpr double kRadius = 6371000.0;
constexpr double kDegrees = 57.29577951308232;

struct GroupParams {
  int offset;
  int longLatHeight;
  int seaLevel;
};
constexpr GroupParams kPointsTo{QV_Mover::kPointsToOffsetParam,
                                QV_Mover::kPointsToLongLatHeightParam,
                                QV_Mover::kPointsToSeaLevelParam};
constexpr GroupParams kRelative{QV_Mover::kRelativeOffsetParam,
                                QV_Mover::kRelativeLongLatHeightParam,
                                QV_Mover::kRelativeSeaLevelParam};

// A ready mover; with `relativeRef`, its "Position relative to" is a host
// object at the world origin, already taken up.
struct Converter {
  std::unique_ptr<PreviewObject> mover = NewReadyMover();
  std::unique_ptr<HostObject> reference;

  explicit Converter(bool relativeRef, bool pointsToRef = false) {
    if (relativeRef) {
      reference = qv::mover::test::NewHostObject(Matrix());
      mover->SetSubPlug(QV_Mover::kRelativeRef, reference.get());
    } else if (pointsToRef) {
      reference = qv::mover::test::NewHostObject(Matrix::Translation(Vec3d(5, 6, 7)));
      mover->SetSubPlug(QV_Mover::kPointsToRef, reference.get());
    }
    mover->Update(kUpdateEverything, nullptr);
  }

  // ToLongLatHeight(v) as the group's triple after a full update.
  Vec3d ToLongLatHeight(const GroupParams& g, const Vec3d& v, bool seaLevel) {
    SetInt(*mover, g.seaLevel, seaLevel ? 1 : 0);
    SetVec(*mover, g.offset, v);
    mover->Update(kUpdateEverything, nullptr);
    return Stored(*mover, g.longLatHeight);
  }
  Vec3d FromLongLatHeight(const GroupParams& g, const Vec3d& llh, bool seaLevel) {
    SetInt(*mover, g.seaLevel, seaLevel ? 1 : 0);
    mover->Update(g.seaLevel, nullptr);
    SetVec(*mover, g.longLatHeight, llh);
    mover->Update(g.longLatHeight, nullptr);
    return Stored(*mover, g.offset);
  }
};

// x^2 + y^2 is exactly 1e-10 in double precision for these two.
constexpr double kEdgeX = 6.000000000000003e-06;
constexpr double kEdgeY = 7.999999999999998e-06;

// A 500 m mountain whose summit is at longitude 0, latitude 0 (on +y).
std::vector<Mountain> SummitOnY() { return {Mountain{0.0, 0.0, 500.0, 2.0}}; }

TEST(PlanetCoordinates, ToLongLatHeight) {
  struct Case {
    const char* name;
    bool relativeRef;
    bool pointsToRef;
    double seaLevelMetres;
    bool mountain;
    Vec3d offset;
    bool useSeaLevel;
    Vec3d expected;
  };
  const double r10 = kRadius + 10.0;
  const Case cases[] = {
      // The centre: longitude 0, latitude 0, its height under the surface.
      {.name = "origin",
       .relativeRef = false,
       .pointsToRef = false,
       .seaLevelMetres = 0,
       .mountain = false,
       .offset = {0, 0, 0},
       .useSeaLevel = true,
       .expected = {0, 0, -kRadius}},
      {.name = "origin, sea level raised",
       .relativeRef = false,
       .pointsToRef = false,
       .seaLevelMetres = 100,
       .mountain = false,
       .offset = {0, 0, 0},
       .useSeaLevel = true,
       .expected = {0, 0, -kRadius - 100}},
      {.name = "origin, ground",
       .relativeRef = false,
       .pointsToRef = false,
       .seaLevelMetres = 0,
       .mountain = false,
       .offset = {0, 0, 0},
       .useSeaLevel = false,
       .expected = {0, 0, -kRadius}},
      {.name = "origin, ground under a summit at 0, 0",
       .relativeRef = false,
       .pointsToRef = false,
       .seaLevelMetres = 0,
       .mountain = true,
       .offset = {0, 0, 0},
       .useSeaLevel = false,
       .expected = {0, 0, -kRadius - 500}},
      {.name = "origin, relative",
       .relativeRef = true,
       .pointsToRef = false,
       .seaLevelMetres = 0,
       .mountain = false,
       .offset = {0, 0, 0},
       .useSeaLevel = false,
       .expected = {0, 0, 0}},
      {.name = "squared length exactly 1e-10",
       .relativeRef = false,
       .pointsToRef = false,
       .seaLevelMetres = 0,
       .mountain = false,
       .offset = {kEdgeX, kEdgeY, 0},
       .useSeaLevel = true,
       .expected = {0, 0, -kRadius}},
      {.name = "+y over the sea",
       .relativeRef = false,
       .pointsToRef = false,
       .seaLevelMetres = 0,
       .mountain = false,
       .offset = {0, r10, 0},
       .useSeaLevel = true,
       .expected = {0, 0, 10}},
      {.name = "+x over the sea",
       .relativeRef = false,
       .pointsToRef = false,
       .seaLevelMetres = 0,
       .mountain = false,
       .offset = {r10, 0, 0},
       .useSeaLevel = true,
       .expected = {90, 0, 10}},
      {.name = "+z over the sea",
       .relativeRef = false,
       .pointsToRef = false,
       .seaLevelMetres = 0,
       .mountain = false,
       .offset = {0, 0, r10},
       .useSeaLevel = true,
       .expected = {0, 90, 10}},
      {.name = "-y over the sea",
       .relativeRef = false,
       .pointsToRef = false,
       .seaLevelMetres = 0,
       .mountain = false,
       .offset = {0, -r10, 0},
       .useSeaLevel = true,
       .expected = {180, 0, 10}},
      {.name = "-z, on the polar axis",
       .relativeRef = false,
       .pointsToRef = false,
       .seaLevelMetres = 0,
       .mountain = false,
       .offset = {0, 0, -r10},
       .useSeaLevel = true,
       .expected = {0, -90, 10}},
      {.name = "sea level raised",
       .relativeRef = false,
       .pointsToRef = false,
       .seaLevelMetres = 100,
       .mountain = false,
       .offset = {0, kRadius + 110, 0},
       .useSeaLevel = true,
       .expected = {0, 0, 10}},
      {.name = "over the ground on a summit",
       .relativeRef = false,
       .pointsToRef = false,
       .seaLevelMetres = 0,
       .mountain = true,
       .offset = {0, kRadius + 510, 0},
       .useSeaLevel = false,
       .expected = {0, 0, 10}},
      {.name = "over the sea, a summit ignored",
       .relativeRef = false,
       .pointsToRef = false,
       .seaLevelMetres = 0,
       .mountain = true,
       .offset = {0, kRadius + 510, 0},
       .useSeaLevel = true,
       .expected = {0, 0, 510}},
      {.name = "relative: distance from the origin",
       .relativeRef = true,
       .pointsToRef = false,
       .seaLevelMetres = 100,
       .mountain = true,
       .offset = {3, 0, 4},
       .useSeaLevel = false,
       .expected = {90, std::asin(0.8) * kDegrees, 5}},
      {.name = "relative: sea level ignored",
       .relativeRef = true,
       .pointsToRef = false,
       .seaLevelMetres = 100,
       .mountain = true,
       .offset = {3, 0, 4},
       .useSeaLevel = true,
       .expected = {90, std::asin(0.8) * kDegrees, 5}},
      {.name = "own Points to reference: still planetary",
       .relativeRef = false,
       .pointsToRef = true,
       .seaLevelMetres = 0,
       .mountain = true,
       .offset = {0, kRadius + 510, 0},
       .useSeaLevel = false,
       .expected = {0, 0, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlanetScope planet(kRadius, c.seaLevelMetres,
                       c.mountain ? SummitOnY() : std::vector<Mountain>{});
    Converter s(c.relativeRef, c.pointsToRef);
    const GroupParams& g = c.relativeRef ? kRelative : kPointsTo;
    const Vec3d llh = s.ToLongLatHeight(g, c.offset, c.useSeaLevel);
    EXPECT_TRUE(VecNear(llh, c.expected, 1e-9));
  }
}

TEST(PlanetCoordinates, FromLongLatHeight) {
  struct Case {
    const char* name;
    bool relativeRef;
    bool mountain;
    Vec3d llh;
    bool useSeaLevel;
    Vec3d expected;
    double tolerance;
  };
  const double lonEdge = kEdgeX / kDegrees;
  const double latEdge = kEdgeY / kDegrees;
  const Case cases[] = {
      // Every triple is a point: (0, 0, 0) lies on the sea or the ground at
      // longitude 0, latitude 0, and so does a triple near it; the centre is
      // the triple of the centre's own height.
      {.name = "(0, 0, 0) over the sea",
       .relativeRef = false,
       .mountain = false,
       .llh = {0, 0, 0},
       .useSeaLevel = true,
       .expected = {0, kRadius, 0},
       .tolerance = 0},
      {.name = "(0, 0, 0) over the ground",
       .relativeRef = false,
       .mountain = true,
       .llh = {0, 0, 0},
       .useSeaLevel = false,
       .expected = {0, kRadius + 500, 0},
       .tolerance = 0},
      {.name = "near (0, 0, 0) over the sea",
       .relativeRef = false,
       .mountain = false,
       .llh = {1e-6, -1e-6, 1e-6},
       .useSeaLevel = true,
       .expected = {kRadius * 1e-6 / kDegrees, kRadius + 1e-6, -kRadius * 1e-6 / kDegrees},
       .tolerance = 1e-8},
      {.name = "the centre over the sea",
       .relativeRef = false,
       .mountain = false,
       .llh = {0, 0, -kRadius},
       .useSeaLevel = true,
       .expected = {0, 0, 0},
       .tolerance = 0},
      {.name = "the centre under a summit",
       .relativeRef = false,
       .mountain = true,
       .llh = {0, 0, -kRadius - 500},
       .useSeaLevel = false,
       .expected = {0, 0, 0},
       .tolerance = 1e-9},
      {.name = "(0, 0, 0) relative: the origin",
       .relativeRef = true,
       .mountain = false,
       .llh = {0, 0, 0},
       .useSeaLevel = false,
       .expected = {0, 0, 0},
       .tolerance = 0},
      // Deeper than the planet radius under the ground of a summit: the
      // ground is the summit's, not the far side's.
      {.name = "10 from the centre towards a summit",
       .relativeRef = false,
       .mountain = true,
       .llh = {0, 0, 10 - kRadius - 500},
       .useSeaLevel = false,
       .expected = {0, 10, 0},
       .tolerance = 1e-9},
      // The test is on the triple's own numbers: exactly 1e-10 converts.
      {.name = "squared numbers exactly 1e-10",
       .relativeRef = false,
       .mountain = false,
       .llh = {kEdgeX, kEdgeY, 0},
       .useSeaLevel = true,
       .expected = {kRadius * std::sin(lonEdge) * std::cos(latEdge),
                    kRadius * std::cos(lonEdge) * std::cos(latEdge), kRadius * std::sin(latEdge)},
       .tolerance = 1e-6},
      {.name = "10 over the sea at 0, 0",
       .relativeRef = false,
       .mountain = false,
       .llh = {0, 0, 10},
       .useSeaLevel = true,
       .expected = {0, kRadius + 10, 0},
       .tolerance = 1e-9},
      {.name = "10 over the sea at 90, 0",
       .relativeRef = false,
       .mountain = false,
       .llh = {90, 0, 10},
       .useSeaLevel = true,
       .expected = {kRadius + 10, 0, 0},
       .tolerance = 1e-6},
      {.name = "10 over the ground on a summit",
       .relativeRef = false,
       .mountain = true,
       .llh = {0, 0, 10},
       .useSeaLevel = false,
       .expected = {0, kRadius + 510, 0},
       .tolerance = 1e-9},
      {.name = "relative",
       .relativeRef = true,
       .mountain = true,
       .llh = {90, std::asin(0.8) * kDegrees, 5},
       .useSeaLevel = false,
       .expected = {3, 0, 4},
       .tolerance = 1e-12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlanetScope planet(kRadius, 0.0, c.mountain ? SummitOnY() : std::vector<Mountain>{});
    Converter s(c.relativeRef);
    const GroupParams& g = c.relativeRef ? kRelative : kPointsTo;
    EXPECT_TRUE(VecNear(s.FromLongLatHeight(g, c.llh, c.useSeaLevel), c.expected, c.tolerance));
  }
}

// FromLongLatHeight(ToLongLatHeight(v)) = v for each height meaning, over
// seeded random points near the surface and anywhere from 1 mm to 3e7 m
// from the centre, on a planet with mountains. A height over the sea or
// the ground is a difference from the planet's radius, so it carries that
// radius's rounding (about 1e-9 m) even for a point near the centre: the
// round trip is exact to 1e-9 of the larger of r and the radius there, and
// to 1e-9 of r for the distance from a reference's origin. Over the ground
// this includes points nearer the centre than the mountains are high, whose
// height is below minus the planet radius.
TEST(PlanetCoordinates, RoundTripGivesThePointBack) {
  std::mt19937_64 random(20261222);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  std::uniform_real_distribution<double> surface(-5000.0, 9000.0);
  constexpr int kMountains = 6;
  std::vector<Mountain> mountains;
  mountains.reserve(kMountains);
  for (int i = 0; i < kMountains; ++i) {
    mountains.push_back({180.0 * unit(random), 90.0 * unit(random), 4000.0 + 3000.0 * unit(random),
                         1.0 + 0.5 * unit(random)});
  }
  PlanetScope planet(kRadius, 12.0, mountains);

  struct Meaning {
    const char* name;
    bool relativeRef;
    bool useSeaLevel;
  };
  const Meaning meanings[] = {
      {"ground", false, false}, {"sea", false, true}, {"relative", true, false}};
  for (const Meaning& m : meanings) {
    SCOPED_TRACE(m.name);
    Converter s(m.relativeRef);
    const GroupParams& g = m.relativeRef ? kRelative : kPointsTo;
    // r from 1 mm to 3e7 m, as a power of ten.
    std::uniform_real_distribution<double> exponent(-3.0, 7.5);
    for (int i = 0; i < 1500; ++i) {
      Vec3d direction(unit(random), unit(random), unit(random));
      if (direction.LengthSquared() < 1e-4) continue;
      direction = direction / direction.Length();
      const double r = (i % 2 == 0) ? kRadius + surface(random) : std::pow(10.0, exponent(random));
      const Vec3d v = direction * r;
      const Vec3d llh = s.ToLongLatHeight(g, v, m.useSeaLevel);
      ASSERT_GE(llh.x, -180.0);
      ASSERT_LE(llh.x, 180.0);
      ASSERT_EQ(llh.y > 0.0, v.z > 0.0) << "latitude has the sign of z";
      const Vec3d back = s.FromLongLatHeight(g, llh, m.useSeaLevel);
      const double scale = m.relativeRef ? r : std::max(r, kRadius);
      ASSERT_LE((back - v).Length(), 1e-9 * scale) << "point " << i << " at r = " << r;
    }
  }
}

}  // namespace

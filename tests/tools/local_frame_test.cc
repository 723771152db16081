// SPDX-License-Identifier: Apache-2.0
// Tests of the glTF export's local frame: up, north and east at a point of the planet, and the
// samples mapped into it and back.
#include "tools/qvhost/export/local_frame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace qv::qvhost {

namespace {

constexpr double kRadius = 6371000.0;
constexpr double kDegree = std::numbers::pi / 180.0;

void ExpectNear(const Vec3d& a, const Vec3d& b, double tolerance) {
  EXPECT_NEAR(a.x, b.x, tolerance);
  EXPECT_NEAR(a.y, b.y, tolerance);
  EXPECT_NEAR(a.z, b.z, tolerance);
}

Vec3d Up(double lonDegrees, double latDegrees) {
  const double lon = lonDegrees * kDegree;
  const double lat = latDegrees * kDegree;
  return {std::sin(lon) * std::cos(lat), std::cos(lon) * std::cos(lat), std::sin(lat)};
}

// +Y up, -Z north (towards the pole along the ground: the derivative by
// latitude), +X east = north x up, the direction of decreasing longitude.
TEST(LocalFrame, IsUpNorthEastAtThePlace) {
  struct Case {
    double lon, lat, height;
  } cases[] = {{0, 0, 0}, {90, 0, 500}, {10, 46, 2000}, {-120, -33, 10}, {180, 60, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.lon << ", " << c.lat);
    const Vec3d up = Up(c.lon, c.lat);
    const LocalFrame f = LocalFrameAt(up * (kRadius + c.height));
    const double lon = c.lon * kDegree;
    const double lat = c.lat * kDegree;
    const Vec3d north{-std::sin(lon) * std::sin(lat), -std::cos(lon) * std::sin(lat),
                      std::cos(lat)};
    const Vec3d decreasingLongitude{-std::cos(lon), std::sin(lon), 0.0};
    ExpectNear(f.Y, up, 1e-12);
    ExpectNear(f.Z, -north, 1e-12);
    ExpectNear(f.X, decreasingLongitude, 1e-12);
    // Right-handed and orthonormal.
    ExpectNear(f.X.Cross(f.Y), f.Z, 1e-12);
    EXPECT_NEAR(f.X.Dot(f.Y), 0.0, 1e-12);
    // The origin is the glTF origin, the planet centre straight below it.
    ExpectNear(f.ToLocalPoint(f.Origin), {0, 0, 0}, 1e-9);
    ExpectNear(f.ToLocalPoint({0, 0, 0}), {0, -(kRadius + c.height), 0}, 1e-6);
    // There and back, to rounding of metres far from the planet centre.
    const Vec3d p = f.Origin + Vec3d(1234.5, -678.25, 91.125);
    ExpectNear(f.ToPlanetPoint(f.ToLocalPoint(p)), p, 1e-8);
  }
  // At the planet centre and on the poles the frame is still orthonormal.
  for (const Vec3d& origin : {Vec3d(0, 0, 0), Vec3d(0, 0, kRadius), Vec3d(0, 0, -kRadius)}) {
    const LocalFrame f = LocalFrameAt(origin);
    ExpectNear(f.X.Cross(f.Y), f.Z, 1e-12);
    EXPECT_NEAR(f.Y.Length(), 1.0, 1e-12);
  }
}

// A sample's axes and a camera's view and up turn with the frame, its
// position moves to the origin.
TEST(LocalFrame, MapsSamples) {
  const LocalFrame f = LocalFrameAt(Up(10, 46) * kRadius);
  ObjectSample s;
  s.Transform.SetRow(0, f.X * 2.0);
  s.Transform.SetRow(1, f.Z);
  s.Transform.SetRow(2, -f.Y);
  s.Transform.SetRow(3, f.Origin + f.Y * 30.0);
  s.View = -f.Z;
  s.Up = f.Y;
  const ObjectSample g = ToLocalFrame(s, f);
  ExpectNear(g.Transform.Row(0), {2, 0, 0}, 1e-12);
  ExpectNear(g.Transform.Row(1), {0, 0, 1}, 1e-12);
  ExpectNear(g.Transform.Row(2), {0, -1, 0}, 1e-12);
  ExpectNear(g.Transform.Row(3), {0, 30, 0}, 1e-8);
  ExpectNear(g.View, {0, 0, -1}, 1e-12);
  ExpectNear(g.Up, {0, 1, 0}, 1e-12);
  EXPECT_EQ(g.Transform.m[3][3], s.Transform.m[3][3]);
}

// The ground grid: every point on the ground (here a sphere) along the
// planet direction of its grid position, the middle straight below the
// origin, rows from south to north.
TEST(LocalFrame, GroundGridLiesOnTheGroundAboutTheOrigin) {
  const double height = 800.0;
  const LocalFrame f = LocalFrameAt(Up(10, 46) * (kRadius + height));
  const std::vector<Vec3d> grid = GroundGrid(f, 2000.0, 5, [](const Vec3d&) { return kRadius; });
  ASSERT_EQ(grid.size(), 25u);
  for (const Vec3d& g : grid) EXPECT_NEAR(f.ToPlanetPoint(g).Length(), kRadius, 1e-6);
  ExpectNear(grid[12], {0, -height, 0}, 1e-6);
  // From the south-west corner (+Z, -X) row by row northwards (-Z);
  // curvature drops the corners a little below the middle.
  EXPECT_GT(grid[0].z, 1999.0);
  EXPECT_LT(grid[0].x, -1999.0);
  EXPECT_LT(grid[24].z, -1999.0);
  EXPECT_GT(grid[24].x, 1999.0);
  EXPECT_LT(grid[0].y, grid[12].y);
  EXPECT_NEAR(grid[12].y - grid[0].y, (2000.0 * 2000.0 * 2) / (2 * kRadius), 0.01);
}

}  // namespace

}  // namespace qv::qvhost

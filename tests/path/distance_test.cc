// SPDX-License-Identifier: Apache-2.0
// Tests of the follower's distance as a function of the time alone, without a scene or a path.
//
// Here the distance is seen unclamped, where a follower on a path would stop
// at its ends. Reference values: flat profiles v give v n h in position mode
// (n Euler steps of h) and v t in time mode; n comes from the quotient t / h
// in long double. n additions round by at most n half-ulps of the sum, hence
// tolerances of n machine epsilons of the distance.
#include "path/distance.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "host/mojo/curve.h"

namespace {

using qv::path::ProfileMode;
using qv::path::Travel;
using Point6 = std::array<double, 6>;

constexpr double kEps = std::numeric_limits<double>::epsilon();

void SetPoints(CurveHolder& holder, const std::vector<Point6>& points) {
  ASSERT_TRUE(holder.GetCurve(qv::path::kProfileCurveType)
                  ->SetPoints(reinterpret_cast<const double(*)[6]>(points.data()),
                              static_cast<int>(points.size())));
}

// The constant v over 0 .. 1, held beyond.
void SetFlat(CurveHolder& holder, double v) {
  SetPoints(holder, {{0.0, v, -0.1, v, 0.1, v}, {1.0, v, 0.9, v, 1.1, v}});
}

// The least n with n h >= t for the step of time t, from the quotient in long
// double (which holds t / h to far better than the distance to the next
// integer for these times).
std::int64_t ReferenceStepCount(double t) {
  const double h = qv::path::EulerStepSeconds(t);
  return static_cast<std::int64_t>(std::ceil(static_cast<long double>(t) / h));
}

TEST(EulerSteps, CoverTheTimeWithTheLastStepUnshortened) {
  struct Case {
    const char* name;
    double seconds;
    double stepSeconds;
    std::int64_t steps;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {"an exact multiple takes no step more", 10.0, 1e-4, ReferenceStepCount(10.0)},
      {"0.3 s, whose quotient rounds below 3000", 0.3, 1e-4, ReferenceStepCount(0.3)},
      {"one step", 1e-4, 1e-4, 1},
      {"two and a half steps take three", 2.5e-4, 1e-4, 3},
      {"a sliver of a step takes one", 1e-300, 1e-4, 1},
      {"100 s, where the step starts to grow", 100.0, 1e-4, ReferenceStepCount(100.0)},
      {"500 s in steps of 5e-4 s", 500.0, 5e-4, ReferenceStepCount(500.0)},
      {"123.456 s", 123.456, 1.23456e-4, ReferenceStepCount(123.456)},
      {"time 0 takes none", 0.0, 1e-4, 0},
      {"a negative time takes none", -5.0, 1e-4, 0},
      {"a NaN time takes none", nan, 1e-4, 0},
      {"an infinite time takes one infinite step", inf, inf, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const double h = qv::path::EulerStepSeconds(c.seconds);
    if (!std::isnan(c.seconds)) {
      EXPECT_EQ(h, c.stepSeconds);
    }
    EXPECT_EQ(qv::path::EulerStepCount(c.seconds, h), c.steps);
  }
}

TEST(DistanceAt, FlatProfilesInBothModesUnclamped) {
  struct Case {
    const char* name;
    ProfileMode mode;
    double speed;  // the flat profile, profile units per second
    double offset;
    double speedFactor;
    double seconds;
    double metres;
    double tolerance;
  };
  const Case cases[] = {
      {.name = "position mode, 2 m/s for 10 s",
       .mode = ProfileMode::kOverPosition,
       .speed = 2.0,
       .offset = 0.0,
       .speedFactor = 1.0,
       .seconds = 10.0,
       .metres = 20.0,
       .tolerance = 1e5 * kEps * 20.0},
      {.name = "position mode, five 100 m paths in 500 s, steps of 5e-4 s",
       .mode = ProfileMode::kOverPosition,
       .speed = 0.1,
       .offset = 0.0,
       .speedFactor = 100.0,
       .seconds = 500.0,
       .metres = 5000.0,
       .tolerance = 1e6 * kEps * 5000.0},
      {.name = "position mode, a negative time stands at the offset",
       .mode = ProfileMode::kOverPosition,
       .speed = 0.5,
       .offset = 2.0,
       .speedFactor = 100.0,
       .seconds = -4.0,
       .metres = 200.0,
       .tolerance = 0.0},
      {.name = "position mode, a zero profile creeps at 1e-10 per second",
       .mode = ProfileMode::kOverPosition,
       .speed = 0.0,
       .offset = 0.0,
       .speedFactor = 1.0,
       .seconds = 1.0,
       .metres = 1e-10,
       .tolerance = 1e4 * kEps * 1e-10},
      {.name = "time mode, km/h: 0.9 for 4 s is one metre",
       .mode = ProfileMode::kOverTime,
       .speed = 0.9,
       .offset = 0.0,
       .speedFactor = 1.0 / 3.6,
       .seconds = 4.0,
       .metres = 1.0,
       .tolerance = 8 * kEps},
      {.name = "time mode, fifty seconds of a tenth of the path a second",
       .mode = ProfileMode::kOverTime,
       .speed = 0.1,
       .offset = 0.25,
       .speedFactor = 100.0,
       .seconds = 50.0,
       .metres = 525.0,
       .tolerance = 64 * kEps * 525.0},
      {.name = "time mode backwards before the start of the path",
       .mode = ProfileMode::kOverTime,
       .speed = 0.1,
       .offset = 0.0,
       .speedFactor = 100.0,
       .seconds = -3.0,
       .metres = -30.0,
       .tolerance = 64 * kEps * 30.0},
      {.name = "time mode, a negative profile moves backwards",
       .mode = ProfileMode::kOverTime,
       .speed = -2.0,
       .offset = 1.0,
       .speedFactor = 1.0,
       .seconds = 3.0,
       .metres = -5.0,
       .tolerance = 64 * kEps * 5.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CurveHolder profile(qv::path::kProfileCurveType, "Speed Profile");
    SetFlat(profile, c.speed);
    const Travel travel{
        .profile = &profile, .mode = c.mode, .offset = c.offset, .speedFactor = c.speedFactor};
    EXPECT_NEAR(qv::path::DistanceAt(travel, c.seconds), c.metres, c.tolerance);
  }
}

// The kept sum continues only what it computed on the same profile: a profile
// edited in place, another holder, a changed offset or step, fewer steps than
// before and a profile of more points than the sum keeps (edited beyond the
// ones kept) all give the sum from x(0) = offset bit for bit.
TEST(EulerSum, ContinuesOnlyWhatItComputedOnTheSameProfile) {
  // Dense control points near the start, so that the first few hundred steps
  // cross every one of them: a resumed sum then shows any edit.
  auto densePoints = [](int count, double speed) {
    std::vector<Point6> points;
    for (int i = 0; i + 1 < count; ++i) {
      const double x = 0.001 * i;
      const double y = speed + 0.1 * (i % 3);
      points.push_back({x, y, x - 0.0003, y, x + 0.0003, y});
    }
    points.push_back({1.0, speed, 0.9, speed, 1.1, speed});
    return points;
  };
  constexpr int kManyPoints = qv::path::EulerSum::kMaxResumablePoints + 8;
  CurveHolder few(qv::path::kProfileCurveType, "Speed Profile");
  CurveHolder many(qv::path::kProfileCurveType, "Speed Profile");
  CurveHolder other(qv::path::kProfileCurveType, "Speed Profile");
  std::vector<Point6> fewPoints = densePoints(12, 1.0);
  std::vector<Point6> manyPoints = densePoints(kManyPoints, 1.0);
  SetPoints(few, fewPoints);
  SetPoints(many, manyPoints);
  SetPoints(other, densePoints(12, 0.5));

  struct Call {
    const char* name;
    CurveHolder* profile;
    double offset;
    double stepSeconds;
    std::int64_t steps;
    // Edits the points of `few` and of `many`, which are then set again.
    void (*edit)(std::vector<Point6>&, std::vector<Point6>&);
  };
  const Call calls[] = {
      {"first", &few, 0.0, 1e-4, 200, nullptr},
      {"forward", &few, 0.0, 1e-4, 500, nullptr},
      {"the same again", &few, 0.0, 1e-4, 500, nullptr},
      {"forward after an edit in place", &few, 0.0, 1e-4, 600,
       [](std::vector<Point6>& f, std::vector<Point6>&) { f[3][1] = 0.25; }},
      {"back", &few, 0.0, 1e-4, 300, nullptr},
      {"another holder", &other, 0.0, 1e-4, 400, nullptr},
      {"back to the first", &few, 0.0, 1e-4, 450, nullptr},
      {"another offset", &few, 0.002, 1e-4, 500, nullptr},
      {"another step", &few, 0.002, 1.5e-4, 500, nullptr},
      {"many points", &many, 0.0, 1e-4, 400, nullptr},
      {"many points forward after an edit beyond the kept ones", &many, 0.0, 1e-4, 600,
       [](std::vector<Point6>&, std::vector<Point6>& m) {
         m[qv::path::EulerSum::kMaxResumablePoints + 2][1] = 3.0;
       }},
  };
  qv::path::EulerSum sum;
  for (const Call& c : calls) {
    SCOPED_TRACE(c.name);
    if (c.edit != nullptr) {
      c.edit(fewPoints, manyPoints);
      SetPoints(few, fewPoints);
      SetPoints(many, manyPoints);
    }
    const double fresh = qv::path::EulerSteps(*c.profile, c.offset, c.stepSeconds, c.steps);
    const double kept = sum.At(*c.profile, c.offset, c.stepSeconds, c.steps);
    EXPECT_EQ(kept, fresh) << std::hexfloat << kept << " against " << fresh;
  }
}

}  // namespace

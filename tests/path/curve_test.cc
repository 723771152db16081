// SPDX-License-Identifier: Apache-2.0
// Tests of the host's function curves (Curve, CurveHolder::EvalGrey), the follower's speed profile.
//
// Reference values: closed forms where x(t) is linear; otherwise the cubic
// Bezier evaluated in long double, with x(t) = x solved by 200 bisection
// steps in long double, from the control values that the documented handle
// rule gives (worked out by hand in each row).
#include "host/mojo/curve.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "tests/support/allocation_counter.h"

namespace {

using Point6 = std::array<double, 6>;

void SetCurve(Curve& curve, const std::vector<Point6>& points) {
  ASSERT_TRUE(curve.SetPoints(reinterpret_cast<const double(*)[6]>(points.data()),
                              static_cast<int>(points.size())));
}

// One segment's effective control values: x0, x1, x2, x3 and y0 .. y3.
struct Segment {
  long double x[4];
  long double y[4];
};

long double Bezier(const long double c[4], long double t) {
  const long double s = 1.0L - t;
  return s * s * s * c[0] + 3.0L * s * s * t * c[1] + 3.0L * s * t * t * c[2] + t * t * t * c[3];
}

// y at x on a segment whose x(t) does not decrease.
long double ReferenceValue(const Segment& seg, double x) {
  long double lo = 0.0L;
  long double hi = 1.0L;
  for (int i = 0; i < 200; ++i) {
    const long double mid = 0.5L * (lo + hi);
    if (Bezier(seg.x, mid) < x) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  return Bezier(seg.y, 0.5L * (lo + hi));
}

TEST(HostCurve, FreshCurveIsTheIdentityOnZeroToOne) {
  Curve curve;
  ASSERT_EQ(curve.PointCount(), 2);
  const CurvePoint* first = curve.FirstPoint();
  EXPECT_EQ(first->Values[0], 0.0);
  EXPECT_EQ(first->Values[1], 0.0);
  EXPECT_EQ(first->Next->Values[0], 1.0);
  EXPECT_EQ(first->Next->Values[1], 1.0);
  EXPECT_EQ(first->Next->Next, nullptr);
  for (int i = 0; i <= 64; ++i) {
    const double x = i / 64.0;
    EXPECT_NEAR(curve.Evaluate(x), x, 4 * std::numeric_limits<double>::epsilon()) << x;
  }
}

TEST(HostCurve, TheFollowersDefaultProfileIsExactlyFlat) {
  Curve curve;
  SetCurve(curve, {{0.0, 0.1, -0.1, 0.1, 0.1, 0.1}, {1.0, 0.1, 0.9, 0.1, 1.1, 0.1}});
  for (double x : {0.0, 1e-9, 0.25, 0.5, 0.75, 1.0 - 1e-12, 1.0}) {
    EXPECT_EQ(curve.Evaluate(x), 0.1) << "at " << x;
  }
}

TEST(HostCurve, ValuesAgainstReferences) {
  struct Case {
    const char* name;
    std::vector<Point6> points;  // one segment
    Segment effective;           // the segment after the handle rule
    double tolerance;
  };
  const Case cases[] = {
      {"handles at thirds: y = 3x(1-x)(1-2x)",
       {{0, 0, -1, -3, 1.0 / 3, 1}, {1, 0, 2.0 / 3, -1, 2, 2}},
       {{0, 1.0L / 3, 2.0L / 3, 1}, {0, 1, -1, 0}},
       1e-14},
      {"uneven handles bend x(t)",
       {{0, 0, -1, 0, 0.05, 0.8}, {2, 1, 1.9, -0.3, 3, 1}},
       {{0, 0.05L, 1.9L, 2}, {0, 0.8L, -0.3L, 1}},
       1e-13},
      {"a segment away from the origin",
       {{10, -5, 9, -5, 10.5, -4}, {14, 3, 12, 3, 15, 3}},
       {{10, 10.5L, 12, 14}, {-5, -4, 3, 3}},
       1e-12},
      // Out handle (3, 2) reaches past x = 1: shortened to a third of its
      // length along itself, (1, 2/3); the incoming handle is inside.
      {"one handle folded past the far end",
       {{0, 0, -1, 0, 3, 2}, {1, 1, 0.7, 0.9, 1.2, 1}},
       {{0, 1, 0.7L, 1}, {0, 2.0L / 3, 0.9L, 1}},
       1e-12},
      // An outgoing handle pointing backwards collapses onto its point.
      {"a backward handle",
       {{0, 0, -1, 0, -0.3, 5}, {1, 1, 2.0 / 3, 1, 2, 1}},
       {{0, 0, 2.0L / 3, 1}, {0, 0, 1, 1}},
       1e-12},
      // Both handles past the other end: (1.5, 1.2) becomes (1, 0.8), the
      // incoming (-0.5, 0.4) of (1, 0.2) becomes (0, 1/3). x(t) is then
      // 3t - 6t^2 + 4t^3, flat at t = 1/2, where y(x) has a vertical tangent
      // and is only determined to about the cube root of the rounding of x.
      {"both handles folded over",
       {{0, 0, -1, 0, 1.5, 1.2}, {1, 0.2, -0.5, 0.4, 2, 0.2}},
       {{0, 1, 0, 1}, {0, 0.8L, 1.0L / 3, 0.2L}},
       2e-5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Curve curve;
    SetCurve(curve, c.points);
    const double x0 = static_cast<double>(c.effective.x[0]);
    const double x3 = static_cast<double>(c.effective.x[3]);
    double previous = curve.Evaluate(x0);
    for (int i = 0; i <= 400; ++i) {
      const double x = x0 + (x3 - x0) * i / 400.0;
      const double value = curve.Evaluate(x);
      EXPECT_NEAR(value, static_cast<double>(ReferenceValue(c.effective, x)), c.tolerance)
          << "at " << x;
      ASSERT_TRUE(std::isfinite(value));
      previous = value;
    }
    EXPECT_EQ(previous, static_cast<double>(c.effective.y[3]));
  }
}

TEST(HostCurve, EightPointProfileThroughItsPoints) {
  const std::vector<Point6> points = {
      {0.0, 0.0, -0.1, 0.0, 0.1, 0.2}, {0.5, 1.0, 0.3, 1.0, 0.7, 1.0},
      {1.0, 0.5, 0.8, 0.6, 1.3, 0.3},  {2.0, -1.0, 1.6, -1.0, 2.2, -1.0},
      {2.5, 0.0, 2.4, -0.5, 2.6, 0.5}, {4.0, 2.0, 3.0, 2.0, 4.03, 2.0},
      {4.1, 2.0, 4.05, 2.0, 4.2, 2.0}, {6.0, -3.0, 5.0, -3.0, 7.0, -3.0}};
  Curve curve;
  SetCurve(curve, points);
  ASSERT_EQ(curve.PointCount(), 8);
  for (std::size_t i = 0; i < points.size(); ++i) {
    EXPECT_EQ(curve.Evaluate(points[i][0]), points[i][1]) << "at point " << i;
  }
  // Inside each segment, against the reference (all handles lie inside).
  for (std::size_t i = 0; i + 1 < points.size(); ++i) {
    const Point6& p0 = points[i];
    const Point6& p1 = points[i + 1];
    const Segment seg{{p0[0], p0[4], p1[2], p1[0]}, {p0[1], p0[5], p1[3], p1[1]}};
    for (double f : {0.1, 0.37, 0.5, 0.81, 0.99}) {
      const double x = p0[0] + (p1[0] - p0[0]) * f;
      EXPECT_NEAR(curve.Evaluate(x), static_cast<double>(ReferenceValue(seg, x)), 1e-13)
          << "segment " << i << " at " << x;
    }
  }
}

TEST(HostCurve, OutsideItsPointsTheEndValuesAreHeld) {
  Curve curve;
  SetCurve(curve, {{-1, 3, -2, 0, 0, 9}, {0, -2, -0.5, 1, 0.5, 1}, {2, 7, 1, 0, 3, 0}});
  constexpr double kInf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    double x;
    double expected;
  };
  const Case cases[] = {{"far left", -1e300, 3.0},      {"just left", -1.0000001, 3.0},
                        {"the first point", -1.0, 3.0}, {"the last point", 2.0, 7.0},
                        {"just right", 2.0000001, 7.0}, {"far right", 1e300, 7.0},
                        {"minus infinity", -kInf, 3.0}, {"plus infinity", kInf, 7.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(curve.Evaluate(c.x), c.expected);
  }
  EXPECT_TRUE(std::isnan(curve.Evaluate(std::nan(""))));

  Curve single;
  SetCurve(single, {{0.5, 4.0, 0, 0, 1, 1}});
  for (double x : {-1.0, 0.5, 2.0}) EXPECT_EQ(single.Evaluate(x), 4.0) << "at " << x;
}

TEST(HostCurve, SetPointsSortsByXAndRejectsAnEmptyList) {
  Curve curve;
  SetCurve(curve, {{2, 20, 1.5, 20, 2.5, 20}, {0, 0, -1, 0, 1, 0}, {1, 10, 0.5, 10, 1.5, 10}});
  std::vector<double> xs;
  for (const CurvePoint* p = curve.FirstPoint(); p != nullptr; p = p->Next)
    xs.push_back(p->Values[0]);
  EXPECT_EQ(xs, (std::vector<double>{0, 1, 2}));
  EXPECT_EQ(curve.Evaluate(1.0), 10.0);

  const double none[1][6] = {{9, 9, 9, 9, 9, 9}};
  EXPECT_FALSE(curve.SetPoints(none, 0));
  EXPECT_FALSE(curve.SetPoints(nullptr, 3));
  EXPECT_EQ(curve.PointCount(), 3);
  EXPECT_EQ(curve.Evaluate(2.0), 20.0);
}

// Equal x keep the order they were given in, a NaN x goes after every
// number, and the list is one array in that order (each Next the element
// after it).
TEST(HostCurve, SetPointsIsAStableSortWithNanLast) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  Curve curve;
  SetCurve(curve, {{1, 1, 0, 0, 0, 0},
                   {nan, 7, 0, 0, 0, 0},
                   {0, 2, 0, 0, 0, 0},
                   {1, 3, 0, 0, 0, 0},
                   {-0.0, 4, 0, 0, 0, 0},
                   {0, 5, 0, 0, 0, 0}});
  std::vector<double> ys;
  const CurvePoint* p = curve.FirstPoint();
  for (int i = 0; p != nullptr; p = p->Next, ++i) {
    ys.push_back(p->Values[1]);
    if (p->Next != nullptr) {
      EXPECT_EQ(p->Next, curve.FirstPoint() + i + 1);
    }
  }
  EXPECT_EQ(ys, (std::vector<double>{2, 4, 5, 1, 3, 7}));
  // Past the last number, the last point's y is held, as a walk along the
  // list finds it (the NaN point is never above x).
  EXPECT_EQ(curve.Evaluate(5.0), 7.0);
}

// Evaluate by bisection gives what a walk along the list gives: the segment
// that ends at the first point after the first whose x is above x. Random
// profiles (fixed seed) of 1 to 300 points, with repeated x, evaluated at
// their points, between them and beyond both ends.
TEST(HostCurve, BisectionFindsTheSegmentAWalkFinds) {
  std::mt19937 random(23);
  std::uniform_int_distribution<int> sizes(1, 300);
  for (int trial = 0; trial < 200; ++trial) {
    const int n = sizes(random);
    std::vector<Point6> points(static_cast<std::size_t>(n));
    for (Point6& q : points) {
      const double x = static_cast<double>(random() % 64) / 4.0;  // repeats on purpose
      const double y = static_cast<double>(random() % 1000) / 100.0;
      q = {x, y, x - 0.1, y, x + 0.1, y};
    }
    Curve curve;
    SetCurve(curve, points);
    // The reference: the walk, on the list as it now is.
    auto walk = [&](double x) {
      const CurvePoint* p0 = curve.FirstPoint();
      if (!(x > p0->Values[0])) return p0->Values[1];
      for (const CurvePoint* p1 = p0->Next; p1 != nullptr; p0 = p1, p1 = p1->Next) {
        if (x < p1->Values[0]) {
          Curve segment;
          SetCurve(segment, {{p0->Values[0], p0->Values[1], p0->Values[2], p0->Values[3],
                              p0->Values[4], p0->Values[5]},
                             {p1->Values[0], p1->Values[1], p1->Values[2], p1->Values[3],
                              p1->Values[4], p1->Values[5]}});
          return segment.Evaluate(x);
        }
      }
      return p0->Values[1];
    };
    for (int k = -4; k < 70; ++k) {
      const double x = k / 4.0 + (k % 3 == 0 ? 0.0 : 0.13);
      ASSERT_EQ(curve.Evaluate(x), walk(x)) << "trial " << trial << ", x " << x;
    }
  }
}

TEST(HostCurveHolder, OwnsOneFunctionCurveAndEvaluatesIt) {
  CurveHolder holder(1, "Speed Profile");
  EXPECT_EQ(holder.Name(), "Speed Profile");
  EXPECT_EQ(holder.Type(), 1);
  // Before the curve exists its value is that of a fresh one.
  for (double x : {-1.0, 0.0, 0.25, 1.0, 3.0}) {
    EXPECT_EQ(holder.EvalGrey(x), std::fmin(std::fmax(x, 0.0), 1.0)) << "at " << x;
  }
  EXPECT_EQ(holder.GetCurve(0), nullptr);
  EXPECT_EQ(holder.GetCurve(2), nullptr);
  Curve* curve = holder.GetCurve(1);
  ASSERT_NE(curve, nullptr);
  EXPECT_EQ(holder.GetCurve(1), curve);
  EXPECT_NEAR(holder.EvalGrey(0.25), 0.25, 8 * std::numeric_limits<double>::epsilon());

  holder.SetInputRange(-2.0, 5.0);
  holder.SetOutputRange(3.0, 4.0);
  EXPECT_EQ(holder.InputLow, -2.0);
  EXPECT_EQ(holder.InputHigh, 5.0);
  EXPECT_EQ(holder.OutputLow, 3.0);
  EXPECT_EQ(holder.OutputHigh, 4.0);
  // The ranges are the editor's; they clip nothing.
  SetCurve(*curve, {{0, 10, -1, 10, 1, 10}, {1, 20, 0, 20, 2, 20}});
  EXPECT_EQ(holder.EvalGrey(-5.0), 10.0);
  EXPECT_EQ(holder.EvalGrey(9.0), 20.0);
}

TEST(HostCurveHolder, EvaluationAllocatesNothing) {
  CurveHolder holder(1, "Speed Profile");
  SetCurve(*holder.GetCurve(1), {{0, 0, -1, 0, 0.2, 1}, {1, 1, 0.5, 0, 2, 1}, {3, 2, 2, 2, 4, 2}});
  const long before = AllocationCount();
  double sum = 0.0;
  for (int i = -10; i <= 40; ++i) sum += holder.EvalGrey(0.1 * i);
  EXPECT_EQ(AllocationCount() - before, 0);
  EXPECT_TRUE(std::isfinite(sum));
}

}  // namespace

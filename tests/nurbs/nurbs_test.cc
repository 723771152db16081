// SPDX-License-Identifier: Apache-2.0
// Tests of the QV_Nurbs module as the host loads it: entry points, curve definitions, arc length.
//
// Reference values: the circle and the line from their closed forms; the
// parabola's length from its antiderivative, (2 sqrt(5) + asinh(2)) / 4.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <string>

#include "host/mojo/core.h"
#include "host/mojo/param.h"
#include "host/mojo/space_curve_object.h"
#include "host/mojo/streams.h"
#include "nurbs/qv_nurbs.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/plugin_library.h"

namespace {

// Exercises the curve plug-in through its loaded library, with curves given as parameter text and
// results checked against exact geometry. A definition is written into an object's four parameters
// and turned into a curve by Update, after which validity, length and points are queried. The
// tests share one library handle but make their own curve objects, so a definition set in one test
// does not reach another. Update has to follow a parameter change before a query can show it.
constexpr double kPi = std::numbers::pi;

// The library is allocated once, on the first call, and never deleted. It therefore outlives the
// objects the tests create, whose code, destructors included, lives inside it.
PluginLibrary& NurbsLibrary() {
  static PluginLibrary* library = new PluginLibrary("QV_Nurbs");
  return *library;
}

// The fields stand in the order of parameters 0 to 3. Points are written as x y z triples, here
// parted by semicolons. An empty weights or knots string is a valid definition: the weights are
// then all 1 and the knots are supplied by the object.
struct CurveText {
  int degree;
  const char* points;
  const char* weights;
  const char* knots;
};

// Yields null for an index past the end or for a parameter of another type, so a changed parameter
// layout shows up as null and not as a wrong cast. The index must not be negative.
template <typename T>
SParam<T>* ParamOf(QV_Nurbs& curve, int index) {
  if (index >= curve.Params.Count || curve.Params.Items[index]->Type() != ParamTypeOf<T>()) {
    return nullptr;
  }
  // The type tag compared above is what justifies this unchecked downcast.
  return static_cast<SParam<T>*>(curve.Params.Items[index]);
}

// Writes the definition into the four parameters and lets the object rebuild.
void Define(QV_Nurbs& curve, const CurveText& text) {
  ParamOf<int>(curve, 0)->SetValue(text.degree, nullptr);
  ParamOf<std::string>(curve, 1)->SetValue(text.points, nullptr);
  ParamOf<std::string>(curve, 2)->SetValue(text.weights, nullptr);
  ParamOf<std::string>(curve, 3)->SetValue(text.knots, nullptr);
  // SetValue alone leaves the old curve in place, so all four values go in first and a single
  // Update then evaluates them together. Half-changed definitions, such as a new degree with old
  // knots, are thus never built.
  curve.Update(kUpdateEverything, nullptr);
}

std::unique_ptr<QV_Nurbs> NewCurve() {
  Plugged* object = NurbsLibrary().Create(0);
  auto* curve = dynamic_cast<QV_Nurbs*>(object);
  // A failed cast leaves the object without an owner, so it is deleted here. If Create itself
  // returned null, the cast gives null too and the delete does nothing.
  if (curve == nullptr) delete object;
  return std::unique_ptr<QV_Nurbs>(curve);
}

// Passes on the null of a failed creation without defining anything, which is why callers assert
// on the result before using it.
std::unique_ptr<QV_Nurbs> NewCurve(const CurveText& text) {
  auto curve = NewCurve();
  if (curve != nullptr) Define(*curve, text);
  return curve;
}

// A quarter of the circle of radius 10 about the origin in the x-y plane,
// from (10, 0, 0) to (0, 10, 0), as the exact rational quadratic.
constexpr double kRadius = 10.0;
// The middle weight is cos(45 degrees), which makes the arc exactly circular. At u = 0.5 the basis
// is 1/4, 1/2, 1/4, so x = (2.5 + 3.5355) / (0.25 + 0.35355 + 0.25) = 7.0711, which is 10 cos(45
// degrees). Six knots are needed: 3 points + degree 2 + 1.
const CurveText kQuarterCircle{2, "10 0 0; 10 10 0; 0 10 0", "1 0.70710678118654752 1",
                               "0 0 0 1 1 1"};

// The tolerance is absolute and applies per component, in the units of the vector. Callers choose
// it to suit the size of the values.
void ExpectNear(const Vec3d& actual, const Vec3d& expected, double tolerance) {
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
  EXPECT_NEAR(actual.z, expected.z, tolerance);
}

TEST(NurbsModule, EntryPointsAndIdentity) {
  PluginLibrary& library = NurbsLibrary();
  ASSERT_TRUE(library.Loaded()) << library.Error();
  EXPECT_EQ(library.NumPlugs(), 1);
  EXPECT_STREQ(library.VersionString(), "v1.0.0");
  EXPECT_EQ(library.Version(), 1.0f);
  const std::string about = library.AboutString();
  EXPECT_NE(about.find('\n'), std::string::npos);
  EXPECT_NE(about.back(), '\n');
  // With one plug the valid index is 0, so the first index past the end and a negative one must
  // both give null.
  EXPECT_EQ(library.Factory(1), nullptr);
  EXPECT_EQ(library.Factory(-1), nullptr);

  Plugin* factory = library.Factory(0);
  ASSERT_NE(factory, nullptr);
  EXPECT_EQ(factory->GetPlugClass(), 25);
  EXPECT_EQ(factory->GetPlugType(), 16);
  EXPECT_EQ(factory->GetTypeName(), "QV_Nurbs");
  EXPECT_EQ(factory->GetPlugExtra(), 0);
  std::unique_ptr<Plugged> object(factory->CreateObject());
  ASSERT_NE(object, nullptr);
  // The identity is asked of the object as well as of the factory, since the two answer separately
  // and have to agree.
  EXPECT_EQ(object->GetPlugId(), factory->GetPlugId());
  EXPECT_EQ(object->GetPlugClass(), 25);
  EXPECT_EQ(object->GetPlugType(), 16);
  EXPECT_EQ(object->GetTypeName(), "QV_Nurbs");
  EXPECT_EQ(object->GetName(), "Nurbs");
}

TEST(NurbsModule, ExportsOnlyTheEntryPoints) {
  PluginLibrary& library = NurbsLibrary();
  ASSERT_TRUE(library.Loaded()) << library.Error();
  // The type information, the factory's vtable and the number parser stay
  // inside the library (hidden visibility and the version script).
  for (const char* name : {"_ZTI8QV_Nurbs", "_ZTS8QV_Nurbs", "_ZTI14QV_NurbsObject",
                           "_ZTV14QV_NurbsObject", "_ZN14QV_NurbsObjectC1Ev"}) {
    SCOPED_TRACE(name);
    // Null is also the answer for a name that does not exist at all, so these mangled names must
    // follow any renaming of the classes. The digits are part of the name: 8 is the length of
    // QV_Nurbs, 14 that of QV_NurbsObject.
    EXPECT_EQ(library.Symbol(name), nullptr);
  }
}

// The reference host knows curves only as the host's SpaceCurveObject: a
// curve made by QV_Nurbs.so (opened by path) is found through that class
// and reaches the module's own operations through it, slot for slot, and
// it is still the QV_Nurbs that the follower looks for.
TEST(NurbsModule, CurvesAreTheHostsSpaceCurveObjects) {
  std::unique_ptr<Plugged> object(NurbsLibrary().Create(0));
  ASSERT_NE(object, nullptr) << NurbsLibrary().Error();
  // The casts must match the test program's type information with the library's, although the
  // library does not export its own.
  auto* host = dynamic_cast<SpaceCurveObject*>(object.get());
  auto* curve = dynamic_cast<QV_Nurbs*>(object.get());
  ASSERT_NE(host, nullptr);
  ASSERT_NE(curve, nullptr);
  EXPECT_EQ(host, curve);
  EXPECT_EQ(dynamic_cast<QV_Nurbs*>(host), curve);

  Define(*curve, kQuarterCircle);
  ASSERT_TRUE(host->IsCurveValid()) << host->CurveProblem();
  EXPECT_EQ(host->CurveProblem(), "");
  EXPECT_NEAR(host->CurveLength(), kPi / 2 * kRadius, 1e-10 * kPi / 2 * kRadius);
  Vec3d point;
  Vec3d tangent;
  // Half the length of a circular arc is half its angle, hence the expected point and unit tangent
  // at 45 degrees.
  host->PointAtLength(host->CurveLength() / 2, &point, &tangent, nullptr);
  ExpectNear(point, {kRadius * std::cos(kPi / 4), kRadius * std::sin(kPi / 4), 0.0}, 1e-9);
  ExpectNear(tangent, {-std::sin(kPi / 4), std::cos(kPi / 4), 0.0}, 1e-9);
  Vec3d end;
  Vec3d derivative;
  // The derivative is taken with respect to the parameter and is not normalised, unlike the
  // tangent above: its length here is about 14.14.
  ASSERT_TRUE(host->PointAtParameter(1.0, &end, &derivative));
  ExpectNear(end, {0.0, kRadius, 0.0}, 1e-12);
  // A rational quadratic's end derivative: degree x (w1 / w2) x (P2 - P1).
  ExpectNear(derivative, {-2.0 * 0.70710678118654752 * kRadius, 0.0, 0.0}, 1e-9);

  // The same object goes from valid to invalid, so the length of 0 also shows that nothing of the
  // quarter circle's 15.7 is kept.
  Define(*curve, {3, "0 0 0; 1 0 0; 2 1 0", "", ""});
  EXPECT_FALSE(host->IsCurveValid());
  EXPECT_EQ(host->CurveLength(), 0.0);
  EXPECT_EQ(host->CurveProblem(), "3 control points, degree 3 needs 4");
}

TEST(NurbsCurve, NewObjectHasItsParametersAndAValidDefaultCurve) {
  auto curve = NewCurve();
  ASSERT_NE(curve, nullptr) << NurbsLibrary().Error();
  ASSERT_EQ(curve->Params.Count, 4);
  const char* labels[] = {"Degree", "Control Points", "Weights", "Knots"};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(curve->Params.Items[i]->Label, labels[i]);
  ASSERT_NE(ParamOf<int>(*curve, 0), nullptr);
  ASSERT_NE(ParamOf<std::string>(*curve, 1), nullptr);
  EXPECT_EQ(ParamOf<int>(*curve, 0)->GetIntValue(), 3);
  EXPECT_EQ(curve->ObjectRefs.Count, 0);
  // Sets 1 and 2 both hold all four parameters, while an unknown set answers -1, which is distinct
  // from an empty set.
  for (int set : {1, 2}) EXPECT_EQ(curve->ParameterSetSize(set), 4) << "set " << set;
  EXPECT_EQ(curve->ParameterSetSize(3), -1);
  // A saved curve loads back through its parameter set: every parameter is
  // told that it was loaded.
  MojoOutputStream out;
  ASSERT_EQ(curve->Save(out), 1);
  MojoInputStream in(out.Records());
  auto copy = NewCurve();
  ASSERT_EQ(copy->Load(in), 1) << in.Error;
  for (int i = 0; i < 4; ++i) EXPECT_NE(copy->Params.Items[i]->LoadedWith, 0) << "parameter " << i;
  // The default cubic runs from (0, 0, 0) to (200, 100, 0), longer than its chord.
  EXPECT_TRUE(curve->IsCurveValid());
  // The chord is about 223.6. The strict comparison means that a straight default curve would
  // fail.
  EXPECT_GT(curve->CurveLength(), std::hypot(200.0, 100.0));
  Vec3d start;
  Vec3d end;
  curve->PointAtLength(0.0, &start, nullptr, nullptr);
  curve->PointAtLength(curve->CurveLength(), &end, nullptr, nullptr);
  ExpectNear(start, {0, 0, 0}, 1e-12);
  ExpectNear(end, {200, 100, 0}, 1e-12);
}

TEST(NurbsCurve, QuarterCircleByArcLength) {
  auto curve = NewCurve(kQuarterCircle);
  ASSERT_NE(curve, nullptr);
  ASSERT_TRUE(curve->IsCurveValid());
  const double length = curve->CurveLength();
  EXPECT_NEAR(length, kPi / 2 * kRadius, 1e-10 * kPi / 2 * kRadius);
  // Besides both ends, the fractions include points a billionth of the length inside them, where a
  // search for the parameter is most easily thrown off.
  for (double fraction : {0.0, 1e-9, 0.1, 1.0 / 3.0, 0.5, 0.7071, 0.9, 1.0 - 1e-9, 1.0}) {
    SCOPED_TRACE(fraction);
    const double s = fraction * length;
    // On a circle the angle is the arc length over the radius: half the length, 7.854, gives
    // 0.7854 or 45 degrees.
    const double angle = s / kRadius;
    Vec3d point;
    Vec3d tangent;
    Vec3d extra;
    // The return value is the curve parameter that belongs to s, which has to stay within the knot
    // range 0 to 1.
    const double u = curve->PointAtLength(s, &point, &tangent, &extra);
    EXPECT_GE(u, 0.0);
    EXPECT_LE(u, 1.0);
    ExpectNear(point, {kRadius * std::cos(angle), kRadius * std::sin(angle), 0.0}, 1e-9);
    ExpectNear(tangent, {-std::sin(angle), std::cos(angle), 0.0}, 1e-9);
    // The curvature vector points to the centre with length 1/R.
    ExpectNear(extra, {-std::cos(angle) / kRadius, -std::sin(angle) / kRadius, 0.0}, 1e-8);
  }
}

// Arc length must come out right whatever the parameterisation: several
// spans, double knots, zero speed at the ends, a rational full circle.
TEST(NurbsCurve, LengthsAndPointsAgainstClosedForms) {
  struct Case {
    const char* name;
    CurveText text;
    double length;
    double s;        // a distance along the curve
    Vec3d pointAtS;  // the point there
  };
  const double half = 0.70710678118654752;
  // The polyline is 3 + 4 = 7 long, so s = 5 lies 2 up the second leg, and moving the corner's
  // knot to 0.9 must not change that. The cubic has x = 3u^2 - 2u^3, whose speed 6u(1 - u)
  // vanishes at both ends. The parabola's control points give x = u and y = u^2. On the full
  // circle s = 3 pi / 2 at radius 2 is an angle of 135 degrees, halfway through the second
  // quarter.
  const Case cases[] = {
      {"polyline of degree 1", {1, "0 0 0; 3 0 0; 3 4 0", "", ""}, 7.0, 5.0, {3, 2, 0}},
      {"uneven knots of degree 1",
       {1, "0 0 0; 3 0 0; 3 4 0", "", "0 0 0.9 1 1"},
       7.0,
       5.0,
       {3, 2, 0}},
      {"cubic with zero speed at both ends",
       {3, "0 0 0; 0 0 0; 1 0 0; 1 0 0", "", ""},
       1.0,
       0.25,
       {0.25, 0, 0}},
      {"parabola y = x^2 as a quadratic",
       {2, "0 0 0; 0.5 0 0; 1 1 0", "", ""},
       (2.0 * std::sqrt(5.0) + std::asinh(2.0)) / 4.0,
       0.0,
       {0, 0, 0}},
      {"full circle of radius 2 from four quarters",
       {2, "2 0 0; 2 2 0; 0 2 0; -2 2 0; -2 0 0; -2 -2 0; 0 -2 0; 2 -2 0; 2 0 0",
        "1 0.70710678118654752 1 0.70710678118654752 1 0.70710678118654752 1 "
        "0.70710678118654752 1",
        "0 0 0 0.25 0.25 0.5 0.5 0.75 0.75 1 1 1"},
       4.0 * kPi,
       2.0 * 3.0 * kPi / 4.0,
       {2 * std::cos(3 * kPi / 4), 2 * std::sin(3 * kPi / 4), 0}},
      {"circle arc lifted off the plane, in z",
       {2, "0 10 0; 0 10 10; 0 0 10", "1 0.70710678118654752 1", ""},
       kPi / 2 * 10.0,
       10.0 * kPi / 4,
       {0, 10 * half, 10 * half}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto curve = NewCurve(c.text);
    ASSERT_NE(curve, nullptr);
    ASSERT_TRUE(curve->IsCurveValid());
    EXPECT_NEAR(curve->CurveLength(), c.length, 1e-10 * c.length);
    Vec3d point;
    curve->PointAtLength(c.s, &point, nullptr, nullptr);
    ExpectNear(point, c.pointAtS, 1e-9);
  }
}

TEST(NurbsCurve, DistancesOutsideTheCurveAreClamped) {
  auto curve = NewCurve(kQuarterCircle);
  ASSERT_NE(curve, nullptr);
  struct Case {
    const char* name;
    double s;
    Vec3d point;
  };
  // A NaN fails every ordered comparison, so it needs a defined outcome of its own: it counts as
  // the start of the curve.
  const Case cases[] = {{"before the start", -5.0, {10, 0, 0}},
                        {"past the end", 1e9, {0, 10, 0}},
                        {"not a number", std::nan(""), {10, 0, 0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Vec3d point;
    curve->PointAtLength(c.s, &point, nullptr, nullptr);
    ExpectNear(point, c.point, 1e-12);
  }
}

// Each invalid definition is refused, says why in the parameters' terms (the
// reason a host shows its user), and the same object recovers when fixed.
TEST(NurbsCurve, InvalidDefinitionsAreReportedAndRecovered) {
  struct Case {
    const char* name;
    CurveText text;
    const char* problem;
  };
  // Rows with knots have the right count unless the count is the point: six points of degree 2
  // take nine knots, so the tripled 0.5 is what gets refused. Degree 9 with five points is also
  // short of points, yet the degree is what must be reported. Texts with a count also pin the
  // singular and plural forms.
  const Case cases[] = {
      {"degree 0", {0, "0 0 0; 1 0 0", "", ""}, "\"Degree\" 0: expected 1 to 3"},
      {"degree 9",
       {9, "0 0 0; 1 0 0; 2 0 0; 3 0 0; 4 0 0", "", ""},
       "\"Degree\" 9: expected 1 to 3"},
      {"fewer points than degree + 1",
       {3, "0 0 0; 1 0 0; 2 1 0", "", ""},
       "3 control points, degree 3 needs 4"},
      {"a single point", {3, "5 5 5", "", ""}, "1 control point, degree 3 needs 4"},
      {"no points", {1, "", "", ""}, "0 control points, degree 1 needs 2"},
      {"a coordinate missing",
       {1, "0 0 0; 1 0", "", ""},
       "\"Control Points\": 5 numbers do not make points of three (x y z)"},
      {"a typo in a number",
       {1, "0 0 0; 200 1OO 0", "", ""},
       "\"Control Points\": \"1OO\" is not a finite number"},
      {"a coordinate that is not finite",
       {1, "0 0 0; inf 0 0", "", ""},
       "a control point is not finite"},
      {"a number too large", {1, "0 0 0; 1e999 0 0", "", ""}, "\"1e999\" is not a finite number"},
      {"unreadable weights", {1, "0 0 0; 1 0 0", "1 one", ""}, "\"Weights\": \"one\""},
      {"fewer weights than points",
       {1, "0 0 0; 1 0 0", "1", ""},
       "1 weight for 2 control points (give one per point, or none for all 1)"},
      {"a zero weight", {1, "0 0 0; 1 0 0", "1 0", ""}, "a weight is not a positive finite number"},
      {"a negative weight", {1, "0 0 0; 1 0 0", "-1 1", ""}, "a weight is not a positive"},
      {"unreadable knots", {1, "0 0 0; 1 0 0", "", "0 0 1 1x5"}, "\"Knots\": \"1x5\""},
      {"too few knots",
       {1, "0 0 0; 1 0 0", "", "0 1 1"},
       "3 knots for 2 control points of degree 1: expected 4 (points + degree + 1)"},
      {"decreasing knots", {1, "0 0 0; 1 0 0; 2 0 0", "", "0 0 0.6 0.4 1"}, "the knots decrease"},
      {"an interior knot repeated degree + 1 times",
       {2, "0 0 0; 1 0 0; 2 0 0; 3 0 0; 4 0 0; 5 0 0", "", "0 0 0 0.5 0.5 0.5 1 1 1"},
       "repeat a value"},
      {"an empty domain", {1, "0 0 0; 1 0 0", "", "0 0 0 0"}, "no parameter range"},
      {"all points in one place",
       {2, "1 2 3; 1 2 3; 1 2 3", "", ""},
       "the curve has length 0 (its control points are all in one place)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto curve = NewCurve(c.text);
    ASSERT_NE(curve, nullptr);
    EXPECT_FALSE(curve->IsCurveValid());
    // The expected text may be just a part of the reason, so several rows give a fragment. The
    // full reason is printed on failure.
    EXPECT_NE(curve->CurveProblem().find(c.problem), std::string::npos) << curve->CurveProblem();
    EXPECT_EQ(curve->CurveLength(), 0.0);
    // The sevens are a marker: queries on an invalid curve must leave the caller's point
    // untouched, and PointAtLength returns 0.
    Vec3d point(7, 7, 7);
    EXPECT_EQ(curve->PointAtLength(0.0, &point, nullptr, nullptr), 0.0);
    EXPECT_EQ(point, Vec3d(7, 7, 7));
    EXPECT_FALSE(curve->PointAtParameter(0.0, &point, nullptr));
    // Fixing the parameters makes the same object valid again.
    Define(*curve, kQuarterCircle);
    EXPECT_TRUE(curve->IsCurveValid());
    EXPECT_EQ(curve->CurveProblem(), "");
    EXPECT_NEAR(curve->CurveLength(), kPi / 2 * kRadius, 1e-9);
  }
}

TEST(NurbsCurve, ParameterChangesRebuildAtUpdateAndQueriesAllocateNothing) {
  auto curve = NewCurve({1, "0 0 0; 1 0 0", "", ""});
  ASSERT_NE(curve, nullptr);
  EXPECT_DOUBLE_EQ(curve->CurveLength(), 1.0);
  ParamOf<std::string>(*curve, 1)->SetValue("0 0 0; 4 0 0", nullptr);
  // The table belongs to the parameters as last evaluated.
  EXPECT_DOUBLE_EQ(curve->CurveLength(), 1.0);
  // Replacing the text left the length at 1; this call re-reads the parameters and makes it 4.
  curve->Update(1, nullptr);
  EXPECT_DOUBLE_EQ(curve->CurveLength(), 4.0);

  Define(*curve, kQuarterCircle);
  Vec3d point;
  Vec3d tangent;
  Vec3d extra;
  // Taken after Define, so that the allocations of the rebuild are not counted against the
  // queries.
  const long before = AllocationCount();
  // Summing the results gives the queries a visible use, and the final check on the sum keeps them
  // from being optimised away.
  double sum = 0.0;
  for (int i = 0; i <= 100; ++i) {
    sum += curve->PointAtLength(0.01 * i * curve->CurveLength(), &point, &tangent, &extra);
    sum += curve->CurveLength() + (curve->IsCurveValid() ? 1.0 : 0.0);
  }
  EXPECT_EQ(AllocationCount() - before, 0);
  EXPECT_GT(sum, 0.0);
}

TEST(NurbsCurve, KeyedParametersAreReadAtTheEvaluationTime) {
  auto curve = NewCurve({1, "0 0 0; 1 0 0", "", ""});
  ASSERT_NE(curve, nullptr);
  // Text cannot be blended, and the expected lengths show a key held until the next one: time 2
  // still gives the key at 0, with length 1, and time 10 gives the second, with length 5.
  ParamOf<std::string>(*curve, 1)->SetKeys({{0.0, "0 0 0; 1 0 0"}, {10.0, "0 0 0; 0 0 5"}});
  FunContext later{10.0};
  curve->Update(1, &later);
  EXPECT_DOUBLE_EQ(curve->CurveLength(), 5.0);
  // Going back in time must rebuild as well, so the later key's curve may not linger.
  FunContext earlier{2.0};
  curve->Update(1, &earlier);
  EXPECT_DOUBLE_EQ(curve->CurveLength(), 1.0);
}

}  // namespace

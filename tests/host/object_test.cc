// SPDX-License-Identifier: Apache-2.0
// The object bases: ownership, references, the editor's transforms on both
// matrices, dropping onto the terrain, the planet's ground, the camera.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <numbers>
#include <random>

#include "host/mojo/camera.h"
#include "host/mojo/core.h"
#include "host/mojo/curve.h"
#include "host/mojo/host_objects.h"
#include "host/mojo/param.h"
#include "tests/support/allocation_counter.h"

namespace {

// Exercises the object bases through their public state: an edit is made, then ObjectMatrix and
// InverseMatrix are read back and multiplied, which must give the identity. Exact comparisons mark
// values that are copied or set without rounding, while tolerances in kEps cover the rest. Tests
// that change the planet use PlanetFixture, because globalCore is shared by the whole process. The
// camera tests add a second invariant, that the pose vectors and the matrix rows agree, and
// compare the aim with a plain reference computation bit for bit.
constexpr double kEps = DBL_EPSILON;

// What a planet height near `size` may be off by: the rounding of its
// trigonometry and the bump's exponential, 64 units in the last place.
constexpr double HeightUlps(double size) { return 64 * kEps * size; }

void ExpectNear(const Vec3d& a, const Vec3d& b, double tolerance) {
  EXPECT_NEAR(a.x, b.x, tolerance);
  EXPECT_NEAR(a.y, b.y, tolerance);
  EXPECT_NEAR(a.z, b.z, tolerance);
}

void ExpectNear(const Matrix& a, const Matrix& b, double tolerance) {
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(a.m[r][c], b.m[r][c], tolerance) << r << "," << c;
  }
}

// Restores the global core's planet after a test changes it.
class PlanetFixture : public ::testing::Test {
 protected:
  // TearDown runs even when an expectation failed, so a tiny test planet cannot leak into a later
  // test.
  void TearDown() override { globalCore->SetPlanet(6371000.0, 0.0, {}); }
};

// A parameter that counts its destruction.
struct CountedParam : Param {
  explicit CountedParam(int* destroyed) : Param(nullptr, ParamType::kInt), destroyed_(destroyed) {}
  ~CountedParam() override { ++*destroyed_; }
  int KeyCount() const override { return 1; }
  double KeyTime(int) const override { return 0.0; }
  // Borrowed: the counter must outlive the parameter, whose destructor writes to it.
  int* destroyed_;
};

TEST(ObjectOwnershipTest, BaseFreesEverythingHandedToIt) {
  int destroyed = 0;
  {
    auto* object = new PreviewObject;
    object->Params.Count = 3;
    // The array comes from new[] and its elements from plain new, so the base has to release them
    // in those two different ways.
    object->Params.Items = new Param*[3];
    for (int i = 0; i < 3; ++i) object->Params.Items[i] = new CountedParam(&destroyed);
    object->Params.Items[1]->DriverLink = new ParamDriver;
    object->ObjectRefs.Count = 2;
    object->ObjectRefs.Refs = new Plugged* [2] { nullptr, nullptr };
    object->ObjectRefs.Names = new std::string[2]{"A", "B"};
    object->CurveHolders.Count = 1;
    object->CurveHolders.Items = new CurveHolder* [1] { new CurveHolder(1, "Profile") };
    object->CurveHolders.Items[0]->GetCurve(1);
    // Deleting through Plugged needs a virtual destructor there, or the derived parts would not be
    // destroyed properly.
    delete static_cast<Plugged*>(object);  // as the host does, through the root
  }
  // The arrays and the holder are checked by the leak checker of the
  // sanitizer build; the parameters are counted here.
  EXPECT_EQ(destroyed, 3);
}

TEST(ObjectReferenceTest, SetSubPlugSetsExistingIndicesOnly) {
  PreviewObject object;
  // The target lives on the stack and is destroyed before the object that refers to it. References
  // are therefore not owned, and the object's destructor must not touch them.
  HostObject target;
  object.ObjectRefs.Count = 2;
  object.ObjectRefs.Refs = new Plugged* [2] { nullptr, nullptr };
  object.ObjectRefs.Names = new std::string[2]{"A", "B"};
  object.PendingRefNames = {"", "waiting"};
  // Filling slot 1 also clears its pending name, so "waiting" no longer asks to be resolved.
  EXPECT_EQ(object.SetSubPlug(1, &target), 1);
  EXPECT_EQ(object.ObjectRefs.Refs[1], &target);
  EXPECT_EQ(object.PendingRefNames[1], "");
  // Index 2 equals Count and is one past the end. Both it and -1 are refused with 0, and slot 0
  // stays null.
  EXPECT_EQ(object.SetSubPlug(2, &target), 0);
  EXPECT_EQ(object.SetSubPlug(-1, &target), 0);
  EXPECT_EQ(object.ObjectRefs.Refs[0], nullptr);
}

// Every object gets a serial of its own at construction, whatever its kind:
// later objects higher ones, and an object made in the storage of one that
// was destroyed (the same address) another one than it had.
TEST(ObjectSerialTest, NoTwoObjectsShareASerial) {
  HostObject first;
  Camera second;
  auto third = std::make_unique<PreviewObject>();
  EXPECT_NE(first.Serial(), 0u);
  EXPECT_LT(first.Serial(), second.Serial());
  EXPECT_LT(second.Serial(), third->Serial());

  alignas(HostObject) unsigned char storage[sizeof(HostObject)];
  auto* before = new (storage) HostObject;
  const std::uint64_t serialBefore = before->Serial();
  before->~HostObject();
  auto* after = new (storage) HostObject;
  EXPECT_EQ(static_cast<void*>(after), static_cast<void*>(before));
  EXPECT_GT(after->Serial(), serialBefore);
  EXPECT_GT(serialBefore, third->Serial());
  after->~HostObject();
}

// A host finds parameters by the labels the object gave them: the first of
// a label, past entries the object left empty; null for a label no
// parameter has, and on an object without a list.
TEST(ObjectParamTest, FindParamByLabelGivesTheFirstWithThatLabel) {
  PreviewObject object;
  EXPECT_EQ(object.FindParamByLabel("Speed"), nullptr);
  object.Params.Count = 4;
  object.Params.Items = new Param*[4];
  const char* labels[] = {"Time Offset", nullptr, "Speed", "Time Offset"};
  for (int i = 0; i < 4; ++i) {
    if (labels[i] == nullptr) {
      object.Params.Items[i] = nullptr;
      continue;
    }
    object.Params.Items[i] = new SParam<double>(&object, i);
    object.Params.Items[i]->Label = labels[i];
  }
  struct Case {
    const char* label;
    int index;  // -1: none
  } cases[] = {{"Time Offset", 0}, {"Speed", 2}, {"Time", -1}, {"speed", -1}, {"", -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(object.FindParamByLabel(c.label),
              c.index < 0 ? nullptr : object.Params.Items[c.index]);
  }
}

TEST(ObjectTextsTest, SetTextsStoresCopiesInOrder) {
  PreviewObject object;
  std::string first = "first";
  object.SetTexts(first.c_str(), "second");
  // Changing the caller's buffer afterwards shows whether the text was copied or merely pointed
  // to.
  first[0] = 'F';
  EXPECT_EQ(object.TextA, "first");
  EXPECT_EQ(object.TextB, "second");
  // Null texts are stored as empty strings.
  object.SetTexts(nullptr, nullptr);
  EXPECT_EQ(object.TextA, "");
}

// An object somewhere off the identity: turned, stretched and moved.
void PlaceAwkwardly(Object& o) {
  // With row vectors the scaling acts first, then the rotation, then the move, which leaves the
  // origin at (5, -4, 2).
  o.ObjectMatrix = Matrix::Scaling({2.0, 0.5, 3.0}) * Matrix::Rotation({1, 2, 3}, 0.7) *
                   Matrix::Translation({5, -4, 2});
  // Writing ObjectMatrix directly does not update the inverse, so it is set here by hand.
  o.InverseMatrix = o.ObjectMatrix.Invert();
}

TEST(ObjectEditingTest, TranslateOnIdentitiesIsAPureTranslation) {
  Object o;
  o.Translate({1.5, -2.25, 1e-3}, nullptr, nullptr);
  EXPECT_EQ(o.ObjectMatrix, Matrix::Translation({1.5, -2.25, 1e-3}));
  EXPECT_EQ(o.InverseMatrix, Matrix::Translation({-1.5, 2.25, -1e-3}));
}

TEST(ObjectEditingTest, EachOperationEditsBothMatricesInStep) {
  struct Case {
    const char* name;
    void (*edit)(Object&, Matrix*, Matrix*);
    // The world transform the operation stands for, given the origin.
    Matrix (*expected)(const Vec3d& origin);
  };
  // The scale and rotate expectations carry the origin to zero, transform, and carry it back, so
  // the origin itself stays put. The rotation is given an axis of length 2 but expected as one of
  // length 1: the axis length must not affect the angle.
  const Case cases[] = {
      {"translate",
       [](Object& o, Matrix* b, Matrix* a) {
         o.Translate({1, 2, 3}, b, a);
       },
       [](const Vec3d&) {
         return Matrix::Translation({1, 2, 3});
       }},
      {"scale about the origin",
       [](Object& o, Matrix* b, Matrix* a) {
         o.Scale({2, 3, 0.5}, b, a);
       },
       [](const Vec3d& p) {
         return Matrix::Translation(-p) * Matrix::Scaling({2, 3, 0.5}) * Matrix::Translation(p);
       }},
      {"rotate about a world axis through the origin",
       [](Object& o, Matrix* b, Matrix* a) {
         o.Rotate({0, 0, 2}, 0.3, b, a);
       },
       [](const Vec3d& p) {
         return Matrix::Translation(-p) * Matrix::Rotation({0, 0, 1}, 0.3) * Matrix::Translation(p);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Object o;
    PlaceAwkwardly(o);
    // Copied before the edit, since both the reported "before" matrix and the expected result are
    // measured from it.
    const Matrix start = o.ObjectMatrix;
    Matrix before;
    Matrix after;
    c.edit(o, &before, &after);
    EXPECT_EQ(before, start);
    EXPECT_EQ(after, o.ObjectMatrix);
    // The world transform is multiplied on the right, so it acts after the object's own placement.
    // On the left it would act in the object's local axes.
    ExpectNear(o.ObjectMatrix, start * c.expected(start.Row(3)), 64 * kEps);
    ExpectNear(o.InverseMatrix * o.ObjectMatrix, Matrix(), 64 * kEps);
    // Null outputs are allowed.
    c.edit(o, nullptr, nullptr);
    // The second edit starts from matrices that already carry rounding, hence the wider tolerance.
    ExpectNear(o.InverseMatrix * o.ObjectMatrix, Matrix(), 256 * kEps);
  }
}

TEST(ObjectEditingTest, RotateTurnsTheAxesRightHandedAndKeepsTheOrigin) {
  Object o;
  o.Translate({7, 8, 9}, nullptr, nullptr);
  o.Rotate({0, 0, 1}, std::numbers::pi / 2, nullptr, nullptr);
  ExpectNear(o.ObjectMatrix.Row(0), {0, 1, 0}, 4 * kEps);
  ExpectNear(o.ObjectMatrix.Row(1), {-1, 0, 0}, 4 * kEps);
  // The turn is about the object's own origin. About the world origin, (7, 8, 9) would have gone
  // to (-8, 7, 9).
  ExpectNear(o.ObjectMatrix.Row(3), {7, 8, 9}, 16 * kEps);
}

TEST(ObjectEditingTest, ScaleWithAZeroFactorKeepsTheInverseFinite) {
  Object o;
  PlaceAwkwardly(o);
  // The inverse of this scaling would need 1/0, and an infinity or NaN there would spread through
  // later edits.
  o.Scale({0, 1, 1}, nullptr, nullptr);
  for (const auto& row : o.InverseMatrix.m) {
    for (double v : row) EXPECT_TRUE(std::isfinite(v));
  }
}

TEST(ObjectEditingTest, SetUnitScaleAndConformMatrices) {
  Object o;
  PlaceAwkwardly(o);
  const Vec3d origin = o.ObjectMatrix.Row(3);
  // The rows start with lengths 2, 0.5 and 3 from the scaling. They are brought to length 1, while
  // the origin must stay bit for bit the same.
  o.SetUnitScale();
  for (int r = 0; r < 3; ++r) EXPECT_NEAR(o.ObjectMatrix.Row(r).Length(), 1.0, 4 * kEps);
  EXPECT_EQ(o.ObjectMatrix.Row(3), origin);
  ExpectNear(o.InverseMatrix * o.ObjectMatrix, Matrix(), 64 * kEps);

  // This direct write leaves the inverse stale until ConformMatrices rebuilds it from
  // ObjectMatrix.
  o.ObjectMatrix = Matrix::Translation({1, 1, 1});
  o.ConformMatrices();
  EXPECT_EQ(o.InverseMatrix, Matrix::Translation({-1, -1, -1}));
}

TEST(ObjectEditingTest, GesturesAndPivot) {
  Object o;
  o.TransformStart();
  o.TransformStart();
  o.TransformEnd();
  // Gestures nest: two starts and one end leave a depth of 1.
  EXPECT_EQ(o.GestureDepth, 1);
  o.TransformEnd();
  o.TransformEnd();  // one too many: ignored
  EXPECT_EQ(o.GestureDepth, 0);

  o.TranslatePivot({1, 2, 3});
  o.TranslatePivot({1, 0, 0});
  // Pivot moves add up: (1, 2, 3) plus (1, 0, 0).
  EXPECT_EQ(o.Pivot, Vec3d(2, 2, 3));
  o.RotatePivot({0, 0, 1}, std::numbers::pi / 2);
  ExpectNear(Vec3d(1, 0, 0) * o.PivotOrientation, {0, 1, 0}, 4 * kEps);
  // The pivot does not move the object.
  EXPECT_EQ(o.ObjectMatrix, Matrix());
}

TEST(ObjectEditingTest, SetTransformAndSetPosition) {
  Object o;
  Matrix m = Matrix::Rotation({1, 0, 0}, 0.5) * Matrix::Translation({1, 2, 3});
  EXPECT_EQ(o.SetTransform({10, 0, 0}, nullptr, &m), 1);
  // The offset is applied after m, so the origin lands at (11, 2, 3).
  ExpectNear(o.ObjectMatrix, m * Matrix::Translation({10, 0, 0}), 16 * kEps);
  ExpectNear(o.InverseMatrix * o.ObjectMatrix, Matrix(), 16 * kEps);
  // The position is absolute and replaces (11, 2, 3); adding it would have given (10, 1, 2).
  EXPECT_EQ(o.SetPosition({-1, -1, -1}, nullptr), 1);
  ExpectNear(o.ObjectMatrix.Row(3), {-1, -1, -1}, 16 * kEps);
  ExpectNear(o.ObjectMatrix.Row(1), m.Row(1), 0.0);
}

TEST(PreviewObjectTest, BoxVolumeCentreAndRelativePoints) {
  struct Case {
    const char* name;
    Vec3d low;
    Vec3d high;
    bool volume;
  };
  // Volume needs a positive extent along all three axes. "flat" has zero extent in z, and
  // "inverted" has -1 in x although its other two extents are positive.
  const Case cases[] = {
      {"empty", {0, 0, 0}, {0, 0, 0}, false},
      {"flat", {0, 0, 0}, {1, 1, 0}, false},
      {"inverted", {1, 0, 0}, {0, 1, 1}, false},
      {"cube", {-1, -1, -1}, {1, 1, 1}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PreviewObject o;
    o.BBoxMin = c.low;
    o.BBoxMax = c.high;
    EXPECT_EQ(o.BBoxHasVolume(), c.volume);
  }
  PreviewObject o;
  o.BBoxMin = {0, 0, 0};
  o.BBoxMax = {2, 4, 6};
  o.Translate({10, 0, 0}, nullptr, nullptr);
  // The fractions scale the box size (2, 4, 6) to (1, 1, 6), and the object's matrix then adds 10
  // in x.
  EXPECT_EQ(o.RelativeToReal({0.5, 0.25, 1.0}), Vec3d(11, 1, 6));
  EXPECT_EQ(o.GetCentre(), Vec3d(11, 2, 3));
  o.BBoxMax = o.BBoxMin;
  // A box without volume has its centre at the object's origin.
  EXPECT_EQ(o.GetCentre(), Vec3d(10, 0, 0));
}

TEST(PreviewObjectTest, HitTestSeesTheBoxFromTheCamera) {
  Camera camera;   // at the origin, looking along +y, up +z
  HostObject box;  // unit box about its origin
  box.Translate({0, 10, 0}, nullptr, nullptr);
  HitInfo hit;
  EXPECT_EQ(box.HitTest(&camera, {0.0, 0.0}, hit), 1);
  // The box reaches half a unit either side of y = 10, so the near face is hit at 9.5.
  EXPECT_NEAR(hit.Distance, 9.5, 16 * kEps * 9.5);
  EXPECT_EQ(box.HitTest(&camera, {0.9, 0.9}, hit), 0);
  EXPECT_EQ(box.HitTest(nullptr, {0.0, 0.0}, hit), 0);
  // Moves add up, so the box is now centred at y = -10. The line of sight still crosses it, but at
  // a negative distance, which must not count as a hit.
  box.Translate({0, -20, 0}, nullptr, nullptr);  // behind the camera
  EXPECT_EQ(box.HitTest(&camera, {0.0, 0.0}, hit), 0);
}

TEST_F(PlanetFixture, PlanetHeightIsRadiusPlusBumps) {
  constexpr double kRadius = 1000.0;
  // As used below: longitude and latitude in degrees, height, and the standard deviation of the
  // bump in degrees.
  const Mountain peak{30.0, 10.0, 50.0, 5.0};
  globalCore->SetPlanet(kRadius, 2.0, {peak});
  EXPECT_EQ(globalCore->PlanetRadius(), kRadius);
  EXPECT_EQ(globalCore->SeaLevel(), 2.0);
  const double lon = 30.0 * std::numbers::pi / 180.0;
  const double lat = 10.0 * std::numbers::pi / 180.0;
  // Longitude and latitude zero point along +y; longitude turns towards +x and latitude rises
  // towards +z.
  const Vec3d summit{std::sin(lon) * std::cos(lat), std::cos(lon) * std::cos(lat), std::sin(lat)};
  // The distance along the direction does not matter.
  EXPECT_NEAR(globalCore->PlanetHeight(summit * 3.0, 1.0), kRadius + 50.0, HeightUlps(kRadius));
  EXPECT_NEAR(globalCore->PlanetHeight(summit * 1e-3, 1.0), kRadius + 50.0, HeightUlps(kRadius));
  // The second argument scales the bumps but not the radius: half of 50 is 25.
  EXPECT_NEAR(globalCore->PlanetHeight(summit, 0.5), kRadius + 25.0, HeightUlps(kRadius));
  // One standard deviation (5 degrees) away along the meridian.
  const double lat1 = 15.0 * std::numbers::pi / 180.0;
  const Vec3d aside{std::sin(lon) * std::cos(lat1), std::cos(lon) * std::cos(lat1), std::sin(lat1)};
  // At one deviation the bump has fallen to exp(-0.5), about 0.607, so the ground is near 1030.3.
  EXPECT_NEAR(globalCore->PlanetHeight(aside, 1.0), kRadius + 50.0 * std::exp(-0.5),
              HeightUlps(kRadius));
  // Far away the bump is gone; the centre has no direction.
  EXPECT_NEAR(globalCore->PlanetHeight(-summit, 1.0), kRadius, HeightUlps(kRadius));
  EXPECT_EQ(globalCore->PlanetHeight({0, 0, 0}, 1.0), kRadius);

  // The height lookup must not allocate. The loop starts at i = 0, so the zero vector is covered
  // as well.
  const long allocationsBefore = AllocationCount();
  double sum = 0.0;
  for (int i = 0; i < 100; ++i) sum += globalCore->PlanetHeight(aside * i, 1.0);
  EXPECT_EQ(AllocationCount() - allocationsBefore, 0);
  EXPECT_GT(sum, 0.0);
}

TEST_F(PlanetFixture, PlanetHeightResolvesTinyAngles) {
  // A needle of width 1e-6 degrees, probed 1e-8 radians from its summit:
  // cos(1e-8) rounds to 1, so an angle from the dot product alone would be 0.
  globalCore->SetPlanet(1.0, 0.0, {{0.0, 0.0, 1.0, 1e-6}, {0.0, 45.0, 1.0, 0.0}});
  // About 1.745e-8 radians. The probe is 0.573 deviations out, where the bump is about 0.849 and
  // the height about 1.849; an angle rounded to 0 would give 2.
  const double sigma = 1e-6 * std::numbers::pi / 180.0;
  const double angle = 1e-8;
  const Vec3d probe{std::sin(angle), std::cos(angle), 0.0};
  EXPECT_NEAR(globalCore->PlanetHeight(probe, 1.0),
              1.0 + std::exp(-angle * angle / (2 * sigma * sigma)), HeightUlps(2.0));
  // A bump without width adds nothing, not even at its summit.
  EXPECT_EQ(globalCore->PlanetHeight({0, 1, 1}, 1.0), 1.0);
}

TEST_F(PlanetFixture, DropToGroundLandsOnTheMountain) {
  // The mountain stands on the +y axis with its summit at distance 1050. The first case must
  // therefore move inwards from 5000 and the second outwards from 10.
  globalCore->SetPlanet(1000.0, 0.0, {{0.0, 0.0, 50.0, 5.0}});
  struct Case {
    const char* name;
    Vec3d start;
  };
  const Case cases[] = {
      {"above the summit", {0, 5000, 0}},
      {"below the ground", {0, 10, 0}},
      {"on the slope", {300, 900, 200}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostObject o;
    // A rotation off the identity gives the axis rows values that a faulty drop could disturb.
    o.Rotate({1, 1, 0}, 0.4, nullptr, nullptr);
    o.Translate(c.start, nullptr, nullptr);
    const Matrix start = o.ObjectMatrix;
    o.DropToGround();
    const Vec3d origin = o.ObjectMatrix.Row(3);
    // Same direction from the centre, at the ground's distance.
    ExpectNear(origin / origin.Length(), c.start / c.start.Length(), 4 * kEps);
    // Height depends on direction alone, so the start point serves as well as the landed one.
    EXPECT_NEAR(origin.Length(), globalCore->PlanetHeight(c.start, 1.0), HeightUlps(1050.0));
    for (int r = 0; r < 3; ++r) EXPECT_EQ(o.ObjectMatrix.Row(r), start.Row(r));
    // An origin about a thousand units out magnifies the rounding in the inverse, hence the large
    // factor.
    ExpectNear(o.InverseMatrix * o.ObjectMatrix, Matrix(), 4096 * kEps);
  }
  EXPECT_NEAR(globalCore->PlanetHeight({0, 5000, 0}, 1.0), 1050.0, HeightUlps(1050.0));
  HostObject atCentre;
  // At the centre there is no direction to drop along, so the object stays where it is.
  atCentre.DropToGround();
  EXPECT_EQ(atCentre.ObjectMatrix, Matrix());
}

TEST(CameraTest, PoseAndMatricesStayInStep) {
  Camera camera;
  // Lengths and the right angle are held to a tolerance because they come from rounded arithmetic.
  // Rows 0 to 3 must equal the cross product, view, up and position exactly. For the default pose,
  // view (0, 1, 0) and up (0, 0, 1) give a row 0 of (1, 0, 0).
  auto expectConsistent = [&camera] {
    EXPECT_NEAR(camera.ViewDirection.Length(), 1.0, 4 * kEps);
    EXPECT_NEAR(camera.Up.Length(), 1.0, 4 * kEps);
    EXPECT_NEAR(camera.ViewDirection.Dot(camera.Up), 0.0, 4 * kEps);
    EXPECT_EQ(camera.ObjectMatrix.Row(0), camera.ViewDirection.Cross(camera.Up));
    EXPECT_EQ(camera.ObjectMatrix.Row(1), camera.ViewDirection);
    EXPECT_EQ(camera.ObjectMatrix.Row(2), camera.Up);
    EXPECT_EQ(camera.ObjectMatrix.Row(3), camera.Position);
    ExpectNear(camera.InverseMatrix * camera.ObjectMatrix, Matrix(), 256 * kEps);
  };
  expectConsistent();
  // Placing changes the position and leaves the aim alone.
  camera.PlaceCamera({100, 200, 300}, nullptr);
  EXPECT_EQ(camera.Position, Vec3d(100, 200, 300));
  EXPECT_EQ(camera.ViewDirection, Vec3d(0, 1, 0));
  expectConsistent();

  // Up leans towards the view: it is turned perpendicular, in their plane.
  Vec3d direction{2, 0, 0};
  Vec3d up{1, 0, 1};
  // The view is normalised to (1, 0, 0). Taking its share out of up (1, 0, 1) leaves (0, 0, 1).
  camera.AimCamera(direction, up, nullptr);
  ExpectNear(camera.ViewDirection, {1, 0, 0}, 4 * kEps);
  ExpectNear(camera.Up, {0, 0, 1}, 4 * kEps);
  EXPECT_EQ(camera.Position, Vec3d(100, 200, 300));
  expectConsistent();

  struct Case {
    const char* name;
    Vec3d direction;
    Vec3d up;
  };
  // None of these aims defines a frame, so the camera must keep its previous one. An up of (0, -3,
  // 0) is parallel to the view in the opposite sense, and nothing remains once the view's share is
  // removed.
  const Case ignored[] = {
      {"zero direction", {0, 0, 0}, {0, 0, 1}},
      {"zero up", {0, 1, 0}, {0, 0, 0}},
      {"up along the view", {0, 1, 0}, {0, -3, 0}},
  };
  for (const Case& c : ignored) {
    SCOPED_TRACE(c.name);
    Vec3d d = c.direction;
    Vec3d u = c.up;
    camera.AimCamera(d, u, nullptr);
    ExpectNear(camera.ViewDirection, {1, 0, 0}, 4 * kEps);
    ExpectNear(camera.Up, {0, 0, 1}, 4 * kEps);
  }

  // The editor moves a camera like any object; the pose follows.
  camera.Translate({1, 1, 1}, nullptr, nullptr);
  EXPECT_EQ(camera.Position, Vec3d(101, 201, 301));
  // The quarter turn carries the view from +x to +y. It is about the camera's own origin, so the
  // position does not move.
  camera.Rotate({0, 0, 1}, std::numbers::pi / 2, nullptr, nullptr);
  ExpectNear(camera.ViewDirection, {0, 1, 0}, 4 * kEps);
  expectConsistent();

  // The first aim once more, after the editor has turned the camera: it is aimed as a camera
  // given that aim for the first time, bit for bit.
  camera.AimCamera(direction, up, nullptr);
  Camera fresh;
  fresh.AimCamera(direction, up, nullptr);
  EXPECT_EQ(camera.ViewDirection, fresh.ViewDirection);
  EXPECT_EQ(camera.Up, fresh.Up);
  EXPECT_EQ(camera.Position, Vec3d(101, 201, 301));
  expectConsistent();
}

// The aim and the matrices bit for bit as the plain formulation gives them: the scaling by a
// power of two through ldexp (ilogb of the largest component), Gram-Schmidt twice, and both
// matrices through the matrix operations. Random vectors with exponents over the whole range,
// subnormal and huge components included, with the signs and zeros mixed.
TEST(CameraTest, AimAndMatricesMatchThePlainFormulationBitForBit) {
  // Brings the largest component into the range 1 to 2, so that squaring can neither overflow nor
  // vanish: (12, 3, 0) has exponent 3 and becomes (1.5, 0.375, 0). Without it, components near
  // 1e200 would square to infinity.
  auto scaled = [](const Vec3d& v) {
    const double largest = std::fmax(std::fabs(v.x), std::fmax(std::fabs(v.y), std::fabs(v.z)));
    // A zero or infinite vector has no usable exponent and passes through unscaled, to be rejected
    // by the length check in plainAim.
    if (!(largest > 0.0) || !std::isfinite(largest)) return v;
    const int e = std::ilogb(largest);
    return Vec3d(std::ldexp(v.x, -e), std::ldexp(v.y, -e), std::ldexp(v.z, -e));
  };
  auto plainAim = [&](Vec3d& view, Vec3d& up) {
    const Vec3d sv = scaled(view);
    const double vl = std::sqrt(sv.LengthSquared());
    if (!(vl > 0.0) || !std::isfinite(vl)) return false;
    const Vec3d unit = sv / vl;
    const Vec3d su = scaled(up);
    Vec3d perpendicular = su - unit * unit.Dot(su);
    // When up lies close to the view, the first subtraction cancels most digits and leaves a
    // rounding remainder along the view. The second pass removes it.
    perpendicular = perpendicular - unit * unit.Dot(perpendicular);
    const double ul = std::sqrt(perpendicular.LengthSquared());
    // The limit is relative to the scaled up, so its size does not matter. For view (0, 1, 0) and
    // up (0, -3, 0) the remainder is 0, which is not above 1.5e-12. A zero up fails too, as 0 > 0
    // is false.
    if (!(ul > 1e-12 * std::sqrt(su.LengthSquared()))) return false;
    // The arguments are written after both checks have passed, so a refused aim leaves them as
    // they were. The comparison below holds MakeOrthonormalAim to the same rule.
    view = unit;
    up = perpendicular / ul;
    return true;
  };
  auto same = [](double a, double b) {
    // Comparing bits tells 0.0 from -0.0, which == would treat as equal.
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
  };
  std::mt19937_64 rng(424242);
  std::uniform_int_distribution<int> exponent(-1080, 1020);
  std::uniform_real_distribution<double> mantissa(-2.0, 2.0);
  std::uniform_int_distribution<int> zero(0, 9);
  auto component = [&](int shift) {
    if (zero(rng) == 0) return 0.0;
    // The components of a vector share one shift and spread from 135 binary orders below it to 127
    // above. The clamp keeps the largest finite, while the lowest exponents give subnormals or
    // round to zero.
    return std::ldexp(mantissa(rng), std::clamp(shift + exponent(rng) / 8, -1080, 1020));
  };
  // Counting first gives one failure for the whole run instead of up to 20000.
  int mismatches = 0;
  for (int i = 0; i < 20000; ++i) {
    const int shift = exponent(rng);
    Vec3d view(component(shift), component(shift), component(shift));
    Vec3d up(component(shift), component(shift), component(shift));
    Vec3d plainView = view;
    Vec3d plainUp = up;
    const bool plainOk = plainAim(plainView, plainUp);
    const bool ok = MakeOrthonormalAim(view, up);
    if (ok != plainOk || !same(view.x, plainView.x) || !same(view.y, plainView.y) ||
        !same(view.z, plainView.z) || !same(up.x, plainUp.x) || !same(up.y, plainUp.y) ||
        !same(up.z, plainUp.z)) {
      ++mismatches;
    }
  }
  EXPECT_EQ(mismatches, 0);

  Camera camera;
  Vec3d direction{0.3, -2.0, 0.7};
  Vec3d up{0.1, 0.2, 1.0};
  camera.AimCamera(direction, up, nullptr);
  // Mixes a very large and a tiny coordinate, so a different order of operations in the inverse's
  // translation would be likely to show in the last bits.
  camera.PlaceCamera({6371000.5, -12.25, 3.0e-9}, nullptr);
  Matrix object;
  object.SetRow(0, camera.ViewDirection.Cross(camera.Up));
  object.SetRow(1, camera.ViewDirection);
  object.SetRow(2, camera.Up);
  object.SetRow(3, camera.Position);
  Matrix inverse = object;
  // The translation is cleared before transposing, which would otherwise carry it into the fourth
  // column. The transpose inverts the orthonormal rotation, and turning -Position by it gives the
  // translation that takes the camera's position back to zero.
  inverse.SetRow(3, {0.0, 0.0, 0.0});
  inverse = inverse.Transpose();
  inverse.SetRow(3, inverse.TransformDirection(-camera.Position));
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      EXPECT_TRUE(same(camera.ObjectMatrix.m[r][c], object.m[r][c])) << r << "," << c;
      EXPECT_TRUE(same(camera.InverseMatrix.m[r][c], inverse.m[r][c])) << r << "," << c;
    }
  }
}

TEST(HostObjectTest, IdentityAndBox) {
  HostObject o;
  EXPECT_EQ(o.GetTypeName(), "Object");
  // A new object is named after its type.
  EXPECT_EQ(o.GetName(), "Object");
  EXPECT_TRUE(o.BBoxHasVolume());
  EXPECT_EQ(o.BBoxMax - o.BBoxMin, Vec3d(1, 1, 1));
  Camera c;
  EXPECT_EQ(c.GetTypeName(), "Camera");
  // Plug ids must differ between types, or the two could not be told apart by id.
  EXPECT_NE(c.GetPlugId(), o.GetPlugId());
}

}  // namespace

// SPDX-License-Identifier: Apache-2.0
// Tests of the reference host's scene: references, evaluation order, scene files, saving.
//
// The modules are loaded as the host loads them, from the build's plug-in
// directory; objects are reached only through the host interface.
#include "tools/qvhost/scene/scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "host/mojo/camera.h"
#include "host/mojo/core.h"
#include "host/mojo/object.h"
#include "host/mojo/param.h"
#include "host/mojo/plugin_registry.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/build_plugins.h"
#include "tools/qvhost/scene/scene_loader.h"
#include "tools/qvhost/scene/scene_writer.h"

namespace qv::qvhost {

namespace {

const PluginRegistry& Registry() { return BuildPlugins(); }

std::unique_ptr<Scene> Load(const std::string& text, std::string* error = nullptr) {
  std::string why;
  auto scene = LoadSceneText(Registry(), text, "test.json", &why);
  if (error != nullptr) *error = why;
  EXPECT_TRUE(scene != nullptr || error != nullptr) << why;
  return scene;
}

ParamObj& Obj(Scene& scene, const std::string& name) {
  Plugged* p = scene.Find(name);
  EXPECT_NE(p, nullptr) << name;
  return *dynamic_cast<ParamObj*>(p);
}

template <typename T>
SParam<T>& ParamOf(ParamObj& obj, int index) {
  auto* p = dynamic_cast<SParam<T>*>(obj.Params.Items[index]);
  EXPECT_NE(p, nullptr) << "parameter " << index << " of " << obj.ObjectName;
  return *p;
}

Vec3d Position(Scene& scene, const std::string& name) {
  return dynamic_cast<Object&>(*scene.Find(name)).ObjectMatrix.Row(3);
}

void ExpectNear(const Vec3d& a, const Vec3d& b, double tolerance, const char* what) {
  EXPECT_NEAR(a.x, b.x, tolerance) << what;
  EXPECT_NEAR(a.y, b.y, tolerance) << what;
  EXPECT_NEAR(a.z, b.z, tolerance) << what;
}

// The point of the planet at a longitude and latitude (degrees) and a
// radius, as the host measures them.
Vec3d Geographic(double lonDegrees, double latDegrees, double radius) {
  const double lon = lonDegrees * std::numbers::pi / 180.0;
  const double lat = latDegrees * std::numbers::pi / 180.0;
  return Vec3d{std::sin(lon) * std::cos(lat), std::cos(lon) * std::cos(lat), std::sin(lat)} *
         radius;
}

TEST(Scene, ModulesAreLoaded) {
  for (const char* type : {"QV_Mover", "QV_Path", "QV_Nurbs", "Camera", "Object"}) {
    EXPECT_NE(Registry().FindFactory(type), nullptr) << type << " from " << QV_PLUGIN_DIR;
  }
}

// A pair (class, type) accepts a target of that class and, unless the
// type code is 0, of that type.
TEST(Scene, ReferencesAcceptByClassAndType) {
  Scene scene(Registry());
  std::string error;
  Plugged* mover = scene.Create("QV_Mover", "Mover", &error);
  Plugged* path = scene.Create("QV_Path", "Path follower", &error);
  Plugged* curve = scene.Create("QV_Nurbs", "Curve", &error);
  Plugged* camera = scene.Create("Camera", "Camera", &error);
  Plugged* object = scene.Create("Object", "Box", &error);
  ASSERT_TRUE(mover && path && curve && camera && object) << error;
  struct Case {
    const char* name;
    Plugged* from;
    const char* ref;
    Plugged* to;
    bool accepted;
  } cases[] = {
      {"mover drives a camera", mover, "Object", camera, true},
      {"mover drives a host object", mover, "Object", object, true},
      {"mover points to a follower", mover, "Points to", path, true},
      {"mover relative to a curve", mover, "Position relative to", curve, true},
      {"follower on a curve", path, "Path", curve, true},
      {"follower on a camera", path, "Path", camera, false},
      {"follower on a mover (class 25, type 3)", path, "Path", mover, false},
      {"curve accepts nothing", curve, "Path", object, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int index = Scene::ReferenceIndex(*c.from, c.ref);
    if (index >= 0) {
      EXPECT_EQ(Scene::Accepts(*c.from, index, *c.to), c.accepted);
    }
    std::string why;
    EXPECT_EQ(scene.SetReference(*c.from, c.ref, c.to, &why), c.accepted) << why;
    if (!c.accepted) {
      EXPECT_FALSE(why.empty());
    }
  }
  EXPECT_FALSE(scene.SetReference(*mover, "Nothing", camera, &error));
  EXPECT_NE(error.find("\"Points to\""), std::string::npos) << error;
}

TEST(Scene, NamesAreUnique) {
  Scene scene(Registry());
  std::string error;
  Plugged* a = scene.Create("QV_Mover", "", &error);
  Plugged* b = scene.Create("QV_Mover", "", &error);
  ASSERT_TRUE(a && b) << error;
  EXPECT_EQ(a->GetName(), "Mover");
  EXPECT_EQ(b->GetName(), "Mover 2");
  EXPECT_EQ(scene.Create("Camera", "Mover", &error), nullptr);
  EXPECT_NE(error.find("taken"), std::string::npos);
  EXPECT_EQ(scene.Create("QV_Thing", "", &error), nullptr);
  EXPECT_NE(error.find("QV_Thing"), std::string::npos);
}

// Referenced objects first, in file order otherwise; a cycle is broken at
// its first member in file order, once reported, and evaluating stays
// bounded and repeatable.
TEST(Scene, EvaluatesReferencedObjectsFirstAndBreaksCycles) {
  auto scene = Load(R"({"frames": [0, 10], "objects": [
      {"type": "QV_Mover", "name": "Late", "refs": {"Points to": "Early"}},
      {"type": "QV_Mover", "name": "Early"},
      {"type": "QV_Mover", "name": "A", "refs": {"Points to": "B"},
       "params": {"Position relative to/Offset": [1, 0, 0]}},
      {"type": "QV_Mover", "name": "B", "refs": {"Points to": "A"},
       "params": {"Position relative to/Offset": [0, 1, 0]}}]})");
  ASSERT_NE(scene, nullptr);
  std::vector<std::string> order;
  for (Plugged* p : scene->EvaluationOrder()) order.push_back(p->GetName());
  EXPECT_EQ(order, (std::vector<std::string>{"Early", "Late", "A", "B"}));
  ASSERT_EQ(scene->Warnings().size(), 1u);
  EXPECT_NE(scene->Warnings()[0].find("\"A\" -> \"B\" -> \"A\""), std::string::npos)
      << scene->Warnings()[0];

  scene->EvaluateFrame(3);
  const Matrix first = dynamic_cast<Object&>(*scene->Find("B")).ObjectMatrix;
  scene->EvaluateFrame(3);
  EXPECT_TRUE(dynamic_cast<Object&>(*scene->Find("B")).ObjectMatrix == first);
  EXPECT_EQ(scene->Warnings().size(), 1u) << "the cycle is reported once";
  EXPECT_FALSE(globalCore->SceneEvaluation);
}

// Names of parameters: group and label, a unique label, an index; a label
// that repeats in the current set is unique in set 1.
TEST(SceneFile, NamesParametersByGroupLabelOrIndex) {
  auto scene = Load(R"({"objects": [
      {"type": "QV_Mover", "name": "M", "params": {
        "Points to/Offset": [1, 2, 3], "#3": [4, 5, 6], "Pivot": [7, 8, 9],
        "Vertical above/Opposite?": false}},
      {"type": "QV_Mover", "name": "Old", "parameterSet": 1, "params": {
        "Use Sea Level?": 1}}]})");
  ASSERT_NE(scene, nullptr);
  ParamObj& m = Obj(*scene, "M");
  Vec3d v;
  // Loading evaluates; the offsets stay as given.
  ParamOf<Vec3d>(m, 1).GetStoredValue(v);
  EXPECT_EQ(v, (Vec3d{1, 2, 3})) << "Points to/Offset";
  ParamOf<Vec3d>(m, 3).GetStoredValue(v);
  EXPECT_EQ(v, (Vec3d{4, 5, 6})) << "#3";
  ParamOf<Vec3d>(m, 7).GetStoredValue(v);
  EXPECT_EQ(v, (Vec3d{7, 8, 9}));
  EXPECT_EQ(ParamOf<int>(m, 2).GetIntValue(), 0);
  EXPECT_EQ(ParamOf<int>(Obj(*scene, "Old"), 8).GetIntValue(), 1);
}

// Keys drive a parameter by keys of its own (an owned driver) so that the
// object never overwrites them; "stored" sets the parameter's own keys.
TEST(SceneFile, KeysDriveTheParameter) {
  auto scene = Load(R"({"frames": [0, 48], "objects": [
      {"type": "QV_Mover", "name": "M", "params": {
        "Position relative to/Long / Lat / Height":
          {"keys": [[0, [0, 0, 100]], [2, [90, 0, 100]]]},
        "Pivot": {"stored": [[0, [0, 0, 0]], [1, [2, 0, 0]]]}}}]})");
  ASSERT_NE(scene, nullptr);
  ParamObj& m = Obj(*scene, "M");
  SParam<Vec3d>& llh = ParamOf<Vec3d>(m, 12);
  ASSERT_NE(llh.DriverLink, nullptr);
  ASSERT_NE(llh.DriverLink->OwnedSource, nullptr);
  EXPECT_EQ(llh.DriverLink->Source, llh.DriverLink->OwnedSource.get());
  EXPECT_EQ(ParamOf<Vec3d>(m, 7).KeyCount(), 2);
  EXPECT_EQ(ParamOf<Vec3d>(m, 7).DriverLink, nullptr);

  // Halfway, longitude 45 at 100 m above the (smooth) ground.
  scene->Evaluate(1.0);
  const double r = globalCore->PlanetRadius() + 100.0;
  ExpectNear(Position(*scene, "M"), Geographic(45, 0, r), 1e-6 * r, "position at 1 s");
  Vec3d value;
  llh.GetValue(value, nullptr);
  EXPECT_NEAR(value.x, 45.0, 1e-12) << "the driven keys are not overwritten";
}

TEST(SceneFile, ChoiceListsTakeAChoiceName) {
  auto scene = Load(R"({"objects": [
      {"type": "QV_Path", "name": "P", "params": {"Speed Unit": "km/h"}}]})");
  ASSERT_NE(scene, nullptr);
  EXPECT_EQ(ParamOf<std::string>(Obj(*scene, "P"), 1).GetStringValue(nullptr),
            "m/s|[km/h]|path_length/s");
  std::string error;
  EXPECT_EQ(Load(R"({"objects": [{"type": "QV_Path", "params": {"Speed Unit": "mph"}}]})", &error),
            nullptr);
  EXPECT_NE(error.find("\"km/h\""), std::string::npos) << error;
}

// A choice parameter also takes its own enumeration string, as qvhost save
// writes it, provided it is this very list with exactly one choice marked;
// anything else is refused, naming the choices.
TEST(SceneFile, ChoiceListsTakeTheirOwnEnumerationStringOnly) {
  struct Case {
    const char* name;
    const char* value;
    const char* stored;  // null: refused
  } cases[] = {
      {"a choice name", "path_length/s", "m/s|km/h|[path_length/s]"},
      {"the list, one choice marked", "m/s|[km/h]|path_length/s", "m/s|[km/h]|path_length/s"},
      {"the list, two choices marked", "[m/s]|km/h|[path_length/s]", nullptr},
      {"the list, none marked", "m/s|km/h|path_length/s", nullptr},
      {"another list", "m/s|[mph]", nullptr},
      {"a marked name alone", "[km/h]", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    auto scene = Load(std::string(R"({"objects": [{"type": "QV_Path", "name": "P", "params": {)") +
                          R"("Speed Unit": ")" + c.value + R"("}}]})",
                      &error);
    if (c.stored == nullptr) {
      EXPECT_EQ(scene, nullptr);
      EXPECT_NE(error.find(R"(expected one of "m/s", "km/h", "path_length/s")"), std::string::npos)
          << error;
      continue;
    }
    ASSERT_NE(scene, nullptr) << error;
    EXPECT_EQ(ParamOf<std::string>(Obj(*scene, "P"), 1).GetStringValue(nullptr), c.stored);
  }
}

// Set 1: "#4" non-zero says the Position relative to offset holds
// longitude, latitude and height; the upgrade makes it cartesian and fills
// the three geographic parameters.
TEST(SceneFile, UpgradesParameterSetOne) {
  auto scene = Load(R"({"planet": {"radius": 6371000, "seaLevel": 50},
      "objects": [{"type": "QV_Mover", "name": "Old", "parameterSet": 1, "params": {
        "#4": 1, "Position relative to/Offset": [30, 10, 2000], "Use Sea Level?": 1,
        "Points to/Offset": [0, 6372000, 0]}}]})");
  ASSERT_NE(scene, nullptr);
  ParamObj& m = Obj(*scene, "Old");
  const Vec3d expected = Geographic(30, 10, 6371000.0 + 50.0 + 2000.0);
  Vec3d offset;
  ParamOf<Vec3d>(m, 5).GetStoredValue(offset);
  ExpectNear(offset, expected, 1e-6, "offset");
  Vec3d llh;
  ParamOf<Vec3d>(m, 12).GetStoredValue(llh);
  ExpectNear(llh, (Vec3d{30, 10, 2000}), 1e-6, "Position relative to/Long / Lat / Height");
  ParamOf<Vec3d>(m, 14).GetStoredValue(llh);
  ExpectNear(llh, (Vec3d{0, 0, 1000}), 1e-6, "Points to/Long / Lat / Height");
  ExpectNear(Position(*scene, "Old"), expected, 1e-6, "placed");
}

// Saving goes through every object's Save; the file loads into a scene that
// evaluates exactly as the original.
TEST(SceneFile, SavedScenesLoadBackIdentically) {
  const std::string text = R"({"frameRate": 10, "frames": [0, 30], "objects": [
      {"type": "QV_Nurbs", "name": "Curve", "position": [0, 6371100, 0],
       "params": {"Control Points": [[0, 0, 0], [100, 0, 0], [200, 50, 0]], "Degree": 2}},
      {"type": "QV_Path", "name": "Along", "refs": {"Path": "Curve"},
       "params": {"Profile is time based?": true, "Speed Unit": "m/s"},
       "curves": {"Speed Profile": [[0, 0], [1, 20], [3, 5]]}},
      {"type": "Camera", "name": "Cam", "camera": {"fov": 30}},
      {"type": "QV_Mover", "name": "Aim", "refs": {"Object": "Cam", "Points to": "Along"},
       "params": {"Position relative to/Offset": {"keys": [[0, [10, 6371200, 0]],
                                                            [3, [50, 6371200, 20]]]}}}]})";
  auto original = Load(text);
  ASSERT_NE(original, nullptr);
  nlohmann::ordered_json doc;
  std::string error;
  ASSERT_TRUE(SceneToJson(*original, &doc, &error)) << error;
  auto copy = Load(SceneFileText(doc));
  ASSERT_NE(copy, nullptr);
  for (int frame : {0, 7, 15, 30}) {
    SCOPED_TRACE(frame);
    original->EvaluateFrame(frame);
    std::vector<Matrix> before;
    for (Plugged* p : original->Objects()) before.push_back(dynamic_cast<Object&>(*p).ObjectMatrix);
    copy->EvaluateFrame(frame);
    for (std::size_t i = 0; i < before.size(); ++i) {
      EXPECT_TRUE(dynamic_cast<Object&>(*copy->Objects()[i]).ObjectMatrix == before[i])
          << copy->Objects()[i]->GetName();
    }
  }
  // The follower moved, so the comparison above saw motion.
  EXPECT_GT((Position(*copy, "Along") - Vec3d{0, 6371100, 0}).Length(), 10.0);
}

// A mover placed relative to another object stands where its offset puts it
// in that object's frame as soon as the scene has loaded, before any frame
// is evaluated: its first full evaluation (in PostLoad) must not take the
// reference up from the mover's fresh, unplaced state.
// The host evaluates nothing before PostLoad, so this is the mover's own
// doing, and the camera it drives is in place too.
TEST(SceneFile, RelativeMoverIsPlacedWhenLoaded) {
  const std::string text = R"({"objects": [
      {"type": "Object", "name": "Base", "position": [1000, 6371000, 50]},
      {"type": "Camera", "name": "Cam"},
      {"type": "QV_Mover", "name": "Rider",
       "refs": {"Position relative to": "Base", "Object": "Cam"},
       "params": {"Position relative to/Offset": [1, 2, 3]}}]})";
  auto scene = Load(text);
  ASSERT_NE(scene, nullptr);
  ExpectNear(Position(*scene, "Rider"), Vec3d{1001, 6371002, 53}, 1e-6, "after loading");
  ExpectNear(dynamic_cast<Camera&>(*scene->Find("Cam")).Position, Vec3d{1001, 6371002, 53}, 1e-6,
             "the camera after loading");
  Vec3d offset;
  ParamOf<Vec3d>(Obj(*scene, "Rider"), 5).GetValue(offset, nullptr);
  EXPECT_EQ(offset, (Vec3d{1, 2, 3})) << "the loaded offset is kept";
}

// Offsets that a full update must leave as they are, saved as they were
// given: a small one under a mountain higher than its distance from the
// centre, and the sea surface at longitude 0, latitude 0 (whose triple is
// (0, 0, 0)), where the mover must stand.
TEST(SceneFile, OffsetsAreKeptAndSavedAsGiven) {
  struct Case {
    const char* name;
    const char* params;
    int offsetParam;
    Vec3d offset;
    Vec3d position;
  };
  const Case cases[] = {
      {.name = "a small Points to offset under a mountain",
       .params = R"("Points to/Offset": [10, 0, 0])",
       .offsetParam = 1,
       .offset = {10, 0, 0},
       .position = {0, 0, 0}},
      {.name = "on the sea at longitude 0, latitude 0",
       .params = R"("Position relative to/Use Sea Level?": true,
          "Position relative to/Offset": [0, 6000000, 0])",
       .offsetParam = 5,
       .offset = {0, 6e6, 0},
       .position = {0, 6e6, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = std::string(R"({"planet": {"radius": 6000000, "seaLevel": 0,
        "mountains": [{"longitude": 90, "latitude": 0, "height": 500, "width": 2}]},
        "objects": [{"type": "QV_Mover", "name": "M", "params": {)") +
                             c.params + "}}]}";
    auto scene = Load(text);
    ASSERT_NE(scene, nullptr);
    scene->UpdateAll(kUpdateEverything);
    scene->UpdateAll(kUpdateEverything);
    ExpectNear(Position(*scene, "M"), c.position, 1e-9, "position");
    Vec3d offset;
    ParamOf<Vec3d>(Obj(*scene, "M"), c.offsetParam).GetStoredValue(offset);
    EXPECT_EQ(offset, c.offset);
    nlohmann::ordered_json doc;
    std::string error;
    ASSERT_TRUE(SceneToJson(*scene, &doc, &error)) << error;
    auto copy = Load(SceneFileText(doc));
    ASSERT_NE(copy, nullptr);
    ParamOf<Vec3d>(Obj(*copy, "M"), c.offsetParam).GetStoredValue(offset);
    EXPECT_EQ(offset, c.offset) << "as saved";
  }
}

// An animated offset of the older set that holds longitude, latitude and
// height is upgraded at every key, whether the keys are its own ("stored")
// or drive it ("keys").
TEST(SceneFile, UpgradesEveryKeyOfParameterSetOne) {
  for (const char* form : {"stored", "keys"}) {
    SCOPED_TRACE(form);
    const std::string text = std::string(R"({"frameRate": 10, "frames": [0, 100],
        "planet": {"radius": 6371000, "seaLevel": 0},
        "objects": [{"type": "QV_Mover", "name": "Old", "parameterSet": 1, "params": {
          "#4": 1, "Use Sea Level?": 1,
          "Position relative to/Offset": {")") +
                             form + R"(": [[0, [10, 46, 2000]], [10, [20, 46, 2000]]]}}}]})";
    auto scene = Load(text);
    ASSERT_NE(scene, nullptr);
    for (double t : {0.0, 10.0}) {
      SCOPED_TRACE(t);
      scene->Evaluate(t);
      ExpectNear(Position(*scene, "Old"), Geographic(t == 0.0 ? 10 : 20, 46, 6371000.0 + 2000.0),
                 1e-6, "placed");
    }
  }
}

// The orbit example: the camera keeps 500 m above the ground all round the
// mountain, aims exactly at the summit, and its up leans away from the
// planet centre's side (perpendicular to the view, in the vertical plane).
TEST(Examples, OrbitKeepsHeightAndAimsAtTheSummit) {
  std::string error;
  auto scene =
      LoadSceneFile(Registry(), std::string(QV_SOURCE_DIR) + "/examples/orbit.json", &error);
  ASSERT_NE(scene, nullptr) << error;
  const Vec3d summit{0, 0, globalCore->PlanetHeight({0, 0, 1}, 1.0)};
  auto& camera = dynamic_cast<Camera&>(*scene->Find("Orbit camera"));
  for (int frame : {0, 100, 359, 720, 1000, 1439}) {
    SCOPED_TRACE(frame);
    scene->EvaluateFrame(frame);
    const Vec3d p = camera.Position;
    EXPECT_NEAR(p.Length() - globalCore->PlanetHeight(p, 1.0), 500.0, 1e-6);
    const Vec3d toSummit = (summit - p) / (summit - p).Length();
    ExpectNear(camera.ViewDirection, toSummit, 1e-12, "view");
    EXPECT_NEAR(camera.Up.Dot(camera.ViewDirection), 0.0, 1e-12);
    EXPECT_NEAR(camera.Up.Dot(p.Cross(camera.ViewDirection)), 0.0, 1e-6 * p.Length());
    EXPECT_GT(camera.Up.Dot(p), 0.0);
    // Longitude keyed from 0 to 360 degrees over 60 s.
    const double lon = std::atan2(p.x, p.y) * 180.0 / std::numbers::pi;
    const double expectedLon = std::remainder(360.0 * scene->FrameTime(frame) / 60.0, 360.0);
    EXPECT_NEAR(std::remainder(lon - expectedLon, 360.0), 0.0, 1e-9);
  }
}

// The flight example: the follower stands still at the start and at the
// end of its profile (zero speed), and the camera aims at it throughout.
TEST(Examples, FlightFollowerAcceleratesAndBrakes) {
  std::string error;
  auto scene =
      LoadSceneFile(Registry(), std::string(QV_SOURCE_DIR) + "/examples/flight.json", &error);
  ASSERT_NE(scene, nullptr) << error;
  auto& camera = dynamic_cast<Camera&>(*scene->Find("Chase camera"));
  std::vector<Vec3d> positions;
  for (int frame = 0; frame <= 1199; frame += 24) {
    scene->EvaluateFrame(frame);
    const Vec3d p = Position(*scene, "Follower");
    positions.push_back(p);
    const Vec3d toFollower = (p - camera.Position) / (p - camera.Position).Length();
    ExpectNear(camera.ViewDirection, toFollower, 1e-9, "aimed at the follower");
  }
  // Seconds 0 to 1: about (1/2) a t^2 with a little over 8 m/s^2 at most.
  EXPECT_LT((positions[1] - positions[0]).Length(), 10.0);
  // Cruise: 80 m/s along a curved path, so a little less in a straight line.
  const double cruise = (positions[25] - positions[24]).Length();
  EXPECT_GT(cruise, 70.0);
  EXPECT_LE(cruise, 80.0 + 1e-6);
  // Braked to a stop by 50 s.
  EXPECT_LT((positions[49] - positions[48]).Length(), 10.0);
}

std::unique_ptr<Scene> LoadExample(const char* name) {
  std::string error;
  auto scene =
      LoadSceneFile(Registry(), std::string(QV_SOURCE_DIR) + "/examples/" + name + ".json", &error);
  EXPECT_NE(scene, nullptr) << error;
  return scene;
}

double DegreesBetween(const Vec3d& a, const Vec3d& b) {
  const double c = a.Dot(b) / (a.Length() * b.Length());
  return std::acos(std::clamp(c, -1.0, 1.0)) * 180.0 / std::numbers::pi;
}

// The guide's recipe "which axis wins": with "Is Primary Direction?" on the
// vertical is exact (up is the local vertical, the view level) and the view
// misses the tower by its depression, 19.7 degrees; off, the view is exact
// and up tilts by as much.
TEST(Examples, AimPrimaryKeepsTheVerticalOrTheView) {
  auto scene = LoadExample("aim_primary");
  ASSERT_NE(scene, nullptr);
  scene->EvaluateFrame(0);
  const Vec3d tower = Position(*scene, "Tower");
  auto& level = dynamic_cast<Camera&>(*scene->Find("Level camera"));
  auto& aimed = dynamic_cast<Camera&>(*scene->Find("Aimed camera"));
  ExpectNear(level.Position, aimed.Position, 1e-9, "one place");
  const Vec3d toTower = tower - level.Position;
  EXPECT_NEAR(DegreesBetween(level.Up, level.Position), 0.0, 1e-9);
  EXPECT_NEAR(DegreesBetween(level.ViewDirection, toTower), 19.70, 0.005);
  EXPECT_NEAR(DegreesBetween(aimed.ViewDirection, toTower), 0.0, 1e-6);
  EXPECT_NEAR(DegreesBetween(aimed.Up, aimed.Position), 19.70, 0.005);
}

// The survey: 300 m above the ground over the whole mountain, looking
// straight down, its image's up towards the north pole.
TEST(Examples, SurveyKeepsItsHeightOverTheReliefAndNorthUp) {
  auto scene = LoadExample("survey");
  ASSERT_NE(scene, nullptr);
  auto& camera = dynamic_cast<Camera&>(*scene->Find("Survey camera"));
  double lowest = 1e300;
  double highest = -1e300;
  for (int frame = 0; frame <= 479; frame += 16) {
    SCOPED_TRACE(frame);
    scene->EvaluateFrame(frame);
    const Vec3d p = camera.Position;
    const double ground = globalCore->PlanetHeight(p, 1.0);
    lowest = std::min(lowest, ground);
    highest = std::max(highest, ground);
    EXPECT_NEAR(p.Length() - ground, 300.0, 1e-6);
    EXPECT_NEAR(DegreesBetween(camera.ViewDirection, Vec3d{0, 0, 0} - p), 0.0, 1e-6);
    // North along the ground: the pole's direction less its part along up.
    const Vec3d up = p / p.Length();
    const Vec3d north = Vec3d{0, 0, 1} - up * up.z;
    EXPECT_NEAR(DegreesBetween(camera.Up, north), 0.0, 1e-6);
  }
  EXPECT_GT(highest - lowest, 1000.0) << "the flight crosses the relief";
}

// The guide's table of key interpolation, kind by kind, keys at 2 s and 6 s:
// numbers and vectors linear between keys, check boxes and choices the last
// key at or before the time; every kind holds its first key before it and
// its last after it.
TEST(Examples, KeysInterpolateByTheKindOfTheirParameter) {
  auto scene = LoadExample("key_interpolation");
  ASSERT_NE(scene, nullptr);
  const Vec3d start = Position(*scene, "Line");
  const Vec3d along = dynamic_cast<Object&>(*scene->Find("Line")).ObjectMatrix.Row(0);
  struct Case {
    int seconds;
    double vectorX;  // the mover's offset x, metres
    double number;   // "Position Offset", metres along the line
    bool opposite;   // "Points to/Opposite?"
    double choice;   // metres the offset 360 stands for
  } cases[] = {
      {0, 0, 100, false, 360},   {1, 0, 100, false, 360},   {2, 0, 100, false, 360},
      {3, 100, 200, false, 360}, {5, 300, 400, false, 360}, {6, 400, 500, true, 100},
      {8, 400, 500, true, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    scene->EvaluateFrame(c.seconds);
    EXPECT_NEAR(Position(*scene, "Vector").x, c.vectorX, 1e-6);
    EXPECT_NEAR((Position(*scene, "Number") - start).Dot(along), c.number, 1e-6);
    const Vec3d pointing = dynamic_cast<Object&>(*scene->Find("Vector")).ObjectMatrix.Row(1);
    EXPECT_EQ(pointing.z < 0.0, c.opposite) << pointing.z;
    EXPECT_NEAR((Position(*scene, "Choice") - start).Dot(along), c.choice, 1e-6);
  }
}

// The units of a follower's offsets at 72 km/h: "Position Offset" -108 is
// 30 m (profile units, 3.6 per metre), "Time Offset" -1.5 is 1.5 s, 30 m at
// 20 m/s, and -30 is only 8.3 m.
TEST(Examples, FollowerOffsetsAreInProfileUnitsAndSeconds) {
  auto scene = LoadExample("follower_offsets");
  ASSERT_NE(scene, nullptr);
  struct Case {
    const char* follower;
    double behindMetres;
  } cases[] = {
      {"30 m behind", 30.0}, {"1.5 s behind", 30.0}, {"The trap: -30 at km/h", 30.0 / 3.6}};
  for (int frame : {36, 240, 1439}) {
    scene->EvaluateFrame(frame);
    const Vec3d leader = Position(*scene, "Leader");
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.follower) + " at frame " + std::to_string(frame));
      EXPECT_NEAR((leader - Position(*scene, c.follower)).Length(), c.behindMetres, 1e-6);
    }
  }
}

// Once a scene has been evaluated, further frames allocate nothing: not the scene's walk of its
// evaluation order, and not the movers and cameras of the orbit. (The stand-in curve plug-in
// re-reads its points text on a full update, which allocates, so the scenes with curves are
// not asked the same.)
TEST(Examples, OrbitFramesAfterTheFirstAllocateNothing) {
  std::string error;
  auto scene =
      LoadSceneFile(Registry(), std::string(QV_SOURCE_DIR) + "/examples/orbit.json", &error);
  ASSERT_NE(scene, nullptr) << error;
  scene->EvaluateFrame(scene->FirstFrame);
  const long before = AllocationCount();
  for (int frame = scene->FirstFrame + 1; frame <= scene->LastFrame; ++frame) {
    scene->EvaluateFrame(frame);
  }
  EXPECT_EQ(AllocationCount() - before, 0);
}

}  // namespace

}  // namespace qv::qvhost

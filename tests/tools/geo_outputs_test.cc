// SPDX-License-Identifier: Apache-2.0
// The geographic outputs read back by the tools globe users read them with: tracks.csv's
// geographic columns, scene.czml through Cesium (Node) and tour.kml through libkml, each
// against GeographicLib's conversion of tracks.csv's cartesian columns (geo_reference.h).
//
// Scenes: the flight and the orbit examples; 200 points over the whole planet (both poles,
// longitude +-180, random attitudes, some of them cameras); and a scene with a unicode name,
// a camera at each pole, an object at the planet centre, the landmark of docs/qvhost.md
// (typed at longitude -7.5, latitude 46.5) and a mover crossing longitude 180.
#include <gtest/gtest.h>
#include <kml/dom.h>
#include <tiny_gltf.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <random>

#include "tests/tools/geo_reference.h"
#include "tests/tools/gltf_load.h"
#include "tests/tools/qvhost_runner.h"
#include "tools/qvhost/export/frame_samples.h"

namespace qv::qvhost::test {

namespace {

using nlohmann::json;

// The tolerances the outputs are held to: millimetres, 1e-9 degrees for places (0.1 mm on
// the ground), 1e-6 degrees for a camera's angles, 1e-6 rad for an orientation.
constexpr double kMetres = 1e-3;
constexpr double kPlaceDegrees = 1e-9;
constexpr double kAngleDegrees = 1e-6;
// Handed to check_czml.mjs with the expected data. It is about 5.7e-5 degrees, so looser than
// kAngleDegrees.
constexpr double kRadians = 1e-6;

// Also the sea radius of the scenes that pass no sea level of their own. SpecialScene spells the
// same number out in its JSON, so the two have to change together.
constexpr double kRadius = 6371000.0;

// 200 points with fixed seeds: both poles, longitude 180 and either side of it, the rest
// random, with random attitudes; every tenth a camera (position, target, up).
std::string GlobePointsScene() {
  // The engine's sequence is fixed by the standard, but uniform_real_distribution's is not, so
  // another standard library may give other points. The tests stand that because they compute
  // their reference from the run's own tracks.csv and hold no literal values for these points.
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  // A point of the cube from -1 to 1 scaled to length 1, so directions towards the cube's corners
  // come up more often than others. That is good enough for coverage, but it is no even spread
  // over the sphere.
  auto direction = [&] {
    Eigen::Vector3d d(unit(random), unit(random), unit(random));
    return d.normalized();
  };
  // Longitude 180 lies along -y here. An x of 1 mm either way is about 9e-9 degrees off it, which
  // is enough to flip the sign of the longitude. The point with z = 5e5 does the same near
  // latitude 4.5, some 19.6 km up, and the one with x = y = 1e-9 is a pole in all but its last
  // digits.
  std::vector<Eigen::Vector3d> places = {{0, 0, kRadius + 10},         {0, 0, -(kRadius + 20)},
                                         {0, -(kRadius + 30), 0},      {1e-3, -kRadius, 0},
                                         {-1e-3, -kRadius, 5e5},       {0, kRadius, 0},
                                         {1e-9, 1e-9, kRadius + 4000}, {kRadius, 0, 0}};
  while (places.size() < 200) places.push_back(direction() * (kRadius + 5000.0 * unit(random)));
  json objects = json::array();
  for (std::size_t i = 0; i < places.size(); ++i) {
    const Eigen::Vector3d p = places[i];
    const std::string name = "P" + std::to_string(i);
    // Takes 9, 19 and so on up to 199, which makes 20 cameras. The eight fixed places have the
    // indices 0 to 7, so they are Objects with random attitudes.
    if (i % 10 == 9) {
      const Eigen::Vector3d view = direction();
      // The cross product makes up exactly square to the view, so the camera's attitude is well
      // defined. The target is 1000 m away because coordinates of this size are rounded to about
      // 1e-9 m, which then turns the view by only about 1e-12 rad.
      const Eigen::Vector3d up = view.cross(direction()).normalized();
      const Eigen::Vector3d target = p + 1000.0 * view;
      objects.push_back({{"type", "Camera"},
                         {"name", name},
                         {"camera",
                          {{"position", {p.x(), p.y(), p.z()}},
                           {"target", {target.x(), target.y(), target.z()}},
                           {"up", {up.x(), up.y(), up.z()}},
                           {"fov", 45}}}});
      continue;
    }
    // Four random numbers scaled to a unit quaternion give a proper rotation, without scale or
    // mirroring, whatever the numbers are.
    const Eigen::Matrix3d r =
        Eigen::Quaterniond(Eigen::Vector4d(unit(random), unit(random), unit(random), unit(random)))
            .normalized()
            .toRotationMatrix();
    json matrix = json::array();
    for (int row = 0; row < 3; ++row) {
      // Row k of the JSON matrix is column k of r: the scene format keeps the axes in rows and the
      // translation in the last row, so writing r row by row would give the inverse rotation.
      matrix.push_back({r(0, row), r(1, row), r(2, row), 0.0});
    }
    matrix.push_back({p.x(), p.y(), p.z(), 1.0});
    objects.push_back({{"type", "Object"}, {"name", name}, {"matrix", matrix}});
  }
  // Three frames of things at rest, 600 rows in tracks.csv. The CZML test's first, middle and last
  // frames are then 0, 1 and 2.
  return json{{"frameRate", 24}, {"frames", {0, 2}}, {"objects", objects}}.dump();
}

// Becomes the scene file's stem, and so the name of its directory and of the KML and CZML
// documents. This takes non-ASCII text through the command line and the file system as well as
// through the outputs.
constexpr const char* kSpecialSceneName = "Zürich ☃ 東京";

// Six objects over 48 frames; other tests count on both numbers. With the sea 35 m above the
// ground the sea radius is 6371035, so the north camera at 6371500 stands 465 m above the sea and
// the south one at 6371200 stands 165 m above it. The north camera looks straight down and the
// south one 45 degrees up, away from the planet.
std::string SpecialScene() {
  // The quotes and <&> in the south camera's name have to survive JSON and XML escaping. The last
  // camera has no position of its own: the mover drives it from longitude 179.9 to 180.1, so its
  // longitude wraps during the run.
  return R"({
  "planet": {"radius": 6371000, "seaLevel": 35},
  "frameRate": 24,
  "frames": [0, 47],
  "objects": [
    {"type": "Camera", "name": "Nordpol ☃",
     "camera": {"position": [0, 0, 6371500], "target": [0, 0, 0], "up": [0, 1, 0], "fov": 50}},
    {"type": "Camera", "name": "Südpol \"Süd\" <&>",
     "camera": {"position": [0, 0, -6371200], "target": [100, 0, -6371300], "up": [0, 0, -1], "fov": 40}},
    {"type": "Object", "name": "Mittelpunkt", "position": [0, 0, 0]},
    {"type": "Object", "name": "Landmark 東京", "at": {"longitude": -7.5, "latitude": 46.5, "height": 0}},
    {"type": "Camera", "name": "Datumsgrenze", "camera": {"fov": 50}},
    {"type": "QV_Mover", "name": "Mover", "refs": {"Object": "Datumsgrenze"},
     "params": {"Position relative to/Use Sea Level?": true,
                "Position relative to/Long / Lat / Height": {"keys": [[0, [179.9, 30, 500]], [47, [180.1, 30, 800]]]}}}
  ]
})";
}

struct Scene {
  const char* name;
  fs::path file;
  // Radius of the sphere that heights are measured from: the planet's radius plus its sea level. A
  // wrong value here shifts every reference height of the scene by the same amount.
  double seaRadius;
};

struct Ran {
  fs::path out;
  // One entry per data line, in the file's order. The tests rely on that order for the first and
  // last frame and for matching rows with KML steps.
  std::vector<CsvRow> rows;
  std::vector<std::string> header;
};

// Runs `scene` into dir/out and reads tracks.csv by column name.
Ran RunScene(const fs::path& dir, const Scene& scene, std::vector<std::string> extra = {}) {
  Ran ran;
  ran.out = dir / "out";
  std::vector<std::string> args = {"run", scene.file.string(), "--out", ran.out.string()};
  args.insert(args.end(), extra.begin(), extra.end());
  const Result r = RunQvhost(dir, args);
  // EXPECT and not ASSERT, because ASSERT needs a function that returns void. After a failed run
  // the caller still gets a Ran, possibly without rows, so a test that loops over the rows must
  // make sure there are some.
  EXPECT_EQ(r.status, 0) << r.err;
  bool first = true;
  for (const std::string& line : Lines(ReadText(ran.out / "tracks.csv"))) {
    std::vector<std::string> fields = TracksCsvFields(line);
    if (first) {
      ran.header = fields;
      first = false;
      continue;
    }
    CsvRow row;
    // Stops at the shorter of line and header: surplus fields are dropped, and a short line leaves
    // its missing columns out of the row.
    for (std::size_t i = 0; i < fields.size() && i < ran.header.size(); ++i) {
      row[ran.header[i]] = fields[i];
    }
    ran.rows.push_back(std::move(row));
  }
  return ran;
}

// Writes the generated scenes to a fresh list before each test. The tests do their own runs, so
// none depends on the outputs of another.
class GeoOutputs : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = TestDir();
    WriteText(dir_ / "globe_points.json", GlobePointsScene());
    WriteText(dir_ / (std::string(kSpecialSceneName) + ".json"), SpecialScene());
    // The unicode scene has to stay last, as two tests take it with scenes_.back(). It is also the
    // one whose sea radius differs from the planet's, by its sea level of 35.
    scenes_ = {
        {"flight", Example("flight"), kRadius},
        {"orbit", Example("orbit"), kRadius},
        {"200 points", dir_ / "globe_points.json", kRadius},
        {kSpecialSceneName, dir_ / (std::string(kSpecialSceneName) + ".json"), kRadius + 35}};
  }
  // One directory per scene, so that a run does not overwrite the outputs of the scene before it.
  // This only builds the path; the tests create the directory before they run into it.
  fs::path SceneDir(const Scene& s) const { return dir_ / fs::path(s.file).stem(); }

  fs::path dir_;
  std::vector<Scene> scenes_;
};

// Throws on an empty field, so callers first make sure that the column is filled.
double Number(const std::string& text) { return std::stod(text); }

// The worst errors of one comparison, printed for the record.
struct Worst {
  // Running maxima over all scenes of a test. They are for the printed line alone; passing or
  // failing is decided by the expectations next to them.
  double degrees = 0.0;
  double metres = 0.0;
  double angleDegrees = 0.0;
  void Print(const char* what) const {
    std::cout << what << ": worst place " << degrees << " deg, height/altitude " << metres
              << " m, angles " << angleDegrees << " deg\n";
  }
};

TEST_F(GeoOutputs, CsvColumnsAgreeWithGeographicLib) {
  Worst worst;
  for (const Scene& scene : scenes_) {
    SCOPED_TRACE(scene.name);
    fs::create_directories(SceneDir(scene));
    const Ran ran = RunScene(SceneDir(scene), scene, {"--outputs", "csv"});
    ASSERT_FALSE(ran.rows.empty());
    for (const CsvRow& row : ran.rows) {
      SCOPED_TRACE(row.at("name") + " at frame " + row.at("frame"));
      // The reference comes from the cartesian columns of the very same row, so what is tested is
      // the conversion to geographic columns and not the motion itself.
      const Reference r = ReferenceOfRow(row, scene.seaRadius);
      // An empty column stands for an undefined value: no longitude without a place, no heading
      // without both a place and an attitude. These are ASSERTs because the lines below turn the
      // fields into numbers.
      ASSERT_EQ(!row.at("longitude").empty(), r.HasPlace);
      ASSERT_EQ(!row.at("heading").empty(), r.HasPlace && r.HasAttitude);
      if (!r.HasPlace) {
        EXPECT_TRUE(row.at("latitude").empty() && row.at("height").empty());
        continue;
      }
      // tracks.csv is held against the planet's own longitude, while KML is held against
      // EastLongitude. The landmark shows the difference: -7.5 here is 7.5 east there. A plain
      // subtraction would not do, as -180 and 180 are the same meridian.
      const double lon = AngleDifference(Number(row.at("longitude")), r.PlanetLongitude);
      const double lat = std::fabs(Number(row.at("latitude")) - r.Latitude);
      const double h = std::fabs(Number(row.at("height")) - r.Height);
      // At a pole every longitude is the same place: the difference counts as its arc.
      const double arc = lon * std::cos(r.Latitude * kReferenceDegree);
      // For example, at latitude 89.9999 the cosine is about 1.7e-6, so longitudes 1e-4 degrees
      // apart count as 1.7e-10 degrees and pass.
      EXPECT_LE(arc, kPlaceDegrees);
      EXPECT_LE(lat, kPlaceDegrees);
      EXPECT_LE(h, kMetres);
      worst.degrees = std::fmax(worst.degrees, std::fmax(arc, lat));
      worst.metres = std::fmax(worst.metres, h);
      if (!r.HasAttitude) continue;
      // The largest of the three differences is held to the tolerance. Heading and roll are
      // compared round the circle; pitch stays between -90 and 90 and needs no wrapping.
      const double angles = std::fmax(AngleDifference(Number(row.at("heading")), r.Heading),
                                      std::fmax(std::fabs(Number(row.at("pitch")) - r.Pitch),
                                                AngleDifference(Number(row.at("roll")), r.Roll)));
      EXPECT_LE(angles, kAngleDegrees);
      worst.angleDegrees = std::fmax(worst.angleDegrees, angles);
    }
  }
  worst.Print("tracks.csv against GeographicLib");
}

// The KML document: per camera a tour of one smooth step per frame, each Camera at its
// place with its heading, tilt and roll; per object a track of a time and a place per frame.
TEST_F(GeoOutputs, KmlTourAndTracksReadBackThroughLibkml) {
  Worst worst;
  for (const Scene& scene : scenes_) {
    SCOPED_TRACE(scene.name);
    fs::create_directories(SceneDir(scene));
    // The csv is asked for too, since the reference for each KML place is computed from its rows.
    const Ran ran = RunScene(SceneDir(scene), scene, {"--outputs", "csv,kml"});
    std::string errors;
    const kmldom::ElementPtr root = kmldom::Parse(ReadText(ran.out / "tour.kml"), &errors);
    ASSERT_TRUE(root) << errors;
    const kmldom::KmlPtr kml = kmldom::AsKml(root);
    ASSERT_TRUE(kml);
    const kmldom::DocumentPtr document = kmldom::AsDocument(kml->get_feature());
    ASSERT_TRUE(document);
    EXPECT_EQ(document->get_name(), fs::path(scene.file).stem().string());
    // The rows of each object, in frame order.
    std::map<std::string, std::vector<const CsvRow*>> byName;
    std::vector<std::string> order;
    for (const CsvRow& row : ran.rows) {
      // The lookup creates an empty list for a name not met before, so an empty list marks the
      // object's first row and order keeps the names as they first appear. The lists point into
      // ran.rows, which must stay unchanged while they are used.
      if (byName[row.at("name")].empty()) order.push_back(row.at("name"));
      byName[row.at("name")].push_back(&row);
    }
    std::size_t tours = 0;
    std::size_t placemarks = 0;
    for (std::size_t i = 0; i < document->get_feature_array_size(); ++i) {
      const kmldom::FeaturePtr& feature = document->get_feature_array_at(i);
      SCOPED_TRACE(feature->get_name());
      // A camera appears twice in the document, as a tour and as a placemark, under the same name.
      // Both are looked up here.
      ASSERT_EQ(byName.count(feature->get_name()), 1u);
      const std::vector<const CsvRow*>& rows = byName[feature->get_name()];
      // The cast gives null for a feature of another type, so whatever is no tour falls through to
      // the placemark checks below.
      if (const kmldom::GxTourPtr tour = kmldom::AsGxTour(feature)) {
        ++tours;
        ASSERT_FALSE(rows.front()->at("view_x").empty()) << "a tour for a camera only";
        const kmldom::GxPlaylistPtr& playlist = tour->get_gx_playlist();
        ASSERT_TRUE(playlist);
        ASSERT_EQ(playlist->get_gx_tourprimitive_array_size(), rows.size()) << "a step a frame";
        for (std::size_t k = 0; k < rows.size(); ++k) {
          const kmldom::GxFlyToPtr flyTo =
              kmldom::AsGxFlyTo(playlist->get_gx_tourprimitive_array_at(k));
          ASSERT_TRUE(flyTo);
          EXPECT_EQ(flyTo->get_gx_flytomode(), kmldom::GX_FLYTOMODE_SMOOTH);
          // Takes 24 frames a second for granted, so a scene added to the list has to run at that
          // rate or this fails.
          EXPECT_DOUBLE_EQ(flyTo->get_gx_duration(), 1.0 / 24.0);
          const kmldom::CameraPtr camera = kmldom::AsCamera(flyTo->get_abstractview());
          ASSERT_TRUE(camera);
          EXPECT_EQ(camera->get_altitudemode(), kmldom::ALTITUDEMODE_ABSOLUTE);
          const Reference r = ReferenceOfRow(*rows[k], scene.seaRadius);
          const double lon = AngleDifference(camera->get_longitude(), r.EastLongitude) *
                             std::cos(r.Latitude * kReferenceDegree);
          const double lat = std::fabs(camera->get_latitude() - r.Latitude);
          const double alt = std::fabs(camera->get_altitude() - r.Height);
          // KML's tilt is 0 straight down and 90 at the horizon, hence pitch + 90: the north pole
          // camera's pitch of -90 becomes 0 and the south one's 45 becomes 135. A camera without
          // an attitude is expected level and facing north, which is heading 0, tilt 90, roll 0.
          const double angles = std::fmax(
              AngleDifference(camera->get_heading(), r.HasAttitude ? r.Heading : 0.0),
              std::fmax(std::fabs(camera->get_tilt() - (r.HasAttitude ? r.Pitch + 90.0 : 90.0)),
                        AngleDifference(camera->get_roll(), r.HasAttitude ? r.Roll : 0.0)));
          EXPECT_LE(lon, kPlaceDegrees);
          EXPECT_LE(lat, kPlaceDegrees);
          EXPECT_LE(alt, kMetres);
          EXPECT_LE(angles, kAngleDegrees) << "frame " << rows[k]->at("frame");
          // Stricter than the tolerance above: a tilt of -1e-12 would agree with the reference and
          // still be outside KML's range.
          EXPECT_GE(camera->get_tilt(), 0.0);
          EXPECT_LE(camera->get_tilt(), 180.0);
          worst.degrees = std::fmax(worst.degrees, std::fmax(lon, lat));
          worst.metres = std::fmax(worst.metres, alt);
          worst.angleDegrees = std::fmax(worst.angleDegrees, angles);
        }
        continue;
      }
      const kmldom::PlacemarkPtr placemark = kmldom::AsPlacemark(feature);
      ASSERT_TRUE(placemark);
      ++placemarks;
      const kmldom::GxTrackPtr track = kmldom::AsGxTrack(placemark->get_geometry());
      ASSERT_TRUE(track);
      // A track keeps its times and its places in two parallel lists, so both need one entry per
      // row for index k to mean the same frame in each.
      ASSERT_EQ(track->get_when_array_size(), rows.size());
      ASSERT_EQ(track->get_gx_coord_array_size(), rows.size());
      for (std::size_t k = 0; k < rows.size(); ++k) {
        const kmlbase::Vec3& c = track->get_gx_coord_array_at(k);
        // Unlike the CSV test, this does not skip rows without a place: the object at the planet's
        // centre has empty columns but still a point per frame in its track, and that point is
        // checked as well.
        const Reference r = ReferenceOfRow(*rows[k], scene.seaRadius);
        const double lon = AngleDifference(c.get_longitude(), r.EastLongitude) *
                           std::cos(r.Latitude * kReferenceDegree);
        EXPECT_LE(lon, kPlaceDegrees);
        EXPECT_LE(std::fabs(c.get_latitude() - r.Latitude), kPlaceDegrees);
        EXPECT_LE(std::fabs(c.get_altitude() - r.Height), kMetres);
        worst.degrees = std::fmax(worst.degrees, lon);
      }
    }
    // Cameras count here too: they have a placemark like any other object, and the tour in
    // addition.
    EXPECT_EQ(placemarks, order.size()) << "a placemark per object";
    std::size_t cameras = 0;
    for (const std::string& name : order) cameras += !byName[name].front()->at("view_x").empty();
    EXPECT_EQ(tours, cameras) << "a tour per camera";
  }
  worst.Print("tour.kml through libkml against GeographicLib");
}

// Cesium's CzmlDataSource reads each entity's position and orientation at the first, a
// middle and the last frame; check_czml.mjs compares them with GeographicLib's.
fs::path CesiumModules() { return fs::path(QV_BINARY_DIR) / "czml" / "node_modules"; }

// Runs check_czml.mjs on `expected`; its one line of results, or a failure saying why.
json CheckCzml(const fs::path& dir, const json& expected) {
  // The script gets the module directory and expected.json as arguments, and its output and errors
  // both land in cesium.txt. The paths are quoted for the shell because a scene's directory name
  // may hold spaces and non-ASCII letters.
  WriteText(dir / "expected.json", expected.dump());
  const std::string command =
      "node " + ShellQuoted(std::string(QV_SOURCE_DIR) + "/tests/tools/czml/check_czml.mjs") + " " +
      ShellQuoted(CesiumModules().string()) + " " + ShellQuoted((dir / "expected.json").string()) +
      " >" + ShellQuoted((dir / "cesium.txt").string()) + " 2>&1";
  const int raw = std::system(command.c_str());
  const std::string report = ReadText(dir / "cesium.txt");
  // std::system returns a wait status and not the exit code. A process ended by a signal has no
  // exit code and becomes -1, which fails the expectation below.
  const int status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  EXPECT_EQ(status, 0) << report;
  const std::vector<std::string> lines = Lines(report);
  if (lines.empty()) return json::object();
  // The result is the last line, so warnings printed before it do no harm. Text that is not JSON
  // gives a discarded value instead of an exception, and no output gives an empty object; callers
  // catch both by asserting an object with the key they need.
  return json::parse(lines.back(), nullptr, false);
}

TEST_F(GeoOutputs, CzmlReadsBackThroughCesium) {
  // A missing Cesium fails the test instead of skipping it, so an incomplete setup cannot pass for
  // a good result.
  ASSERT_TRUE(fs::exists(CesiumModules() / "cesium" / "package.json"))
      << "Cesium is not installed in " << CesiumModules()
      << ": scripts/test-setup.sh installs it (npm ci from tests/tools/czml)";
  double worstMetres = 0.0;
  double worstRadians = 0.0;
  for (const Scene& scene : scenes_) {
    SCOPED_TRACE(scene.name);
    const fs::path dir = SceneDir(scene);
    fs::create_directories(dir);
    const Ran ran = RunScene(dir, scene, {"--outputs", "csv,czml"});
    ASSERT_FALSE(ran.rows.empty());
    const int first = std::stoi(ran.rows.front().at("frame"));
    const int last = std::stoi(ran.rows.back().at("frame"));
    // Frames 0 to 47 give 0, 23 and 47. In a set, frames that coincide in a very short scene
    // merge, so the number of samples is later taken from its size and not from a fixed 3.
    const std::set<int> frames = {first, (first + last) / 2, last};
    std::map<std::string, json> entities;
    std::vector<std::string> order;
    for (const CsvRow& row : ran.rows) {
      const std::string& name = row.at("name");
      // Comes before the frame filter, so that each object is entered once, in the order of its
      // first row.
      if (entities.count(name) == 0) {
        order.push_back(name);
        entities[name] = {{"id", name}, {"name", name}, {"samples", json::array()}};
      }
      if (frames.count(std::stoi(row.at("frame"))) == 0) continue;
      const Reference r = ReferenceOfRow(row, scene.seaRadius);
      // A degenerate attitude stands level, facing north (x north, y west, z up).
      Eigen::Quaterniond q = r.Orientation;
      if (!r.HasAttitude) {
        // The columns of EarthEnu are east, north and up. West is the negated east: north, west,
        // up is right-handed, whereas north, east, up would be a mirroring that no quaternion can
        // express.
        Eigen::Matrix3d level;
        level.col(0) = r.EarthEnu.col(1);
        level.col(1) = -r.EarthEnu.col(0);
        level.col(2) = r.EarthEnu.col(2);
        q = Eigen::Quaterniond(level);
      }
      // The quaternion is written x, y, z, w, the order CZML uses. Eigen's constructor from four
      // numbers takes w first, so the order is easily mixed up.
      entities[name]["samples"].push_back(
          {{"t", Number(row.at("time"))},
           {"ecef", {r.EarthFixed.x(), r.EarthFixed.y(), r.EarthFixed.z()}},
           {"q", {q.x(), q.y(), q.z(), q.w()}}});
    }
    // No --epoch is given to this run, so the epoch here pins the default one. The seconds count
    // from frame 0: frame 47 is at 47 / 24, about 1.958.
    json expected = {{"czml", (ran.out / "scene.czml").string()},
                     {"documentName", fs::path(scene.file).stem().string()},
                     {"epoch", "2000-01-01T12:00:00Z"},
                     {"frameRate", 24},
                     {"firstSeconds", first / 24.0},
                     {"lastSeconds", last / 24.0},
                     {"metres", kMetres},
                     {"radians", kRadians},
                     {"entities", json::array()}};
    for (const std::string& name : order) expected["entities"].push_back(entities[name]);
    const json result = CheckCzml(dir, expected);
    ASSERT_TRUE(result.is_object() && result.contains("samples"));
    // Guards against a script that passes because it compared too little. The unicode scene, for
    // example, needs 6 objects times 3 frames, 18 samples.
    EXPECT_EQ(result["samples"].get<std::size_t>(), order.size() * frames.size());
    worstMetres = std::fmax(worstMetres, result["worstMetres"].get<double>());
    worstRadians = std::fmax(worstRadians, result["worstRadians"].get<double>());
  }
  std::cout << "scene.czml through Cesium against GeographicLib: worst position " << worstMetres
            << " m, orientation " << worstRadians << " rad\n";
}

// The landmark: typed at planet longitude -7.5, latitude 46.5, it lands at 7.5 E, 46.5 N in
// every format (tracks.csv keeps the planet's own -7.5, the same number as typed).
TEST_F(GeoOutputs, LandmarkLandsAtSevenAndAHalfDegreesEast) {
  const Scene& scene = scenes_.back();
  // Runs without --outputs, so all formats come from one run and are checked against the same
  // typed place.
  const Ran ran = RunScene(dir_, scene);
  const char* const landmark = "Landmark 東京";
  // Without this flag a missing or renamed landmark would pass, as the loop would then check
  // nothing.
  bool seen = false;
  for (const CsvRow& row : ran.rows) {
    if (row.at("name") != landmark) continue;
    seen = true;
    EXPECT_NEAR(Number(row.at("longitude")), -7.5, kPlaceDegrees);
    EXPECT_NEAR(Number(row.at("latitude")), 46.5, kPlaceDegrees);
    // Placed on the ground of a planet without mountains, which is 35 m below the sea.
    EXPECT_NEAR(Number(row.at("height")), -35.0, kMetres);
  }
  EXPECT_TRUE(seen);

  std::string errors;
  const kmldom::DocumentPtr document = kmldom::AsDocument(
      kmldom::AsKml(kmldom::Parse(ReadText(ran.out / "tour.kml"), &errors))->get_feature());
  ASSERT_TRUE(document) << errors;
  seen = false;
  for (std::size_t i = 0; i < document->get_feature_array_size(); ++i) {
    const kmldom::PlacemarkPtr placemark = kmldom::AsPlacemark(document->get_feature_array_at(i));
    if (!placemark || placemark->get_name() != landmark) continue;
    seen = true;
    // The first point is enough here: the landmark does not move, and the loop over tracks.csv has
    // checked its row at each frame.
    const kmlbase::Vec3& c = kmldom::AsGxTrack(placemark->get_geometry())->get_gx_coord_array_at(0);
    EXPECT_NEAR(c.get_longitude(), 7.5, kPlaceDegrees);
    EXPECT_NEAR(c.get_latitude(), 46.5, kPlaceDegrees);
  }
  EXPECT_TRUE(seen);

  ASSERT_TRUE(fs::exists(CesiumModules() / "cesium" / "package.json"))
      << "Cesium is not installed: scripts/test-setup.sh installs it";
  // Leaves the entities empty and gives the landmark as typed degrees, so this check does not go
  // through the reference conversion that the other comparisons share.
  const json result = CheckCzml(dir_, {{"czml", (ran.out / "scene.czml").string()},
                                       {"documentName", kSpecialSceneName},
                                       {"epoch", "2000-01-01T12:00:00Z"},
                                       {"frameRate", 24},
                                       {"firstSeconds", 0.0},
                                       {"lastSeconds", 47 / 24.0},
                                       {"metres", kMetres},
                                       {"radians", kRadians},
                                       {"entities", json::array()},
                                       {"landmarks",
                                        {{{"id", landmark},
                                          {"t", 0.0},
                                          {"longitude", 7.5},
                                          {"latitude", 46.5},
                                          {"degrees", kPlaceDegrees}}}}});
  ASSERT_TRUE(result.is_object() && result.contains("worstDegrees"));
  std::cout << "landmark through Cesium: off by " << result["worstDegrees"] << " deg\n";
}

// Every file of the unicode scene (a camera at each pole, an object at the centre) written
// and read back: the CSV's empty columns at the centre, the glTF through tinygltf, the KML's
// names through libkml (escaped), the CZML's names through Cesium (above).
TEST_F(GeoOutputs, EveryOutputOfTheUnicodePoleAndCentreSceneReadsBack) {
  const Scene& scene = scenes_.back();
  const Ran ran = RunScene(dir_, scene, {"--preview", "first"});
  for (const char* file :
       {"tracks.csv", "scene.gltf", "scene.bin", "scene.czml", "tour.kml", "preview_0000.png"}) {
    EXPECT_TRUE(fs::exists(ran.out / file)) << file;
  }
  std::set<std::string> names;
  for (const CsvRow& row : ran.rows) {
    names.insert(row.at("name"));
    // The centre must have all six columns empty, and the other objects all six filled. That
    // includes the cameras at the poles, where longitude and heading still need a value.
    const bool centre = row.at("name") == "Mittelpunkt";
    for (const char* column : {"longitude", "latitude", "height", "heading", "pitch", "roll"}) {
      EXPECT_EQ(row.at(column).empty(), centre) << row.at("name") << " " << column;
    }
    if (row.at("name") == "Nordpol ☃") {
      EXPECT_NEAR(Number(row.at("latitude")), 90.0, kPlaceDegrees);
      EXPECT_NEAR(Number(row.at("pitch")), -90.0, kAngleDegrees) << "looks straight down";
    }
  }
  EXPECT_EQ(names.size(), 6u);

  tinygltf::Model model;
  ASSERT_TRUE(LoadGltf(ran.out / "scene.gltf", &model));
  std::set<std::string> nodes;
  for (const tinygltf::Node& node : model.nodes) nodes.insert(node.name);
  // Looks for each name among the nodes but not the other way round, so the glTF may hold further
  // nodes.
  for (const std::string& name : names) EXPECT_EQ(nodes.count(name), 1u) << name;

  std::string error;
  const kmldom::ElementPtr root = kmldom::Parse(ReadText(ran.out / "tour.kml"), &error);
  ASSERT_TRUE(root) << error;
  const kmldom::DocumentPtr document = kmldom::AsDocument(kmldom::AsKml(root)->get_feature());
  ASSERT_TRUE(document);
  EXPECT_EQ(document->get_name(), kSpecialSceneName);
  std::set<std::string> placemarks;
  for (std::size_t i = 0; i < document->get_feature_array_size(); ++i) {
    // Tours sit in the same list and are passed over, since the cast gives null for them.
    if (kmldom::AsPlacemark(document->get_feature_array_at(i))) {
      placemarks.insert(document->get_feature_array_at(i)->get_name());
    }
  }
  // Equal sets, so neither a missing nor a surplus placemark passes. The name with quotes and <&>
  // matches only if it was escaped in the file and restored by libkml.
  EXPECT_EQ(placemarks, names);

  // The centre stands at longitude 0, latitude 0, the centre's height below the sea.
  const json czml = json::parse(ReadText(ran.out / "scene.czml"));
  bool centre = false;
  for (const json& packet : czml) {
    // The fallback covers packets that carry no name.
    if (packet.value("name", "") != "Mittelpunkt") continue;
    centre = true;
    const json& samples = packet["position"]["cartographicDegrees"];
    // The samples are one flat list of time, longitude, latitude and height per frame, so 48
    // frames give 192 numbers, and the indices 1 to 3 below belong to the first frame.
    ASSERT_EQ(samples.size(), 48u * 4u);
    EXPECT_EQ(samples[1].get<double>(), 0.0);
    EXPECT_EQ(samples[2].get<double>(), 0.0);
    // Exactly -6371035, measured from the sea and not from the ground.
    EXPECT_EQ(samples[3].get<double>(), -scene.seaRadius);
  }
  EXPECT_TRUE(centre);
}

// --outputs chooses the files, --epoch the instant of frame 0; the default epoch is fixed, so
// two runs write the same bytes; what cannot be read is a usage error before anything runs.
TEST_F(GeoOutputs, OutputsAndEpochAreChosenOnTheCommandLine) {
  const std::string flight = Example("flight");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    // 0 for a finished run, 2 for a usage error.
    int status;
    std::vector<const char*> files;  // in --out, exactly (frames 0-9: a part, with part.json)
    const char* message;             // in stderr
  } cases[] = {
      {"all by default",
       {},
       0,
       {"scene.bin", "scene.czml", "scene.gltf", "tour.kml", "tracks.csv", "part.json"},
       ""},
      {"globe documents only",
       {"--outputs", "czml,kml"},
       0,
       {"scene.czml", "tour.kml", "part.json"},
       ""},
      {"an unknown output", {"--outputs", "csv,svg"}, 2, {}, "--outputs csv,svg"},
      {"previews without png", {"--outputs", "csv", "--preview", "first"}, 2, {}, "png"},
      {"an epoch without a zone", {"--epoch", "2024-06-21T08:30:00"}, 2, {}, "--epoch"},
      {"a day that does not exist", {"--epoch", "2023-02-29T00:00:00Z"}, 2, {}, "--epoch"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The case's name is also its directory. The comparison after the loop reads the outputs of
    // "all by default" from there, so that name has to match in both places.
    const fs::path dir = dir_ / c.name;
    fs::create_directories(dir);
    std::vector<std::string> args = {"run", flight,  "--frames",
                                     "0-9", "--out", (dir / "out").string()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Result r = RunQvhost(dir, args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    std::set<std::string> files;
    // A refused command may leave no output directory. The set then stays empty, which is what the
    // usage error cases expect.
    if (fs::exists(dir / "out")) {
      for (const auto& entry : fs::directory_iterator(dir / "out")) {
        files.insert(entry.path().filename().string());
      }
    }
    // Compares whole sets, so a file that was not asked for fails just like a missing one.
    EXPECT_EQ(files, std::set<std::string>(c.files.begin(), c.files.end()));
  }

  // The default twice: the same bytes.
  const fs::path again = dir_ / "again";
  fs::create_directories(again);
  ASSERT_EQ(RunQvhost(again, {"run", flight, "--frames", "0-9", "--out", (again / "out").string()})
                .status,
            0);
  // These two are the outputs that carry the epoch's instants, so a default taken from the clock
  // would show up here.
  for (const char* file : {"scene.czml", "tour.kml"}) {
    EXPECT_EQ(ReadText(again / "out" / file), ReadText(dir_ / "all by default" / "out" / file))
        << file;
  }

  // An epoch with an offset: frame 0 at 06:30:00.5 UTC, frame 1 a 24th of a second later.
  const fs::path epoch = dir_ / "epoch";
  fs::create_directories(epoch);
  // 08:30:00.5 at two hours ahead of UTC is 06:30:00.5Z. Frame 1 adds 1 / 24 = 0.041667 seconds,
  // which gives 06:30:00.541667Z, with at most six decimals and no trailing zeros.
  ASSERT_EQ(RunQvhost(epoch, {"run", flight, "--frames", "0-1", "--out", (epoch / "out").string(),
                              "--epoch", "2024-06-21T08:30:00.5+02:00"})
                .status,
            0);
  const std::string kml = ReadText(epoch / "out" / "tour.kml");
  EXPECT_NE(kml.find("<when>2024-06-21T06:30:00.5Z</when>"), std::string::npos);
  EXPECT_NE(kml.find("<when>2024-06-21T06:30:00.541667Z</when>"), std::string::npos);
  const json czml = json::parse(ReadText(epoch / "out" / "scene.czml"));
  // Packet 0 is the document with its clock, and packet 1 is the first entity. The clock's
  // interval ends at the instant of the last frame, here frame 1, and not one frame later.
  EXPECT_EQ(czml[1]["position"]["epoch"], "2024-06-21T06:30:00.5Z");
  EXPECT_EQ(czml[0]["clock"]["interval"], "2024-06-21T06:30:00.5Z/2024-06-21T06:30:00.541667Z");
}

}  // namespace

}  // namespace qv::qvhost::test

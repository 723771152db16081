// Tests of what qvhost says about scenes: plainly wrong files are errors, legal but unmeant
// scenes are warned about before anything is written, a plain "Long / Lat / Height" places.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "qvhost_runner.h"

using namespace qvhost_runner;

namespace {

// The columns of tracks.csv for one object at one frame, by header name.
std::vector<double> TrackRow(const fs::path& csv, int frame, const std::string& name) {
  const std::vector<std::string> lines = Lines(ReadText(csv));
  for (std::size_t i = 1; i < lines.size(); ++i) {
    std::vector<std::string> cells;
    std::stringstream row(lines[i]);
    for (std::string cell; std::getline(row, cell, ',');) cells.push_back(cell);
    if (cells.size() < 7 || cells[2] != name || std::stoi(cells[0]) != frame) continue;
    // position_x, position_y, position_z
    return {std::stod(cells[4]), std::stod(cells[5]), std::stod(cells[6])};
  }
  return {};
}

// Plainly wrong files: exit status 2, the file and the JSON path in the
// message, nothing written.
TEST(QvhostChecks, PlainlyWrongFilesAreErrorsAndWriteNothing) {
  const fs::path dir = TestDir();
  struct Case {
    const char* name;
    const char* text;
    std::vector<const char*> message;
  } cases[] = {
      {"a key repeated at the top",
       R"({"frames": [0, 1], "frames": [0, 2], "objects": []})",
       {"frames: the key \"frames\" is given twice"}},
      {"a parameter given twice",
       R"({"objects": [{"type": "QV_Mover", "params": {"Pivot": [1, 2, 3], "Pivot": [0, 0, 0]}}]})",
       {"objects[0].params.\"Pivot\": the key \"Pivot\" is given twice"}},
      {"a key repeated deep in an array",
       R"({"objects": [{"type": "Camera"}, {"type": "Camera", "camera": {"fov": 40, "fov": 50}}]})",
       {"objects[1].camera.fov: the key \"fov\" is given twice"}},
      {"an all-zero matrix",
       R"({"objects": [{"type": "Object", "matrix": [[0,0,0,0],[0,0,0,0],[0,0,0,0],[0,0,0,1]]}]})",
       {"objects[0].matrix: the matrix is singular"}},
      {"axes in one plane",
       R"({"objects": [{"type": "Object", "matrix": [1,0,0,0, 0,1,0,0, 1,1,0,0, 5,5,5,1]}]})",
       {"objects[0].matrix: the matrix is singular"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path scene = dir / "bad.json";
    WriteText(scene, c.text);
    const fs::path out = dir / "out";
    const Result r = RunQvhost(dir, {"run", scene.string(), "--out", out.string()});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("qvhost: " + scene.string() + ": "), std::string::npos) << r.err;
    for (const char* m : c.message) EXPECT_NE(r.err.find(m), std::string::npos) << m << "\n" << r.err;
    EXPECT_FALSE(fs::exists(out));
  }
  // A small rotation-and-scale matrix is not singular.
  WriteText(dir / "good.json",
            R"({"objects": [{"type": "Object", "matrix": [0,1e-3,0,0, -1e-3,0,0,0, 0,0,1e-3,0, 5,5,5,1]}]})");
  const Result good = RunQvhost(dir, {"run", (dir / "good.json").string(), "--out", (dir / "out").string()});
  EXPECT_EQ(good.status, 0) << good.err;
}

// Legal scenes that almost certainly do not do what they say: one warning
// naming the object and the reason each, before the outputs are written.
TEST(QvhostChecks, UnmeantScenesAreWarnedAboutNamingTheObject) {
  const fs::path dir = TestDir();
  const std::string follower =
      R"(, {"type": "QV_Path", "name": "Rider", "refs": {"Path": "Track"}})";
  auto curve = [&](const std::string& params) {
    return R"({"objects": [{"type": "QV_Nurbs", "name": "Track", "params": {)" + params + "}}" +
           follower + "]}";
  };
  struct Case {
    const char* name;
    std::string text;
    std::vector<const char*> warning;
  } cases[] = {
      {"a curve with too few points for its degree",
       curve(R"("Control Points": [[0, 0, 0], [100, 0, 0], [200, 100, 0]])"),
       {"\"Track\" (objects[0]): the curve cannot be evaluated: 3 control points, degree 3 needs 4",
        "\"Rider\", which refers to it, does not move"}},
      {"a typo in a control point",
       curve(R"("Degree": 1, "Control Points": "0 0 0; 200 1OO 0")"),
       {"\"Control Points\": \"1OO\" is not a finite number"}},
      {"degree 9", curve(R"("Degree": 9)"), {"\"Degree\" 9: expected 1 to 3"}},
      {"a single point", curve(R"("Control Points": "5 5 5")"), {"1 control point, degree 3 needs 4"}},
      {"a camera nothing places",
       R"({"objects": [{"type": "Camera", "name": "Eye", "camera": {"fov": 30}}]})",
       {"\"Eye\" (objects[0]): nothing places this camera", "planet centre"}},
      {"a pose a mover overwrites",
       R"({"objects": [{"type": "Camera", "name": "Eye", "camera": {"position": [0, 0, 7e6]}},
                       {"type": "QV_Mover", "name": "Boom", "refs": {"Object": "Eye"}}]})",
       {"\"Eye\" (objects[0]): its \"camera\" is overwritten by \"Boom\""}},
      {"a mover that refers to itself",
       R"({"objects": [{"type": "QV_Mover", "name": "Narcissus", "refs": {"Points to": "Narcissus"}}]})",
       {"\"Narcissus\" refers to itself (reference \"Points to\")"}},
      {"an offset the mover cannot keep",
       R"({"objects": [{"type": "QV_Mover", "name": "Far", "params": {"Position relative to/Offset": [1e300, 0, 0]}}]})",
       {"\"Far\" (objects[0]): \"Position relative to/Offset\" [1e+300, 0, 0] is overwritten by the "
        "object"}},
      {"a height through the planet centre",
       R"({"objects": [{"type": "QV_Mover", "name": "Mole", "params": {"Position relative to/Long / Lat / Height": [10, 46, -7000000]}}]})",
       {"\"Mole\" (objects[0]): \"Position relative to/Long / Lat / Height\" [10, 46, -7000000] is "
        "overwritten by the object, which holds [-170"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path scene = dir / "scene.json";
    WriteText(scene, c.text);
    const fs::path out = dir / "out";
    fs::remove_all(out);
    const Result r = RunQvhost(dir, {"run", scene.string(), "--out", out.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    for (const char* w : c.warning) {
      EXPECT_NE(r.err.find("qvhost: warning: " + scene.string() + ": "), std::string::npos) << r.err;
      EXPECT_NE(r.err.find(w), std::string::npos) << w << "\n" << r.err;
    }
    EXPECT_TRUE(fs::exists(out / "tracks.csv"));
  }
}

// A plain "Long / Lat / Height" is applied as an edit of that parameter, so
// the mover turns it into its offset: it stands there, and nothing is said.
TEST(QvhostChecks, PlainLongLatHeightPlacesTheMover) {
  const fs::path dir = TestDir();
  WriteText(dir / "place.json", R"({"frames": [0, 3], "objects": [
      {"type": "Object", "name": "Mast"},
      {"type": "QV_Mover", "name": "Mover", "refs": {"Object": "Mast"},
       "params": {"Position relative to/Long / Lat / Height": [10, 46, 500]}}]})");
  const Result r = RunQvhost(dir, {"run", (dir / "place.json").string(), "--out", (dir / "out").string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;
  for (int frame : {0, 3}) {
    SCOPED_TRACE(frame);
    const std::vector<double> p = TrackRow(dir / "out" / "tracks.csv", frame, "Mast");
    ASSERT_EQ(p.size(), 3u);
    const double r3 = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    constexpr double kDegrees = 180.0 / std::numbers::pi;
    EXPECT_NEAR(r3, 6371000.0 + 500.0, 1e-6);
    EXPECT_NEAR(std::atan2(p[0], p[1]) * kDegrees, 10.0, 1e-9);
    EXPECT_NEAR(std::asin(p[2] / r3) * kDegrees, 46.0, 1e-9);
  }
  // The saved scene keeps the place (offset and triple agree).
  ASSERT_EQ(RunQvhost(dir, {"save", (dir / "place.json").string(), (dir / "saved.json").string()}).status, 0);
  const Result again = RunQvhost(dir, {"run", (dir / "saved.json").string(), "--out", (dir / "out2").string()});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.err.find("warning"), std::string::npos) << again.err;
  const std::vector<double> a = TrackRow(dir / "out" / "tracks.csv", 0, "Mast");
  const std::vector<double> b = TrackRow(dir / "out2" / "tracks.csv", 0, "Mast");
  ASSERT_EQ(b.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[i], b[i], 1e-6);
}

}  // namespace

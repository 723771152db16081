// SPDX-License-Identifier: Apache-2.0
// Tests of what qvhost says about scenes: plainly wrong files are errors, legal but unmeant
// scenes are warned about before anything is written, a plain "Long / Lat / Height" places.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "qvhost_runner.h"

namespace qv::qvhost {

using namespace test;

namespace {

// The columns of tracks.csv for one object at one frame, by header name.
std::vector<double> TrackRow(const fs::path& csv, int frame, const std::string& name) {
  // Reads the whole file on each call and takes the first row that fits, so it suits a handful of
  // lookups per test.
  const std::vector<std::string> lines = Lines(ReadText(csv));
  for (std::size_t i = 1; i < lines.size(); ++i) {
    std::vector<std::string> cells;
    // Cells are cut at each comma with no regard for quotes, so the name looked up must itself
    // hold no comma, as "Mast" does not.
    std::stringstream row(lines[i]);
    for (std::string cell; std::getline(row, cell, ',');) cells.push_back(cell);
    // The order of these tests matters. The size test comes first because cells 0 to 6 are read
    // below, and the name is compared before std::stoi, which throws on text that is not a number.
    if (cells.size() < 7 || cells[2] != name || std::stoi(cells[0]) != frame) continue;
    // position_x, position_y, position_z
    return {std::stod(cells[4]), std::stod(cells[5]), std::stod(cells[6])};
  }
  // An empty vector means that no row fitted. Callers must check for three values before they
  // index the result.
  return {};
}

// Plainly wrong files: exit status 2, the file and the JSON path in the
// message, nothing written.
TEST(QvhostChecks, PlainlyWrongFilesAreErrorsAndWriteNothing) {
  // One directory serves all the cases. Each overwrites bad.json and names the same output
  // directory, which must still be absent when the good scene runs at the end.
  const fs::path dir = TestDir();
  struct Case {
    const char* name;
    const char* text;
    // Pieces of text that must all appear in stderr. Each starts with the JSON path, so the place
    // of the error is checked together with its reason.
    std::vector<const char*> message;
  } cases[] = {
      {"a key repeated at the top",
       R"({"frames": [0, 1], "frames": [0, 2], "objects": []})",
       {"frames: the key \"frames\" is given twice"}},
      {"a parameter given twice",
       R"({"objects": [{"type": "QV_Mover", "params": {"Pivot": [1, 2, 3], "Pivot": [0, 0, 0]}}]})",
       {"objects[0].params.\"Pivot\": the key \"Pivot\" is given twice"}},
      {"a reference given twice",
       R"({"objects": [{"type": "QV_Mover", "refs": {"Object": null, "Object": null}}]})",
       {"objects[0].refs.\"Object\": the key \"Object\" is given twice"}},
      {"a curve given twice",
       R"({"objects": [{"type": "QV_Path", "curves": {"Profile": [[0, 0]], "Profile": [[1, 1]]}}]})",
       {"objects[0].curves.\"Profile\": the key \"Profile\" is given twice"}},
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
  // The two matrix cases are singular in different ways and use both spellings, four nested rows
  // and sixteen flat numbers. In the second no axis is zero, but the third, [1, 1, 0], is the sum
  // of the first two, so the determinant is 0 all the same.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path scene = dir / "bad.json";
    WriteText(scene, c.text);
    const fs::path out = dir / "out";
    const Result r = RunQvhost(dir, {"run", scene.string(), "--out", out.string()});
    EXPECT_EQ(r.status, 2);
    // The message must open with the program and the scene's path, since the JSON path alone would
    // not say which file is at fault.
    EXPECT_NE(r.err.find("qvhost: " + scene.string() + ": "), std::string::npos) << r.err;
    for (const char* m : c.message) {
      EXPECT_NE(r.err.find(m), std::string::npos) << m << "\n" << r.err;
    }
    // The directory is not cleared between cases, so if one case did create it, this check would
    // fail for the later ones too. The first failing case is the one to look at.
    EXPECT_FALSE(fs::exists(out));
  }
  // A small rotation-and-scale matrix is not singular.
  WriteText(
      dir / "good.json",
      R"({"objects": [{"type": "Object", "matrix": [0,1e-3,0,0, -1e-3,0,0,0, 0,0,1e-3,0, 5,5,5,1]}]})");
  // The axes here are at right angles but a thousandth long, so the determinant is 1e-9. A
  // singularity test that compared the bare determinant with a coarser limit would wrongly refuse
  // this scene.
  const Result good =
      RunQvhost(dir, {"run", (dir / "good.json").string(), "--out", (dir / "out").string()});
  EXPECT_EQ(good.status, 0) << good.err;
}

// Legal scenes that almost certainly do not do what they say: one warning
// naming the object and the reason each, before the outputs are written.
TEST(QvhostChecks, UnmeantScenesAreWarnedAboutNamingTheObject) {
  const fs::path dir = TestDir();
  // Starts with a comma because it is pasted after the curve's object, inside the same array. It
  // makes "Rider" objects[1] and points it at "Track" by name, so that the warning about the curve
  // can also name what depends on it.
  const std::string follower =
      R"(, {"type": "QV_Path", "name": "Rider", "refs": {"Path": "Track"}})";
  // Wraps the inside of a "params" object into a whole scene. The "}}" closes the parameters and
  // the curve's object, then come the follower and the end of the array, so "Track" is objects[0]
  // in the expected messages.
  auto curve = [&](const std::string& params) {
    return R"({"objects": [{"type": "QV_Nurbs", "name": "Track", "params": {)" + params + "}}" +
           follower + "]}";
  };
  struct Case {
    const char* name;
    // Owned text rather than a pointer, because curve() builds some of the scenes at run time and
    // returns temporaries.
    std::string text;
    // Pieces that must all appear in stderr. The first also decides whether the scene's path is
    // looked for: one that starts with "qvhost:" is a complete message without a path.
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
      {"a single point",
       curve(R"("Control Points": "5 5 5")"),
       {"1 control point, degree 3 needs 4"}},
      {"a keyed degree that leaves the range later",
       R"({"frameRate": 1, "frames": [0, 5], "objects": [
           {"type": "QV_Nurbs", "name": "Track", "params": {"Degree": {"keys": [[0, 3], [3, 9]]}}}]})",
       {"\"Track\": the curve cannot be evaluated from frame 3: \"Degree\" 9: expected 1 to 3"}},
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
      {"an offset too far to make a frame from (the mover keeps it; the transform is not finite)",
       R"({"objects": [{"type": "QV_Mover", "name": "Far", "params": {"Position relative to/Offset": [1e300, 0, 0]}}]})",
       {"qvhost: warning: \"Far\" at frame 0: non-finite transform"}},
      {"an offset and its group's triple that disagree: the offset stands",
       R"({"objects": [{"type": "QV_Mover", "name": "Both", "params": {"Position relative to/Offset": [1, 2, 3], "Position relative to/Long / Lat / Height": [10, 46, 500]}}]})",
       {"\"Both\" (objects[0]): \"Position relative to/Long / Lat / Height\" [10, 46, 500] is "
        "overwritten by the object, which holds [26.5",
        "it disagrees with \"Position relative to/Offset\", also given, which the object keeps"}},
      // Far: beyond the scene's 30 s by more than its duration. The key at
      // 50 s is near enough; the one at 900 s (a frame number, perhaps) is
      // named with its place and the scene's time.
      {"a key far outside the scene's time",
       R"({"frames": [0, 719], "objects": [{"type": "QV_Mover", "name": "Late", "params": {
           "Pivot": {"keys": [[0, [0, 0, 0]], [50, [1, 0, 0]], [900, [2, 0, 0]], [1000, [3, 0, 0]]]}}}]})",
       {"\"Late\" (objects[0]): params.\"Pivot\".keys[2]: a key at 900 s lies far outside the "
        "scene's time, 0 s to 29.9583 s (frames 0-719 at 24 frames/s), and 1 more of \"Pivot\"'s "
        "keys; key times are seconds of scene time, not frames"}},
      {"a stored key far before the scene",
       R"({"frames": [240, 480], "objects": [{"type": "QV_Mover", "name": "Early", "params": {
           "Scale": {"stored": [[-5, [1, 1, 1]], [12, [2, 2, 2]]]}}}]})",
       {"\"Early\" (objects[0]): params.\"Scale\".stored[0]: a key at -5 s lies far outside the "
        "scene's time, 10 s to 20 s"}},
      {"a height through the planet centre",
       R"({"objects": [{"type": "QV_Mover", "name": "Mole", "params": {"Position relative to/Long / Lat / Height": [10, 46, -7000000]}}]})",
       {"\"Mole\" (objects[0]): \"Position relative to/Long / Lat / Height\" [10, 46, -7000000] is "
        "overwritten by the object, which holds [-170"}},
  };
  // The times in the expected texts come from 24 frames a second: 719 / 24 = 29.9583 s, 240 / 24 =
  // 10 s and 480 / 24 = 20 s. For "Late" the limit is one duration past the end, about 59.9 s, so
  // 50 s passes, 900 s is named and 1000 s is the "1 more". For "Early" a duration is 10 s, so -5
  // s, 15 s before the start, is too far, while 12 s lies inside the scene.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path scene = dir / "scene.json";
    WriteText(scene, c.text);
    const fs::path out = dir / "out";
    // Without this the tracks.csv of the case before would satisfy the check at the end of the
    // loop. Removing a directory that does not exist is no error, so the first case passes through
    // here too.
    fs::remove_all(out);
    const Result r = RunQvhost(dir, {"run", scene.string(), "--out", out.string()});
    // Warnings must not change the exit status: the scene is legal and the run completes.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("qvhost: warning: "), std::string::npos) << r.err;
    // Two expected longitudes can be worked out by hand. The offset [1, 2, 3] gives atan2(1, 2) =
    // 26.57 degrees, hence "[26.5". A height of -7000000 on a radius of 6371000 puts the point
    // 629000 beyond the centre, on the opposite side, where longitude 10 becomes 10 - 180 = -170.
    for (const char* w : c.warning)
      EXPECT_NE(r.err.find(w), std::string::npos) << w << "\n" << r.err;
    // What loading found names the file too.
    if (std::string(c.warning[0]).rfind("qvhost:", 0) != 0) {
      // Reached by all cases but "Far", whose non-finite transform shows up when a frame is
      // computed, so its warning names the object and the frame instead of the file.
      EXPECT_NE(r.err.find("qvhost: warning: " + scene.string() + ": "), std::string::npos)
          << r.err;
    }
    // A warned scene still gets its outputs.
    EXPECT_TRUE(fs::exists(out / "tracks.csv"));
  }
}

// A plain "Long / Lat / Height" is applied as an edit of that parameter, so
// the mover turns it into its offset: it stands there, and nothing is said.
TEST(QvhostChecks, PlainLongLatHeightPlacesTheMover) {
  const fs::path dir = TestDir();
  // The mover places the object it refers to, so the test reads the position of "Mast". The four
  // frames let it check the last one as well as the first.
  WriteText(dir / "place.json", R"({"frames": [0, 3], "objects": [
      {"type": "Object", "name": "Mast"},
      {"type": "QV_Mover", "name": "Mover", "refs": {"Object": "Mast"},
       "params": {"Position relative to/Long / Lat / Height": [10, 46, 500]}}]})");
  const Result r =
      RunQvhost(dir, {"run", (dir / "place.json").string(), "--out", (dir / "out").string()});
  ASSERT_EQ(r.status, 0) << r.err;
  // Setting the triple alone must not bring the "overwritten by the object" warning that a triple
  // and a disagreeing offset get in the test above.
  EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;
  // Both ends of the range are read, so a place applied at the first frame and lost afterwards
  // would be caught.
  for (int frame : {0, 3}) {
    SCOPED_TRACE(frame);
    const std::vector<double> p = TrackRow(dir / "out" / "tracks.csv", frame, "Mast");
    ASSERT_EQ(p.size(), 3u);
    // The distance from the planet centre, which is the origin of the track's coordinates.
    const double r3 = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    constexpr double kDegrees = 180.0 / std::numbers::pi;
    // Turns the position back into height, longitude and latitude on a sphere of radius 6371000.
    // Longitude is measured from the y axis towards x, hence atan2(x, y) and not the usual
    // atan2(y, x). For [10, 46, 500] the position is about x 768600, y 4358800, z 4583300. A
    // tolerance of 1e-6 on a length of 6.4e6 needs about 13 significant digits, so tracks.csv must
    // be written with at least that many.
    EXPECT_NEAR(r3, 6371000.0 + 500.0, 1e-6);
    EXPECT_NEAR(std::atan2(p[0], p[1]) * kDegrees, 10.0, 1e-9);
    EXPECT_NEAR(std::asin(p[2] / r3) * kDegrees, 46.0, 1e-9);
  }
  // The saved scene keeps the place (offset and triple agree).
  ASSERT_EQ(
      RunQvhost(dir, {"save", (dir / "place.json").string(), (dir / "saved.json").string()}).status,
      0);
  // Goes to a directory of its own, because the tracks of the first run are needed again for the
  // comparison below.
  const Result again =
      RunQvhost(dir, {"run", (dir / "saved.json").string(), "--out", (dir / "out2").string()});
  ASSERT_EQ(again.status, 0) << again.err;
  // A saved offset and triple that disagreed would be warned about here, as in the "Both" case
  // above.
  EXPECT_EQ(again.err.find("warning"), std::string::npos) << again.err;
  // This row needs no size check of its own: the loop above has already read it and would have
  // ended the test if it were missing.
  const std::vector<double> a = TrackRow(dir / "out" / "tracks.csv", 0, "Mast");
  const std::vector<double> b = TrackRow(dir / "out2" / "tracks.csv", 0, "Mast");
  ASSERT_EQ(b.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[i], b[i], 1e-6);
}

}  // namespace

namespace {

// The command line: each case its status and what it must say; usage errors
// write nothing.
TEST(QvhostCommandLine, AnswersAndUsageErrors) {
  const fs::path dir = TestDir();
  // The name has a space in it, so the argument must also reach qvhost in one piece for the
  // expected message to appear.
  fs::create_directories(dir / "a directory");
  WriteText(dir / "one.json", R"({"objects": [{"type": "Object", "name": "Lone"}]})");
  // A null out or err means that this stream's text is not looked at for the case, not that the
  // stream must be empty. The loop below adds its own rules about empty output, which depend on
  // the status.
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    const char* out = nullptr;  // in stdout, or null
    const char* err = nullptr;  // in stderr, or null
  } cases[] = {
      {.name = "version", .args = {"--version"}, .status = 0, .out = "qvhost 3.0.0"},
      {.name = "unknown command",
       .args = {"play"},
       .status = 2,
       .err = "unknown command \"play\"; did you mean \"plan\"? (the commands: info, run, watch, "
              "plan, join, save, render, view)"},
      {.name = "a mistyped command",
       .args = {"rnu", Example("orbit")},
       .status = 2,
       .err = "unknown command \"rnu\"; did you mean \"run\"?"},
      {.name = "no command", .args = {}, .status = 2, .err = "a command is needed: info, run"},
      {.name = "unknown option",
       .args = {"run", Example("orbit"), "--fast"},
       .status = 2,
       .err = "run: unknown option \"--fast\"\n"},
      {.name = "a mistyped option",
       .args = {"run", Example("orbit"), "--ot=x"},
       .status = 2,
       .err = "run: unknown option \"--ot\"; did you mean \"--out\"?"},
      {.name = "a mistyped option of the program",
       .args = {"info", "--plugin", "x"},
       .status = 2,
       .err = "unknown option \"--plugin\"; did you mean \"--plugins\"?"},
      {.name = "quiet and verbose", .args = {"-q", "-v", "info"}, .status = 2, .err = "--quiet"},
      {.name = "missing scene", .args = {"run"}, .status = 2, .err = "qvhost: SCENE is required"},
      {.name = "a directory as the scene",
       .args = {"run", (dir / "a directory").string()},
       .status = 2,
       .err = "is a directory, not a file"},
      {.name = "a missing plug-in directory",
       .args = {"--plugins", (dir / "nowhere").string(), "info"},
       .status = 2,
       .err = "qvhost: --plugins"},
      {.name = "an image type not written",
       .args = {"render", Example("orbit"), "--frame", "0", (dir / "x.jpg").string()},
       .status = 2,
       .err = "writes PNG images only"},
      {.name = "a frame that is no frame",
       .args = {"render", Example("orbit"), "--frame", "end", (dir / "x.png").string()},
       .status = 2,
       .err = "expected a frame number, \"first\", \"middle\" or \"last\""},
      {.name = "render takes the frame words run takes, and -o",
       .args = {"render", Example("orbit"), "-f", "middle", "-o", (dir / "middle.png").string()},
       .status = 0,
       .out = "orbit.json: frame 719 -> "},
      {.name = "render's file as OUT and -o",
       .args = {"render", Example("orbit"), "-f", "0", "a.png", "-o", (dir / "x.png").string()},
       .status = 2,
       .err = "render: give the file to write as OUT or as -o, not both"},
      {.name = "render without a file",
       .args = {"render", Example("orbit"), "-f", "0"},
       .status = 2,
       .err = "render: the file to write is missing: give it as OUT or -o FILE"},
      {.name = "run with short options",
       .args = {"run", Example("orbit"), "-f", "-20:10", "-o", (dir / "short").string()},
       .status = 0,
       .out = ": frames 0-20 every 10, 4 objects -> "},
      {.name = "info of an unknown type",
       .args = {"info", "QV_Mower"},
       .status = 2,
       .err = "unknown object type \"QV_Mower\""},
      {.name = "one object",
       .args = {"run", (dir / "one.json").string(), "--out", (dir / "one").string()},
       .status = 0,
       .out = ": frames 0-0, 1 object -> "},
      {.name = "save says what it wrote",
       .args = {"save", (dir / "one.json").string(), (dir / "saved.json").string()},
       .status = 0,
       .out = "one.json: 1 object -> "},
      {.name = "verbose says where the modules came from and what was written",
       .args = {"-v", "run", (dir / "one.json").string(), "-o", (dir / "one-v").string()},
       .status = 0,
       .out = ": frames 0-0, 1 object -> ",
       .err = "1 frames in "},
  };
  // Two cases hold values that need working out. "-20:10" starts with a dash but must be read as
  // the value of -f: from the first frame up to 20, every 10. "middle" gives 719 because the orbit
  // scene has 1440 frames, 0 to 1439, and of the two middle frames the lower is taken.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result r = RunQvhost(dir, c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    // Only the errors and warnings of a good run are said, and a run's
    // progress (off a terminal, lines: here only its last); -v says more.
    if (c.status == 0 && c.err == nullptr) {
      // The end of the progress line, which a run prints and commands such as --version do not.
      // That is why an empty stderr is accepted as well.
      const std::size_t done = r.err.find(" frames (100%), done in ");
      // The first newline being the last character means there is exactly one line, so a warning
      // or a second progress line would fail here.
      EXPECT_TRUE(r.err.empty() || (r.err.rfind("qvhost: ", 0) == 0 && done != std::string::npos &&
                                    r.err.find('\n') == r.err.size() - 1))
          << r.err;
    }
    if (c.out != nullptr) {
      EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
    }
    if (c.err != nullptr) {
      // rfind with position 0 can match at the very start only, so this is a "starts with" test.
      // It also holds for the verbose case, which succeeds and still writes to stderr.
      EXPECT_EQ(r.err.rfind("qvhost: ", 0), 0u) << r.err;
      EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
    if (c.status != 0) {
      // Errors go to stderr alone, so a script that reads stdout gets nothing from a failed
      // command.
      EXPECT_TRUE(r.out.empty()) << r.out;
      // The failing render cases that name a file in this directory use x.jpg or x.png, while the
      // successful one writes middle.png. Neither name may therefore exist at any point of the
      // loop; a new successful case must not use them.
      EXPECT_FALSE(fs::exists(dir / "x.jpg"));
      EXPECT_FALSE(fs::exists(dir / "x.png"));
    }
  }
}

// --frame first and last are the scene's own first and last frames; render
// says what it wrote.
TEST(QvhostCommandLine, RenderTakesFirstAndLastAndSaysWhatItWrote) {
  const fs::path dir = TestDir();
  // A scene of 240 frames, 0 to 239, which is where the numbers below come from. Changing its
  // range means changing them too.
  const std::string scene = Example("path_position_mode");
  for (const char* which : {"first", "last"}) {
    SCOPED_TRACE(which);
    const Result named = RunQvhost(
        dir, {"render", scene, "--frame", which, (dir / "named.png").string(), "--size", "64x36"});
    ASSERT_EQ(named.status, 0) << named.err;
    // The std::string makes this compare the text; two const char pointers would be compared as
    // addresses.
    const std::string number = std::string(which) == "first" ? "0" : "239";
    // The summary gives the number that the word was resolved to, so a wrong choice of frame shows
    // here before the images are compared.
    EXPECT_NE(
        named.out.find(": frame " + number + " -> " + (dir / "named.png").string() + " (64x36)"),
        std::string::npos)
        << named.out;
    // The same frame asked for by number, at the same size, since the two files are compared byte
    // for byte. The ASSERT stops the test before it can compare a file left by the previous round.
    ASSERT_EQ(RunQvhost(dir, {"render", scene, "--frame", number, (dir / "number.png").string(),
                              "--size", "64x36"})
                  .status,
              0);
    // Equality of whole files also requires the PNG to hold nothing that changes from one run to
    // the next, such as a time of writing.
    EXPECT_EQ(ReadText(dir / "named.png"), ReadText(dir / "number.png"));
  }
}

// The type descriptions come from the modules: the mover's fifteen
// parameters with their scene-file names, kinds and initial values.
TEST(QvhostCommandLine, InfoTypeListsParametersFromTheModule) {
  const Result r = RunQvhost(TestDir(), {"info", "QV_Mover"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The two literals join into one string, with the single space before "to" at the end of the
  // first.
  const char* const rangeRow =
      "#12 \"Position relative to/Long / Lat / Height\"  vector, initial [0, 0, 0], range -1e+50 "
      "to 1e+50";
  // A sample of the rows: the heading, one reference and parameters 2, 9 and 12. The padding is
  // part of the match, so a change of column width fails here. The newline at the end of the
  // "Scale" row shows that no range follows it, unlike row 12.
  for (const char* expected :
       {"QV_Mover (QV_Mover.so, plug 0x8000020C, class 25, type 3)",
        "\"Position relative to\"  accepts Camera, Object, QV_Mover, QV_Nurbs, QV_Path",
        "#2  \"Vertical above/Opposite?\"", "check box, initial true",
        "#9  \"Scale\"                                     vector, initial [1, 1, 1]\n",
        rangeRow}) {
    EXPECT_NE(r.out.find(expected), std::string::npos) << expected << "\n" << r.out;
  }
  const Result path = RunQvhost(TestDir(), {"info", "QV_Path"});
  EXPECT_NE(
      path.out.find("choice of \"m/s\", \"km/h\", \"path_length/s\", initial \"path_length/s\""),
      std::string::npos)
      << path.out;
  // A curve is listed with its x and y ranges and then its initial points as value at position,
  // here a constant 0.1 over the whole of x.
  EXPECT_NE(path.out.find("\"Speed Profile\"  x 0 to 1, y 0 to 1; 0.1 at 0, 0.1 at 0.5, 0.1 at 1"),
            std::string::npos)
      << path.out;
}

// The user's guide quotes `qvhost info TYPE` for each of the three types:
// the quotes are what the modules say now.
TEST(QvhostCommandLine, TheGuideQuotesInfoAsTheModulesSayIt) {
  const std::string guide = ReadText(fs::path(QV_SOURCE_DIR) / "docs" / "guide.md");
  // Stops here if the guide has no text, since each search below would otherwise fail with a
  // misleading request to update the quotes.
  ASSERT_FALSE(guide.empty());
  for (const char* type : {"QV_Mover", "QV_Path", "QV_Nurbs"}) {
    SCOPED_TRACE(type);
    const Result r = RunQvhost(TestDir(), {"info", type});
    ASSERT_EQ(r.status, 0) << r.err;
    // Rebuilds the block as it must stand in the guide: the fence, the command, its entire output
    // and the closing fence. The output has to end with a newline for that fence to begin a line.
    // Any change to a parameter or to the wording of info therefore needs the same change in
    // docs/guide.md, and the failure message prints the text to paste.
    const std::string quote = "```\n$ qvhost info " + std::string(type) + "\n" + r.out + "```\n";
    EXPECT_NE(guide.find(quote), std::string::npos) << "docs/guide.md should quote, as it is now:\n"
                                                    << quote;
  }
}

}  // namespace

namespace {

// Every scene of the user's guide runs as printed, and qvhost has nothing
// to warn about: a newcomer can copy them.
TEST(QvhostCommandLine, TheGuideScenesRunWithoutWarnings) {
  const fs::path dir = TestDir();
  const std::string guide = ReadText(fs::path(QV_SOURCE_DIR) / "docs" / "guide.md");
  int scenes = 0;
  for (std::size_t at = guide.find("```json\n"); at != std::string::npos;
       at = guide.find("```json\n", at + 1)) {
    // The opening fence with its newline is 8 characters long, so the scene starts right after it.
    const std::size_t start = at + 8;
    const std::size_t end = guide.find("```", start);
    // Without a closing fence, substr would take the rest of the guide as the scene, so the test
    // ends here instead.
    ASSERT_NE(end, std::string::npos);
    ++scenes;
    SCOPED_TRACE("scene " + std::to_string(scenes));
    // Files and output directories are numbered, scene1.json with out1 and so on, so no scene runs
    // into the output of another.
    const fs::path scene = dir / ("scene" + std::to_string(scenes) + ".json");
    WriteText(scene, guide.substr(start, end - start));
    // Frame 0 alone is run, whatever range the scene gives, which keeps the test short. A warning
    // that would first arise at a later frame is not looked for here.
    const Result r = RunQvhost(dir, {"run", scene.string(), "--frames", "0-0", "--out",
                                     (dir / ("out" + std::to_string(scenes))).string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;
  }
  // Guards against a loop that finds nothing: if the fences were written differently, the test
  // would otherwise pass without running a scene. The number must follow when a scene is added to
  // the guide or removed.
  EXPECT_EQ(scenes, 3);
}

}  // namespace

namespace {

// On a terminal the progress bar counts the frames and then each file
// written, and reaches its end only when the last one is written. The
// terminal is script(1)'s (util-linux).
TEST(QvhostCommandLine, ProgressCoversTheWriting) {
  // A machine without the tool skips the test, the part about logs below included.
  if (std::system("command -v script >/dev/null 2>&1") != 0) GTEST_SKIP() << "no script(1)";
  const fs::path dir = TestDir();
  const std::string command = std::string(QVHOST_PATH) + " run " + Example("path_position_mode") +
                              " --out " + (dir / "out").string() + " --preview first --size 32x18";
  // The command is quoted once for the outer shell, so that script gets it as the single argument
  // of -c and passes it to a shell of its own. With -q script leaves out its own messages, and
  // with -e it returns the command's exit status. The typescript goes to /dev/null, because the
  // same output is caught from stdout.
  const std::string run = "script -qec " + ShellQuoted(command) + " /dev/null </dev/null >" +
                          ShellQuoted((dir / "terminal.txt").string()) + " 2>&1";
  // Because of -e, a 0 here means that qvhost itself succeeded and not merely that script ran.
  ASSERT_EQ(std::system(run.c_str()), 0);
  const std::string terminal = ReadText(dir / "terminal.txt");
  // 240 frames (each written as it comes, its preview with it), the bar
  // redrawn in place, the count ending at 240/240 once the files are
  // finished and the set swapped in, before the summary line.
  EXPECT_NE(terminal.find('\r'), std::string::npos) << terminal;
  const std::size_t last = terminal.find("240/240 frames (100%), done in");
  EXPECT_NE(last, std::string::npos) << terminal;
  // The files finished at the end must not be counted on top of the 240 frames.
  EXPECT_EQ(terminal.find("241"), std::string::npos) << terminal;
  // On the terminal both output streams arrive in one text, so their order can be compared here,
  // which two separately kept streams would not allow.
  EXPECT_LT(last, terminal.find("frames 0-239, 4 objects -> "));
  EXPECT_TRUE(fs::exists(dir / "out" / "preview_0000.png"));

  // In a log (auto off a terminal, or lines): no carriage return, and the
  // last line always.
  for (const char* mode : {"auto", "lines"}) {
    SCOPED_TRACE(mode);
    // The runs of this loop and the quiet one after it share an output directory, so writing over
    // the results of an earlier run must work as well.
    const Result r = RunQvhost(
        dir, {"run", Example("orbit"), "--out", (dir / "log").string(), "--progress", mode});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find('\r'), std::string::npos) << r.err;
    // The count is that of the orbit scene, and the line must come whether the mode is asked for
    // or chosen by "auto".
    EXPECT_NE(r.err.find(": 1440/1440 frames (100%), done in "), std::string::npos) << r.err;
  }
  const Result quiet = RunQvhost(
      dir, {"run", Example("orbit"), "--out", (dir / "log").string(), "--progress", "none"});
  ASSERT_EQ(quiet.status, 0) << quiet.err;
  // Compares the whole of stderr, so it also requires the orbit scene to run without a warning.
  EXPECT_EQ(quiet.err, "");
}

}  // namespace

}  // namespace qv::qvhost

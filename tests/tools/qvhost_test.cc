// SPDX-License-Identifier: Apache-2.0
// Tests of the qvhost program as a user runs it: commands, bad scenes, exports and their agreement.
//
// Every test runs the built program in a directory of its own under
// <build>/test-output/qvhost (tests run in parallel).
#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>
#include <tiny_gltf.h>

#include <Eigen/Geometry>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gltf_load.h"
#include "qvhost_runner.h"
#include "tools/qvhost/export/frame_samples.h"

namespace qv::qvhost {

namespace fs = std::filesystem;

namespace {

using namespace test;

// Every command's --help, ending with examples of it that run as printed.
TEST(Qvhost, EveryCommandHasHelpEndingWithAnExample) {
  // The directory is shared by the loop below. RunQvhost truncates stdout.txt and stderr.txt on
  // each call and returns their text, so the runs do not see one another's output.
  const fs::path dir = TestDir();
  for (const char* command : {"", "info", "run", "watch", "save", "render", "view"}) {
    SCOPED_TRACE(command);
    std::vector<std::string> args;
    // The empty entry stands for the program's own help. It must add no argument, since
    // ShellQuoted would pass an empty string on as '' and the program would get it before --help.
    if (*command != '\0') args.push_back(command);
    args.push_back("--help");
    const Result r = RunQvhost(dir, args);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("Usage"), std::string::npos) << r.out;
    // The last line that begins with "Example" is taken, so an earlier mention in the text does
    // not count. The + 1 below steps over the line break, which makes lines[0] the heading and
    // lines[1] the first example.
    const std::size_t examples = r.out.rfind("\nExample");
    ASSERT_NE(examples, std::string::npos) << r.out;
    const std::vector<std::string> lines = Lines(r.out.substr(examples + 1));
    ASSERT_GE(lines.size(), 2u) << r.out;
    // The examples of a command are of that command.
    const std::string start = std::string("  qvhost ") + command;
    // rfind with position 0 can match only at the start, so this is a prefix test. For "run" the
    // line has to begin with two spaces and "qvhost run"; for the empty entry "  qvhost " is
    // enough.
    EXPECT_EQ(lines[1].rfind(start, 0), 0u) << lines[1];
  }
}

TEST(Qvhost, InfoListsTheModulesAndTheirPlugs) {
  const Result r = RunQvhost(TestDir(), {"info"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The program prints the directory as text and the test compares text, so "." and ".." parts are
  // folded first. lexically_normal does this without looking at the disk or resolving links.
  const std::string plugins = fs::path(QV_PLUGIN_DIR).lexically_normal().string();
  std::string source = "modules from ";
  source.append(plugins)
      .append(" (beside the program; looked in ")
      .append(plugins)
      .append(", then ");
  // Each string is looked for on its own, so the order of the listing is free. The runs of spaces
  // inside the plug lines are part of the match, so a change in column widths fails here.
  for (const std::string& expected :
       {source, std::string("QV_Mover.so"), std::string("v3.0.0 (3.0)"),
        std::string("Generic object position controller plugin."),
        std::string("plug 0x8000020C  class  25  type   3  QV_Mover"),
        std::string("plug 0x80000114  class   2  type   5  QV_Path"), std::string("QV_Nurbs"),
        std::string("(built-in)"), std::string("Camera")}) {
    EXPECT_NE(r.out.find(expected), std::string::npos) << expected << "\n" << r.out;
  }
}

// Each type's class reads the same in the list and in its own description:
// the plug's, as the host registered it from the factory. Where its objects
// answer another (the follower's), the description names that one apart.
TEST(Qvhost, InfoNamesEachTypesClassOneWay) {
  const fs::path dir = TestDir();
  const Result list = RunQvhost(dir, {"info"});
  ASSERT_EQ(list.status, 0) << list.err;
  // Counts the lines that parsed. Without it a change in the listing's format would make the loop
  // skip every line and the test would pass with nothing compared.
  int types = 0;
  for (const std::string& line : Lines(list.out)) {
    unsigned id = 0;
    int plugClass = 0;
    int plugType = 0;
    char name[64] = {};
    // A space in the format matches whitespace of any length, so the column padding does not
    // matter. "plug 0x80000114  class   2  type   5  QV_Path" gives id 0x80000114, class 2, type 5
    // and the name. Lines that do not fill all four values are skipped, and %63s leaves room for
    // the terminator in name[64].
    if (std::sscanf(line.c_str(), " plug 0x%X class %d type %d %63s", &id, &plugClass, &plugType,
                    name) != 4) {
      continue;
    }
    ++types;
    SCOPED_TRACE(name);
    const Result one = RunQvhost(dir, {"info", name});
    ASSERT_EQ(one.status, 0) << one.err;
    char identity[96];
    // The numbers read from the list are printed again in the form the description uses, e.g. ",
    // plug 0x80000114, class 2, type 5)". The closing bracket and line break keep type 5 from
    // matching a longer number such as 50.
    std::snprintf(identity, sizeof identity, ", plug 0x%08X, class %d, type %d)\n", id, plugClass,
                  plugType);
    EXPECT_NE(one.out.find(identity), std::string::npos) << identity << "\n" << one.out;
    const bool otherClass = std::string(name) == "QV_Path";
    // Comparing the two booleans checks both directions: the sentence has to appear for QV_Path
    // and has to be absent for the other types.
    EXPECT_EQ(one.out.find("its objects report class 25, by which references accept them") !=
                  std::string::npos,
              otherClass)
        << one.out;
  }
  // The exact count has to be changed along with the set of plug lines that info prints.
  EXPECT_EQ(types, 5);
}

TEST(Qvhost, UsageErrorsExitWithStatusTwoAndWriteNothing) {
  const fs::path dir = TestDir();
  // One command line that must be refused. The name goes into the trace of a failure, args are the
  // arguments before --out is added, and message is a piece of text that stderr has to contain.
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {"no scene", {"run"}, "SCENE"},
      {"unknown command", {"play"}, "unknown command \"play\""},
      {"frames reversed", {"run", Example("orbit"), "--frames", "9-3"}, "--frames 9-3"},
      {"frames outside the scene", {"run", Example("orbit"), "--frames", "0-5000"}, "0-1439"},
      {"preview outside the scene",
       {"run", Example("orbit"), "--frames", "0-10", "--preview", "2000"},
       "frame 2000 is not among the scene's frames"},
      {"part and frames",
       {"run", Example("orbit"), "--frames", "0-10", "--part", "1/2"},
       "--frames and --part"},
      {"part past its count", {"run", Example("orbit"), "--part", "5/4"}, "--part 5/4"},
      {"more parts than frames", {"run", Example("orbit"), "--part", "1/2000"}, "1440 frames"},
      {"plan of no parts", {"plan", Example("orbit"), "--parts", "0"}, "--parts 0"},
      {"join of nothing", {"join"}, "PART_DIR"},
      {"unknown progress", {"run", Example("orbit"), "--progress", "dots"}, "--progress"},
      {"no such camera", {"run", Example("orbit"), "--camera", "Nobody"}, "Nobody"},
      {"bad size",
       {"render", Example("orbit"), "--frame", "0", "x.png", "--size", "0x5"},
       "--size"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.args;
    // Giving an output directory makes "writes nothing" testable: a run that started in spite of
    // the error could create it, and the check below looks for that.
    args.insert(args.end(), {"--out", (dir / "out").string()});
    // The render and plan cases run with exactly the arguments listed. The resize cuts off the two
    // just appended.
    if (c.args[0] == "render" || c.args[0] == "plan") args.resize(c.args.size());
    const Result r = RunQvhost(dir, args);
    // The status is compared with 2 and not merely with nonzero, because RunQvhost reports -1 when
    // the command did not exit normally, and a crash must not pass for a refusal.
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir / "out"));
    EXPECT_FALSE(fs::exists(dir / "x.png"));
  }
}

// Every kind of bad scene: exit status 2, a message naming the file, the
// place and what was expected, and no output at all.
TEST(Qvhost, BadScenesAreRejectedWithThePlaceAndWhatWasExpected) {
  const fs::path dir = TestDir();
  // One scene that must be refused. Each entry of message has to occur somewhere in stderr, so a
  // case can pin the place and the expectation without fixing the wording between them.
  struct Case {
    const char* name;
    const char* text;  // null: the file does not exist
    std::vector<const char*> message;
  } cases[] = {
      {"not JSON", "{\"objects\": [\n  {\"type\": \"QV_Mover\",,}\n]}", {"not JSON", "line 2"}},
      {"not an object", "[1, 2]", {"expected an object with \"objects\", found an array of 2"}},
      {"objects of the wrong type",
       R"({"objects": {}})",
       {"objects: expected an array, found an object"}},
      {"unknown field",
       R"({"objects": [{"type": "QV_Mover", "parms": {}}]})",
       {"objects[0].parms: unknown field"}},
      // Names are quoted with escapes: the quote and the line break inside
      // the name cannot be read as the end of the name or of the message.
      {"a name repeated, with a quote and a line break in it",
       R"({"objects": [{"type": "Camera", "name": "a\"b\nc"}, {"type": "Camera", "name": "a\"b\nc"}]})",
       {R"(objects[1].name: "a\"b\nc" is already the name of objects[0])"}},
      {"unknown object type",
       R"({"objects": [{"type": "QV_Mower"}]})",
       {"objects[0].type: unknown object type \"QV_Mower\"; did you mean \"QV_Mover\"? (known: "}},
      {"missing type", R"({"objects": [{"name": "x"}]})", {"objects[0].type: missing"}},
      {"unknown parameter label",
       R"({"objects": [{"type": "Camera"}, {"type": "QV_Mover", "params": {"Ofset": [0, 0, 0]}}]})",
       {"objects[1].params.\"Ofset\": no parameter \"Ofset\"", "\"Points to/Offset\""}},
      {"ambiguous label",
       R"({"objects": [{"type": "QV_Mover", "params": {"Offset": [0, 0, 0]}}]})",
       {"objects[0].params.\"Offset\"", "name one of them", "\"Vertical above/Offset\""}},
      {"index out of range",
       R"({"objects": [{"type": "QV_Mover", "params": {"#15": 1}}]})",
       {"objects[0].params.\"#15\"", "#0 to #14"}},
      {"label not in parameter set 1",
       R"({"objects": [{"type": "QV_Mover", "parameterSet": 1, "params": {"Points to/Long / Lat / Height": [0, 0, 0]}}]})",
       {"objects[0].params.\"Points to/Long / Lat / Height\"", "parameter set 1"}},
      {"vector of the wrong length",
       R"({"objects": [{"type": "QV_Mover", "params": {"Pivot": [1, 2]}}]})",
       {"objects[0].params.\"Pivot\": expected 3 finite numbers, found an array of 2"}},
      {"wrong value type",
       R"({"objects": [{"type": "QV_Mover", "params": {"Pivot": "up"}}]})",
       {"objects[0].params.\"Pivot\": expected 3 finite numbers, found a string \"up\""}},
      {"integer expected",
       R"({"objects": [{"type": "QV_Mover", "params": {"Is Primary Direction?": 0.5}}]})",
       {"objects[0].params.\"Is Primary Direction?\": expected an integer"}},
      {"number too large for a double",
       "{\"objects\": [{\"type\": \"QV_Mover\",\n \"params\": {\"Pivot\": [1e999, 0, 0]}}]}",
       {"number overflow", "line 2", "expected a finite number"}},
      // The place is that of the number itself, not of the first text that
      // spells it (here a comment on line 1).
      {"number too large, spelt in a comment before it",
       "{\"comment\": \"1e999\",\n \"objects\": [{\"type\": \"QV_Mover\", \"params\": {\"Pivot\": "
       "[1e999, 0, 0]}}]}",
       {"number overflow parsing '1e999' at line 2, column 56"}},
      {"non-finite number spelt out",
       R"({"objects": [{"type": "QV_Mover", "params": {"Pivot": ["nan", 0, 0]}}]})",
       {"objects[0].params.\"Pivot\"[0]: expected a finite number, found a string \"nan\""}},
      {"keys out of order",
       R"({"objects": [{"type": "QV_Mover", "params": {"Pivot": {"keys": [[1, [0, 0, 0]], [0, [1, 1, 1]]]}}}]})",
       {"objects[0].params.\"Pivot\".keys[1][0]: key times must increase"}},
      {"reference to a missing object",
       R"({"objects": [{"type": "QV_Mover", "refs": {"Points to": "Summit"}}]})",
       {"objects[0].refs.\"Points to\": no object named \"Summit\""}},
      {"reference of a kind not accepted",
       R"({"objects": [{"type": "Camera", "name": "C"}, {"type": "QV_Path", "refs": {"Path": "C"}}]})",
       {"objects[1].refs.\"Path\": reference \"Path\" of a \"QV_Path\" does not accept \"C\", a "
        "\"Camera\""}},
      {"unknown reference",
       R"({"objects": [{"type": "QV_Path", "refs": {"Curve": null}}]})",
       {"objects[0].refs.\"Curve\"", "\"Path\""}},
      {"duplicate names",
       R"({"objects": [{"type": "Camera", "name": "A"}, {"type": "Object", "name": "A"}]})",
       {"objects[1].name: \"A\" is already the name of objects[0]"}},
      {"frames reversed", R"({"frames": [10, 2], "objects": []})", {"frames[1]"}},
      {"unknown unit",
       R"({"objects": [{"type": "QV_Path", "params": {"Speed Unit": "mph"}}]})",
       {"objects[0].params.\"Speed Unit\": expected one of \"m/s\", \"km/h\", \"path_length/s\""}},
      {"curve points out of order",
       R"({"objects": [{"type": "QV_Path", "curves": {"Speed Profile": [[1, 0], [0, 1]]}}]})",
       {"objects[0].curves.\"Speed Profile\"[1][0]: point x must increase"}},
      {"unreadable file", nullptr, {"cannot open"}},
      // What was meant, where a known name is close to what was typed.
      {"a mistyped field",
       R"({"objects": [{"type": "QV_Mover", "parms": {}}]})",
       {"objects[0].parms: unknown field; did you mean \"params\"? expected "}},
      {"a mistyped parameter",
       R"({"objects": [{"type": "QV_Mover", "params": {"Pivit": [0, 0, 0]}}]})",
       {"objects[0].params.\"Pivit\": no parameter \"Pivit\"; did you mean \"Pivot\"? "}},
      {"a mistyped label that several parameters share",
       R"({"objects": [{"type": "QV_Mover", "params": {"Ofset": [0, 0, 0]}}]})",
       {"did you mean \"Points to/Offset\", \"Vertical above/Offset\" or "
        "\"Position relative to/Offset\"?"}},
      {"a mistyped group",
       R"({"objects": [{"type": "QV_Mover", "params": {"Point to/Offset": [0, 0, 0]}}]})",
       {"did you mean \"Points to/Offset\"?"}},
      {"a curve given as a parameter",
       R"({"objects": [{"type": "QV_Path", "params": {"Speed Profile": [[0, 1]]}}]})",
       {"objects[0].params.\"Speed Profile\": \"Speed Profile\" is a curve of \"QV_Path\", not a "
        "parameter: give its points under \"curves\""}},
      {"a mistyped curve",
       R"({"objects": [{"type": "QV_Path", "curves": {"Speed profile": [[0, 1]]}}]})",
       {"no curve \"Speed profile\"; did you mean \"Speed Profile\"?"}},
      {"a mistyped reference name",
       R"({"objects": [{"type": "QV_Mover", "refs": {"Pointsto": null}}]})",
       {"objects[0].refs.\"Pointsto\": \"QV_Mover\" has no reference \"Pointsto\"; did you mean "
        "\"Points to\"?"}},
      {"a mistyped object name",
       R"({"objects": [{"type": "Object", "name": "Summit"}, {"type": "QV_Mover", "refs": {"Points to": "Sumit"}}]})",
       {"objects[1].refs.\"Points to\": no object named \"Sumit\" in the scene; did you mean "
        "\"Summit\"?"}},
      {"a mistyped choice",
       R"({"objects": [{"type": "QV_Path", "params": {"Speed Unit": "km/hr"}}]})",
       {"found a string \"km/hr\"; did you mean \"km/h\"?"}},
  };
  // The cases run one after another in the same directory. Since a refused scene leaves no output,
  // the absence checks hold for each case without clearing the directory; if one case does write
  // something, the later ones fail as well.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path scene = dir / "bad.json";
    // The same file name serves each case. Removing it first lets the case with null text meet a
    // path that does not exist, rather than the scene of the case before.
    fs::remove(scene);
    if (c.text != nullptr) WriteText(scene, c.text);
    const fs::path out = dir / "out";
    // A preview is asked for as well, so the check on the output directory covers a run that would
    // have drawn an image, not just one that writes tracks.
    const Result r =
        RunQvhost(dir, {"run", scene.string(), "--out", out.string(), "--preview", "0"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(scene.string()), std::string::npos) << "names the file: " << r.err;
    for (const char* m : c.message)
      EXPECT_NE(r.err.find(m), std::string::npos) << m << "\n" << r.err;
    // The complaint belongs on stderr. A script that reads stdout must get nothing from a refused
    // scene.
    EXPECT_TRUE(r.out.empty()) << r.out;
    EXPECT_FALSE(fs::exists(out)) << "nothing is written";
    // save refuses the same scenes and leaves its output alone.
    if (c.text != nullptr) {
      // The missing file is left out here; the other cases go through save too, where the exit
      // status and the absence of the new file are checked but not the message.
      const Result s = RunQvhost(dir, {"save", scene.string(), (dir / "saved.json").string()});
      EXPECT_EQ(s.status, 2);
      EXPECT_FALSE(fs::exists(dir / "saved.json"));
    }
  }
}

// Cycles load, evaluate and say so.
TEST(Qvhost, CyclesAreWarnedAboutAndRun) {
  const fs::path dir = TestDir();
  // A and B point to each other, so neither can be evaluated first. The frame range is inclusive,
  // so [0, 5] means six frames.
  WriteText(dir / "cycle.json", R"({"frames": [0, 5], "objects": [
      {"type": "QV_Mover", "name": "A", "refs": {"Points to": "B"}},
      {"type": "QV_Mover", "name": "B", "refs": {"Points to": "A"}}]})");
  const Result r =
      RunQvhost(dir, {"run", (dir / "cycle.json").string(), "--out", (dir / "out").string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("warning"), std::string::npos);
  // The warning spells out the loop from the first object back to itself, so the user can see
  // which references form it.
  EXPECT_NE(r.err.find("cycle (\"A\" -> \"B\" -> \"A\")"), std::string::npos) << r.err;
  // One header line and a row for each object in each frame: 1 + 6 * 2 = 13. A cycle must not drop
  // rows.
  EXPECT_EQ(Lines(ReadText(dir / "out" / "tracks.csv")).size(), 1u + 6 * 2);
}

// Runs each example once whole and once as two ranges, then joins the two tables and compares them
// as text. This holds only if a frame's values do not depend on the frames computed before it in
// the same process.
TEST(Qvhost, SplittingTheFramesGivesTheSameRows) {
  const fs::path dir = TestDir();
  for (const char* example : {"orbit", "path_position_mode"}) {
    SCOPED_TRACE(example);
    const std::string scene = Example(example);
    // The last frame of each example, counted from 0. It has to follow the frame range in the
    // example's scene file, or the two halves no longer cover the whole.
    const int last = std::string(example) == "orbit" ? 1439 : 239;
    // Integer division gives the last frame of the first half, and the second half starts one
    // later. For orbit 1439 / 2 is 719, so the ranges are 0-719 and 720-1439; for the other they
    // are 0-119 and 120-239.
    const std::string middle = std::to_string(last / 2);
    const std::string next = std::to_string(last / 2 + 1);
    ASSERT_EQ(RunQvhost(dir, {"run", scene, "--out", (dir / "whole").string()}).status, 0);
    ASSERT_EQ(
        RunQvhost(dir, {"run", scene, "--frames", "0-" + middle, "--out", (dir / "a").string()})
            .status,
        0);
    ASSERT_EQ(RunQvhost(dir, {"run", scene, "--frames", next + "-" + std::to_string(last), "--out",
                              (dir / "b").string()})
                  .status,
              0);
    const std::vector<std::string> whole = Lines(ReadText(dir / "whole" / "tracks.csv"));
    std::vector<std::string> parts = Lines(ReadText(dir / "a" / "tracks.csv"));
    const std::vector<std::string> second = Lines(ReadText(dir / "b" / "tracks.csv"));
    // This has to be fatal: second[0] and second.begin() + 1 below need at least the header line.
    ASSERT_FALSE(second.empty());
    EXPECT_EQ(second[0], whole[0]) << "same header";
    // The second table's header is left out, so that the joined lines have a single header as the
    // whole table does.
    parts.insert(parts.end(), second.begin() + 1, second.end());
    EXPECT_EQ(parts, whole);
    // Equal tables could both be short. A header and at least one row per frame make last + 2
    // lines, 1441 for orbit, and that is the smallest size that passes.
    EXPECT_GT(whole.size(), static_cast<std::size_t>(last) + 1);
  }
}

// ---- the examples and what they export ---------------------------------------

struct Csv {
  // The column names, taken from the first line. An empty file leaves both the header and the rows
  // empty, so callers check before they index.
  std::vector<std::string> header;
  // The remaining lines in file order, with the fields kept as text. The tests convert the columns
  // they need, by position.
  std::vector<std::vector<std::string>> rows;
};

// Splits the CSV that tracks.csv writes (quoted fields for names with commas).
Csv ReadCsv(const fs::path& path) {
  Csv csv;
  bool first = true;
  // The text is cut into lines before the fields are split, so a quoted field may hold commas but
  // not a line break.
  for (const std::string& line : Lines(ReadText(path))) {
    std::vector<std::string> fields = TracksCsvFields(line);
    if (first) {
      csv.header = fields;
      first = false;
    } else {
      csv.rows.push_back(fields);
    }
  }
  return csv;
}

// Fixture for the checks on exported files. SetUp runs the program anew for each pair of test and
// example, and TestDir puts both names into the path, so the tests can run in parallel without
// sharing output.
class ExampleRun : public ::testing::TestWithParam<const char*> {
 protected:
  // Runs the example with a preview of its first and last frame.
  void SetUp() override {
    dir_ = TestDir();
    result_ = RunQvhost(dir_, {"run", Example(GetParam()), "--out", (dir_ / "out").string(),
                               "--preview", "first,last", "--size", "160x90"});
    // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests below may take it
    // that the run succeeded.
    ASSERT_EQ(result_.status, 0) << result_.err;
  }
  // The path of a file in the run's output directory. Files that a test makes for itself, such as
  // the validator's report, go into dir_ beside it.
  fs::path Out(const char* file) const { return dir_ / "out" / file; }

  fs::path dir_;
  // Kept so that a test can also look at what the run printed; the warnings check reads its
  // stderr.
  Result result_;
};

// Each name serves twice: Example() turns it into the path of a scene file, and the instantiation
// at the end uses it as the test's name. It therefore has to be unique and made of letters, digits
// and underscores.
const char* const kExamples[] = {"orbit",       "flight", "path_position_mode", "legacy_set1",
                                 "aim_primary", "survey", "key_interpolation",  "follower_offsets"};

TEST_P(ExampleRun, WritesTracksGltfAndPreviews) {
  const Csv csv = ReadCsv(Out("tracks.csv"));
  // Today's 22 columns by name, then the geographic six.
  ASSERT_EQ(csv.header.size(), 28u);
  // Columns count from 0, so 21 is the last of the first 22 and the geographic ones start at 22.
  // The tests below read columns by number and rely on this layout.
  EXPECT_EQ(csv.header[21], "up_z");
  EXPECT_EQ(
      std::vector<std::string>(csv.header.begin() + 22, csv.header.end()),
      (std::vector<std::string>{"longitude", "latitude", "height", "heading", "pitch", "roll"}));
  ASSERT_FALSE(csv.rows.empty());
  // Column 0 is the frame number and the rows come in frame order, so the first and last rows give
  // the frames that "first,last" stood for.
  const int firstFrame = std::stoi(csv.rows.front()[0]);
  const int lastFrame = std::stoi(csv.rows.back()[0]);
  EXPECT_TRUE(fs::exists(Out("scene.gltf")));
  char name[32];
  for (int frame : {firstFrame, lastFrame}) {
    // The frame number is padded to four digits: frame 0 is preview_0000.png and frame 1439 is
    // preview_1439.png.
    std::snprintf(name, sizeof name, "preview_%04d.png", frame);
    EXPECT_TRUE(fs::exists(Out(name))) << name;
  }
  // The examples are expected to run without a warning, so a new warning in the program that one
  // of them triggers fails here even when its files are right.
  EXPECT_EQ(result_.err.find("warning"), std::string::npos) << result_.err;
}

TEST_P(ExampleRun, GltfPassesTheKhronosValidator) {
  const fs::path modules = fs::path(QV_BINARY_DIR) / "node_modules";
  // A missing validator fails the test rather than skipping it, so the check cannot drop out
  // unnoticed. The message says how to install it.
  ASSERT_TRUE(fs::exists(modules / "gltf-validator" / "package.json"))
      << "the glTF validator is not installed: run tools/qvhost/export/install_validator.sh "
      << QV_BINARY_DIR << " (make test and scripts/test-setup.sh do)";
  // The command goes through the shell, so each path is quoted. 2>&1 comes after the redirection
  // to the file, which sends both streams there and lets a failure show the whole report.
  const std::string command =
      "node " + ShellQuoted(std::string(QV_SOURCE_DIR) + "/tools/qvhost/export/validate_gltf.mjs") +
      " " + ShellQuoted(modules.string()) + " " + ShellQuoted(Out("scene.gltf").string()) + " >" +
      ShellQuoted((dir_ / "validator.txt").string()) + " 2>&1";
  const int raw = std::system(command.c_str());
  const std::string report = ReadText(dir_ / "validator.txt");
  // WEXITSTATUS has a meaning only after a normal exit, hence the order of the two tests.
  EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << report;
  // The leading space matters: without it "10 errors" would match as well.
  EXPECT_NE(report.find(" 0 errors"), std::string::npos) << report;
}

// The columns of the rotation (column-vector) of a unit quaternion in
// glTF's order (x, y, z, w): c[j] is column j. Eigen's conversion, so that
// the writer's quaternions are checked against a reference of its own.
void QuaternionColumns(const double q[4], double c[3][3]) {
  // Eigen's constructor takes w first while glTF stores it last, so q[3] leads. toRotationMatrix
  // does not normalise, so the quaternion has to be of unit length already.
  const Eigen::Matrix3d r = Eigen::Quaterniond(q[3], q[0], q[1], q[2]).toRotationMatrix();
  for (int j = 0; j < 3; ++j) {
    // r(k, j) is row k of column j, so c holds the matrix column by column. The identity (0, 0, 0,
    // 1) gives c[0] = (1, 0, 0).
    for (int k = 0; k < 3; ++k) c[j][k] = r(k, j);
  }
}

// Follows an accessor through its buffer view to the bytes and returns a pointer into the model,
// valid as long as the model lives and is not changed. count receives the number of elements, not
// of floats: a translation has 3 floats per element and a rotation 4. The values are taken as
// tightly packed; a stride in the view is not looked at.
const float* AccessorFloats(const tinygltf::Model& model, int accessor, std::size_t* count) {
  const tinygltf::Accessor& a = model.accessors[static_cast<std::size_t>(accessor)];
  const tinygltf::BufferView& v = model.bufferViews[static_cast<std::size_t>(a.bufferView)];
  const tinygltf::Buffer& b = model.buffers[static_cast<std::size_t>(v.buffer)];
  // A fatal ASSERT can be used only in functions that return void, so a wrong component type is
  // recorded here and the function goes on.
  EXPECT_EQ(a.componentType, TINYGLTF_COMPONENT_TYPE_FLOAT);
  *count = a.count;
  return reinterpret_cast<const float*>(b.data.data() + v.byteOffset + a.byteOffset);
}

// The scene's "planetFrame" extras: the local origin and the planet-frame
// images of the glTF axes.
struct PlanetFrame {
  // The point in planet coordinates where the glTF's (0, 0, 0) lies. Vector leaves it out, so
  // callers add it for positions and not for directions.
  double origin[3];
  double axes[3][3];  // axes[a]: glTF axis a in planet coordinates
  // A glTF vector in planet coordinates.
  void Vector(const double g[3], double out[3]) const {
    // Sums the three axis images weighted by the components, so g = (0, 0, -1) gives minus
    // axes[2]. out must not be the same array as g, since out[0] is written before g is read
    // again.
    for (int k = 0; k < 3; ++k) out[k] = axes[0][k] * g[0] + axes[1][k] * g[1] + axes[2][k] * g[2];
  }
};

// Returns false when the extras are missing or not four arrays of three. The frame may then be
// partly filled and must not be used.
bool ReadPlanetFrame(const tinygltf::Model& model, PlanetFrame* frame) {
  if (model.scenes.empty()) return false;
  const tinygltf::Value& extras = model.scenes[0].extras;
  if (!extras.Has("planetFrame")) return false;
  const tinygltf::Value& f = extras.Get("planetFrame");
  // The order matters: entry 0 goes to the origin and entries 1 to 3 go to axes[0] to axes[2],
  // hence the i - 1 below.
  const char* names[4] = {"origin", "x", "y", "z"};
  for (int i = 0; i < 4; ++i) {
    if (!f.Has(names[i]) || !f.Get(names[i]).IsArray() || f.Get(names[i]).ArrayLen() != 3) {
      return false;
    }
    for (int k = 0; k < 3; ++k) {
      // GetNumberAsDouble also takes numbers stored as integers, which a component written as
      // plain 0 or 1 can be.
      const double v = f.Get(names[i]).Get(k).GetNumberAsDouble();
      if (i == 0) {
        frame->origin[k] = v;
      } else {
        frame->axes[i - 1][k] = v;
      }
    }
  }
  return true;
}

// tracks.csv and the glTF's animation say the same, through the documented
// mapping of the local frame back to planet coordinates: for every object
// and frame, origin + the translation sample's components along the axes
// is the position, and the rotation's columns, so mapped, are the
// normalised axes (for a camera: right, up and the reversed view), to 1e-6
// relative to the sampled magnitudes (float32 carries about 6e-8).
TEST_P(ExampleRun, TracksAgreeWithTheGltfAnimation) {
  tinygltf::Model model;
  ASSERT_TRUE(LoadGltf(Out("scene.gltf"), &model));
  const Csv csv = ReadCsv(Out("tracks.csv"));
  ASSERT_EQ(model.animations.size(), 1u);
  const tinygltf::Animation& animation = model.animations[0];
  PlanetFrame frame;
  ASSERT_TRUE(ReadPlanetFrame(model, &frame)) << "the scene's extras hold planetFrame";
  const double* origin = frame.origin;

  // Counts the rows compared, so that the check after the loop can tell whether a row was left
  // out, for example because its object has no node.
  int checked = 0;
  for (int child : model.scenes[0].nodes) {
    const tinygltf::Node& node = model.nodes[static_cast<std::size_t>(child)];
    // These two nodes have no rows in tracks.csv and so no animation to compare.
    if (node.name == "Planet" || node.name == "Ground") continue;
    SCOPED_TRACE(node.name);
    // Pointers into csv.rows, which stays unchanged for the whole test. They keep the file's
    // order, so row f belongs to sample f. Rows are matched to a node by the object's name in
    // column 2.
    std::vector<const std::vector<std::string>*> rows;
    for (const auto& row : csv.rows) {
      if (row[2] == node.name) rows.push_back(&row);
    }
    ASSERT_FALSE(rows.empty());
    const float* translation = nullptr;
    const float* rotation = nullptr;
    const float* times = nullptr;
    std::size_t count = 0;
    for (const tinygltf::AnimationChannel& c : animation.channels) {
      // The animation's channels for all nodes stand in one list, so those of this node are picked
      // out by its index.
      if (c.target_node != child) continue;
      const tinygltf::AnimationSampler& s = animation.samplers[static_cast<std::size_t>(c.sampler)];
      // The sampler's input holds the times and its output the values. count is overwritten by
      // each call and ends as that of the last accessor read.
      times = AccessorFloats(model, s.input, &count);
      if (c.target_path == "translation") translation = AccessorFloats(model, s.output, &count);
      if (c.target_path == "rotation") rotation = AccessorFloats(model, s.output, &count);
    }
    ASSERT_TRUE(translation && rotation && times);
    // Fatal, because the loop below indexes the samples by row number.
    ASSERT_EQ(count, rows.size());
    for (std::size_t f = 0; f < rows.size(); ++f) {
      const std::vector<std::string>& row = *rows[f];
      // Column 1 is the time, 4 to 6 the position, 7 to 15 the three axes, 16 to 18 the view
      // direction and 19 to 21 the up direction.
      auto num = [&](int column) { return std::stod(row[static_cast<std::size_t>(column)]); };
      // The tolerance is relative because the glTF's times are floats. The floor of 1.0 keeps it
      // from shrinking to zero at time 0; at 24 seconds it is 2.4e-5.
      EXPECT_NEAR(times[f], num(1), 1e-6 * std::max(1.0, num(1)));
      const double local[3] = {translation[f * 3], translation[f * 3 + 1], translation[f * 3 + 2]};
      double offset[3];
      frame.Vector(local, offset);
      // The tolerance for positions follows the length of the local vector, not the distance from
      // the planet's centre. At 5000 m from the origin it is 5 mm, while a float of planet size
      // could not do better than about half a metre. The origin is added in double for the same
      // reason.
      const double size =
          std::sqrt(local[0] * local[0] + local[1] * local[1] + local[2] * local[2]);
      for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(origin[k] + offset[k], num(4 + k), 1e-6 * std::max(1.0, size))
            << "frame " << row[0];
      }
      const bool camera = row[3] == "Camera";
      double expected[3][3];
      // Normalises in place. A zero vector turns into NaN, which EXPECT_NEAR does not accept, so a
      // degenerate axis fails instead of passing.
      auto unit = [](double v[3]) {
        const double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        for (int k = 0; k < 3; ++k) v[k] /= l;
      };
      if (camera) {
        double view[3] = {num(16), num(17), num(18)};
        double up[3] = {num(19), num(20), num(21)};
        unit(view);
        unit(up);
        // The cross product view x up. With view (0, 0, -1) and up (0, 1, 0) it gives (1, 0, 0).
        // It is not normalised again, so it has unit length only if view and up are perpendicular.
        const double right[3] = {view[1] * up[2] - view[2] * up[1],
                                 view[2] * up[0] - view[0] * up[2],
                                 view[0] * up[1] - view[1] * up[0]};
        for (int k = 0; k < 3; ++k) {
          expected[0][k] = right[k];
          expected[1][k] = up[k];
          // A glTF camera looks along its own -Z, so the third column is the view direction
          // reversed.
          expected[2][k] = -view[k];
        }
      } else {
        for (int axis = 0; axis < 3; ++axis) {
          // Axis 0 takes columns 7 to 9, axis 1 takes 10 to 12 and axis 2 takes 13 to 15.
          // Normalising removes the object's scale, so the scale is not checked here.
          double a[3] = {num(7 + 3 * axis), num(8 + 3 * axis), num(9 + 3 * axis)};
          unit(a);
          for (int k = 0; k < 3; ++k) expected[axis][k] = a[k];
        }
      }
      const double q[4] = {rotation[f * 4], rotation[f * 4 + 1], rotation[f * 4 + 2],
                           rotation[f * 4 + 3]};
      double localColumns[3][3];
      QuaternionColumns(q, localColumns);
      double columns[3][3];
      // Columns are directions, so they are mapped by the axes alone, without the origin.
      for (int j = 0; j < 3; ++j) frame.Vector(localColumns[j], columns[j]);
      for (int j = 0; j < 3; ++j) {
        for (int k = 0; k < 3; ++k) {
          // Components of unit vectors are at most 1, so an absolute tolerance will do.
          EXPECT_NEAR(columns[j][k], expected[j][k], 1e-6) << "frame " << row[0] << " column " << j;
        }
      }
      ++checked;
    }
  }
  EXPECT_EQ(checked, static_cast<int>(csv.rows.size())) << "every row has its samples";
}

// The glTF is in the local frame: +Y is up at the origin, the planet's
// centre straight below it, every object near the origin, and the cameras'
// clipping planes follow the scene's extent rather than the planet's.
TEST_P(ExampleRun, GltfIsLocalAndYUpWithThePlanetBeneath) {
  tinygltf::Model model;
  ASSERT_TRUE(LoadGltf(Out("scene.gltf"), &model));
  PlanetFrame frame;
  ASSERT_TRUE(ReadPlanetFrame(model, &frame));
  const double r = std::sqrt(frame.origin[0] * frame.origin[0] + frame.origin[1] * frame.origin[1] +
                             frame.origin[2] * frame.origin[2]);
  // An origin left at zero, or one that is already local, stops the test here. The division by r
  // below relies on this check.
  ASSERT_GT(r, 6e6);
  // Up is the direction from the planet's centre to the origin, so the image of +Y has to equal
  // origin / r. This is also why the planet's node is expected at (0, -r, 0) below.
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(frame.axes[1][k], frame.origin[k] / r, 1e-12);
  // -Z points north: along the ground (no component up), towards the pole
  // (not away from it; at the pole itself, any direction along the ground).
  EXPECT_LE(frame.axes[2][2], 1e-12);
  // The dot product of the images of +Z and +Y. Zero means that +Z, and with it -Z, runs along the
  // ground.
  EXPECT_NEAR(frame.axes[2][0] * frame.axes[1][0] + frame.axes[2][1] * frame.axes[1][1] +
                  frame.axes[2][2] * frame.axes[1][2],
              0.0, 1e-12);
  // The largest distance from the origin over the translation samples of the animation. The bounds
  // on the cameras' clipping planes at the end are measured against it.
  double farthest = 0.0;
  int planets = 0;
  for (const tinygltf::Node& node : model.nodes) {
    // With no parents, a node's translation is already in the local frame. The comparison with
    // tracks.csv relies on that, as it composes no transforms.
    EXPECT_TRUE(node.children.empty()) << node.name << ": every node is at the scene's top";
    if (node.name == "Planet") {
      ++planets;
      // The translation is an empty vector when a node has none, so the size is checked before
      // indexing.
      ASSERT_EQ(node.translation.size(), 3u);
      EXPECT_NEAR(node.translation[0], 0.0, 1e-6);
      EXPECT_NEAR(node.translation[1], -r, 1e-6);
      EXPECT_NEAR(node.translation[2], 0.0, 1e-6);
    }
  }
  EXPECT_EQ(planets, 1);
  // The ground patch lies in the local frame, about the origin, level with
  // it to within the terrain's relief and the curvature over its extent.
  const tinygltf::Mesh* ground = nullptr;
  for (const tinygltf::Mesh& m : model.meshes) {
    if (m.name == "Ground") ground = &m;
  }
  ASSERT_NE(ground, nullptr);
  // glTF requires minimum and maximum values on a POSITION accessor, so the patch's extent can be
  // read without going through its vertices.
  const tinygltf::Accessor& groundPositions =
      model.accessors[static_cast<std::size_t>(ground->primitives[0].attributes.at("POSITION"))];
  ASSERT_EQ(groundPositions.minValues.size(), 3u);
  // The patch is centred when the minimum mirrors the maximum, to within a metre: -5000 goes with
  // 5000, for instance. The same is asked along z.
  EXPECT_NEAR(groundPositions.minValues[0], -groundPositions.maxValues[0], 1.0);
  EXPECT_NEAR(groundPositions.minValues[2], -groundPositions.maxValues[2], 1.0);
  EXPECT_LT(groundPositions.maxValues[1] - groundPositions.minValues[1], 3000.0);
  ASSERT_EQ(model.animations.size(), 1u);
  for (const tinygltf::AnimationChannel& c : model.animations[0].channels) {
    if (c.target_path != "translation") continue;
    std::size_t count = 0;
    const float* t = AccessorFloats(
        model, model.animations[0].samplers[static_cast<std::size_t>(c.sampler)].output, &count);
    for (std::size_t i = 0; i < count; ++i) {
      // The first factor is widened to double, so the products and their sum are not rounded to
      // float.
      farthest = std::max(
          farthest, std::sqrt(double(t[3 * i]) * t[3 * i] + double(t[3 * i + 1]) * t[3 * i + 1] +
                              double(t[3 * i + 2]) * t[3 * i + 2]));
    }
  }
  // At 2e4 neighbouring floats are about 2 mm apart, which is where this bound comes from.
  EXPECT_LT(farthest, 2e4) << "objects stay near the origin, where floats keep millimetres";
  ASSERT_FALSE(model.cameras.empty());
  for (const tinygltf::Camera& camera : model.cameras) {
    SCOPED_TRACE(camera.name);
    // Two objects are at most twice farthest apart, so a far plane at four times that distance
    // leaves room. The factor just below 1 allows for rounding in the stored value. With farthest
    // under 2e4, four times it stays under the 1e5 asked for next.
    EXPECT_GE(camera.perspective.zfar, 4.0 * farthest * (1 - 1e-6));
    EXPECT_LT(camera.perspective.zfar, 1e5);
    // The near plane keeps a fixed ratio to the far one, which bounds the loss of depth precision:
    // a far plane at 20000 goes with a near plane at 0.2.
    EXPECT_NEAR(camera.perspective.znear, camera.perspective.zfar * 1e-5, 1e-12);
  }
}

INSTANTIATE_TEST_SUITE_P(Examples, ExampleRun, ::testing::ValuesIn(kExamples),
                         [](const ::testing::TestParamInfo<const char*>& param) {
                           // The example's name replaces the running index that GoogleTest would
                           // use, so a failure, and the directory TestDir makes from the test's
                           // name, tell which example it was.
                           return std::string(param.param);
                         });

// save writes the older set's scene as the current set, and what it wrote
// runs exactly as the original.
TEST(Qvhost, SaveUpgradesAndKeepsTheScene) {
  const fs::path dir = TestDir();
  const fs::path saved = dir / "saved.json";
  const Result s = RunQvhost(dir, {"save", Example("legacy_set1"), saved.string()});
  ASSERT_EQ(s.status, 0) << s.err;
  const std::string text = ReadText(saved);
  // The scene that was read is in an older set, so finding no such field shows that it was
  // converted and not just copied.
  EXPECT_EQ(text.find("parameterSet"), std::string::npos) << "saved in the current set";
  EXPECT_NE(text.find("\"Position relative to/Long / Lat / Height\""), std::string::npos);
  ASSERT_EQ(RunQvhost(dir, {"run", Example("legacy_set1"), "--out", (dir / "a").string()}).status,
            0);
  ASSERT_EQ(RunQvhost(dir, {"run", saved.string(), "--out", (dir / "b").string()}).status, 0);
  // The tables are compared as text, so save has to keep each number precisely enough to give the
  // same digits, along with the names and the frame range.
  EXPECT_EQ(ReadText(dir / "a" / "tracks.csv"), ReadText(dir / "b" / "tracks.csv"));
}

TEST(Qvhost, RenderDrawsTheFrameFromTheSceneCamera) {
  const fs::path dir = TestDir();
  const fs::path png = dir / "frame.png";
  const Result r = RunQvhost(
      dir, {"render", Example("flight"), "--frame", "240", png.string(), "--size", "200x100"});
  ASSERT_EQ(r.status, 0) << r.err;
  png_image image;
  // libpng's simplified interface wants the structure zeroed and its version set before the first
  // call.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  ASSERT_NE(png_image_begin_read_from_file(&image, png.string().c_str()), 0);
  // Set between the two calls: reading the header fills in the file's own format, and changing it
  // asks for a conversion to 8-bit RGB. PNG_IMAGE_SIZE depends on the format, so the buffer is
  // sized after this.
  image.format = PNG_FORMAT_RGB;
  std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
  // A row stride of 0 means rows without padding, which the pixel arithmetic below counts on.
  ASSERT_NE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr), 0);
  EXPECT_EQ(image.width, 200u);
  EXPECT_EQ(image.height, 100u);
  // Sky on top (blue above red), ground below (green above blue).
  const unsigned char* top = &pixels[(std::size_t{2} * 200 + 100) * 3];
  // Rows 2 and 97 are the third from the top and from the bottom, and column 100 is the middle.
  // Here pixel 97 * 200 + 100 = 19500 starts at byte 58500; its bytes are red, green and blue in
  // that order.
  const unsigned char* bottom = &pixels[(std::size_t{97} * 200 + 100) * 3];
  EXPECT_GT(top[2], top[0]);
  EXPECT_GT(bottom[1], bottom[2]);
}

TEST(Qvhost, NonFiniteTransformsAreReportedBeforeWriting) {
  const fs::path dir = TestDir();
  // 1e300 is a finite double, so the scene loads, unlike one with 1e999. The overflow comes in the
  // evaluation: 1e300 times 1e300 is beyond the largest double, about 1.8e308.
  WriteText(dir / "huge.json", R"({"frames": [0, 2], "objects": [
      {"type": "QV_Mover", "name": "Huge", "params": {
        "Scale": [1e300, 1e300, 1e300], "Pivot": [1e300, 0, 0]}}]})");
  const Result r =
      RunQvhost(dir, {"run", (dir / "huge.json").string(), "--out", (dir / "out").string()});
  // A non-finite transform is reported but is no error: the run goes on and exits with 0.
  EXPECT_EQ(r.status, 0) << r.err;
  // The range [0, 2] is inclusive, and each of its three frames has to be reported with the
  // object's name, not just the first.
  for (const char* frame : {"frame 0", "frame 1", "frame 2"}) {
    EXPECT_NE(r.err.find("\"Huge\" at " + std::string(frame) + ": non-finite transform"),
              std::string::npos)
        << r.err;
  }
  // The value is written as it is, so that the table shows the same trouble as the message.
  EXPECT_NE(ReadText(dir / "out" / "tracks.csv").find("inf"), std::string::npos);
}

}  // namespace

}  // namespace qv::qvhost

// SPDX-License-Identifier: Apache-2.0
// qvhost run as a hostile user drives it: frame ranges at the top of int, late frames, values
// glTF cannot hold, output sets replaced whole or not at all, signals and killed runs, names, and
// save writing only what run loads.
//
// Every test runs the built program in a directory of its own
// (tests/tools/qvhost_runner.h).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <tiny_gltf.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "gltf_load.h"
#include "qvhost_runner.h"

extern char** environ;

namespace qv::qvhost {

namespace fs = std::filesystem;

namespace {

using namespace test;

// A mover driving a camera over frames first..last at `fps`.
std::string MoverScene(long long first, long long last, const std::string& fps = "24") {
  return R"({"frameRate": )" + fps + R"(, "frames": [)" + std::to_string(first) + ", " +
         std::to_string(last) + R"(], "objects": [
      {"type": "Camera", "name": "Cam", "camera": {"fov": 40}},
      {"type": "QV_Mover", "name": "Mover", "refs": {"Object": "Cam"}, "params": {
        "Position relative to/Long / Lat / Height": {"keys": [[0, [0, 45, 500]], [1e9, [360, 45, 500]]]},
        "Points to/Long / Lat / Height": [10, 45, 0], "Is Primary Direction?": false}}]})";
}

std::string Validate(const fs::path& gltf, const fs::path& report, bool* passed) {
  const fs::path modules = fs::path(QV_BINARY_DIR) / "node_modules";
  const std::string command =
      "node " + ShellQuoted(std::string(QV_SOURCE_DIR) + "/tools/qvhost/export/validate_gltf.mjs") +
      " " + ShellQuoted(modules.string()) + " " + ShellQuoted(gltf.string()) + " >" +
      ShellQuoted(report.string()) + " 2>&1";
  const int raw = std::system(command.c_str());
  *passed = WIFEXITED(raw) && WEXITSTATUS(raw) == 0;
  return ReadText(report);
}

// Frame ranges the loader accepts end (the loop counts in 64 bits); those
// whose glTF times would repeat as floats, and frame rates that make
// times infinite, are refused before anything is written.
TEST(QvhostRun, FrameRangesAtTheTopOfIntEndOrAreRefused) {
  const fs::path dir = TestDir();
  struct Case {
    const char* name;
    std::string scene;
    std::vector<std::string> extra = {};
    int status;
    std::size_t rows = 0;      // tracks.csv rows when it runs
    const char* message = "";  // in stderr when refused
  } cases[] = {
      {.name = "the last two frames an int holds",
       .scene = MoverScene(2147483646, 2147483647),
       .status = 0,
       .rows = 4},
      {.name = "the last frame alone",
       .scene = MoverScene(2147483647, 2147483647),
       .status = 0,
       .rows = 2},
      {.name = "part of a range that starts late",
       .scene = MoverScene(2147480000, 2147483647),
       .extra = {"--frames", "2147483640-2147483647"},
       .status = 0,
       .rows = 16},
      // A part keeps the whole run's times: splitting does not help.
      {.name = "part of a range too long for glTF's times",
       .scene = MoverScene(0, 2147483647),
       .extra = {"--frames", "2147483640-2147483647"},
       .status = 2,
       .message = "counted from the scene's first frame (0), repeat beyond"},
      {.name = "the whole range at once",
       .scene = MoverScene(0, 2147483647),
       .status = 2,
       .message = "give the scene a range of at most"},
      {.name = "a frame rate that makes times infinite",
       .scene = MoverScene(0, 3, "5e-324"),
       .status = 2,
       .message = "frameRate: expected frames per second"},
      {.name = "a frame rate beyond a million",
       .scene = MoverScene(0, 3, "1e7"),
       .status = 2,
       .message = "frameRate"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteText(dir / "scene.json", c.scene);
    fs::remove_all(dir / "out");
    std::vector<std::string> args = {"run", (dir / "scene.json").string(), "--out",
                                     (dir / "out").string()};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const Result r = RunQvhost(dir, args);
    ASSERT_EQ(r.status, c.status) << r.err;
    if (c.status == 0) {
      EXPECT_EQ(Lines(ReadText(dir / "out" / "tracks.csv")).size(), c.rows + 1);
    } else {
      EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
      EXPECT_FALSE(fs::exists(dir / "out"));
    }
  }
}

// Frames 1e8 on at 24 fps: the animation's times count from the scene's
// first frame (absolute float times would repeat), the start is in the
// file's extras, and the validator passes.
TEST(QvhostRun, LateFramesGiveGltfTimesFromTheFirstFrame) {
  const fs::path dir = TestDir();
  WriteText(dir / "late.json", MoverScene(100000000, 100000047));
  const Result r =
      RunQvhost(dir, {"run", (dir / "late.json").string(), "--out", (dir / "out").string()});
  ASSERT_EQ(r.status, 0) << r.err;
  bool passed = false;
  const std::string report = Validate(dir / "out" / "scene.gltf", dir / "validator.txt", &passed);
  EXPECT_TRUE(passed) << report;
  EXPECT_NE(report.find(" 0 errors"), std::string::npos) << report;

  tinygltf::Model model;
  ASSERT_TRUE(LoadGltf(dir / "out" / "scene.gltf", &model));
  const tinygltf::Value& extras = model.scenes.at(0).extras;
  ASSERT_TRUE(extras.Has("firstFrame") && extras.Has("startSeconds"));
  EXPECT_EQ(extras.Get("firstFrame").GetNumberAsInt(), 100000000);
  const double start = extras.Get("startSeconds").GetNumberAsDouble();
  EXPECT_EQ(start, 100000000 / 24.0);
  const tinygltf::Accessor& times =
      model.accessors[static_cast<std::size_t>(model.animations.at(0).samplers.at(0).input)];
  ASSERT_EQ(times.count, 48u);
  const tinygltf::BufferView& view = model.bufferViews[static_cast<std::size_t>(times.bufferView)];
  const auto* t = reinterpret_cast<const float*>(
      model.buffers[static_cast<std::size_t>(view.buffer)].data.data() + view.byteOffset +
      times.byteOffset);
  // tracks.csv keeps the scene's own times: start + the animation's.
  const std::vector<std::string> rows = Lines(ReadText(dir / "out" / "tracks.csv"));
  for (std::size_t f = 0; f < 48; ++f) {
    EXPECT_FLOAT_EQ(t[f], static_cast<float>(f / 24.0));
    const std::string& row = rows[1 + 2 * f];
    const double csvTime = std::stod(row.substr(row.find(',') + 1));
    EXPECT_NEAR(csvTime, start + t[f], 1e-6);
  }
}

// A stepped run writes only its frames: tracks.csv holds exactly the rows
// the whole run has for them, the glTF animation one sample per frame run
// at that frame's own time (a player interpolates between them) with
// frameStep in the extras, and the previews come from the frames run.
TEST(QvhostRun, SteppedFramesWriteOnlyThoseFramesEachAtItsTime) {
  const fs::path dir = TestDir();
  ASSERT_EQ(RunQvhost(dir, {"run", Example("orbit"), "-o", (dir / "whole").string()}).status, 0);
  const Result r = RunQvhost(dir, {"run", Example("orbit"), "-f", "100-1439:100", "-p", "-:500",
                                   "--size", "32x18", "-o", (dir / "out").string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find(": frames 100-1400 every 100, 4 objects -> "), std::string::npos) << r.out;
  EXPECT_EQ(Names(dir / "out"), (std::set<std::string>{"tracks.csv", "scene.gltf", "scene.bin",
                                                       "scene.czml", "tour.kml", "preview_0100.png",
                                                       "preview_0600.png", "preview_1100.png"}));

  std::set<std::string> wanted;
  for (const std::string& row : Lines(ReadText(dir / "whole" / "tracks.csv"))) {
    const int frame = std::atoi(row.c_str());
    if (row[0] != 'f' && frame >= 100 && frame % 100 == 0) wanted.insert(row);
  }
  const std::vector<std::string> rows = Lines(ReadText(dir / "out" / "tracks.csv"));
  ASSERT_EQ(rows.size(), 1 + 14 * 4u);
  EXPECT_EQ(std::set<std::string>(rows.begin() + 1, rows.end()), wanted);

  bool passed = false;
  const std::string report = Validate(dir / "out" / "scene.gltf", dir / "validator.txt", &passed);
  EXPECT_TRUE(passed) << report;
  tinygltf::Model model;
  ASSERT_TRUE(LoadGltf(dir / "out" / "scene.gltf", &model));
  const tinygltf::Value& extras = model.scenes.at(0).extras;
  EXPECT_EQ(extras.Get("firstFrame").GetNumberAsInt(), 100);
  EXPECT_EQ(extras.Get("lastFrame").GetNumberAsInt(), 1400);
  EXPECT_EQ(extras.Get("frameStep").GetNumberAsInt(), 100);
  const tinygltf::Accessor& times =
      model.accessors[static_cast<std::size_t>(model.animations.at(0).samplers.at(0).input)];
  ASSERT_EQ(times.count, 14u);
  const tinygltf::BufferView& view = model.bufferViews[static_cast<std::size_t>(times.bufferView)];
  const auto* t = reinterpret_cast<const float*>(
      model.buffers[static_cast<std::size_t>(view.buffer)].data.data() + view.byteOffset +
      times.byteOffset);
  // Each at its frame's own time, counted from the scene's first frame (0).
  for (std::size_t k = 0; k < 14; ++k) {
    EXPECT_FLOAT_EQ(t[k], static_cast<float>(100.0 * static_cast<double>(k + 1) / 24.0)) << k;
  }
  // The globe documents likewise: each object's positions are the 14
  // frames', from frame 100's time to frame 1400's.
  const nlohmann::json czml = nlohmann::json::parse(ReadText(dir / "out" / "scene.czml"));
  const nlohmann::json& samples = czml.at(1).at("position").at("cartographicDegrees");
  ASSERT_EQ(samples.size(), 14 * 4u);
  EXPECT_DOUBLE_EQ(samples[0].get<double>(), 100 / 24.0);
  EXPECT_DOUBLE_EQ(samples[std::size_t{13} * 4].get<double>(), 1400 / 24.0);
}

// A value glTF's floats cannot hold, met part way through the frames, fails
// the run with the object and frame named, and --out keeps the old set.
TEST(QvhostRun, ValuesGltfCannotHoldFailTheRunAndKeepTheOldSet) {
  const fs::path dir = TestDir();
  const fs::path out = dir / "out";
  ASSERT_EQ(RunQvhost(dir, {"run", Example("legacy_set1"), "--out", out.string()}).status, 0);
  const std::string old = ReadText(out / "tracks.csv");
  WriteText(dir / "far.json", R"({"frames": [0, 5], "objects": [
      {"type": "Object", "name": "Here", "position": [0, 0, 0]},
      {"type": "Object", "name": "Far", "position": [1e300, 0, 0]}]})");
  const Result r = RunQvhost(dir, {"run", (dir / "far.json").string(), "--out", out.string()});
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_NE(r.err.find("at frame 0"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("32-bit floats"), std::string::npos) << r.err;
  EXPECT_EQ(ReadText(out / "tracks.csv"), old);
  // An origin so far out that the planet centre's distance from it
  // overflows: JSON has no infinity, so this is refused too.
  WriteText(dir / "far.json", R"({"objects": [
      {"type": "Object", "name": "Out there", "position": [0, -1.7e308, -1.7e308]}]})");
  const Result beyond = RunQvhost(dir, {"run", (dir / "far.json").string(), "--out", out.string()});
  EXPECT_EQ(beyond.status, 2) << beyond.err;
  EXPECT_NE(beyond.err.find("cannot place the planet"), std::string::npos) << beyond.err;
  EXPECT_EQ(ReadText(out / "tracks.csv"), old);
  EXPECT_EQ(Names(dir), (std::set<std::string>{"out", "far.json", "stdout.txt", "stderr.txt"}));
}

// A later run's set replaces the earlier one whole: an earlier preview
// does not stay beside newer tracks; scene.bin comes with scene.gltf.
TEST(QvhostRun, AnOutputSetIsReplacedWhole) {
  const fs::path dir = TestDir();
  const fs::path out = dir / "out";
  ASSERT_EQ(RunQvhost(dir, {"run", Example("legacy_set1"), "--out", out.string(), "--preview",
                            "first", "--size", "32x18"})
                .status,
            0);
  EXPECT_EQ(Names(out), (std::set<std::string>{"tracks.csv", "scene.gltf", "scene.bin",
                                               "scene.czml", "tour.kml", "preview_0000.png"}));
  const Result r =
      RunQvhost(dir, {"run", Example("legacy_set1"), "--out", out.string(), "--frames", "3-5"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Some of the frames: a part, with its part.json.
  EXPECT_EQ(Names(out), (std::set<std::string>{"tracks.csv", "scene.gltf", "scene.bin",
                                               "scene.czml", "tour.kml", "part.json"}));
  EXPECT_EQ(Lines(ReadText(out / "tracks.csv")).size(), 1u + 3 * 3);
  // A directory where scene.gltf goes: refused before anything is done.
  fs::remove(out / "scene.gltf");
  fs::create_directory(out / "scene.gltf");
  const Result blocked = RunQvhost(dir, {"run", Example("legacy_set1"), "--out", out.string()});
  EXPECT_EQ(blocked.status, 2) << blocked.err;
  EXPECT_NE(blocked.err.find("\"scene.gltf\", which is not an output"), std::string::npos)
      << blocked.err;
  EXPECT_TRUE(fs::is_directory(out / "scene.gltf"));
  EXPECT_EQ(Lines(ReadText(out / "tracks.csv")).size(), 1u + 3 * 3);
}

// Starts qvhost run in the background; returns its pid.
pid_t Spawn(const std::vector<std::string>& args, const fs::path& log) {
  std::vector<std::string> argv = {QVHOST_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> raw;
  raw.reserve(argv.size() + 1);
  for (std::string& a : argv) raw.push_back(a.data());
  raw.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  pid_t pid = -1;
  posix_spawn(&pid, QVHOST_PATH, &actions, nullptr, raw.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Waits until the run's set directory beside `out` has its tracks.
bool WaitForSetDirectory(const fs::path& dir, pid_t pid) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    for (const auto& e : fs::directory_iterator(dir)) {
      const std::string name = e.path().filename().string();
      if (name.rfind(".qvhost-tmp.", 0) == 0 && fs::exists(e.path() / "tracks.csv") &&
          fs::file_size(e.path() / "tracks.csv") > 0) {
        return true;
      }
    }
    if (waitpid(pid, nullptr, WNOHANG) != 0) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// SIGINT, SIGTERM and SIGHUP part way through: the run's directory goes,
// --out keeps the old set, the exit status is 128 + the signal.
TEST(QvhostRun, SignalsRemoveTheRunAndExitWith128PlusTheSignal) {
  const fs::path dir = TestDir();
  const fs::path out = dir / "out";
  ASSERT_EQ(RunQvhost(dir, {"run", Example("legacy_set1"), "--out", out.string()}).status, 0);
  const std::string old = ReadText(out / "tracks.csv");
  WriteText(dir / "long.json", MoverScene(0, 5000000));
  struct Case {
    int signal;
    int status;
  } cases[] = {{SIGINT, 130}, {SIGTERM, 143}, {SIGHUP, 129}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.signal);
    const pid_t pid =
        Spawn({"run", (dir / "long.json").string(), "--out", out.string()}, dir / "long.log");
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(WaitForSetDirectory(dir, pid)) << ReadText(dir / "long.log");
    kill(pid, c.signal);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.status);
    // Where it stopped, that the earlier set is kept, and the progress's last line.
    const std::string log = ReadText(dir / "long.log");
    EXPECT_NE(log.find(" at frame "), std::string::npos) << log;
    EXPECT_NE(log.find("is as it was"), std::string::npos) << log;
    EXPECT_NE(log.find("/5000001 frames ("), std::string::npos) << log;
    EXPECT_NE(log.find(", stopped in "), std::string::npos) << log;
    EXPECT_EQ(ReadText(out / "tracks.csv"), old);
    EXPECT_EQ(Names(dir),
              (std::set<std::string>{"out", "long.json", "long.log", "stdout.txt", "stderr.txt"}));
  }
}

// A killed run (SIGKILL: no clean-up) leaves its directory; the next run
// removes it, and nothing else beside --out.
TEST(QvhostRun, TheNextRunRemovesWhatAKilledRunLeft) {
  const fs::path dir = TestDir();
  const fs::path out = dir / "out";
  WriteText(dir / "long.json", MoverScene(0, 5000000));
  WriteText(dir / ".out.notes", "mine");
  const pid_t pid =
      Spawn({"run", (dir / "long.json").string(), "--out", out.string()}, dir / "long.log");
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(WaitForSetDirectory(dir, pid)) << ReadText(dir / "long.log");
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  EXPECT_EQ(Names(dir).size(), 4u);  // the killed run's directory is there
  ASSERT_EQ(RunQvhost(dir, {"run", Example("legacy_set1"), "--out", out.string()}).status, 0);
  EXPECT_EQ(Names(dir), (std::set<std::string>{"out", "long.json", "long.log", ".out.notes",
                                               "stdout.txt", "stderr.txt"}));
}

// No name a user can type is reserved: "\u00010" was the placeholder of
// the first unnamed object; unnamed objects are named around given names.
TEST(QvhostRun, NoNameIsReservedAndUnnamedObjectsGoAroundGivenNames) {
  const fs::path dir = TestDir();
  WriteText(dir / "names.json", R"({"objects": [
      {"type": "QV_Mover"},
      {"type": "QV_Mover", "name": "\u00010"},
      {"type": "QV_Mover"},
      {"type": "QV_Mover", "name": "Mover 2"}]})");
  const Result r =
      RunQvhost(dir, {"run", (dir / "names.json").string(), "--out", (dir / "out").string()});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> names;
  for (const std::string& row : Lines(ReadText(dir / "out" / "tracks.csv"))) {
    const std::size_t a = row.find(',', row.find(',') + 1) + 1;
    names.push_back(row.substr(a, row.find(',', a) - a));
  }
  // "\0010": the byte 1, then the digit 0.
  EXPECT_EQ(names, (std::vector<std::string>{"name", "Mover", "\0010", "Mover 3", "Mover 2"}));
}

// A follower in position mode costs up to a million Euler steps per frame
// from 100 s of integration time on: run says so first, naming it; not
// before 100 s, and not in time mode.
TEST(QvhostRun, PositionModeWorkIsAnnouncedBeforeTheRun) {
  const fs::path dir = TestDir();
  auto scene = [](const char* frames, const char* timeBased) {
    return std::string(R"({"frames": )") + frames + R"(, "objects": [
        {"type": "QV_Nurbs", "name": "Path", "params": {"Degree": 3,
          "Control Points": [[0, 0, 0], [100, 0, 0], [200, 100, 0], [300, 100, 0]]}},
        {"type": "QV_Path", "name": "Slow follower", "refs": {"Path": "Path"},
         "params": {"Profile is time based?": )" +
           timeBased + "}}]}";
  };
  struct Case {
    const char* name;
    std::string scene;
    bool noted;
  } cases[] = {
      {"position mode from 100 s", scene("[2400, 2401]", "false"), true},
      {"position mode before 100 s", scene("[0, 10]", "false"), false},
      {"time mode from 100 s", scene("[2400, 2401]", "true"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteText(dir / "scene.json", c.scene);
    const Result r =
        RunQvhost(dir, {"run", (dir / "scene.json").string(), "--out", (dir / "out").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    const bool noted = r.err.find("qvhost: note: \"Slow follower\" integrates in position mode") !=
                       std::string::npos;
    EXPECT_EQ(noted, c.noted) << r.err;
  }
}

// What save writes, run loads: state that is not finite is refused (exit 2,
// the object and the field named, no file), and the loader refuses finite
// input it would turn into infinities, in run and save alike.
TEST(QvhostRun, SaveWritesOnlyWhatRunLoads) {
  const fs::path dir = TestDir();
  struct Case {
    const char* name;
    const char* scene;
    const char* message;
  } cases[] = {
      {"a mover whose offset overflows (its state becomes non-finite)",
       R"({"objects": [{"type": "Object", "name": "B", "position": [1e308, 1e308, 1e308]},
          {"type": "QV_Mover", "name": "M", "refs": {"Position relative to": "B"},
           "params": {"Position relative to/Offset": [1e308, 1e308, 1e308]}}]})",
       "\"M\": params.\"Position relative to/"},
      {"a profile spanning more than double",
       R"({"objects": [{"type": "QV_Path", "curves": {"Speed Profile": [[-1.7e308, 0], [1.7e308, 1]]}}]})",
       "the points are too far apart"},
      {"a camera target beyond double from its position",
       R"({"objects": [{"type": "Camera", "camera": {"position": [-1.7e308, 0, 0], "target": [1.7e308, 0, 0]}}]})",
       "view direction exceeds"},
      {"a planet beyond a trillion metres", R"({"planet": {"radius": 1e300}, "objects": []})",
       "planet.radius"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteText(dir / "scene.json", c.scene);
    const fs::path saved = dir / "saved.json";
    fs::remove(saved);
    const Result s = RunQvhost(dir, {"save", (dir / "scene.json").string(), saved.string()});
    EXPECT_EQ(s.status, 2) << s.err;
    EXPECT_NE(s.err.find(c.message), std::string::npos) << s.err;
    EXPECT_FALSE(fs::exists(saved));
  }
  // And what it does write runs as the original: the examples, every one,
  // and a parameter with several own keys (saved as "stored" keys: as a bare
  // array they read back as a vector's value).
  WriteText(dir / "keys.json", R"({"frames": [0, 47], "objects": [{"type": "QV_Mover",
      "params": {"Position relative to/Offset": {"stored": [[0, [1, 2, 3]], [1, [4, 5, 6]]]}}}]})");
  for (const std::string& example :
       {Example("orbit"), Example("flight"), Example("path_position_mode"), Example("legacy_set1"),
        (dir / "keys.json").string()}) {
    SCOPED_TRACE(example);
    const fs::path saved = dir / ("saved-" + fs::path(example).filename().string());
    ASSERT_EQ(RunQvhost(dir, {"save", example, saved.string()}).status, 0);
    ASSERT_EQ(
        RunQvhost(dir, {"run", example, "--out", (dir / "a").string(), "--frames", "0-47"}).status,
        0);
    ASSERT_EQ(
        RunQvhost(dir, {"run", saved.string(), "--out", (dir / "b").string(), "--frames", "0-47"})
            .status,
        0);
    EXPECT_EQ(ReadText(dir / "a" / "tracks.csv"), ReadText(dir / "b" / "tracks.csv"));
  }
}

}  // namespace

}  // namespace qv::qvhost

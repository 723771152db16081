// SPDX-License-Identifier: Apache-2.0
// qvhost against hostile inputs: saved scenes that must come back, frames that must not depend on
// the ones before, small inputs that must stay cheap, and the files around the output.
//
// Each group is a table of the smallest scenes that showed a fault, run
// through the built program (tests/tools/qvhost_runner.h) in a directory of
// the test's own; the property over the fuzzers' kept inputs walks
// fuzz/corpus and the examples with the same checks as the table before it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "qvhost_runner.h"

namespace qv::qvhost {

namespace fs = std::filesystem;

namespace {

using namespace test;

// The rows of tracks.csv for frame `frame` (the header excluded).
std::vector<std::string> RowsOf(const std::vector<std::string>& lines, int frame) {
  std::vector<std::string> rows;
  const std::string prefix = std::to_string(frame) + ",";
  for (std::size_t i = 1; i < lines.size(); ++i) {
    if (lines[i].rfind(prefix, 0) == 0) rows.push_back(lines[i]);
  }
  return rows;
}

// How the child's standard output is connected.
enum class Stdout { kFile, kFull, kClosedPipe };

// qvhost with `args`, its address space limited to `limitBytes` (0: no
// limit), stdout as `out` says; the streams' text in the result.
Result RunChild(const fs::path& dir, const std::vector<std::string>& args, rlim_t limitBytes = 0,
                Stdout out = Stdout::kFile) {
  const fs::path outPath = dir / "stdout.txt";
  const fs::path errPath = dir / "stderr.txt";
  int pipeFds[2] = {-1, -1};
  if (out == Stdout::kClosedPipe && pipe(pipeFds) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    if (limitBytes > 0) {
      const struct rlimit limit = {limitBytes, limitBytes};
      setrlimit(RLIMIT_AS, &limit);
    }
    int stdoutFd = -1;
    switch (out) {
      case Stdout::kFile:
        stdoutFd = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        break;
      case Stdout::kFull:
        stdoutFd = open("/dev/full", O_WRONLY);
        break;
      case Stdout::kClosedPipe:
        stdoutFd = pipeFds[1];
        close(pipeFds[0]);
        break;
    }
    const int errFd = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int nullFd = open("/dev/null", O_RDONLY);
    dup2(stdoutFd, 1);
    dup2(errFd, 2);
    dup2(nullFd, 0);
    std::vector<std::string> argv = {QVHOST_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> raw;
    raw.reserve(argv.size() + 1);
    for (std::string& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    execv(QVHOST_PATH, raw.data());
    _exit(127);
  }
  if (out == Stdout::kClosedPipe) {
    // No reader: what the child writes to stdout meets a closed pipe.
    close(pipeFds[0]);
    close(pipeFds[1]);
  }
  int raw = 0;
  waitpid(pid, &raw, 0);
  Result r;
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  r.out = out == Stdout::kFile ? ReadText(outPath) : "";
  r.err = ReadText(errPath);
  return r;
}

// The frames a scene file asks for, [first, last].
std::pair<int, int> FramesOf(const fs::path& scene) {
  const nlohmann::json doc = nlohmann::json::parse(ReadText(scene), nullptr, false);
  if (!doc.is_object() || !doc.contains("frames") || !doc["frames"].is_array() ||
      doc["frames"].size() != 2 || !doc["frames"][0].is_number_integer()) {
    return {0, 0};
  }
  return {doc["frames"][0].get<int>(), doc["frames"][1].get<int>()};
}

// save -> load -> save gives the same bytes, and the saved scene runs to the
// rows of the scene it was saved from (tracks.csv alone: values glTF cannot
// hold are not the question here), over at most 24 of its frames. When
// `mustSave`, save must accept the scene; otherwise a refusal ends the check.
void ExpectSavedSceneComesBack(const fs::path& dir, const fs::path& scene, bool mustSave) {
  const fs::path first = dir / "saved.json";
  const fs::path second = dir / "saved-again.json";
  fs::remove(first);
  fs::remove(second);
  const Result saved = RunQvhost(dir, {"save", scene.string(), first.string()});
  if (!mustSave && saved.status != 0) return;
  ASSERT_EQ(saved.status, 0) << saved.err;
  const Result again = RunQvhost(dir, {"save", first.string(), second.string()});
  ASSERT_EQ(again.status, 0) << "what save wrote does not load: " << again.err;
  EXPECT_EQ(ReadText(second), ReadText(first)) << "saving the saved scene changed it";
  const auto [low, high] = FramesOf(first);
  const std::string frames =
      std::to_string(low) + "-" + std::to_string(std::min<long long>(high, low + 23LL));
  std::vector<std::string> rows[2];
  for (int k = 0; k < 2; ++k) {
    const fs::path out = dir / (k == 0 ? "out-original" : "out-saved");
    fs::remove_all(out);
    const Result run = RunQvhost(dir, {"run", (k == 0 ? scene : first).string(), "--frames", frames,
                                       "--outputs", "csv", "--out", out.string()});
    if (k == 0 && run.status != 0) return;  // refused as it is: nothing to compare
    ASSERT_EQ(run.status, 0) << run.err;
    rows[k] = Lines(ReadText(out / "tracks.csv"));
  }
  EXPECT_EQ(rows[1], rows[0]) << "the saved scene runs to other rows";
}

// ---- data that does not come back ------------------------------------------------

// A derived matrix the loader would refuse (a mover's Scale with a 0
// component), products of lengths that overflow or underflow (1e300,
// 1e-300: no longer taken for singular), an inverse beyond double (1e-310),
// a curve whose length overflows squared, the own keys beneath driven
// triples, and cycles whose save -> reload changed their output.
TEST(QvhostHostile, EverySavedSceneLoadsAndRunsAsTheOneSaved) {
  const fs::path dir = TestDir();
  auto scaled = [](const char* scale) {
    return std::string(R"({"frames": [0, 2], "objects": [
      {"type": "Object", "name": "T", "position": [0, 0, 6371000]},
      {"type": "QV_Mover", "name": "M", "refs": {"Object": "T"},
       "params": {"Position relative to/Offset": [10, 0, 6371000], "Scale": )") +
           scale + "}}]}";
  };
  struct Case {
    const char* name;
    std::string scene;
  } cases[] = {
      {"a Scale with a 0 component", scaled("[0, 1, 1]")},
      {"a Scale of 1e200 along one axis", scaled("[1e200, 1, 1]")},
      {"a Scale of 1e300", scaled("[1e300, 1e300, 1e300]")},
      {"a Scale of 1e-300", scaled("[1e-300, 1e-300, 1e-300]")},
      {"a Scale whose inverse overflows", scaled("[1e-310, 1, 1]")},
      {"a curve of 1e160 m", R"({"frames": [0, 0], "objects": [
          {"type": "QV_Nurbs", "name": "Track",
           "params": {"Degree": 1, "Control Points": [[0, 0, 0], [1e160, 0, 0]]}},
          {"type": "QV_Path", "name": "F", "refs": {"Path": "Track"}}]})"},
      {"driven triples with their own keys beneath", ReadText(Example("orbit"))},
      {"a mover driving the camera it points at", R"({"frames": [0, 3], "objects": [
          {"type": "Camera", "name": "C",
           "camera": {"position": [0, 0, 6371100], "view": [1, 0, 0], "up": [0, 0, 1]}},
          {"type": "QV_Mover", "name": "M", "refs": {"Object": "C", "Points to": "C"},
           "params": {"Position relative to/Offset": [10, 0, 6371000],
                      "Points to/Offset": [100, 0, 0]}}]})"},
      {"movers pointing at each other", R"({"frames": [0, 3], "objects": [
          {"type": "QV_Mover", "name": "A", "refs": {"Points to": "B"},
           "params": {"Position relative to/Offset": [0, 0, 6371000]}},
          {"type": "QV_Mover", "name": "B", "refs": {"Points to": "A", "Position relative to": "A"},
           "params": {"Position relative to/Offset": [100, 0, 0]}}]})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteText(dir / "scene.json", c.scene);
    ExpectSavedSceneComesBack(dir, dir / "scene.json", true);
  }
  // Measured, not reported as of length 0.
  WriteText(dir / "scene.json", cases[5].scene);
  const Result r =
      RunQvhost(dir, {"save", (dir / "scene.json").string(), (dir / "curve.json").string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find("length 0"), std::string::npos) << r.err;
}

// The same for every scene the fuzzers keep and every example: what save
// accepts comes back byte for byte and row for row.
TEST(QvhostHostile, EveryKeptFuzzSceneThatSavesComesBack) {
  const fs::path dir = TestDir();
  std::vector<fs::path> scenes;
  for (const char* folder : {"fuzz/corpus/fuzz_scene", "fuzz/corpus/fuzz_run", "examples"}) {
    for (const auto& e : fs::directory_iterator(fs::path(QV_SOURCE_DIR) / folder)) {
      if (e.is_regular_file()) scenes.push_back(e.path());
    }
  }
  std::sort(scenes.begin(), scenes.end());
  ASSERT_GT(scenes.size(), 20u);
  for (const fs::path& scene : scenes) {
    SCOPED_TRACE(scene.string());
    ExpectSavedSceneComesBack(dir, scene, false);
  }
}

// NaN has one spelling in tracks.csv, as documented, whatever its sign.
TEST(QvhostHostile, TracksWriteEveryNanAsNan) {
  const fs::path dir = TestDir();
  // An offset too large for the mover's arithmetic: its axes come out as
  // inf - inf, the processor's NaN with the sign bit set.
  WriteText(dir / "scene.json", R"({"objects": [
      {"type": "QV_Mover", "name": "M",
       "params": {"Position relative to/Offset": [1e300, 1e300, 1e300]}}]})");
  const Result r = RunQvhost(dir, {"run", (dir / "scene.json").string(), "--outputs", "csv",
                                   "--out", (dir / "out").string()});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string csv = ReadText(dir / "out" / "tracks.csv");
  EXPECT_NE(csv.find(",nan"), std::string::npos) << csv;
  EXPECT_EQ(csv.find("-nan"), std::string::npos) << csv;
}

// ---- frames that depend on history ---------------------------------------------------

// Scenes whose frames leaned on the frame before: each frame run alone, and
// each frame of the saved scene, gives the rows of the whole run, and the
// warning names every object on the way round.
TEST(QvhostHostile, EveryFrameIsAFunctionOfItsTimeAlone) {
  const fs::path dir = TestDir();
  struct Case {
    const char* name;
    const char* scene;
    std::vector<std::string> warnings;
  } cases[] = {
      {"a mover driving the camera it points at",
       R"({"frames": [0, 3], "objects": [
          {"type": "Camera", "name": "C",
           "camera": {"position": [0, 0, 6371100], "view": [1, 0, 0], "up": [0, 0, 1]}},
          {"type": "QV_Mover", "name": "M", "refs": {"Object": "C", "Points to": "C"},
           "params": {"Position relative to/Offset": [10, 0, 6371000],
                      "Points to/Offset": [100, 0, 0]}}]})",
       {R"("M" drives "C" through "Object" and refers to it (reference "Points to"))"}},
      {"a mover standing relative to what it drives",
       R"({"frames": [0, 3], "objects": [
          {"type": "Object", "name": "T", "position": [0, 0, 6371000]},
          {"type": "QV_Mover", "name": "M", "refs": {"Object": "T", "Position relative to": "T"},
           "params": {"Position relative to/Offset": [10, 0, 0]}}]})",
       {R"("M" drives "T" through "Object" and refers to it (reference "Position relative to"))"}},
      {"a mover driving the curve of the follower it points at",
       R"({"frames": [0, 4],
        "objects": [
          {"type": "QV_Nurbs", "name": "Track",
           "params": {"Degree": 1, "Control Points": [[0, 0, 0], [1000, 0, 0]]}},
          {"type": "QV_Path", "name": "F", "refs": {"Path": "Track"},
           "params": {"Profile is time based?": true, "Speed Unit": "m/s"},
           "curves": {"Speed Profile": [[0, 100], [10, 100]]}},
          {"type": "QV_Mover", "name": "M", "refs": {"Object": "Track", "Points to": "F"},
           "params": {"Position relative to/Offset": [0, 300, 6371000]}}]})",
       {R"("F" reads "Track", which "M" drives through "Object", but "M" depends on "F" ("M" -> "F"))"}},
      {"a mover driving and aiming at a follower that stands still",
       R"({"frames": [0, 3],
        "objects": [
          {"type": "QV_Nurbs", "name": "Track", "position": [0, 0, 6371000],
           "params": {"Degree": 1, "Control Points": [[0, 0, 0], [1000, 0, 0]]}},
          {"type": "QV_Path", "name": "F", "refs": {"Path": "Track"},
           "params": {"Profile is time based?": true}, "curves": {"Speed Profile": [[0, 0], [1, 0]]}},
          {"type": "QV_Mover", "name": "M", "refs": {"Object": "F", "Points to": "F"},
           "params": {"Position relative to/Offset": [0, 300, 6371000]}}]})",
       {R"("M" drives "F" through "Object" and refers to it (reference "Points to"))"}},
      {"movers pointing at each other",
       R"({"frames": [0, 3], "objects": [
          {"type": "QV_Mover", "name": "A", "refs": {"Points to": "B"},
           "params": {"Position relative to/Offset": [0, 0, 6371000]}},
          {"type": "QV_Mover", "name": "B", "refs": {"Points to": "A", "Position relative to": "A"},
           "params": {"Position relative to/Offset": [100, 0, 0]}}]})",
       {R"(references form a cycle ("A" -> "B" -> "A") among "A", "B")"}},
      {"a mover referring to itself",
       R"({"frames": [0, 3], "objects": [
          {"type": "QV_Mover", "name": "A", "refs": {"Position relative to": "A"},
           "params": {"Position relative to/Offset": [0, 10, 100]}}]})",
       {R"("A" refers to itself (reference "Position relative to"))"}},
      {"an animated Scale, which its mover follows",
       R"({"frames": [0, 8], "objects": [
          {"type": "QV_Mover", "name": "M",
           "params": {"Position relative to/Offset": [0, 0, 6371000],
                      "Scale": {"stored": [[0, [1, 1, 1]], [0.3, [2.7, 1.3, 5.1]]]}}}]})",
       {}},
      {"two movers driving one object",
       R"({"frames": [0, 3], "objects": [
          {"type": "Object", "name": "T"},
          {"type": "QV_Mover", "name": "M1", "refs": {"Object": "T"},
           "params": {"Position relative to/Offset": [10, 0, 6371000]}},
          {"type": "QV_Mover", "name": "M2", "refs": {"Object": "T"},
           "params": {"Position relative to/Offset": [20, 0, 6371000]}}]})",
       {R"("T" (objects[0]): driven through "Object" by "M1" and "M2")",
        R"(the one evaluated last ("M2"))"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteText(dir / "scene.json", c.scene);
    const fs::path whole = dir / "whole";
    fs::remove_all(whole);
    const Result r = RunQvhost(
        dir, {"run", (dir / "scene.json").string(), "--outputs", "csv", "--out", whole.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const std::string& w : c.warnings) EXPECT_NE(r.err.find(w), std::string::npos) << r.err;
    const std::vector<std::string> lines = Lines(ReadText(whole / "tracks.csv"));
    const auto [first, last] = FramesOf(dir / "scene.json");
    // Each frame alone, from the last back, so that no order of frames is
    // favoured.
    for (int frame = last; frame >= first; --frame) {
      SCOPED_TRACE(frame);
      const fs::path part = dir / "part";
      fs::remove_all(part);
      ASSERT_EQ(RunQvhost(dir, {"run", (dir / "scene.json").string(), "--frames",
                                std::to_string(frame), "--outputs", "csv", "--out", part.string()})
                    .status,
                0);
      const std::vector<std::string> alone = Lines(ReadText(part / "tracks.csv"));
      EXPECT_EQ(RowsOf(alone, frame), RowsOf(lines, frame));
    }
    ExpectSavedSceneComesBack(dir, dir / "scene.json", true);
  }
}

// ---- small inputs, large costs -----------------------------------------------------------

// What is not a scene file of a bounded size is refused before it is read
// whole, with the path and the reason, status 2; a limit given on the
// command line lets a larger file in. Deep nesting is refused at the limit
// under an address-space limit far below what the old checks took for it.
TEST(QvhostHostile, UnboundedOrDeepInputIsRefusedCheaply) {
  const fs::path dir = TestDir();
  mkfifo((dir / "fifo").c_str(), 0644);
  fs::create_directory(dir / "a directory");
  WriteText(dir / "deep.json", std::string(30000, '[') + std::string(30000, ']'));
  WriteText(dir / "deeper.json", std::string(1000000, '{'));
  std::string big = ReadText(Example("orbit"));
  big += std::string(8000, ' ');
  WriteText(dir / "big.json", big);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    const char* message;
  } cases[] = {
      {"/dev/zero", {"run", "/dev/zero"}, 2, "is a character device"},
      {"a FIFO", {"run", (dir / "fifo").string()}, 2, "is a FIFO"},
      {"a directory", {"save", (dir / "a directory").string(), "x.json"}, 2, "is a directory"},
      {"nested 30,000 deep",
       {"run", (dir / "deep.json").string()},
       2,
       "nest deeper than 100 levels at line 1, column 101"},
      {"nested a million deep", {"run", (dir / "deeper.json").string()}, 2, "nest deeper"},
      {"larger than --max-scene-size",
       {"--max-scene-size", "4K", "run", (dir / "big.json").string()},
       2,
       "larger than 4096 bytes"},
      {"a size that is no size",
       {"--max-scene-size", "4Q", "run", "x.json"},
       2,
       "--max-scene-size 4Q"},
      {"a larger limit",
       {"--max-scene-size", "1M", "save", (dir / "big.json").string(),
        (dir / "saved.json").string()},
       0,
       ""},
  };
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer's shadow memory does not fit under an address-space
  // limit: the cases run unlimited.
  constexpr rlim_t kLimit = 0;
#else
  constexpr rlim_t kLimit = rlim_t{512} << 20;
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result r = RunChild(dir, c.args, kLimit);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
}

// Under a memory limit every run ends as done or as out of memory (status
// 3, "qvhost: out of memory"), never an abort or bad input, and the old
// set stays whole with nothing left beside it.
TEST(QvhostHostile, OutOfMemoryIsToldAsItselfAndKeepsTheOldSet) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer's shadow memory does not fit under an address-space limit";
#else
  const fs::path dir = TestDir();
  // Memory that grows with the objects: two thousand movers, each driving a
  // camera.
  std::string objects;
  for (int i = 0; i < 2000; ++i) {
    const std::string n = std::to_string(i);
    if (i > 0) objects += ",";
    objects.append(R"({"type": "Camera", "name": "C)").append(n);
    objects.append(R"("}, {"type": "QV_Mover", "name": "M)").append(n);
    objects.append(R"(", "refs": {"Object": "C)").append(n);
    objects.append(R"("}, "params": {"Position relative to/Long / Lat / Height": {"keys": [[0, [)");
    objects.append(n).append(R"(, 10, 500]], [10, [)").append(n).append(R"(, 11, 500]]]}}})");
  }
  WriteText(dir / "scene.json", R"({"frames": [0, 20], "objects": [)" + objects + "]}");
  const fs::path out = dir / "out";
  ASSERT_EQ(RunQvhost(dir, {"run", Example("legacy_set1"), "--out", out.string()}).status, 0);
  const std::string old = ReadText(out / "tracks.csv");
  const std::set<std::string> beside = Names(dir);
  std::set<int> statuses;
  for (rlim_t megabytes = 16; megabytes <= 160; megabytes += 4) {
    SCOPED_TRACE(megabytes);
    const Result r = RunChild(
        dir, {"run", (dir / "scene.json").string(), "--outputs", "csv", "--out", out.string()},
        megabytes << 20);
    statuses.insert(r.status);
    ASSERT_TRUE(r.status == 0 || r.status == 3) << r.status << " " << r.err;
    if (r.status == 3) {
      EXPECT_EQ(r.err, "qvhost: out of memory\n") << "a message before it, or another";
      EXPECT_EQ(ReadText(out / "tracks.csv"), old);
    }
    EXPECT_EQ(Names(dir), beside) << "left beside --out";
    if (r.status == 0) break;
  }
  // The limits reached both ends: memory ran out, and then it did not.
  EXPECT_EQ(statuses, (std::set<int>{0, 3}));
#endif
}

// ---- files around the output ---------------------------------------------------------------

// A run removes only what a qvhost made: the user's own files and
// directories named like its temporaries, and an earlier version's, stay.
TEST(QvhostHostile, CleanupRemovesOnlyWhatQvhostMade) {
  const fs::path dir = TestDir();
  const fs::path out = dir / "out";
  fs::create_directory(dir / ".qvhost-tmp.Mine01");
  WriteText(dir / ".qvhost-tmp.Mine01" / "tracks.csv", "my own");
  WriteText(dir / ".qvhost-tmp.Mine02", "a file of mine");
  fs::create_directory(dir / ".out.qvhost-tmp.Mine03");
  WriteText(dir / ".out.qvhost-tmp.Mine04", "another of mine");
  // What a killed qvhost leaves: marked, its lock free.
  fs::create_directory(dir / ".qvhost-tmp.Killed");
  WriteText(dir / ".qvhost-tmp.Killed" / ".qvhost-temporary", "qvhost");
  WriteText(dir / ".qvhost-tmp.Killed" / "tracks.csv", "rows");
  const Result r = RunQvhost(dir, {"run", Example("legacy_set1"), "--out", out.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Names(dir), (std::set<std::string>{"out", ".qvhost-tmp.Mine01", ".qvhost-tmp.Mine02",
                                               ".out.qvhost-tmp.Mine03", ".out.qvhost-tmp.Mine04",
                                               "stdout.txt", "stderr.txt"}));
  EXPECT_EQ(ReadText(dir / ".qvhost-tmp.Mine01" / "tracks.csv"), "my own");
  EXPECT_EQ(Names(out), (std::set<std::string>{"tracks.csv", "scene.gltf", "scene.bin",
                                               "scene.czml", "tour.kml"}));
}

// Names up to NAME_MAX are outputs like any other: the temporary's name
// does not grow with them.
TEST(QvhostHostile, OutputNamesOfAnyLengthTheFileSystemTakes) {
  const fs::path dir = TestDir();
  for (const std::size_t length : {std::size_t{236}, std::size_t{237}, std::size_t{255}}) {
    SCOPED_TRACE(length);
    const std::string name(length, 'n');
    const Result run =
        RunQvhost(dir, {"run", Example("legacy_set1"), "--out", (dir / name).string()});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(fs::exists(dir / name / "tracks.csv"));
    fs::remove_all(dir / name);
    const Result save = RunQvhost(dir, {"save", Example("legacy_set1"), (dir / name).string()});
    EXPECT_EQ(save.status, 0) << save.err;
    EXPECT_TRUE(fs::is_regular_file(dir / name));
    fs::remove(dir / name);
  }
}

// The parent of --out swapped for another while the run goes on, then a
// signal or a failed swap: no temporary is left in either directory.
TEST(QvhostHostile, NoDebrisAfterTheParentIsSwappedMidRun) {
  const fs::path dir = TestDir();
  WriteText(dir / "long.json", R"({"frames": [0, 1000000], "objects": [
      {"type": "Camera", "name": "Cam", "camera": {"fov": 40}},
      {"type": "QV_Mover", "name": "Mover", "refs": {"Object": "Cam"},
       "params": {"Position relative to/Long / Lat / Height": [0, 45, 500]}}]})");
  struct Case {
    const char* name;
    int signal;  // 0: none; the swap then fails on a file planted as --out
    int status;
  } cases[] = {{"SIGHUP", SIGHUP, 129}, {"SIGTERM", SIGTERM, 143}, {"a failed swap", 0, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path parent = dir / "parent";
    const fs::path moved = dir / "moved";
    fs::remove_all(parent);
    fs::remove_all(moved);
    fs::create_directory(parent);
    const pid_t pid = fork();
    if (pid == 0) {
      const int log = open((dir / "long.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(log, 1);
      dup2(log, 2);
      execl(QVHOST_PATH, QVHOST_PATH, "run", (dir / "long.json").c_str(), "--outputs", "csv",
            "--out", (parent / "out").c_str(), nullptr);
      _exit(127);
    }
    ASSERT_GT(pid, 0);
    // Wait for the set's directory with its tracks.csv begun (the run then
    // writes frames for seconds), then swap the parent: swapped before the
    // file is made, the run fails to make it (status 1) before the signal.
    bool begun = false;
    for (int i = 0; i < 3000 && !begun; ++i) {
      for (const auto& e : fs::directory_iterator(parent)) {
        begun = begun || (e.path().filename().string().rfind(".qvhost-tmp.", 0) == 0 &&
                          fs::exists(e.path() / "tracks.csv"));
      }
      if (!begun) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(begun) << ReadText(dir / "long.log");
    fs::rename(parent, moved);
    fs::create_directory(parent);
    if (c.signal != 0) {
      kill(pid, c.signal);
    } else {
      WriteText(moved / "out", "a file where the set goes");
    }
    int raw = 0;
    waitpid(pid, &raw, 0);
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), c.status) << ReadText(dir / "long.log");
    EXPECT_TRUE(fs::is_empty(parent));
    const std::set<std::string> left = Names(moved);
    EXPECT_TRUE(left.empty() || left == std::set<std::string>{"out"}) << *left.begin();
  }
}

// Standard output that cannot take the summary (a full device, a pipe
// with no reader) is one failure: status 1 and a message, the set in place.
TEST(QvhostHostile, AFailedWriteToStdoutIsOneDocumentedFailure) {
  const fs::path dir = TestDir();
  struct Case {
    const char* name;
    Stdout out;
  } cases[] = {{"/dev/full", Stdout::kFull}, {"a closed pipe", Stdout::kClosedPipe}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir / "out");
    const Result r =
        RunChild(dir, {"run", Example("legacy_set1"), "--out", (dir / "out").string()}, 0, c.out);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("qvhost: cannot write to standard output"), std::string::npos) << r.err;
    EXPECT_FALSE(ReadText(dir / "out" / "tracks.csv").empty());
  }
}

// What save and render replace is a regular file: a FIFO (as /dev/null
// would be, for root) or a directory given as OUT is refused and stays.
TEST(QvhostHostile, OnlyRegularFilesAreReplaced) {
  const fs::path dir = TestDir();
  mkfifo((dir / "fifo").c_str(), 0644);
  fs::create_directory(dir / "a directory");
  for (const char* name : {"fifo", "a directory"}) {
    SCOPED_TRACE(name);
    const Result r = RunQvhost(dir, {"save", Example("legacy_set1"), (dir / name).string()});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("qvhost replaces regular files only"), std::string::npos) << r.err;
  }
  EXPECT_TRUE(fs::is_fifo(dir / "fifo"));
  EXPECT_TRUE(fs::is_directory(dir / "a directory"));
}

// An empty name is a usage error, never the default.
TEST(QvhostHostile, EmptyNamesAreUsageErrors) {
  const fs::path dir = TestDir();
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {"run --out \"\"", {"run", Example("legacy_set1"), "--out", ""}, "--out \"\""},
      {"watch -o \"\"", {"watch", Example("legacy_set1"), "-o", ""}, "--out \"\""},
      {"save SCENE \"\"", {"save", Example("legacy_set1"), ""}, "the file to write is missing"},
      {"render ... -o \"\"",
       {"render", Example("legacy_set1"), "--frame", "0", "-o", ""},
       "the file to write is missing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result r = RunQvhost(dir, c.args);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
}

}  // namespace

}  // namespace qv::qvhost

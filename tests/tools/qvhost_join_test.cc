// SPDX-License-Identifier: Apache-2.0
// qvhost run over parts and qvhost join: the joined set is the whole run's byte for byte, a part
// is the whole restricted to its frames, and parts that are not one whole are refused with
// nothing written.
//
// Every test runs the built program in a directory of its own
// (tests/tools/qvhost_runner.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "qvhost_runner.h"

namespace qv::qvhost {

namespace fs = std::filesystem;

namespace {

using namespace test;
using nlohmann::json;

// Every file of a set by name, with its bytes.
std::map<std::string, std::string> Contents(const fs::path& dir) {
  std::map<std::string, std::string> files;
  if (!fs::exists(dir)) return files;
  for (const auto& e : fs::directory_iterator(dir)) {
    files[e.path().filename().string()] = ReadText(e.path());
  }
  return files;
}

// The names of `files` whose bytes differ from `expected`'s, or that one
// of the two lacks.
std::vector<std::string> Differences(const std::map<std::string, std::string>& expected,
                                     const std::map<std::string, std::string>& files) {
  std::vector<std::string> names;
  for (const auto& [name, bytes] : expected) {
    const auto it = files.find(name);
    if (it == files.end() || it->second != bytes) names.push_back(name);
  }
  for (const auto& [name, bytes] : files) {
    if (expected.count(name) == 0) names.push_back(name);
  }
  return names;
}

// A camera driven round a point twice in four seconds, and a mover whose
// scale (keyed) overflows its pivot from frame 10 to frame 53: its
// transform is not finite there, so the glTF repeats its last finite
// sample, which parts starting inside that span do not hold.
const char* const kWildScene = R"({"frames": [0, 95], "objects": [
  {"type": "Camera", "name": "Cam", "camera": {"fov": 40}},
  {"type": "QV_Mover", "name": "Mover", "refs": {"Object": "Cam"}, "params": {
    "Position relative to/Long / Lat / Height": {"keys": [[0, [0, 45, 500]], [4, [720, 45, 500]]]},
    "Points to/Long / Lat / Height": [10, 45, 0], "Is Primary Direction?": false}},
  {"type": "QV_Mover", "name": "Wild", "params": {
    "Position relative to/Long / Lat / Height": {"keys": [[0, [0, 45, 500]], [4, [720, 45, 500]]]},
    "Pivot": [10000000000, 0, 0],
    "Scale": {"keys": [[0, [1, 1, 1]], [0.4, [1, 1, 1]], [0.41, [1e300, 1e300, 1e300]],
                       [2.2, [1e300, 1e300, 1e300]], [2.21, [2, 2, 2]]]}}}]})";

json ReadJson(const fs::path& path) { return json::parse(ReadText(path)); }

// The four floats of `object`'s rotation at `frame` of a set's glTF.
std::vector<float> RotationAt(const fs::path& set, const std::string& object, int frame) {
  const json gltf = ReadJson(set / "scene.gltf");
  const std::string bin = ReadText(set / "scene.bin");
  const int first = gltf["scenes"][0]["extras"]["firstFrame"];
  int node = -1;
  for (std::size_t n = 0; n < gltf["nodes"].size(); ++n) {
    if (gltf["nodes"][n]["name"] == object) node = static_cast<int>(n);
  }
  for (const json& channel : gltf["animations"][0]["channels"]) {
    if (channel["target"]["node"] != node || channel["target"]["path"] != "rotation") continue;
    const json& sampler = gltf["animations"][0]["samplers"][channel["sampler"].get<int>()];
    const json& accessor = gltf["accessors"][sampler["output"].get<int>()];
    const json& view = gltf["bufferViews"][accessor["bufferView"].get<int>()];
    std::vector<float> q(4);
    const std::size_t at = view["byteOffset"].get<std::size_t>() +
                           std::size_t{16} * static_cast<std::size_t>(frame - first);
    std::memcpy(q.data(), bin.data() + at, 16);
    return q;
  }
  return {};
}

struct Split {
  const char* name;
  std::string scene;                     // a path
  std::vector<std::string> ranges = {};  // --frames of each part; empty: --part i/parts
  int parts = 0;
  std::vector<std::string> extra = {};
};

// Runs the whole and the parts (into whole/ and part-1 ...), returns the parts' directories.
std::vector<std::string> RunSplit(const fs::path& dir, const Split& s) {
  std::vector<std::string> args = {"run", s.scene, "--out", (dir / "whole").string()};
  args.insert(args.end(), s.extra.begin(), s.extra.end());
  const Result whole = RunQvhost(dir, args);
  EXPECT_EQ(whole.status, 0) << whole.err;
  std::vector<std::string> parts;
  const int count = s.ranges.empty() ? s.parts : static_cast<int>(s.ranges.size());
  for (int i = 1; i <= count; ++i) {
    const fs::path part = dir / ("part-" + std::to_string(i));
    args = {"run", s.scene, "--out", part.string()};
    if (s.ranges.empty()) {
      args.insert(args.end(), {"--part", std::to_string(i) + "/" + std::to_string(count)});
    } else {
      args.insert(args.end(), {"--frames", s.ranges[static_cast<std::size_t>(i - 1)]});
    }
    args.insert(args.end(), s.extra.begin(), s.extra.end());
    const Result r = RunQvhost(dir, args);
    EXPECT_EQ(r.status, 0) << r.err;
    parts.push_back(part.string());
  }
  return parts;
}

// Parts in any order join into the whole run's set: tracks.csv, the glTF
// pair and the previews, no part.json; the parts themselves stay.
TEST(QvhostJoin, JoinedPartsAreTheWholeRunByteForByte) {
  const fs::path root = TestDir();
  WriteText(root / "wild.json", kWildScene);
  const Split cases[] = {
      {.name = "orbit, 4 parts, previews in two of them",
       .scene = Example("orbit"),
       .parts = 4,
       .extra = {"--preview", "first,720,last", "--size", "64x36"}},
      {.name = "flight, 3 parts (its curve's mesh from the last)",
       .scene = Example("flight"),
       .parts = 3},
      {.name = "position mode, 5 parts", .scene = Example("path_position_mode"), .parts = 5},
      {.name = "legacy parameters, 2 parts", .scene = Example("legacy_set1"), .parts = 2},
      {.name = "non-finite samples across the parts' edges, a part of nothing else",
       .scene = (root / "wild.json").string(),
       .ranges = {"0-14", "15-20", "21-60", "61-61", "62-95"}},
  };
  for (const Split& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = root / std::to_string(&c - cases);
    fs::create_directories(dir);
    std::vector<std::string> parts = RunSplit(dir, c);
    const std::string second = parts[1];
    const auto before = Contents(second);
    // Given out of order: join orders them.
    std::reverse(parts.begin(), parts.end());
    std::rotate(parts.begin(), parts.begin() + 1, parts.end());
    std::vector<std::string> args = {"join"};
    args.insert(args.end(), parts.begin(), parts.end());
    args.insert(args.end(), {"--out", (dir / "joined").string()});
    const Result r = RunQvhost(dir, args);
    ASSERT_EQ(r.status, 0) << r.err;
    const auto whole = Contents(dir / "whole");
    EXPECT_EQ(whole.count("part.json"), 0u);
    EXPECT_EQ(Differences(whole, Contents(dir / "joined")), std::vector<std::string>{});
    EXPECT_EQ(Differences(before, Contents(second)), std::vector<std::string>{});
  }

  // What the joins above had to put right, so that they show it works:
  // the orbit's parts start their rotations' chains on the other side of
  // the whole's, and the wild scene's parts begin inside its non-finite span.
  const fs::path orbit = root / "0";
  int negated = 0;
  for (int p = 2; p <= 4; ++p) {
    const fs::path part = orbit / ("part-" + std::to_string(p));
    const int first = ReadJson(part / "part.json")["frames"][0];
    const std::vector<float> mine = RotationAt(part, "Orbit camera", first);
    const std::vector<float> whole = RotationAt(orbit / "whole", "Orbit camera", first);
    ASSERT_EQ(mine.size(), 4u);
    ASSERT_EQ(whole.size(), 4u);
    if (mine[0] == -whole[0] && mine[3] == -whole[3]) ++negated;
  }
  EXPECT_GT(negated, 0);
  const json wild = ReadJson(root / "4" / "part-2" / "part.json")["outputs"]["scene.gltf"];
  EXPECT_EQ(wild["objects"][2]["leadingRepeats"], 6);  // all of frames 15-20
  EXPECT_FALSE(wild["objects"][2]["scaleUsed"]);       // while the whole keeps a scale
}

// A part's files are the whole run's restricted to its frames: the CSV's
// rows, and a glTF (passing the validator) with the whole's origin and
// times; its part.json says what it is of.
TEST(QvhostJoin, APartIsTheWholeRestrictedToItsFrames) {
  const fs::path dir = TestDir();
  ASSERT_EQ(RunQvhost(dir, {"run", Example("orbit"), "--out", (dir / "whole").string()}).status, 0);
  const Result r =
      RunQvhost(dir, {"run", Example("orbit"), "--part", "3/4", "--out", (dir / "part").string(),
                      "--preview", "first,1000", "--size", "32x18"});
  ASSERT_EQ(r.status, 0) << r.err;

  const std::vector<std::string> whole = Lines(ReadText(dir / "whole" / "tracks.csv"));
  const std::vector<std::string> part = Lines(ReadText(dir / "part" / "tracks.csv"));
  ASSERT_EQ(part.size(), 1u + 360 * 4);
  EXPECT_EQ(part[0], whole[0]);
  EXPECT_TRUE(std::equal(part.begin() + 1, part.end(), whole.begin() + (1 + 720 * 4)));

  const json a = ReadJson(dir / "whole" / "scene.gltf");
  const json b = ReadJson(dir / "part" / "scene.gltf");
  EXPECT_EQ(b["scenes"][0]["extras"]["planetFrame"], a["scenes"][0]["extras"]["planetFrame"]);
  EXPECT_EQ(b["scenes"][0]["extras"]["startSeconds"], a["scenes"][0]["extras"]["startSeconds"]);
  EXPECT_EQ(b["scenes"][0]["extras"]["firstFrame"], 720);
  EXPECT_EQ(b["scenes"][0]["extras"]["lastFrame"], 1079);
  EXPECT_EQ(b["accessors"][0]["min"][0], 30.0);  // frame 720 at 24 frames/s
  EXPECT_EQ(b["accessors"][0]["max"][0], 1079 / 24.0f);

  const fs::path modules = fs::path(QV_BINARY_DIR) / "node_modules";
  const std::string validate =
      "node " + ShellQuoted(std::string(QV_SOURCE_DIR) + "/tools/qvhost/export/validate_gltf.mjs") +
      " " + ShellQuoted(modules.string()) + " " +
      ShellQuoted((dir / "part" / "scene.gltf").string()) + " >" +
      ShellQuoted((dir / "validator.txt").string()) + " 2>&1";
  EXPECT_EQ(std::system(validate.c_str()), 0) << ReadText(dir / "validator.txt");

  const json manifest = ReadJson(dir / "part" / "part.json");
  EXPECT_EQ(manifest["frames"], json::array({720, 1079}));
  EXPECT_EQ(manifest["scene"]["frames"], json::array({0, 1439}));
  EXPECT_EQ(manifest["scene"]["sha256"].get<std::string>().size(), 64u);
  // "first" is the scene's frame 0, in another part; 1000 is this one's.
  EXPECT_EQ(manifest["options"]["previews"], json::parse("[[0, 0, 1], [1000, 1000, 1]]"));
  EXPECT_EQ(manifest["outputs"]["previews"]["frames"], json::array({1000}));
  EXPECT_TRUE(fs::exists(dir / "part" / "preview_1000.png"));
  EXPECT_FALSE(fs::exists(dir / "part" / "preview_0000.png"));
  for (const auto& [name, bytes] : manifest["files"].items()) {
    EXPECT_EQ(fs::file_size(dir / "part" / name), bytes.get<std::uintmax_t>()) << name;
  }
}

// plan's lines are the ranges run --part runs: even, in order, covering
// the scene once.
TEST(QvhostJoin, PlanListsWhatRunPartRuns) {
  const fs::path dir = TestDir();
  const Result plan = RunQvhost(dir, {"plan", Example("orbit"), "--parts", "7"});
  ASSERT_EQ(plan.status, 0) << plan.err;
  const std::vector<std::string> lines = Lines(plan.out);
  ASSERT_EQ(lines.size(), 7u);
  // 1440 = 7 x 205 + 5: the first five parts hold 206 frames.
  EXPECT_EQ(lines[0], "0-205");
  EXPECT_EQ(lines[5], "1030-1234");
  EXPECT_EQ(lines[6], "1235-1439");
  const Result part = RunQvhost(dir, {"run", Example("orbit"), "--part", "6/7", "--out",
                                      (dir / "out").string(), "--progress", "none"});
  ASSERT_EQ(part.status, 0) << part.err;
  EXPECT_NE(part.out.find("frames 1030-1234,"), std::string::npos) << part.out;
}

// Parts that are not one whole, or not as their run wrote them: status 2,
// a message naming the part and what is wrong (the frames missing or
// doubled), and nothing written: --out keeps its earlier set and nothing
// is left beside it.
TEST(QvhostJoin, PartsThatAreNotOneWholeAreRefusedAndNothingIsWritten) {
  const fs::path dir = TestDir();
  const fs::path base = dir / "base";
  fs::create_directories(base);
  const std::vector<std::string> parts =
      RunSplit(base, {.name = "orbit", .scene = Example("orbit"), .parts = 4});
  std::string edited = ReadText(Example("orbit"));
  edited.replace(edited.find("\"comment\": \"A camera"), 20, "\"comment\": \"The camera");
  WriteText(base / "edited.json", edited);
  ASSERT_EQ(RunQvhost(base, {"run", (base / "edited.json").string(), "--part", "2/4", "--out",
                             (base / "edited").string()})
                .status,
            0);
  ASSERT_EQ(RunQvhost(base, {"run", Example("orbit"), "--part", "2/4", "--size", "32x18", "--out",
                             (base / "small").string()})
                .status,
            0);
  ASSERT_EQ(RunQvhost(base, {"run", Example("orbit"), "--frames", "700-800", "--out",
                             (base / "overlap").string()})
                .status,
            0);

  auto setJson = [](const fs::path& file, const std::function<void(json&)>& change) {
    json j = ReadJson(file);
    change(j);
    WriteText(file, j.dump(1));
  };
  auto cut = [](const fs::path& file) { fs::resize_file(file, fs::file_size(file) - 100); };
  struct Case {
    const char* name;
    std::vector<std::string> dirs;  // under the case's copy of base/
    std::function<void(const fs::path&)> change;
    const char* message;
    std::string out = "out";
  } cases[] = {
      {"a missing part",
       {"part-1", "part-2", "part-4"},
       {},
       "frames 720-1079 are in no part given"},
      {"the last part missing",
       {"part-1", "part-2", "part-3"},
       {},
       "frames 1080-1439 are in no part given"},
      {"overlapping parts",
       {"part-1", "part-2", "overlap", "part-3", "part-4"},
       {},
       "frames 700-719 are in both"},
      {"a part of another scene",
       {"part-1", "edited", "part-3", "part-4"},
       {},
       "is of another scene than"},
      {"a part of another qvhost",
       {"part-1", "part-2", "part-3", "part-4"},
       [&](const fs::path& d) {
         setJson(d / "part-3" / "part.json", [](json& j) { j["qvhost"] = "9.9.9"; });
       },
       "was run by qvhost 9.9.9, not"},
      {"a part of another module version",
       {"part-1", "part-2", "part-3", "part-4"},
       [&](const fs::path& d) {
         setJson(d / "part-4" / "part.json",
                 [](json& j) { j["modules"][1]["version"] = "v3.0.1"; });
       },
       "was run with other modules"},
      {"a part run with other options",
       {"part-1", "small", "part-3", "part-4"},
       {},
       "was run with other options (size [32,18])"},
      {"tracks.csv cut short",
       {"part-1", "part-2", "part-3", "part-4"},
       [&](const fs::path& d) { cut(d / "part-2" / "tracks.csv"); },
       "bytes, where the run wrote"},
      {"scene.bin cut short",
       {"part-1", "part-2", "part-3", "part-4"},
       [&](const fs::path& d) { cut(d / "part-4" / "scene.bin"); },
       "cut short or changed since"},
      {"a part's file a link to another's",
       {"part-1", "part-2", "part-3", "part-4"},
       [](const fs::path& d) {
         fs::remove(d / "part-2" / "tracks.csv");
         fs::create_symlink(d / "part-1" / "tracks.csv", d / "part-2" / "tracks.csv");
       },
       "a symbolic link, not a file qvhost wrote"},
      {"a part given twice through a link",
       {"part-1", "part-2", "part-3", "part-4", "again"},
       [](const fs::path& d) { fs::create_directory_symlink(d / "part-3", d / "again"); },
       "are one directory, given twice"},
      {"the output directory one of the parts",
       {"part-1", "part-2", "part-3", "part-4"},
       {},
       "which the joined set would replace",
       "part-4"},
      {"a whole run given as a part",
       {"part-1", "part-2", "part-3", "part-4", "whole"},
       {},
       "no part.json, so not a part of a split run"},
      {"a part.json that is not JSON",
       {"part-1", "part-2", "part-3", "part-4"},
       [](const fs::path& d) { WriteText(d / "part-1" / "part.json", "{\"qvhostPart\": 1,"); },
       "not JSON"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path d = dir / std::to_string(&c - cases);
    fs::copy(base, d, fs::copy_options::recursive);
    if (c.change) c.change(d);
    // An earlier set in --out, which a refused join leaves as it was.
    const fs::path out = d / c.out;
    if (c.out == "out") fs::copy(d / "whole", out);
    const auto earlier = Contents(out);
    std::vector<std::string> args = {"join"};
    for (const std::string& part : c.dirs) args.push_back((d / part).string());
    args.insert(args.end(), {"--out", out.string()});
    const Result r = RunQvhost(d, args);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(Differences(earlier, Contents(out)), std::vector<std::string>{});
    for (const auto& e : fs::directory_iterator(d)) {
      EXPECT_EQ(e.path().filename().string().find(".qvhost-tmp."), std::string::npos) << e.path();
    }
  }
}

}  // namespace

}  // namespace qv::qvhost

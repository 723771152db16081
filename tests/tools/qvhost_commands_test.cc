// SPDX-License-Identifier: Apache-2.0
// The commands as a front end other than the command line calls them: results with their
// messages and statuses, the listener's messages, progress and stops, a throwing listener, the
// view words and the position-mode note.
//
// Loads the modules from the build's plug-in directory (QV_PLUGIN_DIR) and
// writes under <build>/test-output/qvhost_commands, a directory per test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/mojo/camera.h"
#include "host/mojo/plugin_registry.h"
#include "tools/qvhost/commands/commands.h"
#include "tools/qvhost/commands/follower_work.h"
#include "tools/qvhost/commands/view_options.h"
#include "tools/qvhost/scene/scene.h"
#include "tools/qvhost/scene/scene_loader.h"

namespace qv::qvhost::commands {

namespace {

namespace fs = std::filesystem;

fs::path TestDir() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  fs::path dir = fs::path(QV_BINARY_DIR) / "test-output" / "qvhost_commands" /
                 (std::string(info->test_suite_name()) + "." + info->name());
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

void WriteText(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A directory's names and contents.
std::vector<std::pair<std::string, std::string>> Contents(const fs::path& dir) {
  std::vector<std::pair<std::string, std::string>> files;
  for (const auto& e : fs::directory_iterator(dir)) {
    files.emplace_back(e.path().filename().string(), ReadText(e.path()));
  }
  std::sort(files.begin(), files.end());
  return files;
}

// A mover over frames 0..10 and a follower in position mode whose
// integration reaches 100 s by frame 10 (its time offset), on a curve.
constexpr const char* kScene = R"({"frames": [0, 10], "objects": [
    {"type": "QV_Mover", "name": "Mover"},
    {"type": "QV_Nurbs", "name": "Path", "params": {"Degree": 3,
      "Control Points": [[0, 0, 0], [100, 0, 0], [200, 100, 0], [300, 100, 0]]}},
    {"type": "QV_Path", "name": "Follower", "refs": {"Path": "Path"},
     "params": {"Time Offset": 100}}]})";

// Records what a command tells; stops the run after frame `stopAfter`
// (counted in steps) with `stopStatus`, or throws there.
struct Recorder : Listener {
  std::vector<Message> messages;
  std::int64_t total = -1;
  std::vector<std::int64_t> done;
  int outputSetsBegun = 0;
  std::int64_t stopAfter = -1;
  int stopStatus = 0;
  bool throwInstead = false;

  void OnMessage(const Message& m) override { messages.push_back(m); }
  void OnProgressBegin(std::int64_t steps) override { total = steps; }
  void OnProgress(std::int64_t steps) override {
    done.push_back(steps);
    if (throwInstead && steps == stopAfter) throw std::runtime_error("the listener gave up");
  }
  void OnOutputSetBegins() override { ++outputSetsBegun; }
  int StopStatus() override {
    return stopAfter >= 0 && !done.empty() && done.back() >= stopAfter ? stopStatus : 0;
  }
};

// Options as a front end fills them: the build's modules, the rest given.
RunOptions RunOf(const fs::path& scene, const fs::path& out, const std::string& frames = {}) {
  RunOptions o;
  o.pluginPath = QV_PLUGIN_DIR;
  o.scenePath = scene.string();
  o.outDir = out.string();
  o.frames = frames;
  return o;
}

RenderOptions RenderOf(const std::string& scene, const char* frame, const fs::path& out,
                       const char* size = "640x360") {
  RenderOptions o;
  o.pluginPath = QV_PLUGIN_DIR;
  o.scenePath = scene;
  o.frame = frame;
  o.outFile = out.string();
  o.view.size = size;
  return o;
}

SaveOptions SaveOf(const std::string& scene, const fs::path& out) {
  SaveOptions o;
  o.pluginPath = QV_PLUGIN_DIR;
  o.scenePath = scene;
  o.outFile = out.string();
  return o;
}

InfoOptions InfoOf(const char* typeName) {
  InfoOptions o;
  o.pluginPath = QV_PLUGIN_DIR;
  o.typeName = typeName;
  return o;
}

ViewOptions ViewOf(const char* size, const char* cameraName = "", bool overview = false) {
  ViewOptions o;
  o.size = size;
  o.cameraName = cameraName;
  o.overview = overview;
  return o;
}

std::vector<Message> WithoutDetails(const std::vector<Message>& messages) {
  std::vector<Message> kept;
  for (const Message& m : messages) {
    if (m.kind != MessageKind::kDetail) kept.push_back(m);
  }
  return kept;
}

void ExpectSameMessages(const std::vector<Message>& a, const std::vector<Message>& b) {
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].kind, b[i].kind) << i;
    EXPECT_EQ(a[i].text, b[i].text) << i;
  }
}

// A run that works: the frames, the files where the result says, one step
// per frame and one for the set, the note before the frames, and the
// listener told every message the result holds, in order.
TEST(CommandsRun, ResultNamesTheFilesAndTheListenerSeesEveryStep) {
  const fs::path dir = TestDir();
  WriteText(dir / "scene.json", kScene);
  Recorder recorder;
  const RunResult r = commands::Run(RunOf(dir / "scene.json", dir / "out", "2-10"), &recorder);
  ASSERT_EQ(r.status, kDone) << (r.messages.empty() ? "" : r.messages.back().text);
  EXPECT_EQ(r.firstFrame, 2);
  EXPECT_EQ(r.lastFrame, 10);
  EXPECT_EQ(r.trackedObjects, 3u);
  EXPECT_EQ(r.outDir, (dir / "out").string());
  for (const std::string& path : {r.tracksPath, r.gltfPath, r.binPath}) {
    EXPECT_TRUE(fs::is_regular_file(path)) << path;
    EXPECT_EQ(fs::path(path).parent_path(), dir / "out");
  }
  EXPECT_TRUE(r.previewPaths.empty());
  // 9 frames, the count ending at 9 of 9.
  EXPECT_EQ(recorder.total, 9);
  ASSERT_FALSE(recorder.done.empty());
  EXPECT_EQ(recorder.done.front(), 1);
  EXPECT_EQ(recorder.done.back(), 9);
  EXPECT_TRUE(std::is_sorted(recorder.done.begin(), recorder.done.end()));
  EXPECT_EQ(recorder.outputSetsBegun, 1);
  const std::vector<Message> said = WithoutDetails(r.messages);
  ASSERT_EQ(said.size(), 1u);
  EXPECT_EQ(said[0].kind, MessageKind::kNote);
  EXPECT_EQ(said[0].text.rfind("\"Follower\" integrates in position mode", 0), 0u) << said[0].text;
  ExpectSameMessages(recorder.messages, r.messages);
  // The details a front end shows on request (-v): where the modules came
  // from, what the scene holds, what was written.
  std::string details;
  for (const Message& m : r.messages) {
    if (m.kind == MessageKind::kDetail) details += m.text + "\n";
  }
  for (const char* expected :
       {"modules from ", "QV_Mover.so, QV_Nurbs.so", "3 objects, frames 0-10", "9 frames in ",
        "tracks.csv ", "0 previews"}) {
    EXPECT_NE(details.find(expected), std::string::npos) << expected << "\n" << details;
  }
}

// What ends a run early ends it with its status and, but for a stop (which
// says where it stopped), one error last; the output directory keeps the
// set an earlier run left, and the run's own directory is gone. A listener that throws is an error
// like any other; no listener at all is fine.
TEST(CommandsRun, AFailedOrStoppedRunLeavesTheEarlierSet) {
  const fs::path dir = TestDir();
  WriteText(dir / "scene.json", kScene);
  WriteText(dir / "broken.json", R"({"objects": [{"type": "QV_Mover", "name": 1}]})");
  const fs::path out = dir / "out";
  ASSERT_EQ(commands::Run(RunOf(dir / "scene.json", out)).status, kDone);
  const auto earlier = Contents(out);
  ASSERT_FALSE(earlier.empty());

  struct Case {
    const char* name;
    const char* scene;
    const char* frames;
    std::int64_t stopAfter;  // steps; -1: never
    bool throwInstead;
    int status;
    const char* error;  // the last message's start, or null for none (a stop)
    bool outputSetBegun;
  } cases[] = {
      {"a scene that does not load", "broken.json", "", -1, false, kBadInput, "", false},
      {"frames outside the scene", "scene.json", "5-11", -1, false, kBadInput,
       "--frames 5-11: the scene's frames are 0-10", false},
      {"stopped after three frames", "scene.json", "", 3, false, 143, nullptr, true},
      {"stopped after the last frame", "scene.json", "", 11, false, 130, nullptr, true},
      {"a listener that throws", "scene.json", "", 4, true, kFailed, "the listener gave up", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Recorder recorder;
    recorder.stopAfter = c.stopAfter;
    recorder.stopStatus = c.status;
    recorder.throwInstead = c.throwInstead;
    const RunResult r = commands::Run(RunOf(dir / c.scene, out, c.frames), &recorder);
    EXPECT_EQ(r.status, c.status);
    ExpectSameMessages(recorder.messages, r.messages);
    if (c.error == nullptr) {
      // A stop: no error, the frame it stopped at (the frames before it
      // were run; after the last, the one after it).
      for (const Message& m : r.messages) EXPECT_NE(m.kind, MessageKind::kError) << m.text;
      EXPECT_EQ(r.stoppedAtFrame, c.stopAfter);
    } else {
      ASSERT_FALSE(r.messages.empty());
      EXPECT_EQ(r.messages.back().kind, MessageKind::kError);
      EXPECT_EQ(r.messages.back().text.rfind(c.error, 0), 0u) << r.messages.back().text;
    }
    // The scene's file is named by a load error.
    if (std::string(c.scene) == "broken.json") {
      EXPECT_NE(r.messages.back().text.find((dir / c.scene).string()), std::string::npos);
    }
    EXPECT_EQ(recorder.outputSetsBegun, c.outputSetBegun ? 1 : 0);
    EXPECT_TRUE(r.tracksPath.empty());
    EXPECT_EQ(Contents(out), earlier);
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"broken.json", "out", "scene.json"}));
  }
}

// Join as another front end calls it: the frames counted up to the whole's,
// and a stop between its pieces ending it with the status asked for and
// where it got to, with --out as it was and nothing left beside it.
TEST(CommandsJoin, ProgressEndsAtTheWholeAndAStopLeavesNothing) {
  const fs::path dir = TestDir();
  WriteText(dir / "scene.json", kScene);
  std::vector<std::string> parts;
  for (const char* frames : {"0-3", "4-10"}) {
    parts.push_back((dir / frames).string());
    ASSERT_EQ(commands::Run(RunOf(dir / "scene.json", parts.back(), frames)).status, kDone);
  }
  ASSERT_EQ(commands::Run(RunOf(dir / "scene.json", dir / "whole")).status, kDone);

  Recorder stopping;
  stopping.stopAfter = 0;
  stopping.stopStatus = 130;
  const JoinResult stopped =
      commands::Join({.parts = parts, .outDir = (dir / "out").string()}, &stopping);
  EXPECT_EQ(stopped.status, 130);
  for (const Message& m : stopped.messages) EXPECT_NE(m.kind, MessageKind::kError) << m.text;
  EXPECT_GE(stopped.stoppedAtFrame, 0);
  EXPECT_LE(stopped.stoppedAtFrame, 10);
  EXPECT_FALSE(fs::exists(dir / "out"));

  Recorder recorder;
  const JoinResult r =
      commands::Join({.parts = parts, .outDir = (dir / "out").string()}, &recorder);
  ASSERT_EQ(r.status, kDone) << (r.messages.empty() ? "" : r.messages.back().text);
  EXPECT_EQ(recorder.total, 11);
  ASSERT_FALSE(recorder.done.empty());
  EXPECT_EQ(recorder.done.back(), 11);
  EXPECT_TRUE(std::is_sorted(recorder.done.begin(), recorder.done.end()));
  EXPECT_EQ(Contents(dir / "out"), Contents(dir / "whole"));
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"0-3", "4-10", "out", "scene.json", "whole"}));
}

// Render, save and info: their errors as results, before anything is
// written, and what they give when they work.
TEST(CommandsOthers, ErrorsComeBackAsResults) {
  const fs::path dir = TestDir();
  WriteText(dir / "scene.json", kScene);
  const std::string scene = (dir / "scene.json").string();
  struct Case {
    const char* name;
    Outcome outcome;
    int status;
    const char* error;  // in the one message
  } cases[] = {
      {"render into a name that is not .png", Render(RenderOf(scene, "first", dir / "frame.jpg")),
       kBadInput, "qvhost writes PNG images only"},
      {"render of a frame that is no frame", Render(RenderOf(scene, "end", dir / "frame.png")),
       kBadInput, "--frame end: expected a frame number, \"first\", \"middle\" or \"last\""},
      {"render with a size too large",
       Render(RenderOf(scene, "last", dir / "frame.png", "8193x10")), kBadInput,
       "--size 8193x10: expected WIDTHxHEIGHT"},
      {"save into a missing directory", Save(SaveOf(scene, dir / "missing" / "saved.json")),
       kFailed, ""},
      {"info of an unknown type", Info(InfoOf("QV_Nothing")), kBadInput, "info QV_Nothing: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.outcome.status, c.status);
    const std::vector<Message> said = WithoutDetails(c.outcome.messages);
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0].kind, MessageKind::kError);
    EXPECT_NE(said[0].text.find(c.error), std::string::npos) << said[0].text;
  }
  EXPECT_EQ(Contents(dir).size(), 1u);  // the scene alone

  const SaveResult saved = Save(SaveOf(scene, dir / "saved.json"));
  ASSERT_EQ(saved.status, kDone);
  EXPECT_EQ(saved.objects, 3u);
  EXPECT_TRUE(fs::is_regular_file(saved.outFile));

  const InfoResult modules = Info(InfoOf(""));
  ASSERT_EQ(modules.status, kDone);
  std::set<std::string> types;
  for (const ModuleInfo& m : modules.modules) {
    for (const PlugInfo& p : m.Plugs) types.insert(p.TypeName);
  }
  for (const char* type : {"Camera", "QV_Mover", "QV_Path", "QV_Nurbs"}) {
    EXPECT_EQ(types.count(type), 1u) << type;
  }
  const InfoResult follower = Info(InfoOf("QV_Path"));
  ASSERT_EQ(follower.status, kDone);
  EXPECT_NE(follower.typeText.find("Profile is time based?"), std::string::npos);
}

// The frame words of every frame option, read in one place.
TEST(CommandsWords, FrameWordsAndNumbers) {
  struct Case {
    const char* word;
    bool read;
    int frame;
  } cases[] = {
      {"first", true, 10},
      {"last", true, 21},
      {"middle", true, 15},
      {"7", true, 7},  // ranges are the caller's
      {"2147483647", true, 2147483647},
      {"2147483648", false, -1},
      {"-1", false, -1},
      {"+1", false, -1},
      {" 1", false, -1},
      {"1 ", false, -1},
      {"First", false, -1},
      {"", false, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    int frame = -1;
    EXPECT_EQ(FrameOfWord(c.word, 10, 21, &frame), c.read);
    EXPECT_EQ(frame, c.frame);
  }
}

// --frames ranges within a scene of frames 100 .. 1439: closed, open at
// either end, stepped, one frame; and what is refused, with the message
// naming the option and what it takes.
TEST(CommandsWords, FrameRanges) {
  struct Case {
    const char* text;
    int first, lastRun, step;  // -1: refused
    const char* message;
  } cases[] = {
      {"200-300", 200, 300, 1, nullptr},
      {"200-", 200, 1439, 1, nullptr},
      {"-300", 100, 300, 1, nullptr},
      {"100-1439:10", 100, 1430, 10, nullptr},
      {"-:100", 100, 1400, 100, nullptr},
      {"middle-last", 769, 1439, 1, nullptr},
      {"500", 500, 500, 1, nullptr},
      {"first:7", 100, 100, 7, nullptr},
      {"300-200", -1, 0, 0, "--frames 300-200: the range runs backwards"},
      {"0-300", -1, 0, 0, "--frames 0-300: the scene's frames are 100-1439"},
      {"200-2000", -1, 0, 0, "the scene's frames are 100-1439"},
      {"200-300:0", -1, 0, 0, "STEP must be a whole number of 1 or more"},
      {"200-300:x", -1, 0, 0, "STEP must be"},
      {"-", 100, 1439, 1, nullptr},
      {":10", -1, 0, 0, "expected FRAME, A-B, A- (to the last), -B (from the first) or - (all)"},
      {"a-b", -1, 0, 0, "\"first\", \"middle\" or \"last\""},
      {"1-2-3", -1, 0, 0, "expected FRAME, A-B"},
      {"", -1, 0, 0, "expected FRAME"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    FrameRange range{0, 0, 0};
    std::string error;
    const bool read =
        ParseFrameRange(c.text, {100, 1439, 1}, "the scene's frames", "--frames", &range, &error);
    ASSERT_EQ(read, c.first >= 0) << error;
    if (read) {
      EXPECT_EQ(range.first, c.first);
      EXPECT_EQ(range.LastRun(), c.lastRun);
      EXPECT_EQ(range.step, c.step);
    } else {
      EXPECT_NE(error.find(c.message), std::string::npos) << error;
      EXPECT_EQ(range.step, 0) << "left as it was";
    }
  }
}

// --preview lists among the frames run 0, 10, ... 1430: a range without a
// step of its own takes the frames run inside it; frames off the run's
// step are refused, naming the first such frame.
TEST(CommandsWords, FrameListsAmongTheFramesRun) {
  const FrameRange run{0, 1439, 10};
  struct Case {
    const char* text;
    std::vector<int> held;  // empty: refused
    std::vector<int> notHeld;
    const char* message;
  } cases[] = {
      {"first,middle,last", {0, 710, 1430}, {1, 720, 1439}, nullptr},
      {"100-130", {100, 110, 120, 130}, {105, 140}, nullptr},
      {"105-130", {110, 130}, {100, 105, 140}, nullptr},
      {"-:720", {0, 720}, {10, 1430}, nullptr},
      {"5", {}, {}, "--preview 5: frame 5 is not among the frames run (0-1430, every 10th)"},
      {"0-100:5", {}, {}, "frame 5 is not among the frames run"},
      {"0,1500",
       {},
       {},
       "--preview 0,1500: \"1500\": frame 1500 is not among the frames run (0-1430)"},
      {"0,,10", {}, {}, "--preview 0,,10: \"\": expected FRAME, A-B"},
      {"0-2000", {}, {}, "--preview 0-2000: the frames run are 0-1430"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<FrameRange> items;
    std::string error;
    const bool read = ParseFrameList(c.text, run, "--preview", &items, &error);
    ASSERT_EQ(read, !c.held.empty()) << error;
    if (!read) {
      EXPECT_NE(error.find(c.message), std::string::npos) << error;
      EXPECT_TRUE(items.empty());
      continue;
    }
    for (int f : c.held) EXPECT_TRUE(AnyHolds(items, f)) << f;
    for (int f : c.notHeld) EXPECT_FALSE(AnyHolds(items, f)) << f;
  }
}

// Sizes, overview and camera, in that order, for run and render alike.
TEST(CommandsWords, ViewOptionsAgainstAScene) {
  PluginRegistry registry;
  registry.Load(QV_PLUGIN_DIR);
  std::string error;
  auto scene = LoadSceneText(registry, R"({"objects": [
      {"type": "Camera", "name": "Near", "camera": {"fov": 40}},
      {"type": "Camera", "name": "Far", "camera": {"fov": 40}}]})",
                             "view.json", &error);
  ASSERT_NE(scene, nullptr) << error;
  Camera* near = dynamic_cast<Camera*>(scene->Find("Near"));
  Camera* far = dynamic_cast<Camera*>(scene->Find("Far"));
  ASSERT_NE(near, nullptr);
  struct Case {
    const char* name;
    ViewOptions options;
    const char* error;  // null: resolves
    int width = 0;
    int height = 0;
    Camera* camera = nullptr;
  } cases[] = {
      {"defaults: the first camera", ViewOptions(), nullptr, 640, 360, near},
      {"a camera by name", ViewOf("1x8192", "Far"), nullptr, 1, 8192, far},
      {"the overview", ViewOf("8192x1", "", true), nullptr, 8192, 1, nullptr},
      {"no height", ViewOf("640x"), "--size 640x: expected WIDTHxHEIGHT, each 1 to 8192"},
      {"a zero side", ViewOf("0x360"), "--size 0x360: expected WIDTHxHEIGHT, each 1 to 8192"},
      {"upper case X", ViewOf("640X360"), "--size 640X360: expected WIDTHxHEIGHT"},
      {"the size before the camera", ViewOf("9x", "Nowhere"), "--size 9x:"},
      {"overview and camera", ViewOf("640x360", "Far", true),
       "--overview and --camera: give one or the other"},
      {"an unknown camera", ViewOf("640x360", "Nowhere"),
       "no camera named \"Nowhere\" in the scene"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    View view;
    error.clear();
    const bool resolved = ResolveView(c.options, *scene, &view, &error);
    EXPECT_EQ(resolved, c.error == nullptr) << error;
    if (c.error != nullptr) {
      EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
      continue;
    }
    EXPECT_EQ(view.widthPixels, c.width);
    EXPECT_EQ(view.heightPixels, c.height);
    EXPECT_EQ(view.camera, c.camera);
  }
}

// The note finds followers by type and their mode and offset by label: in
// position mode and at 100 s of integration time or more, by name up to
// three, and how many more.
TEST(CommandsNote, PositionModeFollowersByTheirParameters) {
  PluginRegistry registry;
  registry.Load(QV_PLUGIN_DIR);
  auto follower = [](const char* name, const char* params) {
    return std::string(R"(, {"type": "QV_Path", "name": ")") + name +
           R"(", "refs": {"Path": "Path"}, "params": {)" + params + "}}";
  };
  const std::string curve = R"({"type": "QV_Nurbs", "name": "Path", "params": {"Degree": 3,
      "Control Points": [[0, 0, 0], [100, 0, 0], [200, 100, 0], [300, 100, 0]]}})";
  struct Case {
    const char* name;
    std::string followers;
    int lastFrame;  // at 24 frames a second; frame 2400 is 100 s
    const char* note;
  } cases[] = {
      {"none reach 100 s", follower("A", ""), 2399, ""},
      {"one at 100 s", follower("A", ""), 2400,
       "\"A\" integrates in position mode: from 100 s of integration time on, each frame costs "
       "up to a million Euler steps per follower (frames 0-2400); time mode is far cheaper "
       "there"},
      {"an offset brings one there", follower("A", "") + follower("B", R"("Time Offset": 0.5)"),
       2388, "\"B\" integrates in position mode"},
      {"time mode costs nothing",
       follower("A", R"("Profile is time based?": true)") + follower("B", ""), 2400,
       "\"B\" integrates"},
      {"three named and the rest counted",
       follower("A", "") + follower("B", "") + follower("C", "") + follower("D", "") +
           follower("E", ""),
       2400, "\"A\", \"B\", \"C\" and 2 more integrate in position mode"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    auto scene = LoadSceneText(registry,
                               R"({"frames": [0, )" + std::to_string(c.lastFrame) +
                                   R"(], "objects": [)" + curve + c.followers + "]}",
                               "note.json", &error);
    ASSERT_NE(scene, nullptr) << error;
    const std::string note = PositionModeNote(*scene, 0, c.lastFrame);
    if (*c.note == '\0') {
      EXPECT_EQ(note, "");
    } else {
      EXPECT_EQ(note.rfind(c.note, 0), 0u) << note;
    }
  }
}

}  // namespace

}  // namespace qv::qvhost::commands

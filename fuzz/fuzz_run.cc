// SPDX-License-Identifier: Apache-2.0
// fuzz_run: scene files through the whole of `qvhost run`: load, evaluate a frame range, write
// every output into an output set and swap it in, read the outputs back, save and load again.
//
// A scene that loads is run over at most kMaxFrames of its frames (from
// its first; the followers' Euler steps within a budget) into an output
// set under the system's temporary directory, replacing the previous
// input's set, exactly as the program does (tools/qvhost/export/run_export
// and files/output_set). Then:
//  - the run either completes or is refused with a message; a refusal
//    leaves the previous set in place, whole;
//  - a completed set holds tracks.csv, scene.gltf and scene.bin and nothing
//    else, and no temporary is left beside it;
//  - tracks.csv has one row per frame and object, and reads back to
//    exactly the doubles the objects showed (the first and last frame,
//    sampled as they were written, compared bit for bit);
//  - scene.gltf's accessors and buffer views lie within scene.bin, which
//    has the size the JSON says, and the animation times increase;
//  - in the finite domain of fuzz/invariants.h, the first frame evaluated
//    again after the run shows the same poses bit for bit (no frame
//    depends on the ones before it);
//  - save either refuses the scene with a message or writes text that
//    loads again (save never writes what run refuses).
// The invariants of fuzz/invariants.h hold after loading and running.
#include <unistd.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz/invariants.h"
#include "fuzz/object_pool.h"
#include "host/mojo/core.h"
#include "tools/qvhost/export/frame_samples.h"
#include "tools/qvhost/export/run_export.h"
#include "tools/qvhost/files/output_set.h"
#include "tools/qvhost/scene/scene.h"
#include "tools/qvhost/scene/scene_loader.h"
#include "tools/qvhost/scene/scene_writer.h"

namespace qv::fuzz {
namespace {

using namespace qv::qvhost;

namespace fs = std::filesystem;

constexpr int kMaxFrames = 8;
constexpr double kEulerStepBudget = 4e6;

// The output directory, in a directory of this process's own that goes
// when the process ends.
const fs::path& OutDir() {
  static const struct Place {
    fs::path out = fs::temp_directory_path() / ("qv-fuzz-run-" + std::to_string(getpid())) / "out";
    ~Place() {
      std::error_code ec;
      fs::remove_all(out.parent_path(), ec);
    }
  } place;
  return place.out;
}

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The bits of a number as tracks.csv wrote it.
bool SameDouble(const std::string& text, double v) {
  double read = 0.0;
  if (std::isnan(v)) return text == "nan";  // one spelling, whatever the sign
  if (std::isinf(v)) return text == (v > 0 ? "inf" : "-inf");
  const auto result = std::from_chars(text.data(), text.data() + text.size(), read);
  if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return false;
  // Bit for bit: -0 is not 0 here.
  return std::bit_cast<std::uint64_t>(read) == std::bit_cast<std::uint64_t>(v);
}

class RunCheck {
 public:
  explicit RunCheck(const std::string& text) : text_(text) {}

  void Go() {
    std::string error;
    std::unique_ptr<Scene> scene = LoadSceneText(Modules(), text_, "fuzz.json", &error);
    if (scene == nullptr) {
      if (error.empty()) Violation("a scene was refused without a message");
      return;
    }
    CheckStructure(SlotsOf(scene->Objects()), "load");
    const int first = scene->FirstFrame;
    int last = first;
    while (last < scene->LastFrame && last - first + 1 < kMaxFrames) ++last;
    // Within the Euler budget only (a slow input must be a real hang).
    double steps = 0.0;
    for (int f = first; f <= last; ++f) {
      for (const Slot& s : SlotsOf(scene->Objects())) steps += EulerStepsAt(s, scene->FrameTime(f));
    }
    if (steps > kEulerStepBudget) return;

    const std::string before =
        fs::exists(OutDir() / "tracks.csv") ? ReadAll(OutDir() / "tracks.csv") : "";
    OutputSet set;
    if (set.Begin(OutDir().string(), &error) != OutputSet::Status::kOk) {
      Violation("the output set could not begin: " + error);
    }
    ExportRequest request;
    request.First = first;
    request.Last = last;
    // The first and last frame as the objects showed them when written.
    const std::vector<TrackedObject> objects = TrackedObjectsOf(*scene);
    firstInDomain_ = InDomain(scene->FrameTime(first)) && StateInDomain(SlotsOf(scene->Objects()));
    request.AfterFrame = [&](int frame, std::string*) {
      if (frame == first) SampleObjects(*scene, objects, firstRow_);
      if (frame == last) SampleObjects(*scene, objects, lastRow_);
      return true;
    };
    const ExportStatus status = ExportFrames(*scene, request, set.Directory(), &error);
    CheckStructure(SlotsOf(scene->Objects()), "run");
    if (status == ExportStatus::kRefused) {
      if (error.empty()) Violation("a run was refused without a message");
      set.Abandon();
      if ((fs::exists(OutDir() / "tracks.csv") ? ReadAll(OutDir() / "tracks.csv") : "") != before) {
        Violation("a refused run changed the output directory");
      }
    } else if (status != ExportStatus::kDone) {
      Violation("a run failed to write: " + error);
    } else {
      if (!set.Commit(&error)) Violation("the output set could not be swapped in: " + error);
      CheckOutputs(*scene, first, last);
    }
    CheckLeftovers();
    CheckFrameAgain(*scene, objects, first);
    CheckSave(*scene);
  }

 private:
  void CheckLeftovers() {
    for (const auto& e : fs::directory_iterator(OutDir().parent_path())) {
      if (e.path().filename() != "out") Violation("left beside the output: " + e.path().string());
    }
  }

  void CheckOutputs(Scene& scene, int first, int last) {
    std::size_t files = 0;
    for (const auto& e : fs::directory_iterator(OutDir())) {
      const std::string name = e.path().filename().string();
      if (name != "tracks.csv" && name != "scene.gltf" && name != "scene.bin" &&
          name != "scene.czml" && name != "tour.kml") {
        Violation("an unexpected file in the output set: " + name);
      }
      ++files;
    }
    if (files != 5) Violation("the output set does not hold its five files");

    // tracks.csv: a row per frame and object, the doubles exactly as the
    // objects showed them.
    const std::vector<TrackedObject> objects = TrackedObjectsOf(scene);
    // Records end at line breaks outside quotes (a quoted name may hold one).
    std::vector<std::string> lines(1);
    {
      bool quoted = false;
      for (const char c : ReadAll(OutDir() / "tracks.csv")) {
        if (c == '"') quoted = !quoted;
        if (c == '\n' && !quoted) {
          lines.emplace_back();
        } else {
          lines.back() += c;
        }
      }
      if (lines.back().empty()) lines.pop_back();
    }
    // In 64 bits: the frames 0 .. 2147483647 are one more than an int holds.
    const auto frames = static_cast<std::size_t>(std::int64_t{last} - first + 1);
    if (lines.size() != 1 + frames * objects.size()) {
      Violation("tracks.csv has " + std::to_string(lines.size()) + " lines for " +
                std::to_string(frames) + " frames of " + std::to_string(objects.size()) +
                " objects");
    }
    for (int frame : {first, last}) {
      const std::vector<ObjectSample>& row = frame == first ? firstRow_ : lastRow_;
      if (row.size() != objects.size()) Violation("a frame was not sampled");
      const std::size_t base =
          1 + (static_cast<std::size_t>(frame) - static_cast<std::size_t>(first)) * objects.size();
      for (std::size_t o = 0; o < objects.size(); ++o) {
        const std::vector<std::string> f = TracksCsvFields(lines[base + o]);
        if (f.size() != 28 || f[2] != objects[o].Name) Violation("a tracks.csv row out of place");
        const Matrix& m = row[o].Transform;
        const double expected[12] = {m.m[3][0], m.m[3][1], m.m[3][2], m.m[0][0],
                                     m.m[0][1], m.m[0][2], m.m[1][0], m.m[1][1],
                                     m.m[1][2], m.m[2][0], m.m[2][1], m.m[2][2]};
        for (std::size_t k = 0; k < 12; ++k) {
          const std::string& text = f[4 + k];
          if (!SameDouble(text, expected[k])) {
            char shown[32];
            *std::to_chars(shown, shown + 31, expected[k]).ptr = '\0';
            Violation("tracks.csv does not read back to the sample: " + text + " for " + shown +
                      " (\"" + objects[o].Name + "\", frame " + std::to_string(frame) + ")");
          }
        }
      }
    }

    // scene.gltf and scene.bin agree.
    const nlohmann::json gltf =
        nlohmann::json::parse(ReadAll(OutDir() / "scene.gltf"), nullptr, false);
    if (gltf.is_discarded()) Violation("scene.gltf is not JSON");
    const std::string bin = ReadAll(OutDir() / "scene.bin");
    if (gltf["buffers"][0]["byteLength"].get<std::uint64_t>() != bin.size()) {
      Violation("scene.bin's size is not the buffer's byteLength");
    }
    const nlohmann::json& views = gltf["bufferViews"];
    for (const auto& v : views) {
      const std::uint64_t offset = v.value("byteOffset", std::uint64_t{0});
      if (offset % 4 != 0 || offset + v["byteLength"].get<std::uint64_t>() > bin.size()) {
        Violation("a buffer view outside scene.bin or misaligned");
      }
    }
    static const std::map<std::string, std::uint64_t> kComponents = {
        {"SCALAR", 1}, {"VEC3", 3}, {"VEC4", 4}};
    for (const auto& a : gltf["accessors"]) {
      const auto& v = views.at(a["bufferView"].get<std::size_t>());
      const std::uint64_t size = a["componentType"] == 5126 ? 4 : 2;
      if (a["count"].get<std::uint64_t>() * kComponents.at(a["type"].get<std::string>()) * size >
          v["byteLength"].get<std::uint64_t>()) {
        Violation("an accessor longer than its buffer view");
      }
    }
    if (gltf.contains("animations")) {
      const auto& times =
          gltf["accessors"][gltf["animations"][0]["samplers"][0]["input"].get<std::size_t>()];
      const auto& v = views.at(times["bufferView"].get<std::size_t>());
      const std::size_t count = times["count"].get<std::size_t>();
      if (count != frames) Violation("the animation's times are not one per frame");
      float previous = -1.0f;
      for (std::size_t i = 0; i < count; ++i) {
        float t = 0.0f;
        std::memcpy(&t, bin.data() + v.value("byteOffset", std::size_t{0}) + 4 * i, 4);
        if (!(t > previous)) Violation("the animation's times do not increase");
        previous = t;
      }
    }
  }

  // Every frame is a function of its time alone: the first frame,
  // evaluated again after the run, shows the very bits it showed when it was
  // written (what it wrote is compared with those in CheckOutputs).
  void CheckFrameAgain(Scene& scene, const std::vector<TrackedObject>& objects, int first) {
    // Outside the finite domain an object may keep what it showed before (a
    // follower whose distance is NaN places nothing).
    if (firstRow_.size() != objects.size() || !firstInDomain_) return;
    scene.EvaluateFrame(first);
    std::vector<ObjectSample> again;
    SampleObjects(scene, objects, again);
    auto bits = [](const std::vector<ObjectSample>& row) {
      std::vector<std::uint64_t> out;
      for (const ObjectSample& s : row) {
        for (const auto& r : s.Transform.m) {
          for (double v : r) out.push_back(std::bit_cast<std::uint64_t>(v));
        }
        for (double v : {s.View.x, s.View.y, s.View.z, s.Up.x, s.Up.y, s.Up.z}) {
          out.push_back(std::bit_cast<std::uint64_t>(v));
        }
      }
      return out;
    };
    if (bits(again) != bits(firstRow_)) {
      Violation("frame " + std::to_string(first) +
                " evaluated again after the run shows other poses: it depends on the frames "
                "before it");
    }
  }

  void CheckSave(Scene& scene) {
    nlohmann::ordered_json doc;
    std::string error;
    if (!SceneToJson(scene, &doc, &error)) {
      if (error.empty()) Violation("save refused without a message");
      return;
    }
    const std::string saved = SceneFileText(doc);
    std::unique_ptr<Scene> again = LoadSceneText(Modules(), saved, "saved.json", &error);
    if (again == nullptr)
      Violation("save wrote a scene that does not load: " + error + "\n" + saved);
  }

  const std::string& text_;
  bool firstInDomain_ = false;
  std::vector<ObjectSample> firstRow_;
  std::vector<ObjectSample> lastRow_;
};

}  // namespace
}  // namespace qv::fuzz

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  qv::fuzz::Modules();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  qv::fuzz::Modules();
  const std::string text(reinterpret_cast<const char*>(data), size);
  qv::fuzz::RunSceneInput("the run", [&] { qv::fuzz::RunCheck(text).Go(); });
  return 0;
}

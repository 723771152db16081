// SPDX-License-Identifier: Apache-2.0
// Benchmarks of the reference host: loading a scene and evaluating the example scenes frame by
// frame (export: export_benchmark.cc).
//
// Frames per second is the figure to read (the "frames" counter is a rate);
// loading is timed per scene. Each benchmark evaluates the whole frame range
// of its scene per iteration.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/mojo/object.h"
#include "host/mojo/plugin_registry.h"
#include "tests/support/build_plugins.h"
#include "tools/qvhost/export/frame_samples.h"
#include "tools/qvhost/scene/load_checks.h"
#include "tools/qvhost/scene/scene.h"
#include "tools/qvhost/scene/scene_file.h"
#include "tools/qvhost/scene/scene_json.h"
#include "tools/qvhost/scene/scene_loader.h"

namespace qv::qvhost {

namespace {

const PluginRegistry& Registry() { return BuildPlugins(); }

std::unique_ptr<Scene> LoadExample(const char* name) {
  std::string error;
  auto scene =
      LoadSceneFile(Registry(), std::string(QV_SOURCE_DIR) + "/examples/" + name + ".json", &error);
  if (scene == nullptr) {
    std::fprintf(stderr, "%s\n", error.c_str());
    std::abort();
  }
  return scene;
}

void EvaluateAllFrames(benchmark::State& state, const char* example, const char* moving) {
  auto scene = LoadExample(example);
  const int frames = scene->LastFrame - scene->FirstFrame + 1;
  // Checked once before timing: the object of interest moves over the range.
  auto& object = dynamic_cast<Object&>(*scene->Find(moving));
  scene->EvaluateFrame(scene->FirstFrame);
  const Vec3d start = object.ObjectMatrix.Row(3);
  scene->EvaluateFrame(scene->LastFrame);
  if ((object.ObjectMatrix.Row(3) - start).Length() < 1.0) {
    state.SkipWithError("the scene does not move");
    return;
  }
  for (auto _ : state) {
    for (int f = scene->FirstFrame; f <= scene->LastFrame; ++f) {
      scene->EvaluateFrame(f);
      benchmark::DoNotOptimize(object.ObjectMatrix);
    }
  }
  state.counters["frames"] =
      benchmark::Counter(frames, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["objects"] = static_cast<double>(scene->Objects().size());
}

// The orbit: a camera mover over 1440 frames.
void BM_OrbitFrames(benchmark::State& state) { EvaluateAllFrames(state, "orbit", "Orbit camera"); }
BENCHMARK(BM_OrbitFrames)->Unit(benchmark::kMillisecond);

// The orbit's frames as `qvhost run` evaluates them before writing: each
// frame evaluated, every tracked object sampled, the curves checked. The
// peer of the Python module's Scene.evaluate over the same frames
// (python_evaluate_benchmark.py runs both and gives the ratio).
void BM_OrbitFramesSampled(benchmark::State& state) {
  auto scene = LoadExample("orbit");
  const std::vector<TrackedObject> tracked = TrackedObjectsOf(*scene);
  std::vector<ObjectSample> row;
  for (auto _ : state) {
    for (int f = scene->FirstFrame; f <= scene->LastFrame; ++f) {
      scene->EvaluateFrame(f);
      SampleObjects(*scene, tracked, row);
      CheckCurvesAtFrame(*scene, f);
      benchmark::DoNotOptimize(row.data());
    }
  }
  state.counters["frames"] = benchmark::Counter(scene->LastFrame - scene->FirstFrame + 1,
                                                benchmark::Counter::kIsIterationInvariantRate);
  state.counters["objects"] = static_cast<double>(tracked.size());
}
BENCHMARK(BM_OrbitFramesSampled)->Unit(benchmark::kMillisecond);

// The flight path in position mode over 240 frames: each evaluation
// integrates the profile by forward Euler steps from time 0 (about 1e4
// steps per second of scene time).
void BM_PositionModePathFrames(benchmark::State& state) {
  EvaluateAllFrames(state, "path_position_mode", "Follower");
}
BENCHMARK(BM_PositionModePathFrames)->Unit(benchmark::kMillisecond);

// The same path in time mode (the adaptive integrator), for comparison.
void BM_TimeModePathFrames(benchmark::State& state) {
  EvaluateAllFrames(state, "flight", "Follower");
}
BENCHMARK(BM_TimeModePathFrames)->Unit(benchmark::kMillisecond);

std::string ExampleText(const char* name) {
  std::string text;
  std::string error;
  if (!ReadFileText(std::string(QV_SOURCE_DIR) + "/examples/" + name + ".json", text, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    std::abort();
  }
  return text;
}

// Loading the flight scene whole: reading the JSON (with its check for
// repeated keys), creating the objects, Load, PostLoad and the checks after
// loading. Its peer below is the JSON read alone.
void BM_LoadFlight(benchmark::State& state) {
  const std::string text = ExampleText("flight");
  for (auto _ : state) {
    std::string error;
    auto scene = LoadSceneText(Registry(), text, "flight.json", &error);
    if (scene == nullptr) {
      state.SkipWithError(error.c_str());
      return;
    }
    benchmark::DoNotOptimize(scene.get());
  }
}
BENCHMARK(BM_LoadFlight)->Unit(benchmark::kMicrosecond);

// The JSON of the flight scene read with the repeated-key check, and
// without it (nlohmann's plain parse): what the check costs.
void BM_ParseFlightJson(benchmark::State& state) {
  const std::string text = ExampleText("flight");
  const bool checked = state.range(0) != 0;
  for (auto _ : state) {
    nlohmann::json doc =
        checked ? scene_json::ParseWithoutRepeatedKeys(text) : nlohmann::json::parse(text);
    benchmark::DoNotOptimize(doc);
  }
  state.SetLabel(checked ? "repeated-key check" : "plain parse");
}
BENCHMARK(BM_ParseFlightJson)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace qv::qvhost

BENCHMARK_MAIN();

// Benchmarks of the reference host: evaluating the example scenes frame by frame (export:
// export_benchmark.cc).
//
// Frames per second is the figure to read (the "frames" counter is a rate).
// Each benchmark evaluates the whole frame range of its scene per iteration.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/mojo/object.h"
#include "host/mojo/plugin_registry.h"
#include "tools/qvhost/scene/scene.h"
#include "tools/qvhost/scene/scene_loader.h"
#include "tests/support/build_plugins.h"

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

}  // namespace

BENCHMARK_MAIN();

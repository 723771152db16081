// SPDX-License-Identifier: Apache-2.0
// Benchmarks of the reference host's run: export speed against evaluation alone, end-to-end runs
// of many objects, peak memory against frames and objects, load time against object count.
//
// Export runs write the whole output set (tracks.csv, scene.gltf, scene.bin,
// scene.czml, tour.kml; or the globe documents alone where the name says
// so) into an output set under the system's temporary directory and swap it
// in, as `qvhost run` does. Peak memory is measured in a child process per case
// (fork, then the child's peak resident set from wait4), so that each case
// starts from the same footprint: "peak_rss_mb" is the child's peak,
// "rss_growth_mb" what the run added to the footprint after loading.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "host/mojo/object.h"
#include "host/mojo/plugin_registry.h"
#include "tests/support/build_plugins.h"
#include "tests/support/generated_scenes.h"
#include "tools/qvhost/export/run_export.h"
#include "tools/qvhost/files/output_set.h"
#include "tools/qvhost/scene/scene.h"
#include "tools/qvhost/scene/scene_file.h"
#include "tools/qvhost/scene/scene_loader.h"

namespace {

using namespace qv::qvhost;
namespace fs = std::filesystem;

const PluginRegistry& Registry() { return BuildPlugins(); }

std::unique_ptr<Scene> LoadText(const std::string& text) {
  std::string error;
  auto scene = LoadSceneText(Registry(), text, "bench.json", &error);
  if (scene == nullptr) {
    std::fprintf(stderr, "%s\n", error.c_str());
    std::abort();
  }
  return scene;
}

std::unique_ptr<Scene> LoadExample(const char* name) {
  std::string text;
  std::string error;
  if (!ReadFileText(std::string(QV_SOURCE_DIR) + "/examples/" + name + ".json", text, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    std::abort();
  }
  return LoadText(text);
}

fs::path OutDir(const std::string& name) {
  return fs::temp_directory_path() / ("qvhost-bench-" + std::to_string(getpid())) / name;
}

// One `qvhost run` of frames first..last into `out`: the output set begun,
// written and swapped in. Returns the bytes written.
std::uintmax_t RunInto(Scene& scene, int first, int last, const fs::path& out,
                       Outputs files = Outputs::kAll) {
  OutputSet set;
  std::string error;
  if (set.Begin(out.string(), &error) != OutputSet::Status::kOk) {
    std::fprintf(stderr, "%s\n", error.c_str());
    std::abort();
  }
  ExportRequest request;
  request.First = first;
  request.Last = last;
  request.Files = files;
  if (ExportFrames(scene, request, set.Directory(), &error) != ExportStatus::kDone ||
      !set.Commit(&error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    std::abort();
  }
  std::uintmax_t bytes = 0;
  for (const auto& entry : fs::directory_iterator(out)) bytes += entry.file_size();
  return bytes;
}

// ---- export against evaluation alone --------------------------------------------

// The orbit's 1,440 frames evaluated only: the peer of the export below.
void BM_OrbitEvaluateOnly(benchmark::State& state) {
  auto scene = LoadExample("orbit");
  auto& camera = dynamic_cast<Object&>(*scene->Find("Orbit camera"));
  for (auto _ : state) {
    for (int f = scene->FirstFrame; f <= scene->LastFrame; ++f) {
      scene->EvaluateFrame(f);
      benchmark::DoNotOptimize(camera.ObjectMatrix);
    }
  }
  state.counters["frames"] = benchmark::Counter(scene->LastFrame - scene->FirstFrame + 1,
                                                benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_OrbitEvaluateOnly)->Unit(benchmark::kMillisecond);

// The same frames with the whole output set written to files and swapped in.
void BM_OrbitWithExport(benchmark::State& state) {
  auto scene = LoadExample("orbit");
  const fs::path out = OutDir("orbit");
  std::uintmax_t bytes = 0;
  for (auto _ : state) bytes = RunInto(*scene, scene->FirstFrame, scene->LastFrame, out);
  state.counters["frames"] = benchmark::Counter(scene->LastFrame - scene->FirstFrame + 1,
                                                benchmark::Counter::kIsIterationInvariantRate);
  state.counters["output_bytes"] = static_cast<double>(bytes);
  fs::remove_all(out.parent_path());
}
BENCHMARK(BM_OrbitWithExport)->Unit(benchmark::kMillisecond);

// End to end: the scene text loaded, 144 frames evaluated and exported.
void BM_MoversDrivingCamerasEndToEnd(benchmark::State& state) {
  const int movers = static_cast<int>(state.range(0));
  const std::string text = qv::test::MoversDrivingCamerasScene(movers, 143);
  const fs::path out = OutDir("movers");
  for (auto _ : state) {
    auto scene = LoadText(text);
    RunInto(*scene, 0, 143, out);
  }
  state.counters["objects"] = 2.0 * movers;
  fs::remove_all(out.parent_path());
}
BENCHMARK(BM_MoversDrivingCamerasEndToEnd)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

// Its parts: loading alone, and the 144 frames evaluated without export.
void BM_MoversDrivingCamerasLoadOnly(benchmark::State& state) {
  const std::string text =
      qv::test::MoversDrivingCamerasScene(static_cast<int>(state.range(0)), 143);
  for (auto _ : state) benchmark::DoNotOptimize(LoadText(text));
}
BENCHMARK(BM_MoversDrivingCamerasLoadOnly)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_MoversDrivingCamerasEvaluateOnly(benchmark::State& state) {
  auto scene = LoadText(qv::test::MoversDrivingCamerasScene(static_cast<int>(state.range(0)), 143));
  for (auto _ : state) {
    for (int f = 0; f <= 143; ++f) scene->EvaluateFrame(f);
    benchmark::DoNotOptimize(scene->Objects().back());
  }
}
BENCHMARK(BM_MoversDrivingCamerasEvaluateOnly)->Arg(1000)->Unit(benchmark::kMillisecond);

// ---- peak memory against frames and objects ----------------------------------------

long PeakRssKilobytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return 0;
}

// Runs `movers` movers with their cameras over frames 0..last in a child
// process; reports its peak resident set and the growth past loading.
void MeasurePeakRss(benchmark::State& state, int movers, long long last,
                    Outputs files = Outputs::kAll) {
  const std::string text = qv::test::MoversDrivingCamerasScene(movers, last);
  const fs::path out = OutDir("rss");
  double peakMb = 0.0;
  double growthMb = 0.0;
  double writtenMb = 0.0;
  for (auto _ : state) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) std::abort();
    const pid_t child = fork();
    if (child == 0) {
      close(pipeFds[0]);
      auto scene = LoadText(text);
      const long loaded = PeakRssKilobytes();
      const auto bytes = static_cast<long>(RunInto(*scene, 0, static_cast<int>(last), out, files));
      const long peak = PeakRssKilobytes();
      const long report[3] = {loaded, peak, bytes};
      if (write(pipeFds[1], report, sizeof report) != sizeof report) _exit(1);
      _exit(0);
    }
    close(pipeFds[1]);
    long report[3] = {0, 0, 0};
    const bool got = read(pipeFds[0], report, sizeof report) == sizeof report;
    close(pipeFds[0]);
    int status = 0;
    struct rusage usage;
    wait4(child, &status, 0, &usage);
    if (!got || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("the child run failed");
      return;
    }
    peakMb = static_cast<double>(report[1]) / 1024.0;
    growthMb = static_cast<double>(report[1] - report[0]) / 1024.0;
    writtenMb = static_cast<double>(report[2]) / (1024.0 * 1024.0);
  }
  state.counters["frames"] = static_cast<double>(last + 1);
  state.counters["objects"] = 2.0 * movers;
  state.counters["peak_rss_mb"] = peakMb;
  state.counters["rss_growth_mb"] = growthMb;
  state.counters["written_mb"] = writtenMb;
  fs::remove_all(out.parent_path());
}

// One mover and its camera (2 objects) over 1e4 to 1e6 frames.
void BM_PeakRssAgainstFrames(benchmark::State& state) {
  MeasurePeakRss(state, 1, state.range(0) - 1);
}
BENCHMARK(BM_PeakRssAgainstFrames)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The globe documents alone (scene.czml, tour.kml) for one mover and its camera over 1e4 to
// 1e6 frames: the peak stays where it is while the files grow a hundredfold.
void BM_PeakRssGlobeDocumentsAgainstFrames(benchmark::State& state) {
  MeasurePeakRss(state, 1, state.range(0) - 1, Outputs::kCzml | Outputs::kKml);
}
BENCHMARK(BM_PeakRssGlobeDocumentsAgainstFrames)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// 144 frames of 10 to 10,000 movers, each with its camera.
void BM_PeakRssAgainstObjects(benchmark::State& state) {
  MeasurePeakRss(state, static_cast<int>(state.range(0)), 143);
}
BENCHMARK(BM_PeakRssAgainstObjects)
    ->Arg(10)
    ->Arg(1000)
    ->Arg(10000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// ---- loading many objects -----------------------------------------------------------

// `count` objects: named movers each relative to the previous one (a
// "Position relative to" chain, every change message passed down it), or
// unnamed movers (named by the scene, "QV_Mover", "QV_Mover 2", ...).
std::string ManyMovers(int count, bool chain) {
  std::string objects = "{\"type\":\"Object\",\"name\":\"Base\",\"position\":[0,0,6371000]}";
  for (int i = 0; i < count; ++i) {
    if (chain) {
      const std::string previous = i == 0 ? "Base" : "M" + std::to_string(i - 1);
      objects += ",{\"type\":\"QV_Mover\",\"name\":\"M" + std::to_string(i) +
                 "\",\"refs\":{\"Position relative to\":\"" + previous + "\"}}";
    } else {
      objects += ",{\"type\":\"QV_Mover\"}";
    }
  }
  return "{\"frames\":[0,1],\"objects\":[" + objects + "]}";
}

// Load and evaluate two frames.
void LoadAndEvaluate(benchmark::State& state, bool chain) {
  const int count = static_cast<int>(state.range(0));
  const std::string text = ManyMovers(count, chain);
  for (auto _ : state) {
    auto scene = LoadText(text);
    scene->EvaluateFrame(0);
    scene->EvaluateFrame(1);
    benchmark::DoNotOptimize(scene->Objects().back());
  }
  state.counters["objects"] = count + 1.0;
}

void BM_LoadUnnamedMovers(benchmark::State& state) { LoadAndEvaluate(state, false); }
BENCHMARK(BM_LoadUnnamedMovers)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void BM_LoadMoverChain(benchmark::State& state) { LoadAndEvaluate(state, true); }
BENCHMARK(BM_LoadMoverChain)
    ->Arg(1000)
    ->Arg(20000)
    ->Arg(100000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

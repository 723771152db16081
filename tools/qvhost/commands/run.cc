// SPDX-License-Identifier: Apache-2.0
// run: a scene's frames evaluated and written, as they come, into an output set swapped in whole.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "host/mojo/camera.h"
#include "host/mojo/plugin_registry.h"
#include "tools/qvhost/commands/commands.h"
#include "tools/qvhost/commands/follower_work.h"
#include "tools/qvhost/commands/part.h"
#include "tools/qvhost/commands/reporter.h"
#include "tools/qvhost/commands/view_options.h"
#include "tools/qvhost/export/frame_samples.h"
#include "tools/qvhost/export/gltf_export.h"
#include "tools/qvhost/export/run_export.h"
#include "tools/qvhost/export/utc_time.h"
#include "tools/qvhost/files/atomic_file.h"
#include "tools/qvhost/files/output_set.h"
#include "tools/qvhost/preview/preview.h"
#include "tools/qvhost/render/offscreen_renderer.h"
#include "tools/qvhost/render/rgba_image.h"
#include "tools/qvhost/scene/load_checks.h"
#include "tools/qvhost/scene/scene.h"

namespace qv::qvhost::commands {

namespace fs = std::filesystem;

namespace {

// out/<the scene file's name without its extension>.
std::string DefaultOutDir(const std::string& scenePath) {
  std::string stem = std::filesystem::path(scenePath).stem().string();
  if (stem.empty() || stem == "." || stem == "..") stem = "scene";
  return fmt::format("out/{}", stem);
}

std::string PreviewName(int frame) { return fmt::format("preview_{:04}.png", frame); }

// "csv,gltf,czml,kml,png", any of them: the files and whether previews may be drawn.
bool ParseOutputs(const std::string& text, Outputs* files, bool* png, std::string* error) {
  unsigned chosen = 0;
  *png = false;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t comma = std::min(text.find(',', start), text.size());
    const std::string name = text.substr(start, comma - start);
    if (name == "csv") {
      chosen |= static_cast<unsigned>(Outputs::kCsv);
    } else if (name == "gltf") {
      chosen |= static_cast<unsigned>(Outputs::kGltf);
    } else if (name == "czml") {
      chosen |= static_cast<unsigned>(Outputs::kCzml);
    } else if (name == "kml") {
      chosen |= static_cast<unsigned>(Outputs::kKml);
    } else if (name == "png") {
      *png = true;
    } else {
      *error = fmt::format(
          "--outputs {}: expected some of csv, gltf, czml, kml, png, comma-separated; found {:?}",
          text, name);
      return false;
    }
    start = comma + 1;
  }
  *files = static_cast<Outputs>(chosen);
  return true;
}

// "1.2 MB", "350 kB", "12 bytes": what a person reads in a detail.
std::string SizeText(std::uintmax_t bytes) {
  if (bytes >= 1000000) return fmt::format("{:.1f} MB", static_cast<double>(bytes) / 1e6);
  if (bytes >= 1000) return fmt::format("{:.0f} kB", static_cast<double>(bytes) / 1e3);
  return fmt::format("{} bytes", bytes);
}

// --frames or --part: the frames to run, inside the scene's.
bool ResolveFrames(const RunOptions& o, const Scene& scene, FrameRange* frames,
                   std::string* error) {
  const FrameRange all{scene.FirstFrame, scene.LastFrame, 1};
  *frames = all;
  if (!o.frames.empty() && !o.part.empty()) {
    *error = "--frames and --part: give one or the other";
    return false;
  }
  if (!o.frames.empty()) {
    return ParseFrameRange(o.frames, all, "the scene's frames", "--frames", frames, error);
  }
  if (o.part.empty()) return true;
  const FrameSpan whole{scene.FirstFrame, scene.LastFrame};
  std::int64_t index = 0;
  std::int64_t count = 0;
  if (!ParsePartIndex(o.part, &index, &count)) {
    *error = fmt::format("--part {}: expected I/N, the I-th of N parts (1 <= I <= N)", o.part);
    return false;
  }
  if (count > whole.Frames()) {
    *error = fmt::format("--part {}: the scene has {} frames, fewer than {} parts", o.part,
                         whole.Frames(), count);
    return false;
  }
  const FrameSpan part = PartOf(whole, index, count);
  *frames = {static_cast<int>(part.First), static_cast<int>(part.Last), 1};
  return true;
}

// A preview list as part.json holds it: each item's first, last and step,
// read against the scene's frames (so "first" and "0" are one item).
nlohmann::json PreviewItemsJson(const std::vector<FrameRange>& items) {
  nlohmann::json list = nlohmann::json::array();
  for (const FrameRange& item : items) list.push_back({item.first, item.last, item.step});
  return list;
}

// part.json of a run over some of the scene's frames (part.h), written
// into the set beside the files it describes.
bool WritePartJson(const RunOptions& o, const PluginRegistry& registry, const Scene& scene,
                   const View& view, const std::vector<int>& drawnPreviews,
                   const nlohmann::json& previews, int first, int last, const OutputSet& set,
                   nlohmann::json outputs, std::string* error) {
  std::string sha256;
  if (!FileSha256(o.scenePath, &sha256, error)) return false;
  // Every file the set holds so far, with its size (the mark of its
  // directory as a temporary is none of them: it goes as the set is swapped in).
  nlohmann::json files = nlohmann::json::object();
  for (const auto& entry : std::filesystem::directory_iterator(set.Directory())) {
    if (entry.path().filename() == kTemporaryMarker) continue;
    files[entry.path().filename().string()] = entry.file_size();
  }
  outputs["previews"] = {{"frames", drawnPreviews}};
  // What shapes the files besides the scene: which are written, the
  // globes' epoch, the image size (also the glTF cameras' shape).
  std::vector<std::string> written;
  for (const auto& [name, record] : outputs.items()) written.push_back(name);
  nlohmann::json options = {{"outputs", written},
                            {"epoch", o.epoch},
                            {"size", {view.widthPixels, view.heightPixels}},
                            {"previews", previews}};
  // The view shapes the previews only.
  if (!previews.empty()) {
    options["view"] = o.view.overview          ? "overview"
                      : view.camera != nullptr ? "camera " + view.camera->ObjectName
                                               : "from above";
  }
  const nlohmann::json part = {
      {"qvhostPart", 1},
      {"qvhost", QvhostVersion()},
      {"modules", ModulesJson(registry.Modules())},
      {"scene", {{"sha256", sha256}, {"frames", {scene.FirstFrame, scene.LastFrame}}}},
      {"options", std::move(options)},
      {"frames", {first, last}},
      {"files", std::move(files)},
      {"outputs", std::move(outputs)}};
  OutputFile file;
  return file.Create(set.PathOf("part.json"), error) && file.Write(part.dump(1) + "\n", error) &&
         file.Finish(error);
}

void RunScene(const RunOptions& o, Reporter& report, RunResult& result) {
  const auto start = std::chrono::steady_clock::now();
  // 1. The modules and the scene.
  PluginRegistry registry;
  LoadPlugins(registry, o.pluginPath, report);
  std::string error;
  auto scene = LoadScene(registry, o.scenePath, o.maxSceneBytes, report, &error);
  if (scene == nullptr) return report.Fail(kBadInput, error);

  // 2. Everything asked for, checked before anything is written.
  FrameRange frames;
  if (!ResolveFrames(o, *scene, &frames, &error)) return report.Fail(kBadInput, error);
  const int first = frames.first;
  const int last = frames.LastRun();
  // Every frame of some of the scene's: a part of the whole, with part.json.
  const bool isPart = frames.step == 1 && (first != scene->FirstFrame || last != scene->LastFrame);
  // A part takes the whole's preview list (its words the scene's) and
  // draws those among its frames; a stepped run's are among its frames.
  const FrameRange previewWithin =
      frames.step == 1 ? FrameRange{scene->FirstFrame, scene->LastFrame, 1} : frames;
  std::vector<FrameRange> previews;
  if (!o.preview.empty() &&
      !ParseFrameList(o.preview, previewWithin, "--preview", &previews, &error,
                      frames.step == 1 ? "the scene's frames" : "the frames run")) {
    return report.Fail(kBadInput, error);
  }
  Outputs files = Outputs::kAll;
  bool png = true;
  if (!ParseOutputs(o.outputs, &files, &png, &error)) return report.Fail(kBadInput, error);
  if (!previews.empty() && !png) {
    return report.Fail(kBadInput, "--preview draws PNG images: add png to --outputs");
  }
  UtcInstant epoch;
  if (!ParseUtc(o.epoch, &epoch, &error)) return report.Fail(kBadInput, "--epoch " + error);
  View view;
  if (!ResolveView(o.view, *scene, &view, &error)) return report.Fail(kBadInput, error);
  // Times from the scene's first frame, a sample every step.
  if (Has(files, Outputs::kGltf) &&
      !GltfCanTimeFrames(scene->FirstFrame, first, last, scene->FrameRate, frames.step, &error)) {
    return report.Fail(kBadInput, error);
  }
  std::unique_ptr<OffscreenRenderer> renderer;
  if (!previews.empty()) {
    renderer = OffscreenRenderer::Create(view.widthPixels, view.heightPixels, &error);
    if (renderer == nullptr) return report.Fail(kFailed, error);
  }

  // 3. The set, built in a directory of its own and swapped in at the end;
  // from here a stop is asked for between frames (StopStatus) and this run
  // removes what it made.
  Listener& listener = report.Audience();
  const std::string outDir = OutDirOf(o);
  listener.OnOutputSetBegins();
  OutputSet set;
  switch (set.Begin(outDir, &error)) {
    case OutputSet::Status::kOk:
      break;
    case OutputSet::Status::kRefused:
      return report.Fail(kBadInput, error);
    case OutputSet::Status::kFailed:
      return report.Fail(kFailed, error);
  }

  // 4. The frames: one step each (its rows, its glTF, CZML and KML samples
  // and its preview are written as it comes); the files are finished and
  // the set swapped in after the last.
  if (std::string note = PositionModeNote(*scene, first, last); !note.empty()) {
    report.Note(std::move(note));
  }
  const std::size_t warningsAtLoad = scene->Warnings().size();
  const std::int64_t frameCount = frames.Count();
  listener.OnProgressBegin(frameCount);
  ExportRequest request;
  request.First = first;
  request.Last = last;
  request.Step = frames.step;
  request.Files = files;
  request.Epoch = epoch;
  request.SceneName = std::filesystem::path(o.scenePath).stem().string();
  std::vector<int> previewFrames;
  request.AspectRatio = static_cast<double>(view.widthPixels) / view.heightPixels;
  request.AfterFrame = [&](int frame, std::string* why) {
    CheckCurvesAtFrame(*scene, frame);
    // Previews as they come, into the set's directory.
    if (AnyHolds(previews, frame)) {
      DrawPreview(*renderer, *scene, view.camera);
      if (!WritePng(renderer->ReadPixels(), set.PathOf(PreviewName(frame)), why)) return false;
      previewFrames.push_back(frame);
    }
    listener.OnProgress((static_cast<std::int64_t>(frame) - first) / frames.step + 1);
    return true;
  };
  // The status a stop asked for, kept as it was asked, and where.
  int stopStatus = 0;
  std::int64_t framesDone = 0;
  request.Stop = [&] {
    stopStatus = listener.StopStatus();
    return stopStatus != 0;
  };
  const auto afterFrame = request.AfterFrame;
  request.AfterFrame = [&](int frame, std::string* why) {
    ++framesDone;
    return afterFrame(frame, why);
  };
  request.Warn = [&report](const std::string& message) { report.Warn(message); };
  nlohmann::json records;
  const ExportStatus status = ExportFrames(*scene, request, set.Directory(), &error, &records);
  // What only appeared while evaluating: cycles (objects may set
  // references), curves that keyed parameters make unusable.
  for (std::size_t i = warningsAtLoad; i < scene->Warnings().size(); ++i) {
    report.Warn(fmt::format("{}: {}", o.scenePath, scene->Warnings()[i]));
  }
  if (status == ExportStatus::kRefused) return report.Fail(kBadInput, error);
  if (status == ExportStatus::kFailed) return report.Fail(kFailed, error);

  // 5. A part says what it is (part.json).
  if (status == ExportStatus::kDone && isPart &&
      !WritePartJson(o, registry, *scene, view, previewFrames, PreviewItemsJson(previews), first,
                     last, set, std::move(records), &error)) {
    return report.Fail(kFailed, error);
  }

  // 6. Stopped, or asked to stop after the last frame: nothing reaches
  // outDir (the frame it stopped at is in the result). Otherwise the set is
  // swapped in.
  if (status != ExportStatus::kStopped) stopStatus = listener.StopStatus();
  if (stopStatus != 0) {
    set.Abandon();
    result.firstFrame = first;
    result.lastFrame = last;
    result.stoppedAtFrame = first + framesDone * frames.step;
    return report.Stop(stopStatus);
  }
  // Memory that ran out on the way (a module may have swallowed the failure
  // and left its part undone) keeps the old set.
  report.RequireMemory();
  if (!set.Commit(&error)) return report.Fail(kFailed, error);

  const std::filesystem::path out(outDir);
  result.firstFrame = first;
  result.lastFrame = last;
  result.frameStep = frames.step;
  result.trackedObjects = TrackedObjectsOf(*scene).size();
  result.outDir = outDir;
  if (Has(files, Outputs::kCsv)) result.tracksPath = (out / "tracks.csv").string();
  if (Has(files, Outputs::kGltf)) {
    result.gltfPath = (out / "scene.gltf").string();
    result.binPath = (out / "scene.bin").string();
  }
  if (Has(files, Outputs::kCzml)) result.czmlPath = (out / "scene.czml").string();
  if (Has(files, Outputs::kKml)) result.kmlPath = (out / "tour.kml").string();
  for (int frame : previewFrames) {
    result.previewPaths.push_back((out / PreviewName(frame)).string());
  }
  if (isPart) result.partPath = (out / "part.json").string();
  std::error_code ec;
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::string sizes;
  for (const char* name : {"tracks.csv", "scene.gltf", "scene.bin", "scene.czml", "tour.kml"}) {
    const std::uintmax_t bytes = fs::file_size(out / name, ec);
    if (!ec) sizes += fmt::format("{} {}, ", name, SizeText(bytes));
  }
  report.Detail(fmt::format("{} frames in {:.2f} s into {:?}: {}{} previews", frameCount, seconds,
                            outDir, sizes, previewFrames.size()));
}

}  // namespace

std::string OutDirOf(const RunOptions& options) {
  return options.outDir.empty() ? DefaultOutDir(options.scenePath) : options.outDir;
}

RunResult Run(const RunOptions& options, Listener* listener) {
  RunResult result;
  Reporter report(result, listener);
  Guarded(report, [&] { RunScene(options, report, result); });
  return result;
}

}  // namespace qv::qvhost::commands

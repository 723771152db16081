// SPDX-License-Identifier: Apache-2.0
// The run's frame loop: evaluation, samples, and each chosen output written frame by frame.
#include "tools/qvhost/export/run_export.h"

#include <fmt/format.h>

#include <vector>

#include "tools/qvhost/export/czml_export.h"
#include "tools/qvhost/export/frame_samples.h"
#include "tools/qvhost/export/geo_sample.h"
#include "tools/qvhost/export/gltf_export.h"
#include "tools/qvhost/export/kml_export.h"
#include "tools/qvhost/export/part_join.h"
#include "tools/qvhost/files/atomic_file.h"
#include "tools/qvhost/scene/scene.h"

namespace qv::qvhost {

namespace {

// Non-finite transforms are reported one by one up to this many per run.
constexpr std::int64_t kMaxNonFiniteWarnings = 20;

}  // namespace

// Evaluates the scene once per frame, samples its objects into one row and hands that row to each
// chosen writer, so the outputs describe the same samples. First must not be after Last, and Step
// must be positive: it divides the range and advances the loop. *records is assigned only after
// the files have been finished together, so a refused, failed or stopped run leaves it as it was.
ExportStatus ExportFrames(Scene& scene, const ExportRequest& request, const std::string& directory,
                          std::string* error, nlohmann::json* records) {
  const bool csvWanted = Has(request.Files, Outputs::kCsv);
  const bool gltfWanted = Has(request.Files, Outputs::kGltf);
  const bool czmlWanted = Has(request.Files, Outputs::kCzml);
  const bool kmlWanted = Has(request.Files, Outputs::kKml);
  // Times from the scene's first frame, a sample every step.
  const std::int64_t count =
      (static_cast<std::int64_t>(request.Last) - request.First) / request.Step + 1;
  // The last frame really sampled, which may fall short of request.Last: frames 0 to 10 by 3 give
  // count = 10 / 3 + 1 = 4 and lastRun = 9.
  const std::int64_t lastRun = request.First + (count - 1) * request.Step;
  // Asked before the first Create, so a refusal here comes before an output file is made.
  if (gltfWanted && !GltfCanTimeFrames(scene.FirstFrame, request.First, lastRun, scene.FrameRate,
                                       request.Step, error)) {
    return ExportStatus::kRefused;
  }
  // Declared ahead of the writers so that the files are destroyed after them.
  OutputFile csvFile;
  OutputFile binFile;
  OutputFile gltfFile;
  OutputFile czmlFile;
  OutputFile kmlFile;
  if ((csvWanted && !csvFile.Create(directory + "/tracks.csv", error)) ||
      (gltfWanted && (!binFile.Create(directory + "/scene.bin", error) ||
                      !gltfFile.Create(directory + "/scene.gltf", error))) ||
      (czmlWanted && !czmlFile.Create(directory + "/scene.czml", error)) ||
      (kmlWanted && !kmlFile.Create(directory + "/tour.kml", error))) {
    return ExportStatus::kFailed;
  }
  const std::vector<TrackedObject> objects = TrackedObjectsOf(scene);
  GeoRun geoRun;
  geoRun.SceneName = request.SceneName;
  geoRun.Epoch = request.Epoch;
  geoRun.FrameRate = scene.FrameRate;
  geoRun.First = request.First;
  // The globe writers get the requested last frame, whereas the glTF range below gets lastRun.
  geoRun.Last = request.Last;
  geoRun.Step = request.Step;
  geoRun.SeaRadiusMetres = SeaRadiusMetres();
  TracksCsvWriter csv(csvFile, geoRun.SeaRadiusMetres);
  GltfRange range;
  range.TimeBase = scene.FirstFrame;
  range.First = request.First;
  range.Last = lastRun;
  range.Step = request.Step;
  range.FrameRate = scene.FrameRate;
  range.AspectRatio = request.AspectRatio;
  // Without glTF the origin keeps its default; the writer is still constructed, but its methods
  // are called only behind gltfWanted.
  if (gltfWanted) range.Origin = GltfLocalOrigin(scene, objects);
  GltfWriter gltf(scene, objects, range, "scene.bin");
  CzmlWriter czml(objects, geoRun);
  KmlWriter kml(objects, geoRun);
  if ((csvWanted && !csv.WriteHeader(error)) || (gltfWanted && !gltf.Begin(binFile, error)) ||
      (czmlWanted && !czml.Begin(czmlFile, error)) || (kmlWanted && !kml.Begin(kmlFile, error))) {
    return ExportStatus::kFailed;
  }
  // Must be read after WriteHeader and before the first WriteFrame, while the file holds the
  // header alone. JoinCsv skips this many bytes in every part but the first.
  const std::uint64_t csvHeaderBytes = csvFile.Size();

  // Reused from frame to frame; row[k] is the sample of objects[k].
  std::vector<ObjectSample> row;
  std::int64_t nonFinite = 0;
  // Per object, the frames before its first finite sample (a join's records).
  std::vector<std::int64_t> leadingRepeats(objects.size(), 0);
  std::vector<bool> anyFinite(objects.size(), false);
  // 64-bit frame numbers: the loop ends at any last frame an int holds.
  for (std::int64_t f = request.First; f <= request.Last; f += request.Step) {
    // A stop takes effect between frames and returns before FinishTogether, so the outputs are not
    // completed.
    if (request.Stop && request.Stop()) return ExportStatus::kStopped;
    // f never exceeds request.Last here, so the narrowing loses nothing.
    const int frame = static_cast<int>(f);
    // Evaluation has to precede sampling, which reads the objects' state from the scene.
    scene.EvaluateFrame(frame);
    SampleObjects(scene, objects, row);
    for (std::size_t k = 0; k < objects.size(); ++k) {
      if (IsFinite(row[k], objects[k].IsCamera)) {
        anyFinite[k] = true;
        continue;
      }
      // Counts samples, not frame numbers, and stops at the first finite one: bad, bad, good, bad
      // gives 2 here but adds 3 to nonFinite. An object that is never finite ends with the number
      // of frames sampled.
      if (!anyFinite[k]) ++leadingRepeats[k];
      // tracks.csv keeps the sample as it is; scene.gltf, scene.czml and
      // tour.kml repeat the object's previous finite one.
      if (++nonFinite <= kMaxNonFiniteWarnings && request.Warn) {
        request.Warn(fmt::format("{:?} at frame {}: non-finite transform", objects[k].Name, frame));
      }
    }
    if (csvWanted && !csv.WriteFrame(frame, scene.FrameTime(frame), objects, row, error)) {
      return ExportStatus::kFailed;
    }
    if (gltfWanted && !gltf.AddFrame(row, error)) {
      // A false return from the writer can mean either outcome; Refused() tells them apart for the
      // caller's status.
      return gltf.Refused() ? ExportStatus::kRefused : ExportStatus::kFailed;
    }
    if ((czmlWanted && !czml.AddFrame(f, row, error)) ||
        (kmlWanted && !kml.AddFrame(f, row, error))) {
      return ExportStatus::kFailed;
    }
    // Runs once every chosen writer has taken the frame; returning false ends the export as
    // failed.
    if (request.AfterFrame && !request.AfterFrame(frame, error)) return ExportStatus::kFailed;
  }
  // With 25 non-finite samples, 20 were reported singly and this adds "5 more". The count goes on
  // past the limit for this line.
  if (nonFinite > kMaxNonFiniteWarnings && request.Warn) {
    request.Warn(fmt::format("{} more non-finite transforms", nonFinite - kMaxNonFiniteWarnings));
  }
  // scene.bin was handed over in Begin and scene.gltf only now, when all frames have been added.
  if (gltfWanted && !gltf.Finish(gltfFile, error)) {
    return gltf.Refused() ? ExportStatus::kRefused : ExportStatus::kFailed;
  }
  if ((czmlWanted && !czml.Finish(error)) || (kmlWanted && !kml.Finish(error))) {
    return ExportStatus::kFailed;
  }
  // Comes after the writers' own Finish calls, which may still write. All five files are passed,
  // chosen or not, so FinishTogether has to accept one that was never created.
  if (!FinishTogether({&csvFile, &binFile, &gltfFile, &czmlFile, &kmlFile}, error)) {
    return ExportStatus::kFailed;
  }
  if (records != nullptr) {
    const auto frames = static_cast<std::uint64_t>(count);
    *records = nlohmann::json::object();
    // One row per object per sampled frame: 4 frames of 3 objects record 12 rows, the number
    // CheckCsv tests against the part's frames.
    if (csvWanted) {
      (*records)["tracks.csv"] = {{"headerBytes", csvHeaderBytes},
                                  {"rows", frames * objects.size()}};
    }
    // scene.bin gets no entry of its own; the one record under scene.gltf stands for the pair.
    if (gltfWanted) (*records)["scene.gltf"] = GltfRecordToJson(gltf.Record());
    if (czmlWanted) {
      (*records)["scene.czml"] = GlobeRecordJson(geoRun, objects, leadingRepeats, czml.Layout());
    }
    if (kmlWanted) {
      (*records)["tour.kml"] = GlobeRecordJson(geoRun, objects, leadingRepeats, kml.Layout());
    }
  }
  return ExportStatus::kDone;
}

}  // namespace qv::qvhost

// SPDX-License-Identifier: Apache-2.0
// The run's frame loop: evaluation, samples, tracks.csv and the glTF written frame by frame.
#include "tools/qvhost/export/run_export.h"

#include <fmt/format.h>

#include <vector>

#include "tools/qvhost/export/frame_samples.h"
#include "tools/qvhost/export/geo_sample.h"
#include "tools/qvhost/export/gltf_export.h"
#include "tools/qvhost/files/atomic_file.h"
#include "tools/qvhost/scene/scene.h"

namespace qv::qvhost {

namespace {

// Non-finite transforms are reported one by one up to this many per run.
constexpr std::int64_t kMaxNonFiniteWarnings = 20;

}  // namespace

ExportStatus ExportFrames(Scene& scene, const ExportRequest& request, const std::string& directory,
                          std::string* error) {
  if (!GltfCanTimeFrames(request.First, request.Last, scene.FrameRate, error)) {
    return ExportStatus::kRefused;
  }
  OutputFile csvFile;
  OutputFile binFile;
  OutputFile gltfFile;
  if (!csvFile.Create(directory + "/tracks.csv", error) ||
      !binFile.Create(directory + "/scene.bin", error) ||
      !gltfFile.Create(directory + "/scene.gltf", error)) {
    return ExportStatus::kFailed;
  }
  const std::vector<TrackedObject> objects = TrackedObjectsOf(scene);
  TracksCsvWriter csv(csvFile, SeaRadiusMetres());
  GltfWriter gltf(scene, objects, request.First, request.Last, scene.FrameRate, request.AspectRatio,
                  "scene.bin");
  if (!csv.WriteHeader(error) || !gltf.Begin(binFile, error)) return ExportStatus::kFailed;

  std::vector<ObjectSample> row;
  std::int64_t nonFinite = 0;
  // 64-bit frame numbers: the loop ends at any last frame an int holds.
  for (std::int64_t f = request.First; f <= request.Last; ++f) {
    if (request.Stop && request.Stop()) return ExportStatus::kStopped;
    const int frame = static_cast<int>(f);
    scene.EvaluateFrame(frame);
    SampleObjects(scene, objects, row);
    for (std::size_t k = 0; k < objects.size(); ++k) {
      if (IsFinite(row[k], objects[k].IsCamera)) continue;
      // tracks.csv keeps the sample as it is; scene.gltf repeats the
      // object's previous finite one.
      if (++nonFinite <= kMaxNonFiniteWarnings && request.Warn) {
        request.Warn(fmt::format("{:?} at frame {}: non-finite transform", objects[k].Name, frame));
      }
    }
    if (!csv.WriteFrame(frame, scene.FrameTime(frame), objects, row, error)) {
      return ExportStatus::kFailed;
    }
    if (!gltf.AddFrame(row, error)) {
      return gltf.Refused() ? ExportStatus::kRefused : ExportStatus::kFailed;
    }
    if (request.AfterFrame && !request.AfterFrame(frame, error)) return ExportStatus::kFailed;
  }
  if (nonFinite > kMaxNonFiniteWarnings && request.Warn) {
    request.Warn(fmt::format("{} more non-finite transforms", nonFinite - kMaxNonFiniteWarnings));
  }
  if (!gltf.Finish(gltfFile, error)) {
    return gltf.Refused() ? ExportStatus::kRefused : ExportStatus::kFailed;
  }
  if (!FinishTogether({&csvFile, &binFile, &gltfFile}, error)) return ExportStatus::kFailed;
  return ExportStatus::kDone;
}

}  // namespace qv::qvhost

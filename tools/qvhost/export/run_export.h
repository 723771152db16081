// SPDX-License-Identifier: Apache-2.0
// The run's frame loop: evaluate each frame, and write tracks.csv, scene.gltf and scene.bin,
// scene.czml and tour.kml as the frames come, into an output set's directory.
//
// Uses: the scene, the samples and writers of this folder, files/.
//
// Memory does not grow with the frames: a frame's samples are written (the
// CSV rows at once, the glTF tracks in blocks at fixed offsets of
// scene.bin) before the next frame is evaluated. What it keeps grows with
// the objects only.
#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "tools/qvhost/export/utc_time.h"

namespace qv::qvhost {

class Scene;

// The files of a run, any of them (previews are the caller's).
enum class Outputs : unsigned {
  kCsv = 1,   // tracks.csv
  kGltf = 2,  // scene.gltf and scene.bin
  kCzml = 4,  // scene.czml
  kKml = 8,   // tour.kml
  kAll = 15,
};
constexpr Outputs operator|(Outputs a, Outputs b) {
  return static_cast<Outputs>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}
constexpr bool Has(Outputs set, Outputs one) {
  return (static_cast<unsigned>(set) & static_cast<unsigned>(one)) != 0;
}

// The instant of kDefaultEpoch, 2000-01-01T12:00:00Z.
inline constexpr UtcInstant kDefaultEpochInstant{946728000, 0.0};

struct ExportRequest {
  // Frames to run: First, First + Step, ... up to Last (inclusive when it
  // falls on the step), within the scene's range; Step >= 1. Any range
  // writes the whole run's samples for its frames: glTF times from the
  // scene's first frame, the local origin of that frame.
  int First = 0;
  int Last = 0;
  int Step = 1;
  // Of the glTF cameras.
  double AspectRatio = 16.0 / 9.0;
  Outputs Files = Outputs::kAll;
  // The globe documents' title and the instant of frame 0.
  std::string SceneName = "scene";
  UtcInstant Epoch = kDefaultEpochInstant;
  // Called after each frame is evaluated and written (previews, the
  // progress bar); returning false stops the run with kFailed and the
  // message in *error.
  std::function<bool(int frame, std::string* error)> AfterFrame;
  // True when the run is to stop now (an interrupt): kStopped.
  std::function<bool()> Stop;
  // Warnings (non-finite transforms), each a message naming object and frame.
  std::function<void(const std::string&)> Warn;
};

enum class ExportStatus {
  kDone,     // every file written, flushed and closed
  kRefused,  // the scene holds what the outputs cannot (message in *error)
  kFailed,   // a write failed (message in *error)
  kStopped,  // Stop() said so
};

// Writes the files of request.Files (tracks.csv, scene.gltf and scene.bin,
// scene.czml, tour.kml) into `directory` (an empty directory, an output
// set's, see files/output_set.h), evaluating the frames of `request` in
// order. With the glTF among them, refuses frame ranges whose glTF times
// would repeat before evaluating any. Non-finite transforms are reported through
// request.Warn, at most 20 one by one and then how many more. With kDone,
// *records (when given) holds what each output records for a join of
// ranges, by file name ("tracks.csv", "scene.gltf", ...; part.json's
// "outputs", export/part_join.h).
ExportStatus ExportFrames(Scene& scene, const ExportRequest& request, const std::string& directory,
                          std::string* error, nlohmann::json* records = nullptr);

}  // namespace qv::qvhost

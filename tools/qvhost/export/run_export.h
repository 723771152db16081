// SPDX-License-Identifier: Apache-2.0
// The run's frame loop: evaluate each frame, and write tracks.csv, scene.gltf and scene.bin as
// the frames come, into an output set's directory.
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
#include <string>

namespace qv::qvhost {

class Scene;

struct ExportRequest {
  // Frames to run, inclusive, within the scene's range.
  int First = 0;
  int Last = 0;
  // Of the glTF cameras.
  double AspectRatio = 16.0 / 9.0;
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

// Writes tracks.csv, scene.gltf and scene.bin into `directory` (an empty
// directory, an output set's, see files/output_set.h), evaluating the
// frames of `request` in order. Refuses frame ranges whose glTF times would
// repeat before evaluating any. Non-finite transforms are reported through
// request.Warn, at most 20 one by one and then how many more.
ExportStatus ExportFrames(Scene& scene, const ExportRequest& request, const std::string& directory,
                          std::string* error);

}  // namespace qv::qvhost

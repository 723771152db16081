// SPDX-License-Identifier: Apache-2.0
// SceneSession: a scene as the Python module holds it — the document it was loaded from, the loaded
// scene, and evaluation of chosen frames into arrays.
//
// A session keeps the scene file's document beside the scene the loader
// made of it. Set changes one parameter in the document and loads it again,
// so that a scene changed by Set is exactly the scene a file with that
// change gives (the loader's names, checks, warnings and errors apply); the
// old scene stays when the new document does not load.
//
// Every member runs with HostLock held (process_host.h) and touches no
// Python object: the module releases the GIL around them.
//
// Uses: the scene loader and writer, the export's frame and geographic samples, files/.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/mojoutil/vec3d.h"
#include "tools/qvhost/commands/commands.h"
#include "tools/qvhost/export/frame_samples.h"

namespace qv::qvhost {

class Scene;

// A scene that did not load, or a state a scene file cannot hold: the
// message as qvhost prints it (after "qvhost: "), and its parts.
class SceneFault : public std::runtime_error {
 public:
  // Splits `message`, which opens with `file` and ": ", into the JSON path
  // (empty for the file as a whole) and the reason.
  SceneFault(const std::string& message, const std::string& file);
  const std::string& File() const { return file_; }
  const std::string& Path() const { return path_; }
  const std::string& Reason() const { return reason_; }

 private:
  std::string file_;
  std::string path_;
  std::string reason_;
};

// A file the session could not write; the message names it.
class WriteFault : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Where the arrays of one evaluation go: Time one double per frame; the
// others frames x objects entries, row-major: 16 doubles (the matrix row by
// row), 3 for view and up, 1 for the vertical field of view in degrees (NaN
// for objects that are no camera).
struct TrackBuffers {
  double* Time = nullptr;
  double* Matrix = nullptr;
  double* View = nullptr;
  double* Up = nullptr;
  double* Fov = nullptr;
};

// Where tracks.csv's geographic columns of one evaluation go, one double per
// frame and object each, row-major as TrackBuffers: longitude and latitude
// (degrees, the planet's convention), height (metres above the sea),
// heading, pitch and roll (degrees).
struct GeoBuffers {
  double* Longitude = nullptr;
  double* Latitude = nullptr;
  double* Height = nullptr;
  double* Heading = nullptr;
  double* Pitch = nullptr;
  double* Roll = nullptr;
};

// What Evaluate wrote into TrackBuffers' Matrix, View and Up, read back.
struct EvaluatedSamples {
  const double* Matrix = nullptr;
  const double* View = nullptr;
  const double* Up = nullptr;
};

// Fills `out` with the geographic columns of `frameCount` x cameras.size()
// evaluated samples (View and Up read for the objects `cameras` marks
// true), heights over the sea `seaRadiusMetres` from the planet centre:
// each value from GeoSampleOf (export/geo_sample.h) as tracks.csv's rows
// are written, NaN where a row leaves the field empty. Touches neither the
// host nor Python: it needs no lock.
void FillGeographic(const EvaluatedSamples& evaluated, std::size_t frameCount,
                    const std::vector<bool>& cameras, double seaRadiusMetres,
                    const GeoBuffers& out);

class SceneSession {
 public:
  // Loads the scene file `path` as `qvhost run` does. Throws SceneFault.
  static std::unique_ptr<SceneSession> FromFile(const std::string& path);
  // Loads scene-file text; `label` names it in messages. Throws SceneFault.
  static std::unique_ptr<SceneSession> FromText(std::string text, const std::string& label);
  ~SceneSession();
  SceneSession(const SceneSession&) = delete;
  SceneSession& operator=(const SceneSession&) = delete;

  Scene& Get() { return *scene_; }
  const Scene& Get() const { return *scene_; }
  const std::string& Label() const { return label_; }
  // The objects with a transform, in the order of tracks.csv.
  const std::vector<TrackedObject>& Tracked() const { return tracked_; }
  // What loading warned about, as qvhost prints it after "qvhost: warning: "
  // ("FILE: message"), and what the evaluations since added.
  std::vector<std::string> TakeWarnings();

  // Sets parameter `param` (any name a scene file takes for it) of the
  // object named `object` to `value`, in scene-file form (a value, or
  // {"keys": ...}), by loading the changed document. Throws
  // std::out_of_range for an unknown object and SceneFault when the changed
  // document does not load; the scene is then as it was.
  void Set(const std::string& object, const std::string& param,
           const nlohmann::ordered_json& value);

  // Set while a call runs on the session, so that a call from inside it
  // (a signal handler run while it asks `stop`) is refused, not run into a
  // half-done evaluation.
  bool Busy = false;

  // Evaluates `frameCount` frames (each within the scene's range, in the
  // given order)
  // and writes what `objects` (indices into Tracked()) show at each into
  // `out`, as `qvhost run` samples them. `stop` is asked now and then
  // (about every 50 ms); when it answers true the evaluation ends there,
  // returning false.
  bool Evaluate(const std::int64_t* frames, std::size_t frameCount, const std::vector<int>& objects,
                const TrackBuffers& out, const std::function<bool()>& stop);

  // The radius of the scene's sea (its planet's radius plus sea level, as
  // the host core holds them, metres): what a run's tracks.csv takes
  // heights over.
  double SeaRadius();

  // The frame a run from `frame` writes its glTF in: the local origin and
  // the images of the local axes (east, up, south) in planet coordinates,
  // the planetFrame of the glTF's extras. Every run has the whole run's,
  // the scene's first frame's (which it evaluates), whatever its frames:
  // `frame` (within the scene's range) does not change it.
  struct Frame {
    Vec3d Origin, X, Y, Z;
  };
  Frame PlanetFrame(int frame);

  // `qvhost run` and `qvhost save` on the scene as it is now (its document,
  // with what Set changed), through the commands library. The scene path
  // in the options is the session's own; messages name the session's
  // label as the file.
  commands::RunResult Run(commands::RunOptions options, commands::Listener* listener);
  commands::SaveResult Save(commands::SaveOptions options, commands::Listener* listener);

 private:
  SceneSession(std::unique_ptr<Scene> scene, std::string text, std::string label);
  // Loads `text` or throws SceneFault; the core's planet is then the new scene's.
  static std::unique_ptr<Scene> LoadText(const std::string& text, const std::string& label);
  void Adopt(std::unique_ptr<Scene> scene);

  std::unique_ptr<Scene> scene_;
  // The document the scene was loaded from: its text, and (after the first
  // Set) its parsed form, in the file's order.
  std::string text_;
  nlohmann::ordered_json document_;
  std::string label_;
  std::vector<TrackedObject> tracked_;
  // Scene warnings already handed out; non-finite samples noted by Evaluate.
  std::size_t warningsTaken_ = 0;
  std::vector<std::string> evaluationWarnings_;
};

}  // namespace qv::qvhost

// SPDX-License-Identifier: Apache-2.0
// The Python module qvhost: scenes loaded, changed, saved and evaluated into numpy arrays, over the
// reference host's libraries and the modules it loads.
//
// Python objects are met only here; what the calls do is in SceneSession
// and the host's libraries. Every call into the host runs with the GIL
// released and HostLock held (process_host.h), in that order, so that a
// thread waiting for the lock holds nothing Python needs. Messages and
// warnings are qvhost's own: SceneError's text is what the program prints
// after "qvhost: ", a SceneWarning's what it prints after
// "qvhost: warning: ".
//
// Uses: pybind11 and numpy; the scene, the export's samples, the host.
#include <fmt/format.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/mojo/core.h"
#include "host/mojo/plugin_registry.h"
#include "tools/qvhost/commands/commands.h"
#include "tools/qvhost/commands/type_info.h"
#include "tools/qvhost/python/process_host.h"
#include "tools/qvhost/python/python_values.h"
#include "tools/qvhost/python/scene_session.h"
#include "tools/qvhost/scene/scene.h"

namespace py = pybind11;
using namespace pybind11::literals;

namespace qv::qvhost {

namespace {

// Set in the module's initialisation, kept for the life of the process.
PyObject* sceneErrorType = nullptr;
PyObject* sceneWarningType = nullptr;
PyObject* sceneObjectType = nullptr;  // the named tuple (name, type)

// Warnings through Python's warnings module; one that a filter turns into
// an error raises it.
void EmitWarnings(const std::vector<std::string>& warnings) {
  for (const std::string& w : warnings) {
    if (PyErr_WarnEx(sceneWarningType, w.c_str(), 2) != 0) throw py::error_already_set();
  }
}

// The registry's own warnings (a module in the plug-in directory that did
// not load, no directory at all) once, with the first scene.
std::vector<std::string> RegistryWarnings() {
  static bool given = false;
  std::vector<std::string> out;
  if (given) return out;
  given = true;
  if (PluginDirectory().empty()) {
    out.emplace_back(
        "no plug-in directory beside the qvhost module (../plugins in the build tree, "
        "../../qvhost/plugins installed); only the host's own types are known");
  }
  for (const std::string& w : Registry().Warnings()) out.push_back(w);
  return out;
}

// Marks a session busy for one call; a call into a busy session (from a
// signal handler run inside its evaluation) is refused.
class BusyScope {
 public:
  explicit BusyScope(SceneSession& session) : session_(session) {
    if (session_.Busy) {
      throw std::runtime_error("the scene is in the middle of another call on this thread");
    }
    session_.Busy = true;
  }
  ~BusyScope() { session_.Busy = false; }
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;

 private:
  SceneSession& session_;
};

// The Python Scene: a session that is let go under the host lock.
class PyScene {
 public:
  explicit PyScene(std::unique_ptr<SceneSession> session) : session_(std::move(session)) {}
  ~PyScene() {
    try {
      // Usually free; when another thread holds it, wait for it with the
      // GIL released, so that it can finish.
      std::unique_lock lock(HostLock(), std::try_to_lock);
      if (!lock.owns_lock()) {
        py::gil_scoped_release release;
        lock.lock();
      }
      session_.reset();
    } catch (...) {
      // The lock could not be taken: the session is left as it is rather
      // than torn down while another thread may use the host.
      static_cast<void>(session_.release());
    }
  }
  PyScene(const PyScene&) = delete;
  PyScene& operator=(const PyScene&) = delete;
  SceneSession& Session() { return *session_; }

 private:
  std::unique_ptr<SceneSession> session_;
};

// tracks.csv's geographic columns of one evaluation, (F, N) each, made on
// the first reading of any of them from the evaluation's own arrays
// (FillGeographic): GeoSampleOf costs a sample about twice what evaluating
// and sampling it does, and an evaluation read for its matrices alone
// need not pay it. Several threads may read at once: the first to come
// makes the arrays (with the GIL), fills them with the GIL released, and
// the others wait for it on `filling`, also with the GIL released.
struct GeoColumns {
  double seaRadiusMetres = 0.0;
  // Longitude, latitude, height, heading, pitch, roll; `out` points into
  // them (numpy refuses a pointer to write through once they are
  // read-only, which they are from the start).
  py::array arrays[6];
  GeoBuffers out;
  std::mutex filling;
  std::atomic<bool> filled{false};
};

// The results of one evaluation. Every array but the geographic ones is
// made before the frames are evaluated and filled in place.
struct Tracks {
  py::array names;
  py::array types;
  py::array cameras;
  py::array frames;
  py::array time;
  py::array matrix;
  py::array position;
  py::array view;
  py::array up;
  py::array fov;
  std::shared_ptr<GeoColumns> geo = std::make_shared<GeoColumns>();
};

// Geographic column `column` (GeoColumns' order) of `t`, the six made and
// filled first if no reading did yet.
py::array Geographic(Tracks& t, int column) {
  GeoColumns& geo = *t.geo;
  if (!geo.filled.load(std::memory_order_acquire)) {
    const auto f = static_cast<py::ssize_t>(t.frames.size());
    const auto n = static_cast<py::ssize_t>(t.names.size());
    if (geo.out.Longitude == nullptr) {
      double** pointers[] = {&geo.out.Longitude, &geo.out.Latitude, &geo.out.Height,
                             &geo.out.Heading,   &geo.out.Pitch,    &geo.out.Roll};
      for (int k = 0; k < 6; ++k) {
        py::array_t<double> made({f, n});
        *pointers[k] = made.mutable_data();
        made.attr("flags").attr("writeable") = false;
        geo.arrays[k] = made;
      }
    }
    const py::list cameraList = t.cameras.attr("tolist")();
    std::vector<bool> cameras;
    for (const py::handle c : cameraList) cameras.push_back(c.cast<bool>());
    const EvaluatedSamples evaluated{static_cast<const double*>(t.matrix.data()),
                                     static_cast<const double*>(t.view.data()),
                                     static_cast<const double*>(t.up.data())};
    py::gil_scoped_release release;
    std::lock_guard lock(geo.filling);
    if (!geo.filled.load(std::memory_order_relaxed)) {
      FillGeographic(evaluated, static_cast<std::size_t>(f), cameras, geo.seaRadiusMetres, geo.out);
      geo.filled.store(true, std::memory_order_release);
    }
  }
  return geo.arrays[column];
}

// Runs `body` with the GIL released and the host lock held, then hands the
// warnings it left to Python.
template <typename Body>
auto Locked(SceneSession* session, Body&& body) {
  std::vector<std::string> warnings;
  auto finish = [&]() {
    if (session != nullptr) {
      for (std::string& w : session->TakeWarnings()) warnings.push_back(std::move(w));
    }
  };
  using Result = decltype(body());
  if constexpr (std::is_void_v<Result>) {
    {
      py::gil_scoped_release release;
      std::lock_guard lock(HostLock());
      std::optional<BusyScope> busy;
      if (session != nullptr) busy.emplace(*session);
      body();
      finish();
    }
    EmitWarnings(warnings);
  } else {
    std::optional<Result> result;
    {
      py::gil_scoped_release release;
      std::lock_guard lock(HostLock());
      std::optional<BusyScope> busy;
      if (session != nullptr) busy.emplace(*session);
      result.emplace(body());
      finish();
    }
    EmitWarnings(warnings);
    return std::move(*result);
  }
}

std::unique_ptr<PyScene> Adopt(std::unique_ptr<SceneSession> session,
                               std::vector<std::string> warnings) {
  for (std::string& w : session->TakeWarnings()) warnings.push_back(std::move(w));
  auto scene = std::make_unique<PyScene>(std::move(session));
  EmitWarnings(warnings);
  return scene;
}

std::unique_ptr<PyScene> LoadFile(const std::filesystem::path& path) {
  std::vector<std::string> warnings;
  std::unique_ptr<SceneSession> session;
  {
    py::gil_scoped_release release;
    std::lock_guard lock(HostLock());
    warnings = RegistryWarnings();
    session = SceneSession::FromFile(path.string());
  }
  return Adopt(std::move(session), std::move(warnings));
}

std::unique_ptr<PyScene> LoadText(const py::object& source, const std::string& name) {
  std::string text;
  if (py::isinstance<py::str>(source) || py::isinstance<py::bytes>(source)) {
    text = source.cast<std::string>();
  } else if (py::isinstance<py::dict>(source)) {
    text = ToJson(source).dump(2);
  } else {
    throw py::type_error("loads: expected the text of a scene file (str) or a dict");
  }
  std::vector<std::string> warnings;
  std::unique_ptr<SceneSession> session;
  {
    py::gil_scoped_release release;
    std::lock_guard lock(HostLock());
    warnings = RegistryWarnings();
    session = SceneSession::FromText(std::move(text), name);
  }
  return Adopt(std::move(session), std::move(warnings));
}

// ---- evaluate: which frames, which objects ----------------------------------

// What `frames=` asked for, read with the GIL held and checked against the
// scene under the lock. A list or an array is kept as the numpy array it is
// (no copy of an integer array).
struct FrameRequest {
  bool all = true;
  bool slice = false;
  std::optional<std::int64_t> start, stop;
  std::int64_t step = 1;
  py::array list;
};

FrameRequest ReadFrames(const py::object& frames) {
  FrameRequest request;
  if (frames.is_none()) return request;
  request.all = false;
  if (py::isinstance<py::slice>(frames)) {
    request.slice = true;
    auto part = [&](const char* name) -> std::optional<std::int64_t> {
      const py::object v = frames.attr(name);
      if (v.is_none()) return std::nullopt;
      return py::int_(v).cast<std::int64_t>();
    };
    request.start = part("start");
    request.stop = part("stop");
    request.step = part("step").value_or(1);
    if (request.step == 0) throw py::value_error("frames: a slice's step cannot be zero");
    return request;
  }
  py::array array = py::module_::import("numpy").attr("asarray")(frames);
  if (array.ndim() > 1) throw py::value_error("frames: expected frame numbers in one dimension");
  const char kind = array.dtype().kind();
  if (array.size() > 0 && kind != 'i' && kind != 'u') {
    throw py::type_error(
        "frames: expected whole frame numbers (a range, a slice, a list or an "
        "integer numpy array)");
  }
  request.list = array.attr("reshape")(-1);
  return request;
}

// The frames asked for, as the Tracks' frame array, each checked to be
// within the scene's range. With the GIL held.
py::array_t<std::int64_t> ResolveFrames(const FrameRequest& request, const Scene& scene) {
  const std::int64_t first = scene.FirstFrame;
  const std::int64_t last = scene.LastFrame;
  std::int64_t start = first;
  std::int64_t step = 1;
  std::int64_t count = last - first + 1;
  if (request.slice) {
    // Frame numbers, not positions: start defaults to the first frame, stop
    // (exclusive) to one past the last; a negative step counts down.
    step = request.step;
    start = request.start.value_or(step > 0 ? first : last);
    const std::int64_t stop = request.stop.value_or(step > 0 ? last + 1 : first - 1);
    const std::int64_t span = step > 0 ? stop - start : start - stop;
    const std::int64_t stride = step > 0 ? step : -step;
    count = span > 0 ? (span + stride - 1) / stride : 0;
  } else if (!request.all) {
    count = static_cast<std::int64_t>(request.list.size());
  }
  py::array_t<std::int64_t> frames(static_cast<py::ssize_t>(count));
  std::int64_t* out = frames.mutable_data();
  if (!request.all && !request.slice) {
    // numpy casts the integers in place, without a copy of its own.
    frames[py::ellipsis()] = request.list;
  } else {
    for (std::int64_t i = 0; i < count; ++i) out[i] = start + i * step;
  }
  for (std::int64_t i = 0; i < count; ++i) {
    if (out[i] < first || out[i] > last) {
      throw py::value_error(
          fmt::format("frames: frame {} is outside the scene's frames {}-{}", out[i], first, last));
    }
  }
  return frames;
}

std::vector<int> ResolveObjects(const std::optional<std::vector<std::string>>& names,
                                const SceneSession& session) {
  const std::vector<TrackedObject>& tracked = session.Tracked();
  std::vector<int> chosen;
  if (!names) {
    for (std::size_t i = 0; i < tracked.size(); ++i) chosen.push_back(static_cast<int>(i));
    return chosen;
  }
  std::vector<bool> wanted(tracked.size(), false);
  for (const std::string& name : *names) {
    bool found = false;
    for (std::size_t i = 0; i < tracked.size() && !found; ++i) {
      if (tracked[i].Name == name) wanted[i] = found = true;
    }
    if (!found) {
      const bool exists = session.Get().Find(name) != nullptr;
      throw py::key_error(fmt::format(
          "objects: {:?} {}", name,
          exists ? "has no transform (it is not in tracks.csv)" : "is not an object of the scene"));
    }
  }
  // In the order of tracks.csv, each once.
  for (std::size_t i = 0; i < tracked.size(); ++i) {
    if (wanted[i]) chosen.push_back(static_cast<int>(i));
  }
  return chosen;
}

py::array StringArray(const std::vector<std::string>& texts) {
  py::list list;
  for (const std::string& t : texts) list.append(py::str(t));
  return py::module_::import("numpy").attr("array")(list, "dtype"_a = "str");
}

Tracks Evaluate(PyScene& self, const py::object& framesArg,
                const std::optional<std::vector<std::string>>& objectsArg) {
  const FrameRequest request = ReadFrames(framesArg);
  SceneSession& session = self.Session();
  Tracks tracks;
  bool finished = false;
  Locked(&session, [&] {
    const std::vector<int> objects = ResolveObjects(objectsArg, session);
    const auto n = static_cast<py::ssize_t>(objects.size());
    TrackBuffers buffers;
    const std::int64_t* frameNumbers = nullptr;
    std::size_t frameCount = 0;
    {
      // The arrays are Python objects: made with the GIL (the lock stays
      // held; no thread waits for it holding the GIL).
      py::gil_scoped_acquire acquire;
      py::array_t<std::int64_t> frameArray = ResolveFrames(request, session.Get());
      frameNumbers = frameArray.data();
      frameCount = static_cast<std::size_t>(frameArray.size());
      tracks.frames = frameArray;
      const auto f = static_cast<py::ssize_t>(frameCount);
      std::vector<std::string> names, types;
      std::vector<bool> cameras;
      for (int i : objects) {
        const TrackedObject& t = session.Tracked()[static_cast<std::size_t>(i)];
        names.push_back(t.Name);
        types.push_back(t.TypeName);
        cameras.push_back(t.IsCamera);
      }
      tracks.names = StringArray(names);
      tracks.types = StringArray(types);
      py::array_t<bool> cameraArray(n);
      for (py::ssize_t k = 0; k < n; ++k) {
        cameraArray.mutable_at(k) = cameras[static_cast<std::size_t>(k)];
      }
      tracks.cameras = cameraArray;
      py::array_t<double> time(f);
      py::array_t<double> matrix({f, n, py::ssize_t{4}, py::ssize_t{4}});
      py::array_t<double> view({f, n, py::ssize_t{3}});
      py::array_t<double> up({f, n, py::ssize_t{3}});
      py::array_t<double> fov({f, n});
      buffers = {time.mutable_data(), matrix.mutable_data(), view.mutable_data(), up.mutable_data(),
                 fov.mutable_data()};
      tracks.time = time;
      tracks.matrix = matrix;
      tracks.view = view;
      tracks.up = up;
      tracks.fov = fov;
    }
    // Ctrl-C (and any signal handler) is looked at about every 50 ms.
    auto stop = [] {
      py::gil_scoped_acquire acquire;
      return PyErr_CheckSignals() != 0;
    };
    finished = session.Evaluate(frameNumbers, frameCount, objects, buffers, stop);
    tracks.geo->seaRadiusMetres = session.SeaRadius();
  });
  if (!finished) throw py::error_already_set();
  // Row 3 of every matrix, as a view: no second copy.
  tracks.position = tracks.matrix[py::make_tuple(py::ellipsis(), 3, py::slice(0, 3, 1))];
  for (py::array* a : {&tracks.names, &tracks.types, &tracks.cameras, &tracks.frames, &tracks.time,
                       &tracks.matrix, &tracks.view, &tracks.up, &tracks.fov}) {
    a->attr("flags").attr("writeable") = false;
  }
  return tracks;
}

py::object PlanetOf(const Scene& scene) {
  const PlanetSettings& p = scene.Planet();
  py::list mountains;
  for (const Mountain& m : p.Mountains) {
    py::dict d;
    d["longitude"] = m.LongitudeDegrees;
    d["latitude"] = m.LatitudeDegrees;
    d["height"] = m.HeightMetres;
    d["width"] = m.WidthDegrees;
    mountains.append(d);
  }
  py::dict planet;
  planet["radius"] = p.RadiusMetres;
  planet["sea_level"] = p.SeaLevelMetres;
  planet["mountains"] = mountains;
  return planet;
}

py::object Info(const std::optional<std::string>& typeName) {
  nlohmann::ordered_json data;
  std::string error;
  bool known = true;
  {
    py::gil_scoped_release release;
    std::lock_guard lock(HostLock());
    if (typeName) {
      known = TypeData(Registry(), *typeName, &data, &error);
    } else {
      data = ModulesData(Registry());
    }
  }
  // The program's message for an unknown type.
  if (!known) throw std::invalid_argument(fmt::format("info {}: {}", *typeName, error));
  return FromJson(data);
}

// ---- run and save: the commands library -------------------------------------

// Hears a command: its messages are kept for Python (warnings are raised as
// SceneWarning once it returns), and a pending signal (Ctrl-C) stops a run
// between frames.
class PythonListener : public commands::Listener {
 public:
  void OnMessage(const commands::Message& message) override { messages.push_back(message); }
  int StopStatus() override {
    py::gil_scoped_acquire acquire;
    if (!interrupted) interrupted = PyErr_CheckSignals() != 0;
    // 130: as the program ends when SIGINT stops it.
    return interrupted ? 130 : 0;
  }
  std::vector<commands::Message> messages;
  bool interrupted = false;
};

// Raises what a command's non-zero status says: bad input as SceneError,
// anything else as `failure`.
void RaiseOutcome(const commands::Outcome& outcome, const PythonListener& listener,
                  const std::string& file, PyObject* failure) {
  if (listener.interrupted) throw py::error_already_set();
  std::string error;
  for (const commands::Message& m : outcome.messages) {
    if (m.kind == commands::MessageKind::kError) error = m.text;
  }
  if (outcome.status == commands::kBadInput) throw SceneFault(error, file);
  PyErr_SetString(failure, error.c_str());
  throw py::error_already_set();
}

void EmitCommandWarnings(const PythonListener& listener) {
  std::vector<std::string> warnings;
  for (const commands::Message& m : listener.messages) {
    if (m.kind == commands::MessageKind::kWarning) warnings.push_back(m.text);
  }
  EmitWarnings(warnings);
}

// "FIRST-LAST" from None, an int, "A-B", (first, last), or a range or slice of step 1.
std::string RunFrames(const py::object& frames) {
  if (frames.is_none()) return {};
  if (py::isinstance<py::str>(frames)) return frames.cast<std::string>();
  if (py::isinstance<py::int_>(frames)) return std::to_string(frames.cast<std::int64_t>());
  if (py::isinstance<py::tuple>(frames) && py::len(frames) == 2) {
    return fmt::format("{}-{}", frames[py::int_(0)].cast<std::int64_t>(),
                       frames[py::int_(1)].cast<std::int64_t>());
  }
  const bool isRange = py::isinstance(frames, py::module_::import("builtins").attr("range"));
  if (isRange || py::isinstance<py::slice>(frames)) {
    const py::object step = frames.attr("step");
    if ((step.is_none() || step.cast<std::int64_t>() == 1) && !frames.attr("start").is_none() &&
        !frames.attr("stop").is_none()) {
      return fmt::format("{}-{}", frames.attr("start").cast<std::int64_t>(),
                         frames.attr("stop").cast<std::int64_t>() - 1);
    }
  }
  throw py::value_error(
      "run: frames is one contiguous range: an int, \"FIRST-LAST\", (first, last), or a range or "
      "slice of step 1 with its start and stop");
}

// --outputs' words from None (the program's default: every output), a comma
// string, or a list or tuple of the words.
std::optional<std::string> RunOutputs(const py::object& outputs) {
  if (outputs.is_none()) return std::nullopt;
  if (py::isinstance<py::str>(outputs)) return outputs.cast<std::string>();
  if (py::isinstance<py::list>(outputs) || py::isinstance<py::tuple>(outputs)) {
    std::string words;
    for (const py::handle word : outputs) {
      if (!py::isinstance<py::str>(word)) {
        throw py::type_error(
            "run: outputs is a list of csv, gltf, czml, kml, png, or those words in a comma "
            "string");
      }
      words += (words.empty() ? "" : ",") + word.cast<std::string>();
    }
    // An empty list is an empty --outputs, which the command refuses.
    return words;
  }
  throw py::type_error(
      "run: outputs is a list of csv, gltf, czml, kml, png, or those words in a comma string");
}

// --epoch's text from None (the program's default), ISO 8601 text, or a
// datetime.datetime, which gives its isoformat() (a naive one, without an
// offset, is refused as that text is).
std::optional<std::string> RunEpoch(const py::object& epoch) {
  if (epoch.is_none()) return std::nullopt;
  if (py::isinstance<py::str>(epoch)) return epoch.cast<std::string>();
  if (py::isinstance(epoch, py::module_::import("datetime").attr("datetime"))) {
    return epoch.attr("isoformat")().cast<std::string>();
  }
  throw py::type_error("run: epoch is ISO 8601 text (\"2024-06-01T09:30:00Z\") or a datetime");
}

py::object Run(PyScene& self, const std::optional<std::filesystem::path>& out,
               const py::object& frames, const std::optional<std::string>& preview,
               const std::optional<std::string>& camera, const std::optional<std::string>& size,
               bool overview, const py::object& outputs, const py::object& epoch) {
  commands::RunOptions options;
  options.outDir = out ? out->string() : std::string();
  options.frames = RunFrames(frames);
  options.preview = preview.value_or("");
  options.view.cameraName = camera.value_or("");
  if (size) options.view.size = *size;
  options.view.overview = overview;
  if (std::optional<std::string> words = RunOutputs(outputs)) options.outputs = std::move(*words);
  if (std::optional<std::string> text = RunEpoch(epoch)) options.epoch = std::move(*text);
  PythonListener listener;
  SceneSession& session = self.Session();
  const commands::RunResult result =
      Locked(&session, [&] { return session.Run(options, &listener); });
  if (result.status != commands::kDone)
    RaiseOutcome(result, listener, session.Label(), PyExc_RuntimeError);
  EmitCommandWarnings(listener);
  py::dict d;
  d["frames"] = py::make_tuple(result.firstFrame, result.lastFrame);
  d["objects"] = result.trackedObjects;
  d["out"] = result.outDir;
  // None for a file the outputs did not choose.
  auto written = [](const std::string& path) -> py::object {
    return path.empty() ? py::none() : py::object(py::str(path));
  };
  d["tracks"] = written(result.tracksPath);
  d["gltf"] = written(result.gltfPath);
  d["bin"] = written(result.binPath);
  d["czml"] = written(result.czmlPath);
  d["kml"] = written(result.kmlPath);
  d["previews"] = result.previewPaths;
  py::list notes;
  for (const commands::Message& m : result.messages) {
    if (m.kind == commands::MessageKind::kNote) notes.append(m.text);
  }
  d["notes"] = notes;
  return d;
}

void Save(PyScene& self, const std::filesystem::path& path) {
  commands::SaveOptions options;
  options.outFile = path.string();
  PythonListener listener;
  SceneSession& session = self.Session();
  const commands::SaveResult result =
      Locked(&session, [&] { return session.Save(options, &listener); });
  if (result.status != commands::kDone)
    RaiseOutcome(result, listener, session.Label(), PyExc_OSError);
  EmitCommandWarnings(listener);
}

py::object PlanetFrame(PyScene& self, std::optional<int> frame) {
  SceneSession& session = self.Session();
  const SceneSession::Frame f = Locked(&session, [&] {
    const Scene& scene = session.Get();
    const int at = frame.value_or(scene.FirstFrame);
    if (at < scene.FirstFrame || at > scene.LastFrame) {
      throw py::value_error(fmt::format("frame {} is outside the scene's frames {}-{}", at,
                                        scene.FirstFrame, scene.LastFrame));
    }
    return session.PlanetFrame(at);
  });
  py::array_t<double> origin(3);
  py::array_t<double> axes({3, 3});
  const Vec3d rows[3] = {f.X, f.Y, f.Z};
  for (int k = 0; k < 3; ++k) {
    origin.mutable_at(k) = k == 0 ? f.Origin.x : k == 1 ? f.Origin.y : f.Origin.z;
    axes.mutable_at(k, 0) = rows[k].x;
    axes.mutable_at(k, 1) = rows[k].y;
    axes.mutable_at(k, 2) = rows[k].z;
  }
  py::dict d;
  d["origin"] = origin;
  d["axes"] = axes;
  return d;
}

// SceneError carries the message and, as attributes, its parts.
void RaiseSceneError(const SceneFault& fault) {
  py::object error = py::reinterpret_borrow<py::object>(sceneErrorType)(fault.what());
  error.attr("file") = fault.File();
  error.attr("path") = fault.Path();
  error.attr("reason") = fault.Reason();
  PyErr_SetObject(sceneErrorType, error.ptr());
}

}  // namespace

}  // namespace qv::qvhost

using qv::qvhost::PyScene;
using qv::qvhost::Tracks;

PYBIND11_MODULE(qvhost, m) {
  namespace q = qv::qvhost;
  m.doc() =
      "Scenes of the qvhost reference host from Python: load, change, save and run them, and "
      "evaluate frames into numpy arrays (docs/python.md).";
  m.attr("__version__") = QV_VERSION;

  q::sceneErrorType = PyErr_NewExceptionWithDoc(
      "qvhost.SceneError",
      "A scene that does not load, or state a scene file cannot hold. str() is qvhost's message; "
      "file, path (the place in the JSON, empty for the file as a whole) and reason are its parts.",
      PyExc_ValueError, nullptr);
  q::sceneWarningType = PyErr_NewExceptionWithDoc(
      "qvhost.SceneWarning", "What qvhost warns about a scene (after \"qvhost: warning: \").",
      PyExc_UserWarning, nullptr);
  m.attr("SceneError") = py::handle(q::sceneErrorType);
  m.attr("SceneWarning") = py::handle(q::sceneWarningType);
  py::object namedtuple = py::module_::import("collections").attr("namedtuple");
  py::object sceneObject = namedtuple("SceneObject", py::make_tuple("name", "type"));
  sceneObject.attr("__module__") = "qvhost";
  q::sceneObjectType = sceneObject.release().ptr();
  m.attr("SceneObject") = py::handle(q::sceneObjectType);

  // pybind11's translators take the pointer by value.
  // NOLINTNEXTLINE(performance-unnecessary-value-param)
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const q::SceneFault& fault) {
      q::RaiseSceneError(fault);
    } catch (const q::WriteFault& fault) {
      PyErr_SetString(PyExc_OSError, fault.what());
    } catch (const std::invalid_argument& e) {
      PyErr_SetString(PyExc_ValueError, e.what());
    } catch (const std::out_of_range& e) {
      PyErr_SetString(PyExc_KeyError, e.what());
    }
  });

  m.def(
      "plugin_directory", [] { return q::PluginDirectory(); },
      "The directory the modules were loaded from (empty: none was found beside this module).");
  m.def("info", &q::Info, "type_name"_a = py::none(),
        "Without a type, every module with its plug types (qvhost info); with one, the type's "
        "references, parameters and curves (qvhost info TYPE), as data.");
  m.def("load", &q::LoadFile, "path"_a,
        "Loads a scene file as qvhost run does. Raises SceneError; warns with SceneWarning.");
  m.def("loads", &q::LoadText, "source"_a, "name"_a = "<string>",
        "Loads a scene from its JSON text or from a dict in the same form; `name` stands for the "
        "file in messages.");

  py::class_<Tracks>(m, "Tracks",
                     "One evaluation's results as numpy arrays: F frames, N objects in the order "
                     "of tracks.csv; read-only.")
      .def_readonly("names", &Tracks::names, "(N,) object names")
      .def_readonly("types", &Tracks::types, "(N,) type names")
      .def_readonly("cameras", &Tracks::cameras, "(N,) True for cameras")
      .def_readonly("frames", &Tracks::frames, "(F,) frame numbers")
      .def_readonly("time", &Tracks::time, "(F,) seconds: frame / frame rate")
      .def_readonly("matrix", &Tracks::matrix,
                    "(F, N, 4, 4) local to world: rows 0-2 the axes, row 3 the position (metres)")
      .def_readonly("position", &Tracks::position, "(F, N, 3) row 3 of matrix (a view of it)")
      .def_readonly("view", &Tracks::view, "(F, N, 3) a camera's view direction; NaN otherwise")
      .def_readonly("up", &Tracks::up, "(F, N, 3) a camera's up; NaN otherwise")
      .def_readonly("fov", &Tracks::fov,
                    "(F, N) a camera's vertical field of view, degrees; NaN otherwise")
      .def_property_readonly(
          "longitude", [](Tracks& t) { return q::Geographic(t, 0); },
          "(F, N) degrees, the planet's convention (as \"at\" takes it: growing clockwise seen "
          "from above the north pole); NaN at the planet centre")
      .def_property_readonly(
          "latitude", [](Tracks& t) { return q::Geographic(t, 1); },
          "(F, N) degrees; NaN at the planet centre")
      .def_property_readonly(
          "height", [](Tracks& t) { return q::Geographic(t, 2); },
          "(F, N) metres above the sea (radius + sea level), over the sphere; NaN at the planet "
          "centre")
      .def_property_readonly(
          "heading", [](Tracks& t) { return q::Geographic(t, 3); },
          "(F, N) degrees clockwise from north, 0 to 360, of a camera's view (of another "
          "object's x axis); NaN at the planet centre and where the attitude has no value")
      .def_property_readonly(
          "pitch", [](Tracks& t) { return q::Geographic(t, 4); },
          "(F, N) degrees above the horizontal, -90 to 90; NaN as heading")
      .def_property_readonly(
          "roll", [](Tracks& t) { return q::Geographic(t, 5); },
          "(F, N) degrees about the forward, -180 to 180, positive when the up leans right; NaN "
          "as heading")
      .def(
          "index",
          [](const Tracks& t, const std::string& name) {
            const py::list names = t.names.attr("tolist")();
            for (std::size_t i = 0; i < names.size(); ++i) {
              if (names[i].cast<std::string>() == name) return i;
            }
            throw py::key_error(fmt::format("{:?} is not among the tracks", name));
          },
          "name"_a, "The index of an object along axis 1 of the arrays.")
      .def("__repr__", [](const Tracks& t) {
        return fmt::format("<qvhost.Tracks: {} frames, {} objects>", t.frames.size(),
                           t.names.size());
      });

  py::class_<PyScene>(m, "Scene", "A loaded scene (qvhost.load, qvhost.loads).")
      .def_property_readonly(
          "file", [](PyScene& s) { return s.Session().Label(); },
          "The file it was loaded from (or the name given to loads).")
      .def_property_readonly(
          "objects",
          [](PyScene& s) {
            return q::Locked(&s.Session(), [&] {
              std::vector<std::pair<std::string, std::string>> objects;
              for (Plugged* p : s.Session().Get().Objects()) {
                objects.emplace_back(p->GetName(), p->GetTypeName());
              }
              py::gil_scoped_acquire acquire;
              py::list out;
              for (const auto& [name, type] : objects) {
                out.append(py::handle(q::sceneObjectType)(name, type));
              }
              return py::object(out);
            });
          },
          "Every object as SceneObject(name, type), in file order.")
      .def_property_readonly("first_frame",
                             [](PyScene& s) {
                               return q::Locked(&s.Session(),
                                                [&] { return s.Session().Get().FirstFrame; });
                             })
      .def_property_readonly("last_frame",
                             [](PyScene& s) {
                               return q::Locked(&s.Session(),
                                                [&] { return s.Session().Get().LastFrame; });
                             })
      .def_property_readonly(
          "frames",
          [](PyScene& s) {
            const auto [first, last] = q::Locked(&s.Session(), [&] {
              return std::pair{s.Session().Get().FirstFrame, s.Session().Get().LastFrame};
            });
            return py::module_::import("builtins").attr("range")(first, last + 1);
          },
          "range(first_frame, last_frame + 1)")
      .def_property_readonly(
          "frame_rate",
          [](PyScene& s) {
            return q::Locked(&s.Session(), [&] { return s.Session().Get().FrameRate; });
          },
          "Frames per second.")
      .def_property_readonly(
          "planet",
          [](PyScene& s) {
            return q::Locked(&s.Session(), [&] {
              py::gil_scoped_acquire acquire;
              return q::PlanetOf(s.Session().Get());
            });
          },
          "radius and sea_level (metres), mountains (longitude, latitude, height, width).")
      .def(
          "info", [](PyScene&, const std::string& typeName) { return q::Info(typeName); },
          "type_name"_a, "As qvhost.info(type_name).")
      .def("evaluate", &q::Evaluate, "frames"_a = py::none(), "objects"_a = py::none(),
           "Evaluates frames (default: the scene's range; a range, a slice of frame numbers, a "
           "list or an integer array), in the order given, and returns the Tracks of `objects` "
           "(names; default: every object with a transform).")
      .def(
          "set",
          [](PyScene& s, const std::string& object, const std::string& param,
             const py::object& value) {
            const nlohmann::ordered_json json = q::ParameterValue(value);
            q::Locked(&s.Session(), [&] { s.Session().Set(object, param, json); });
          },
          "object"_a, "param"_a, "value"_a,
          "Sets a parameter (any name a scene file gives it) to a constant, or to keys given as a "
          "list of (time, value) pairs; the scene is then what a file with that change loads as.")
      .def("save", &q::Save, "path"_a,
           "Writes the scene as qvhost save does (through the objects' own Save, replacing the "
           "file atomically). Raises SceneError for state a scene file cannot hold.")
      .def("run", &q::Run, "out"_a = py::none(), "frames"_a = py::none(), "preview"_a = py::none(),
           "camera"_a = py::none(), "size"_a = py::none(), "overview"_a = false,
           "outputs"_a = py::none(), "epoch"_a = py::none(),
           "Runs the scene as qvhost run does, writing the output set (tracks.csv, scene.gltf + "
           "scene.bin, scene.czml, tour.kml, previews) that replaces `out` whole (default "
           "out/<file name>); frames: one contiguous range; preview: the --preview words "
           "(\"first,720,last\"); outputs: the files to write, as --outputs (a list or a comma "
           "string of csv, gltf, czml, kml, png; default all); epoch: the UTC time of frame 0 in "
           "scene.czml and tour.kml, as --epoch (ISO 8601 text, or a datetime with its time "
           "zone). Returns what it wrote.")
      .def("planet_frame", &q::PlanetFrame, "frame"_a = py::none(),
           "The glTF's planetFrame for a run from `frame` (default the first): origin (3,) and "
           "axes (3, 3), rows x (east), y (up), z (south), in planet coordinates.")
      .def("__repr__",
           [](PyScene& s) { return fmt::format("<qvhost.Scene {:?}>", s.Session().Label()); });
}

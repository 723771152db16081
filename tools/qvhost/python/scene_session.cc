// SPDX-License-Identifier: Apache-2.0
// SceneSession: loading, the document-level Set, frames evaluated and sampled into caller's arrays.
#include "tools/qvhost/python/scene_session.h"

#include <fmt/format.h>
#include <stdlib.h>  // mkdtemp

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>

#include "host/mojo/param_obj.h"
#include "host/mojo/plugged.h"
#include "tools/qvhost/export/geo_sample.h"
#include "tools/qvhost/export/gltf_export.h"
#include "tools/qvhost/export/local_frame.h"
#include "tools/qvhost/files/atomic_file.h"
#include "tools/qvhost/python/process_host.h"
#include "tools/qvhost/scene/load_checks.h"
#include "tools/qvhost/scene/param_names.h"
#include "tools/qvhost/scene/scene.h"
#include "tools/qvhost/scene/scene_file.h"
#include "tools/qvhost/scene/scene_loader.h"

namespace qv::qvhost {

namespace {

// Non-finite transforms are reported one by one up to this many per
// evaluation, as a run reports them.
constexpr std::int64_t kMaxNonFiniteWarnings = 20;

bool IsNameStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0 || c == '_'; }
bool IsNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

// The length of the JSON path that opens `text` and is followed by ": ", or
// 0. Paths are what the loader writes (scene_json.h): names, `.name`,
// `."escaped text"` and `[index]`, as in `objects[2].params."Points to/Offset"`.
std::size_t PathLength(const std::string& text) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  auto name = [&] {
    if (i >= n || !IsNameStart(text[i])) return false;
    while (i < n && IsNameChar(text[i])) ++i;
    return true;
  };
  if (!name()) return 0;
  while (i < n) {
    if (text[i] == '[') {
      std::size_t j = i + 1;
      while (j < n && std::isdigit(static_cast<unsigned char>(text[j])) != 0) ++j;
      if (j == i + 1 || j >= n || text[j] != ']') return 0;
      i = j + 1;
    } else if (text[i] == '.' && i + 1 < n && text[i + 1] == '"') {
      std::size_t j = i + 2;
      while (j < n && text[j] != '"') j += text[j] == '\\' ? 2 : 1;
      if (j >= n) return 0;
      i = j + 1;
    } else if (text[i] == '.') {
      ++i;
      if (!name()) return 0;
    } else {
      break;
    }
  }
  return text.compare(i, 2, ": ") == 0 ? i : 0;
}

}  // namespace

SceneFault::SceneFault(const std::string& message, const std::string& file)
    : std::runtime_error(message), file_(file) {
  std::string rest = message;
  for (const std::string& opening : {file + ": ", fmt::format("{:?}: ", file)}) {
    if (rest.rfind(opening, 0) == 0) {
      rest = rest.substr(opening.size());
      break;
    }
  }
  const std::size_t length = PathLength(rest);
  path_ = rest.substr(0, length);
  reason_ = length == 0 ? rest : rest.substr(length + 2);
}

SceneSession::SceneSession(std::unique_ptr<Scene> scene, std::string text, std::string label)
    : text_(std::move(text)), label_(std::move(label)) {
  Adopt(std::move(scene));
}

SceneSession::~SceneSession() { ForgetPlanetOwner(scene_.get()); }

std::unique_ptr<Scene> SceneSession::LoadText(const std::string& text, const std::string& label) {
  // Loading sets the core's planet, even when it fails.
  NotePlanetOwner(nullptr);
  std::string error;
  std::unique_ptr<Scene> scene = LoadSceneText(Registry(), text, label, &error);
  if (scene == nullptr) throw SceneFault(error, label);
  NotePlanetOwner(scene.get());
  return scene;
}

std::unique_ptr<SceneSession> SceneSession::FromFile(const std::string& path) {
  std::string text;
  std::string error;
  // As LoadSceneFile reads it, with the text kept for Set.
  if (!ReadFileText(path, text, &error)) throw SceneFault(error, path);
  std::unique_ptr<Scene> scene = LoadText(text, path);
  return std::unique_ptr<SceneSession>(new SceneSession(std::move(scene), std::move(text), path));
}

std::unique_ptr<SceneSession> SceneSession::FromText(std::string text, const std::string& label) {
  std::unique_ptr<Scene> scene = LoadText(text, label);
  return std::unique_ptr<SceneSession>(new SceneSession(std::move(scene), std::move(text), label));
}

void SceneSession::Adopt(std::unique_ptr<Scene> scene) {
  if (scene_ != nullptr) ForgetPlanetOwner(scene_.get());
  scene_ = std::move(scene);
  tracked_ = TrackedObjectsOf(*scene_);
  warningsTaken_ = 0;
}

std::vector<std::string> SceneSession::TakeWarnings() {
  std::vector<std::string> out;
  const std::vector<std::string>& all = scene_->Warnings();
  for (std::size_t i = warningsTaken_; i < all.size(); ++i) {
    out.push_back(fmt::format("{}: {}", label_, all[i]));
  }
  warningsTaken_ = all.size();
  for (std::string& w : evaluationWarnings_) out.push_back(std::move(w));
  evaluationWarnings_.clear();
  return out;
}

void SceneSession::Set(const std::string& object, const std::string& param,
                       const nlohmann::ordered_json& value) {
  Plugged* target = scene_->Find(object);
  if (target == nullptr) {
    throw std::out_of_range(fmt::format("{}: no object named {:?}", label_, object));
  }
  if (document_.is_null()) document_ = nlohmann::ordered_json::parse(text_);
  nlohmann::ordered_json changed = document_;
  // Objects are created in file order: the scene's index is the file's.
  nlohmann::ordered_json& record =
      changed["objects"][static_cast<std::size_t>(scene_->IndexOf(target))];
  nlohmann::ordered_json& params = record["params"];
  if (params.is_null()) params = nlohmann::ordered_json::object();
  // Any other name of the same parameter goes, so that the file names it
  // once (the loader refuses two names of one parameter). Names resolve in
  // the record's parameter set, as the loader resolves them.
  auto* obj = dynamic_cast<ParamObj*>(target);
  if (obj != nullptr && params.is_object()) {
    int count = obj->Params.Count;
    if (const auto set = record.find("parameterSet");
        set != record.end() && set->is_number_integer()) {
      const int size = obj->ParameterSetSize(set->get<int>());
      if (size >= 0) count = std::min(size, count);
    }
    const int index = ResolveParamName(*obj, param, count, nullptr);
    if (index >= 0) {
      for (auto it = params.begin(); it != params.end();) {
        if (it.key() != param && ResolveParamName(*obj, it.key(), count, nullptr) == index) {
          it = params.erase(it);
        } else {
          ++it;
        }
      }
    }
  }
  params[param] = value;
  std::string text = changed.dump(2);
  std::unique_ptr<Scene> scene = LoadText(text, label_);
  document_ = std::move(changed);
  text_ = std::move(text);
  Adopt(std::move(scene));
}

bool SceneSession::Evaluate(const std::int64_t* frames, std::size_t frameCount,
                            const std::vector<int>& objects, const TrackBuffers& out,
                            const std::function<bool()>& stop) {
  ClaimPlanet(*scene_);
  std::vector<TrackedObject> chosen;
  chosen.reserve(objects.size());
  for (int i : objects) chosen.push_back(tracked_[static_cast<std::size_t>(i)]);
  const std::size_t n = chosen.size();
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  std::vector<ObjectSample> row;
  std::int64_t nonFinite = 0;
  auto lastAsked = std::chrono::steady_clock::now();
  for (std::size_t f = 0; f < frameCount; ++f) {
    // The clock is read every 16 frames, stop asked every 50 ms.
    if ((f & 15U) == 0 && stop) {
      const auto now = std::chrono::steady_clock::now();
      if (now - lastAsked > std::chrono::milliseconds(50)) {
        lastAsked = now;
        if (stop()) return false;
      }
    }
    const int frame = static_cast<int>(frames[f]);
    scene_->EvaluateFrame(frame);
    out.Time[f] = scene_->FrameTime(frame);
    SampleObjects(*scene_, chosen, row);
    for (std::size_t k = 0; k < n; ++k) {
      const ObjectSample& s = row[k];
      const std::size_t at = f * n + k;
      std::memcpy(out.Matrix + at * 16, &s.Transform.m[0][0], 16 * sizeof(double));
      const bool camera = chosen[k].IsCamera;
      double* view = out.View + at * 3;
      double* up = out.Up + at * 3;
      view[0] = camera ? s.View.x : kNaN;
      view[1] = camera ? s.View.y : kNaN;
      view[2] = camera ? s.View.z : kNaN;
      up[0] = camera ? s.Up.x : kNaN;
      up[1] = camera ? s.Up.y : kNaN;
      up[2] = camera ? s.Up.z : kNaN;
      out.Fov[at] = camera ? s.FieldOfViewDegrees : kNaN;
      if (!IsFinite(s, camera) && ++nonFinite <= kMaxNonFiniteWarnings) {
        evaluationWarnings_.push_back(
            fmt::format("{:?} at frame {}: non-finite transform", chosen[k].Name, frame));
      }
    }
    CheckCurvesAtFrame(*scene_, frame);
  }
  if (nonFinite > kMaxNonFiniteWarnings) {
    evaluationWarnings_.push_back(
        fmt::format("{} more non-finite transforms", nonFinite - kMaxNonFiniteWarnings));
  }
  return true;
}

double SceneSession::SeaRadius() {
  ClaimPlanet(*scene_);
  return SeaRadiusMetres();
}

void FillGeographic(const EvaluatedSamples& evaluated, std::size_t frameCount,
                    const std::vector<bool>& cameras, double seaRadiusMetres,
                    const GeoBuffers& out) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  const std::size_t n = cameras.size();
  ObjectSample s;
  for (std::size_t at = 0; at < frameCount * n; ++at) {
    // The sample again, from the very doubles Evaluate copied out of it;
    // GeoSampleOf reads the matrix, and a camera's view and up.
    const bool camera = cameras[at % n];
    std::memcpy(&s.Transform.m[0][0], evaluated.Matrix + at * 16, 16 * sizeof(double));
    if (camera) {
      const double* view = evaluated.View + at * 3;
      const double* up = evaluated.Up + at * 3;
      s.View = {view[0], view[1], view[2]};
      s.Up = {up[0], up[1], up[2]};
    }
    // As tracks.csv's rows (frame_samples.cc): no place (the planet centre,
    // a position that is not finite) empties all six, no attitude the
    // angles.
    const GeoSample g = GeoSampleOf(s, camera, seaRadiusMetres);
    const bool place = g.Place.HasPlace;
    const bool angles = g.HasTrackAngles();
    out.Longitude[at] = place ? g.Place.Planet.LongitudeDegrees : kNaN;
    out.Latitude[at] = place ? g.Place.Planet.LatitudeDegrees : kNaN;
    out.Height[at] = place ? g.Place.Planet.HeightMetres : kNaN;
    out.Heading[at] = angles ? g.Angles.HeadingDegrees : kNaN;
    out.Pitch[at] = angles ? g.Angles.PitchDegrees : kNaN;
    out.Roll[at] = angles ? g.Angles.RollDegrees : kNaN;
  }
}

namespace {

// The session's document as a file the commands can load: a private
// directory under the system's temporary one, holding the document under
// the label's file name (so that a run's default output directory is the
// program's, out/<name>); removed with the object.
class DocumentFile {
 public:
  DocumentFile(const std::string& text, const std::string& label) {
    std::string stem = std::filesystem::path(label).stem().string();
    if (stem.empty() || stem.front() == '<' || stem == "." || stem == "..") stem = "scene";
    std::string pattern =
        (std::filesystem::temp_directory_path() / "qvhost-python-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
      throw WriteFault(fmt::format("{:?}: cannot make a temporary directory: {}", pattern,
                                   std::strerror(errno)));
    }
    directory_ = pattern;
    path_ = (std::filesystem::path(directory_) / (stem + ".json")).string();
    std::string error;
    if (!WriteFileAtomically(path_, text, &error)) throw WriteFault(error);
  }
  ~DocumentFile() {
    std::error_code ec;
    std::filesystem::remove_all(directory_, ec);
  }
  DocumentFile(const DocumentFile&) = delete;
  DocumentFile& operator=(const DocumentFile&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string directory_;
  std::string path_;
};

// A listener that hands every message on with the temporary path put back
// as the session's label.
class RelabellingListener : public commands::Listener {
 public:
  RelabellingListener(commands::Listener* inner, std::string from, std::string to)
      : inner_(inner), from_(std::move(from)), to_(std::move(to)) {}
  std::string Relabel(std::string text) const {
    for (std::size_t at = text.find(from_); at != std::string::npos;
         at = text.find(from_, at + to_.size())) {
      text.replace(at, from_.size(), to_);
    }
    return text;
  }
  void Relabel(commands::Outcome& outcome) const {
    for (commands::Message& m : outcome.messages) m.text = Relabel(m.text);
  }
  void OnMessage(const commands::Message& message) override {
    if (inner_ != nullptr) inner_->OnMessage({message.kind, Relabel(message.text)});
  }
  void OnProgressBegin(std::int64_t total) override {
    if (inner_ != nullptr) inner_->OnProgressBegin(total);
  }
  void OnProgress(std::int64_t done) override {
    if (inner_ != nullptr) inner_->OnProgress(done);
  }
  void OnOutputSetBegins() override {
    if (inner_ != nullptr) inner_->OnOutputSetBegins();
  }
  int StopStatus() override { return inner_ != nullptr ? inner_->StopStatus() : 0; }

 private:
  commands::Listener* inner_;
  std::string from_;
  std::string to_;
};

}  // namespace

SceneSession::Frame SceneSession::PlanetFrame(int frame) {
  // Every run writes its glTF at the scene's first frame's origin, whatever
  // frames it runs (a run over some of them is a part of the whole).
  (void)frame;
  ClaimPlanet(*scene_);
  const LocalFrame local = LocalFrameAt(GltfLocalOrigin(*scene_, tracked_));
  return {local.Origin, local.X, local.Y, local.Z};
}

commands::RunResult SceneSession::Run(commands::RunOptions options, commands::Listener* listener) {
  const DocumentFile file(text_, label_);
  RelabellingListener relabel(listener, file.Path(), label_);
  options.scenePath = file.Path();
  options.pluginPath = PluginDirectory();
  commands::RunResult result = commands::Run(options, &relabel);
  // The run loaded a scene of its own, with its planet.
  NotePlanetOwner(nullptr);
  relabel.Relabel(result);
  return result;
}

commands::SaveResult SceneSession::Save(commands::SaveOptions options,
                                        commands::Listener* listener) {
  const DocumentFile file(text_, label_);
  RelabellingListener relabel(listener, file.Path(), label_);
  options.scenePath = file.Path();
  options.pluginPath = PluginDirectory();
  commands::SaveResult result = commands::Save(options, &relabel);
  NotePlanetOwner(nullptr);
  relabel.Relabel(result);
  return result;
}

}  // namespace qv::qvhost

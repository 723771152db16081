// SPDX-License-Identifier: Apache-2.0
// glTF 2.0 export: the frames' samples as tracks in scene.bin, then the meshes and the JSON.
//
// The writer's work, in order: each frame's samples go into the tracks
// (TrackWriter, a block at a time at fixed offsets of the buffer); after
// the last frame the tracks take their final places, the document is
// collected (the tracks' accessors, the meshes appended to the buffer, the
// planet's node) and WriteGltfJson writes it (gltf_document.h).
#include "tools/qvhost/export/gltf_export.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "host/mojo/object.h"
#include "host/mojo/space_curve_object.h"
#include "tools/qvhost/export/buffer_accessors.h"
#include "tools/qvhost/export/gltf_document.h"
#include "tools/qvhost/export/gltf_meshes.h"
#include "tools/qvhost/export/local_frame.h"
#include "tools/qvhost/export/number_text.h"
#include "tools/qvhost/export/track_writer.h"
#include "tools/qvhost/export/trs.h"
#include "tools/qvhost/files/atomic_file.h"
#include "tools/qvhost/scene/scene.h"

namespace qv::qvhost {

namespace {

constexpr double kFloatMax = std::numeric_limits<float>::max();

double Median(std::vector<double> v) {
  if (v.empty()) return 0.0;
  const std::size_t mid = v.size() / 2;
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(mid), v.end());
  return v[mid];
}

std::string NumberText(double v) {
  char buffer[kShortestDoubleRoom];
  return std::string(buffer, WriteShortest(buffer, v));
}

// The local origin: the median of the frame's finite positions, each
// coordinate on its own, rounded to metres.
Vec3d LocalOriginOf(const std::vector<ObjectSample>& row) {
  std::vector<double> xs, ys, zs;
  for (const ObjectSample& sample : row) {
    const Vec3d p = sample.Transform.Row(3);
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) continue;
    xs.push_back(p.x);
    ys.push_back(p.y);
    zs.push_back(p.z);
  }
  return {std::round(Median(xs)), std::round(Median(ys)), std::round(Median(zs))};
}

struct ObjectInfo {
  Trs FirstTrs;
  bool HaveFirst = false;
  Trs Last;
  double FieldOfViewDegrees = 45.0;
  int TranslationTrack = -1;
  int RotationTrack = -1;
  int ScaleTrack = -1;  // kept only when some sample's scale is not 1
};

}  // namespace

bool GltfCanTimeFrames(std::int64_t first, std::int64_t last, double frameRate,
                       std::string* error) {
  if (last <= first) return true;
  const double step = 1.0 / frameRate;
  const double lastSeconds = static_cast<double>(last - first) / frameRate;
  const auto top = static_cast<float>(lastSeconds);
  // Neighbouring doubles `step` apart round to distinct floats when step
  // exceeds the float spacing at the largest time.
  const double spacing =
      static_cast<double>(std::nextafter(top, std::numeric_limits<float>::infinity())) - top;
  if (std::isfinite(lastSeconds) && step > spacing) return true;
  // The most frames per part that would be told apart.
  double seconds = lastSeconds;
  while (seconds > 0.0) {
    const auto f = static_cast<float>(seconds);
    if (step > static_cast<double>(std::nextafter(f, std::numeric_limits<float>::infinity())) - f) {
      break;
    }
    seconds /= 2.0;
  }
  if (error != nullptr) {
    *error = fmt::format(
        "scene.gltf cannot tell the times of {} frames at {} frames/s apart: glTF's 32-bit float "
        "times repeat beyond {} s from the first frame; run the frames in parts (--frames) of at "
        "most {} frames",
        last - first + 1, NumberText(frameRate), static_cast<long long>(seconds),
        static_cast<long long>(seconds * frameRate));
  }
  return false;
}

struct GltfWriter::State {
  OutputFile* bin = nullptr;
  // From byte 0 of scene.bin: the times, then each object's translation
  // and rotation, then each object's scale.
  TrackWriter tracks;
  int timeTrack = -1;
  std::vector<ObjectInfo> info;
  float lastTime = 0.0f;
  // The frame the file is written in (set at the first frame), and the
  // farthest finite sample from its origin (metres).
  LocalFrame frame;
  double extent = 0.0;

  // One object's sample at the scene's frame `sceneFrame` into its tracks;
  // false with a message when glTF's floats cannot hold it.
  bool AddSample(const TrackedObject& tracked, ObjectInfo& object, const ObjectSample& planetSample,
                 std::int64_t sceneFrame, std::string* error);
  // The tracks' accessors (0 the times, then per object translation,
  // rotation and any scale) and the objects of the document.
  void AddTracks(const std::vector<TrackedObject>& objects, std::int64_t frames,
                 BufferAccessors& buffer, GltfDocument& document) const;
};

namespace {

// The sample's transform, or the object's previous one when it is not
// finite (the identity before any).
Trs SampleTrs(const ObjectInfo& object, const TrackedObject& tracked, const ObjectSample& sample,
              bool finite) {
  if (!finite) return object.Last;
  Trs trs = tracked.IsCamera ? FromCameraPose(sample.Transform.Row(3), sample.View, sample.Up)
                             : FromTransform(sample.Transform);
  // Quaternions q and -q are the same rotation; keep neighbours on the
  // same side so that interpolation takes the short way.
  if (object.HaveFirst) {
    const Quaternion& a = object.Last.Rotation;
    Quaternion& q = trs.Rotation;
    if (a[0] * q[0] + a[1] * q[1] + a[2] * q[2] + a[3] * q[3] < 0.0) {
      for (double& v : q) v = -v;
    }
  }
  return trs;
}

}  // namespace

bool GltfWriter::State::AddSample(const TrackedObject& tracked, ObjectInfo& object,
                                  const ObjectSample& planetSample, std::int64_t sceneFrame,
                                  std::string* error) {
  // In the local frame: positions relative to the local origin, Y up.
  const ObjectSample sample = ToLocalFrame(planetSample, frame);
  const bool finite = IsFinite(sample, tracked.IsCamera);
  const Trs trs = SampleTrs(object, tracked, sample, finite);
  const Vec3d relative = trs.Translation;
  if (finite) extent = std::max(extent, relative.Length());
  for (double v : {relative.x, relative.y, relative.z, trs.Scale.x, trs.Scale.y, trs.Scale.z}) {
    if (!(std::fabs(v) <= kFloatMax)) {
      if (error != nullptr) {
        *error = fmt::format(
            "{:?} at frame {}: a position (in the local frame) or scale of {} lies beyond the "
            "range of glTF's 32-bit floats (3.4e38); scene.gltf cannot hold it",
            tracked.Name, sceneFrame, NumberText(v));
      }
      return false;
    }
  }
  if (tracks.FramesEnded() == 0 && tracked.IsCamera && std::isfinite(sample.FieldOfViewDegrees) &&
      sample.FieldOfViewDegrees > 0.0 && sample.FieldOfViewDegrees < 180.0) {
    object.FieldOfViewDegrees = sample.FieldOfViewDegrees;
  }
  if (!object.HaveFirst) {
    object.FirstTrs = trs;
    object.HaveFirst = true;
  }
  if (trs.Scale != Vec3d{1, 1, 1}) tracks.MarkUsed(object.ScaleTrack);
  object.Last = trs;
  float* t = tracks.Values(object.TranslationTrack);
  t[0] = static_cast<float>(relative.x);
  t[1] = static_cast<float>(relative.y);
  t[2] = static_cast<float>(relative.z);
  float* r = tracks.Values(object.RotationTrack);
  for (std::size_t i = 0; i < 4; ++i) r[i] = static_cast<float>(trs.Rotation[i]);
  float* c = tracks.Values(object.ScaleTrack);
  c[0] = static_cast<float>(trs.Scale.x);
  c[1] = static_cast<float>(trs.Scale.y);
  c[2] = static_cast<float>(trs.Scale.z);
  return true;
}

void GltfWriter::State::AddTracks(const std::vector<TrackedObject>& objects, std::int64_t runFrames,
                                  BufferAccessors& buffer, GltfDocument& document) const {
  const auto frames = static_cast<std::uint64_t>(runFrames);
  buffer.Floats(tracks.Offset(timeTrack), frames, 1, {0.0}, {static_cast<double>(lastTime)});
  for (std::size_t o = 0; o < objects.size(); ++o) {
    const ObjectInfo& i = info[o];
    GltfObject object;
    object.Name = objects[o].Name;
    object.First = i.FirstTrs;
    object.IsCamera = objects[o].IsCamera;
    object.FieldOfViewDegrees = i.FieldOfViewDegrees;
    object.Channels[0] = buffer.Floats(tracks.Offset(i.TranslationTrack), frames, 3);
    object.Channels[1] = buffer.Floats(tracks.Offset(i.RotationTrack), frames, 4);
    if (tracks.Kept(i.ScaleTrack)) {
      object.Channels[2] = buffer.Floats(tracks.Offset(i.ScaleTrack), frames, 3);
    }
    document.Objects.push_back(std::move(object));
  }
}

GltfWriter::GltfWriter(Scene& scene, std::vector<TrackedObject> objects, std::int64_t first,
                       std::int64_t last, double frameRate, double aspectRatio, std::string binName,
                       std::int64_t step)
    : scene_(scene),
      objects_(std::move(objects)),
      first_(first),
      step_(step),
      frames_((last - first) / step + 1),
      frameRate_(frameRate),
      aspectRatio_(aspectRatio),
      binName_(std::move(binName)),
      state_(std::make_unique<State>()) {}

GltfWriter::~GltfWriter() = default;

bool GltfWriter::Begin(OutputFile& bin, std::string* error) {
  State& s = *state_;
  s.bin = &bin;
  s.info.assign(objects_.size(), ObjectInfo{});
  s.timeTrack = s.tracks.AddTrack(1, TrackKeep::kAlways);
  for (ObjectInfo& info : s.info) {
    info.TranslationTrack = s.tracks.AddTrack(3, TrackKeep::kAlways);
    info.RotationTrack = s.tracks.AddTrack(4, TrackKeep::kAlways);
  }
  for (ObjectInfo& info : s.info) info.ScaleTrack = s.tracks.AddTrack(3, TrackKeep::kWhenUsed);
  s.tracks.Begin(bin, 0, frames_);
  (void)error;
  return true;
}

bool GltfWriter::AddFrame(const std::vector<ObjectSample>& row, std::string* error) {
  State& s = *state_;
  const std::int64_t added = s.tracks.FramesEnded();
  if (added == 0) {
    origin_ = LocalOriginOf(row);
    s.frame = LocalFrameAt(origin_);
  }
  // Seconds since the first exported frame.
  s.lastTime = static_cast<float>(static_cast<double>(added * step_) / frameRate_);
  *s.tracks.Values(s.timeTrack) = s.lastTime;
  for (std::size_t o = 0; o < objects_.size(); ++o) {
    if (!s.AddSample(objects_[o], s.info[o], row[o], first_ + added * step_, error)) {
      refused_ = true;
      return false;
    }
  }
  return s.tracks.EndFrame(error);
}

namespace {

// The scene's extent: the farthest sample from the local origin, and the
// longest curve drawn (its mesh reaches beyond its node's position).
double SceneExtent(Scene& scene, const std::vector<TrackedObject>& objects, double farthest) {
  double extent = farthest;
  for (const TrackedObject& tracked : objects) {
    auto* curve = dynamic_cast<SpaceCurveObject*>(
        scene.Objects()[static_cast<std::size_t>(tracked.SceneIndex)]);
    if (curve != nullptr && curve->IsCurveValid() && std::isfinite(curve->CurveLength())) {
      extent = std::max(extent, curve->CurveLength());
    }
  }
  return extent;
}

int AddMesh(GltfDocument& document, GltfMesh mesh) {
  document.Meshes.push_back(std::move(mesh));
  return static_cast<int>(document.Meshes.size()) - 1;
}

int AddMaterial(GltfDocument& document, std::string name, std::array<double, 3> colour) {
  document.Materials.push_back({std::move(name), colour});
  return static_cast<int>(document.Materials.size()) - 1;
}

// Each object's mesh, in order: a curve's line strip, or the axis tripod
// (one, shared, made for the first object that needs it); cameras none.
bool AddObjectMeshes(Scene& scene, const std::vector<TrackedObject>& objects,
                     BufferAccessors& buffer, GltfDocument& document, std::string* error) {
  int tripod = -1;
  for (std::size_t o = 0; o < objects.size(); ++o) {
    if (objects[o].IsCamera) continue;
    Plugged* object = scene.Objects()[static_cast<std::size_t>(objects[o].SceneIndex)];
    if (auto* curve = dynamic_cast<SpaceCurveObject*>(object)) {
      GltfMesh mesh;
      bool made = false;
      if (!CurveMesh(buffer, *curve, objects[o].Name, &mesh, &made, error)) return false;
      if (made) {
        mesh.Material = AddMaterial(document, "Curve " + objects[o].Name, {0.9, 0.6, 0.1});
        document.Objects[o].Mesh = AddMesh(document, std::move(mesh));
        continue;
      }
    }
    if (tripod < 0) {
      GltfMesh mesh;
      if (!TripodMesh(buffer, &mesh, error)) return false;
      tripod = AddMesh(document, std::move(mesh));
    }
    document.Objects[o].Mesh = tripod;
  }
  return true;
}

// The meshes after the tracks in the buffer: the planet, the ground under
// the scene (twice its extent each way, at least 1 km), the objects'.
bool AddMeshes(Scene& scene, const std::vector<TrackedObject>& objects, const LocalFrame& frame,
               double extent, BufferAccessors& buffer, GltfDocument& document, std::string* error) {
  GltfMesh planet;
  if (!PlanetMesh(buffer, scene.Planet().RadiusMetres, &planet, error)) return false;
  planet.Material = AddMaterial(document, "Ground", {0.35, 0.5, 0.3});
  document.PlanetMesh = AddMesh(document, std::move(planet));
  GltfMesh ground;
  if (!GroundMesh(buffer, frame, std::max(1000.0, 2.0 * extent), &ground, error)) return false;
  if (!ground.Name.empty()) {
    ground.Material = AddMaterial(document, "Local ground", {0.4, 0.55, 0.32});
    document.GroundMesh = AddMesh(document, std::move(ground));
  }
  return AddObjectMeshes(scene, objects, buffer, document, error);
}

// The planet beneath the local origin: its centre straight below, turned
// as the local frame is. JSON holds finite numbers only: a local origin so
// far out that the planet centre's distance overflows is refused.
bool PlacePlanet(const LocalFrame& frame, GltfDocument& document, std::string* error) {
  const Vec3d centre = frame.ToLocalPoint({0, 0, 0});
  const Quaternion turn =
      FromColumns(frame.ToLocalVector({1, 0, 0}), frame.ToLocalVector({0, 1, 0}),
                  frame.ToLocalVector({0, 0, 1}));
  for (double v : {centre.x, centre.y, centre.z, frame.Origin.x, frame.Origin.y, frame.Origin.z,
                   turn[0], turn[1], turn[2], turn[3]}) {
    if (!std::isfinite(v)) {
      if (error != nullptr) {
        *error = fmt::format(
            "the local origin ({}, {}, {}) is so far from the planet centre that scene.gltf "
            "cannot place the planet",
            NumberText(frame.Origin.x), NumberText(frame.Origin.y), NumberText(frame.Origin.z));
      }
      return false;
    }
  }
  document.PlanetCentre = centre;
  document.PlanetTurn = turn;
  return true;
}

}  // namespace

bool GltfWriter::Finish(OutputFile& gltf, std::string* error) {
  State& s = *state_;
  // 1. The tracks in their final places (scales that stay 1 dropped).
  if (!s.tracks.Finish(error)) return false;
  // 2. The document: the objects and their tracks' accessors, the meshes
  // appended to the buffer after the tracks, the planet's node.
  GltfDocument document;
  BufferAccessors buffer(*s.bin, s.tracks.End());
  s.AddTracks(objects_, frames_, buffer, document);
  const double extent = SceneExtent(scene_, objects_, s.extent);
  if (!AddMeshes(scene_, objects_, s.frame, extent, buffer, document, error) ||
      !s.bin->Truncate(buffer.End(), error)) {
    return false;
  }
  if (!PlacePlanet(s.frame, document, error)) {
    refused_ = true;
    return false;
  }
  document.Frame = s.frame;
  document.FirstFrame = first_;
  document.LastFrame = first_ + (frames_ - 1) * step_;
  document.FrameRate = frameRate_;
  document.FrameStep = step_;
  document.AspectRatio = aspectRatio_;
  document.ZFar = std::max(100.0, 4.0 * extent);
  document.Accessors = buffer.Accessors();
  document.Views = buffer.Views();
  document.BinName = binName_;
  document.BinBytes = buffer.End();
  // 3. The JSON, section by section.
  return WriteGltfJson(document, gltf, error);
}

}  // namespace qv::qvhost

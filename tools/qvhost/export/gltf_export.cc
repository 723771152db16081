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
  // The last finite sample as written (the identity before any).
  Trs Last;
  // Samples before the first finite one, and that one's rotation.
  bool AnyFinite = false;
  std::int64_t LeadingRepeats = 0;
  Quaternion FirstFiniteRotation{0, 0, 0, 1};
  double FieldOfViewDegrees = 45.0;
  int TranslationTrack = -1;
  int RotationTrack = -1;
  int ScaleTrack = -1;  // kept only when some sample's scale is not 1
};

}  // namespace

bool GltfCanTimeFrames(std::int64_t timeBase, std::int64_t first, std::int64_t last,
                       double frameRate, std::int64_t frameStep, std::string* error) {
  if (last <= first) return true;
  const double step = static_cast<double>(frameStep) / frameRate;
  const double lastSeconds = static_cast<double>(last - timeBase) / frameRate;
  const auto top = static_cast<float>(lastSeconds);
  // Neighbouring doubles `step` apart round to distinct floats when step
  // exceeds the float spacing at the largest time.
  const double spacing =
      static_cast<double>(std::nextafter(top, std::numeric_limits<float>::infinity())) - top;
  if (std::isfinite(lastSeconds) && step > spacing) return true;
  // The latest time, from the time base, up to which they are told apart.
  double seconds = lastSeconds;
  while (seconds > 0.0) {
    const auto f = static_cast<float>(seconds);
    if (step > static_cast<double>(std::nextafter(f, std::numeric_limits<float>::infinity())) - f) {
      break;
    }
    seconds /= 2.0;
  }
  if (error != nullptr) {
    const auto frames = static_cast<long long>(seconds * frameRate);
    *error = fmt::format(
        "scene.gltf cannot tell the times of frames {}-{} at {} frames/s apart: glTF's 32-bit "
        "float times, counted from the scene's first frame ({}), repeat beyond {} s (frame {}); "
        "a run over some of the frames keeps the whole run's times, so give the scene a range of "
        "at most {} frames (\"frames\")",
        first, last, NumberText(frameRate), timeBase, static_cast<long long>(seconds),
        timeBase + frames, frames);
  }
  return false;
}

float GltfTimeOf(std::int64_t timeBase, std::int64_t frame, double frameRate) {
  return static_cast<float>(static_cast<double>(frame - timeBase) / frameRate);
}

Vec3d GltfLocalOrigin(Scene& scene, const std::vector<TrackedObject>& objects) {
  scene.EvaluateFrame(scene.FirstFrame);
  std::vector<ObjectSample> row;
  SampleObjects(scene, objects, row);
  return LocalOriginOf(row);
}

struct GltfWriter::State {
  OutputFile* bin = nullptr;
  // From byte 0 of scene.bin: the times, then each object's translation
  // and rotation, then each object's scale.
  TrackWriter tracks;
  int timeTrack = -1;
  std::vector<ObjectInfo> info;
  // The frame the file is written in, and the farthest finite sample from
  // its origin (metres).
  LocalFrame frame;
  double extent = 0.0;

  // One object's sample at the scene's frame `sceneFrame` into its tracks;
  // false with a message when glTF's floats cannot hold it.
  bool AddSample(const TrackedObject& tracked, ObjectInfo& object, const ObjectSample& planetSample,
                 std::int64_t sceneFrame, std::string* error);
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
  if (object.HaveFirst && FlipsToward(object.Last.Rotation, trs.Rotation)) {
    for (double& v : trs.Rotation) v = -v;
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
  if (finite && !object.AnyFinite) {
    object.AnyFinite = true;
    object.FirstFiniteRotation = trs.Rotation;
  } else if (!object.AnyFinite) {
    ++object.LeadingRepeats;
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

GltfWriter::GltfWriter(Scene& scene, std::vector<TrackedObject> objects, const GltfRange& range,
                       std::string binName)
    : scene_(scene),
      objects_(std::move(objects)),
      range_(range),
      frames_((range.Last - range.First) / range.Step + 1),
      binName_(std::move(binName)),
      state_(std::make_unique<State>()) {}

GltfWriter::~GltfWriter() = default;

bool GltfWriter::Begin(OutputFile& bin, std::string* error) {
  State& s = *state_;
  s.bin = &bin;
  s.frame = LocalFrameAt(range_.Origin);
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
  const std::int64_t frame = range_.First + s.tracks.FramesEnded() * range_.Step;
  *s.tracks.Values(s.timeTrack) = GltfTimeOf(range_.TimeBase, frame, range_.FrameRate);
  for (std::size_t o = 0; o < objects_.size(); ++o) {
    if (!s.AddSample(objects_[o], s.info[o], row[o], frame, error)) {
      refused_ = true;
      return false;
    }
  }
  return s.tracks.EndFrame(error);
}

namespace {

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
bool AddObjectMeshes(const GltfTail& tail, BufferAccessors& buffer, GltfDocument& document,
                     std::vector<std::uint64_t>* curvePointOffsets, std::string* error) {
  int tripod = -1;
  curvePointOffsets->assign(tail.Objects.size(), 0);
  for (std::size_t o = 0; o < tail.Objects.size(); ++o) {
    const GltfTailObject& object = tail.Objects[o];
    if (object.Mesh == GltfObjectMesh::kNone) continue;
    if (object.Mesh == GltfObjectMesh::kCurve) {
      GltfMesh mesh;
      if (!CurveMesh(buffer, object.CurvePoints, object.Name, &mesh, error)) return false;
      (*curvePointOffsets)[o] = buffer.Views().back().Offset;
      mesh.Material = AddMaterial(document, "Curve " + object.Name, {0.9, 0.6, 0.1});
      document.Objects[o].Mesh = AddMesh(document, std::move(mesh));
      continue;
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
bool AddMeshes(const GltfTail& tail, const LocalFrame& frame, BufferAccessors& buffer,
               GltfDocument& document, std::vector<std::uint64_t>* curvePointOffsets,
               std::string* error) {
  GltfMesh planet;
  if (!PlanetMesh(buffer, tail.PlanetRadiusMetres, &planet, error)) return false;
  planet.Material = AddMaterial(document, "Ground", {0.35, 0.5, 0.3});
  document.PlanetMesh = AddMesh(document, std::move(planet));
  GltfMesh ground;
  if (!GroundMesh(buffer, frame, std::max(1000.0, 2.0 * tail.ExtentMetres), &ground, error)) {
    return false;
  }
  if (!ground.Name.empty()) {
    ground.Material = AddMaterial(document, "Local ground", {0.4, 0.55, 0.32});
    document.GroundMesh = AddMesh(document, std::move(ground));
  }
  return AddObjectMeshes(tail, buffer, document, curvePointOffsets, error);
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

GltfStatus WriteGltfTail(const GltfTail& tail, OutputFile& bin, OutputFile& gltf,
                         std::vector<std::uint64_t>* curvePointOffsets, std::string* error) {
  const GltfRange& range = tail.Range;
  const auto frames = static_cast<std::uint64_t>((range.Last - range.First) / range.Step + 1);
  const LocalFrame frame = LocalFrameAt(range.Origin);
  // 1. The objects and their tracks' accessors (0 the times, then per
  // object translation, rotation and any scale).
  GltfDocument document;
  BufferAccessors buffer(bin, tail.TracksEnd);
  buffer.Floats(tail.TimesOffset, frames, 1,
                {static_cast<double>(GltfTimeOf(range.TimeBase, range.First, range.FrameRate))},
                {static_cast<double>(GltfTimeOf(range.TimeBase, range.Last, range.FrameRate))});
  for (const GltfTailObject& o : tail.Objects) {
    GltfObject object;
    object.Name = o.Name;
    object.First = o.First;
    object.IsCamera = o.IsCamera;
    object.FieldOfViewDegrees = o.FieldOfViewDegrees;
    object.Channels[0] = buffer.Floats(o.TranslationOffset, frames, 3);
    object.Channels[1] = buffer.Floats(o.RotationOffset, frames, 4);
    if (o.ScaleOffset) object.Channels[2] = buffer.Floats(*o.ScaleOffset, frames, 3);
    document.Objects.push_back(std::move(object));
  }
  // 2. The meshes appended to the buffer after the tracks, the planet's node.
  if (!AddMeshes(tail, frame, buffer, document, curvePointOffsets, error) ||
      !bin.Truncate(buffer.End(), error)) {
    return GltfStatus::kFailed;
  }
  if (!PlacePlanet(frame, document, error)) return GltfStatus::kRefused;
  document.Frame = frame;
  document.TimeBase = range.TimeBase;
  document.FirstFrame = range.First;
  document.LastFrame = range.Last;
  document.FrameRate = range.FrameRate;
  document.FrameStep = range.Step;
  document.AspectRatio = range.AspectRatio;
  document.ZFar = std::max(100.0, 4.0 * tail.ExtentMetres);
  document.Accessors = buffer.Accessors();
  document.Views = buffer.Views();
  document.BinName = "scene.bin";
  document.BinBytes = buffer.End();
  // 3. The JSON, section by section.
  return WriteGltfJson(document, gltf, error) ? GltfStatus::kDone : GltfStatus::kFailed;
}

bool GltfWriter::Finish(OutputFile& gltf, std::string* error) {
  State& s = *state_;
  // 1. The tracks in their final places (scales that stay 1 dropped).
  if (!s.tracks.Finish(error)) return false;
  // 2. What the scene shows after the last frame: each object's mesh, and
  // the longest curve, which the ground and the far plane take in.
  GltfTail tail;
  tail.Range = range_;
  tail.PlanetRadiusMetres = scene_.Planet().RadiusMetres;
  tail.TimesOffset = s.tracks.Offset(s.timeTrack);
  tail.TracksEnd = s.tracks.End();
  tail.ExtentMetres = s.extent;
  std::vector<std::optional<double>> curveLengths(objects_.size());
  for (std::size_t o = 0; o < objects_.size(); ++o) {
    const ObjectInfo& i = s.info[o];
    GltfTailObject object;
    object.Name = objects_[o].Name;
    object.IsCamera = objects_[o].IsCamera;
    object.First = i.FirstTrs;
    object.FieldOfViewDegrees = i.FieldOfViewDegrees;
    object.TranslationOffset = s.tracks.Offset(i.TranslationTrack);
    object.RotationOffset = s.tracks.Offset(i.RotationTrack);
    if (s.tracks.Kept(i.ScaleTrack)) object.ScaleOffset = s.tracks.Offset(i.ScaleTrack);
    if (!object.IsCamera) {
      object.Mesh = GltfObjectMesh::kTripod;
      auto* curve = dynamic_cast<SpaceCurveObject*>(
          scene_.Objects()[static_cast<std::size_t>(objects_[o].SceneIndex)]);
      if (curve != nullptr) {
        if (curve->IsCurveValid() && std::isfinite(curve->CurveLength())) {
          curveLengths[o] = curve->CurveLength();
          tail.ExtentMetres = std::max(tail.ExtentMetres, curve->CurveLength());
        }
        if (CurvePoints(*curve, &object.CurvePoints)) object.Mesh = GltfObjectMesh::kCurve;
      }
    }
    tail.Objects.push_back(std::move(object));
  }
  // 3. The meshes and the JSON.
  std::vector<std::uint64_t> curvePointOffsets;
  const GltfStatus status = WriteGltfTail(tail, *s.bin, gltf, &curvePointOffsets, error);
  refused_ = status == GltfStatus::kRefused;
  if (status != GltfStatus::kDone) return false;

  // 4. The record a join of ranges needs.
  GltfPartRecord& r = record_;
  r.TimeBase = range_.TimeBase;
  r.First = range_.First;
  r.Last = range_.Last;
  r.FrameRate = range_.FrameRate;
  r.AspectRatio = range_.AspectRatio;
  r.Origin = range_.Origin;
  r.FarthestMetres = s.extent;
  r.PlanetRadiusMetres = scene_.Planet().RadiusMetres;
  r.SeaLevelMetres = scene_.Planet().SeaLevelMetres;
  r.Mountains = scene_.Planet().Mountains;
  r.TimesOffset = tail.TimesOffset;
  r.TracksEnd = tail.TracksEnd;
  r.Objects.clear();
  for (std::size_t o = 0; o < objects_.size(); ++o) {
    const ObjectInfo& i = s.info[o];
    const GltfTailObject& t = tail.Objects[o];
    GltfObjectRecord object;
    object.Name = t.Name;
    object.IsCamera = t.IsCamera;
    object.First = t.First;
    object.FieldOfViewDegrees = t.FieldOfViewDegrees;
    object.ScaleUsed = t.ScaleOffset.has_value();
    object.LeadingRepeats = i.LeadingRepeats;
    object.FirstFiniteRotation = i.FirstFiniteRotation;
    object.Last = i.Last;
    object.TranslationOffset = t.TranslationOffset;
    object.RotationOffset = t.RotationOffset;
    object.ScaleOffset = t.ScaleOffset;
    object.Mesh = t.Mesh;
    if (t.Mesh == GltfObjectMesh::kCurve) {
      object.CurvePointsOffset = curvePointOffsets[o];
      object.CurvePoints = t.CurvePoints.size() / 3;
    }
    object.CurveLengthMetres = curveLengths[o];
    r.Objects.push_back(std::move(object));
  }
  return true;
}

}  // namespace qv::qvhost

// SPDX-License-Identifier: Apache-2.0
// GltfPartRecord: what a range's scene.gltf and scene.bin hold beyond their bytes, so that the
// ranges of a split run can be joined into the whole run's files; its JSON in part.json.
//
// A range's glTF is the whole run's restricted to its frames: the same
// local origin (the scene's first frame's) and the same times (seconds
// from the scene's first frame), so its track samples are the whole's
// samples but in two ways, which this record lets a join put right:
//  - a rotation's quaternion q and -q are one rotation, and neighbouring
//    samples are kept on the same side; a range starts its chain afresh,
//    so its rotations are the whole's or the whole's negated, per object
//    (the sign rule is odd in the previous sample, gltf_export.cc);
//  - a non-finite sample repeats the object's previous finite one, which
//    for samples before a range's first finite one lies in an earlier
//    range (the range repeats the identity there).
// What the whole takes from its first frame (nodes, fields of view), its
// last (curves' meshes and lengths) or all frames (the farthest sample,
// whether a scale track is kept) is recorded per range.
//
// Uses: the transforms, the host core's mountains, nlohmann::json.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "host/mojo/core.h"
#include "host/mojoutil/vec3d.h"
#include "tools/qvhost/export/trs.h"

namespace qv::qvhost {

// What an object's node draws after the range's last frame.
enum class GltfObjectMesh {
  kNone,    // a camera
  kTripod,  // the axis tripod
  kCurve,   // its curve's line strip
};

struct GltfObjectRecord {
  std::string Name;
  bool IsCamera = false;
  // The first sample (the node's transform) and, for a camera, its
  // vertical field of view at the first frame, degrees.
  Trs First;
  double FieldOfViewDegrees = 45.0;
  // Whether some sample's scale is not 1 (the scale track is kept).
  bool ScaleUsed = false;
  // Samples before the first finite one (all of them when none is).
  std::int64_t LeadingRepeats = 0;
  // The first finite sample's rotation and the last finite sample, as
  // written (the identity when no sample is finite).
  Quaternion FirstFiniteRotation{0, 0, 0, 1};
  Trs Last;
  // Where its tracks lie in scene.bin (bytes); a scale track only when kept.
  std::uint64_t TranslationOffset = 0;
  std::uint64_t RotationOffset = 0;
  std::optional<std::uint64_t> ScaleOffset;
  // After the last frame: what its node draws, and for a curve where its
  // line strip's points (3 floats each) lie in scene.bin.
  GltfObjectMesh Mesh = GltfObjectMesh::kNone;
  std::uint64_t CurvePointsOffset = 0;
  std::uint64_t CurvePoints = 0;
  // A valid curve's length, metres, which the scene's extent takes in.
  std::optional<double> CurveLengthMetres;
};

struct GltfPartRecord {
  // Animation time 0 (the scene's first frame), the range's frames and the rate.
  std::int64_t TimeBase = 0;
  std::int64_t First = 0;
  std::int64_t Last = 0;
  double FrameRate = 24.0;
  // Of the cameras' images.
  double AspectRatio = 16.0 / 9.0;
  // The local origin, planet coordinates (metres).
  Vec3d Origin;
  // The farthest finite sample from the origin, metres.
  double FarthestMetres = 0.0;
  // The planet the ground is drawn on.
  double PlanetRadiusMetres = 6371000.0;
  double SeaLevelMetres = 0.0;
  std::vector<Mountain> Mountains;
  // Where the times lie in scene.bin, and where the tracks end.
  std::uint64_t TimesOffset = 0;
  std::uint64_t TracksEnd = 0;
  std::vector<GltfObjectRecord> Objects;
};

nlohmann::json GltfRecordToJson(const GltfPartRecord& record);
// False with a message naming the member when `json` is not such a record.
bool GltfRecordFromJson(const nlohmann::json& json, GltfPartRecord* record, std::string* error);

}  // namespace qv::qvhost

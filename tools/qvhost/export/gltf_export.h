// SPDX-License-Identifier: Apache-2.0
// glTF 2.0 export written as the frames come: scene.gltf (the JSON) and scene.bin (its buffer).
//
// Why a .gltf with a .bin beside it, not one .glb: the buffer is written as
// the frames are evaluated, at offsets fixed before the first frame, and
// the JSON (whose size depends only on the objects) is written once the
// last frame is in. A .glb puts the JSON chunk before the buffer, so its
// buffer could only be placed after the whole run, by copying it; the
// pair needs no copy, no base64 and no memory that grows with the frames.
//
// The scene is written in the local frame at the local origin (see
// local_frame.h: +Y up, -Z north, +X east, the local origin at the glTF
// origin; the local origin is the median of the positions at the first
// exported frame, rounded to metres), so that Y-up viewers show the ground
// level and single-precision node matrices keep millimetres near the action
// (the origin is the scene's first frame's whatever frames are exported,
// so that the runs of a split range write the whole run's samples):
//   "Planet"  a coarse sphere mesh of the planet's radius, its centre
//             straight below the origin, turned as the local frame is;
//   "Ground"  the terrain about the origin (the core's heights), twice the
//             scene's extent each way, at least 1 km;
//   one node per tracked object, named after it, with translation,
//   rotation and (when any sample's is not 1) scale animated over the
//   exported frames (LINEAR). Animation times are seconds since the scene's
//   first frame, so that 32-bit floats keep them apart however late the
//   scene starts, and a range of it has the whole run's times.
// The scene's extras hold "planetFrame" (the local origin and the planet
// frame's images of the local axes, so that a consumer can map back) and
// "firstFrame", "lastFrame" (the frames exported), "frameRate" and
// "startSeconds" (the scene time of the scene's first frame, animation time
// 0: scene time = startSeconds + animation time).
//
// Frames. Our matrices are row-vector (rows 0 to 2 the images of the local
// axes); a glTF node's rotation R is column-vector, so R's columns are those
// rows normalised and the scale their lengths (a left-handed set of rows
// gives a negative z scale). Cameras follow glTF's convention: a camera
// looks down its local -Z with +Y up. A host camera's pose (view direction
// V, up U, right V x U) maps to a node whose rotation has the columns
// (V x U, U, -V), whatever its ObjectMatrix says, and no scale (all in the
// local frame). Each camera node carries a perspective camera with the
// host camera's vertical field of view (at the first frame); zfar is 4
// times the scene's extent (the farthest sample from the origin, or the
// longest curve; at least 100 m) and znear 1e-5 of it.
//
// Objects that are curves (the host's SpaceCurveObject, as QV_Nurbs's
// are) also get a line-strip mesh of the curve in their own frame (as it
// is after the last frame); every other non-camera object a small axis
// tripod (x red, y green, z blue, 10 m).
//
// Neighbouring rotations are kept on the same side (q or -q, whichever is
// nearer the previous sample; an exact half turn, where both are as near,
// is decided by the first non-zero product of the two quaternions'
// components), so that interpolation takes the short way. The rule is odd
// in the previous sample: a chain started from -q stays the negation of one
// started from q, which is what lets parts of a range be joined.
//
// A non-finite sample cannot be written as a float: the object's previous
// finite one is repeated (the identity at the local origin before any).
// A finite value beyond the range of a 32-bit float (a position more than
// about 3.4e38 m from the local origin, such a scale) is refused: the
// export fails with a message naming the object and the frame.
//
// The writer's parts, each in a file of its own: the tracks of samples
// (track_writer.h) and the buffer's accessors (buffer_accessors.h), which
// know nothing of glTF; the transforms (trs.h); the meshes
// (gltf_meshes.h); the document and its JSON, one function per section
// (gltf_document.h, over json_text.h).
//
// Uses: the samples, the local frame, the scene (its planet, the curves),
// the host core's terrain heights and files/ for the two files.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/mojoutil/vec3d.h"
#include "tools/qvhost/export/frame_samples.h"
#include "tools/qvhost/export/gltf_part.h"
#include "tools/qvhost/export/trs.h"

namespace qv::qvhost {

class OutputFile;
class Scene;

// Whether the times of frames first, first + step, ... last at
// `frameRate`, measured from `timeBase` (the scene's first frame), stay
// strictly increasing as 32-bit floats (glTF requires it). False with a
// message saying up to which frame they do otherwise.
bool GltfCanTimeFrames(std::int64_t timeBase, std::int64_t first, std::int64_t last,
                       double frameRate, std::int64_t step, std::string* error);

// The animation time of `frame`: seconds since `timeBase`, as a float.
float GltfTimeOf(std::int64_t timeBase, std::int64_t frame, double frameRate);

// The local origin of a run over any frames of the scene: the median of the
// finite positions of `objects` at the scene's first frame, each coordinate
// on its own, rounded to metres. Evaluates that frame.
Vec3d GltfLocalOrigin(Scene& scene, const std::vector<TrackedObject>& objects);

// How a run's frames sit in the whole run's glTF.
struct GltfRange {
  std::int64_t TimeBase = 0;  // animation time 0: the scene's first frame
  // Frames First, First + Step, ... Last (Last on the step), each sampled at
  // its own time.
  std::int64_t First = 0;
  std::int64_t Last = 0;
  std::int64_t Step = 1;
  double FrameRate = 24.0;
  double AspectRatio = 16.0 / 9.0;  // of the cameras' images
  Vec3d Origin;                     // the local origin (GltfLocalOrigin)
};

enum class GltfStatus {
  kDone,
  kRefused,  // the scene holds what glTF cannot (its fault)
  kFailed,   // a write failed
};

// Everything of the glTF after its tracks, as a run and a join of parts
// both write it, so that the two give the same bytes.
struct GltfTailObject {
  std::string Name;
  bool IsCamera = false;
  Trs First;
  double FieldOfViewDegrees = 45.0;
  std::uint64_t TranslationOffset = 0;
  std::uint64_t RotationOffset = 0;
  std::optional<std::uint64_t> ScaleOffset;  // kept scale tracks only
  GltfObjectMesh Mesh = GltfObjectMesh::kNone;
  std::vector<float> CurvePoints;  // kCurve: the line strip's points, x y z each
};

struct GltfTail {
  GltfRange Range;
  // The farthest sample from the origin or the longest curve, metres.
  double ExtentMetres = 0.0;
  double PlanetRadiusMetres = 6371000.0;
  std::uint64_t TimesOffset = 0;
  std::uint64_t TracksEnd = 0;
  std::vector<GltfTailObject> Objects;
};

// Appends the meshes to `bin` after the tracks (the planet, the ground at
// the host core's heights, so the core's planet must be the scene's, and
// the objects' meshes), cuts `bin` after them and writes the JSON into
// `gltf`. Each curve mesh's points' offset in `bin` goes into
// curvePointOffsets (one entry per object, 0 for others).
GltfStatus WriteGltfTail(const GltfTail& tail, OutputFile& bin, OutputFile& gltf,
                         std::vector<std::uint64_t>* curvePointOffsets, std::string* error);

class GltfWriter {
 public:
  // Exports `objects` of `scene` over range.First, First + Step, ... Last
  // (each added once, in order, at its own time). `binName` is the buffer
  // file's name as the JSON refers to it.
  GltfWriter(Scene& scene, std::vector<TrackedObject> objects, const GltfRange& range,
             std::string binName);
  ~GltfWriter();
  GltfWriter(const GltfWriter&) = delete;
  GltfWriter& operator=(const GltfWriter&) = delete;

  // Starts the buffer in `bin` (an empty new file; it must outlive the writer).
  bool Begin(OutputFile& bin, std::string* error);
  // The samples of the next frame.
  bool AddFrame(const std::vector<ObjectSample>& row, std::string* error);
  // After the last frame: the meshes into the buffer, the buffer finished,
  // and the JSON into `gltf`.
  bool Finish(OutputFile& gltf, std::string* error);

  // After a failed AddFrame or Finish: true when the scene held a value
  // glTF cannot hold (its fault), false for a failed write.
  bool Refused() const { return refused_; }
  // After Finish: what the files hold beyond their bytes (gltf_part.h).
  const GltfPartRecord& Record() const { return record_; }

 private:
  struct State;

  Scene& scene_;
  std::vector<TrackedObject> objects_;
  GltfRange range_;
  std::int64_t frames_;
  std::string binName_;
  bool refused_ = false;
  GltfPartRecord record_;
  std::unique_ptr<State> state_;
};

}  // namespace qv::qvhost

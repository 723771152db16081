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
// level and single-precision node matrices keep millimetres near the action:
//   "Planet"  a coarse sphere mesh of the planet's radius, its centre
//             straight below the origin, turned as the local frame is;
//   "Ground"  the terrain about the origin (the core's heights), twice the
//             scene's extent each way, at least 1 km;
//   one node per tracked object, named after it, with translation,
//   rotation and (when any sample's is not 1) scale animated over the
//   exported frames (LINEAR). Animation times are seconds since the first
//   exported frame, so that 32-bit floats keep them apart however late the
//   frames are.
// The scene's extras hold "planetFrame" (the local origin and the planet
// frame's images of the local axes, so that a consumer can map back) and
// "firstFrame", "lastFrame", "frameRate" and "startSeconds" (the scene time
// of the first exported frame: scene time = startSeconds + animation time).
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
#include <string>
#include <vector>

#include "host/mojoutil/vec3d.h"
#include "tools/qvhost/export/frame_samples.h"

namespace qv::qvhost {

class OutputFile;
class Scene;

// Whether the times of frames first..last at `frameRate`, measured from
// the first, stay strictly increasing as 32-bit floats (glTF requires it).
// False with a message saying how many frames a part may have otherwise.
bool GltfCanTimeFrames(std::int64_t first, std::int64_t last, double frameRate, std::string* error);

class GltfWriter {
 public:
  // Exports `objects` of `scene` over frames first, first + step, ... up
  // to last (each added once, in order; step >= 1), each sample at its
  // frame's own time. `binName` is the buffer file's name as the JSON
  // refers to it.
  GltfWriter(Scene& scene, std::vector<TrackedObject> objects, std::int64_t first,
             std::int64_t last, double frameRate, double aspectRatio, std::string binName,
             std::int64_t step = 1);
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
  // The local origin (planet coordinates, after the first frame).
  const Vec3d& LocalOrigin() const { return origin_; }

 private:
  struct State;

  Scene& scene_;
  std::vector<TrackedObject> objects_;
  std::int64_t first_;
  std::int64_t step_;
  std::int64_t frames_;
  double frameRate_;
  double aspectRatio_;
  std::string binName_;
  Vec3d origin_;
  bool refused_ = false;
  std::unique_ptr<State> state_;
};

}  // namespace qv::qvhost

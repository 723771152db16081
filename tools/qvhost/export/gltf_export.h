// glTF 2.0 export of sampled frames: one node per object, animated, in the local frame, Y up.
//
// The scene is written in the local frame at the local origin (see
// local_frame.h: +Y up, -Z north, +X east, the local origin at the glTF
// origin), so that Y-up viewers show the ground level and single-precision
// node matrices keep millimetres near the action:
//   "Planet"  a coarse sphere mesh of the planet's radius, its centre
//             straight below the origin, turned as the local frame is;
//   one node per tracked object, named after it, with translation,
//   rotation and scale animated over the sampled frames (LINEAR, times in
//   seconds of scene time).
// The scene's extras hold "planetFrame": the local origin and the planet
// frame's images of the local axes, so that a consumer can map back.
//
// Frames. Our matrices are row-vector (rows 0 to 2 the images of the local
// axes); a glTF node's rotation R is column-vector, so R's columns are those
// rows (in the local frame) normalised and the scale their lengths (a
// left-handed set of rows gives a negative z scale). Cameras follow glTF's
// convention: a camera looks down its local -Z with +Y up. A host camera's
// pose (view direction V, up U, right V x U) maps to a node whose rotation
// has the columns (V x U, U, -V), whatever its ObjectMatrix says, and no
// scale. Each camera node carries a perspective camera with the host
// camera's vertical field of view; zfar is 4 times the scene's extent (the
// farthest sample from the origin, or the longest curve; at least 100 m)
// and znear 1e-5 of it.
//
// Objects that are curves (QV_Nurbs) also get a line-strip mesh of the
// curve in their own frame; every other non-camera object a small axis
// tripod (x red, y green, z blue, 10 m).
#pragma once

#include <string>
#include <vector>

#include "host/mojoutil/vec3d.h"
#include "tools/qvhost/export/frame_samples.h"

class Scene;

// The local origin (planet coordinates): the median of every sampled
// position, rounded to metres.
Vec3d LocalOrigin(const FrameSamples& samples);

// The glTF document as text. Non-finite samples cannot be written as
// floats: each is replaced by the object's previous finite sample (identity
// or the origin when there is none), and a warning naming the object and
// the frame is appended to *warnings.
std::string GltfText(Scene& scene, const FrameSamples& samples, double aspectRatio,
                     std::vector<std::string>* warnings);

// glTF 2.0 export of sampled frames: one node per object, animated, under a local origin.
//
// Layout of the exported scene:
//   "Planet"        a coarse sphere mesh of the planet's radius, centred on
//                   the world origin (the planet centre), not animated;
//   "Local origin"  a node translated to a point near the action (the
//                   median of every sampled position, rounded to metres);
//     one child node per tracked object, named after it, with translation,
//     rotation and scale animated over the sampled frames (LINEAR,
//     times in seconds of scene time).
// The children's translations are relative to the local origin, so that
// 32-bit floats (glTF's accessors) keep millimetres within kilometres of it;
// the origin itself is a double in the JSON text.
//
// Frames. Our matrices are row-vector (rows 0 to 2 the images of the local
// axes); a glTF node's rotation R is column-vector, so R's columns are those
// rows normalised and the scale their lengths (a left-handed set of rows
// gives a negative z scale). Cameras follow glTF's convention: a camera
// looks down its local -Z with +Y up. A host camera's pose (view direction
// V, up U, right V x U) maps to a node whose rotation has the columns
// (V x U, U, -V), whatever its ObjectMatrix says, and no scale. Each camera
// node carries a perspective camera with the host camera's vertical field
// of view.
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

// The point that object positions are written relative to.
Vec3d LocalOrigin(const FrameSamples& samples);

// The glTF document as text. Non-finite samples cannot be written as
// floats: each is replaced by the object's previous finite sample (identity
// or the origin when there is none), and a warning naming the object and
// the frame is appended to *warnings.
std::string GltfText(Scene& scene, const FrameSamples& samples, double aspectRatio,
                     std::vector<std::string>* warnings);

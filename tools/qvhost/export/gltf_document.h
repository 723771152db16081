// SPDX-License-Identifier: Apache-2.0
// GltfDocument: what scene.gltf's JSON says, collected once the frames are in, and its writer;
// uses the accessors, the local frame, the transforms and JsonText.
//
// The writer (gltf_export.h) collects this after the last frame, with the
// buffer complete; WriteGltfJson then writes one section after another,
// in the order the file holds them: the asset, the scene (with its
// extras), the nodes, meshes, materials, cameras, the animation, the
// accessors, buffer views and the buffer. Node 0 is the planet, node 1 the
// ground when it is drawn, then one node per tracked object in order.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tools/qvhost/export/buffer_accessors.h"
#include "tools/qvhost/export/local_frame.h"
#include "tools/qvhost/export/trs.h"

namespace qv::qvhost {

class OutputFile;

struct GltfMesh {
  std::string Name;
  std::string Attributes;  // the "attributes" object's members
  int Indices = -1;        // accessor, or -1
  int Mode = 4;            // 1 lines, 3 line strip, 4 triangles
  int Material = -1;
};

struct GltfMaterial {
  std::string Name;
  std::array<double, 3> BaseColour;  // linear RGB, 0 to 1
};

// One tracked object: its node, a camera's lens, its animation channels.
struct GltfObject {
  std::string Name;
  Trs First;  // the node's transform: the first frame's sample
  bool IsCamera = false;
  int Mesh = -1;                     // not a camera: its mesh
  double FieldOfViewDegrees = 45.0;  // a camera: vertical, at the first frame
  // The accessors of the translation, rotation and scale tracks; -1 for a
  // scale that stays 1 (no track, no "scale" in the node).
  std::array<int, 3> Channels{-1, -1, -1};
};

struct GltfDocument {
  // The scene's extras: the planet frame and the frames' times.
  LocalFrame Frame;
  // Animation time 0 (the scene's first frame) and the frames exported.
  std::int64_t TimeBase = 0;
  std::int64_t FirstFrame = 0;
  std::int64_t LastFrame = 0;
  double FrameRate = 24.0;
  // Frames between two samples (a stepped --frames run); written as
  // "frameStep" only when above 1.
  std::int64_t FrameStep = 1;
  // The planet node: its centre and turn in the local frame.
  Vec3d PlanetCentre;
  Quaternion PlanetTurn{0, 0, 0, 1};
  int PlanetMesh = 0;
  int GroundMesh = -1;  // -1: no ground node
  std::vector<GltfObject> Objects;
  std::vector<GltfMesh> Meshes;
  std::vector<GltfMaterial> Materials;
  // Of every camera: the width over the height of its image, and its far
  // plane (metres).
  double AspectRatio = 16.0 / 9.0;
  double ZFar = 100.0;
  // Accessor 0 is the animation's input, the times of the frames.
  std::span<const Accessor> Accessors;
  std::span<const BufferView> Views;
  // The buffer file as the JSON names it, and its length.
  std::string BinName;
  std::uint64_t BinBytes = 0;
};

// Writes `document` as scene.gltf's JSON into `file`; false with a message
// when a write fails.
bool WriteGltfJson(const GltfDocument& document, OutputFile& file, std::string* error);

}  // namespace qv::qvhost

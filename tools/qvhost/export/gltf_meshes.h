// SPDX-License-Identifier: Apache-2.0
// The glTF scene's meshes: the planet, the ground about the local origin, an axis tripod and a
// curve's line strip; uses the accessors, the local frame, the host core and SpaceCurveObject.
//
// Each appends its arrays to the buffer (BufferAccessors) and describes
// the mesh that uses them; false with a message when a write fails. The
// meshes' coordinates are those of their nodes: the planet about its
// centre, the ground in the local frame, a tripod and a curve in their
// object's own frame.
#pragma once

#include <string>
#include <vector>

#include "tools/qvhost/export/buffer_accessors.h"
#include "tools/qvhost/export/gltf_document.h"
#include "tools/qvhost/export/local_frame.h"

class SpaceCurveObject;

namespace qv::qvhost {

// A UV sphere of `radiusMetres` about the origin, named "Planet".
bool PlanetMesh(BufferAccessors& buffer, double radiusMetres, GltfMesh* mesh, std::string* error);

// The ground about the local origin at the core's terrain heights, a grid
// of twice `halfSideMetres` each way in local coordinates, named "Ground",
// so that a viewer shows the ground where the objects are, not the planet
// sphere's flat facets kilometres below it. Leaves *mesh as it was (and
// answers true) when the ground is too far from any planet for 32-bit
// floats.
bool GroundMesh(BufferAccessors& buffer, const LocalFrame& frame, double halfSideMetres,
                GltfMesh* mesh, std::string* error);

// Three 10 m lines along the local axes, coloured x red, y green, z blue,
// named "Axes".
bool TripodMesh(BufferAccessors& buffer, GltfMesh* mesh, std::string* error);

// The curve in its own frame as 256 points evenly spaced by arc length
// (x, y, z each) into *points. False, leaving *points empty, when the curve
// cannot be drawn: not valid, or a point beyond 32-bit floats.
bool CurvePoints(SpaceCurveObject& curve, std::vector<float>* points);

// A line strip through `points` (as CurvePoints gives them), named `name`.
bool CurveMesh(BufferAccessors& buffer, const std::vector<float>& points, const std::string& name,
               GltfMesh* mesh, std::string* error);

}  // namespace qv::qvhost

// SPDX-License-Identifier: Apache-2.0
// DrawPlanet: the core's planet as lit ground and sea around a point of interest.
//
// A sphere of 6.4e6 m cannot be drawn as one coarse mesh near the ground (a
// facet of a 64-sided sphere lies kilometres below the surface), so the
// ground is drawn as a patch of the sphere centred below `Focus`: a polar
// grid whose rings crowd towards the centre, each vertex on the ground as
// Core::PlanetHeight reports it (mountains included) or on the sea surface
// where the ground lies below it. Vertices are sent relative to the eye, so
// floats keep their precision.
#pragma once

#include "host/mojoutil/vec3d.h"

class Core;

namespace qv::qvhost {

class OffscreenRenderer;

struct PlanetDrawing {
  // Eye position of the current view (world, metres): the origin of the
  // coordinates sent to OpenGL.
  Vec3d Eye;
  // The point whose surroundings matter (world, metres); the patch is
  // centred on the ground below it. The planet centre itself gives +z.
  Vec3d Focus;
  // Radius of the patch along the ground, metres; at most half the planet's
  // circumference is drawn.
  double RadiusMetres = 10000.0;
  // Rings and spokes of the polar grid (each at least 4).
  int Rings = 96;
  int Spokes = 128;
};

// Draws the patch into `renderer`'s current view with a world-fixed sun,
// lit, depth-tested; leaves lighting and colour material off.
void DrawPlanet(OffscreenRenderer& renderer, const Core& core, const PlanetDrawing& drawing);

}  // namespace qv::qvhost

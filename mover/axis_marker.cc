// SPDX-License-Identifier: Apache-2.0
// QV_Mover's preview overlays: the axis marker, three coloured line strips in OpenGL 1.1.
//
// Drawn in the mover's local coordinates (the host has loaded its transform).
// Each tip is the world point 100 units, divided by that axis's scale, from
// `position` along the axis, carried into the local frame by InverseMatrix;
// with unit scale and zero pivot the tips lie 100 units along local x (side,
// red, ending in a cross), y (pointing, green, an arrowhead) and z
// (vertical, blue, a reversed head).
#include <GL/gl.h>

#include "host/mojo/core.h"
#include "mover/qv_mover.h"

namespace {

// Tip distance from the position along each axis, scene units at scale 1.
constexpr double kAxisLength = 100.0;
// Where the heads start, as a fraction of the axis, and the barb size.
constexpr double kHeadFraction = 0.9;
constexpr double kBarbFraction = 0.05;

void Vertex(const Vec3d& v) { glVertex3d(v.x, v.y, v.z); }

}  // namespace

void QV_Mover::WireOverlay(DrawingContext* /*dc*/) {
  if (globalCore->SuppressOverlay != 0) return;
  DrawAxisMarker();
}

void QV_Mover::ShadeOverlay(DrawingContext* /*dc*/) {
  if (globalCore->SuppressOverlay != 0) return;
  // Lighting stays off afterwards: the host's next object sets its own.
  glDisable(GL_LIGHTING);
  DrawAxisMarker();
}

void QV_Mover::DrawAxisMarker() const {
  const Vec3d& p = pivot;
  const Vec3d& s = effectiveScale;
  const Vec3d tA = InverseMatrix * (position + axisPointsTo * (kAxisLength / s.y));
  const Vec3d tB = InverseMatrix * (position + axisVertical * (kAxisLength / s.z));
  const Vec3d tC = InverseMatrix * (position + axisSide * (kAxisLength / s.x));
  const Vec3d qA = p + (tA - p) * kHeadFraction;
  const Vec3d qB = p + (tB - p) * kHeadFraction;
  const Vec3d kA = (tA - p) * kBarbFraction;
  const Vec3d kB = (tB - p) * kBarbFraction;
  const Vec3d kC = (tC - p) * kBarbFraction;

  // Side axis, red, ending in a cross.
  glBegin(GL_LINE_STRIP);
  glColor3d(1.0, 0.0, 0.0);
  Vertex(p);
  Vertex(p + tC);
  Vertex(p + tC + kA);
  Vertex(p + tC - kA);
  Vertex(p + tC);
  Vertex(p + tC + kB);
  Vertex(p + tC - kB);
  glEnd();

  // Pointing axis, green, ending in an arrowhead.
  glColor3d(0.0, 1.0, 0.0);
  glBegin(GL_LINE_STRIP);
  Vertex(p);
  Vertex(p + tA);
  Vertex(p + qA + kC);
  Vertex(p + qA - kC);
  Vertex(p + tA);
  Vertex(p + qA + kB);
  Vertex(p + qA - kB);
  Vertex(p + tA);
  glEnd();

  // Vertical axis, blue, with a reversed head. The colour stays set.
  glColor3d(0.0, 0.0, 1.0);
  glBegin(GL_LINE_STRIP);
  Vertex(p);
  Vertex(p + qB);
  Vertex(p + tB + kA);
  Vertex(p + tB - kA);
  Vertex(p + qB);
  Vertex(p + tB + kC);
  Vertex(p + tB - kC);
  Vertex(p + qB);
  Vertex(p + tB);
  glEnd();
}

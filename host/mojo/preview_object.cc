// SPDX-License-Identifier: Apache-2.0
// PreviewObject: the host's drawing, picking and dropping of a boxed object,
// and the box's and colour's part of the object's record.
#include "host/mojo/preview_object.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "host/mojo/core.h"
#include "host/mojo/record_fields.h"

PreviewObject::PreviewObject() = default;
PreviewObject::~PreviewObject() = default;

void PreviewObject::WireDraw(DrawingContext* dc) { DoDefaultWireDraw(dc); }
void PreviewObject::ShadeDraw(DrawingContext* dc) { DoDefaultShadeDraw(dc); }
void PreviewObject::Op69(DrawingContext*) {}
int PreviewObject::Op70() { return 0; }
int PreviewObject::Op71() { return 0; }
int PreviewObject::Op72() { return 0; }
void PreviewObject::Op73(int) {}
void PreviewObject::Op74(int) {}

Plugged* PreviewObject::Duplicate() { return Clone(0, 0); }
int PreviewObject::Op77() { return 0; }
void PreviewObject::Op78(int) {}

void PreviewObject::DropToGround() {
  const Vec3d origin = ObjectMatrix.Row(3);
  const double distance = origin.Length();
  // At the planet centre there is no radial direction to move along.
  if (!(distance > 0.0)) return;
  const double ground = globalCore->PlanetHeight(origin, 1.0);
  Object::Translate(origin * (ground / distance) - origin, nullptr, nullptr);
}

int PreviewObject::QueryVectorPair(int, Vec3d*, Vec3d*) { return 0; }
VectorPair PreviewObject::GetVectorPair(int) { return {}; }
bool PreviewObject::Op82() { return false; }

Vec3d PreviewObject::GetCentre() {
  return BBoxHasVolume() ? RelativeToReal({0.5, 0.5, 0.5}) : ObjectMatrix.Row(3);
}

bool PreviewObject::Op84() { return false; }
int PreviewObject::Op85() { return 0; }
int PreviewObject::Op86() { return 0; }
int PreviewObject::Op87() { return 0; }
int PreviewObject::Op88() { return 0; }
int PreviewObject::Op89() { return 0; }
int PreviewObject::Op90() { return 0; }
int PreviewObject::Op91() { return 0; }
int PreviewObject::Op92() { return 0; }
int PreviewObject::Op93() { return 0; }
int PreviewObject::Op94() { return 0; }
int PreviewObject::Op95() { return 0; }
int PreviewObject::Op96() { return 0; }
int PreviewObject::Op97() { return 0; }
int PreviewObject::Op98() { return 0; }
int PreviewObject::Op99() { return 0; }
std::string PreviewObject::Op100() { return {}; }
int PreviewObject::Op101(MojoMouseEvent) { return 0; }
int PreviewObject::Op102() { return 0; }
int PreviewObject::Op103() { return 0; }
int PreviewObject::Op104() { return 0; }
void PreviewObject::Op105(int, int) {}

bool PreviewObject::BBoxHasVolume() const {
  return BBoxMax.x > BBoxMin.x && BBoxMax.y > BBoxMin.y && BBoxMax.z > BBoxMin.z;
}

Vec3d PreviewObject::RelativeToReal(const Vec3d& fractions) const {
  return (BBoxMin + (BBoxMax - BBoxMin).Scaled(fractions)) * ObjectMatrix;
}

void PreviewObject::DoDefaultWireDraw(DrawingContext*) {
  // An empty box (min = max, or inverted) has nothing to show. A flat box
  // still draws as its outline.
  if (BBoxMin == BBoxMax || BBoxMax.x < BBoxMin.x || BBoxMax.y < BBoxMin.y ||
      BBoxMax.z < BBoxMin.z) {
    return;
  }
  const double x[2] = {BBoxMin.x, BBoxMax.x};
  const double y[2] = {BBoxMin.y, BBoxMax.y};
  const double z[2] = {BBoxMin.z, BBoxMax.z};
  // The twelve edges, in local coordinates (the host has loaded ObjectMatrix).
  glBegin(GL_LINES);
  for (int i = 0; i < 2; ++i) {
    for (int j = 0; j < 2; ++j) {
      glVertex3d(x[0], y[i], z[j]);
      glVertex3d(x[1], y[i], z[j]);
      glVertex3d(x[i], y[0], z[j]);
      glVertex3d(x[i], y[1], z[j]);
      glVertex3d(x[i], y[j], z[0]);
      glVertex3d(x[i], y[j], z[1]);
    }
  }
  glEnd();
}

void PreviewObject::DoDefaultShadeDraw(DrawingContext* dc) {
  // The stand-in has no surfaces: the shaded look of a box is its outline.
  DoDefaultWireDraw(dc);
}

// ---- record ------------------------------------------------------------------

namespace {

// What a PreviewObject adds to its record: its box and, optionally, its
// colour (a record without one keeps the object's).
struct PreviewFields {
  Vec3d low;
  Vec3d high;
  std::optional<ColourRGB> colour;
};

template <typename IO>
void MapFields(IO& io, PreviewFields& f) {
  io.Group("box", "{\"min\": 3 numbers, \"max\": 3 numbers}", [&](auto& box) {
    box.Field("min", f.low);
    box.Field("max", f.high);
  });
  io.Optional("colour", f.colour);
}

}  // namespace

int PreviewObject::Save(MojoOutputStream& out) {
  if (Object::Save(out) == 0) return 0;
  PreviewFields fields{BBoxMin, BBoxMax, PreviewColour};
  return mojo::record::WriteOwnFields(out, fields);
}

int PreviewObject::Load(MojoInputStream& in) {
  PreviewFields fields;
  if (!mojo::record::ReadOwnFields(in, *this, fields)) return 0;
  if (Object::Load(in) == 0) return 0;
  BBoxMin = fields.low;
  BBoxMax = fields.high;
  if (fields.colour) PreviewColour = *fields.colour;
  return 1;
}

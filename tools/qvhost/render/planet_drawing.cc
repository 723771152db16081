// SPDX-License-Identifier: Apache-2.0
// DrawPlanet: a polar grid of ground and sea, coloured by height and lit by a fixed sun.
#include "tools/qvhost/render/planet_drawing.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "host/mojo/core.h"
#include "tools/qvhost/render/offscreen_renderer.h"

namespace qv::qvhost {

namespace {

struct GridVertex {
  Vec3d Point;   // world, metres
  Vec3d Normal;  // world, unit
  float Colour[3];
};

// Colours by height above the sea surface: sea blue, then green lowlands,
// brown slopes and white summits.
void ColourFor(double heightAboveSea, bool sea, float out[3]) {
  if (sea) {
    out[0] = 0.15f;
    out[1] = 0.3f;
    out[2] = 0.6f;
    return;
  }
  const double t = std::clamp(heightAboveSea / 3000.0, 0.0, 1.0);
  const double low[3] = {0.3, 0.55, 0.25};
  const double mid[3] = {0.5, 0.4, 0.3};
  const double high[3] = {0.95, 0.95, 0.95};
  for (int i = 0; i < 3; ++i) {
    const double c = t < 0.5 ? low[i] + (mid[i] - low[i]) * (t / 0.5)
                             : mid[i] + (high[i] - mid[i]) * ((t - 0.5) / 0.5);
    out[i] = static_cast<float>(c);
  }
}

Vec3d Unit(const Vec3d& v) {
  const double l = v.Length();
  return l > 0.0 ? v / l : Vec3d{0, 0, 1};
}

}  // namespace

void DrawPlanet(OffscreenRenderer& renderer, const Core& core, const PlanetDrawing& drawing) {
  const double radius = core.PlanetRadius();
  const double seaRadius = radius + core.SeaLevel();
  const int rings = std::max(4, drawing.Rings);
  const int spokes = std::max(4, drawing.Spokes);
  const double maxAngle = std::clamp(drawing.RadiusMetres / radius, 1e-9, std::numbers::pi);

  // A tangent frame at the patch centre: up, then east and north.
  const Vec3d up = drawing.Focus.LengthSquared() > 0.0 ? Unit(drawing.Focus) : Vec3d{0, 0, 1};
  Vec3d east = Vec3d{0, 0, 1}.Cross(up);
  if (east.LengthSquared() < 1e-12) east = Vec3d{1, 0, 0};
  east = Unit(east);
  const Vec3d north = up.Cross(east);

  // Ring k lies at the angle maxAngle * (k / rings)^2 from the centre: fine
  // steps where the camera usually looks, coarse ones towards the horizon.
  std::vector<GridVertex> grid(static_cast<std::size_t>(rings + 1) *
                               static_cast<std::size_t>(spokes));
  auto at = [&](int ring, int spoke) -> GridVertex& {
    return grid[static_cast<std::size_t>(ring) * static_cast<std::size_t>(spokes) +
                static_cast<std::size_t>(spoke % spokes)];
  };
  auto surface = [&](const Vec3d& direction, bool* sea) {
    const double ground = core.PlanetHeight(direction * radius, 1.0);
    *sea = ground < seaRadius;
    return direction * std::max(ground, seaRadius);
  };
  for (int k = 0; k <= rings; ++k) {
    const double s = static_cast<double>(k) / rings;
    const double angle = maxAngle * s * s;
    for (int j = 0; j < spokes; ++j) {
      const double theta = 2.0 * std::numbers::pi * j / spokes;
      const Vec3d across = east * std::cos(theta) + north * std::sin(theta);
      const Vec3d direction = up * std::cos(angle) + across * std::sin(angle);
      bool sea = false;
      GridVertex& v = at(k, j);
      v.Point = surface(direction, &sea);
      ColourFor(v.Point.Length() - seaRadius, sea, v.Colour);
      // Normal from small steps along the ground in two directions.
      const double step = std::max(maxAngle * 1e-3, 1e-7);
      const Vec3d tangent = Unit(across * std::cos(angle) - up * std::sin(angle));
      const Vec3d side = Unit(direction.Cross(tangent));
      bool ignored = false;
      const Vec3d a = surface(Unit(direction + tangent * step), &ignored);
      const Vec3d b = surface(Unit(direction + side * step), &ignored);
      Vec3d normal = (a - v.Point).Cross(b - v.Point);
      if (normal.Dot(direction) < 0.0) normal = -normal;
      v.Normal = normal.LengthSquared() > 0.0 ? Unit(normal) : direction;
    }
  }

  const Vec3d eye = drawing.Eye;
  renderer.DrawWithTransform(Matrix::Translation(eye), [&] {
    // The sun, fixed in the world: high over the patch, a little to the
    // east and north. Its direction is carried by the current modelview.
    const Vec3d sun = Unit(up * 1.0 + east * 0.5 + north * 0.3);
    const GLfloat sunPosition[4] = {static_cast<GLfloat>(sun.x), static_cast<GLfloat>(sun.y),
                                    static_cast<GLfloat>(sun.z), 0.0f};
    const GLfloat white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    const GLfloat ambient[4] = {0.35f, 0.35f, 0.35f, 1.0f};
    glLightfv(GL_LIGHT0, GL_POSITION, sunPosition);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, white);
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
    glEnable(GL_LIGHT0);
    glEnable(GL_LIGHTING);
    glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
    glEnable(GL_COLOR_MATERIAL);
    auto vertex = [&](const GridVertex& v) {
      glColor3fv(v.Colour);
      glNormal3d(v.Normal.x, v.Normal.y, v.Normal.z);
      const Vec3d p = v.Point - eye;
      glVertex3d(p.x, p.y, p.z);
    };
    for (int k = 0; k < rings; ++k) {
      glBegin(GL_TRIANGLE_STRIP);
      for (int j = 0; j <= spokes; ++j) {
        vertex(at(k, j));
        vertex(at(k + 1, j));
      }
      glEnd();
    }
    glDisable(GL_COLOR_MATERIAL);
    glDisable(GL_LIGHTING);
    const GLfloat defaultAmbient[4] = {0.2f, 0.2f, 0.2f, 1.0f};
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, defaultAmbient);
  });
}

}  // namespace qv::qvhost

// SPDX-License-Identifier: Apache-2.0
// Preview images: the view of a scene camera with the planet's ground and every object.
#include "tools/qvhost/preview/preview.h"

#include <GL/gl.h>
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "host/mojo/camera.h"
#include "host/mojo/core.h"
#include "host/mojo/preview_object.h"
#include "host/mojo/space_curve_object.h"
#include "tools/qvhost/render/offscreen_renderer.h"
#include "tools/qvhost/render/planet_drawing.h"
#include "tools/qvhost/scene/scene.h"

namespace qv::qvhost {

Camera* PreviewCamera(Scene& scene, const std::string& name, std::string* error) {
  for (Plugged* p : scene.Objects()) {
    auto* camera = dynamic_cast<Camera*>(p);
    if (camera != nullptr && (name.empty() || camera->ObjectName == name)) return camera;
  }
  if (!name.empty() && error != nullptr) {
    *error = fmt::format("no camera named {:?} in the scene", name);
  }
  return nullptr;
}

namespace {

// A follower's path: the curve its "Path" reference names, or null.
SpaceCurveObject* FollowedCurve(PreviewObject& object) {
  for (int r = 0; r < object.ObjectRefs.Count; ++r) {
    if (object.ObjectRefs.Names == nullptr || object.ObjectRefs.Refs == nullptr) break;
    if (object.ObjectRefs.Names[r] != "Path") continue;
    auto* curve = dynamic_cast<SpaceCurveObject*>(object.ObjectRefs.Refs[r]);
    if (curve != nullptr && curve->IsCurveValid()) return curve;
  }
  return nullptr;
}

// Points along a curve, in the curve's own frame.
constexpr int kCurveSamples = 256;

void CurveStrip(SpaceCurveObject& curve) {
  const double length = curve.CurveLength();
  glBegin(GL_LINE_STRIP);
  for (int i = 0; i <= kCurveSamples; ++i) {
    Vec3d p;
    curve.PointAtLength(length * i / kCurveSamples, &p, nullptr, nullptr);
    glVertex3d(p.x, p.y, p.z);
  }
  glEnd();
}

void Marker(OffscreenRenderer& renderer, const Object& object, const ColourRGB& colour) {
  renderer.DrawOverGround(object.ObjectMatrix, [colour] {
    glPointSize(kMarkerRimPixels);
    glColor3f(0.1f, 0.1f, 0.1f);
    glBegin(GL_POINTS);
    glVertex3d(0.0, 0.0, 0.0);
    glEnd();
    glPointSize(kMarkerPixels);
    glColor3f(colour.Red, colour.Green, colour.Blue);
    glBegin(GL_POINTS);
    glVertex3d(0.0, 0.0, 0.0);
    glEnd();
    glPointSize(1.0f);
  });
}

// A camera as a pyramid from its eye along its view, `size` metres deep.
void Frustum(OffscreenRenderer& renderer, const Camera& camera, double size, double aspect) {
  Vec3d view = camera.ViewDirection;
  Vec3d up = camera.Up;
  if (!MakeOrthonormalAim(view, up)) return;
  const Vec3d right = view.Cross(up);
  const double halfHeight =
      size * std::tan(std::clamp(camera.FieldOfViewDegrees, 1.0, 170.0) * std::numbers::pi / 360.0);
  const double halfWidth = halfHeight * aspect;
  const Vec3d eye = camera.Position;
  const Vec3d centre = eye + view * size;
  const Vec3d corners[4] = {
      centre + right * halfWidth + up * halfHeight, centre - right * halfWidth + up * halfHeight,
      centre - right * halfWidth - up * halfHeight, centre + right * halfWidth - up * halfHeight};
  // Drawn in world coordinates relative to the eye (the renderer's
  // modelview takes the translation in double precision).
  const Matrix at = Matrix::Translation(eye);
  renderer.DrawOverGround(at, [&] {
    glColor3f(kFrustumColour[0], kFrustumColour[1], kFrustumColour[2]);
    glBegin(GL_LINES);
    for (int i = 0; i < 4; ++i) {
      const Vec3d a = corners[i] - eye;
      const Vec3d b = corners[(i + 1) % 4] - eye;
      glVertex3d(0.0, 0.0, 0.0);
      glVertex3d(a.x, a.y, a.z);
      glVertex3d(a.x, a.y, a.z);
      glVertex3d(b.x, b.y, b.z);
    }
    // The top edge's middle, marked by a short line towards up.
    const Vec3d top = (corners[0] + corners[1]) * 0.5 - eye;
    glVertex3d(top.x, top.y, top.z);
    const Vec3d tip = top + up * (halfHeight * 0.5);
    glVertex3d(tip.x, tip.y, tip.z);
    glEnd();
  });
}

struct View {
  Vec3d Eye;
  Vec3d Direction;
  Vec3d Up;
  double FovDegrees = 45.0;
};

// Whether the cameras are drawn as frusta (of `frustumSize` metres).
enum class Frusta { kHidden, kShown };

// Sky, ground, then every object as the host draws it and the markers over
// the ground. `skip` (the camera looked through) is not drawn.
void DrawScene(OffscreenRenderer& renderer, Scene& scene, const View& view, const Camera* skip,
               Frusta frusta, double frustumSize) {
  const double radius = globalCore->PlanetRadius();
  // Near and far planes from the height above the ground: the far plane a
  // little past the horizon, the near one a small fraction of the height,
  // so that the depth buffer resolves the ground.
  const double ground = globalCore->PlanetHeight(view.Eye, 1.0);
  const double height = std::max(1.0, view.Eye.Length() - ground);
  const double horizon = std::sqrt(height * (2.0 * ground + height));
  const double nearPlane = std::clamp(height * 0.01, 0.05, 100.0);
  const double farPlane = std::max(horizon * 1.5, height * 4.0) + 1000.0;
  renderer.Clear(0.55, 0.7, 0.9);
  if (!renderer.SetView(view.Eye, view.Direction, view.Up)) {
    renderer.SetView(view.Eye, view.Direction, {1, 0, 0});
  }
  renderer.SetPerspective(std::clamp(view.FovDegrees, 1.0, 170.0), nearPlane, farPlane);

  PlanetDrawing planet;
  planet.Eye = view.Eye;
  planet.Focus = view.Eye;
  planet.RadiusMetres = std::min(horizon * 1.5 + 1000.0, radius * 3.0);
  DrawPlanet(renderer, *globalCore, planet);

  std::vector<PreviewObject*> shown;
  for (Plugged* p : scene.Objects()) {
    auto* object = dynamic_cast<PreviewObject*>(p);
    if (object == nullptr || object == skip) continue;
    if ((object->ObjectMatrix.Row(3) - view.Eye).Length() < nearPlane * 2.0) continue;
    shown.push_back(object);
  }
  renderer.SetLineWidth(2.0);
  for (PreviewObject* object : shown) renderer.DrawObject(*object, DrawPass::kWire);
  // Over the ground: followers' paths, then frusta, then the markers on top.
  renderer.SetLineWidth(3.0);
  for (PreviewObject* object : shown) {
    SpaceCurveObject* curve = FollowedCurve(*object);
    if (curve == nullptr) continue;
    const ColourRGB colour = object->PreviewColour;
    renderer.DrawOverGround(curve->ObjectMatrix, [&] {
      glColor3f(colour.Red, colour.Green, colour.Blue);
      CurveStrip(*curve);
    });
  }
  renderer.SetLineWidth(2.0);
  if (frusta == Frusta::kShown) {
    const double aspect = static_cast<double>(renderer.Width()) / renderer.Height();
    for (PreviewObject* object : shown) {
      if (auto* camera = dynamic_cast<Camera*>(object))
        Frustum(renderer, *camera, frustumSize, aspect);
    }
  }
  for (PreviewObject* object : shown) Marker(renderer, *object, object->PreviewColour);
  renderer.SetLineWidth(1.0);
}

}  // namespace

void DrawPreview(OffscreenRenderer& renderer, Scene& scene, Camera* camera) {
  if (camera == nullptr) {
    DrawOverview(renderer, scene);
    return;
  }
  View view;
  view.Eye = camera->Position;
  view.Direction = camera->ViewDirection;
  view.Up = camera->Up;
  view.FovDegrees = camera->FieldOfViewDegrees;
  DrawScene(renderer, scene, view, camera, Frusta::kHidden, 0.0);
}

void DrawOverview(OffscreenRenderer& renderer, Scene& scene) {
  // What must fit: every object's origin and every curve's points.
  std::vector<Vec3d> points;
  for (Plugged* p : scene.Objects()) {
    auto* o = dynamic_cast<Object*>(p);
    if (o == nullptr) continue;
    points.push_back(o->ObjectMatrix.Row(3));
    if (auto* curve = dynamic_cast<SpaceCurveObject*>(p);
        curve != nullptr && curve->IsCurveValid()) {
      const double length = curve->CurveLength();
      for (int i = 0; i <= 16; ++i) {
        Vec3d q;
        curve->PointAtLength(length * i / 16, &q, nullptr, nullptr);
        points.push_back(q * curve->ObjectMatrix);
      }
    }
  }
  Vec3d low = points.empty() ? Vec3d{0, globalCore->PlanetRadius(), 0} : points.front();
  Vec3d high = low;
  for (const Vec3d& q : points) {
    if (!std::isfinite(q.x) || !std::isfinite(q.y) || !std::isfinite(q.z)) continue;
    low = {std::min(low.x, q.x), std::min(low.y, q.y), std::min(low.z, q.z)};
    high = {std::max(high.x, q.x), std::max(high.y, q.y), std::max(high.z, q.z)};
  }
  const Vec3d centre = (low + high) * 0.5;
  double spread = 0.0;
  for (const Vec3d& q : points) {
    const double d = (q - centre).Length();
    if (std::isfinite(d)) spread = std::max(spread, d);
  }
  spread = std::max(spread, 50.0);
  const double r = centre.Length();
  const Vec3d up = r > 0.0 ? centre / r : Vec3d{0, 0, 1};
  // North: towards the pole along the ground (as an "at" frame takes it).
  const double lon = std::atan2(centre.x, centre.y);
  const Vec3d increasingLongitude{std::cos(lon), -std::sin(lon), 0.0};
  const Vec3d north = increasingLongitude.Cross(up);

  View view;
  view.FovDegrees = 40.0;
  const double aspect = static_cast<double>(renderer.Width()) / renderer.Height();
  // Far enough that a sphere of `spread` about the centre fits the
  // narrower side of the picture, with a margin.
  const double halfAngle =
      std::atan(std::tan(view.FovDegrees * std::numbers::pi / 360.0) * std::min(1.0, aspect));
  const double distance = 1.15 * spread / std::sin(halfAngle);
  view.Eye = centre + up * distance;
  view.Direction = -up;
  view.Up = north;
  DrawScene(renderer, scene, view, nullptr, Frusta::kShown, spread * 0.08);
}

}  // namespace qv::qvhost

// Preview images: the view of a scene camera with the planet's ground and every object.
#include "tools/qvhost/preview/preview.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>

#include "host/mojo/camera.h"
#include "host/mojo/core.h"
#include "host/mojo/preview_object.h"
#include "tools/qvhost/render/offscreen_renderer.h"
#include "tools/qvhost/render/planet_drawing.h"
#include "tools/qvhost/scene/scene.h"

Camera* PreviewCamera(Scene& scene, const std::string& name, std::string* error) {
  for (Plugged* p : scene.Objects()) {
    auto* camera = dynamic_cast<Camera*>(p);
    if (camera != nullptr && (name.empty() || camera->ObjectName == name)) return camera;
  }
  if (!name.empty() && error != nullptr) *error = "no camera named \"" + name + "\" in the scene";
  return nullptr;
}

void DrawPreview(OffscreenRenderer& renderer, Scene& scene, Camera* camera) {
  const double radius = globalCore->PlanetRadius();
  Vec3d eye;
  Vec3d direction;
  Vec3d up;
  double fov = 45.0;
  if (camera != nullptr) {
    eye = camera->Position;
    direction = camera->ViewDirection;
    up = camera->Up;
    fov = camera->FieldOfViewDegrees;
  } else {
    // From above the middle of the objects, looking straight down.
    Vec3d centre;
    int n = 0;
    for (Plugged* p : scene.Objects()) {
      if (auto* o = dynamic_cast<Object*>(p)) {
        centre += o->ObjectMatrix.Row(3);
        ++n;
      }
    }
    centre = n > 0 ? centre / n : Vec3d{0, radius, 0};
    double spread = 0.0;
    for (Plugged* p : scene.Objects()) {
      if (auto* o = dynamic_cast<Object*>(p)) {
        spread = std::max(spread, (o->ObjectMatrix.Row(3) - centre).Length());
      }
    }
    const Vec3d vertical = centre.LengthSquared() > 0.0 ? centre / centre.Length() : Vec3d{0, 0, 1};
    eye = centre + vertical * std::max(1000.0, 3.0 * spread);
    direction = -vertical;
    up = std::abs(vertical.z) < 0.9 ? Vec3d{0, 0, 1} : Vec3d{0, 1, 0};
  }

  // Near and far planes from the height above the ground: the far plane a
  // little past the horizon, the near one a small fraction of the height,
  // so that the depth buffer resolves the ground.
  const double ground = globalCore->PlanetHeight(eye, 1.0);
  const double height = std::max(1.0, eye.Length() - ground);
  const double horizon = std::sqrt(height * (2.0 * ground + height));
  const double nearPlane = std::clamp(height * 0.01, 0.05, 100.0);
  const double farPlane = std::max(horizon * 1.5, height * 4.0) + 1000.0;
  renderer.Clear(0.55, 0.7, 0.9);
  if (!renderer.SetView(eye, direction, up)) renderer.SetView(eye, direction, {1, 0, 0});
  renderer.SetPerspective(std::clamp(fov, 1.0, 170.0), nearPlane, farPlane);

  PlanetDrawing planet;
  planet.Eye = eye;
  planet.Focus = eye;
  planet.RadiusMetres = std::min(horizon * 1.5 + 1000.0, radius * 3.0);
  DrawPlanet(renderer, *globalCore, planet);

  renderer.SetLineWidth(2.0);
  for (Plugged* p : scene.Objects()) {
    auto* object = dynamic_cast<PreviewObject*>(p);
    if (object == nullptr || object == camera) continue;
    if ((object->ObjectMatrix.Row(3) - eye).Length() < nearPlane * 2.0) continue;
    renderer.DrawObject(*object, DrawPass::kWire);
    // A dot on the object's origin in its preview colour: objects without
    // geometry (an empty box) would otherwise not show at all.
    const ColourRGB colour = object->PreviewColour;
    renderer.DrawWithTransform(object->ObjectMatrix, [colour] {
      glPointSize(7.0f);
      glColor3f(colour.Red, colour.Green, colour.Blue);
      glBegin(GL_POINTS);
      glVertex3d(0.0, 0.0, 0.0);
      glEnd();
      glPointSize(1.0f);
    });
  }
  renderer.SetLineWidth(1.0);
}

// Preview images of a scene frame, drawn offscreen as the host's preview shows them.
#pragma once

#include <string>

class Camera;
class OffscreenRenderer;
class Scene;

struct PreviewOptions {
  int Width = 640;
  int Height = 360;
  // The camera to look through, by name; empty: the scene's first camera,
  // or, without one, a view from above the middle of the objects.
  std::string CameraName;
};

// Finds the camera PreviewOptions names. Null with a message in *error when
// a name is given and no camera has it.
Camera* PreviewCamera(Scene& scene, const std::string& name, std::string* error);

// Draws the scene as it is now (evaluate the frame first) into `renderer`:
// sky, the planet's ground around the view, then every preview object in
// the wire pass with its overlays; the camera looked through, and objects
// at its eye, are not drawn. `camera` null gives the view from above.
void DrawPreview(OffscreenRenderer& renderer, Scene& scene, Camera* camera);

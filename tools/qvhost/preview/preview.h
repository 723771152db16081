// SPDX-License-Identifier: Apache-2.0
// Preview images of a scene frame, drawn offscreen as the host's preview shows them, with markers
// that keep every object visible, and an overview of the whole scene.
//
// Over what the objects draw themselves (the wire pass, depth-tested), each
// object gets a marker drawn over the ground (depth test off), sized in
// pixels, in its preview colour with a dark rim, so that an object standing
// on the ground or behind a hill still shows; a follower (an object whose
// "Path" reference is a curve object) has that path drawn over the ground in its
// own colour. The overview looks down on the whole scene from above its
// middle, north up, and draws every camera as a small frustum.
//
// Uses: the scene, the offscreen renderer and its planet drawing, the host
// objects; curves through the host's SpaceCurveObject.
#pragma once

#include <string>

class Camera;

namespace qv::qvhost {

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

// Draws the scene as it is now seen from above: from high over the middle of
// every object and curve, looking straight down with north up, far enough
// for all of them to fit; cameras as frusta.
void DrawOverview(OffscreenRenderer& renderer, Scene& scene);

// Marker sizes, pixels: the colour square and its dark rim.
constexpr float kMarkerPixels = 9.0f;
constexpr float kMarkerRimPixels = 13.0f;
// The frusta's colour in the overview.
constexpr float kFrustumColour[3] = {1.0f, 0.85f, 0.1f};

}  // namespace qv::qvhost

// SPDX-License-Identifier: Apache-2.0
// OffscreenRenderer: a headless OpenGL context that draws host objects as the host's preview does.
//
// The context is a compatibility-profile OpenGL context on EGL's Mesa
// surfaceless platform (no window system, no display server), drawing into
// a framebuffer object with an RGBA8 colour and a depth renderbuffer; with
// LIBGL_ALWAYS_SOFTWARE=1 Mesa's llvmpipe renders it identically on every
// machine. Objects draw with OpenGL 1.1 immediate mode into it.
//
// Matrices follow the host's row-vector convention (a point is the row
// (x, y, z, 1) times the matrix). OpenGL reads a matrix column by column, so
// handing it our row-major array unchanged is exactly the transform it
// expects. The modelview of an object is ObjectMatrix times the view,
// multiplied here in double precision before it is loaded: OpenGL keeps
// floats, and doing the product there would cancel planet-sized
// translations (6.4e6 m) down to half-metre steps.
//
// One renderer per thread at a time is current; every operation makes its
// own context current first, so several renderers may coexist.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "host/mojoutil/matrix.h"
#include "host/mojoutil/vec3d.h"
#include "tools/qvhost/render/rgba_image.h"

class Camera;
class PreviewObject;

namespace qv::qvhost {

// The two preview passes of the host.
enum class DrawPass {
  // Lighting off; WireDraw, then WireOverlay.
  kWire,
  // Lighting on (one white headlight, the default grey material: whatever is
  // drawn lit shows grey, whatever glColor says); ShadeDraw, then
  // ShadeOverlay with lighting switched on again first.
  kShade,
};

class OffscreenRenderer {
 public:
  // A context of width x height pixels (each 1 .. 8192), cleared to black,
  // with a 45 degree perspective from the origin looking along +y, z up.
  // Returns null with a message in *error when EGL, the context or the
  // framebuffer cannot be made (no Mesa EGL, no surfaceless platform ...).
  static std::unique_ptr<OffscreenRenderer> Create(int width, int height, std::string* error);
  ~OffscreenRenderer();
  OffscreenRenderer(const OffscreenRenderer&) = delete;
  OffscreenRenderer& operator=(const OffscreenRenderer&) = delete;

  int Width() const { return width_; }
  int Height() const { return height_; }
  // GL_RENDERER of the context, e.g. "llvmpipe (LLVM 15.0.6, 256 bits)".
  std::string RendererName();

  // Clears colour (components 0 .. 1, alpha 1) and depth.
  void Clear(double red, double green, double blue);

  // Perspective projection: vertical field of view in degrees (0 .. 180,
  // exclusive), distances of the near and far planes in metres
  // (0 < near < far). Bad values leave the projection as it was and return
  // false.
  bool SetPerspective(double fovYDegrees, double nearMetres, double farMetres);
  // Orthographic projection showing halfHeightMetres above and below the
  // view axis (the width follows the aspect ratio); 0 <= near < far.
  bool SetOrthographic(double halfHeightMetres, double nearMetres, double farMetres);

  // The view from `eye` along `direction` with `up` (world). `up` need not
  // be perpendicular to `direction`; it is turned into their plane. A zero
  // direction, or up parallel to it, leaves the view as it was and returns
  // false.
  bool SetView(const Vec3d& eye, const Vec3d& direction, const Vec3d& up);
  // The view from `eye` towards `target`; false as SetView.
  bool LookAt(const Vec3d& eye, const Vec3d& target, const Vec3d& up);
  // The view of a host camera: its Position, ViewDirection and Up, and a
  // perspective with its FieldOfViewDegrees. False, changing nothing, when
  // the pose or the planes are unusable.
  bool SetCamera(const Camera& camera, double nearMetres, double farMetres);

  // World to eye (OpenGL's eye space: x right, y up, looking down -z), in
  // the row-vector convention.
  const Matrix& ViewMatrix() const { return view_; }

  // Draws `object` as the host's preview does in `pass`: loads
  // ObjectMatrix x view as the modelview, sets the current colour to the
  // object's PreviewColour, calls WireDraw or ShadeDraw, loads the
  // modelview again and calls WireOverlay or ShadeOverlay with the depth
  // test off (overlays show through the geometry). The DrawingContext
  // carries this renderer's size and the pass (0 wire, 1 shaded).
  void DrawObject(PreviewObject& object, DrawPass pass);

  // Runs `draw` with the modelview localToWorld x view, lighting off and
  // the depth test on: for geometry that is not a host object.
  void DrawWithTransform(const Matrix& localToWorld, const std::function<void()>& draw);

  // The same with the depth test off: drawn over whatever is there (the
  // ground an object stands on, hills in front of it). For markers.
  void DrawOverGround(const Matrix& localToWorld, const std::function<void()>& draw);

  // Line width in pixels for everything drawn afterwards (default 1).
  void SetLineWidth(double pixels);

  // The framebuffer as it is now.
  RgbaImage ReadPixels();

 private:
  struct Egl;
  OffscreenRenderer(int width, int height, std::unique_ptr<Egl> egl);
  bool MakeCurrent();
  void LoadModelview(const Matrix& localToWorld);
  void SetPassState(DrawPass pass);

  int width_;
  int height_;
  std::unique_ptr<Egl> egl_;
  Matrix view_;
  double lineWidth_ = 1.0;
};

}  // namespace qv::qvhost

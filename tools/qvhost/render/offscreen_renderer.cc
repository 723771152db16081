// SPDX-License-Identifier: Apache-2.0
// OffscreenRenderer: EGL surfaceless context, framebuffer object and the host's drawing passes.
#include "tools/qvhost/render/offscreen_renderer.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <GL/glext.h>
#include <fmt/format.h>

#include <cmath>
#include <numbers>

#include "host/mojo/camera.h"
#include "host/mojo/drawing_context.h"
#include "host/mojo/preview_object.h"

namespace qv::qvhost {

namespace {

// Builds a windowless OpenGL context with its own framebuffer, draws host objects or callbacks
// into it and reads the pixels back. Create makes display, context and framebuffer in that order,
// and an Egl object holds them so that a failure at any stage releases what exists so far. SetView
// stores a matrix in the renderer, while the projection setters write straight to OpenGL. The
// drawing calls join these by making the context current, setting the pass state and loading
// object matrix times view. A changed view or line width therefore shows from the next drawing
// call on.
constexpr int kMaxSize = 8192;

// Renderers share the one EGL display; the last one to go releases the
// thread's EGL state (the display itself is never terminated, see ~Egl).
int liveRenderers = 0;

// The names are string literals, so the caller frees nothing; a code without a case here gets the
// general text instead of null.
const char* EglErrorName(EGLint code) {
  switch (code) {
    case EGL_SUCCESS:
      return "EGL_SUCCESS";
    case EGL_NOT_INITIALIZED:
      return "EGL_NOT_INITIALIZED";
    case EGL_BAD_ACCESS:
      return "EGL_BAD_ACCESS";
    case EGL_BAD_ALLOC:
      return "EGL_BAD_ALLOC";
    case EGL_BAD_ATTRIBUTE:
      return "EGL_BAD_ATTRIBUTE";
    case EGL_BAD_CONFIG:
      return "EGL_BAD_CONFIG";
    case EGL_BAD_CONTEXT:
      return "EGL_BAD_CONTEXT";
    case EGL_BAD_DISPLAY:
      return "EGL_BAD_DISPLAY";
    case EGL_BAD_MATCH:
      return "EGL_BAD_MATCH";
    case EGL_BAD_PARAMETER:
      return "EGL_BAD_PARAMETER";
    default:
      return "EGL error";
  }
}

// The result may be null, so Create tests each pointer before its first use.
template <typename Fn>
Fn Proc(const char* name) {
  return reinterpret_cast<Fn>(eglGetProcAddress(name));
}

}  // namespace

// Owns the EGL and OpenGL handles of one renderer. Each field starts at its "none" value, and the
// destructor reads those values to tell how far Create got.
struct OffscreenRenderer::Egl {
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLContext context = EGL_NO_CONTEXT;
  GLuint framebuffer = 0;
  GLuint colour = 0;
  GLuint depth = 0;
  PFNGLGENFRAMEBUFFERSPROC genFramebuffers = nullptr;
  PFNGLDELETEFRAMEBUFFERSPROC deleteFramebuffers = nullptr;
  PFNGLBINDFRAMEBUFFERPROC bindFramebuffer = nullptr;
  PFNGLFRAMEBUFFERRENDERBUFFERPROC framebufferRenderbuffer = nullptr;
  PFNGLCHECKFRAMEBUFFERSTATUSPROC checkFramebufferStatus = nullptr;
  PFNGLGENRENDERBUFFERSPROC genRenderbuffers = nullptr;
  PFNGLDELETERENDERBUFFERSPROC deleteRenderbuffers = nullptr;
  PFNGLBINDRENDERBUFFERPROC bindRenderbuffer = nullptr;
  PFNGLRENDERBUFFERSTORAGEPROC renderbufferStorage = nullptr;

  // Framebuffer and renderbuffer names belong to a context, so this one is made current before
  // they are deleted, and unbound before it is destroyed. Afterwards the thread has no current
  // context; another renderer gets its own back through MakeCurrent.
  ~Egl() {
    if (context != EGL_NO_CONTEXT) {
      eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context);
      // A non-zero name implies loaded function pointers, because Create checks them all before it
      // generates the first object.
      if (framebuffer != 0) deleteFramebuffers(1, &framebuffer);
      if (colour != 0) deleteRenderbuffers(1, &colour);
      if (depth != 0) deleteRenderbuffers(1, &depth);
      eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
      eglDestroyContext(display, context);
    }
    // A display is counted once eglInitialize has succeeded; Create sets the field back to
    // EGL_NO_DISPLAY when it fails, so the count is not lowered for a renderer that never raised
    // it.
    if (display != EGL_NO_DISPLAY && --liveRenderers == 0) {
      // The display stays initialised for the life of the process, as a host
      // keeps its OpenGL: terminating it unloads the driver, whose own
      // allocations would then be reported as lost by leak checkers.
      eglReleaseThread();
    }
  }
};

std::unique_ptr<OffscreenRenderer> OffscreenRenderer::Create(int width, int height,
                                                             std::string* error) {
  // Returning through this lambda also destroys the local Egl, which undoes the steps already
  // taken. A null error pointer is allowed and just drops the message.
  auto fail = [&](const std::string& why) -> std::unique_ptr<OffscreenRenderer> {
    if (error != nullptr) *error = fmt::format("offscreen renderer: {}", why);
    return nullptr;
  };
  if (width < 1 || height < 1 || width > kMaxSize || height > kMaxSize) {
    return fail(fmt::format("size {}x{} outside 1 .. {}", width, height, kMaxSize));
  }

  auto egl = std::make_unique<Egl>();
  auto getPlatformDisplay = Proc<PFNEGLGETPLATFORMDISPLAYEXTPROC>("eglGetPlatformDisplayEXT");
  if (getPlatformDisplay == nullptr) return fail("eglGetPlatformDisplayEXT is missing");
  // The surfaceless platform has no native display to name, hence the default display and no
  // attributes.
  egl->display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (egl->display == EGL_NO_DISPLAY) {
    return fail("no display on the surfaceless platform (is Mesa's EGL installed?)");
  }
  EGLint major = 0;
  EGLint minor = 0;
  if (eglInitialize(egl->display, &major, &minor) != EGL_TRUE) {
    // The error code is fetched before anything else, since a later EGL call would replace it.
    const EGLint code = eglGetError();
    egl->display = EGL_NO_DISPLAY;
    return fail(std::string("eglInitialize failed: ") + EglErrorName(code));
  }
  // From here on ~Egl takes this count back, whether Create goes on to succeed or fail.
  ++liveRenderers;
  // The bound API decides what kind of context eglCreateContext makes, and EGL starts out with
  // OpenGL ES, so this must come first.
  if (eglBindAPI(EGL_OPENGL_API) != EGL_TRUE) return fail("desktop OpenGL is not offered");

  // Without EGL_PBUFFER_BIT the surfaceless platform matches no config.
  const EGLint configAttributes[] = {EGL_SURFACE_TYPE,
                                     EGL_PBUFFER_BIT,
                                     EGL_RENDERABLE_TYPE,
                                     EGL_OPENGL_BIT,
                                     EGL_RED_SIZE,
                                     8,
                                     EGL_GREEN_SIZE,
                                     8,
                                     EGL_BLUE_SIZE,
                                     8,
                                     EGL_ALPHA_SIZE,
                                     8,
                                     EGL_DEPTH_SIZE,
                                     24,
                                     EGL_NONE};
  EGLConfig config = nullptr;
  EGLint configs = 0;
  // eglChooseConfig also reports success when nothing matches, so the number of configs has to be
  // tested as well.
  if (eglChooseConfig(egl->display, configAttributes, &config, 1, &configs) != EGL_TRUE ||
      configs < 1) {
    return fail("no EGL config for an OpenGL pbuffer");
  }
  // Immediate mode needs the compatibility profile; a core profile context
  // accepts glBegin and draws nothing.
  const EGLint contextAttributes[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                      EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT, EGL_NONE};
  egl->context = eglCreateContext(egl->display, config, EGL_NO_CONTEXT, contextAttributes);
  if (egl->context == EGL_NO_CONTEXT) {
    return fail(std::string("eglCreateContext failed: ") + EglErrorName(eglGetError()));
  }
  // The OpenGL calls below act on the current context, so nothing after this point can move above
  // it.
  if (eglMakeCurrent(egl->display, EGL_NO_SURFACE, EGL_NO_SURFACE, egl->context) != EGL_TRUE) {
    return fail(std::string("eglMakeCurrent failed: ") + EglErrorName(eglGetError()));
  }

  egl->genFramebuffers = Proc<PFNGLGENFRAMEBUFFERSPROC>("glGenFramebuffers");
  egl->deleteFramebuffers = Proc<PFNGLDELETEFRAMEBUFFERSPROC>("glDeleteFramebuffers");
  egl->bindFramebuffer = Proc<PFNGLBINDFRAMEBUFFERPROC>("glBindFramebuffer");
  egl->framebufferRenderbuffer =
      Proc<PFNGLFRAMEBUFFERRENDERBUFFERPROC>("glFramebufferRenderbuffer");
  egl->checkFramebufferStatus = Proc<PFNGLCHECKFRAMEBUFFERSTATUSPROC>("glCheckFramebufferStatus");
  egl->genRenderbuffers = Proc<PFNGLGENRENDERBUFFERSPROC>("glGenRenderbuffers");
  egl->deleteRenderbuffers = Proc<PFNGLDELETERENDERBUFFERSPROC>("glDeleteRenderbuffers");
  egl->bindRenderbuffer = Proc<PFNGLBINDRENDERBUFFERPROC>("glBindRenderbuffer");
  egl->renderbufferStorage = Proc<PFNGLRENDERBUFFERSTORAGEPROC>("glRenderbufferStorage");
  // This test has to stay ahead of the first glGen call: ~Egl calls the delete functions without
  // checking them.
  if (egl->genFramebuffers == nullptr || egl->deleteFramebuffers == nullptr ||
      egl->bindFramebuffer == nullptr || egl->framebufferRenderbuffer == nullptr ||
      egl->checkFramebufferStatus == nullptr || egl->genRenderbuffers == nullptr ||
      egl->deleteRenderbuffers == nullptr || egl->bindRenderbuffer == nullptr ||
      egl->renderbufferStorage == nullptr) {
    return fail("framebuffer object functions are missing");
  }

  // Without a surface the default framebuffer is undefined: draw into our own.
  egl->genRenderbuffers(1, &egl->colour);
  egl->bindRenderbuffer(GL_RENDERBUFFER, egl->colour);
  // Four bytes a pixel, the same layout that ReadPixels asks for.
  egl->renderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
  egl->genRenderbuffers(1, &egl->depth);
  egl->bindRenderbuffer(GL_RENDERBUFFER, egl->depth);
  egl->renderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width, height);
  egl->genFramebuffers(1, &egl->framebuffer);
  egl->bindFramebuffer(GL_FRAMEBUFFER, egl->framebuffer);
  egl->framebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, egl->colour);
  egl->framebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, egl->depth);
  if (egl->checkFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
    return fail("the framebuffer object is incomplete");
  }

  // The constructor is private, so std::make_unique cannot reach it. Ownership of the handles
  // passes to the renderer here, and egl is null from now on.
  std::unique_ptr<OffscreenRenderer> renderer(new OffscreenRenderer(width, height, std::move(egl)));
  // The initial viewport is taken from the window surface; there is none, so it must be set to the
  // framebuffer's size by hand.
  glViewport(0, 0, width, height);
  glEnable(GL_DEPTH_TEST);
  // With GL_LEQUAL, geometry drawn again at the same depth still shows, which plain GL_LESS would
  // reject.
  glDepthFunc(GL_LEQUAL);
  glShadeModel(GL_SMOOTH);
  // Normals are brought back to unit length after the modelview, so a scale in an object's matrix
  // does not change its shading.
  glEnable(GL_NORMALIZE);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  renderer->SetPerspective(45.0, 0.1, 1000.0);
  renderer->SetView({0, 0, 0}, {0, 1, 0}, {0, 0, 1});
  renderer->Clear(0, 0, 0);
  return renderer;
}

OffscreenRenderer::OffscreenRenderer(int width, int height, std::unique_ptr<Egl> egl)
    : width_(width), height_(height), egl_(std::move(egl)) {}

// Defined here because the header only declares Egl, and std::unique_ptr needs the complete type
// to delete it.
OffscreenRenderer::~OffscreenRenderer() = default;

// The framebuffer is bound again only after a switch of context. A draw callback that binds
// another framebuffer must therefore restore this one, or later drawing and reading go elsewhere.
bool OffscreenRenderer::MakeCurrent() {
  if (eglGetCurrentContext() == egl_->context) return true;
  if (eglMakeCurrent(egl_->display, EGL_NO_SURFACE, EGL_NO_SURFACE, egl_->context) != EGL_TRUE) {
    return false;
  }
  egl_->bindFramebuffer(GL_FRAMEBUFFER, egl_->framebuffer);
  return true;
}

std::string OffscreenRenderer::RendererName() {
  MakeCurrent();
  const auto* name = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  return name != nullptr ? name : "";
}

void OffscreenRenderer::Clear(double red, double green, double blue) {
  MakeCurrent();
  glClearColor(static_cast<GLclampf>(red), static_cast<GLclampf>(green),
               static_cast<GLclampf>(blue), 1.0f);
  glClearDepth(1.0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

bool OffscreenRenderer::SetPerspective(double fovYDegrees, double nearMetres, double farMetres) {
  // The comparisons are written as negations so that NaN, for which each comparison is false, is
  // refused too.
  if (!(fovYDegrees > 0.0 && fovYDegrees < 180.0) || !(nearMetres > 0.0) ||
      !(farMetres > nearMetres) || !std::isfinite(farMetres)) {
    return false;
  }
  MakeCurrent();
  // Half the angle in radians is degrees * pi / 360. For 45 degrees and near 0.1, top is 0.1 *
  // tan(22.5 degrees), about 0.0414; an 800 x 400 image then gets right = 0.0828.
  const double top = nearMetres * std::tan(fovYDegrees * std::numbers::pi / 360.0);
  // Multiplying the double first keeps width_ / height_ from being an integer division.
  const double right = top * width_ / height_;
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glFrustum(-right, right, -top, top, nearMetres, farMetres);
  glMatrixMode(GL_MODELVIEW);
  return true;
}

bool OffscreenRenderer::SetOrthographic(double halfHeightMetres, double nearMetres,
                                        double farMetres) {
  if (!(halfHeightMetres > 0.0) || !(nearMetres >= 0.0) || !(farMetres > nearMetres) ||
      !std::isfinite(farMetres) || !std::isfinite(halfHeightMetres)) {
    return false;
  }
  MakeCurrent();
  // For example, a half height of 100 m in a 640 x 480 image gives a half width of about 133.3 m.
  const double halfWidth = halfHeightMetres * width_ / height_;
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(-halfWidth, halfWidth, -halfHeightMetres, halfHeightMetres, nearMetres, farMetres);
  glMatrixMode(GL_MODELVIEW);
  return true;
}

// Works on view_ alone and needs no current context. All checks come before the assignment, so a
// refused pose leaves the old view whole.
bool OffscreenRenderer::SetView(const Vec3d& eye, const Vec3d& direction, const Vec3d& up) {
  const double length = direction.Length();
  if (!(length > 0.0) || !std::isfinite(length)) return false;
  const Vec3d forward = direction / length;
  Vec3d right = forward.Cross(up);
  const double rightLength = right.Length();
  // The cross product's length is up's length times the sine of the angle between the two, so the
  // limit is on the angle, however long up is. A zero up fails as well, since 0 > 0 is false.
  if (!(rightLength > 1e-12 * up.Length()) || !std::isfinite(rightLength)) return false;
  right /= rightLength;
  const Vec3d trueUp = right.Cross(forward);
  if (!std::isfinite(eye.x) || !std::isfinite(eye.y) || !std::isfinite(eye.z)) return false;

  // Eye space is x right, y up, z towards the viewer. In the row-vector
  // convention the columns of the rotation are those three directions, and
  // row 3 takes the eye to the origin.
  Matrix v;
  for (int i = 0; i < 3; ++i) {
    const double r[3] = {right.x, right.y, right.z};
    const double u[3] = {trueUp.x, trueUp.y, trueUp.z};
    const double f[3] = {forward.x, forward.y, forward.z};
    v.m[i][0] = r[i];
    v.m[i][1] = u[i];
    v.m[i][2] = -f[i];
    v.m[i][3] = 0.0;
  }
  v.m[3][0] = -right.Dot(eye);
  v.m[3][1] = -trueUp.Dot(eye);
  // The sign differs from the two rows above because the third axis is minus forward. With the eye
  // at (0, -5, 0) looking along +y this is -5, and the point (0, 5, 0) lands at z = -5 - 5 = -10,
  // ten metres ahead.
  v.m[3][2] = forward.Dot(eye);
  v.m[3][3] = 1.0;
  view_ = v;
  return true;
}

// Equal eye and target give a zero direction, which SetView refuses.
bool OffscreenRenderer::LookAt(const Vec3d& eye, const Vec3d& target, const Vec3d& up) {
  return SetView(eye, target - eye, up);
}

bool OffscreenRenderer::SetCamera(const Camera& camera, double nearMetres, double farMetres) {
  const Matrix before = view_;
  if (!SetView(camera.Position, camera.ViewDirection, camera.Up)) return false;
  if (!SetPerspective(camera.FieldOfViewDegrees, nearMetres, farMetres)) {
    // SetPerspective checks its values before touching the projection, so putting the view back is
    // enough to undo the whole call.
    view_ = before;
    return false;
  }
  return true;
}

// Replaces the current modelview without pushing it, and relies on the caller to have made the
// context current.
void OffscreenRenderer::LoadModelview(const Matrix& localToWorld) {
  // Apply localToWorld first, then the view; the product is taken in
  // double precision here (see the file comment).
  const Matrix modelview = localToWorld * view_;
  glMatrixMode(GL_MODELVIEW);
  glLoadMatrixd(&modelview.m[0][0]);
}

// Sets the state outright instead of saving and restoring it, so settings that an earlier draw
// callback left changed, such as lighting or depth test, do not leak into the next pass.
void OffscreenRenderer::SetPassState(DrawPass pass) {
  glLineWidth(static_cast<GLfloat>(lineWidth_));
  glEnable(GL_DEPTH_TEST);
  glDisable(GL_COLOR_MATERIAL);
  if (pass == DrawPass::kWire) {
    glDisable(GL_LIGHTING);
    return;
  }
  // A white headlight: its position is given in eye space (identity
  // modelview), a directional light shining along the view.
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  // The fourth component 0 makes this a direction, not a place: the light comes from +z, where the
  // viewer is.
  const GLfloat position[4] = {0.0f, 0.0f, 1.0f, 0.0f};
  const GLfloat white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  glLightfv(GL_LIGHT0, GL_POSITION, position);
  glLightfv(GL_LIGHT0, GL_DIFFUSE, white);
  glPopMatrix();
  glEnable(GL_LIGHT0);
  glEnable(GL_LIGHTING);
}

void OffscreenRenderer::DrawObject(PreviewObject& object, DrawPass pass) {
  if (!MakeCurrent()) return;
  // Lives on this stack frame, so the object's drawing methods may use the pointer during the call
  // but must not keep it.
  DrawingContext dc;
  dc.ViewportWidth = width_;
  dc.ViewportHeight = height_;
  dc.Pass = pass == DrawPass::kWire ? 0 : 1;

  SetPassState(pass);
  LoadModelview(object.ObjectMatrix);
  glColor3f(object.PreviewColour.Red, object.PreviewColour.Green, object.PreviewColour.Blue);
  if (pass == DrawPass::kWire) {
    object.WireDraw(&dc);
  } else {
    object.ShadeDraw(&dc);
  }

  // The object's own drawing may have changed state and matrix, so both are set anew for the
  // overlay. The colour is not: the overlay starts with the one current at that point.
  SetPassState(pass);
  // Must follow SetPassState, which switches the depth test on. With the test off OpenGL writes no
  // depth either, so overlays do not hide geometry drawn later.
  glDisable(GL_DEPTH_TEST);
  LoadModelview(object.ObjectMatrix);
  if (pass == DrawPass::kWire) {
    object.WireOverlay(&dc);
  } else {
    object.ShadeOverlay(&dc);
  }
  glEnable(GL_DEPTH_TEST);
}

void OffscreenRenderer::DrawWithTransform(const Matrix& localToWorld,
                                          const std::function<void()>& draw) {
  if (!MakeCurrent()) return;
  SetPassState(DrawPass::kWire);
  LoadModelview(localToWorld);
  // Runs before this method returns. State that the callback switches on stays on until something
  // resets it, which is why DrawPlanet turns its lighting off itself.
  draw();
}

void OffscreenRenderer::DrawOverGround(const Matrix& localToWorld,
                                       const std::function<void()>& draw) {
  if (!MakeCurrent()) return;
  SetPassState(DrawPass::kWire);
  glDisable(GL_DEPTH_TEST);
  LoadModelview(localToWorld);
  draw();
  glEnable(GL_DEPTH_TEST);
}

void OffscreenRenderer::SetLineWidth(double pixels) {
  // Zero, negative, infinite and NaN widths are ignored and the previous width stays; SetPassState
  // hands the value to OpenGL.
  if (pixels > 0.0 && std::isfinite(pixels)) lineWidth_ = pixels;
}

RgbaImage OffscreenRenderer::ReadPixels() {
  RgbaImage image;
  // On failure the caller gets the image as default-constructed, with no pixels read.
  if (!MakeCurrent()) return image;
  image.Width = width_;
  image.Height = height_;
  image.Pixels.resize(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) * 4);
  glFinish();
  // OpenGL counts rows from the bottom, so the first row in Pixels is the lowest one of the
  // picture. The largest size, 8192 x 8192, takes 268435456 bytes.
  glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, image.Pixels.data());
  return image;
}

}  // namespace qv::qvhost

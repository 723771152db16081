// SPDX-License-Identifier: Apache-2.0
// Tests of the mover's axis marker, drawn by the offscreen renderer as the host's preview draws it.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "tests/mover/mover_support.h"
#include "tools/qvhost/render/offscreen_renderer.h"

namespace {

using qv::mover::StateOf;

using qv::mover::test::kUnitTolerance;
using qv::mover::test::NewReadyMover;
using qv::mover::test::SetVec;
using qv::qvhost::DrawPass;
using qv::qvhost::OffscreenRenderer;
using qv::qvhost::Rgba;
using qv::qvhost::RgbaImage;

constexpr int kSize = 128;
constexpr double kHalfHeightMetres = 150.0;
constexpr double kPixelsPerMetre = (0.5 * kSize) / kHalfHeightMetres;

// Mesa's driver keeps a few blocks from its set-up and first drawing until
// the process ends and frees them from a library unloaded by then, where no
// leak suppression can name them: the renderer's calls run with leak
// checking off. The mover is made outside them.
#if defined(__SANITIZE_ADDRESS__)
using DriverAllocations = __lsan::ScopedDisabler;
#else
struct DriverAllocations {};
#endif

bool IsRed(const Rgba& p) { return p.r > 200 && p.g < 80 && p.b < 80; }
bool IsGreen(const Rgba& p) { return p.g > 200 && p.r < 80 && p.b < 80; }
bool IsBlue(const Rgba& p) { return p.b > 200 && p.r < 80 && p.g < 80; }

struct Drawing {
  std::unique_ptr<OffscreenRenderer> renderer;
  std::unique_ptr<PreviewObject> mover = NewReadyMover();
  Vec3d viewDirection = Vec3d(1, 1, 1) / std::sqrt(3.0);

  // The worked example: at (10, 0, 0), pointing +y, vertical +x, side -z;
  // unit scale and zero pivot. The view looks at it along (1, 1, 1), so the
  // three axes show 120 degrees apart around the image centre.
  bool Set() {
    [[maybe_unused]] DriverAllocations driver;
    std::string error;
    renderer = OffscreenRenderer::Create(kSize, kSize, &error);
    if (renderer == nullptr) {
      ADD_FAILURE() << "no offscreen context: " << error;
      return false;
    }
    SetVec(*mover, QV_Mover::kRelativeOffsetParam, Vec3d(10, 0, 0));
    SetVec(*mover, QV_Mover::kPointsToOffsetParam, Vec3d(10, 5, 0));
    mover->Update(kUpdateEverything, nullptr);
    EXPECT_TRUE(
        qv::mover::test::VecNear(StateOf(*mover).axisSide, Vec3d(0, 0, -1), kUnitTolerance));
    renderer->SetLineWidth(3.0);
    EXPECT_TRUE(renderer->SetOrthographic(kHalfHeightMetres, 1.0, 3000.0));
    EXPECT_TRUE(renderer->SetView(StateOf(*mover).position - viewDirection * 1000.0, viewDirection,
                                  Vec3d(0, 0, 1)));
    return true;
  }

  // Whether pixels of `colour` lie along the image of the world axis
  // `axis` from the mover's position, between 30% and 80% of its 100 m,
  // each within a pixel of the line.
  template <typename Colour>
  bool Along(const RgbaImage& image, const Vec3d& axis, Colour colour) const {
    const Vec3d eye = renderer->ViewMatrix().TransformDirection(axis);
    for (double t = 30.0; t <= 80.0; t += 5.0) {
      const int x = static_cast<int>(std::lround(0.5 * kSize + eye.x * t * kPixelsPerMetre));
      const int y = static_cast<int>(std::lround(0.5 * kSize - eye.y * t * kPixelsPerMetre));
      bool hit = false;
      for (int dy = -1; dy <= 1 && !hit; ++dy) {
        for (int dx = -1; dx <= 1 && !hit; ++dx) hit = colour(image.At(x + dx, y + dy));
      }
      if (!hit) return false;
    }
    return true;
  }
};

TEST(AxisMarker, DrawsTheThreeAxesInTheirColours) {
  for (DrawPass pass : {DrawPass::kWire, DrawPass::kShade}) {
    SCOPED_TRACE(pass == DrawPass::kWire ? "wire" : "shade");
    Drawing d;
    if (!d.Set()) return;
    RgbaImage image;
    {
      [[maybe_unused]] DriverAllocations driver;
      d.renderer->Clear(0, 0, 0);
      d.renderer->DrawObject(*d.mover, pass);
      image = d.renderer->ReadPixels();
    }
    EXPECT_TRUE(d.Along(image, StateOf(*d.mover).axisSide, IsRed));
    EXPECT_TRUE(d.Along(image, StateOf(*d.mover).axisPointsTo, IsGreen));
    EXPECT_TRUE(d.Along(image, StateOf(*d.mover).axisVertical, IsBlue));
    // Not along the wrong axis.
    EXPECT_FALSE(d.Along(image, StateOf(*d.mover).axisSide, IsGreen));
    EXPECT_FALSE(d.Along(image, -StateOf(*d.mover).axisPointsTo, IsGreen));
    // The colour stays blue; the shaded pass's lighting stays off.
    GLdouble colour[4];
    glGetDoublev(GL_CURRENT_COLOR, colour);
    EXPECT_EQ(colour[2], 1.0);
    EXPECT_EQ(colour[0], 0.0);
    EXPECT_EQ(glIsEnabled(GL_LIGHTING), GL_FALSE);
  }
}

TEST(AxisMarker, DrawsNothingWhenOverlaysAreSuppressed) {
  for (DrawPass pass : {DrawPass::kWire, DrawPass::kShade}) {
    SCOPED_TRACE(pass == DrawPass::kWire ? "wire" : "shade");
    Drawing d;
    if (!d.Set()) return;
    RgbaImage image;
    {
      [[maybe_unused]] DriverAllocations driver;
      d.renderer->Clear(0, 0, 0);
      globalCore->SuppressOverlay = 1;
      d.renderer->DrawObject(*d.mover, pass);
      globalCore->SuppressOverlay = 0;
      image = d.renderer->ReadPixels();
    }
    EXPECT_EQ(image.Count([](const Rgba& p) { return p.r > 0 || p.g > 0 || p.b > 0; }), 0);
    // The renderer switched lighting on for the shaded pass; it stays on.
    EXPECT_EQ(glIsEnabled(GL_LIGHTING), pass == DrawPass::kShade ? GL_TRUE : GL_FALSE);
  }
}

}  // namespace

// SPDX-License-Identifier: Apache-2.0
// Tests of what the follower and the curve plug-in do in the host's preview drawing.
//
// Drawn headless by the reference host's offscreen renderer, orthographic
// from -y towards the origin with z up: world x to the right, z up, 1 metre
// is a quarter of the image.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <string>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "tests/path/follower_fixture.h"
#include "tools/qvhost/render/offscreen_renderer.h"

namespace {

using qv::qvhost::DrawPass;
using qv::qvhost::OffscreenRenderer;
using qv::qvhost::Rgba;
using qv::qvhost::RgbaImage;

constexpr int kSize = 64;

// Mesa's driver keeps a few blocks from its set-up and its first drawing to
// the end of the process and frees them from a library it has unloaded by
// then, where no leak suppression can name it. The renderer's calls are
// therefore made with leak checking off; the objects under test are made
// outside them (and are leak-checked by the other tests as well).
#if defined(__SANITIZE_ADDRESS__)
using DriverAllocations = __lsan::ScopedDisabler;
#else
struct DriverAllocations {};
#endif

void Draw(OffscreenRenderer& renderer, PreviewObject& object, DrawPass pass) {
  [[maybe_unused]] DriverAllocations driver;
  renderer.DrawObject(object, pass);
}

std::unique_ptr<OffscreenRenderer> FrontView() {
  std::string error;
  [[maybe_unused]] DriverAllocations driver;
  auto renderer = OffscreenRenderer::Create(kSize, kSize, &error);
  EXPECT_NE(renderer, nullptr) << error;
  if (renderer == nullptr) return nullptr;
  EXPECT_TRUE(renderer->SetOrthographic(2.0, 0.1, 100.0));
  EXPECT_TRUE(renderer->LookAt({0, -10, 0}, {0, 0, 0}, {0, 0, 1}));
  renderer->Clear(0, 0, 0);
  return renderer;
}

bool IsRed(Rgba p) { return p.r > 200 && p.g < 50 && p.b < 50; }

// True when a pixel within one of (x, y) (image coordinates) is red.
bool RedNear(const RgbaImage& image, int x, int y) {
  for (int dy = -1; dy <= 1; ++dy) {
    for (int dx = -1; dx <= 1; ++dx) {
      if (IsRed(image.At(x + dx, y + dy))) return true;
    }
  }
  return false;
}

using PreviewDrawing = FollowerFixture;

TEST_F(PreviewDrawing, TheCurveDrawsItselfAsALineStrip) {
  auto renderer = FrontView();
  ASSERT_NE(renderer, nullptr);
  // A quarter circle of radius 1.5 m in the x-z plane, about the origin.
  std::unique_ptr<QV_Nurbs> arc = NewNurbs(2, "1.5 0 0; 1.5 0 1.5; 0 0 1.5");
  ASSERT_NE(arc, nullptr);
  static_cast<SParam<std::string>*>(arc->Params.Items[2])
      ->SetValue("1 0.7071067811865476 1", nullptr);
  arc->Update(2, nullptr);
  ASSERT_TRUE(arc->IsCurveValid());
  arc->PreviewColour = ColourRGB{1.0f, 0.0f, 0.0f};
  Draw(*renderer, *arc, DrawPass::kWire);
  const RgbaImage image = renderer->ReadPixels();
  // 16 pixels per metre about the image centre (32, 32); rows grow downwards.
  EXPECT_TRUE(RedNear(image, 32 + 24, 32));       // (1.5, 0, 0)
  EXPECT_TRUE(RedNear(image, 32 + 17, 32 - 17));  // 45 degrees
  EXPECT_TRUE(RedNear(image, 32, 32 - 24));       // (0, 0, 1.5)
  EXPECT_FALSE(RedNear(image, 32 + 8, 32 - 8));   // inside the arc
  EXPECT_GT(image.Count(IsRed), 30);

  // An invalid curve draws nothing.
  static_cast<SParam<int>*>(arc->Params.Items[0])->SetValue(7, nullptr);
  arc->Update(0, nullptr);
  ASSERT_FALSE(arc->IsCurveValid());
  renderer->Clear(0, 0, 0);
  Draw(*renderer, *arc, DrawPass::kShade);
  EXPECT_EQ(renderer->ReadPixels().Count(IsRed), 0);
}

TEST_F(PreviewDrawing, TheFollowersShadedOverlaySwitchesLightingOffUnlessSuppressed) {
  auto renderer = FrontView();
  ASSERT_NE(renderer, nullptr);
  EvaluateAt(5.0, -1);
  struct Case {
    const char* name;
    int suppress;
    GLboolean lightingAfter;
  };
  const Case cases[] = {{"overlays shown", 0, GL_FALSE}, {"overlays suppressed", 1, GL_TRUE}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    globalCore->SuppressOverlay = c.suppress;
    renderer->Clear(0, 0, 0);
    // The renderer switches lighting on before the shaded overlay.
    Draw(*renderer, *path_, DrawPass::kShade);
    EXPECT_EQ(glIsEnabled(GL_LIGHTING), c.lightingAfter);
    // The follower draws no marker of its own.
    Draw(*renderer, *path_, DrawPass::kWire);
    EXPECT_EQ(glIsEnabled(GL_LIGHTING), GL_FALSE);
  }
  globalCore->SuppressOverlay = 0;
}

}  // namespace

// SPDX-License-Identifier: Apache-2.0
// Tests of the offscreen renderer: context, matrix convention, the host's drawing passes, PNG
// files.
#include "tools/qvhost/render/offscreen_renderer.h"

#include <GL/gl.h>
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "host/mojo/camera.h"
#include "host/mojo/core.h"
#include "host/mojo/drawing_context.h"
#include "host/mojo/preview_object.h"
#include "tools/qvhost/render/planet_drawing.h"

namespace qv::qvhost {

namespace {

constexpr int kSize = 64;

std::unique_ptr<OffscreenRenderer> MakeRenderer(int width = kSize, int height = kSize) {
  std::string error;
  auto renderer = OffscreenRenderer::Create(width, height, &error);
  EXPECT_NE(renderer, nullptr) << error;
  return renderer;
}

// A unit square in the local x-z plane, centred on the local origin, filled
// with one colour.
void FilledSquare(double r, double g, double b, double half = 0.5) {
  glColor3d(r, g, b);
  glBegin(GL_QUADS);
  glVertex3d(-half, 0, -half);
  glVertex3d(half, 0, -half);
  glVertex3d(half, 0, half);
  glVertex3d(-half, 0, half);
  glEnd();
}

bool IsRed(Rgba p) { return p.r > 200 && p.g < 50 && p.b < 50; }
bool IsBlack(Rgba p) { return p.r < 10 && p.g < 10 && p.b < 10; }

// An orthographic view from -y towards the origin, z up: world x goes to
// the right of the image, world z up; 1 metre is kSize / 4 pixels.
void FrontView(OffscreenRenderer& r) {
  ASSERT_TRUE(r.SetOrthographic(2.0, 0.1, 100.0));
  ASSERT_TRUE(r.LookAt({0, -10, 0}, {0, 0, 0}, {0, 0, 1}));
}

TEST(OffscreenRenderer, ClearsAndReadsBackExactColours) {
  auto r = MakeRenderer(40, 30);
  ASSERT_NE(r, nullptr);
  EXPECT_FALSE(r->RendererName().empty());
  r->Clear(1.0, 0.0, 1.0);
  const RgbaImage image = r->ReadPixels();
  ASSERT_EQ(image.Width, 40);
  ASSERT_EQ(image.Height, 30);
  EXPECT_EQ(image.Count([](Rgba p) { return p == Rgba{255, 0, 255, 255}; }), 40 * 30);
}

TEST(OffscreenRenderer, RejectsBadSizesWithAMessage) {
  struct Case {
    const char* name;
    int width;
    int height;
  } cases[] = {{"zero width", 0, 10}, {"negative height", 10, -1}, {"too wide", 9000, 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    EXPECT_EQ(OffscreenRenderer::Create(c.width, c.height, &error), nullptr);
    EXPECT_NE(error.find("size"), std::string::npos) << error;
  }
}

// The object matrix is row-vector: row 3 translates, rows 0 to 2 are the
// images of the local axes. A square moved by +1 in x lands right of the
// centre; one whose local z is mapped onto world x lies on its side.
TEST(OffscreenRenderer, LoadsRowVectorMatricesAsTheHostWritesThem) {
  auto r = MakeRenderer();
  ASSERT_NE(r, nullptr);
  FrontView(*r);

  r->Clear(0, 0, 0);
  r->DrawWithTransform(Matrix::Translation({1.0, 0.0, 0.0}), [] { FilledSquare(1, 0, 0, 0.25); });
  RgbaImage image = r->ReadPixels();
  // 1 m right of the centre is 16 px right of column 32.
  EXPECT_TRUE(IsRed(image.At(48, 32)));
  EXPECT_TRUE(IsBlack(image.At(32, 32)));
  EXPECT_TRUE(IsBlack(image.At(16, 32)));

  // A thin bar along local x (2 m long, 0.2 m high) turned so that local x
  // becomes world z: the bar stands upright.
  r->Clear(0, 0, 0);
  Matrix upright;
  upright.SetRow(0, {0, 0, 1});
  upright.SetRow(1, {0, 1, 0});
  upright.SetRow(2, {-1, 0, 0});
  r->DrawWithTransform(upright, [] {
    glColor3d(1, 0, 0);
    glBegin(GL_QUADS);
    glVertex3d(-1.0, 0, -0.1);
    glVertex3d(1.0, 0, -0.1);
    glVertex3d(1.0, 0, 0.1);
    glVertex3d(-1.0, 0, 0.1);
    glEnd();
  });
  image = r->ReadPixels();
  EXPECT_TRUE(IsRed(image.At(32, 20)));  // above the centre
  EXPECT_TRUE(IsRed(image.At(32, 44)));  // below it
  EXPECT_TRUE(IsBlack(image.At(20, 32)));
  EXPECT_TRUE(IsBlack(image.At(44, 32)));
}

// Precision: a small object near a point on a planet-sized sphere is drawn
// where it belongs, as sharply as one at the origin.
TEST(OffscreenRenderer, KeepsPrecisionFarFromTheOrigin) {
  auto r = MakeRenderer();
  ASSERT_NE(r, nullptr);
  const Vec3d far{0.0, 6371000.0, 0.0};
  ASSERT_TRUE(r->SetOrthographic(0.02, 0.01, 10.0));  // 4 cm tall view: 1.6 px per mm
  ASSERT_TRUE(r->LookAt(far + Vec3d{0, -1, 0}, far, {0, 0, 1}));
  r->Clear(0, 0, 0);
  // A 4 mm square 10 mm right of the view axis.
  r->DrawWithTransform(Matrix::Translation(far + Vec3d{0.010, 0, 0}),
                       [] { FilledSquare(1, 0, 0, 0.002); });
  const RgbaImage image = r->ReadPixels();
  EXPECT_TRUE(IsRed(image.At(48, 32)));
  EXPECT_TRUE(IsBlack(image.At(41, 32)));
  EXPECT_TRUE(IsBlack(image.At(55, 32)));
}

TEST(OffscreenRenderer, RefusesDegenerateViewsAndProjections) {
  auto r = MakeRenderer();
  ASSERT_NE(r, nullptr);
  const Matrix before = r->ViewMatrix();
  EXPECT_FALSE(r->SetView({0, 0, 0}, {0, 0, 0}, {0, 0, 1}));
  EXPECT_FALSE(r->SetView({0, 0, 0}, {0, 0, 2}, {0, 0, 1}));
  EXPECT_FALSE(r->LookAt({1, 1, 1}, {1, 1, 1}, {0, 0, 1}));
  EXPECT_TRUE(r->ViewMatrix() == before);
  EXPECT_FALSE(r->SetPerspective(0.0, 1.0, 10.0));
  EXPECT_FALSE(r->SetPerspective(45.0, 10.0, 1.0));
  EXPECT_FALSE(r->SetOrthographic(1.0, 5.0, 5.0));
}

// A camera looking along +y with z up sees a square ahead of it in the
// middle of the image, and one behind it not at all.
TEST(OffscreenRenderer, TakesTheViewOfAHostCamera) {
  auto r = MakeRenderer();
  ASSERT_NE(r, nullptr);
  Camera camera;
  camera.PlaceCamera({5, 5, 5}, nullptr);
  Vec3d direction{0, 1, 0};
  Vec3d up{0, 0, 1};
  camera.AimCamera(direction, up, nullptr);
  ASSERT_TRUE(r->SetCamera(camera, 0.1, 100.0));
  r->Clear(0, 0, 0);
  r->DrawWithTransform(Matrix::Translation({5, 10, 5}), [] { FilledSquare(1, 0, 0); });
  r->DrawWithTransform(Matrix::Translation({5, 0, 5}), [] { FilledSquare(0, 1, 0, 5.0); });
  const RgbaImage image = r->ReadPixels();
  EXPECT_TRUE(IsRed(image.At(32, 32)));
  EXPECT_TRUE(IsBlack(image.At(2, 2)));
  EXPECT_EQ(image.Count([](Rgba p) { return p.g > 100; }), 0);
}

// A preview object that records what the host's drawing passes gave it and
// draws a square in the current colour.
class RecordingObject : public PreviewObject {
 public:
  void WireDraw(DrawingContext* dc) override { Record("WireDraw", dc); }
  void ShadeDraw(DrawingContext* dc) override { Record("ShadeDraw", dc); }
  void WireOverlay(DrawingContext* dc) override { Record("WireOverlay", dc); }
  void ShadeOverlay(DrawingContext* dc) override {
    Record("ShadeOverlay", dc);
    glDisable(GL_LIGHTING);
    FilledSquare(0, 1, 0, 0.1);
  }

  std::string calls;
  bool lightingInDraw = false;
  bool lightingInOverlay = false;
  bool depthTestInOverlay = true;
  int pass = -1;
  int width = 0;

 private:
  void Record(const char* what, DrawingContext* dc) {
    calls += std::string(what) + ";";
    pass = dc->Pass;
    width = dc->ViewportWidth;
    const bool overlay = std::strstr(what, "Overlay") != nullptr;
    (overlay ? lightingInOverlay : lightingInDraw) = glIsEnabled(GL_LIGHTING) == GL_TRUE;
    if (overlay) {
      depthTestInOverlay = glIsEnabled(GL_DEPTH_TEST) == GL_TRUE;
    } else {
      // Whatever the current colour is: the host set it to PreviewColour.
      GLfloat colour[4];
      glGetFloatv(GL_CURRENT_COLOR, colour);
      glColor4fv(colour);
      glBegin(GL_QUADS);
      glVertex3d(-0.5, 0, -0.5);
      glVertex3d(0.5, 0, -0.5);
      glVertex3d(0.5, 0, 0.5);
      glVertex3d(-0.5, 0, 0.5);
      glEnd();
    }
  }
};

TEST(OffscreenRenderer, DrawsObjectsAsTheHostsPreviewPasses) {
  auto r = MakeRenderer();
  ASSERT_NE(r, nullptr);
  FrontView(*r);

  RecordingObject wire;
  wire.PreviewColour = {1.0f, 0.0f, 0.0f};
  wire.ObjectMatrix = Matrix::Translation({-1, 0, 0});
  r->Clear(0, 0, 0);
  r->DrawObject(wire, DrawPass::kWire);
  EXPECT_EQ(wire.calls, "WireDraw;WireOverlay;");
  EXPECT_EQ(wire.pass, 0);
  EXPECT_EQ(wire.width, kSize);
  EXPECT_FALSE(wire.lightingInDraw);
  EXPECT_FALSE(wire.depthTestInOverlay);
  RgbaImage image = r->ReadPixels();
  EXPECT_TRUE(IsRed(image.At(16, 32))) << "the object's preview colour, at its place";

  RecordingObject shade;
  shade.PreviewColour = {1.0f, 0.0f, 0.0f};
  r->Clear(0, 0, 0);
  r->DrawObject(shade, DrawPass::kShade);
  EXPECT_EQ(shade.calls, "ShadeDraw;ShadeOverlay;");
  EXPECT_EQ(shade.pass, 1);
  EXPECT_TRUE(shade.lightingInDraw);
  EXPECT_TRUE(shade.lightingInOverlay) << "the overlay starts lit and must switch it off";
  image = r->ReadPixels();
  // Lit with the default material, the red square comes out grey; the
  // overlay switched lighting off and shows its own green.
  const Rgba lit = image.At(24, 32);
  EXPECT_FALSE(IsRed(lit));
  EXPECT_EQ(lit.r, lit.g);
  EXPECT_EQ(lit.g, lit.b);
  EXPECT_GT(lit.r, 0) << "drawn, in the ambient grey";
  const Rgba overlay = image.At(32, 32);
  EXPECT_GT(overlay.g, 200);
  EXPECT_LT(overlay.r, 50);
}

// Reads a PNG back with libpng, top row first.
bool ReadPng(const std::string& path, int* width, int* height, std::vector<uint8_t>* rgba) {
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&png, path.c_str()) == 0) return false;
  png.format = PNG_FORMAT_RGBA;
  rgba->resize(PNG_IMAGE_SIZE(png));
  *width = static_cast<int>(png.width);
  *height = static_cast<int>(png.height);
  return png_image_finish_read(&png, nullptr, rgba->data(), 0, nullptr) != 0;
}

TEST(OffscreenRenderer, WritesPngsTopRowFirst) {
  auto r = MakeRenderer(32, 16);
  ASSERT_NE(r, nullptr);
  ASSERT_TRUE(r->SetOrthographic(1.0, 0.1, 100.0));
  ASSERT_TRUE(r->LookAt({0, -10, 0}, {0, 0, 0}, {0, 0, 1}));
  r->Clear(0, 0, 1);
  // Red fills the upper half of the image.
  r->DrawWithTransform(Matrix::Translation({0, 0, 0.5}), [] { FilledSquare(1, 0, 0, 2.0 / 2); });
  const RgbaImage image = r->ReadPixels();
  ASSERT_TRUE(IsRed(image.At(16, 2)));
  ASSERT_EQ(image.At(16, 13).b, 255);

  const auto dir = std::filesystem::path(QV_BINARY_DIR) / "test-output" / "offscreen";
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "halves.png").string();
  std::string error;
  ASSERT_TRUE(WritePng(image, path, &error)) << error;
  EXPECT_FALSE(std::filesystem::exists(path + ".part"));
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;
  ASSERT_TRUE(ReadPng(path, &width, &height, &pixels));
  ASSERT_EQ(width, 32);
  ASSERT_EQ(height, 16);
  for (int y : {0, 2, 13, 15}) {
    for (int x : {0, 16, 31}) {
      const Rgba p = image.At(x, y);
      const std::size_t i = (static_cast<std::size_t>(y) * 32 + static_cast<std::size_t>(x)) * 4;
      EXPECT_EQ((Rgba{pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]}), p)
          << "x " << x << " y " << y;
    }
  }

  EXPECT_FALSE(WritePng(image, (dir / "no-such-dir" / "x.png").string(), &error));
  EXPECT_NE(error.find("no-such-dir"), std::string::npos) << error;
  EXPECT_FALSE(WritePng(RgbaImage{}, path, &error));
}

TEST(OffscreenRenderer, SeveralRenderersKeepTheirOwnPictures) {
  auto a = MakeRenderer(8, 8);
  auto b = MakeRenderer(8, 8);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  a->Clear(1, 0, 0);
  b->Clear(0, 1, 0);
  EXPECT_EQ(a->ReadPixels().At(4, 4), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(b->ReadPixels().At(4, 4), (Rgba{0, 255, 0, 255}));
  b.reset();
  a->Clear(0, 0, 1);
  EXPECT_EQ(a->ReadPixels().At(4, 4), (Rgba{0, 0, 255, 255}));
}

// The ground below a camera fills the view looking down, in the lowland
// green, and a mountain's snow shows white from above its summit; looking
// up, nothing of the planet is drawn.
TEST(OffscreenRenderer, DrawsThePlanetAroundTheFocus) {
  auto r = MakeRenderer();
  ASSERT_NE(r, nullptr);
  Core core;
  core.SetPlanet(6371000.0, -100.0, {{90.0, 0.0, 4000.0, 0.02}});
  const double radius = core.PlanetRadius();
  struct Case {
    const char* name;
    Vec3d eye;
    Vec3d direction;
    bool (*expected)(Rgba);
  } cases[] = {
      {"lowland below",
       {0, radius + 1000, 0},
       {0, -1, 0},
       [](Rgba p) { return p.g > p.r && p.g > p.b && p.g > 60; }},
      {"snow on the summit",
       {radius + 6000, 0, 0},
       {-1, 0, 0},
       [](Rgba p) { return p.r > 200 && p.g > 200 && p.b > 200; }},
      {"sky above", {0, radius + 1000, 0}, {0, 1, 0}, IsBlack},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(r->SetPerspective(60.0, 1.0, 200000.0));
    ASSERT_TRUE(r->SetView(c.eye, c.direction, {0, 0, 1}));
    r->Clear(0, 0, 0);
    PlanetDrawing drawing;
    drawing.Eye = c.eye;
    drawing.Focus = c.eye;
    drawing.RadiusMetres = 50000.0;
    DrawPlanet(*r, core, drawing);
    const Rgba centre = r->ReadPixels().At(kSize / 2, kSize / 2);
    EXPECT_TRUE(c.expected(centre))
        << int(centre.r) << " " << int(centre.g) << " " << int(centre.b);
  }
}

}  // namespace

}  // namespace qv::qvhost

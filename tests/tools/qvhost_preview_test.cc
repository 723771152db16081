// SPDX-License-Identifier: Apache-2.0
// Pixel tests of qvhost's previews: markers over the ground, a follower's path, the overview with
// its camera frusta, and the frames of a run's previews.
#include <gtest/gtest.h>
#include <png.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "qvhost_runner.h"

namespace qv::qvhost {

using namespace test;

namespace {

struct Image {
  unsigned width = 0;
  unsigned height = 0;
  std::vector<unsigned char> rgb;
};

Image ReadPng(const fs::path& path) {
  Image out;
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, path.string().c_str()) == 0) return out;
  image.format = PNG_FORMAT_RGB;
  out.rgb.resize(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr) == 0) return {};
  out.width = image.width;
  out.height = image.height;
  return out;
}

// Pixels within 2 of `colour` in every channel (0 .. 255).
int CountColour(const Image& image, std::array<int, 3> colour) {
  int n = 0;
  for (std::size_t i = 0; i + 2 < image.rgb.size(); i += 3) {
    bool same = true;
    for (int k = 0; k < 3; ++k) same = same && std::abs(image.rgb[i + k] - colour[k]) <= 2;
    n += same;
  }
  return n;
}

// Colours as the renderer writes them from the objects' preview colours.
constexpr std::array<int, 3> kSummitRed = {255, 51, 51};     // orbit.json's marker (1, 0.2, 0.2)
constexpr std::array<int, 3> kFollowerBlue = {77, 77, 204};  // a QV_Path's (0.3, 0.3, 0.8)
constexpr std::array<int, 3> kFrustum = {255, 217, 26};      // the overview's (1, 0.85, 0.1)

Image Render(const fs::path& dir, const char* example, const char* frame, const char* name,
             std::vector<std::string> more = {}) {
  std::vector<std::string> args = {"render", Example(example), "--frame", frame,
                                   (dir / name).string()};
  args.insert(args.end(), more.begin(), more.end());
  const Result r = RunQvhost(dir, args);
  EXPECT_EQ(r.status, 0) << r.err;
  return ReadPng(dir / name);
}

// The orbit's summit marker stands on the ground it marks; it still shows,
// a square of 9 pixels in its colour, at the default size.
TEST(QvhostPreview, MarkersShowOverTheGroundTheyStandOn) {
  const fs::path dir = TestDir();
  for (const char* frame : {"0", "720", "last"}) {
    SCOPED_TRACE(frame);
    const Image image = Render(dir, "orbit", frame, "orbit.png");
    ASSERT_EQ(image.width, 640u);
    EXPECT_GE(CountColour(image, kSummitRed), 70) << "a 9 x 9 marker, less what antialiasing takes";
    EXPECT_LE(CountColour(image, kSummitRed), 200);
  }
}

// The overview: every object of the flight in the picture, the follower's
// path in the follower's colour, the two cameras as frusta. A camera's view
// draws no frusta.
TEST(QvhostPreview, OverviewShowsThePathAndTheCamerasAsFrusta) {
  const fs::path dir = TestDir();
  const Image overview = Render(dir, "flight", "600", "overview.png", {"--overview"});
  ASSERT_EQ(overview.width, 640u);
  // The path is about 6 km long and fits the picture: hundreds of pixels
  // along it, three wide.
  EXPECT_GE(CountColour(overview, kFollowerBlue), 600);
  EXPECT_GE(CountColour(overview, kFrustum), 40);
  const Image camera = Render(dir, "flight", "600", "camera.png", {"--camera", "Overview camera"});
  EXPECT_EQ(CountColour(camera, kFrustum), 0);
  EXPECT_GE(CountColour(camera, kFollowerBlue), 100) << "the path, seen from the overview camera";
  // --overview and --camera are one or the other.
  const Result both =
      RunQvhost(dir, {"render", Example("flight"), "--frame", "0", (dir / "x.png").string(),
                      "--overview", "--camera", "Chase camera"});
  EXPECT_EQ(both.status, 2);
  EXPECT_FALSE(fs::exists(dir / "x.png"));
}

// A run's previews at first, middle and last: the orbit comes back to
// where it started, so the middle shows the other side.
TEST(QvhostPreview, RunPreviewsFirstMiddleAndLast) {
  const fs::path dir = TestDir();
  const Result r = RunQvhost(dir, {"run", Example("orbit"), "--out", (dir / "out").string(),
                                   "--preview", "first,middle,last", "--size", "160x90"});
  ASSERT_EQ(r.status, 0) << r.err;
  const Image first = ReadPng(dir / "out" / "preview_0000.png");
  const Image middle = ReadPng(dir / "out" / "preview_0719.png");
  const Image last = ReadPng(dir / "out" / "preview_1439.png");
  ASSERT_EQ(middle.width, 160u);
  ASSERT_EQ(last.width, 160u);
  EXPECT_NE(first.rgb, middle.rgb);
}

}  // namespace

}  // namespace qv::qvhost

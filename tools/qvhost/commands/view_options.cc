// SPDX-License-Identifier: Apache-2.0
// The words of run and render: numbers, frame words, sizes, cameras.
#include "tools/qvhost/commands/view_options.h"

#include <fmt/format.h>

#include <charconv>

#include "tools/qvhost/commands/commands.h"
#include "tools/qvhost/preview/preview.h"

namespace qv::qvhost::commands {

namespace {

// Each side of an image, pixels: what the offscreen renderer makes.
constexpr int kMaxSidePixels = 8192;

bool ParseSize(const std::string& text, int* width, int* height, std::string* error) {
  const std::size_t x = text.find('x');
  if (x == std::string::npos || !ParseNumber(std::string_view(text).substr(0, x), width) ||
      !ParseNumber(std::string_view(text).substr(x + 1), height) || *width < 1 || *height < 1 ||
      *width > kMaxSidePixels || *height > kMaxSidePixels) {
    *error = fmt::format("--size {}: expected WIDTHxHEIGHT, each 1 to 8192", text);
    return false;
  }
  return true;
}

}  // namespace

bool ParseNumber(std::string_view text, int* out) {
  if (text.empty() || text.front() == '-') return false;
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return false;
  *out = value;
  return true;
}

bool FrameOfWord(std::string_view word, int first, int last, FrameWords words, int* frame) {
  if (word == "first") {
    *frame = first;
  } else if (word == "last") {
    *frame = last;
  } else if (word == "middle" && words == FrameWords::kFirstMiddleLast) {
    *frame = first + (last - first) / 2;
  } else {
    return ParseNumber(word, frame);
  }
  return true;
}

bool ResolveView(const ViewOptions& options, Scene& scene, View* view, std::string* error) {
  if (!ParseSize(options.size, &view->widthPixels, &view->heightPixels, error)) return false;
  if (options.overview && !options.cameraName.empty()) {
    *error = "--overview and --camera: give one or the other";
    return false;
  }
  view->camera = options.overview ? nullptr : PreviewCamera(scene, options.cameraName, error);
  return options.cameraName.empty() || view->camera != nullptr;
}

}  // namespace qv::qvhost::commands

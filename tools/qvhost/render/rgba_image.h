// SPDX-License-Identifier: Apache-2.0
// RgbaImage: eight-bit RGBA pixels as OpenGL reads them, and their PNG file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qv::qvhost {

struct Rgba {
  uint8_t r = 0;
  uint8_t g = 0;
  uint8_t b = 0;
  uint8_t a = 0;
  bool operator==(const Rgba&) const = default;
};

// Rows are stored bottom-up, as glReadPixels delivers them; At() takes image
// coordinates (x to the right, y down from the top row), as a PNG viewer
// shows them.
struct RgbaImage {
  int Width = 0;
  int Height = 0;
  // Width * Height * 4 bytes, row 0 the bottom row.
  std::vector<uint8_t> Pixels;

  // The pixel at column x, row y from the top. Coordinates outside the image
  // give a transparent black pixel.
  Rgba At(int x, int y) const;
  // How many pixels satisfy `pred`.
  template <typename Pred>
  int Count(Pred pred) const {
    int n = 0;
    for (int y = 0; y < Height; ++y) {
      for (int x = 0; x < Width; ++x) n += pred(At(x, y)) ? 1 : 0;
    }
    return n;
  }
};

// Writes `image` as an 8-bit RGBA PNG at `path`, atomically: the file
// appears complete or not at all (an exclusive, locked temporary beside it
// is fsynced and renamed into place, as AtomicFile does). Returns false with a message naming the
// path in *error when the image is empty or the file cannot be written.
bool WritePng(const RgbaImage& image, const std::string& path, std::string* error);

}  // namespace qv::qvhost

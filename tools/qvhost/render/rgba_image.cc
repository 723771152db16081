// RgbaImage: pixel access and PNG writing through libpng's simplified API.
#include "tools/qvhost/render/rgba_image.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

Rgba RgbaImage::At(int x, int y) const {
  if (x < 0 || y < 0 || x >= Width || y >= Height) return {};
  const int row = Height - 1 - y;  // stored bottom-up
  const std::size_t i = (static_cast<std::size_t>(row) * static_cast<std::size_t>(Width) +
                         static_cast<std::size_t>(x)) *
                        4;
  return {Pixels[i], Pixels[i + 1], Pixels[i + 2], Pixels[i + 3]};
}

bool WritePng(const RgbaImage& image, const std::string& path, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error != nullptr) *error = path + ": " + why;
    return false;
  };
  const std::size_t expected =
      static_cast<std::size_t>(image.Width) * static_cast<std::size_t>(image.Height) * 4;
  if (image.Width <= 0 || image.Height <= 0 || image.Pixels.size() != expected) {
    return fail("no image to write");
  }
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image.Width);
  png.height = static_cast<png_uint_32>(image.Height);
  png.format = PNG_FORMAT_RGBA;
  // A negative row stride tells libpng that the first row in memory is the
  // bottom one: the PNG comes out top-down as it should.
  const png_int_32 stride = -static_cast<png_int_32>(PNG_IMAGE_ROW_STRIDE(png));
  const std::string temporary = path + ".part";
  if (png_image_write_to_file(&png, temporary.c_str(), 0, image.Pixels.data(), stride, nullptr) ==
      0) {
    const std::string why = png.message;
    png_image_free(&png);
    std::remove(temporary.c_str());
    return fail("cannot write PNG (" + why + ")");
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    const std::string why = std::strerror(errno);
    std::remove(temporary.c_str());
    return fail("cannot write PNG (" + why + ")");
  }
  return true;
}

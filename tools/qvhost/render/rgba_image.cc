// SPDX-License-Identifier: Apache-2.0
// RgbaImage: pixel access and PNG writing through libpng's simplified API, into an AtomicFile.
#include "tools/qvhost/render/rgba_image.h"

#include <fmt/format.h>
#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tools/qvhost/files/atomic_file.h"

namespace qv::qvhost {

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
    if (error != nullptr) *error = fmt::format("{}: {}", path, why);
    return false;
  };
  const std::size_t expected =
      static_cast<std::size_t>(image.Width) * static_cast<std::size_t>(image.Height) * 4;
  if (image.Width <= 0 || image.Height <= 0 || image.Pixels.size() != expected) {
    return fail("no image to write");
  }
  // An exclusive temporary beside the target (never a planted file or
  // link), flushed to the medium and renamed over the target.
  AtomicFile file;
  if (!file.Open(path, error)) return false;
  const int fd = dup(file.File().Fd());
  FILE* stream = fd >= 0 ? fdopen(fd, "wb") : nullptr;
  if (stream == nullptr) {
    if (fd >= 0) close(fd);
    return fail(fmt::format("cannot write PNG ({})", std::strerror(errno)));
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
  const int written =
      png_image_write_to_stdio(&png, stream, 0, image.Pixels.data(), stride, nullptr);
  const std::string why = png.message;
  png_image_free(&png);
  const bool flushed = std::fflush(stream) == 0 && !std::ferror(stream);
  const std::string flushWhy = std::strerror(errno);
  std::fclose(stream);
  if (written == 0) return fail(fmt::format("cannot write PNG ({})", why));
  if (!flushed) return fail(fmt::format("cannot write PNG ({})", flushWhy));
  return file.Commit(error);
}

}  // namespace qv::qvhost

// SPDX-License-Identifier: Apache-2.0
// Scene files: reading them whole, regular files only, up to a size.
#include "tools/qvhost/scene/scene_file.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace qv::qvhost {

namespace {

bool Fail(std::string* error, const std::string& message) {
  if (error != nullptr) *error = message;
  return false;
}

std::string Errno() { return std::strerror(errno); }

// What a file that is not a regular one is, for the message.
const char* KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

}  // namespace

bool ReadFileText(const std::string& path, std::string& text, std::string* error,
                  std::uint64_t maxBytes) {
  // Non-blocking, so that opening a FIFO returns at once and is refused
  // below instead of waiting for a writer.
  const Descriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (file.Get() < 0) return Fail(error, fmt::format("{:?}: cannot open: {}", path, Errno()));
  struct stat st;
  if (fstat(file.Get(), &st) != 0) {
    return Fail(error, fmt::format("{:?}: cannot read: {}", path, Errno()));
  }
  if (S_ISDIR(st.st_mode))
    return Fail(error, fmt::format("{:?}: is a directory, not a file", path));
  if (!S_ISREG(st.st_mode)) {
    return Fail(error, fmt::format("{:?}: is {}; scene files are read from regular files only",
                                   path, KindOf(st.st_mode)));
  }
  auto tooLarge = [&] {
    return Fail(error, fmt::format("{:?}: larger than {} bytes, the most a scene file may hold "
                                   "(--max-scene-size raises it)",
                                   path, maxBytes));
  };
  if (static_cast<std::uint64_t>(st.st_size) > maxBytes) return tooLarge();
  // Read to the end, which may come before or after the size stat gave (a
  // file being written, or one of /proc's that report 0): never more than
  // the limit and one byte, which tells that the file is too large.
  std::string content;
  content.resize(static_cast<std::size_t>(st.st_size) + 1);
  std::size_t used = 0;
  for (;;) {
    if (used == content.size()) {
      if (used > maxBytes) return tooLarge();
      content.resize(static_cast<std::size_t>(
          std::min<std::uint64_t>(maxBytes + 1, std::max<std::uint64_t>(2 * used, 4096))));
    }
    const ssize_t n = read(file.Get(), content.data() + used, content.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(error, fmt::format("{:?}: cannot read: {}", path, Errno()));
    }
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  if (used > maxBytes) return tooLarge();
  content.resize(used);
  text = std::move(content);
  return true;
}

}  // namespace qv::qvhost

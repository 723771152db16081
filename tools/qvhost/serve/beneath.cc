// SPDX-License-Identifier: Apache-2.0
// Opening below a directory: the path's form, then openat one component at a time without links.
#include "tools/qvhost/serve/beneath.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace qv::qvhost {

namespace {

// A path is first judged as text alone, then walked on the file system. The walk holds one
// directory descriptor at a time, opens the next component relative to it and closes the old one,
// so that only the final file's descriptor reaches the caller. It does not test names itself and
// relies on the text check having passed.
constexpr std::size_t kMaxPathBytes = 512;
constexpr std::size_t kMaxComponents = 16;

bool IsNameCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '_' || c == '-';
}

// Empty pieces are kept, so that the caller can refuse them: "a//b" gives "a", "", "b", and "a/"
// gives "a", "", because the loop still runs when start equals the size.
std::vector<std::string> Components(std::string_view relative) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= relative.size()) {
    const std::size_t slash = relative.find('/', start);
    const std::size_t end = slash == std::string_view::npos ? relative.size() : slash;
    parts.emplace_back(relative.substr(start, end - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return parts;
}

}  // namespace

bool IsPlainRelativePath(std::string_view relative) {
  if (relative.empty() || relative.size() > kMaxPathBytes) return false;
  for (const char c : relative) {
    if (c != '/' && !IsNameCharacter(c)) return false;
  }
  const std::vector<std::string> parts = Components(relative);
  if (parts.size() > kMaxComponents) return false;
  for (const std::string& part : parts) {
    if (part.empty() || part.front() == '.') return false;
  }
  return true;
}

OpenedFile OpenBeneath(const std::string& root, std::string_view relative) {
  OpenedFile file;
  if (!IsPlainRelativePath(relative)) {
    file.Why = "not a plain relative path";
    return file;
  }
  // The root may be a link (followed); nothing below it may be.
  int dir = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) {
    file.Why = std::string("the directory: ") + std::strerror(errno);
    return file;
  }
  const std::vector<std::string> parts = Components(relative);
  // Stops before the last component: "a/b/c.png" opens a, then b, and a single name skips the
  // loop.
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    const int next = openat(dir, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // Saved first, since close may overwrite errno.
    const int why = errno;
    close(dir);
    if (next < 0) {
      // ELOOP and ENOTDIR: a link, or a file where a directory would be.
      file.Why = why == ELOOP ? "a symbolic link on the way" : std::strerror(why);
      return file;
    }
    dir = next;
  }
  // Without O_NONBLOCK, opening a FIFO that has no writer would hang here, before fstat could
  // refuse it.
  const int fd = openat(dir, parts.back().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  const int why = errno;
  close(dir);
  if (fd < 0) {
    file.Why = why == ELOOP ? "a symbolic link" : std::strerror(why);
    return file;
  }
  // Asks the open descriptor, not the path, so type and size belong to this very file even if its
  // name is replaced meanwhile.
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    file.Why = "not a regular file";
    return file;
  }
  file.Fd = fd;
  file.Size = static_cast<long long>(st.st_size);
  return file;
}

}  // namespace qv::qvhost

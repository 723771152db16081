// Scene files: reading them whole and replacing them atomically.
#include "tools/qvhost/scene/scene_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <vector>

namespace {

bool Fail(std::string* error, const std::string& message) {
  if (error != nullptr) *error = message;
  return false;
}

std::string Errno() { return std::strerror(errno); }

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

bool WriteFileAtomically(const std::string& path, const std::string& text, std::string* error) {
  if (path.empty() || path.back() == '/') return Fail(error, "\"" + path + "\": not a file name");
  // mkstemp wants a writable template ending in XXXXXX, in the target's
  // directory so that the rename stays on one file system.
  std::string pattern = path + ".tmp.XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = mkstemp(name.data());
  if (fd < 0) {
    return Fail(error, "\"" + path + "\": cannot create a temporary file: " + Errno());
  }
  const std::string tempPath(name.data());
  auto abandon = [&](const std::string& step) {
    const std::string why = Errno();
    close(fd);
    unlink(tempPath.c_str());
    return Fail(error, "\"" + path + "\": " + step + ": " + why);
  };
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = write(fd, text.data() + written, text.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return abandon("cannot write");
    }
    written += static_cast<std::size_t>(n);
  }
  // mkstemp makes the file private (0600): the replacement takes the mode
  // of the file it replaces, or that of an ordinary new file.
  struct stat existing;
  const mode_t mode = stat(path.c_str(), &existing) == 0 ? (existing.st_mode & 07777) : 0644;
  if (fchmod(fd, mode) != 0) return abandon("cannot set the file mode");
  if (fsync(fd) != 0) return abandon("cannot flush to the medium");
  if (close(fd) != 0) {
    const std::string why = Errno();
    unlink(tempPath.c_str());
    return Fail(error, "\"" + path + "\": cannot close: " + why);
  }
  if (rename(tempPath.c_str(), path.c_str()) != 0) {
    const std::string why = Errno();
    unlink(tempPath.c_str());
    return Fail(error, "\"" + path + "\": cannot replace the file: " + why);
  }
  // The rename itself is durable once the directory is synced; the new
  // content is in place whatever this reports.
  const int dir = open(DirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return true;
}

bool ReadFileText(const std::string& path, std::string& text, std::string* error) {
  // A directory opens as a stream that reads nothing: say what it is.
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    return Fail(error, "\"" + path + "\": is a directory, not a file");
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return Fail(error, "\"" + path + "\": cannot open: " + Errno());
  std::ostringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) return Fail(error, "\"" + path + "\": cannot read");
  text = buffer.str();
  return true;
}

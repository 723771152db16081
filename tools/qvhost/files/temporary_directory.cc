// SPDX-License-Identifier: Apache-2.0
// TemporaryDirectory: making, marking, locking and removing qvhost's own temporary directories.
#include "tools/qvhost/files/temporary_directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <vector>

#include "tools/qvhost/files/output_set.h"

namespace qv::qvhost {

namespace {

constexpr std::size_t kRandomChars = 6;
constexpr int kNameAttempts = 100;

std::string Errno() { return std::strerror(errno); }

// Six characters from [A-Za-z0-9], from a generator seeded once per process.
std::string RandomSuffix() {
  static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  static std::mt19937_64 generator(std::random_device{}() ^ static_cast<std::uint64_t>(getpid()));
  std::string suffix(kRandomChars, 'X');
  for (char& c : suffix) c = kChars[generator() % (sizeof kChars - 1)];
  return suffix;
}

// The names qvhost writes into a temporary of its own.
bool IsProgramFileName(const std::string& name) {
  return name == kTemporaryMarker || name == kTemporaryContent || IsOutputSetName(name);
}

bool Marked(int dirFd) {
  struct stat st;
  return fstatat(dirFd, kTemporaryMarker, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
}

// RemoveTemporary, `depth` levels below the first.
bool RemoveTemporaryAt(int parentFd, const std::string& name, int depth) {
  const int fd = openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) {
    close(fd);
    return false;
  }
  if (!Marked(fd)) {
    closedir(dir);
    return false;
  }
  std::vector<std::string> files;
  std::vector<std::string> temporaries;
  bool foreign = false;
  while (const dirent* entry = readdir(dir)) {
    const std::string entryName = entry->d_name;
    if (entryName == "." || entryName == ".." || entryName == kTemporaryMarker) continue;
    struct stat st;
    if (fstatat(fd, entryName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISREG(st.st_mode) && IsProgramFileName(entryName)) {
      files.push_back(entryName);
    } else if (S_ISDIR(st.st_mode) && depth == 0 && IsTemporaryName(entryName)) {
      temporaries.push_back(entryName);  // an atomic file's, inside an output set's
    } else {
      foreign = true;
    }
  }
  for (const std::string& f : files) unlinkat(fd, f.c_str(), 0);
  for (const std::string& t : temporaries)
    foreign = !RemoveTemporaryAt(fd, t, depth + 1) || foreign;
  // The marker goes last, and only from a directory left empty: what holds
  // anything else stays recognisably qvhost's.
  const bool removed = !foreign && unlinkat(fd, kTemporaryMarker, 0) == 0 &&
                       unlinkat(parentFd, name.c_str(), AT_REMOVEDIR) == 0;
  closedir(dir);
  return removed;
}

}  // namespace

bool IsTemporaryName(const std::string& name) {
  const std::size_t prefix = sizeof kTemporaryPrefix - 1;
  return name.size() == prefix + kRandomChars && name.compare(0, prefix, kTemporaryPrefix) == 0;
}

TemporaryDirectory::~TemporaryDirectory() {
  if (!released_) Remove();
  if (fd_ >= 0) close(fd_);
}

bool TemporaryDirectory::Create(int parentFd, const std::string& parentPath, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error != nullptr) {
      *error = fmt::format("{:?}: cannot create a temporary directory in it: {}", parentPath, why);
    }
    return false;
  };
  std::string name;
  int made = -1;
  for (int attempt = 0; attempt < kNameAttempts && made != 0; ++attempt) {
    name = kTemporaryPrefix + RandomSuffix();
    // 0777 less the umask: the mode of an ordinary new directory, which the
    // set keeps once it is in place.
    made = mkdirat(parentFd, name.c_str(), 0777);
    if (made != 0 && errno != EEXIST) return fail(Errno());
  }
  if (made != 0) return fail("every name tried was taken");
  const int fd = openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    const std::string why = Errno();
    unlinkat(parentFd, name.c_str(), AT_REMOVEDIR);
    return fail(why);
  }
  // Locked before it is marked: a stale-temporary sweep of another qvhost
  // never sees it marked and free.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0 || !MarkTemporary(fd)) {
    const std::string why = Errno();
    unlinkat(fd, kTemporaryMarker, 0);
    close(fd);
    unlinkat(parentFd, name.c_str(), AT_REMOVEDIR);
    return fail(why);
  }
  parentFd_ = parentFd;
  fd_ = fd;
  name_ = name;
  path_ = (parentPath == "/" ? std::string("/") : parentPath + "/") + name;
  return true;
}

void TemporaryDirectory::Remove() {
  if (fd_ < 0 || released_) return;
  RemoveTemporaryAt(parentFd_, name_, 0);
  released_ = true;
}

bool MarkTemporary(int dirFd) {
  const int fd = openat(dirFd, kTemporaryMarker, O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  static constexpr char kText[] =
      "A temporary directory of qvhost; removed by qvhost once its writer is gone.\n";
  const bool written = write(fd, kText, sizeof kText - 1) == static_cast<ssize_t>(sizeof kText - 1);
  return close(fd) == 0 && written;
}

bool RemoveTemporary(int parentFd, const std::string& name) {
  return RemoveTemporaryAt(parentFd, name, 0);
}

int RemoveStaleTemporaries(int parentFd) {
  const int listFd = openat(parentFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listFd < 0) return 0;
  DIR* dir = fdopendir(listFd);
  if (dir == nullptr) {
    close(listFd);
    return 0;
  }
  std::vector<std::string> stale;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (!IsTemporaryName(name)) continue;
    const int fd = openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;  // not a directory, or a link
    // A live writer holds the lock; a free lock means its writer is gone.
    if (Marked(fd) && flock(fd, LOCK_EX | LOCK_NB) == 0) stale.push_back(name);
    close(fd);
  }
  closedir(dir);
  int removed = 0;
  for (const std::string& name : stale) removed += RemoveTemporary(parentFd, name) ? 1 : 0;
  return removed;
}

}  // namespace qv::qvhost

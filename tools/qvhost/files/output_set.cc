// SPDX-License-Identifier: Apache-2.0
// OutputSet: checking the output directory, the set's locked directory, the exchange.
#include "tools/qvhost/files/output_set.h"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "tools/qvhost/files/atomic_file.h"

namespace qv::qvhost {

namespace fs = std::filesystem;

namespace {

std::string Errno() { return std::strerror(errno); }

bool AllDigits(const std::string& s, std::size_t from, std::size_t to) {
  if (to <= from) return false;
  for (std::size_t i = from; i < to; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
  }
  return true;
}

bool EndsWith(const std::string& s, const std::string& end) {
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

bool IsOutputSetName(const std::string& name) {
  if (name == "tracks.csv" || name == "scene.gltf" || name == "scene.bin" || name == "scene.czml" ||
      name == "tour.kml" || name == "part.json") {
    return true;
  }
  // preview_0000.png
  const std::string preview = "preview_";
  if (name.compare(0, preview.size(), preview) == 0 && EndsWith(name, ".png") &&
      AllDigits(name, preview.size(), name.size() - 4)) {
    return true;
  }
  // What earlier versions left when killed: "tracks.csv.tmp.XXXXXX",
  // "scene.gltf.tmp.XXXXXX", "preview_0000.png.part"; and this version's
  // own ".<name>.qvhost-tmp.XXXXXX".
  for (const char* base : {"tracks.csv", "scene.gltf"}) {
    const std::string prefix = std::string(base) + ".tmp.";
    if (name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0) {
      return true;
    }
  }
  if (EndsWith(name, ".part") && IsOutputSetName(name.substr(0, name.size() - 5))) return true;
  const std::size_t infix = name.find(kTemporaryInfix);
  if (name.size() > 1 && name[0] == '.' && infix != std::string::npos &&
      name.size() == infix + std::strlen(kTemporaryInfix) + 6) {
    return IsOutputSetName(name.substr(1, infix - 1));
  }
  return false;
}

OutputSet::~OutputSet() {
  if (!committed_) Abandon();
  if (lockFd_ >= 0) close(lockFd_);
}

OutputSet::Status OutputSet::Begin(const std::string& outDir, std::string* error) {
  auto fail = [&](Status status, const std::string& why) {
    if (error != nullptr) *error = fmt::format("--out {:?}: {}", outDir, why);
    return status;
  };
  outDir_ = outDir;
  std::error_code ec;
  fs::path target = outDir.empty() ? fs::path(".") : fs::path(outDir);
  const fs::file_status status = fs::status(target, ec);
  if (fs::exists(status)) {
    if (!fs::is_directory(status)) return fail(Status::kRefused, "exists and is not a directory");
    // A link to a directory: the set replaces the directory it leads to.
    target = fs::canonical(target, ec);
    if (ec) return fail(Status::kFailed, fmt::format("cannot resolve: {}", ec.message()));
    DIR* dir = opendir(target.c_str());
    if (dir == nullptr) return fail(Status::kFailed, fmt::format("cannot list: {}", Errno()));
    const int dirFd = dirfd(dir);
    std::string foreign;
    while (const dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      struct stat st;
      const bool regular =
          fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
      if (!regular || !IsOutputSetName(name)) {
        foreign = name;
        break;
      }
    }
    closedir(dir);
    if (!foreign.empty()) {
      return fail(Status::kRefused,
                  fmt::format("holds {:?}, which is not an output of qvhost run; the output "
                              "directory is replaced whole, so give one that holds only qvhost's "
                              "outputs (or none)",
                              foreign));
    }
  } else {
    target = fs::absolute(target, ec).lexically_normal();
    if (target.has_filename() == false) target = target.parent_path();
  }
  target_ = target.string();
  while (target_.size() > 1 && target_.back() == '/') target_.pop_back();
  if (target_ == "/") return fail(Status::kRefused, "cannot replace the root directory");
  const std::string parent = DirectoryOf(target_);
  fs::create_directories(parent, ec);
  if (ec) {
    return fail(Status::kFailed, fmt::format("cannot create {:?}: {}", parent, ec.message()));
  }

  const std::string prefix = "." + BaseNameOf(target_) + kTemporaryInfix;
  RemoveStaleTemporaries(parent, prefix, StaleKinds::kFilesAndDirectories);
  std::string pattern = (parent == "/" ? "/" : parent + "/") + prefix + "XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (mkdtemp(name.data()) == nullptr) {
    return fail(Status::kFailed, fmt::format("cannot create a directory beside it: {}", Errno()));
  }
  temporary_ = name.data();
  // mkdtemp makes the directory private (0700); the set gets the mode of
  // an ordinary new directory.
  const mode_t mask = umask(0);
  umask(mask);
  chmod(temporary_.c_str(), 0777 & ~mask);
  lockFd_ = open(temporary_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (lockFd_ < 0 || flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
    const std::string why = Errno();
    Abandon();
    return fail(Status::kFailed, fmt::format("cannot lock its temporary directory: {}", why));
  }
  return Status::kOk;
}

std::string OutputSet::PathOf(const std::string& name) const { return temporary_ + "/" + name; }

void OutputSet::Abandon() {
  if (temporary_.empty()) return;
  std::error_code ec;
  fs::remove_all(temporary_, ec);
  temporary_.clear();
}

bool OutputSet::Commit(std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error != nullptr) *error = fmt::format("--out {:?}: {}", outDir_, why);
    return false;
  };
  SyncDirectory(temporary_);
  // A new output directory: one rename. An existing one: exchange the
  // two directories atomically, then remove the old set.
  if (rename(temporary_.c_str(), target_.c_str()) == 0) {
    committed_ = true;
    temporary_.clear();
    SyncDirectory(DirectoryOf(target_));
    return true;
  }
  if (errno != EEXIST && errno != ENOTEMPTY) return fail("cannot move the new set in: " + Errno());
  if (renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD, target_.c_str(), RENAME_EXCHANGE) == 0) {
    committed_ = true;
    SyncDirectory(DirectoryOf(target_));
    Abandon();  // the old set, now under the temporary name
    return true;
  }
  if (errno != EINVAL && errno != ENOSYS) return fail("cannot swap the new set in: " + Errno());
  // A file system without the exchange: move the old set aside under a
  // temporary name of its own, then the new one in. In between the output
  // directory is missing for a moment, never mixed.
  const std::string parent = DirectoryOf(target_);
  std::string pattern =
      (parent == "/" ? "/" : parent + "/") + "." + BaseNameOf(target_) + kTemporaryInfix + "XXXXXX";
  std::vector<char> aside(pattern.begin(), pattern.end());
  aside.push_back('\0');
  if (mkdtemp(aside.data()) == nullptr) return fail("cannot move the old set aside: " + Errno());
  if (rename(target_.c_str(), aside.data()) != 0) {
    const std::string why = Errno();
    rmdir(aside.data());
    return fail("cannot move the old set aside: " + why);
  }
  if (rename(temporary_.c_str(), target_.c_str()) != 0) {
    const std::string why = Errno();
    rename(aside.data(), target_.c_str());
    return fail("cannot move the new set in: " + why);
  }
  committed_ = true;
  temporary_ = aside.data();
  SyncDirectory(parent);
  Abandon();
  return true;
}

}  // namespace qv::qvhost

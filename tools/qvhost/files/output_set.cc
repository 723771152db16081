// SPDX-License-Identifier: Apache-2.0
// OutputSet: checking the output directory, the set's temporary directory, the exchange.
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
#include <string_view>
#include <vector>

namespace qv::qvhost {

namespace fs = std::filesystem;

namespace {

// Reads errno at the moment of the call, so it must run before any cleanup that could overwrite
// it.
std::string Errno() { return std::strerror(errno); }

// Tests the half-open range [from, to). An empty range counts as no match, so "preview_.png" (from
// 8, to 8) is not an output name.
bool AllDigits(const std::string& s, std::size_t from, std::size_t to) {
  if (to <= from) return false;
  for (std::size_t i = from; i < to; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
  }
  return true;
}

// The size test comes first because the subtraction would wrap around for a name shorter than
// `end`.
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
  // Earlier versions' ".<name>.qvhost-tmp.XXXXXX".
  constexpr std::string_view kOldInfix = ".qvhost-tmp.";
  const std::size_t infix = name.find(kOldInfix);
  if (name.size() > 1 && name[0] == '.' && infix != std::string::npos && infix > 1 &&
      name.size() == infix + kOldInfix.size() + 6) {
    return IsOutputSetName(name.substr(1, infix - 1));
  }
  // A set swapped in just before its run was killed still holds its mark.
  return name == kTemporaryMarker;
}

OutputSet::~OutputSet() {
  if (!committed_) Abandon();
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
  outName_ = BaseNameOf(target_);
  const std::string parent = DirectoryOf(target_);
  fs::create_directories(parent, ec);
  if (ec) {
    return fail(Status::kFailed, fmt::format("cannot create {:?}: {}", parent, ec.message()));
  }
  parent_.Reset(open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (parent_.Get() < 0) {
    return fail(Status::kFailed, fmt::format("cannot open {:?}: {}", parent, Errno()));
  }
  RemoveStaleTemporaries(parent_.Get());
  set_ = std::make_unique<TemporaryDirectory>();
  std::string why;
  if (!set_->Create(parent_.Get(), parent, &why)) return fail(Status::kFailed, why);
  directory_ = set_->Path();
  return Status::kOk;
}

std::string OutputSet::PathOf(const std::string& name) const { return directory_ + "/" + name; }

void OutputSet::Abandon() {
  if (set_ != nullptr) set_->Remove();
  directory_.clear();
}

bool OutputSet::Commit(std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error != nullptr) *error = fmt::format("--out {:?}: {}", outDir_, why);
    return false;
  };
  fsync(set_->Fd());
  // A new output directory: one rename. An existing one: Replace.
  if (renameat(parent_.Get(), set_->Name().c_str(), parent_.Get(), outName_.c_str()) != 0) {
    if (errno != EEXIST && errno != ENOTEMPTY) {
      return fail("cannot move the new set in: " + Errno());
    }
    if (!Replace(error)) return false;
  }
  set_->Release();
  committed_ = true;
  // The set in place is no temporary any more: its mark goes (the
  // descriptor follows the directory to its new name).
  unlinkat(set_->Fd(), kTemporaryMarker, 0);
  fsync(parent_.Get());
  directory_.clear();
  return true;
}

bool OutputSet::Replace(std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error != nullptr) *error = fmt::format("--out {:?}: {}", outDir_, why);
    return false;
  };
  const int parent = parent_.Get();
  // The old set is locked and marked before it moves: under the
  // temporary's name it is then recognised as qvhost's (a killed run's
  // leftover the next run removes), and no other run removes it while
  // this one still may move it back.
  const Descriptor old(
      openat(parent, outName_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (old.Get() < 0 || flock(old.Get(), LOCK_EX) != 0 || !MarkTemporary(old.Get())) {
    return fail("cannot swap the new set in: " + Errno());
  }
  auto unmark = [&] { unlinkat(old.Get(), kTemporaryMarker, 0); };
  const std::string& name = set_->Name();
  if (renameat2(parent, name.c_str(), parent, outName_.c_str(), RENAME_EXCHANGE) == 0) {
    // The old set, now under the temporary's name.
    RemoveTemporary(parent, name);
    return true;
  }
  if (errno != EINVAL && errno != ENOSYS) {
    const std::string why = Errno();
    unmark();
    return fail("cannot swap the new set in: " + why);
  }
  // A file system without the exchange: move the old set aside onto an
  // empty directory of its own, then the new one in. In between the output
  // directory is missing for a moment, never mixed.
  TemporaryDirectory aside;
  std::string why;
  if (!aside.Create(parent, DirectoryOf(target_), &why) ||
      unlinkat(aside.Fd(), kTemporaryMarker, 0) != 0) {
    unmark();
    return fail("cannot move the old set aside: " + why);
  }
  // Empty now, so the rename replaces it; the old set takes its name.
  aside.Release();
  if (renameat(parent, outName_.c_str(), parent, aside.Name().c_str()) != 0) {
    why = Errno();
    unlinkat(parent, aside.Name().c_str(), AT_REMOVEDIR);
    unmark();
    return fail("cannot move the old set aside: " + why);
  }
  if (renameat(parent, name.c_str(), parent, outName_.c_str()) != 0) {
    why = Errno();
    renameat(parent, aside.Name().c_str(), parent, outName_.c_str());
    unmark();
    return fail("cannot move the new set in: " + why);
  }
  RemoveTemporary(parent, aside.Name());
  return true;
}

}  // namespace qv::qvhost

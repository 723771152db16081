// SPDX-License-Identifier: Apache-2.0
// Files qvhost writes: OutputFile (exclusive, buffered), AtomicFile (temporary + rename), stale
// temporaries.
#include "tools/qvhost/files/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <vector>

#include "tools/qvhost/files/interrupt.h"
#include "tools/qvhost/files/temporary_directory.h"

namespace qv::qvhost {

namespace {

// A quarter of a megabyte: few write calls, and little fresh memory to
// fault in (a run's files are written once, by one process).
constexpr std::size_t kBufferBytes = 256 << 10;
// Writeback is started after this many bytes handed to the kernel, so the
// medium works while the run goes on instead of all at the final fsync.
constexpr std::uint64_t kWritebackBytes = 1 << 20;

std::string Errno() { return std::strerror(errno); }

bool WriteAll(int fd, const char* data, std::size_t bytes) {
  while (bytes > 0) {
    const ssize_t n = write(fd, data, bytes);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    bytes -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

void SyncDirectory(const std::string& directory) {
  const int dir = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
}

std::string DirectoryOf(const std::string& path) {
  // A bare name has no parent in the path's terms; it is in ".".
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  return parent.empty() ? "." : parent.string();
}

std::string BaseNameOf(const std::string& path) {
  return std::filesystem::path(path).filename().string();
}

Descriptor::~Descriptor() { Reset(); }

void Descriptor::Reset(int fd) {
  if (fd_ >= 0) close(fd_);
  fd_ = fd;
}

// ---- OutputFile ---------------------------------------------------------------

OutputFile::~OutputFile() {
  if (fd_ >= 0) {
    close(fd_);
    Unlink();
  }
}

void OutputFile::Unlink() {
  if (dirFd_ >= 0) {
    unlinkat(dirFd_, name_.c_str(), 0);
  } else {
    unlink(path_.c_str());
  }
}

void OutputFile::Adopt(int fd, const std::string& path, int dirFd, const char* name) {
  fd_ = fd;
  path_ = path;
  dirFd_ = dirFd;
  name_ = name != nullptr ? name : "";
  // Not value-initialised: only the bytes written are ever read.
  buffer_.reset(new char[kBufferBytes]);
  capacity_ = kBufferBytes;
  used_ = 0;
}

bool OutputFile::Create(const std::string& path, std::string* error, unsigned mode) {
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                      static_cast<mode_t>(mode));
  if (fd < 0) {
    if (error != nullptr) *error = fmt::format("{:?}: cannot create: {}", path, Errno());
    return false;
  }
  Adopt(fd, path);
  return true;
}

bool OutputFile::Fail(const std::string& step, std::string* error) {
  if (!failed_) {
    failed_ = true;
    firstError_ = fmt::format("{:?}: {}: {}", path_, step, Errno());
  }
  if (error != nullptr) *error = firstError_;
  return false;
}

bool OutputFile::Write(std::string_view bytes, std::string* error) {
  if (failed_ || fd_ < 0) return Fail("cannot write", error);
  size_ += bytes.size();
  if (used_ + bytes.size() <= capacity_) {
    std::memcpy(buffer_.get() + used_, bytes.data(), bytes.size());
    used_ += bytes.size();
    return true;
  }
  if (!Flush(error)) return false;
  if (bytes.size() >= capacity_) {
    if (!WriteAll(fd_, bytes.data(), bytes.size())) return Fail("cannot write", error);
    unsynced_ += bytes.size();
    if (unsynced_ >= kWritebackBytes) StartWriteback();
    return true;
  }
  std::memcpy(buffer_.get(), bytes.data(), bytes.size());
  used_ = bytes.size();
  return true;
}

char* OutputFile::AppendSpace(std::size_t bytes, std::string* error) {
  if (failed_ || fd_ < 0) {
    Fail("cannot write", error);
    return nullptr;
  }
  if (used_ + bytes <= capacity_) return buffer_.get() + used_;
  if (!Flush(error)) return nullptr;
  if (bytes > capacity_) {
    buffer_.reset(new char[bytes]);
    capacity_ = bytes;
  }
  return buffer_.get();
}

bool OutputFile::Flush(std::string* error) {
  if (failed_ || fd_ < 0) return Fail("cannot write", error);
  if (used_ == 0) return true;
  if (!WriteAll(fd_, buffer_.get(), used_)) return Fail("cannot write", error);
  unsynced_ += used_;
  used_ = 0;
  if (unsynced_ >= kWritebackBytes) StartWriteback();
  return true;
}

bool OutputFile::WriteAt(std::uint64_t offset, const void* data, std::size_t bytes,
                         std::string* error) {
  if (!Flush(error)) return false;
  const char* p = static_cast<const char*>(data);
  while (bytes > 0) {
    const ssize_t n = pwrite(fd_, p, bytes, static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail("cannot write", error);
    }
    p += n;
    offset += static_cast<std::uint64_t>(n);
    bytes -= static_cast<std::size_t>(n);
    unsynced_ += static_cast<std::uint64_t>(n);
  }
  if (unsynced_ >= kWritebackBytes) StartWriteback();
  return true;
}

bool OutputFile::WriteAt(const std::vector<Piece>& pieces, std::string* error) {
  if (!Flush(error)) return false;
  // Runs of pieces each beginning where the one before ends, at most
  // IOV_MAX at a time.
  std::vector<iovec> run;
  std::size_t i = 0;
  while (i < pieces.size()) {
    const std::uint64_t start = pieces[i].Offset;
    std::uint64_t end = start;
    run.clear();
    while (i < pieces.size() && pieces[i].Offset == end && run.size() < IOV_MAX) {
      // writev takes non-const bases; it only reads them.
      run.push_back({const_cast<void*>(pieces[i].Data), pieces[i].Bytes});  // NOLINT
      end += pieces[i].Bytes;
      ++i;
    }
    std::uint64_t offset = start;
    std::size_t first = 0;
    while (first < run.size()) {
      const ssize_t n = pwritev(fd_, run.data() + first, static_cast<int>(run.size() - first),
                                static_cast<off_t>(offset));
      if (n < 0) {
        if (errno == EINTR) continue;
        return Fail("cannot write", error);
      }
      // A short write: skip what went, resume within the piece it stopped in.
      offset += static_cast<std::uint64_t>(n);
      unsynced_ += static_cast<std::uint64_t>(n);
      auto left = static_cast<std::size_t>(n);
      while (first < run.size() && left >= run[first].iov_len) {
        left -= run[first].iov_len;
        ++first;
      }
      if (first < run.size()) {
        run[first].iov_base = static_cast<char*>(run[first].iov_base) + left;
        run[first].iov_len -= left;
      }
    }
  }
  if (unsynced_ >= kWritebackBytes) StartWriteback();
  return true;
}

bool OutputFile::ReadAt(std::uint64_t offset, void* data, std::size_t bytes, std::string* error) {
  if (!Flush(error)) return false;
  char* p = static_cast<char*>(data);
  while (bytes > 0) {
    const ssize_t n = pread(fd_, p, bytes, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Fail("cannot read back", error);
    p += n;
    offset += static_cast<std::uint64_t>(n);
    bytes -= static_cast<std::size_t>(n);
  }
  return true;
}

bool OutputFile::Truncate(std::uint64_t bytes, std::string* error) {
  if (!Flush(error)) return false;
  if (ftruncate(fd_, static_cast<off_t>(bytes)) != 0) return Fail("cannot set the size", error);
  return true;
}

bool OutputFile::Finish(std::string* error) {
  if (!Flush(error)) return false;
  if (fsync(fd_) != 0) return Fail("cannot flush to the medium", error);
  const int fd = fd_;
  fd_ = -1;
  if (close(fd) != 0) {
    Unlink();
    return Fail("cannot close", error);
  }
  return true;
}

void OutputFile::StartWriteback() {
  unsynced_ = 0;
#ifdef __linux__
  // The whole file (length 0: to its end); errors show at the fsync.
  if (fd_ >= 0) sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
}

bool FinishTogether(std::initializer_list<OutputFile*> files, std::string* error) {
  // The set is renamed into place only after this returns true, that is
  // after every file's fsync has: starting the writes early changes when
  // the data reaches the medium, never that it is there before the rename.
  // A file that was never created (an output not chosen) has nothing to finish.
  for (OutputFile* file : files) {
    if (file->Fd() < 0) continue;
    if (!file->Flush(error)) return false;
    file->StartWriteback();
  }
  for (OutputFile* file : files) {
    if (file->Fd() >= 0 && !file->Finish(error)) return false;
  }
  return true;
}

// ---- AtomicFile -----------------------------------------------------------------

AtomicFile::AtomicFile() = default;
// The registrations go first, then the unfinished content (file_), then the
// temporary directory, then the directory's descriptor.
AtomicFile::~AtomicFile() = default;

bool AtomicFile::Open(const std::string& target, std::string* error) {
  interrupt::Install();
  target_ = target;
  targetName_ = BaseNameOf(target);
  if (target.empty() || target.back() == '/' || targetName_ == "." || targetName_ == "..") {
    if (error != nullptr) *error = fmt::format("{:?}: not a file name", target);
    return false;
  }
  const std::string directory = DirectoryOf(target);
  directory_.Reset(open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (directory_.Get() < 0) {
    if (error != nullptr) {
      *error =
          fmt::format("{:?}: cannot create a temporary file: {:?}: {}", target, directory, Errno());
    }
    return false;
  }
  // Only a regular file (or a link, which the rename replaces, never
  // following it) is replaced: renaming over a device, a FIFO or a socket
  // would put a file where /dev/null was.
  struct stat existing;
  if (fstatat(directory_.Get(), targetName_.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0 &&
      !S_ISREG(existing.st_mode) && !S_ISLNK(existing.st_mode)) {
    if (error != nullptr) {
      *error = fmt::format("{:?}: {}; qvhost replaces regular files only", target,
                           S_ISDIR(existing.st_mode) ? "is a directory" : "is not a regular file");
    }
    return false;
  }
  RemoveStaleTemporaries(directory_.Get());
  temporary_ = std::make_unique<TemporaryDirectory>();
  std::string why;
  if (!temporary_->Create(directory_.Get(), directory, &why)) {
    if (error != nullptr)
      *error = fmt::format("{:?}: cannot create a temporary file: {}", target, why);
    return false;
  }
  // Registered before the content exists: a signal from here on removes
  // what there is of the temporary (files, then the directory).
  using Registration = interrupt::TemporaryRegistration;
  const int inside = temporary_->Fd();
  registrations_.push_back(
      std::make_unique<Registration>(inside, kTemporaryContent, Registration::Kind::kFile));
  registrations_.push_back(
      std::make_unique<Registration>(inside, kTemporaryMarker, Registration::Kind::kFile));
  registrations_.push_back(std::make_unique<Registration>(
      directory_.Get(), temporary_->Name().c_str(), Registration::Kind::kDirectory));
  const int fd =
      openat(inside, kTemporaryContent, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    if (error != nullptr) {
      *error = fmt::format("{:?}: cannot create a temporary file: {}", target, Errno());
    }
    return false;
  }
  file_.Adopt(fd, temporary_->Path() + "/" + kTemporaryContent, inside, kTemporaryContent);
  return true;
}

bool AtomicFile::Commit(std::string* error) {
  // The replacement takes the mode of the file it replaces, or that of an
  // ordinary new file.
  struct stat existing;
  mode_t mode = 0;
  if (fstatat(directory_.Get(), targetName_.c_str(), &existing, 0) == 0) {
    mode = existing.st_mode & 07777;
  } else {
    const mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  if (file_.Fd() >= 0 && fchmod(file_.Fd(), mode) != 0) {
    const std::string why = Errno();
    if (error != nullptr) *error = fmt::format("{:?}: cannot set the file mode: {}", target_, why);
    return false;
  }
  std::string why;
  if (!file_.Finish(&why)) {
    if (error != nullptr) *error = why;
    return false;
  }
  if (renameat(temporary_->Fd(), kTemporaryContent, directory_.Get(), targetName_.c_str()) != 0) {
    why = Errno();
    if (error != nullptr) *error = fmt::format("{:?}: cannot replace the file: {}", target_, why);
    return false;
  }
  temporary_->Remove();
  registrations_.clear();
  // The rename is durable once the directory is synced; the new content is
  // in place whatever that reports.
  fsync(directory_.Get());
  return true;
}

bool WriteFileAtomically(const std::string& path, std::string_view text, std::string* error) {
  AtomicFile file;
  if (!file.Open(path, error)) return false;
  if (!file.Write(text, error)) return false;
  return file.Commit(error);
}

}  // namespace qv::qvhost

// SPDX-License-Identifier: Apache-2.0
// InputFile: opening without links, exact reads, and kernel copies with a buffered fallback.
#include "tools/qvhost/files/input_file.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "tools/qvhost/files/atomic_file.h"

namespace qv::qvhost {

namespace {

// A copy goes in pieces of this size, so that a caller hears of progress
// (and can stop) while a large file is copied.
constexpr std::uint64_t kPieceBytes = 64u << 20;
// The buffer of a copy the kernel cannot make.
constexpr std::size_t kBufferBytes = 1u << 20;

std::string Errno() { return std::strerror(errno); }

}  // namespace

InputFile::~InputFile() {
  if (fd_ >= 0) close(fd_);
}

InputFile::Status InputFile::Open(const std::string& path, std::string* error) {
  path_ = path;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    const int e = errno;
    if (e == ENOENT) {
      *error = fmt::format("{:?}: missing", path);
      return Status::kMissing;
    }
    if (e == ELOOP) {
      *error = fmt::format("{:?}: a symbolic link, not a file qvhost wrote", path);
      return Status::kNotRegular;
    }
    *error = fmt::format("{:?}: cannot open: {}", path, std::strerror(e));
    return Status::kFailed;
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    *error = fmt::format("{:?}: cannot read its size: {}", path, Errno());
    close(fd);
    return Status::kFailed;
  }
  if (!S_ISREG(st.st_mode)) {
    *error = fmt::format("{:?}: not a regular file", path);
    close(fd);
    return Status::kNotRegular;
  }
  fd_ = fd;
  size_ = static_cast<std::uint64_t>(st.st_size);
  device_ = static_cast<std::uint64_t>(st.st_dev);
  inode_ = static_cast<std::uint64_t>(st.st_ino);
  return Status::kOk;
}

bool InputFile::ReadAt(std::uint64_t offset, void* data, std::size_t bytes,
                       std::string* error) const {
  auto* at = static_cast<char*>(data);
  while (bytes > 0) {
    const ssize_t n = pread(fd_, at, bytes, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      *error = n == 0 ? fmt::format("{:?}: shorter than it should be", path_)
                      : fmt::format("{:?}: cannot read: {}", path_, Errno());
      return false;
    }
    at += n;
    offset += static_cast<std::uint64_t>(n);
    bytes -= static_cast<std::size_t>(n);
  }
  return true;
}

CopyStatus CopyRange(const InputFile& in, std::uint64_t inOffset, OutputFile& out,
                     std::uint64_t outOffset, std::uint64_t bytes, std::string* error,
                     const std::function<bool(std::uint64_t done)>& piece) {
  if (!out.Flush(error)) return CopyStatus::kFailed;
  std::unique_ptr<char[]> buffer;  // made when the kernel cannot copy
  std::uint64_t done = 0;
  while (done < bytes) {
    const std::uint64_t size = std::min(kPieceBytes, bytes - done);
    std::uint64_t pieceDone = 0;
    while (pieceDone < size && buffer == nullptr) {
      auto from = static_cast<off_t>(inOffset + done + pieceDone);
      auto to = static_cast<off_t>(outOffset + done + pieceDone);
      const ssize_t n = copy_file_range(in.Fd(), &from, out.Fd(), &to,
                                        static_cast<std::size_t>(size - pieceDone), 0);
      if (n > 0) {
        pieceDone += static_cast<std::uint64_t>(n);
        continue;
      }
      if (n == 0) {
        *error = fmt::format("{:?}: shorter than it should be", in.Path());
        return CopyStatus::kFailed;
      }
      if (errno == EINTR) continue;
      // Not between these files or on this file system: through a buffer.
      if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP ||
          errno == EBADF) {
        buffer = std::make_unique_for_overwrite<char[]>(kBufferBytes);
        break;
      }
      *error = fmt::format("{:?}: cannot copy from {:?}: {}", out.Path(), in.Path(), Errno());
      return CopyStatus::kFailed;
    }
    while (pieceDone < size) {
      const auto n =
          static_cast<std::size_t>(std::min<std::uint64_t>(kBufferBytes, size - pieceDone));
      if (!in.ReadAt(inOffset + done + pieceDone, buffer.get(), n, error) ||
          !out.WriteAt(outOffset + done + pieceDone, buffer.get(), n, error)) {
        return CopyStatus::kFailed;
      }
      pieceDone += n;
    }
    done += size;
    // The medium works while the copy goes on, not all at the final fsync.
    out.StartWriteback();
    if (piece && !piece(done)) return CopyStatus::kStopped;
  }
  return CopyStatus::kDone;
}

}  // namespace qv::qvhost

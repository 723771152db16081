// SPDX-License-Identifier: Apache-2.0
// InputFile: a file qvhost reads back (a part of a split run), opened without following a link,
// and byte ranges copied from it into an output file; POSIX and Linux calls only.
//
// Every error message names the path and the step that failed, as the
// output files' do ("cannot read: Input/output error").
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace qv::qvhost {

class OutputFile;

class InputFile {
 public:
  InputFile() = default;
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  enum class Status { kOk, kMissing, kNotRegular, kFailed };
  // Opens `path` for reading. A symbolic link (as the last component) is not
  // followed: kNotRegular, as for a directory or a device; kMissing when
  // nothing is there. The message says which, with the path.
  Status Open(const std::string& path, std::string* error);
  // Its size when opened, bytes.
  std::uint64_t Size() const { return size_; }
  // Reads exactly `bytes` at `offset`; false with a message (a file shorter
  // than that included).
  bool ReadAt(std::uint64_t offset, void* data, std::size_t bytes, std::string* error) const;
  int Fd() const { return fd_; }
  const std::string& Path() const { return path_; }
  // The file's device and inode, to tell two paths of one file apart from two files.
  std::uint64_t Device() const { return device_; }
  std::uint64_t Inode() const { return inode_; }

 private:
  int fd_ = -1;
  std::string path_;
  std::uint64_t size_ = 0;
  std::uint64_t device_ = 0;
  std::uint64_t inode_ = 0;
};

enum class CopyStatus { kDone, kFailed, kStopped };

// Copies `bytes` of `in` from `inOffset` to `out` at `outOffset`, in the
// kernel where it can (copy_file_range, which a file system may share
// blocks for), through a buffer where it cannot; `out`'s own buffer is
// flushed first. After each piece of at most 64 MB `piece` (when given) is
// told the bytes done so far; its false stops the copy (kStopped). kFailed
// with a message naming the file that failed.
CopyStatus CopyRange(const InputFile& in, std::uint64_t inOffset, OutputFile& out,
                     std::uint64_t outOffset, std::uint64_t bytes, std::string* error,
                     const std::function<bool(std::uint64_t done)>& piece = {});

}  // namespace qv::qvhost

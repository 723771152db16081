// SPDX-License-Identifier: Apache-2.0
// Files qvhost writes: exclusively created, buffered, flushed to the medium, and renamed into
// place.
//
// POSIX calls only. Every error message names the path and the step that
// failed ("cannot write: No space left on device").
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qv::qvhost {

namespace interrupt {
class TemporaryRegistration;
}
class TemporaryDirectory;

// An open descriptor, closed when this goes.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor();
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  // Closes what it held, then holds `fd`.
  void Reset(int fd = -1);
  int Get() const { return fd_; }

 private:
  int fd_;
};

// A new file, created exclusively (O_EXCL, so no planted file or link is
// ever followed or reused), written through a buffer, and closed by
// Finish() after fsync. Destroyed unfinished, it removes the file.
class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Creates `path`; false with a message when it exists or cannot be made.
  // `mode` is the permission asked for (the umask applies).
  bool Create(const std::string& path, std::string* error, unsigned mode = 0666);
  // Appends to the file (buffered). After a failure every later call fails
  // too and the first message stays in `error`.
  bool Write(std::string_view bytes, std::string* error);
  bool Write(const void* data, std::size_t bytes, std::string* error) {
    return Write(std::string_view(static_cast<const char*>(data), bytes), error);
  }
  // Room for `bytes` more at the end of the buffer (flushed first when it
  // has less; grown when it is smaller), for a writer to format into in
  // place, then keep with Appended(). nullptr after a failure, as Write.
  char* AppendSpace(std::size_t bytes, std::string* error);
  // Keeps what was written at the last AppendSpace up to `end` (at most its bytes).
  void Appended(const char* end) {
    const auto bytes = static_cast<std::size_t>(end - (buffer_.get() + used_));
    used_ += bytes;
    size_ += bytes;
  }
  // Writes `bytes` at `offset` directly (no buffer; the buffer is flushed first).
  bool WriteAt(std::uint64_t offset, const void* data, std::size_t bytes, std::string* error);
  // A piece of a gathered write.
  struct Piece {
    std::uint64_t Offset;
    const void* Data;
    std::size_t Bytes;
  };
  // Writes every piece at its offset, as WriteAt each would, but pieces
  // that follow each other in the file go in one call (pwritev).
  bool WriteAt(const std::vector<Piece>& pieces, std::string* error);
  // Reads back `bytes` at `offset` (for moving data within the file).
  bool ReadAt(std::uint64_t offset, void* data, std::size_t bytes, std::string* error);
  // Cuts or extends the file to `bytes` (the buffer is flushed first).
  bool Truncate(std::uint64_t bytes, std::string* error);
  // Bytes appended so far through Write.
  std::uint64_t Size() const { return size_; }
  // Flushes the buffer to the kernel.
  bool Flush(std::string* error);
  // Flushes, fsyncs and closes; the file stays.
  bool Finish(std::string* error);
  // Asks the kernel to start writing what it holds of the file to the
  // medium, without waiting (Linux; elsewhere nothing). Durability still
  // comes from Finish's fsync, which then has less left to wait for. The
  // file does this by itself after every megabyte handed to the kernel.
  void StartWriteback();
  // The open descriptor, or -1.
  int Fd() const { return fd_; }
  const std::string& Path() const { return path_; }

 private:
  bool Fail(const std::string& step, std::string* error);
  // Removes the file (unfinished): by its entry in its directory when it was
  // created there, else by its path.
  void Unlink();
  // Takes an already created descriptor (AtomicFile's content, the entry
  // `name` of the directory `dirFd`, which stays open while this lives).
  friend class AtomicFile;
  void Adopt(int fd, const std::string& path, int dirFd = -1, const char* name = nullptr);

  int fd_ = -1;
  std::string path_;
  int dirFd_ = -1;
  std::string name_;
  // Written bytes not yet handed to the kernel: buffer_[0, used_) of capacity_.
  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;
  std::size_t capacity_ = 0;
  // Bytes handed to the kernel since the last StartWriteback.
  std::uint64_t unsynced_ = 0;
  std::uint64_t size_ = 0;
  bool failed_ = false;
  std::string firstError_;
};

// Finishes every file of a set (each as Finish does), with their waits for
// the medium overlapping: every file is flushed and its writeback started
// before the first fsync, so the fsyncs wait for writes that are already
// under way together rather than one file's after another's. Stops at the
// first failure (false, its message in `error`); a file left unfinished is
// removed when it is destroyed, as always. A file never created (not open:
// an output the run was not asked for) is passed over.
bool FinishTogether(std::initializer_list<OutputFile*> files, std::string* error);

// A file that replaces `target` whole or not at all: written as the content
// of a temporary directory beside it (files/temporary_directory.h:
// ".qvhost-tmp.XXXXXX", locked while it is written and marked), fsynced,
// given the mode of the file it replaces (or that of a new file), renamed
// over the target and the directory fsynced; the temporary directory then
// goes. Every step after Open works through descriptors of the target's
// directory, so a directory renamed or swapped meanwhile is still the one
// written into and cleaned. SIGINT, SIGTERM and SIGHUP while it is open
// remove the temporary. Destroyed uncommitted, it removes the temporary and
// leaves the target as it was. Only a regular file, or a link (replaced,
// never followed), is replaced: Open refuses a target that is a directory,
// a device, a FIFO or a socket. Opening first removes stale temporaries in
// the target's directory (marked ones whose writer is gone).
class AtomicFile {
 public:
  AtomicFile();
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  bool Open(const std::string& target, std::string* error);
  OutputFile& File() { return file_; }
  bool Write(std::string_view bytes, std::string* error) { return file_.Write(bytes, error); }
  // Finishes the content and renames it over the target.
  bool Commit(std::string* error);

 private:
  std::string target_;
  std::string targetName_;
  Descriptor directory_;
  // Declared after the directory's descriptor, so that they go first.
  std::unique_ptr<TemporaryDirectory> temporary_;
  OutputFile file_;
  std::vector<std::unique_ptr<interrupt::TemporaryRegistration>> registrations_;
};

// Writes `text` to `path` through an AtomicFile.
bool WriteFileAtomically(const std::string& path, std::string_view text, std::string* error);

// Flushes `directory`'s entries to the medium (fsync of the directory), so
// that a rename or a removal in it is durable. Best effort: a directory that
// cannot be opened or flushed is left as it is, since what was renamed is in
// place whatever this reports.
void SyncDirectory(const std::string& directory);

// The directory part of `path`: std::filesystem's parent_path, and "." for
// a bare name (whose parent path is empty, which open() cannot take).
std::string DirectoryOf(const std::string& path);
// The last component of `path` (empty after a trailing '/').
std::string BaseNameOf(const std::string& path);

}  // namespace qv::qvhost

// SPDX-License-Identifier: Apache-2.0
// Bisection over a tracks.csv for the rows of one frame.
#include "tools/qvhost/serve/frame_rows.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

namespace qv::qvhost {

namespace {

constexpr std::size_t kChunk = 4096;
// A line longer than this is not a row qvhost wrote.
constexpr std::size_t kMaxLine = 1 << 20;

class LineReader {
 public:
  LineReader(int fd, std::int64_t size) : fd_(fd), size_(size) {}

  // The line starting at `start` (without its '\n') and where the next one
  // starts (size when it is the last). False when reading fails or the
  // line is too long.
  bool LineAt(std::int64_t start, std::string* line, std::int64_t* next, std::string* error) {
    line->clear();
    std::int64_t at = start;
    char buffer[kChunk];
    while (at < size_) {
      const ssize_t n = pread(fd_, buffer, sizeof buffer, at);
      if (n <= 0) {
        *error = n == 0 ? "tracks.csv: shorter than it was" : std::strerror(errno);
        return false;
      }
      const void* newline = std::memchr(buffer, '\n', static_cast<std::size_t>(n));
      if (newline != nullptr) {
        const auto length = static_cast<const char*>(newline) - buffer;
        line->append(buffer, static_cast<std::size_t>(length));
        *next = at + length + 1;
        return true;
      }
      line->append(buffer, static_cast<std::size_t>(n));
      at += n;
      if (line->size() > kMaxLine) {
        *error = "tracks.csv: a line longer than 1 MiB";
        return false;
      }
    }
    *next = size_;
    return true;
  }

  // Where the first line starting at or after `offset` begins, given that
  // one begins at `floor` <= offset: just after the first '\n' at or after
  // offset - 1.
  bool LineStartFrom(std::int64_t offset, std::int64_t floor, std::int64_t* start,
                     std::string* error) {
    if (offset <= floor) {
      *start = floor;
      return true;
    }
    std::string skipped;
    return LineAt(offset - 1, &skipped, start, error);
  }

 private:
  int fd_;
  std::int64_t size_;
};

bool FrameOf(const std::string& line, std::int64_t* frame) {
  const char* end = line.data() + line.size();
  const auto [ptr, ec] = std::from_chars(line.data(), end, *frame);
  return ec == std::errc() && ptr != end && *ptr == ',';
}

}  // namespace

bool ReadFrameRows(int fd, std::int64_t frame, std::string* rows, std::string* error) {
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    *error = std::strerror(errno);
    return false;
  }
  const std::int64_t size = st.st_size;
  LineReader reader(fd, size);
  std::string line;
  std::int64_t bodyStart = 0;
  if (!reader.LineAt(0, &line, &bodyStart, error)) return false;
  if (size == 0 || line.empty()) {
    *error = "tracks.csv: no header line";
    return false;
  }
  *rows = line + "\n";

  // The smallest offset p whose following line start s(p) is the end or a
  // row of a frame >= `frame`; s is monotone in p, so bisection finds it.
  std::int64_t low = bodyStart;
  std::int64_t high = size;
  std::int64_t lineStart = 0;
  std::int64_t next = 0;
  while (low < high) {
    const std::int64_t middle = low + (high - low) / 2;
    if (!reader.LineStartFrom(middle, bodyStart, &lineStart, error)) return false;
    bool atOrAfter = lineStart >= size;
    if (!atOrAfter) {
      if (!reader.LineAt(lineStart, &line, &next, error)) return false;
      std::int64_t rowFrame = 0;
      if (!FrameOf(line, &rowFrame)) {
        *error = "tracks.csv: a row that does not start with a frame number";
        return false;
      }
      atOrAfter = rowFrame >= frame;
    }
    if (atOrAfter) {
      high = middle;
    } else {
      low = middle + 1;
    }
  }
  if (!reader.LineStartFrom(low, bodyStart, &lineStart, error)) return false;
  // The frame's rows, as they come.
  while (lineStart < size) {
    if (!reader.LineAt(lineStart, &line, &next, error)) return false;
    std::int64_t rowFrame = 0;
    if (line.empty() || !FrameOf(line, &rowFrame) || rowFrame != frame) break;
    *rows += line;
    *rows += '\n';
    lineStart = next;
  }
  return true;
}

}  // namespace qv::qvhost

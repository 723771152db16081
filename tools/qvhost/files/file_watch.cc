// SPDX-License-Identifier: Apache-2.0
// FileWatch: inotify watches on directories, filtered by file name, with a quiet time to settle.
#include "tools/qvhost/files/file_watch.h"

#include <fmt/format.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>

#include "tools/qvhost/files/atomic_file.h"

namespace qv::qvhost {

namespace {

// What counts as a change of a watched file (see the header).
constexpr std::uint32_t kFileEvents =
    IN_CLOSE_WRITE | IN_MOVED_TO | IN_ATTRIB | IN_DELETE | IN_MOVED_FROM;
// The watched directory itself going away ends the watch.
constexpr std::uint32_t kDirectoryGone = IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED;

std::string SystemError() { return std::strerror(errno); }

}  // namespace

FileWatch::~FileWatch() {
  if (fd_ >= 0) close(fd_);
}

bool FileWatch::Add(const std::string& path, std::string* error) {
  if (fd_ < 0) {
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) {
      *error = fmt::format("cannot watch for changes: inotify: {}", SystemError());
      return false;
    }
  }
  const std::string directory = DirectoryOf(path);
  const int wd = inotify_add_watch(fd_, directory.c_str(),
                                   kFileEvents | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR);
  if (wd < 0) {
    *error =
        fmt::format("{:?}: cannot watch the directory for changes: {}", directory, SystemError());
    return false;
  }
  Directory& d = directories_[wd];
  d.path = directory;
  d.names.insert(BaseNameOf(path));
  return true;
}

bool FileWatch::Drain(bool* changed, std::string* error) {
  // Room for many events at once; each is a header and a name of at most
  // NAME_MAX + 1 bytes.
  alignas(inotify_event) char buffer[16 * (sizeof(inotify_event) + 256)];
  for (;;) {
    const ssize_t n = read(fd_, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EAGAIN) return true;
      if (errno == EINTR) continue;
      *error = fmt::format("cannot watch for changes: reading inotify: {}", SystemError());
      return false;
    }
    for (ssize_t at = 0; at < n;) {
      inotify_event event;
      std::memcpy(&event, buffer + at, sizeof event);
      const char* name = buffer + at + sizeof(inotify_event);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event.len);
      const auto it = directories_.find(event.wd);
      if (it == directories_.end()) continue;
      if ((event.mask & kDirectoryGone) != 0) {
        *error = fmt::format("{:?}: the watched directory was removed or moved", it->second.path);
        return false;
      }
      if ((event.mask & IN_Q_OVERFLOW) != 0) {
        // Events were lost: any of them may have been ours.
        *changed = true;
        continue;
      }
      if (event.len > 0 && it->second.names.count(name) != 0) *changed = true;
    }
  }
}

FileWatch::Event FileWatch::Wait(int timeoutMs, int settleMs, std::string* error) {
  if (fd_ < 0) {
    *error = "cannot watch for changes: no file is watched";
    return Event::kFailed;
  }
  using Clock = std::chrono::steady_clock;
  bool changed = false;
  // Until a change, up to the time-out; after one, until settleMs pass
  // without another event of a watched file.
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // At least one look, even with no time left: what is queued counts.
    const auto left = std::max<std::int64_t>(
        0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
    pollfd p{fd_, POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(left));
    if (ready < 0) {
      if (errno == EINTR) return Event::kInterrupted;
      *error = fmt::format("cannot watch for changes: poll: {}", SystemError());
      return Event::kFailed;
    }
    if (ready > 0) {
      bool now = false;
      if (!Drain(&now, error)) return Event::kFailed;
      if (now) {
        changed = true;
        deadline = Clock::now() + std::chrono::milliseconds(settleMs);
        continue;
      }
    }
    if (Clock::now() >= deadline) return changed ? Event::kChanged : Event::kTimedOut;
  }
}

}  // namespace qv::qvhost

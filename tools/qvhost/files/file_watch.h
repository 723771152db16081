// SPDX-License-Identifier: Apache-2.0
// FileWatch: waits for files to change, through Linux's inotify on their directories.
//
// A file is watched through its directory, not by itself: editors save by
// writing a new file and renaming it over the old one (or by moving the old
// one aside first), and a watch on the old file would see neither the new
// one nor anything after. The directory's events are kept for the watched
// names only, so what else happens there (an output set written beside the
// scene) wakes nobody. A change is a file written and closed, renamed or
// moved over a watched name, its attributes changed (touch), or the file
// deleted or moved away (the next read then says it is missing).
//
// Linux calls only (inotify, poll). One thread.
#pragma once

#include <map>
#include <set>
#include <string>

namespace qv::qvhost {

class FileWatch {
 public:
  FileWatch() = default;
  ~FileWatch();
  FileWatch(const FileWatch&) = delete;
  FileWatch& operator=(const FileWatch&) = delete;

  // Watches `path` (which need not exist yet) through its directory, which
  // must. False with a message naming the directory otherwise.
  bool Add(const std::string& path, std::string* error);

  enum class Event {
    kChanged,      // a watched file changed (and then stayed quiet, see Wait)
    kTimedOut,     // nothing within the time given
    kInterrupted,  // a signal arrived while waiting (EINTR)
    kFailed,       // inotify failed, or a watched directory went (message in *error)
  };
  // Waits up to `timeoutMs` for a change of a watched file. After the first,
  // takes further events until `settleMs` pass without one of a watched
  // file, so that the several steps of one save count once.
  Event Wait(int timeoutMs, int settleMs, std::string* error);

 private:
  // Reads what inotify holds now: whether a watched file changed; false
  // with a message when the read fails or a watched directory went.
  bool Drain(bool* changed, std::string* error);

  int fd_ = -1;
  // Watch descriptor -> the directory and the names watched in it.
  struct Directory {
    std::string path;
    std::set<std::string> names;
  };
  std::map<int, Directory> directories_;
};

}  // namespace qv::qvhost

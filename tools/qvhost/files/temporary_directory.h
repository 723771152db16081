// SPDX-License-Identifier: Apache-2.0
// TemporaryDirectory: a directory of qvhost's own beside what it replaces, locked while it lives
// and marked inside, so that what is removed as stale is only ever what qvhost made.
//
// POSIX and Linux calls only. Every file qvhost replaces (an atomic file, an
// output set) is first written inside such a directory:
//  - named ".qvhost-tmp.XXXXXX" (18 characters, whatever the target's name,
//    so any name the file system takes can be replaced);
//  - made with mkdirat in a directory held open, so that a parent renamed
//    or swapped away while it is written is still the one written into,
//    renamed in and cleaned up: no path is looked up twice;
//  - locked (flock) while its writer lives, and marked by a file
//    ".qvhost-temporary" inside.
// Removing one, one's own or a stale one, unlinks only the files qvhost puts
// into its temporaries (the marker, an atomic file's content, the files of
// an output set, and one level down a temporary of its own), the marker
// last, and then removes the directory; a directory that holds anything
// else stays. Stale ones are recognised by name, by the marker and by their
// free lock (a live writer's stay): nothing that is not a marked directory
// is ever removed, however it is named.
#pragma once

#include <string>

namespace qv::qvhost {

// The names of a temporary directory ("<prefix>XXXXXX"), of its marker and
// of an atomic file's content inside it.
inline constexpr char kTemporaryPrefix[] = ".qvhost-tmp.";
inline constexpr char kTemporaryMarker[] = ".qvhost-temporary";
inline constexpr char kTemporaryContent[] = "content";

class TemporaryDirectory {
 public:
  TemporaryDirectory() = default;
  // Removes the directory unless it was released.
  ~TemporaryDirectory();
  TemporaryDirectory(const TemporaryDirectory&) = delete;
  TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

  // Makes a fresh temporary in the directory `parentFd` (the caller's, kept
  // open by it while this lives; `parentPath` names it in paths and
  // messages), with the mode of an ordinary new directory, locked and
  // marked. False with a message naming `parentPath` when it cannot.
  bool Create(int parentFd, const std::string& parentPath, std::string* error);
  // The directory, held open and locked; -1 before Create.
  int Fd() const { return fd_; }
  // Its name in the parent, and its path.
  const std::string& Name() const { return name_; }
  const std::string& Path() const { return path_; }
  // Removes it (RemoveTemporary) now; the lock goes with it.
  void Remove();
  // It is not this object's to remove any more (renamed into place); the
  // lock is kept until it is destroyed.
  void Release() { released_ = true; }

 private:
  int parentFd_ = -1;
  int fd_ = -1;
  bool released_ = false;
  std::string name_;
  std::string path_;
};

// Whether `name` has the form of a temporary's name.
bool IsTemporaryName(const std::string& name);

// Puts the marker into the directory `dirFd`: an old output set about to be
// moved aside under a temporary's name is then recognised as qvhost's.
bool MarkTemporary(int dirFd);

// Removes the temporary `name` in the directory `parentFd` as described
// above. False, leaving the directory (and what else it holds), when it is
// not a marked directory or holds anything but what qvhost writes.
bool RemoveTemporary(int parentFd, const std::string& name);

// Removes every stale temporary in `parentFd`: a directory (not a link)
// named as a temporary, holding the marker, whose lock is free. Returns how
// many were removed.
int RemoveStaleTemporaries(int parentFd);

}  // namespace qv::qvhost

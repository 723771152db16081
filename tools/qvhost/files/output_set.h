// SPDX-License-Identifier: Apache-2.0
// OutputSet: the files of one run, built in a fresh directory beside the output directory and
// swapped in whole.
//
// POSIX and Linux's renameat2 (RENAME_EXCHANGE). The output directory holds
// one run's outputs and nothing else; a run builds its set in a temporary
// directory of qvhost's own beside it (files/temporary_directory.h:
// ".qvhost-tmp.XXXXXX", locked while the run lives and marked inside), and
// Commit exchanges the two directories in one step, then removes the old
// set. So the output directory holds either the whole old set or the whole
// new one, never a mix; a run that fails or is interrupted removes its
// directory, and the next run removes the ones a killed run left (marked,
// their lock free). Every step after Begin works through a descriptor of
// the output directory's parent, so a parent renamed or swapped away
// mid-run is still the one the set is swapped into and cleaned from.
// Nothing else beside or inside the output directory is ever touched: an
// output directory that holds anything but a previous run's files is
// refused.
#pragma once

#include <memory>
#include <string>

#include "tools/qvhost/files/atomic_file.h"
#include "tools/qvhost/files/temporary_directory.h"

namespace qv::qvhost {

class OutputSet {
 public:
  OutputSet() = default;
  // Removes the set's directory unless it was committed.
  ~OutputSet();
  OutputSet(const OutputSet&) = delete;
  OutputSet& operator=(const OutputSet&) = delete;

  enum class Status { kOk, kRefused, kFailed };
  // Checks `outDir` (missing, or a directory of earlier outputs only),
  // removes stale temporaries beside it and creates the set's directory.
  // kRefused (with a message) when `outDir` is something else; kFailed
  // when the file system says no.
  Status Begin(const std::string& outDir, std::string* error);
  // The set's directory (until Commit or Abandon).
  const std::string& Directory() const { return directory_; }
  // Where the set's file `name` is written (inside the set's directory).
  std::string PathOf(const std::string& name) const;
  // The output directory as given.
  const std::string& OutDir() const { return outDir_; }
  // The output directory resolved (a link followed), as Begin found it.
  const std::string& Target() const { return target_; }
  // Flushes the set's directory and swaps it in for the output directory.
  bool Commit(std::string* error);
  // Removes the set's directory now.
  void Abandon();

 private:
  // Swaps the set in for an existing output directory: exchanged in one
  // step, or, where the file system cannot, the old set moved aside first.
  bool Replace(std::string* error);

  std::string outDir_;
  std::string target_;   // outDir_ resolved (links followed), no trailing slash
  std::string outName_;  // its last component, in parent_
  Descriptor parent_;
  // Declared after the parent, so that it goes first.
  std::unique_ptr<TemporaryDirectory> set_;
  std::string directory_;  // set_'s path, until Commit or Abandon
  bool committed_ = false;
};

// Whether `name` is one of the files a run writes (tracks.csv, scene.gltf,
// scene.bin, scene.czml, tour.kml, preview_N.png, a part's part.json), a
// temporary an earlier qvhost left among them, or the marker of a set that
// was being swapped in when it was killed.
bool IsOutputSetName(const std::string& name);

}  // namespace qv::qvhost

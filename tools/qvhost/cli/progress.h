// SPDX-License-Identifier: Apache-2.0
// Progress: a one-line progress bar on stderr, shown only when stderr is a terminal.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace qv::qvhost {

class Progress {
 public:
  // `total` steps; `label` opens the line. Draws nothing unless stderr is a
  // terminal, so logs and pipes stay clean.
  Progress(std::string label, std::int64_t total);
  // Ends the line if one was drawn.
  ~Progress();
  // Ends the line now (before messages that follow the bar).
  void Done();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // `done` steps are complete. Redraws when the shown percentage changes
  // and, for slow steps (a follower's position-mode frames), at least every
  // half second, with the time spent and an estimate of the time left.
  void Update(std::int64_t done);
  // Ends the drawn line, so that a message can follow on a line of its own;
  // the next Update draws the bar again.
  void Break();

 private:
  std::string label_;
  std::int64_t total_;
  int shownPercent_ = -1;
  bool enabled_;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point shownAt_;
};

}  // namespace qv::qvhost

// Progress: a one-line progress bar on stderr, shown only when stderr is a terminal.
#pragma once

#include <string>

class Progress {
 public:
  // `total` steps; `label` opens the line. Draws nothing unless stderr is a
  // terminal, so logs and pipes stay clean.
  Progress(std::string label, int total);
  // Ends the line if one was drawn.
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // `done` steps are complete; redraws when the shown percentage changes.
  void Update(int done);
  // Ends the drawn line, so that a message can follow on a line of its own;
  // the next Update draws the bar again.
  void Break();

 private:
  std::string label_;
  int total_;
  int shownPercent_ = -1;
  bool enabled_;
};

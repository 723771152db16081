// SPDX-License-Identifier: Apache-2.0
// TerminalListener: what a command tells, shown on the terminal: messages on stderr, the progress
// (a bar or log lines, progress.h), stops from SIGINT and SIGTERM.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tools/qvhost/cli/progress.h"
#include "tools/qvhost/commands/commands.h"
#include "tools/qvhost/files/interrupt.h"

namespace qv::qvhost {

// How much a command says beyond its errors and warnings.
enum class Verbosity {
  kQuiet,    // -q: errors and warnings only; no notes, no progress, no summary
  kNormal,   // notes, the progress (--progress) and the summary too
  kVerbose,  // -v: and the details (modules, the scene loaded, files written, time)
};

// Every message on stderr on a line of its own, opened by "qvhost: " and
// its kind ("warning: ", "note: "), after the progress (a bar on a
// terminal, lines in a log, as --progress says); a command stopped by
// SIGINT or SIGTERM once its output set is begun (before that, the signal
// handler ends the program itself, saying so).
class TerminalListener : public commands::WatchListener {
 public:
  // `progressLabel` opens the progress lines; `progressMode` is resolved
  // (not kAuto).
  TerminalListener(Verbosity verbosity, std::string progressLabel = {},
                   ProgressMode progressMode = ProgressMode::kNone)
      : verbosity_(verbosity),
        progressLabel_(std::move(progressLabel)),
        progressMode_(progressMode) {}

  void OnMessage(const commands::Message& message) override;
  void OnProgressBegin(std::int64_t total) override;
  void OnProgress(std::int64_t done) override;
  // Signals are only recorded from here until this listener goes, after the
  // summary is printed.
  void OnOutputSetBegins() override {
    if (!poll_) poll_.emplace();
  }
  int StopStatus() override { return interrupt::Pending() != 0 ? interrupt::ExitStatus() : 0; }

  // The progress's last line, before the summary: how the command ended
  // (its status).
  void EndProgress(int status);
  Verbosity Level() const { return verbosity_; }

 private:
  Verbosity verbosity_;
  std::string progressLabel_;
  ProgressMode progressMode_;
  // Declared first, so that it goes after the bar.
  std::optional<interrupt::PollScope> poll_;
  std::optional<Progress> progress_;
};

// "SIGINT" or "SIGTERM" for an exit status of 130 or 143.
const char* SignalNameOfStatus(int status);

}  // namespace qv::qvhost

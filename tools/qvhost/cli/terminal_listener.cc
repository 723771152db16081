// SPDX-License-Identifier: Apache-2.0
// TerminalListener: messages on stderr, the progress, stops on SIGINT and SIGTERM.
#include "tools/qvhost/cli/terminal_listener.h"

#include <iostream>

namespace qv::qvhost {

namespace {

// Errors and details get no word of their own. With no default case, compilers can warn when a new
// kind is left out.
const char* KindWord(commands::MessageKind kind) {
  switch (kind) {
    case commands::MessageKind::kWarning:
      return "warning: ";
    case commands::MessageKind::kNote:
      return "note: ";
    case commands::MessageKind::kDetail:
    case commands::MessageKind::kError:
      break;
  }
  return "";
}

}  // namespace

// Errors and warnings pass both filters at any verbosity.
void TerminalListener::OnMessage(const commands::Message& message) {
  if (message.kind == commands::MessageKind::kNote && verbosity_ == Verbosity::kQuiet) return;
  if (message.kind == commands::MessageKind::kDetail && verbosity_ != Verbosity::kVerbose) return;
  if (progress_) progress_->Break();
  std::cerr << "qvhost: " << KindWord(message.kind) << message.text << std::endl;
}

void TerminalListener::OnProgressBegin(std::int64_t total) {
  // Needed for the quiet case, where no new progress replaces an earlier one. An empty progress_
  // is what makes the other methods skip the display.
  progress_.reset();
  if (verbosity_ != Verbosity::kQuiet) progress_.emplace(progressLabel_, total, progressMode_);
}

void TerminalListener::OnProgress(std::int64_t done) {
  if (progress_) progress_->Update(done);
}

void TerminalListener::EndProgress(int status) {
  if (!progress_) return;
  // These are 128 plus the signal number: SIGINT 2, SIGTERM 15, SIGHUP 1.
  const bool stopped = status == 130 || status == 143 || status == 129;
  progress_->End(status == 0 ? "done" : stopped ? "stopped" : "failed");
  // A second call then finds nothing to end.
  progress_.reset();
}

// Any status other than 143 and 129 gives "SIGINT", so ask only about a command that a signal
// stopped.
const char* SignalNameOfStatus(int status) {
  return status == 143 ? "SIGTERM" : status == 129 ? "SIGHUP" : "SIGINT";
}

}  // namespace qv::qvhost

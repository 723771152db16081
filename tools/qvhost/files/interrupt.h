// SPDX-License-Identifier: Apache-2.0
// Interrupts: SIGINT and SIGTERM while qvhost writes, so that a stopped run leaves nothing behind.
//
// Uses POSIX signals only. Two ways of ending, chosen by what is under way:
//  - by default the handler removes every registered temporary file (a
//    fixed table of paths: unlink is async-signal-safe) and exits at once
//    with 128 + the signal number (130 for SIGINT, 143 for SIGTERM);
//  - inside a PollScope (a run building an output set, whose directory
//    cannot be removed safely from a handler) it only records the signal;
//    the run checks Pending() between steps, removes what it made and
//    exits with ExitStatus().
#pragma once

#include <string_view>

namespace qv::qvhost {

namespace interrupt {

// Installs the handlers for SIGINT and SIGTERM (once; later calls do nothing).
void Install();

// What the handler writes to stderr when it exits at once (outside a
// PollScope) on `signal` (SIGINT or SIGTERM), after removing the
// temporaries: `text` as given (at most 1023 bytes, a longer one cut),
// nothing while it is empty. Copied; set it before the work it describes.
void SetStopMessage(int signal, std::string_view text);

// The signal received so far, or 0.
int Pending();
// 128 + Pending().
int ExitStatus();

// While one lives, a signal is only recorded (see above).
class PollScope {
 public:
  PollScope();
  ~PollScope();
  PollScope(const PollScope&) = delete;
  PollScope& operator=(const PollScope&) = delete;
};

// A temporary file the handler unlinks before exiting, for the lifetime of
// the registration. The path is copied (at most 4095 bytes; a longer one is
// not registered). At most 16 at a time; more are simply not registered.
class TemporaryRegistration {
 public:
  explicit TemporaryRegistration(const char* path);
  ~TemporaryRegistration();
  TemporaryRegistration(const TemporaryRegistration&) = delete;
  TemporaryRegistration& operator=(const TemporaryRegistration&) = delete;

 private:
  int slot_ = -1;
};

}  // namespace interrupt

}  // namespace qv::qvhost

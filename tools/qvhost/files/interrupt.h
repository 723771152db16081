// SPDX-License-Identifier: Apache-2.0
// Interrupts: SIGINT, SIGTERM and SIGHUP while qvhost writes, so that a stopped run leaves nothing
// behind.
//
// Uses POSIX signals only. Two ways of ending, chosen by what is under way:
//  - by default the handler removes every registered temporary (a fixed
//    table of directory descriptors and names: unlinkat is
//    async-signal-safe), files first, then directories, and exits at once
//    with 128 + the signal number (130 for SIGINT, 143 for SIGTERM, 129
//    for SIGHUP);
//  - inside a PollScope (a run building an output set, whose directory
//    cannot be removed safely from a handler) it only records the signal;
//    the run checks Pending() between steps, removes what it made and
//    exits with ExitStatus().
// SIGXFSZ (a file size limit reached) is ignored: the write then fails with
// EFBIG like any other failed write, and what was begun is removed, instead
// of the process being killed in the middle of it.
#pragma once

#include <string_view>

namespace qv::qvhost {

namespace interrupt {

// Installs the handlers for SIGINT and SIGTERM (once; later calls do nothing).
void Install();

// What the handler writes to stderr when it exits at once (outside a
// PollScope) on `signal` (SIGINT, SIGTERM or SIGHUP), after removing the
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

// A temporary the handler removes before exiting, for the lifetime of the
// registration: the entry `name` of the directory `dirFd` (which must stay
// open as long), unlinked as a file or removed as an (emptied) directory.
// The name is copied (at most 255 bytes, NAME_MAX; a longer one is not
// registered). At most 64 at a time; more are simply not registered.
class TemporaryRegistration {
 public:
  enum class Kind { kFile, kDirectory };
  TemporaryRegistration(int dirFd, const char* name, Kind kind);
  ~TemporaryRegistration();
  TemporaryRegistration(const TemporaryRegistration&) = delete;
  TemporaryRegistration& operator=(const TemporaryRegistration&) = delete;

 private:
  int slot_ = -1;
};

}  // namespace interrupt

}  // namespace qv::qvhost

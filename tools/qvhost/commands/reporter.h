// SPDX-License-Identifier: Apache-2.0
// What the commands share inside: a command's messages kept and passed on, the modules and the
// scene loaded with their warnings, and the guard that turns what escapes into an error.
//
// Uses: commands.h, scene/ (loading) and host/ (the registry).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "tools/qvhost/commands/commands.h"

class PluginRegistry;

namespace qv::qvhost {

class Scene;

namespace commands {

// The messages of one command: each goes into its result and, at once, to
// its listener (which may be null).
class Reporter {
 public:
  Reporter(Outcome& outcome, Listener* listener);
  Reporter(const Reporter&) = delete;
  Reporter& operator=(const Reporter&) = delete;

  void Warn(std::string text) { Say(MessageKind::kWarning, std::move(text)); }
  void Note(std::string text) { Say(MessageKind::kNote, std::move(text)); }
  void Detail(std::string text) { Say(MessageKind::kDetail, std::move(text)); }
  // Ends the command: `status` (non-zero) with its error; kOutOfMemory and
  // "out of memory" instead once an allocation failed during the command
  // (what a library made of the failure, "no object", is not the cause).
  void Fail(int status, std::string text);
  // Whether an allocation failed since the command began (memory_reserve.h).
  bool MemoryRanOut() const;
  // Throws std::bad_alloc when memory ran out: called before a command puts
  // what it made in place, since a library that swallowed the failure may
  // have left its part undone.
  void RequireMemory() const;
  // Ends the command with `status` and no message (a stop the caller asked for).
  void Stop(int status) { outcome_.status = status; }
  // Whether the command has ended with a non-zero status.
  bool Failed() const { return outcome_.status != kDone; }

  // The caller's listener, or one that does nothing.
  Listener& Audience() { return listener_ != nullptr ? *listener_ : silent_; }

 private:
  void Say(MessageKind kind, std::string text);

  Outcome& outcome_;
  Listener* listener_;
  Listener silent_;
  std::uint64_t failedAllocationsAtStart_;
};

// Runs `work`; what it throws fails the command, once `work`'s own objects
// are gone: std::bad_alloc with kOutOfMemory, any other std::exception
// with kFailed and its text. A command that completed although an
// allocation failed during it ends with kOutOfMemory too.
void Guarded(Reporter& report, const std::function<void()>& work);

// Loads the modules at `path` into `registry`; each module refused is a
// warning, and which were taken from where a detail.
void LoadPlugins(PluginRegistry& registry, const std::string& path, Reporter& report);

// Loads the scene file at `path` (at most `maxBytes`, 0: the loader's
// default); its warnings so far, each opened by the path, and what it holds
// as a detail. Null with the message in *error when it does not load.
std::unique_ptr<Scene> LoadScene(const PluginRegistry& registry, const std::string& path,
                                 std::uint64_t maxBytes, Reporter& report, std::string* error);

}  // namespace commands

}  // namespace qv::qvhost

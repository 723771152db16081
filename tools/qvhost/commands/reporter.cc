// SPDX-License-Identifier: Apache-2.0
// What the commands share inside: messages, loading with warnings, the guard.
#include "tools/qvhost/commands/reporter.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <exception>
#include <new>

#include "host/mojo/plugin_registry.h"
#include "tools/qvhost/commands/memory_reserve.h"
#include "tools/qvhost/scene/scene.h"
#include "tools/qvhost/scene/scene_loader.h"

namespace qv::qvhost::commands {

Reporter::Reporter(Outcome& outcome, Listener* listener)
    : outcome_(outcome), listener_(listener), failedAllocationsAtStart_(FailedAllocations()) {}

bool Reporter::MemoryRanOut() const { return FailedAllocations() != failedAllocationsAtStart_; }

void Reporter::RequireMemory() const {
  if (MemoryRanOut()) throw std::bad_alloc();
}

void Reporter::Say(MessageKind kind, std::string text) {
  outcome_.messages.push_back({kind, std::move(text)});
  Audience().OnMessage(outcome_.messages.back());
}

void Reporter::Fail(int status, std::string text) {
  if (MemoryRanOut()) {
    status = kOutOfMemory;
    text = "out of memory";
  }
  outcome_.status = status;
  Say(MessageKind::kError, std::move(text));
}

void Guarded(Reporter& report, const std::function<void()>& work) {
  // The error is said after `work` has unwound: what it had begun to write
  // (an output set, a temporary) is removed by then.
  int status = kFailed;
  std::string escaped;
  try {
    work();
    if (!report.MemoryRanOut() || report.Failed()) return;
    status = kOutOfMemory;
    escaped = "out of memory";
  } catch (const std::bad_alloc&) {
    status = kOutOfMemory;
    escaped = "out of memory";
  } catch (const std::exception& e) {
    escaped = e.what();
  }
  report.Fail(status, std::move(escaped));
}

void LoadPlugins(PluginRegistry& registry, const std::string& path, Reporter& report) {
  registry.Load(path);
  // A module the dynamic loader could not map for want of address space is
  // memory running out, not a module that is missing (whose types a scene
  // would then name in vain).
  for (const std::string& w : registry.Warnings()) {
    if (w.find("failed to map segment") != std::string::npos ||
        w.find("Cannot allocate memory") != std::string::npos) {
      throw std::bad_alloc();
    }
  }
  for (const std::string& w : registry.Warnings()) report.Warn(w);
  std::vector<std::string> taken;
  for (const ModuleInfo& m : registry.Modules()) {
    if (!m.Path.empty()) taken.push_back(m.FileName);
  }
  report.Detail(taken.empty() ? fmt::format("no modules loaded from {:?}", path)
                              : fmt::format("modules from {:?}: {}", path, fmt::join(taken, ", ")));
}

std::unique_ptr<Scene> LoadScene(const PluginRegistry& registry, const std::string& path,
                                 std::uint64_t maxBytes, Reporter& report, std::string* error) {
  auto scene =
      LoadSceneFile(registry, path, error, maxBytes > 0 ? maxBytes : kDefaultMaxSceneBytes);
  if (scene != nullptr) {
    for (const std::string& w : scene->Warnings()) report.Warn(fmt::format("{}: {}", path, w));
    report.Detail(fmt::format("{}: {} objects, frames {}-{} at {:g} frames/s ({:g} s to {:g} s)",
                              path, scene->Objects().size(), scene->FirstFrame, scene->LastFrame,
                              scene->FrameRate, scene->FrameTime(scene->FirstFrame),
                              scene->FrameTime(scene->LastFrame)));
  }
  return scene;
}

}  // namespace qv::qvhost::commands

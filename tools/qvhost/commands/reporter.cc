// SPDX-License-Identifier: Apache-2.0
// What the commands share inside: messages, loading with warnings, the guard.
#include "tools/qvhost/commands/reporter.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <exception>

#include "host/mojo/plugin_registry.h"
#include "tools/qvhost/scene/scene.h"
#include "tools/qvhost/scene/scene_loader.h"

namespace qv::qvhost::commands {

void Reporter::Say(MessageKind kind, std::string text) {
  outcome_.messages.push_back({kind, std::move(text)});
  Audience().OnMessage(outcome_.messages.back());
}

void Reporter::Fail(int status, std::string text) {
  outcome_.status = status;
  Say(MessageKind::kError, std::move(text));
}

void Guarded(Reporter& report, const std::function<void()>& work) {
  // The error is said after `work` has unwound: what it had begun to write
  // (an output set, a temporary) is removed by then.
  std::string escaped;
  try {
    work();
    return;
  } catch (const std::exception& e) {
    escaped = e.what();
  }
  report.Fail(kFailed, std::move(escaped));
}

void LoadPlugins(PluginRegistry& registry, const std::string& path, Reporter& report) {
  registry.Load(path);
  for (const std::string& w : registry.Warnings()) report.Warn(w);
  std::vector<std::string> taken;
  for (const ModuleInfo& m : registry.Modules()) {
    if (!m.Path.empty()) taken.push_back(m.FileName);
  }
  report.Detail(taken.empty() ? fmt::format("no modules loaded from {:?}", path)
                              : fmt::format("modules from {:?}: {}", path, fmt::join(taken, ", ")));
}

std::unique_ptr<Scene> LoadScene(const PluginRegistry& registry, const std::string& path,
                                 Reporter& report, std::string* error) {
  auto scene = LoadSceneFile(registry, path, error);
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

// SPDX-License-Identifier: Apache-2.0
// save: a scene loaded and written again through its objects' own Save.
#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "host/mojo/plugin_registry.h"
#include "tools/qvhost/commands/commands.h"
#include "tools/qvhost/commands/reporter.h"
#include "tools/qvhost/files/atomic_file.h"
#include "tools/qvhost/scene/scene.h"
#include "tools/qvhost/scene/scene_writer.h"

namespace qv::qvhost::commands {

SaveResult Save(const SaveOptions& options, Listener* listener) {
  SaveResult result;
  Reporter report(result, listener);
  Guarded(report, [&] {
    PluginRegistry registry;
    LoadPlugins(registry, options.pluginPath, report);
    std::string error;
    auto scene = LoadScene(registry, options.scenePath, options.maxSceneBytes, report, &error);
    if (scene == nullptr) return report.Fail(kBadInput, error);
    // What the scene cannot be written as (state that is not finite) is bad
    // input, refused before anything is written.
    nlohmann::ordered_json doc;
    if (!SceneToJson(*scene, &doc, &error)) {
      return report.Fail(kBadInput, fmt::format("{}: {}", options.scenePath, error));
    }
    const std::string text = SceneFileText(doc);
    report.RequireMemory();
    if (!WriteFileAtomically(options.outFile, text, &error)) {
      return report.Fail(kFailed, error);
    }
    result.objects = scene->Objects().size();
    result.outFile = options.outFile;
  });
  return result;
}

}  // namespace qv::qvhost::commands

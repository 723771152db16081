// SPDX-License-Identifier: Apache-2.0
// plan: a scene's frames split into even parts, the ranges run --part I/N runs.
#include <fmt/format.h>

#include "host/mojo/plugin_registry.h"
#include "tools/qvhost/commands/commands.h"
#include "tools/qvhost/commands/part.h"
#include "tools/qvhost/commands/reporter.h"
#include "tools/qvhost/export/gltf_export.h"
#include "tools/qvhost/scene/scene.h"

namespace qv::qvhost::commands {

// Each failure inside the lambda is recorded through `report` and ends only the lambda, so the
// caller gets `result` either way and tells success by its status.
PlanResult Plan(const PlanOptions& options, Listener* listener) {
  PlanResult result;
  Reporter report(result, listener);
  Guarded(report, [&] {
    PluginRegistry registry;
    LoadPlugins(registry, options.pluginPath, report);
    std::string error;
    auto scene = LoadScene(registry, options.scenePath, options.maxSceneBytes, report, &error);
    if (scene == nullptr) return report.Fail(kBadInput, error);
    const FrameSpan whole{scene->FirstFrame, scene->LastFrame};
    std::int64_t count = 0;
    std::int64_t one = 0;
    // The "1/" in front lets ParsePartIndex check a bare count: "4" is read as 1/4, "0" fails as
    // too small, and "2/4" fails because "1/2/4" has a second slash.
    if (!ParsePartIndex("1/" + options.parts, &one, &count)) {
      return report.Fail(kBadInput, fmt::format("--parts {}: expected a number of parts, 1 or more",
                                                options.parts));
    }
    // PartOf needs at least one frame per part; 5 parts of a scene with 3 frames stop here.
    if (count > whole.Frames()) {
      return report.Fail(kBadInput, fmt::format("--parts {}: the scene has {} frames",
                                                options.parts, whole.Frames()));
    }
    for (std::int64_t i = 1; i <= count; ++i) {
      const FrameSpan part = PartOf(whole, i, count);
      // Every range is tested before the plan counts as good. One that fails empties the list, so
      // a failed result never carries the first few parts as if they were a plan.
      if (!GltfCanTimeFrames(whole.First, part.First, part.Last, scene->FrameRate, 1, &error)) {
        result.ranges.clear();
        return report.Fail(kBadInput, error);
      }
      result.ranges.emplace_back(part.First, part.Last);
    }
  });
  return result;
}

}  // namespace qv::qvhost::commands

// SPDX-License-Identifier: Apache-2.0
// info: the modules the registry took, or one type's description.
#include <fmt/format.h>

#include "host/mojo/plugin_registry.h"
#include "tools/qvhost/commands/commands.h"
#include "tools/qvhost/commands/reporter.h"
#include "tools/qvhost/commands/type_info.h"

namespace qv::qvhost::commands {

// Loads the modules into a registry that lives only for this call, then takes from it either the
// module list or one type's description. The Reporter is built on the same result that is
// returned.
InfoResult Info(const InfoOptions& options, Listener* listener) {
  InfoResult result;
  Reporter report(result, listener);
  Guarded(report, [&] {
    PluginRegistry registry;
    LoadPlugins(registry, options.pluginPath, report);
    if (options.typeName.empty()) {
      result.modules = registry.Modules();
      // Leaves only the lambda; Info still returns the result below.
      return;
    }
    std::string error;
    if (!DescribeType(registry, options.typeName, &result.typeText, &error)) {
      report.Fail(kBadInput, fmt::format("info {}: {}", options.typeName, error));
    }
  });
  return result;
}

}  // namespace qv::qvhost::commands

// SPDX-License-Identifier: Apache-2.0
// BuildPlugins: every module in the build's plug-in directory, loaded as the host loads them.
//
// Loaded once per process and kept, as the host keeps its modules and their
// factories (objects must not outlive their code).
#pragma once

#include "host/mojo/plugin_registry.h"

inline PluginRegistry& BuildPlugins() {
  static PluginRegistry* registry = [] {
    auto* r = new PluginRegistry;
    r->Load(QV_PLUGIN_DIR);
    return r;
  }();
  return *registry;
}

// SPDX-License-Identifier: Apache-2.0
// The process's host for Python: the registry found beside the module, the host lock, the planet's
// owner.
#include "tools/qvhost/python/process_host.h"

#include <dlfcn.h>

#include <filesystem>

#include "host/mojo/plugin_registry.h"
#include "tools/qvhost/scene/scene.h"

namespace qv::qvhost {

namespace {

// The scene whose planet the core holds; compared, never dereferenced.
const Scene* planetOwner = nullptr;

std::string FindPluginDirectory() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<const void*>(&FindPluginDirectory), &info) == 0 ||
      info.dli_fname == nullptr) {
    return {};
  }
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::canonical(info.dli_fname, ec);
  if (ec) return {};
  const std::filesystem::path here = self.parent_path();
  // The build tree first (<build>/python beside <build>/plugins), then the
  // installed layout (<prefix>/lib/python3/dist-packages and
  // <prefix>/lib/qvhost/plugins).
  for (const std::filesystem::path& candidate :
       {here / ".." / "plugins", here / ".." / ".." / "qvhost" / "plugins"}) {
    if (std::filesystem::is_directory(candidate, ec)) {
      return candidate.lexically_normal().string();
    }
  }
  return {};
}

}  // namespace

std::recursive_mutex& HostLock() {
  // Never destroyed: a scene may be let go by Python's last collection,
  // after static destructors would have run.
  static auto* lock = new std::recursive_mutex;
  return *lock;
}

const std::string& PluginDirectory() {
  static const std::string directory = FindPluginDirectory();
  return directory;
}

const PluginRegistry& Registry() {
  static PluginRegistry* registry = [] {
    auto* r = new PluginRegistry;
    if (!PluginDirectory().empty()) r->Load(PluginDirectory());
    return r;
  }();
  return *registry;
}

void ClaimPlanet(Scene& scene) {
  if (planetOwner == &scene) return;
  scene.SetPlanet(scene.Planet());
  planetOwner = &scene;
}

void NotePlanetOwner(const Scene* scene) { planetOwner = scene; }

void ForgetPlanetOwner(const Scene* scene) {
  if (planetOwner == scene) planetOwner = nullptr;
}

}  // namespace qv::qvhost

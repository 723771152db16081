// SPDX-License-Identifier: Apache-2.0
// PluginRegistry: dlopen, the five entry points, and factories kept for good.
#include "host/mojo/plugin_registry.h"

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "host/mojo/host_objects.h"
#include "host/mojo/plugin.h"

namespace {

#if defined(_WIN32)
// The four loader calls below, on Windows' loader. The flags mean nothing
// there: a library's imports are always bound at load, its names are private.
constexpr int RTLD_NOW = 0;
constexpr int RTLD_LOCAL = 0;
void* dlopen(const char* path, int) { return reinterpret_cast<void*>(LoadLibraryA(path)); }
void* dlsym(void* handle, const char* name) {
  const FARPROC address = GetProcAddress(static_cast<HMODULE>(handle), name);
  void* symbol = nullptr;
  std::memcpy(&symbol, &address, sizeof(symbol));
  return symbol;
}
int dlclose(void* handle) { return FreeLibrary(static_cast<HMODULE>(handle)) ? 0 : -1; }
// The error number only; like dlerror's, the text lasts until the next call.
const char* dlerror() {
  static char text[32];
  std::snprintf(text, sizeof(text), "Windows error %lu", GetLastError());
  return text;
}
#endif

// Everything any registry has kept: module handles and factories. Allocated
// once and never freed, so that the factories (which the host must never
// delete) stay reachable until the process ends and leak checkers see them
// as held, not lost.
struct KeptForever {
  std::vector<void*> Handles;
  struct Factory {
    std::string TypeName;
    Plugin* Factory;
  };
  std::vector<Factory> Factories;
  // Factories of modules that were rejected after handing some out: their
  // code is unloaded, so they are only held, never called.
  std::vector<Plugin*> Orphans;
};

KeptForever& Kept() {
  static KeptForever* kept = new KeptForever;
  return *kept;
}

constexpr const char* kBuiltInName = "(built-in)";

// Whether a directory entry is a module by its name: "*.so" on Linux,
// "*.dll" in any case of letters on Windows.
bool HasModuleExtension(const std::filesystem::path& file) {
#if defined(_WIN32)
  std::string extension = file.extension().string();
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension == ".dll";
#else
  return file.extension() == ".so";
#endif
}

std::string FileNameOf(const std::string& path) {
  return std::filesystem::path(path).filename().string();
}

template <typename Fn>
Fn Resolve(void* handle, const char* name) {
  // POSIX guarantees that a data pointer from dlsym converts to a function
  // pointer; the cast goes through the object representation.
  void* symbol = dlsym(handle, name);
  Fn fn = nullptr;
  static_assert(sizeof(fn) == sizeof(symbol), "function and data pointers differ in size");
  std::memcpy(&fn, &symbol, sizeof(fn));
  return fn;
}

PlugInfo DescribePlug(Plugin& plug) {
  return {plug.GetPlugId(), plug.GetPlugClass(), plug.GetPlugType(), plug.GetTypeName()};
}

}  // namespace

PluginRegistry::PluginRegistry() {
  ModuleInfo builtIn;
  builtIn.FileName = kBuiltInName;
  builtIn.About = "The host's own object types.";
  for (Plugin* factory : {CameraFactory(), HostObjectFactory()}) {
    const PlugInfo info = DescribePlug(*factory);
    factories_.push_back({info.TypeName, factory});
    builtIn.Plugs.push_back(info);
    // The built-ins are the same for every registry: kept once.
    if (FindKeptFactory(info.TypeName) != factory)
      Kept().Factories.push_back({info.TypeName, factory});
  }
  modules_.push_back(std::move(builtIn));
}

// Modules stay loaded and factories stay kept (see KeptForever).
PluginRegistry::~PluginRegistry() = default;

int PluginRegistry::Load(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::is_directory(path, ec)) {
    if (!std::filesystem::exists(path, ec)) {
      warnings_.push_back(path + ": no such file or directory");
      return 0;
    }
    return LoadModule(path) ? 1 : 0;
  }
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(path, ec)) {
    if (HasModuleExtension(entry.path()) && !entry.is_directory(ec)) {
      files.push_back(entry.path().string());
    }
  }
  if (ec) warnings_.push_back(path + ": cannot read the directory: " + ec.message());
  std::sort(files.begin(), files.end(), [](const std::string& a, const std::string& b) {
    return FileNameOf(a) < FileNameOf(b);
  });
  int taken = 0;
  for (const std::string& file : files) taken += LoadModule(file) ? 1 : 0;
  return taken;
}

bool PluginRegistry::LoadModule(const std::string& path) {
  const std::string fileName = FileNameOf(path);
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    warnings_.push_back(fileName +
                        ": cannot be loaded: " + (why != nullptr ? why : "unknown error"));
    return false;
  }
  auto reject = [&](const std::string& why) {
    warnings_.push_back(fileName + ": " + why + "; skipped");
    dlclose(handle);
    return false;
  };

  const auto about = Resolve<AboutStringFn>(handle, "AboutString");
  const auto versionString = Resolve<VersionStringFn>(handle, "VersionString");
  const auto version = Resolve<VersionFn>(handle, "Version");
  const auto numPlugs = Resolve<NumPlugsFn>(handle, "NumPlugs");
  const auto plugin = Resolve<PluginFn>(handle, "Plugin");
  std::string missing;
  const std::pair<bool, const char*> entryPoints[] = {{about != nullptr, "AboutString"},
                                                      {versionString != nullptr, "VersionString"},
                                                      {version != nullptr, "Version"},
                                                      {numPlugs != nullptr, "NumPlugs"},
                                                      {plugin != nullptr, "Plugin"}};
  for (const auto& [found, name] : entryPoints) {
    if (!found) missing += std::string(missing.empty() ? "" : ", ") + name;
  }
  if (!missing.empty()) return reject("not a module (no entry point " + missing + ")");

  const int count = numPlugs();
  if (count < 0) return reject("NumPlugs answered " + std::to_string(count));
  std::vector<Plugin*> plugs;
  for (int i = 0; i < count; ++i) {
    Plugin* p = plugin(i);
    if (p == nullptr) {
      // What it handed out so far cannot be called once it is unloaded, but
      // it must not be freed by the host either: held, never used.
      for (Plugin* q : plugs) Kept().Orphans.push_back(q);
      return reject("Plugin(" + std::to_string(i) + ") answered null");
    }
    plugs.push_back(p);
  }

  ModuleInfo info;
  info.FileName = fileName;
  info.Path = path;
  const char* aboutText = about();
  const char* versionText = versionString();
  info.About = aboutText != nullptr ? aboutText : "";
  info.VersionText = versionText != nullptr ? versionText : "";
  info.Version = version();
  std::vector<Entry> taken;
  for (Plugin* p : plugs) {
    PlugInfo plug = DescribePlug(*p);
    if (FindFactory(plug.TypeName) != nullptr ||
        std::any_of(taken.begin(), taken.end(),
                    [&](const Entry& e) { return e.TypeName == plug.TypeName; })) {
      warnings_.push_back(fileName + ": type " + plug.TypeName +
                          " is offered already; this one is ignored");
    } else {
      taken.push_back({plug.TypeName, p});
    }
    info.Plugs.push_back(std::move(plug));
  }
  if (taken.empty() && !plugs.empty()) {
    for (Plugin* q : plugs) Kept().Orphans.push_back(q);
    return reject("offers no new type");
  }

  // Taken: the module stays loaded for good, with every factory it gave.
  Kept().Handles.push_back(handle);
  for (Plugin* p : plugs) {
    const bool used =
        std::any_of(taken.begin(), taken.end(), [&](const Entry& e) { return e.Factory == p; });
    if (!used) Kept().Orphans.push_back(p);
  }
  for (const Entry& e : taken) {
    factories_.push_back(e);
    Kept().Factories.push_back({e.TypeName, e.Factory});
  }
  modules_.push_back(std::move(info));
  return true;
}

Plugin* PluginRegistry::FindFactory(const std::string& typeName) const {
  for (const Entry& e : factories_) {
    if (e.TypeName == typeName) return e.Factory;
  }
  return nullptr;
}

Plugged* PluginRegistry::Create(const std::string& typeName) const {
  Plugin* factory = FindFactory(typeName);
  return factory != nullptr ? factory->CreateObject() : nullptr;
}

std::vector<std::string> PluginRegistry::TypeNames() const {
  std::vector<std::string> names;
  for (const Entry& e : factories_) names.push_back(e.TypeName);
  std::sort(names.begin(), names.end());
  return names;
}

std::string PluginRegistry::InfoText() const {
  std::string out;
  char line[160];
  for (const ModuleInfo& m : modules_) {
    out += m.FileName;
    if (!m.VersionText.empty()) {
      std::snprintf(line, sizeof line, "  %s (%g)", m.VersionText.c_str(), double{m.Version});
      out += line;
    }
    out += '\n';
    // The about text may span lines; each is indented.
    std::size_t start = 0;
    while (start <= m.About.size() && !m.About.empty()) {
      const std::size_t end = m.About.find('\n', start);
      out += "    " + m.About.substr(start, end == std::string::npos ? end : end - start) + '\n';
      if (end == std::string::npos) break;
      start = end + 1;
    }
    for (const PlugInfo& p : m.Plugs) {
      std::snprintf(line, sizeof line, "  plug 0x%08X class %d type %d  ", p.PlugId, p.PlugClass,
                    p.PlugType);
      out += line + p.TypeName + '\n';
    }
  }
  for (const std::string& w : warnings_) out += "warning: " + w + '\n';
  return out;
}

Plugin* FindKeptFactory(const std::string& typeName) {
  const auto& factories = Kept().Factories;
  for (auto it = factories.rbegin(); it != factories.rend(); ++it) {
    if (it->TypeName == typeName) return it->Factory;
  }
  return nullptr;
}

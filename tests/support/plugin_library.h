// PluginLibrary: a module opened as the host opens it, by path with dlopen, for tests and benchmarks.
//
// The library stays loaded for the whole process (objects made by it must not
// outlive their code), and the factories it hands out are kept reachable
// here, as the host keeps them, so that a leak checker does not report them.
#pragma once

#include <dlfcn.h>

#include <string>
#include <vector>

#include "host/mojo/plugged.h"
#include "host/mojo/plugin.h"

class PluginLibrary {
 public:
  // Opens `fileName` in QV_PLUGIN_DIR with local symbol scope, as the host
  // does; Loaded() is false (and Error() says why) when it cannot.
  explicit PluginLibrary(const std::string& fileName) {
    path_ = std::string(QV_PLUGIN_DIR) + "/" + fileName;
    handle_ = dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
      const char* message = dlerror();
      error_ = message != nullptr ? message : "dlopen failed";
      return;
    }
    about_ = Find<AboutStringFn>("AboutString");
    versionString_ = Find<VersionStringFn>("VersionString");
    version_ = Find<VersionFn>("Version");
    numPlugs_ = Find<NumPlugsFn>("NumPlugs");
    plugin_ = Find<PluginFn>("Plugin");
  }
  PluginLibrary(const PluginLibrary&) = delete;
  PluginLibrary& operator=(const PluginLibrary&) = delete;

  bool Loaded() const {
    return handle_ != nullptr && about_ != nullptr && versionString_ != nullptr &&
           version_ != nullptr && numPlugs_ != nullptr && plugin_ != nullptr;
  }
  const std::string& Error() const { return error_; }
  void* Handle() const { return handle_; }
  const std::string& Path() const { return path_; }

  const char* AboutString() const { return about_(); }
  const char* VersionString() const { return versionString_(); }
  float Version() const { return version_(); }
  int NumPlugs() const { return numPlugs_(); }
  // A new factory (kept for the life of the process), or null.
  Plugin* Factory(int index) {
    Plugin* factory = plugin_(index);
    if (factory != nullptr) factories_.push_back(factory);
    return factory;
  }
  // A new object of the factory `index`; the caller deletes it.
  Plugged* Create(int index) {
    Plugin* factory = Factory(index);
    return factory != nullptr ? factory->CreateObject() : nullptr;
  }

 private:
  template <typename Fn>
  Fn Find(const char* name) {
    void* symbol = dlsym(handle_, name);
    if (symbol == nullptr && error_.empty()) error_ = std::string("missing entry point ") + name;
    return reinterpret_cast<Fn>(symbol);
  }

  std::string path_;
  void* handle_ = nullptr;
  std::string error_;
  AboutStringFn about_ = nullptr;
  VersionStringFn versionString_ = nullptr;
  VersionFn version_ = nullptr;
  NumPlugsFn numPlugs_ = nullptr;
  PluginFn plugin_ = nullptr;
  std::vector<Plugin*> factories_;
};

// The built QV_Mover module, opened once per process and kept loaded.
inline PluginLibrary& MoverModule() {
  static PluginLibrary* module = new PluginLibrary("QV_Mover.so");
  return *module;
}

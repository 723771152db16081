// LoadedModule: the built QV_Mover module opened as the host opens it, for the tests.
//
// The module is opened once per process from QV_PLUGIN_DIR with dlopen and
// stays loaded (objects must not outlive their code). Factories it hands
// out are kept here, as the host keeps them, and never freed.
#pragma once

#include <dlfcn.h>

#include <string>
#include <vector>

#include "host/plugged.h"
#include "host/plugin.h"

class LoadedModule {
 public:
  static constexpr const char* kFileName = "QV_Mover.so";

  // The process's one instance; Loaded() is false (Error() says why) when
  // the module or one of its entry points is missing.
  static LoadedModule& Get() {
    static LoadedModule* module = new LoadedModule();
    return *module;
  }

  static std::string Path() { return std::string(QV_PLUGIN_DIR) + "/" + kFileName; }

  bool Loaded() const {
    return handle_ != nullptr && about_ != nullptr && versionString_ != nullptr &&
           version_ != nullptr && numPlugs_ != nullptr && plugin_ != nullptr;
  }
  const std::string& Error() const { return error_; }

  const char* AboutString() const { return about_(); }
  const char* VersionString() const { return versionString_(); }
  float Version() const { return version_(); }
  int NumPlugs() const { return numPlugs_(); }
  // What Plugin(index) answers; a factory is kept for the process.
  Plugin* Factory(int index) {
    Plugin* factory = plugin_(index);
    if (factory != nullptr) factories_.push_back(factory);
    return factory;
  }

 private:
  LoadedModule() {
    handle_ = dlopen(Path().c_str(), RTLD_NOW | RTLD_LOCAL);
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

  template <typename Fn>
  Fn Find(const char* name) {
    void* symbol = dlsym(handle_, name);
    if (symbol == nullptr && error_.empty()) error_ = std::string("missing entry point ") + name;
    return reinterpret_cast<Fn>(symbol);
  }

  void* handle_ = nullptr;
  std::string error_;
  AboutStringFn about_ = nullptr;
  VersionStringFn versionString_ = nullptr;
  VersionFn version_ = nullptr;
  NumPlugsFn numPlugs_ = nullptr;
  PluginFn plugin_ = nullptr;
  std::vector<Plugin*> factories_;
};

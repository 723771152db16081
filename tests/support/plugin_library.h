// SPDX-License-Identifier: Apache-2.0
// PluginLibrary: a module opened as the host opens it, by path, for tests and benchmarks.
//
// On Linux with dlopen and dlsym, on Windows with LoadLibrary and
// GetProcAddress: the same tests run on both (docs/windows.md). Modules are
// named without their suffix ("QV_Mover"); kModuleSuffix is the platform's.
//
// The library stays loaded for the whole process (objects made by it must not
// outlive their code), and the factories it hands out are kept reachable
// here, as the host keeps them, so that a leak checker does not report them.
#pragma once

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "host/mojo/plugged.h"
#include "host/mojo/plugin.h"

#if defined(_WIN32)
inline constexpr const char* kModuleSuffix = ".dll";
#else
inline constexpr const char* kModuleSuffix = ".so";
#endif

class PluginLibrary {
 public:
  // Opens `stem` + kModuleSuffix in QV_PLUGIN_DIR (with local symbol scope
  // on Linux, as the host does); Loaded() is false (and Error() says why)
  // when it cannot.
  explicit PluginLibrary(const std::string& stem) {
    path_ = std::string(QV_PLUGIN_DIR) + "/" + stem + kModuleSuffix;
#if defined(_WIN32)
    handle_ = reinterpret_cast<void*>(LoadLibraryA(path_.c_str()));
    if (handle_ == nullptr) {
      error_ = "LoadLibrary failed: " + LastErrorText();
      return;
    }
#else
    handle_ = dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
      const char* message = dlerror();
      error_ = message != nullptr ? message : "dlopen failed";
      return;
    }
#endif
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

  // The address of the exported name `name` (dlsym / GetProcAddress), or
  // null when the module does not export it.
  void* Symbol(const char* name) const {
#if defined(_WIN32)
    const FARPROC address = GetProcAddress(static_cast<HMODULE>(handle_), name);
    void* symbol = nullptr;
    static_assert(sizeof(symbol) == sizeof(address), "function and data pointers differ in size");
    std::memcpy(&symbol, &address, sizeof(symbol));
    return symbol;
#else
    return dlsym(handle_, name);
#endif
  }

  // Every name the module exports, into *names: on Linux the defined names
  // of its dynamic symbol table (nm -D), on Windows its export name table,
  // read from the loaded image. False, with *error, when they cannot be read.
  bool ExportedNames(std::set<std::string>* names, std::string* error) const {
    names->clear();
#if defined(_WIN32)
    const auto* base = static_cast<const unsigned char*>(handle_);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& directory =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    if (directory.VirtualAddress == 0) return true;  // exports nothing
    const auto* exports =
        reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + directory.VirtualAddress);
    const auto* nameOffsets = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
    for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
      names->insert(reinterpret_cast<const char*>(base + nameOffsets[i]));
    }
    *error = "";
    return true;
#else
    const std::string command = "nm -D --defined-only '" + path_ + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
      *error = "cannot run nm";
      return false;
    }
    char line[4096];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
      // "address type name"
      char address[256];
      char type[16];
      char name[2048];
      if (std::sscanf(line, "%255s %15s %2047s", address, type, name) == 3) names->insert(name);
    }
    if (pclose(pipe) != 0) {
      *error = "nm failed on " + path_;
      return false;
    }
    return true;
#endif
  }

 private:
  template <typename Fn>
  Fn Find(const char* name) {
    void* symbol = Symbol(name);
    if (symbol == nullptr && error_.empty()) error_ = std::string("missing entry point ") + name;
    Fn fn = nullptr;
    std::memcpy(&fn, &symbol, sizeof(fn));
    return fn;
  }

#if defined(_WIN32)
  static std::string LastErrorText() {
    const DWORD code = GetLastError();
    char text[512] = "";
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                   text, sizeof text, nullptr);
    return "error " + std::to_string(code) + " " + text;
  }
#endif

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
  static PluginLibrary* module = new PluginLibrary("QV_Mover");
  return *module;
}
